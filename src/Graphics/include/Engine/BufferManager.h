#pragma once
// The shared vertex and index buffer managers. Handles with equal format, usage and pool share one
// Direct3D buffer, placed one after another, when the device binds streams at offsets; the buffer
// is made lazily, grows in steps of Granularity elements, is uploaded from the handles' memory
// copies and made again after a device reset.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Engine/DeviceObject.h"
#include "Engine/ManagedBuffer.h"

template <class TBuffer, class TFormat, unsigned Limit, unsigned Granularity>
class CBufferManager : public CDeviceObject {
public:
    static constexpr bool kVertex = std::is_same_v<TBuffer, IDirect3DVertexBuffer9*>;

    // One shared Direct3D buffer and the handles placed in it.
    struct TBufferInfo : CBufferRecord {
        ~TBufferInfo() override;
        void UpdateManagedBuffers() override;
        void ReleaseBuffer();
        void ForgetBuffer();

        UINT m_required = 0;   // sum of the members' copy sizes
        UINT m_allocated = 0;  // size of the Direct3D buffer, 0 without one
        unsigned m_made = 0;   // Direct3D buffers made for the record so far (each one zero-filled)
        DWORD m_usage = 0;
        D3DPOOL m_pool = D3DPOOL_DEFAULT;
        TFormat m_format{};
        bool m_dedicated = false;
        TBuffer m_pBuffer = nullptr;  // owned
        UINT m_elementSize = 0;
        UINT m_totalElements = 0;
        std::vector<std::weak_ptr<CManagedBuffer>> m_members;  // in joining order
    };

    CBufferManager() = default;
    ~CBufferManager() override = default;

    // Never fails: the Direct3D buffer is made at the handle's first use.
    std::shared_ptr<CManagedBuffer> CreateVertexBuffer(UINT byteSize, DWORD fvf, DWORD usage, D3DPOOL pool,
                                                       bool dedicated, const std::string& name)
        requires kVertex
    {
        // The casts keep the body valid in the other instantiation, whose explicit instantiation
        // clang still compiles although the constraint excludes the member.
        return Create(byteSize, static_cast<TFormat>(fvf), usage, pool, dedicated, name);
    }
    std::shared_ptr<CManagedBuffer> CreateIndexBuffer(UINT byteSize, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                                                      bool dedicated, const std::string& name)
        requires(!kVertex)
    {
        return Create(byteSize, static_cast<TFormat>(format), usage, pool, dedicated, name);
    }

    void OnLostDevice() override;

    // The records in creation order (never removed).
    const std::vector<std::shared_ptr<TBufferInfo>>& GetRecords() const { return m_records; }

private:
    std::shared_ptr<CManagedBuffer> Create(UINT byteSize, TFormat format, DWORD usage, D3DPOOL pool, bool dedicated,
                                           const std::string& name);

    std::vector<std::shared_ptr<TBufferInfo>> m_records;
};

using CVertexBufferManager = CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000>;
using CIndexBufferManager = CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;

extern template class CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000>;
extern template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;

// The two process-wide managers, created on first use.
CVertexBufferManager* GetVertexBufferManager();
CIndexBufferManager* GetIndexBufferManager();
