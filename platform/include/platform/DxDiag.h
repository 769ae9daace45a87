#pragma once
// The diagnostics provider as far as the engine asks it: a tree of named containers with named
// properties. The root holds "DxDiag_DisplayDevices", whose children "0", "1", ... are the display
// devices of the virtual display set that drive a desktop, in order, each with "szKeyDeviceID"
// ("Enum\" followed by the display device's PnP ID), "szDeviceName" ("\\.\DISPLAYn"),
// "szDescription" and "szDisplayMemoryEnglish" (the adapter's memory as "<MiB> MB"), all texts.
// CoCreateInstance (platform/win32/Com.h) makes CLSID_DxDiagProvider.
#include "platform/Wmi.h"

#define DXDIAG_DX9_SDK_VERSION 111
#define DXDIAG_E_INSUFFICIENT_BUFFER MAKE_HRESULT(1, 0x007, 0x007A)
#ifndef CO_E_NOTINITIALIZED
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#endif

typedef struct _DXDIAG_INIT_PARAMS {
    DWORD dwSize;
    DWORD dwDxDiagHeaderVersion;
    BOOL bAllowWHQLChecks;
    LPVOID pReserved;
} DXDIAG_INIT_PARAMS;

struct IDxDiagContainer : public IUnknown {
    STDMETHOD(GetNumberOfChildContainers)(DWORD* count) PURE;
    // The name of child `index` into a buffer of `length` characters, its zero included.
    STDMETHOD(EnumChildContainerNames)(DWORD index, LPWSTR name, DWORD length) PURE;
    STDMETHOD(GetChildContainer)(LPCWSTR name, IDxDiagContainer** child) PURE;
    STDMETHOD(GetNumberOfProps)(DWORD* count) PURE;
    STDMETHOD(EnumPropNames)(DWORD index, LPWSTR name, DWORD length) PURE;
    // E_INVALIDARG for a name the container does not hold.
    STDMETHOD(GetProp)(LPCWSTR name, VARIANT* value) PURE;
};

struct IDxDiagProvider : public IUnknown {
    // Once, before the root: dwSize and the header version must be the ones above.
    STDMETHOD(Initialize)(DXDIAG_INIT_PARAMS* parameters) PURE;
    STDMETHOD(GetRootContainer)(IDxDiagContainer** root) PURE;
};

extern const CLSID CLSID_DxDiagProvider;
extern const IID IID_IDxDiagProvider;
extern const IID IID_IDxDiagContainer;
