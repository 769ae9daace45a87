// Power management of the frame: the monitor-off and suspend countdowns, the monitor state the
// system reports, and the base window procedure.
#include <gtest/gtest.h>

#include <algorithm>

#include "D3DApplication/FramePowerClock.h"
#include "FrameTestSupport.h"
#include "Graphics/DXUtilState.h"
#include "Utils/ProcessWideTesting.h"
#include "platform/WindowMessages.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// Records what the frame sends and reports without changing how it handles messages, so the tests
// can check both the values and their order.
class CPowerProduct : public CTestProduct {
public:
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        // The message is noted before the base procedure runs. In the tests wParam is 1 when the
        // monitors go off and 0 when they come back.
        if (msg == WM_USER) userMessages.push_back(int(wParam));
        return CD3DApplication::WindowProc(hwnd, msg, wParam, lParam);
    }
    void OnMonitorPowerChanged(bool on) override { powerChanges.push_back(on); }
    std::vector<int> userMessages;
    std::vector<bool> powerChanges;
};

class FramePowerTest : public FrameTest {
protected:
    // The power clock and the stopwatch state are process-wide and would carry over from one test
    // to the next. With the fake clock, time moves when a test calls AdvanceClock.
    void SetUp() override {
        FrameTest::SetUp();
        ResetProcessWide<FramePowerClock>();
        ResetProcessWide<AppStopwatchState>();
        pt::ResetPower();
        pt::UseFakeClock(true);
    }
    // The order matters: the device goes before the Direct3D object that made it, and both before
    // the window. Each step checks for null, because a test may stop early or give up its window
    // itself.
    void TearDown() override {
        if (m_power) {
            if (m_power->m_pd3dDevice) m_power->Cleanup();
            if (m_power->m_pD3D) m_power->m_pD3D->Release();
            m_power->m_pD3D = nullptr;
            if (m_power->m_hWnd) DestroyWindow(m_power->m_hWnd);
            m_power.reset();
        }
        pt::UseFakeClock(false);
        pt::ResetPower();
        FrameTest::TearDown();
    }
    // Wallpaper mode: the screen-saver window, then the wallpaper power set-up on it.
    CPowerProduct& Create(const pt::PowerDescription& power, bool wallpaper = false) {
        pt::SetPower(power);
        m_power = std::make_unique<CPowerProduct>();
        // ASSERT_EQ needs a function that returns void; this one returns a reference, so a failed
        // start is noted and the test goes on.
        EXPECT_EQ(m_power->Create(nullptr), S_OK);
        if (wallpaper) {
            m_power->m_bWallpaperMode = 1;
            // The start has marked the screen saver as running, which would keep the wallpaper
            // from presenting. The mark is taken away before the power set-up runs again for
            // wallpaper mode.
            SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
            m_power->SetUpPowerManagement();
        }
        return *m_power;
    }
    // A null window handle takes the messages of all windows of this thread, until the queue is
    // empty.
    void Dispatch() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    // Timeouts are in seconds, for mains power first and then for battery; the battery pair is 0
    // unless given.
    static pt::PowerDescription Policy(ULONG videoAc, ULONG idleAc, ULONG videoDc = 0, ULONG idleDc = 0) {
        pt::PowerDescription p;
        p.user.VideoTimeoutAc = videoAc;
        p.user.IdleTimeoutAc = idleAc;
        p.user.VideoTimeoutDc = videoDc;
        p.user.IdleTimeoutDc = idleDc;
        return p;
    }
    std::unique_ptr<CPowerProduct> m_power;
};

TEST_F(FramePowerTest, MonitorsGoOffAfterTheTimeoutLessIdleTimeAndInputWakesThem) {
    CPowerProduct& app = Create(Policy(600, 0));
    app.m_fIdleTime = 590;
    // Create has already run the set-up with its own idle time. The second run takes the 590
    // seconds into account: 600 - 590 leaves 10.
    app.SetUpPowerManagement();
    EXPECT_FLOAT_EQ(app.m_fMonitorPowerOffCountdown, 10.0f);
    EXPECT_TRUE(pt::ScreenSaverRunning());
    // 9 of the 10 seconds pass, so the monitors stay on. The 2 seconds below bring the total to 11
    // and the countdown runs out.
    pt::AdvanceClock(9.0);
    app.MonitorPowerCountdown();
    EXPECT_FALSE(app.m_bMonitorsPoweredOff);
    pt::AdvanceClock(2.0);
    app.MonitorPowerCountdown();
    EXPECT_TRUE(app.m_bMonitorsPoweredOff);
    EXPECT_FALSE(app.m_bDeviceObjectsInited);
    EXPECT_EQ(app.userMessages, std::vector<int>{1});
    EXPECT_EQ(app.powerChanges, std::vector<bool>{false});
    // The broadcast reaches the program's own window too.
    Dispatch();
    // A missing text gives npos, the largest value, so this comparison would also pass without the
    // second line in the log. The next check rules that out.
    EXPECT_LT(NewLog().find("PM: sending SC_MONITORPOWER\n"), NewLog().find("SC_MONITORPOWER received.\n"));
    EXPECT_NE(NewLog().find("SC_MONITORPOWER received.\n"), std::string::npos);
    // The first mouse move only tells where the mouse is; a move to the same place is no input.
    app.WindowProc(app.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    app.WindowProc(app.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(app.m_bMonitorsPoweredOff);
    // One pixel of difference from the stored position counts as input. It turns the monitors on,
    // restores the device objects and starts the countdown again at the full 600 seconds.
    app.WindowProc(app.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(6, 5));
    EXPECT_FALSE(app.m_bMonitorsPoweredOff);
    EXPECT_TRUE(app.m_bDeviceObjectsInited);
    EXPECT_EQ(app.userMessages, (std::vector<int>{1, 0}));
    EXPECT_FLOAT_EQ(app.m_fMonitorPowerOffCountdown, 600.0f);
    EXPECT_NE(NewLog().find("PM: monitor power on\n"), std::string::npos);
}

TEST_F(FramePowerTest, BatteryTimeoutsApplyAndDisabledMonitorSleepKeepsTheSuspend) {
    pt::PowerDescription p = Policy(600, 1200, 120, 300);
    // Line status 0 means battery, so 120 and 300 apply instead of 600 and 1200.
    p.acLineStatus = 0;
    CPowerProduct& app = Create(p);
    EXPECT_EQ(app.m_nMonitorPowerOffTimeout, 120);
    EXPECT_EQ(app.m_nSystemIdleTimeout, 300);
    EXPECT_NE(NewLog().find("PM: ACLineStatus: 0\n"), std::string::npos);
    app.m_bDisableMonitorSleep = 1;
    // Disabling monitor sleep sets the monitor timeout to 0 at the next set-up and leaves the
    // suspend timeout alone.
    app.SetUpPowerManagement();
    EXPECT_EQ(app.m_nMonitorPowerOffTimeout, 0);
    EXPECT_EQ(app.m_nSystemIdleTimeout, 300);
    EXPECT_NE(NewLog().find("PM: Disabling monitor sleep mode\n"), std::string::npos);
}

TEST_F(FramePowerTest, SuspendFallsBackToTheSystemPowerStateThenGivesUp) {
    pt::PowerDescription p = Policy(0, 60);
    // Both ways to suspend are made to fail, so the log and the call list must show the second
    // being tried after the first.
    p.suspendWorks = false;
    p.systemPowerStateWorks = false;
    CPowerProduct& app = Create(p);
    app.m_fIdleTime = 0;
    app.SetUpPowerManagement();
    app.SuspendCountdown();
    // 61 seconds pass the timeout of 60, so the second call acts where the first, with no time
    // gone, did not.
    pt::AdvanceClock(61.0);
    app.SuspendCountdown();
    const auto calls = pt::PowerCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetSuspendState(0,0,0)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetSystemPowerState(1,0)"), calls.end());
    // A timeout of 0 ends the attempts; otherwise each later countdown call could try to suspend
    // again.
    EXPECT_EQ(app.m_nSystemIdleTimeout, 0);
    EXPECT_FALSE(app.m_bDeviceObjectsInited);
    const std::string log = NewLog();
    for (const char* line : {"PM: executing SetSuspendState\n", "PM: SetSuspendState call failed! Error code: 5\n",
                             "PM: SetSystemPowerState call failed! Error code: 5\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(FramePowerTest, AnUnsignalledManagerEventKeepsTheMonitorsOn) {
    CPowerProduct& app = Create(Policy(10, 0));
    // The event is manual-reset and starts unsignalled. 100 seconds are far past the timeout of
    // 10, so the event alone holds the monitors on. Once it is set, the next call turns them off
    // with no more time passing.
    app.m_hMonitorPowerOffEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    pt::AdvanceClock(100.0);
    app.MonitorPowerCountdown();
    EXPECT_FALSE(app.m_bMonitorsPoweredOff);
    SetEvent(app.m_hMonitorPowerOffEvent);
    app.MonitorPowerCountdown();
    EXPECT_TRUE(app.m_bMonitorsPoweredOff);
    EXPECT_NE(NewLog().find("PM: m_hMonitorPowerOffEvent is signaling\n"), std::string::npos);
}

TEST_F(FramePowerTest, WallpaperFollowsTheReportedMonitorStateAndPresentsOnlyWhileOn) {
    CPowerProduct& app = Create(pt::PowerDescription(), true);
    EXPECT_NE(NewLog().find("Register power setting notifications SUCCESSFUL\n"), std::string::npos);
    EXPECT_TRUE(app.CanPresent());
    // The zero in the data reports the monitor as off; the 1 set below reports it as on.
    POWERBROADCAST_SETTING setting = {GUID_MONITOR_POWER_ON, 4, {0}};
    app.WindowProc(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.CanPresent());
    setting.Data[0] = 1;
    app.WindowProc(app.m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_TRUE(app.CanPresent());
    EXPECT_EQ(app.powerChanges, (std::vector<bool>{false, true}));
    // A running screen saver keeps the wallpaper from presenting.
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    EXPECT_FALSE(app.CanPresent());
}

TEST_F(FramePowerTest, CheckMonitorPowerFollowsTheMonitorDevice) {
    pt::PowerDescription p;
    // When notifications cannot be registered, the frame opens the monitor device and
    // CheckMonitorPower asks it for the state.
    p.notificationsRegistrable = false;
    p.monitorDeviceExists = true;
    CPowerProduct& app = Create(p, true);
    EXPECT_NE(NewLog().find("Get monitor device handle SUCCESSFUL\n"), std::string::npos);
    p.monitorOn = false;
    // Changing p has no effect on the platform until it is handed over again.
    pt::SetPower(p);
    app.CheckMonitorPower();
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.m_bDeviceObjectsInited);
    p.monitorOn = true;
    pt::SetPower(p);
    app.CheckMonitorPower();
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_LT(NewLog().find("GetDevicePowerState: Monitor Off\n"), NewLog().find("GetDevicePowerState: Monitor On\n"));
    EXPECT_NE(NewLog().find("GetDevicePowerState: Monitor On\n"), std::string::npos);
}

TEST_F(FramePowerTest, DesktopChildWindowNeverTakesFocusOrPaints) {
    CPowerProduct& app = Create(pt::PowerDescription());
    // The flag is set by hand on an ordinary window, which is enough because the procedure decides
    // by the flag.
    app.m_bDesktopChild = 1;
    struct Case {
        UINT msg;
        LRESULT result;
    };
    const Case cases[] = {{WM_ACTIVATE, 0},     {WM_SETFOCUS, 0},          {WM_NCACTIVATE, 0},
                          {WM_PAINT, 0},        {WM_ERASEBKGND, 1},        {WM_MOUSEACTIVATE, MA_NOACTIVATEANDEAT},
                          {WM_NCHITTEST, HTTRANSPARENT}};
    // The 1 for WM_ERASEBKGND tells the system that the background is done, and HTTRANSPARENT
    // passes the mouse on to the window beneath.
    for (const Case& c : cases) EXPECT_EQ(app.WindowProc(app.m_hWnd, c.msg, 0, 0), c.result) << c.msg;
    WINDOWPOS pos = {};
    EXPECT_EQ(app.WindowProc(app.m_hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos)), 0);
    // The flags start at 0, so the procedure itself must have added both: the window keeps its
    // place in the stack and is not activated.
    EXPECT_EQ(pos.flags, UINT(SWP_NOZORDER | SWP_NOACTIVATE));
}

TEST_F(FramePowerTest, FullScreenSwallowsMoveAndSizeAndClosingEndsTheScreenSaver) {
    CPowerProduct& app = Create(pt::PowerDescription());
    app.m_bWindowed = 0;
    // A result of 1 without the default handling keeps a full-screen window from being moved.
    EXPECT_EQ(app.WindowProc(app.m_hWnd, WM_SYSCOMMAND, SC_MOVE, 0), 1);
    EXPECT_EQ(app.WindowProc(app.m_hWnd, WM_NCHITTEST, 0, 0), HTCLIENT);
    EXPECT_EQ(app.WindowProc(app.m_hWnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
    // The saver has to be running before the close, or the check after it would prove nothing.
    EXPECT_TRUE(pt::ScreenSaverRunning());
    EXPECT_EQ(app.WindowProc(app.m_hWnd, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(pt::ScreenSaverRunning());
    // TearDown destroys the window when this handle is not null, so it is cleared once WM_CLOSE
    // has been handled.
    app.m_hWnd = nullptr;
}

}  // namespace
}  // namespace pelagor::test
