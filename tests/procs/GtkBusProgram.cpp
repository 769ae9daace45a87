// A GTK program that holds GLib's shared session bus connection as GTK's own helpers do (settings,
// the file chooser), for the test that ends the bus under it. It speaks in lines:
//   out "started"    platform/gtk is up on $DISPLAY
//   in  "connect"    take the shared connection and keep it; out "connected"
//   out "bus gone"   that connection was closed
//   out "ending"     its input ended; it then exits with 0
// Exit codes: 20 no display, 21 no session bus.
#include <gio/gio.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/gtk/Gtk.h"

namespace {

void SayGtkBusLine(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main() {
    if (!platform::gtk::Start()) return 20;
    SayGtkBusLine("started");
    GDBusConnection* bus = nullptr;
    std::string input;
    for (;;) {
        platform::gtk::Pump();
        pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char chunk[256];
        const ssize_t n = read(0, chunk, sizeof chunk);
        if (n <= 0) break;
        input.append(chunk, size_t(n));
        for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
            if (input.compare(0, end, "connect") != 0 || bus) continue;
            bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            if (!bus) return 21;
            g_signal_connect(bus, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer) {
                                 SayGtkBusLine("bus gone");
                             }),
                             nullptr);
            SayGtkBusLine("connected");
        }
    }
    SayGtkBusLine("ending");
    if (bus) g_object_unref(bus);
    return 0;
}
