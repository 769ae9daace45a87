/*
 * Packs many small vertex or index buffers into fewer Direct3D ones. Create hands out a handle and
 * enters it in a record of the same format, usage and pool, without making a device buffer;
 * UpdateManagedBuffers later makes or grows the record's buffer, copies the handles' own data into
 * it and tells each handle its buffer and offset. Records hold the handles weakly, so listing a
 * handle does not keep it alive, and the space of a dead one is reclaimed during an upload.
 * Because the handles keep their data, a buffer released by OnLostDevice can be rebuilt by a later
 * update.
 */
#include "Engine/BufferManager.h"

#include <algorithm>
#include <cstring>

#include "Engine/StateManager.h"
#include "Utils/Log.h"

namespace {

// What differs between the vertex and the index kind.
template <class TBuffer>
struct BufferKind;

template <>
struct BufferKind<IDirect3DVertexBuffer9*> {
    static constexpr const char* kUpdateName =
        "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
        "UpdateManagedBuffers";
    static constexpr CManagedBuffer::Kind kKind = CManagedBuffer::kVertex;
    static UINT ElementSize(DWORD fvf) { return D3DXGetFVFVertexSize(fvf); }
    static HRESULT Create(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer) {
        return GetStateManager()->CreateVertexBuffer(length, usage, fvf, pool, buffer);
    }
    static void Subtract(UINT bytes) { GetStateManager()->SubtractVideoMemory(bytes); }
};

template <>
struct BufferKind<IDirect3DIndexBuffer9*> {
    static constexpr const char* kUpdateName =
        "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
        "UpdateManagedBuffers";
    static constexpr CManagedBuffer::Kind kKind = CManagedBuffer::kIndex;
    static UINT ElementSize(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }
    static HRESULT Create(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer) {
        return GetStateManager()->CreateIndexBuffer(length, usage, format, pool, buffer);
    }
    static void Subtract(UINT bytes) { GetStateManager()->SubtractIndexMemory(bytes); }
};

}  // namespace

template <class TBuffer, class TFormat, unsigned Limit, unsigned Granularity>
std::shared_ptr<CManagedBuffer> CBufferManager<TBuffer, TFormat, Limit, Granularity>::Create(
    UINT byteSize, TFormat format, DWORD usage, D3DPOOL pool, bool dedicated, const std::string& name) {
    using Kind = BufferKind<TBuffer>;
    // Without stream offsets no two handles may share a buffer.
    if (!(GetStateManager()->GetDeviceCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)) dedicated = true;

    auto handle = std::make_shared<CManagedBuffer>(Kind::kKind, byteSize, DWORD(format), usage, pool, dedicated,
                                                   Kind::ElementSize(format), this, name);
    if (!dedicated) {
        // First fit: the handle joins the first shared record with equal format, usage and pool
        // that has room. For indices, 990,000 elements plus 20,000 exceed the limit of 1,000,000,
        // so the search goes on and may end in a new record.
        for (const std::shared_ptr<TBufferInfo>& record : m_records) {
            if (record->m_dedicated || record->m_format != format || record->m_usage != usage || record->m_pool != pool)
                continue;
            // In 64 bits: the vertex limit is the whole 32-bit range.
            if (UINT64(record->m_totalElements) + handle->m_elementCount > UINT64(Limit)) continue;
            record->m_required += byteSize;
            record->m_totalElements += handle->m_elementCount;
            record->m_members.push_back(handle);
            record->m_upToDate = false;
            handle->m_record = record;
            return handle;
        }
    }
    auto record = std::make_shared<TBufferInfo>();
    record->m_required = byteSize;
    record->m_usage = usage;
    record->m_pool = pool;
    record->m_format = format;
    record->m_dedicated = dedicated;
    record->m_elementSize = handle->m_elementSize;
    record->m_totalElements = handle->m_elementCount;
    record->m_members.push_back(handle);
    m_records.push_back(record);
    handle->m_record = record;
    return handle;
}

template <class TBuffer, class TFormat, unsigned Limit, unsigned Granularity>
void CBufferManager<TBuffer, TFormat, Limit, Granularity>::OnLostDevice() {
    // Buffers in the default pool must be gone before a lost device can be reset. With m_allocated
    // back at 0, the next update creates a new buffer and writes all living members into it.
    for (const std::shared_ptr<TBufferInfo>& record : m_records) {
        record->ReleaseBuffer();
        record->m_upToDate = false;
    }
}

template <class TBuffer, class TFormat, unsigned Limit, unsigned Granularity>
CBufferManager<TBuffer, TFormat, Limit, Granularity>::TBufferInfo::~TBufferInfo() {
    ForgetBuffer();
    SAFE_RELEASE(m_pBuffer);
}

// Members must never keep a buffer that is released: they become unplaced and ask again.
template <class TBuffer, class TFormat, unsigned Limit, unsigned Granularity>
void CBufferManager<TBuffer, TFormat, Limit, Granularity>::TBufferInfo::ForgetBuffer() {
    // A null m_pBuffer means the member has no place at all; m_placed false beside a valid pointer
    // means its place stands but its bytes must be uploaded again. UpdateManagedBuffers treats the
    // two differently.
    for (const std::weak_ptr<CManagedBuffer>& weak : m_members) {
        if (std::shared_ptr<CManagedBuffer> member = weak.lock()) {
            member->m_placed = false;
            member->m_pBuffer = nullptr;
        }
    }
}

// Gives the buffer's size back to the tallies and releases it.
template <class TBuffer, class TFormat, unsigned Limit, unsigned Granularity>
void CBufferManager<TBuffer, TFormat, Limit, Granularity>::TBufferInfo::ReleaseBuffer() {
    BufferKind<TBuffer>::Subtract(m_allocated);
    m_allocated = 0;
    if (m_pBuffer) ForgetBuffer();
    SAFE_RELEASE(m_pBuffer);
}

// Brings the device buffer in line with the members: allocate if it is too small, choose the byte
// range to rewrite, copy, then recount if dead handles were dropped. Members sit one after another
// in list order, so an offset is the sum of the m_byteSize values before it.
template <class TBuffer, class TFormat, unsigned Limit, unsigned Granularity>
void CBufferManager<TBuffer, TFormat, Limit, Granularity>::TBufferInfo::UpdateManagedBuffers() {
    using Kind = BufferKind<TBuffer>;
    if (m_members.empty()) {
        ReleaseBuffer();
        m_required = 0;
        m_totalElements = 0;
        return;
    }

    bool grown = false;
    if (m_required > m_allocated) {
        // The old buffer goes first, so the record does not hold two at once. Its contents are not
        // needed, as a grown buffer is filled from the members' copies.
        ReleaseBuffer();
        // Always larger than required, by at most one step.
        const UINT unit = (m_elementSize ? m_elementSize : 1) * Granularity;
        // For 16-bit indices a unit is 2 * 40000 = 80000 bytes: 12 bytes required give 80000,
        // exactly 80000 give 160000. The spare room lets later handles join without a
        // reallocation. An element size of 0 counts as 1, which keeps the division valid.
        const UINT size = (m_required / unit + 1) * unit;
        TBuffer buffer = nullptr;
        const HRESULT hr = Kind::Create(size, m_usage, m_format, m_pool, &buffer);
        if (FAILED(hr) || !buffer) {
            LogMessage(GetMainLog(), "FAILED to create buffer: %s (%s)\n", Kind::kUpdateName, DXGetErrorStringA(hr));
        } else {
            m_pBuffer = buffer;
            m_allocated = size;
            ++m_made;
            grown = true;
        }
    }

    if (m_pBuffer) {
        const bool dynamic = (m_usage & D3DUSAGE_DYNAMIC) != 0;
        const DWORD flags = dynamic ? D3DLOCK_DISCARD : 0;

        // The byte range to lock and the members [first, last) to write into it.
        UINT start = 0, end = m_required;
        size_t first = 0, last = m_members.size();
        // D3DLOCK_DISCARD gives up the whole old content, so a dynamic buffer has to be rewritten
        // in full.
        bool full = grown || dynamic;
        // Find one range that covers the changed members. With members of 100, 200 and 300 bytes,
        // where only the second changed and uses 50 bytes, start is 100, end 150, first 1 and last
        // 2. If the third was never placed, end becomes 600 and last 3.
        if (!full) {
            bool found = false;
            end = 0;
            UINT r = 0;
            for (size_t i = 0; i < m_members.size(); ++i) {
                std::shared_ptr<CManagedBuffer> member = m_members[i].lock();
                if (!member) {  // a gone member moves every later one
                    full = true;
                    break;
                }
                if (!member->m_pBuffer) {  // never placed: everything from here on
                    if (!found) {
                        start = r;
                        first = i;
                        found = true;
                    }
                    end = m_required;
                    last = m_members.size();
                    break;
                }
                if (!member->m_placed) {
                    if (!found) {
                        start = r;
                        first = i;
                        found = true;
                    }
                    end = r + (member->m_usedSize ? member->m_usedSize : member->m_byteSize);
                    last = i + 1;
                }
                r += member->m_byteSize;
            }
            if (full) {
                start = 0;
                end = m_required;
                first = 0;
                last = m_members.size();
            } else if (!found) {
                m_upToDate = true;  // nothing to upload
                return;
            }
        }

        void* locked = nullptr;
        if (SUCCEEDED(m_pBuffer->Lock(start, end - start, &locked, flags)) && locked) {
            auto* bytes = static_cast<BYTE*>(locked);
            bool changed = false;
            UINT p = 0;
            for (size_t i = first; i < last && i < m_members.size();) {
                std::shared_ptr<CManagedBuffer> member = m_members[i].lock();
                if (!member) {
                    m_members.erase(m_members.begin() + ptrdiff_t(i));
                    --last;
                    changed = true;
                    continue;
                }
                // Offsets advance by the full m_byteSize even when fewer bytes are used, which
                // keeps a member's place fixed while its used size varies. A dropped member closes
                // its gap, because p does not advance for it.
                member->m_offset = start + p;
                member->m_pBuffer = m_pBuffer;
                const UINT used = member->m_usedSize ? member->m_usedSize : member->m_byteSize;
                // The range was sized from these copies; never write past it.
                if (p <= end - start) std::memcpy(bytes + p, member->m_pData.get(), std::min(used, end - start - p));
                member->m_placed = true;
                p += member->m_byteSize;
                ++i;
            }
            m_pBuffer->Unlock();
            // The dead members' bytes and elements leave the totals here, making room under Limit
            // for new handles. The device buffer itself keeps its size.
            if (changed) {
                m_required = 0;
                m_totalElements = 0;
                for (const std::weak_ptr<CManagedBuffer>& weak : m_members) {
                    if (std::shared_ptr<CManagedBuffer> member = weak.lock()) {
                        m_required += member->m_byteSize;
                        m_totalElements += member->m_elementCount;
                    }
                }
            }
        }
    }
    m_upToDate = true;
}

// The template bodies live in this source file, so other files can link only against the two kinds
// instantiated here.
template class CBufferManager<IDirect3DVertexBuffer9*, DWORD, 4294967295u, 5000>;
template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;

CVertexBufferManager* GetVertexBufferManager() { return &ProcessWide<CVertexBufferManager>::Get(); }
CIndexBufferManager* GetIndexBufferManager() { return &ProcessWide<CIndexBufferManager>::Get(); }
