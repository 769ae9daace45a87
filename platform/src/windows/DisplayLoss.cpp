#include "windows/DisplayLoss.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/DesktopLayers.h"
#include "platform/WinMain.h"
#include "windows/DesktopMonitors.h"

// The handler Xlib starts with (it exits), which XSetErrorHandler returns while no other is in;
// libX11 exports it (Xlibint.h, whose macros would reach the rest of a unity batch).
extern "C" int _XDefaultError(Display*, XErrorEvent*);

namespace platform::windows {
namespace {

std::atomic<bool> g_gone{false};
std::atomic<bool> g_reached{false};

// Xlib's own handler would end the process; returning hands over to the connection's exit handler.
int OnX11IoError(::Display*) { return 0; }

int OnX11Error(::Display*, XErrorEvent* e) {
    static std::atomic<int> told{0};
    if (told++ < 8)
        std::fprintf(stderr, "pelagor: X protocol error %d (request %d.%d, resource 0x%lx), ignored\n",
                     int(e->error_code), int(e->request_code), int(e->minor_code), e->resourceid);
    return 0;
}

// Both the server closing its end and the socket failing show without reading it.
bool HungUp(int fd) {
    if (fd < 0) return false;
    pollfd watch = {fd, POLLRDHUP, 0};  // hang-ups and errors are always reported
    return poll(&watch, 1, 0) == 1 && (watch.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
}

void OnX11ConnectionLost(::Display* x, void*) { X11DisplayLost(x); }

// Whether a server listens on the Unix socket at `path` (a leading '@' names an abstract one): a
// connection taken and dropped at once, nothing said on it.
bool Listens(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (path[0] == '@') address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    // A full backlog still has a server behind it.
    const bool taken = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EAGAIN;
    close(fd);
    return taken;
}

// The local socket of an X display named ":N", ":N.S" or "unix:N" (empty for one reached otherwise).
std::string X11Socket(std::string_view display) {
    if (display.substr(0, 5) == "unix:") display.remove_prefix(4);
    if (display.empty() || display[0] != ':') return {};
    display.remove_prefix(1);
    const size_t end = display.find_first_not_of("0123456789");
    if (end == 0 || (end != std::string_view::npos && display[end] != '.')) return {};
    return "/tmp/.X11-unix/X" + std::string(display.substr(0, end));
}

std::string WaylandSocket(const char* name) {
    if (name[0] == '/') return name;
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    return folder && *folder ? std::string(folder) + "/" + name : std::string();
}

}  // namespace

void DisplayLost(const char* what) {
    if (g_gone.exchange(true)) return;
    std::fprintf(stderr, "pelagor: %s went away: the session ends\n", what);
    EndWithTheSession();
}

namespace {

void X11ServerLost(const char* name) {
    char what[300];
    std::snprintf(what, sizeof what, "the X server %s", name);
    DisplayLost(what);
}

}  // namespace

void X11DisplayLost(::Display* x) { X11ServerLost(DisplayString(x)); }

bool DisplayGone() { return g_gone; }

void ForgetDisplayLoss() { g_gone = false; }

void DesktopReached() { g_reached = true; }

void ForgetDesktopReached() { g_reached = false; }

void NoteTheDesktopAtStart() {
    if (!DesktopWanted()) return;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string x11Socket = x11 ? X11Socket(x11) : std::string();
    if ((!x11Socket.empty() && (Listens("@" + x11Socket) || Listens(x11Socket))) ||
        (wayland && *wayland && Listens(WaylandSocket(wayland))))
        DesktopReached();
}

bool LostSinceReached() {
    if (!g_reached) return false;
    const char* x11 = std::getenv("DISPLAY");
    if (x11 && *x11) {
        if (::Display* x = XOpenDisplay(nullptr)) {
            XCloseDisplay(x);
            return false;
        }
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) {
        if (wl_display* display = wl_display_connect(nullptr)) {
            wl_display_disconnect(display);
            return false;
        }
    }
    if (x11 && *x11)
        X11ServerLost(x11);
    else
        DisplayLost("the Wayland compositor");
    return true;
}

void SurviveX11Loss(::Display* x) {
    if (!x) return;
    // Process-wide, and set again each time: a toolkit that opens a display puts in its own.
    XSetIOErrorHandler(&OnX11IoError);
    XSetIOErrorExitHandler(x, &OnX11ConnectionLost, nullptr);
    SurviveX11Errors();
}

void SurviveX11Errors() {
    // Ours goes in at once (a moment with Xlib's exiting default in place is a moment too long),
    // and a library's own handler is put back.
    const XErrorHandler before = XSetErrorHandler(&OnX11Error);
    if (before != &_XDefaultError && before != &OnX11Error) XSetErrorHandler(before);
}

bool X11ConnectionLost(::Display* x) { return x && HungUp(ConnectionNumber(x)); }

bool WaylandConnectionLost(wl_display* display) {
    if (!display) return false;
    return wl_display_get_error(display) != 0 || HungUp(wl_display_get_fd(display));
}

}  // namespace platform::windows

namespace platform {

void DesktopDisplayLost(const char* what) { windows::DisplayLost(what); }

void NoteTheDesktopAtStart() { windows::NoteTheDesktopAtStart(); }

bool DisplayConnectionHungUp(int fd) { return windows::HungUp(fd); }

void SurviveX11ConnectionLoss(void* xDisplay) { windows::SurviveX11Loss(static_cast<::Display*>(xDisplay)); }

}  // namespace platform
