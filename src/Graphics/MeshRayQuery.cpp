// Where a ray first meets a mesh, and the triangle order by distance from a point.
#include "Engine/MeshRayQuery.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "Utils/ProcessWide.h"

namespace {

// The sort's working tables, kept between sorts so a sort allocates only when a mesh grows.
struct TriangleSortTables {
    // The indices travel with the key, so sorting moves whole triangles and needs no second
    // lookup.
    struct Entry {
        float key;
        WORD index[3];
    };
    // One distance per vertex: corners shared by several triangles are measured once.
    std::vector<float> distances;
    std::vector<Entry> entries;
};

// Copies the bytes instead of casting the pointer, so the vertex needs no particular alignment.
D3DXVECTOR3 ReadPosition(const BYTE* vertex) {
    float p[3];
    std::memcpy(p, vertex, sizeof p);
    return D3DXVECTOR3(p);
}

}  // namespace

// Solves for the weights u and v of b and c at the point where the ray's line crosses the
// triangle's plane, and for t along the direction. Either sign of the determinant passes, so both
// faces can be hit. The hit is written on success alone and may be null.
bool IntersectRayTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& origin,
                          const D3DXVECTOR3& direction, D3DXVECTOR3* hit) {
    constexpr double kEpsilon = 1.1920928955078125e-7;  // 2^-23
    const D3DXVECTOR3 e1 = b - a, e2 = c - a;
    D3DXVECTOR3 p;
    D3DXVec3Cross(&p, &direction, &e2);
    const float det = D3DXVec3Dot(&e1, &p);
    // Written so that a NaN determinant or coordinate misses too.
    if (!(double(det) <= -kEpsilon || double(det) >= kEpsilon)) return false;
    const double inverse = 1.0 / double(det);
    const D3DXVECTOR3 s = origin - a;
    // Take a = (0,0,0), b = (1,0,0), c = (0,1,0), origin (0.25, 0.25, -1) and direction (0,0,1).
    // The determinant is -1, u and v are 0.25, t is 1, and the hit is (0.25, 0.25, 0).
    const float u = float(double(D3DXVec3Dot(&s, &p)) * inverse);
    if (!(u >= 0.f && u <= 1.f)) return false;
    D3DXVECTOR3 q;
    D3DXVec3Cross(&q, &s, &e1);
    const double v = double(D3DXVec3Dot(&direction, &q)) * inverse;
    if (!(v >= 0.0 && double(u) + v <= 1.0)) return false;
    const float t = float(double(D3DXVec3Dot(&e2, &q)) * inverse);
    if (hit) *hit = origin + direction * t;
    return true;
}

// Reorders the index triples in place by the mean distance of their corners from the point,
// measured after the matrix is applied. The working tables are reused from sort to sort, so two
// sorts must not overlap. Triangles with equal keys may end up in either order.
void SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farFirst, const BYTE* positions,
                             UINT stride, UINT vertexCount, WORD* triangles, UINT triangleCount) {
    TriangleSortTables& tables = ProcessWide<TriangleSortTables>::Get();
    tables.distances.resize(vertexCount);
    for (UINT v = 0; v < vertexCount; ++v) {
        const D3DXVECTOR3 p = ReadPosition(positions + size_t(v) * stride);
        D3DXVECTOR3 world;
        D3DXVec3TransformCoord(&world, &p, &matrix);
        const D3DXVECTOR3 offset = world - point;
        tables.distances[v] = D3DXVec3Length(&offset);
    }
    // An index past the vertices counts as distance 0 instead of reading outside the table; its
    // triangle is still kept.
    auto distance = [&](WORD index) { return index < vertexCount ? tables.distances[index] : 0.f; };
    tables.entries.resize(triangleCount);
    for (UINT t = 0; t < triangleCount; ++t) {
        TriangleSortTables::Entry& entry = tables.entries[t];
        std::memcpy(entry.index, triangles + 3 * size_t(t), sizeof entry.index);
        // Corner distances of 3, 6 and 9 give a key of about 6.
        entry.key = (distance(entry.index[0]) + distance(entry.index[1]) + distance(entry.index[2])) * 0.33333334f;
    }
    using Entry = TriangleSortTables::Entry;
    if (farFirst) std::sort(tables.entries.begin(), tables.entries.end(), [](const Entry& x, const Entry& y) { return x.key > y.key; });
    else std::sort(tables.entries.begin(), tables.entries.end(), [](const Entry& x, const Entry& y) { return x.key < y.key; });
    for (UINT t = 0; t < triangleCount; ++t) std::memcpy(triangles + 3 * size_t(t), tables.entries[t].index, 6);
}

// With a ray tree the search runs in the mesh's own space and the hit is brought back to world
// space; otherwise each triangle is tested in world space. On a miss neither output is touched,
// and both may be null.
bool Mesh::IntersectRay(const D3DXMATRIX& world, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        D3DXVECTOR3* hit, uint32_t* triangle) {
    if (m_pRayTree) {
        D3DXMATRIX inverse, transpose;
        // A world matrix that can't be inverted, such as one with a zero scale, counts as a miss.
        if (!D3DXMatrixInverse(&inverse, nullptr, &world)) return false;
        D3DXMatrixTranspose(&transpose, &world);
        D3DXVECTOR3 localOrigin, localDirection, localHit;
        D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
        D3DXVec3TransformNormal(&localDirection, &direction, &transpose);
        uint32_t index = 0;
        if (!m_pRayTree->IntersectRay(localOrigin, localDirection, m_rayPositions, &localHit, &index)) return false;
        if (hit) D3DXVec3TransformCoord(hit, &localHit, &world);
        if (triangle) *triangle = index;
        return true;
    }
    // Every triangle in world space, from the buffers' memory copies (frame blending writes there).
    const BYTE* vertices = m_pVB ? m_pVB->GetData() : nullptr;
    const WORD* indices = m_pIB ? reinterpret_cast<const WORD*>(m_pIB->GetData()) : nullptr;
    if (!vertices || !indices || m_stride < 12) return false;
    // Counted from the buffer's real size, so the index checks below protect the memory that is
    // actually read.
    const unsigned vertexCount = m_pVB->GetByteSize() / m_stride;
    m_rayScratch.resize(vertexCount);
    for (unsigned v = 0; v < vertexCount; ++v) {
        const D3DXVECTOR3 p = ReadPosition(vertices + size_t(v) * m_stride);
        D3DXVec3TransformCoord(&m_rayScratch[v], &p, &world);
    }
    const unsigned triangleCount = m_pIB->GetByteSize() / 6;
    bool found = false;
    float nearest = 0.f;
    for (unsigned k = 0; k < triangleCount; ++k) {
        const WORD i0 = indices[3 * k], i1 = indices[3 * k + 1], i2 = indices[3 * k + 2];
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) continue;
        D3DXVECTOR3 point;
        if (!IntersectRayTriangle(m_rayScratch[i0], m_rayScratch[i1], m_rayScratch[i2], origin, direction, &point))
            continue;
        const D3DXVECTOR3 offset = point - origin;
        const float distance = D3DXVec3Length(&offset);
        // Strictly nearer only: on equal distance the earlier triangle stays.
        if (found && !(distance < nearest)) continue;
        found = true;
        nearest = distance;
        if (hit) *hit = point;
        if (triangle) *triangle = k;
    }
    return found;
}

// Works from the arrays, not the buffers, so the tree holds the positions as loaded. ComputeBounds
// must have run, since m_corners sets the size passed to the builder. A null builder removes the
// tree, and IntersectRay goes back to testing each triangle.
void Mesh::BuildRayQueryData(const MeshRayTreeBuilder& builder) {
    m_rayPositions.resize(m_numVertices);
    for (unsigned v = 0; v < m_numVertices; ++v) m_rayPositions[v] = ReadPosition(m_pVertices->data() + size_t(v) * m_stride);
    std::vector<MeshRayTriangle> triangles;
    const std::vector<WORD>& indices = *m_pIndices;
    for (size_t f = 0; f + 2 < indices.size(); f += 3) {
        // The tree reads positions by these indices: a broken one must not reach it.
        if (std::max({indices[f], indices[f + 1], indices[f + 2]}) >= m_numVertices) continue;
        // The number comes from the place in the index array, so skipped triangles leave gaps and
        // the rest keep their numbers: indices 6 to 8 are always triangle 2.
        triangles.push_back({{indices[f], indices[f + 1], indices[f + 2]}, uint32_t(f / 3)});
    }
    // A cube round the origin with twice this as its side holds the whole box. For a box from (-3,
    // 0, 1) to (2, 5, 4) the largest value is 5 and 10 is passed.
    float largest = 0.f;
    for (const D3DXVECTOR3& corner : m_corners)
        largest = std::max({largest, std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z)});
    m_pRayTree = builder ? std::shared_ptr<const IMeshRayTree>(builder(D3DXVECTOR3(0.f, 0.f, 0.f), 2.f * largest,
                                                                       triangles, m_rayPositions))
                         : nullptr;
}

// Puts the nearest triangles first in the index buffer; m_pIndices keeps its own order. Both
// counts are cut to what the buffers hold. Without buffers or a stride nothing is sorted.
void Mesh::SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& world) {
    if (!m_pVB || !m_pIB || !m_pVB->GetData() || !m_stride) return;
    auto* triangles = reinterpret_cast<WORD*>(m_pIB->Lock());
    if (!triangles) return;
    const UINT vertexCount = std::min(m_numVertices, m_pVB->GetByteSize() / m_stride);
    const UINT triangleCount = std::min(m_numFaces, m_pIB->GetByteSize() / 6);
    ::SortTrianglesByDistance(point, world, false, m_pVB->GetData(), m_stride, vertexCount, triangles, triangleCount);
}
