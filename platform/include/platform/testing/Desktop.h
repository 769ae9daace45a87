#pragma once
// Test hooks for the desktop windows that presented frames show in. Tests only.
#include "platform/win32/Types.h"

namespace platform::testing {

// Closes every desktop window and the desktop, so the next present reads $PELAGOR_SHOW_WINDOWS
// and the display again (a test's private display server, say).
void ResetDesktop();
// The X11 window that shows hwnd's frames (0: none, or not on X11).
unsigned long DesktopWindowId(HWND hwnd);

}  // namespace platform::testing
