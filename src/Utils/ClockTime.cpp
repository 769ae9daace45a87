// The engine's time sources, replaced by the global timer's time in debug-timer mode so that a
// testing run sees the same clock every time.
#include <cmath>

#include "Utils/Timer.h"
#include "platform/Win32.h"

namespace {

// The Unix epoch, 1970-01-01, as a FILETIME, which counts 100 ns units from 1601.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;

bool Simulated() { return IsDebugTimerMode() == 1; }

// The fixed start of the simulated wall clock, 2022-08-01 (a Monday) 01:35:25.000.
int64_t SimulatedStart() {
    // SYSTEMTIME has the day of the week third, so the first 1 is Monday and the second is the day
    // of the month.
    const SYSTEMTIME start = {2022, 8, 1, 1, 1, 35, 25, 0};
    FILETIME ft;
    SystemTimeToFileTime(&start, &ft);
    return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

int64_t SimulatedFileTime() {
    return SimulatedStart() + int64_t(GetGlobalTimer()->GetTime() * double(kFileTimeUnitsPerSecond));
}

FILETIME ToFileTime(int64_t v) { return FILETIME{DWORD(v), DWORD(uint64_t(v) >> 32)}; }

}  // namespace

BOOL GetClockPerformanceCounter(LARGE_INTEGER* count) {
    if (!Simulated()) return QueryPerformanceCounter(count);
    if (!count) return FALSE;
    // Counts milliseconds to match the frequency of 1000 reported below: 2.5 s of timer time gives
    // 2500. The two functions must change together.
    count->QuadPart = int64_t(GetGlobalTimer()->GetTime() * 1000.0);
    return TRUE;
}

BOOL GetClockPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!Simulated()) return QueryPerformanceFrequency(frequency);
    if (!frequency) return FALSE;
    frequency->QuadPart = 1000;
    return TRUE;
}

DWORD GetClockMilliseconds() {
    if (!Simulated()) return timeGetTime();
    // Going through 64 bits makes a time past 32 bits wrap round to 0, as timeGetTime does; a
    // direct conversion from an out-of-range double would be undefined.
    return DWORD(int64_t(GetGlobalTimer()->GetTime() * 1000.0));
}

void GetClockLocalTime(SYSTEMTIME* time) {
    if (!Simulated()) return GetLocalTime(time);
    // No time zone is applied, so in debug-timer mode local time and system time are equal.
    const FILETIME ft = ToFileTime(SimulatedFileTime());
    FileTimeToSystemTime(&ft, time);
}

void GetClockSystemTime(SYSTEMTIME* time) {
    if (!Simulated()) return GetSystemTime(time);
    const FILETIME ft = ToFileTime(SimulatedFileTime());
    FileTimeToSystemTime(&ft, time);
}

void GetClockFileTime(FILETIME* time) {
    if (!Simulated()) return GetSystemTimeAsFileTime(time);
    *time = ToFileTime(SimulatedFileTime());
}

int64_t GetClockSeconds() {
    if (!Simulated()) {
        FILETIME ft;
        GetSystemTimeAsFileTime(&ft);
        const int64_t v = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
        return (v - kUnixEpochAsFileTime) / kFileTimeUnitsPerSecond;
    }
    // Whole milliseconds, each 10000 file time units: 1.5 s gives 1500 ms, or 15000000 units, and
    // the division then drops the half second.
    const int64_t ms = int64_t(GetGlobalTimer()->GetTime() * 1000.0);
    return (SimulatedStart() + ms * 10000 - kUnixEpochAsFileTime) / kFileTimeUnitsPerSecond;
}
