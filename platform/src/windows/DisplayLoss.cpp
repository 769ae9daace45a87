#include "windows/DisplayLoss.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <wayland-client.h>

#include <atomic>
#include <cstdio>

#include "platform/DesktopLayers.h"
#include "platform/WinMain.h"

namespace platform::windows {
namespace {

std::atomic<bool> g_gone{false};

// Xlib's own handler would end the process; returning hands over to the connection's exit handler.
int OnX11IoError(::Display*) { return 0; }

void OnX11ConnectionLost(::Display* x, void*) {
    char what[300];
    std::snprintf(what, sizeof what, "the X server %s", DisplayString(x));
    DisplayLost(what);
}

}  // namespace

void DisplayLost(const char* what) {
    if (g_gone.exchange(true)) return;
    std::fprintf(stderr, "pelagor: %s went away: the session ends\n", what);
    EndWithTheSession();
}

bool DisplayGone() { return g_gone; }

void ForgetDisplayLoss() { g_gone = false; }

void SurviveX11Loss(::Display* x) {
    if (!x) return;
    // Process-wide, and set again each time: a toolkit that opens a display puts in its own.
    XSetIOErrorHandler(&OnX11IoError);
    XSetIOErrorExitHandler(x, &OnX11ConnectionLost, nullptr);
}

bool WaylandConnectionLost(wl_display* display) {
    if (!display) return false;
    if (wl_display_get_error(display) != 0) return true;
    pollfd watch = {wl_display_get_fd(display), 0, 0};  // hang-ups and errors are always reported
    return poll(&watch, 1, 0) == 1 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace platform::windows

namespace platform {

void DesktopDisplayLost(const char* what) { windows::DisplayLost(what); }

void SurviveX11ConnectionLoss(void* xDisplay) { windows::SurviveX11Loss(static_cast<::Display*>(xDisplay)); }

}  // namespace platform
