// The programs on a Wayland desktop (a private headless sway): the platform reports the
// compositor's outputs as the monitors, the screen saver fills its output full screen and ends on
// SIGTERM as a key ends it, and with two outputs it covers both, natively or through XWayland.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/OpenGLHere.h"
#include "common/PrivateCompositor.h"
#include "common/ScreensaverProcess.h"
#include "common/TempFolders.h"
#include "platform/Win32.h"
#include "platform/testing/Direct3D.h"
#include "D3DApplication/X11Desktop.h"  // last

namespace pelagor::test {
namespace {

// Polls every 50 ms for up to a minute (a sanitized renderer on a loaded machine; a capture
// takes its own time).
template <class Condition>
bool WaitOnCompositor(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The sway node of a process's window; null when it has none.
nlohmann::json NodeOfProcess(const nlohmann::json& node, unsigned long pid) {
    if (node.value("pid", 0ul) == pid) return node;
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children])
                if (auto found = NodeOfProcess(child, pid); !found.is_null()) return found;
    return nullptr;
}

// sway's second output, right of the first (640 wide).
bool AddSecondOutput() {
    return PrivateCompositor::Output("swaymsg create_output >/dev/null 2>&1") && WaitOnCompositor([] {
        const auto outputs = PrivateCompositor::Output("swaymsg -r -t get_outputs 2>/dev/null");
        return outputs && outputs->find("\"x\": 640") != std::string::npos;
    });
}

long CountOf(const std::vector<uint32_t>& pixels, uint32_t colour) {
    return long(std::count(pixels.begin(), pixels.end(), colour));
}

RECT MonitorAt(POINT point) {
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    GetMonitorInfoA(MonitorFromPoint(point, MONITOR_DEFAULTTONULL), &info);
    return info.rcMonitor;
}

class ScreensaverWaylandTest : public PelagorTest {
protected:
    void TearDown() override {
        platform::testing::ResetDirect3D();
        PelagorTest::TearDown();
    }
    TempDir m_dir;
};

TEST_F(ScreensaverWaylandTest, TheOutputsAreTheMonitorsWithTheirSizesAndPlaces) {
    PrivateCompositor compositor(
        "output HEADLESS-1 resolution 640x480 position 0 0\n"
        "output HEADLESS-2 resolution 800x600 position 640 0\n");
    if (!compositor.Running()) GTEST_SKIP() << compositor.Why();
    ASSERT_TRUE(AddSecondOutput()) << "sway did not place its second output";
    platform::testing::ResetDirect3D();  // the platform reads the desktop again
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1440);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 600);
    const RECT second = MonitorAt({700, 10});
    EXPECT_EQ(second.left, 640);
    EXPECT_EQ(second.top, 0);
    EXPECT_EQ(second.right, 1440);
    EXPECT_EQ(second.bottom, 600);
}

TEST_F(ScreensaverWaylandTest, TheScreenSaverFillsItsOutputFullScreenAndEndsOnSigterm) {
    // Its window is an EGL surface.
    if (!OpenGLDrawsHere()) GTEST_SKIP() << "no OpenGL context on this machine";
    PrivateCompositor compositor("output HEADLESS-1 resolution 800x600 position 0 0\n");
    if (!compositor.Running()) GTEST_SKIP() << compositor.Why();
    PROCESS_INFORMATION process = StartScreensaverCopy(m_dir);
    ASSERT_NE(process.hProcess, nullptr);
    const unsigned long pid = process.dwProcessId;

    nlohmann::json node;
    const bool full = WaitOnCompositor([&] {
        const auto tree = PrivateCompositor::Output("swaymsg -r -t get_tree 2>/dev/null");
        node = tree ? NodeOfProcess(nlohmann::json::parse(*tree, nullptr, false), pid) : nlohmann::json();
        return !node.is_null() && node.value("fullscreen_mode", 0) == 1 && node["rect"].value("width", 0) == 800 &&
               node["rect"].value("height", 0) == 600;
    });
    EXPECT_TRUE(full) << "the screen saver's window: " << node.dump();

    EXPECT_EQ(ExitCodeAfterSignal(process, SIGTERM), 0u);
}

// With two outputs the screen saver covers both, its scene on one and black on the other, whether
// it talks to the compositor itself (whichever output has the focus) or, as a sway session's
// programs do with both servers named, through the compositor's XWayland, whose window manager
// puts every window it manages on the focused output (there the scene shows on that output).
TEST_F(ScreensaverWaylandTest, TheScreenSaverCoversEveryOutput) {
    if (!OpenGLDrawsHere()) GTEST_SKIP() << "no OpenGL context on this machine";
    if (FindProgram("grim").empty())
        GTEST_SKIP() << "grim is not installed (scripts/setup installs it): nothing captures the output";
    struct Case {
        const char* name;
        bool throughXWayland;
        const char* focused;
    };
    for (const Case& c : {Case{"on Wayland", false, "HEADLESS-1"}, Case{"on Wayland", false, "HEADLESS-2"},
                          Case{"through XWayland", true, "HEADLESS-1"}, Case{"through XWayland", true, "HEADLESS-2"}}) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.focused + " focused");
        PrivateCompositor compositor(
            "output HEADLESS-1 resolution 640x480 position 0 0\n"
            "output HEADLESS-2 resolution 800x600 position 640 0\n",
            c.throughXWayland);
        if (!compositor.Running()) GTEST_SKIP() << compositor.Why();
        ASSERT_TRUE(AddSecondOutput()) << "sway did not place its second output";
        ASSERT_TRUE(PrivateCompositor::Output(std::string("swaymsg focus output ") + c.focused + " >/dev/null 2>&1"));
        if (c.throughXWayland) {
            // The compositor's X11 window manager takes the screen before the screen saver starts,
            // as in a session.
            Display* x = XOpenDisplay(nullptr);
            ASSERT_NE(x, nullptr) << "no connection to sway's XWayland";
            const bool managed = X11WaitFor(x, [&] {
                return XGetSelectionOwner(x, XInternAtom(x, "WM_S0", False)) != None;
            }, int(kHelperStartLimit.count()));
            XCloseDisplay(x);
            ASSERT_TRUE(managed) << "sway's X11 window manager did not take the screen";
        }
        TempDir folder;  // the case's own copy of the renderer
        PROCESS_INFORMATION process = StartScreensaverCopy(folder);
        ASSERT_NE(process.hProcess, nullptr);

        // The test renderer's frames are one colour; the other monitor's window is black.
        std::vector<uint32_t> first, second;
        auto all = [](const std::vector<uint32_t>& pixels, size_t size, uint32_t colour) {
            return pixels.size() == size && CountOf(pixels, colour) == long(size);
        };
        const bool covered = WaitOnCompositor([&] {
            first = CaptureOutput("HEADLESS-1");
            second = CaptureOutput("HEADLESS-2");
            return (all(first, 640u * 480u, 0x203040) && all(second, 800u * 600u, 0x000000)) ||
                   (all(first, 640u * 480u, 0x000000) && all(second, 800u * 600u, 0x203040));
        });
        EXPECT_TRUE(covered) << "of the first output's " << first.size() << " pixels the scene covers "
                             << CountOf(first, 0x203040) << ", black " << CountOf(first, 0x000000)
                             << "; of the second's " << second.size() << " the scene covers "
                             << CountOf(second, 0x203040) << ", black " << CountOf(second, 0x000000);

        EXPECT_EQ(ExitCodeAfterSignal(process, SIGTERM), 0u);
    }
}

}  // namespace
}  // namespace pelagor::test
