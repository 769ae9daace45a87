// The display going away (its X server or Wayland compositor ends, as at a log-out) ends each
// built program as the end of its session: exit 0 within a few seconds, through its own ending,
// with no crash dump, no report copy and no process left behind. A log-out also signals the
// session's processes: a signal just before or after the display goes changes none of that.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/GlBackend.h"
#include "common/PrivateCompositor.h"
#include "common/PrivateDisplay.h"
#include "common/ScopedEnv.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

enum Servers { kX11 = 1, kWayland = 2, kXWayland = kX11 | kWayland };

struct Case {
    const char* name;
    Servers servers;
    bool settings;             // the settings program ("/c"), else the renderer
    const char* switches;      // the renderer's
    int signal = 0;            // sent as the display goes (0: none), as at a log-out
    bool signalFirst = false;  // just before it, else just after
};

// With both servers the renderer's windows go through the X server as through XWayland, and the
// wallpaper takes the compositor's background layer while it holds an X connection too.
const Case kCases[] = {
    {"ScreenSaverOnX11", kX11, false, ""},
    {"WallpaperOnX11", kX11, false, "/w"},
    {"ScreenSaverOnWayland", kWayland, false, ""},
    {"WallpaperOnTheBackgroundLayer", kWayland, false, "/w"},
    {"ScreenSaverThroughXWayland", kXWayland, false, ""},
    {"WallpaperOnTheBackgroundLayerWithAnXConnection", kXWayland, false, "/w"},
    {"SettingsOnX11", kX11, true, ""},
    {"SettingsOnWayland", kWayland, true, ""},
    {"ScreenSaverOnX11WithASignalAfter", kX11, false, "", SIGTERM},
    {"WallpaperOnX11WithASignalBefore", kX11, false, "/w", SIGHUP, true},
    {"SettingsOnX11WithASignalAfter", kX11, true, "", SIGTERM},
};

template <class Condition>
bool WaitUpTo(std::chrono::seconds limit, Condition condition) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Whether the process shows a visible top-level window.
bool ShowsAWindow(DWORD pid) {
    struct Look {
        DWORD pid;
        bool found;
    } look{pid, false};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* l = reinterpret_cast<Look*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == l->pid && IsWindowVisible(hwnd)) l->found = true;
            return !l->found;
        },
        LPARAM(&look));
    return look.found;
}

// The processes whose parent is `pid` (a preview, a report copy).
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadFileBytes(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        int parent = 0;
        char state = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == pid)
            children.push_back(pid_t(std::stol(name)));
    }
    return children;
}

// Files below `folder` whose names hold `part` (case-insensitively).
std::vector<std::string> FilesNamed(const std::string& folder, std::string part) {
    std::vector<std::string> found;
    for (char& c : part) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename();
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name.find(part) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

class DisplayGoneTest : public PelagorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DisplayGoneTest, EachProgramEndsAsAtTheEndOfItsSession) {
    const Case& c = GetParam();
    std::optional<PrivateCompositor> compositor;
    std::optional<PrivateDisplay> display;
    std::string wayland;
    if (c.servers & kWayland) {
        compositor.emplace("output HEADLESS-1 resolution 800x600 position 0 0\n");
        if (!compositor->Running()) GTEST_SKIP() << compositor->Why();
        wayland = std::getenv("WAYLAND_DISPLAY");
    }
    if (c.servers & kX11) {
        display.emplace("800x600x24");
        if (!display->Running()) GTEST_SKIP() << display->Why();
    }
    if (c.servers == kXWayland) {
        // The display's own set-up took it away (and held SDL to X11, as XWayland's clients are).
        setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    }
    // The settings dialog shows on the display (headless nobody answers it and it closes).
    if (c.settings) unsetenv("PELAGOR_HEADLESS");  // the servers put it back
    std::string commandLine = "\"" + platform::ToWindowsPath(c.settings ? SettingsProgram() : RendererProgram()) + "\" ";
    commandLine += c.settings ? "/c" : c.switches;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    bool started = false;
    {
        // The built programs (no test's leak list): what GTK, fontconfig and the GL driver keep to
        // the end is no leak of theirs.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string noLeaks = std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
        ScopedEnv noLeakCheck("ASAN_OPTIONS", noLeaks.c_str());
        GlBackendForTest gl;  // windows show frames drawn by OpenGL
        started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process);
    }
    ASSERT_TRUE(started) << commandLine;
    CloseHandle(process.hThread);
    const pid_t pid = pid_t(process.dwProcessId);

    // On the desktop: the renderer once its first frames after loading showed, the settings
    // program once its dialog shows (a sanitized program on a loaded machine is slow).
    const std::string log = Home() + "/drive_c/Windows/System32/" +
                            (std::string(c.switches) == "/w" ? "Pelagor Wallpaper.log" : "Pelagor.log");
    const bool shown = WaitUpTo(std::chrono::seconds(180), [&] {
        return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 ||
               (c.settings ? ShowsAWindow(process.dwProcessId)
                           : ReadFileBytes(log).find("Deleting splash screen") != std::string::npos);
    });
    ASSERT_TRUE(shown) << "the program did not show itself";
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 0), DWORD(WAIT_TIMEOUT)) << "it ended before the display went";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<pid_t> children = ChildrenOf(pid);

    // Both at once where both run, as XWayland's server goes with its compositor (each puts back
    // the environment it found, the later one first).
    const auto gone = std::chrono::steady_clock::now();
    if (c.signal && c.signalFirst) {
        EXPECT_EQ(kill(pid, c.signal), 0);
    }
    display.reset();
    compositor.reset();
    if (c.signal && !c.signalFirst) {
        EXPECT_EQ(kill(pid, c.signal), 0);
    }
    const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone);
    std::printf("%s ended %lld ms after its display went\n", c.name, static_cast<long long>(took.count()));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    if (!ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(ended) << "still running a minute after its display went";
    EXPECT_EQ(code, 0u);
    // A second or two on an idle machine; a sanitized one on a loaded machine may take longer.
    EXPECT_LT(took.count(), 20000);
    EXPECT_TRUE(FilesNamed(Home(), ".dmp").empty()) << "a crash dump was written";
    EXPECT_TRUE(FilesNamed(Home(), "report.log").empty()) << "the crash report's copy started";
    for (pid_t child : children) {
        const bool childEnded = WaitUpTo(std::chrono::seconds(20), [&] { return kill(child, 0) != 0; });
        EXPECT_TRUE(childEnded) << "process " << child << " outlived the program";
        if (!childEnded) kill(child, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DisplayGoneTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelagor::test
