/*
 * Runs the settings program's entry function inside the test process, with a pretended command
 * line and module path, and checks the exit code, the message boxes and what is left on the
 * thread. Run sets the command line before each call, so one test can go through several modes in
 * a row. The shell record is reset around each test, not between runs. The last test leaves the
 * entry function out and drives CAppModule and CMessageLoop with a window of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Settings/SettingsProgram.h"
#include "common/TempFolders.h"
#include "platform/CommonControls.h"
#include "platform/Testing.h"
#include "platform/testing/ModuleFile.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

class SettingsProgramTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        pt::ResetShell();
        // No renderer anywhere: the run mode can only show its box.
        pt::SetModuleFileName("C:\\Windows\\System32\\Pelagor 3D Screensaver.scr");
    }
    void TearDown() override {
        pt::SetCommandLine("");
        pt::SetModuleFileName("");
        pt::ResetShell();
        PelagorTest::TearDown();
    }
    static int Run(const std::string& switches) {
        // The quoted program path comes first, as in a Windows command line; the quotes keep its
        // spaces from splitting it, and the switches follow.
        pt::SetCommandLine("\"C:\\Windows\\System32\\Pelagor 3D Screensaver.scr\" " + switches);
        return RunSettingsProgram(GetModuleHandleA(nullptr));
    }
    // COM is balanced on this thread when a fresh start is the first again.
    static bool ComReleased() {
        // A COM start left open on this thread would give S_FALSE, or RPC_E_CHANGED_MODE if it was
        // apartment-threaded, instead of S_OK.
        const HRESULT first = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
        return first == S_OK;
    }
};

TEST_F(SettingsProgramTest, EveryModeEndsWithZeroButAPreviewWithoutItsWindow) {
    // The number 4711 names no window here: "/p" ends with 1 with or without it, while "/c" and
    // "/a" still end with 0.
    const std::pair<const char*, int> cases[] = {{"", 0},   {"/c:4711", 0}, {"/p", 1}, {"/p 4711", 1},
                                                 {"/a 4711", 0}, {"/t", 0},      {"/x", 0}, {"/s", 0}};
    for (const auto& [switches, code] : cases) {
        EXPECT_EQ(Run(switches), code) << switches;
        EXPECT_TRUE(ComReleased()) << switches;
        EXPECT_EQ(GetAppModule().GetModuleInstance(), nullptr) << switches;
    }
    // Only the run mode ("/x" and "/s"), which found no renderer, said anything.
    const auto boxes = pt::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) EXPECT_EQ(box.text, "Can't find the main file! Please reinstall screensaver.");
}

TEST_F(SettingsProgramTest, WindowModesPrepareTheThread) {
    EXPECT_EQ(Run("/c"), 0);
    EXPECT_TRUE(pt::CommonControlClasses() & ICC_BAR_CLASSES);
    // The process-wide security was set: a second setting is too late.
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
              RPC_E_TOO_LATE);
}

TEST_F(SettingsProgramTest, PasswordChangeWithoutTheLibraryCallsNothing) {
    // Checks the precondition first: the library cannot be loaded here, so the mode has to cope
    // without it.
    EXPECT_EQ(LoadLibraryA("MPR.DLL"), nullptr);
    EXPECT_EQ(Run("/a 4711"), 0);
    EXPECT_TRUE(pt::MessageBoxCalls().empty());
}

LRESULT CALLBACK SettingsLoopCountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        ++*reinterpret_cast<int*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(SettingsProgramTest, MessageLoopDispatchesUntilQuitAndModuleKeepsOneLoopPerThread) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = SettingsLoopCountingProc;
    wc.lpszClassName = "SettingsLoopTest";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "SettingsLoopTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int count = 0;
    // The window keeps a bare pointer to count, so it must be destroyed before count goes out of
    // scope.
    SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(&count));
    CAppModule module;
    ASSERT_EQ(module.Init(nullptr, GetModuleHandleA(nullptr)), S_OK);
    CMessageLoop loop, other;
    EXPECT_TRUE(module.AddMessageLoop(&loop));
    // The thread already has a loop: the second is refused and the first stays in place.
    EXPECT_FALSE(module.AddMessageLoop(&other));
    EXPECT_EQ(module.GetMessageLoop(), &loop);
    PostMessageA(window, WM_USER, 0, 0);
    PostMessageA(window, WM_USER, 0, 0);
    // WM_QUIT is retrieved after the messages already posted, so both WM_USER messages are counted
    // before Run returns 7.
    PostQuitMessage(7);
    EXPECT_EQ(module.GetMessageLoop()->Run(), 7);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(module.RemoveMessageLoop());
    EXPECT_EQ(module.GetMessageLoop(), nullptr);
    module.Term();
    EXPECT_EQ(module.GetModuleInstance(), nullptr);
    DestroyWindow(window);
    // The loop ended on WM_QUIT; the destroyed window leaves nothing behind to dispatch.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace
}  // namespace pelagor::test
