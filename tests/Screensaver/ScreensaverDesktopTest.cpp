// The screen saver as a program on a real X11 desktop (a private Xvfb, with a window manager and
// without): it covers the screen at the screen's own size, names its icon, and SIGTERM ends it as
// a key does. The wallpaper stays below the user's windows and lets the desktop go idle.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AppCommon/RegistryUtils.h"
#include "common/PrivateDisplay.h"
#include "common/ScreensaverProcess.h"
#include "common/TempFolders.h"
#include "platform/Win32.h"

#include "D3DApplication/X11Desktop.h"  // last
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

namespace pelagor::test {
namespace {

// The viewable top-level window of a process (a window manager's frame holds it where one runs);
// 0: none.
Window ScreensaverWindowOf(Display* x, unsigned long pid, bool managed) {
    std::vector<unsigned long> windows;
    if (managed) {
        windows = X11WindowList(x, DefaultRootWindow(x), "_NET_CLIENT_LIST", XA_WINDOW);
    } else {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) windows.assign(children, children + count);
        if (children) XFree(children);
    }
    for (unsigned long w : windows) {
        const auto owner = X11WindowList(x, Window(w), "_NET_WM_PID", XA_CARDINAL);
        XWindowAttributes attributes;
        if (owner.size() == 1 && owner[0] == pid && XGetWindowAttributes(x, Window(w), &attributes) &&
            attributes.map_state == IsViewable)
            return Window(w);
    }
    return 0;
}

// A window of the renderer's class in process `pid` (top-level, or a child of a desktop worker);
// null: none yet.
struct RendererWindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK LookAtRendererWindow(HWND hwnd, LPARAM parameter) {
    auto& search = *reinterpret_cast<RendererWindowSearch*>(parameter);
    DWORD owner = 0;
    char name[64] = {};
    if (GetWindowThreadProcessId(hwnd, &owner) && owner == search.pid && GetClassNameA(hwnd, name, sizeof name) &&
        std::strcmp(name, "Direct3D Window") == 0)
        search.found = hwnd;
    return search.found ? FALSE : TRUE;
}

HWND RendererWindowIn(DWORD pid) {
    RendererWindowSearch search{pid, nullptr};
    EnumWindows(
        [](HWND top, LPARAM parameter) -> BOOL {
            if (!LookAtRendererWindow(top, parameter)) return FALSE;
            EnumChildWindows(top, &LookAtRendererWindow, parameter);
            return reinterpret_cast<RendererWindowSearch*>(parameter)->found ? FALSE : TRUE;
        },
        LPARAM(&search));
    return search.found;
}

// A stand-in for XWayland's window manager on the test's own connection: it owns the screen's
// WM_S0 and names its check window on the root, listing `supported` in _NET_SUPPORTED. Not
// `alive`: a manager that ended, its properties left behind.
void NameStandInManager(Display* x, const std::vector<const char*>& supported, bool alive) {
    const Window root = DefaultRootWindow(x);
    const Window check = XCreateSimpleWindow(x, root, -1, -1, 1, 1, 0, 0, 0);
    for (const Window on : {root, check})
        XChangeProperty(x, on, XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
    std::vector<Atom> atoms;
    for (const char* name : supported) atoms.push_back(XInternAtom(x, name, False));
    XChangeProperty(x, root, XInternAtom(x, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
    if (alive)
        XSetSelectionOwner(x, XInternAtom(x, "WM_S0", False), check, CurrentTime);
    else
        XDestroyWindow(x, check);
    XSync(x, False);
}

// The windows searched may go away while the test looks at them (the renderer's own, a window
// manager's frames): the trap keeps such a look from ending the test process.
class ScreensaverDesktopTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        m_trap.emplace();
    }
    void TearDown() override {
        m_trap.reset();
        PelagorTest::TearDown();
    }

private:
    std::optional<X11ErrorTrap> m_trap;
};

// A window that was listed and is gone when the search looks at it is passed over.
TEST_F(ScreensaverDesktopTest, AWindowGoneWhenTheSearchLooksAtItIsPassedOver) {
    PrivateDisplay display("640x480x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    Display* x = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(x, nullptr);
    const Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(x, gone);
    XDestroyWindow(x, gone);
    XSync(x, False);
    EXPECT_TRUE(X11WindowList(x, gone, "_NET_WM_PID", XA_CARDINAL).empty());
    XWindowAttributes attributes;
    EXPECT_FALSE(XGetWindowAttributes(x, gone, &attributes));
    EXPECT_EQ(ScreensaverWindowOf(x, getpid(), false), Window(0));
    XCloseDisplay(x);
}

// With a window manager the window is full screen and above the others; without one it places
// and sizes itself over the screen all the same, whatever the display mode's size (the frames are
// stretched to it).
TEST_F(ScreensaverDesktopTest, CoversTheScreenWithOrWithoutAWindowManagerAndEndsOnSigterm) {
    struct Case {
        const char* screen;
        int width, height;
        bool managed;
    };
    for (const Case& c : {Case{"1280x720x24", 1280, 720, true}, Case{"1280x720x24", 1280, 720, false},
                          Case{"1024x600x24", 1024, 600, false}, Case{"1600x900x24", 1600, 900, false}}) {
        SCOPED_TRACE(std::string(c.screen) + (c.managed ? " with a window manager" : " without a window manager"));
        PrivateDisplay display(c.screen);
        if (!display.Running()) GTEST_SKIP() << display.Why();
        std::optional<X11WindowManager> manager;
        if (c.managed) manager.emplace();
        Display* x = XOpenDisplay(display.Name().c_str());
        ASSERT_NE(x, nullptr);
        if (c.managed && !X11ManagerRuns(x)) {
            XCloseDisplay(x);
            GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
        }
        // The renderer reads the screen's monitors itself: no described displays. Its display
        // mode is smaller than the screen.
        for (const auto& [name, value] : {std::pair{"UseDesktopRes", "2: 0"}, std::pair{"ModeWidth", "2: 640"},
                                          std::pair{"ModeHeight", "2: 480"}})
            ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver", name,
                                          value, true),
                      S_OK);
        TempDir folder;
        PROCESS_INFORMATION process = StartScreensaverCopy(folder);
        ASSERT_NE(process.hProcess, nullptr);
        const unsigned long pid = process.dwProcessId;

        Window shown = 0;
        EXPECT_TRUE(X11WaitFor(x, [&] { return (shown = ScreensaverWindowOf(x, pid, c.managed)) != 0; }, 60))
            << "no window of the screen saver on the display";
        if (shown) {
            // A window manager takes the full-screen state a moment after it maps the window.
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
                       XTranslateCoordinates(x, shown, DefaultRootWindow(x), 0, 0, &left, &top, &child) &&
                       left == 0 && top == 0 && attributes.width == c.width && attributes.height == c.height &&
                       (!c.managed || (has("_NET_WM_STATE_FULLSCREEN") && has("_NET_WM_STATE_ABOVE")));
            }, 60);
            EXPECT_TRUE(covers) << "the window stands at " << left << "," << top << " and is " << attributes.width
                                << "x" << attributes.height
                                << (!c.managed || has("_NET_WM_STATE_FULLSCREEN") ? "" : ", not full screen")
                                << (!c.managed || has("_NET_WM_STATE_ABOVE") ? "" : ", not above");
            // The test renderer's frames are one colour: stretched, they reach the far corner.
            unsigned long corner = 0;
            EXPECT_TRUE(X11WaitFor(x, [&] {
                XImage* image = XGetImage(x, shown, c.width - 2, c.height - 2, 1, 1, AllPlanes, ZPixmap);
                if (!image) return false;
                corner = XGetPixel(image, 0, 0) & 0xFFFFFF;
                XDestroyImage(image);
                return corner == 0x203040;
            }, 60)) << "the far corner shows " << std::hex << corner;
            // The window names the program's own icon at the small-icon size (width, height, then
            // 0xAARRGGBB pixels): coloured, not the system's arrow or a blank.
            const std::vector<unsigned long> icon = X11WindowList(x, shown, "_NET_WM_ICON", XA_CARDINAL);
            EXPECT_TRUE(icon.size() == 2 + 16 * 16 && icon[0] == 16 && icon[1] == 16) << "no icon of 16x16 pixels";
            auto isColoured = [](unsigned long p) {
                const unsigned long r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                return (p >> 24) != 0 && (r != g || g != b);
            };
            const auto coloured = icon.size() > 2 ? std::count_if(icon.begin() + 2, icon.end(), isColoured) : 0;
            EXPECT_GT(coloured, 16 * 16 / 4) << "the icon is not the program's picture";
        }

        EXPECT_EQ(ExitCodeAfterSignal(process, SIGTERM), 0u);
        XCloseDisplay(x);
    }
}

// Where a window of the process stands on the screen: a viewable child of the root (no window
// manager) and its geometry.
struct PlacedWindow {
    Window window = 0;
    int left = 0, top = 0, width = 0, height = 0;
};
std::vector<PlacedWindow> ViewableWindowsOf(Display* x, unsigned long pid) {
    std::vector<PlacedWindow> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        for (unsigned i = 0; i < count; ++i) {
            const auto owner = X11WindowList(x, children[i], "_NET_WM_PID", XA_CARDINAL);
            XWindowAttributes attributes;
            if (owner.size() == 1 && owner[0] == pid && XGetWindowAttributes(x, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                out.push_back({children[i], attributes.x, attributes.y, attributes.width, attributes.height});
        }
    if (children) XFree(children);
    return out;
}

unsigned long PixelAt(Display* x, Window window, int left, int top) {
    XImage* image = XGetImage(x, window, left, top, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Two monitors side by side on one screen, as RandR lists them: the first takes the server's one
// output (whose own monitor goes), the second has none.
bool SplitIntoTwoMonitors(Display* x, int width, int height) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(x, &event, &error) || !XRRQueryVersion(x, &major, &minor) ||
        (major == 1 && minor < 5))
        return false;
    const Window root = DefaultRootWindow(x);
    XRRScreenResources* resources = XRRGetScreenResources(x, root);
    if (!resources) return false;
    for (int i = 0; i < 2; ++i) {
        const bool output = i == 0 && resources->noutput > 0;
        XRRMonitorInfo* monitor = XRRAllocateMonitor(x, output ? 1 : 0);
        if (output) monitor->outputs[0] = resources->outputs[0];
        monitor->name = XInternAtom(x, i ? "PELAGOR-RIGHT" : "PELAGOR-LEFT", False);
        monitor->primary = i == 0;
        monitor->x = i * width;
        monitor->y = 0;
        monitor->width = width;
        monitor->height = height;
        monitor->mwidth = width / 4;
        monitor->mheight = height / 4;
        XRRSetMonitor(x, root, monitor);
        XRRFreeMonitors(monitor);
    }
    XRRFreeScreenResources(resources);
    XSync(x, False);
    int count = 0;
    XRRMonitorInfo* listed = XRRGetMonitors(x, root, True, &count);
    if (listed) XRRFreeMonitors(listed);
    return count == 2;
}

// With two monitors and the settings' defaults the scene covers the first monitor and a black
// window above every other covers the second, at its place and size; a key, a click or (where the
// settings ask) a move there ends the screen saver as on the scene, and the black window goes
// with it.
TEST_F(ScreensaverDesktopTest, AnotherMonitorIsCoveredInBlackAndItsInputEndsTheScreenSaver) {
    PrivateDisplay display("2560x720x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    Display* x = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(SplitIntoTwoMonitors(x, 1280, 720)) << "the server lists no two monitors";
    // The user's window on the second monitor, there before the screen saver.
    const Window user = XCreateSimpleWindow(x, DefaultRootWindow(x), 1280 + 300, 200, 300, 200, 0, 0, 0x00FF00);
    XMapWindow(x, user);
    const struct {
        const char* what;
        bool moveEnds;  // DisableOnMouseActivate off
        void (*act)(Display*, Window black);
    } cases[] = {
        {"a key", false,
         [](Display* d, Window black) {
             // Keys go to the window with the focus.
             XSetInputFocus(d, black, RevertToParent, CurrentTime);
             XEvent key = {};
             key.xkey.type = KeyPress;
             key.xkey.window = black;
             key.xkey.root = DefaultRootWindow(d);
             key.xkey.keycode = XKeysymToKeycode(d, XK_space);
             key.xkey.same_screen = True;
             XSendEvent(d, black, False, KeyPressMask, &key);
         }},
        {"a click", false,
         [](Display* d, Window black) {
             XEvent click = {};
             click.xbutton.type = ButtonPress;
             click.xbutton.window = black;
             click.xbutton.root = DefaultRootWindow(d);
             click.xbutton.button = Button1;
             click.xbutton.x = 100;
             click.xbutton.y = 100;
             click.xbutton.same_screen = True;
             XSendEvent(d, black, False, ButtonPressMask, &click);
         }},
        {"a move", true, [](Display* d, Window black) { XWarpPointer(d, None, black, 0, 0, 0, 0, 140, 100); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver",
                                      "DisableOnMouseActivate", c.moveEnds ? "2: 0" : "2: 1", true),
                  S_OK);
        // The pointer rests on the second monitor (a click goes to the window under it).
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 1280 + 100, 100);
        XSync(x, False);
        TempDir folder;
        PROCESS_INFORMATION process = StartScreensaverCopy(folder);
        ASSERT_NE(process.hProcess, nullptr);
        const unsigned long pid = process.dwProcessId;
        PlacedWindow scene, black;
        const bool covered = X11WaitFor(x, [&] {
            scene = black = PlacedWindow();
            for (const PlacedWindow& w : ViewableWindowsOf(x, pid)) {
                if (w.left == 0 && w.top == 0 && w.width == 1280 && w.height == 720) scene = w;
                if (w.left == 1280 && w.top == 0 && w.width == 1280 && w.height == 720) black = w;
            }
            // The scene's first frame is drawn: from then on input ends the screen saver.
            return scene.window && black.window && PixelAt(x, scene.window, 1270, 710) == 0x203040 &&
                   PixelAt(x, black.window, 1270, 710) == 0 &&
                   PixelAt(x, DefaultRootWindow(x), 1280 + 400, 300) == 0;
        }, 60);
        std::string seen;
        for (const PlacedWindow& w : ViewableWindowsOf(x, pid))
            seen += " " + std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.left) +
                    "+" + std::to_string(w.top);
        EXPECT_TRUE(covered) << "the windows of the screen saver:" << seen << "; the user's window shows "
                             << std::hex << PixelAt(x, DefaultRootWindow(x), 1280 + 400, 300);
        if (covered) {
            EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_TIMEOUT) << "it ended by itself";
            c.act(x, black.window);
            XSync(x, False);
            EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << "the screen saver runs on";
            EXPECT_TRUE(X11WaitFor(x, [&] { return ViewableWindowsOf(x, pid).empty(); }, 10))
                << "a window of the screen saver stays";
        }
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process.hProcess, &code);
        if (code == STILL_ACTIVE) {
            EXPECT_EQ(ExitCodeAfterSignal(process, SIGTERM), 0u);
        } else {
            EXPECT_EQ(code, 0u);
            CloseHandle(process.hProcess);
        }
    }
    XDestroyWindow(x, user);
    XCloseDisplay(x);
}

// Without a window manager nothing but the wallpaper itself keeps it below: it maps below the
// user's window that was there first, and goes back below whenever a restacking leaves it above
// another window. All the while the desktop goes idle: the server's idle time counts on from
// before the wallpaper started (no inhibited screen saver, no activity reported).
TEST_F(ScreensaverDesktopTest, TheWallpaperStaysBelowTheWindowsAndLetsTheDesktopIdle) {
    PrivateDisplay display("800x600x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    // A window that goes between two looks is no reason to end the test.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* x = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(x, nullptr);
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XScreenSaverQueryExtension(x, &eventBase, &errorBase)) << "Xvfb has no screen-saver extension";
    const Window root = DefaultRootWindow(x);
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    auto idleMs = [&] { return XScreenSaverQueryInfo(x, root, info) ? long(info->idle) : -1L; };

    const Window user = XCreateSimpleWindow(x, root, 100, 100, 200, 150, 0, 0, 0x00FF00);
    XMapWindow(x, user);
    XSync(x, False);
    // The server reads its idle times before `before` and after `after`: between them it counts
    // at least the time that passed here.
    const long idleBefore = idleMs();
    const auto before = std::chrono::steady_clock::now();
    TempDir folder;
    PROCESS_INFORMATION process = StartScreensaverCopy(folder, "/w");
    ASSERT_NE(process.hProcess, nullptr);

    Window wallpaper = 0;
    EXPECT_TRUE(X11WaitFor(x, [&] { return (wallpaper = ScreensaverWindowOf(x, process.dwProcessId, false)) != 0; },
                           60))
        << "no window of the wallpaper on the display";
    // The viewable children of the root, bottom to top.
    auto stacking = [&] {
        std::vector<Window> shown;
        Window rootOut = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(x, root, &rootOut, &parent, &children, &count))
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable)
                    shown.push_back(children[i]);
            }
        if (children) XFree(children);
        return shown;
    };
    auto below = [&] {
        const auto shown = stacking();
        return shown.size() == 2 && shown[0] == wallpaper && shown[1] == user;
    };
    if (wallpaper) {
        EXPECT_TRUE(X11WaitFor(x, below, 60)) << "the wallpaper maps above the window that was there";
        const struct {
            const char* what;
            void (*restack)(Display*, Window wallpaper, Window user);
        } restackings[] = {
            {"the wallpaper raised", [](Display* d, Window w, Window) { XRaiseWindow(d, w); }},
            {"the user's window lowered", [](Display* d, Window, Window u) { XLowerWindow(d, u); }},
            {"the windows circulated", [](Display* d, Window, Window) { XCirculateSubwindowsUp(d, DefaultRootWindow(d)); }},
        };
        for (const auto& r : restackings) {
            SCOPED_TRACE(r.what);
            r.restack(x, wallpaper, user);
            XSync(x, False);
            EXPECT_TRUE(X11WaitFor(x, below, 60)) << "the wallpaper did not go back below";
        }
    }
    const auto after = std::chrono::steady_clock::now();
    const long idle = idleMs();
    const long elapsed = long(std::chrono::duration_cast<std::chrono::milliseconds>(after - before).count());
    std::printf("the desktop was idle %ld ms, %ld ms after the wallpaper started\n", idle, elapsed);
    EXPECT_GE(idle, idleBefore + elapsed - 20) << "the wallpaper reset the desktop's idle time";

    EXPECT_EQ(ExitCodeAfterSignal(process, SIGTERM), 0u);
    XFree(info);
    XDestroyWindow(x, user);
    XCloseDisplay(x);
    XSetErrorHandler(previous);
}

// On Wayland without a background layer (the test renderer offers none; $WAYLAND_DISPLAY names
// a compositor) the wallpaper is an X11 desktop window through XWayland (the private Xvfb) where
// XWayland's window manager keeps such windows below, which it says by listing the desktop type in
// _NET_SUPPORTED; elsewhere it refuses to start (exit 6). Stopped from the tray, it gives the
// desktop back (its window unmapped); started again, it is below the user's window once more.
TEST_F(ScreensaverDesktopTest, OnWaylandWithoutALayerTheWallpaperTakesXWaylandsManagerOrRefuses) {
    enum Manager { kOpenbox, kStandIn, kEnded, kNone };
    const struct {
        const char* what;
        Manager manager;
        std::vector<const char*> supported;
        bool starts;
    } cases[] = {
        {"a window manager keeping desktop windows below", kOpenbox, {}, true},
        {"a stand-in listing the desktop type", kStandIn,
         {"_NET_SUPPORTED", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_STATE"}, true},
        {"a stand-in with window types but not the desktop one", kStandIn,
         {"_NET_SUPPORTED", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE"}, false},
        {"a stand-in without window types", kStandIn, {"_NET_SUPPORTED", "_NET_WM_STATE", "_NET_ACTIVE_WINDOW"}, false},
        {"a manager that ended, listing the desktop type", kEnded,
         {"_NET_SUPPORTED", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP"}, false},
        {"no window manager", kNone, {}, false},
    };
    std::string skipped;  // the cases this machine cannot run; the others still run
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateDisplay display("640x480x24");
        if (!display.Running()) GTEST_SKIP() << display.Why();
        setenv("WAYLAND_DISPLAY", "wayland-pelagor-none", 1);  // put back with the display
        std::optional<X11WindowManager> openbox;
        if (c.manager == kOpenbox) openbox.emplace();
        Display* x = XOpenDisplay(display.Name().c_str());
        ASSERT_NE(x, nullptr);
        const Window root = DefaultRootWindow(x);
        if (c.manager == kOpenbox && !X11ManagerRuns(x)) {
            XCloseDisplay(x);
            skipped += std::string(skipped.empty() ? "" : "; ") + c.what +
                       ": openbox is not installed (scripts/setup installs it)";
            continue;
        }
        if (c.manager == kStandIn || c.manager == kEnded) NameStandInManager(x, c.supported, c.manager == kStandIn);
        // The user's window, mapped first (a request made while a manager starts may be dropped).
        const Window user = XCreateSimpleWindow(x, root, 100, 100, 200, 150, 0, 0, 0x00FF00);
        auto managed = [&](Window w) {
            const auto list = X11WindowList(x, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
            return std::find(list.begin(), list.end(), w) != list.end();
        };
        int looks = 0;
        EXPECT_TRUE(X11WaitFor(x, [&] {
            if (looks++ % 20 == 0) XMapWindow(x, user);
            return c.manager == kOpenbox ? managed(user) : true;
        }, 60));

        TempDir folder;
        PROCESS_INFORMATION process = StartScreensaverCopy(folder, "/w");
        ASSERT_NE(process.hProcess, nullptr);
        const DWORD pid = process.dwProcessId;
        if (!c.starts) {
            DWORD code = STILL_ACTIVE;
            if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
            EXPECT_EQ(code, 6u) << "the wallpaper did not refuse to start";
            if (code == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hProcess);
            XCloseDisplay(x);
            continue;
        }
        Window wallpaper = 0;
        EXPECT_TRUE(X11WaitFor(x, [&] {
            return (wallpaper = ScreensaverWindowOf(x, pid, c.manager == kOpenbox)) != 0;
        }, 60)) << "no window of the wallpaper on the display";
        if (wallpaper) {
            const auto types = X11WindowList(x, wallpaper, "_NET_WM_WINDOW_TYPE", XA_ATOM);
            EXPECT_EQ(types, std::vector<unsigned long>{XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", False)});
        }
        if (wallpaper && c.manager == kOpenbox) {
            auto viewable = [&] {
                XWindowAttributes attributes;
                return XGetWindowAttributes(x, wallpaper, &attributes) && attributes.map_state == IsViewable;
            };
            auto below = [&] {
                const auto stacking = X11WindowList(x, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
                const auto at = [&](Window w) { return std::find(stacking.begin(), stacking.end(), w) - stacking.begin(); };
                return viewable() && managed(wallpaper) && at(wallpaper) < at(user);
            };
            EXPECT_TRUE(X11WaitFor(x, below, 60)) << "the wallpaper is not below the user's window";
            // The tray's menu posts its choice to the renderer's window.
            const HWND window = RendererWindowIn(pid);
            ASSERT_NE(window, nullptr);
            PostMessageA(window, WM_COMMAND, 1003, 0);  // Stop
            EXPECT_TRUE(X11WaitFor(x, [&] { return !viewable(); }, 60)) << "Stop left the wallpaper on the desktop";
            PostMessageA(window, WM_COMMAND, 1002, 0);  // Start
            EXPECT_TRUE(X11WaitFor(x, below, 60)) << "Start did not show the wallpaper below the user's window again";
        }
        EXPECT_EQ(ExitCodeAfterSignal(process, SIGTERM), 0u);
        XDestroyWindow(x, user);
        XCloseDisplay(x);
    }
    // A failure of another case still fails the test.
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
}  // namespace pelagor::test
