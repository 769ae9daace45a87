#pragma once
// What a desktop view reads to show this process's windows: each window's newest painted frame,
// and word that a child window of another process has painted into one of ours.
#include <cstdint>
#include <vector>

#include "platform/win32/Types.h"

namespace platform {

struct WindowFrame {
    int width = 0, height = 0;
    uint64_t number = 0;           // frames painted so far
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top to bottom
};

// The newest frame of a window: ours from memory, another process's from its shared file. False:
// nothing painted yet, or the window is gone.
bool ReadWindowFrame(HWND hwnd, WindowFrame* out);

// Called on the mailbox's thread, not the window's: `child` (another process's) has a new frame
// for `parent` (ours). Null stops the calls.
using WindowFrameListener = void (*)(HWND child, HWND parent);
void SetWindowFrameListener(WindowFrameListener listener);

}  // namespace platform
