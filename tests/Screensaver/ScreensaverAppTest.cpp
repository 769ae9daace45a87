// The screen-saver application's construction and the interfaces it offers other subsystems.
#include <gtest/gtest.h>

#include "ScreensaverTestSupport.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// Both settings below are written and deleted under this key. It has to be the one the application
// reads, or each case would look like an absent value.
const char kMakerKey[] = "Software\\Quorvane";

// The "/W" row expects no wallpaper mode, so the case of that switch matters. The two switches are
// independent: each can be given alone or with the other.
TEST_F(ScreensaverTest, CommandLineSwitchesAndFrameNames) {
    struct Case {
        const char* commandLine;
        bool wallpaper, autorunStart;
    } cases[] = {
        {"renderer.exe /w", true, false},
        {"renderer.exe /W", false, false},
        {"renderer.exe /w /a", true, true},
        {"renderer.exe /a", false, true},
    };
    for (const Case& c : cases) {
        // Passing false builds the plain frame, which calls itself "Simple"; the default argument
        // used after the loop gives the product's names.
        CTestScreensaver app(c.commandLine, false);
        EXPECT_EQ(app.m_bWallpaperMode != 0, c.wallpaper) << c.commandLine;
        EXPECT_EQ(app.m_bAutorunStart != 0, c.autorunStart) << c.commandLine;
        EXPECT_EQ(app.m_fTargetFrameRate, c.wallpaper ? 25.0f : 100000.0f) << c.commandLine;
        // The autorun flags are set only while the entry is written.
        EXPECT_EQ(app.m_bAutorun, 0);
        EXPECT_EQ(app.m_dwCreationWidth, DWORD(GetSystemMetrics(SM_CXSCREEN)));
        EXPECT_EQ(app.m_dwCreationHeight, DWORD(GetSystemMetrics(SM_CYSCREEN)));
        EXPECT_EQ(app.GetAppName(), "Simple");
        EXPECT_EQ(app.m_strFullName, "Simple 3D Screensaver");
        EXPECT_EQ(app.GetProductId(), "simple");
    }
    CTestScreensaver product;
    EXPECT_EQ(product.GetAppName(), "Pelagor");
    EXPECT_EQ(product.m_strFullName, "Pelagor 3D Screensaver");
    EXPECT_EQ(product.GetProductId(), "pelagor");
}

TEST_F(ScreensaverTest, FrameRateKeyAndVerticalSyncFromTheMakerKey) {
    struct Case {
        const char* showFps;  // null: absent
        const char* commandLine;
        bool noFpsKey;
    } fpsCases[] = {
        {nullptr, "renderer.exe", true}, {"0", "renderer.exe", true}, {"1", "renderer.exe", false},
        {nullptr, "renderer.exe /w", true}, {"0", "renderer.exe /w", true}, {"1", "renderer.exe /w", true},
    };
    for (const Case& c : fpsCases) {
        // Deleting first keeps the previous row's text from standing in for an absent value. The
        // setting has to be in place before the application is constructed, since the flag is
        // checked straight after.
        DeleteRegistryValue(kMakerKey, "EnableShowFPS");
        if (c.showFps) WriteSetting(kMakerKey, "EnableShowFPS", c.showFps);
        CTestScreensaver app(c.commandLine);
        // Only "1" outside wallpaper mode leaves the key available; the wallpaper turns it off
        // whatever the setting says.
        EXPECT_EQ(app.m_bNoFPSKey != 0, c.noFpsKey) << (c.showFps ? c.showFps : "absent") << " " << c.commandLine;
    }
    struct VSync {
        const char* text;
        // Absent means on, but text that is no number counts as off, so "yes" gives 0 just as "0"
        // does.
        BYTE on;
    } vsyncCases[] = {{"0", 0}, {nullptr, 1}, {"yes", 0}, {"1", 1}};
    for (const VSync& v : vsyncCases)
        for (const char* commandLine : {"renderer.exe", "renderer.exe /w"}) {
            // Without this the "0" of the first row would still be there for the absent row, which
            // would then read 0 instead of 1.
            DeleteRegistryValue(kMakerKey, "EnableVSync");
            if (v.text) WriteSetting(kMakerKey, "EnableVSync", v.text);
            EXPECT_EQ(CTestScreensaver(commandLine).m_bVSync, v.on) << (v.text ? v.text : "absent");
        }
}

TEST_F(ScreensaverTest, VersionAndBuildHashFromTheProgramsResources) {
    EXPECT_EQ(CTestScreensaver("renderer.exe", false).GetVersionString(), "1.1");
    CTestScreensaver app;
    EXPECT_EQ(app.GetBuildHash(), "pelagor_10");
    // The product's version and the build number make the text the programs report.
    const std::string hash = app.GetBuildHash();
    // In "pelagor_10" the last underscore is at index 7, so the text from index 8 is "10", and
    // "1.1" becomes "1.1.10".
    EXPECT_EQ(app.GetVersionString() + "." + hash.substr(hash.rfind('_') + 1), "1.1.10");

    // Without version information the version keeps what it had: the frame's empty text, or the
    // product's own.
    pt::HideResource("#16", "#1");
    EXPECT_EQ(CTestScreensaver("renderer.exe", false).GetVersionString(), "");
    EXPECT_EQ(CTestScreensaver().GetVersionString(), "1.1");
    pt::ClearResources();
    pt::SetModuleFileName("C:\\Elsewhere\\renderer.exe");
    EXPECT_EQ(CTestScreensaver("renderer.exe", false).GetVersionString(), "");
    pt::SetModuleFileName("");

    pt::HideResource("#10", "BUILDHASH");
    // A missing hash resource gives an empty text, not a failure.
    EXPECT_EQ(CTestScreensaver().GetBuildHash(), "");
}

TEST_F(ScreensaverTest, DestructionClosesNoHandle) {
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {
        CTestScreensaver app;
        // The application only borrows the event. The inner scope ends its life before the handle
        // is tried again.
        app.m_hQuitEvent = quit;
    }
    // SetEvent fails on a closed handle, so success here shows the destructor left it open;
    // closing it stays with the test that created it.
    EXPECT_TRUE(SetEvent(quit));
    EXPECT_TRUE(CloseHandle(quit));
}

// Without full size each side is halved on its own and held to at least 1: 1024x512 becomes
// 512x256, and 2x1 becomes 1x1, though half of 1 would round down to 0.
TEST_F(ScreensaverTest, TextureSizesHalveOnlyWithoutFullSizeAndNeverReachZero) {
    CTestScreensaver& app = MakeApp();
    struct Case {
        int fullSize;
        UINT width, height, halfWidth, halfHeight;
    } cases[] = {
        {0, 1024, 512, 512, 256}, {0, 1, 1, 1, 1}, {0, 2, 1, 1, 1}, {1, 1024, 512, 1024, 512}, {1, 1, 1, 1, 1},
    };
    // Called through the interface, as a caller that knows nothing of the application would do it.
    Map::CTextureSizeModifier& modifier = app;
    for (const Case& c : cases) {
        app.m_bFullSizeTextures = c.fullSize;
        // ModifySize changes its arguments in place, so the row's values are copied first.
        UINT width = c.width, height = c.height;
        modifier.ModifySize("texture", width, height);
        EXPECT_EQ(width, c.halfWidth) << c.fullSize << " " << c.width << "x" << c.height;
        EXPECT_EQ(height, c.halfHeight) << c.fullSize << " " << c.width << "x" << c.height;
    }
}

TEST_F(ScreensaverTest, LoadingProgressRedrawsAndPumpsMessages) {
    CTestScreensaver& app = MakeApp();
    Scene::CLoadingProgressHandler& scene = app;
    SoundObject::CLoadingProgressHandler& sound = app;
    // Put in the queue beforehand, so that an empty queue afterwards shows the progress calls
    // pumped it.
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 7, 0, 0);
    scene.OnProgress(3, 10);
    sound.OnLoadingProgress(4, 10);
    // One call through each interface makes 2: the calls are counted, not the 3 and 4 they report.
    EXPECT_EQ(app.m_nLoadingDone, 2u);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));

    // The statement runs in a child process, so neither the exit with code 3 nor the posted close
    // reaches this test's own queue.
    EXPECT_EXIT(
        {
            PostThreadMessageA(GetCurrentThreadId(), WM_CLOSE, 0, 0);
            scene.OnProgress(1, 1);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            PostThreadMessageA(GetCurrentThreadId(), WM_CLOSE, 0, 0);
            sound.OnLoadingProgress(1, 1);
        },
        ::testing::ExitedWithCode(3), "");
    // The quit a signal or the session's end posts while no window is there yet ends the load too.
    EXPECT_EXIT(
        {
            PostQuitMessage(0);
            scene.OnProgress(1, 1);
        },
        ::testing::ExitedWithCode(3), "");
    // The same quit must also be noticed by the check made inside a long step, without a progress
    // call.
    EXPECT_EXIT(
        {
            PostQuitMessage(0);
            app.EndIfClosedWhileLoading();
        },
        ::testing::ExitedWithCode(3), "");

    // Inside a long step only a close ends the load; the rest waits in the queue for the next
    // pump, and a screen saver takes no tray command.
    PostMessageA(app.m_hWnd, WM_COMMAND, CScreensaverApp::kTrayExitCommand, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 7, 0, 0);
    // Has to return here: neither waiting message is a close, and both must still be found by the
    // two looks below.
    app.EndIfClosedWhileLoading();
    // PM_REMOVE also empties the queue for the case that follows.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 7, WM_USER + 7, PM_REMOVE));
    // The close stands behind another message, so the check has to find it without handling what
    // comes before it.
    EXPECT_EXIT(
        {
            PostThreadMessageA(GetCurrentThreadId(), WM_USER + 7, 0, 0);
            PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
            app.EndIfClosedWhileLoading();
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(ScreensaverTest, KeyBindingsKeepTheirRecordInOrder) {
    CTestScreensaver& app = MakeApp();
    int seen = 0;
    // The last argument is the value kept for the callback, which stores it in seen. That shows
    // the recorded value and the callable belong together.
    app.AddKeyBinding(VK_F1, 99, WM_KEYDOWN, "F1", "- Help", [&](int* v) { return (seen = *v) != 0; }, VK_F1);
    app.AddKeyBinding('W', 0, WM_KEYDOWN, "W", "- Widescreen emulation", [](int*) { return false; }, 'W');
    ASSERT_EQ(app.m_KeyBindings.size(), 2u);
    const CScreensaverApp::KeyBinding& help = app.m_KeyBindings[0];
    EXPECT_EQ(help.key, VK_F1);
    EXPECT_EQ(help.message, WM_KEYDOWN);
    EXPECT_EQ(help.keyName, "F1");
    EXPECT_EQ(help.helpText, "- Help");
    // The callback takes a pointer to a changeable int, and the record is const here, so it gets a
    // copy.
    int value = help.value;
    EXPECT_TRUE(help.callback(&value));
    EXPECT_EQ(seen, VK_F1);
    EXPECT_EQ(app.m_KeyBindings[1].keyName, "W");
}

}  // namespace
}  // namespace pelagor::test
