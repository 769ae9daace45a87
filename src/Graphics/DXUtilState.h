#pragma once
// The process-wide state of the DXUtil routines (tests reset it with ResetProcessWide).
#include <memory>

#include "Engine/ManagedBuffer.h"
#include "platform/Direct3D9.h"

template <class T>
struct StopwatchTimes {
    T base = 0;
    T stopTime = 0;  // 0: running (or never started)
    T lastElapsed = 0;
    bool running = false;
};

struct AppStopwatchState {
    bool decided = false;
    bool highResolution = false;
    LONGLONG frequency = 0;
    StopwatchTimes<LONGLONG> counter;
    StopwatchTimes<double> fallback;
};

// The device's ramp as taken at the first ApplyGammaRamp.
struct TakenGammaRamp {
    D3DGAMMARAMP ramp = {};
    bool taken = false;
};

// The buffers of the whole-frame rectangle, made at its first call.
struct FrameRectBuffers {
    std::shared_ptr<CManagedBuffer> vertices;
    std::shared_ptr<CManagedBuffer> indices;
};

