// The programs on a Wayland desktop (a private headless sway): the platform reports the
// compositor's outputs as the monitors, and the screen saver fills its output full screen and
// ends on SIGTERM as a key ends it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/OpenGLHere.h"
#include "common/PrivateCompositor.h"
#include "common/ScreensaverProcess.h"
#include "common/TempFolders.h"
#include "platform/Win32.h"
#include "platform/testing/Direct3D.h"

namespace pelagor::test {
namespace {

// Polls every 50 ms for up to a minute (a sanitized renderer on a loaded machine).
template <class Condition>
bool WaitOnCompositor(Condition condition) {
    for (int i = 0; i < 1200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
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
    ASSERT_TRUE(PrivateCompositor::Output("swaymsg create_output >/dev/null 2>&1"));
    ASSERT_TRUE(WaitOnCompositor([] {
        const auto outputs = PrivateCompositor::Output("swaymsg -r -t get_outputs 2>/dev/null");
        return outputs && outputs->find("\"x\": 640") != std::string::npos;
    })) << "sway did not place its second output";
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

}  // namespace
}  // namespace pelagor::test
