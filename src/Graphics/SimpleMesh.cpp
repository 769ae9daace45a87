/*
 * Collects vertices and indices in memory and draws them as one indexed batch. AddVertex returns
 * the number to hand to AddIndex; Draw then makes room through Reserve, copies both lists through
 * Upload and issues a single draw call. Drawing does not empty the lists, so a new batch starts
 * with Clear, which leaves the buffers and their capacities in place.
 */
#include "Engine/SimpleMesh.h"

#include <cstring>

#include "Engine/BufferManager.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/StateManager.h"

namespace {

constexpr double kGrowth = 1.2;
constexpr DWORD kUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
const char kBufferName[] = "SimpleMesh";

// Room for a fifth more than needed, rounded down: 100 gives 120, while 1 stays 1.
UINT Grown(size_t count) { return UINT(double(count) * kGrowth); }

}  // namespace

template <class TVertex>
SimpleMesh<TVertex>::SimpleMesh(DWORD fvf, D3DPRIMITIVETYPE primitive)
    : m_pStateManager(GetStateManager()), m_fvf(fvf), m_primitive(primitive) {}

template <class TVertex>
SimpleMesh<TVertex>::~SimpleMesh() = default;

template <class TVertex>
UINT SimpleMesh<TVertex>::AddVertex(const TVertex& vertex) {
    m_vertices.push_back(vertex);
    return UINT(m_vertices.size() - 1);
}

template <class TVertex>
void SimpleMesh<TVertex>::AddIndex(UINT index) {
    m_indices.push_back(index);
}

template <class TVertex>
void SimpleMesh<TVertex>::Clear() {
    m_vertices.clear();
    m_indices.clear();
}

template <class TVertex>
UINT SimpleMesh<TVertex>::PrimitiveCount() const {
    // Any type but a line list counts three indices per primitive. Leftover indices are dropped: 7
    // in a line list make 3 lines.
    return UINT(m_indices.size() / (m_primitive == D3DPT_LINELIST ? 2 : 3));
}

template <class TVertex>
void SimpleMesh<TVertex>::Reserve() {
    // Capacities count elements and only grow: 100 vertices make room for 120, so the next buffer
    // is made at 121.
    if (m_vertexCapacity < m_vertices.size()) {
        m_vertexCapacity = Grown(m_vertices.size());
        m_pVertexBuffer = GetVertexBufferManager()->CreateVertexBuffer(
            m_vertexCapacity * UINT(sizeof(TVertex)), m_fvf, kUsage, D3DPOOL_DEFAULT, true, kBufferName);
    }
    if (m_indexCapacity < m_indices.size()) {
        m_indexCapacity = Grown(m_indices.size());
        m_pIndexBuffer = GetIndexBufferManager()->CreateIndexBuffer(
            m_indexCapacity * UINT(sizeof(UINT)), D3DFMT_INDEX32, kUsage, D3DPOOL_DEFAULT, false, kBufferName);
    }
}

template <class TVertex>
void SimpleMesh<TVertex>::Upload() {
    const UINT vertexBytes = UINT(m_vertices.size() * sizeof(TVertex));
    std::memcpy(m_pVertexBuffer->Lock(), m_vertices.data(), vertexBytes);
    m_pVertexBuffer->Unlock();
    m_pVertexBuffer->SetUsedSize(vertexBytes);
    const UINT indexBytes = UINT(m_indices.size() * sizeof(UINT));
    std::memcpy(m_pIndexBuffer->Lock(), m_indices.data(), indexBytes);
    m_pIndexBuffer->Unlock();
    m_pIndexBuffer->SetUsedSize(indexBytes);
}

template <class TVertex>
void SimpleMesh<TVertex>::Draw() {
    if (m_vertices.empty() || m_indices.empty()) return;
    // Asked every time, so a device made again after this batch first drew is never missed.
    m_pDevice = m_pStateManager->GetDevice();
    if (!m_pDevice) return;
    Reserve();
    Upload();
    IDirect3DVertexBuffer9* vertexBuffer = m_pVertexBuffer->GetVertexBuffer();
    IDirect3DIndexBuffer9* indexBuffer = m_pIndexBuffer->GetIndexBuffer();
    const UINT primitives = PrimitiveCount();
    if (!vertexBuffer || !indexBuffer || primitives == 0) return;
    // The stream offset is in bytes, but the draw call's start index counts indices, hence the
    // division below: byte offset 4096 becomes index 1024.
    m_pDevice->SetStreamSource(0, vertexBuffer, m_pVertexBuffer->GetOffset(), sizeof(TVertex));
    m_pDevice->SetIndices(indexBuffer);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(m_fvf);
    m_pDevice->DrawIndexedPrimitive(m_primitive, 0, 0, UINT(m_vertices.size()),
                                    m_pIndexBuffer->GetOffset() / UINT(sizeof(UINT)), primitives);
}

// The template bodies live in this source file, so another vertex type needs its own line here to
// link.
template class SimpleMesh<SimpleColourVertex>;
template class SimpleMesh<SimpleScreenVertex>;
