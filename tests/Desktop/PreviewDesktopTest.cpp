// The screen saver's preview on a real desktop (a private X server): the program that owns the
// small monitor's window (another process) shows it as a GTK window, and the settings program's
// preview paints into it. A screenshot of that window, taken from outside as a screenshot tool
// would, shows the picture filling it, upright.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "Settings/PreviewSupport.h"
#include "common/PrivateDisplay.h"
#include "platform/HelperProcess.h"

namespace pelagor::test {
namespace {

// Sets an environment variable for the test's time (the programs it starts inherit it).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The programs built beside the helper, and the screenshot's place in the build tree.
std::string ProcsFolder() {
    const std::string helper = TestHelperProgram();
    return helper.substr(0, helper.rfind('/'));
}
std::string HostProgram() { return ProcsFolder() + "/pelagor_test_preview_host"; }
std::string ScreenshotPath() { return ProcsFolder() + "/../Desktop/PreviewDesktopTest.png"; }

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

// A screenshot of the window as the display shows it, as 0xAARRGGBB rows; empty when it failed.
platform::testing::WindowSurface Screenshot(GdkWindow* window, GdkPixbuf** keep) {
    platform::testing::WindowSurface shot;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (!pixbuf) return shot;
    shot.width = gdk_pixbuf_get_width(pixbuf);
    shot.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* bytes = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const guchar* p = bytes + size_t(y) * size_t(stride) + size_t(x) * size_t(channels);
            shot.pixels.push_back(0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    if (*keep) g_object_unref(*keep);
    *keep = pixbuf;
    return shot;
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

class PreviewDesktopTest : public TwoProcessTest {};

TEST_F(PreviewDesktopTest, PictureFillsTheHostsGtkWindowUprightUntilTheUserClosesIt) {
    PrivateDisplay display("640x480x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    // GTK's accessibility bridge would look for a session bus the test does not have.
    ScopedEnv noBridge("NO_AT_BRIDGE", "1");
    ScopedEnv notHeadless("PELAGOR_HEADLESS", nullptr);

    const HANDLE ready = ReadyEvent("PreviewDesktopHostReady");
    const PROCESS_INFORMATION host =
        StartLine("\"" + platform::ToWindowsPath(HostProgram()) + "\" --gtk PreviewDesktopHostReady");
    ASSERT_NE(host.hProcess, nullptr);
    WaitReady(ready, host);
    CloseHandle(ready);
    const HWND monitor = FindWindowA("PelagorPreviewHost", "Monitor");
    ASSERT_NE(monitor, nullptr);
    DWORD hostPid = 0;
    GetWindowThreadProcessId(monitor, &hostPid);
    const PROCESS_INFORMATION preview =
        StartLine("\"" + platform::ToWindowsPath(SettingsProgram()) + "\" /p " + HwndText(monitor));
    ASSERT_NE(preview.hProcess, nullptr);

    // The host's window is a window of the display, of the host's process, titled as the window.
    GdkDisplay* gdk = gdk_display_open(display.Name().c_str());
    ASSERT_NE(gdk, nullptr);
    Display* x = gdk_x11_display_get_xdisplay(gdk);
    ::Window shown = 0;
    ASSERT_TRUE(WaitFor([&] { return (shown = ViewableWindowOf(x, hostPid, "Monitor")) != 0; }))
        << "the host's window did not appear on the display";
    GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk, shown);
    ASSERT_NE(window, nullptr);

    // The preview's frame reaches the host's process, which paints it into its GTK window.
    GdkPixbuf* pixbuf = nullptr;
    platform::testing::WindowSurface shot;
    const bool painted = WaitFor([&] {
        shot = Screenshot(window, &pixbuf);
        return shot.width > 2 && IsTab(shot.At(2, 2));
    });
    ASSERT_NE(pixbuf, nullptr) << "no screenshot of the host's window";
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(pixbuf, ScreenshotPath().c_str(), "png", &error, nullptr))
        << (error ? error->message : "");
    if (error) g_error_free(error);
    g_object_unref(pixbuf);
    EXPECT_TRUE(painted) << "the picture did not show in the host's window (" << ScreenshotPath() << ")";
    ASSERT_EQ(shot.width, 200);
    ASSERT_EQ(shot.height, 150);
    ExpectUprightAndStretched(shot);

    // Closed from the desktop, the host ends, and the preview with it.
    CloseAsTheUserWould(x, shown);
    EXPECT_EQ(ExitCodeOf(host), 0u);
    EXPECT_EQ(ExitCodeOf(preview), 0u);
    g_object_unref(window);
    gdk_display_close(gdk);
}

}  // namespace
}  // namespace pelagor::test
