// The desktop over the virtual display set, and the window calls that need no drawing.
#include "platform/win32/Desktop.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/Displays.h"
#include "platform/testing/System.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Time.h"
#include "windows/DesktopWindows.h"
#include "windows/WindowSystem.h"

namespace platform::windows {

// The flag goes with the tick because 0 is a valid tick count, so the tick alone could not show
// that no input has come yet.
std::atomic<DWORD> g_lastInputTick{0};
std::atomic<bool> g_lastInputSet{false};

// Messages outside the key and mouse ranges leave the time alone. The tick is stored before the
// flag, so a reader that sees the flag set also finds a tick from real input.
void NoteInput(UINT msg) {
    const bool key = msg >= WM_KEYDOWN && msg <= 0x0109;
    const bool mouse = msg >= WM_MOUSEMOVE && msg <= 0x020E;
    if (!key && !mouse) return;
    g_lastInputTick = GetTickCount();
    g_lastInputSet = true;
}

}  // namespace platform::windows

namespace {

using platform::GetVirtualDisplays;
using platform::VirtualDisplay;

constexpr int kCaption = 23, kSizeFrame = 4, kFixedFrame = 3, kBorder = 1;
// Zero still counts as shown, so a single ShowCursor(FALSE) hides the pointer and each further one
// needs its own ShowCursor(TRUE) to undo it.
std::atomic<int> g_cursorCount{0};
std::atomic<HCURSOR> g_cursor{nullptr};
std::atomic<bool> g_cursorSet{false};  // until a SetCursor, the desktop's own cursor shows

// The desktop's pointer over our windows follows the cursor and the display counter.
void ShowOrHideDesktopCursor() {
    // A null cursor hides the pointer only once SetCursor has been called; before that null just
    // means nothing was chosen. A negative count hides it whatever the cursor is.
    platform::windows::ShowDesktopCursor(g_cursorCount.load() >= 0 && (!g_cursorSet.load() || g_cursor.load()));
}

// "\\.\DISPLAYn" (n from 1) -> display index; -1 for anything else.
int DisplayFromName(LPCSTR name) {
    unsigned n = 0;
    char rest = 0;
    // The trailing %c catches leftover text: "\\.\DISPLAY1" converts one item and passes, while
    // "\\.\DISPLAY1\Monitor0" converts two and is refused.
    if (!name || std::sscanf(name, "\\\\.\\DISPLAY%u%c", &n, &rest) != 1) return -1;
    // The range is checked while n is still unsigned, so 0 and huge numbers are refused before n -
    // 1 becomes an index.
    return n >= 1 && n <= GetVirtualDisplays().size() ? int(n - 1) : -1;
}

// The primary display is the first one with an adapter. The result is -1 when there is none, so
// callers must test it before indexing.
int PrimaryIndex() {
    const auto& displays = GetVirtualDisplays();
    for (size_t i = 0; i < displays.size(); ++i)
        if (displays[i].HasAdapter()) return int(i);
    return -1;
}

// Shared area in pixels. {0,0,100,100} and {60,50,200,200} share 40 x 50 = 2000. Both signs are
// tested because rectangles apart on both axes would otherwise multiply two negatives into a
// positive area.
LONG Overlap(const RECT& a, const RECT& b) {
    const LONG w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const LONG h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// The horizontal gap plus the vertical gap, not the straight-line distance. An axis on which the
// rectangles overlap or touch adds 0.
LONG Distance(const RECT& r, const RECT& d) {
    const LONG dx = r.right <= d.left ? d.left - r.right : (r.left >= d.right ? r.left - d.right : 0);
    const LONG dy = r.bottom <= d.top ? d.top - r.bottom : (r.top >= d.bottom ? r.top - d.bottom : 0);
    return dx + dy;
}

RECT VirtualScreen() {
    RECT v = {0, 0, 0, 0};
    bool first = true;
    for (const VirtualDisplay& d : GetVirtualDisplays()) {
        if (!d.HasAdapter()) continue;
        // Starting from the first display's own area keeps the point 0,0 out of the union: a lone
        // display whose left edge is 1920 must give left 1920, not 0.
        if (first) v = d.area;
        v = {std::min(v.left, d.area.left), std::min(v.top, d.area.top), std::max(v.right, d.area.right),
             std::max(v.bottom, d.area.bottom)};
        first = false;
    }
    return v;
}

int AttachedCount() {
    int n = 0;
    for (const VirtualDisplay& d : GetVirtualDisplays()) n += d.HasAdapter();
    return n;
}

// N is deduced from the array, so a plain pointer does not compile. Text that is too long is cut
// and still terminated.
template <size_t N>
void Copy(CHAR (&to)[N], const char* from) {
    std::snprintf(to, N, "%s", from);
}

bool FillMode(const VirtualDisplay& d, DEVMODEA* mode, UINT width, UINT height) {
    // The caller's two size fields are saved because the memset below wipes them. A dmSize of 0 is
    // replaced by the full structure size.
    const WORD size = mode->dmSize;
    const WORD extra = mode->dmDriverExtra;
    std::memset(mode, 0, sizeof *mode);
    mode->dmSize = size ? size : WORD(sizeof *mode);
    mode->dmDriverExtra = extra;
    mode->dmSpecVersion = 0x0401;
    mode->dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
    mode->dmPosition = {d.area.left, d.area.top};
    mode->dmBitsPerPel = d.bitsPerPixel;
    mode->dmPelsWidth = width;
    mode->dmPelsHeight = height;
    mode->dmDisplayFrequency = d.refreshRate;
    return true;
}

}  // namespace

std::string platform::DisplayDeviceId(const VirtualDisplay& d) {
    char id[96];
    // The masks hold vendor and device to four hex digits and the revision to two, so wider stored
    // values cannot stretch the fixed layout; vendor 0x1234 gives "PCI\VEN_1234".
    std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X&REV_%02X", unsigned(d.vendorId & 0xFFFF),
                  unsigned(d.deviceId & 0xFFFF), unsigned(d.subSysId), unsigned(d.revision & 0xFF));
    return id;
}

// With a null device this walks the displays; with a display's name it describes that display's
// monitor. The caller's cb is kept across the clearing, and failures return FALSE without setting
// a last error.
BOOL WINAPI EnumDisplayDevicesA(LPCSTR device, DWORD deviceNumber, PDISPLAY_DEVICEA out, DWORD) {
    const auto& displays = GetVirtualDisplays();
    if (!out) return FALSE;
    const DWORD cb = out->cb;
    if (device) {
        // The monitors of one display device: exactly one.
        const int index = DisplayFromName(device);
        if (index < 0 || deviceNumber != 0) return FALSE;
        std::memset(out, 0, sizeof *out);
        out->cb = cb;
        // Indexes count from 0 and names from 1, so index 1 gives "\\.\DISPLAY2\Monitor0", with
        // PLG1001 and 0001 in its device id.
        std::snprintf(out->DeviceName, sizeof out->DeviceName, "\\\\.\\DISPLAY%d\\Monitor0", index + 1);
        Copy(out->DeviceString, "Generic PnP Monitor");
        std::snprintf(out->DeviceID, sizeof out->DeviceID, "MONITOR\\PLG%04X\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\%04d",
                      0x1000 + index, index);
        out->StateFlags = displays[size_t(index)].attachedToDesktop ? DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED : 0;
        return TRUE;
    }
    // FALSE past the end is what stops a caller counting upwards. Displays without an adapter are
    // listed too, unlike in the monitor functions.
    if (deviceNumber >= displays.size()) return FALSE;
    const VirtualDisplay& d = displays[deviceNumber];
    std::memset(out, 0, sizeof *out);
    out->cb = cb;
    std::snprintf(out->DeviceName, sizeof out->DeviceName, "\\\\.\\DISPLAY%u", deviceNumber + 1);
    Copy(out->DeviceString, d.description.c_str());
    Copy(out->DeviceID, DisplayDeviceId(d).c_str());
    if (d.attachedToDesktop) out->StateFlags |= DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    if (d.mirroring) out->StateFlags |= DISPLAY_DEVICE_MIRRORING_DRIVER;
    // PrimaryIndex decides here as well as in GetMonitorInfoA and GetSystemMetrics, so all three
    // agree on the primary display.
    if (int(deviceNumber) == PrimaryIndex()) out->StateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
    return TRUE;
}

BOOL WINAPI EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNumber, DEVMODEA* mode) {
    // A null name means the primary display; an unknown name and a missing primary both end as -1
    // and fail below.
    const int index = deviceName ? DisplayFromName(deviceName) : PrimaryIndex();
    if (index < 0 || !mode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const VirtualDisplay& d = GetVirtualDisplays()[size_t(index)];
    if (modeNumber == ENUM_CURRENT_SETTINGS || modeNumber == ENUM_REGISTRY_SETTINGS) {
        // A detached display has no current mode, but its registry settings can still be asked
        // for.
        if (!d.attachedToDesktop && modeNumber == ENUM_CURRENT_SETTINGS) return FALSE;
        return FillMode(d, mode, d.width, d.height);
    }
    // One listed mode: the display's own size.
    if (modeNumber != 0) return FALSE;
    return FillMode(d, mode, d.width, d.height);
}

// One pass finds both the display with the largest overlap and the nearest one. Both comparisons
// are strict, so the earlier display wins a tie.
HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags) {
    const auto& displays = GetVirtualDisplays();
    if (!rect) return nullptr;
    int best = -1, nearest = -1;
    LONG bestArea = 0, nearestDistance = 0;
    for (size_t i = 0; i < displays.size(); ++i) {
        if (!displays[i].HasAdapter()) continue;
        const LONG area = Overlap(*rect, displays[i].area);
        if (area > bestArea) {
            bestArea = area;
            best = int(i);
        }
        const LONG distance = Distance(*rect, displays[i].area);
        if (nearest < 0 || distance < nearestDistance) {
            nearestDistance = distance;
            nearest = int(i);
        }
    }
    // Any overlap settles the answer; the flags matter only when the rectangle lies outside every
    // display with an adapter. Without a matching default flag the result is null.
    if (best >= 0) return platform::VirtualDisplayMonitor(UINT(best));
    if (flags == MONITOR_DEFAULTTONEAREST && nearest >= 0) return platform::VirtualDisplayMonitor(UINT(nearest));
    if (flags == MONITOR_DEFAULTTOPRIMARY && PrimaryIndex() >= 0)
        return platform::VirtualDisplayMonitor(UINT(PrimaryIndex()));
    return nullptr;
}

HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags) {
    // A rectangle of one pixel, since an empty one would overlap nothing. On displays meeting at x
    // = 1920, point 1919 falls on the left one and 1920 on the right one.
    const RECT r = {point.x, point.y, point.x + 1, point.y + 1};
    return MonitorFromRect(&r, flags);
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    if (!GetWindowRect(hwnd, &r)) return nullptr;
    // A window with no width or height is widened to one pixel for the same reason, so it still
    // counts as being on the display at its corner.
    if (r.right <= r.left) r.right = r.left + 1;
    if (r.bottom <= r.top) r.bottom = r.top + 1;
    return MonitorFromRect(&r, flags);
}

BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
    const int index = platform::VirtualDisplayIndex(monitor);
    // cbSize tells which of the two structures the caller passed, so any other size is refused
    // before anything is written.
    if (index < 0 || !info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const VirtualDisplay& d = GetVirtualDisplays()[size_t(index)];
    info->rcMonitor = d.area;
    // The work area equals the whole monitor; no space is set aside for a taskbar.
    info->rcWork = d.area;
    info->dwFlags = index == PrimaryIndex() ? MONITORINFOF_PRIMARY : 0;
    // Only the larger structure has room for the device name.
    if (info->cbSize == sizeof(MONITORINFOEXA))
        std::snprintf(reinterpret_cast<MONITORINFOEXA*>(info)->szDevice, CCHDEVICENAME, "\\\\.\\DISPLAY%d", index + 1);
    return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
    const int primary = PrimaryIndex();
    // Null when no display has an adapter; the screen sizes below then report 0.
    const VirtualDisplay* p = primary >= 0 ? &GetVirtualDisplays()[size_t(primary)] : nullptr;
    const RECT v = VirtualScreen();
    switch (index) {
        case SM_CXSCREEN: return p ? int(p->width) : 0;
        case SM_CYSCREEN: return p ? int(p->height) : 0;
        case SM_CXFULLSCREEN: return p ? int(p->width) : 0;
        // The caption's height is taken off: a height of 1080 gives 1057.
        case SM_CYFULLSCREEN: return p ? int(p->height) - kCaption : 0;
        case SM_CYCAPTION: return kCaption;
        case SM_CXBORDER: case SM_CYBORDER: return kBorder;
        case SM_CXDLGFRAME: case SM_CYDLGFRAME: return kFixedFrame;
        case SM_CXFRAME: case SM_CYFRAME: return kSizeFrame;
        case SM_CXCURSOR: case SM_CYCURSOR: return 32;
        case SM_CXICON: case SM_CYICON: return 32;
        case SM_CXSMICON: case SM_CYSMICON: return 16;
        case SM_MOUSEPRESENT: return 1;
        case SM_XVIRTUALSCREEN: return v.left;
        case SM_YVIRTUALSCREEN: return v.top;
        case SM_CXVIRTUALSCREEN: return v.right - v.left;
        case SM_CYVIRTUALSCREEN: return v.bottom - v.top;
        case SM_CMONITORS: return AttachedCount();
        case SM_SERVERR2: return platform::testing::GetSystem().serverR2 ? 1 : 0;
        case SM_SAMEDISPLAYFORMAT: {
            const auto& displays = GetVirtualDisplays();
            // Each display with an adapter is compared with the primary one, so a single display,
            // or none, answers 1.
            for (const VirtualDisplay& d : displays)
                if (d.HasAdapter() && p && d.bitsPerPixel != p->bitsPerPixel) return 0;
            return 1;
        }
        default: return 0;
    }
}

// Grows a client rectangle to its window rectangle in place. The extended style is ignored.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD) {
    if (!rect) return FALSE;
    int frame = 0;
    // The widest frame is tested first, as a style may carry several of these bits. WS_CAPTION is
    // WS_BORDER and WS_DLGFRAME together, hence the comparison with the full mask.
    if (style & WS_THICKFRAME)
        frame = kSizeFrame;
    else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME))
        frame = kFixedFrame;
    else if (style & WS_BORDER)
        frame = kBorder;
    rect->left -= frame;
    rect->right += frame;
    // Client {0,0,640,480} with WS_CAPTION and no menu has frame 3 and becomes {-3,-26,643,483}:
    // the top moves by 3 + 23. A menu would take 20 more.
    rect->top -= frame + ((style & WS_CAPTION) == WS_CAPTION ? kCaption : 0) + (menu ? 20 : 0);
    rect->bottom += frame;
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

// ShowWindow reports whether the window was visible before, not success, so IsWindow makes the
// call succeed for a window that was hidden.
BOOL WINAPI CloseWindow(HWND hwnd) { return ShowWindow(hwnd, SW_MINIMIZE) || IsWindow(hwnd); }

namespace {

// A window of this process is marked (or cleared) for WM_PAINT; a null window and another
// process's windows are left alone. The whole client area is the update region.
BOOL SetPaintDue(HWND hwnd, bool due) {
    if (!hwnd) return TRUE;
    {
        // The lock covers both the lookup and the use of the pointer it returns. The inner block
        // ends before IsWindow, which therefore runs unlocked.
        std::lock_guard<std::mutex> g(platform::windows::System().lock);
        if (platform::windows::Window* w = platform::windows::FindLocal(hwnd)) {
            if (due)
                platform::windows::Invalidate(*w);
            else
                w->invalid = false;
            return TRUE;
        }
    }
    // Reached when the window is not a local one: a live handle gives TRUE with nothing changed, a
    // dead one FALSE.
    return IsWindow(hwnd);
}

}  // namespace

// The rectangle is ignored here and in InvalidateRect, so validating a part clears the whole
// window's mark.
BOOL WINAPI ValidateRect(HWND hwnd, const RECT*) { return SetPaintDue(hwnd, false); }
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL) { return SetPaintDue(hwnd, true); }
BOOL WINAPI RedrawWindow(HWND hwnd, const RECT*, void*, UINT flags) {
    // Without RDW_INVALIDATE nothing is marked, and the result only tells whether the handle is
    // usable; null passes.
    if (!(flags & RDW_INVALIDATE)) return !hwnd || IsWindow(hwnd);
    const BOOL ok = SetPaintDue(hwnd, true);
    // The paint must be marked before UpdateWindow is called, and SetPaintDue has released the
    // lock by then.
    if (ok && hwnd && (flags & RDW_UPDATENOW)) UpdateWindow(hwnd);
    return ok;
}

// Checks the window, its layered style and the flags, but stores neither the colour nor the alpha.
BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF, BYTE, DWORD flags) {
    if (!IsWindow(hwnd) || !(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) ||
        (flags & ~DWORD(LWA_COLORKEY | LWA_ALPHA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// Reports fixed values, fully opaque with no colour key in use, whatever was set before. Each
// output pointer may be null.
BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    if (!IsWindow(hwnd) || !(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED)) return FALSE;
    if (key) *key = 0;
    if (alpha) *alpha = 255;
    if (flags) *flags = LWA_ALPHA;
    return TRUE;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) {
    // The handle is computed from the low 16 bits of the name, so one id always gives the same
    // non-null handle: IDC_ARROW, 0x7F00, gives 0x27F00.
    return reinterpret_cast<HCURSOR>(uintptr_t(0x20000) + (reinterpret_cast<uintptr_t>(name) & 0xffff));
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    const HCURSOR old = g_cursor.exchange(cursor);
    // Set before the pointer is updated; otherwise a first SetCursor(nullptr) would leave it
    // showing.
    g_cursorSet = true;
    ShowOrHideDesktopCursor();
    return old;
}
HCURSOR WINAPI GetCursor(void) { return g_cursor.load(); }

int WINAPI ShowCursor(BOOL show) {
    // The count comes from the atomic step itself, so each caller gets the value its own call
    // produced even when threads overlap.
    const int count = show ? ++g_cursorCount : --g_cursorCount;
    ShowOrHideDesktopCursor();
    return count;
}

HGDIOBJ WINAPI GetStockObject(int object) {
    if (object < 0 || object > 19) return nullptr;
    // The offset keeps object 0 from becoming a null handle, which would look like failure; object
    // 5 gives 0x40005.
    return reinterpret_cast<HGDIOBJ>(uintptr_t(0x40000 + object));
}

BOOL WINAPI GetLastInputInfo(PLASTINPUTINFO info) {
    if (!info || info->cbSize != sizeof(LASTINPUTINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Taken once, at the first valid call, and then fixed, so until input arrives the idle time
    // grows from that moment.
    static const DWORD start = GetTickCount();
    info->dwTime = platform::windows::g_lastInputSet ? platform::windows::g_lastInputTick.load() : start;
    return TRUE;
}
