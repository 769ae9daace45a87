// The screen saver as a program on a real X11 desktop (a private Xvfb with a window manager): it
// covers the screen at the screen's own size, full screen above other windows, and SIGTERM ends
// it as a key does.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/PrivateDisplay.h"
#include "common/ScreensaverProcess.h"
#include "common/TempFolders.h"
#include "platform/Win32.h"

#include "D3DApplication/X11Desktop.h"  // last

namespace pelagor::test {
namespace {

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
    PROCESS_INFORMATION process = StartScreensaverCopy(m_dir);
    ASSERT_NE(process.hProcess, nullptr);
    const unsigned long pid = process.dwProcessId;

    Window shown = 0;
    EXPECT_TRUE(X11WaitFor(x, [&] { return (shown = ClientWindowOf(x, pid)) != 0; }, 60))
        << "no window of the screen saver on the display";
    if (shown) {
        // The window manager takes the full-screen state a moment after it maps the window.
        int left = -1, top = -1;
        XWindowAttributes attributes = {};
        std::vector<unsigned long> state;
        auto has = [&](const char* wanted) {
            return std::find(state.begin(), state.end(), XInternAtom(x, wanted, False)) != state.end();
        };
        const bool covers = X11WaitFor(x, [&] {
            Window child = 0;
            state = X11WindowList(x, shown, "_NET_WM_STATE", XA_ATOM);
            return XGetWindowAttributes(x, shown, &attributes) &&
                   XTranslateCoordinates(x, shown, DefaultRootWindow(x), 0, 0, &left, &top, &child) && left == 0 &&
                   top == 0 && attributes.width == 1280 && attributes.height == 720 &&
                   has("_NET_WM_STATE_FULLSCREEN") && has("_NET_WM_STATE_ABOVE");
        }, 60);
        EXPECT_TRUE(covers) << "the window stands at " << left << "," << top << " and is " << attributes.width << "x"
                            << attributes.height << (has("_NET_WM_STATE_FULLSCREEN") ? "" : ", not full screen")
                            << (has("_NET_WM_STATE_ABOVE") ? "" : ", not above");
    }

    EXPECT_EQ(ExitCodeAfterSignal(process, SIGTERM), 0u);
    XCloseDisplay(x);
}

}  // namespace
}  // namespace pelagor::test
