/*
 * Switches the start at log-on on and off with WriteRunAtLogOn and compares its return value, its
 * log text, the Run value in the registry and the desktop autostart entry. The cases share one
 * home folder and run in order, so each "off" acts on what the case before it left behind.
 */
#include "AppCommon/RegistryUtils.h"

#include <unistd.h>

#include <string>

#include "Utils/Log.h"
#include "common/TempFolders.h"
#include "platform/Win32.h"

namespace {

using pelagor::test::PelagorTest;

constexpr const char* kValue = "QuorvaneAnimatedWallpaper";

using RunAtLogOnTest = PelagorTest;

// Both programs switch the log-on start with one call: the value is the command or empty, and an
// autostart entry that cannot hold the command is refused, logged and reported.
TEST_F(RunAtLogOnTest, TheValueIsWrittenAndARefusedEntryIsLoggedAndReported) {
    // The value name doubles as the file name of the autostart entry.
    const std::string entry = Home() + "/config/autostart/" + kValue + ".desktop";
    const struct {
        const char* name;
        const char* command;
        bool on, result, entryThere;
        const char* logged;
    } cases[] = {
        {"on", "\"C:\\Saver\\Pelagor 3D Screensaver.exe\" /w", true, true, true, ""},
        {"off", "\"C:\\Saver\\Pelagor 3D Screensaver.exe\" /w", false, true, false, ""},
        {"on, a command the entry cannot hold", "\"C:\\Line\nBreak\\Pelagor 3D Screensaver.exe\" /w", true, false,
         false, "Autorun entry not written: its command holds a line break\n"},
        {"off after a refusal", "\"C:\\Line\nBreak\\Pelagor 3D Screensaver.exe\" /w", false, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = GetMainLog()->GetText().size();
        EXPECT_EQ(WriteRunAtLogOn(kValue, c.command, c.on), c.result);
        const std::string log = GetMainLog()->GetText().substr(before);
        if (*c.logged)
            EXPECT_EQ(log.substr(log.find(" - ") + 3), c.logged) << log;  // after the time stamp
        else
            EXPECT_EQ(log, "");
        // Reading a value that holds no bytes leaves the output alone, so "?" would remain; an
        // empty result shows that "off" stores a terminated empty text.
        std::string stored = "?";
        EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kValue, stored, true), S_OK);
        // The command is stored even when the entry is refused, so the registry value and the
        // entry can differ after a false result.
        EXPECT_EQ(stored, c.on ? c.command : "");
        EXPECT_EQ(access(entry.c_str(), F_OK) == 0, c.entryThere);
    }
}

}  // namespace
