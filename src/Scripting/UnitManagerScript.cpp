// The script class "UnitManager": sixteen functions over the manager a host binds.
#include <lua.hpp>

#include <cstdio>
#include <cstring>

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
// The names AddUnit counts for the whole process, which outlive every state: a cap, so that
// states made one after another cannot pile them up.
constexpr size_t kAddUnitNameBytes = size_t(1) << 20;

int AddUnitWithin(UnitManager& m, lua_State* L) {
    std::string names[4];  // dummy, geometry, unit, AI function
    if (PopStrings(L, names, 4)) {
        Log("Units Error: bad parameters at function UnitManager::AddUnit\n");
        return 0;
    }
    std::string& dummy = names[0];
    std::string& geometry = names[1];
    std::string& unit = names[2];
    // Every name is counted, a new one only within the cap and charged before it is kept.
    AddUnitNameCount& counted = ProcessWide<AddUnitNameCount>::Get();
    if (counted.counts.find(unit) == counted.counts.end()) {
        const size_t bytes = KeptBytes(unit) + kKeptEntryBytes;
        if (counted.bytes + bytes > kAddUnitNameBytes) {
            LogMessage(GetMainLog(), "Units Error: too many unit names at function UnitManager::AddUnit (%zu bytes)\n",
                       counted.bytes);
            lua_pushnil(L);
            return 1;
        }
        // The names outlive the state: charged for its whole life.
        if (!LuaLimits::HoldOutside(L, bytes)) return kNativeBoundPassed;
        counted.bytes += bytes;
    }
    const int n = counted.counts[unit]++;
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
    if (!LuaLimits::HoldOutside(L, kUnitBytes + 2 * KeptBytes(unit))) return kNativeBoundPassed;
    CUnit* created = m.CreateScriptUnit(dummy, geometry, unit, names[3], L);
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
    if (source && !names[1].empty() && !names[2].empty() && !m.FindUnit(names[0] + names[1])) {
        if (!ChargeClone(L, source->rootObject, names[1].size(), {true, m.GetCloneUnitMeshes(), true}) ||
            !LuaLimits::HoldOutside(L, kUnitBytes + 2 * KeptBytes(names[0] + names[1])))
            return kNativeBoundPassed;
    }
    lua_pushboolean(L, m.CloneScriptUnit(names[0], names[1], names[2], L) != nullptr);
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

int AddNodesByPosition(UnitManager& m, lua_State* L) {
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
    m.AddNodesToCollectionByPosition(collection, D3DXVECTOR3(v[0], v[1], v[2]), v[3]);
    LuaCheckStackSize(L, "UnitManager::AddNodesToCollectionByPosition", top - 5);
    return 0;
}

int AddNodesByBoundingBox(UnitManager& m, lua_State* L) {
    const int top = lua_gettop(L);
    std::string names[2];  // collection, geometry object
    if (const int bad = PopStrings(L, names, 2)) {
        LogNumbered("Error at function UnitManager::AddNodesToCollectionByBoundingBox bad parameter %d, expected string.\n",
                    bad);
        return 0;
    }
    m.AddNodesToCollectionByBoundingBox(names[0], names[1]);
    LuaCheckStackSize(L, "UnitManager::AddNodesToCollectionByBoundingBox", top - 2);
    return 0;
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
