#pragma once
// Test hooks for the windows' painted surfaces. Tests only.
#include <cstdint>
#include <vector>

#include "platform/win32/Types.h"

namespace platform::testing {

struct WindowSurface {
    int width = 0, height = 0;
    uint64_t frame = 0;            // frames painted so far (the newest one's number)
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top to bottom
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The newest frame a window has painted: from this process's memory, or from the runtime folder
// for a child window of another process that shows in one of ours. False: nothing painted yet.
bool ReadWindowSurface(HWND hwnd, WindowSurface* out);
// Update messages this process has received from other processes' child windows.
uint64_t SurfaceUpdatesReceived();

}  // namespace platform::testing
