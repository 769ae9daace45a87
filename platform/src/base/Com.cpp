#include "platform/win32/Com.h"

#include "base/ComClasses.h"
#include "platform/DirectShow.h"
#include "platform/Wmi.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID GUID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {
thread_local int t_comInits = 0;
}  // namespace

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) { return t_comInits++ == 0 ? S_OK : S_FALSE; }
HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }
void WINAPI CoUninitialize(void) {
    if (t_comInits > 0) --t_comInits;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return E_INVALIDARG;
    if (clsid == CLSID_FilterGraph) return platform::CreateFilterGraph(iid, object);
    if (clsid == CLSID_WbemLocator) return platform::CreateWbemLocator(iid, object);
    return REGDB_E_CLASSNOTREG;
}
