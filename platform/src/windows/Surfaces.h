#pragma once
// The windows' own pixels: a 32-bit BGRA surface per painted window, the paint device contexts
// over it, and the frames of child windows that other processes show in our windows.
#include <cstdint>

#include "platform/win32/Types.h"
#include "windows/SharedSurface.h"

namespace platform::windows {

struct SurfaceLock {
    uint32_t* pixels = nullptr;
    int width = 0, height = 0, pitch = 0;  // pitch in pixels
};
// The surface behind a paint device context (from BeginPaint); false for any other context.
bool LockPaintSurface(HDC dc, SurfaceLock* out);

// The window is gone: its surface and its shared file go too.
void ForgetSurface(HWND hwnd);

// The newest frame of a window: a window of this process from its surface, another process's
// window from its shared file.
bool ReadSurface(HWND hwnd, SurfaceFrame* out);

// Called (on the mailbox's thread) when a child window of another process has published a frame
// for one of our windows. The view that shows our windows on a desktop reads the child's newest
// frame here (ReadSurface) and paints it into the parent's window.
using SurfaceListener = void (*)(HWND child, HWND parent);
void SetSurfaceListener(SurfaceListener listener);
// Mailbox.cpp hands every update message here.
void NoteSurfaceUpdate(HWND child, HWND parent);
uint64_t SurfaceUpdateCount();

}  // namespace platform::windows
