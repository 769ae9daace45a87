#pragma once
// Cuts a mesh's triangles against the view frustum (Sutherland-Hodgman, in object space) into a
// dynamic vertex and index buffer of 1.5 times the source sizes. A debugging aid.
#include <memory>
#include <vector>

#include "Engine/FrameworkUtils.h"
#include "platform/D3DX9.h"

class CManagedBuffer;
class IViewCamera;

class FrustumClipper {
public:
    // The camera whose view and projection are used (not owned).
    void SetCamera(IViewCamera* camera) { m_pCamera = camera; }
    // Source vertices (their FVF and count) and 16-bit indices; the indices are copied. Counts
    // beyond what the buffers hold are cut to fit.
    bool Init(const std::shared_ptr<CManagedBuffer>& vertices, UINT vertexCount,
              const std::shared_ptr<CManagedBuffer>& indices, UINT indexCount);
    // Number of output indices. Stops, returning what was written, when the output is full.
    UINT Clip(const D3DXMATRIX& world);
    std::shared_ptr<CManagedBuffer> GetIndexBuffer() const { return m_outIndices; }
    std::shared_ptr<CManagedBuffer> GetVertexBuffer() const { return m_outVertices; }
    UINT GetVertexCount() const { return m_currentVertexCount; }

private:
    bool ClipTriangle(const D3DXPLANE planes[6], const WORD corners[3], BYTE* vertices, WORD* indices);
    bool AddVertex(BYTE* vertices, WORD a, WORD b, float t, WORD* added);

    IViewCamera* m_pCamera = nullptr;
    UINT m_indexCapacity = 0;
    UINT m_vertexCapacity = 0;
    UINT m_sourceVertexCount = 0;
    UINT m_sourceIndexCount = 0;
    std::shared_ptr<CManagedBuffer> m_sourceVertices;
    std::vector<WORD> m_sourceIndices;
    UINT m_currentVertexCount = 0;
    UINT m_outIndexCount = 0;
    std::shared_ptr<CManagedBuffer> m_outIndices;
    std::shared_ptr<CManagedBuffer> m_outVertices;
    FVFLayout m_layout = {};
    UINT m_stride = 0;
    UINT m_extraFloats = 0;  // floats after the texture-coordinate offset that are interpolated
};
