// Dialogs made from templates, the modal loop, dialog keys, enabling and focus.
#include "dialogs/DialogEngine.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "dialogs/DialogTemplate.h"
#include "platform/DialogView.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Resources.h"
#include "windows/WindowOrder.h"

namespace platform::dialogs {

namespace {

const char kDialogClass[] = "#32770";

// What the engine keeps of a dialog beside its window record.
struct DialogState {
    bool ended = false;
    INT_PTR result = 0;
    // 0 means that no default button is set.
    int defaultId = 0;
};

// Records shared by all threads. The lock is released before a message is sent or the view is
// told, because a dialog procedure may call EndDialog or set the default id and would block on it.
struct Dialogs {
    std::mutex lock;
    std::map<HWND, DialogState> states;
};

Dialogs& AllDialogs() {
    static Dialogs* d = new Dialogs;
    return *d;
}

// Focus and activation are kept per thread. The window may have been destroyed since, so GetFocus
// and GetActiveWindow check the handle before they hand it out.
thread_local HWND t_focus = nullptr;
thread_local HWND t_active = nullptr;

// Rounds to nearest, halves away from zero: 50 * 7 / 4 is 87.5 and gives 88, and -50 gives -88.
// The product is 64-bit so that it cannot overflow before the division.
int Scale(int value, int numerator, int denominator) {
    const long long product = (long long)value * numerator;
    return int(product >= 0 ? (product + denominator / 2) / denominator : (product - denominator / 2) / denominator);
}

// One pass over the windows: a step of GetWindow reads them all again, and a dialog's item lookups
// grew with the square of its controls.
std::vector<HWND> Children(HWND dialog) {
    if (!dialog) return {};  // not the top-level windows
    return platform::windows::ChildrenInZOrder(dialog);
}

// Walks up the parents starting above hwnd, so a window is not its own descendant; callers that
// accept the dialog itself compare it separately.
bool IsDescendant(HWND ancestor, HWND hwnd) {
    for (HWND p = hwnd ? GetParent(hwnd) : nullptr; p; p = GetParent(p))
        if (p == ancestor) return true;
    return false;
}

// A dialog without a record counts as ended, so the modal loop also stops when a handler has
// destroyed the window.
bool Ended(HWND dialog) {
    Dialogs& d = AllDialogs();
    std::lock_guard<std::mutex> g(d.lock);
    auto it = d.states.find(dialog);
    return it == d.states.end() || it->second.ended;
}

INT_PTR Result(HWND dialog) {
    Dialogs& d = AllDialogs();
    std::lock_guard<std::mutex> g(d.lock);
    auto it = d.states.find(dialog);
    return it == d.states.end() ? IDCANCEL : it->second.result;
}

void Show(HWND dialog) {
    ShowWindow(dialog, SW_SHOW);
    DialogView().OnChange(dialog, DialogChange::kVisible);
}

std::string TemplateName(LPCSTR name) {
    // A numbered resource carries its number in the pointer itself, which must not be read as a
    // string.
    if (IS_INTRESOURCE(name)) return std::to_string(unsigned(uintptr_t(name)));
    return name;
}

bool LoadTemplate(HINSTANCE instance, LPCSTR name, DialogTemplate* out) {
    HRSRC found = FindResourceA(HMODULE(instance), name, RT_DIALOG);
    if (!found) {
        fprintf(stderr, "pelagor: no dialog template \"%s\"\n", TemplateName(name).c_str());
        return false;
    }
    const void* bytes = LockResource(LoadResource(HMODULE(instance), found));
    if (!ParseDialogTemplate(bytes, SizeofResource(HMODULE(instance), found), out)) {
        fprintf(stderr, "pelagor: dialog template \"%s\" is broken\n", TemplateName(name).c_str());
        return false;
    }
    return true;
}

HWND Create(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param) {
    RECT r = {0, 0, t.cx, t.cy};
    // With left and top at 0, the mapped right and bottom are the width and height in pixels.
    MapDialogRect(nullptr, &r);
    const int width = r.right, height = r.bottom;
    RECT origin = {t.x, t.y, 0, 0};
    MapDialogRect(nullptr, &origin);
    int x = origin.left, y = origin.top;
    RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &area);
    if (t.style & DS_CENTER) {
        // Centred on the owner, or on the screen without one: an owner from 100 to 500 and a width
        // of 200 give x = 100 + (400 - 200) / 2 = 200.
        x = area.left + (area.right - area.left - width) / 2;
        y = area.top + (area.bottom - area.top - height) / 2;
    } else if (owner) {
        x += area.left;
        y += area.top;
    }
    // The dialog is made hidden and shown only after its controls exist and WM_INITDIALOG has run,
    // so it does not appear half built.
    const DWORD style = DWORD(t.style) & ~DWORD(WS_VISIBLE);
    HWND dialog = CreateWindowExA(t.exStyle, kDialogClass, t.title.c_str(), style, x, y, width, height, owner,
                                  nullptr, instance, nullptr);
    if (!dialog) return nullptr;
    {
        Dialogs& d = AllDialogs();
        std::lock_guard<std::mutex> g(d.lock);
        // The record has to exist before the default id is set and WM_INITDIALOG is sent:
        // DM_SETDEFID would be lost without it, and EndDialog would fail.
        d.states[dialog] = DialogState{};
    }
    // Attached once the window exists, so messages sent during its creation go to the defaults and
    // the procedure does not see them.
    SetWindowLongPtrA(dialog, DWLP_DLGPROC, LONG_PTR(proc));
    int defaultId = 0;
    for (const DialogItem& item : t.items) {
        RECT c = {item.x, item.y, item.x + item.cx, item.y + item.cy};
        // Edges are mapped, not sizes. Two controls that share an edge in dialog units then share
        // it in pixels too, whatever the rounding.
        MapDialogRect(nullptr, &c);
        HWND control = CreateWindowExA(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                                       c.left, c.top, c.right - c.left, c.bottom - c.top, dialog,
                                       reinterpret_cast<HMENU>(uintptr_t(item.id)), instance, nullptr);
        if (!control) {
            fprintf(stderr, "pelagor: dialog \"%s\": no control of class \"%s\"\n", t.title.c_str(),
                    item.className.c_str());
            DestroyWindow(dialog);
            return nullptr;
        }
        // The first control that calls itself a default push button wins.
        if (!defaultId && SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) defaultId = int(item.id);
    }
    // Set before WM_INITDIALOG, so the procedure can still choose another default there.
    if (defaultId) SendMessageA(dialog, DM_SETDEFID, WPARAM(defaultId), 0);
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // TRUE from the procedure asks for the focus to go to the first tab stop; FALSE means it has
    // placed the focus itself. The procedure may have destroyed the control or the whole dialog,
    // hence the IsWindow checks from here on.
    if (SendMessageA(dialog, WM_INITDIALOG, WPARAM(first), param) && first && IsWindow(first)) SetFocus(first);
    if (IsWindow(dialog) && (t.style & WS_VISIBLE)) Show(dialog);
    return IsWindow(dialog) ? dialog : nullptr;
}

// Nobody can see or answer the dialog: it ends as if its close box had been pressed.
void CloseUnanswered(HWND dialog) {
    char title[256] = {};
    GetWindowTextA(dialog, title, sizeof title);
    fprintf(stderr, "pelagor: dialog \"%s\" closed: nobody can answer it\n", title);
    // The default handling turns this into an IDCANCEL command, which gives the procedure its
    // usual chance to cancel. If it ignores that, EndDialog is forced below, so a headless modal
    // loop cannot hang.
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    if (!Ended(dialog)) EndDialog(dialog, IDCANCEL);
}

void RunModal(HWND dialog, const std::string& name) {
    // The result is not needed: an answer that ended the dialog is seen by the loop's condition,
    // and otherwise the dialog runs on as usual.
    AnswerModalDialog(dialog, name);
    MSG msg;
    while (!Ended(dialog)) {
        if (DialogView().CanShow()) {
            if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
                // The quit message was meant for the outer loop as well, so it is posted again.
                // The dialog has not ended then, and its recorded result is still 0.
                PostQuitMessage(int(msg.wParam));
                return;
            }
            if (!IsDialogMessageA(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            continue;
        }
        // Headless: what is already queued still runs, then nobody is left to answer.
        while (!Ended(dialog) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Posted again for the outer loop. Leaving the queue here leads straight to the
                // forced close below.
                PostQuitMessage(int(msg.wParam));
                break;
            }
            if (!IsDialogMessageA(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (!Ended(dialog)) CloseUnanswered(dialog);
    }
}

// Picks the id in order: the focused push button, the dialog's default id, then IDOK.
void PressDefault(HWND dialog, HWND focus) {
    int id = IDOK;
    if (focus && IsDescendant(dialog, focus) &&
        (SendMessageA(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        id = GetDlgCtrlID(focus);
    } else {
        const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
        // The high word tells a real default id from the 0 that means none.
        if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
    }
    HWND button = GetDlgItem(dialog, id);
    // A disabled button swallows the key. A missing one does not: the command is still sent, with
    // a null control handle.
    if (button && !IsWindowEnabled(button)) return;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
}

// The engine's own record of a dialog and its view go with the window.
void ForgetDialog(HWND hwnd) {
    // Done before the lock is taken, so the view is not called while the records are locked.
    platform::DialogView().OnDestroy(hwnd);
    Dialogs& d = AllDialogs();
    std::lock_guard<std::mutex> g(d.lock);
    d.states.erase(hwnd);
}

}  // namespace

LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) DialogView().OnCreate(hwnd);
    if (auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC))) {
        // Cleared first, so a handled message returns 0 unless the procedure sets a result, not
        // one left from an earlier message.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
        if (const INT_PTR handled = proc(hwnd, msg, wParam, lParam)) {
            // A procedure that handles WM_DESTROY skips the default processing, not the clean-up.
            if (msg == WM_DESTROY) ForgetDialog(hwnd);
            // WM_INITDIALOG hands back the procedure's own value, because Create decides from it
            // whether to set the focus. Other handled messages report through DWLP_MSGRESULT.
            return msg == WM_INITDIALOG ? handled : GetWindowLongPtrA(hwnd, DWLP_MSGRESULT);
        }
        // Must not reach DefDlgProcA, whose TRUE would override the procedure's FALSE and move the
        // focus.
        if (msg == WM_INITDIALOG) return FALSE;
    }
    return DefDlgProcA(hwnd, msg, wParam, lParam);
}

}  // namespace platform::dialogs

using namespace platform::dialogs;

LRESULT WINAPI DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG: return TRUE;
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            // Closing acts like pressing Cancel, so a disabled Cancel button blocks it. Without
            // such a button the command is still sent.
            if (!cancel || IsWindowEnabled(cancel))
                SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(cancel));
            return 0;
        }
        case DM_GETDEFID: {
            Dialogs& d = AllDialogs();
            std::lock_guard<std::mutex> g(d.lock);
            auto it = d.states.find(hwnd);
            if (it == d.states.end() || !it->second.defaultId) return 0;
            return MAKELONG(it->second.defaultId, DC_HASDEFID);
        }
        case DM_SETDEFID: {
            Dialogs& d = AllDialogs();
            std::lock_guard<std::mutex> g(d.lock);
            auto it = d.states.find(hwnd);
            if (it != d.states.end()) it->second.defaultId = int(wParam);
            return TRUE;
        }
        case WM_NEXTDLGCTL: {
            // With lParam set, wParam is the window to focus; otherwise it is the direction,
            // nonzero for the previous tab stop.
            HWND next = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
            if (next) SetFocus(next);
            return 0;
        }
        case WM_SETTEXT: {
            // The default processing stores the text first, so the view finds the new text when it
            // is told.
            const LRESULT result = DefWindowProcA(hwnd, msg, wParam, lParam);
            platform::DialogView().OnChange(hwnd, platform::DialogChange::kText);
            return result;
        }
        case WM_ENABLE: platform::DialogView().OnChange(hwnd, platform::DialogChange::kEnabled); return 0;
        case WM_DESTROY: ForgetDialog(hwnd); return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// Returns without running a loop. The caller's own loop has to pass messages to IsDialogMessageA
// for the dialog keys to work.
HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!LoadTemplate(instance, name, &t)) return nullptr;
    return Create(instance, t, owner, proc, param);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    DialogTemplate t;
    if (!LoadTemplate(instance, name, &t)) return -1;
    // Remembers whether this call disabled the owner. One that was already disabled, say by an
    // outer modal dialog, must stay so afterwards.
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner) EnableWindow(owner, FALSE);
    const HWND previousActive = GetActiveWindow();
    INT_PTR result = -1;
    if (HWND dialog = Create(instance, t, owner, proc, param)) {
        // WM_INITDIALOG may already have called EndDialog; the loop is then skipped and the result
        // used as it is.
        if (!Ended(dialog)) {
            Show(dialog);
            SetActiveWindow(dialog);
            RunModal(dialog, TemplateName(name));
        }
        // Read before DestroyWindow, which removes the record; after that Result would report
        // IDCANCEL.
        result = Result(dialog);
        // The owner is enabled again before the dialog goes away, so it can take activation back.
        if (disableOwner) EnableWindow(owner, TRUE);
        SetActiveWindow(owner ? owner : previousActive);
        DestroyWindow(dialog);
    } else if (disableOwner) {
        EnableWindow(owner, TRUE);
    }
    return result;
}

// Marks the dialog and hides it but does not destroy it. For a modal one, DialogBoxParamA does
// that once its loop notices the mark. A second call overwrites the result.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    {
        Dialogs& d = AllDialogs();
        std::lock_guard<std::mutex> g(d.lock);
        auto it = d.states.find(dialog);
        if (it == d.states.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        it->second.ended = true;
        it->second.result = result;
    }
    // A modeless dialog stays until destroyed; a modal one is hidden and its loop ends.
    ShowWindow(dialog, SW_HIDE);
    platform::DialogView().OnChange(dialog, platform::DialogChange::kVisible);
    return TRUE;
}

// TRUE means the message has been dealt with, either as a dialog key or by being dispatched here,
// so the caller must not dispatch it again.
BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg) {
    if (!dialog || !msg || (msg->hwnd != dialog && !IsDescendant(dialog, msg->hwnd))) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        HWND focus = GetFocus();
        // Asks the focused control which keys it wants for itself.
        const LRESULT code = focus ? SendMessageA(focus, WM_GETDLGCODE, msg->wParam, LPARAM(msg)) : 0;
        switch (msg->wParam) {
            case VK_TAB:
                // Leaving the switch sends the key on to the control as ordinary input, so an edit
                // field can take a tab, for instance.
                if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
                if (HWND next = GetNextDlgTabItem(dialog, focus, GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
                return TRUE;
            case VK_RETURN:
                if (code & DLGC_WANTALLKEYS) break;
                PressDefault(dialog, focus);
                return TRUE;
            case VK_ESCAPE:
                if (code & DLGC_WANTALLKEYS) break;
                SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             LPARAM(GetDlgItem(dialog, IDCANCEL)));
                return TRUE;
            default: break;
        }
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

// Looks at direct children only, in z-order; if two share an id, the first one wins.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
    for (HWND c : Children(dialog))
        if (int(GetWindowLongPtrA(c, GWLP_ID)) == id) return c;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND control) { return int(GetWindowLongPtrA(control, GWLP_ID)); }

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageA(control, msg, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextA(control, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // Empties the buffer so that the caller does not read old contents as the text of a
        // missing control.
        if (text && maxCount > 0) text[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextA(control, text, maxCount));
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    SendMessageA(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) { return UINT(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0)); }

HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    const std::vector<HWND> children = Children(dialog);
    if (children.empty()) return nullptr;
    auto stop = [](HWND c) {
        const LONG_PTR style = GetWindowLongPtrA(c, GWL_STYLE);
        return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
    };
    const size_t n = children.size();
    // n stands for "not among the children", which covers a null control and one nested deeper.
    // The search then starts at the first child, or at the last when going backwards.
    size_t at = n;
    for (size_t i = 0; i < n; ++i)
        if (children[i] == control) at = i;
    for (size_t step = 1; step <= n; ++step) {
        size_t i;
        if (at == n)
            i = previous ? n - step : step - 1;
        else
            i = previous ? (at + n - step) % n : (at + step) % n;
        if (stop(children[i])) return children[i];
    }
    return nullptr;
}

// The dialog argument is ignored, as all dialogs share the view's base units. With units of 8 by
// 16, a size of 50 by 14 becomes 100 by 28 pixels.
BOOL WINAPI MapDialogRect(HWND, LPRECT rect) {
    if (!rect) return FALSE;
    // A dialog unit is a quarter of the font's average width, an eighth of its height.
    const SIZE base = platform::DialogView().BaseUnits();
    rect->left = Scale(rect->left, base.cx, 4);
    rect->right = Scale(rect->right, base.cx, 4);
    rect->top = Scale(rect->top, base.cy, 8);
    rect->bottom = Scale(rect->bottom, base.cy, 8);
    return TRUE;
}

// Returns whether the window was disabled before, not whether the call succeeded.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const DWORD style = DWORD(GetWindowLongPtrA(hwnd, GWL_STYLE));
    const BOOL wasDisabled = (style & WS_DISABLED) ? TRUE : FALSE;
    // Nothing changes, so no WM_ENABLE is sent.
    if (bool(enable) == !wasDisabled) return wasDisabled;
    SetWindowLongPtrA(hwnd, GWL_STYLE, LONG_PTR(enable ? style & ~DWORD(WS_DISABLED) : style | WS_DISABLED));
    // Keys must not go on reaching a disabled window or a control inside it. The style is already
    // changed, so a WM_KILLFOCUS handler sees the window as disabled.
    if (!enable && (t_focus == hwnd || IsDescendant(hwnd, t_focus))) SetFocus(nullptr);
    SendMessageA(hwnd, WM_ENABLE, WPARAM(enable ? TRUE : FALSE), 0);
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    return (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_DISABLED) ? FALSE : TRUE;
}

HWND WINAPI SetFocus(HWND hwnd) {
    HWND old = GetFocus();
    if (hwnd && !IsWindow(hwnd)) return nullptr;
    if (hwnd == old) return old;
    // Recorded before the messages go out, so a handler that calls GetFocus sees the new window
    // and may move the focus again.
    t_focus = hwnd;
    if (old) SendMessageA(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
    if (hwnd) SendMessageA(hwnd, WM_SETFOCUS, WPARAM(old), 0);
    return old;
}

HWND WINAPI GetFocus(void) { return t_focus && IsWindow(t_focus) ? t_focus : nullptr; }

HWND WINAPI GetActiveWindow(void) { return t_active && IsWindow(t_active) ? t_active : nullptr; }

// Only records the window: no messages are sent, and the focus and z-order stay as they are.
HWND WINAPI SetActiveWindow(HWND hwnd) {
    HWND old = GetActiveWindow();
    if (hwnd && !IsWindow(hwnd)) return nullptr;
    t_active = hwnd;
    return old;
}
