/*
 * Checks how the run mode finds the renderer program, starts it with its quoted path and a working
 * folder, waits for its end and reports failures in a message box. The fixture copies a helper
 * program under the renderer's file name into mapped Windows folders, and environment variables
 * tell that helper where to write its arguments and its folder and which event to wait for.
 * RunRenderer blocks while the renderer runs, so tests with a running helper call it on a second
 * thread, wait for the records, check them and then set the event. Registry, module path, current
 * folder and environment belong to the whole process, hence the work in SetUp and TearDown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AppCommon/RegistryUtils.h"
#include "Utils/Log.h"
#include "Settings/RendererLauncher.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/testing/ModuleFile.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;
namespace fs = std::filesystem;

constexpr char kLauncherAppKey[] = "Software\\Quorvane\\Pelagor 3D Screensaver";
// The search asks the "AppPath" value first, then this entry, then the second one;
// CandidatesInOrder pins that order.
constexpr char kLauncherFirstEntry[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelagor 3D Screensaver_is1";
constexpr char kLauncherSecondEntry[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelagor 3D Screensaver and Animated Wallpaper_is1";
// Shared by two processes: the helper learns the name from its environment, the test creates the
// event under it, and SetEvent in the test lets the helper end.
constexpr char kLauncherEndEvent[] = "PelagorTestRendererEnd";

// Each test starts with an empty registry, a current folder of its own and a module path in
// System32, so what the search finds depends on what the test places.
class RendererLauncherTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        pt::ResetRegistry();
        pt::ResetShell();
        // TearDown goes back to this folder before the members, and with them m_current, are
        // destroyed.
        m_before = fs::current_path();
        fs::current_path(m_current.Path());
        pt::SetModuleFileName("C:\\Windows\\System32\\Pelagor 3D Screensaver.scr");
        setenv("PELAGOR_HELPER_ARGS_FILE", ArgsFile().c_str(), 1);
        setenv("PELAGOR_HELPER_FOLDER_FILE", FolderFile().c_str(), 1);
        setenv("PELAGOR_HELPER_WAIT_EVENT", kLauncherEndEvent, 1);
        // Not 0, so that a run mode passing the renderer's exit code on would return 7 where the
        // tests expect 0.
        setenv("PELAGOR_HELPER_EXIT_CODE", "7", 1);
    }
    void TearDown() override {
        // Child processes inherit the environment, so variables left behind would reach helpers
        // started by later tests.
        for (const char* name : {"PELAGOR_HELPER_ARGS_FILE", "PELAGOR_HELPER_FOLDER_FILE", "PELAGOR_HELPER_WAIT_EVENT",
                                 "PELAGOR_HELPER_EXIT_CODE"})
            unsetenv(name);
        fs::current_path(m_before);
        pt::SetModuleFileName("");
        pt::ResetShell();
        PelagorTest::TearDown();
    }

    // Copies the test helper into a Windows folder as the renderer; returns its Windows path.
    static std::string PlaceRenderer(const std::string& folder, bool runnable = true) {
        fs::create_directories(platform::MapPath(folder));
        // A separator is added unless the folder already ends in one: "C:\App" gets it, "C:\"
        // would not.
        const std::string path = folder + (folder.back() == '\\' ? "" : "\\") + kRendererFileName;
        fs::copy_file(TestHelperProgram(), platform::MapPath(path), fs::copy_options::overwrite_existing);
        // Without the execute bit the file is still found by the search but cannot be started,
        // which brings about the access-denied case.
        fs::permissions(platform::MapPath(path), runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }
    // A failed ASSERT_EQ leaves this helper, not the calling test, though the failure is still
    // recorded.
    static void SetMachineText(const char* key, const char* value, const std::string& text) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, value, text, true), S_OK);
    }
    std::string CurrentFolder() const { return platform::ToWindowsPath(m_current.Path()); }
    std::string ArgsFile() const { return m_records.Path() + "/args.txt"; }
    std::string FolderFile() const { return m_records.Path() + "/folder.txt"; }

    // Runs the run mode on a thread, as the program's only thread would.
    static std::future<int> StartRunMode() { return std::async(std::launch::async, [] { return RunRenderer(); }); }
    // Polls 1500 times with pauses of 20 ms, about 30 seconds. The folder file stands for both
    // records: the tests read the arguments file as soon as it is there.
    bool WaitForRecords() const {
        for (int i = 0; i < 1500; ++i) {
            if (fs::exists(FolderFile())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // A line counts once its '\n' is read, so "a\nb" gives just "a". std::exchange hands over the
    // finished line and leaves an empty one for the next.
    static std::vector<std::string> Lines(const std::string& file) {
        std::vector<std::string> lines;
        std::string text = ReadFileBytes(file), line;
        for (char c : text)
            if (c == '\n') lines.push_back(std::exchange(line, std::string()));
            else line += c;
        return lines;
    }
    // Asks the file system instead of comparing text, so two spellings of one folder are equal,
    // with or without a closing backslash. Thanks to the error_code a missing folder gives false,
    // not an exception.
    static bool SameFolder(const std::string& a, const std::string& b) {
        std::error_code error;
        return fs::equivalent(platform::MapPath(a), platform::MapPath(b), error);
    }

    // Two folders, because the current folder is itself searched for the renderer and the records
    // should not lie in it.
    TempDir m_current, m_records;
    fs::path m_before;
};

// The result keeps its closing backslash, so a file name can be appended directly. Without a
// backslash in the path it is empty, and a path ending in one comes back unchanged.
TEST_F(RendererLauncherTest, FolderOfPath) {
    EXPECT_EQ(GetFolderOfPath("C:\\Program Files\\Pelagor\\x.exe"), "C:\\Program Files\\Pelagor\\");
    EXPECT_EQ(GetFolderOfPath("C:\\x.exe"), "C:\\");
    EXPECT_EQ(GetFolderOfPath("C:\\Folder\\"), "C:\\Folder\\");
    EXPECT_EQ(GetFolderOfPath("x.exe"), "");
    EXPECT_EQ(GetFolderOfPath(""), "");
}

TEST_F(RendererLauncherTest, CandidatesInOrder) {
    SetMachineText(kLauncherAppKey, "AppPath", "C:\\App");
    SetMachineText(kLauncherFirstEntry, "InstallLocation", "C:\\First");
    SetMachineText(kLauncherSecondEntry, "InstallLocation", "C:\\Second");
    // The first folder is that of the module path set in SetUp, the fifth is a fixed one that no
    // registry value here names, and the last is the current folder.
    const std::string candidates[] = {
        PlaceRenderer("C:\\Windows\\System32"), PlaceRenderer("C:\\App"),
        PlaceRenderer("C:\\First"),
        PlaceRenderer("C:\\Second"),
        PlaceRenderer("C:\\Program Files\\Pelagor 3D Screensaver"),
        PlaceRenderer(CurrentFolder()),
    };
    // All six copies exist at first. Removing the one just found makes the next round fall through
    // to its successor, until nothing is left and the result is empty.
    for (const std::string& candidate : candidates) {
        EXPECT_EQ(FindRendererPath(kRendererFileName), candidate);
        fs::remove(platform::MapPath(candidate));
    }
    EXPECT_EQ(FindRendererPath(kRendererFileName), "");
}

TEST_F(RendererLauncherTest, RegistryFolderWithClosingBackslashGetsADoubledSeparator) {
    SetMachineText(kLauncherFirstEntry, "InstallLocation", "C:\\Install\\");
    PlaceRenderer("C:\\Install");
    // The search puts a backslash of its own between folder and name: "C:\Install\" becomes
    // "C:\Install\\" plus the name, and the file is found all the same.
    EXPECT_EQ(FindRendererPath(kRendererFileName), std::string("C:\\Install\\\\") + kRendererFileName);
    // A value that is not text counts as empty.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kLauncherFirstEntry, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD number = 1;
    // Replaces the string under the same name. The renderer still lies in C:\Install, but no place
    // the search knows leads there now.
    RegSetValueExA(key, "InstallLocation", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(key);
    EXPECT_EQ(FindRendererPath(kRendererFileName), "");
}

TEST_F(RendererLauncherTest, StartsTheRendererBesideWithItsQuotedPathAloneAndWaits) {
    // Manual-reset and unsignalled, and created before the helper starts, so the helper has
    // something to wait on and the signal stays set once given.
    HANDLE end = CreateEventA(nullptr, TRUE, FALSE, kLauncherEndEvent);
    const std::string renderer = PlaceRenderer(CurrentFolder() + "\\bin");
    pt::SetModuleFileName(CurrentFolder() + "\\bin\\Pelagor 3D Screensaver.scr");
    // Whatever the registry holds, the renderer beside the program is started.
    SetMachineText(kLauncherFirstEntry, "InstallLocation", "C:\\First");
    PlaceRenderer("C:\\First");
    std::future<int> run = StartRunMode();
    ASSERT_TRUE(WaitForRecords());
    const std::vector<std::string> args = Lines(ArgsFile());
    ASSERT_EQ(args.size(), 2u);
    // Compared as a whole: anything after the closing quote would fail here.
    EXPECT_EQ(args[0], "\"" + renderer + "\"");
    // The working folder is the first uninstall entry's (no "AppPath").
    EXPECT_TRUE(SameFolder(Lines(FolderFile()).at(0), "C:\\First")) << Lines(FolderFile()).at(0);
    // No time limit: the program waits as long as the renderer runs.
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    SetEvent(end);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);  // the renderer ended with 7
    EXPECT_TRUE(pt::MessageBoxCalls().empty());
    CloseHandle(end);
}

TEST_F(RendererLauncherTest, AppPathIsTheWorkingFolderEvenWhenTheRendererIsElsewhere) {
    HANDLE end = CreateEventA(nullptr, TRUE, FALSE, kLauncherEndEvent);
    // This folder exists but holds no renderer, so the search goes on to C:\Install while
    // "AppPath" still decides the working folder.
    fs::create_directories(platform::MapPath("C:\\App"));
    SetMachineText(kLauncherAppKey, "AppPath", "C:\\App");
    SetMachineText(kLauncherFirstEntry, "InstallLocation", "C:\\Install");
    const std::string renderer = PlaceRenderer("C:\\Install");
    std::future<int> run = StartRunMode();
    ASSERT_TRUE(WaitForRecords());
    EXPECT_EQ(Lines(ArgsFile()).at(0), "\"" + renderer + "\"");
    EXPECT_TRUE(SameFolder(Lines(FolderFile()).at(0), "C:\\App")) << Lines(FolderFile()).at(0);
    SetEvent(end);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    CloseHandle(end);
}

TEST_F(RendererLauncherTest, WithoutRegistryTheRenderersOwnFolderIsTheWorkingFolder) {
    HANDLE end = CreateEventA(nullptr, TRUE, FALSE, kLauncherEndEvent);
    // Found through the fixed Program Files folder. With no folder in the registry, the working
    // folder is taken from the renderer's own path.
    const std::string renderer = PlaceRenderer("C:\\Program Files\\Pelagor 3D Screensaver");
    std::future<int> run = StartRunMode();
    ASSERT_TRUE(WaitForRecords());
    EXPECT_EQ(Lines(ArgsFile()).at(0), "\"" + renderer + "\"");
    EXPECT_TRUE(SameFolder(Lines(FolderFile()).at(0), GetFolderOfPath(renderer)));
    SetEvent(end);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    CloseHandle(end);
}

TEST_F(RendererLauncherTest, MissingRendererShowsTheReinstallBox) {
    // Called on the test's own thread, since with nothing to start there is nothing to wait for.
    EXPECT_EQ(RunRenderer(), 0);
    const auto boxes = pt::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't find the main file! Please reinstall screensaver.");
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONERROR));
}

TEST_F(RendererLauncherTest, RendererThatCannotStartShowsTheSystemErrorWithoutWaiting) {
    PlaceRenderer(CurrentFolder(), false);
    // No end event exists in this test, so the run mode has to come back by itself.
    std::future<int> run = StartRunMode();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    const auto boxes = pt::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, FormatString("Can't start the screensaver! Error code: %u. Please try to restart your "
                                          "computer.",
                                          unsigned(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONERROR));
    // The missing record shows that the helper did not run.
    EXPECT_FALSE(fs::exists(ArgsFile()));
}

TEST_F(RendererLauncherTest, QuoteInRegistryFolderCannotAddArguments) {
    // Quoted as written, this folder would make the command line start "C:\evil" with "/x".
    const std::string folder = "C:\\evil\" /x \"y";
    SetMachineText(kLauncherFirstEntry, "InstallLocation", folder);
    // The renderer really lies in the folder with the quotes, so the search succeeds and the start
    // is reached.
    PlaceRenderer(folder);
    // If the command line were split at the quote, this runnable copy would start and leave an
    // arguments file.
    fs::copy_file(TestHelperProgram(), platform::MapPath("C:\\evil"));
    EXPECT_EQ(RunRenderer(), 0);
    EXPECT_FALSE(fs::exists(ArgsFile()));
    const auto boxes = pt::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    // Code 2 is ERROR_FILE_NOT_FOUND: the start fails instead of running another program.
    EXPECT_NE(boxes[0].text.find("Error code: 2."), std::string::npos) << boxes[0].text;
}

}  // namespace
}  // namespace pelagor::test
