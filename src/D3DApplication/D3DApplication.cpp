/*
 * Builds up and tears down the application object, of which the latest one made is reachable
 * through a static pointer. The constructor publishes that pointer, reads an optional testing
 * switch from the command line, makes the timers and opens the named events of a screensaver
 * manager. One table drives both the opening and the closing of those events. Window messages come
 * in through a static procedure that forwards them to the published object, or to the system's
 * default handling while there is none.
 */
#include "D3DApplication/D3DApplication.h"

#include <boost/regex.hpp>
#include <climits>
#include <cstdlib>

#include "D3DApplication/RenderToDesktop.h"
#include "Engine/ManagedTexture.h"
#include "Engine/RenderToTexture.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "platform/Shell.h"

CD3DApplication* CD3DApplication::s_pApplication = nullptr;
HINSTANCE CD3DApplication::s_hInstance = nullptr;

namespace {

struct ManagerEvent {
    const char* name;
    DWORD access;
    HANDLE CD3DApplication::*member;
};

// The first three handles may be signalled but not waited on; the last may be waited on but not
// signalled.
const ManagerEvent kManagerEvents[] = {
    {"Quorvane screensaver manager event stop timer", EVENT_MODIFY_STATE,
     &CD3DApplication::m_hMonitorPowerTimerStopEvent},
    {"Quorvane screensaver manager event start timer", EVENT_MODIFY_STATE,
     &CD3DApplication::m_hMonitorPowerTimerStartEvent},
    {"Quorvane screensaver manager event restart timer", EVENT_MODIFY_STATE,
     &CD3DApplication::m_hMonitorPowerTimerRestartEvent},
    {"Quorvane screensaver manager event monitor power off", SYNCHRONIZE, &CD3DApplication::m_hMonitorPowerOffEvent},
};

// A decimal number that fits an int, or false.
bool ParseCount(const std::string& digits, int* out) {
    // Ten digits keep the value below 10,000,000,000, so strtoll cannot overflow; the INT_MAX test
    // then refuses 2147483648, for example. Leading zeros count toward the ten.
    if (digits.size() > 10) return false;
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);
    if (v > INT_MAX) return false;
    *out = int(v);
    return true;
}

}  // namespace

CD3DApplication::CD3DApplication(const std::string& commandLine) {
    s_pApplication = this;
    ParseTestingMode(commandLine);
    if (m_bTestingMode) SetDebugTimerMode(1);
    m_pGlobalTimer = GetGlobalTimer();
    m_pAppTimer = std::make_unique<CMultimediaTimer>();
    OpenManagerEvents();
}

void CD3DApplication::ParseTestingMode(const std::string& commandLine) {
    boost::smatch match;
    try {
        static const boost::regex pattern("/TESTINGMODE=(\\d+),(\\d+),(\\d+)");
        if (!boost::regex_search(commandLine, match, pattern)) return;
    } catch (const std::exception& e) {
        LogMessage(GetMainLog(), "Testing mode switch not read: %s\n", e.what());
        return;
    }
    int count = 0, first = 0, next = 0;
    // The numbers go into locals first, so one refused number leaves the testing members
    // untouched. "/TESTINGMODE=5,1000,200" gives count 5, first delay 1000 and later delay 200.
    if (!ParseCount(match[1], &count) || !ParseCount(match[2], &first) || !ParseCount(match[3], &next)) {
        m_strTestingModeRefused =
            FormatString("Testing mode ignored: a number in \"%.100s\" is too large\n", match[0].str().c_str());
        LogMessage(GetMainLog(), "%s", m_strTestingModeRefused.c_str());
        return;
    }
    m_bTestingMode = 1;
    m_nScreenshotCount = count;
    m_nFirstScreenshotDelay = first;
    m_nScreenshotDelay = next;
}

void CD3DApplication::OpenManagerEvents() {
    // OpenEventA finds existing events but creates none, so a handle stays null when its event
    // does not exist yet.
    for (const ManagerEvent& e : kManagerEvents) this->*e.member = OpenEventA(e.access, FALSE, e.name);
}

CD3DApplication::~CD3DApplication() {
    delete m_pSplash;
    delete m_pRenderToDesktop;
    delete m_pFrameTexture;
    delete m_pOverlayTarget;
    if (m_pLockableTexture) m_pLockableTexture->Release();
    if (m_pOverlayShader) m_pOverlayShader->Release();
    for (const ManagerEvent& e : kManagerEvents)
        if (this->*e.member) {
            CloseHandle(this->*e.member);
            this->*e.member = nullptr;
        }
    if (m_hMonitorDevice && m_hMonitorDevice != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hMonitorDevice);
        m_hMonitorDevice = INVALID_HANDLE_VALUE;
    }
    m_AnalyticsScreenName.clear();
    m_pAnalytics.reset();
    m_pAppTimer.reset();
    ReleaseAdditionalSwapChains();
    // An object made later may have taken the pointer over; its messages must keep arriving.
    if (s_pApplication == this) s_pApplication = nullptr;
}

LRESULT CALLBACK CD3DApplication::StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!s_pApplication) return DefWindowProcA(hwnd, msg, wParam, lParam);
    return s_pApplication->WindowProc(hwnd, msg, wParam, lParam);
}

void CD3DApplication::Sleep(DWORD milliseconds) {
    // The finer timer period is held just for the wait, and the end call must pass the same value.
    timeBeginPeriod(m_dwTimerResolution);
    ::Sleep(milliseconds);
    timeEndPeriod(m_dwTimerResolution);
}

void CD3DApplication::EndProcess(UINT exitCode) {
    LogMessage(GetMainLog(), "Exiting with code %u\n", exitCode);
    ExitProcess(exitCode);
}
