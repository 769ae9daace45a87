/*
 * Declares calendar time, tick and performance counters, Sleep and the multimedia timer calls with
 * their Windows signatures. SYSTEMTIME holds calendar fields and FILETIME a 64-bit count, with a
 * conversion each way.
 */
#pragma once
// Wall clock, performance counter and the multimedia timer. Tests can drive a fake clock (Testing.h).
#include "platform/win32/Types.h"

void WINAPI GetLocalTime(LPSYSTEMTIME st);
void WINAPI GetSystemTime(LPSYSTEMTIME st);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME ft);
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// A 32-bit millisecond count wraps after about 49.7 days, so measure by unsigned subtraction: 5 -
// 0xFFFFFFFB gives 10.
DWORD WINAPI GetTickCount(void);
ULONGLONG WINAPI GetTickCount64(void);
void WINAPI Sleep(DWORD milliseconds);

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97
typedef struct timecaps_tag {
    UINT wPeriodMin;
    UINT wPeriodMax;
} TIMECAPS, *LPTIMECAPS;
DWORD WINAPI timeGetTime(void);
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size);
MMRESULT WINAPI timeBeginPeriod(UINT period);
MMRESULT WINAPI timeEndPeriod(UINT period);
