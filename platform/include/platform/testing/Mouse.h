#pragma once
// Test hooks for the mouse and DirectInput. Tests only.
#include "platform/win32/Types.h"

namespace platform::testing {

// Moves the cursor by (dx, dy) and counts the motion for DirectInput, as the hand on the mouse would.
void MoveMouse(int dx, int dy);
// Presses or releases VK_LBUTTON, VK_RBUTTON or VK_MBUTTON.
void SetMouseButton(int virtualKey, bool down);
// Turns the wheel by `delta` (WHEEL_DELTA a notch, positive away from the user).
void TurnMouseWheel(int delta);
// While on, DirectInput8Create fails with E_FAIL.
void FailDirectInputCreate(bool on);
// Cursor at (0, 0), buttons up, no motion counted, DirectInput creation works again.
void ResetMouse();

}  // namespace platform::testing
