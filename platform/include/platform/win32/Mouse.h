#pragma once
// The mouse: one cursor for the process, on the virtual desktop's coordinates. A shown desktop
// window moves it (and sends its mouse messages); headless, only SetCursorPos and the test hooks
// do. The buttons are read through GetKeyState (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON).
#include "platform/win32/Types.h"

// wParam flags of the mouse messages (documented values).
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
// One notch of the wheel in WM_MOUSEWHEEL.
#define WHEEL_DELTA 120

BOOL WINAPI GetCursorPos(LPPOINT point);
// Moves the process's cursor; the desktop's pointer stays where the user put it.
BOOL WINAPI SetCursorPos(int x, int y);
BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point);
BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point);
