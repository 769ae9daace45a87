#pragma once
// The ray-query tree a mesh can build over its triangles: an octree whose leaves keep the
// triangles that overlap their cube. A query walks the children nearest first and returns the
// first triangle a leaf hits, with its index in the mesh.
#include <memory>
#include <vector>

#include "Engine/MeshRayQuery.h"
#include "platform/D3DX9.h"

// The triangle/unit-cube overlap test (cube from -0.5 to 0.5 on each axis): 0 when they overlap.
using TriangleCubeTest = int (*)(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);

class RayQueryNode : public IMeshRayTree {
public:
    static constexpr int kMaxDepth = 6;

    explicit RayQueryNode(TriangleCubeTest overlaps) : m_overlaps(overlaps) {}

    // Keeps the triangles that overlap the cube; with more than one and depth below the limit,
    // hands them to eight children of half the edge instead.
    void Build(const D3DXVECTOR3& centre, float edge, const std::vector<MeshRayTriangle>& triangles,
               const std::vector<D3DXVECTOR3>& positions, int depth);
    bool IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const std::vector<D3DXVECTOR3>& positions,
                      D3DXVECTOR3* hit, uint32_t* triangle) const override;
    // Cube outlines of every node that keeps triangles (debug overlay).
    void DrawDebug() const;

    // What Mesh::BuildRayQueryData takes: builds a root at depth 0 with this overlap test.
    static MeshRayTreeBuilder MakeBuilder(TriangleCubeTest overlaps);

    const std::vector<MeshRayTriangle>& GetTriangles() const { return m_triangles; }
    const std::vector<RayQueryNode>& GetChildren() const { return m_children; }
    const D3DXVECTOR3& GetCentre() const { return m_centre; }
    float GetEdge() const { return m_edge; }

private:
    TriangleCubeTest m_overlaps;
    std::vector<MeshRayTriangle> m_triangles;
    std::vector<RayQueryNode> m_children;  // none or eight
    D3DXVECTOR3 m_centre{0.f, 0.f, 0.f};
    float m_edge = 0.f;
};
