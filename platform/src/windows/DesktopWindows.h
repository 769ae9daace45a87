#pragma once
// Real desktop windows (SDL2) for the windows Direct3D presents to, when a display is there and
// $PELAGOR_SHOW_WINDOWS asks for them (tests never do). Closing one or pressing a key reaches the
// window procedure as WM_CLOSE, WM_KEYDOWN and WM_KEYUP.
#include <cstdint>

#include "platform/win32/Types.h"

namespace platform::windows {

// Shows a presented picture (rows of 0xAARRGGBB, stride in pixels) in the desktop window of
// hwnd, opening it on first use; nothing when headless.
void ShowOnDesktop(HWND hwnd, const uint32_t* argb, UINT width, UINT height, UINT stride);
// Turns the desktop's events into messages of the windows; cheap when no window is shown.
void PumpDesktopEvents();
// Closes the desktop window of a destroyed window.
void ForgetDesktopWindow(HWND hwnd);

}  // namespace platform::windows
