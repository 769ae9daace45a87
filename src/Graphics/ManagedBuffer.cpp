/*
 * Keeps a zeroed memory copy of a vertex or index buffer's bytes next to the device buffer and
 * offset it hands out. Lock gives write access to the copy and marks it and its record as out of
 * date. The next GetVertexBuffer, GetIndexBuffer or GetOffset goes through Prepare, which asks the
 * record to update before the value is read. The record is held weakly, so once it is gone the
 * getters return the last values they had.
 */
#include "Engine/ManagedBuffer.h"

#include <cstring>
#include <new>

namespace {

constexpr std::align_val_t kCopyAlignment{16};

BYTE* AllocateCopy(UINT bytes) {
    // A zero size still allocates one byte, so Lock has an address to return.
    auto* p = static_cast<BYTE*>(::operator new[](bytes ? bytes : 1, kCopyAlignment));
    std::memset(p, 0, bytes ? bytes : 1);
    return p;
}

}  // namespace

// Memory from an aligned new must go back through the delete with the same alignment.
void CManagedBuffer::AlignedFree::operator()(BYTE* p) const { ::operator delete[](p, kCopyAlignment); }

CManagedBuffer::CManagedBuffer(Kind kind, UINT byteSize, DWORD format, DWORD usage, D3DPOOL pool, bool dedicated,
                               UINT elementSize, CDeviceObject* manager, std::string name)
    : m_kind(kind),
      m_pData(AllocateCopy(byteSize)),
      m_byteSize(byteSize),
      m_pManager(manager),
      m_dedicated(dedicated),
      m_format(format),
      m_usage(usage),
      m_pool(pool),
      m_elementSize(elementSize),
      // A format without a size (no position bits) holds no whole element.
      m_elementCount(elementSize ? byteSize / elementSize : 0),
      m_name(std::move(name)) {}

CManagedBuffer::~CManagedBuffer() = default;

void CManagedBuffer::Prepare() {
    if (m_placed) return;
    if (std::shared_ptr<CBufferRecord> record = m_record.lock()) record->UpdateManagedBuffers();
}

IDirect3DVertexBuffer9* CManagedBuffer::GetVertexBuffer() {
    Prepare();
    return m_kind == kVertex ? static_cast<IDirect3DVertexBuffer9*>(m_pBuffer) : nullptr;
}

IDirect3DIndexBuffer9* CManagedBuffer::GetIndexBuffer() {
    Prepare();
    return m_kind == kIndex ? static_cast<IDirect3DIndexBuffer9*>(m_pBuffer) : nullptr;
}

UINT CManagedBuffer::GetOffset() {
    Prepare();
    return m_offset;
}

BYTE* CManagedBuffer::Lock(UINT offset, DWORD) {
    MarkModified();
    // An offset past the end is cut to the end, where nothing may be written.
    return m_pData.get() + (offset < m_byteSize ? offset : m_byteSize);
}

void CManagedBuffer::MarkModified() {
    m_placed = false;
    m_usedSize = 0;
    if (std::shared_ptr<CBufferRecord> record = m_record.lock()) record->m_upToDate = false;
}
