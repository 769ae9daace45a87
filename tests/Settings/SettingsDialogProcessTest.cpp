// The settings program's "/c" shows the dialog: a script plays the user of the real program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "AppCommon/RegistryUtils.h"
#include "Settings/SettingsDlg.h"
#include "common/DialogScript.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

class SettingsDialogProcessTest : public PelagorTest {};

TEST_F(SettingsDialogProcessTest, ConfigureModeRunsTheDialogAScriptAnswers) {
    // The started program works on the same registry as this test, which is also how its result
    // can be read back below.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane", "DisableAnalytics", "1", true), S_OK);
    const DialogScript script("# the sounds slider dragged to 37, then OK\n2003 slide 1047 37; click 1\n");
    // Quoted because the path may hold spaces, and kept in a std::string because CreateProcessA
    // wants a writable command line.
    std::string commandLine = "\"" + platform::ToWindowsPath(SettingsProgram()) + "\" /c";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    // Starts as something other than 0, so that a failed GetExitCodeProcess cannot pass for
    // success. After a timeout the code would be STILL_ACTIVE, which is not 0 either.
    DWORD code = DWORD(-1);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), DWORD(WAIT_OBJECT_0));
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);
    std::string text;
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "SoundsVolumePercentage", text, true), S_OK);
    // Proves that the click on button 1, IDOK, saved the slider's position.
    EXPECT_EQ(text, "2: 37");
}

}  // namespace
}  // namespace pelagor::test
