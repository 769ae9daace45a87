/*
 * Serves the Win32 time functions from one shared Clock, which follows either the system's clocks
 * or a fake one for tests. Counters and tick counts come from MonotonicTicks and wall time from
 * NowAsFileTime, both in 100 ns units; the civil-date helpers convert between day numbers and
 * SYSTEMTIME fields. While the fake clock is on, Sleep advances it instead of waiting. The mutex
 * is not recursive, so code holding it must not call a function here that takes it.
 */
#include <time.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "base/ClockEpoch.h"
#include "platform/Testing.h"
#include "platform/win32/Time.h"

namespace {

constexpr int64_t kQpcFrequency = 10000000;            // 100 ns ticks, as on current Windows
// 1601-01-01 to 1970-01-01 is 134774 days of 864000000000 ticks each.
constexpr int64_t kFileTimeOfUnixEpoch = 116444736000000000LL;

struct Clock {
    std::mutex lock;
    bool fake = false;
    int64_t fakeTicks = 0;        // 100 ns since the fake clock started
    int64_t fakeWallBase = 0;     // FILETIME at fakeTicks == 0
    uint64_t epoch = 0;           // one more at every switch between the clocks
    // Set at the first GetClock call, so real ticks count from the first use, not from system
    // start.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

Clock& GetClock() {
    static Clock* clock = new Clock;  // never destroyed: used by exit-time destructors too
    return *clock;
}

// The value can jump, even backwards, when the clocks are switched; ClockEpoch lets a caller
// notice that.
int64_t MonotonicTicks() {
    Clock& c = GetClock();
    std::lock_guard<std::mutex> g(c.lock);
    if (c.fake) return c.fakeTicks;
    auto d = std::chrono::steady_clock::now() - c.start;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count() / 100;
}

int64_t NowAsFileTime() {
    Clock& c = GetClock();
    {
        std::lock_guard<std::mutex> g(c.lock);
        if (c.fake) return c.fakeWallBase + c.fakeTicks;
    }
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return kFileTimeOfUnixEpoch + int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last. For
    // 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 =
    // 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // For m > 2 the -3 wraps in unsigned arithmetic, so March becomes month 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil, through the same years that start in March. Day 0 gives doe 135080,
// yoe 369, doy 306 and mp 10, hence day 1 of month 1, and the last line moves the year from 1969
// to 1970.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Division truncates toward zero; the offset makes negative days round down to their era.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table unchecked.
unsigned DaysInMonth(int64_t y, unsigned m) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

void FileTimeToSystem(int64_t ft, SYSTEMTIME* st) {
    const int64_t unix100ns = ft - kFileTimeOfUnixEpoch;
    int64_t days = unix100ns / (86400LL * 10000000);
    int64_t rest = unix100ns % (86400LL * 10000000);
    // Moments before 1970 leave a negative remainder. One second before gives days 0 and rest -1
    // s, corrected to day -1 at 23:59:59.
    if (rest < 0) {
        rest += 86400LL * 10000000;
        --days;
    }
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    st->wYear = WORD(y);
    st->wMonth = WORD(m);
    st->wDay = WORD(d);
    // The remainder may be as low as -6; 11 is Thursday's 4 plus 7, which keeps the sum positive.
    // Day -1 gives 10 % 7 = 3, a Wednesday.
    st->wDayOfWeek = WORD(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
    const int64_t ms = rest / 10000;
    st->wHour = WORD(ms / 3600000);
    st->wMinute = WORD(ms / 60000 % 60);
    st->wSecond = WORD(ms / 1000 % 60);
    st->wMilliseconds = WORD(ms % 1000);
}

// Uses the offset in force at that moment, daylight saving included.
int64_t LocalOffsetTicks(int64_t ft) {
    time_t t = time_t((ft - kFileTimeOfUnixEpoch) / 10000000);
    tm local;
    localtime_r(&t, &local);
    return int64_t(local.tm_gmtoff) * 10000000;
}

}  // namespace

void WINAPI GetSystemTime(LPSYSTEMTIME st) { FileTimeToSystem(NowAsFileTime(), st); }

void WINAPI GetLocalTime(LPSYSTEMTIME st) {
    const int64_t now = NowAsFileTime();
    // The fake wall time is already local, so tests do not depend on the machine's zone.
    FileTimeToSystem(platform::testing::FakeClockOn() ? now : now + LocalOffsetTicks(now), st);
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME ft) {
    const int64_t now = NowAsFileTime();
    ft->dwLowDateTime = DWORD(now);
    ft->dwHighDateTime = DWORD(uint64_t(now) >> 32);
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    // The month is checked before DaysInMonth uses it as an index. wDayOfWeek is ignored.
    if (!st || !ft || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 || st->wYear < 1601 ||
        st->wYear > 30827 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
        st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
        return FALSE;
    const int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay);
    const int64_t ms = ((int64_t(st->wHour) * 60 + st->wMinute) * 60 + st->wSecond) * 1000 + st->wMilliseconds;
    const int64_t v = kFileTimeOfUnixEpoch + days * 86400LL * 10000000 + ms * 10000;
    ft->dwLowDateTime = DWORD(v);
    ft->dwHighDateTime = DWORD(uint64_t(v) >> 32);
    return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    if (!ft || !st) return FALSE;
    const int64_t v = int64_t((uint64_t(ft->dwHighDateTime) << 32) | ft->dwLowDateTime);
    // FILETIMEs with the top bit set are refused.
    if (v < 0) return FALSE;
    FileTimeToSystem(v, st);
    return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = MonotonicTicks();
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = kQpcFrequency;
    return TRUE;
}

// The 32-bit counts wrap after 2^32 ms, about 49.7 days; compare them by unsigned subtraction.
DWORD WINAPI GetTickCount(void) { return DWORD(MonotonicTicks() / 10000); }
ULONGLONG WINAPI GetTickCount64(void) { return ULONGLONG(MonotonicTicks() / 10000); }
DWORD WINAPI timeGetTime(void) { return DWORD(MonotonicTicks() / 10000); }

MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    caps->wPeriodMin = 1;
    caps->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}
MMRESULT WINAPI timeBeginPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
MMRESULT WINAPI timeEndPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

void WINAPI Sleep(DWORD milliseconds) {
    // Sleep(250) passes 0.25 s, which adds 2500000 ticks, and returns at once.
    if (platform::testing::FakeClockOn()) {
        platform::testing::AdvanceClock(milliseconds / 1000.0);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace platform::base {

uint64_t ClockEpoch() {
    Clock& c = GetClock();
    std::lock_guard<std::mutex> g(c.lock);
    return c.epoch;
}

}  // namespace platform::base

namespace platform::testing {

void UseFakeClock(bool on) {
    Clock& c = GetClock();
    std::lock_guard<std::mutex> g(c.lock);
    // Switching on starts at tick 0 on Monday, 1 August 2022, 00:00. Asking again while it is on
    // changes nothing.
    if (on && !c.fake) {
        c.fakeTicks = 0;
        SYSTEMTIME st = {2022, 8, 1, 1, 0, 0, 0, 0};
        FILETIME ft;
        SystemTimeToFileTime(&st, &ft);
        c.fakeWallBase = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    }
    if (on != c.fake) ++c.epoch;
    c.fake = on;
}

bool FakeClockOn() {
    Clock& c = GetClock();
    std::lock_guard<std::mutex> g(c.lock);
    return c.fake;
}

void AdvanceClock(double seconds) {
    Clock& c = GetClock();
    std::lock_guard<std::mutex> g(c.lock);
    // Counts even while the fake clock is off, but switching it on resets the ticks.
    c.fakeTicks += int64_t(std::llround(seconds * kQpcFrequency));
}

void SetFakeLocalTime(const SYSTEMTIME& time) {
    FILETIME ft;
    if (!SystemTimeToFileTime(&time, &ft)) return;
    Clock& c = GetClock();
    std::lock_guard<std::mutex> g(c.lock);
    // Subtracting the ticks already passed makes base plus ticks equal the requested time now,
    // without moving the tick counters. Call this after UseFakeClock(true), which sets the base
    // itself.
    c.fakeWallBase = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) - c.fakeTicks;
}

}  // namespace platform::testing
