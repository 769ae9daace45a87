// The foreground window: the one the user works in. Windows of different threads count as
// different programs, so a change between them tells both through WM_ACTIVATEAPP, as a click into
// another program does. A shown desktop window follows the desktop's keyboard focus.
#include <atomic>

#include "platform/Win32.h"
#include "windows/DesktopWindows.h"

namespace platform::windows {
namespace {

std::atomic<HWND> g_foreground{nullptr};

// Two different windows of one thread: the focus moving between them stays in one program.
bool SameProgram(HWND a, HWND b) {
    if (!a || !b || a == b) return false;
    DWORD pidA = 0, pidB = 0;
    const DWORD tidA = GetWindowThreadProcessId(a, &pidA), tidB = GetWindowThreadProcessId(b, &pidB);
    return tidA && tidA == tidB && pidA == pidB;
}

}  // namespace

void DesktopFocusChanged(HWND hwnd, bool gained, HWND focusedNow) {
    if (gained) {
        if (SameProgram(g_foreground.exchange(hwnd), hwnd)) return;
    } else if (SameProgram(hwnd, focusedNow) || SameProgram(hwnd, g_foreground.load())) {
        return;  // another window of the program has it, or its gain (told before) made it the foreground one
    } else {
        // The focus went to a window of another program, which has no handle here.
        HWND expected = hwnd;
        g_foreground.compare_exchange_strong(expected, nullptr);
    }
    PostMessageA(hwnd, WM_ACTIVATEAPP, gained ? TRUE : FALSE, 0);
}

}  // namespace platform::windows

HWND WINAPI GetForegroundWindow(void) {
    HWND hwnd = platform::windows::g_foreground.load();
    return hwnd && IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    HWND previous = GetForegroundWindow();
    platform::windows::g_foreground = hwnd;
    if (!previous || previous == hwnd) return TRUE;
    DWORD previousPid = 0, pid = 0;
    const DWORD previousTid = GetWindowThreadProcessId(previous, &previousPid);
    const DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
    if (previousTid != tid || previousPid != pid) {
        PostMessageA(previous, WM_ACTIVATEAPP, FALSE, LPARAM(tid));
        PostMessageA(hwnd, WM_ACTIVATEAPP, TRUE, LPARAM(previousTid));
    }
    return TRUE;
}
