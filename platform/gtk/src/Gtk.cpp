#include "platform/gtk/Gtk.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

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

}  // namespace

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
    KeepRunningWithoutTheBus();
    return true;
}

void Pump() {
    if (!InGtkThread()) return;
    // A bound, so that a flood of events never holds up the frame.
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

}  // namespace platform::gtk
