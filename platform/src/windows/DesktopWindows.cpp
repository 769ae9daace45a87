#include "windows/DesktopWindows.h"

#include <SDL_syswm.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/Mouse.h"
#include "platform/DesktopLayers.h"
#include "platform/testing/Desktop.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/Windows.h"
#include "windows/DesktopMonitors.h"
#include "windows/DisplayLoss.h"
#include "windows/SdlDesktop.h"

namespace platform::windows {

namespace desktop {

namespace {

std::atomic<WallpaperLayerMaker> g_layerMaker{nullptr};
std::atomic<void (*)()> g_pump{nullptr};
std::atomic<bool> g_cursorShown{true};  // as SetCursor and ShowCursor leave it
std::atomic<bool> g_windowsLeftToSdl{false};  // whose X11 window went (WithdrawX11Window)
thread_local bool t_desktopThread = false;

}  // namespace

DesktopWindows g_desktop;

void Complain(const char* what) {
    std::fprintf(stderr, "pelagor: no desktop window (%s: %s); drawing headless\n", what, SDL_GetError());
}

bool DesktopWindows::Available() {
    if (m_tried) return m_open && m_thread == std::this_thread::get_id();
    m_tried = true;
    // A display that went away (the program is ending) is not opened: SDL crashes on a dead one.
    if (!DesktopWanted() || DisplayGone()) return false;
    // Nothing of SDL's may bind GLX: the device's context lives on EGL in this thread.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // The platform turns SIGINT and SIGTERM into the programs' own ending.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A click that gives a window the focus reaches it too, as on Windows (a screen saver's black
    // window over another monitor ends on it).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const char* driver = m_choice.ForcedDriver();
    // SDL ends the process on an X protocol error through the handler it finds.
    SurviveX11Errors();
    // SDL's Wayland side (2.26) crashes opening a compositor that offers no seat (a headless one
    // without input devices): such a desktop is reached through XWayland, or not at all.
    if (!driver && DesktopChoice::OnCompositor() && !CompositorOffersSeat()) {
        if (!std::getenv("DISPLAY")) {
            std::fprintf(stderr, "pelagor: no desktop window (the Wayland compositor offers no seat); drawing headless\n");
            return false;
        }
        driver = "x11";
    }
    if (driver) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    // No mode of ours keeps the desktop awake: its screen saver, blanking and lock go on as the
    // user set them (SDL would inhibit them and report activity every 30 seconds).
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1", SDL_HINT_OVERRIDE);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (driver) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (!started) {
        if (!LostSinceReached()) Complain("no video");
        return false;
    }
    // SDL names its connection to the display server only through a window.
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool known = probe && SDL_GetWindowWMInfo(probe, &info);
    if (known && m_choice.Opened(info.subsystem)) {
        const bool x11 = info.subsystem == SDL_SYSWM_X11;
        m_platform = x11 ? EGL_PLATFORM_X11_KHR : EGL_PLATFORM_WAYLAND_KHR;
        m_native = x11 ? static_cast<void*>(info.info.x11.display) : static_cast<void*>(info.info.wl.display);
        if (x11) {
            SurviveX11Loss(info.info.x11.display);
            IgnoreX11RootProperties(info.info.x11.display);
        }
    }
    if (probe) SDL_DestroyWindow(probe);
    if (m_platform == EGL_PLATFORM_X11_KHR) DropX11Events(info.info.x11.display, info.info.x11.window);
    if (!m_native) {
        // SDL falls back to a driver of no desktop when the display went before it opened.
        if (!LostSinceReached()) Complain("neither X11 nor Wayland");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    m_open = true;
    m_thread = std::this_thread::get_id();
    t_desktopThread = true;
    m_cursorShown = true;
    PlaceCursorAtPointer();
    ApplyCursor();
    return true;
}

// No motion comes for a window that maps under the pointer: the cursor starts where the pointer is.
void DesktopWindows::PlaceCursorAtPointer() {
    if (m_platform != EGL_PLATFORM_X11_KHR) return;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    const POINT origin = DesktopOrigin();
    input::PlaceCursor(x - origin.x, y - origin.y);
}

void DesktopWindows::ApplyCursor() {
    if (!m_open || !t_desktopThread || DisplayGone()) return;
    const bool wanted = g_cursorShown.load();
    if (wanted == m_cursorShown) return;
    m_cursorShown = wanted;
    SDL_ShowCursor(wanted ? SDL_ENABLE : SDL_DISABLE);
}

void DesktopWindows::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& [hwnd, shown] : m_shown) Close(shown);
    m_shown.clear();
    m_toShow.clear();
    m_managed = nullptr;
    m_pendingLayer.reset();
    m_choice.Closed();
    if (m_open && !DisplayGone() && !g_windowsLeftToSdl) SDL_QuitSubSystem(SDL_INIT_VIDEO);  // its windows too
    g_windowsLeftToSdl = false;
    m_open = m_tried = false;
    m_native = nullptr;
    m_platform = 0;
}

// The display's end, seen from any thread that presents: the driver's presenting would not see it.
void DesktopWindows::NoticeLoss() {
    if (!m_open || DisplayGone()) return;
    if (m_platform == EGL_PLATFORM_X11_KHR && X11ConnectionLost(static_cast<::Display*>(m_native)))
        X11DisplayLost(static_cast<::Display*>(m_native));
    else if (m_platform == EGL_PLATFORM_WAYLAND_KHR && WaylandConnectionLost(static_cast<wl_display*>(m_native)))
        DisplayLost("the Wayland compositor");
}

bool DesktopWindows::NativeDisplay(EGLenum& platform, void*& native) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Frames stay off screen once the display went away: presenting there costs long (Mesa's X11
    // rasteriser puts the picture row by row into a connection that takes nothing).
    NoticeLoss();
    if (!Reachable()) return false;
    platform = m_platform;
    native = m_native;
    return true;
}

bool DesktopWindows::StillThere() {
    std::lock_guard<std::mutex> lock(m_lock);
    NoticeLoss();
    return !DisplayGone();
}

// A child of the shell's desktop worker (or of Progman itself) is the wallpaper.
bool IsWallpaperWindow(HWND hwnd) {
    if (!(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) return false;
    char name[32] = {};
    HWND parent = GetParent(hwnd);
    if (!parent || !GetClassNameA(parent, name, sizeof name)) return false;
    return strcasecmp(name, "WorkerW") == 0 || strcasecmp(name, "Progman") == 0;
}

// A top-level pop-up without a caption that covers its whole monitor is a full-screen window.
bool IsFullScreenWindow(HWND hwnd, const RECT& at) {
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    if ((style & WS_CHILD) || !(style & WS_POPUP) || (style & WS_CAPTION) == WS_CAPTION) return false;
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    return GetMonitorInfoA(MonitorFromRect(&at, MONITOR_DEFAULTTONULL), &info) &&
           std::memcmp(&info.rcMonitor, &at, sizeof at) == 0;
}

// A background layer goes on the output of the monitor the wallpaper's window covers, as the
// window itself would on X11.
void CoverWindowsMonitor(HWND hwnd, WallpaperLayer& layer) {
    RECT at = {0, 0, 0, 0};
    GetWindowRect(hwnd, &at);
    const POINT origin = DesktopOrigin();
    layer.Cover(int(at.left + origin.x), int(at.top + origin.y), int(at.right - at.left), int(at.bottom - at.top));
}

Shown* DesktopWindows::Open(HWND hwnd, UINT width, UINT height) {
    Shown& s = m_shown[hwnd];
    if (s.window || s.layer) return &s;
    char title[256] = "Pelagor";
    GetWindowTextA(hwnd, title, sizeof title);
    const bool wallpaper = IsWallpaperWindow(hwnd);
    // Wayland has no desktop-type window: the compositor's background layer where it offers one,
    // whether SDL talks to the compositor itself or through XWayland (the layer takes frames from memory).
    if (wallpaper && m_pendingLayer) {
        s.layer = std::move(m_pendingLayer);
        CoverWindowsMonitor(hwnd, *s.layer);
        return &s;
    }
    const WallpaperLayerMaker maker = g_layerMaker.load();
    if (wallpaper && maker && m_choice.WallpaperTriesLayer()) {
        s.layer = maker();
        if (s.layer && s.layer->Open(title[0] ? title : "Pelagor")) {
            CoverWindowsMonitor(hwnd, *s.layer);
            return &s;
        }
        s.layer.reset();
    }
    // Where the window stands on the desktop (a monitor's window on its monitor), in the display
    // server's coordinates.
    RECT at = {0, 0, 0, 0};
    const bool placed = GetWindowRect(hwnd, &at) && at.right > at.left;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    bool overrideRedirect = false, fullScreen = false, managerPicks = false;
    const POINT origin = DesktopOrigin();
    RECT where = {at.left + origin.x, at.top + origin.y, at.right + origin.x, at.bottom + origin.y};
    const RECT monitorAt = where;
    if (wallpaper) {
        // One desktop window over the virtual screen, below every other window and in no task bar;
        // the type is asked for this window only.
        SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DESKTOP");
        flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    } else if (placed && IsFullScreenWindow(hwnd, at)) {
        // The window covers its monitor whatever size the frames have (they are stretched to it).
        // A window manager keeps it full screen, undecorated, above the other windows; on X11
        // where none would put it there, the window places itself (X11Desktop.cpp says where).
        width = UINT(at.right - at.left);
        height = UINT(at.bottom - at.top);
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        const bool primary = GetMonitorInfoA(MonitorFromRect(&at, MONITOR_DEFAULTTONULL), &monitor) &&
                             (monitor.dwFlags & MONITORINFOF_PRIMARY);
        auto* x = static_cast<::Display*>(m_native);
        const bool throughXWayland = m_choice.Kind() == DesktopKind::kXWayland;
        const int monitors = GetSystemMetrics(SM_CMONITORS);
        managerPicks = m_platform == EGL_PLATFORM_X11_KHR && X11ManagerPicksMonitor(x, throughXWayland, monitors);
        overrideRedirect = m_platform == EGL_PLATFORM_X11_KHR && X11FullScreenPlacesItself(x, managerPicks, primary);
        // Beside a managed window the manager put elsewhere, this one covers the monitor left bare.
        if (overrideRedirect && managerPicks) where = PlaceBeside(monitorAt);
        width = UINT(where.right - where.left);
        height = UINT(where.bottom - where.top);
        flags = overrideRedirect ? SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP
                                 : SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
        // On X11 the window maps only once it names its full-screen state (below).
        fullScreen = !overrideRedirect && m_platform == EGL_PLATFORM_X11_KHR;
        if (fullScreen) flags |= SDL_WINDOW_HIDDEN;
        // The hint is read when the window is made: asked for this window only.
        if (overrideRedirect) SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "1");
    }
    s.window = SDL_CreateWindow(title[0] ? title : "Pelagor", placed ? int(where.left) : SDL_WINDOWPOS_CENTERED,
                                placed ? int(where.top) : SDL_WINDOWPOS_CENTERED, int(width), int(height), flags);
    if (wallpaper) SDL_ResetHint(SDL_HINT_X11_WINDOW_TYPE);
    if (overrideRedirect) SDL_ResetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!s.window || !SDL_GetWindowWMInfo(s.window, &info)) {
        Complain("no window");
        Close(s);
        m_shown.erase(hwnd);
        return nullptr;
    }
    if (info.subsystem == SDL_SYSWM_X11) {
        s.x11Window = info.info.x11.window;
        IgnoreX11RootProperties(info.info.x11.display);  // SDL asks for them with each window
    }
    ShowSmallIcon(hwnd, s.window);
    if (fullScreen) {
        // A request sent after mapping is lost where it reaches the manager before the
        // compositor has mapped the window: the state is on the window before it maps, and the
        // request still follows when SDL shows it.
        AddX11WindowState(info.info.x11.display, s.x11Window, "_NET_WM_STATE_FULLSCREEN");
        SDL_ShowWindow(s.window);
    }
    if (overrideRedirect && managerPicks) {
        s.beside = true;
        s.monitor = monitorAt;
        s.placedAt = where;
    } else if (fullScreen && managerPicks) {
        // The manager places the window once it has a picture: a black one, so that the windows
        // beside it cover the other monitors before its first frame.
        m_managed = hwnd;
        m_managedMonitor = monitorAt;
        s.background = 0;
        Fill(s);
        X11WaitForFocus(info.info.x11.display, s.x11Window, 1000);
        CoverAroundManaged();
    }
    if (DisplayGone()) {  // during the wait: nothing more goes to it
        if (m_managed == hwnd) m_managed = nullptr;
        Close(s);
        m_shown.erase(hwnd);
        return nullptr;
    }
    // A window that appears takes the pointer's visibility as the program last set it.
    if (!m_cursorShown) SDL_SetCursor(nullptr);
    PlaceCursorAtPointer();
    if (wallpaper && m_choice.WallpaperMayLowerItself() && !X11ManagerRuns(info.info.x11.display))
        KeepBelow(s);
    // Without a background layer the wallpaper is an X11 desktop window through XWayland, or on
    // Wayland itself an ordinary window.
    if (wallpaper && m_choice.Kind() == DesktopKind::kXWayland)
        std::fprintf(stderr, "pelagor: the wallpaper's desktop window goes through XWayland\n");
    else if (wallpaper && m_choice.Kind() == DesktopKind::kWayland)
        std::fprintf(stderr, "pelagor: no layer shell here: the wallpaper is an ordinary Wayland window\n");
    return &s;
}

namespace {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// Where a window beside the managed one goes: over its monitor, or over the managed window's own
// where the manager put that one on this window's monitor.
RECT DesktopWindows::PlaceBeside(const RECT& monitor) const {
    const bool displaced = m_managed && !SameRect(m_managedAt, m_managedMonitor);
    return displaced && SameRect(monitor, m_managedAt) ? m_managedMonitor : monitor;
}

// The managed window moved (or was placed): the windows beside it cover the monitors it leaves.
void DesktopWindows::CoverAroundManaged() {
    if (DisplayGone()) return;
    const auto managed = m_shown.find(m_managed);
    if (managed == m_shown.end() || !managed->second.x11Window) return;
    auto* x = static_cast<::Display*>(m_native);
    m_managedAt = X11WindowRect(x, managed->second.x11Window);
    for (auto& [hwnd, s] : m_shown) {
        if (!s.beside || !s.x11Window) continue;
        const RECT target = PlaceBeside(s.monitor);
        if (SameRect(target, s.placedAt)) continue;
        s.placedAt = target;
        XMoveResizeWindow(x, s.x11Window, int(target.left), int(target.top), unsigned(target.right - target.left),
                          unsigned(target.bottom - target.top));
    }
    XFlush(x);
}

// An opaque configuration that draws into windows of the display's own visual, with a 24-bit depth
// and 8-bit stencil buffer where one is offered: a frame drawn in the window tests depth there.
EGLConfig WindowConfig(EGLDisplay display, EGLenum platform, void* native, unsigned long x11Window) {
    EGLint visual = 0;
    if (platform == EGL_PLATFORM_X11_KHR) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(static_cast<::Display*>(native), x11Window, &attributes))
            visual = EGLint(XVisualIDFromVisual(attributes.visual));
    }
    for (const EGLint depth : {24, 0}) {
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                                 EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, depth, EGL_STENCIL_SIZE,
                                 depth ? 8 : 0, EGL_NONE};
        EGLConfig configs[64];
        EGLint count = 0;
        if (!eglChooseConfig(display, wanted, configs, 64, &count) || count == 0) continue;
        EGLConfig best = nullptr;
        for (EGLint i = 0; i < count; ++i) {
            EGLint alpha = 0, id = 0, depthBits = 0, stencilBits = 0;
            eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &alpha);
            eglGetConfigAttrib(display, configs[i], EGL_NATIVE_VISUAL_ID, &id);
            eglGetConfigAttrib(display, configs[i], EGL_DEPTH_SIZE, &depthBits);
            eglGetConfigAttrib(display, configs[i], EGL_STENCIL_SIZE, &stencilBits);
            if ((visual && id != visual) || (depth && (depthBits != 24 || stencilBits != 8))) continue;
            if (!best || alpha == 0) best = configs[i];
            if (alpha == 0) break;
        }
        if (best) return best;
    }
    return nullptr;
}

EGLSurface DesktopWindows::Surface(HWND hwnd, EGLDisplay display, UINT width, UINT height, int& pixelsWide,
                                   int& pixelsHigh) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Reachable() || width == 0 || height == 0) return EGL_NO_SURFACE;
    Shown* s = Open(hwnd, width, height);
    if (!s || s->layer) return EGL_NO_SURFACE;  // a layer takes its frames from memory
    s->blank = false;
    SDL_GetWindowSizeInPixels(s->window, &pixelsWide, &pixelsHigh);
    if (s->surface != EGL_NO_SURFACE && s->eglDisplay != display) DropSurface(*s);
    if (s->surface == EGL_NO_SURFACE) {
        EGLConfig config = WindowConfig(display, m_platform, m_native, s->x11Window);
        void* native = &s->x11Window;
        if (m_platform == EGL_PLATFORM_WAYLAND_KHR) {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (SDL_GetWindowWMInfo(s->window, &info))
                s->waylandWindow = wl_egl_window_create(info.info.wl.surface, pixelsWide, pixelsHigh);
            native = s->waylandWindow;
        }
        if (config && native) s->surface = eglCreatePlatformWindowSurfaceEXT(display, config, native, nullptr);
        if (s->surface == EGL_NO_SURFACE) {
            std::fprintf(stderr, "pelagor: no EGL surface for the desktop window (0x%x)\n", unsigned(eglGetError()));
            DropSurface(*s);
            return EGL_NO_SURFACE;
        }
        s->eglDisplay = display;
    } else if (s->waylandWindow) {
        wl_egl_window_resize(s->waylandWindow, pixelsWide, pixelsHigh, 0, 0);
    }
    return s->surface;
}

void DesktopWindows::ForgetSurfaces(EGLDisplay display) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& [hwnd, shown] : m_shown)
        if (shown.eglDisplay == display) DropSurface(shown);
}

void DesktopWindows::Show(HWND hwnd, const uint32_t* argb, UINT width, UINT height, UINT stride) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Reachable() || !argb || width == 0 || height == 0) return;
    Shown* s = Open(hwnd, width, height);
    if (s && s->layer) {
        s->layer->Show(argb, width, height, stride);
        return;
    }
    if (s) s->blank = false;
    SDL_Surface* window = s ? SDL_GetWindowSurface(s->window) : nullptr;
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), int(width), int(height),
                                                              32, int(stride * 4), SDL_PIXELFORMAT_ARGB8888);
    if (window && picture && SDL_BlitScaled(picture, nullptr, window, nullptr) == 0) SDL_UpdateWindowSurface(s->window);
    if (picture) SDL_FreeSurface(picture);
}

bool DesktopWindows::PrepareWallpaper(const char* title) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Headless nothing is covered; on X11 a window manager keeps a desktop-type window below, and
    // without one the window lowers itself.
    if (!DesktopWanted() || !DesktopChoice::OnCompositor()) return true;
    // On Wayland the compositor's background layer is below everything where it offers one.
    if (m_pendingLayer || m_choice.Wallpaper() == WallpaperWay::kXWaylandDesktopWindow) return true;
    const WallpaperLayerMaker maker = g_layerMaker.load();
    if (maker) m_pendingLayer = maker();
    if (m_pendingLayer && m_pendingLayer->Open(title && *title ? title : "Pelagor")) {
        m_choice.SettleWallpaper(WallpaperWay::kBackgroundLayer);
        return true;
    }
    m_pendingLayer.reset();
    // Else XWayland's window manager may keep an X11 desktop-type window below every window, X11
    // and Wayland alike; where it does not, the window would be an ordinary one over the user's
    // windows. A desktop already opened natively on Wayland makes no X11 window.
    if (!m_choice.WallpaperMayGoThroughXWayland(m_tried) || !X11KeepsDesktopWindowsBelow()) {
        // A display that went while it was asked is the session's end, not a desktop that cannot
        // keep the wallpaper below.
        return DisplayGone() || LostSinceReached();
    }
    m_choice.SettleWallpaper(WallpaperWay::kXWaylandDesktopWindow);
    return true;
}

bool WithdrawX11Window(const Shown& s) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!s.x11Window || !SDL_GetWindowWMInfo(s.window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    ::Display* x = info.info.x11.display;
    XWithdrawWindow(x, s.x11Window, DefaultScreen(x));
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, s.x11Window, &attributes) && !DisplayGone()) return true;
    g_windowsLeftToSdl = true;  // SDL_QuitSubSystem would destroy them
    return false;
}

void DesktopWindows::SetShown(HWND hwnd, bool shown) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_shown.find(hwnd);
    if (it == m_shown.end()) return;
    it->second.hidden = !shown;
    NoticeLoss();
    // SDL's and the toolkit's calls stay on the desktop's thread: elsewhere its next pump applies it.
    if (m_open && m_thread == std::this_thread::get_id()) ApplyShown(it->second);
}

// A hidden window is unmapped (a layer taken off the outputs); frames presented meanwhile do not
// show it again.
void DesktopWindows::ApplyShown(Shown& s) {
    // Nothing reaches a display that went away (Xlib's requests then write through a null buffer).
    if (s.hidden == s.hiddenOnDesktop || DisplayGone()) return;
    s.hiddenOnDesktop = s.hidden;
    if (s.layer) {
        s.layer->SetShown(!s.hidden);
    } else if (s.window && s.hidden) {
        if (WithdrawX11Window(s)) SDL_HideWindow(s.window);
    } else if (s.window) {
        SDL_ShowWindow(s.window);
    }
}

bool DesktopWindows::Pixels(HWND hwnd, int& wide, int& high) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_shown.find(hwnd);
    if (it == m_shown.end() || !it->second.window) return false;
    SDL_GetWindowSizeInPixels(it->second.window, &wide, &high);
    return true;
}

void DesktopWindows::Forget(HWND hwnd) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_shown.find(hwnd);
    if (it == m_shown.end() || m_thread != std::this_thread::get_id()) return;
    if (hwnd == m_managed) m_managed = nullptr;
    Close(it->second);
    m_shown.erase(it);
}

}  // namespace desktop

using desktop::g_desktop;

bool DesktopDisplay(EGLenum& platform, void*& native) { return g_desktop.NativeDisplay(platform, native); }

bool DesktopStillThere() { return g_desktop.StillThere(); }

EGLSurface DesktopSurface(HWND hwnd, EGLDisplay display, UINT width, UINT height, int& pixelsWide,
                          int& pixelsHigh) {
    return g_desktop.Surface(hwnd, display, width, height, pixelsWide, pixelsHigh);
}

void ForgetDesktopSurfaces(EGLDisplay display) { g_desktop.ForgetSurfaces(display); }

void ShowOnDesktop(HWND hwnd, const uint32_t* argb, UINT width, UINT height, UINT stride) {
    g_desktop.Show(hwnd, argb, width, height, stride);
}

namespace {
thread_local bool t_pumpedSincePresent = false;
}  // namespace

void PumpDesktopEvents() {
    t_pumpedSincePresent = true;
    if (auto pump = desktop::g_pump.load()) pump();
    g_desktop.Pump();
}

// A second pump a frame is not free: it waits on the display server still taking the swap.
void PumpDesktopEventsAfterPresent() {
    if (!t_pumpedSincePresent) PumpDesktopEvents();
    t_pumpedSincePresent = false;
}

bool DesktopWindowPixels(HWND hwnd, int& pixelsWide, int& pixelsHigh) {
    return g_desktop.Pixels(hwnd, pixelsWide, pixelsHigh);
}

void ForgetDesktopWindow(HWND hwnd) { g_desktop.Forget(hwnd); }

void NoteWindowShown(HWND hwnd) { g_desktop.NoteShown(hwnd); }
void ShowDesktopWindow(HWND hwnd, bool shown) { g_desktop.SetShown(hwnd, shown); }

void ShowDesktopCursor(bool shown) {
    desktop::g_cursorShown = shown;
    g_desktop.ApplyCursor();
}

}  // namespace platform::windows

namespace platform {

void SetWallpaperLayerMaker(WallpaperLayerMaker maker) { windows::desktop::g_layerMaker = maker; }

void SetDesktopPump(void (*pump)()) { windows::desktop::g_pump = pump; }

bool WallpaperStaysBelow(const char* title) { return windows::desktop::g_desktop.PrepareWallpaper(title); }

}  // namespace platform

namespace platform::testing {

void ResetDesktop() {
    windows::desktop::g_desktop.Close();
    windows::ForgetDisplayLoss();
}

unsigned long DesktopWindowId(HWND hwnd) { return windows::desktop::g_desktop.X11Window(hwnd); }

}  // namespace platform::testing
