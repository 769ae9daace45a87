/*
 * Holds the cursor position and the running motion totals as two separate records of one mouse.
 * The Win32 cursor calls use the position, DirectInput reads the totals, and the buttons go to the
 * keyboard's key table. MoveMouse feeds both records, as a real movement would.
 */
#include "input/Mouse.h"

#include <atomic>

#include "platform/testing/Keyboard.h"
#include "platform/testing/Mouse.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Mouse.h"
#include "platform/win32/Windows.h"

namespace platform::input {

namespace {

// Constant-initialised: no constructor runs at start-up and none at exit.
std::atomic<int32_t> g_cursorX{0}, g_cursorY{0};
// These only accumulate; a reader finds motion by subtracting an earlier reading.
std::atomic<int32_t> g_totalX{0}, g_totalY{0}, g_totalWheel{0};
std::atomic<bool> g_failCreate{false};

}  // namespace

void AddMouseMotion(int32_t dx, int32_t dy, int32_t wheel) {
    g_totalX += dx;
    g_totalY += dy;
    g_totalWheel += wheel;
}

MouseTotals ReadMouseTotals() { return {g_totalX.load(), g_totalY.load(), g_totalWheel.load()}; }

void PlaceCursor(int32_t x, int32_t y) {
    g_cursorX = x;
    g_cursorY = y;
}

// The buttons live in the one key table GetKeyState reads.
void SetButton(int virtualKey, bool down) { platform::testing::SetKeyDown(virtualKey, down); }

// GetKeyState sets 0x8000 for a held key, the sign bit of a SHORT, so held means negative.
bool ButtonDown(int virtualKey) { return GetKeyState(virtualKey) < 0; }

bool DirectInputCreateFails() { return g_failCreate.load(); }

}  // namespace platform::input

BOOL WINAPI GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    point->x = platform::input::g_cursorX.load();
    point->y = platform::input::g_cursorY.load();
    return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
    // The totals stay as they are, so recentring the cursor does not show up as motion in
    // DirectInput.
    platform::input::PlaceCursor(x, y);
    return TRUE;
}

// Windows have no frame here: the client area starts at the window's top-left corner.
BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
    RECT r;
    // Checked before the point is changed, so a failed call leaves it as it was. For a window
    // whose left edge is at 100, x 130 becomes 30.
    if (!point || !GetWindowRect(hwnd, &r)) return FALSE;
    point->x -= r.left;
    point->y -= r.top;
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
    RECT r;
    if (!point || !GetWindowRect(hwnd, &r)) return FALSE;
    point->x += r.left;
    point->y += r.top;
    return TRUE;
}

namespace platform::testing {

void MoveMouse(int dx, int dy) {
    input::g_cursorX += dx;
    input::g_cursorY += dy;
    input::AddMouseMotion(dx, dy, 0);
}

void SetMouseButton(int virtualKey, bool down) { input::SetButton(virtualKey, down); }

void TurnMouseWheel(int delta) { input::AddMouseMotion(0, 0, delta); }

void FailDirectInputCreate(bool on) { input::g_failCreate = on; }

void ResetMouse() {
    input::PlaceCursor(0, 0);
    input::g_totalX = input::g_totalY = input::g_totalWheel = 0;
    // Clears the held bits; the toggle bits in the key table remain.
    for (int button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) input::SetButton(button, false);
    input::g_failCreate = false;
}

}  // namespace platform::testing
