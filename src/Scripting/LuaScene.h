#pragma once
// "lua_Scene": a script's handle on one scene. It hands out object wrappers for named objects
// (made once, published as globals under the object's name), lists names matching a pattern and
// clones a unit's object tree. It lists the wrappers it made, without owning them, so that the
// proxy can delete them with it; a wrapper deleted any other way leaves the list.
#include <string>
#include <vector>

#include "Scripting/LuaBinder.h"

class Object;
class Scene;
class lua_Object;
struct lua_State;

class lua_Scene {
public:
    static const char className[];
    static const LuaMethodEntry<lua_Scene> methods[];

    lua_Scene() = default;
    ~lua_Scene();
    lua_Scene(const lua_Scene&) = delete;
    lua_Scene& operator=(const lua_Scene&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    // Where the creator keeps this wrapper; cleared when the wrapper is deleted.
    void SetHolder(lua_Scene** holder) { m_ppHolder = holder; }

    void DeleteLuaObjects(lua_State* L);
    void DeleteLuaObject(lua_State* L, lua_Object* wrapper);
    void DeleteLuaGeomObject(lua_State* L, lua_Object* wrapper);
    bool HasWrapper(const lua_Object* wrapper) const;
    bool HasWrapperNamed(const std::string& name) const;
    bool HasWrapperOf(const Object* object) const;
    bool AddWrapper(lua_Object* wrapper);
    // Drops a wrapper from the list (it is being deleted).
    void Forget(lua_Object* wrapper);
    void DrawDebugInfo();
    const std::vector<lua_Object*>& GetWrappers() const { return m_wrappers; }

    // Script methods.
    int GetObject(lua_State* L);
    int GetGeomObject(lua_State* L);
    int FillTableWithObjectNames(lua_State* L);
    int FillTableWithGeomObjectNames(lua_State* L);
    int CloneUnitObject(lua_State* L);
    int HasObject(lua_State* L);

private:
    // CloneUnitObject's work: its result count, or -1 when the copy would pass one of the
    // state's bounds (nothing copied).
    int CloneUnitObjectWithin(lua_State* L);
    // Makes a wrapper through the class global, publishes it under the name and pushes it.
    int MakeWrapper(lua_State* L, const char* className, Object* object, const std::string& name);
    int FillTableWithNames(lua_State* L, bool geometryOnly, const char* badParameter, const char* badCount,
                           const char* function);
    void DeleteWrapper(lua_State* L, lua_Object* wrapper, const char* function);

    Scene* m_pScene = nullptr;
    std::vector<lua_Object*> m_wrappers;
    lua_Scene** m_ppHolder = nullptr;
};

// Clones the geometry objects of the tree under `root` (breadth first), each under the clone of
// its parent, names them with the suffix (before a "_Dummy01" or "_Bip01" ending), registers them
// with the scene and points their skins at the cloned bones.
void CloneUnitHierarchy(Object* root, const std::string& suffix, Scene* scene, bool copyMeshes);

