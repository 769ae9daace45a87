#include "windows/DesktopWindows.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/Mouse.h"
#include "windows/DesktopMonitors.h"
#include "platform/DesktopLayers.h"
#include "platform/testing/Desktop.h"
#include "platform/testing/Keyboard.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Mouse.h"
#include "platform/WindowMessages.h"
#include "platform/win32/Windows.h"

namespace platform::windows {

namespace {

struct Shown {
    SDL_Window* window = nullptr;
    unsigned long x11Window = 0;             // the native window EGL draws into on X11
    wl_egl_window* waylandWindow = nullptr;  // ... and on Wayland
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    std::unique_ptr<WallpaperLayer> layer;  // the wallpaper on a compositor's background layer, in place of a window
    bool keepBelow = false;  // an X11 wallpaper without a window manager: it lowers itself
    // Shown by the program with no device presenting to it: the class's background fills it
    // (on Wayland from a buffer of ours, its events on a queue of their own).
    bool blank = false;
    uint32_t background = 0;  // 0xRRGGBB
    wl_buffer* fill = nullptr;
    wl_event_queue* fillQueue = nullptr;
    bool hidden = false;           // as ShowWindow last left the window
    bool hiddenOnDesktop = false;  // ... and as the desktop has it, on the desktop's thread
};

std::atomic<WallpaperLayerMaker> g_layerMaker{nullptr};
std::atomic<void (*)()> g_pump{nullptr};
std::atomic<bool> g_cursorShown{true};  // as SetCursor and ShowCursor leave it
thread_local bool t_desktopThread = false;

// The desktop windows of the process. SDL's video calls stay on the thread that opened it.
class DesktopWindows {
public:
    ~DesktopWindows() { Close(); }
    bool NativeDisplay(EGLenum& platform, void*& native);
    EGLSurface Surface(HWND hwnd, EGLDisplay display, UINT width, UINT height, int& pixelsWide, int& pixelsHigh);
    void ForgetSurfaces(EGLDisplay display);
    void Show(HWND hwnd, const uint32_t* argb, UINT width, UINT height, UINT stride);
    void Pump();
    bool Pixels(HWND hwnd, int& wide, int& high);
    void Forget(HWND hwnd);
    void NoteShown(HWND hwnd);
    void Close();
    bool PrepareWallpaper(const char* title);
    void SetShown(HWND hwnd, bool shown);
    void ApplyCursor();
    unsigned long X11Window(HWND hwnd) {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_shown.find(hwnd);
        return it == m_shown.end() ? 0 : it->second.x11Window;
    }

private:
    bool Available();
    Shown* Open(HWND hwnd, UINT width, UINT height);
    void PlaceCursorAtPointer();
    void KeepBelow(Shown& s);
    void KeepWallpapersBelow(const XEvent& x);
    bool TakeWindowsToShow();
    void ShowShownWindows();
    void Fill(Shown& s);
    static void DropFill(Shown& s) {
        if (s.fill) wl_buffer_destroy(s.fill);
        if (s.fillQueue) wl_event_queue_destroy(s.fillQueue);
        s.fill = nullptr;
        s.fillQueue = nullptr;
    }
    static void ApplyShown(Shown& s);
    static void DropSurface(Shown& s) {
        if (s.surface != EGL_NO_SURFACE) {
            if (eglGetCurrentSurface(EGL_DRAW) == s.surface)
                eglMakeCurrent(s.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, eglGetCurrentContext());
            eglDestroySurface(s.eglDisplay, s.surface);
        }
        if (s.waylandWindow) wl_egl_window_destroy(s.waylandWindow);
        s.surface = EGL_NO_SURFACE;
        s.waylandWindow = nullptr;
    }
    static void Close(Shown& s) {
        DropSurface(s);
        DropFill(s);
        if (s.window) SDL_DestroyWindow(s.window);
        s = Shown();
    }
    HWND Owner(Uint32 windowId) const {
        for (const auto& [hwnd, shown] : m_shown)
            if (shown.window && SDL_GetWindowID(shown.window) == windowId) return hwnd;
        return nullptr;
    }

    std::mutex m_lock;
    bool m_tried = false;
    std::atomic<bool> m_open{false};
    bool m_cursorShown = true;  // as SDL shows it now
    std::unique_ptr<WallpaperLayer> m_pendingLayer;  // opened before the wallpaper's window asked for it
    bool m_wallpaperOnX11 = false;  // on Wayland, through XWayland's window manager (PrepareWallpaper)
    std::thread::id m_thread;
    std::map<HWND, Shown> m_shown;
    std::vector<HWND> m_toShow;  // shown by the program since the last pump
    EGLenum m_platform = 0;
    void* m_native = nullptr;  // SDL's connection to the display server
};

DesktopWindows g_desktop;

void Complain(const char* what) {
    std::fprintf(stderr, "pelagor: no desktop window (%s: %s); drawing headless\n", what, SDL_GetError());
}

bool DesktopWindows::Available() {
    if (m_tried) return m_open && m_thread == std::this_thread::get_id();
    m_tried = true;
    if (!DesktopWanted()) return false;
    // Nothing of SDL's may bind GLX: the device's context lives on EGL in this thread.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // The platform turns SIGINT and SIGTERM into the programs' own ending.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A click that gives a window the focus reaches it too, as on Windows (a screen saver's black
    // window over another monitor ends on it).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A wallpaper kept below by XWayland's window manager must be an X11 window, whatever SDL would
    // choose on Wayland.
    if (m_wallpaperOnX11) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // No mode of ours keeps the desktop awake: its screen saver, blanking and lock go on as the
    // user set them (SDL would inhibit them and report activity every 30 seconds).
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1", SDL_HINT_OVERRIDE);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (m_wallpaperOnX11) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (!started) {
        Complain("no video");
        return false;
    }
    // SDL names its connection to the display server only through a window.
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool known = probe && SDL_GetWindowWMInfo(probe, &info);
    if (known && info.subsystem == SDL_SYSWM_X11) {
        m_platform = EGL_PLATFORM_X11_KHR;
        m_native = info.info.x11.display;
    } else if (known && info.subsystem == SDL_SYSWM_WAYLAND) {
        m_platform = EGL_PLATFORM_WAYLAND_KHR;
        m_native = info.info.wl.display;
    }
    if (probe) SDL_DestroyWindow(probe);
    if (!m_native) {
        Complain("neither X11 nor Wayland");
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
    if (!m_open || !t_desktopThread) return;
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
    m_pendingLayer.reset();
    m_wallpaperOnX11 = false;
    if (m_open) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_open = m_tried = false;
    m_native = nullptr;
    m_platform = 0;
}

bool DesktopWindows::NativeDisplay(EGLenum& platform, void*& native) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Available()) return false;
    platform = m_platform;
    native = m_native;
    return true;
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

// Whether a window manager runs on the X11 screen: one owns the screen's "WM_Sn" selection, or
// names its check window (a child of the root) on the root, as the desktop conventions ask.
bool X11ManagerRuns(::Display* x) {
    const int screen = DefaultScreen(x);
    const std::string selection = "WM_S" + std::to_string(screen);
    if (XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None) return true;
    const ::Window root = RootWindow(x, screen);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window check = None;
    if (XGetWindowProperty(x, root, XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        check = ::Window(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    if (check == None) return false;
    // A manager that ended leaves the property behind, but not its window.
    ::Window rootOut = None, parent = None, *children = nullptr;
    unsigned childCount = 0;
    bool alive = false;
    if (XQueryTree(x, root, &rootOut, &parent, &children, &childCount))
        alive = std::find(children, children + childCount, check) != children + childCount;
    if (children) XFree(children);
    return alive;
}

// Whether the X11 display's window manager keeps desktop-type windows below the others: one runs
// and lists the type in the root's _NET_SUPPORTED (a manager without the type, or without
// _NET_WM_WINDOW_TYPE at all, stacks the window as any other).
bool X11KeepsDesktopWindowsBelow() {
    if (!std::getenv("DISPLAY")) return false;
    ::Display* x = XOpenDisplay(nullptr);
    if (!x) return false;
    bool listed = false;
    const Atom desktop = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", True);
    if (desktop != None && X11ManagerRuns(x)) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_SUPPORTED", False), 0, 1 << 16, False,
                               XA_ATOM, &type, &format, &count, &after, &data) == Success &&
            data && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            listed = std::find(atoms, atoms + count, desktop) != atoms + count;
        }
        if (data) XFree(data);
    }
    XCloseDisplay(x);
    return listed;
}

// Adds a state to the X11 window's _NET_WM_STATE, as a client names its states before it maps.
void AddX11WindowState(::Display* x, ::Window window, const char* state) {
    const Atom property = XInternAtom(x, "_NET_WM_STATE", False), wanted = XInternAtom(x, state, False);
    std::vector<Atom> states;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32)
        states.assign(reinterpret_cast<const Atom*>(data), reinterpret_cast<const Atom*>(data) + count);
    if (data) XFree(data);
    if (std::find(states.begin(), states.end(), wanted) != states.end()) return;
    states.push_back(wanted);
    XChangeProperty(x, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
}

// A bitmap's pixels, top row first, as 32-bit words; empty when it cannot be read.
std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, int width, int height) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = -height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    if (GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &header, DIB_RGB_COLORS) != height) pixels.clear();
    DeleteDC(dc);
    return pixels;
}

// An icon's pixels at width x height (0xAARRGGBB, top row first; the nearest pixel where the sizes
// differ), transparent where its mask says so; empty for an icon without a 32-bit colour bitmap.
std::vector<uint32_t> IconPixels(HICON icon, int width, int height) {
    std::vector<uint32_t> out;
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) return out;
    BITMAP colour = {}, mask = {};
    if (info.hbmColor && GetObjectA(info.hbmColor, sizeof colour, &colour) && colour.bmBitsPixel == 32 &&
        colour.bmWidth > 0 && colour.bmHeight > 0 && GetObjectA(info.hbmMask, sizeof mask, &mask) &&
        mask.bmWidth == colour.bmWidth && mask.bmHeight == colour.bmHeight) {
        const int w = int(colour.bmWidth), h = int(colour.bmHeight);
        const std::vector<uint32_t> pixels = BitmapPixels(info.hbmColor, w, h);
        const std::vector<uint32_t> through = BitmapPixels(info.hbmMask, w, h);
        if (!pixels.empty() && !through.empty()) {
            out.reserve(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const size_t from = size_t(y * h / height) * size_t(w) + size_t(x * w / width);
                    uint32_t p = pixels[from];
                    // An icon without alpha is opaque but where its mask lets the background through.
                    if (through[from] & 0xffffffu) p = 0;
                    else if (!(p >> 24)) p |= 0xff000000u;
                    out.push_back(p);
                }
        }
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return out;
}

// The desktop shows the window's small icon: the one set on the window (WM_SETICON) or else its
// class's, a big one scaled down where there is no small one. Without one of colour pixels (the
// system's arrow) the desktop's own stands.
void ShowSmallIcon(HWND hwnd, SDL_Window* window) {
    const int width = GetSystemMetrics(SM_CXSMICON), height = GetSystemMetrics(SM_CYSMICON);
    // Read past the window's procedure, as the window keeps them.
    const HICON icons[] = {reinterpret_cast<HICON>(DefWindowProcA(hwnd, WM_GETICON, ICON_SMALL, 0)),
                           reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICONSM)),
                           reinterpret_cast<HICON>(DefWindowProcA(hwnd, WM_GETICON, ICON_BIG, 0)),
                           reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON))};
    for (HICON icon : icons) {
        std::vector<uint32_t> pixels = IconPixels(icon, width, height);
        if (pixels.empty()) continue;
        if (SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4,
                                                                      SDL_PIXELFORMAT_ARGB8888)) {
            SDL_SetWindowIcon(window, picture);
            SDL_FreeSurface(picture);
        }
        return;
    }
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
        return &s;
    }
    const WallpaperLayerMaker maker = g_layerMaker.load();
    if (wallpaper && maker && std::getenv("WAYLAND_DISPLAY") && !m_wallpaperOnX11) {
        s.layer = maker();
        if (s.layer && s.layer->Open(title[0] ? title : "Pelagor")) return &s;
        s.layer.reset();
    }
    // Where the window stands on the desktop (a monitor's window on its monitor), in the display
    // server's coordinates.
    RECT at = {0, 0, 0, 0};
    const bool placed = GetWindowRect(hwnd, &at) && at.right > at.left;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    bool overrideRedirect = false, fullScreen = false;
    if (wallpaper) {
        // One desktop window over the virtual screen, below every other window and in no task bar;
        // the type is asked for this window only.
        SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DESKTOP");
        flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    } else if (placed && IsFullScreenWindow(hwnd, at)) {
        // The window covers its monitor whatever size the frames have (they are stretched to it).
        // A window manager keeps it full screen, undecorated, above the other windows; without
        // one on X11 nothing would honour that state, so the window places itself and stays out
        // of any manager's hands (override-redirect), as X11 screen savers do.
        width = UINT(at.right - at.left);
        height = UINT(at.bottom - at.top);
        overrideRedirect = m_platform == EGL_PLATFORM_X11_KHR && !X11ManagerRuns(static_cast<::Display*>(m_native));
        flags = overrideRedirect ? SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP
                                 : SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
        // On X11 the window maps only once it names its full-screen state (below).
        fullScreen = !overrideRedirect && m_platform == EGL_PLATFORM_X11_KHR;
        if (fullScreen) flags |= SDL_WINDOW_HIDDEN;
        // The hint is read when the window is made: asked for this window only.
        if (overrideRedirect) SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "1");
    }
    const POINT origin = DesktopOrigin();
    s.window = SDL_CreateWindow(title[0] ? title : "Pelagor", placed ? int(at.left + origin.x) : SDL_WINDOWPOS_CENTERED,
                                placed ? int(at.top + origin.y) : SDL_WINDOWPOS_CENTERED, int(width), int(height),
                                flags);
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
    if (info.subsystem == SDL_SYSWM_X11) s.x11Window = info.info.x11.window;
    ShowSmallIcon(hwnd, s.window);
    if (fullScreen) {
        // A request sent after mapping is lost where it reaches the manager before the
        // compositor has mapped the window: the state is on the window before it maps, and the
        // request still follows when SDL shows it.
        AddX11WindowState(info.info.x11.display, s.x11Window, "_NET_WM_STATE_FULLSCREEN");
        SDL_ShowWindow(s.window);
    }
    // A window that appears takes the pointer's visibility as the program last set it.
    if (!m_cursorShown) SDL_SetCursor(nullptr);
    PlaceCursorAtPointer();
    if (wallpaper && info.subsystem == SDL_SYSWM_X11 && !std::getenv("WAYLAND_DISPLAY") &&
        !X11ManagerRuns(info.info.x11.display))
        KeepBelow(s);
    // Without a background layer the wallpaper is an X11 desktop window through XWayland, or on
    // Wayland itself an ordinary window.
    if (wallpaper && info.subsystem == SDL_SYSWM_X11 && std::getenv("WAYLAND_DISPLAY"))
        std::fprintf(stderr, "pelagor: the wallpaper's desktop window goes through XWayland\n");
    else if (wallpaper && info.subsystem == SDL_SYSWM_WAYLAND)
        std::fprintf(stderr, "pelagor: no layer shell here: the wallpaper is an ordinary Wayland window\n");
    return &s;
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

// Nothing but a window manager keeps a desktop-type window below the others: without one the
// wallpaper lowers itself when it maps and whenever a restacking leaves another window below it.
void DesktopWindows::KeepBelow(Shown& s) {
    auto* x = static_cast<::Display*>(m_native);
    s.keepBelow = true;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    const ::Window root = DefaultRootWindow(x);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, root, &attributes))
        XSelectInput(x, root, attributes.your_event_mask | SubstructureNotifyMask);
    XLowerWindow(x, s.x11Window);
    XFlush(x);
}

// The window at the bottom of a restacking has nothing below it (`above` None in its configure
// event); a lowered wallpaper hears of itself so, which ends the exchange.
void DesktopWindows::KeepWallpapersBelow(const XEvent& e) {
    for (auto& [hwnd, s] : m_shown) {
        if (!s.keepBelow) continue;
        const ::Window w = s.x11Window;
        bool lower = false;
        if (e.type == MapNotify)
            lower = e.xmap.window == w;
        else if (e.type == ConfigureNotify)
            lower = e.xconfigure.window == w ? e.xconfigure.above != None : e.xconfigure.above == None;
        else if (e.type == CirculateNotify)
            lower = e.xcirculate.window == w ? e.xcirculate.place == PlaceOnTop : e.xcirculate.place == PlaceOnBottom;
        if (lower) XLowerWindow(static_cast<::Display*>(m_native), w);
    }
}

EGLSurface DesktopWindows::Surface(HWND hwnd, EGLDisplay display, UINT width, UINT height, int& pixelsWide,
                                   int& pixelsHigh) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!Available() || width == 0 || height == 0) return EGL_NO_SURFACE;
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
    if (!Available() || !argb || width == 0 || height == 0) return;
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

// Virtual-key codes of the keys a user presses in the window (documented values).
int VirtualKey(SDL_Keycode key, bool& generic, int& genericKey) {
    generic = false;
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + int(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + int(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + int(key - SDLK_F1);
    static const std::map<SDL_Keycode, std::pair<int, int>> kKeys = {  // key, its generic key
        {SDLK_BACKSPACE, {VK_BACK, 0}}, {SDLK_TAB, {VK_TAB, 0}}, {SDLK_RETURN, {VK_RETURN, 0}},
        {SDLK_ESCAPE, {VK_ESCAPE, 0}}, {SDLK_SPACE, {VK_SPACE, 0}}, {SDLK_PRINTSCREEN, {VK_SNAPSHOT, 0}},
        {SDLK_DELETE, {VK_DELETE, 0}}, {SDLK_KP_PLUS, {VK_ADD, 0}}, {SDLK_KP_MINUS, {VK_SUBTRACT, 0}},
        {SDLK_MINUS, {VK_OEM_MINUS, 0}}, {SDLK_PERIOD, {VK_OEM_PERIOD, 0}}, {SDLK_PAGEUP, {0x21, 0}},
        {SDLK_PAGEDOWN, {0x22, 0}}, {SDLK_END, {0x23, 0}}, {SDLK_HOME, {0x24, 0}}, {SDLK_LEFT, {0x25, 0}},
        {SDLK_UP, {0x26, 0}}, {SDLK_RIGHT, {0x27, 0}}, {SDLK_DOWN, {0x28, 0}}, {SDLK_INSERT, {0x2D, 0}},
        {SDLK_LSHIFT, {VK_LSHIFT, VK_SHIFT}}, {SDLK_RSHIFT, {VK_RSHIFT, VK_SHIFT}},
        {SDLK_LCTRL, {VK_LCONTROL, VK_CONTROL}}, {SDLK_RCTRL, {VK_RCONTROL, VK_CONTROL}},
        {SDLK_LALT, {0xA4, VK_MENU}}, {SDLK_RALT, {0xA5, VK_MENU}}};
    const auto it = kKeys.find(key);
    if (it == kKeys.end()) return 0;
    generic = it->second.second != 0;
    genericKey = it->second.second;
    return it->second.first;
}

// The MK_ flags of the mouse messages: the buttons and modifier keys held now.
WPARAM MouseKeys() {
    WPARAM keys = 0;
    const std::pair<int, WPARAM> flags[] = {{VK_LBUTTON, MK_LBUTTON}, {VK_RBUTTON, MK_RBUTTON},
                                            {VK_MBUTTON, MK_MBUTTON}, {VK_SHIFT, MK_SHIFT},
                                            {VK_CONTROL, MK_CONTROL}};
    for (const auto& [key, flag] : flags)
        if (GetKeyState(key) < 0) keys |= flag;
    return keys;
}

LPARAM PointParam(LONG x, LONG y) { return LPARAM((DWORD(WORD(SHORT(x)))) | (DWORD(WORD(SHORT(y))) << 16)); }

// The mouse in a shown window moves the process's cursor, feeds DirectInput's motion and reaches
// the window procedure as WM_MOUSEMOVE, the button messages and WM_MOUSEWHEEL.
void ForwardMouse(HWND hwnd, const SDL_Event& e) {
    POINT at = {0, 0};
    if (e.type == SDL_MOUSEMOTION) {
        at = POINT{e.motion.x, e.motion.y};
        input::AddMouseMotion(e.motion.xrel, e.motion.yrel, 0);
    } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        at = POINT{e.button.x, e.button.y};
    } else {
        GetCursorPos(&at);
        ScreenToClient(hwnd, &at);
    }
    POINT screen = at;
    ClientToScreen(hwnd, &screen);
    input::PlaceCursor(screen.x, screen.y);
    if (e.type == SDL_MOUSEMOTION) {
        // The window says which cursor it wants before it hears of the move.
        PostMessageA(hwnd, WM_SETCURSOR, WPARAM(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        PostMessageA(hwnd, WM_MOUSEMOVE, MouseKeys(), PointParam(at.x, at.y));
    } else if (e.type == SDL_MOUSEWHEEL) {
        const int delta = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * WHEEL_DELTA;
        input::AddMouseMotion(0, 0, delta);
        const WPARAM w = (WPARAM(WORD(SHORT(delta))) << 16) | MouseKeys();
        PostMessageA(hwnd, WM_MOUSEWHEEL, w, PointParam(screen.x, screen.y));
    } else {
        static const std::map<Uint8, std::pair<int, UINT>> kButtons = {  // key, its down message
            {SDL_BUTTON_LEFT, {VK_LBUTTON, WM_LBUTTONDOWN}},
            {SDL_BUTTON_RIGHT, {VK_RBUTTON, WM_RBUTTONDOWN}},
            {SDL_BUTTON_MIDDLE, {VK_MBUTTON, WM_MBUTTONDOWN}}};
        const auto it = kButtons.find(e.button.button);
        if (it == kButtons.end()) return;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        input::SetButton(it->second.first, down);
        // The up message follows its down message (WM_LBUTTONUP = WM_LBUTTONDOWN + 1).
        PostMessageA(hwnd, it->second.second + (down ? 0 : 1), MouseKeys(), PointParam(at.x, at.y));
    }
}

void DesktopWindows::Pump() {
    std::unique_lock<std::mutex> lock(m_lock);
    // The desktop opens for a shown window only when one of them would appear there.
    if (!m_toShow.empty() && TakeWindowsToShow() && Available()) ShowShownWindows();
    if (!m_open || m_shown.empty() || m_thread != std::this_thread::get_id()) return;
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it->second.blank && !IsWindowVisible(it->first)) {
            Close(it->second);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    ApplyCursor();
    std::vector<std::pair<HWND, bool>> focus;  // told once the events say where the focus ends
    for (auto& [hwnd, shown] : m_shown) ApplyShown(shown);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_SYSWMEVENT) {
            if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) KeepWallpapersBelow(e.syswm.msg->msg.x11.event);
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (HWND hwnd = Owner(e.window.windowID)) PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                                 e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)) {
            if (HWND hwnd = Owner(e.window.windowID))
                focus.emplace_back(hwnd, e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            if (HWND hwnd = Owner(e.window.windowID); hwnd && m_shown[hwnd].fill) Fill(m_shown[hwnd]);
        } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            HWND hwnd = Owner(e.key.windowID);
            bool generic = false;
            int genericKey = 0;
            const int vk = VirtualKey(e.key.keysym.sym, generic, genericKey);
            if (!hwnd || !vk) continue;
            const bool down = e.type == SDL_KEYDOWN;
            platform::testing::SetKeyDown(vk, down);  // the one keyboard state GetKeyState reads
            // Repeat count 1, the scan code, the previous state (bit 30) and the transition (bit 31).
            LPARAM bits = 1 | (LPARAM(e.key.keysym.scancode & 0xff) << 16);
            if (!down || e.key.repeat) bits |= LPARAM(1) << 30;
            if (!down) bits |= LPARAM(1) << 31;
            PostMessageA(hwnd, down ? WM_KEYDOWN : WM_KEYUP, WPARAM(generic ? genericKey : vk), bits);
        } else if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
                   e.type == SDL_MOUSEWHEEL) {
            // The three events keep their window id at the same place.
            if (HWND hwnd = Owner(e.motion.windowID)) ForwardMouse(hwnd, e);
        }
    }
    if (focus.empty()) return;
    // Where the focus ends: the last window that gained it in these events, else SDL's own view.
    SDL_Window* focused = SDL_GetKeyboardFocus();
    HWND focusedNow = focused ? Owner(SDL_GetWindowID(focused)) : nullptr;
    for (const auto& [hwnd, gained] : focus)
        if (gained) focusedNow = hwnd;
    for (const auto& [hwnd, gained] : focus) DesktopFocusChanged(hwnd, gained, focusedNow);
}

// A brush's colour as 0xRRGGBB: the stock brushes' own, black for any other.
uint32_t BrushColour(HBRUSH brush) {
    const std::pair<int, uint32_t> stock[] = {
        {WHITE_BRUSH, 0xFFFFFF}, {1, 0xC0C0C0}, {2, 0x808080}, {3, 0x404040}, {BLACK_BRUSH, 0}};
    for (const auto& [object, colour] : stock)
        if (brush && HGDIOBJ(brush) == GetStockObject(object)) return colour;
    return 0;
}

void OnShmGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto** shm = static_cast<wl_shm**>(data);
    if (!*shm && std::strcmp(interface, wl_shm_interface.name) == 0)
        *shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
void OnShmGlobalGone(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kShmRegistryListener = {OnShmGlobal, OnShmGlobalGone};

// A buffer of one colour from shared memory, its events on `queue` (SDL's dispatch never sees them).
wl_buffer* OneColourBuffer(wl_display* display, wl_event_queue* queue, int width, int height, uint32_t xrgb) {
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!wrapper) return nullptr;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_shm* shm = nullptr;
    wl_registry_add_listener(registry, &kShmRegistryListener, &shm);
    wl_display_roundtrip_queue(display, queue);
    wl_buffer* buffer = nullptr;
    const size_t stride = size_t(width) * 4, size = stride * size_t(height);
    const int fd = shm ? memfd_create("pelagor-window", MFD_CLOEXEC) : -1;
    if (fd >= 0 && ftruncate(fd, off_t(size)) == 0) {
        void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels != MAP_FAILED) {
            std::fill_n(static_cast<uint32_t*>(pixels), size / 4, xrgb);
            munmap(pixels, size);
            wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(size));
            buffer = wl_shm_pool_create_buffer(pool, 0, width, height, int32_t(stride), WL_SHM_FORMAT_XRGB8888);
            wl_shm_pool_destroy(pool);
        }
    }
    if (fd >= 0) close(fd);
    if (shm) wl_shm_destroy(shm);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    return buffer;
}

// SDL draws nothing into a window of its own: X11 paints the window's background itself, Wayland
// shows a window only once it has a buffer.
void DesktopWindows::Fill(Shown& s) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!s.window || !SDL_GetWindowWMInfo(s.window, &info)) return;
    if (info.subsystem == SDL_SYSWM_X11) {
        ::Display* x = info.info.x11.display;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, s.x11Window, &attributes) && attributes.visual) {
            // Each channel's 8 bits placed in its mask, as a true-colour visual has them.
            auto channel = [](uint32_t value, unsigned long mask) {
                unsigned shift = 0, bits = 0;
                while (mask && !(mask & 1)) {
                    mask >>= 1;
                    ++shift;
                }
                while (mask & (1ul << bits)) ++bits;
                const unsigned long v = bits >= 8 ? (unsigned long)value << (bits - 8) : value >> (8 - bits);
                return v << shift;
            };
            const Visual* v = attributes.visual;
            XSetWindowBackground(x, s.x11Window, channel((s.background >> 16) & 0xff, v->red_mask) |
                                                     channel((s.background >> 8) & 0xff, v->green_mask) |
                                                     channel(s.background & 0xff, v->blue_mask));
        }
        XClearWindow(x, s.x11Window);
        XFlush(x);
    } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
        int wide = 0, high = 0;  // the surface's own size (the buffer's scale is 1)
        SDL_GetWindowSize(s.window, &wide, &high);
        if (wide <= 0 || high <= 0) return;
        DropFill(s);
        s.fillQueue = wl_display_create_queue(info.info.wl.display);
        s.fill = s.fillQueue ? OneColourBuffer(info.info.wl.display, s.fillQueue, wide, high, s.background) : nullptr;
        if (!s.fill) {
            std::fprintf(stderr, "pelagor: no buffer to fill the desktop window with\n");
            DropFill(s);
            return;
        }
        wl_surface_attach(info.info.wl.surface, s.fill, 0, 0);
        wl_surface_damage(info.info.wl.surface, 0, 0, wide, high);
        wl_surface_commit(info.info.wl.surface);
        wl_display_flush(info.info.wl.display);
    }
}

// The windows the program showed appear where no device presents to them (and go when hidden).
bool DesktopWindows::TakeWindowsToShow() {
    // Windows of other threads wait for their own thread's pump; the rest that would not appear
    // (children, dialogs, hidden, already open, inside another program's window) go.
    std::vector<HWND> waiting;
    bool mine = false;
    for (HWND hwnd : m_toShow) {
        const WindowOfItsOwn own = ShowsOnItsOwn(hwnd);
        if (own == WindowOfItsOwn::kOtherThread) waiting.push_back(hwnd);
        if (own != WindowOfItsOwn::kYes || m_shown.count(hwnd) || ShownInForeignWindow(hwnd)) continue;
        waiting.push_back(hwnd);
        mine = true;
    }
    m_toShow.swap(waiting);
    return mine;
}

void DesktopWindows::ShowShownWindows() {
    std::vector<HWND> waiting;
    for (HWND hwnd : m_toShow) {
        const WindowOfItsOwn own = ShowsOnItsOwn(hwnd);
        if (own == WindowOfItsOwn::kOtherThread) waiting.push_back(hwnd);
        if (own != WindowOfItsOwn::kYes || m_shown.count(hwnd) || ShownInForeignWindow(hwnd)) continue;
        RECT at = {};
        if (!GetWindowRect(hwnd, &at) || at.right <= at.left || at.bottom <= at.top) continue;
        Shown* s = Open(hwnd, UINT(at.right - at.left), UINT(at.bottom - at.top));
        if (!s || s->layer) continue;
        s->blank = true;
        s->background = BrushColour(reinterpret_cast<HBRUSH>(GetClassLongPtrA(hwnd, GCLP_HBRBACKGROUND)));
        Fill(*s);
    }
    m_toShow.swap(waiting);
}
void DesktopWindows::NoteShown(HWND hwnd) {
    if (!DesktopWanted()) return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (std::find(m_toShow.begin(), m_toShow.end(), hwnd) == m_toShow.end()) m_toShow.push_back(hwnd);
}

bool DesktopWindows::PrepareWallpaper(const char* title) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Headless nothing is covered; on X11 a window manager keeps a desktop-type window below, and
    // without one the window lowers itself.
    if (!DesktopWanted() || !std::getenv("WAYLAND_DISPLAY")) return true;
    // On Wayland the compositor's background layer is below everything where it offers one.
    if (m_pendingLayer || m_wallpaperOnX11) return true;
    const WallpaperLayerMaker maker = g_layerMaker.load();
    if (maker) m_pendingLayer = maker();
    if (m_pendingLayer && m_pendingLayer->Open(title && *title ? title : "Pelagor")) return true;
    m_pendingLayer.reset();
    // Else XWayland's window manager may keep an X11 desktop-type window below every window, X11
    // and Wayland alike; where it does not, the window would be an ordinary one over the user's
    // windows. A desktop already opened natively on Wayland makes no X11 window.
    if ((m_tried && m_platform != EGL_PLATFORM_X11_KHR) || !X11KeepsDesktopWindowsBelow()) return false;
    m_wallpaperOnX11 = true;
    return true;
}

void DesktopWindows::SetShown(HWND hwnd, bool shown) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_shown.find(hwnd);
    if (it == m_shown.end()) return;
    it->second.hidden = !shown;
    // SDL's and the toolkit's calls stay on the desktop's thread: elsewhere its next pump applies it.
    if (m_open && m_thread == std::this_thread::get_id()) ApplyShown(it->second);
}

// A hidden window is unmapped (a layer taken off the outputs); frames presented meanwhile do not
// show it again.
void DesktopWindows::ApplyShown(Shown& s) {
    if (s.hidden == s.hiddenOnDesktop) return;
    s.hiddenOnDesktop = s.hidden;
    if (s.layer)
        s.layer->SetShown(!s.hidden);
    else if (s.window && s.hidden)
        SDL_HideWindow(s.window);
    else if (s.window)
        SDL_ShowWindow(s.window);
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
    Close(it->second);
    m_shown.erase(it);
}

}  // namespace

bool DesktopDisplay(EGLenum& platform, void*& native) { return g_desktop.NativeDisplay(platform, native); }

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
    if (auto pump = g_pump.load()) pump();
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
    g_cursorShown = shown;
    g_desktop.ApplyCursor();
}

}  // namespace platform::windows

namespace platform {

void SetWallpaperLayerMaker(WallpaperLayerMaker maker) { windows::g_layerMaker = maker; }

void SetDesktopPump(void (*pump)()) { windows::g_pump = pump; }

bool WallpaperStaysBelow(const char* title) { return windows::g_desktop.PrepareWallpaper(title); }

}  // namespace platform

namespace platform::testing {

void ResetDesktop() { windows::g_desktop.Close(); }

unsigned long DesktopWindowId(HWND hwnd) { return windows::g_desktop.X11Window(hwnd); }

}  // namespace platform::testing
