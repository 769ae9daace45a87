// Keys, buttons and the mouse ending the screen saver, the key commands, and the window messages:
// the tray's commands, focus loss, a change of desktop composition and the monitors' power.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "OverlayTestSupport.h"
#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Sound/SoundObject.h"
#include "platform/testing/ModuleFile.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// Under HKEY_LOCAL_MACHINE. Numbers are stored there as text of the form "2: 1".
constexpr const char* kProductKey = "Software\\Quorvane\\Pelagor 3D Screensaver";

// Packs client coordinates as mouse messages carry them, x in the low word and y in the high one.
// Going through SHORT and WORD keeps a negative x within its 16 bits, so it can't spill into y.
// At(400, 301) is 0x012D0190.
LPARAM At(int x, int y) { return LPARAM(DWORD(WORD(SHORT(x))) | (DWORD(WORD(SHORT(y))) << 16)); }

// Counts Pause and Resume around a screenshot.
class CountingTimer : public CTimer {
public:
    // Time stands still here; the tests look at the two counters alone.
    double GetTime() override { return 0; }
    void Pause() override { ++pauses; }
    void Resume() override { ++resumes; }
    int pauses = 0, resumes = 0;
};

// Running brings the application to the state in which input counts, and Ended tells whether an
// input ended the run and sets it going again, so one application can serve many inputs.
class InputTest : public OverlayTest {
protected:
    // Key states belong to the simulated platform, not to the application. A Ctrl still held when
    // a test stops early would otherwise change the next test.
    void TearDown() override {
        pt::ReleaseAllKeys();
        OverlayTest::TearDown();
    }
    // A screen saver whose first frame is up.
    CLoadingProduct& Running(const char* commandLine = "renderer.exe") {
        CLoadingProduct& app = Started("1920x1080", commandLine);
        EXPECT_EQ(app.Render(), S_OK);
        EXPECT_TRUE(app.m_bFirstFrameDrawn);
        // Set by hand, because Render alone doesn't leave the application marked as running. Ended
        // reads a cleared flag as the end of the run.
        app.m_bDeviceObjectsInited = 1;
        return app;
    }
    // Whether the run was ended (no further frame, WM_CLOSE on its way); makes it run again.
    static bool Ended(CLoadingProduct& app) {
        MSG msg;
        // The filter takes a WM_CLOSE and leaves other messages queued. Removing it means that the
        // next call reports a new ending, not this one.
        const bool closing = PeekMessageA(&msg, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
        const bool stopped = !app.m_bDeviceObjectsInited;
        EXPECT_EQ(closing, stopped) << "ending clears the flag and posts WM_CLOSE together";
        app.m_bDeviceObjectsInited = 1;
        return closing && stopped;
    }
    // Delivers this thread's waiting messages to their windows, as the program's own loop would,
    // but stops in front of a WM_CLOSE.
    static void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // WM_CLOSE would end the run here; tests read it through Ended.
            if (msg.message == WM_CLOSE) {
                // Posting puts the message back at the end of the queue. Without the break the
                // loop would fetch it again and again; with it, messages that were behind the
                // WM_CLOSE wait for the next Pump.
                PostMessageA(msg.hwnd, WM_CLOSE, 0, 0);
                break;
            }
            DispatchMessageA(&msg);
        }
    }
};

TEST_F(InputTest, KeysAndButtonsEndTheScreenSaverByTheirRules) {
    CLoadingProduct& app = Started("1920x1080");
    // Before the first frame everything is swallowed.
    for (int key : {int('A'), VK_SNAPSHOT, VK_F1}) {
        pt::SendKeyDown(app.m_hWnd, key);
        EXPECT_FALSE(Ended(app)) << key;
    }
    SendMessageA(app.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    EXPECT_FALSE(Ended(app));

    // From here on the same inputs count, since the first frame is up.
    ASSERT_EQ(app.Render(), S_OK);
    app.m_bDeviceObjectsInited = 1;
    struct Case {
        UINT message;
        int key;
        bool ctrl, ends;
    } cases[] = {
        {WM_KEYDOWN, 'A', false, true},
        {WM_KEYDOWN, VK_SNAPSHOT, false, false},   // Print Screen never ends it
        {WM_KEYDOWN, VK_SNAPSHOT, true, false},
        {WM_KEYDOWN, VK_F1, false, false},         // the help
        {WM_KEYDOWN, VK_F1, true, true},           // Ctrl skips the bindings
        {WM_KEYDOWN, VK_F9, false, true},          // not bound without the maker's value
        {WM_LBUTTONDOWN, 0, false, true},
        {WM_RBUTTONDOWN, 0, false, true},
        {WM_MBUTTONDOWN, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message << " " << c.key << (c.ctrl ? " with Ctrl" : ""));
        // Set for each case, released as well as pressed, so that no case inherits Ctrl from the
        // one before.
        pt::SetKeyDown(VK_RCONTROL, c.ctrl);
        if (c.message == WM_KEYDOWN)
            pt::SendKeyDown(app.m_hWnd, c.key);
        else
            SendMessageA(app.m_hWnd, c.message, 0, At(5, 5));
        // Ended also sets the flag again, which lets the next case start from a running screen
        // saver.
        EXPECT_EQ(Ended(app), c.ends);
    }
    pt::ReleaseAllKeys();
    // F1 showed the help once (Ctrl-F1 did not).
    EXPECT_FALSE(app.m_HelpLines.neverShown);
}

TEST_F(InputTest, MouseMovementEndsItOnlyWhenTheSettingsAsk) {
    // The empty string stores nothing, so the first round shows the default, in which movement
    // ends nothing. It has to come before the rounds that store a value.
    for (const char* setting : {"", "2: 1", "2: 0"}) {
        SCOPED_TRACE(setting);
        if (*setting) Setting("DisableOnMouseActivate", setting);
        CLoadingProduct& app = Started("1920x1080");
        const bool moveEnds = std::string(setting) == "2: 0";
        // These moves are 200 pixels apart and still end nothing, even with the setting that lets
        // movement end the run.
        SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, At(100, 100));
        SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, At(300, 300));
        EXPECT_FALSE(Ended(app)) << "before the first frame";
        // Placed before Render, because the origin is taken from the pointer when the first frame
        // is drawn.
        SetCursorPos(400, 300);
        ASSERT_EQ(app.Render(), S_OK);
        app.m_bDeviceObjectsInited = 1;
        // The pointer's place at the first frame is the origin; resting there is no movement.
        SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, At(400, 300));
        SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, At(400, 300));
        EXPECT_FALSE(Ended(app));
        EXPECT_EQ(app.m_nMouseOriginX, 400);
        EXPECT_EQ(app.m_nMouseOriginY, 300);
        SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, At(400, 301));  // one pixel of jitter
        // A single pixel is enough; there is no tolerance around the origin.
        EXPECT_EQ(Ended(app), moveEnds);
        ReleaseApp();
    }
}

// A window that appears under a resting pointer hears of no move (X11 sends none): the pointer's
// place when the first frame is drawn is the origin, so the first move already ends the run.
TEST_F(InputTest, TheFirstMoveAfterTheFirstFrameEndsIt) {
    Setting("DisableOnMouseActivate", "2: 0");
    // With the origin at (300,200), a difference on either axis ends the run: 40 pixels in x, or
    // one in y. A message for the origin itself does not.
    const struct {
        POINT to;
        bool ends;
    } moves[] = {{{340, 200}, true}, {{300, 200}, false}, {{300, 201}, true}};
    for (const auto& m : moves) {
        SCOPED_TRACE(std::to_string(m.to.x) + "," + std::to_string(m.to.y));
        CLoadingProduct& app = Started("1920x1080");
        SetCursorPos(300, 200);
        ASSERT_EQ(app.Render(), S_OK);
        app.m_bDeviceObjectsInited = 1;
        SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, At(m.to.x, m.to.y));
        EXPECT_EQ(Ended(app), m.ends);
        ReleaseApp();
    }
}

// The other monitors' windows end the screen saver as the main one does; a move there is measured
// from the pointer's place at the first frame all the same (their client areas start elsewhere).
TEST_F(InputTest, InputOnAnotherMonitorsWindowEndsItAsOnTheMainOne) {
    Setting("DisableOnMouseActivate", "2: 0");
    const struct {
        const char* what;
        UINT message;
        WPARAM wParam;
        POINT at;  // in the other window's client area, which starts at 1920,0
        bool ends;
    } cases[] = {
        {"a key", WM_KEYDOWN, 'A', {0, 0}, true},
        {"a click", WM_LBUTTONDOWN, MK_LBUTTON, {5, 5}, true},
        {"the pointer resting where it was", WM_MOUSEMOVE, 0, {580, 500}, false},
        {"the pointer moved a pixel", WM_MOUSEMOVE, 0, {581, 500}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second display starts at x = 1920, to the right of the main one.
        CLoadingProduct& app = Started("1920x1080;1280x1024");
        HWND other = app.m_Monitors[1].hWnd;
        ASSERT_NE(other, nullptr);
        ASSERT_NE(other, app.m_hWnd);
        // The origin is (2500,500) on the screen. A move at (580,500) in the other window is that
        // same point once its 1920 is added; compared without the addition it would look like a
        // jump of 1920 pixels.
        SetCursorPos(1920 + 580, 500);
        ASSERT_EQ(app.Render(), S_OK);
        app.m_bDeviceObjectsInited = 1;
        SendMessageA(other, c.message, c.wParam, At(c.at.x, c.at.y));
        // The input went to the other window, but Ended looks for WM_CLOSE on the main one: that
        // is where the run is ended.
        EXPECT_EQ(Ended(app), c.ends);
        ReleaseApp();
    }
}

TEST_F(InputTest, SettingsKeyEndsAndOpensTheSettingsAfterwards) {
    CLoadingProduct& app = Running();
    // A bound key that does end the run. It leaves two flags behind for the shutdown to act on.
    pt::SendKeyDown(app.m_hWnd, 'S');
    EXPECT_TRUE(Ended(app));
    EXPECT_TRUE(app.m_bOpenSettingsOnExit);
    EXPECT_TRUE(app.m_bRestoreBeforeRelease);
}

TEST_F(InputTest, FrameRateKeyTogglesAndMarksTheChange) {
    // Stored before the start; the second half stores "0" and starts a new application for it to
    // take effect.
    MakerValue("EnableShowFPS", "1");
    CLoadingProduct& app = Running();
    ASSERT_FALSE(app.m_nShowFPS);
    pt::SendKeyDown(app.m_hWnd, 'F');
    EXPECT_TRUE(app.m_nShowFPS);
    // This mark decides whether the release writes ShowFPS to the registry.
    EXPECT_TRUE(app.m_bShowFPSChanged);
    pt::SendKeyDown(app.m_hWnd, 'F');
    EXPECT_FALSE(app.m_nShowFPS);
    EXPECT_FALSE(Ended(app));
    // Without the maker's value the key is not bound and ends the screen saver.
    ReleaseApp();
    MakerValue("EnableShowFPS", "0");
    CLoadingProduct& plain = Running();
    pt::SendKeyDown(plain.m_hWnd, 'F');
    EXPECT_TRUE(Ended(plain));
    EXPECT_FALSE(plain.m_bShowFPSChanged);
}

TEST_F(InputTest, WidescreenKeySetsEveryCameraWhenAllowed) {
    struct Case {
        const char* display;
        float enableDraw;
        bool toggles;
    } cases[] = {
        {"1280x1024", 0.0f, true},
        {"1280x1024", 1.0f, false},  // the tuning panel is drawn
        {"5760x1440", 0.0f, false},  // ultra-wide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.display << " EnableDraw " << c.enableDraw);
        // Without emulation the ratio is then the display's own, 1280 / 1024 = 1.25, which the
        // second press must bring back.
        Setting("MonitorAspectRatio", "2: 0");
        CLoadingProduct& app = Started(c.display);
        ASSERT_EQ(app.Render(), S_OK);
        app.m_bDeviceObjectsInited = 1;
        *app.m_Tuning.GetValue(0.0f, "Tuning.EnableDraw") = c.enableDraw;
        app.m_pMainScene = new Scene(app.m_pd3dDevice);
        auto* first = new Camera("Camera01");
        auto* second = new Camera("Camera02");
        app.m_pMainScene->AddObject(first);
        app.m_pMainScene->AddObject(second);
        // The starting mode is read, not assumed; a case checks whether the key changed it.
        const bool before = app.m_bWidescreenEmulation;
        pt::SendKeyDown(app.m_hWnd, 'W');
        EXPECT_EQ(app.m_bWidescreenEmulation != before, c.toggles);
        EXPECT_EQ(bool(app.m_bWidescreenChanged), c.toggles);
        // Not handled, the key ends the screen saver like any other.
        EXPECT_EQ(Ended(app), !c.toggles);
        if (c.toggles) {
            // 16:10 as a number. Both cameras of the scene must take it, not just a current one.
            EXPECT_FLOAT_EQ(app.m_fAspectRatio, 1.6f);
            EXPECT_FLOAT_EQ(first->GetAspectRatio(), 1.6f);
            EXPECT_FLOAT_EQ(second->GetAspectRatio(), 1.6f);
            pt::SendKeyDown(app.m_hWnd, 'W');
            EXPECT_FLOAT_EQ(app.m_fAspectRatio, 1.25f);  // the monitor's own, from the setting
            EXPECT_FLOAT_EQ(second->GetAspectRatio(), 1.25f);
        }
        ReleaseApp();
    }
}

TEST_F(InputTest, MuteKeyMutesAndUnmutesTheSounds) {
    CLoadingProduct& app = Running();
    // The sound is not handed to the application, so muting must reach it through state that the
    // sound objects share.
    SoundObject sound;
    pt::SendKeyDown(app.m_hWnd, 'M');
    EXPECT_TRUE(sound.IsMuted());
    pt::SendKeyDown(app.m_hWnd, 'M');
    EXPECT_FALSE(sound.IsMuted());
    EXPECT_FALSE(Ended(app));
}

TEST_F(InputTest, ScreenshotKeyGoesThroughTheServiceAndSurvivesAFailure) {
    CLoadingProduct& app = Running();
    CountingTimer timer;
    // The application's own timer is kept and put back before the checks. CountingTimer is a
    // local, so the pointer must not stay in the application after the test.
    CTimer* global = app.m_pGlobalTimer;
    app.m_pGlobalTimer = &timer;
    TempDir pictures;
    Reporting().screenshotFolder = pictures.Path();
    pt::SendKeyDown(app.m_hWnd, 'P');
    // Makes the second press fail, while the first one went through.
    Reporting().failScreenshots = true;
    pt::SendKeyDown(app.m_hWnd, 'P');
    app.m_pGlobalTimer = global;
    EXPECT_EQ(Reporting().screenshotPrefixes, (std::vector<std::string>{"Pelagor", "Pelagor"}));
    EXPECT_EQ(Reporting().screenshots, (std::vector<std::string>{"", ""})) << "the picture folder's next name";
    // One pair for each press. A failure that skipped Resume would show as 2 against 1.
    EXPECT_EQ(timer.pauses, 2);
    EXPECT_EQ(timer.resumes, 2) << "the scene runs on after a failed screenshot";
    EXPECT_NE(NewLog().find("Screenshot failed: no screenshot today\n"), std::string::npos);
    EXPECT_FALSE(Ended(app));
}

TEST_F(InputTest, MonitorPowerMessageSilencesAndRestoresTheSounds) {
    Setting("SoundsVolumePercentage", "2: 70");
    CLoadingProduct& app = Running();
    SendMessageA(app.m_hWnd, WM_USER, 1, 0);
    // wParam 1 silences and 0 restores. The restoring call passes 100, not the stored 70.
    SendMessageA(app.m_hWnd, WM_USER, 0, 0);
    EXPECT_EQ(app.soundVolumes, (std::vector<int>{0, 100}));
    EXPECT_FALSE(Ended(app));
}

TEST_F(InputTest, ControlledCameraIsKnownByIdentityNotByName) {
    CLoadingProduct& app = Running();
    app.m_pMainScene = new Scene(app.m_pd3dDevice);
    // A pack's camera that happens to carry the steered camera's name takes no keys.
    auto* impostor = new Camera("ControlledCamera");
    app.m_pMainScene->AddObject(impostor);
    app.m_pMainScene->SetCurrentCamera(impostor);
    pt::SendKeyDown(app.m_hWnd, VK_LEFT);
    EXPECT_TRUE(Ended(app));
    // The steered camera keeps its keys.
    CControlledCamera* steered = CControlledCamera::GetInstance(impostor);
    app.m_pMainScene->SetCurrentCamera(steered);
    // Makes sure that the left arrow is one of the steered camera's keys; otherwise the check
    // below would say nothing about identity.
    ASSERT_TRUE(steered->UsesKey(VK_LEFT));
    pt::SendKeyDown(app.m_hWnd, VK_LEFT);
    EXPECT_FALSE(Ended(app));
    // The scene gets another current camera before the steered instance is dropped, so it is not
    // left pointing to it.
    app.m_pMainScene->SetCurrentCamera(impostor);
    CControlledCamera::SetInstance(nullptr);
}

TEST_F(InputTest, FocusLossLogsTheNewForegroundWindowAndEnds) {
    CLoadingProduct& app = Running();
    // The window must have the focus first in order to lose it.
    ASSERT_TRUE(SetForegroundWindow(app.m_hWnd));
    // "made" says that the other window exists, "done" lets its thread finish. Both are
    // manual-reset events and start unset.
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr), done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND other = nullptr;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Another program's window";
    ASSERT_TRUE(RegisterClassA(&windowClass));
    // The window belongs to a second thread, so the focus moves to a different thread as it would
    // to another program. The same thread has to destroy it, since DestroyWindow works only for
    // the thread that created the window.
    std::thread program([&] {
        other = CreateWindowExA(0, windowClass.lpszClassName, "Another program", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        SetEvent(made);
        WaitForSingleObject(done, INFINITE);
        DestroyWindow(other);
    });
    // The thread writes "other" before it sets the event, so the handle can be read after this
    // wait.
    WaitForSingleObject(made, INFINITE);
    EXPECT_TRUE(SetForegroundWindow(other));
    EXPECT_EQ(GetForegroundWindow(), other);
    // The activation messages are handled here; the WM_CLOSE they lead to stays queued for Ended.
    Pump();
    EXPECT_TRUE(Ended(app));
    EXPECT_NE(NewLog().find("WM_ACTIVATE received. New foreground window: Another program\n"), std::string::npos);
    // The order matters: the thread wakes, destroys its window and is joined, and only then are
    // the events it waited on closed and the window's class unregistered.
    SetEvent(done);
    program.join();
    CloseHandle(made);
    CloseHandle(done);
    UnregisterClassA(windowClass.lpszClassName, nullptr);
}

TEST_F(InputTest, WindowMessagesOfTheFullScreenWindow) {
    CLoadingProduct& app = Running();
    // Forced to full screen, the mode in which the system commands below are swallowed.
    app.m_bWindowed = 0;
    EXPECT_EQ(SendMessageA(app.m_hWnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(SendMessageA(app.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_TRUE(IsWindow(app.m_hWnd));
    Pump();
    EXPECT_FALSE(Ended(app)) << "the full-screen screen saver ignores the close command";
    // Gives the thread a cursor first, so that the null cursor found afterwards comes from the
    // handling of WM_SETCURSOR.
    SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
    EXPECT_EQ(SendMessageA(app.m_hWnd, WM_SETCURSOR, WPARAM(app.m_hWnd), 1), 1);
    EXPECT_EQ(GetCursor(), nullptr);
    // Activation of this program ends nothing.
    SendMessageA(app.m_hWnd, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_FALSE(Ended(app));
}

TEST_F(InputTest, TheCloseCommandEndsTheWindowedRun) {
    CLoadingProduct& app = Running();
    // The counterpart of the full-screen case: the message again returns 0, but this time the run
    // ends.
    app.m_bWindowed = 1;
    EXPECT_EQ(SendMessageA(app.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    Pump();
    EXPECT_TRUE(Ended(app));
}

TEST_F(InputTest, WallpaperLeavesKeysAndMouseAloneAndRunsTheTraysCommands) {
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Running("renderer.exe /w");
    ASSERT_TRUE(app.m_bWallpaperReady);
    Setting("DisableOnMouseActivate", "2: 0");
    // The application is already running, so the stored value has to be read again. With it,
    // movement would end a screen saver.
    app.ReadSettings();
    pt::SendKeyDown(app.m_hWnd, 'A');
    SendMessageA(app.m_hWnd, WM_LBUTTONDOWN, 0, At(1, 1));
    SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, At(1, 1));
    SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, At(9, 9));
    SendMessageA(app.m_hWnd, WM_ACTIVATEAPP, FALSE, 0);
    // The counters show that the handlers were not even called, which says more than that the run
    // went on.
    EXPECT_EQ(app.keyOrButtonCalls, 0);
    EXPECT_EQ(app.mouseMoveCalls, 0);
    EXPECT_FALSE(Ended(app));

    auto command = [&](int id) { return SendMessageA(app.m_hWnd, WM_COMMAND, WPARAM(id), 0); };
    // Ids that must be accepted without ending the wallpaper.
    for (int id : {0, 1005, 4242}) {
        EXPECT_EQ(command(id), 0);
        EXPECT_FALSE(Ended(app)) << id;
    }
    // Sounds and music in the wallpaper, switched and stored.
    app.m_Settings.Get("SoundsInWallpaper") = Node::Value(1);
    app.m_Settings.Get("MusicInWallpaper") = Node::Value(0);
    // The two switches start from opposite values, 1 and 0, so a command that flipped the wrong
    // one would be noticed.
    EXPECT_EQ(command(1008), 0);
    EXPECT_EQ(command(1009), 0);
    EXPECT_FALSE(app.IsSoundsInWallpaper());
    EXPECT_TRUE(app.IsMusicInWallpaper());
    std::string text;
    // The new value is in the registry right after the command, not first at the release.
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "SoundsInWallpaper", text, true);
    EXPECT_EQ(text, "2: 0");
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "MusicInWallpaper", text, true);
    EXPECT_EQ(text, "2: 1");
    // Run at log-on, and off again: the value stays, empty.
    const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    EXPECT_EQ(command(1006), 0);
    EXPECT_TRUE(app.m_bAutorun);
    ReadRegistryString(HKEY_CURRENT_USER, run, "QuorvaneAnimatedWallpaper", text, true);
    EXPECT_EQ(text, app.BuildAutorunCommand());
    EXPECT_EQ(command(1006), 0);
    EXPECT_FALSE(app.m_bAutorun);
    DWORD type = 0, size = 0;
    HKEY key = nullptr;
    // Opens the 64-bit view of the registry, so the query doesn't depend on the bitness of the
    // test program.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, run, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "QuorvaneAnimatedWallpaper", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // A value that exists but is empty must be read as off.
    app.ReadAutorunState();
    EXPECT_FALSE(app.m_bAutorun);
    // A command in other letters still counts.
    std::string shouted = app.BuildAutorunCommand();
    // toupper is defined for values of unsigned char, and a plain char may be negative, hence the
    // cast.
    for (char& c : shouted) c = char(toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, run, "QuorvaneAnimatedWallpaper", shouted, true), S_OK);
    app.ReadAutorunState();
    EXPECT_TRUE(app.m_bAutorun);

    EXPECT_EQ(command(1001), 0);
    EXPECT_TRUE(Ended(app));
}

// The desktop starts the wallpaper at log-on from the autostart entry of its Run value. An entry
// that cannot hold the program's path (a line break in it) is not written: the log says why, and
// "Run at Windows startup" shows off, now and when the state is read again.
TEST_F(InputTest, ARefusedAutostartEntryIsLoggedAndShownOff) {
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Running("renderer.exe /w");
    ASSERT_TRUE(app.m_bWallpaperReady);
    // Looks up the check mark of item 1006 in the menu of this icon. "missing" keeps an absent
    // item apart from an unchecked one.
    auto menuCheck = [&] {
        for (const pt::MenuItem& item : pt::StandingTrayMenu(app.m_TrayIcon.hWnd, app.m_TrayIcon.uID))
            if (item.id == 1006) return item.checked ? "checked" : "unchecked";
        return "missing";
    };
    const struct {
        const char* program;
        bool on;
        const char* logged;
    } cases[] = {
        {"C:\\Line\nBreak\\renderer.exe", false, "Autorun entry not written: its command holds a line break\n"},
        {"C:\\Plain\\renderer.exe", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // Replaces the program's path, from which the autostart command is built.
        pt::SetModuleFileName(c.program);
        // The length before the command, so that only text logged after it is searched; the first
        // case's line would otherwise still be found in the second.
        const size_t logged = GetMainLog()->GetText().size();
        // The command toggles, so each case starts from off and asks for on.
        app.m_bAutorun = 0;
        EXPECT_EQ(SendMessageA(app.m_hWnd, WM_COMMAND, 1006, 0), 0);
        const std::string log = GetMainLog()->GetText().substr(logged);
        EXPECT_EQ(app.m_bAutorun != 0, c.on);
        EXPECT_STREQ(menuCheck(), c.on ? "checked" : "unchecked");
        if (c.logged) EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else EXPECT_EQ(log.find("Autorun entry"), std::string::npos) << log;
        app.ReadAutorunState();
        EXPECT_EQ(app.m_bAutorun != 0, c.on);
    }
    // The replaced path outlives this test unless it is taken back.
    pt::SetModuleFileName("");
}

TEST_F(InputTest, CompositionChangeStopsTheWallpaperWithABalloon) {
    // The wallpaper on the desktop overlay, which runs with composition off; the user switches it
    // on again.
    pt::SetDesktopComposition(false);
    // Uses up the message about composition going off before the application exists, so that it
    // sees only the later change.
    Pump();
    CLoadingProduct& app = Running("renderer.exe /w");
    ASSERT_TRUE(app.m_bWallpaperReady);
    ASSERT_FALSE(app.m_bDesktopChild);
    Pump();
    EXPECT_TRUE(app.m_bDeviceObjectsInited);
    // Shown first, so that finding the window hidden afterwards means the stop hid it.
    ShowWindow(app.m_hWnd, SW_SHOWNA);
    pt::SetDesktopComposition(true);
    Pump();
    EXPECT_NE(NewLog().find("WM_DWMCOMPOSITIONCHANGED\n"), std::string::npos);
    EXPECT_FALSE(app.m_bDeviceObjectsInited);
    EXPECT_FALSE(IsWindowVisible(app.m_hWnd));
    // The wallpaper stops, but the program stays in the tray with its single icon, which carries
    // the balloon.
    const std::vector<NOTIFYICONDATAA> icons = pt::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_STREQ(icons[0].szInfo, "Wallpaper has been stopped.");
    EXPECT_STREQ(icons[0].szInfoTitle, "Pelagor 3D Animated Wallpaper");
    EXPECT_EQ(icons[0].uTimeout, 3000u);
    EXPECT_EQ(icons[0].dwInfoFlags, DWORD(NIIF_INFO));
    // The screen saver goes on: composition is no business of its.
    ReleaseApp();
    CLoadingProduct& saver = Running();
    pt::SetDesktopComposition(false);
    Pump();
    EXPECT_FALSE(Ended(saver));
    // The desktop's settings are shared by the tests, and composition was left off just above.
    pt::ResetDesktopSettings();
}

TEST_F(InputTest, ReloadMessageReadsTheSettingsAgainInEveryMode) {
    for (const char* commandLine : {"renderer.exe", "renderer.exe /w"}) {
        SCOPED_TRACE(commandLine);
        DesktopWorkerWindows desktop;
        Setting("GammaControl", "2: 50");
        CLoadingProduct& app = Running(commandLine);
        // Shows that the start read 50, so the 70 found later must come from the message.
        EXPECT_EQ(app.m_Settings.Get("GammaControl").AsInt(), 50);
        Setting("GammaControl", "2: 70");
        ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                      "QuorvaneAnimatedWallpaper", app.BuildAutorunCommand(), true),
                  S_OK);
        // RegisterWindowMessage gives the same id to every program of the session that asks for
        // this name, which lets another program send the message.
        SendMessageA(app.m_hWnd, RegisterWindowMessageA("QuorvaneReloadRegInfoMessage"), 0, 0);
        EXPECT_EQ(app.m_Settings.Get("GammaControl").AsInt(), 70);
        EXPECT_TRUE(app.m_bAutorun);
        EXPECT_FALSE(Ended(app));
        // Emptied before the next round, which must again start with autostart off for its check
        // to mean something.
        ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                      "QuorvaneAnimatedWallpaper", "", true),
                  S_OK);
        ReleaseApp();
    }
}

TEST_F(InputTest, CameraKeysAndTheTuningEditorWhenAProductCallsThem) {
    CLoadingProduct& app = Running();
    app.m_pMainScene = new Scene(app.m_pd3dDevice);
    auto* packCamera = new Camera("Camera01");
    app.m_pMainScene->AddObject(packCamera);
    // Called directly, as a product would call it. A key that is none of the camera keys is not
    // taken, nor is the release of F2.
    EXPECT_FALSE(app.OnCameraKey(app.m_hWnd, WM_KEYDOWN, 'C', 0));
    EXPECT_FALSE(app.OnCameraKey(app.m_hWnd, WM_KEYUP, VK_F2, 0));
    // F2 makes the steered camera the current one; F1 below goes back to the scene's own.
    EXPECT_TRUE(app.OnCameraKey(app.m_hWnd, WM_KEYDOWN, VK_F2, 0));
    EXPECT_EQ(app.m_pMainScene->GetCurrentCamera(), CControlledCamera::GetCurrentInstance());
    EXPECT_TRUE(app.OnCameraKey(app.m_hWnd, WM_KEYDOWN, VK_F1, 0));
    EXPECT_EQ(app.m_pMainScene->GetCurrentCamera(), packCamera);
    CControlledCamera::SetInstance(nullptr);

    // The editor takes input only while "EnableControl" is on, and then all of it.
    EXPECT_FALSE(app.ControlTuningEditor(app.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0));
    *app.m_Tuning.GetValue(0.0f, "EnableControl") = 1.0f;
    EXPECT_TRUE(app.ControlTuningEditor(app.m_hWnd, WM_CHAR, 'a', 0));
    EXPECT_TRUE(app.ControlTuningEditor(app.m_hWnd, WM_KEYDOWN, VK_DOWN, 0));
    EXPECT_FALSE(Ended(app));
    // Escape keeps the edits (the switch itself is one) in "values.txt" and ends.
    TempDir work;
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process. It is moved just for the Escape key, which
    // writes its file there, and put back at once, before the temporary folder goes away.
    std::filesystem::current_path(work.Path());
    EXPECT_TRUE(app.ControlTuningEditor(app.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0));
    std::filesystem::current_path(before);
    EXPECT_TRUE(Ended(app));
    EXPECT_TRUE(std::filesystem::exists(work.Path() + "/values.txt"));
}

}  // namespace
}  // namespace pelagor::test
