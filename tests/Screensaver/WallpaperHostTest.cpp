// The wallpaper as a tray program: its menu, start, stop, the screen-saver pause, the user's own
// wallpaper change, a restart after a change of desktop size.
#include <gtest/gtest.h>

#include <thread>

#include "OverlayTestSupport.h"
#include "platform/Power.h"
#include "platform/testing/ModuleFile.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;
using namespace std::chrono_literals;

class WallpaperHostTest : public OverlayTest {
protected:
    CLoadingProduct& Wallpaper() {
        CLoadingProduct& app = Started("1920x1080", "renderer.exe /w");
        EXPECT_TRUE(app.m_bWallpaperReady);
        EXPECT_EQ(app.Render(), S_OK);
        app.m_bDeviceObjectsInited = 1;
        return app;
    }
    // The next WM_COMMAND the menu thread posts to the window (-1 when none came).
    static int NextCommand(HWND hwnd, int tries = 500) {
        MSG msg;
        for (int i = 0; i < tries; ++i) {
            if (PeekMessageA(&msg, hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE)) return int(msg.wParam);
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    static void RightClick(CLoadingProduct& app) {
        SendMessageA(app.m_hWnd, WM_USER + 1000, 15, WM_RBUTTONUP);
    }
    static bool Closing(CLoadingProduct& app) {
        MSG msg;
        return PeekMessageA(&msg, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
    }
    static std::string Items(const std::vector<pt::MenuItem>& menu) {
        std::string out;
        for (const auto& item : menu)
            out += (item.separator ? std::string("-")
                                   : item.text + (item.grayed ? "[g]" : "") +
                                         (item.checked ? "[c]" : item.checkable ? "[ ]" : "")) + "|";
        return out;
    }
};

TEST_F(WallpaperHostTest, MenuShowsTheStatesTakenAtTheClickAndPostsTheChoice) {
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Wallpaper();
    app.m_Settings.Get("SoundsInWallpaper") = Node::Value(1);
    app.m_Settings.Get("MusicInWallpaper") = Node::Value(0);
    app.m_bHasSounds = 1;
    app.m_bHasMusic = 1;
    app.m_bAutorun = 0;

    pt::ScriptMenuAnswers({1003});
    RightClick(app);
    EXPECT_EQ(NextCommand(app.m_hWnd), 1003);
    // Other icon notifications are ignored.
    SendMessageA(app.m_hWnd, WM_USER + 1000, 15, WM_LBUTTONUP);
    EXPECT_EQ(NextCommand(app.m_hWnd, 50), -1);
    auto shown = pt::ShownMenus();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(Items(shown[0]),
              "Start[g]|Stop|-|Restart|-|Enable sounds[c]|Enable music[ ]|-|Settings...|-|Run at Windows startup[ ]|-|Exit|");

    // A dismissed menu posts 0, which does nothing; a stopped wallpaper has no music to offer here.
    app.m_bDeviceObjectsInited = 0;
    app.m_bHasMusic = 0;
    app.m_bAutorun = 1;
    RightClick(app);
    EXPECT_EQ(NextCommand(app.m_hWnd), 0);
    shown = pt::ShownMenus();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(Items(shown[1]),
              "Start|Stop[g]|-|Restart|-|Enable sounds[c]|-|Settings...|-|Run at Windows startup[c]|-|Exit|");
    SendMessageA(app.m_hWnd, WM_COMMAND, 0, 0);
    EXPECT_FALSE(Closing(app));

    // Two quick right-clicks: two menus, at most one command each.
    pt::ScriptMenuAnswers({1002, 1007});
    RightClick(app);
    RightClick(app);
    std::vector<int> commands = {NextCommand(app.m_hWnd), NextCommand(app.m_hWnd)};
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands, (std::vector<int>{1002, 1007}));
    EXPECT_EQ(NextCommand(app.m_hWnd, 50), -1);
}

// The tray host holds the menu from the icon's first moment (the scene still loading) and every
// change at once, so it never waits on the window's thread; Exit asks the window to close at once.
TEST_F(WallpaperHostTest, TheTrayHostHoldsTheMenuAsItStandsFromTheIconOn) {
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Started("1920x1080", "renderer.exe /w");
    ASSERT_TRUE(app.m_bWallpaperReady);
    auto standing = [&] { return Items(pt::StandingTrayMenu(app.m_hWnd, 15)); };
    const std::string rest =
        "-|Restart|-|Enable sounds[ ]|Enable music[ ]|-|Settings...|-|Run at Windows startup[ ]|-|Exit|";
    EXPECT_EQ(standing(), "Start|Stop[g]|" + rest);

    // A change from elsewhere shows after the loop's next idle turn.
    app.m_bDeviceObjectsInited = 1;
    app.PollInstanceEvents();
    EXPECT_EQ(standing(), "Start[g]|Stop|" + rest);
    // The menu's own commands show at once.
    SendMessageA(app.m_hWnd, WM_COMMAND, 1003, 0);
    EXPECT_EQ(standing(), "Start|Stop[g]|" + rest);
    SendMessageA(app.m_hWnd, WM_COMMAND, 1009, 0);
    EXPECT_NE(standing().find("|Enable music[c]|"), std::string::npos) << standing();
    SendMessageA(app.m_hWnd, WM_COMMAND, 1002, 0);
    EXPECT_EQ(standing().substr(0, 14), "Start[g]|Stop|");
    EXPECT_FALSE(Closing(app));
    SendMessageA(app.m_hWnd, WM_COMMAND, 1001, 0);
    EXPECT_TRUE(Closing(app));
}

// The tray host posts Exit from its own thread; while the main thread is inside a long loading
// step, the step's next check ends the program with the close-while-loading code. Another command
// stays queued for the next pump.
TEST_F(WallpaperHostTest, TheTraysExitEndsALoadingStepAtItsNextCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Started("1920x1080", "renderer.exe /w");
    ASSERT_TRUE(app.m_bWallpaperReady);
    const HWND window = app.m_hWnd;
    auto fromTheTray = [window](UINT command) {
        std::thread([window, command] { PostMessageA(window, WM_COMMAND, command, 0); }).join();
    };
    fromTheTray(1003);
    app.EndIfClosedWhileLoading();
    EXPECT_EQ(NextCommand(window, 1), 1003);
    EXPECT_EXIT(
        {
            fromTheTray(CScreensaverApp::kTrayExitCommand);
            app.EndIfClosedWhileLoading();
        },
        ::testing::ExitedWithCode(3), "");
}

// A wallpaper closed from its tray ends its run with its icon gone and the desktop as it was.
TEST_F(WallpaperHostTest, TheEndOfTheRunTakesTheIconAwayAndGivesTheDesktopBack) {
    const char desktopKey[] = "Control Panel\\Desktop";
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, desktopKey, "WallPaper", "C:\\beach.jpg", false), S_OK);
    pt::SetDesktopComposition(false);
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Wallpaper();
    ASSERT_EQ(pt::TrayIcons().size(), 1u);
    std::string wallpaper;
    ReadRegistryString(HKEY_CURRENT_USER, desktopKey, "WallPaper", wallpaper, false);
    ASSERT_NE(wallpaper, "C:\\beach.jpg");

    SendMessageA(app.m_hWnd, WM_COMMAND, CScreensaverApp::kTrayExitCommand, 0);
    app.Run();
    EXPECT_TRUE(pt::TrayIcons().empty());
    ReadRegistryString(HKEY_CURRENT_USER, desktopKey, "WallPaper", wallpaper, false);
    EXPECT_EQ(wallpaper, "C:\\beach.jpg");
    pt::ResetDesktopSettings();
}

TEST_F(WallpaperHostTest, StopStartAndTheScreenSaverPause) {
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Wallpaper();
    app.m_Settings.Get("SoundsInWallpaper") = Node::Value(1);
    app.m_bSoundReady = 1;

    SendMessageA(app.m_hWnd, WM_COMMAND, 1003, 0);
    EXPECT_FALSE(app.m_bDeviceObjectsInited);
    EXPECT_TRUE(app.m_bSoundsMutedInWallpaper);
    SendMessageA(app.m_hWnd, WM_COMMAND, 1002, 0);
    EXPECT_TRUE(app.m_bDeviceObjectsInited);
    EXPECT_FALSE(app.m_bSoundsMutedInWallpaper);
    EXPECT_NE(NewLog().find("Start wallpaper: composition "), std::string::npos);
    EXPECT_FALSE(Closing(app));

    // A screen saver starts: it holds its mutex and sets the pause event.
    HANDLE screensaver = CreateMutexA(nullptr, TRUE, "Quorvane Screensaver mutex");
    ASSERT_NE(screensaver, nullptr);
    app.PollInstanceEvents();
    ASSERT_NE(app.m_hPauseEvent, nullptr);
    SetEvent(app.m_hPauseEvent);
    pt::AdvanceClock(1.1);
    app.PollInstanceEvents();
    EXPECT_FALSE(app.m_bDeviceObjectsInited);
    EXPECT_EQ(app.m_nPausedByScreensaver, 1);
    EXPECT_TRUE(app.m_bSoundsMutedInWallpaper);
    pt::AdvanceClock(1.1);
    app.PollInstanceEvents();
    EXPECT_EQ(app.m_nPausedByScreensaver, 1) << "the screen saver still runs";
    // It ends: within a second the wallpaper runs again.
    ReleaseMutex(screensaver);
    CloseHandle(screensaver);
    app.PollInstanceEvents();
    EXPECT_EQ(app.m_nPausedByScreensaver, 1) << "checked once a second only";
    pt::AdvanceClock(1.1);
    app.PollInstanceEvents();
    EXPECT_TRUE(app.m_bDeviceObjectsInited);
    EXPECT_EQ(app.m_nPausedByScreensaver, 0);
    EXPECT_FALSE(app.m_bSoundsMutedInWallpaper);

    // The quit event of the instance protocol ends the run.
    SetEvent(app.m_hQuitEvent);
    app.PollInstanceEvents();
    EXPECT_FALSE(app.m_bDeviceObjectsInited);
    EXPECT_TRUE(Closing(app));
}

TEST_F(WallpaperHostTest, TheUsersOwnWallpaperChangeStopsItWithOneBalloon) {
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Wallpaper();
    auto changeWallpaper = [&](const char* path) {
        ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", path, false), S_OK);
        for (int i = 0; i < 200 && WaitForSingleObject(app.m_hWallpaperWatchEvent, 0) == WAIT_TIMEOUT; ++i)
            std::this_thread::sleep_for(10ms);
        // The event was taken by the wait above: set it again for the window procedure.
        SetEvent(app.m_hWallpaperWatchEvent);
        SendMessageA(app.m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
    };
    changeWallpaper("C:\\Users\\me\\Pictures\\beach.jpg");
    EXPECT_FALSE(app.m_bDeviceObjectsInited);
    auto icons = pt::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_STREQ(icons[0].szInfo, "Wallpaper has been stopped.");
    EXPECT_EQ(icons[0].uTimeout, 3000u);
    // While stopped a change shows nothing.
    pt::ResetShell();
    NOTIFYICONDATAA icon = app.m_TrayIcon;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &icon));
    changeWallpaper("C:\\Users\\me\\Pictures\\forest.jpg");
    EXPECT_STREQ(pt::TrayIcons()[0].szInfo, "");
    // That change is only noticed at a later notification; the same path once more is no change.
    app.m_bDeviceObjectsInited = 1;
    changeWallpaper("C:\\Users\\me\\Pictures\\forest.jpg");
    EXPECT_FALSE(app.m_bDeviceObjectsInited);
    app.m_bDeviceObjectsInited = 1;
    changeWallpaper("C:\\Users\\me\\Pictures\\forest.jpg");
    EXPECT_TRUE(app.m_bDeviceObjectsInited);
}

TEST_F(WallpaperHostTest, ANewDesktopSizeRestartsAndTheShellIsGivenProgramAndSwitchApart) {
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Wallpaper();
    SendMessageA(app.m_hWnd, WM_COMMAND, 1003, 0);
    // The desktop was another size when the program started.
    app.m_Adapters[app.m_dwAdapter].d3ddmDesktop.Width = 1280;
    // A program that cannot be started: the shell is asked instead.
    pt::SetModuleFileName("C:\\Nowhere\\Pelagor 3D Screensaver.exe");
    pt::RecordShellExecute(true);
    SendMessageA(app.m_hWnd, WM_COMMAND, 1002, 0);
    pt::SetModuleFileName("");
    EXPECT_FALSE(app.m_bDeviceObjectsInited);
    EXPECT_TRUE(Closing(app));
    const std::string log = NewLog();
    EXPECT_NE(log.find("Restarting \"C:\\Nowhere\\Pelagor 3D Screensaver.exe\" /w ... failed ("), std::string::npos)
        << log;
    const auto calls = pt::ShellExecuteCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, "open");
    EXPECT_EQ(calls[0].file, "C:\\Nowhere\\Pelagor 3D Screensaver.exe");
    EXPECT_EQ(calls[0].parameters, "/w");
}

}  // namespace
}  // namespace pelagor::test
