#include "platform/gtk/Gtk.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace platform::gtk {
namespace {

std::mutex g_lock;
bool g_tried = false;
std::atomic<bool> g_started{false};
std::thread::id g_thread;

bool InGtkThread() { return g_started.load() && g_thread == std::this_thread::get_id(); }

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
    return true;
}

void Pump() {
    if (!InGtkThread()) return;
    // A bound, so that a flood of events never holds up the frame.
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

}  // namespace platform::gtk
