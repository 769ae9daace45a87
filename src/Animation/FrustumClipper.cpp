/*
 * Clips an indexed triangle list against the six planes of a camera's view volume and writes the
 * result to a second pair of buffers. Init checks the formats, sizes the outputs and copies the
 * source indices; Clip can then be called repeatedly with a new world matrix, starting again from
 * the source data. Clip copies the source vertices to the front of the output, so the original
 * indices stay valid there, and the vertices made by cutting are appended behind them. Without a
 * camera or output buffers Clip returns 0.
 */
#include "FrustumClipper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Animation/FrustumHelpers.h"
#include "Animation/ViewCamera.h"
#include "Engine/BufferManager.h"
#include "Utils/Log.h"

namespace {
// 16-bit indices reach no further than this many vertices.
constexpr UINT kIndexableVertices = 65536;
// A triangle clipped by six planes has at most nine corners; rounding may add a few.
constexpr size_t kMaxPolygon = 16;

// The position must be the first thing in the vertex. The result is positive on the inner side of
// the plane, and it is scaled by the length of the plane's normal because the planes are not
// normalised here.
float Distance(const D3DXPLANE& plane, const BYTE* vertex) {
    D3DXVECTOR3 position;
    std::memcpy(&position, vertex, sizeof position);
    return PlaneDotCoord(plane, position);
}
}  // namespace

bool FrustumClipper::Init(const std::shared_ptr<CManagedBuffer>& vertices, UINT vertexCount,
                          const std::shared_ptr<CManagedBuffer>& indices, UINT indexCount) {
    if (!vertices || !indices || vertices->GetKind() != CManagedBuffer::kVertex ||
        indices->GetFormat() != D3DFMT_INDEX16) {
        LogMessage(GetMainLog(), "FrustumClipper: needs a vertex buffer and 16-bit indices\n");
        return false;
    }
    const DWORD fvf = vertices->GetFormat();
    m_stride = D3DXGetFVFVertexSize(fvf);
    if (m_stride < sizeof(D3DXVECTOR3)) {
        LogMessage(GetMainLog(), "FrustumClipper: vertex format %x has no position\n", unsigned(fvf));
        return false;
    }
    GetFVFLayout(&m_layout, fvf);
    // Only the texture floats that lie inside the vertex are interpolated (up to six).
    m_extraFloats = 0;
    // With a stride of 32 and the texture offset at 24, (32 - 24) / 4 gives 2 floats. Checking the
    // offset first keeps the unsigned subtraction from wrapping.
    if (m_layout.texCoordSets > 0 && m_layout.texCoordOffset < m_stride)
        m_extraFloats = std::min<UINT>(6, (m_stride - m_layout.texCoordOffset) / sizeof(float));

    m_sourceVertexCount = std::min(vertexCount, vertices->GetByteSize() / m_stride);
    m_sourceIndexCount = std::min(indexCount, indices->GetByteSize() / UINT(sizeof(WORD)));
    // 1000 source vertices give a capacity of 1500, which leaves 500 for cut edges. The cap keeps
    // the highest appended index at 65535, the largest a WORD holds.
    m_vertexCapacity = std::min(UINT(1.5 * m_sourceVertexCount), kIndexableVertices);
    m_indexCapacity = UINT(1.5 * m_sourceIndexCount);
    m_sourceVertices = vertices;
    m_sourceIndices.assign(reinterpret_cast<const WORD*>(indices->GetData()),
                           reinterpret_cast<const WORD*>(indices->GetData()) + m_sourceIndexCount);
    // The lower limit of 1 avoids asking for a buffer of zero bytes when the source is empty.
    m_outVertices = GetVertexBufferManager()->CreateVertexBuffer(std::max<UINT>(m_vertexCapacity, 1) * m_stride, fvf,
                                                                 D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
                                                                 "FrustumClipping");
    m_outIndices = GetIndexBufferManager()->CreateIndexBuffer(2 * std::max<UINT>(m_indexCapacity, 1), D3DFMT_INDEX16,
                                                              D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
                                                              "FrustumClipping");
    return true;
}

UINT FrustumClipper::Clip(const D3DXMATRIX& world) {
    m_outIndexCount = 0;
    // Set before the early return, so GetVertexCount reports the source count even when nothing is
    // clipped.
    m_currentVertexCount = m_sourceVertexCount;
    if (!m_pCamera || !m_outVertices || m_sourceVertexCount == 0) return 0;
    D3DXPLANE planes[6];
    // Taking the planes from the full world-view-projection product puts them in object space, so
    // vertices are tested as stored, without transforming them.
    FrustumPlanesFromMatrix(planes, world * m_pCamera->GetViewMatrix() * m_pCamera->GetProjectionMatrix());

    BYTE* vertices = m_outVertices->Lock();
    std::memcpy(vertices, m_sourceVertices->GetData(), size_t(m_sourceVertexCount) * m_stride);
    WORD* indices = reinterpret_cast<WORD*>(m_outIndices->Lock());
    // Leftover indices that do not make a whole triangle are ignored.
    for (size_t i = 0; i + 3 <= m_sourceIndices.size(); i += 3) {
        const WORD corners[3] = {m_sourceIndices[i], m_sourceIndices[i + 1], m_sourceIndices[i + 2]};
        // An index past the vertices is bad data: the triangle is left out.
        if (corners[0] >= m_sourceVertexCount || corners[1] >= m_sourceVertexCount ||
            corners[2] >= m_sourceVertexCount)
            continue;
        // ClipTriangle writes indices only once the whole polygon is known to fit, so stopping
        // here leaves complete triangles.
        if (!ClipTriangle(planes, corners, vertices, indices)) break;
    }
    return m_outIndexCount;
}

// Appends the point at fraction t on the edge from a (t = 0) to b (t = 1). Returns false, adding
// nothing, when the vertex buffer is full.
bool FrustumClipper::AddVertex(BYTE* vertices, WORD a, WORD b, float t, WORD* added) {
    if (m_currentVertexCount >= m_vertexCapacity) return false;
    BYTE* out = vertices + size_t(m_currentVertexCount) * m_stride;
    const BYTE* va = vertices + size_t(a) * m_stride;
    const BYTE* vb = vertices + size_t(b) * m_stride;
    // Whatever is not interpolated below, such as colours, is taken over from vertex a.
    std::memcpy(out, va, m_stride);
    auto lerp = [&](UINT offset, UINT count) {
        for (UINT k = 0; k < count; ++k) {
            float fa, fb;
            std::memcpy(&fa, va + offset + k * 4, 4);
            std::memcpy(&fb, vb + offset + k * 4, 4);
            const float value = fa + (fb - fa) * t;
            std::memcpy(out + offset + k * 4, &value, 4);
        }
    };
    lerp(0, 3);
    if (m_layout.hasNormal && m_layout.normalOffset + 12u <= m_stride) lerp(m_layout.normalOffset, 3);
    lerp(m_layout.texCoordOffset, m_extraFloats);
    *added = WORD(m_currentVertexCount++);
    return true;
}

bool FrustumClipper::ClipTriangle(const D3DXPLANE planes[6], const WORD corners[3], BYTE* vertices, WORD* indices) {
    auto at = [&](WORD index) { return vertices + size_t(index) * m_stride; };
    bool allInside = true;
    // The comparison is negated so that a NaN distance counts as outside. A triangle that passes
    // keeps its original indices and uses up no extra vertices.
    for (int p = 0; p < 6 && allInside; ++p)
        for (WORD corner : {corners[0], corners[1], corners[2]})
            if (!(Distance(planes[p], at(corner)) >= 0.f)) allInside = false;
    WORD polygon[kMaxPolygon], next[kMaxPolygon];
    size_t count = 3;
    std::copy(corners, corners + 3, polygon);
    // Each pass cuts the polygon left by the previous plane; it ends early once no corner remains.
    for (int p = 0; p < 6 && !allInside && count > 0; ++p) {
        size_t kept = 0;
        for (size_t k = 0; k < count; ++k) {
            const WORD a = polygon[k], b = polygon[(k + 1) % count];
            const float da = Distance(planes[p], at(a)), db = Distance(planes[p], at(b));
            // A corner exactly on the plane counts as outside here, unlike in the test above.
            const bool aInside = da > 0.f, bInside = db > 0.f;
            if (aInside && kept < kMaxPolygon) next[kept++] = a;
            if (aInside == bInside) continue;
            // Distances of 3 and -1 give t = 3 / 4. The two corners differ in side, so one
            // distance is above zero and the sum cannot be zero.
            const float t = std::fabs(da) / (std::fabs(da) + std::fabs(db));
            WORD added;
            if (!AddVertex(vertices, a, b, t, &added)) return false;
            if (kept < kMaxPolygon) next[kept++] = added;
        }
        count = kept;
        std::copy(next, next + kept, polygon);
    }
    if (count < 3) return true;
    // A polygon of n corners becomes n - 2 triangles: 5 corners need 9 indices.
    if (m_outIndexCount + 3 * (count - 2) > m_indexCapacity) return false;
    // A fan from the first corner works because cutting a triangle by planes leaves a convex
    // polygon, and it keeps the winding order.
    for (size_t m = 0; m + 2 < count; ++m) {
        indices[m_outIndexCount++] = polygon[0];
        indices[m_outIndexCount++] = polygon[m + 1];
        indices[m_outIndexCount++] = polygon[m + 2];
    }
    return true;
}
