// The screen saver as a program on a real X11 desktop (a private Xvfb with a window manager): it
// covers the screen at the screen's own size, full screen above other windows, and SIGTERM ends
// it as a key does.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/GlBackend.h"
#include "common/PrivateDisplay.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Win32.h"

#include "X11Desktop.h"  // last

namespace pelagor::test {
namespace {

constexpr DWORD kScreensaverPatience = 60000;  // a sanitized renderer on a loaded machine

// The viewable top-level window (a window manager's frame holds it) of a process; 0: none.
Window ClientWindowOf(Display* x, unsigned long pid) {
    for (unsigned long w : X11WindowList(x, DefaultRootWindow(x), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto owner = X11WindowList(x, Window(w), "_NET_WM_PID", XA_CARDINAL);
        XWindowAttributes attributes;
        if (owner.size() == 1 && owner[0] == pid && XGetWindowAttributes(x, Window(w), &attributes) &&
            attributes.map_state == IsViewable)
            return Window(w);
    }
    return 0;
}

class ScreensaverDesktopTest : public PelagorTest {
protected:
    TempDir m_dir;
};

TEST_F(ScreensaverDesktopTest, CoversTheScreenFullScreenAboveAndEndsOnSigterm) {
    PrivateDisplay display("1280x720x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    X11WindowManager manager;
    Display* x = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(x, nullptr);
    if (!X11ManagerRuns(x)) {
        XCloseDisplay(x);
        GTEST_SKIP() << "openbox did not start (scripts/setup installs it)";
    }
    // The renderer reads the screen's monitors itself: no described displays.
    // It draws through OpenGL as the program does (a Wayland window shows once it has a frame).
    GlBackendForTest gl;
    const std::string renderer = m_dir.Path() + "/Test 3D Screensaver.exe";
    std::filesystem::copy_file(TestRendererProgram(), renderer);
    std::string commandLine = "\"" + platform::ToWindowsPath(renderer) + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    CloseHandle(process.hThread);
    const unsigned long pid = GetProcessId(process.hProcess);

    Window shown = 0;
    EXPECT_TRUE(X11WaitFor(x, [&] { return (shown = ClientWindowOf(x, pid)) != 0; }, 60))
        << "no window of the screen saver on the display";
    if (shown) {
        int left = -1, top = -1;
        XWindowAttributes attributes = {};
        const bool covers = X11WaitFor(x, [&] {
            Window child = 0;
            return XGetWindowAttributes(x, shown, &attributes) &&
                   XTranslateCoordinates(x, shown, DefaultRootWindow(x), 0, 0, &left, &top, &child) && left == 0 &&
                   top == 0 && attributes.width == 1280 && attributes.height == 720;
        });
        EXPECT_TRUE(covers) << "the window stands at " << left << "," << top << " and is " << attributes.width << "x"
                            << attributes.height;
        const auto state = X11WindowList(x, shown, "_NET_WM_STATE", XA_ATOM);
        for (const char* wanted : {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE"})
            EXPECT_NE(std::find(state.begin(), state.end(), XInternAtom(x, wanted, False)), state.end()) << wanted;
    }

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid_t(pid), SIGTERM), 0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, kScreensaverPatience), WAIT_OBJECT_0);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    std::printf("the screen saver ended %lld ms after SIGTERM\n", static_cast<long long>(took));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    if (code == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hProcess);
    XCloseDisplay(x);
}

}  // namespace
}  // namespace pelagor::test
