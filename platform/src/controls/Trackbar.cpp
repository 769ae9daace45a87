// "msctls_trackbar32": a range, a position inside it and the tick settings, on the heap behind the
// window's extra bytes. The user's movements (SlideTrackbar, keys) notify the parent with
// WM_HSCROLL; changes the program makes notify nobody, only the view hears them.
#include <algorithm>
#include <utility>

#include "controls/Controls.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Trackbar.h"

namespace platform::controls {

namespace {

struct TrackbarState {
    LONG minimum = 0;
    LONG maximum = 100;
    LONG position = 0;
    LONG ticFrequency = 1;
    LONG lineSize = 1;
    LONG pageSize = 20;  // a fifth of the default range, as the system sets it
};

TrackbarState& Get(HWND hwnd) { return GetState<TrackbarState>(hwnd); }

LONG Clamp(const TrackbarState& s, LONG position) {
    return std::clamp(position, s.minimum, std::max(s.minimum, s.maximum));
}

void SetPosition(HWND hwnd, TrackbarState& s, LONG position) {
    position = Clamp(s, position);
    if (position == s.position) return;
    s.position = position;
    DialogView().OnChange(hwnd, DialogChange::kState);
}

// A new range keeps the position inside it; the view hears the range, then the position.
void SetRange(HWND hwnd, TrackbarState& s, LONG minimum, LONG maximum) {
    if (minimum == s.minimum && maximum == s.maximum) return;
    s.minimum = minimum;
    s.maximum = maximum;
    DialogView().OnChange(hwnd, DialogChange::kItems);
    SetPosition(hwnd, s, s.position);
}

LRESULT TickCount(HWND hwnd, const TrackbarState& s) {
    const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
    if (style & TBS_NOTICKS) return 0;
    if (!(style & TBS_AUTOTICKS) || s.ticFrequency <= 0 || s.maximum <= s.minimum) return 2;
    // The two ends and every tick of the frequency between them.
    return (s.maximum - s.minimum - 1) / s.ticFrequency + 2;
}

// The arrows move by a line, Page Up and Page Down by a page, Home and End to the ends; the parent
// hears the key's code at once and TB_ENDTRACK when it is released. False for other keys.
bool KeyCode(WPARAM key, WORD* code) {
    switch (key) {
        case VK_LEFT:
        case VK_UP: *code = TB_LINEUP; return true;
        case VK_RIGHT:
        case VK_DOWN: *code = TB_LINEDOWN; return true;
        case VK_PRIOR: *code = TB_PAGEUP; return true;
        case VK_NEXT: *code = TB_PAGEDOWN; return true;
        case VK_HOME: *code = TB_TOP; return true;
        case VK_END: *code = TB_BOTTOM; return true;
        default: return false;
    }
}

void PressKey(HWND hwnd, TrackbarState& s, WORD code) {
    const LONG steps[] = {-s.lineSize, s.lineSize, -s.pageSize, s.pageSize};
    LONG target = code == TB_TOP ? s.minimum : code == TB_BOTTOM ? s.maximum : s.position + steps[code];
    SetPosition(hwnd, s, target);
    SendMessageA(GetParent(hwnd), WM_HSCROLL, MAKEWPARAM(code, 0), LPARAM(hwnd));
}

}  // namespace

LRESULT CALLBACK TrackbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case TBM_GETPOS: return Get(hwnd).position;
        case TBM_GETRANGEMIN: return Get(hwnd).minimum;
        case TBM_GETRANGEMAX: return Get(hwnd).maximum;
        case TBM_SETPOS: SetPosition(hwnd, Get(hwnd), LONG(lParam)); return 0;
        case TBM_SETRANGE: {
            const DWORD range = DWORD(lParam);
            SetRange(hwnd, Get(hwnd), LONG(SHORT(LOWORD(range))), LONG(SHORT(HIWORD(range))));
            return 0;
        }
        case TBM_SETRANGEMIN: SetRange(hwnd, Get(hwnd), LONG(lParam), Get(hwnd).maximum); return 0;
        case TBM_SETRANGEMAX: SetRange(hwnd, Get(hwnd), Get(hwnd).minimum, LONG(lParam)); return 0;
        case TBM_GETNUMTICS: return TickCount(hwnd, Get(hwnd));
        case TBM_SETTICFREQ: {
            TrackbarState& s = Get(hwnd);
            if (s.ticFrequency != LONG(wParam)) {
                s.ticFrequency = LONG(wParam);
                DialogView().OnChange(hwnd, DialogChange::kItems);
            }
            return 0;
        }
        case TBM_SETPAGESIZE: return std::exchange(Get(hwnd).pageSize, LONG(lParam));
        case TBM_GETPAGESIZE: return Get(hwnd).pageSize;
        case TBM_SETLINESIZE: return std::exchange(Get(hwnd).lineSize, LONG(lParam));
        case TBM_GETLINESIZE: return Get(hwnd).lineSize;
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_KEYDOWN:
        case WM_KEYUP: {
            WORD code = 0;
            if (!IsWindowEnabled(hwnd) || !KeyCode(wParam, &code)) return 0;
            if (msg == WM_KEYDOWN) PressKey(hwnd, Get(hwnd), code);
            else SendMessageA(GetParent(hwnd), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), LPARAM(hwnd));
            return 0;
        }
        case WM_NCDESTROY:
            FreeState<TrackbarState>(hwnd);
            return CommonControlProc(hwnd, msg, wParam, lParam);
        default: return CommonControlProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace platform::controls

namespace platform {

void SlideTrackbar(HWND trackbar, int position, bool released) {
    if (!IsWindowEnabled(trackbar)) return;
    const LRESULT before = SendMessageA(trackbar, TBM_GETPOS, 0, 0);
    SendMessageA(trackbar, TBM_SETPOS, TRUE, LPARAM(position));
    const LRESULT after = SendMessageA(trackbar, TBM_GETPOS, 0, 0);
    HWND parent = GetParent(trackbar);
    const WORD at = WORD(after);
    if (after != before) SendMessageA(parent, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, at), LPARAM(trackbar));
    if (!released || !IsWindow(trackbar)) return;
    SendMessageA(parent, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, at), LPARAM(trackbar));
    SendMessageA(parent, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), LPARAM(trackbar));
}

}  // namespace platform
