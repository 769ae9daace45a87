// The wallpaper on a real X11 desktop (a private Xvfb with a window manager of its own): one
// desktop-type window below the user's windows, showing the scene wherever nothing covers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "common/GlBackend.h"
#include "common/PrivateDisplay.h"
#include "platform/testing/Desktop.h"

#include "X11Desktop.h"  // last

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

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
    X11WindowManager manager;
    Display* x = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    if (!X11ManagerRuns(x)) {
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
        const auto list = X11WindowList(x, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    // A map request made while the manager is still starting may be dropped: ask again.
    int looks = 0;
    ASSERT_TRUE(X11WaitFor(x, [&] {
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
    ASSERT_TRUE(X11WaitFor(x, [&] { return managed(wallpaper); }));

    const auto types = X11WindowList(x, wallpaper, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0], XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", False));
    // Bottom to top: the wallpaper below the window mapped before it.
    const auto stacking = X11WindowList(x, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    const auto at = [&](Window w) { return std::find(stacking.begin(), stacking.end(), w) - stacking.begin(); };
    EXPECT_LT(at(wallpaper), at(plain));

    // What the screen shows: the plain window over its rectangle, the scene everywhere else.
    int px = 0, py = 0;
    Window child = 0;
    XTranslateCoordinates(x, plain, root, 0, 0, &px, &py, &child);
    const auto extents = X11WindowList(x, plain, "_NET_FRAME_EXTENTS", XA_CARDINAL);  // left, right, top, bottom
    const long left = extents.size() == 4 ? long(extents[0]) : 0, right = extents.size() == 4 ? long(extents[1]) : 0;
    const long top = extents.size() == 4 ? long(extents[2]) : 0, bottom = extents.size() == 4 ? long(extents[3]) : 0;
    XImage* screen = nullptr;
    bool seen = X11WaitFor(x, [&] {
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
