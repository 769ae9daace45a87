#pragma once
// What the static-object octree needs of the scene model. The scene model implements these:
//   - GeomObject derives from IOctreeGeomObject; the names and signatures are those of its own
//     operations, so its implementations serve both (GetName is also CObjectInformation's).
//   - Scene derives from IOctreeScene (GetGeomObject may return GeomObject*, a covariant return).
// GeomObject::ClearStaticFlag must, when its octree manager is set, call
// COctreeManager::RemoveObject(this) before clearing its own and its children's static flags.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/D3DX9.h"

class COctreeManager;

class IOctreeGeomObject {
public:
    virtual std::string GetName() = 0;
    virtual bool HasMeshes() = 0;
    // Names beginning "bb_" or "bb2_".
    virtual bool IsBillboard() = 0;
    // Every bone name of every mesh, in mesh order (none for an object without bones).
    virtual void GetBoneNames(std::vector<std::string>* names) = 0;
    virtual void SetOctreeManager(COctreeManager* manager) = 0;
    // The object's static flag (its transform update is frozen while it is set).
    virtual bool IsStatic() = 0;
    virtual void SetStatic(bool isStatic) = 0;
    // The transform-changed notification: leaves the octree, clears the static flag of the object
    // and of its children.
    virtual void ClearStaticFlag() = 0;
    // World-space box of the meshes, with or without the geometry children.
    virtual void GetWorldBoundMin(D3DXVECTOR3* out, bool withChildren) = 0;
    virtual void GetWorldBoundMax(D3DXVECTOR3* out, bool withChildren) = 0;
    virtual void SetOctreeCulled(bool culled) = 0;
    virtual bool IsOctreeCulled() = 0;
    // Sets the per-mesh culling flag of every mesh.
    virtual void SetMeshCulling(bool enabled) = 0;

protected:
    ~IOctreeGeomObject() = default;
};

class IOctreeScene {
public:
    // Every registered object of geometry kind, in name order.
    virtual void GetGeomObjects(std::vector<IOctreeGeomObject*>* objects) = 0;
    // The geometry object registered under exactly this name; null when the name is not
    // registered or its object is not a geometry object.
    virtual IOctreeGeomObject* GetGeomObject(const std::string& name) = 0;
    // The direct children of the scene's root object, of any kind.
    virtual size_t GetRootChildCount() = 0;
    virtual bool IsRootChildStatic(size_t index) = 0;
    // Object::ClearStaticFlag of that child.
    virtual void ClearRootChildStaticFlag(size_t index) = 0;

protected:
    ~IOctreeScene() = default;
};
