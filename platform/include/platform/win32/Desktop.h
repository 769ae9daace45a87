#pragma once
// The desktop as the virtual display set describes it: display devices and their monitors,
// current display settings, monitor handles and system metrics; plus the window calls around it
// (frame sizes, cursors, layered windows, redraws, the time of the last input).
#include "platform/win32/Resources.h"
#include "platform/win32/Types.h"

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;

#define DISPLAY_DEVICE_ATTACHED_TO_DESKTOP 0x00000001
#define DISPLAY_DEVICE_MULTI_DRIVER 0x00000002
#define DISPLAY_DEVICE_PRIMARY_DEVICE 0x00000004
#define DISPLAY_DEVICE_MIRRORING_DRIVER 0x00000008
#define DISPLAY_DEVICE_VGA_COMPATIBLE 0x00000010
#define DISPLAY_DEVICE_REMOVABLE 0x00000020
// Monitor state flags.
#define DISPLAY_DEVICE_ACTIVE 0x00000001
#define DISPLAY_DEVICE_ATTACHED 0x00000002

typedef struct _DISPLAY_DEVICEA {
    DWORD cb;
    CHAR DeviceName[32];
    CHAR DeviceString[128];
    DWORD StateFlags;
    CHAR DeviceID[128];
    CHAR DeviceKey[128];
} DISPLAY_DEVICEA, *PDISPLAY_DEVICEA, *LPDISPLAY_DEVICEA;

#define CCHDEVICENAME 32
#define CCHFORMNAME 32
#define DM_POSITION 0x00000020L
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L
#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
#define ENUM_REGISTRY_SETTINGS ((DWORD)-2)

typedef struct _devicemodeA {
    BYTE dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    union {
        struct {
            short dmOrientation;
            short dmPaperSize;
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        };
        struct {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    BYTE dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
} DEVMODEA, *PDEVMODEA, *LPDEVMODEA;

// Display devices are "\\.\DISPLAYn" (n from 1, in the order of the display set), each with one
// monitor "\\.\DISPLAYn\Monitor0"; with a device name, lists that device's monitors.
BOOL WINAPI EnumDisplayDevicesA(LPCSTR device, DWORD deviceNumber, PDISPLAY_DEVICEA displayDevice, DWORD flags);
// ENUM_CURRENT_SETTINGS / ENUM_REGISTRY_SETTINGS give the desktop mode; 0, 1, ... list the modes.
BOOL WINAPI EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNumber, DEVMODEA* devMode);

#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

typedef struct tagMONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

typedef struct tagMONITORINFOEXA {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
    CHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXA, *LPMONITORINFOEXA;

// The monitor that the rectangle overlaps most.
HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags);
HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags);
// Accepts MONITORINFO and MONITORINFOEXA (told apart by cbSize).
BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_SAMEDISPLAYFORMAT 81
#define SM_SERVERR2 89
#define SM_REMOTESESSION 0x1000
int WINAPI GetSystemMetrics(int index);

#define SWP_NOSENDCHANGING 0x0400

// Window frames: a caption, a sizing frame or a dialog frame widen the client rectangle.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
// Minimises (does not destroy) the window.
BOOL WINAPI CloseWindow(HWND hwnd);
BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect);
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_FRAME 0x0400
BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* update, void* region, UINT flags);

#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002
// Needs a window with WS_EX_LAYERED.
BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);

#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define ICON_SMALL 0
#define ICON_BIG 1
// WM_SETICON's lParam becomes the window's icon of that size and WM_GETICON answers it; the window
// does not own it. A view shows the big one as the window's icon.
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
// Cursors and icons are handles only: nothing is drawn.
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
#define IMAGE_ICON 1
#define LR_DEFAULTCOLOR 0x0000
// IMAGE_ICON only: the module's image nearest cx (0: the system's icon size), scaled to cx by cy
// when they differ; null without such a resource.
HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
HCURSOR WINAPI SetCursor(HCURSOR cursor);
HCURSOR WINAPI GetCursor(void);
// The display counter: the cursor shows while it is 0 or more.
int WINAPI ShowCursor(BOOL show);

#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
HGDIOBJ WINAPI GetStockObject(int object);

typedef struct tagLASTINPUTINFO {
    UINT cbSize;
    DWORD dwTime;
} LASTINPUTINFO, *PLASTINPUTINFO;
// The tick count of the last keyboard or mouse message any window of this process received
// (the process start when there was none).
BOOL WINAPI GetLastInputInfo(PLASTINPUTINFO info);

// Desktop composition: on until switched off (DwmEnableComposition, or a test). dwmapi's
// unnamed composition switch does not exist here: LoadLibraryA("dwmapi.dll") fails.
HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled);
#define DWM_EC_DISABLECOMPOSITION 0
#define DWM_EC_ENABLECOMPOSITION 1
HRESULT WINAPI DwmEnableComposition(UINT action);

// System colours: the platform's own model, never the user's real desktop.
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
DWORD WINAPI GetSysColor(int index);
BOOL WINAPI SetSysColors(int count, const INT* elements, const COLORREF* values);
