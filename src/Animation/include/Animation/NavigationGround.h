#pragma once
// What navigation surfaces and paths need of a scene object. GeomObject implements it; the
// bound and mesh-count operations share their names and signatures with its own, so one
// implementation serves both.
#include <cstddef>
#include <vector>

#include "platform/D3DX9.h"

class INavigationGround {
public:
    // World-space box of the meshes, with or without the geometry children.
    virtual void GetWorldBoundMin(D3DXVECTOR3* out, bool withChildren) = 0;
    virtual void GetWorldBoundMax(D3DXVECTOR3* out, bool withChildren) = 0;
    // The hit nearest to the origin over all meshes.
    virtual bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) = 0;
    virtual size_t GetMeshCount() = 0;
    // The vertex positions of one mesh as the mesh stores them (none past the last mesh).
    virtual void GetMeshPositions(size_t mesh, std::vector<D3DXVECTOR3>* positions) = 0;
    // The object's world position.
    virtual D3DXVECTOR3 GetNavigationPosition() = 0;

protected:
    ~INavigationGround() = default;
};
