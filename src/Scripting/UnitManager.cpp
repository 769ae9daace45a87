/*
 * Creates, clones, finds and deletes the units of a scene and holds them in one list sorted by id.
 * A new unit's names are checked first, then SetUp fills it in and Register lists it; a script
 * unit also gets its object from the Lua constructor and a coroutine for its AI function. Cloning
 * copies the source's branch of scene objects under postfixed names, then creates a unit on the
 * copies. A unit that goes away must also leave the collision pairs and the other units' records,
 * which ForgetUnit does.
 */
#include "Scripting/UnitManager.h"

#include <lua.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <deque>

#include "Animation/NavigationSurface.h"
#include "Animation/Path.h"
#include "LuaSandbox/LuaLimits.h"
#include "Engine/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scripting/LuaBinder.h"
#include "Scripting/Unit.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

UnitManager::UnitManager() : m_timer(1.f, GetGlobalTimer()->GetTime(), GetGlobalTimer()) {}

// Units go first, then paths, then the ties to the script. The loop asks for the last element anew
// after each delete, because the vector shrinks under it and an iterator would not survive.
UnitManager::~UnitManager() {
    // Each unit's destructor takes it out of the vector.
    while (!m_units.empty()) delete m_units.back();
    ClearCustomPaths();
    if (m_pScriptState) {
        LuaLimits::ReleaseOutside(m_pScriptState, m_keptCharge);
        // A stale "UnitManager" object in the script answers no method.
        LuaBinderDetail::DetachUserdata(m_pScriptState, this);
        if (m_scriptRef != -1) luaL_unref(m_pScriptState, LUA_REGISTRYINDEX, m_scriptRef);
    }
    LogMessage(GetMainLog(), "Unit manager deleted. \n");
}

CUnit* UnitManager::FindUnit(const std::string& name) const {
    for (CUnit* unit : m_units)
        if (unit->name == name) return unit;
    return nullptr;
}

// The index is a place in the sorted list, not an id, and it shifts when an earlier unit goes:
// with ids 4, 7 and 9, index 1 gives 7, and gives 9 once 4 is deleted.
CUnit* UnitManager::GetUnitByIndex(int index) const {
    return index >= 0 && index < int(m_units.size()) ? m_units[size_t(index)] : nullptr;
}

// Expects names that FindNewUnitDummy has accepted, since dummy and m_pScene are dereferenced here
// without a test. Listing the unit is left to Register.
void UnitManager::SetUp(CUnit* unit, Object* dummy, const std::string& geomName, const std::string& unitName) {
    unit->rootObject = dummy;
    unit->position = *dummy->GetWorldPosition();
    unit->SetGeomObject(m_pScene->GetGeomObject(geomName));
    unit->name = unitName;
    unit->scene = m_pScene;
    if (m_pSurface) {
        unit->surface = m_pSurface;
        unit->path.SetSurface(m_pSurface);
        const RegularNet& net = m_pSurface->GetNet();
        // The mean of the two cell sides: cells of 2 by 4 give 0.5 * (2 + 4) = 3.
        unit->heightChangeSpeed = 0.5f * (net.GetCellWidth() + net.GetCellHeight());
    }
    unit->id = m_nextUnitId++;
    unit->manager = this;
}

// Call it after SetUp, because the sort reads the id that SetUp assigns.
void UnitManager::Register(CUnit* unit) {
    m_units.push_back(unit);
    std::stable_sort(m_units.begin(), m_units.end(), [](const CUnit* a, const CUnit* b) { return a->id < b->id; });
}

// Makes the checks shared by plain and script units before anything is allocated, so a refusal
// leaves nothing to undo.
Object* UnitManager::FindNewUnitDummy(const std::string& dummyName, const std::string& geomName,
                                      const std::string& unitName) {
    // Without a scene the dummy is null too, so the function returns before m_pScene is used
    // below.
    Object* dummy = m_pScene ? m_pScene->FindObject(dummyName) : nullptr;
    if (!dummy) {
        LogMessage(GetMainLog(), "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", dummyName.c_str());
        return nullptr;
    }
    if (!m_pScene->GetGeomObject(geomName)) {
        LogMessage(GetMainLog(), "Error while adding unit. Unit mesh name \"%s\" is incorrect\n", geomName.c_str());
        return nullptr;
    }
    if (FindUnit(unitName)) {
        LogMessage(GetMainLog(), "Error while adding unit. Unit with name \"%s\" already exist.\n", unitName.c_str());
        return nullptr;
    }
    return dummy;
}

CUnit* UnitManager::CreateUnit(const std::string& dummyName, const std::string& geomName,
                               const std::string& unitName) {
    Object* dummy = FindNewUnitDummy(dummyName, geomName, unitName);
    if (!dummy) return nullptr;
    CUnit* unit = new CUnit();
    SetUp(unit, dummy, geomName, unitName);
    Register(unit);
    return unit;
}

namespace {

// Calls the script global "Unit" and checks its result; runs protected, so a wrong value is a
// script error and never a jump out of the manager.
int CallUnitConstructor(lua_State* L) {
    LuaLimits::GetGlobal(L, "Unit");
    lua_call(L, 0, 1);
    // Raises a script error when the result is not a unit object; the ProtectedCall in
    // CreateScriptUnit catches it. The first word of the userdata is the CUnit pointer.
    void** words = LuaBinderDetail::CheckUserdata(L, -1, CUnit::className);
    // The raw pointer goes on top of the script object, so the caller can read it, pop it and have
    // the object left.
    lua_pushlightuserdata(L, words[0]);
    return 2;
}

}  // namespace

// The script's constructor makes the CUnit here, not this method, and the script then reaches the
// unit through a global variable named unitName. The stack of L is set back to its former height
// whether or not the constructor succeeds.
CUnit* UnitManager::CreateScriptUnit(const std::string& dummyName, const std::string& geomName,
                                     const std::string& unitName, const std::string& aiFunction, lua_State* L,
                                     size_t recordCharge) {
    Object* dummy = FindNewUnitDummy(dummyName, geomName, unitName);
    if (!dummy) return nullptr;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &CallUnitConstructor);
    if (LuaLimits::ProtectedCall(L, 0, 2) != 0) {
        LogMessage(GetMainLog(), "Error while adding unit \"%s\".\n", unitName.c_str());
        // An error value need not be a string; lua_tostring then gives null, which must not reach
        // %s.
        LogMessage(GetMainLog(), "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        lua_settop(L, top);
        return nullptr;
    }
    CUnit* unit = static_cast<CUnit*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    // The main thread: a coroutine that adds the unit may be collected before it. The charge goes
    // with the unit before anything below can end the script, so the unit's deletion gives it back.
    lua_State* owner = UnitNamesOwner(L);
    unit->luaState = owner ? owner : L;
    unit->recordCharge = recordCharge;
    // Remembered, so that the unit's destruction can empty its script object.
    LuaBinderDetail::RememberUserdata(L, -1, unit);
    LuaLimits::SetGlobal(L, unitName.c_str());
    // luaL_ref takes its value from the stack, so the object is fetched again. The reference keeps
    // it from being collected even if the script assigns something else to the global.
    LuaLimits::GetGlobal(L, unitName.c_str());
    unit->luaObjectRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_settop(L, top);
    SetUp(unit, dummy, geomName, unitName);
    // Registered first: making the coroutine may end the script (its memory bound), and the unit
    // must not be lost then.
    Register(unit);
    unit->CreateCoroutine(L, aiFunction);
    return unit;
}

// The parameter function only names the caller in the log. The new name must be free: cloning
// "guard" with "_2" needs "guard_2" to be unused.
bool UnitManager::CheckCloneArguments(const std::string& sourceName, const std::string& postfix,
                                      const char* function) const {
    if (!FindUnit(sourceName)) {
        LogMessage(GetMainLog(), "Error at function UnitManager::%s no unit with name %s.\n", function,
                   sourceName.c_str());
        return false;
    }
    if (postfix.empty()) {
        LogMessage(GetMainLog(),
                   "Error at function UnitManager::%s bad clone name postfix (postfix is empty string).\n", function);
        return false;
    }
    if (FindUnit(sourceName + postfix)) {
        LogMessage(GetMainLog(),
                   "Error at function UnitManager::%s bad clone name postfix (unit with name %s already exist).\n",
                   function, (sourceName + postfix).c_str());
        return false;
    }
    return true;
}

// The scene objects must be copied first, because CreateUnit looks the copies up by name. For unit
// "guard" on root "guardRoot" with postfix "_2", it searches for "guardRoot_2" and names the new
// unit "guard_2".
CUnit* UnitManager::CloneUnit(const std::string& sourceName, const std::string& postfix) {
    if (!CheckCloneArguments(sourceName, postfix, "Clone")) return nullptr;
    CUnit* source = FindUnit(sourceName);
    CloneUnitHierarchy(sourceName, postfix);
    CUnit* clone = CreateUnit(source->rootObject->GetName() + postfix,
                              source->geomObject->Object::GetName() + postfix, sourceName + postfix);
    // Null when CreateUnit refused a name, for instance because the source's mesh lies outside the
    // branch under its root object and was not copied.
    if (clone) clone->CopyParametersFrom(*source);
    return clone;
}

CUnit* UnitManager::CloneScriptUnit(const std::string& sourceName, const std::string& postfix,
                                    const std::string& aiFunction, lua_State* L, size_t recordCharge) {
    if (!CheckCloneArguments(sourceName, postfix, "Clone")) return nullptr;
    if (aiFunction.empty()) {
        LogMessage(GetMainLog(),
                   "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n");
        return nullptr;
    }
    CUnit* source = FindUnit(sourceName);
    CloneUnitHierarchy(sourceName, postfix);
    CUnit* clone = CreateScriptUnit(source->rootObject->GetName() + postfix,
                                    source->geomObject->Object::GetName() + postfix, sourceName + postfix, aiFunction,
                                    L, recordCharge);
    if (clone) clone->CopyParametersFrom(*source);
    return clone;
}

void UnitManager::CloneUnitHierarchy(const std::string& sourceName, const std::string& postfix) {
    if (!CheckCloneArguments(sourceName, postfix, "CloneUnitHierarchy")) return;
    CloneObjectHierarchy(FindUnit(sourceName)->rootObject, postfix);
}

// Works in passes: list the branch, copy what can be copied, link and register the copies, then
// adapt the bone names. Linking waits until the copies exist, so cloneOf can answer for an
// ancestor.
void UnitManager::CloneObjectHierarchy(Object* root, const std::string& postfix) {
    if (!root) return;
    // Breadth first, so a parent is linked and registered before its children.
    std::vector<Object*> sources;
    std::deque<Object*> queue{root};
    while (!queue.empty()) {
        Object* object = queue.front();
        queue.pop_front();
        sources.push_back(object);
        for (Object* child : object->GetChildren()) queue.push_back(child);
    }
    // Lights and cameras get no clone.
    std::vector<Object*> clones(sources.size(), nullptr);
    std::vector<GeomObject*> geometry;
    // sources and clones share their indices; a null in clones marks an object that was not
    // copied.
    for (size_t i = 0; i < sources.size(); ++i) {
        Object* source = sources[i];
        const std::string name = source->GetName() + postfix;
        if (source->GetType() == Object::TypeObject) {
            clones[i] = new Object(*source, name);
        } else if (source->GetType() == Object::TypeGeometry) {
            GeomObject* clone = static_cast<GeomObject*>(source)->Clone(postfix, m_pScene, nullptr, true,
                                                                        m_cloneUnitMeshes, false, false);
            clones[i] = clone;
            geometry.push_back(clone);
        }
    }
    auto cloneOf = [&](const Object* object) -> Object* {
        const auto it = std::find(sources.begin(), sources.end(), object);
        return it == sources.end() ? nullptr : clones[size_t(it - sources.begin())];
    };
    for (size_t i = 0; i < sources.size(); ++i) {
        Object* clone = clones[i];
        if (!clone) continue;
        // An object whose parent got no clone hangs under its nearest cloned ancestor; the root's
        // clone under the root's own parent.
        Object* parent = root->GetParent();
        if (sources[i] != root) {
            // For a mesh under a light under the root, the light has no copy, so the walk goes on
            // to the root's copy. If the root has none either, the walk ends there and the root's
            // own parent is used.
            for (Object* up = sources[i]->GetParent(); up; up = up->GetParent()) {
                if (Object* cloned = cloneOf(up)) {
                    parent = cloned;
                    break;
                }
                if (up == root) break;
            }
        }
        // A copy that already hangs under a parent is taken out there before it is linked to the
        // chosen one.
        if (clone->GetParent()) clone->GetParent()->Unlink(clone);
        if (parent) parent->Link(clone);
        if (m_pScene) {
            if (m_pScene->FindObject(clone->GetName()))
                LogMessage(GetMainLog(), "[Clone] ERROR: Scene already contains object with name %s\n",
                           clone->GetName().c_str());
            m_pScene->AddObject(clone);
        }
    }
    // The cloned skins bind to the cloned bones.
    for (GeomObject* clone : geometry)
        for (Mesh* mesh : clone->GetMeshes()) mesh->AddBoneNameSuffix(postfix);
}

void UnitManager::DeleteUnit(const std::string& name) {
    CUnit* unit = FindUnit(name);
    if (!unit) {
        LogMessage(GetMainLog(), "Error while deleting unit. No unit with name. \"%s\"\n", name.c_str());
        return;
    }
    // Its own coroutine asked: the update still runs on it.
    if (unit->updating) {
        // Only marked here: the unit stays in the list, and can be found by name, until it is
        // really deleted.
        unit->deletePending = true;
        return;
    }
    delete unit;
}

// Removes the traces of a unit but does not delete it. The unit must still be alive, as its name
// is read further down; for a unit that is not listed the erase does nothing.
void UnitManager::ForgetUnit(CUnit* unit) {
    m_units.erase(std::remove(m_units.begin(), m_units.end(), unit), m_units.end());
    // A pair holding a deleted unit would be read at the next update.
    m_collisionPairs.remove_if([unit](const std::shared_ptr<SimpleCollision>& pair) { return pair->Contains(unit); });
    for (CUnit* other : m_units) {
        other->collidingUnits.remove(unit);
        other->metUnits.erase(unit);
    }
    // A name passed to AddUnit once named this unit alone: a spawner that names each unit anew
    // keeps no more names than it keeps units.
    if (AddUnitNameCount* counted = ProcessWide<AddUnitNameCount>::Peek()) {
        const auto entry = counted->counts.find(unit->name);
        // A name counted more than once keeps its entry. The bytes are given back before the
        // erase, because the entry holds both the owner and the amount.
        if (entry != counted->counts.end() && entry->second.count == 1) {
            if (entry->second.owner) LuaLimits::ReleaseOutside(entry->second.owner, entry->second.bytes);
            counted->counts.erase(entry);
        }
    }
}

// Compares circles in the x-y plane and ignores height. Touching is not overlapping: radii 1 and
// 1.5 at distance 2.5 leave the place free, at 2.4 they do not.
bool UnitManager::IsPlaceTaken(const D3DXVECTOR3& point, const CUnit* unit) const {
    for (const CUnit* other : m_units) {
        if (other == unit) continue;
        const float dx = point.x - other->position.x, dy = point.y - other->position.y;
        if (unit->radius + other->radius > std::sqrt(dx * dx + dy * dy)) return true;
    }
    return false;
}

bool UnitManager::IsUnitOverlapping(const CUnit* unit) const { return IsPlaceTaken(unit->position, unit); }

// Measures in three dimensions, unlike IsPlaceTaken. On a tie the unit listed first wins, since
// the comparison is strict. Null when there is no other unit.
CUnit* UnitManager::FindNearestUnit(const CUnit* unit) const {
    CUnit* nearest = nullptr;
    float best = FLT_MAX;
    for (CUnit* other : m_units) {
        if (other == unit) continue;
        const D3DXVECTOR3 d = other->position - unit->position;
        const float distance = D3DXVec3Length(&d);
        if (distance < best) {
            best = distance;
            nearest = other;
        }
    }
    return nearest;
}

D3DXVECTOR3 UnitManager::GetRandomCollectionPosition(const std::string& collection) const {
    if (!m_pSurface) return D3DXVECTOR3(0.f, 0.f, 0.f);
    NodeCollection* nodes = m_pSurface->GetNet().FindCollection(collection);
    if (!nodes || nodes->GetNodes().empty()) return D3DXVECTOR3(0.f, 0.f, 0.f);
    // The test for an empty collection keeps the divisor from being zero. With 3 nodes, a random 7
    // picks 7 % 3 = 1, the second node.
    const NetNode* node = nodes->GetNodes()[size_t(std::rand()) % nodes->GetNodes().size()];
    return node->GetPosition();
}

// Reaches the units present at the call; the manager does not store the setting.
void UnitManager::SetUsageFrustumCulling(bool on) {
    for (CUnit* unit : m_units) unit->SetFrustumCulling(on);
}

void UnitManager::SetBoundingBoxScale(float scale) {
    for (CUnit* unit : m_units) {
        unit->boxScale = scale;
        unit->UpdateBoundingBox();
    }
}

void UnitManager::SetOutputDebugInfo(bool on) {
    m_outputDebugInfo = on;
    for (CUnit* unit : m_units) unit->debugOutput = on;
}
