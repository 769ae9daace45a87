/*
 * Checks the helpers for registry values, program launch, text resources, files, angles and locale
 * facts. Registry tests store raw bytes first and then read them through the helpers, because how
 * a value was stored, its type and its terminating zero, decides the result. Failed reads are
 * checked to leave the caller's variable unchanged, which lets callers preset a default. Launch
 * tests start real child processes or record the shell call in place of making it.
 */
#include "AppCommon/RegistryUtils.h"
#include "AppCommon/ProcessUtils.h"
#include "AppCommon/SystemUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "Utils/Log.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace {

using pelagor::test::PelagorTest;

constexpr const char* kKey = "Software\\Quorvane";

class SystemUtilsTest : public PelagorTest {
protected:
    // Stores the bytes unchanged under the given root, so a test decides whether a terminating
    // zero is part of the value.
    static void SetRaw(HKEY root, const char* name, const std::string& bytes, DWORD type) {
        HKEY k = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size())));
        RegCloseKey(k);
    }
};

TEST_F(SystemUtilsTest, ReadRegistryStringTakesOnlyRegSzUpToItsZero) {
    EXPECT_FALSE(IsWow64());
    // The length is given because the literal has a zero inside: seven characters and the zero
    // make 8.
    SetRaw(HKEY_LOCAL_MACHINE, "WithZero", std::string("C:\\Logs\0", 8), REG_SZ);
    // Stored without its zero, as other writers do.
    SetRaw(HKEY_LOCAL_MACHINE, "WithoutZero", "0123456789abcdef0123456789abcdef0123", REG_SZ);
    SetRaw(HKEY_LOCAL_MACHINE, "Inner", std::string("ab\0cd", 5), REG_SZ);
    SetRaw(HKEY_LOCAL_MACHINE, "Empty", "", REG_SZ);
    SetRaw(HKEY_LOCAL_MACHINE, "Expand", std::string("%TEMP%\0", 7), REG_EXPAND_SZ);
    SetRaw(HKEY_LOCAL_MACHINE, "Number", std::string("\1\0\0\0", 4), REG_DWORD);

    struct Case {
        const char* name;
        HRESULT hr;
        std::string text;
    };
    // Text ends at its first zero, so "ab", zero, "cd" reads as "ab". A value of no bytes succeeds
    // but leaves the output unchanged, so S_OK alone does not mean that text was delivered.
    // Expandable strings and numbers fail on their type.
    const Case cases[] = {
        {"WithZero", S_OK, "C:\\Logs"},
        {"WithoutZero", S_OK, "0123456789abcdef0123456789abcdef0123"},
        {"Inner", S_OK, "ab"},
        {"Empty", S_OK, "unchanged"},
        {"Expand", E_FAIL, "unchanged"},
        {"Number", E_FAIL, "unchanged"},
        {"Missing", E_FAIL, "unchanged"},
    };
    for (const Case& c : cases) {
        // The process is not a 32-bit one on 64-bit Windows, as checked above, and both views give
        // the same answer.
        for (bool view64 : {false, true}) {
            std::string text = "unchanged";
            EXPECT_EQ(c.hr, ReadRegistryString(HKEY_LOCAL_MACHINE, kKey, c.name, text, view64)) << c.name;
            EXPECT_EQ(c.text, text) << c.name;
        }
    }
    std::string text = "unchanged";
    // The value was stored under the machine root, so the user root does not have it.
    EXPECT_EQ(E_FAIL, ReadRegistryString(HKEY_CURRENT_USER, kKey, "WithZero", text, false));
    EXPECT_EQ("unchanged", text);
}

TEST_F(SystemUtilsTest, WriteDwordAndDeleteRoutines) {
    // The key "New" does not exist yet; writing creates it.
    ASSERT_EQ(S_OK, WriteRegistryString(HKEY_CURRENT_USER, "Software\\Quorvane\\New", "SessionCount", "12", true));
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvane\\New", 0, KEY_READ, &k));
    char data[8];
    DWORD size = sizeof data, type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "SessionCount", nullptr, &type, reinterpret_cast<BYTE*>(data), &size));
    RegCloseKey(k);
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_EQ(std::string("12", 3), std::string(data, size));  // stored with its zero

    // The bytes are stored lowest first, so 2a 00 00 00 is 42.
    SetRaw(HKEY_LOCAL_MACHINE, "EnableVSync", std::string("\x2a\0\0\0", 4), REG_DWORD);
    SetRaw(HKEY_LOCAL_MACHINE, "AsText", std::string("1\0", 2), REG_SZ);
    DWORD value = 5;
    EXPECT_EQ(S_OK, ReadRegistryDword(kKey, "EnableVSync", value));
    EXPECT_EQ(42u, value);
    value = 5;
    // Text "1" is not converted to a number: the type must be REG_DWORD, and the preset 5 stays.
    EXPECT_EQ(E_FAIL, ReadRegistryDword(kKey, "AsText", value));
    EXPECT_EQ(E_FAIL, ReadRegistryDword(kKey, "Missing", value));
    EXPECT_EQ(E_FAIL, ReadRegistryDword("Software\\Nobody", "EnableVSync", value));
    EXPECT_EQ(5u, value);

    EXPECT_EQ(S_OK, DeleteRegistryValue(kKey, "EnableVSync"));
    // Deleting a value that is already gone is reported as a failure.
    EXPECT_EQ(E_FAIL, DeleteRegistryValue(kKey, "EnableVSync"));
    EXPECT_EQ(E_FAIL, ReadRegistryDword(kKey, "EnableVSync", value));
}

TEST_F(SystemUtilsTest, ProgramPathsFromOutsideStayOneQuotedPath) {
    // Quotes inside the path are dropped before the outer pair is added, so the text cannot end
    // the path early and add arguments. A backslash at the end is doubled, because a single one
    // before the closing quote would be read as escaping it.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\Pelagor\\Pelagor 3D Screensaver.exe",
         "\"C:\\Program Files\\Pelagor\\Pelagor 3D Screensaver.exe\""},
        {"C:\\a\" /c \"calc", "\"C:\\a /c calc\""},
        {"\"C:\\already quoted.exe\"", "\"C:\\already quoted.exe\""},
        {"C:\\Folder\\", "\"C:\\Folder\\\\\""},
        {"", "\"\""},
    };
    for (const auto& [path, quoted] : cases) EXPECT_EQ(quoted, QuoteProgramPath(path)) << path;
}

TEST_F(SystemUtilsTest, ReadTextLinesSplitsAtEveryLineBreak) {
    platform::testing::AddResource("#10", "LINES.TXT", "a\r\nb\n\nc");
    platform::testing::AddResource("#10", "EMPTY.TXT", "");
    // The list starts with an entry to show that lines are appended and not put in its place.
    std::vector<std::string> lines{"kept"};
    ReadTextLines("lines.txt", lines);
    // CR and LF each end a line, so "a\r\nb" gives "a", an empty line and "b".
    EXPECT_EQ((std::vector<std::string>{"kept", "a", "", "b", "", "c"}), lines);

    // An empty resource is treated like a missing one: no lines and the same error in the log.
    for (const char* name : {"empty.txt", "missing.txt"}) {
        std::vector<std::string> none;
        ReadTextLines(name, none);
        EXPECT_TRUE(none.empty());
        EXPECT_NE(std::string::npos,
                  GetMainLog()->GetText().find(std::string("Error: Failed to open strings file name \"") + name))
            << name;
    }
}

TEST_F(SystemUtilsTest, LaunchProgramKeepsTheProgramPathWhole) {
    platform::DataFolder();
    const std::string folder = platform::MapPath("C:\\Program Files") + "/My App";
    const std::string out = Home() + "/arguments.txt";
    ASSERT_TRUE(platform::MakeFolders(folder, 0700));
    // The script prints each argument on a line of its own, so the output shows how the argument
    // text was split.
    std::ofstream(folder + "/run.sh") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out << "'\n";
    chmod((folder + "/run.sh").c_str(), 0755);

    ASSERT_TRUE(LaunchProgram("C:\\Program Files\\My App\\run.sh", "first \"second arg\"", false));
    // LaunchProgram does not wait for the child, so the file is polled for up to 1000 times 10 ms,
    // about ten seconds.
    for (int i = 0; i < 1000 && pelagor::test::ReadFileBytes(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ("first\nsecond arg\n", pelagor::test::ReadFileBytes(out));
    // Registry text that tries to add arguments names no program at all.
    EXPECT_FALSE(LaunchProgram("C:\\Program Files\\My App\\run.sh\" /evil \"x", "", false));

    // While recording is on, the shell call is noted and nothing is opened. The list is copied out
    // before ResetShell.
    platform::testing::RecordShellExecute(true);
    EXPECT_TRUE(LaunchProgram("C:\\Users\\help.html", "", true));
    const auto calls = platform::testing::ShellExecuteCalls();
    platform::testing::RecordShellExecute(false);
    platform::testing::ResetShell();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("C:\\Users\\help.html", calls[0].file);
    EXPECT_EQ(SW_SHOWNORMAL, calls[0].show);

    // The expected folder is that of the running test program, and the result ends with a
    // backslash so that a file name can be added directly.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(platform::ToWindowsPath(self) + "\\", GetModuleFolder());
}

TEST_F(SystemUtilsTest, SmallHelpers) {
    const float twoPi = 6.28318530718f;
    // Results lie within one turn from zero: -1 becomes 2 pi - 1, and three extra turns are taken
    // off in one call.
    const std::pair<float, float> angles[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, twoPi - 1.0f},
                                              {twoPi + 0.5f, 0.5f}, {-3.0f * twoPi - 0.25f, twoPi - 0.25f}};
    for (const auto& [in, out] : angles) EXPECT_NEAR(out, WrapAngle(in), 1e-5f) << in;

    std::ofstream(platform::DataFolder() + "/drive_c/data.bin", std::ios::binary) << std::string(1234, 'x');
    bool opened = false;
    // The file was made as data.bin, so this also shows that the name is matched without regard to
    // case.
    EXPECT_EQ(1234, GetFileSize("C:\\DATA.BIN", &opened));
    EXPECT_TRUE(opened);
    // Size 0 could also be an empty file, so the flag is what tells a failed open apart.
    EXPECT_EQ(0, GetFileSize("C:\\missing.bin", &opened));
    EXPECT_FALSE(opened);

    EXPECT_GT(GetCpuSpeedMHz(), 0);
    // A stopped test clock must not hang the probe.
    platform::testing::UseFakeClock(true);
    GetCpuSpeedMHz();
    platform::testing::UseFakeClock(false);
}

}  // namespace

TEST_F(PelagorTest, LocaleFactsFollowTheUserLocale) {
    struct Case {
        const char* lang;
        bool usOrBelize;
    };
    const Case cases[] = {{"en_US.UTF-8", true}, {"es_BZ", true}, {"en_GB.UTF-8", false}, {"C", false}};
    // The pointer from getenv may become invalid once setenv runs, so the text is copied at once.
    // Afterwards the pointer just tells whether the variable was set, as an unset one must be
    // removed again and not left empty.
    const char* saved = getenv("LC_ALL");
    const std::string keep = saved ? saved : "";
    for (const Case& c : cases) {
        setenv("LC_ALL", c.lang, 1);
        EXPECT_EQ(IsUsOrBelizeGeoId(), c.usOrBelize) << c.lang;
    }
    // The C locale's time format is "%H:%M:%S".
    setenv("LC_ALL", "C", 1);
    EXPECT_TRUE(Is24HourClock());
    if (saved) setenv("LC_ALL", keep.c_str(), 1);
    else unsetenv("LC_ALL");
    // The effective user id is compared, so the expected answer changes with the account that runs
    // the tests.
    EXPECT_EQ(IsUserAdmin(), geteuid() == 0);
}

TEST_F(PelagorTest, SecureDesktopWithoutHookLibraryStillLaunches) {
    // With the secure setting at "1" and no hook library present, the program must still start.
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaverIsSecure", "1", false), S_OK);
    EXPECT_TRUE(LaunchProgram("/bin/true", "", false));
}
