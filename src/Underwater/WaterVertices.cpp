// The per-frame vertex update (positions from the wave tile, face normals, texture coordinates,
// crest values, tangent frames), the upload, the draw and the information dump.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <sstream>

#include "Engine/ManagedBuffer.h"
#include "Engine/StateManager.h"
#include "Underwater/FFTWater.h"

namespace {

// Turns the current wave grid held by m_pSpectrum into m_vertices, copies those into the vertex
// buffer and draws them through the index buffer. UpdateVertices drives the update: positions come
// first because the face normals are built from them, while texture coordinates, crests and
// tangent frames go back to the lattice coordinates in m_correspond. The fade radii are shared by
// positions, crests and tangent heights, so the water flattens consistently away from the lattice
// origin. Drawing reads what the last update copied and does not advance the waves.
int32_t Wrap(int32_t a, int32_t n) {
    const int32_t r = a % n;
    return r < 0 ? r + n : r;
}

}  // namespace

// Weight of the waves at a lattice point: 1 up to the inner radius, 0 from the outer one, linear
// between. With radii 10 and 20, point (9, 12) lies at r = 15 and gets 0.5. Equal or inverted
// radii make a hard edge at the inner one, which also keeps the division below from a zero
// divisor. The squares are summed in 64 bits so large coordinates cannot overflow.
float CFFTWater::GetFade(int32_t a, int32_t b) const {
    const float r = std::sqrt(float(int64_t(a) * a + int64_t(b) * b));
    if (m_MinStabRadius >= r) return 1.0f;
    if (m_MinStabRadius >= m_MaxStabRadius || r >= m_MaxStabRadius) return 0.0f;
    return (m_MaxStabRadius - r) / (m_MaxStabRadius - m_MinStabRadius);
}

// GetPoint works in units of one tile, so g, the tile's side, turns a / N into a * m_cellLength
// and scales the sideways displacement alike. Height has its own scale, m_H, and no origin is
// added to it.
D3DXVECTOR3 CFFTWater::GetVertexPosition(int32_t a, int32_t b) const {
    const D3DXVECTOR3 p = m_pSpectrum->GetPoint(a, b, GetFade(a, b));
    const float g = float(m_N) * m_cellLength;
    return D3DXVECTOR3(p.x * g + m_origin[0], p.y * g + m_origin[1], p.z * m_H);
}

void CFFTWater::UpdateVertices() {
    if (!m_pSpectrum) return;
    for (size_t n = 0; n < m_vertices.size(); ++n) {
        const CGridCorrespond::Coord& c = m_correspond.GetCoord(int32_t(n));
        const D3DXVECTOR3 p = GetVertexPosition(c.first, c.second);
        std::memcpy(m_vertices[n].position, &p, sizeof p);
    }
    // Must follow the position loop: the normals are computed from the stored positions.
    ComputeNormals();
    ComputeTexCoords();
    ComputeTangents();
    // Without a vertex buffer the vertices in memory are still complete; only the copy is skipped.
    if (!m_pVertexBuffer) return;
    m_pVertexBuffer->MarkModified();
    // Limited by both sizes, so the copy neither reads past m_vertices nor writes past the buffer.
    const size_t bytes = std::min<size_t>(m_vertices.size() * kVertexSize, m_pVertexBuffer->GetByteSize());
    if (BYTE* data = m_pVertexBuffer->Lock(); data && bytes) std::memcpy(data, m_vertices.data(), bytes);
}

// Each face subtracts its unit normal from its corners: the water's winding faces down, so the
// sums point up.
void CFFTWater::ComputeNormals() {
    for (Vertex& v : m_vertices) std::memset(v.normal, 0, sizeof v.normal);
    const auto at = [this](int32_t i) -> Vertex& { return m_vertices[size_t(i)]; };
    // Testing t + 2 rather than subtracting from the size keeps an empty list from wrapping
    // around, and drops an incomplete last triple.
    for (size_t t = 0; t + 2 < m_triangles.size(); t += 3) {
        Vertex &A = at(m_triangles[t]), &B = at(m_triangles[t + 1]), &C = at(m_triangles[t + 2]);
        const D3DXVECTOR3 a(A.position), ab = D3DXVECTOR3(B.position) - a, ac = D3DXVECTOR3(C.position) - a;
        // For corners (0,0,0), (0,1,0), (1,0,0) the cross product is (0,0,-1), and subtracting it
        // adds +1 to z. Normalising before the sum gives large and small faces equal weight at a
        // shared corner.
        D3DXVECTOR3 n;
        D3DXVec3Cross(&n, &ab, &ac);
        D3DXVec3Normalize(&n, &n);
        for (Vertex* v : {&A, &B, &C})
            for (int i = 0; i < 3; ++i) v->normal[i] -= n[i];
    }
    for (Vertex& v : m_vertices) {
        D3DXVECTOR3 n(v.normal);
        D3DXVec3Normalize(&n, &n);
        std::memcpy(v.normal, &n, sizeof n);
    }
}

void CFFTWater::ComputeTexCoords() {
    // The maxima start at the smallest normalised float, not at -FLT_MAX: a lattice wholly below
    // zero (the half grid's y) keeps 0 as its maximum.
    float minX = FLT_MAX, maxX = FLT_MIN, minY = FLT_MAX, maxY = FLT_MIN;
    for (int32_t n = 0; n < m_correspond.GetSize(); ++n) {
        const CGridCorrespond::Coord& c = m_correspond.GetCoord(n);
        minX = std::min(minX, float(c.first));
        maxX = std::max(maxX, float(c.first));
        minY = std::min(minY, float(c.second));
        maxY = std::max(maxY, float(c.second));
    }
    // Maps the lattice's extent onto 0..1: with x from -4 to 4, x = 2 gives (2 + 4) / 8 = 0.75.
    // With y from -4 to -1 the maximum stays at practically 0, so y = -1 also gives 0.75 instead
    // of 1.
    const float scaleX = 1.0f / (maxX - minX), scaleY = 1.0f / (maxY - minY);
    for (size_t n = 0; n < m_vertices.size(); ++n) {
        const CGridCorrespond::Coord& c = m_correspond.GetCoord(int32_t(n));
        Vertex& v = m_vertices[n];
        v.u = (float(c.first) - minX) * scaleX;
        v.v = (float(c.second) - minY) * scaleY;
        // The crest table covers one tile, hence the wrapped indices: with m_N = 8, coordinate -1
        // reads entry 7.
        v.crest = GetFade(c.first, c.second) * m_instantCrests[size_t(Wrap(c.first, m_N))][size_t(Wrap(c.second, m_N))];
    }
}

// Unlike the positions, the tangent frame takes the sideways displacements without the fade.
void CFFTWater::ComputeTangent(int32_t a, int32_t b, D3DXVECTOR3* tangent, D3DXVECTOR3* binormal) const {
    const float f = GetFade(a, b), g = float(m_N) * m_cellLength, inverse = 1.0f / float(m_N);
    const CSpectrum& s = *m_pSpectrum;
    // Forward differences to the next point along each axis. The grid lookups wrap but the indices
    // given to P do not: with m_N = 8 and a = 7 the neighbour is read from row 0 yet placed at
    // 8/8, so the step stays 1/8 across the seam instead of jumping back by a whole tile.
    const GridPoint& w0 = s.GetGridPoint(s.Wrap(a), s.Wrap(b));
    const GridPoint& w1 = s.GetGridPoint(s.Wrap(a + 1), s.Wrap(b));
    const GridPoint& w2 = s.GetGridPoint(s.Wrap(a), s.Wrap(b + 1));
    const auto P = [inverse](const GridPoint& w, int32_t i, int32_t j) {
        return D3DXVECTOR2(float(i) * inverse + w.dx, float(j) * inverse + w.dy);
    };
    const D3DXVECTOR2 p0 = P(w0, a, b), along = P(w1, a + 1, b) - p0, across = P(w2, a, b + 1) - p0;
    // Both heights take the fade of (a, b), not each its own, so the slope contains no
    // contribution from the fade's own change.
    D3DXVECTOR3 t(along.x * g, along.y * g, (w1.h - w0.h) * f * m_H);
    D3DXVECTOR3 n(across.x * g, across.y * g, (w2.h - w0.h) * f * m_H);
    D3DXVec3Normalize(tangent, &t);
    D3DXVec3Normalize(binormal, &n);
}

void CFFTWater::ComputeTangents() {
    for (size_t n = 0; n < m_vertices.size(); ++n) {
        const CGridCorrespond::Coord& c = m_correspond.GetCoord(int32_t(n));
        D3DXVECTOR3 tangent, binormal;
        ComputeTangent(c.first, c.second, &tangent, &binormal);
        std::memcpy(m_vertices[n].tangent, &tangent, sizeof tangent);
        std::memcpy(m_vertices[n].binormal, &binormal, sizeof binormal);
    }
}

// All of them: the count is known only once RenderTriangles has completed a water left unset.
void CFFTWater::Render() { RenderTriangles(0, SIZE_MAX); }

void CFFTWater::RenderTriangles(size_t first, size_t count) {
    GetStateManager();
    EnsureInit();
    if (!m_pVertexBuffer || !m_pIndexBuffer || !m_pDevice || m_vertices.empty() || m_indexCount < 3) return;
    const size_t triangles = size_t(m_indexCount / 3);
    if (first >= triangles) return;
    // Clamped by subtraction, since first + count would overflow for the SIZE_MAX that Render
    // passes.
    count = std::min(count, triangles - first);
    if (!count) return;
    m_pVertexBuffer->Prepare();
    m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetVertexBuffer(), m_pVertexBuffer->GetOffset(), kVertexSize);
    m_pIndexBuffer->Prepare();
    m_pDevice->SetIndices(m_pIndexBuffer->GetIndexBuffer());
    // The index buffer's offset is in bytes, but the draw call counts indices: 600 bytes of 2-byte
    // indices start at 300, and first = 10 moves that to 330. The max guards against an element
    // size of 0.
    const UINT start = m_pIndexBuffer->GetOffset() / std::max(m_pIndexBuffer->GetElementSize(), 1u);
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(m_vertices.size()), start + UINT(3 * first),
                                    UINT(count));
}

void CFFTWater::WriteVector3(std::ostream& stream, const float v[3]) {
    stream << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
}

// Lists the positions held in the vertex buffer's own data, not in m_vertices, so it shows what
// was uploaded. Without a buffer, the count is 0 and only the header lines are written.
void CFFTWater::SaveInfo() const {
    FILE* file = fopen("FFTWater.txt", "wt");
    if (!file) return;
    const auto line = [file](const std::string& text) {
        fputs((text + "\n").c_str(), file);
        fflush(file);
    };
    const BYTE* data = m_pVertexBuffer ? m_pVertexBuffer->GetData() : nullptr;
    const UINT count = m_pVertexBuffer ? m_pVertexBuffer->GetByteSize() / kVertexSize : 0;
    line("FFTWater information");
    line("Vertices: " + std::to_string(count));
    line("Vertex size: " + std::to_string(kVertexSize));
    for (UINT i = 0; data && i < count; ++i) {
        float position[3];
        std::memcpy(position, data + size_t(i) * kVertexSize, sizeof position);
        std::ostringstream text;
        text << i << ":";
        WriteVector3(text, position);
        line(text.str());
    }
    fclose(file);
}
