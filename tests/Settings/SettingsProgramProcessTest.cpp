// The program itself, started as Windows starts a screen saver.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "Settings/SettingsDlg.h"
#include "platform/Paths.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

namespace fs = std::filesystem;

class SettingsProgramProcessTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        // A copy in a folder of its own: beside the built program lies the real renderer.
        m_program = m_folder.Path() + "/Pelagor 3D Screensaver.scr";
        fs::copy_file(pelagor::test::SettingsProgram(), m_program);
    }
    void TearDown() override {
        for (const char* name : {"PELAGOR_HELPER_ARGS_FILE", "PELAGOR_HELPER_EXIT_CODE"}) unsetenv(name);
        PelagorTest::TearDown();
    }
    // The program's exit code, or -1 when it could not start or did not end within four minutes
    // (a sanitized start on a loaded machine takes most of one); one that hangs is ended.
    DWORD RunProgram(const std::string& switches) const {
        std::string commandLine = "\"" + platform::ToWindowsPath(m_program) + "\"" + switches;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return DWORD(-1);
        DWORD code = DWORD(-1);
        if (WaitForSingleObject(process.hProcess, 240000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        else
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }

    TempDir m_folder, m_records;
    std::string m_program;
};

TEST_F(SettingsProgramProcessTest, EveryModeExitsWithZeroButAPreviewWithoutItsWindow) {
    const std::pair<const char*, DWORD> cases[] = {{"", 0},         {" /c:4711", 0}, {" /p 4711", 1}, {" /p", 1},
                                                   {" /a 4711", 0}, {" /t", 0},      {" /x", 0},      {" /s", 0}};
    for (const auto& [switches, code] : cases) EXPECT_EQ(RunProgram(switches), code) << switches;
}

TEST_F(SettingsProgramProcessTest, RunModeStartsTheRendererBesideItAndExitsWithZero) {
    const std::string renderer = m_folder.Path() + "/Pelagor 3D Screensaver.exe";
    fs::copy_file(TestHelperProgram(), renderer);
    const std::string record = m_records.Path() + "/args.txt";
    setenv("PELAGOR_HELPER_ARGS_FILE", record.c_str(), 1);
    setenv("PELAGOR_HELPER_EXIT_CODE", "3", 1);
    EXPECT_EQ(RunProgram(" /S"), 0u);
    const std::string text = ReadFileBytes(record);
    EXPECT_EQ(text.substr(0, text.find('\n')), "\"" + platform::ToWindowsPath(renderer) + "\"");
}

// The install step records the program's folder as an installer does: the dialog's autorun
// command then names the renderer beside it exactly as the renderer names itself. Without a
// renderer there, nothing is recorded.
TEST_F(SettingsProgramProcessTest, RecordInstallNamesTheRendererBesideIt) {
    EXPECT_EQ(RunProgram(" /RECORDINSTALL"), 1u);
    EXPECT_EQ(GetAutorunCommand(), "");
    const std::string renderer = m_folder.Path() + "/Pelagor 3D Screensaver.exe";
    fs::copy_file(TestHelperProgram(), renderer);
    EXPECT_EQ(RunProgram(" /RECORDINSTALL"), 0u);
    EXPECT_EQ(GetAutorunCommand(), "\"" + platform::ToWindowsPath(fs::canonical(renderer).string()) + "\" /w");
}

}  // namespace
}  // namespace pelagor::test
