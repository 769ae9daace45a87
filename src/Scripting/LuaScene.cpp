/*
 * Lets a script find, list, test for and clone the objects of one scene. A found object is wrapped
 * in a lua_Object or lua_GeomObject, published as a global under its name and entered in
 * m_wrappers; later lookups search that list and then read the global. Wrapper and list refer to
 * each other, so whichever goes first must cut the link: Forget does it for one wrapper, the
 * destructor for those left. Cloning is charged against the script's limits first and then done by
 * CloneUnitHierarchy, which does not touch Lua.
 */
#include "LuaScene.h"

#include <lua.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <map>

#include <boost/regex.hpp>

#include "Engine/Mesh.h"
#include "LuaArguments.h"
#include "LuaObject.h"
#include "Scene/GeomObject.h"
#include "ScriptCharges.h"
#include "Scene/Scene.h"
#include "LuaSandbox/LuaLimits.h"
#include "Utils/Log.h"

const char lua_Scene::className[] = "lua_Scene";

const LuaMethodEntry<lua_Scene> lua_Scene::methods[] = {
    {"GetObject", &lua_Scene::GetObject},
    {"GetGeomObject", &lua_Scene::GetGeomObject},
    {"FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames},
    {"FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames},
    {"CloneUnitObject", &lua_Scene::CloneUnitObject},
    {"HasObject", &lua_Scene::HasObject},
    {nullptr, nullptr},
};

lua_Scene::~lua_Scene() {
    // The wrappers outlive the list; they must not report to a freed one.
    for (lua_Object* wrapper : m_wrappers) wrapper->SetOwner(nullptr);
    // The holder is the slot in which the proxy keeps this wrapper. Once it is null, the proxy
    // makes a new wrapper on the next request instead of using a freed one.
    if (m_ppHolder) *m_ppHolder = nullptr;
}

// --- Engine side ---

void lua_Scene::DeleteLuaObjects(lua_State* L) {
    // Works on a copy, because each deletion erases its wrapper from m_wrappers through Forget.
    const std::vector<lua_Object*> wrappers = m_wrappers;
    for (lua_Object* wrapper : wrappers)
        if (wrapper->GetKind() == lua_Object::kObject || wrapper->GetKind() == lua_Object::kGeomObject)
            DeleteLuaObject(L, wrapper);
    // Wrappers of other kinds are not deleted here; they only lose their owner.
    for (lua_Object* wrapper : m_wrappers) wrapper->SetOwner(nullptr);
    m_wrappers.clear();
}

void lua_Scene::DeleteLuaObject(lua_State* L, lua_Object* wrapper) {
    DeleteWrapper(L, wrapper, "lua_Scene::DeleteLuaObject");
}

void lua_Scene::DeleteLuaGeomObject(lua_State* L, lua_Object* wrapper) {
    DeleteWrapper(L, wrapper, "lua_Scene::DeleteLuaGeomObject");
}

// The order matters: Forget clears the owner so that the dying wrapper has no list to report to,
// and the userdata is detached while the wrapper's address is still valid. The engine object is
// not deleted, but the caller's wrapper pointer is dead afterwards.
void lua_Scene::DeleteWrapper(lua_State* L, lua_Object* wrapper, const char* function) {
    const int top = lua_gettop(L);
    Forget(wrapper);
    // Its own userdata answers no method from now on and is never collected as a wrapper, even
    // when the global of its name holds another one by now.
    LuaBinderDetail::DetachUserdata(L, wrapper);
    delete wrapper;
    LuaCheckStackSize(L, function, top);
}

bool lua_Scene::HasWrapper(const lua_Object* wrapper) const {
    return std::find(m_wrappers.begin(), m_wrappers.end(), wrapper) != m_wrappers.end();
}

// Compares with the object's present name, not the one the wrapper was published under. Wrappers
// without an object are passed over.
bool lua_Scene::HasWrapperNamed(const std::string& name) const {
    return std::any_of(m_wrappers.begin(), m_wrappers.end(),
                       [&](const lua_Object* w) { return w->GetObject() && w->GetObject()->GetName() == name; });
}

// A null object matches a wrapper that holds none.
bool lua_Scene::HasWrapperOf(const Object* object) const {
    return std::any_of(m_wrappers.begin(), m_wrappers.end(),
                       [&](const lua_Object* w) { return w->GetObject() == object; });
}

// Keeps the list free of duplicates, which is why Forget needs to erase one entry only. False
// means the wrapper was already listed, and its owner is left as it was.
bool lua_Scene::AddWrapper(lua_Object* wrapper) {
    if (HasWrapper(wrapper)) return false;
    m_wrappers.push_back(wrapper);
    wrapper->SetOwner(this);
    return true;
}

// Clears the owner even when the wrapper is not in the list. It may erase from m_wrappers, so do
// not call it from a loop over that list.
void lua_Scene::Forget(lua_Object* wrapper) {
    const auto it = std::find(m_wrappers.begin(), m_wrappers.end(), wrapper);
    if (it != m_wrappers.end()) m_wrappers.erase(it);
    wrapper->SetOwner(nullptr);
}

void lua_Scene::DrawDebugInfo() {
    for (lua_Object* wrapper : m_wrappers) wrapper->DrawDebugInfo();
}

// --- Script side ---

int lua_Scene::MakeWrapper(lua_State* L, const char* className, Object* object, const std::string& name) {
    // Compares the text of the class name; anything but lua_GeomObject's gives a plain lua_Object.
    lua_Object* wrapper = std::string(className) == lua_GeomObject::className
                              ? LuaBinder<lua_GeomObject>::NewThroughGlobal(L)
                              : LuaBinder<lua_Object>::NewThroughGlobal(L);
    if (!wrapper) {
        lua_pushnil(L);
        return 1;
    }
    // Needs the new userdata on top, so it comes before SetGlobal takes it off. An object "Door"
    // ends up as the global Door, which is read back below as the answer.
    LuaBinderDetail::RememberUserdata(L, -1, wrapper);
    LuaLimits::SetGlobal(L, name.c_str());
    wrapper->SetObject(object);
    wrapper->SetScene(m_pScene);
    AddWrapper(wrapper);
    LuaLimits::GetGlobal(L, name.c_str());
    return 1;
}

int lua_Scene::GetObject(lua_State* L) {
    std::string name;
    if (!m_pScene || !LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(L);
        return 1;
    }
    // A wrapper of either kind will do: an object first fetched by GetGeomObject is answered with
    // that wrapper.
    if (HasWrapperNamed(name)) {
        LuaLimits::GetGlobal(L, name.c_str());
        return 1;
    }
    if (Object* object = m_pScene->FindObject(name)) return MakeWrapper(L, lua_Object::className, object, name);
    LogMessage(GetMainLog(), "Error in function Scene:GetObject() no object with name \"%s\"\n", name.c_str());
    lua_pushnil(L);
    return 1;
}

int lua_Scene::GetGeomObject(lua_State* L) {
    std::string name;
    if (!m_pScene || !LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(L);
        return 1;
    }
    // Only a geometry wrapper ends the search. A plain wrapper of the same name is logged and
    // passed over; the geometry wrapper made afterwards then takes over the global, while the
    // plain one stays in the list.
    for (const lua_Object* wrapper : m_wrappers) {
        if (!wrapper->GetObject() || wrapper->GetObject()->GetName() != name) continue;
        if (wrapper->GetKind() == lua_Object::kGeomObject) {
            LuaLimits::GetGlobal(L, name.c_str());
            return 1;
        }
        LogMessage(GetMainLog(), "Warning. There is object and GeomObject in scene with name \"%s\"\n", name.c_str());
    }
    if (GeomObject* object = m_pScene->GetGeomObject(name))
        return MakeWrapper(L, lua_GeomObject::className, object, name);
    LogMessage(GetMainLog(), "Error in function Scene:GetGeomObject() no object with name \"%s\"\n", name.c_str());
    lua_pushnil(L);
    return 1;
}

int lua_Scene::FillTableWithNames(lua_State* L, bool geometryOnly, const char* badParameter, const char* badCount,
                                  const char* function) {
    const int top = lua_gettop(L);
    std::string pattern;
    if (!m_pScene || !LuaPopString(L, -1, &pattern)) {
        LogMessage(GetMainLog(), "%s", badParameter);
        return 0;
    }
    // With the pattern popped, the table must be the only value left, which puts it at index 1 for
    // the writes below.
    if (lua_gettop(L) != 1) {
        lua_settop(L, 0);
        LogMessage(GetMainLog(), "%s", badCount);
        return 0;
    }
    // The names first: no Lua error may leave through the matching, and no exception through Lua.
    std::vector<std::string> names;
    // An invalid pattern throws on construction, and matching may throw when it grows too complex.
    // Both end in the bad parameter message with the script's table untouched.
    try {
        const boost::regex expression(pattern, boost::regex::ECMAScript);
        for (const auto& [name, object] : m_pScene->GetObjects()) {
            if (!object || (geometryOnly && object->GetType() != Object::TypeGeometry)) continue;
            // The whole name has to match: "Door" finds only Door, while "Door.*" finds Door01
            // too.
            if (boost::regex_match(name, expression)) names.push_back(name);
        }
    } catch (const std::exception&) {
        LogMessage(GetMainLog(), "%s", badParameter);
        return 0;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // Lua arrays start at 1, so two names go to entries 1 and 2 and the answer is 2. Older
        // entries beyond that count are not removed.
        lua_pushnumber(L, double(i + 1));
        lua_pushstring(L, names[i].c_str());
        lua_settable(L, 1);
    }
    lua_pop(L, 1);
    lua_pushnumber(L, double(names.size()));
    LuaCheckStackSize(L, function, top - 1);
    return 1;
}

int lua_Scene::FillTableWithObjectNames(lua_State* L) {
    return FillTableWithNames(L, false, "Error at function CUnit::FillTableWithObjects bad parameter 1, expected string.\n",
                              "Error at function CUnit::FillTableWithObjects invalid parameter count.\n",
                              "Scene::FillTableWithObjects");
}

int lua_Scene::FillTableWithGeomObjectNames(lua_State* L) {
    return FillTableWithNames(
        L, true, "Error at function Scene::FillTableWithGeomObjectNames bad parameter 1, expected string.\n",
        "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n",
        "Scene::FillTableWithGeomObjectNames");
}

// A negative result means the clone would pass the script's bound. It is handled here, after the
// inner method's strings have been destroyed.
int lua_Scene::CloneUnitObject(lua_State* L) {
    const int results = CloneUnitObjectWithin(L);
    return results >= 0 ? results : LuaLimits::EndWithPassedBound(L);
}

int lua_Scene::CloneUnitObjectWithin(lua_State* L) {
    bool copyMeshes = true;
    // The flag is optional and comes last, so it is looked for first. Without it the meshes are
    // copied.
    if (lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TBOOLEAN) {
        copyMeshes = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    std::string suffix, name;
    if (!m_pScene || !LuaPopString(L, -1, &suffix)) {
        LogMessage(GetMainLog(), "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n");
        return 0;
    }
    if (!LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n");
        return 0;
    }
    // The copy starts at the object's parent; the root has none to start from.
    GeomObject* object = m_pScene->GetGeomObject(name);
    // Starting at the parent means that the object's siblings are copied along with it.
    if (!object || !object->GetParent()) {
        LogMessage(GetMainLog(), "Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n",
                   name.c_str());
        return 0;
    }
    // A top-level object's parent is the root: the whole scene is copied, earlier copies too.
    if (!ChargeClone(L, object->GetParent(), suffix.size(), {true, copyMeshes, false})) return -1;
    CloneUnitHierarchy(object->GetParent(), suffix, m_pScene, copyMeshes);
    lua_pushstring(L, (name + suffix).c_str());
    return 1;
}

int lua_Scene::HasObject(lua_State* L) {
    std::string name;
    if (!m_pScene || !LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Error in function Scene:GetObject bad parameters\n");
        lua_pushboolean(L, false);
        return 1;
    }
    // Makes no wrapper and logs nothing for an unknown name, so a script can test a name before
    // asking for the object.
    lua_pushboolean(L, m_pScene->FindObject(name) != nullptr);
    return 1;
}

void CloneUnitHierarchy(Object* root, const std::string& suffix, Scene* scene, bool copyMeshes) {
    if (!root || !scene) return;
    // The list is complete before the first clone is linked, so clones hung under a source node
    // are not cloned in turn. It runs level by level: A with children B and C, and D under B,
    // gives A, B, C, D. Parents therefore come before their children.
    std::vector<Object*> list{root};
    for (size_t i = 0; i < list.size(); ++i)
        for (Object* child : list[i]->GetChildren()) list.push_back(child);
    // The suffix goes before these endings: "Tank_Bip01" with "_2" becomes "Tank_2_Bip01". A bare
    // "_Bip01" does not match, since something must precede the ending.
    static const boost::regex ending("(.+)(_Dummy01|_Bip01)", boost::regex::ECMAScript);
    std::map<const Object*, GeomObject*> clones;
    std::vector<GeomObject*> order;
    for (Object* source : list) {
        if (source->GetType() != Object::TypeGeometry) continue;
        Object* parent = source->GetParent();
        // A cloned parent is replaced by its clone, which rebuilds the hierarchy among the copies.
        // Otherwise the clone hangs from the source's own parent, as the topmost one does, beside
        // its source.
        if (const auto it = clones.find(parent); it != clones.end()) parent = it->second;
        GeomObject* clone =
            static_cast<GeomObject*>(source)->Clone(suffix, scene, parent, true, copyMeshes, false, false);
        // Any link that Clone made is undone first, so the clone is linked to its parent only
        // once.
        if (clone->GetParent()) clone->GetParent()->Unlink(clone);
        if (parent) parent->Link(clone);
        boost::smatch match;
        const std::string& name = source->GetName();
        if (boost::regex_match(name, match, ending)) clone->SetName(match[1].str() + suffix + match[2].str());
        clones[source] = clone;
        order.push_back(clone);
        // Added after the renaming, so the scene receives the clone under its final name.
        scene->AddObject(clone);
    }
    // Follows the order of creation; walking the map would follow the addresses of the sources
    // instead.
    for (GeomObject* clone : order)
        for (Mesh* mesh : clone->GetMeshes()) mesh->AddBoneNameSuffix(suffix);
}
