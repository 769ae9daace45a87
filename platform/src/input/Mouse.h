#pragma once
// The process's one mouse, shared by the desktop windows (which feed it), GetCursorPos and
// DirectInput (which reads its running motion totals). Plain atomics: nothing starts with it.
#include <cstdint>

namespace platform::input {

struct MouseTotals {
    int32_t x, y, wheel;
};

// Relative motion of the device (DirectInput's units), counted apart from the cursor.
void AddMouseMotion(int32_t dx, int32_t dy, int32_t wheel);
MouseTotals ReadMouseTotals();
// Puts the cursor at (x, y) on the virtual desktop.
void PlaceCursor(int32_t x, int32_t y);
void SetButton(int virtualKey, bool down);
bool ButtonDown(int virtualKey);
// Whether DirectInput8Create is made to fail (a test hook).
bool DirectInputCreateFails();

}  // namespace platform::input
