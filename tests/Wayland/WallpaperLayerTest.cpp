// The wallpaper on a Wayland desktop (a private headless sway): a background-layer surface over
// the output, below the user's windows and no window itself, showing the scene wherever nothing
// covers it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FrameTestSupport.h"
#include "common/ChildProcess.h"
#include "common/GlBackend.h"
#include "common/OpenGLHere.h"
#include "common/PrivateCompositor.h"
#include "common/SuiteFolders.h"
#include "platform/DesktopLayers.h"
#include "platform/gtk/Gtk.h"
#include "platform/testing/Desktop.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// The user's plain green window (tests/procs' GTK program), ended with the object. A program of
// its own: GTK opens one display per process, and a fork of this one would inherit the display of
// the compositor an earlier test (or an earlier repeat) started, gone since.
class PlainWindow {
public:
    PlainWindow() {
        const std::string helper = TestHelperProgram();
        const std::string program = helper.substr(0, helper.rfind('/')) + "/pelagor_test_plain_window";
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid != 0) return;
        EndWithParent(parent);
        execl(program.c_str(), "pelagor_test_plain_window", static_cast<char*>(nullptr));
        _exit(127);
    }
    ~PlainWindow() { EndChild(m_pid, SIGKILL); }
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;

private:
    pid_t m_pid = -1;
};

// The windows (views) sway manages, by title, with where their content lies.
struct View {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

void CollectViews(const nlohmann::json& node, std::vector<View>& out) {
    if (node.contains("pid") && node["pid"].is_number()) {
        const auto& r = node["rect"];
        out.push_back({node.value("name", std::string()), r.value("x", 0), r.value("y", 0), r.value("width", 0),
                       r.value("height", 0)});
    }
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children]) CollectViews(child, out);
}

std::vector<View> Views() {
    std::vector<View> views;
    const auto tree = PrivateCompositor::Output("swaymsg -r -t get_tree 2>/dev/null");
    if (tree) CollectViews(nlohmann::json::parse(*tree, nullptr, false), views);
    return views;
}

// The output as grim captures it: 0xRRGGBB per pixel, row by row; empty if it failed.
std::vector<uint32_t> Capture(int& width, int& height) {
    std::vector<uint32_t> pixels;
    const auto ppm = PrivateCompositor::Output("grim -t ppm - 2>/dev/null");
    int max = 0, used = 0;
    if (!ppm || std::sscanf(ppm->c_str(), "P6 %d %d %d%n", &width, &height, &max, &used) != 3 || max != 255)
        return pixels;
    const size_t start = size_t(used) + 1;  // one white-space byte ends the header
    if (ppm->size() < start + size_t(width) * height * 3) return pixels;
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(ppm->data() + start + i * 3);
        pixels.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    return pixels;
}

template <class Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class WallpaperLayerTest : public FrameTest {
protected:
    // The test product as a wallpaper on a 640 x 480 output, cleared to 0x2060C0.
    CTestProduct& MakeWallpaper() {
        pt::SetDisplays("640x480@64");
        pt::SetWindowsVersion(10, 0, 22631);
        CTestProduct& app = MakeApp();
        app.m_bWallpaperMode = 1;
        app.clearColor = 0xFF2060C0;
        return app;
    }
    void TearDown() override {
        FrameTest::TearDown();
        pt::ResetShellWindows();
    }
    // The compositor this process's GTK shows the wallpaper on: GTK opens one display per process
    // and ends the process when that display's compositor goes, so it lives as long as the
    // process, and each test that uses it enters it for its own time.
    static PrivateCompositor& GtkCompositor() {
        static PrivateCompositor compositor(
            "output HEADLESS-1 resolution 640x480 position 0 0\n"
            "default_border none\n"
            "default_floating_border none\n"
            "for_window [title=\"^plain$\"] floating enable, resize set 160 90, move position 100 120\n");
        return compositor;
    }
    struct Entered {
        explicit Entered(PrivateCompositor& compositor) : compositor(compositor) { compositor.Enter(); }
        ~Entered() { compositor.Leave(); }
        PrivateCompositor& compositor;
    };
    // GTK's surfaces and pumping go while the compositor is still there: GTK ends the process
    // when it finds the compositor gone.
    struct BeforeTheCompositorGoes {
        WallpaperLayerTest& test;
        ~BeforeTheCompositorGoes() {
            test.ReleaseApp();
            platform::SetWallpaperLayerMaker(nullptr);
            platform::SetDesktopPump(nullptr);
            pt::ResetDesktop();
        }
    };
};

TEST_F(WallpaperLayerTest, WallpaperIsABackgroundLayerBelowThePlainWindow) {
    // The wallpaper draws through EGL.
    if (!OpenGLDrawsHere()) GTEST_SKIP() << "no OpenGL context on this machine";
    PrivateCompositor& compositor = GtkCompositor();
    if (!compositor.Running()) GTEST_SKIP() << compositor.Why();
    Entered entered(compositor);
    if (FindProgram("grim").empty())
        GTEST_SKIP() << "grim is not installed (scripts/setup installs it): nothing captures the output";

    // The user's floating window, shown first.
    PlainWindow plain;
    BeforeTheCompositorGoes cleanup{*this};
    View shown;
    ASSERT_TRUE(WaitFor([&] {
        for (const View& v : Views())
            if (v.name == "plain" && v.width == 160 && v.height == 90) shown = v;
        return shown.width > 0;
    })) << "the plain window did not appear";

    // The test product as wallpaper, on the desktop child path, as the renderer program sets it up.
    platform::gtk::UseForDesktop();
    GlBackendForTest gl;
    CTestProduct& app = MakeWallpaper();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_TRUE(app.m_bDesktopChild);

    int width = 0, height = 0;
    std::vector<uint32_t> screen;
    const bool seen = WaitFor([&] {
        if (app.FrameStep() != S_OK) return false;
        app.PresentFrame();
        screen = Capture(width, height);
        return screen.size() == 640u * 480u && screen[440 * 640 + 600] == 0x2060C0;
    });
    ASSERT_EQ(screen.size(), 640u * 480u) << "grim could not capture the output";
    EXPECT_TRUE(seen) << "the scene's clear colour on the desktop";

    // The wallpaper is no window of the workspace: the plain one is the only window there.
    const auto views = Views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].name, "plain");
    // What the output shows: the plain window over its rectangle, the scene everywhere else.
    long wrongInside = 0, wrongOutside = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint32_t pixel = screen[size_t(y) * 640 + x];
            const bool inside = x >= shown.x && x < shown.x + 160 && y >= shown.y && y < shown.y + 90;
            if (inside && pixel != 0x00FF00) ++wrongInside;
            if (!inside && pixel != 0x2060C0) ++wrongOutside;
        }
    EXPECT_EQ(wrongInside, 0) << "plain window at " << shown.x << "," << shown.y;
    EXPECT_EQ(wrongOutside, 0);

    // Hidden (the tray's Stop), the layer leaves the output and the desktop shows through while
    // frames go on; shown again (Start), the scene is back.
    auto shows = [&](bool scene) {
        return WaitFor([&] {
            app.FrameStep();
            app.PresentFrame();
            screen = Capture(width, height);
            return screen.size() == 640u * 480u && (screen[440 * 640 + 600] == 0x2060C0) == scene;
        });
    };
    ShowWindow(app.m_hWnd, SW_HIDE);
    EXPECT_TRUE(shows(false)) << "the hidden wallpaper still covers the desktop";
    ShowWindow(app.m_hWnd, SW_SHOWNA);
    EXPECT_TRUE(shows(true)) << "the wallpaper shown again did not come back";
}

// Without a background layer the wallpaper is an ordinary window, and frames reach it through
// EGL: every one is presented, none waits for good, and the output shows the scene.
TEST_F(WallpaperLayerTest, WithoutALayerTheWallpaperWindowShowsEveryFrame) {
    // The wallpaper draws through EGL.
    if (!OpenGLDrawsHere()) GTEST_SKIP() << "no OpenGL context on this machine";
    PrivateCompositor compositor("output HEADLESS-1 resolution 640x480 position 0 0\ndefault_border none\n");
    if (!compositor.Running()) GTEST_SKIP() << compositor.Why();
    if (FindProgram("grim").empty())
        GTEST_SKIP() << "grim is not installed (scripts/setup installs it): nothing captures the output";
    BeforeTheCompositorGoes cleanup{*this};
    GlBackendForTest gl;
    CTestProduct& app = MakeWallpaper();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    std::atomic<int> presented{0};
    std::atomic<bool> done{false};
    std::thread watch([&] {
        // Generous for a loaded machine; a blocked present never ends at all.
        for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            std::fprintf(stderr, "presenting blocked after %d frames\n", presented.load());
            std::_Exit(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        app.FrameStep();
        app.PresentFrame();
        ++presented;
    }
    done = true;
    watch.join();
    int width = 0, height = 0;
    std::vector<uint32_t> screen;
    const bool seen = WaitFor([&] {
        app.FrameStep();
        app.PresentFrame();
        screen = Capture(width, height);
        return screen.size() == 640u * 480u && screen[240 * 640 + 320] == 0x2060C0;
    });
    EXPECT_TRUE(seen) << "the scene's clear colour in the wallpaper window";
}

}  // namespace
}  // namespace pelagor::test
