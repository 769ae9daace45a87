// The test processes' session bus: none unless a test starts its own. A bus launched for a test's
// private X server (dbus-launch, where installed) goes when that server ends, and GDBus then ends
// the test process with SIGTERM.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/TempFolders.h"

namespace pelagor::test {
namespace {

// Sets the variables for its life, then puts back what was there.
class TestSessionBusEnvironment {
public:
    explicit TestSessionBusEnvironment(const std::vector<std::pair<const char*, std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* before = std::getenv(name);
            m_saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            setenv(name, value.c_str(), 1);
        }
    }
    ~TestSessionBusEnvironment() {
        for (const auto& [name, value] : m_saved)
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// GLib looks for the session bus as GTK and the programs' own code do: with a display and a
// dbus-launch at hand it launches none.
TEST(TestSessionBusTest, NoBusIsLaunchedForTheTestsDisplay) {
    TempDir bin, runtime;
    const std::string launcher = bin.Write("dbus-launch", "#!/bin/sh\n: > \"$0.ran\"\nexit 1\n");
    ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    {
        // A display to tie a bus to, and no user bus in the runtime folder.
        TestSessionBusEnvironment environment({{"PATH", bin.Path() + ":" + (path ? path : "/usr/bin:/bin")},
                                               {"DISPLAY", ":99"},
                                               {"XDG_RUNTIME_DIR", runtime.Path()}});
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        g_free(address);
        g_clear_error(&error);
    }
    struct stat ran;
    EXPECT_NE(stat((launcher + ".ran").c_str(), &ran), 0) << "a session bus was launched for the test's display";
}

}  // namespace
}  // namespace pelagor::test
