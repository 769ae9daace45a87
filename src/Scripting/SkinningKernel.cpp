/*
 * Blends up to four bone matrices per vertex and writes skinned vertices, once with SSE and once
 * in plain C++ under the same rules. For each record a weighted matrix sum is built, position and
 * normal go through it, CopyTail adds the texture coordinates, and tangents follow when both
 * tangent pointers are given. A vertex whose blended [3][3] is zero keeps its input position and
 * normal. VertexLayout works out byte offsets from a vertex format, and the two transform
 * functions at the end send a single vector through the same SSE code with one matrix.
 */
#include "Scripting/SkinningKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

VertexLayout::VertexLayout(DWORD fvf) : m_fvf(fvf), m_size(D3DXGetFVFVertexSize(fvf)) {
    UINT offset = 0;
    if (fvf & D3DFVF_XYZ) {
        m_hasPosition = true;
        offset += 12;
    }
    if (fvf & D3DFVF_NORMAL) {
        m_hasNormal = true;
        m_normalOffset = offset;
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) offset += 4;
    if (fvf & D3DFVF_SPECULAR) offset += 4;
    m_sets = std::min<unsigned>((fvf >> 8) & 15, 8);
    // Direct3D keeps two bits per set from bit 16 up, where code 0 means two floats, 1 three, 2
    // four and 3 one. With position, normal and one set of code 0, the normal is at byte 12, the
    // set at byte 24, and the offset ends at 32.
    static constexpr unsigned kFloats[4] = {2, 3, 4, 1};
    for (unsigned k = 0; k < m_sets; ++k) {
        m_setFloats[k] = kFloats[(fvf >> (16 + 2 * k)) & 3];
        m_setOffsets[k] = offset;
        offset += 4 * m_setFloats[k];
    }
}

namespace {

// The blended matrix of one vertex as four rows, and the sum of its [3][3] elements.
struct Blend {
    __m128 row[4];
    bool usable;
};

// Weights are used as they come and are not renormalised when a bone is skipped. With affine
// matrices [3][3] becomes the sum of the weights used, so 0.5 and 0.25 give 0.75, and PointSSE
// divides by that. A bone count of 0 still reads the first bone. The aligned loads need the
// matrices on 16-byte boundaries.
Blend BlendSSE(const SkinVertex& v, const D3DXMATRIX* matrices, unsigned boneCount) {
    Blend blend{{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()}, false};
    const int n = std::clamp(int(v.boneCount), 1, 4);
    for (int b = 0; b < n; ++b) {
        const unsigned index = v.bone[b];
        if (index == kNoBone || index >= boneCount) continue;
        const __m128 w = _mm_set1_ps(v.weight[b]);
        const float* m = &matrices[index]._11;
        for (int r = 0; r < 4; ++r) blend.row[r] = _mm_add_ps(blend.row[r], _mm_mul_ps(w, _mm_load_ps(m + 4 * r)));
    }
    blend.usable = _mm_cvtss_f32(_mm_shuffle_ps(blend.row[3], blend.row[3], _MM_SHUFFLE(3, 3, 3, 3))) != 0.f;
    return blend;
}

// Uses x, y and z of the vector alone, so the translation row plays no part. Normals and tangents
// take this result as it is, neither divided by the weight sum nor normalised.
inline __m128 Rows3(const Blend& blend, __m128 v) {
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, blend.row[0]), _mm_mul_ps(y, blend.row[1])),
                      _mm_mul_ps(z, blend.row[2]));
}

// Point times the blend, divided by [3][3] through a reciprocal refined by one Newton step.
inline __m128 PointSSE(const Blend& blend, __m128 p) {
    const __m128 w = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 sum = _mm_add_ps(Rows3(blend, p), _mm_mul_ps(w, blend.row[3]));
    const __m128 m33 = _mm_shuffle_ps(blend.row[3], blend.row[3], _MM_SHUFFLE(3, 3, 3, 3));
    // The step squares the relative error of the estimate: for 1, an estimate of 0.9998 becomes
    // 0.9998 * 1.0002, about 0.99999996.
    __m128 r = _mm_rcp_ps(m33);
    r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.f), _mm_mul_ps(m33, r)));
    return _mm_mul_ps(sum, r);
}

// A record at least as large as SkinVertexSets carries 16 more bytes of coordinates, so each
// output vertex then needs 48 bytes instead of 32.
void CopyTail(const BYTE* record, UINT recordStride, BYTE* out) {
    const auto& v = *reinterpret_cast<const SkinVertex*>(record);
    std::memcpy(out + 24, v.texCoord0, 8);
    if (recordStride >= sizeof(SkinVertexSets))
        std::memcpy(out + 32, reinterpret_cast<const SkinVertexSets*>(record)->texCoords12, 16);
}

}  // namespace

// Position and normal of each record are read with aligned loads, so the base pointer and the
// stride must both keep them on 16-byte boundaries. The output and the tangents have no such need.
void SkinVerticesSSE(const BYTE* records, UINT recordStride, size_t count, const D3DXMATRIX* matrices,
                     unsigned boneCount, BYTE* destination, UINT destinationStride, const float* tangents,
                     float* tangentOut) {
    for (size_t i = 0; i < count; ++i) {
        const BYTE* record = records + i * recordStride;
        const auto& v = *reinterpret_cast<const SkinVertex*>(record);
        BYTE* out = destination + i * destinationStride;
        const Blend blend = BlendSSE(v, matrices, boneCount);
        if (blend.usable) {
            // Stores overlap by their fourth float, each overwritten by what follows; the last
            // ends at byte 28, inside the 32 bytes written.
            _mm_storeu_ps(reinterpret_cast<float*>(out), PointSSE(blend, _mm_load_ps(v.position)));
            _mm_storeu_ps(reinterpret_cast<float*>(out + 12), Rows3(blend, _mm_load_ps(v.normal)));
        } else {
            std::memcpy(out, v.position, 12);
            std::memcpy(out + 12, v.normal, 12);
        }
        CopyTail(record, recordStride, out);
        if (tangents && tangentOut) {
            const float* in = tangents + 8 * i;
            float* to = tangentOut + 8 * i;
            for (int half = 0; half < 2; ++half) {
                // Each vertex has two tangent vectors of four floats. The transform fills the
                // fourth float with a matrix product, so the input value is saved first and put
                // back afterwards.
                const float keepW = in[4 * half + 3];
                if (blend.usable)
                    _mm_storeu_ps(to + 4 * half, Rows3(blend, _mm_loadu_ps(in + 4 * half)));
                else
                    std::memcpy(to + 4 * half, in + 4 * half, 16);
                to[4 * half + 3] = keepW;
            }
        }
    }
}

// Follows the SSE version step by step without its aligned loads. It divides by [3][3] directly
// instead of through a refined estimate, so the last bits of a position can differ between the
// two.
void SkinVerticesScalar(const BYTE* records, UINT recordStride, size_t count, const D3DXMATRIX* matrices,
                        unsigned boneCount, BYTE* destination, UINT destinationStride, const float* tangents,
                        float* tangentOut) {
    for (size_t i = 0; i < count; ++i) {
        const BYTE* record = records + i * recordStride;
        const auto& v = *reinterpret_cast<const SkinVertex*>(record);
        BYTE* out = destination + i * destinationStride;
        float m[4][4] = {};
        const int n = std::clamp(int(v.boneCount), 1, 4);
        for (int b = 0; b < n; ++b) {
            const unsigned index = v.bone[b];
            if (index == kNoBone || index >= boneCount) continue;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) m[r][c] += v.weight[b] * matrices[index].m[r][c];
        }
        const bool usable = m[3][3] != 0.f;
        float position[3], normal[3];
        for (int c = 0; c < 3; ++c) {
            position[c] = usable ? (v.position[0] * m[0][c] + v.position[1] * m[1][c] + v.position[2] * m[2][c] +
                                    v.position[3] * m[3][c]) /
                                       m[3][3]
                                 : v.position[c];
            normal[c] = usable ? v.normal[0] * m[0][c] + v.normal[1] * m[1][c] + v.normal[2] * m[2][c] : v.normal[c];
        }
        std::memcpy(out, position, 12);
        std::memcpy(out + 12, normal, 12);
        CopyTail(record, recordStride, out);
        if (tangents && tangentOut) {
            for (int half = 0; half < 2; ++half) {
                const float* in = tangents + 8 * i + 4 * half;
                float* to = tangentOut + 8 * i + 4 * half;
                float result[4];
                for (int c = 0; c < 3; ++c)
                    result[c] = usable ? in[0] * m[0][c] + in[1] * m[1][c] + in[2] * m[2][c] : in[c];
                result[3] = in[3];
                std::memcpy(to, result, 16);
            }
        }
    }
}

// The matrix is treated as a finished blend and marked usable without a test, so its _44 must not
// be zero. The fourth component of 1 brings in the translation row.
D3DXVECTOR3 TransformPointSSE(const D3DXVECTOR3& point, const D3DXMATRIX& matrix) {
    Blend blend{{_mm_loadu_ps(&matrix._11), _mm_loadu_ps(&matrix._21), _mm_loadu_ps(&matrix._31),
                 _mm_loadu_ps(&matrix._41)},
                true};
    alignas(16) float out[4];
    _mm_store_ps(out, PointSSE(blend, _mm_setr_ps(point.x, point.y, point.z, 1.f)));
    return {out[0], out[1], out[2]};
}

D3DXVECTOR3 TransformDirectionSSE(const D3DXVECTOR3& direction, const D3DXMATRIX& matrix) {
    Blend blend{{_mm_loadu_ps(&matrix._11), _mm_loadu_ps(&matrix._21), _mm_loadu_ps(&matrix._31),
                 _mm_loadu_ps(&matrix._41)},
                true};
    alignas(16) float out[4];
    _mm_store_ps(out, Rows3(blend, _mm_setr_ps(direction.x, direction.y, direction.z, 0.f)));
    return {out[0], out[1], out[2]};
}
