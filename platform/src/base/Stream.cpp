// IStream over a global memory block.
#include <algorithm>
#include <cstring>

#include "platform/win32/Errors.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Ole.h"

const IID IID_ISequentialStream = {0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
const IID IID_IStream = {0x0000000c, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Holds a position and a handle, no pointer: the block is locked just for each copy and its size
// is asked anew in every call.
class HGlobalStream : public platform::ComObject<IStream> {
public:
    // With freeOnRelease the stream owns the block and frees it when destroyed; otherwise the
    // caller must free it, after the last use of the stream.
    HGlobalStream(HGLOBAL memory, bool freeOnRelease) : m_memory(memory), m_free(freeOnRelease) {}
    ~HGlobalStream() override {
        if (m_free) GlobalFree(m_memory);
    }
    HGLOBAL Memory() const { return m_memory; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG bytes, ULONG* read) override {
        if (!buffer) return STG_E_INVALIDFUNCTION;
        const ULONGLONG size = GlobalSize(m_memory);
        // With 10 bytes in the block, position 8 and 5 asked, n is 2 and the answer S_FALSE. A
        // position past the end gives 0 instead of a wrapped unsigned difference.
        const ULONG n = ULONG(std::min<ULONGLONG>(bytes, m_position < size ? size - m_position : 0));
        if (n) {
            const auto* data = static_cast<const BYTE*>(GlobalLock(m_memory));
            std::memcpy(buffer, data + m_position, n);
            GlobalUnlock(m_memory);
        }
        m_position += n;
        if (read) *read = n;
        return n == bytes ? S_OK : S_FALSE;
    }

    // The block does not grow here: a write past its end fails.
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG bytes, ULONG* written) override {
        if (!buffer) return STG_E_INVALIDFUNCTION;
        const ULONGLONG size = GlobalSize(m_memory);
        // All or nothing: at position 8 of 10, writing 3 bytes fails, copies nothing and leaves
        // the position alone.
        if (m_position + bytes > size) return STG_E_MEDIUMFULL;
        auto* data = static_cast<BYTE*>(GlobalLock(m_memory));
        std::memcpy(data + m_position, buffer, bytes);
        GlobalUnlock(m_memory);
        m_position += bytes;
        if (written) *written = bytes;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LONGLONG move, DWORD origin, ULONGLONG* position) override {
        // An unknown origin becomes -1 and is refused below, as is a target before the start. A
        // target past the end is accepted; reads there return no bytes.
        const LONGLONG base = origin == STREAM_SEEK_SET ? 0
                              : origin == STREAM_SEEK_CUR ? LONGLONG(m_position)
                              : origin == STREAM_SEEK_END ? LONGLONG(GlobalSize(m_memory))
                                                          : -1;
        if (base < 0 || base + move < 0) return STG_E_INVALIDFUNCTION;
        m_position = ULONGLONG(base + move);
        if (position) *position = m_position;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetSize(ULONGLONG size) override {
        // The size cannot change, so asking for the present one is the single request that
        // succeeds.
        return size == GlobalSize(m_memory) ? S_OK : STG_E_MEDIUMFULL;
    }

private:
    HGLOBAL m_memory;
    bool m_free;
    ULONGLONG m_position = 0;
};

}  // namespace

HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM* stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    if (!memory) {
        // The stream needs a handle from the start; GetHGlobalFromStream hands out this one too.
        memory = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!memory) return E_OUTOFMEMORY;
    }
    *stream = new HGlobalStream(memory, deleteOnRelease != FALSE);
    return S_OK;
}

HRESULT WINAPI GetHGlobalFromStream(LPSTREAM stream, HGLOBAL* memory) {
    // The cast gives null for a null stream or another IStream implementation, and both end as
    // E_INVALIDARG.
    auto* own = dynamic_cast<HGlobalStream*>(stream);
    if (!own || !memory) return E_INVALIDARG;
    *memory = own->Memory();
    return S_OK;
}
