// The wallpaper on a real X11 desktop (a private Xvfb with a window manager of its own): one
// desktop-type window below the user's windows, showing the scene wherever nothing covers it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FrameTestSupport.h"
#include "common/ChildProcess.h"
#include "common/GlBackend.h"
#include "common/PrivateDisplay.h"
#include "platform/testing/Desktop.h"

// Last: Xlib's macros would rename pieces of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// The window manager of the private display, started and ended by the test.
class WindowManager {
public:
    WindowManager() {
        m_pid = fork();
        if (m_pid == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WindowManager() { EndChild(m_pid); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    pid_t m_pid = -1;
};

std::vector<unsigned long> WindowList(Display* x, Window window, const char* property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(x, window, XInternAtom(x, property, False), 0, 1024, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

// Waits up to ten seconds for the condition, syncing with the server between looks.
template <class Condition>
bool WaitFor(Display* x, Condition condition) {
    for (int i = 0; i < 200; ++i) {
        XSync(x, False);
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class WallpaperDesktopWindowTest : public FrameTest {
protected:
    void TearDown() override {
        FrameTest::TearDown();
        pt::ResetShellWindows();
    }
};

TEST_F(WallpaperDesktopWindowTest, WallpaperIsADesktopWindowBelowThePlainOne) {
    PrivateDisplay display("640x480x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    WindowManager manager;
    Display* x = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    if (!WaitFor(x, [&] { return !WindowList(x, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); })) {
        XCloseDisplay(x);
        GTEST_SKIP() << "openbox did not start (scripts/setup installs it)";
    }

    // The user's plain window, mapped first, where it asked to be.
    const unsigned long green = 0x00FF00;
    Window plain = XCreateSimpleWindow(x, root, 100, 120, 160, 90, 0, 0, green);
    XSizeHints hints = {};
    hints.flags = USPosition | USSize;
    hints.x = 100;
    hints.y = 120;
    hints.width = 160;
    hints.height = 90;
    XSetWMNormalHints(x, plain, &hints);
    auto managed = [&](Window w) {
        const auto list = WindowList(x, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    // A map request made while the manager is still starting may be dropped: ask again.
    int looks = 0;
    ASSERT_TRUE(WaitFor(x, [&] {
        if (looks++ % 20 == 0) XMapWindow(x, plain);
        return managed(plain);
    }));

    // The test product as wallpaper, on the desktop child path, drawing through OpenGL.
    GlBackendForTest gl;
    pt::SetDisplays("640x480@64");
    pt::SetWindowsVersion(10, 0, 22631);
    CTestProduct& app = MakeApp();
    app.m_bWallpaperMode = 1;
    app.clearColor = 0xFF2060C0;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_TRUE(app.m_bDesktopChild);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(app.FrameStep(), S_OK);
        app.PresentFrame();
    }
    const Window wallpaper = pt::DesktopWindowId(app.m_hWnd);
    ASSERT_NE(wallpaper, 0u);
    ASSERT_TRUE(WaitFor(x, [&] { return managed(wallpaper); }));

    const auto types = WindowList(x, wallpaper, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0], XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", False));
    // Bottom to top: the wallpaper below the window mapped before it.
    const auto stacking = WindowList(x, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    const auto at = [&](Window w) { return std::find(stacking.begin(), stacking.end(), w) - stacking.begin(); };
    EXPECT_LT(at(wallpaper), at(plain));

    // What the screen shows: the plain window over its rectangle, the scene everywhere else.
    int px = 0, py = 0;
    Window child = 0;
    XTranslateCoordinates(x, plain, root, 0, 0, &px, &py, &child);
    const auto extents = WindowList(x, plain, "_NET_FRAME_EXTENTS", XA_CARDINAL);  // left, right, top, bottom
    const long left = extents.size() == 4 ? long(extents[0]) : 0, right = extents.size() == 4 ? long(extents[1]) : 0;
    const long top = extents.size() == 4 ? long(extents[2]) : 0, bottom = extents.size() == 4 ? long(extents[3]) : 0;
    XImage* screen = nullptr;
    bool seen = WaitFor(x, [&] {
        for (int i = 0; i < 1; ++i) app.PresentFrame();
        if (screen) XDestroyImage(screen);
        screen = XGetImage(x, root, 0, 0, 640, 480, AllPlanes, ZPixmap);
        return screen && (XGetPixel(screen, 600, 440) & 0xFFFFFF) == 0x2060C0;
    });
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(seen) << "the scene's clear colour on the desktop";
    long wrongInside = 0, wrongOutside = 0;
    for (long yy = 0; yy < 480; ++yy)
        for (long xx = 0; xx < 640; ++xx) {
            const unsigned long pixel = XGetPixel(screen, int(xx), int(yy)) & 0xFFFFFF;
            const bool inside = xx >= px && xx < px + 160 && yy >= py && yy < py + 90;
            const bool frame = xx >= px - left && xx < px + 160 + right && yy >= py - top && yy < py + 90 + bottom;
            if (inside && pixel != green) ++wrongInside;
            if (!frame && pixel != 0x2060C0) ++wrongOutside;
        }
    EXPECT_EQ(wrongInside, 0) << "plain window at " << px << "," << py;
    EXPECT_EQ(wrongOutside, 0);
    XDestroyImage(screen);
    XDestroyWindow(x, plain);
    XCloseDisplay(x);
    ReleaseApp();
}

}  // namespace
}  // namespace pelagor::test
