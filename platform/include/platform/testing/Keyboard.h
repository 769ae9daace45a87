#pragma once
// Test hooks for the keyboard. Tests only.
#include "platform/win32/Types.h"

namespace platform::testing {

// Presses or releases a key as GetKeyState sees it.
void SetKeyDown(int virtualKey, bool down);
// Releases every key.
void ReleaseAllKeys();
// Sends WM_KEYDOWN for the key to the window (repeat count 1), as a key press would.
LRESULT SendKeyDown(HWND hwnd, int virtualKey);

}  // namespace platform::testing
