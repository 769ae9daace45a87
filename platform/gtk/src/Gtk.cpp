#include "platform/gtk/Gtk.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <wayland-client.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/DesktopLayers.h"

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
    wl_display* wayland;
};
std::atomic<bool> g_displayGone{false};

bool Hung(const DisplayWatch& w) {
    if (w.wayland && wl_display_get_error(w.wayland) != 0) return true;
    pollfd watch = {w.fd.fd, 0, 0};  // hang-ups and errors are always reported
    return poll(&watch, 1, 0) == 1 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL));
}

gboolean WatchPrepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return g_displayGone || Hung(*reinterpret_cast<DisplayWatch*>(source));
}

gboolean WatchCheck(GSource* source) {
    const auto& w = *reinterpret_cast<DisplayWatch*>(source);
    return g_displayGone || (w.fd.revents & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) || Hung(w);
}

gboolean WatchDispatch(GSource*, GSourceFunc, gpointer) {
    if (!g_displayGone.exchange(true)) DesktopDisplayLost("the desktop's display (GTK's connection)");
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
    GSource* source = g_source_new(&g_watchFuncs, sizeof(DisplayWatch));
    auto* w = reinterpret_cast<DisplayWatch*>(source);
    w->wayland = wayland;
    w->fd = GPollFD{fd, G_IO_HUP | G_IO_ERR, 0};
    g_source_add_poll(source, &w->fd);
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_name(source, "pelagor display watch");
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace

bool DisplayGone() { return g_displayGone; }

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
