#include "platform/gtk/Gtk.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/DesktopLayers.h"
#include "platform/win32/Kernel.h"

namespace platform::gtk {
namespace {

std::mutex g_lock;
bool g_tried = false;
std::atomic<bool> g_started{false};
std::thread::id g_thread;
GDBusConnection* g_keptSessionBus = nullptr;

bool InGtkThread() { return g_started.load() && g_thread == std::this_thread::get_id(); }

// GTK's helpers (settings, the file chooser's file system) share GLib's session bus connection,
// which by default ends the process with SIGTERM when the bus goes. Nothing of ours needs that
// bus to go on, so the connection is made ours first, in the background, and told to stay. Only
// for a bus the environment names: with none GLib would launch one just for this.
void KeepRunningWithoutTheBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !g_dbus_is_supported_address(address, nullptr)) return;
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            // Kept for the process's life: GLib shares the connection only while someone holds
            // it, and one made anew for a later helper would end the process again.
            if (GDBusConnection* bus = g_bus_get_finish(result, nullptr)) {
                g_dbus_connection_set_exit_on_close(bus, FALSE);
                g_keptSessionBus = bus;
            }
        },
        nullptr);
}

// GDK ends the process when its connection to the display breaks (Wayland: _exit(1) when it
// reads or flushes; X11: its IO error handler). A source of higher priority than GDK's events
// watches the connection and sees the hang-up first; from then on it stays ready, so GDK's own
// source is never prepared, checked or dispatched again, and the program ends its own way.
struct DisplayWatch {
    GSource source;
    GPollFD fd;
};
std::atomic<bool> g_displayGone{false};
// The watched connection, looked at from any thread.
int g_displayFd = -1;
wl_display* g_wayland = nullptr;

bool ConnectionBroken() {
    return (g_wayland && wl_display_get_error(g_wayland) != 0) || DisplayConnectionHungUp(g_displayFd);
}

gboolean WatchPrepare(GSource*, gint* timeout) {
    *timeout = -1;
    return g_displayGone || ConnectionBroken();
}

gboolean WatchCheck(GSource* source) {
    const auto& w = *reinterpret_cast<DisplayWatch*>(source);
    return g_displayGone || (w.fd.revents & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) || ConnectionBroken();
}

void ReportDisplayLost() {
    if (!g_displayGone.exchange(true)) DesktopDisplayLost("the desktop's display (GTK's connection)");
}

gboolean WatchDispatch(GSource*, GSourceFunc, gpointer) {
    ReportDisplayLost();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_watchFuncs = {WatchPrepare, WatchCheck, WatchDispatch, nullptr, nullptr, nullptr};

void WatchDisplay(GdkDisplay* display) {
    int fd = -1;
    wl_display* wayland = nullptr;
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        wayland = gdk_wayland_display_get_wl_display(display);
        fd = wl_display_get_fd(wayland);
    } else if (GDK_IS_X11_DISPLAY(display)) {
        Display* x = gdk_x11_display_get_xdisplay(display);
        SurviveX11ConnectionLoss(x);  // after GDK put in its handler
        fd = ConnectionNumber(x);
    }
    if (fd < 0) return;
    g_displayFd = fd;
    g_wayland = wayland;
    GSource* source = g_source_new(&g_watchFuncs, sizeof(DisplayWatch));
    auto* w = reinterpret_cast<DisplayWatch*>(source);
    w->fd = GPollFD{fd, G_IO_HUP | G_IO_ERR, 0};
    g_source_add_poll(source, &w->fd);
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_name(source, "pelagor display watch");
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

// GDK waits on the display inside some calls and, on Wayland, goes on waiting once the connection
// broke (see CallWatchingDisplay): a thread of its own watches the connection while such a call
// runs. How often it looks, and how long the call may still take to come back once the connection
// broke (its answer may have come just before).
constexpr auto kLookEvery = std::chrono::milliseconds(100);
constexpr auto kBackAfterLoss = std::chrono::milliseconds(500);

// Whether the call came back (`back` was written) within `limit`.
bool CameBack(int back, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (auto left = limit; left.count() >= 0;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())) {
        pollfd wait = {back, POLLIN, 0};
        if (poll(&wait, 1, int(left.count())) == 1) return true;
    }
    return false;
}

void WatchCall(int back) {
    while (!CameBack(back, kLookEvery)) {
        if (!ConnectionBroken()) continue;
        if (CameBack(back, kBackAfterLoss)) return;  // GTK's loop sees the loss as ever
        // GTK's thread never comes back to end the program its way: the end of the session is
        // said as ever, and the process ends here, with the platform's exit steps (its files made
        // whole). Nothing is lost by it: a dialog closed by the end of the session saves nothing.
        ReportDisplayLost();
        ExitProcess(0);
    }
}

}  // namespace

bool DisplayGone() { return g_displayGone; }

bool DisplayLostNow() {
    if (!g_displayGone && g_displayFd >= 0 && ConnectionBroken()) ReportDisplayLost();
    return g_displayGone;
}

void CallWatchingDisplay(const std::function<void()>& call) {
    const int back = g_displayFd >= 0 ? eventfd(0, EFD_CLOEXEC) : -1;
    if (back < 0) {
        call();
        return;
    }
    std::thread watcher(&WatchCall, back);
    call();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(back, &one, sizeof one);
    watcher.join();
    close(back);
}

bool Start() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_tried) return InGtkThread();
    g_tried = true;
    // Numbers in files and logs are read and written in the C locale: GTK must not change it.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "pelagor: GTK cannot open the desktop's display\n");
        return false;
    }
    g_thread = std::this_thread::get_id();
    g_started = true;
    WatchDisplay(gdk_display_get_default());
    KeepRunningWithoutTheBus();
    return true;
}

void Pump() {
    if (!InGtkThread() || g_displayGone) return;
    // A bound, so that a flood of events never holds up the frame.
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

}  // namespace platform::gtk
