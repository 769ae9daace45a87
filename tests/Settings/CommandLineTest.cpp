#include <gtest/gtest.h>

#include <string>

#include "Settings/CommandLine.h"
#include "Settings/SettingsProgram.h"
#include "platform/CRT.h"
#include "platform/testing/ModuleFile.h"

namespace {

struct CommandLineCase {
    const char* line;
    ScreensaverMode mode;
    UINT number;
};

const CommandLineCase kCommandLineCases[] = {
    // No switch opens the settings dialog without a parent.
    {"", ScreensaverMode::Configure, 0},
    {"\"C:\\Windows\\System32\\Pelagor 3D Screensaver.scr\"", ScreensaverMode::Configure, 0},
    {"\"C:\\Windows\\System32\\Pelagor 3D Screensaver.scr\" ", ScreensaverMode::Configure, 0},
    {"saver.scr", ScreensaverMode::Configure, 0},
    {"\"C:\\unclosed quote /s", ScreensaverMode::Configure, 0},
    {"\"saver.scr\" no switch here", ScreensaverMode::Configure, 0},
    // Running, either switch character and case.
    {"\"saver.scr\" /S", ScreensaverMode::Run, 0},
    {"\"saver.scr\" /s", ScreensaverMode::Run, 0},
    {"\"saver.scr\" -s", ScreensaverMode::Run, 0},
    {"saver.scr /s", ScreensaverMode::Run, 0},
    // The number rule: separators and letters before the digits are skipped.
    {"\"saver.scr\" /c:4711", ScreensaverMode::Configure, 4711},
    {"\"saver.scr\" /C 4711", ScreensaverMode::Configure, 4711},
    {"\"saver.scr\" -c4711", ScreensaverMode::Configure, 4711},
    {"\"saver.scr\" /c12abc", ScreensaverMode::Configure, 12},
    {"\"saver.scr\" /cabc12", ScreensaverMode::Configure, 12},
    {"\"saver.scr\" /c", ScreensaverMode::Configure, 0},
    {"\"saver.scr\" /p 4711", ScreensaverMode::Preview, 4711},
    {"\"saver.scr\" /P", ScreensaverMode::Preview, 0},
    {"\"saver.scr\" /a 4711", ScreensaverMode::ChangePassword, 4711},
    {"\"saver.scr\" -A", ScreensaverMode::ChangePassword, 0},
    // Nothing, and anything unknown runs the screen saver.
    {"\"saver.scr\" /t", ScreensaverMode::Nothing, 0},
    {"\"saver.scr\" -T 12", ScreensaverMode::Nothing, 0},
    {"\"saver.scr\" /x", ScreensaverMode::Run, 0},
    {"\"saver.scr\" /", ScreensaverMode::Run, 0},
    {"\"saver.scr\" -", ScreensaverMode::Run, 0},
    {"\"saver.scr\" /8", ScreensaverMode::Run, 0},
    // Only the first switch counts.
    {"\"saver.scr\" /t /s", ScreensaverMode::Nothing, 0},
    {"\"saver.scr\" word-s /c 5", ScreensaverMode::Run, 0},
    // An unquoted path with a blank: what follows the first blank is scanned, so its '-' wins.
    {"C:\\My Saver\\a-c.scr /s", ScreensaverMode::Configure, 0},
    {"C:\\Program Files\\x.scr /s", ScreensaverMode::Run, 0},
    // A handle needs 32 bits at most: the largest fits, anything longer reads 0.
    {"\"saver.scr\" /c:4294967295", ScreensaverMode::Configure, 4294967295u},
    {"\"saver.scr\" /c:4294967296", ScreensaverMode::Configure, 0},
    {"\"saver.scr\" /p 99999999999999999999999999", ScreensaverMode::Preview, 0},
    {"\"saver.scr\" /p 0000000000000000000000000042", ScreensaverMode::Preview, 42},
    // X11 hosts write window ids in hexadecimal too.
    {"\"saver.scr\" /p 0x1a00003", ScreensaverMode::Preview, 0x1a00003},
    {"\"saver.scr\" /p 0XfFfFfFfF", ScreensaverMode::Preview, 0xffffffffu},
    {"\"saver.scr\" /p 0x100000000", ScreensaverMode::Preview, 0},
    {"\"saver.scr\" /p 0x", ScreensaverMode::Preview, 0},
    {"\"saver.scr\" /p 0xg1", ScreensaverMode::Preview, 0},
};

TEST(ParseCommandLine, EveryCase) {
    for (const CommandLineCase& c : kCommandLineCases) {
        const ScreensaverCommand command = ParseCommandLine(c.line);
        EXPECT_EQ(command.mode, c.mode) << c.line;
        EXPECT_EQ(command.number, c.number) << c.line;
    }
}

TEST(ParseCommandLine, TextBehindTheEndIsNeverRead) {
    // A view into a longer buffer: the switch letter and digits past its end must not count.
    const std::string buffer = "\"saver.scr\" /c4711";
    EXPECT_EQ(ParseCommandLine(std::string_view(buffer).substr(0, 13)).mode, ScreensaverMode::Run);
    const ScreensaverCommand cut = ParseCommandLine(std::string_view(buffer).substr(0, 16));
    EXPECT_EQ(cut.mode, ScreensaverMode::Configure);
    EXPECT_EQ(cut.number, 47u);
}

// Every run of the program draws other random numbers (its usage session's id among them): the
// engine's rand, which the usage statistics draw from.
TEST(RunSettingsProgram, SeedsTheRandomNumbers) {
    srand(1);
    const int unseeded = rand();
    srand(1);
    platform::testing::SetCommandLine("\"saver.scr\" /t");  // does nothing else
    EXPECT_EQ(RunSettingsProgram(nullptr), 0);
    platform::testing::SetCommandLine("");
    EXPECT_NE(rand(), unseeded);
}

}  // namespace
