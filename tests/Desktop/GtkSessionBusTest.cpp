// A GTK program whose session bus ends under it (the session's bus daemon restarted, or gone at
// log-out) goes on running, and ends with 0 when it is asked to. GLib's shared connection ends
// the process with SIGTERM by default when the bus goes; platform/gtk keeps it from doing so.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/ChildProcess.h"
#include "common/PrivateDisplay.h"
#include "common/PrivateSessionBus.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

// Generous for a bus daemon and a GTK program starting beside a whole parallel suite; every wait
// ends as soon as what it waits for holds.
constexpr std::chrono::seconds kGtkBusPatience{30};

// tests/procs' GTK program, its input and output on pipes, killed with the object if still there.
class GtkBusProgram {
public:
    GtkBusProgram() {
        const std::string helper = TestHelperProgram();
        const std::string program = helper.substr(0, helper.rfind('/')) + "/pelagor_test_gtk_bus";
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            EndWithParent(parent);
            dup2(in[0], 0);
            dup2(out[1], 1);
            execl(program.c_str(), "pelagor_test_gtk_bus", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        m_output = out[0];
    }
    ~GtkBusProgram() {
        CloseInput();
        if (m_output >= 0) close(m_output);
        EndChild(m_pid, SIGKILL);
    }
    GtkBusProgram(const GtkBusProgram&) = delete;
    GtkBusProgram& operator=(const GtkBusProgram&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Send(const std::string& line) {
        const std::string text = line + "\n";
        return m_input >= 0 && write(m_input, text.data(), text.size()) == ssize_t(text.size());
    }
    void CloseInput() {
        if (m_input >= 0) close(m_input);
        m_input = -1;
    }
    // Reads lines until `line` comes; false when the output ends or the time is up first.
    bool WaitForLine(const std::string& line) {
        const auto end = std::chrono::steady_clock::now() + kGtkBusPatience;
        for (;;) {
            for (size_t at; (at = m_buffer.find('\n')) != std::string::npos;) {
                const std::string next = m_buffer.substr(0, at);
                m_buffer.erase(0, at + 1);
                if (next == line) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p = {m_output, POLLIN, 0};
            if (m_output < 0 || left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
            char chunk[256];
            const ssize_t n = read(m_output, chunk, sizeof chunk);
            if (n <= 0) return false;
            m_buffer.append(chunk, size_t(n));
        }
    }
    // How the program ended: "exit N" or "signal N".
    std::string Ended() {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid) return "not waited for";
        m_pid = -1;
        return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                 : "signal " + std::to_string(WTERMSIG(status));
    }

private:
    pid_t m_pid = -1;
    int m_input = -1, m_output = -1;
    std::string m_buffer;
};

// Whether a process has a connection on the bus (the bus daemon's own record of its clients).
bool HasBusConnectionOf(GDBusConnection* watcher, pid_t pid) {
    GVariant* names = g_dbus_connection_call_sync(watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (!names) return false;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    bool found = false;
    g_variant_get(names, "(as)", &iter);
    while (!found && g_variant_iter_next(iter, "&s", &name)) {
        if (name[0] != ':') continue;
        GVariant* owner = g_dbus_connection_call_sync(
            watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            10000, nullptr, nullptr);
        if (!owner) continue;
        guint32 ownerPid = 0;
        g_variant_get(owner, "(u)", &ownerPid);
        found = pid_t(ownerPid) == pid;
        g_variant_unref(owner);
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return found;
}

// Sets an environment variable for the test's time (the program it starts inherits it).
class GtkBusTestEnv {
public:
    GtkBusTestEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value, 1);
    }
    ~GtkBusTestEnv() {
        if (m_old) setenv(m_name.c_str(), m_old->c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The program's helper takes the shared connection only once platform/gtk's own is on the bus,
// as GTK's helpers do when the user first opens what needs them.
TEST(GtkSessionBusTest, AGtkProgramGoesOnWhenItsSessionBusEndsAndEndsWithZeroWhenAsked) {
    PrivateDisplay display("320x240x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.Running());
    // GTK's accessibility bridge would find its own bus through this one.
    GtkBusTestEnv noBridge("NO_AT_BRIDGE", "1");
    GtkBusProgram program;
    ASSERT_GT(program.Pid(), 0);
    ASSERT_TRUE(program.WaitForLine("started")) << "the program did not start: " << program.Ended();

    GDBusConnection* watcher = bus.Connect();
    ASSERT_NE(watcher, nullptr);
    bool connected = false;
    const auto end = std::chrono::steady_clock::now() + kGtkBusPatience;
    while (!(connected = HasBusConnectionOf(watcher, program.Pid())) && std::chrono::steady_clock::now() < end)
        g_usleep(20000);
    g_dbus_connection_close_sync(watcher, nullptr, nullptr);
    g_object_unref(watcher);
    EXPECT_TRUE(connected) << "platform/gtk's connection to the session bus did not stay";

    ASSERT_TRUE(program.Send("connect"));
    ASSERT_TRUE(program.WaitForLine("connected")) << program.Ended();
    bus.End();
    EXPECT_TRUE(program.WaitForLine("bus gone"));
    // Still running: it reads its input and ends as asked.
    program.CloseInput();
    EXPECT_TRUE(program.WaitForLine("ending"));
    EXPECT_EQ(program.Ended(), "exit 0");
}

}  // namespace
}  // namespace pelagor::test
