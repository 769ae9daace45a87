#pragma once
#include "platform/Win32.h"

// What the window procedure and the countdowns remember between calls.
struct FramePowerClock {
    bool mouseSeen = false;
    int mouseX = 0, mouseY = 0;
    float lastCountdownTime = 0;
    DWORD lastSuspendTick = 0;
    bool suspendTickTaken = false;
};
