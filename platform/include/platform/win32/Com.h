#pragma once
// COM-style objects: IUnknown and a reference-counting helper for our own implementations.
#include <atomic>

#include "platform/win32/Errors.h"
#include "platform/win32/Types.h"

#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
#define THIS_
#define THIS void

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
    virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

extern const IID IID_IUnknown;
extern const GUID GUID_NULL;

// COM start-up per thread: S_OK the first time, S_FALSE when already started; every successful
// call is balanced by CoUninitialize.
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
HRESULT WINAPI CoInitialize(LPVOID reserved);
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
void WINAPI CoUninitialize(void);

// Process-wide COM security: accepted once (S_OK), later calls get RPC_E_TOO_LATE. Nothing here
// checks callers, so the levels are only kept.
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_CALL 3
#define RPC_C_IMP_LEVEL_IMPERSONATE 3
#define EOAC_NONE 0
#define RPC_E_TOO_LATE ((HRESULT)0x80010119)
HRESULT WINAPI CoInitializeSecurity(void* securityDescriptor, LONG authenticationServiceCount,
                                    void* authenticationServices, void* reserved1, DWORD authenticationLevel,
                                    DWORD impersonationLevel, void* authenticationList, DWORD capabilities,
                                    void* reserved3);

// The classes this layer provides: CLSID_FilterGraph (DirectShow.h) and CLSID_WbemLocator
// (Wmi.h); anything else gives REGDB_E_CLASSNOTREG. No aggregation.
#define CLSCTX_INPROC_SERVER 0x1
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);

// A random (version 4) GUID.
HRESULT WINAPI CoCreateGuid(GUID* guid);

#define SAFE_RELEASE(p)     \
    do {                    \
        if (p) {            \
            (p)->Release(); \
            (p) = nullptr;  \
        }                   \
    } while (0)

namespace platform {

// Reference count for an implementation of a COM interface; the object deletes itself at zero.
template <class Interface>
class ComObject : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    ULONG RefCount() const { return m_refs; }

protected:
    std::atomic<ULONG> m_refs{1};
};

}  // namespace platform
