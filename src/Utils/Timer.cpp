/*
 * Supplies clocks in seconds: two that count from a start reading plus an offset, and two that
 * derive their time from a parent timer. The derived ones hold a running sum, which advances by
 * the parent's progress times the speed whenever they are read. GetGlobalTimer picks the debug or
 * the real clock from a process-wide mode.
 */
#include "Utils/Timer.h"

#include <atomic>
#include <memory>

#include "Utils/ProcessWide.h"
#include "platform/Win32.h"

namespace {

// The debug-timer flag, 0 at start.
struct DebugTimerMode {
    std::atomic<int> mode{0};
};

// The real-time global timer, on the performance counter where there is one.
struct RealGlobalTimer {
    std::unique_ptr<CTimer> timer = Create();

    static std::unique_ptr<CTimer> Create() {
        LARGE_INTEGER frequency;
        if (QueryPerformanceFrequency(&frequency)) return std::make_unique<CGlobalRealTimer<CQueryPerformanceTimer>>();
        return std::make_unique<CGlobalRealTimer<CMultimediaTimer>>();
    }
};

}  // namespace

CQueryPerformanceTimer::CQueryPerformanceTimer() {
    LARGE_INTEGER value;
    // The fallback of 1000 counts per second also keeps a zero frequency out of the division
    // below.
    m_frequency = GetClockPerformanceFrequency(&value) && value.QuadPart > 0 ? value.QuadPart : 1000;
    m_secondsPerCount = 1.0 / double(m_frequency);
    GetClockPerformanceCounter(&value);
    m_start = value.QuadPart;
}

double CQueryPerformanceTimer::GetTime() {
    LARGE_INTEGER now;
    GetClockPerformanceCounter(&now);
    return double(now.QuadPart - m_start) * m_secondsPerCount + m_offset;
}

// Moves the start to now and keeps t as the offset, so the next GetTime continues from t.
void CQueryPerformanceTimer::SetTime(float t) {
    LARGE_INTEGER now;
    GetClockPerformanceCounter(&now);
    m_start = now.QuadPart;
    m_offset = t;
}

CMultimediaTimer::CMultimediaTimer() {
    TIMECAPS caps = {1, 1000};
    timeGetDevCaps(&caps, sizeof caps);
    m_period = caps.wPeriodMin;
    m_start = Now();
}

DWORD CMultimediaTimer::Now() const {
    // timeBeginPeriod and timeEndPeriod must be paired with the same period, so the finer
    // resolution is held just for this one reading.
    timeBeginPeriod(m_period);
    const DWORD now = GetClockMilliseconds();
    timeEndPeriod(m_period);
    return now;
}

double CMultimediaTimer::GetTime() {
    // Unsigned subtraction stays right when the millisecond counter wraps: a start of 0xFFFFFFF0
    // and a reading of 0x10 give 32 ms.
    const int32_t elapsed = int32_t(Now() - m_start);
    return double(elapsed) * 0.001 * m_factor + m_offset;
}

void CMultimediaTimer::SetTime(float t) {
    m_start = Now();
    m_offset = t;
}

void CMultimediaTimer::SetSpeed(float factor) {
    // The time is read under the old factor and becomes the new offset. Otherwise 10 s run at
    // factor 1 would turn into 20 s on a change to factor 2.
    const double now = GetTime();
    m_factor = factor;
    SetTime(float(now));
}

CLocalTimer::CLocalTimer(float speed, double startTime, CTimer* parent)
    : m_speed(speed), m_time(startTime), m_lastParentTime(parent->GetTime()), m_pParent(parent) {}

double CLocalTimer::GetTime() {
    const double parentTime = m_pParent->GetTime();
    m_time += (parentTime - m_lastParentTime) * m_speed;
    m_lastParentTime = parentTime;
    return m_time;
}

void CLocalTimer::SetSpeed(float speed) {
    // Called for its side effect: the parent time passed so far is added at the old speed before
    // the new one applies.
    GetTime();
    m_speed = speed;
}

void CLocalTimer::SetTime(float t) {
    m_time = t;
    // Without a fresh parent reading, the next GetTime would add the time that passed before this
    // call on top of t.
    m_lastParentTime = m_pParent->GetTime();
}

CAdjustableLocalTimer::CAdjustableLocalTimer(CTimer* parent)
    : m_lastParentTime(parent->GetTime()), m_pParent(parent) {}

double CAdjustableLocalTimer::GetTime() {
    const double parentTime = m_pParent->GetTime();
    m_time += (parentTime - m_lastParentTime) * m_speed;
    m_lastParentTime = parentTime;
    return m_time;
}

void CAdjustableLocalTimer::SetTime(float t) {
    m_time = t;
    m_lastParentTime = m_pParent->GetTime();
}

CTimer* GetGlobalTimer() {
    // The mode is looked up on every call and only 1 selects the debug timer, so a pointer kept
    // from an earlier call does not follow a later switch.
    if (IsDebugTimerMode() == 1) return &ProcessWide<CGlobalDebugTimer>::Get();
    return ProcessWide<RealGlobalTimer>::Get().timer.get();
}

void SetDebugTimerMode(int mode) { ProcessWide<DebugTimerMode>::Get().mode = mode; }
int IsDebugTimerMode() { return ProcessWide<DebugTimerMode>::Get().mode; }
