#pragma once
// Linear blend skinning on the CPU: the per-vertex bind records, the SSE kernel that blends up to
// four bone matrices into each vertex, and a plain scalar reference of the same arithmetic.
#include <cstddef>
#include <cstdint>

#include "platform/D3DX9.h"

// Decodes a Direct3D FVF code: vertex size, and the byte offsets of position, normal, colours and
// texture coordinate sets.
class VertexLayout {
public:
    explicit VertexLayout(DWORD fvf);

    DWORD GetFVF() const { return m_fvf; }
    UINT GetVertexSize() const { return m_size; }
    bool HasPosition() const { return m_hasPosition; }
    bool HasNormal() const { return m_hasNormal; }
    unsigned GetTexCoordSets() const { return m_sets; }
    // Floats in set k (2, 3, 4 or 1).
    unsigned GetTexCoordSize(unsigned k) const { return m_setFloats[k]; }
    UINT GetTexCoordOffset(unsigned k) const { return m_setOffsets[k]; }
    UINT GetNormalOffset() const { return m_normalOffset; }

    const float* Position(const BYTE* data, size_t i) const { return At(data, i, m_positionOffset); }
    const float* Normal(const BYTE* data, size_t i) const { return At(data, i, m_normalOffset); }
    const float* TexCoord(const BYTE* data, size_t i, unsigned k) const { return At(data, i, m_setOffsets[k]); }

private:
    const float* At(const BYTE* data, size_t i, UINT offset) const {
        return reinterpret_cast<const float*>(data + i * m_size + offset);
    }

    DWORD m_fvf;
    UINT m_size;
    bool m_hasPosition = false;
    bool m_hasNormal = false;
    UINT m_positionOffset = 0;
    UINT m_normalOffset = 0;
    unsigned m_sets = 0;
    unsigned m_setFloats[8]{};
    UINT m_setOffsets[8]{};
};

// One vertex as the kernel reads it: 16-byte blocks, each loaded as one register.
struct alignas(16) SkinVertex {
    float position[4];  // world space, w = 1
    float normal[4];    // world space, w = 0
    float weight[4];    // summing to 1
    float texCoord0[2];
    int32_t boneCount;  // indices other than 255
    uint8_t bone[4];    // 255: no bone
};
// The 80-byte form: texture coordinate sets 1 and 2 follow.
struct alignas(16) SkinVertexSets : SkinVertex {
    float texCoords12[4];
};
static_assert(sizeof(SkinVertex) == 64 && sizeof(SkinVertexSets) == 80);

constexpr unsigned kMaxSkinBones = 255;
constexpr uint8_t kNoBone = 255;

// Writes position, normal and texture coordinate 0 (and, for the 80-byte records, 16 more bytes)
// of `count` vertices, `destinationStride` bytes apart. Bone indices of 255 or at or past
// `boneCount` are skipped; a vertex with no usable bone, or whose used weights sum to 0, keeps its
// bind position and normal. `matrices` is 16-byte aligned. With `tangents` (32 bytes a vertex:
// tangent and binormal of four floats), the blended 3x3 part turns them into `tangentOut`.
void SkinVerticesSSE(const BYTE* records, UINT recordStride, size_t count, const D3DXMATRIX* matrices,
                     unsigned boneCount, BYTE* destination, UINT destinationStride, const float* tangents = nullptr,
                     float* tangentOut = nullptr);
// The same in plain scalar arithmetic (true division where the kernel uses a reciprocal).
void SkinVerticesScalar(const BYTE* records, UINT recordStride, size_t count, const D3DXMATRIX* matrices,
                        unsigned boneCount, BYTE* destination, UINT destinationStride, const float* tangents = nullptr,
                        float* tangentOut = nullptr);

// The kernel's two transforms on their own: a point as a row vector times the matrix, divided by
// its [3][3] element; a direction times the 3x3 part.
D3DXVECTOR3 TransformPointSSE(const D3DXVECTOR3& point, const D3DXMATRIX& matrix);
D3DXVECTOR3 TransformDirectionSSE(const D3DXVECTOR3& direction, const D3DXMATRIX& matrix);
