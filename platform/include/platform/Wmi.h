#pragma once
// The system management service as far as the engine asks it: the instances of
// "Win32_VideoController" in "\\.\root\cimv2", one per display device of the virtual display set
// that is not a mirror, with "PNPDeviceID" (the display device's ID followed by an instance path),
// "AdapterRAM" (bytes, at most 4 GiB - 1), "Name" and "DeviceID"; and the instances of
// "WmiMonitorID" in "ROOT\WMI", one per named monitor of the display set, with "InstanceName"
// (the monitor's hardware id followed by an instance path), "UserFriendlyName" (one number per
// character) and "UserFriendlyNameLength". Plus the COM pieces it needs.
#include "platform/Win32.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* BSTR;
BSTR WINAPI SysAllocString(const OLECHAR* text);
void WINAPI SysFreeString(BSTR text);
UINT WINAPI SysStringLen(BSTR text);

typedef unsigned short VARTYPE;
#define VT_EMPTY 0
#define VT_NULL 1
#define VT_I4 3
#define VT_BSTR 8
#define VT_UI4 19
#define VT_ARRAY 0x2000
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)

// One-dimensional arrays of fixed-size elements.
typedef struct tagSAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;
typedef struct tagSAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;
HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound);
HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound);
// Copies the element at *indices into out (cbElements bytes).
HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* out);
HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* array);

typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        LONG lVal;
        ULONG ulVal;
        UINT uintVal;
        LONGLONG llVal;
        BSTR bstrVal;
        SAFEARRAY* parray;
    };
} VARIANT;
void WINAPI VariantInit(VARIANT* value);
HRESULT WINAPI VariantClear(VARIANT* value);

// CoCreateInstance (platform/win32/Com.h) makes CLSID_WbemLocator.

#define RPC_C_AUTHN_WINNT 10
#define RPC_C_AUTHZ_NONE 0
// An export of "ole32.dll" (GetProcAddress finds it by name).
HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD authentication, DWORD authorisation, OLECHAR* principal,
                                 DWORD level, DWORD impersonation, void* identity, DWORD capabilities);
typedef HRESULT(WINAPI* LPCOSETPROXYBLANKET)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD);

#define WBEM_S_NO_ERROR 0
#define WBEM_S_FALSE 1
#define WBEM_S_TIMEDOUT 0x40004
#define WBEM_E_NOT_FOUND ((HRESULT)0x80041002)
#define WBEM_E_INVALID_PARAMETER ((HRESULT)0x80041008)
#define WBEM_E_INVALID_NAMESPACE ((HRESULT)0x8004100E)
#define WBEM_E_INVALID_CLASS ((HRESULT)0x80041010)
#define WBEM_FLAG_FORWARD_ONLY 0x20
#define WBEM_FLAG_RETURN_IMMEDIATELY 0x10
#define WBEM_INFINITE 0xFFFFFFFF

struct IWbemClassObject : public IUnknown {
    STDMETHOD(Get)(LPCWSTR name, LONG flags, VARIANT* value, LONG* type, LONG* flavor) PURE;
};
struct IEnumWbemClassObject : public IUnknown {
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Next)(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) PURE;
};
struct IWbemServices : public IUnknown {
    STDMETHOD(CreateInstanceEnum)(const BSTR className, LONG flags, void* context, IEnumWbemClassObject** instances) PURE;
    // Only "SELECT * FROM <class>" in "WQL".
    STDMETHOD(ExecQuery)(const BSTR language, const BSTR query, LONG flags, void* context,
                         IEnumWbemClassObject** instances) PURE;
};
struct IWbemLocator : public IUnknown {
    STDMETHOD(ConnectServer)(const BSTR nameSpace, const BSTR user, const BSTR password, const BSTR locale,
                             LONG securityFlags, const BSTR authority, void* context, IWbemServices** services) PURE;
};
extern const CLSID CLSID_WbemLocator;
extern const IID IID_IWbemLocator;
