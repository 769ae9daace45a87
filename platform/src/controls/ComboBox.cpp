// "ComboBox" as a drop-down list: items with their data, one selection shown as the window's text,
// and an open or closed list. The items live on the heap behind the window's extra bytes. A choice
// the user makes notifies the parent (CBN_SELCHANGE, CBN_SELENDOK); changes the program makes
// notify nobody.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/Controls.h"

namespace platform::controls {

namespace {

struct ComboItem {
    std::string text;
    // The program's own value, carried along unread; zero until CB_SETITEMDATA.
    LRESULT data = 0;
};

struct ComboState {
    std::vector<ComboItem> items;
    // An index into items, or CB_ERR for no selection.
    int selected = CB_ERR;
    bool dropped = false;
};

ComboState& Get(HWND hwnd) { return GetState<ComboState>(hwnd); }

// WPARAM is unsigned, so -1 turns into a huge index and fails as well.
bool Valid(const ComboState& s, WPARAM index) { return index < s.items.size(); }

// The shown text follows the selection; the view hears one state change.
void Select(HWND hwnd, ComboState& s, int index) {
    // The index must be CB_ERR or valid, as items is read unchecked below.
    s.selected = index;
    const char* text = index == CB_ERR ? "" : s.items[size_t(index)].text.c_str();
    // Goes straight to the default procedure, which stores the window text without another pass
    // through ComboBoxProc.
    DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    DialogView().OnChange(hwnd, DialogChange::kState);
}

LRESULT Insert(HWND hwnd, ComboState& s, WPARAM where, LPARAM text) {
    if (!text) return CB_ERR;
    size_t at = s.items.size();
    // -1 appends. An index equal to the item count is also allowed and does the same; a larger one
    // is refused.
    if (int(where) != -1) {
        if (where > s.items.size()) return CB_ERR;
        at = where;
    }
    s.items.insert(s.items.begin() + ptrdiff_t(at), ComboItem{reinterpret_cast<const char*>(text), 0});
    // Keeps the same item selected: with 2 selected, an insertion at 1 moves the selection to 3.
    // The shown text is unchanged, so Select is not needed.
    if (s.selected != CB_ERR && int(at) <= s.selected) ++s.selected;
    DialogView().OnChange(hwnd, DialogChange::kItems);
    return LRESULT(at);
}

LRESULT Delete(HWND hwnd, ComboState& s, WPARAM index) {
    if (!Valid(s, index)) return CB_ERR;
    s.items.erase(s.items.begin() + ptrdiff_t(index));
    if (s.selected > int(index)) --s.selected;
    DialogView().OnChange(hwnd, DialogChange::kItems);
    if (s.selected == int(index)) Select(hwnd, s, CB_ERR);
    // Answers the number of items left, not an index.
    return LRESULT(s.items.size());
}

// Case-insensitive, from the item after `start` round to `start` itself (-1: from the first).
LRESULT FindExact(const ComboState& s, WPARAM start, LPARAM text) {
    if (!text || s.items.empty()) return CB_ERR;
    const size_t n = s.items.size();
    // With three items and start 1, first is 2 and the order is 2, 0, 1. A start at the last item
    // makes first equal n, which the modulo below turns into 0.
    const size_t first = int(start) == -1 || start >= n ? 0 : start + 1;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (first + k) % n;
        if (strcasecmp(s.items[i].text.c_str(), reinterpret_cast<const char*>(text)) == 0) return LRESULT(i);
    }
    return CB_ERR;
}

// Repeating the present state is silent, so the view hears real openings and closings only.
void Drop(HWND hwnd, ComboState& s, bool dropped) {
    if (s.dropped == dropped) return;
    s.dropped = dropped;
    DialogView().OnChange(hwnd, DialogChange::kState);
}

}  // namespace

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case CB_ADDSTRING: return Insert(hwnd, Get(hwnd), WPARAM(-1), lParam);
        case CB_INSERTSTRING: return Insert(hwnd, Get(hwnd), wParam, lParam);
        case CB_DELETESTRING: return Delete(hwnd, Get(hwnd), wParam);
        case CB_RESETCONTENT: {
            ComboState& s = Get(hwnd);
            s.items.clear();
            DialogView().OnChange(hwnd, DialogChange::kItems);
            // Select reads no item for CB_ERR, so it can run on the emptied list; it also blanks
            // the shown text.
            if (s.selected != CB_ERR) Select(hwnd, s, CB_ERR);
            return CB_OKAY;
        }
        case CB_GETCOUNT: return LRESULT(Get(hwnd).items.size());
        case CB_GETCURSEL: return Get(hwnd).selected;
        case CB_SETCURSEL: {
            // An index past the items (or -1) clears the selection and answers CB_ERR.
            ComboState& s = Get(hwnd);
            const int index = Valid(s, wParam) ? int(wParam) : CB_ERR;
            // Choosing the present selection again neither rewrites the text nor tells the view.
            if (index != s.selected) Select(hwnd, s, index);
            return index;
        }
        case CB_GETLBTEXT: {
            const ComboState& s = Get(hwnd);
            if (!Valid(s, wParam) || !lParam) return CB_ERR;
            const std::string& text = s.items[wParam].text;
            // The caller's buffer must hold the text and its terminator; CB_GETLBTEXTLEN gives the
            // length without the terminator.
            memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
            return LRESULT(text.size());
        }
        case CB_GETLBTEXTLEN: {
            const ComboState& s = Get(hwnd);
            return Valid(s, wParam) ? LRESULT(s.items[wParam].text.size()) : CB_ERR;
        }
        case CB_SETITEMDATA: {
            ComboState& s = Get(hwnd);
            if (!Valid(s, wParam)) return CB_ERR;
            s.items[wParam].data = lParam;
            return TRUE;
        }
        case CB_GETITEMDATA: {
            const ComboState& s = Get(hwnd);
            // Item data of -1 looks the same as CB_ERR, so a caller storing such values must check
            // the index itself.
            return Valid(s, wParam) ? s.items[wParam].data : CB_ERR;
        }
        case CB_FINDSTRINGEXACT: return FindExact(Get(hwnd), wParam, lParam);
        case CB_SHOWDROPDOWN: Drop(hwnd, Get(hwnd), wParam != 0); return TRUE;
        case CB_GETDROPPEDSTATE: return Get(hwnd).dropped;
        case WM_ENABLE:
            // A disabled list cannot stay open.
            if (!wParam) Drop(hwnd, Get(hwnd), false);
            return CommonControlProc(hwnd, msg, wParam, lParam);
        // The last message a window receives, so nothing needs the items after this.
        case WM_NCDESTROY:
            FreeState<ComboState>(hwnd);
            return CommonControlProc(hwnd, msg, wParam, lParam);
        default: return CommonControlProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace platform::controls

namespace platform {

// Plays the user's choice: the list closes, the selection changes, and then the parent is told, so
// its handlers already see the closed list and the new item. The parent is notified even when the
// item was selected before. A disabled box or an index out of range does nothing.
void ChooseComboItem(HWND combo, int index) {
    if (!IsWindowEnabled(combo)) return;
    if (index < 0 || index >= int(SendMessageA(combo, CB_GETCOUNT, 0, 0))) return;
    SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
    SendMessageA(combo, CB_SETCURSEL, WPARAM(index), 0);
    // Both are read before the first notification, whose handler may alter or destroy the box.
    const int id = GetDlgCtrlID(combo);
    HWND parent = GetParent(combo);
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(combo));
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), LPARAM(combo));
}

}  // namespace platform
