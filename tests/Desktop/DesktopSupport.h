#pragma once
// Real windows for the dialog tests: a private Xvfb for the test process (ctest runs each test in
// a process of its own, and GTK keeps the display it first opened), the GTK view installed,
// screenshots saved as PNG beside the suite, and clicks through the X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/PrivateDisplay.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/DialogView.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "platform/gtk/DialogView.h"
#include "platform/gtk/testing/DialogView.h"

namespace pelagor::test {

// Runs GLib's loop until `done` or the time is up; true when done.
inline bool RunUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// A limit on the calling thread's modal wait (a message box's): once it is up, a quit message ends
// the box's loop, and the box returns its default answer. Stop() says whether the wait ended by
// itself, and takes away the quit that the box's loop leaves for the thread.
class ModalLimit {
public:
    explicit ModalLimit(std::chrono::seconds limit) : m_thread(GetCurrentThreadId()) {
        m_watch = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_stop.wait_for(lock, limit, [this] { return m_stopped; })) return;
            m_expired = true;
            PostThreadMessageA(m_thread, WM_QUIT, 0, 0);
        });
    }
    ~ModalLimit() { Stop(); }
    ModalLimit(const ModalLimit&) = delete;
    ModalLimit& operator=(const ModalLimit&) = delete;

    bool Stop() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stopped = true;
        }
        m_stop.notify_all();
        if (m_watch.joinable()) m_watch.join();
        MSG quit;
        if (m_expired)
            while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
            }
        return !m_expired;
    }

private:
    DWORD m_thread;
    std::mutex m_lock;
    std::condition_variable m_stop;
    bool m_stopped = false, m_expired = false;
    std::thread m_watch;
};

// Where the suite's screenshots go: beside the test program, in the build tree.
inline std::string ShotFolder() {
    std::error_code error;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "screenshots";
    std::filesystem::create_directories(folder, error);
    return folder.string();
}

// A picture of part of the screen as the X server has it.
struct Shot {
    GdkPixbuf* pixels = nullptr;
    ~Shot() {
        if (pixels) g_object_unref(pixels);
    }
    int Width() const { return pixels ? gdk_pixbuf_get_width(pixels) : 0; }
    int Height() const { return pixels ? gdk_pixbuf_get_height(pixels) : 0; }
    // The share of pixels in the rectangle darker than `level` (0..255 mean of the channels).
    double DarkShare(int x, int y, int width, int height, int level = 96) const {
        if (!pixels) return 0;
        const int channels = gdk_pixbuf_get_n_channels(pixels), stride = gdk_pixbuf_get_rowstride(pixels);
        const guchar* data = gdk_pixbuf_read_pixels(pixels);
        long dark = 0, all = 0;
        for (int row = std::max(y, 0); row < std::min(y + height, Height()); ++row)
            for (int col = std::max(x, 0); col < std::min(x + width, Width()); ++col) {
                const guchar* p = data + row * stride + col * channels;
                if ((p[0] + p[1] + p[2]) / 3 < level) ++dark;
                ++all;
            }
        return all ? double(dark) / double(all) : 0;
    }
    // The share of pixels in the rectangle that differ between two pictures of the same place.
    double ChangedShare(const Shot& other, int x, int y, int width, int height) const {
        if (!pixels || !other.pixels || Width() != other.Width() || Height() != other.Height()) return 0;
        const int channels = gdk_pixbuf_get_n_channels(pixels), stride = gdk_pixbuf_get_rowstride(pixels);
        const int otherChannels = gdk_pixbuf_get_n_channels(other.pixels);
        const int otherStride = gdk_pixbuf_get_rowstride(other.pixels);
        const guchar* data = gdk_pixbuf_read_pixels(pixels);
        const guchar* otherData = gdk_pixbuf_read_pixels(other.pixels);
        long changed = 0, all = 0;
        for (int row = std::max(y, 0); row < std::min(y + height, Height()); ++row)
            for (int col = std::max(x, 0); col < std::min(x + width, Width()); ++col) {
                const guchar* p = data + row * stride + col * channels;
                const guchar* q = otherData + row * otherStride + col * otherChannels;
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24) ++changed;
                ++all;
            }
        return all ? double(changed) / double(all) : 0;
    }
};

// The built settings program started with `mode` as a copy in `folder` of its own: beside the
// built program lies the real renderer.
inline PROCESS_INFORMATION StartSettingsProgramCopy(const TempDir& folder, const char* mode) {
    const std::string program = folder.Path() + "/Pelagor 3D Screensaver.scr";
    std::filesystem::copy_file(SettingsProgram(), program);
    std::string commandLine = "\"" + platform::ToWindowsPath(program) + "\" " + mode;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    return process;
}

// True once the middle `width` x `height` of the empty (black) screen is mostly light: a window
// appeared there.
inline bool MiddleTurnsLight(int width, int height) {
    GdkWindow* root = gdk_get_default_root_window();
    const int x = (gdk_window_get_width(root) - width) / 2, y = (gdk_window_get_height(root) - height) / 2;
    return RunUntil(
        [&] {
            Shot shot;
            shot.pixels = gdk_pixbuf_get_from_window(root, x, y, width, height);
            return shot.DarkShare(0, 0, width, height, 128) < 0.5;
        },
        240000);
}

// The program still waits for the user; then it is ended.
inline void ExpectWaitingThenEnd(const PROCESS_INFORMATION& process) {
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), DWORD(WAIT_TIMEOUT));
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The window's picture with `margin` pixels around it (and whatever lies over it, such as an
// open list), as the screen shows it; saved as `name`.png.
inline std::unique_ptr<Shot> TakeShot(GtkWidget* window, const std::string& name, int margin = 0) {
    auto shot = std::make_unique<Shot>();
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk) return shot;
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    x -= margin;
    y -= margin;
    const int width = gdk_window_get_width(gdk) + 2 * margin, height = gdk_window_get_height(gdk) + 2 * margin;
    gdk_display_sync(gdk_display_get_default());
    shot->pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    const std::string path = ShotFolder() + "/" + name + ".png";
    if (shot->pixels) gdk_pixbuf_save(shot->pixels, path.c_str(), "png", nullptr, nullptr);
    std::printf("screenshot: %s (%dx%d)\n", path.c_str(), width, height);
    return shot;
}

// The middle of the widget in its toplevel's window.
inline GdkWindow* WidgetMiddle(GtkWidget* widget, int* x, int* y) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    gtk_widget_translate_coordinates(widget, top, a.width / 2, a.height / 2, x, y);
    return gtk_widget_get_window(top);
}

// A click of the first button in the middle of the widget, through the X server.
inline void ClickWidget(GtkWidget* widget) {
    int x = 0, y = 0;
    GdkWindow* window = WidgetMiddle(widget, &x, &y);
    gdk_test_simulate_button(window, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(window, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
}

// A key pressed and released with the pointer over the middle of the widget, through the X
// server (over a menu's item, that item is the one selected).
inline void PressKey(GtkWidget* widget, guint keyval) {
    int x = 0, y = 0;
    GdkWindow* window = WidgetMiddle(widget, &x, &y);
    gdk_test_simulate_key(window, x, y, keyval, GdkModifierType(0), GDK_KEY_PRESS);
    gdk_test_simulate_key(window, x, y, keyval, GdkModifierType(0), GDK_KEY_RELEASE);
}

class DialogWindowTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        // Message boxes recorded by an earlier test of the process are not ours.
        platform::testing::ResetShell();
        setenv("NO_AT_BRIDGE", "1", 1);
        // GTK's simulated clicks are core X events, which GDK reads only without XInput 2.
        setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
        if (!Display().Running()) GTEST_SKIP() << Display().Why();
        ASSERT_TRUE(platform::gtk::InstallDialogView());
        m_launch = std::chrono::steady_clock::now();
    }
    void TearDown() override {
        platform::gtk::testing::OnShown(nullptr);
        platform::SetDialogView(nullptr);
        PelagorTest::TearDown();
    }

    // The test process's display, kept to its end: GTK stays on the display it opened first.
    static PrivateDisplay& Display() {
        static PrivateDisplay display("1280x800x24", true);
        return display;
    }

    // Writes how long the view took from the test's start to the dialog's first drawn frame.
    void LogStart(const char* what) const {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_launch);
        std::printf("view start: %s drawn %lld ms after launch\n", what, (long long)ms.count());
    }

    std::chrono::steady_clock::time_point m_launch;
};

}  // namespace pelagor::test
