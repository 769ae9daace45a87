// The windows' frames as a desktop view reads them.
#include "platform/WindowFrames.h"

#include "windows/Surfaces.h"

namespace platform {

bool ReadWindowFrame(HWND hwnd, WindowFrame* out) {
    windows::SurfaceFrame frame;
    if (!out || !windows::ReadSurface(hwnd, &frame)) return false;
    *out = WindowFrame{frame.width, frame.height, frame.frame, std::move(frame.pixels)};
    return true;
}

void SetWindowFrameListener(WindowFrameListener listener) { windows::SetSurfaceListener(listener); }

}  // namespace platform
