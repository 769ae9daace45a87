// A device whose last reference goes after its window on a Wayland desktop (a private headless
// sway, no X display): the toolkit closes the display it shares with the device's context along
// with its last window, and the programs' end must still come without an abort.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "common/GlBackend.h"
#include "common/OpenGLHere.h"
#include "common/PrivateCompositor.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Win32.h"
#include "platform/testing/Direct3D.h"

namespace pelagor::test {
namespace {

// Whether the compositor shows a window of the process.
bool ShowsWindowOf(const nlohmann::json& node, unsigned long pid) {
    if (node.value("pid", 0ul) == pid) return true;
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children])
                if (ShowsWindowOf(child, pid)) return true;
    return false;
}

class DeviceAfterWindowTest : public PelagorTest {
protected:
    void TearDown() override {
        platform::testing::ResetDirect3D();
        PelagorTest::TearDown();
    }
};

TEST_F(DeviceAfterWindowTest, TheLastReferenceAfterTheWindowEndsTheProcessCleanly) {
    if (!OpenGLDrawsHere()) GTEST_SKIP() << "no OpenGL context on this machine";
    PrivateCompositor compositor("output HEADLESS-1 resolution 640x480 position 0 0\n");
    if (!compositor.Running()) GTEST_SKIP() << compositor.Why();
    GlBackendForTest gl;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "PelagorDeviceAfterWindowReady");
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "PelagorDeviceAfterWindowGo");
    std::string commandLine = "\"" + platform::ToWindowsPath(TestHelperProgram()) +
                              "\" device-outlives-window PelagorDeviceAfterWindowReady PelagorDeviceAfterWindowGo";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    HANDLE startedOrEnded[] = {ready, process.hProcess};
    EXPECT_EQ(WaitForMultipleObjects(2, startedOrEnded, FALSE, 60000), DWORD(WAIT_OBJECT_0))
        << "the helper drew no frame";
    // Its frames show in a window of the compositor (else nothing here would be shared).
    bool shown = false;
    for (int i = 0; i < 1200 && !shown; ++i) {
        const auto tree = PrivateCompositor::Output("swaymsg -r -t get_tree 2>/dev/null");
        shown = tree && ShowsWindowOf(nlohmann::json::parse(*tree, nullptr, false), process.dwProcessId);
        if (!shown) WaitForSingleObject(process.hProcess, 50);
    }
    EXPECT_TRUE(shown) << "the helper's window is not on the desktop";
    SetEvent(go);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    else TerminateProcess(process.hProcess, 1);
    EXPECT_EQ(code, 0u) << "the device's end aborted or failed";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(ready);
    CloseHandle(go);
}

}  // namespace
}  // namespace pelagor::test
