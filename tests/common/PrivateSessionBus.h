#pragma once
// A session bus of the test's own (dbus-daemon, started and ended by the test), with the desktop's
// side played by the test: a StatusNotifierWatcher, a notification server, and host calls.
// $DBUS_SESSION_BUS_ADDRESS names it while it lives; the user's session is never reached.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/Kernel.h"

namespace pelagor::test {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) m_before = before;
        int out[2];
        if (pipe(out) != 0) return;
        const std::string print = "--print-address=" + std::to_string(out[1]);
        m_pid = fork();
        if (m_pid == 0) {
            // The bus ends with the test process, even when a test aborts.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(out[0]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", print.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char buffer[512] = {};
        size_t used = 0;
        while (used < sizeof buffer - 1) {
            const ssize_t n = read(out[0], buffer + used, sizeof buffer - 1 - used);
            if (n <= 0) break;
            used += size_t(n);
            if (memchr(buffer, '\n', used)) break;
        }
        close(out[0]);
        m_address.assign(buffer, strcspn(buffer, "\n"));
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        platform::testing::ResetBusTray();
    }

    ~PrivateSessionBus() {
        platform::testing::ResetBusTray();
        // Back to what the test main set (no bus, and none launched).
        if (m_before) setenv("DBUS_SESSION_BUS_ADDRESS", m_before->c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // Ends the bus daemon now, as a session's end or a crash of the bus would.
    void End() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    bool Running() const { return !m_address.empty(); }
    const std::string& Address() const { return m_address; }

    // A new connection to the bus (the caller unrefs it).
    GDBusConnection* Connect() const {
        return g_dbus_connection_new_for_address_sync(
            m_address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }

private:
    pid_t m_pid = -1;
    std::string m_address;
    std::optional<std::string> m_before;
};

// The desktop's services on their own connection and thread: a watcher that records the items
// registered with it, and a notification server that records what it was asked to show.
class DesktopServices {
public:
    struct Notification {
        std::string appName, summary, body;
        int timeout = 0;
    };

    explicit DesktopServices(const PrivateSessionBus& bus, bool withWatcher = true) {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        std::mutex m;
        std::condition_variable cv;
        bool ready = false;
        m_thread = std::thread([&, withWatcher] {
            g_main_context_push_thread_default(m_context);
            m_bus = bus.Connect();
            if (m_bus) {
                if (withWatcher) Serve(kWatcherXml, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher");
                Serve(kNotificationsXml, "org.freedesktop.Notifications", "/org/freedesktop/Notifications");
            }
            {
                std::lock_guard<std::mutex> g(m);
                ready = true;
            }
            cv.notify_all();
            g_main_loop_run(m_loop);
            for (guint id : m_objects) g_dbus_connection_unregister_object(m_bus, id);
            if (m_bus) {
                g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
                g_object_unref(m_bus);
            }
            while (g_main_context_iteration(m_context, FALSE)) {
            }
            g_main_context_pop_thread_default(m_context);
        });
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return ready; });
    }

    ~DesktopServices() {
        g_main_loop_quit(m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    std::vector<std::string> Items() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_items;
    }
    std::vector<Notification> Notifications() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_notifications;
    }
    // Waits until pred holds of this object, up to the given time: long enough for a bus daemon and
    // a program starting beside a whole parallel suite on two cores (a wait ends as soon as it holds).
    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred(*this)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    static constexpr const char* kWatcherXml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
</interface></node>)xml";
    static constexpr const char* kNotificationsXml = R"xml(<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
</interface></node>)xml";

    void Serve(const char* xml, const char* name, const char* path) {
        static const GDBusInterfaceVTable table = {&DesktopServices::OnCall, nullptr, nullptr, {}};
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        m_objects.push_back(
            g_dbus_connection_register_object(m_bus, path, node->interfaces[0], &table, this, nullptr, nullptr));
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }

    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* services = static_cast<DesktopServices*>(self);
        std::lock_guard<std::mutex> g(services->m_lock);
        if (!strcmp(method, "RegisterStatusNotifierItem")) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            services->m_items.push_back(service);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            gint32 timeout = 0;
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr,
                          nullptr, &timeout);
            services->m_notifications.push_back({app, summary, body, timeout});
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(u)", guint32(services->m_notifications.size())));
        }
    }

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
    GDBusConnection* m_bus = nullptr;
    std::vector<guint> m_objects;
    std::mutex m_lock;
    std::vector<std::string> m_items;
    std::vector<Notification> m_notifications;
};

// The items of a dbusmenu GetLayout reply as (label, enabled, checked), separators as "-";
// their ids in `ids` when given.
inline std::vector<std::string> MenuLayoutItems(GVariant* reply, std::vector<int>* ids = nullptr) {
    std::vector<std::string> out;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        g_variant_get_child(child, 0, "i", &id);
        GVariant* props = g_variant_get_child_value(child, 1);
        const gchar* type = nullptr;
        const gchar* label = "";
        gboolean enabled = TRUE;
        const gchar* toggle = "";
        gint32 state = 0;
        g_variant_lookup(props, "type", "&s", &type);
        g_variant_lookup(props, "toggle-type", "&s", &toggle);
        g_variant_lookup(props, "label", "&s", &label);
        g_variant_lookup(props, "enabled", "b", &enabled);
        g_variant_lookup(props, "toggle-state", "i", &state);
        out.push_back(type && !strcmp(type, "separator")
                          ? "-"
                          : std::string(label) + (enabled ? "" : " (grayed)") +
                                (!strcmp(toggle, "checkmark") ? (state ? " (checked)" : " (unchecked)")
                                                              : (state ? " (state without a box)" : "")));
        if (ids) ids->push_back(id);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    return out;
}

// The host's side of an item: property reads and menu calls, synchronous.
class TrayHost {
public:
    explicit TrayHost(const PrivateSessionBus& bus) : m_bus(bus.Connect()) {}
    ~TrayHost() {
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }

    // The value of a property of the item (the caller unrefs it); null when it cannot be read.
    GVariant* Property(const std::string& service, const char* path, const char* interface, const char* name) {
        GVariant* reply = Call(service, path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", interface, name));
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    GVariant* Call(const std::string& service, const char* path, const char* interface, const char* method,
                   GVariant* parameters) {
        return g_dbus_connection_call_sync(m_bus, service.c_str(), path, interface, method, parameters, nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    }

    // The item's whole menu as MenuLayoutItems gives it; {"no answer"} when it cannot be read.
    std::vector<std::string> MenuLayout(const std::string& service, std::vector<int>* ids = nullptr) {
        const gchar* allProperties[] = {nullptr};
        GVariant* reply = Call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, allProperties));
        if (!reply) return {"no answer"};
        std::vector<std::string> items = MenuLayoutItems(reply, ids);
        g_variant_unref(reply);
        return items;
    }

private:
    GDBusConnection* m_bus = nullptr;
};

}  // namespace pelagor::test
