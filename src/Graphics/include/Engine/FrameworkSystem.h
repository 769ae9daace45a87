#pragma once
// Framework utilities that ask the system: the device ID and the video memory of the adapter that
// drives a monitor, and a device cursor made from a Windows icon.
#include "platform/Direct3D9.h"

// The PnP device ID of the monitor's display adapter (DirectDraw's driver of that monitor, matched
// to its display device), in at most 512 wide characters. E_FAIL when no adapter drives it.
HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR* deviceId /* 512 */);
// The memory in bytes of the video controller the system management service lists for that
// adapter; 0 and E_FAIL when none matches.
HRESULT GetVideoMemoryFromWMI(HMONITOR monitor, DWORD* bytes);
// The same through the diagnostics provider: the display device whose key holds the adapter's
// device ID, its memory text read as a whole number of MiB (4 GiB and more read as 4 GiB - 1); 0
// and E_FAIL when none matches or its text holds no number.
HRESULT GetVideoMemoryFromDxDiag(HMONITOR monitor, DWORD* bytes);
// Makes the icon (monochrome or colour) the device's cursor, with the icon's hot spot.
HRESULT SetCursorFromIcon(IDirect3DDevice9* device, HICON icon);
