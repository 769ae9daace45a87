#include <gtest/gtest.h>

#include <cstdlib>

#include "common/TempFolders.h"

// Outside any fixture (static initialisers, suites without the fixture) the folders are still
// private temporary ones, never the user's real data.
int main(int argc, char** argv) {
    static pelagor::test::TempDir home, runtime;
    setenv("PELAGOR_HOME", home.Path().c_str(), 1);
    setenv("PELAGOR_RUNTIME", runtime.Path().c_str(), 1);
    // Tests never play through the user's speakers.
    setenv("PELAGOR_SOUND", "silent", 1);
    // Nor do they show tray icons or notifications on the user's desktop, or add autostart
    // entries to the user's log-on.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_CONFIG_HOME", (home.Path() + "/config").c_str(), 1);
    // The programs they start never put a dialog on the user's desktop (and wait for an answer).
    setenv("PELAGOR_HEADLESS", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
