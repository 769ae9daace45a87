// The table of the system's window classes, and what every control does alike.
#include "controls/Controls.h"

#include <strings.h>

#include "dialogs/DialogEngine.h"

namespace platform::controls {

namespace {

// Buttons keep their check and push state in their first extra bytes, combo boxes and list views
// a pointer to their items, trackbars a pointer to their range and position.
const ControlClass kClasses[] = {
    {"Button", ButtonProc, int(sizeof(LONG_PTR))},
    {"ComboBox", ComboBoxProc, int(sizeof(LONG_PTR))},
    {"Static", StaticProc, 0},
    {"SysListView32", ListViewProc, int(sizeof(LONG_PTR))},
    {"msctls_trackbar32", TrackbarProc, int(sizeof(LONG_PTR))},
    {"#32770", platform::dialogs::DialogWindowProc, DLGWINDOWEXTRA},
};

}  // namespace

const ControlClass* FindControlClass(const char* name) {
    if (!name) return nullptr;
    for (const ControlClass& c : kClasses)
        if (strcasecmp(c.name, name) == 0) return &c;
    return nullptr;
}

LRESULT CommonControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Only controls (children) are the view's business; a top-level "Static" owns popup menus.
    const bool control = (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD) != 0;
    switch (msg) {
        case WM_CREATE:
            if (control) DialogView().OnCreate(hwnd);
            return 0;
        case WM_SETTEXT: {
            const LRESULT result = DefWindowProcA(hwnd, msg, wParam, lParam);
            if (control) DialogView().OnChange(hwnd, DialogChange::kText);
            return result;
        }
        case WM_ENABLE:
            if (control) DialogView().OnChange(hwnd, DialogChange::kEnabled);
            return 0;
        case WM_DESTROY:
            if (control) DialogView().OnDestroy(hwnd);
            return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETDLGCODE) return DLGC_STATIC;
    return CommonControlProc(hwnd, msg, wParam, lParam);
}

}  // namespace platform::controls
