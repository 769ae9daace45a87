// The screen saver's preview on a real desktop (a private X server, a private Wayland compositor):
// the program that owns the small monitor's window (another process) shows it as a GTK window, and
// the settings program's preview paints into it. A screenshot of that window, taken from outside
// as a screenshot tool would, shows the picture filling it, upright.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "Settings/PreviewSupport.h"
#include "common/PrivateCompositor.h"
#include "common/PrivateDisplay.h"
#include "common/ScopedEnv.h"
#include "platform/HelperProcess.h"
#include "platform/gtk/SurfaceWindows.h"

namespace pelagor::test {
namespace {

// The programs built beside the helper; screenshots go beside them, under the build tree.
std::string ProcsFolder() {
    const std::string helper = TestHelperProgram();
    return helper.substr(0, helper.rfind('/'));
}
std::string HostProgram() { return ProcsFolder() + "/pelagor_test_preview_host"; }

template <class Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The display's viewable top-level window of a process (by _NET_WM_PID) with that title; 0: none.
::Window ViewableWindowOf(Display* x, unsigned long pid, const char* title) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ours = XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                             &after, &data) == Success &&
                          data && items == 1 && *reinterpret_cast<unsigned long*>(data) == pid;
        if (data) XFree(data);
        char* name = nullptr;
        XWindowAttributes attributes;
        if (ours && XFetchName(x, children[i], &name) && std::string(name) == title &&
            XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

// The screen where the window lies, as a screenshot tool takes it.
GdkPixbuf* ScreenshotOf(GdkDisplay* gdk, ::Window window) {
    Display* x = gdk_x11_display_get_xdisplay(gdk);
    XWindowAttributes attributes;
    int left = 0, top = 0;
    ::Window child = 0;
    if (!XGetWindowAttributes(x, window, &attributes) ||
        !XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child))
        return nullptr;
    return gdk_pixbuf_get_from_window(gdk_screen_get_root_window(gdk_display_get_default_screen(gdk)), left, top,
                                      attributes.width, attributes.height);
}

// What a window manager sends when the user closes a window.
void CloseAsTheUserWould(Display* x, ::Window window) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &e);
    XFlush(x);
}

// The pixels of a picture as 0xAARRGGBB rows.
platform::testing::WindowSurface PixelsOf(GdkPixbuf* pixbuf) {
    platform::testing::WindowSurface shot;
    shot.width = gdk_pixbuf_get_width(pixbuf);
    shot.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* bytes = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const guchar* p = bytes + size_t(y) * size_t(stride) + size_t(x) * size_t(channels);
            shot.pixels.push_back(0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    return shot;
}

// Takes screenshots until `seen` holds for one or the time is up; keeps the last one under the
// build tree and returns it.
template <class TakeScreenshot, class Seen>
platform::testing::WindowSurface ScreenshotWhen(TakeScreenshot take, Seen seen, const std::string& name,
                                                const char* what) {
    GdkPixbuf* pixbuf = nullptr;
    platform::testing::WindowSurface shot;
    const bool done = WaitFor([&] {
        if (GdkPixbuf* next = take()) {
            if (pixbuf) g_object_unref(pixbuf);
            pixbuf = next;
            shot = PixelsOf(pixbuf);
        }
        return shot.width > 2 && shot.height > 2 && seen(shot);
    });
    const std::string path = ProcsFolder() + "/../Desktop/" + name;
    if (!pixbuf) {
        ADD_FAILURE() << "no screenshot of the host's window";
        return shot;
    }
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr)) << (error ? error->message : "");
    if (error) g_error_free(error);
    g_object_unref(pixbuf);
    EXPECT_TRUE(done) << what << " (" << path << ")";
    return shot;
}

// The preview's picture shows: its tab at the top left.
template <class TakeScreenshot>
platform::testing::WindowSurface ScreenshotOnceShown(TakeScreenshot take, const std::string& name) {
    return ScreenshotWhen(
        take, [](const platform::testing::WindowSurface& s) { return IsTab(s.At(2, 2)); }, name,
        "the picture did not show in the host's window");
}

class PreviewDesktopTest : public TwoProcessTest {
protected:
    // The host shows its window through GTK on the display in place, and the preview starts in it.
    void StartHostAndPreview() {
        const HANDLE ready = ReadyEvent("PreviewDesktopHostReady");
        m_host = StartLine("\"" + platform::ToWindowsPath(HostProgram()) + "\" --gtk PreviewDesktopHostReady");
        ASSERT_NE(m_host.hProcess, nullptr);
        WaitReady(ready, m_host);
        CloseHandle(ready);
        m_monitor = FindWindowA("PelagorPreviewHost", "Monitor");
        ASSERT_NE(m_monitor, nullptr);
        GetWindowThreadProcessId(m_monitor, &m_hostPid);
        m_preview = StartLine("\"" + platform::ToWindowsPath(SettingsProgram()) + "\" /p " + HwndText(m_monitor));
        ASSERT_NE(m_preview.hProcess, nullptr);
    }
    // The picture fills the window, upright.
    static void ExpectPreviewPicture(const platform::testing::WindowSurface& shot) {
        ASSERT_EQ(shot.width, 200);
        ASSERT_EQ(shot.height, 150);
        ExpectUprightAndStretched(shot);
    }
    // Once the user closed the window, the host ends, and the preview with it.
    void ExpectBothEnd() {
        EXPECT_EQ(ExitCodeOf(m_host), 0u);
        EXPECT_EQ(ExitCodeOf(m_preview), 0u);
    }

    PROCESS_INFORMATION m_host = {}, m_preview = {};
    HWND m_monitor = nullptr;
    DWORD m_hostPid = 0;
    // GTK's accessibility bridge would look for a session bus the test does not have.
    ScopedEnv m_noBridge{"NO_AT_BRIDGE", "1"};
    ScopedEnv m_notHeadless{"PELAGOR_HEADLESS", nullptr};
};

TEST_F(PreviewDesktopTest, OnX11ThePictureFillsTheHostsGtkWindowUprightKeepsItsSizeAndEndsWithIt) {
    PrivateDisplay display("640x480x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    StartHostAndPreview();
    if (HasFatalFailure()) return;

    // The host's window is a window of the display, of the host's process, titled as the window.
    GdkDisplay* gdk = gdk_display_open(display.Name().c_str());
    ASSERT_NE(gdk, nullptr);
    Display* x = gdk_x11_display_get_xdisplay(gdk);
    ::Window shown = 0;
    EXPECT_TRUE(WaitFor([&] { return (shown = ViewableWindowOf(x, m_hostPid, "Monitor")) != 0; }))
        << "the host's window did not appear on the display";
    if (shown) {
        ExpectPreviewPicture(ScreenshotOnceShown([&] { return ScreenshotOf(gdk, shown); }, "PreviewDesktopTest-x11.png"));

        // The host makes its window larger: the GTK window follows, the preview keeps its size.
        PostMessageA(m_monitor, RegisterWindowMessageA("PelagorPreviewHostResize"), 260, 190);
        const platform::testing::WindowSurface larger = ScreenshotWhen(
            [&] { return ScreenshotOf(gdk, shown); },
            [](const platform::testing::WindowSurface& s) { return s.width == 260 && s.height == 190; },
            "PreviewDesktopTest-x11-larger.png", "the GTK window did not follow the host's window");
        if (larger.width == 260 && larger.height == 190) {
            platform::testing::WindowSurface child{200, 150, 0, {}};
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 200; ++x) child.pixels.push_back(larger.At(x, y));
            ExpectUprightAndStretched(child);
            EXPECT_EQ(larger.At(240, 170) & 0xFFFFFF, 0u) << "beyond the preview the host's window is unpainted";
        }
        CloseAsTheUserWould(x, shown);
        ExpectBothEnd();
    }
    gdk_display_close(gdk);
}

// A plain X11 client's window (tests/procs' X11 host), as a screen-saver host of the desktop hands
// one over: its id, and a line on its input that makes it destroy the window.
class X11Host {
public:
    X11Host() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        const std::string program = ProcsFolder() + "/pelagor_test_x11_host";
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        std::string line;
        char c = 0;
        pollfd p{out[0], POLLIN, 0};
        while (m_pid > 0 && poll(&p, 1, kPatience) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        m_window = std::strtoul(line.c_str(), nullptr, 10);
    }
    ~X11Host() {
        if (m_input >= 0) close(m_input);  // the host ends at the end of its input
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    X11Host(const X11Host&) = delete;
    X11Host& operator=(const X11Host&) = delete;

    unsigned long Id() const { return m_window; }
    void DestroyWindow() { EXPECT_EQ(write(m_input, "\n", 1), 1); }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    unsigned long m_window = 0;
};

// The host names its window in decimal or in hexadecimal; the preview fills the window's client
// area in a child window of it until the host destroys the window (the host's program lives on).
TEST_F(PreviewDesktopTest, InAPlainX11WindowThePictureFillsItUntilTheHostDestroysIt) {
    PrivateDisplay display("640x480x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    GdkDisplay* gdk = gdk_display_open(display.Name().c_str());
    ASSERT_NE(gdk, nullptr);
    for (const char* format : {"%lu", "0x%lx"}) {
        SCOPED_TRACE(format);
        X11Host host;
        ASSERT_NE(host.Id(), 0u) << "the X11 host did not make its window";
        char number[32];
        std::snprintf(number, sizeof number, format, host.Id());
        const PROCESS_INFORMATION preview =
            StartLine("\"" + platform::ToWindowsPath(SettingsProgram()) + "\" /p " + number);
        ASSERT_NE(preview.hProcess, nullptr);
        ExpectPreviewPicture(ScreenshotOnceShown([&] { return ScreenshotOf(gdk, host.Id()); },
                                                 std::string("PreviewDesktopTest-x11-host-") +
                                                     (format[0] == '0' ? "hex" : "decimal") + ".png"));
        host.DestroyWindow();
        EXPECT_EQ(ExitCodeOf(preview), 0u);
    }
    gdk_display_close(gdk);
}

// The settings dialog of another process as the host: the preview covers the dialog's client
// area, and ends when the dialog closes.
TEST_F(PreviewDesktopTest, InTheSettingsDialogOfAnotherProcessThePictureFillsItUntilItCloses) {
    PrivateDisplay display("1024x768x24", true);
    if (!display.Running()) GTEST_SKIP() << display.Why();
    // GTK's font caches, which it keeps to the end, are no leak of the dialog's program.
    std::string noLeakCheck = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    noLeakCheck += ":detect_leaks=0";
    PROCESS_INFORMATION settings = {};
    {
        ScopedEnv sanitizer("ASAN_OPTIONS", noLeakCheck.c_str());
        settings = StartLine("\"" + platform::ToWindowsPath(SettingsProgram()) + "\" /c");
    }
    ASSERT_NE(settings.hProcess, nullptr);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        dialog = nullptr;
        while ((dialog = FindWindowExA(nullptr, dialog, "#32770", nullptr)) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(dialog, &pid);
            if (pid == settings.dwProcessId && IsWindowVisible(dialog)) return true;
        }
        return false;
    })) << "the settings dialog did not open";
    char title[256] = {};
    GetWindowTextA(dialog, title, sizeof title);
    RECT client = {};
    ASSERT_TRUE(GetClientRect(dialog, &client));
    m_preview = StartLine("\"" + platform::ToWindowsPath(SettingsProgram()) + "\" /p " + HwndText(dialog));
    ASSERT_NE(m_preview.hProcess, nullptr);

    GdkDisplay* gdk = gdk_display_open(display.Name().c_str());
    ASSERT_NE(gdk, nullptr);
    Display* x = gdk_x11_display_get_xdisplay(gdk);
    ::Window shown = 0;
    EXPECT_TRUE(WaitFor([&] { return (shown = ViewableWindowOf(x, settings.dwProcessId, title)) != 0; }))
        << "the dialog's window did not appear on the display";
    if (shown) {
        const platform::testing::WindowSurface shot = ScreenshotOnceShown(
            [&] { return ScreenshotOf(gdk, shown); }, "PreviewDesktopTest-settings-dialog.png");
        if (shot.width >= client.right && shot.height >= client.bottom) {
            platform::testing::WindowSurface area{client.right, client.bottom, 0, {}};
            for (int y = 0; y < client.bottom; ++y)
                for (int i = 0; i < client.right; ++i) area.pixels.push_back(shot.At(i, y));
            ExpectUprightAndStretched(area);
        } else {
            ADD_FAILURE() << "the dialog's window is " << shot.width << "x" << shot.height << ", its client area "
                          << client.right << "x" << client.bottom;
        }
    }
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(ExitCodeOf(settings), 0u);
    EXPECT_EQ(ExitCodeOf(m_preview), 0u);
    gdk_display_close(gdk);
}

// Where the compositor shows the window of that title and process; width 0: nowhere.
GdkRectangle WaylandViewOf(unsigned long pid, const char* title) {
    GdkRectangle found = {0, 0, 0, 0};
    const auto tree = PrivateCompositor::Output("swaymsg -r -t get_tree 2>/dev/null");
    if (!tree) return found;
    auto visit = [&](auto&& self, const nlohmann::json& node) -> void {
        if (node.value("name", std::string()) == title && node.value("pid", 0ul) == pid && node.contains("rect")) {
            const auto& r = node["rect"];
            found = {r.value("x", 0), r.value("y", 0), r.value("width", 0), r.value("height", 0)};
        }
        for (const char* children : {"nodes", "floating_nodes"})
            if (node.contains(children))
                for (const auto& child : node[children]) self(self, child);
    };
    visit(visit, nlohmann::json::parse(*tree, nullptr, false));
    return found;
}

TEST_F(PreviewDesktopTest, OnWaylandThePictureFillsTheHostsGtkWindowUprightUntilTheUserClosesIt) {
    PrivateCompositor compositor(
        "output HEADLESS-1 resolution 640x480 position 0 0\n"
        "default_border none\n"
        "default_floating_border none\n"
        "for_window [title=\"^Monitor$\"] floating enable, move position 100 120\n");
    if (!compositor.Running()) GTEST_SKIP() << compositor.Why();
    if (FindProgram("grim").empty())
        GTEST_SKIP() << "grim is not installed (scripts/setup installs it): nothing captures the output";
    StartHostAndPreview();
    if (HasFatalFailure()) return;

    GdkRectangle shown = {0, 0, 0, 0};
    EXPECT_TRUE(WaitFor([&] { return (shown = WaylandViewOf(m_hostPid, "Monitor")).width > 0; }))
        << "the host's window did not appear on the compositor";
    if (shown.width == 0) return;
    // The compositor's output where the window lies, as grim captures it.
    const std::string file = ProcsFolder() + "/../Desktop/PreviewDesktopTest-wayland-grim.png";
    const std::string grim = "grim -g \"" + std::to_string(shown.x) + "," + std::to_string(shown.y) + " " +
                             std::to_string(shown.width) + "x" + std::to_string(shown.height) + "\" \"" + file +
                             "\" 2>/dev/null";
    ExpectPreviewPicture(ScreenshotOnceShown(
        [&]() -> GdkPixbuf* {
            return PrivateCompositor::Output(grim) ? gdk_pixbuf_new_from_file(file.c_str(), nullptr) : nullptr;
        },
        "PreviewDesktopTest-wayland.png"));
    std::remove(file.c_str());
    EXPECT_TRUE(PrivateCompositor::Output("swaymsg '[title=\"^Monitor$\"]' kill >/dev/null 2>&1"));
    ExpectBothEnd();
}

// Without a desktop the view stays out of the way: nothing starts GTK.
TEST(SurfaceWindowsTest, StaysHeadlessWhereAsked) {
    PrivateDisplay display("320x240x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    {
        ScopedEnv headless("PELAGOR_HEADLESS", "1");
        EXPECT_FALSE(platform::gtk::InstallSurfaceWindows()) << "with PELAGOR_HEADLESS set";
    }
    ScopedEnv noX11("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_FALSE(platform::gtk::InstallSurfaceWindows()) << "without a display";
}

}  // namespace
}  // namespace pelagor::test
