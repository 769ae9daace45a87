#pragma once
// The process's desktop windows on SDL2 (DesktopWindows.h is their interface), shared by the files
// that keep them: DesktopWindows.cpp (opening, surfaces, frames), DesktopEvents.cpp (input and the
// pump), DesktopPainting.cpp (windows no device presents to), DesktopIcons.cpp and X11Desktop.cpp.
// Includes Xlib: only for files built alone (platform/CMakeLists.txt).
#include <SDL.h>
#include <X11/Xlib.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/DesktopLayers.h"
#include "windows/DesktopKind.h"
#include "windows/DesktopWindows.h"
#include "windows/DisplayLoss.h"

namespace platform::windows::desktop {

struct Shown;
// Unmaps an X11 window of SDL's and waits for the server, so that SDL's hiding (destroying too)
// has no unmapping to wait for: it would wait for good where the server destroyed the window or
// went meanwhile. False where it did (SDL must leave the window alone); true off X11.
bool WithdrawX11Window(const Shown& s);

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
    // Full screen beside a managed window whose monitor XWayland's manager picks: placed by
    // itself (override-redirect) over its monitor, or over the managed window's where the
    // manager put that one on this window's monitor (display server coordinates).
    bool beside = false;
    RECT monitor = {0, 0, 0, 0}, placedAt = {0, 0, 0, 0};
};

// The desktop windows of the process. SDL's video calls stay on the thread that opened it.
class DesktopWindows {
public:
    ~DesktopWindows() { Close(); }
    bool NativeDisplay(EGLenum& platform, void*& native);
    bool StillThere();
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
    // Open and still there: after the display went away its connection is left alone.
    bool Reachable() { return !DisplayGone() && Available(); }
    void NoticeLoss();
    Shown* Open(HWND hwnd, UINT width, UINT height);
    void PlaceCursorAtPointer();
    void KeepBelow(Shown& s);
    void KeepWallpapersBelow(const XEvent& x);
    RECT PlaceBeside(const RECT& monitor) const;
    void CoverAroundManaged();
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
        // SDL's X11 side reaches the server through libraries that do not survive its loss.
        if (s.window && !DisplayGone() && WithdrawX11Window(s)) SDL_DestroyWindow(s.window);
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
    DesktopChoice m_choice;  // which desktop this is, and the wallpaper's way on it
    std::thread::id m_thread;
    std::map<HWND, Shown> m_shown;
    std::vector<HWND> m_toShow;  // shown by the program since the last pump
    // The full-screen window whose monitor XWayland's manager picks, the monitor it was meant
    // for and the one it covers (display server coordinates; empty until placed).
    HWND m_managed = nullptr;
    RECT m_managedMonitor = {0, 0, 0, 0}, m_managedAt = {0, 0, 0, 0};
    EGLenum m_platform = 0;
    void* m_native = nullptr;  // SDL's connection to the display server
};

void Complain(const char* what);

// X11Desktop.cpp
bool X11ManagerRuns(::Display* x);
bool X11KeepsDesktopWindowsBelow();
bool X11FullScreenPlacesItself(::Display* x, bool managerPicksMonitor, bool primary);
bool X11ManagerPicksMonitor(::Display* x, bool throughXWayland, int monitors);
bool X11WaitForFocus(::Display* x, ::Window window, int limitMs);
RECT X11WindowRect(::Display* x, ::Window window);
void AddX11WindowState(::Display* x, ::Window window, const char* state);
// SDL asks the server the name of every property that changes on the root window and uses the
// answer unchecked: a server that goes while answering crashes it. None of them concerns us.
void IgnoreX11RootProperties(::Display* x);
// ... as for a window it no longer knows: the events of a window SDL destroyed are dropped.
void DropX11Events(::Display* x, ::Window window);

// DesktopIcons.cpp
void ShowSmallIcon(HWND hwnd, SDL_Window* window);

// DesktopEvents.cpp
int VirtualKey(SDL_Keycode key, bool& generic, int& genericKey);
void ForwardMouse(HWND hwnd, const SDL_Event& e);

}  // namespace platform::windows::desktop
