// The script class "UnitManager": sixteen functions over the manager a host binds.
#include <lua.hpp>

#include <cstdio>
#include <cstring>

#include "Animation/NavigationSurface.h"
#include "Animation/RegularNet.h"
#include "LuaArguments.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "ScriptCharges.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "LuaSandbox/LuaLimits.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

void Log(const char* text) { LogMessage(GetMainLog(), "%s", text); }

// Pops `count` strings, the last first; 0 when all were read, else the number of the argument
// that failed (nothing more is read).
int PopStrings(lua_State* L, std::string* values, int count) {
    for (int i = count - 1; i >= 0; --i)
        if (!LuaPopString(L, -1, &values[i])) return i + 1;
    return 0;
}

int PopNumbers(lua_State* L, float* values, int count) {
    for (int i = count - 1; i >= 0; --i)
        if (!LuaPopNumber(L, &values[i])) return i + 1;
    return 0;
}

void LogNumbered(const char* format, int argument) { LogMessage(GetMainLog(), format, argument); }

// A unit's record and its script object's, beside its name.
constexpr size_t kUnitBytes = sizeof(CUnit) + 4096;

// The registry's holder of the state whose AddUnit names are counted: its collection, when the
// state closes, forgets them.
const char kUnitNamesKey[] = "UnitNames";

int ForgetStateUnitNames(lua_State* L) {
    auto* owner = static_cast<lua_State**>(lua_touserdata(L, 1));
    AddUnitNameCount* counted = ProcessWide<AddUnitNameCount>::Peek();
    if (!owner || !counted) return 0;
    std::erase_if(counted->counts, [owner](const auto& entry) { return entry.second.owner == *owner; });
    return 0;
}

}  // namespace

lua_State* UnitNamesOwner(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kUnitNamesKey);
    auto* owner = static_cast<lua_State**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return owner ? *owner : nullptr;
}

namespace {

void MakeUnitNamesOwner(lua_State* L) {
    if (UnitNamesOwner(L)) return;
    auto* owner = static_cast<lua_State**>(lua_newuserdata(L, sizeof(lua_State*)));
    *owner = L;
    lua_newtable(L);
    lua_pushcfunction(L, &ForgetStateUnitNames);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kUnitNamesKey);
}

// The unit made took the record's charge, to go with it; back at once when none was made.
void KeepRecordCharge(lua_State* L, CUnit* unit, size_t bytes) {
    if (!unit) LuaLimits::ReleaseOutside(L, bytes);
}

int AddUnitWithin(UnitManager& m, lua_State* L) {
    std::string names[4];  // dummy, geometry, unit, AI function
    if (PopStrings(L, names, 4)) {
        Log("Units Error: bad parameters at function UnitManager::AddUnit\n");
        return 0;
    }
    std::string& dummy = names[0];
    std::string& geometry = names[1];
    std::string& unit = names[2];
    // Every name is counted, a new one charged to the state before it is kept (given back when it
    // is forgotten).
    AddUnitNameCount& counted = ProcessWide<AddUnitNameCount>::Get();
    auto entry = counted.counts.find(unit);
    if (entry == counted.counts.end()) {
        const size_t bytes = KeptBytes(unit) + kKeptEntryBytes;
        if (!LuaLimits::HoldOutside(L, bytes)) return kNativeBoundPassed;
        lua_State* owner = UnitNamesOwner(L);
        if (!owner) LuaLimits::ReleaseOutside(L, bytes);  // no state to give it back at its close
        entry = counted.counts.emplace(unit, AddUnitNameCount::Entry{0, owner, owner ? bytes : 0}).first;
    }
    const int n = entry->second.count++;
    if (n >= 1) {
        char postfix[16];
        std::snprintf(postfix, sizeof postfix, "_%02i", n);
        Scene* scene = m.GetScene();
        Object* dummyObject = scene ? scene->FindObject(dummy) : nullptr;
        // A dummy the scene does not know is reported by the creation below; nothing is cloned for it.
        if (dummyObject) {
            const CloneCharge how{true, m.GetCloneUnitMeshes(), true};
            GeomObject* source = scene->GetGeomObject(geometry);
            const bool copiesGeometry = !scene->GetGeomObject(geometry + postfix);
            if (!ChargeClone(L, dummyObject, std::strlen(postfix), how) ||
                (copiesGeometry && !ChargeClone(L, source, std::strlen(postfix), how)))
                return kNativeBoundPassed;
            m.CloneObjectHierarchy(dummyObject, postfix);
            if (copiesGeometry) m.CloneObjectHierarchy(source, postfix);
        }
        dummy += postfix;
        geometry += postfix;
        unit = "_" + geometry;
    }
    const size_t record = kUnitBytes + 2 * KeptBytes(unit);
    if (!LuaLimits::HoldOutside(L, record)) return kNativeBoundPassed;
    CUnit* created = m.CreateScriptUnit(dummy, geometry, unit, names[3], L, record);
    KeepRecordCharge(L, created, record);
    if (created && created->luaObjectRef != -1)
        lua_rawgeti(L, LUA_REGISTRYINDEX, created->luaObjectRef);
    else
        lua_pushnil(L);
    return 1;
}

int AddUnit(UnitManager& m, lua_State* L) {
    return EndIfPassed(L, AddUnitWithin(m, L));
}

// One boolean or number argument handed to a manager setter.
struct BooleanSetter {
    const char* error;
    const char* function;
    void (*apply)(UnitManager&, bool);
    bool checked;
};

template <const BooleanSetter* R>
int SetBoolean(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    bool value = false;
    if (!LuaPopBoolean(L, &value)) {
        Log(R->error);
        return 0;
    }
    R->apply(m, value);
    if (R->checked) LuaCheckStackSize(L, R->function, top - 1);
    return 0;
}

constexpr BooleanSetter kFrustumCulling{
    "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n",
    "UnitManager::SetUsageFrustumCulling", [](UnitManager& m, bool on) { m.SetUsageFrustumCulling(on); }, true};
constexpr BooleanSetter kDebugInfo{"Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n",
                                   "UnitManager::OutputDebugInfo",
                                   [](UnitManager& m, bool on) { m.SetOutputDebugInfo(on); }, true};
constexpr BooleanSetter kCloneMeshes{"Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n",
                                     nullptr, [](UnitManager& m, bool on) { m.SetCloneUnitMeshes(on); }, false};

int SetBoundingBoxScale(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    float scale = 0.f;
    if (!LuaPopNumber(L, &scale)) {
        Log("Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n");
        return 0;
    }
    m.SetBoundingBoxScale(scale);
    LuaCheckStackSize(L, "UnitManager::SetBoundingBoxScale", top - 1);
    return 0;
}

int CloneWithin(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    std::string names[3];  // unit, postfix, AI function
    if (const int bad = PopStrings(L, names, 3)) {
        LogNumbered("Error at function UnitManager::Clone() bad parameter %d string expected.\n", bad);
        lua_pushboolean(L, 0);
        return 1;
    }
    // A clone the manager will refuse costs nothing; one it makes copies the unit's whole tree.
    const CUnit* source = m.FindUnit(names[0]);
    size_t record = 0;
    if (source && !names[1].empty() && !names[2].empty() && !m.FindUnit(names[0] + names[1])) {
        record = kUnitBytes + 2 * KeptBytes(names[0] + names[1]);
        if (!ChargeClone(L, source->rootObject, names[1].size(), {true, m.GetCloneUnitMeshes(), true}) ||
            !LuaLimits::HoldOutside(L, record))
            return kNativeBoundPassed;
    }
    CUnit* clone = m.CloneScriptUnit(names[0], names[1], names[2], L, record);
    KeepRecordCharge(L, clone, record);
    lua_pushboolean(L, clone != nullptr);
    LuaCheckStackSize(L, "UnitManager::Clone", top - 2);
    return 1;
}

int Clone(UnitManager& m, lua_State* L) {
    return EndIfPassed(L, CloneWithin(m, L));
}

int GetUnit(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, &name)) {
        Log("Error at function UnitManager::GetUnit bad parameter 1 expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    if (m.FindUnit(name)) {
        LuaLimits::GetGlobal(L, name.c_str());
    } else {
        LogMessage(GetMainLog(), "Error at function UnitManager::GetUnit no unit with name %s.\n", name.c_str());
        lua_pushnil(L);
    }
    LuaCheckStackSize(L, "UnitManager::GetUnit", top);
    return 1;
}

int AddCustomPathPoint(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    float p[3];
    if (const int bad = PopNumbers(L, p, 3)) {
        LogNumbered("Error at function UnitManager::AddCustomPathPoint bad parameter %d expected number.\n", bad);
        return 0;
    }
    // Pending points stay until a path is built from them, frames later if the script likes.
    if (!m.ChargeKept(L, m.GetKeptCharge() + sizeof(D3DXVECTOR3))) return LuaLimits::EndWithMemoryBound(L);
    m.AddCustomPathPoint(D3DXVECTOR3(p[0], p[1], p[2]));
    LuaCheckStackSize(L, "UnitManager::AddCustomPathPoint", top - 3);
    return 0;
}

template <bool Rebuild>
int BuildPathWithin(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    std::string names[2];  // path, type
    if (const int bad = PopStrings(L, names, 2)) {
        LogNumbered(Rebuild ? "Error at function UnitManager::RebuildCustomPath bad parameter %d, string expected. \n"
                            : "Error at function UnitManager::BuildCustomPath bad parameter %d, string expected. \n",
                    bad);
        return 0;
    }
    LuaCheckStackSize(L, Rebuild ? "UnitManager::RebuildCustomPath" : "UnitManager::BuildCustomPath", top - 2);
    // The work is charged before the path is built; what the path keeps once it is.
    if (!LuaLimits::ChargeWorkAhead(L, m.CustomPathWork(names[1]))) {
        m.ClearPendingPathPoints();
        m.ChargeKept(L, m.KeptBytes());
        return kNativeBoundPassed;
    }
    if (Rebuild)
        m.RebuildCustomPath(names[0], names[1]);
    else
        m.BuildCustomPath(names[0], names[1]);
    return m.ChargeKept(L, m.KeptBytes()) ? 0 : kNativeBoundPassed;
}

template <bool Rebuild>
int BuildPath(UnitManager& m, lua_State* L) {
    return EndIfPassed(L, BuildPathWithin<Rebuild>(m, L));
}

int SetPathLoop(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    bool loop = false;
    if (!LuaPopBoolean(L, &loop)) {
        Log("Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n");
        return 0;
    }
    std::string name;
    if (!LuaPopString(L, -1, &name)) {
        Log("Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n");
        return 0;
    }
    m.SetPathLoop(name, loop);
    LuaCheckStackSize(L, "UnitManager::SetPathLoop", top - 2);
    return 0;
}

int GetCustomPathLength(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, &name)) {
        Log("Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n");
        return 0;
    }
    lua_pushnumber(L, m.GetCustomPathLength(name));
    LuaCheckStackSize(L, "UnitManager::GetCustomPathLength", top);
    return 1;
}

// A collection the script adds to stays with the surface's net: finding it reads every
// collection's name, and what it grows by (a new collection's name, the nodes added, again each
// time) is charged to the manager's keep before it is added, recounted after.
int ChargeCollectionGrowth(UnitManager& m, lua_State* L, const std::string& collection, size_t nodes) {
    RegularNet& net = m.GetSurface()->GetNet();
    if (!LuaLimits::ChargeWorkAhead(L, net.GetCollections().size() * (1 + collection.size() / 8)))
        return kNativeBoundPassed;
    const size_t growth =
        (net.FindCollection(collection) ? 0 : NewCollectionBytes(collection)) + nodes * sizeof(NetNode*);
    return m.ChargeKept(L, m.GetKeptCharge() + growth) ? 0 : kNativeBoundPassed;
}

int AddNodesByPositionWithin(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    float v[4];  // x, y, z, radius
    if (const int bad = PopNumbers(L, v, 4)) {
        LogNumbered("Error at function UnitManager::AddNodesToCollectionByPosition bad parameter %d, expected number.\n",
                    bad + 1);
        return 0;
    }
    std::string collection;
    if (!LuaPopString(L, -1, &collection)) {
        Log("Error at function UnitManager::AddNodesToCollectionByPosition bad parameter 1, expected string.\n");
        return 0;
    }
    const D3DXVECTOR3 point(v[0], v[1], v[2]);
    if (m.GetSurface() &&
        ChargeCollectionGrowth(m, L, collection, m.GetSurface()->GetNet().CountNodesWithin(v[3], point)) != 0)
        return kNativeBoundPassed;
    m.AddNodesToCollectionByPosition(collection, point, v[3]);
    LuaCheckStackSize(L, "UnitManager::AddNodesToCollectionByPosition", top - 5);
    return m.ChargeKept(L, m.KeptBytes()) ? 0 : kNativeBoundPassed;
}

int AddNodesByPosition(UnitManager& m, lua_State* L) {
    return EndIfPassed(L, AddNodesByPositionWithin(m, L));
}

int AddNodesByBoundingBoxWithin(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    std::string names[2];  // collection, geometry object
    if (const int bad = PopStrings(L, names, 2)) {
        LogNumbered("Error at function UnitManager::AddNodesToCollectionByBoundingBox bad parameter %d, expected string.\n",
                    bad);
        return 0;
    }
    // Only a collection of the surface's, for an object of the scene's, is made (empty).
    if (m.GetSurface() && m.GetScene() && m.GetScene()->GetGeomObject(names[1]) &&
        ChargeCollectionGrowth(m, L, names[0], 0) != 0)
        return kNativeBoundPassed;
    m.AddNodesToCollectionByBoundingBox(names[0], names[1]);
    LuaCheckStackSize(L, "UnitManager::AddNodesToCollectionByBoundingBox", top - 2);
    return m.ChargeKept(L, m.KeptBytes()) ? 0 : kNativeBoundPassed;
}

int AddNodesByBoundingBox(UnitManager& m, lua_State* L) {
    return EndIfPassed(L, AddNodesByBoundingBoxWithin(m, L));
}

int ReversePathPoints(UnitManager& m, lua_State* L) {
    if (!LuaLimits::ChargeWorkAhead(L, m.GetPendingPathPoints().size())) return LuaLimits::EndWithPassedBound(L);
    m.ReversePathPoints();
    return 0;
}

int DeleteUnit(UnitManager& m, lua_State* L) {
    // The name is the first argument, wherever the top is; anything but a string is refused, as it
    // has no text to look up.
    if (lua_gettop(L) < 1 || !lua_isstring(L, 1)) {
        Log("Error at function UnitManager::DeleteUnit bad parameter 1, expected string.\n");
        return 0;
    }
    const std::string name = lua_tostring(L, 1);
    m.DeleteUnit(name);
    return 0;
}

}  // namespace

const LuaMethodEntry<UnitManager> UnitManager::methods[] = {
    {"AddUnit", &UnitManager::Script<&::AddUnit>},
    {"SetUsageFrustumCulling", &UnitManager::Script<&::SetBoolean<&kFrustumCulling>>},
    {"SetBoundingBoxScale", &UnitManager::Script<&::SetBoundingBoxScale>},
    {"OutputDebugInfo", &UnitManager::Script<&::SetBoolean<&kDebugInfo>>},
    {"Clone", &UnitManager::Script<&::Clone>},
    {"GetUnit", &UnitManager::Script<&::GetUnit>},
    {"AddCustomPathPoint", &UnitManager::Script<&::AddCustomPathPoint>},
    {"BuildCustomPath", &UnitManager::Script<&::BuildPath<false>>},
    {"RebuildCustomPath", &UnitManager::Script<&::BuildPath<true>>},
    {"SetPathLoop", &UnitManager::Script<&::SetPathLoop>},
    {"GetCustomPathLength", &UnitManager::Script<&::GetCustomPathLength>},
    {"AddNodesToCollectionByPosition", &UnitManager::Script<&::AddNodesByPosition>},
    {"AddNodesToCollectionByBoundingBox", &UnitManager::Script<&::AddNodesByBoundingBox>},
    {"ReversePathPoints", &UnitManager::Script<&::ReversePathPoints>},
    {"SetCloneUnitMeshes", &UnitManager::Script<&::SetBoolean<&kCloneMeshes>>},
    {"DeleteUnit", &UnitManager::Script<&::DeleteUnit>},
    {nullptr, nullptr},
};

void UnitManager::LuaDelete(UnitManager* manager) {
    // The state is closing: its registry goes with it.
    manager->m_pScriptState = nullptr;
    manager->m_scriptRef = -1;
    // What was charged to the state goes with it.
    manager->m_keptCharge = 0;
}

void BindUnitManager(lua_State* L, UnitManager* manager, const char* global) {
    MakeUnitNamesOwner(L);
    LuaBinder<CUnit>::Register(L);
    LuaBinder<UnitManager>::Register(L);
    void** words = LuaBinderDetail::PushUserdata(L, UnitManager::className);
    words[0] = manager;
    LuaBinderDetail::RememberUserdata(L, -1, manager);
    LuaLimits::SetGlobal(L, global);
    // Each unit's coroutine step calls what the reference designates with (coroutine, unit).
    LuaLimits::GetGlobal(L, "coroutine");
    LuaLimits::GetTableField(L, -1, "resume");
    manager->SetScriptReference(L, luaL_ref(L, LUA_REGISTRYINDEX));
    lua_pop(L, 1);
}
