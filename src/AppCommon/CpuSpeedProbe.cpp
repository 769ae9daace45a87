#include "AppCommon/CpuSpeedProbe.h"

#include <cstdint>
#include <ctime>

#include "platform/Win32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

constexpr int64_t kWaitMs = 50;
// A performance counter that stands still this long (a stopped test clock) ends the wait.
constexpr int kStalledReads = 1000000;

uint64_t ReadTimeStamp() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
#endif
}

// Busy-waits kWaitMs on the performance counter; the reference run stops after its first test.
void Wait(bool reference) {
    LARGE_INTEGER frequency, start, now;
    if (!QueryPerformanceFrequency(&frequency)) return;
    const int64_t counts = frequency.QuadPart / 1000 * kWaitMs;
    QueryPerformanceCounter(&start);
    int64_t last = start.QuadPart;
    int still = 0;
    for (;;) {
        QueryPerformanceCounter(&now);
        if (now.QuadPart - start.QuadPart >= counts || reference) return;
        still = now.QuadPart == last ? still + 1 : 0;
        if (still >= kStalledReads) return;
        last = now.QuadPart;
    }
}

int64_t MeasureRun(bool reference) {
    const uint64_t before = ReadTimeStamp();
    Wait(reference);
    return int64_t(ReadTimeStamp() - before);
}

}  // namespace

void CpuSpeedProbe::Run() {
    const int64_t measured = MeasureRun(false);
    const int64_t reference = MeasureRun(true);
    m_iMHz = int((measured - reference) / (kWaitMs * 1000));
}
