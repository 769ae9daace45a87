#pragma once
// A ground object for the navigation tests: a height field over a box, with holes where the
// field has no ground, and mesh positions given by the test.
#include <functional>
#include <vector>

#include "Animation/NavigationGround.h"

struct FakeGround : INavigationGround {
    using HeightField = std::function<bool(float x, float y, float* z)>;

    FakeGround(D3DXVECTOR3 lo, D3DXVECTOR3 hi, HeightField field) : lo(lo), hi(hi), field(std::move(field)) {}

    void GetWorldBoundMin(D3DXVECTOR3* out, bool) override { *out = lo; }
    void GetWorldBoundMax(D3DXVECTOR3* out, bool) override { *out = hi; }
    bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) override {
        ++rays;
        if (direction != D3DXVECTOR3(0.f, 0.f, -1.f)) return false;
        if (origin.x < lo.x || origin.x > hi.x || origin.y < lo.y || origin.y > hi.y) return false;
        float z = 0.f;
        if (!field(origin.x, origin.y, &z) || z > origin.z) return false;
        *hit = D3DXVECTOR3(origin.x, origin.y, z);
        return true;
    }
    size_t GetMeshCount() override { return meshes.size(); }
    void GetMeshPositions(size_t mesh, std::vector<D3DXVECTOR3>* positions) override {
        *positions = mesh < meshes.size() ? meshes[mesh] : std::vector<D3DXVECTOR3>{};
    }
    D3DXVECTOR3 GetNavigationPosition() override { return position; }

    D3DXVECTOR3 lo, hi;
    HeightField field;
    std::vector<std::vector<D3DXVECTOR3>> meshes;
    D3DXVECTOR3 position{0.f, 0.f, 0.f};
    int rays = 0;
};

// Flat ground at height z over [0, w] x [0, h].
inline FakeGround FlatGround(float w, float h, float z = 0.f) {
    return FakeGround(D3DXVECTOR3(0.f, 0.f, z), D3DXVECTOR3(w, h, z), [z](float, float, float* out) {
        *out = z;
        return true;
    });
}
