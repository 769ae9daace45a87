#pragma once
// DirectInput 8, as far as the engine reads the mouse: the system mouse's relative motion (x, y
// and wheel since the previous read) and its four buttons, in the predefined mouse data format.
// The motion comes from the process's one mouse (platform/win32/Mouse.h), which shown desktop
// windows feed; headless only the test hooks move it. Nothing runs in the background.
#include "platform/Win32.h"

#define DIRECTINPUT_VERSION 0x0800

#define DI_OK S_OK
#define DI_NOEFFECT S_FALSE
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_NOAGGREGATION ((HRESULT)0x80040110)
#define DIERR_DEVICENOTREG REGDB_E_CLASSNOTREG
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000C)
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015)
#define DIERR_INPUTLOST ((HRESULT)0x8007001E)
#define DIERR_ACQUIRED ((HRESULT)0x800700AA)
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047E)
#define DIERR_BETADIRECTINPUTVERSION ((HRESULT)0x80070481)

// Cooperative levels: one of exclusive and non-exclusive, one of foreground and background.
#define DISCL_EXCLUSIVE 0x00000001
#define DISCL_NONEXCLUSIVE 0x00000002
#define DISCL_FOREGROUND 0x00000004
#define DISCL_BACKGROUND 0x00000008
#define DISCL_NOWINKEY 0x00000010

extern const IID IID_IDirectInput8A;
extern const GUID GUID_SysMouse;
extern const GUID GUID_XAxis;
extern const GUID GUID_YAxis;
extern const GUID GUID_ZAxis;
extern const GUID GUID_Button;

typedef struct _DIMOUSESTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
} DIMOUSESTATE, *LPDIMOUSESTATE;

typedef struct _DIOBJECTDATAFORMAT {
    const GUID* pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
} DIOBJECTDATAFORMAT, *LPDIOBJECTDATAFORMAT;
typedef const DIOBJECTDATAFORMAT* LPCDIOBJECTDATAFORMAT;

#define DIDF_ABSAXIS 0x00000001
#define DIDF_RELAXIS 0x00000002

typedef struct _DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    LPDIOBJECTDATAFORMAT rgodf;
} DIDATAFORMAT, *LPDIDATAFORMAT;
typedef const DIDATAFORMAT* LPCDIDATAFORMAT;

// The predefined mouse format: three relative axes and four buttons, a DIMOUSESTATE.
extern const DIDATAFORMAT c_dfDIMouse;

struct IDirectInputDevice8A : IUnknown {
    // DIERR_INVALIDPARAM before a data format is set; DI_NOEFFECT when already acquired.
    STDMETHOD(Acquire)() PURE;
    STDMETHOD(Unacquire)() PURE;
    // The motion since the previous read (or since Acquire); DIERR_NOTACQUIRED when not acquired.
    STDMETHOD(GetDeviceState)(DWORD size, LPVOID data) PURE;
    // Only the mouse formats (a 16-byte DIMOUSESTATE); DIERR_ACQUIRED while acquired.
    STDMETHOD(SetDataFormat)(LPCDIDATAFORMAT format) PURE;
    STDMETHOD(SetCooperativeLevel)(HWND hwnd, DWORD flags) PURE;
};
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8A;

struct IDirectInput8A : IUnknown {
    // GUID_SysMouse only; other devices are DIERR_DEVICENOTREG.
    STDMETHOD(CreateDevice)(REFGUID device, LPDIRECTINPUTDEVICE8A* out, LPUNKNOWN outer) PURE;
};
typedef IDirectInput8A* LPDIRECTINPUT8A;

// Version 0x0800 and IID_IDirectInput8A only.
HRESULT WINAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer);
