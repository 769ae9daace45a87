// The preview in a process of its own, showing in a window of this one, as the display settings
// run it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PreviewSupport.h"
#include "common/SuiteFolders.h"
#include "platform/HelperProcess.h"
#include "platform/Paths.h"

namespace pelagor::test {
namespace {

using platform::testing::ReadWindowSurface;
using platform::testing::WindowSurface;

// How often this process maps the shared frames file of a window.
int PreviewSurfaceMappings(HWND window) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x", unsigned(uintptr_t(window)));
    const std::string file = "/surfaces/" + std::string(name);
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) count += line.find(file) != std::string::npos;
    return count;
}

class PreviewProcessTest : public TwoProcessTest {
protected:
    PROCESS_INFORMATION StartPreview(const std::string& arguments) {
        return StartLine("\"" + platform::ToWindowsPath(pelagor::test::SettingsProgram()) + "\" " + arguments);
    }
};

TEST_F(PreviewProcessTest, PaintsIntoTheHostsWindowAndEndsWithIt) {
    const HWND host = CreateHost();
    ASSERT_NE(host, nullptr);
    const uint64_t updatesBefore = platform::testing::SurfaceUpdatesReceived();
    const PROCESS_INFORMATION pi = StartPreview("/p " + HwndText(host));
    ASSERT_NE(pi.hProcess, nullptr);

    HWND child = nullptr;
    WindowSurface surface;
    ASSERT_TRUE(PumpUntil([&] {
        child = FindWindowExA(host, nullptr, nullptr, nullptr);
        return child && ReadWindowSurface(child, &surface);
    })) << "no frame of the preview arrived";
    DWORD childPid = 0;
    GetWindowThreadProcessId(child, &childPid);
    EXPECT_EQ(childPid, pi.dwProcessId);
    EXPECT_TRUE(PumpUntil([&] { return platform::testing::SurfaceUpdatesReceived() > updatesBefore; }))
        << "the preview's process did not say a frame was there";
    ASSERT_EQ(surface.width, 200);
    ASSERT_EQ(surface.height, 150);
    ExpectUprightAndStretched(surface);

    DestroyWindow(host);
    EXPECT_EQ(ExitCodeOf(pi), 0u);
    EXPECT_FALSE(IsWindow(child));
    // A long-lived host lets go of the gone window's frames at its next read of any window.
    ReadWindowSurface(host, &surface);
    EXPECT_EQ(PreviewSurfaceMappings(child), 0) << "the gone preview's frames are still mapped";
    // Its frames, its mailbox and its window list went with it.
    char frames[16];
    std::snprintf(frames, sizeof frames, "%08x", unsigned(uintptr_t(child)));
    const std::string runtime = std::getenv("PELAGOR_RUNTIME"), pid = std::to_string(pi.dwProcessId);
    for (const std::string& left : {runtime + "/surfaces/" + frames, runtime + "/mailbox/" + pid,
                                    runtime + "/windows/" + pid})
        EXPECT_FALSE(std::filesystem::exists(left)) << left;
}

TEST_F(PreviewProcessTest, EndsWithOneAtOnceWithoutAWindow) {
    for (const char* arguments : {"/p", "/p 4711"}) {
        const PROCESS_INFORMATION pi = StartPreview(arguments);
        ASSERT_NE(pi.hProcess, nullptr);
        EXPECT_EQ(ExitCodeOf(pi), 1u) << arguments;
    }
}

}  // namespace
}  // namespace pelagor::test
