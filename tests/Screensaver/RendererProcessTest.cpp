// Renderers as real processes: one renderer per mode, the wallpaper's pause, ending a renderer
// that hangs, a burst of starts, the start by "explorer.exe" and the relaunch after a crash. Each
// test runs its own copy of the test renderer program, so that renderers of tests running at the
// same time never count as each other's stale renderers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "Screensaver/ScreensaverApp.h"
#include "AppCommon/RegistryUtils.h"
#include "D3DApplication/ReportingDoubles.h"
#include "Utils/Log.h"
#include "common/PrivateSessionBus.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/testing/ModuleFile.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

const char kRendererReady[] = "Pelagor test renderer ready";
const char kRendererQuitting[] = "Pelagor test renderer quitting";
const char kHelperReady[] = "Pelagor test helper ready";
const char kReportSent[] = "Pelagor test report sent";
// Generous: a renderer under the sanitizers on a loaded machine; a passing test waits far less.
constexpr DWORD kStartWait = 60000;

class RendererProcessTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        setenv("PELAGOR_DRAW_BACKEND", "counting", 1);
        // A wallpaper's window becomes a child of the desktop's "Progman" window on this build.
        setenv("PELAGOR_WINDOWS_VERSION", "10.0.26100", 1);
        setenv("PELAGOR_TEST_RENDERER_READY", kRendererReady, 1);
        m_ready = CreateEventA(nullptr, FALSE, FALSE, kRendererReady);
        m_renderer = Place(TestRendererProgram(), "Test 3D Screensaver.exe");
    }
    void TearDown() override {
        for (HANDLE process : m_processes) {
            if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
                TerminateProcess(process, 0);
                WaitForSingleObject(process, 10000);
            }
            CloseHandle(process);
        }
        CloseHandle(m_ready);
        for (const char* name : {"PELAGOR_DRAW_BACKEND", "PELAGOR_WINDOWS_VERSION", "PELAGOR_TEST_RENDERER_READY"})
            unsetenv(name);
        PelagorTest::TearDown();
    }
    // A program of this test's own under the given name (a link where the folder allows one).
    // A death test's copy finds it placed already.
    std::string Place(const std::string& program, const std::string& name) {
        const std::string path = m_dir.Path() + "/" + name;
        std::error_code error;
        if (!std::filesystem::exists(path)) std::filesystem::create_hard_link(program, path, error);
        if (error) std::filesystem::copy_file(program, path);
        return platform::ToWindowsPath(path);
    }
    HANDLE Start(const std::string& program, const std::string& arguments) {
        std::string commandLine = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        EXPECT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process))
            << commandLine;
        CloseHandle(process.hThread);
        m_processes.push_back(process.hProcess);
        return process.hProcess;
    }
    // A renderer that has come through Create.
    HANDLE StartRenderer(const std::string& arguments = "") {
        HANDLE process = Start(m_renderer, arguments);
        EXPECT_EQ(WaitForSingleObject(m_ready, kStartWait), WAIT_OBJECT_0) << "renderer " << arguments;
        return process;
    }
    // The desktop window that wallpapers draw into.
    void StartDesktop() {
        HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, kHelperReady);
        Start(platform::ToWindowsPath(TestHelperProgram()), std::string("progman \"") + kHelperReady + "\"");
        EXPECT_EQ(WaitForSingleObject(ready, kStartWait), WAIT_OBJECT_0);
        CloseHandle(ready);
    }
    static bool Running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }
    // The exit code once the process has ended, STILL_ACTIVE when it does not within the wait.
    static DWORD ExitCode(HANDLE process, DWORD wait = kStartWait) {
        WaitForSingleObject(process, wait);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process, &code);
        return code;
    }

    TempDir m_dir;
    HANDLE m_ready = nullptr;
    std::string m_renderer;
    std::vector<HANDLE> m_processes;
};

// A termination signal ends the screen saver and the wallpaper as their own close does (a signal
// the process did not answer would end it with the signal's code).
TEST_F(RendererProcessTest, TerminationSignalsEndEachModeCleanly) {
    StartDesktop();
    const struct {
        const char* mode;
        int signal;
    } cases[] = {{"", SIGTERM}, {"", SIGINT}, {"/w", SIGTERM}, {"/w", SIGHUP}};
    for (const auto& c : cases) {
        HANDLE renderer = StartRenderer(c.mode);
        ASSERT_EQ(kill(pid_t(GetProcessId(renderer)), c.signal), 0);
        EXPECT_EQ(ExitCode(renderer), 0u) << "renderer " << c.mode << " after signal " << c.signal;
    }
}

// A screenshot series ends with 0 only when every shot was taken: one that a quit cuts short (a
// termination signal included) ends with 1, so that whoever runs it never takes it for complete.
TEST_F(RendererProcessTest, AScreenshotSeriesEndsWithZeroOnlyWhenComplete) {
    setenv("PELAGOR_TEST_SCREENSHOTS", m_dir.Path().c_str(), 1);
    const struct {
        const char* series;
        int signal;  // 0: none, the series runs to its end
        DWORD code;
    } cases[] = {{"/TESTINGMODE=1,0,0", 0, 0},
                 {"/TESTINGMODE=1000,1000,1000", SIGTERM, 1},
                 {"/TESTINGMODE=1000,1000,1000", SIGINT, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.series) + " signal " + std::to_string(c.signal));
        HANDLE series = StartRenderer(c.series);
        if (c.signal) {
            ASSERT_EQ(kill(pid_t(GetProcessId(series)), c.signal), 0);
        }
        EXPECT_EQ(ExitCode(series), c.code);
    }
    unsetenv("PELAGOR_TEST_SCREENSHOTS");
    // Only the complete series wrote its shot.
    std::vector<std::string> shots;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        if (entry.path().extension() == ".jpg") shots.push_back(entry.path().filename().string());
    EXPECT_EQ(shots.size(), 1u) << ::testing::PrintToString(shots);
}

// A tray host that opens menus with AboutToShowGroup and clicks with EventGroup (as hosts built
// on the common menu client do): the wallpaper's Exit ends it with exit code 0.
TEST_F(RendererProcessTest, TheTrayHostsGroupClickOnExitEndsTheWallpaper) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.Running());
    DesktopServices desktop(bus);
    StartDesktop();
    HANDLE wallpaper = StartRenderer("/w");
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(GetProcessId(wallpaper)) + "-1";
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices& d) { return !d.Items().empty(); }));
    EXPECT_EQ(desktop.Items()[0], item);
    TrayHost host(bus);
    GVariant* root = g_variant_new_int32(0);
    GVariant* ids = g_variant_new_array(G_VARIANT_TYPE_INT32, &root, 1);
    GVariant* shown =
        host.Call(item, "/MenuBar", "com.canonical.dbusmenu", "AboutToShowGroup", g_variant_new_tuple(&ids, 1));
    ASSERT_NE(shown, nullptr);
    g_variant_unref(shown);
    // The menu stands once the wallpaper is set up; its last item is Exit.
    std::vector<std::string> labels;
    std::vector<int> menuIds;
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) {
        menuIds.clear();
        labels = host.MenuLayout(item, &menuIds);
        return !labels.empty() && labels.back() == "Exit" && menuIds.size() == labels.size();
    })) << (labels.empty() ? "an empty menu" : labels.back());
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    g_variant_builder_add(&events, "(isvu)", menuIds.back(), "clicked", g_variant_new_int32(0), 0u);
    GVariant* clicked = host.Call(item, "/MenuBar", "com.canonical.dbusmenu", "EventGroup",
                                  g_variant_new("(a(isvu))", &events));
    ASSERT_NE(clicked, nullptr);
    g_variant_unref(clicked);
    EXPECT_EQ(ExitCode(wallpaper), 0u);
}

TEST_F(RendererProcessTest, SecondRendererOfAModeMakesTheFirstQuit) {
    StartDesktop();
    // The second waits a second for the first to go, then ends it (code 9): a loaded machine may
    // take longer than that to close a sanitized renderer that is already quitting, so what
    // counts is that the first was asked and began to quit.
    HANDLE quitting = CreateEventA(nullptr, TRUE, FALSE, kRendererQuitting);
    setenv("PELAGOR_TEST_RENDERER_QUITTING", kRendererQuitting, 1);
    for (const char* mode : {"", "/w"}) {
        ResetEvent(quitting);
        HANDLE first = StartRenderer(mode);
        HANDLE second = StartRenderer(mode);
        EXPECT_EQ(WaitForSingleObject(quitting, kStartWait), WAIT_OBJECT_0) << "not asked to quit: " << mode;
        const DWORD code = ExitCode(first);
        EXPECT_NE(code, DWORD(STILL_ACTIVE)) << mode;
        EXPECT_TRUE(code == 0 || code == 9) << code << " " << mode;
        EXPECT_TRUE(Running(second)) << mode;
        TerminateProcess(second, 0);
        WaitForSingleObject(second, kStartWait);
    }
    unsetenv("PELAGOR_TEST_RENDERER_QUITTING");
    CloseHandle(quitting);
}

TEST_F(RendererProcessTest, ScreensaverPausesTheWallpaperAndBothRun) {
    StartDesktop();
    HANDLE wallpaper = StartRenderer("/w");
    HANDLE pause = OpenEventA(SYNCHRONIZE, FALSE, "Quorvane Animated Wallpaper pause event");
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(WaitForSingleObject(pause, 0), WAIT_TIMEOUT);
    HANDLE screensaver = StartRenderer();
    EXPECT_EQ(WaitForSingleObject(pause, kStartWait), WAIT_OBJECT_0);
    CloseHandle(pause);
    EXPECT_TRUE(Running(wallpaper));
    EXPECT_TRUE(Running(screensaver));
}

TEST_F(RendererProcessTest, HungRendererIsEndedButNotTheWallpaperNorAnotherProgram) {
    StartDesktop();
    HANDLE wallpaper = StartRenderer("/w");
    HANDLE helperReady = CreateEventA(nullptr, FALSE, FALSE, kHelperReady);
    HANDLE other = Start(Place(TestHelperProgram(), "Other Screensaver.exe"), std::string("sleep \"") + kHelperReady + "\"");
    ASSERT_EQ(WaitForSingleObject(helperReady, kStartWait), WAIT_OBJECT_0);
    CloseHandle(helperReady);
    HANDLE hung = StartRenderer("--ignore-quit");
    HANDLE next = StartRenderer();
    EXPECT_EQ(ExitCode(hung), 9u);
    EXPECT_TRUE(Running(next));
    EXPECT_TRUE(Running(wallpaper));
    EXPECT_TRUE(Running(other));
}

// Another runtime folder is another desktop session: its renderer is not this one's to end, and
// runs to its end. In this folder the hung renderer is ended, but not a run sending a crash report.
TEST_F(RendererProcessTest, TheSweepEndsOnlyThisSessionsRenderersAndSparesACrashReport) {
    TempDir otherSession;
    auto inOtherSession = [&](const std::function<void()>& work) {
        const std::string own = getenv("PELAGOR_RUNTIME");
        setenv("PELAGOR_RUNTIME", otherSession.Path().c_str(), 1);
        work();
        setenv("PELAGOR_RUNTIME", own.c_str(), 1);
    };
    HANDLE elsewhere = nullptr;
    inOtherSession([&] {
        HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, kRendererReady);
        elsewhere = Start(m_renderer, "");
        EXPECT_EQ(WaitForSingleObject(ready, kStartWait), WAIT_OBJECT_0);
        CloseHandle(ready);
    });

    const char kHold[] = "Pelagor test report hold";
    HANDLE hold = CreateEventA(nullptr, TRUE, FALSE, kHold);
    HANDLE sending = CreateEventA(nullptr, FALSE, FALSE, kReportSent);
    setenv("PELAGOR_TEST_REPORT_MARKER", (m_dir.Path() + "/report.txt").c_str(), 1);
    setenv("PELAGOR_TEST_REPORT_EVENT", kReportSent, 1);
    setenv("PELAGOR_TEST_REPORT_HOLD", kHold, 1);
    HANDLE reporter = Start(m_renderer, "/SHOWEXCEPTION");
    EXPECT_EQ(WaitForSingleObject(sending, kStartWait), WAIT_OBJECT_0);
    for (const char* name : {"PELAGOR_TEST_REPORT_MARKER", "PELAGOR_TEST_REPORT_EVENT", "PELAGOR_TEST_REPORT_HOLD"})
        unsetenv(name);

    HANDLE hung = StartRenderer("--ignore-quit");
    HANDLE next = StartRenderer();
    EXPECT_EQ(ExitCode(hung), 9u);
    EXPECT_TRUE(Running(next));
    EXPECT_TRUE(Running(reporter)) << "a report being sent was ended";
    EXPECT_TRUE(Running(elsewhere)) << "another session's renderer was ended";

    SetEvent(hold);
    EXPECT_EQ(ExitCode(reporter), 1u);
    inOtherSession([] {
        HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvane Screensaver event");
        EXPECT_NE(quit, nullptr);
        SetEvent(quit);
        CloseHandle(quit);
    });
    EXPECT_EQ(ExitCode(elsewhere), 0u);
    // Its session's folder is as it was before it ran: no named object, no message table left.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(otherSession.Path()))
        if (!entry.is_directory()) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    CloseHandle(hold);
    CloseHandle(sending);
}

// A screenshot series is a renderer like another: a new one asks it to quit, and it does.
TEST_F(RendererProcessTest, AScreenshotSeriesAnswersTheQuitRequest) {
    HANDLE quitting = CreateEventA(nullptr, TRUE, FALSE, kRendererQuitting);
    setenv("PELAGOR_TEST_RENDERER_QUITTING", kRendererQuitting, 1);
    HANDLE series = StartRenderer("/TESTINGMODE=1000,1000,1000");
    HANDLE next = StartRenderer();
    unsetenv("PELAGOR_TEST_RENDERER_QUITTING");
    EXPECT_EQ(WaitForSingleObject(quitting, kStartWait), WAIT_OBJECT_0) << "the series did not hear the request";
    EXPECT_EQ(ExitCode(series), 1u);  // cut short
    EXPECT_TRUE(Running(next));
    CloseHandle(quitting);
}

TEST_F(RendererProcessTest, BurstOfStartsEndsWithOneRunningRenderer) {
    constexpr int kBurst = 20;
    std::vector<HANDLE> burst, ready;
    for (int i = 0; i < kBurst; ++i) {
        // Each renderer tells of its own start.
        const std::string name = kRendererReady + std::to_string(i);
        ready.push_back(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
        setenv("PELAGOR_TEST_RENDERER_READY", name.c_str(), 1);
        burst.push_back(Start(m_renderer, ""));
    }
    // Every renderer but one ends; the last one is bounded by the start-up protocol's waits.
    std::vector<HANDLE> left = burst;
    const DWORD deadline = GetTickCount() + 240000;
    while (left.size() > 1 && GetTickCount() < deadline) {
        const DWORD index = WaitForMultipleObjects(DWORD(left.size()), left.data(), FALSE, 1000);
        if (index < left.size()) left.erase(left.begin() + index);
    }
    ASSERT_EQ(left.size(), 1u);
    const size_t survivor = size_t(std::find(burst.begin(), burst.end(), left[0]) - burst.begin());
    // The one left comes through its start and runs its loop: it answers the quit event.
    EXPECT_EQ(WaitForSingleObject(ready[survivor], kStartWait), WAIT_OBJECT_0);
    HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvane Screensaver event");
    ASSERT_NE(quit, nullptr);
    SetEvent(quit);
    CloseHandle(quit);
    EXPECT_NE(ExitCode(left[0]), DWORD(STILL_ACTIVE));
    for (HANDLE event : ready) CloseHandle(event);
}

TEST_F(RendererProcessTest, StartedByExplorerOnlyUnderExplorer) {
    // Another "explorer.exe" runs first: the parent must count, not the first one found.
    HANDLE helperReady = CreateEventA(nullptr, FALSE, FALSE, kHelperReady);
    std::filesystem::create_directory(m_dir.Path() + "/other");
    Start(Place(TestHelperProgram(), "other/explorer.exe"), std::string("sleep \"") + kHelperReady + "\"");
    ASSERT_EQ(WaitForSingleObject(helperReady, kStartWait), WAIT_OBJECT_0);
    CloseHandle(helperReady);
    const std::string explorer = Place(TestHelperProgram(), "explorer.exe");
    EXPECT_EQ(ExitCode(Start(explorer, "run \"" + m_renderer + "\" --explorer-check")), 1u);
    EXPECT_EQ(ExitCode(Start(m_renderer, "--explorer-check")), 0u);
}

// The report copy is told the crashed mode, whose log it reads. The crashing statement runs in a
// fresh copy of the test program, whose own command line holds gtest's flags and the source's
// path: the mode is given as the command line the program would have.
TEST_F(RendererProcessTest, CrashRelaunchesTheProgramToShowTheReport) {
    // The relaunched program marks its report in this test's folder and sets its event here.
    ShareTestFoldersWithCopies();
    SetCrashReporterName("Pelagor 3D Screensaver");
    pt::UseFakeClock(true);
    SYSTEMTIME today = {};
    today.wYear = 2026;
    today.wMonth = 12;
    today.wDay = 14;
    pt::SetFakeLocalTime(today);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver",
                                  "LastErrorReportTime", "131226", true),
              S_OK);
    const struct {
        const char* mode;
        const char* relaunch;  // the copy's switches and the files it reports
    } cases[] = {
        {"", " /SHOWEXCEPTION\nC:\\Windows\\System32\\Pelagor.log\nC:\\Windows\\Temp\\minidump.dmp\n"},
        {" /w",
         " /SHOWEXCEPTION /w\nC:\\Windows\\System32\\Pelagor Wallpaper.log\nC:\\Windows\\Temp\\minidump.dmp\n"},
    };
    // Every crash first: a fresh copy of the test program runs this test again up to its own crash.
    std::vector<HANDLE> reported;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string event = kReportSent + std::to_string(i);
        reported.push_back(CreateEventA(nullptr, FALSE, FALSE, event.c_str()));
        setenv("PELAGOR_TEST_REPORT_MARKER", (m_dir.Path() + "/report" + std::to_string(i) + ".txt").c_str(), 1);
        setenv("PELAGOR_TEST_REPORT_EVENT", event.c_str(), 1);
        EXPECT_EXIT(
            {
                pt::SetModuleFileName(m_renderer);
                pt::SetCommandLine("\"" + m_renderer + "\"" + cases[i].mode);
                CScreensaverApp::OnCrash();
            },
            ::testing::ExitedWithCode(1), "");
    }
    unsetenv("PELAGOR_TEST_REPORT_MARKER");
    unsetenv("PELAGOR_TEST_REPORT_EVENT");
    pt::UseFakeClock(false);
    SetCrashReporterName("");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].mode);
        EXPECT_EQ(WaitForSingleObject(reported[i], kStartWait), WAIT_OBJECT_0);
        CloseHandle(reported[i]);
        const std::string text = ReadFileBytes(m_dir.Path() + "/report" + std::to_string(i) + ".txt");
        EXPECT_THAT(text, ::testing::StartsWith("\""));
        EXPECT_THAT(text, ::testing::HasSubstr(std::string("Test 3D Screensaver.exe\"") + cases[i].relaunch));
    }
}

// The settings program's side of the reload notice: the renderer's window, a top-level one or
// the wallpaper's under the desktop, else every top-level window.
void NotifyRenderer() {
    HWND renderer = nullptr;
    auto isRenderer = [](HWND hwnd) {
        char name[1024] = {};
        GetClassNameA(hwnd, name, sizeof name);
        return std::string(name) == "Direct3D Window";
    };
    struct Search {
        HWND* found;
        decltype(isRenderer)* test;
    } search{&renderer, &isRenderer};
    EnumWindows(
        [](HWND top, LPARAM p) {
            auto* s = reinterpret_cast<Search*>(p);
            if ((*s->test)(top)) *s->found = top;
            EnumChildWindows(
                top,
                [](HWND child, LPARAM q) {
                    auto* t = reinterpret_cast<Search*>(q);
                    if ((*t->test)(child)) *t->found = child;
                    return TRUE;
                },
                p);
            return TRUE;
        },
        LPARAM(&search));
    const UINT message = RegisterWindowMessageA("QuorvaneReloadRegInfoMessage");
    PostMessageA(renderer ? renderer : HWND_BROADCAST, message, 0, 0);
}

TEST_F(RendererProcessTest, ReloadNoticeMakesARunningRendererReadItsSettingsAgain) {
    const char kReloaded[] = "Pelagor test renderer reloaded";
    const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string marker = m_dir.Path() + "/reload.txt";
    setenv("PELAGOR_TEST_RELOAD_MARKER", marker.c_str(), 1);
    setenv("PELAGOR_TEST_RELOAD_EVENT", kReloaded, 1);
    HANDLE reloaded = CreateEventA(nullptr, FALSE, FALSE, kReloaded);
    StartDesktop();
    auto setting = [](const char* text) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver",
                                      "DisableOnMouseActivate", text, true),
                  S_OK);
    };
    auto lines = [&] {
        std::vector<std::string> out;
        std::string text = ReadFileBytes(marker), line;
        for (char c : text)
            if (c == '\n') out.push_back(std::exchange(line, ""));
            else line += c;
        return out;
    };
    for (const char* mode : {"", "/w"}) {
        SCOPED_TRACE(mode);
        setting("2: 1");
        ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, run, "QuorvaneAnimatedWallpaper", "", true), S_OK);
        HANDLE renderer = StartRenderer(mode);
        // The settings program saved new settings.
        setting("2: 0");
        NotifyRenderer();
        ASSERT_EQ(WaitForSingleObject(reloaded, kStartWait), WAIT_OBJECT_0);
        std::vector<std::string> read = lines();
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[0], "DisableOnMouseActivate 0");
        EXPECT_EQ(read[1], "autorun 0");
        // Its autorun switch: the renderer's own command, in whatever letters.
        std::string command = read[2];
        for (char& c : command) c = char(toupper(static_cast<unsigned char>(c)));
        ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, run, "QuorvaneAnimatedWallpaper", command, true), S_OK);
        NotifyRenderer();
        ASSERT_EQ(WaitForSingleObject(reloaded, kStartWait), WAIT_OBJECT_0);
        read = lines();
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[1], "autorun 1");
        if (*mode == 0) {
            // Mouse movement now ends the screen saver, once its first frame is up.
            HWND window = FindWindowA("Direct3D Window", nullptr);
            ASSERT_TRUE(window);
            for (int i = 0; i < 600 && Running(renderer); ++i) {
                PostMessageA(window, WM_MOUSEMOVE, 0, i % 2 ? 0x000A000A : 0x00140014);
                Sleep(100);
            }
            EXPECT_FALSE(Running(renderer)) << "a moved mouse ended it";
        }
        TerminateProcess(renderer, 0);
        WaitForSingleObject(renderer, kStartWait);
    }
    unsetenv("PELAGOR_TEST_RELOAD_MARKER");
    unsetenv("PELAGOR_TEST_RELOAD_EVENT");
    CloseHandle(reloaded);
}

}  // namespace
}  // namespace pelagor::test
