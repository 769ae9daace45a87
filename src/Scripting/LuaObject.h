#pragma once
// The script's handles on one scene object: "lua_Object" moves, turns, scales, re-parents, clones
// and animates it; "lua_GeomObject" adds visibility, materials and mesh and skeletal animations of
// a geometry object. Each owns an AnimationController for its named animations; neither owns the
// scene object. A wrapper without an object or a scene (one a script made through the class
// global) refuses every method.
#include <memory>
#include <string>

#include "Scripting/LuaBinder.h"

class AnimationController;
class Object;
class Scene;
class lua_Scene;
struct lua_State;

class lua_Object {
public:
    enum Kind { kObject = 1, kGeomObject = 2 };
    static const char className[];
    static const LuaMethodEntry<lua_Object> methods[];

    lua_Object();
    virtual ~lua_Object();
    lua_Object(const lua_Object&) = delete;
    lua_Object& operator=(const lua_Object&) = delete;

    // The label and box of the debug overlay, when the debug flag is set.
    virtual void DrawDebugInfo();

    void SetObject(Object* object) { m_pObject = object; }
    Object* GetObject() const { return m_pObject; }
    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    void SetOutputDebugInfo(bool on) { m_debugInfo = on; }
    bool GetOutputDebugInfo() const { return m_debugInfo; }
    float GetBoundingBoxSize() const { return m_boxSize; }
    int GetKind() const { return m_kind; }
    AnimationController* GetAnimationController() const { return m_pController.get(); }
    // The scene wrapper whose list holds this wrapper; a deleted wrapper leaves that list.
    void SetOwner(lua_Scene* owner) { m_pOwner = owner; }
    lua_Scene* GetOwner() const { return m_pOwner; }

    // Script methods.
    int GetPosition(lua_State* L);
    int SetPosition(lua_State* L);
    int AddAnimation(lua_State* L);
    int StartAnimation(lua_State* L);
    int StopAnimation(lua_State* L);
    int Link(lua_State* L);
    int Unlink(lua_State* L);
    int Clone(lua_State* L);
    int GetName(lua_State* L);
    int IsAnimationStarted(lua_State* L);
    int StartUnblockedAnimation(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int SetBoundingBoxSize(lua_State* L);
    int SetStartAnimationFromParent(lua_State* L);
    int GetDistanceToUnit(lua_State* L);
    int GetDistanceToCamera(lua_State* L);
    int SetAnimationSpeed(lua_State* L);
    int PrintHierarchyToLog(lua_State* L);
    int SetMatrixFromObject(lua_State* L);
    int SetMatrixFromObjectAbs(lua_State* L);
    int RotateX(lua_State* L);
    int RotateY(lua_State* L);
    int RotateZ(lua_State* L);
    int RotateParentZ(lua_State* L);
    int SetScale(lua_State* L);
    int GetEulerAngles(lua_State* L);
    int GetParentName(lua_State* L);

protected:
    // False, with the method's text logged, when the wrapper has no object or no scene.
    bool Refuses(const char* text) const;
    const char* ObjectName() const;
    void LogNameLine() const;
    int Rotate(lua_State* L, int axis, bool parentFrame, const char* error, const char* function);
    int SetMatrixFrom(lua_State* L, bool world, const char* function);
    // Link and Unlink: the child wrapper's object, or null (logged) when the argument is unusable.
    Object* PopChild(lua_State* L, const char* function);
    // Clone's work; false when the copy would pass one of the state's bounds (nothing copied).
    bool CloneWithin(lua_State* L);

    bool m_debugInfo = false;
    float m_boxSize = 50.f;
    Object* m_pObject = nullptr;
    Scene* m_pScene = nullptr;
    std::unique_ptr<AnimationController> m_pController;
    int m_kind = kObject;
    lua_Scene* m_pOwner = nullptr;
    // What the controller keeps for the script, as charged to the state's memory bound.
    size_t m_keptCharge = 0;
    // Charges what the controller keeps, recounted, with an animation named by the string
    // arguments about to join it; false past the memory bound.
    bool KeepAnimation(lua_State* L);
};

class lua_GeomObject : public lua_Object {
public:
    static const char className[];
    static const LuaMethodEntry<lua_GeomObject> methods[];

    lua_GeomObject();
    ~lua_GeomObject() override;

    int Clone(lua_State* L);
    int IsVisible(lua_State* L);
    int SetVisible(lua_State* L);
    int AddMeshAnimation(lua_State* L);
    int AddSkeletalAnimation(lua_State* L);
    int SetMaterial(lua_State* L);
    int GetMaterialName(lua_State* L);

private:
    void LogGeomNameLine() const;
    bool CloneTreeWithin(lua_State* L);
};
