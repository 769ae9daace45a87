/*
 * Implements the COM runtime calls for a fixed set of classes: CoCreateInstance compares the class
 * id and hands over to the matching factory. Initialization is just a count per thread, which
 * CoCreateInstance doesn't check. CoCreateGuid makes random identifiers from the kernel's
 * generator.
 */
#include "platform/win32/Com.h"

#include <sys/random.h>

#include "base/ComClasses.h"
#include "platform/DirectShow.h"
#include "platform/DxDiag.h"
#include "platform/Wmi.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID GUID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {
thread_local int t_comInits = 0;
}  // namespace

// S_FALSE is a success code as well: repeated calls raise the count and need their own
// CoUninitialize.
HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) { return t_comInits++ == 0 ? S_OK : S_FALSE; }
HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }
void WINAPI CoUninitialize(void) {
    if (t_comInits > 0) --t_comInits;
}

HRESULT WINAPI CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) {
    // The exchange lets one caller get S_OK, even when several threads arrive together.
    static std::atomic<bool> s_set{false};
    return s_set.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Aggregation isn't supported. The output is already null here, so later failures don't leave
    // a stale pointer.
    if (outer) return E_INVALIDARG;
    if (clsid == CLSID_FilterGraph) return platform::CreateFilterGraph(iid, object);
    if (clsid == CLSID_WbemLocator) return platform::CreateWbemLocator(iid, object);
    if (clsid == CLSID_DxDiagProvider) return platform::CreateDiagnosticsProvider(iid, object);
    return REGDB_E_CLASSNOTREG;
}

HRESULT WINAPI CoCreateGuid(GUID* guid) {
    if (!guid) return E_INVALIDARG;
    BYTE bytes[16];
    // getrandom may deliver fewer bytes than asked, so the loop fills the rest. On failure guid
    // stays untouched.
    for (size_t got = 0; got < sizeof bytes;) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return E_FAIL;
        got += size_t(n);
    }
    guid->Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    guid->Data2 = WORD(bytes[4] << 8 | bytes[5]);
    // Version 4 (random) in the top nibble of Data3, the RFC 4122 variant in Data4[0].
    guid->Data3 = WORD(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]);
    // Keeps six random bits: 0xFF becomes 0xBF and 0x00 becomes 0x80.
    guid->Data4[0] = BYTE((bytes[8] & 0x3F) | 0x80);
    for (int i = 1; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
    return S_OK;
}
