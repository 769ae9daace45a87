// The display going away (its X server or Wayland compositor ends, as at a log-out) ends each
// built program as the end of its session: exit 0 within a few seconds (3 while the scene loads),
// through its own ending, with no crash dump, no report copy, no process left behind and no
// request left on the dead connection; on a bare server, under a window manager (which changes a
// window's state properties as it hides), through the XWayland a compositor runs, and at the
// moment a frame is presented (a relay in front of the server hangs up there). A log-out
// also signals the session's processes: a signal just before or after the display goes changes
// none of that. The compositor may end while the settings program waits on it, as its dialog
// asks to be activated: that changes none of it either.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "common/X11Relay.h"
#include "platform/Paths.h"
#include "platform/Win32.h"
#include "WaylandRelay.h"
// Last: Xlib's macros would rename pieces of the headers above.
#include "X11Desktop.h"

namespace pelagor::test {
namespace {

enum class Desktop {
    kX11,              // an X server alone
    kX11WithManager,   // ... with a window manager (openbox)
    kWayland,          // a compositor (sway) alone
    kXvfbBesideSway,   // both servers, the windows through the X one
    kSwaysXWayland,    // sway with its own XWayland, as a sway session gives its clients
};

struct Case {
    const char* name;
    Desktop desktop;
    bool settings;           // the settings program ("/c"), else the renderer
    const char* switches;    // the renderer's
    bool whileLoading = false;  // the display goes while the scene loads, else once it runs
    // Before that the server destroys its window (as a compositor's window manager may on its way
    // out): the protocol errors that follow do not end it.
    bool windowDestroyed = false;
    int signal = 0;            // sent as the display goes (0: none), as at a log-out
    bool signalFirst = false;  // just before it, else just after
    // The compositor goes as the settings dialog, on its way to the screen, asks to be activated
    // (its connections close before the request reaches it), else once the dialog shows.
    bool whileActivating = false;
    // The server goes as the program waits for its answer to the window's size, which GL asks as
    // it presents a frame stretched into its window (the relay in front of the server hangs up
    // there).
    bool asItPresents = false;
};

// With both servers the renderer's windows go through the X server as through XWayland, and the
// wallpaper takes the compositor's background layer while it holds an X connection too.
const Case kCases[] = {
    {"ScreenSaverOnX11", Desktop::kX11, false, ""},
    {"WallpaperOnX11", Desktop::kX11, false, "/w"},
    {"ScreenSaverOnWayland", Desktop::kWayland, false, ""},
    {"WallpaperOnTheBackgroundLayer", Desktop::kWayland, false, "/w"},
    {"ScreenSaverThroughXWayland", Desktop::kXvfbBesideSway, false, ""},
    {"WallpaperOnTheBackgroundLayerWithAnXConnection", Desktop::kXvfbBesideSway, false, "/w"},
    {"SettingsOnX11", Desktop::kX11, true, ""},
    {"SettingsOnWayland", Desktop::kWayland, true, ""},
    {"ScreenSaverUnderAWindowManager", Desktop::kX11WithManager, false, ""},
    {"ScreenSaverLoadingUnderAWindowManager", Desktop::kX11WithManager, false, "", true},
    {"WallpaperUnderAWindowManager", Desktop::kX11WithManager, false, "/w"},
    {"WallpaperLoadingUnderAWindowManager", Desktop::kX11WithManager, false, "/w", true},
    {"SettingsUnderAWindowManager", Desktop::kX11WithManager, true, ""},
    {"WallpaperWhoseWindowWentUnderAWindowManager", Desktop::kX11WithManager, false, "/w", false, true},
    {"ScreenSaverThroughSwaysXWayland", Desktop::kSwaysXWayland, false, ""},
    {"ScreenSaverLoadingThroughSwaysXWayland", Desktop::kSwaysXWayland, false, "", true},
    {"WallpaperInSwaysSession", Desktop::kSwaysXWayland, false, "/w"},
    {"WallpaperLoadingInSwaysSession", Desktop::kSwaysXWayland, false, "/w", true},
    {"SettingsInSwaysSession", Desktop::kSwaysXWayland, true, ""},
    {"ScreenSaverOnX11WithASignalAfter", Desktop::kX11, false, "", false, false, SIGTERM},
    {"WallpaperOnX11WithASignalBefore", Desktop::kX11, false, "/w", false, false, SIGHUP, true},
    {"SettingsOnX11WithASignalAfter", Desktop::kX11, true, "", false, false, SIGTERM},
    {"ScreenSaverThroughSwaysXWaylandWithASignalAfter", Desktop::kSwaysXWayland, false, "", false, false, SIGTERM},
    {"SettingsActivatingOnWayland", Desktop::kWayland, true, "", false, false, 0, false, true},
    {"SettingsActivatingInSwaysSession", Desktop::kSwaysXWayland, true, "", false, false, 0, false, true},
    {"SettingsActivatingInSwaysSessionWithASignalAfter", Desktop::kSwaysXWayland, true, "", false, false, SIGTERM,
     false, true},
    {"ScreenSaverOnX11GoneAsItPresents", Desktop::kX11, false, "", false, false, 0, false, false, true},
};

constexpr uint8_t kGetGeometry = 14;  // the core X request's major opcode

// sway's own XWayland, which takes clients of its own user only (sway runs as nobody under root):
// it lets this one in, then `exec` hands a command the session's environment, which it leaves in
// the compositor's runtime folder (written aside, then moved, so it is never read half written).
std::string SwayWithXWayland() {
    const passwd* user = getpwuid(getuid());
    return std::string("output HEADLESS-1 resolution 800x600 position 0 0\n"
                       "xwayland enable\n"
                       "exec xhost +si:localuser:") +
           (user ? user->pw_name : "root") +
           " && env > \"$XDG_RUNTIME_DIR/session.part\" && mv \"$XDG_RUNTIME_DIR/session.part\" "
           "\"$XDG_RUNTIME_DIR/session.env\"\n";
}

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

// The DISPLAY sway gives its session (its XWayland's), once the command its configuration runs
// wrote it down; nothing when it did not within the helpers' limit.
std::optional<std::string> SessionDisplay(const PrivateCompositor& compositor) {
    std::optional<std::string> found;
    WaitUpTo(kHelperStartLimit, [&] {
        const std::string env = "\n" + ReadFileBytes(compositor.Folder() + "/session.env");
        const size_t at = env.find("\nDISPLAY=");
        if (at == std::string::npos) return false;
        const size_t from = at + 9, to = env.find('\n', from);
        found = env.substr(from, to == std::string::npos ? std::string::npos : to - from);
        return true;
    });
    return found;
}

// Sizes the process's shown top-level windows as a window manager may (sway's puts a full-screen
// window on the focused output, whatever monitor it was made for); whether it found one.
bool SizeWindowsOf(const std::string& display, pid_t pid, unsigned width, unsigned height) {
    X11ErrorTrap trap;
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            const std::vector<unsigned long> owner = X11WindowList(x, children[i], "_NET_WM_PID", XA_CARDINAL);
            XWindowAttributes attributes;
            if (owner.empty() || pid_t(owner[0]) != pid || !XGetWindowAttributes(x, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            XMoveResizeWindow(x, children[i], 0, 0, width, height);
            found = true;
        }
        if (children) XFree(children);
    }
    XSync(x, False);
    XCloseDisplay(x);
    return found;
}

// What the started program writes on stderr, in a file while the object lives (the program
// inherits the test's stderr).
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& file) {
        std::fflush(stderr);
        m_saved = dup(2);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dup2(fd, 2);  // the copy on 2 is inherited
            close(fd);
        }
    }
    ~CapturedStderr() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

private:
    int m_saved = -1;
};

class DisplayGoneTest : public PelagorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DisplayGoneTest, EachProgramEndsAsAtTheEndOfItsSession) {
    const Case& c = GetParam();
    const bool onCompositor = c.desktop == Desktop::kWayland || c.desktop == Desktop::kXvfbBesideSway ||
                              c.desktop == Desktop::kSwaysXWayland;
    const bool onXvfb = c.desktop == Desktop::kX11 || c.desktop == Desktop::kX11WithManager ||
                        c.desktop == Desktop::kXvfbBesideSway;
    if (c.desktop == Desktop::kX11WithManager && FindProgram("openbox").empty())
        GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    if (c.desktop == Desktop::kSwaysXWayland) {
        for (const char* program : {"Xwayland", "xhost"})
            if (FindProgram(program).empty())
                GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        // XWayland's socket folder, which X servers of root make world-writable, as sway's (not
        // root's) server needs it.
        if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
    }
    std::optional<PrivateCompositor> compositor;
    std::optional<PrivateDisplay> display;
    std::optional<X11WindowManager> manager;
    std::optional<X11Relay> x11Relay;
    std::string wayland;
    if (onCompositor) {
        compositor.emplace(c.desktop == Desktop::kSwaysXWayland ? SwayWithXWayland()
                                                                : "output HEADLESS-1 resolution 800x600 position 0 0\n");
        if (!compositor->Running()) GTEST_SKIP() << compositor->Why();
        wayland = std::getenv("WAYLAND_DISPLAY");
    }
    if (onXvfb) {
        // 1024 wide: where the software rasteriser's loop over a broken connection was seen to
        // last 2^31 requests.
        display.emplace(c.asItPresents ? "1024x768x24" : "800x600x24");
        if (!display->Running()) GTEST_SKIP() << display->Why();
    }
    if (c.asItPresents) {
        x11Relay.emplace(display->Name());
        ASSERT_TRUE(x11Relay->Running()) << x11Relay->Why();
    }
    if (c.desktop == Desktop::kXvfbBesideSway) {
        // The display's own set-up took it away (and held SDL to X11, as XWayland's clients are).
        setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    }
    if (c.desktop == Desktop::kX11WithManager) {
        manager.emplace();
        X11ErrorTrap trap;
        Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr) << "the private display does not open";
        const bool runs = X11ManagerRuns(x);
        XCloseDisplay(x);
        ASSERT_TRUE(runs) << "openbox did not take the display";
    }
    if (c.desktop == Desktop::kSwaysXWayland) {
        // As the session's programs start: both servers named, no SDL driver or GTK back end chosen.
        const std::optional<std::string> session = SessionDisplay(*compositor);
        ASSERT_TRUE(session) << "sway did not name its XWayland's display within " << kHelperStartLimit.count()
                             << " s";
        setenv("DISPLAY", session->c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("GDK_BACKEND");
    }
    // The settings dialog shows on the display (headless nobody answers it and it closes).
    if (c.settings) unsetenv("PELAGOR_HEADLESS");  // the servers put it back
    std::optional<WaylandRelay> waylandRelay;
    if (c.whileActivating) {
        waylandRelay.emplace("pelagor-relay");
        ASSERT_TRUE(waylandRelay->Listening()) << "no relay to the compositor";
    }
    std::string commandLine = "\"" + platform::ToWindowsPath(c.settings ? SettingsProgram() : RendererProgram()) + "\" ";
    commandLine += c.settings ? "/c" : c.switches;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    bool started = false;
    const std::string errors = Home() + "/stderr.txt";
    {
        // The built programs (no test's leak list): what GTK, fontconfig and the GL driver keep to
        // the end is no leak of theirs.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string noLeaks = std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
        ScopedEnv noLeakCheck("ASAN_OPTIONS", noLeaks.c_str());
        GlBackendForTest gl;  // windows show frames drawn by OpenGL
        std::optional<ScopedEnv> throughRelay;
        if (waylandRelay) throughRelay.emplace("WAYLAND_DISPLAY", "pelagor-relay");
        CapturedStderr capture(errors);
        started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process);
    }
    ASSERT_TRUE(started) << commandLine;
    CloseHandle(process.hThread);
    const pid_t pid = pid_t(process.dwProcessId);

    // On the desktop: the renderer once its first frames after loading showed (or once its scene
    // began to load), the settings program once its dialog shows (a sanitized program on a
    // loaded machine is slow).
    const std::string log = Home() + "/drive_c/Windows/System32/" +
                            (std::string(c.switches) == "/w" ? "Pelagor Wallpaper.log" : "Pelagor.log");
    const char* const awaited = c.whileLoading ? "Loading scene..." : "Deleting splash screen";
    const bool shown = WaitUpTo(std::chrono::seconds(180), [&] {
        return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 ||
               (c.whileActivating ? waylandRelay->Cut()
                : c.settings      ? ShowsAWindow(process.dwProcessId)
                                  : ReadFileBytes(log).find(awaited) != std::string::npos);
    });
    ASSERT_TRUE(shown) << "the program did not show itself";
    // Where the relay cut the connections the display went already.
    if (c.whileActivating)
        ASSERT_TRUE(waylandRelay->Cut()) << "it ended before its dialog asked to be activated";
    else
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 0), DWORD(WAIT_TIMEOUT)) << "it ended before the display went";
    if (!c.whileLoading && !c.whileActivating) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (c.windowDestroyed) {
        X11ErrorTrap trap;
        Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr) << "the private display does not open";
        bool destroyed = false;
        for (unsigned long window : X11WindowList(x, DefaultRootWindow(x), "_NET_CLIENT_LIST", XA_WINDOW)) {
            const std::vector<unsigned long> owner = X11WindowList(x, window, "_NET_WM_PID", XA_CARDINAL);
            if (owner.empty() || pid_t(owner[0]) != pid) continue;
            XDestroyWindow(x, window);
            destroyed = true;
        }
        XSync(x, False);
        XCloseDisplay(x);
        ASSERT_TRUE(destroyed) << "the window manager lists no window of the program";
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 0), DWORD(WAIT_TIMEOUT))
            << "it ended when its window went; its stderr:\n" << ReadFileBytes(errors);
    }
    const std::vector<pid_t> children = ChildrenOf(pid);

    if (x11Relay) {
        // Its frames are stretched into the window from now on: each present asks the window's size.
        EXPECT_TRUE(SizeWindowsOf(display->Name(), pid, 1024, 600)) << "the program shows no window";
        std::this_thread::sleep_for(std::chrono::seconds(1));
        x11Relay->HangUpAt(kGetGeometry);
        EXPECT_TRUE(WaitUpTo(std::chrono::seconds(60), [&] { return x11Relay->HungUp(); }))
            << "the program asked no window's size within a minute (GL asks it as each frame is presented)";
    }
    // Both at once where both run, as XWayland's server goes with its compositor (each puts back
    // the environment it found, the later one first).
    const auto gone = std::chrono::steady_clock::now();
    x11Relay.reset();
    if (c.signal && c.signalFirst) {
        EXPECT_EQ(kill(pid, c.signal), 0);
    }
    display.reset();
    waylandRelay.reset();
    compositor.reset();
    if (c.signal && !c.signalFirst) {
        // It may have ended already (the hang-up is seen at its next frame).
        EXPECT_TRUE(kill(pid, c.signal) == 0 || errno == ESRCH) << std::strerror(errno);
    }
    const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone);
    std::printf("%s ended %lld ms after its display went\n", c.name, static_cast<long long>(took.count()));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    if (!ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    manager.reset();
    const std::string said = ReadFileBytes(errors);
    EXPECT_TRUE(ended) << "still running a minute after its display went";
    // A scene still loading ends as a close while loading does (one that loaded meanwhile as
    // one that runs).
    const bool ran = ReadFileBytes(log).find("Deleting splash screen") != std::string::npos;
    EXPECT_EQ(code, c.whileLoading && !ran ? 3u : 0u) << "its stderr:\n" << said;
    // A second or two on an idle machine; a sanitized one on a loaded machine may take longer. A
    // frame swapped into the broken connection holds it some 2^31 empty requests longer.
    EXPECT_LT(took.count(), c.asItPresents ? 10000 : 20000)
        << (c.asItPresents ? "a frame went to the broken connection (the rasteriser's loop)" : "");
    EXPECT_TRUE(FilesNamed(Home(), ".dmp").empty()) << "a crash dump was written";
    EXPECT_TRUE(FilesNamed(Home(), "report.log").empty()) << "the crash report's copy started";
    // Xlib says so of each request made on a connection after it broke.
    EXPECT_EQ(said.find("Xlib:"), std::string::npos) << "requests went to the dead display:\n" << said;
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
