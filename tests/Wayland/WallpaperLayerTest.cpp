// The wallpaper on a Wayland desktop (a private headless sway): a background-layer surface over
// the output, below the user's windows and no window itself, showing the scene wherever nothing
// covers it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FrameTestSupport.h"
#include "WaylandWire.h"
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

std::vector<uint32_t> Capture(int& width, int& height, const char* output = "HEADLESS-1") {
    return CaptureOutput(output, &width, &height);
}

// Between the clients and a compositor, in the compositor's runtime folder: passes every message
// and file descriptor through but the registry's announcements of one interface, so the clients
// see a compositor without it. Its threads live as long as the process (a test's copy).
class HidingProxy {
public:
    HidingProxy(const std::string& folder, const std::string& display, std::string hidden)
        : m_upstream(folder + "/" + display), m_hidden(std::move(hidden)), m_name(display + "-hiding") {
        const std::string path = folder + "/" + m_name;
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 8) != 0)
            return;
        std::thread([this] {
            for (int client; (client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                std::thread([this, client] { Shuttle(client); }).detach();
        }).detach();
        m_ready = true;
    }
    bool Ready() const { return m_ready; }
    const std::string& Name() const { return m_name; }

private:
    void Shuttle(int client) {
        const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_upstream.c_str());
        if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(client);
            if (server >= 0) close(server);
            return;
        }
        std::vector<uint32_t> registries;  // the objects wl_display.get_registry made
        std::string requests, events;
        for (;;) {
            pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(both, 2, -1) < 0) break;
            std::vector<int> fds;
            if (both[0].revents) {
                const size_t before = requests.size();
                if (!wayland_wire::Receive(client, requests, fds)) break;
                const std::string passed = requests.substr(before);
                wayland_wire::TakeMessages(requests, [&](uint32_t object, uint32_t opcode, const char* message,
                                                          size_t size) {
                    if (object == 1 && opcode == 1 && size >= 12) {
                        uint32_t id;
                        std::memcpy(&id, message + 8, 4);
                        registries.push_back(id);
                    }
                });
                if (!wayland_wire::Send(server, passed, fds)) break;
            }
            if (both[1].revents) {
                if (!wayland_wire::Receive(server, events, fds)) break;
                std::string passed;
                wayland_wire::TakeMessages(events, [&](uint32_t object, uint32_t opcode, const char* message,
                                                        size_t size) {
                    // wl_registry.global: name, interface (length with its zero, then the text), version.
                    uint32_t length = 0;
                    if (size >= 16) std::memcpy(&length, message + 12, 4);
                    const bool hidden = opcode == 0 &&
                                        std::find(registries.begin(), registries.end(), object) != registries.end() &&
                                        length == m_hidden.size() + 1 && size >= 16 + length &&
                                        std::memcmp(message + 16, m_hidden.c_str(), length) == 0;
                    if (!hidden) passed.append(message, size);
                });
                if (!wayland_wire::Send(client, passed, fds)) break;
            }
        }
        close(client);
        close(server);
    }

    std::string m_upstream, m_hidden, m_name;
    int m_listener = -1;
    bool m_ready = false;
};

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
    // process, and each test that uses it enters it for its own time. It has two outputs, the
    // second one larger, to the right of the first.
    static PrivateCompositor& GtkCompositor() {
        static PrivateCompositor compositor(
            "output HEADLESS-1 resolution 640x480 position 0 0\n"
            "output HEADLESS-2 resolution 800x600 position 640 0\n"
            "default_border none\n"
            "default_floating_border none\n"
            "for_window [title=\"^plain$\"] floating enable, resize set 160 90, move position 100 120\n");
        static const bool second = [] {
            if (!compositor.Running()) return false;
            const bool made = PrivateCompositor::Output("swaymsg create_output >/dev/null 2>&1").has_value() &&
                              WaitFor([] {
                                  const auto outputs = PrivateCompositor::Output("swaymsg -r -t get_outputs 2>/dev/null");
                                  return outputs && outputs->find("\"x\": 640") != std::string::npos;
                              });
            if (!made) HelperFailed("sway did not place its second output");
            // New windows go to the first output.
            PrivateCompositor::Output("swaymsg focus output HEADLESS-1 >/dev/null 2>&1");
            return made;
        }();
        (void)second;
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

// Where the compositor offers no background layer the wallpaper says nothing of it on the terminal
// (GNOME's: its windows go through XWayland, or it refuses with its own message); where one is
// offered it takes it. In a copy of the test program, with a compositor of its own: GTK keeps the
// first display it opens for the process's life.
class WallpaperLayerProbeTest : public PelagorTest {};

TEST_F(WallpaperLayerProbeTest, AMissingLayerIsNoWarning) {
    if (FindProgram("sway").empty()) GTEST_SKIP() << "sway is not installed (scripts/setup installs it)";
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "layer-shell offered" : "layer-shell not offered");
        EXPECT_EXIT(
            {
                PrivateCompositor compositor("output HEADLESS-1 resolution 320x240 position 0 0\n");
                if (!compositor.Running()) {
                    std::fprintf(stderr, "no compositor: %s\n", compositor.Why().c_str());
                    std::_Exit(2);
                }
                HidingProxy proxy(std::getenv("XDG_RUNTIME_DIR"), std::getenv("WAYLAND_DISPLAY"),
                                  offered ? "none" : "zwlr_layer_shell_v1");
                if (!proxy.Ready()) std::_Exit(3);
                setenv("WAYLAND_DISPLAY", proxy.Name().c_str(), 1);
                // What GTK and the platform write meanwhile.
                char path[] = "/tmp/pelagor-stderr-XXXXXX";
                const int file = mkstemp(path);
                const int saved = dup(2);
                dup2(file, 2);
                platform::gtk::UseForDesktop();
                const bool below = platform::WallpaperStaysBelow("wallpaper");
                dup2(saved, 2);
                std::string written(4096, '\0');
                written.resize(size_t(std::max<ssize_t>(pread(file, written.data(), written.size(), 0), 0)));
                unlink(path);
                std::fprintf(stderr, "stays below: %s; written: [%s]\n", below ? "yes" : "no", written.c_str());
                std::_Exit(written.find("Layer Shell") == std::string::npos ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), offered ? "stays below: yes" : "stays below: no");
    }
}

// With two outputs the wallpaper covers the monitor the settings choose, as its window does on
// X11: that monitor's output only, the frame at that monitor's size filling it; the other output
// shows none of it.
TEST_F(WallpaperLayerTest, TheWallpaperCoversTheChosenMonitorsOutputOnly) {
    if (!OpenGLDrawsHere()) GTEST_SKIP() << "no OpenGL context on this machine";
    PrivateCompositor& compositor = GtkCompositor();
    if (!compositor.Running()) GTEST_SKIP() << compositor.Why();
    Entered entered(compositor);
    if (FindProgram("grim").empty())
        GTEST_SKIP() << "grim is not installed (scripts/setup installs it): nothing captures the output";
    const auto outputs = PrivateCompositor::Output("swaymsg -r -t get_outputs 2>/dev/null");
    ASSERT_TRUE(outputs && outputs->find("HEADLESS-2") != std::string::npos) << "sway has one output";

    BeforeTheCompositorGoes cleanup{*this};
    platform::gtk::UseForDesktop();
    GlBackendForTest gl;
    // The outputs as the monitors, the second one chosen.
    std::vector<platform::VirtualDisplay> monitors(2);
    monitors[0].width = 640;
    monitors[0].height = 480;
    monitors[0].area = {0, 0, 640, 480};
    monitors[1].width = 800;
    monitors[1].height = 600;
    monitors[1].area = {640, 0, 1440, 600};
    for (platform::VirtualDisplay& monitor : monitors) monitor.videoMemoryMiB = 64;
    pt::SetDisplays(monitors);
    pt::SetWindowsVersion(10, 0, 22631);
    CTestProduct& app = MakeApp();
    app.m_bWallpaperMode = 1;
    app.m_nCurMonitor = 1;
    app.clearColor = 0xFF2060C0;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_TRUE(app.m_bDesktopChild);
    ASSERT_EQ(app.m_PresentParams.BackBufferWidth, 800u);
    ASSERT_EQ(app.m_PresentParams.BackBufferHeight, 600u);

    auto count = [](const std::vector<uint32_t>& pixels, uint32_t colour) {
        return std::count(pixels.begin(), pixels.end(), colour);
    };
    int width = 0, height = 0;
    std::vector<uint32_t> chosen, other;
    const bool covered = WaitFor([&] {
        if (app.FrameStep() != S_OK) return false;
        app.PresentFrame();
        chosen = Capture(width, height, "HEADLESS-2");
        return chosen.size() == 800u * 600u && count(chosen, 0x2060C0) == long(chosen.size());
    });
    ASSERT_EQ(chosen.size(), 800u * 600u) << "grim could not capture the second output";
    EXPECT_TRUE(covered) << "the scene covers " << count(chosen, 0x2060C0) << " pixels of the chosen output";
    // Frames went on meanwhile: had the other output a part of the wallpaper, it would show it now.
    app.FrameStep();
    app.PresentFrame();
    other = Capture(width, height, "HEADLESS-1");
    ASSERT_EQ(other.size(), 640u * 480u) << "grim could not capture the first output";
    EXPECT_EQ(count(other, 0x2060C0), 0) << "the wallpaper shows on the output of a monitor it does not cover";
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
