// A Wayland compositor that offers no seat (a headless one without input devices): opening the
// desktop there never crashes; it goes through XWayland's X server where there is one, and stays
// headless where there is none.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/PrivateDisplay.h"
#include "common/TempFolders.h"
#include "platform/testing/Desktop.h"
#include "windows/DesktopWindows.h"

namespace pelagor::test {
namespace {

// One 640x480 output and nothing else, served from a thread of the test process on a socket in a
// runtime folder of its own; $WAYLAND_DISPLAY points at it while it lives. `x11`: $DISPLAY stays
// (a private X server's), else it is unset.
class SeatlessCompositor {
public:
    explicit SeatlessCompositor(bool x11) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER", "PELAGOR_HEADLESS"})
            if (const char* v = std::getenv(name)) m_saved.emplace_back(name, std::string(v));
            else m_saved.emplace_back(name, std::nullopt);
        if (!x11) unsetenv("DISPLAY");
        setenv("XDG_RUNTIME_DIR", m_folder.Path().c_str(), 1);
        setenv("PELAGOR_HEADLESS", "dialogs", 1);
        setenv("SDL_VIDEODRIVER", "wayland", 1);  // SDL would take the X server first otherwise
        m_display = wl_display_create();
        if (!m_display) return;
        wl_global_create(m_display, &wl_output_interface, 2, nullptr, BindOutput);
        const char* socket = wl_display_add_socket_auto(m_display);
        if (!socket) return;
        setenv("WAYLAND_DISPLAY", socket, 1);
        m_running = true;
        m_thread = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(m_display);
            while (m_running) {
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(m_display);
            }
        });
        platform::testing::ResetDesktop();
    }
    ~SeatlessCompositor() {
        platform::testing::ResetDesktop();
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
        if (m_display) wl_display_destroy(m_display);
        for (const auto& [name, value] : m_saved)
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
    }
    SeatlessCompositor(const SeatlessCompositor&) = delete;
    SeatlessCompositor& operator=(const SeatlessCompositor&) = delete;

    bool Running() const { return m_running; }

private:
    static void BindOutput(wl_client* client, void*, uint32_t version, uint32_t id) {
        wl_resource* output = wl_resource_create(client, &wl_output_interface, int(version), id);
        if (!output) return;
        wl_output_send_geometry(output, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "seatless",
                                WL_OUTPUT_TRANSFORM_NORMAL);
        wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, 640, 480, 60000);
        if (version >= 2) {
            wl_output_send_scale(output, 1);
            wl_output_send_done(output);
        }
    }

    TempDir m_folder;
    wl_display* m_display = nullptr;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// What opening the desktop ends in, as the exit code of the process that tried.
enum Opened { kHeadless = 10, kOnX11 = 11, kOnWayland = 12 };

struct Case {
    const char* name;
    bool xServer;  // XWayland's X server runs too (a private Xvfb plays it)
    Opened expected;
};

const Case kCases[] = {
    {"Alone", false, kHeadless},
    {"WithAnXServer", true, kOnX11},
};

class SeatlessCompositorTest : public PelagorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SeatlessCompositorTest, OpeningTheDesktopNeverCrashes) {
    const Case& c = GetParam();
    std::optional<PrivateDisplay> x;
    if (c.xServer) {
        x.emplace("640x480x24");
        if (!x->Running()) GTEST_SKIP() << x->Why();
    }
    SeatlessCompositor compositor(c.xServer);
    ASSERT_TRUE(compositor.Running()) << "no socket for the test compositor";
    // In a process of its own (the test's again, from the start): a crash there fails the case.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            EGLenum platform = 0;
            void* native = nullptr;
            const bool opened = platform::windows::DesktopDisplay(platform, native);
            std::_Exit(!opened                               ? kHeadless
                       : platform == EGL_PLATFORM_X11_KHR ? kOnX11
                                                             : kOnWayland);
        },
        ::testing::ExitedWithCode(c.expected), "");
}

INSTANTIATE_TEST_SUITE_P(, SeatlessCompositorTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelagor::test
