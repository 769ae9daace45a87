// The water's geometry: a scene mesh tied to the lattice, or the ring grid of the fall-back
// water (square rings whose cells double from ring to ring, closed by seams), and its buffers.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Engine/BufferManager.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "Underwater/FFTWater.h"
#include "Utils/Log.h"

namespace {

// Lattice coordinates stay within +-2^30 cells, so that squares sum in 64 bits and a neighbour's
// coordinate fits in 32; nothing drawable lies further out. Not-a-number goes to 0.
int32_t ToLattice(float cells) {
    constexpr float kLimit = 1073741824.0f;
    if (std::isnan(cells)) return 0;
    if (cells <= -kLimit) return -int32_t(kLimit);
    if (cells >= kLimit) return int32_t(kLimit);
    return int32_t(cells);
}

}  // namespace

void CFFTWater::CGridCorrespond::Clear() {
    m_numbers.clear();
    m_coords.clear();
}

int32_t CFFTWater::CGridCorrespond::Add(int32_t x, int32_t y) {
    m_coords.emplace_back(x, y);
    const int32_t number = int32_t(m_coords.size()) - 1;
    m_numbers[{x, y}] = number;
    return number;
}

int32_t CFFTWater::CGridCorrespond::GetNum(int32_t x, int32_t y) const {
    const auto it = m_numbers.find({x, y});
    if (it == m_numbers.end()) throw ErrorNoNumByCoord();
    return it->second;
}

void CFFTWater::CreateVertexBuffer(DWORD fvf) {
    m_pVertexBuffer = GetVertexBufferManager()->CreateVertexBuffer(UINT(m_NumVertices) * kVertexSize, fvf,
                                                                   D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                                   D3DPOOL_DEFAULT, false, "FFTWater");
}

// Its own buffer: the water is built at the first frame and again when its tuning asks, and
// joining the scenes' shared indices would make their buffer again each time.
void CFFTWater::CreateIndexBuffer() {
    m_pIndexBuffer = GetIndexBufferManager()->CreateIndexBuffer(UINT(m_indexCount) * 2, D3DFMT_INDEX16,
                                                                D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "FFTWater");
}

int CFFTWater::SetMesh(const Mesh& mesh) {
    m_highVertices.clear();
    m_meshMade = true;
    m_FVF = kMeshFVF;
    m_NumVertices = mesh.GetNumVertices();
    m_indexCount = int32_t(3 * mesh.GetNumFaces());
    m_vertices.assign(size_t(m_NumVertices), Vertex{});
    CreateVertexBuffer(kMeshFVF);
    CreateIndexBuffer();

    m_pVertexBuffer->MarkModified();
    mesh.GetVertices(m_pVertexBuffer->Lock(), m_pVertexBuffer->GetByteSize(), kMeshFVF);
    m_pIndexBuffer->MarkModified();
    const std::vector<WORD>& indices = mesh.GetIndexData();
    const size_t indexBytes = std::min<size_t>(indices.size() * 2, m_pIndexBuffer->GetByteSize());
    if (indexBytes) std::memcpy(m_pIndexBuffer->Lock(), indices.data(), indexBytes);

    if (const BYTE* data = m_pVertexBuffer->GetData()) {
        for (size_t i = 0; i < m_vertices.size(); ++i) {
            Vertex& vertex = m_vertices[i];
            std::memcpy(vertex.position, data + i * kVertexSize, sizeof vertex.position);
            const float z = vertex.position[2];
            if (z > 1.0f) m_highVertices.push_back(vertex.position);
            vertex.depth = z > 0.0f ? 0.0f : -z / 100.0f;
        }
    }

    m_correspond.Clear();
    m_cellLength = FLT_MAX;
    m_triangles.clear();
    const auto position = [this](int32_t i) { return D3DXVECTOR3(m_vertices[size_t(i)].position); };
    for (size_t face = 0; face + 2 < indices.size() && face < size_t(m_indexCount); face += 3) {
        const int32_t i0 = indices[face], i1 = indices[face + 1], i2 = indices[face + 2];
        m_triangles.insert(m_triangles.end(), {i0, i1, i2});
        const D3DXVECTOR3 a = position(i0), b = position(i1), c = position(i2);
        const D3DXVECTOR3 ab = a - b, ac = a - c, bc = b - c;
        m_cellLength = std::min({m_cellLength, D3DXVec3Length(&ab), D3DXVec3Length(&ac), D3DXVec3Length(&bc)});
    }
    if (m_cellLength < 0.001f) {
        LogMessage(GetMainLog(), "ERROR: Water cell length too small (%f)\n", double(m_cellLength));
        RefuseMesh();
        return 0;
    }
    for (const Vertex& vertex : m_vertices)
        m_correspond.Add(ToLattice((vertex.position[0] - m_origin[0]) / m_cellLength),
                         ToLattice((vertex.position[1] - m_origin[1]) / m_cellLength));
    m_locationSet = true;
    return 0;
}

// A mesh without a usable cell length has no lattice: it keeps no vertices and draws nothing.
void CFFTWater::RefuseMesh() {
    m_highVertices.clear();
    m_vertices.clear();
    m_triangles.clear();
    m_correspond.Clear();
    m_NumVertices = 0;
    m_indexCount = 0;
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
    m_locationSet = true;
}

int CFFTWater::SetGridHoops(const std::vector<int32_t>& thicknesses, bool half) {
    m_half = half;
    m_meshMade = true;
    m_GridHoopThicks = thicknesses;
    m_FVF = kGridFVF;
    NormaliseGridHoopThicks();
    BuildRingVertices();
    m_NumVertices = m_correspond.GetSize();
    LogMessage(GetMainLog(), "m_NumVertices = %i \n", m_NumVertices);
    m_highVertices.clear();
    m_vertices.assign(size_t(m_NumVertices), Vertex{});
    CreateVertexBuffer(kGridFVF);
    return BuildIndexBuffer();
}

// Cut at the first thickness below 1, at least one ring; with several rings each is thickened
// where needed so that the next ring, at twice the step, starts on its own lattice.
void CFFTWater::NormaliseGridHoopThicks() {
    std::vector<int32_t>& t = m_GridHoopThicks;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] <= 0) {
            t.resize(i);
            break;
        }
    if (t.empty()) t.push_back(1);
    if (t.size() < 2) return;
    for (int32_t i = 0, sum = 0, s = 1; i < int32_t(t.size()); ++i, s *= 2) {
        if (((2 * t[size_t(i)] + 2) * s + sum) / s % 4 != 0) ++t[size_t(i)];
        sum += (2 * t[size_t(i)] + 2) * s;
    }
}

void CFFTWater::BuildRingVertices() {
    m_correspond.Clear();
    int32_t sum = 0, s = 1;
    for (int32_t t : m_GridHoopThicks) {
        AddRingVertices(t, sum / s, s);
        sum += 2 * (t + 1) * s;
        s *= 2;
    }
}

void CFFTWater::AddRingVertices(int32_t t, int32_t w, int32_t s) {
    const int32_t h = w / 2, I = h * s, R = (h + t) * s;
    const auto band = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        for (int32_t x = x0; x <= x1; x += s)
            for (int32_t y = y0; y <= y1; y += s)
                if (!(m_half && y > 0)) m_correspond.Add(x, y);
    };
    band(-R, R, -R, -I);  // bottom
    band(-R, R, I, R);    // top
    band(-R, -I, -I, I);  // left
    band(I, R, -I, I);    // right
}

void CFFTWater::AddCellTriangles(int32_t s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = y0; y < y1; y += s)
        for (int32_t x = x0; x < x1; x += s) {
            AddTriangle({x, y}, {x, y + s}, {x + s, y + s});
            AddTriangle({x + s, y + s}, {x + s, y}, {x, y});
        }
}

void CFFTWater::AddTriangle(const CGridCorrespond::Coord& a, const CGridCorrespond::Coord& b,
                            const CGridCorrespond::Coord& c) {
    m_triangles.push_back(m_correspond.GetNum(a.first, a.second));
    m_triangles.push_back(m_correspond.GetNum(b.first, b.second));
    m_triangles.push_back(m_correspond.GetNum(c.first, c.second));
}

void CFFTWater::AddRingCells(int32_t t, int32_t w, int32_t s) {
    const int32_t h = w / 2, R = (h + t) * s, I = h * s;
    AddCellTriangles(s, -R, -R, R, -I);
    if (!m_half) AddCellTriangles(s, -R, I, R, R);
    AddCellTriangles(s, -R, -I, -I, m_half ? 0 : I);
    AddCellTriangles(s, I, -I, R, m_half ? 0 : I);
}

void CFFTWater::BuildRingTriangles() {
    m_triangles.clear();
    int32_t sum = 0, s = 1;
    for (size_t i = 0; i < m_GridHoopThicks.size(); ++i, s *= 2) {
        const int32_t t = m_GridHoopThicks[i];
        AddRingCells(t, sum / s, s);
        sum += 2 * (t + 1) * s;
        if (i + 1 < m_GridHoopThicks.size()) {
            if (m_half) AddHalfSeamTriangles(sum / s - 2, s);
            else AddSeamTriangles(sum / s - 2, s);
        }
    }
}

void CFFTWater::AddSeamTriangles(int32_t q, int32_t s) { AddSeam(q, s, false); }
void CFFTWater::AddHalfSeamTriangles(int32_t q, int32_t s) { AddSeam(q, s, true); }

// The strip between a ring's outer edge (half-width R, step s) and the next ring's inner edge
// (half-width C = R + s, step 2s). Fine vertices at "even" positions face a coarse edge, those at
// "odd" positions a coarse vertex. In half mode only triangles with every y <= 0 stay.
void CFFTWater::AddSeam(int32_t q, int32_t s, bool half) {
    using P = CGridCorrespond::Coord;
    const int32_t R = q * s / 2, C = R + s;
    const auto add = [&](P a, P b, P c) {
        if (half && (a.second > 0 || b.second > 0 || c.second > 0)) return;
        AddTriangle(a, b, c);
    };
    for (int32_t x = -R; x <= R; x += 2 * s) add({x, -R}, {x + s, -C}, {x - s, -C});
    for (int32_t x = -R + s; x < R; x += 2 * s) {
        add({x, -R}, {x, -C}, {x - s, -R});
        add({x, -R}, {x + s, -R}, {x, -C});
    }
    if (!half) {
        for (int32_t x = -R; x <= R; x += 2 * s) add({x, R}, {x - s, C}, {x + s, C});
        for (int32_t x = -R + s; x < R; x += 2 * s) {
            add({x, R}, {x - s, R}, {x, C});
            add({x, R}, {x, C}, {x + s, R});
        }
    }
    for (int32_t y = -R; y <= R; y += 2 * s) add({-R, y}, {-C, y - s}, {-C, y + s});
    for (int32_t y = -R + s; y < R; y += 2 * s) {
        add({-R, y}, {-R, y - s}, {-C, y});
        add({-R, y}, {-C, y}, {-R, y + s});
    }
    for (int32_t y = -R; y <= R; y += 2 * s) add({R, y}, {C, y + s}, {C, y - s});
    for (int32_t y = -R + s; y < R; y += 2 * s) {
        add({R, y}, {C, y}, {R, y - s});
        add({R, y}, {R, y + s}, {C, y});
    }
}

int CFFTWater::BuildIndexBuffer() {
    BuildRingTriangles();
    m_indexCount = int32_t(m_triangles.size());
    CreateIndexBuffer();
    m_pIndexBuffer->MarkModified();
    if (BYTE* data = m_pIndexBuffer->Lock()) {
        // Vertex numbers above 65535 keep their low 16 bits; grids are sized to stay below.
        for (size_t i = 0; i < m_triangles.size(); ++i) {
            const WORD index = WORD(m_triangles[i]);
            std::memcpy(data + 2 * i, &index, 2);
        }
    }
    return 0;
}
