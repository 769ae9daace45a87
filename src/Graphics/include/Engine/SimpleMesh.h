#pragma once
// A growable batch of coloured lines or triangles for the debug overlay. Every added vertex gets
// its own index; Draw copies both arrays into shared "SimpleMesh" buffers, which grow by a fifth
// beyond what is needed and never shrink.
#include <memory>
#include <vector>

#include "platform/Direct3D9.h"

class CManagedBuffer;
class CStateManager;

struct SimpleColourVertex {
    float x, y, z;
    D3DCOLOR colour;
};
static_assert(sizeof(SimpleColourVertex) == 16);

// Pre-transformed: x and y in pixels, z 0, rhw 1.
struct SimpleScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(SimpleScreenVertex) == 20);

template <class TVertex>
class SimpleMesh {
public:
    SimpleMesh(DWORD fvf, D3DPRIMITIVETYPE primitive);
    ~SimpleMesh();
    SimpleMesh(const SimpleMesh&) = delete;
    SimpleMesh& operator=(const SimpleMesh&) = delete;

    // Returns the vertex's index.
    UINT AddVertex(const TVertex& vertex);
    void AddIndex(UINT index);
    // Empties both arrays; the buffers are kept.
    void Clear();
    void Draw();

    const std::vector<TVertex>& GetVertices() const { return m_vertices; }
    const std::vector<UINT>& GetIndices() const { return m_indices; }
    UINT GetVertexCapacity() const { return m_vertexCapacity; }
    UINT GetIndexCapacity() const { return m_indexCapacity; }
    const std::shared_ptr<CManagedBuffer>& GetVertexBuffer() const { return m_pVertexBuffer; }
    const std::shared_ptr<CManagedBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }

private:
    void Reserve();
    void Upload();
    UINT PrimitiveCount() const;

    std::vector<TVertex> m_vertices;
    std::vector<UINT> m_indices;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::shared_ptr<CManagedBuffer> m_pVertexBuffer, m_pIndexBuffer;
    CStateManager* m_pStateManager;
    UINT m_vertexCapacity = 0, m_indexCapacity = 0;
    DWORD m_fvf;
    D3DPRIMITIVETYPE m_primitive;
};

extern template class SimpleMesh<SimpleColourVertex>;
extern template class SimpleMesh<SimpleScreenVertex>;
