#pragma once
// Test hooks for the desktop windows that presented frames show in. Tests only.
#include "platform/win32/Types.h"

namespace platform::testing {

// Closes every desktop window and the desktop, so the next present reads $PELAGOR_HEADLESS and
// the display again (a test's private display server, say).
void ResetDesktop();
// The X11 window that shows hwnd's frames (0: none, or not on X11).
unsigned long DesktopWindowId(HWND hwnd);

// Desktop composition as DwmIsCompositionEnabled reports it (on by default); a change is posted
// to every top-level window as WM_DWMCOMPOSITIONCHANGED.
void SetDesktopComposition(bool on);
// Composition on and the default background colour again.
void ResetDesktopSettings();

// The simulated desktop shell, made when a process looks for "Progman" and finds none. The
// Windows build decides its layout (above 26099 the icons stay under Progman).
struct ShellDescription {
    bool present = true;   // false: no shell, FindWindowA("Progman", ...) finds nothing
    bool iconView = true;  // false: no "SHELLDLL_DefView" ever appears
};
void SetShell(const ShellDescription& description);
// Destroys the shell's windows; the description goes back to the default.
void ResetShellWindows();

}  // namespace platform::testing
