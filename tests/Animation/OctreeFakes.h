/*
 * Lets the octree manager run without a real scene: boxes, bone names and flags are plain fields
 * that a test sets directly. FakeScene owns the objects and offers them to the manager by name and
 * as root children, and the manager writes its static, culled and mesh-culling marks back into
 * them for the test to read. HalfSpaceFrustum supplies planes for the cull.
 */
#pragma once
// Small stand-ins for the scene model's geometry objects and scene, as the octree sees them.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Animation/Octree.h"

struct FakeGeomObject : IOctreeGeomObject {
    FakeGeomObject(std::string n, D3DXVECTOR3 lo, D3DXVECTOR3 hi) : name(std::move(n)), boxMin(lo), boxMax(hi) {}
    std::string GetName() override { return name; }
    bool HasMeshes() override { return meshes; }
    // rfind with position 0 tests for a prefix, so the name alone makes an object a billboard:
    // "bb_sprite" is one, "box0" is not.
    bool IsBillboard() override { return name.rfind("bb_", 0) == 0 || name.rfind("bb2_", 0) == 0; }
    void GetBoneNames(std::vector<std::string>* names) override {
        names->insert(names->end(), bones.begin(), bones.end());
    }
    void SetOctreeManager(COctreeManager* m) override { manager = m; }
    bool IsStatic() override { return isStatic; }
    void SetStatic(bool s) override { isStatic = s; }
    void ClearStaticFlag() override {
        // Must come before isStatic is cleared: the manager ignores the removal of an object that
        // is not static, which would leave this one in the tree.
        if (manager) manager->RemoveObject(this);
        isStatic = false;
        // Children follow their parent, so a root child that moves frees its whole subtree.
        for (FakeGeomObject* child : children) child->ClearStaticFlag();
    }
    void GetWorldBoundMin(D3DXVECTOR3* out, bool) override { *out = boxMin; }
    void GetWorldBoundMax(D3DXVECTOR3* out, bool) override { *out = boxMax; }
    void SetOctreeCulled(bool c) override { culled = c; }
    bool IsOctreeCulled() override { return culled; }
    void SetMeshCulling(bool enabled) override { meshCulling = enabled; }

    std::string name;
    D3DXVECTOR3 boxMin, boxMax;
    bool meshes = true, isStatic = false, culled = false, meshCulling = false;
    bool geometry = true;  // false: stands for a light, camera or plain object
    std::vector<std::string> bones;
    std::vector<FakeGeomObject*> children;
    COctreeManager* manager = nullptr;
};

struct FakeScene : IOctreeScene {
    FakeGeomObject* Add(const std::string& name, D3DXVECTOR3 lo, D3DXVECTOR3 hi, bool rootChild = true) {
        // Held by pointer, so the addresses handed out stay valid when the vector grows.
        owned.push_back(std::make_unique<FakeGeomObject>(name, lo, hi));
        registry[name] = owned.back().get();
        // With rootChild false the object is still found by name, but static clearing reaches it
        // only through a parent's children list.
        if (rootChild) rootChildren.push_back(owned.back().get());
        return owned.back().get();
    }
    // A unit box around the centre.
    FakeGeomObject* AddBox(const std::string& name, D3DXVECTOR3 c, float half = 0.5f) {
        return Add(name, c - D3DXVECTOR3(half, half, half), c + D3DXVECTOR3(half, half, half));
    }
    void GetGeomObjects(std::vector<IOctreeGeomObject*>* out) override {
        // Walks the map, so objects come out in name order, not in the order they were added.
        for (auto& [name, object] : registry)
            if (object->geometry) out->push_back(object);
    }
    IOctreeGeomObject* GetGeomObject(const std::string& name) override {
        auto it = registry.find(name);
        return it != registry.end() && it->second->geometry ? it->second : nullptr;
    }
    size_t GetRootChildCount() override { return rootChildren.size(); }
    bool IsRootChildStatic(size_t i) override { return rootChildren[i]->isStatic; }
    void ClearRootChildStaticFlag(size_t i) override { rootChildren[i]->ClearStaticFlag(); }

    std::vector<std::unique_ptr<FakeGeomObject>> owned;
    std::map<std::string, FakeGeomObject*> registry;  // name order
    std::vector<FakeGeomObject*> rootChildren;
};

// Six planes keeping x > minX (and a generous box elsewhere).
inline void HalfSpaceFrustum(D3DXPLANE planes[6], float minX) {
    // A point is inside where ax + by + cz + d is positive; with minX = 0, x = 5 gives 5 and x =
    // -5 gives -5.
    planes[0] = D3DXPLANE(1, 0, 0, -minX);
    planes[1] = D3DXPLANE(-1, 0, 0, 1000);
    planes[2] = D3DXPLANE(0, -1, 0, 1000);
    planes[3] = D3DXPLANE(0, 1, 0, 1000);
    planes[4] = D3DXPLANE(0, 0, 1, 1000);
    planes[5] = D3DXPLANE(0, 0, -1, 1000);
}
