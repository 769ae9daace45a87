// "SysListView32" in report view: columns, rows with their text, state and value, and the rows'
// selection. The rows live on the heap behind the window's extra bytes. Text widths use fixed
// metrics while headless (the dialog's base width per character). The program's changes notify
// nobody; a view hears items and selection as they change.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls/Controls.h"
#include "platform/CommonControls.h"

namespace platform::controls {

namespace {

// Pixels per character: the headless dialog base unit across.
constexpr int kCharWidth = 6;

// A width of 0 stands for a column inserted without LVCF_WIDTH.
struct Column {
    std::string text;
    int width = 0;
    int format = LVCFMT_LEFT;
};

// A row holds one text, whatever the number of columns; InsertItem and GetItem refuse any subitem
// but 0.
struct Row {
    std::string text;
    // LVIS_ bits. Which rows are selected is kept only here, so counts and queries cannot disagree
    // with it.
    UINT state = 0;
    // The program's own number for the row, handed back by LVM_GETITEMA and never interpreted.
    LPARAM value = 0;
};

struct ListState {
    std::vector<Column> columns;
    std::vector<Row> rows;
};

// Even a plain query makes the state if the window has none yet, so nothing may call this once
// WM_NCDESTROY has freed it.
ListState& Get(HWND hwnd) { return GetState<ListState>(hwnd); }

// Read from the window at each call, so a style changed later counts from the next selection on.
bool SingleSelection(HWND hwnd) { return (GetWindowLongPtrA(hwnd, GWL_STYLE) & LVS_SINGLESEL) != 0; }

// Measures characters, not bytes: "né" is three bytes, but the last one (0xA9) is a continuation
// byte, so the width is 2 * 6 = 12.
int TextWidth(const char* text) {
    int characters = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if ((*p & 0xC0) != 0x80) ++characters;  // UTF-8: count lead bytes only
    return characters * kCharWidth;
}

// Copies up to max - 1 bytes and a terminating zero; the bytes copied.
int CopyText(const std::string& text, LPSTR out, int max) {
    if (!out || max <= 0) return 0;
    // One byte is kept back for the zero: "Status" with max 4 gives "Sta" and returns 3, and max 1
    // writes only the zero and returns 0.
    const size_t n = std::min(text.size(), size_t(max - 1));
    memcpy(out, text.data(), n);
    out[n] = 0;
    return int(n);
}

// Fields without their mask bit keep the defaults of Column. Returns the index really used, or -1
// without a description.
LRESULT InsertColumn(HWND hwnd, ListState& s, WPARAM where, const LVCOLUMNA* column) {
    if (!column) return -1;
    Column c;
    if ((column->mask & LVCF_TEXT) && column->pszText) c.text = column->pszText;
    if (column->mask & LVCF_WIDTH) c.width = column->cx;
    if (column->mask & LVCF_FMT) c.format = column->fmt;
    // An index past the end appends: 10 with three columns becomes 3. A -1 turns into a huge
    // unsigned number and appends too.
    const size_t at = std::min(size_t(where), s.columns.size());
    s.columns.insert(s.columns.begin() + ptrdiff_t(at), c);
    DialogView().OnChange(hwnd, DialogChange::kItems);
    return LRESULT(at);
}

// With one selection allowed, selecting a row clears the others.
void ClearOtherSelections(HWND hwnd, ListState& s, size_t keep) {
    // With multiple selection allowed, every other row keeps its state.
    if (!SingleSelection(hwnd)) return;
    for (size_t i = 0; i < s.rows.size(); ++i)
        if (i != keep) s.rows[i].state &= ~UINT(LVIS_SELECTED);
}

// Adds whole rows only, so a nonzero subitem is refused with -1, as is a negative index. An index
// past the end appends, and the result is the place the row really got.
LRESULT InsertItem(HWND hwnd, ListState& s, const LVITEMA* item) {
    if (!item || item->iItem < 0 || item->iSubItem != 0) return -1;
    Row row;
    if ((item->mask & LVIF_TEXT) && item->pszText) row.text = item->pszText;
    // Bits outside stateMask are dropped, so a caller cannot set one by accident.
    if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
    if (item->mask & LVIF_PARAM) row.value = item->lParam;
    const size_t at = std::min(size_t(item->iItem), s.rows.size());
    s.rows.insert(s.rows.begin() + ptrdiff_t(at), row);
    // Runs after the insertion, when the index names the new row, and before the view is told, so
    // that a view reading the list at once finds a single selection.
    if (row.state & LVIS_SELECTED) ClearOtherSelections(hwnd, s, at);
    DialogView().OnChange(hwnd, DialogChange::kItems);
    return LRESULT(at);
}

// Writes only the fields the mask asks for, and nothing at all when it returns FALSE. The text
// goes into the caller's buffer; the stored string is never exposed.
LRESULT GetItem(const ListState& s, LVITEMA* item) {
    if (!item || item->iItem < 0 || size_t(item->iItem) >= s.rows.size() || item->iSubItem != 0) return FALSE;
    const Row& row = s.rows[size_t(item->iItem)];
    if (item->mask & LVIF_TEXT) CopyText(row.text, item->pszText, item->cchTextMax);
    if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
    if (item->mask & LVIF_PARAM) item->lParam = row.value;
    return TRUE;
}

// wParam -1 sets the state of every row.
LRESULT SetItemState(HWND hwnd, ListState& s, WPARAM index, const LVITEMA* item) {
    if (!item) return FALSE;
    // The cast to int recognises -1 whether it arrives as 32 or as 64 set bits.
    const bool all = int(index) == -1;
    if (!all && index >= s.rows.size()) return FALSE;
    bool changed = false;
    for (size_t i = all ? 0 : index; i < (all ? s.rows.size() : index + 1); ++i) {
        Row& row = s.rows[i];
        // Only bits in stateMask change: a row that is focused and selected (3), given state 0
        // with mask LVIS_SELECTED (2), becomes 1 and stays focused.
        const UINT state = (row.state & ~item->stateMask) | (item->state & item->stateMask);
        changed |= state != row.state;
        row.state = state;
        if (!all && (state & LVIS_SELECTED)) ClearOtherSelections(hwnd, s, i);
    }
    // One notice for the whole call, however many rows changed, and none if the rows already had
    // that state.
    if (changed) DialogView().OnChange(hwnd, DialogChange::kState);
    return TRUE;
}

LRESULT SelectedCount(const ListState& s) {
    return LRESULT(std::count_if(s.rows.begin(), s.rows.end(), [](const Row& r) { return r.state & LVIS_SELECTED; }));
}

}  // namespace

// Answers the list's own messages from its state and leaves the rest to CommonControlProc, through
// which the view learns of creation, text, enabling and destruction. Queries with an index out of
// range give 0.
LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case LVM_INSERTCOLUMNA:
            return InsertColumn(hwnd, Get(hwnd), wParam, reinterpret_cast<const LVCOLUMNA*>(lParam));
        case LVM_GETCOLUMNWIDTH: {
            const ListState& s = Get(hwnd);
            return wParam < s.columns.size() ? s.columns[wParam].width : 0;
        }
        case LVM_GETSTRINGWIDTHA: return lParam ? TextWidth(reinterpret_cast<const char*>(lParam)) : 0;
        case LVM_INSERTITEMA: return InsertItem(hwnd, Get(hwnd), reinterpret_cast<const LVITEMA*>(lParam));
        case LVM_GETITEMA: return GetItem(Get(hwnd), reinterpret_cast<LVITEMA*>(lParam));
        case LVM_GETITEMCOUNT: return LRESULT(Get(hwnd).rows.size());
        case LVM_GETSELECTEDCOUNT: return SelectedCount(Get(hwnd));
        case LVM_SETITEMSTATE: return SetItemState(hwnd, Get(hwnd), wParam, reinterpret_cast<const LVITEMA*>(lParam));
        case LVM_GETITEMSTATE: {
            const ListState& s = Get(hwnd);
            return wParam < s.rows.size() ? LRESULT(s.rows[wParam].state & UINT(lParam)) : 0;
        }
        case LVM_GETITEMTEXTA: {
            const ListState& s = Get(hwnd);
            auto* item = reinterpret_cast<LVITEMA*>(lParam);
            if (!item || wParam >= s.rows.size()) return 0;
            return CopyText(s.rows[wParam].text, item->pszText, item->cchTextMax);
        }
        case LVM_DELETEITEM: {
            ListState& s = Get(hwnd);
            // The index is unsigned, so a negative one fails this test as well.
            if (wParam >= s.rows.size()) return FALSE;
            s.rows.erase(s.rows.begin() + ptrdiff_t(wParam));
            DialogView().OnChange(hwnd, DialogChange::kItems);
            return TRUE;
        }
        case LVM_DELETEALLITEMS: {
            ListState& s = Get(hwnd);
            // Clearing an empty list succeeds without bothering the view.
            if (s.rows.empty()) return TRUE;
            s.rows.clear();
            DialogView().OnChange(hwnd, DialogChange::kItems);
            return TRUE;
        }
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        // WM_DESTROY comes earlier, so the rows are still there when the view hears of the
        // destruction.
        case WM_NCDESTROY:
            FreeState<ListState>(hwnd);
            return CommonControlProc(hwnd, msg, wParam, lParam);
        default: return CommonControlProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace platform::controls

namespace platform {

// Makes the given rows the whole selection, as a user would: a disabled list ignores it, and rows
// not named are deselected. Indices out of range are skipped and duplicates do no harm. The last
// valid row in the order given gets the focus.
void SelectListRows(HWND list, const std::vector<int>& rows) {
    if (!IsWindowEnabled(list)) return;
    const int count = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    std::vector<bool> wanted(size_t(std::max(count, 0)), false);
    int last = -1;
    for (int row : rows)
        if (row >= 0 && row < count) wanted[size_t(last = row)] = true;
    // Reduced to one row beforehand, so that no earlier row is selected for a moment: 1, 4, 2
    // selects only row 2.
    if ((GetWindowLongPtrA(list, GWL_STYLE) & LVS_SINGLESEL) && last >= 0) {
        wanted.assign(wanted.size(), false);
        wanted[size_t(last)] = true;
    }
    for (int i = 0; i < count; ++i) {
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        // For rows 0 and 3 of four, row 0 gets selected, row 3 selected and focused, and rows 1
        // and 2 have both bits cleared by the mask.
        item.state = (wanted[size_t(i)] ? UINT(LVIS_SELECTED) : 0) | (i == last ? UINT(LVIS_FOCUSED) : 0);
        SendMessageA(list, LVM_SETITEMSTATE, WPARAM(i), LPARAM(&item));
    }
}

}  // namespace platform
