/*
 * Finds out how much memory the graphics adapter behind a monitor has, and turns a Windows icon
 * into a Direct3D cursor. For the memory, DirectDraw maps the monitor to a driver name, the
 * display device list maps that name to a device ID, and either WMI or DxDiag is searched for the
 * ID. Both searches run through one shared routine that opens COM around them. The cursor path is
 * separate: it reads the icon's bitmaps as 32-bit pixels, merges them into a surface and hands
 * that to the device.
 */
#include "Engine/FrameworkSystem.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/DirectDraw.h"
#include "platform/DxDiag.h"
#include "platform/Wmi.h"

namespace {

// Buffer length in WCHARs, including the terminator. A buffer passed to GetAdapterDeviceId must
// have at least this many.
const int kDeviceIdChars = 512;

// Carried through the enumeration as its context pointer: monitor is the input, and the other two
// fields are the answer.
struct DriverSearch {
    HMONITOR monitor;
    char driverName[512];
    bool found;
};

// Returns TRUE even after a match, so the enumeration runs to its end and a later match would
// replace an earlier one.
BOOL WINAPI FindMonitorDriver(GUID*, LPSTR, LPSTR driverName, LPVOID context, HMONITOR monitor) {
    auto* search = static_cast<DriverSearch*>(context);
    if (monitor == search->monitor && driverName) {
        std::strncpy(search->driverName, driverName, sizeof search->driverName - 1);
        // strncpy adds no terminator when the name fills the buffer, so the last byte is set by
        // hand.
        search->driverName[sizeof search->driverName - 1] = '\0';
        search->found = true;
    }
    return TRUE;
}

// The first display device on the desktop, not a mirror, named like the driver.
bool FindDisplayDeviceId(const char* driverName, WCHAR* out) {
    DISPLAY_DEVICEA device;
    for (DWORD i = 0;; ++i) {
        std::memset(&device, 0, sizeof device);
        // The size field must be set before each call, since the structure is cleared on every
        // pass.
        device.cb = sizeof device;
        // Running out of devices ends the loop when no name matched.
        if (!EnumDisplayDevicesA(nullptr, i, &device, 0)) return false;
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
        if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
        if (_stricmp(device.DeviceName, driverName) != 0) continue;
        const int n = MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, out, kDeviceIdChars);
        if (n <= 0) out[0] = 0;
        // Guarantees a terminator within the buffer whatever the conversion wrote.
        out[kDeviceIdChars - 1] = 0;
        return true;
    }
}

// A case-sensitive substring search, because the system's text may carry more than the bare device
// ID. A null text matches nothing.
bool Contains(BSTR text, const WCHAR* part) {
    if (!text) return false;
    return std::u16string(text).find(part) != std::u16string::npos;
}

// Reads "AdapterRAM" of the first controller whose "PNPDeviceID" holds the device ID.
bool FindControllerMemory(IEnumWbemClassObject* controllers, const WCHAR* deviceId, DWORD* bytes) {
    IWbemClassObject* objects[10] = {};
    ULONG returned = 0;
    controllers->Reset();
    // Waits up to 5 seconds for at most 10 controllers; returned tells how many array entries are
    // filled.
    controllers->Next(5000, 10, objects, &returned);
    bool found = false;
    bool matched = false;
    for (ULONG i = 0; i < returned && i < 10; ++i) {
        // After the first match the loop goes on just to release the remaining objects. That match
        // decides the result, even when its memory value cannot be read.
        if (!matched) {
            VARIANT pnp;
            VariantInit(&pnp);
            if (SUCCEEDED(objects[i]->Get(u"PNPDeviceID", 0, &pnp, nullptr, nullptr)) && pnp.vt == VT_BSTR &&
                Contains(pnp.bstrVal, deviceId)) {
                matched = true;
                VARIANT ram;
                VariantInit(&ram);
                if (SUCCEEDED(objects[i]->Get(u"AdapterRAM", 0, &ram, nullptr, nullptr))) {
                    *bytes = ram.uintVal;
                    found = true;
                }
                VariantClear(&ram);
            }
            VariantClear(&pnp);
        }
        objects[i]->Release();
    }
    return found;
}

// Lets WMI act under the caller's identity on calls through this proxy. If the library or the
// function is missing, the proxy keeps its default security.
void SetSecurityBlanket(IUnknown* services) {
    HMODULE ole = LoadLibraryA("ole32.dll");
    if (!ole) return;
    auto blanket = reinterpret_cast<LPCOSETPROXYBLANKET>(reinterpret_cast<void*>(GetProcAddress(ole, "CoSetProxyBlanket")));
    if (blanket)
        blanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    // Gives back just the reference taken above.
    FreeLibrary(ole);
}

// COM must already be open on this thread. Each step runs only if the one before it succeeded, and
// pointers not reached stay null, so the cleanup below serves every path.
bool QueryControllers(const WCHAR* deviceId, DWORD* bytes) {
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* controllers = nullptr;
    BSTR nameSpace = SysAllocString(u"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(u"Win32_VideoController");
    bool found = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<LPVOID*>(&locator))) &&
        SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services))) {
        // Has to come before the enumeration, which is a call through the same proxy.
        SetSecurityBlanket(services);
        if (SUCCEEDED(services->CreateInstanceEnum(className, 0, nullptr, &controllers)) && controllers)
            found = FindControllerMemory(controllers, deviceId, bytes);
    }
    // Released in reverse order of creation, the enumerator before the connection it came from.
    SAFE_RELEASE(controllers);
    SAFE_RELEASE(services);
    SAFE_RELEASE(locator);
    SysFreeString(nameSpace);
    SysFreeString(className);
    return found;
}

}  // namespace

// deviceId must have room for kDeviceIdChars characters. It is filled only when both the driver
// and its display device were found.
HRESULT GetAdapterDeviceId(HMONITOR monitor, WCHAR* deviceId) {
    if (!deviceId) return E_INVALIDARG;
    HMODULE ddraw = LoadLibraryA("ddraw.dll");
    if (!ddraw) return E_FAIL;
    DriverSearch search = {monitor, {}, false};
    auto enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
    // The flag includes secondary monitors attached to the desktop, which would otherwise not be
    // reported.
    if (enumerate) enumerate(FindMonitorDriver, &search, DDENUM_ATTACHEDSECONDARYDEVICES);
    // The library stays loaded once an adapter was found, as the driver expects.
    if (search.found && FindDisplayDeviceId(search.driverName, deviceId)) return S_OK;
    FreeLibrary(ddraw);
    return E_FAIL;
}

namespace {

// Hands the device ID of the monitor's adapter to one of the memory queries, with COM open on
// this thread around it; the query writes the bytes only when it found them.
HRESULT QueryAdapterMemory(HMONITOR monitor, DWORD* bytes, bool (*query)(const WCHAR* deviceId, DWORD* bytes)) {
    // The result is set to zero next, so a later failure leaves 0 and not an old value.
    if (!bytes) return E_INVALIDARG;
    *bytes = 0;
    std::vector<WCHAR> deviceId(kDeviceIdChars, 0);
    if (FAILED(GetAdapterDeviceId(monitor, deviceId.data()))) return E_FAIL;
    // CoInitialize also succeeds when COM was already open in the same mode, and each success
    // needs its own CoUninitialize. It fails when the thread uses another mode; COM is then
    // usable, so the query still runs but nothing is closed.
    const HRESULT com = CoInitialize(nullptr);
    const bool found = query(deviceId.data(), bytes);
    if (SUCCEEDED(com)) CoUninitialize();
    return found ? S_OK : E_FAIL;
}

}  // namespace

// Takes the figure from AdapterRAM of the matching Win32_VideoController.
HRESULT GetVideoMemoryFromWMI(HMONITOR monitor, DWORD* bytes) {
    return QueryAdapterMemory(monitor, bytes, QueryControllers);
}

namespace {

// The leading whole number of a text such as "2048 MB", in bytes; false without one.
bool ReadMemoryText(BSTR text, DWORD* bytes) {
    if (!text || *text < u'0' || *text > u'9') return false;
    UINT64 mib = 0;
    // "2048 MB" gives 2048 << 20 = 2147483648 bytes, while "8192 MB" is capped at 0xFFFFFFFF.
    // Stopping once the number reaches 2^32 keeps both the multiplication and the shift within 64
    // bits, however many digits follow.
    for (const WCHAR* c = text; *c >= u'0' && *c <= u'9' && mib < (UINT64(1) << 32); ++c)
        mib = mib * 10 + UINT64(*c - u'0');
    *bytes = DWORD(std::min<UINT64>(mib << 20, 0xFFFFFFFFull));
    return true;
}

// The variant is initialised even when the property is missing, so the caller can clear it in
// every case. A value that is not text counts as missing.
bool ReadDiagText(IDxDiagContainer* container, const WCHAR* name, VARIANT* value) {
    VariantInit(value);
    return SUCCEEDED(container->GetProp(name, value)) && value->vt == VT_BSTR;
}

// The memory of the first display device whose key holds the device ID.
bool FindDiagDeviceMemory(IDxDiagContainer* devices, const WCHAR* deviceId, DWORD* bytes) {
    DWORD count = 0;
    if (FAILED(devices->GetNumberOfChildContainers(&count))) return false;
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[256];
        IDxDiagContainer* device = nullptr;
        // A child that cannot be opened is skipped, and the search goes on with the next one.
        if (FAILED(devices->EnumChildContainerNames(i, name, 256)) ||
            FAILED(devices->GetChildContainer(name, &device)) || !device)
            continue;
        VARIANT key, memory;
        // Initialised here because the read below is skipped when the key does not match, yet the
        // variant is cleared either way.
        VariantInit(&memory);
        const bool matched = ReadDiagText(device, u"szKeyDeviceID", &key) && Contains(key.bstrVal, deviceId);
        const bool found = matched && ReadDiagText(device, u"szDisplayMemoryEnglish", &memory) &&
                           ReadMemoryText(memory.bstrVal, bytes);
        VariantClear(&memory);
        VariantClear(&key);
        device->Release();
        // The first device with a matching key ends the search, even if its memory text could not
        // be read.
        if (matched) return found;
    }
    return false;
}

// Needs COM open on this thread. The provider must be initialised before it hands out its root
// container, and the chain of conditions keeps that order.
bool QueryDiagnostics(const WCHAR* deviceId, DWORD* bytes) {
    IDxDiagProvider* provider = nullptr;
    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* devices = nullptr;
    // The first field is the structure's own size, and FALSE turns off the checks of driver
    // signatures.
    DXDIAG_INIT_PARAMS parameters = {sizeof(DXDIAG_INIT_PARAMS), DXDIAG_DX9_SDK_VERSION, FALSE, nullptr};
    bool found = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                   reinterpret_cast<LPVOID*>(&provider))) &&
        SUCCEEDED(provider->Initialize(&parameters)) && SUCCEEDED(provider->GetRootContainer(&root)) &&
        SUCCEEDED(root->GetChildContainer(u"DxDiag_DisplayDevices", &devices)) && devices)
        found = FindDiagDeviceMemory(devices, deviceId, bytes);
    SAFE_RELEASE(devices);
    SAFE_RELEASE(root);
    SAFE_RELEASE(provider);
    return found;
}

}  // namespace

// The amount comes from a text in megabytes, so it is exact only to that unit.
HRESULT GetVideoMemoryFromDxDiag(HMONITOR monitor, DWORD* bytes) {
    return QueryAdapterMemory(monitor, bytes, QueryDiagnostics);
}

namespace {

// Reads a bitmap as 32-bit bottom-up pixels, width x rows.
bool ReadPixels(HDC dc, HBITMAP bitmap, LONG width, LONG rows, std::vector<DWORD>* pixels) {
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A positive height asks for bottom-up rows, the order FillCursor relies on. At 32 bits per
    // pixel the rows need no padding, so width times rows DWORDs are enough.
    info.bmiHeader.biHeight = rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    pixels->assign(size_t(width) * size_t(rows), 0);
    // Success means every row was copied; a partial read counts as failure.
    return GetDIBits(dc, bitmap, 0, UINT(rows), pixels->data(), &info, DIB_RGB_COLORS) == rows;
}

// Fills the cursor top row first from the bottom-up icon pixels.
void FillCursor(const D3DLOCKED_RECT& locked, LONG width, LONG height, LONG rows, const std::vector<DWORD>& mask,
                const std::vector<DWORD>* color) {
    for (LONG y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
        // Bottom-up: cursor row y is stored row (rows - 1 - y); the XOR half lies height rows further down.
        const size_t andRow = size_t(rows - 1 - y) * size_t(width);
        // For a monochrome 32 x 64 mask, cursor row 0 takes AND row 63 and XOR row 31. With a
        // colour bitmap height equals rows, so this index is out of range and must not be used;
        // the choice of pixel below sees to that.
        const size_t xorRow = size_t(rows - 1 - (height + y)) * size_t(width);
        for (LONG x = 0; x < width; ++x) {
            // A set AND bit means the screen shows through, so the pixel becomes fully
            // transparent.
            if (mask[andRow + size_t(x)] != 0) {
                out[x] = 0;
                continue;
            }
            const DWORD pixel = color ? (*color)[andRow + size_t(x)] : mask[xorRow + size_t(x)];
            // The remaining pixels are made opaque; alpha stored in the icon's own bitmap is not
            // used.
            out[x] = pixel | 0xFF000000u;
        }
    }
}

}  // namespace

// Draws on GetIconInfo, which creates bitmaps that the caller has to delete. From that call on,
// each path runs through the cleanup at the end.
HRESULT SetCursorFromIcon(IDirect3DDevice9* device, HICON icon) {
    if (!device) return E_INVALIDARG;
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info)) return E_FAIL;
    HRESULT hr = E_FAIL;
    BITMAP maskInfo = {};
    IDirect3DSurface9* cursor = nullptr;
    HDC screen = nullptr, dc = nullptr;
    std::vector<DWORD> mask, color;
    if (GetObjectA(info.hbmMask, sizeof maskInfo, &maskInfo) && maskInfo.bmWidth > 0 && maskInfo.bmHeight > 0) {
        const LONG width = maskInfo.bmWidth, rows = maskInfo.bmHeight;
        // A monochrome icon keeps its AND mask above its XOR mask in one bitmap.
        const LONG height = info.hbmColor ? rows : rows / 2;
        // The scratch pool allows the surface to be locked and written directly.
        hr = device->CreateOffscreenPlainSurface(UINT(width), UINT(height), D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &cursor,
                                                 nullptr);
        if (SUCCEEDED(hr)) {
            screen = GetDC(nullptr);
            dc = screen ? CreateCompatibleDC(screen) : nullptr;
            D3DLOCKED_RECT locked = {};
            // The colour bitmap is read with the mask's width and rows, so both vectors share the
            // same indexing.
            if (!dc || !ReadPixels(dc, info.hbmMask, width, rows, &mask) ||
                (info.hbmColor && !ReadPixels(dc, info.hbmColor, width, rows, &color))) {
                hr = E_FAIL;
            } else if (SUCCEEDED(hr = cursor->LockRect(&locked, nullptr, 0))) {
                FillCursor(locked, width, height, rows, mask, info.hbmColor ? &color : nullptr);
                cursor->UnlockRect();
                hr = device->SetCursorProperties(info.xHotspot, info.yHotspot, cursor);
                // Folds other success codes into S_OK, so callers may compare with it directly.
                if (SUCCEEDED(hr)) hr = S_OK;
            }
        }
    }
    // The handles start as null and are tested one by one, since a failure may have come before
    // some of them were made.
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (dc) DeleteDC(dc);
    if (screen) ReleaseDC(nullptr, screen);
    SAFE_RELEASE(cursor);
    return hr;
}
