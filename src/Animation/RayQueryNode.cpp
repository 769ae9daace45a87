/*
 * Speeds up ray tests against a mesh by splitting a cube into eight smaller ones until a cube
 * holds at most one triangle or the depth limit is reached. Only leaves store triangles, and one
 * that spans several cubes is stored in each of them. A query drops cubes the ray misses and
 * visits the others in order of centre distance, stopping at the first hit. Vertex positions are
 * not kept, so Build and IntersectRay must be given matching ones.
 */
#include "Animation/RayQueryNode.h"

#include <array>

#include "DebugDraw.h"
#include "Engine/GeometryHelpers.h"

namespace {
// Child centres, in units of a quarter edge.
constexpr float kChildSigns[8][3] = {{1, 1, 1},  {1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},
                                     {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}};

// Scales the cube to edge 1 around the origin, so inside means -0.5 to 0.5: with centre 10 and
// edge 4, x = 12 becomes 0.5, right on a face.
D3DXVECTOR3 ToUnitCube(const D3DXVECTOR3& p, const D3DXVECTOR3& centre, float edge) {
    return D3DXVECTOR3((p.x - centre.x) / edge, (p.y - centre.y) / edge, (p.z - centre.z) / edge);
}
}  // namespace

void RayQueryNode::Build(const D3DXVECTOR3& centre, float edge, const std::vector<MeshRayTriangle>& triangles,
                         const std::vector<D3DXVECTOR3>& positions, int depth) {
    m_centre = centre;
    m_edge = edge;
    m_triangles.clear();
    m_children.clear();
    std::vector<MeshRayTriangle> kept;
    for (const MeshRayTriangle& t : triangles) {
        if (t.vertex[0] >= positions.size() || t.vertex[1] >= positions.size() || t.vertex[2] >= positions.size())
            continue;
        // The test answers 0 for a triangle that touches the cube, so 0 means keep.
        if (m_overlaps(ToUnitCube(positions[t.vertex[0]], centre, edge), ToUnitCube(positions[t.vertex[1]], centre, edge),
                       ToUnitCube(positions[t.vertex[2]], centre, edge)) == 0)
            kept.push_back(t);
    }
    // Splitting a single triangle gains nothing, and the depth limit ends the recursion where
    // several triangles share a vertex and no cube could separate them.
    if (kept.size() <= 1 || depth >= kMaxDepth) {
        m_triangles.swap(kept);
        return;
    }
    m_children.assign(8, RayQueryNode(m_overlaps));
    const float quarter = edge / 4;
    for (int c = 0; c < 8; ++c) {
        // With edge 8 the child centres lie 2 from this centre on each axis and the children have
        // edge 4, so together they fill the cube.
        const D3DXVECTOR3 childCentre(centre.x + kChildSigns[c][0] * quarter, centre.y + kChildSigns[c][1] * quarter,
                                      centre.z + kChildSigns[c][2] * quarter);
        m_children[c].Build(childCentre, edge / 2, kept, positions, depth + 1);
    }
}

bool RayQueryNode::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* hit, uint32_t* triangle) const {
    const D3DXVECTOR3 half(m_edge / 2, m_edge / 2, m_edge / 2);
    if (!RayIntersectsBox(origin, direction, m_centre - half, m_centre + half)) return false;
    if (!m_triangles.empty()) {
        // The first stored triangle that is hit, not necessarily the nearest.
        for (const MeshRayTriangle& t : m_triangles) {
            // Positions come anew with each query, so the indices are checked against this vector
            // too.
            if (t.vertex[0] >= positions.size() || t.vertex[1] >= positions.size() || t.vertex[2] >= positions.size())
                continue;
            if (IntersectRayTriangle(positions[t.vertex[0]], positions[t.vertex[1]], positions[t.vertex[2]], origin,
                                     direction, hit)) {
                if (triangle) *triangle = t.index;
                return true;
            }
        }
        return false;
    }
    // Neither triangles nor children: an empty leaf.
    if (m_children.empty()) return false;
    // Nearest centre first; equal distances keep the child order.
    std::array<float, 8> distance;
    std::array<int, 8> order;
    for (int c = 0; c < 8; ++c) {
        const D3DXVECTOR3 offset = m_children[c].m_centre - origin;
        distance[c] = D3DXVec3Length(&offset);
        order[c] = c;
        // An insertion sort as the distances come in; the strict comparison is what keeps equal
        // ones in child order.
        for (int j = c; j > 0 && distance[order[j - 1]] > distance[order[j]]; --j) std::swap(order[j - 1], order[j]);
    }
    for (int c : order)
        if (m_children[c].IntersectRay(origin, direction, positions, hit, triangle)) return true;
    return false;
}

void RayQueryNode::DrawDebug() const {
    if (!m_triangles.empty()) DebugAddCube(m_edge, m_centre, D3DXCOLOR(0.f, 1.f, 1.f, 1.f));
    for (const RayQueryNode& child : m_children) child.DrawDebug();
}

MeshRayTreeBuilder RayQueryNode::MakeBuilder(TriangleCubeTest overlaps) {
    // The test is captured by value, so the builder can be kept and called after MakeBuilder has
    // returned. Each call gives the caller a tree of its own, counted from depth 0.
    return [overlaps](const D3DXVECTOR3& centre, float edge, const std::vector<MeshRayTriangle>& triangles,
                      const std::vector<D3DXVECTOR3>& positions) -> std::unique_ptr<IMeshRayTree> {
        auto root = std::make_unique<RayQueryNode>(overlaps);
        root->Build(centre, edge, triangles, positions, 0);
        return root;
    };
}
