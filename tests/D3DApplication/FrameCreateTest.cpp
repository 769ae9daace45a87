// The frame's start-up: the testing switch, adapters and modes, monitors and their windows, the
// device's fall-back chain and the fatal errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FrameTestSupport.h"

namespace pelagor::test {
namespace {

using platform::VirtualDisplay;

// The top edge is 0 and the right edge is left plus width, so displays stand side by side when
// each left is the previous right: Display(1280, 1024, 1920) covers x from 1920 to 3200. Members
// not set here keep their defaults until a test changes them.
VirtualDisplay Display(UINT width, UINT height, LONG left, UINT refresh = 60) {
    VirtualDisplay d;
    d.width = width;
    d.height = height;
    d.refreshRate = refresh;
    d.area = {left, 0, left + LONG(width), LONG(height)};
    return d;
}

// The rectangle starts as zeros, so a failed call, as on a null window, compares as an empty
// rectangle and not as leftover stack data.
RECT WindowRect(HWND hwnd) {
    RECT r = {};
    GetWindowRect(hwnd, &r);
    return r;
}

// RECT has no comparison operator of its own, hence the comparison edge by edge.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The rows pin the parser's limits: the switch may stand first or between other arguments, needs
// all three numbers and is case-sensitive. 2147483647 is the largest int and is accepted; one
// more, or a number of twenty digits, turns the whole switch off and leaves all three values 0.
TEST_F(FrameTest, TestingSwitchIsReadAnywhereAndOnlyWhole) {
    struct Case {
        const char* commandLine;
        bool on;
        int count, first, next;
    } cases[] = {
        {"renderer.exe /s /TESTINGMODE=3,10,5 /x", true, 3, 10, 5},
        {"/TESTINGMODE=0,0,0", true, 0, 0, 0},
        {"renderer.exe /TESTINGMODE=3,10", false, 0, 0, 0},
        {"renderer.exe /testingmode=3,10,5", false, 0, 0, 0},
        {"renderer.exe /TESTINGMODE=2147483647,1,1", true, 2147483647, 1, 1},
        {"renderer.exe /TESTINGMODE=2147483648,1,1", false, 0, 0, 0},
        {"renderer.exe /TESTINGMODE=1,99999999999999999999,1", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The timer mode is global and outlives the app object. Without this reset the third row,
        // which expects it off, would still see the 1 set by the second.
        SetDebugTimerMode(0);
        CTestProduct app(c.commandLine);
        EXPECT_EQ(app.m_bTestingMode != 0, c.on) << c.commandLine;
        EXPECT_EQ(IsDebugTimerMode() == 1, c.on) << c.commandLine;
        EXPECT_EQ(app.m_nScreenshotCount, c.count) << c.commandLine;
        EXPECT_EQ(app.m_nFirstScreenshotDelay, c.first) << c.commandLine;
        EXPECT_EQ(app.m_nScreenshotDelay, c.next) << c.commandLine;
    }
    // The message quotes the refused switch without the program name before it, so the text tested
    // here starts at the slash.
    EXPECT_NE(NewLog().find("Testing mode ignored: a number in \"/TESTINGMODE=2147483648,1,1\" is too large\n"),
              std::string::npos);
}

TEST_F(FrameTest, ManagerEventsAreOpenedOnlyWhenTheyExist) {
    // The event has to exist before MakeApp, because the handles are checked right after it with
    // no other call between. The other three events are not created, so their handles must stay
    // null: the app opens events and does not create them.
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event stop timer");
    CTestProduct& app = MakeApp();
    EXPECT_NE(app.m_hMonitorPowerTimerStopEvent, nullptr);
    EXPECT_EQ(app.m_hMonitorPowerTimerStartEvent, nullptr);
    EXPECT_EQ(app.m_hMonitorPowerTimerRestartEvent, nullptr);
    EXPECT_EQ(app.m_hMonitorPowerOffEvent, nullptr);
    CloseHandle(stop);
}

TEST_F(FrameTest, AdaptersListSortedModesOfAtLeast640x480) {
    // Two displays make two adapters. The second has a 16-bit desktop, which the last check uses
    // to look up a 16-bit mode on adapter 1.
    platform::testing::SetDisplays("1024x768;1920x1080x16");
    CTestProduct& app = MakeApp();
    // EnumerateAdapters is called here without Create, so the test has to supply the Direct3D
    // object itself.
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    ASSERT_EQ(app.m_dwNumAdapters, 2u);
    EXPECT_TRUE(app.m_bWindowed);
    for (DWORD a = 0; a < app.m_dwNumAdapters; ++a) {
        const D3DDeviceInfo& device = app.m_Adapters[a].devices[0];
        EXPECT_STREQ(device.strDesc, "HAL");
        ASSERT_GT(device.dwNumModes, 0u);
        for (DWORD m = 0; m < device.dwNumModes; ++m) {
            const D3DModeInfo& mode = device.modes[m];
            EXPECT_GE(mode.Width, 640u);
            EXPECT_GE(mode.Height, 480u);
            EXPECT_EQ(mode.dwBehavior, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
            EXPECT_EQ(mode.DepthStencilFormat, D3DFMT_D24X8);  // D32 does not match a back buffer
            // The first mode has no predecessor to compare with.
            if (m == 0) continue;
            const D3DModeInfo& prev = device.modes[m - 1];
            // Modes rise by width, then by height, and within one size the format value falls:
            // D3DFMT_R5G6B5 is 23 and D3DFMT_X8R8G8B8 is 22, so the 16-bit format comes first. The
            // comparison is strict, so a mode listed twice fails as well.
            const bool ordered = prev.Width < mode.Width ||
                                 (prev.Width == mode.Width && (prev.Height < mode.Height ||
                                                               (prev.Height == mode.Height && prev.Format > mode.Format)));
            EXPECT_TRUE(ordered) << "adapter " << a << " mode " << m;
        }
    }
    // 640x480 is offered in both formats, the 16-bit one first; the desktop mode is current.
    const D3DDeviceInfo& first = app.m_Adapters[0].devices[0];
    EXPECT_EQ(first.modes[0].Format, D3DFMT_R5G6B5);
    EXPECT_EQ(first.modes[1].Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(first.modes[1].Width, 640u);
    const D3DModeInfo& current = first.modes[first.dwCurrentMode];
    EXPECT_EQ(current.Width, 1024u);
    EXPECT_EQ(current.Format, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(first.bCanDoWindowed);
    // The largest size closes the list with its two formats, 16-bit before 32-bit. The 32-bit one
    // is at dwNumModes - 1, so the 16-bit one is at dwNumModes - 2.
    EXPECT_EQ(app.FindModeIndex(1, 1920, 1080, D3DFMT_R5G6B5), app.m_Adapters[1].devices[0].dwNumModes - 2);
}

TEST_F(FrameTest, DepthFormatFollowsTheMinimumBitsAndRefusals) {
    CTestProduct& app = MakeApp();
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DFORMAT depth = D3DFMT_UNKNOWN;
    // The minimum is a lower bound and no exact wish: asking for 1 bit gives D24S8 with its 8
    // stencil bits.
    app.m_dwMinStencilBits = 1;
    ASSERT_TRUE(app.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &depth));
    EXPECT_EQ(depth, D3DFMT_D24S8);
    // With D24S8 refused, the search has to go on to a later candidate. D24X4S4 has 4 stencil
    // bits, still enough for a minimum of 1.
    platform::testing::RefuseFormat(D3DFMT_D24S8);
    ASSERT_TRUE(app.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &depth));
    EXPECT_EQ(depth, D3DFMT_D24X4S4);
    // Now the 4 bits of D24X4S4 are too few and D24S8 is still refused, so no format is left and
    // the search reports failure.
    app.m_dwMinStencilBits = 8;
    EXPECT_FALSE(app.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &depth));
}

TEST_F(FrameTest, LowPixelShaderAdaptersAreNotListedAndTheProcessEnds) {
    // A fresh copy of the program runs the start: the window mailbox's reader thread runs here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The adapters report pixel shader 1.4, which fails the minimum set on the app below, so none
    // of them is listed.
    platform::testing::SetShaderVersions(D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4));
    CTestProduct& app = MakeApp();
    app.m_nMinPixelShaderVersion = 20;
    // The message is matched against the child's error output. The exit code is 0 although the
    // start failed.
    EXPECT_EXIT(app.Create(nullptr), ::testing::ExitedWithCode(0),
                "No hardware-accelerated Direct3D devices were found.\nPlease refer to ");
    // EXPECT_EXIT ran Create in a child process, so nothing it did is visible here. The second
    // half calls the enumeration in this process to see the error code that lies behind the exit.
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    EXPECT_EQ(app.EnumerateAdapters(), HRESULT(D3DAPPERR_NOCOMPATIBLEDEVICES));
    // The pointer is cleared after the release so that no later clean-up can release the object a
    // second time.
    app.m_pD3D->Release();
    app.m_pD3D = nullptr;
}

// Each layout is a complete start. Monitor 0 gets the main window, which is windowed, of the
// creation size and not topmost; each further monitor gets a visible topmost window that covers
// its whole area.
TEST_F(FrameTest, WindowsPerMonitorForOneTwoAndThreeMonitors) {
    const std::vector<std::vector<VirtualDisplay>> layouts = {
        {Display(1920, 1080, 0)},
        {Display(1920, 1080, 0), Display(1280, 1024, 1920, 75)},
        {Display(1920, 1080, 0), Display(1280, 1024, 1920), Display(1024, 768, 3200)},
    };
    for (const auto& layout : layouts) {
        platform::testing::SetDisplays(layout);
        CTestProduct& app = MakeApp();
        ASSERT_EQ(app.Create(nullptr), S_OK);
        ASSERT_EQ(app.m_dwNumMonitors, layout.size());
        // The main window: a windowed start of the creation size at the monitor's corner.
        EXPECT_EQ(app.m_hWnd, app.m_Monitors[0].hWnd);
        EXPECT_TRUE(SameRect(WindowRect(app.m_hWnd), RECT{0, 0, 400, 300}));
        EXPECT_EQ(GetWindowLongA(app.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        // The loop starts at 1 because monitor 0 shares the main window, checked above with other
        // expectations.
        for (size_t i = 1; i < layout.size(); ++i) {
            const D3DMonitorInfo& m = app.m_Monitors[i];
            ASSERT_NE(m.hWnd, nullptr);
            EXPECT_EQ(m.nAdapterOrdinal, int(i));
            EXPECT_TRUE(SameRect(WindowRect(m.hWnd), layout[i].area)) << i;
            EXPECT_NE(GetWindowLongA(m.hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
            EXPECT_TRUE(IsWindowVisible(m.hWnd));
        }
        EXPECT_TRUE(app.m_bActive);
        EXPECT_TRUE(app.m_bDeviceObjectsInited);
        // One-time set-up runs once per start, not once per monitor, so the expected count is 1 in
        // all three layouts.
        EXPECT_EQ(app.oneTimeInits, 1);
        EXPECT_EQ(Reporting().analyticsStarted, 1);
        // The test framework calls SetUp before the body and TearDown after it. Calling them here
        // in reverse order gives the next layout a new fixture and leaves the pair balanced at the
        // end. The app reference must not be used after this point.
        TearDown();
        SetUp();
    }
}

TEST_F(FrameTest, MonitorListSkipsMirrorsDetachedDevicesAndATenth) {
    std::vector<VirtualDisplay> displays;
    // The displays have indices 0 to 10 and left edges 800 apart, so a monitor's left edge tells
    // which display it came from. Taking out the mirror (1) and the detached one (2) leaves 11 - 2
    // = 9 monitors.
    for (LONG i = 0; i < 11; ++i) displays.push_back(Display(800, 600, i * 800));
    displays[1].mirroring = true;
    displays[2].attachedToDesktop = false;
    platform::testing::SetDisplays(displays);
    CTestProduct& app = MakeApp();
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    app.EnumerateMonitors();
    ASSERT_EQ(app.m_dwNumMonitors, 9u);
    // Displays 0, 3, 4, ... 10 are monitors; adapter ordinals skip the two without an adapter.
    EXPECT_EQ(app.m_Monitors[1].rcDesktop.left, 3 * 800);
    // From monitor 1 on, the display index is the monitor index plus 2: monitor 1 is display 3 and
    // monitor 8 is display 10. The adapter ordinal follows the shortened list, so it is 1 here and
    // not 3.
    EXPECT_EQ(app.m_Monitors[1].nAdapterOrdinal, 1);
    EXPECT_EQ(app.m_Monitors[8].rcDesktop.left, 10 * 800);
    EXPECT_NE(app.m_Monitors[0].hMonitor, nullptr);
    // The log holds the edges in desktop coordinates: display 3 runs from 3 * 800 = 2400 to 3200.
    EXPECT_NE(NewLog().find("Monitor 1 found. l: 2400 r: 3200 t: 0 b: 600 60 Hz\n"), std::string::npos);
}

TEST_F(FrameTest, TargetFrameRateFollowsTheRefreshRate) {
    // Each pair is a refresh rate and the frame rate expected for it. 25 divides 50 and 75, and 30
    // divides 60; 144 is a multiple of neither and is expected to give 30.
    const UINT rates[][2] = {{50, 25}, {60, 30}, {75, 25}, {144, 30}};
    for (const auto& r : rates) {
        platform::testing::SetDisplays({Display(1280, 720, 0, r[0])});
        CTestProduct& app = MakeApp();
        ASSERT_EQ(app.Create(nullptr), S_OK);
        EXPECT_EQ(app.m_fTargetFrameRate, float(r[1])) << r[0];
        EXPECT_EQ(app.m_fRefreshRate, float(r[0]));
        TearDown();
        SetUp();
    }
}

TEST_F(FrameTest, WallpaperWindowIsAChildOfTheDesktopWorker) {
    // The second display lies left of the primary one, so the virtual screen begins at x = -1280.
    // Seen from there, the primary display runs from 1280 to 3200, the rectangle expected for the
    // wallpaper window.
    platform::testing::SetDisplays({Display(1920, 1080, 0), Display(1280, 1024, -1280)});
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    for (const char* name : {"Progman", "WorkerW", "SHELLDLL_DefView"}) {
        wc.lpszClassName = name;
        RegisterClassA(&wc);
    }
    // Newest first: the worker after the one that holds the icon view is the one behind it.
    HWND progman = CreateWindowExA(0, "Progman", "Program Manager", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // This worker is made before the one with the icons, so it comes after it in a newest-first
    // walk. Swapping the two creations would change which window is found.
    HWND behind = CreateWindowExA(0, "WorkerW", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND icons = CreateWindowExA(0, "WorkerW", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExA(0, "SHELLDLL_DefView", "", WS_CHILD, 0, 0, 10, 10, icons, nullptr, nullptr, nullptr);
    // The Windows build decides how the wallpaper window is attached: 19045 takes the worker
    // window, 26100 in the second half takes Progman.
    platform::testing::SetWindowsVersion(10, 0, 19045);

    CTestProduct& app = MakeApp();
    // Create chooses the kind of window from this flag, so it has to be set before the call.
    app.m_bWallpaperMode = 1;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_TRUE(app.m_bDesktopChild);
    EXPECT_FALSE(app.m_bLayeredDesktop);
    // Wallpaper mode covers the primary monitor alone, even with two displays attached. The second
    // monitor stays in the list, but without a window.
    EXPECT_FALSE(app.m_bMultiMonitor);
    EXPECT_TRUE(app.m_bWallpaperReady);
    EXPECT_EQ(GetParent(app.m_hWnd), behind);
    EXPECT_NE(GetWindowLongA(app.m_hWnd, GWL_STYLE) & WS_CHILD, 0);
    // Relative to the virtual screen's corner, which the left monitor moves.
    EXPECT_TRUE(SameRect(WindowRect(app.m_hWnd), RECT{1280, 0, 3200, 1080}));
    EXPECT_EQ(app.m_Monitors[1].hWnd, nullptr);

    // On newer builds Progman itself holds a layered window.
    TearDown();
    // The shell windows belong to the test and not to the fixture, so they live on through this
    // restart and progman can still be the expected parent below.
    SetUp();
    platform::testing::SetDisplays({Display(1920, 1080, 0)});
    platform::testing::SetWindowsVersion(10, 0, 26100);
    CTestProduct& layered = MakeApp();
    layered.m_bWallpaperMode = 1;
    ASSERT_EQ(layered.Create(nullptr), S_OK);
    EXPECT_TRUE(layered.m_bLayeredDesktop);
    EXPECT_EQ(GetParent(layered.m_hWnd), progman);
    EXPECT_NE(GetWindowLongA(layered.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    // Destroying a window destroys its children too, so the icon view goes with its worker and
    // needs no entry here.
    for (HWND w : {progman, behind, icons}) DestroyWindow(w);
}

TEST_F(FrameTest, FatalErrorsShowTheirMessageAndCloseTheWindow) {
    struct Case {
        HRESULT code;
        const char* start;
        bool translated;
    } cases[] = {
        {E_OUTOFMEMORY, "[Not enough memory.]", true},
        {HRESULT(D3DAPPERR_NODIRECT3D), "Could not initialize Direct3D. You may\nwant to check", false},
        {HRESULT(D3DAPPERR_NOHARDWAREDEVICE), "[No hardware-accelerated Direct3D devices were found.\nPlease refer to ]http", true},
        {HRESULT(D3DAPPERR_WALLPAPERFAILED), "[Could not initialize wallpaper mode. Please write us at ]support@", true},
        {HRESULT(D3DAPPERR_RESETFAILED), "Could not reset the Direct3D device.", false},
        {D3DERR_OUTOFVIDEOMEMORY, "[Not enough video memory for selected mode.]", true},
        {E_FAIL, "Generic application error. Enable\ndebug output for detailed information.", false},
    };
    CTestProduct& app = MakeApp();
    // With translation on, the expected texts have brackets around the translated parts. They show
    // that an address after a message stays outside the translated text.
    app.translate = true;
    // A successful start comes first because the error report has to find a window to close.
    ASSERT_EQ(app.Create(nullptr), S_OK);
    for (const Case& c : cases) {
        // This empties the record of message boxes, so the count of 1 below belongs to the current
        // row.
        platform::testing::ResetShell();
        // The previous row's report has cleared this flag. Setting it again makes the check below
        // prove that this report clears it too.
        app.m_bDeviceObjectsInited = 1;
        EXPECT_EQ(app.ReportFatalError(c.code), c.code);
        const auto calls = platform::testing::MessageBoxCalls();
        ASSERT_EQ(calls.size(), 1u);
        // A reverse search limited to position 0 is a prefix test: it returns 0 when the text
        // begins with the expected words.
        EXPECT_EQ(calls[0].text.rfind(c.start, 0), 0u) << calls[0].text;
        EXPECT_NE(calls[0].text.find("\n\n[This screensaver will now exit.]"), std::string::npos);
        EXPECT_EQ(calls[0].caption, "D3D9 Application");
        EXPECT_EQ(calls[0].type, UINT(MB_ICONERROR));
        EXPECT_FALSE(app.m_bDeviceObjectsInited);
        MSG msg;
        // The close request is posted, not carried out, so one window serves all rows. Taking it
        // off the queue keeps it from satisfying the check of the next row.
        ASSERT_TRUE(PeekMessageA(&msg, app.m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    }
}

TEST_F(FrameTest, FailedStartsEndTheProcessWithExitCodeZero) {
    // A fresh copy of the program runs the start: the window mailbox's reader thread runs here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CTestProduct& app = MakeApp();
    // No attempt at a device may succeed here; otherwise Create would return and the child would
    // not exit.
    platform::testing::FailCall(platform::testing::D3DCall::CreateDevice, D3DERR_OUTOFVIDEOMEMORY, -1);
    EXPECT_EXIT(app.Create(nullptr), ::testing::ExitedWithCode(0), "Not enough video memory for selected mode.");
    // The set failure is lifted so that the next start gets past device creation and ends at the
    // one-time set-up instead.
    platform::testing::ResetDirect3D();
    app.oneTimeInitResult = E_FAIL;
    EXPECT_EXIT(app.Create(nullptr), ::testing::ExitedWithCode(0), "");
}

TEST_F(FrameTest, DeviceFallBackChainLogsEachStep) {
    CTestProduct& app = MakeApp();
    // The chain needs something to change at each step: a full-screen start that can become
    // windowed, and vertical sync off so that the first retry can ask for D3DPRESENT_INTERVAL_ONE.
    app.fullScreen = true;
    app.m_bVSync = 0;
    // Three failures use up the first attempt, the retry with another interval and the windowed
    // retry. The fourth attempt, 640x480x16, is the first that can succeed.
    platform::testing::FailCall(platform::testing::D3DCall::CreateDevice, D3DERR_NOTAVAILABLE, 3);
    ASSERT_EQ(app.Create(nullptr), S_OK);
    const std::string log = NewLog();
    const char* steps[] = {
        "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n",
        "       Trying to create device with D3DPRESENT_INTERVAL_ONE\n",
        "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n",
        "       Trying to create device in windowed mode\n",
        "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n",
        "       Trying to create device in 640x480x16 mode\n",
        "Using device: HAL (hw vp): Pelagor Reference Adapter\n",
    };
    size_t at = 0;
    for (const char* step : steps) {
        // Each search starts just past the beginning of the previous hit. The error line occurs
        // three times in the list, so it must occur three times in the log, in the right places
        // between the other steps.
        at = log.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n" << log;
        ++at;
    }
    // The last step keeps the windowed setting of the step before it, although its log line speaks
    // of a mode.
    EXPECT_TRUE(app.m_PresentParams.Windowed);
    EXPECT_EQ(app.m_PresentParams.BackBufferWidth, 640u);
    EXPECT_EQ(app.m_PresentParams.BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(app.m_PresentParams.SwapEffect, D3DSWAPEFFECT_COPY);
    const D3DDeviceInfo& device = app.m_Adapters[0].devices[0];
    // The fall-back must also move the current mode index, so that the mode list agrees with the
    // device that was made.
    EXPECT_EQ(device.modes[device.dwCurrentMode].Width, 640u);
    EXPECT_EQ(device.modes[device.dwCurrentMode].Format, D3DFMT_R5G6B5);
}

TEST_F(FrameTest, DeviceLostDuringCreationSkipsTheFallBacks) {
    CTestProduct& app = MakeApp();
    // One failure is enough to catch a retry: a second attempt would succeed, and the call below
    // would return success instead of D3DERR_DEVICELOST.
    platform::testing::FailCall(platform::testing::D3DCall::CreateDevice, D3DERR_DEVICELOST, 1);
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    EXPECT_EQ(app.CreateD3DDevice(), D3DERR_DEVICELOST);
    const std::string log = NewLog();
    EXPECT_EQ(log.find("Trying to create device"), std::string::npos);
    EXPECT_NE(log.find("Can't CreateDevice: D3DERR_DEVICELOST!\n"), std::string::npos);
    app.m_pD3D->Release();
    app.m_pD3D = nullptr;
}

TEST_F(FrameTest, MultiHeadFallsBackToAdditionalSwapChainsAndReleasesThemOnFailure) {
    platform::testing::SetDisplays({Display(1920, 1080, 0), Display(1280, 1024, 1920), Display(1024, 768, 3200)});
    platform::testing::SetAdapterGroup(true);
    {
        CTestProduct& app = MakeApp();
        app.fullScreen = true;
        app.m_bMultiHead = 1;
        // The one failure hits the device for the whole adapter group. The next attempt makes a
        // windowed device for the first monitor and adds a swap chain for each of the other two.
        platform::testing::FailCall(platform::testing::D3DCall::CreateDevice, D3DERR_NOTAVAILABLE, 1);
        ASSERT_EQ(app.Create(nullptr), S_OK);
        EXPECT_NE(NewLog().find("ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n"), std::string::npos);
        EXPECT_TRUE(app.m_bMultiHead);
        EXPECT_TRUE(app.m_bWindowed);
        EXPECT_EQ(app.m_nAdditionalSwapChains, 2);
        D3DPRESENT_PARAMETERS p = {};
        // The additional chains start with the second monitor, so index 1 is the third one, 1024
        // pixels wide.
        app.m_pAdditionalSwapChains[1]->GetPresentParameters(&p);
        EXPECT_EQ(p.BackBufferWidth, 1024u);
        EXPECT_TRUE(p.Windowed);
    }
    TearDown();
    SetUp();
    // The second additional swap chain does not fit the video memory: the first one must not
    // outlive the attempt (the sanitizers would report it).
    platform::testing::SetDisplays({Display(1024, 768, 0), Display(1920, 1080, 1024), Display(1920, 1200, 2944)});
    platform::testing::SetAdapterGroup(true);
    // The limit is 20,971,520 bytes. At full monitor size and 4 bytes a pixel the three back
    // buffers would take 3,145,728 + 8,294,400 + 9,216,000 = 20,656,128 bytes, which leaves too
    // little for a depth buffer as well.
    platform::testing::LimitVideoMemory(20u << 20);
    CTestProduct& app = MakeApp();
    app.fullScreen = true;
    app.m_bMultiHead = 1;
    platform::testing::FailCall(platform::testing::D3DCall::CreateDevice, D3DERR_NOTAVAILABLE, 1);
    // Running out of memory for the additional chains does not end the start; Create still
    // succeeds, without them.
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_NE(NewLog().find("ERROR: Failed to create additional swap chain\n"), std::string::npos);
    // Count and pointer have to be cleared together, or a later clean-up could touch a chain that
    // is already released.
    EXPECT_EQ(app.m_nAdditionalSwapChains, 0);
    EXPECT_EQ(app.m_pAdditionalSwapChains[0], nullptr);
}

TEST_F(FrameTest, AdapterGroupDeviceGetsOneSwapChainPerHead) {
    platform::testing::SetDisplays({Display(1920, 1080, 0), Display(1024, 768, 1920)});
    platform::testing::SetAdapterGroup(true);
    CTestProduct& app = MakeApp();
    app.fullScreen = true;
    app.m_bMultiHead = 1;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // The group device succeeds at once here, so both chains belong to the device itself and none
    // is an additional one.
    EXPECT_EQ(app.m_pd3dDevice->GetNumberOfSwapChains(), 2u);
    EXPECT_FALSE(app.m_bVSync);
    EXPECT_FALSE(app.m_PresentParams.EnableAutoDepthStencil);
    IDirect3DSurface9* depth = nullptr;
    // Without the automatic depth buffer the frame has to make and set its own. The call fails
    // when none is set, and on success it adds a reference, which the next line gives back.
    ASSERT_EQ(app.m_pd3dDevice->GetDepthStencilSurface(&depth), D3D_OK);
    depth->Release();
    EXPECT_NE(NewLog().find("Using device: HAL (hw vp)"), std::string::npos);
}

// Once the device is up, and before the product's one-time set-up, the input devices get the main
// window, once, however many monitors have windows.
TEST_F(FrameTest, DeviceSetUpHandsTheMainWindowToInputOnce) {
    platform::testing::SetDisplays({Display(1920, 1080, 0), Display(1024, 768, 1920)});
    CTestProduct& app = MakeApp();
    app.fullScreen = true;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(app.m_dwNumMonitors, 2u);
    // The second monitor must have a window of its own, or a single entry in the input list would
    // prove nothing.
    ASSERT_NE(app.m_Monitors[1].hWnd, app.m_hWnd);
    EXPECT_EQ(app.inputWindows, std::vector<HWND>{app.m_hWnd});
    EXPECT_EQ(app.oneTimeInitsBeforeInput, 0);
    // This count shows that the one-time set-up did run, so the 0 above speaks for the order and
    // not for a missing call.
    EXPECT_EQ(app.oneTimeInits, 1);
}

// The frame's fatal "Error in" paths hand over to the crash hook; the out-of-memory path reports
// to the user instead.
TEST_F(FrameTest, FatalStartErrorsCallTheCrashHook) {
    // A fresh copy of the program runs the start: the window mailbox's reader thread runs here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The hook is set inside the statement of the death test, so it is in place in the child
    // process alone.
    auto crashWith = [](CTestProduct& app) {
        CrashHook = [] {
            fprintf(stderr, "crash hook\n");
            // Exit code 1 tells the hook's exit from the frame's own, which uses 0.
            ExitProcess(1);
        };
        app.Create(nullptr);
    };
    CTestProduct& app = MakeApp();
    app.graphicsQualityResult = E_FAIL;
    EXPECT_EXIT(crashWith(app), ::testing::ExitedWithCode(1), "crash hook");
    // Each failure is taken back before the next is set, so that each child meets a single cause.
    app.graphicsQualityResult = S_OK;
    app.oneTimeInitResult = E_FAIL;
    EXPECT_EXIT(crashWith(app), ::testing::ExitedWithCode(1), "crash hook");
    app.oneTimeInitResult = S_OK;
    platform::testing::FailCall(platform::testing::D3DCall::CreateDevice, D3DERR_OUTOFVIDEOMEMORY, -1);
    // This path must end with the frame's own exit code 0 and leave no trace of the hook in the
    // error output.
    EXPECT_EXIT(crashWith(app), ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("crash hook")));
}

}  // namespace
}  // namespace pelagor::test
