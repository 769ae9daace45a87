// What the mesh does with its CPU vertex copy: reading it out, bounds, frame blending, welded
// normals and the bone buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "Engine/BufferManager.h"
#include "Engine/FrameworkUtils.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "Engine/SoftwareMesh.h"

void Mesh::GetVertices(void* destination, UINT length, DWORD fvf) const {
    const std::vector<BYTE>& source = *m_pVertices;
    // Zero or the mesh's own format means a raw copy, cut at length even in the middle of a
    // vertex. Any other format is converted field by field below.
    if (fvf == 0 || fvf == m_fvf) {
        const size_t bytes = std::min<size_t>(length, source.size());
        if (bytes) std::memcpy(destination, source.data(), bytes);
        return;
    }
    // Fields the mesh lacks and a tail too short for a record stay zero: 100 bytes at a 32-byte
    // stride take 3 vertices and leave 4 zero bytes.
    std::memset(destination, 0, length);
    FVFLayout from{}, to{};
    GetFVFLayout(&from, m_fvf);
    GetFVFLayout(&to, fvf);
    const UINT targetStride = D3DXGetFVFVertexSize(fvf);
    // Only sets that both formats have are copied, three at most, each as two floats.
    const unsigned sets = std::min<unsigned>({from.texCoordSets, to.texCoordSets, 3});
    BYTE* out = static_cast<BYTE*>(destination);
    // Whole target records only: the caller's length bounds every write.
    const unsigned count = targetStride ? std::min<unsigned>(m_numVertices, length / targetStride) : 0;
    for (unsigned v = 0; v < count; ++v, out += targetStride) {
        const BYTE* in = source.data() + size_t(v) * m_stride;
        std::memcpy(out, in, 12);
        if (from.hasNormal && to.hasNormal) std::memcpy(out + to.normalOffset, in + from.normalOffset, 12);
        if (from.hasDiffuse && to.hasDiffuse) std::memcpy(out + to.diffuseOffset, in + from.diffuseOffset, 4);
        for (unsigned s = 0; s < sets; ++s) std::memcpy(out + to.texCoordOffset + 8 * s, in + from.texCoordOffset + 8 * s, 8);
    }
}

// Transforms every vertex instead of the corners of a box, which gives a tight box in the target
// space at a cost that grows with the vertex count. It reads the CPU copy, so positions that
// BlendFrames wrote to m_pVB don't count. A mesh with no vertices returns the huge start value.
D3DXVECTOR3 Mesh::GetBoundMin(const D3DXMATRIX& matrix) const {
    D3DXVECTOR3 result(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    for (unsigned v = 0; v < m_numVertices; ++v) {
        D3DXVECTOR3 p(reinterpret_cast<const float*>(&(*m_pVertices)[size_t(v) * m_stride])), t;
        D3DXVec3TransformCoord(&t, &p, &matrix);
        result = D3DXVECTOR3(std::min(result.x, t.x), std::min(result.y, t.y), std::min(result.z, t.z));
    }
    return result;
}

D3DXVECTOR3 Mesh::GetBoundMax(const D3DXMATRIX& matrix) const {
    // Starts at the lowest float, so the first vertex replaces it; with no vertices, minimum and
    // maximum come out inverted.
    D3DXVECTOR3 result(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    for (unsigned v = 0; v < m_numVertices; ++v) {
        D3DXVECTOR3 p(reinterpret_cast<const float*>(&(*m_pVertices)[size_t(v) * m_stride])), t;
        D3DXVec3TransformCoord(&t, &p, &matrix);
        result = D3DXVECTOR3(std::max(result.x, t.x), std::max(result.y, t.y), std::max(result.z, t.z));
    }
    return result;
}

// Linear mix of two frames straight into the vertex buffer: w = 0 gives a, w = 1 gives b, and w =
// 0.25 between 0 and 8 gives 2. The weight isn't clamped.
void Mesh::BlendFrames(float w, const SoftwareMesh& a, const SoftwareMesh& b) {
    if (!m_pVB) return;
    BYTE* out = m_pVB->Lock();
    if (!out) return;
    FVFLayout layout{};
    GetFVFLayout(&layout, m_fvf);
    // The smallest count wins, so neither frame nor the buffer is overrun; the max keeps a zero
    // stride from dividing by zero.
    const unsigned count = std::min({m_numVertices, a.GetCount(), b.GetCount(), m_pVB->GetByteSize() / std::max(m_stride, 1u)});
    const SoftwareMesh::Record *ra = a.GetRecords(), *rb = b.GetRecords();
    for (unsigned v = 0; v < count; ++v, out += m_stride) {
        float mixed[6];
        for (int i = 0; i < 3; ++i) {
            mixed[i] = (1 - w) * ra[v].position[i] + w * rb[v].position[i];
            mixed[3 + i] = (1 - w) * ra[v].normal[i] + w * rb[v].normal[i];
        }
        std::memcpy(out, mixed, 12);
        if (layout.hasNormal) std::memcpy(out + layout.normalOffset, mixed + 3, 12);
    }
}

void Mesh::BuildSmoothedNormals() {
    m_smoothed = *m_pVertices;
    // Set before the early return, so a mesh without normals also counts as built, with a plain
    // copy.
    m_smoothedBuilt = true;
    FVFLayout layout{};
    GetFVFLayout(&layout, m_fvf);
    if (!layout.hasNormal) return;  // nothing to weld
    using Key = std::tuple<int32_t, int32_t, int32_t>;
    auto position = [&](unsigned v) { return D3DXVECTOR3(reinterpret_cast<const float*>(&m_smoothed[size_t(v) * m_stride])); };
    auto keyOf = [&](unsigned v) {
        const D3DXVECTOR3 p = position(v);
        // Cuts positions to steps of 1/10000 so that near-equal corners weld: x = 1.00001 and
        // 1.00004 both give 10000, while 1.00012 gives 10001.
        return Key(int32_t(p.x * 10000.0f), int32_t(p.y * 10000.0f), int32_t(p.z * 10000.0f));
    };
    std::map<Key, D3DXVECTOR3> sums;
    const std::vector<WORD>& indices = *m_pIndices;
    for (size_t f = 0; f + 2 < indices.size(); f += 3) {
        const unsigned i0 = indices[f], i1 = indices[f + 1], i2 = indices[f + 2];
        // Skips a face with an index out of range before position() would read beyond the copy.
        if (std::max({i0, i1, i2}) >= m_numVertices) continue;
        // The edge to i2 comes first, which fixes the side the normal points to: corners (0,0,0),
        // (0,1,0), (1,0,0) give (0,0,1).
        D3DXVECTOR3 n, e1 = position(i2) - position(i0), e2 = position(i1) - position(i0);
        D3DXVec3Cross(&n, &e1, &e2);
        // Unit length before summing makes each face count the same whatever its area; a face with
        // no area adds zero.
        D3DXVec3Normalize(&n, &n);
        for (unsigned v : {i0, i1, i2}) {
            auto [it, added] = sums.try_emplace(keyOf(v), 0.0f, 0.0f, 0.0f);
            it->second += n;
        }
    }
    for (unsigned v = 0; v < m_numVertices; ++v) {
        auto it = sums.find(keyOf(v));
        // A position that no counted face touches keeps its original normal.
        if (it == sums.end()) continue;
        D3DXVECTOR3 n;
        D3DXVec3Normalize(&n, &it->second);
        std::memcpy(&m_smoothed[size_t(v) * m_stride + layout.normalOffset], &n, 12);
    }
}

void Mesh::CreateBoneBuffers() {
    // Sized at 16 bytes per record, the stride UploadSkinning sets, while the loop below advances
    // by sizeof record; BlendRecord has to stay at 16 bytes.
    m_pBoneBuffer = GetVertexBufferManager()->CreateVertexBuffer(UINT(16 * m_blend.size()), kBoneFVF, 0, D3DPOOL_DEFAULT,
                                                                 false, "BoneInfo");
    // Needs m_pVB filled already. Runs before the lock, so the bounds are built even when Lock
    // gives null.
    BuildSkinBounds();
    BYTE* out = m_pBoneBuffer->Lock();
    if (!out) return;
    for (const BlendRecord& source : m_blend) {
        const BlendRecord record = DeviceBoneRecord(source);
        std::memcpy(out, &record, sizeof record);
        out += sizeof record;
    }
}
