// The application stopwatch: the high-resolution counter when there is one, else timeGetTime.
#include "DXUtilState.h"
#include "Engine/DXUtil.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"
#include "platform/Win32.h"

namespace {

template <class T>
float Command(StopwatchTimes<T>& w, int command, T now, double secondsPerTick) {
    switch (command) {
        case APPSW_START:
            // A second start would move the base by the whole counter value.
            if (w.running) {
                LogMessage(GetMainLog(), "AppStopwatch: start refused, the stopwatch is running\n");
                return 0.0f;
            }
            w.base += now - w.stopTime;
            w.stopTime = 0;
            w.lastElapsed = now;
            w.running = true;
            return 0.0f;
        case APPSW_STOP:
            if (!w.running) return 0.0f;  // stopping twice would lose the time between the stops
            w.stopTime = w.lastElapsed = now;
            w.running = false;
            return 0.0f;
        case APPSW_GETTIME: {
            const T at = w.running ? now : w.stopTime;
            return float(double(at - w.base) * secondsPerTick);
        }
        default:
            return -1.0f;
    }
}

}  // namespace

float AppStopwatch(int command) {
    AppStopwatchState& s = ProcessWide<AppStopwatchState>::Get();
    if (!s.decided) {
        LARGE_INTEGER frequency;
        s.highResolution = QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0;
        s.frequency = s.highResolution ? frequency.QuadPart : 0;
        s.decided = true;
    }
    if (s.highResolution) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return Command<LONGLONG>(s.counter, command, now.QuadPart, 1.0 / double(s.frequency));
    }
    return Command<double>(s.fallback, command, double(timeGetTime()) * 0.001, 1.0);
}
