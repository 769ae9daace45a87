// "Button": push buttons, check boxes, radio buttons and group boxes. The state lives in the
// window's extra bytes; a click notifies the parent at once (BN_CLICKED), a change made by the
// program (BM_SETCHECK) notifies nobody.
#include <vector>

#include "controls/Controls.h"
#include "platform/win32/Keyboard.h"
#include "windows/WindowOrder.h"

namespace platform::controls {

namespace {

DWORD Type(HWND hwnd) { return DWORD(GetWindowLongPtrA(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool Checkable(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_3STATE ||
           type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
}

// The extra bytes hold the check value in the low two bits, with BST_PUSHED above them.
LONG_PTR State(HWND hwnd) { return GetWindowLongPtrA(hwnd, 0); }

void SetCheck(HWND hwnd, LONG_PTR check) {
    const LONG_PTR old = State(hwnd);
    // Replaces the check and keeps the rest: 5, pushed and checked, becomes 4 when cleared.
    const LONG_PTR now = (old & ~LONG_PTR(3)) | (check & 3);
    // An unchanged value must not reach the view as a change.
    if (now == old) return;
    SetWindowLongPtrA(hwnd, 0, now);
    DialogView().OnChange(hwnd, DialogChange::kState);
}

// The radio button is checked, the other automatic radio buttons of its group are cleared.
void CheckInGroup(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    const std::vector<HWND> siblings = platform::windows::ChildrenInZOrder(parent);
    // The group is found by position among the siblings, so their Z order decides who belongs
    // together.
    size_t self = 0;
    while (self < siblings.size() && siblings[self] != hwnd) ++self;
    if (self == siblings.size()) return;
    auto startsGroup = [](HWND c) { return (GetWindowLongPtrA(c, GWL_STYLE) & WS_GROUP) != 0; };
    // A group runs from the nearest WS_GROUP sibling at or before this one, or the first sibling,
    // up to the next WS_GROUP. With A and D marked in A B C D, choosing C clears A and B and stops
    // at D.
    size_t first = self;
    while (first > 0 && !startsGroup(siblings[first])) --first;
    for (size_t i = first; i < siblings.size(); ++i) {
        if (i > first && startsGroup(siblings[i])) break;
        if (siblings[i] != hwnd && Type(siblings[i]) == BS_AUTORADIOBUTTON) SetCheck(siblings[i], BST_UNCHECKED);
    }
    SetCheck(hwnd, BST_CHECKED);
}

// The automatic types change their own state; for the others the parent must do it on BN_CLICKED.
void Click(HWND hwnd) {
    if (!IsWindowEnabled(hwnd)) return;
    const DWORD type = Type(hwnd);
    if (type == BS_GROUPBOX) return;
    const LONG_PTR check = State(hwnd) & 3;
    if (type == BS_AUTOCHECKBOX) SetCheck(hwnd, check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    // Cycles unchecked, checked, indeterminate: 0, 1, 2, 0.
    if (type == BS_AUTO3STATE) SetCheck(hwnd, (check + 1) % 3);
    if (type == BS_AUTORADIOBUTTON) CheckInGroup(hwnd);
    const int id = GetDlgCtrlID(hwnd);
    // Sent after the state change, so the parent's handler reads the new check. Nothing touches
    // the window afterwards, as the handler may destroy it.
    SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(hwnd));
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case BM_GETCHECK: return Checkable(Type(hwnd)) ? State(hwnd) & 3 : 0;
        case BM_SETCHECK:
            // Sets this button alone; other radio buttons of the group keep their state.
            if (Checkable(Type(hwnd))) SetCheck(hwnd, LONG_PTR(wParam));
            return 0;
        case BM_GETSTATE: return State(hwnd);
        // Changes the pushed bit without telling the view.
        case BM_SETSTATE: {
            const LONG_PTR old = State(hwnd);
            SetWindowLongPtrA(hwnd, 0, wParam ? old | BST_PUSHED : old & ~LONG_PTR(BST_PUSHED));
            return 0;
        }
        case BM_SETSTYLE: {
            const DWORD style = DWORD(GetWindowLongPtrA(hwnd, GWL_STYLE));
            // Only the low word is replaced; WS_GROUP and the other window styles in the high word
            // survive.
            SetWindowLongPtrA(hwnd, GWL_STYLE, LONG_PTR((style & ~DWORD(0xFFFF)) | DWORD(wParam & 0xFFFF)));
            return 0;
        }
        // A button release is enough; no earlier press is required.
        case BM_CLICK:
        case WM_LBUTTONUP: Click(hwnd); return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE) Click(hwnd);
            return 0;
        // Tells the dialog code how to treat the button, such as which one is the default and
        // which are radio buttons.
        case WM_GETDLGCODE: {
            const DWORD type = Type(hwnd);
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            return DLGC_BUTTON;
        }
        default: return CommonControlProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace platform::controls
