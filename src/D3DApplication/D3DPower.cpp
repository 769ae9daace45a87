// Power management and the base window procedure: the monitor-off and suspend countdowns of the
// screen saver, the monitor state the system reports in wallpaper mode, and input activity.
#include <cstring>

#include "D3DApplication/D3DApplication.h"
#include "FramePowerClock.h"
#include "Engine/DXUtil.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"
#include "Utils/Timer.h"
#include "platform/Power.h"
#include "platform/WindowMessages.h"

namespace {

// Tracks idle time and monitor state, and stops or restarts rendering and the clocks to match.
// SetUpPowerManagement picks one of two schemes: wallpaper mode follows the monitor state the
// system reports, while otherwise two countdowns lead to monitors off and to suspend. The run loop
// drives the countdowns, and WindowProc feeds input back through OnInputActivity, which refills
// them. Both schemes meet in m_bDeviceObjectsInited, which gates drawing in the run loop. The
// process-wide FramePowerClock keeps the last times and mouse position between calls.
FramePowerClock& PowerClock() { return ProcessWide<FramePowerClock>::Get(); }

void LogPowerPolicy(const USER_POWER_POLICY& u) {
    CLogFile* log = GetMainLog();
    LogMessage(log, "PM: IdleAc.Action: %u\n", unsigned(u.IdleAc.Action));
    LogMessage(log, "PM: IdleDc.Action: %u\n", unsigned(u.IdleDc.Action));
    LogMessage(log, "PM: IdleAc.Flags: %u\n", unsigned(u.IdleAc.Flags));
    LogMessage(log, "PM: IdleDc.Flags: %u\n", unsigned(u.IdleDc.Flags));
    LogMessage(log, "PM: IdleAc.EventCode: %u\n", unsigned(u.IdleAc.EventCode));
    LogMessage(log, "PM: IdleDc.EventCode: %u\n", unsigned(u.IdleDc.EventCode));
    LogMessage(log, "PM: IdleTimeoutAc: %u\n", unsigned(u.IdleTimeoutAc));
    LogMessage(log, "PM: IdleTimeoutDc: %u\n", unsigned(u.IdleTimeoutDc));
    LogMessage(log, "PM: VideoTimeoutAc: %u\n", unsigned(u.VideoTimeoutAc));
    LogMessage(log, "PM: VideoTimeoutDc: %u\n", unsigned(u.VideoTimeoutDc));
}

// A timeout less the idle time before start; a zero timeout stays 0.
float Countdown(int timeout, float idle) { return timeout ? float(timeout) - idle : 0.0f; }

// The timer events are optional: a null handle means there is nobody to signal, and the callers
// need no check of their own.
void SetIfOpen(HANDLE event) {
    if (event) SetEvent(event);
}

}  // namespace

// Wallpaper mode only arranges to hear about the monitor and returns, so its timeouts are not set
// here. Otherwise the timeouts are read twice: first the screen saver setting as a fallback, then
// the power policy, which replaces it when it can be read.
void CD3DApplication::SetUpPowerManagement() {
    CLogFile* log = GetMainLog();
    if (m_bWallpaperMode) {
        m_hPowerNotify = RegisterPowerSettingNotification(m_hWnd, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
        LogMessage(log, m_hPowerNotify ? "Register power setting notifications SUCCESSFUL\n"
                                       : "Register power setting notifications FAILED\n");
        // The device handle is a fallback for a failed registration. CheckMonitorPower polls it
        // only while m_hPowerNotify is null, so the two sources never both report.
        if (!m_hPowerNotify) {
            m_hMonitorDevice = OpenMonitorDevice("\\\\.\\LCD");
            LogMessage(log, m_hMonitorDevice != INVALID_HANDLE_VALUE ? "Get monitor device handle SUCCESSFUL\n"
                                                                     : "Get monitor device handle FAILED\n");
        }
        return;
    }
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    UINT powerOff = 0;
    // A failed query counts as timeout 0, which turns the monitor countdown off.
    if (!SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &powerOff, 0)) powerOff = 0;
    m_nMonitorPowerOffTimeout = int(powerOff);
    m_fMonitorPowerOffCountdown = Countdown(m_nMonitorPowerOffTimeout, m_fIdleTime);
    LogMessage(log, "PM: current idle timeout: %f\n", double(m_fIdleTime));
    LogMessage(log, "PM: MonitorPowerOffTimeOut: %i\n", m_nMonitorPowerOffTimeout);
    if (m_hMonitorPowerTimerStopEvent) LogMessage(log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent) LogMessage(log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent) LogMessage(log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent) LogMessage(log, "PM: Found m_hMonitorPowerOffEvent\n");

    GLOBAL_POWER_POLICY global;
    POWER_POLICY policy;
    if (GetCurrentPowerPolicies(&global, &policy)) {
        LogPowerPolicy(policy.user);
        // Mains values are the default and stay in force when the power status cannot be read.
        // Only a line status of exactly 0 selects the battery values, so an unknown status also
        // keeps the mains ones.
        ULONG video = policy.user.VideoTimeoutAc, idle = policy.user.IdleTimeoutAc;
        SYSTEM_POWER_STATUS status;
        if (GetSystemPowerStatus(&status)) {
            LogMessage(log, "PM: ACLineStatus: %u\n", unsigned(status.ACLineStatus));
            if (status.ACLineStatus == 0) {
                video = policy.user.VideoTimeoutDc;
                idle = policy.user.IdleTimeoutDc;
            }
        } else {
            LogMessage(log, "PM: GetSystemPowerStatus call failed! Error code: %u\n", unsigned(GetLastError()));
        }
        m_nMonitorPowerOffTimeout = int(video);
        m_nSystemIdleTimeout = int(idle);
        // Idle time already passed is taken off both countdowns: a timeout of 600 with 45 seconds
        // idle leaves 555. If the idle time exceeds the timeout, the countdown starts negative and
        // is due at once.
        m_fMonitorPowerOffCountdown = Countdown(m_nMonitorPowerOffTimeout, m_fIdleTime);
        m_fSystemIdleCountdown = Countdown(m_nSystemIdleTimeout, m_fIdleTime);
    } else {
        LogMessage(log, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n", unsigned(GetLastError()));
    }
    // This must come after the policy is read, which would otherwise set the timeout again. The
    // suspend timeout is left as it is.
    if (m_bDisableMonitorSleep) {
        m_nMonitorPowerOffTimeout = 0;
        m_fMonitorPowerOffCountdown = 0;
        LogMessage(log, "PM: Disabling monitor sleep mode\n");
    }
}

// A zero timeout disables the whole step, including the outside event. Otherwise the countdown
// drops by the application time since the last call, and falling below zero triggers
// SwitchMonitorsOff once, as m_bMonitorsPoweredOff blocks a repeat.
void CD3DApplication::MonitorPowerCountdown() {
    if (!m_nMonitorPowerOffTimeout) return;
    FramePowerClock& clock = PowerClock();
    const float now = AppStopwatch(APPSW_GETTIME);
    if (m_hMonitorPowerOffEvent) {
        // The outside manager decides when the monitors go off.
        if (WaitForSingleObject(m_hMonitorPowerOffEvent, 0) == WAIT_OBJECT_0) {
            // With an outside manager only the sign matters: -1 makes the test below fire on this
            // call, and 1 holds it off, whatever the countdown held before.
            m_fMonitorPowerOffCountdown = -1;
            LogMessage(GetMainLog(), "PM: m_hMonitorPowerOffEvent is signaling\n");
        } else {
            m_fMonitorPowerOffCountdown = 1;
        }
    } else {
        m_fMonitorPowerOffCountdown -= now - clock.lastCountdownTime;
    }
    // Stored in both branches, so the next difference covers one interval only. Times of 10.0 and
    // then 10.5 take 0.5 off the countdown.
    clock.lastCountdownTime = now;
    if (!m_bMonitorsPoweredOff && m_fMonitorPowerOffCountdown < 0) SwitchMonitorsOff();
}

// Blackens the screens, stops the clocks and then asks for the monitors to go off. OnInputActivity
// is the counterpart that undoes the flags and clocks.
void CD3DApplication::SwitchMonitorsOff() {
    LogMessage(GetMainLog(), "PM: sending SC_MONITORPOWER\n");
    m_bMonitorsPoweredOff = 1;
    if (m_pd3dDevice) {
        // Leave black on the screens rather than the last frame.
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        if (m_bMultiHead) CopyToOtherHeads();
        IDirect3DSwapChain9* chain = nullptr;
        if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &chain)) && chain) {
            // With D3DPRESENT_DONOTWAIT a busy device returns at once, so the black frame is
            // retried after a millisecond. Any other result, success or failure, ends the loop.
            while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) ==
                   D3DERR_WASSTILLDRAWING)
                ::Sleep(1);
            chain->Release();
        }
    }
    SendMessageA(m_hWnd, WM_USER, 1, 0);
    AppStopwatch(APPSW_STOP);
    if (m_pGlobalTimer) m_pGlobalTimer->Pause();
    // The notify form does not wait for windows of other threads, so a window that does not answer
    // cannot hold up the steps below.
    SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    // Stops the drawing branch of the run loop; OnInputActivity sets it again.
    m_bDeviceObjectsInited = 0;
    SetIfOpen(m_hMonitorPowerTimerStopEvent);
    OnMonitorPowerChanged(false);
}

void CD3DApplication::SuspendCountdown() {
    if (!m_nSystemIdleTimeout) return;
    // The run loop leaves its own long sleep out while a suspend timeout is set, so this one keeps
    // the loop from spinning with the monitors off.
    if (m_bMonitorsPoweredOff) Sleep(500);
    FramePowerClock& clock = PowerClock();
    const DWORD tick = timeGetTime();
    // The first call only records a starting tick and so takes nothing off. Without it, the first
    // difference would count from a tick that was never taken.
    if (!clock.suspendTickTaken) {
        clock.lastSuspendTick = tick;
        clock.suspendTickTaken = true;
    }
    // Unsigned subtraction stays right when the millisecond tick wraps: from 0xFFFFFF00 to
    // 0x00000100 gives 512, which takes 0.512 seconds off.
    m_fSystemIdleCountdown -= float(tick - clock.lastSuspendTick) * 0.001f;
    clock.lastSuspendTick = tick;
    if (m_fSystemIdleCountdown >= 0) return;
    CLogFile* log = GetMainLog();
    m_bDeviceObjectsInited = 0;
    // Posted, not sent: the close steps run when the loop next dispatches messages, after the
    // suspend attempts below have returned.
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    LogMessage(log, "PM: executing SetSuspendState\n");
    if (SetSuspendState(FALSE, FALSE, FALSE)) return;
    LogMessage(log, "PM: SetSuspendState call failed! Error code: %u\n", unsigned(GetLastError()));
    if (SetSystemPowerState(TRUE, FALSE)) return;
    LogMessage(log, "PM: SetSystemPowerState call failed! Error code: %u\n", unsigned(GetLastError()));
    m_nSystemIdleTimeout = 0;  // no further attempts this run
}

void CD3DApplication::CheckMonitorPower() {
    // Polling is for the fallback handle alone. Both null and INVALID_HANDLE_VALUE must be ruled
    // out, since the first means never opened and the second a failed open.
    if (m_hPowerNotify || !m_hMonitorDevice || m_hMonitorDevice == INVALID_HANDLE_VALUE) return;
    BOOL on = FALSE;
    if (!GetDevicePowerState(m_hMonitorDevice, &on)) return;
    // Acts only on a change against m_bMonitorOn, so repeated polls with the same state leave the
    // clocks and flags alone.
    if (on && !m_bMonitorOn) {
        m_bMonitorOn = 1;
        AppStopwatch(APPSW_START);
        if (m_pGlobalTimer) m_pGlobalTimer->Resume();
        m_bDeviceObjectsInited = 1;
        LogMessage(GetMainLog(), "GetDevicePowerState: Monitor On\n");
    } else if (!on && m_bMonitorOn) {
        m_bMonitorOn = 0;
        AppStopwatch(APPSW_STOP);
        if (m_pGlobalTimer) m_pGlobalTimer->Pause();
        m_bDeviceObjectsInited = 0;
        LogMessage(GetMainLog(), "GetDevicePowerState: Monitor Off\n");
    }
}

bool CD3DApplication::CanPresent() {
    if (!m_bWallpaperMode) return true;
    if (!m_bMonitorOn) return false;
    BOOL running = FALSE;
    // If the system cannot say whether a screen saver runs, presenting goes on.
    if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0)) return true;
    return !running;
}

// Refills both countdowns with the full timeouts. With the monitors on, that and the restart event
// are all; with them off, it also reverses SwitchMonitorsOff and signals the start event.
void CD3DApplication::OnInputActivity() {
    m_fSystemIdleCountdown = float(m_nSystemIdleTimeout);
    m_fMonitorPowerOffCountdown = float(m_nMonitorPowerOffTimeout);
    if (!m_bMonitorsPoweredOff) {
        SetIfOpen(m_hMonitorPowerTimerRestartEvent);
        return;
    }
    LogMessage(GetMainLog(), "PM: monitor power on\n");
    m_bDeviceObjectsInited = 1;
    m_bMonitorsPoweredOff = 0;
    SendMessageA(m_hWnd, WM_USER, 0, 0);
    AppStopwatch(APPSW_START);
    if (m_pGlobalTimer) m_pGlobalTimer->Resume();
    SetIfOpen(m_hMonitorPowerTimerStartEvent);
}

void CD3DApplication::MonitorReportedOff(const char* line) {
    LogMessage(GetMainLog(), "%s", line);
    m_bMonitorOn = 0;
    AppStopwatch(APPSW_STOP);
    if (m_pGlobalTimer) m_pGlobalTimer->Pause();
    m_bDeviceObjectsInited = 0;
    OnMonitorPowerChanged(false);
}

void CD3DApplication::MonitorReportedOn(const char* line) {
    LogMessage(GetMainLog(), "%s", line);
    m_bMonitorOn = 1;
    AppStopwatch(APPSW_START);
    if (m_pGlobalTimer) m_pGlobalTimer->Resume();
    m_bDeviceObjectsInited = 1;
    OnMonitorPowerChanged(true);
}

LRESULT CD3DApplication::OnPowerBroadcast(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    if (wParam == PBT_APMQUERYSUSPEND) return TRUE;
    if (wParam == PBT_APMRESUMESUSPEND) {
        OnResumeFromSuspend();
        return TRUE;
    }
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
    if (wParam == PBT_POWERSETTINGCHANGE && setting &&
        std::memcmp(&setting->PowerSetting, &GUID_MONITOR_POWER_ON, sizeof(GUID)) == 0 &&
        setting->DataLength >= 1) {
        // The length check above makes the first data byte readable. Comparing it with
        // m_bMonitorOn drops repeated reports, so each stop of the clocks is matched by one start;
        // other values fall through to default handling.
        if (setting->Data[0] == 0 && m_bMonitorOn)
            MonitorReportedOff("PBT_POWERSETTINGCHANGE received: Monitor Off\n");
        else if (setting->Data[0] == 1 && !m_bMonitorOn)
            MonitorReportedOn("PBT_POWERSETTINGCHANGE received: Monitor On\n");
    }
    return DefWindowProcA(hwnd, WM_POWERBROADCAST, wParam, lParam);
}

LRESULT CD3DApplication::CloseSteps(HWND hwnd) {
    // Cleanup comes first because it releases the device and still hides and updates the window
    // that DestroyWindow then removes.
    Cleanup();
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    DestroyWindow(hwnd);
    PostQuitMessage(0);
    return 0;
}

// Behind the desktop icons: never take focus, never paint the desktop.
LRESULT CD3DApplication::DesktopChildWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ACTIVATE:
        case WM_SETFOCUS:
        case WM_NCACTIVATE:
            return 0;
        case WM_PAINT:
            ValidateRect(hwnd, nullptr);
            return 0;
        case WM_ERASEBKGND:
            // Nonzero tells the system the background is already erased, so the default brush is
            // not painted.
            return 1;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATEANDEAT;
        case WM_WINDOWPOSCHANGING:
            if (auto* pos = reinterpret_cast<WINDOWPOS*>(lParam)) pos->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
            return 0;
        case WM_NCHITTEST:
            // Passes the mouse on to windows of the same thread that lie beneath this one.
            return HTTRANSPARENT;
        case WM_CLOSE:
            return CloseSteps(hwnd);
        default:
            return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// The desktop child has its own rules and leaves here first. For the rest, a return swallows the
// message, while a break lets the default procedure handle it too, as after key presses and
// clicks.
LRESULT CD3DApplication::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (m_bDesktopChild) return DesktopChildWindowProc(hwnd, msg, wParam, lParam);
    const bool fullScreen = !m_bWindowed;
    switch (msg) {
        case WM_SETCURSOR:
            if (m_bDeviceObjectsInited && m_bActive && fullScreen) {
                if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen) SetCursor(nullptr);
                return TRUE;
            }
            break;
        case WM_NCHITTEST:
            // With the whole window reported as client area, its edges cannot be used to drag or
            // size it.
            if (fullScreen) return HTCLIENT;
            break;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            OnInputActivity();
            break;
        case WM_MOUSEMOVE: {
            FramePowerClock& clock = PowerClock();
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            // The first move only tells where the mouse rests.
            if (clock.mouseSeen && (x != clock.mouseX || y != clock.mouseY)) OnInputActivity();
            clock.mouseSeen = true;
            clock.mouseX = x;
            clock.mouseY = y;
            break;
        }
        case WM_SYSCOMMAND:
            // The system uses the low four bits itself, so they are masked off before comparing:
            // 0xF012 becomes 0xF010, which is SC_MOVE.
            switch (wParam & 0xFFF0) {
                case SC_SIZE:
                case SC_MOVE:
                case SC_KEYMENU:
                    if (fullScreen) return 1;
                    break;
                case SC_MONITORPOWER:
                    LogMessage(GetMainLog(), "SC_MONITORPOWER received.\n");
                    // Makes the countdown due, so the next MonitorPowerCountdown acts on it,
                    // provided the timeout is not 0 and no outside event overrides the value.
                    m_fMonitorPowerOffCountdown = -1;
                    break;
                default:
                    break;
            }
            break;
        case WM_POWERBROADCAST:
            return OnPowerBroadcast(hwnd, wParam, lParam);
        case WM_CLOSE:
            if (hwnd == m_hWnd) return CloseSteps(hwnd);
            break;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
