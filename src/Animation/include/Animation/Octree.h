#pragma once
// The static-object octree of one scene: the static geometry objects in a tree of axis-aligned
// boxes (an octree, or a quadtree over x and y), tested once a frame against the view frustum so
// that whole groups of objects are marked hidden or visible with few plane tests.
#include <memory>
#include <vector>

#include "Animation/OctreeInterfaces.h"
#include "Engine/Occluders.h"
#include "platform/D3DX9.h"

// One static object and its world box, maximum corner first.
class COctreeObject {
public:
    explicit COctreeObject(IOctreeGeomObject* object) : m_pObject(object) {}
    void UpdateBounds();
    void DrawDebug() const;

    IOctreeGeomObject* m_pObject;
    D3DXVECTOR3 m_boxMax = D3DXVECTOR3(0.f, 0.f, 0.f);
    D3DXVECTOR3 m_boxMin = D3DXVECTOR3(0.f, 0.f, 0.f);
};

class COctreeNode {
public:
    enum TreeType { kOctree = 1, kQuadtree = 2 };

    // Builds this node (again: earlier children are freed) over the records. The root takes them
    // all and their union box; a child keeps those wholly inside the box its parent gave it.
    void Build(const std::vector<COctreeObject*>& objects, int treeType, COctreeNode* parent, int depth);
    // Child k's box: the lower or upper half of this node's box on each split axis.
    void SplitBox(int treeType, int child, D3DXVECTOR3* outMax, D3DXVECTOR3* outMin) const;
    static int GetChildCount(int treeType);
    // Marks the objects of nodes wholly outside a plane culled, of wholly inside nodes visible.
    void Cull(const D3DXPLANE planes[6]);
    // The visible and fully-inside tests of this node alone.
    void TestFrustum(const D3DXPLANE planes[6]);
    void RemoveObject(const COctreeObject* record);
    void DrawDebug() const;

    const D3DXVECTOR3& GetBoxMax() const { return m_boxMax; }
    const D3DXVECTOR3& GetBoxMin() const { return m_boxMin; }
    bool IsVisible() const { return m_visible; }
    bool IsFullyInside() const { return m_fullyInside; }
    const std::vector<std::unique_ptr<COctreeNode>>& GetChildren() const { return m_children; }
    const std::vector<COctreeObject*>& GetObjects() const { return m_objects; }
    const D3DXVECTOR3& GetCorner(int i) const { return m_corners[i]; }

private:
    std::vector<std::unique_ptr<COctreeNode>> m_children;
    std::vector<COctreeObject*> m_objects;  // not owned
    D3DXVECTOR3 m_corners[8] = {};
    D3DXVECTOR3 m_boxMax = D3DXVECTOR3(0.f, 0.f, 0.f);
    D3DXVECTOR3 m_boxMin = D3DXVECTOR3(0.f, 0.f, 0.f);
    bool m_visible = true;
    bool m_fullyInside = false;
};

class COctreeManager {
public:
    explicit COctreeManager(IOctreeScene* scene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    void AddExcludedObject(IOctreeGeomObject* object);
    void AddExcludedStaticObject(const std::string& name);
    // Fills the static records from the scene, starting afresh each time.
    void CollectStaticObjects();
    void Build(int treeType, int depth);
    void BuildFromCollected(int treeType, int depth);
    // With static objects and enabled: clears every culled flag, then culls the tree against the
    // current frustum (the six world-space planes the current camera publishes).
    void Cull(const D3DXPLANE planes[6]);
    void ClearCulledFlags();
    // Switching off first clears every culled flag, so nothing stays hidden.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    int CountCulled() const;
    void SetMeshCulling(bool enabled);
    // Drops the object from the static records and the tree; nothing when it is not static.
    void RemoveObject(IOctreeGeomObject* object);
    // Any scene object: one of geometry kind leaves as RemoveObject does, others are ignored.
    template <class SceneObject>
    void RemoveSceneObject(SceneObject* object) {
        if (!object || !object->IsGeometry()) return;
        if (auto* geometry = dynamic_cast<IOctreeGeomObject*>(object)) RemoveObject(geometry);
    }
    void DrawDebug() const;
    void DrawStatistics() const;
    void LogStaticObjects() const;

    bool HasStaticObjects() const { return !m_staticObjects.empty(); }
    const std::vector<std::unique_ptr<COctreeObject>>& GetStaticObjects() const { return m_staticObjects; }
    COctreeNode* GetRoot() const { return m_root.get(); }
    // The occluders the meshes test against; the scene refreshes them every frame.
    COccluderList& GetOccluders() { return m_occluders; }

private:
    void Reset();

    IOctreeScene* m_pScene;
    std::vector<std::unique_ptr<COctreeObject>> m_staticObjects;
    std::vector<IOctreeGeomObject*> m_excludedObjects;  // not owned
    std::unique_ptr<COctreeNode> m_root;
    bool m_enabled = true;
    COccluderList m_occluders;
};
