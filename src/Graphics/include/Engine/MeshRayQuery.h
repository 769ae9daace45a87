#pragma once
// Rays against mesh triangles and the distance sort of a triangle list. The optional ray-query
// tree of a mesh is built by the animation library (RayQueryNode) and reached here only through
// IMeshRayTree, so the rendering core needs no link to it.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/D3DX9.h"

// One triangle of a mesh: its three vertex indices and its position in the mesh's index data.
struct MeshRayTriangle {
    uint32_t vertex[3];
    uint32_t index;
};

// Moller-Trumbore in single precision with the determinant test and 1/det in double. The sign of
// t is not tested, so a triangle behind the origin counts as hit.
bool IntersectRayTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& origin,
                          const D3DXVECTOR3& direction, D3DXVECTOR3* hit);

class IMeshRayTree {
public:
    virtual ~IMeshRayTree() = default;
    // In the mesh's object space, over the position copy the tree was built from.
    virtual bool IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                              const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* hit, uint32_t* triangle) const = 0;
};

// Builds a tree over the triangles: root centre, root edge length, triangles, positions.
using MeshRayTreeBuilder = std::function<std::unique_ptr<IMeshRayTree>(
    const D3DXVECTOR3& centre, float edge, const std::vector<MeshRayTriangle>& triangles,
    const std::vector<D3DXVECTOR3>& positions)>;

// Sorts the triangles (16-bit index triples) in place by the mean distance of their vertices
// from the point, vertices taken through the matrix; nearest first unless farFirst. Not stable.
// An index past the vertex count reads as distance 0.
void SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farFirst, const BYTE* positions,
                             UINT stride, UINT vertexCount, WORD* triangles, UINT triangleCount);
