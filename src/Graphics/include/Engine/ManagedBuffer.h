#pragma once
// A client's handle on vertex or index data that lives in a shared Direct3D buffer. The client
// writes the memory copy; the buffer manager uploads it, at an offset among the other members of
// the shared buffer, when the handle is next asked for its buffer or offset.
#include <memory>
#include <string>

#include "platform/Direct3D9.h"

class CDeviceObject;

// What a handle knows of the shared-buffer record it belongs to.
class CBufferRecord {
public:
    virtual ~CBufferRecord() = default;
    // Creates or grows the Direct3D buffer when needed and uploads the members not placed.
    virtual void UpdateManagedBuffers() = 0;

    bool m_upToDate = false;
};

class CManagedBuffer {
public:
    enum Kind { kVertex, kIndex };

    CManagedBuffer(Kind kind, UINT byteSize, DWORD format, DWORD usage, D3DPOOL pool, bool dedicated,
                   UINT elementSize, CDeviceObject* manager, std::string name);
    ~CManagedBuffer();
    CManagedBuffer(const CManagedBuffer&) = delete;
    CManagedBuffer& operator=(const CManagedBuffer&) = delete;

    // Uploads the memory copy when it is not placed (nothing when its record is gone).
    void Prepare();
    // The buffer and offset after Prepare; null when the Direct3D buffer could not be made or the
    // handle is of the other kind.
    IDirect3DVertexBuffer9* GetVertexBuffer();
    IDirect3DIndexBuffer9* GetIndexBuffer();
    UINT GetOffset();

    // The memory copy for reading: no side effect.
    const BYTE* GetData() const { return m_pData.get(); }
    UINT GetByteSize() const { return m_byteSize; }
    // The memory copy taken for writing: the handle is uploaded again at its next use.
    BYTE* Lock(UINT offset = 0, DWORD flags = 0);
    void Unlock() {}
    void MarkModified();
    // Bytes to upload from the start of the copy (0: all); reset by MarkModified.
    void SetUsedSize(UINT bytes) { m_usedSize = bytes < m_byteSize ? bytes : 0; }
    UINT GetUsedSize() const { return m_usedSize; }

    Kind GetKind() const { return m_kind; }
    UINT GetElementSize() const { return m_elementSize; }
    UINT GetElementCount() const { return m_elementCount; }
    DWORD GetFormat() const { return m_format; }
    DWORD GetUsage() const { return m_usage; }
    D3DPOOL GetPool() const { return m_pool; }
    bool IsDedicated() const { return m_dedicated; }
    bool IsPlaced() const { return m_placed; }
    const std::string& GetName() const { return m_name; }

private:
    template <class, class, unsigned, unsigned>
    friend class CBufferManager;
    struct AlignedFree {
        void operator()(BYTE* p) const;
    };

    Kind m_kind;
    std::unique_ptr<BYTE[], AlignedFree> m_pData;  // 16-byte aligned, zero-filled at creation
    UINT m_byteSize;
    CDeviceObject* m_pManager;
    std::weak_ptr<CBufferRecord> m_record;
    IDirect3DResource9* m_pBuffer = nullptr;  // not owned: the record holds it
    UINT m_offset = 0;
    bool m_placed = false;
    UINT m_usedSize = 0;
    bool m_dedicated;
    DWORD m_format;
    DWORD m_usage;
    D3DPOOL m_pool;
    UINT m_elementSize;
    UINT m_elementCount;
    std::string m_name;
};
