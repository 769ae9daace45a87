#pragma once
// Real desktop windows (SDL2) for the windows Direct3D presents to, and for the top-level windows
// the program shows that nothing presents to (filled with their class's background), whenever a
// display is there and $PELAGOR_HEADLESS does not keep them off (tests set it, except on a private
// display server).
// A pop-up covering its monitor shows full screen on that monitor. The desktop shows the window's
// small icon (its own, else its class's).
// Frames reach them through EGL window surfaces on the desktop's own display, which the device's
// GL context shares, so no picture goes through memory. Closing one, pressing a key or using the
// mouse reaches the window procedure as WM_SYSCOMMAND with SC_CLOSE, WM_KEYDOWN and WM_KEYUP, and
// WM_SETCURSOR with the mouse messages; its focus as WM_ACTIVATEAPP.
#include <epoxy/egl.h>

#include <cstdint>

#include "platform/win32/Types.h"

namespace platform::windows {

// The desktop's display as EGL opens it (EGL_PLATFORM_X11_KHR or EGL_PLATFORM_WAYLAND_KHR and
// the native display), opening the desktop on first use; false when headless.
bool DesktopDisplay(EGLenum& platform, void*& native);

// The EGL window surface of hwnd's desktop window on `display` (the one DesktopDisplay names),
// opening a window of width x height on first use, with the window's size in pixels now;
// EGL_NO_SURFACE when headless, in another thread than the desktop's, or when hwnd is the
// wallpaper on a compositor's background layer (platform/DesktopLayers.h), which ShowOnDesktop feeds.
EGLSurface DesktopSurface(HWND hwnd, EGLDisplay display, UINT width, UINT height, int& pixelsWide,
                          int& pixelsHigh);
// Whether the desktop's display is still there, its connection asked now (a hang-up seen here
// ends the session as one seen anywhere): a window's frame is swapped only then.
bool DesktopStillThere();
// The display is going away: its surfaces go first (the windows stay).
void ForgetDesktopSurfaces(EGLDisplay display);

// Shows a picture from memory (rows of 0xAARRGGBB, stride in pixels) in the desktop window of
// hwnd, without GL: for devices that draw no pixels of their own.
void ShowOnDesktop(HWND hwnd, const uint32_t* argb, UINT width, UINT height, UINT stride);
// Turns the desktop's events into messages of the windows; cheap when no window is shown.
void PumpDesktopEvents();
// A present's pump, for programs that present without a message loop: nothing when this thread
// pumped since its last present, as a message loop does before each frame.
void PumpDesktopEventsAfterPresent();
// hwnd's desktop window's size in pixels as the desktop last told it, without asking the server;
// false when it has none.
bool DesktopWindowPixels(HWND hwnd, int& pixelsWide, int& pixelsHigh);
// Closes the desktop window of a destroyed window.
void ForgetDesktopWindow(HWND hwnd);
// hwnd was shown or hidden (ShowWindow): its desktop window, where it has one, maps or unmaps
// (a wallpaper's background layer leaves the outputs or comes back).
void ShowDesktopWindow(HWND hwnd, bool shown);
// Shows or hides the pointer over the desktop windows of the process (at once on the desktop's
// thread, else at its next pump).
void ShowDesktopCursor(bool shown);
// hwnd's desktop window gained or lost the keyboard focus: the foreground window follows, and
// the window hears WM_ACTIVATEAPP where the focus comes from or goes to another program.
// `focusedNow` is the window of this process that holds the focus after the change (null: none).
void DesktopFocusChanged(HWND hwnd, bool gained, HWND focusedNow);

// hwnd was shown (ShowWindow, SetWindowPos): a window no device presents to still appears, at the
// next pump of its thread, filled with its class's background.
void NoteWindowShown(HWND hwnd);
// Whether hwnd shows on the desktop by itself once shown: a visible top-level window of the
// calling thread, not a dialog (the dialog view shows those) nor message-only (Windows.cpp).
enum class WindowOfItsOwn { kYes, kNo, kOtherThread, kGone };
WindowOfItsOwn ShowsOnItsOwn(HWND hwnd);
// Whether our window shows inside another program's window (ForeignWindows.cpp).
bool ShownInForeignWindow(HWND window);

}  // namespace platform::windows
