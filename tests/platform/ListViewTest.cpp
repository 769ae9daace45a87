// "SysListView32" in report view: its messages and answers, the user's selection of rows, and
// what a view is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/DialogScript.h"
#include "ControlTesting.h"
#include "common/TempFolders.h"
#include "platform/CommonControls.h"
#include "platform/DialogView.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pt = platform::testing;
using pelagor::test::PelagorTest;

namespace {

// The helpers in pt find a list by its dialog and this id, so a second list in the same dialog
// needs another one; the single-selection test uses kRowsId + 1.
constexpr int kRowsId = 300;
// LVS_SINGLESEL is absent, so several rows can be selected at once. The test of single selection
// adds that bit to these styles.
constexpr DWORD kReportStyles =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_ALIGNLEFT | LVS_NOCOLUMNHEADER |
    LVS_NOSORTHEADER;

HWND AddListView(HWND dialog, DWORD style = kReportStyles, int id = kRowsId) {
    // For a child window the menu parameter carries the control id, which is why an integer is
    // cast to HMENU here.
    return CreateWindowExA(0, WC_LISTVIEWA, "", style, 10, 10, 200, 100, dialog, reinterpret_cast<HMENU>(uintptr_t(id)),
                           nullptr, nullptr);
}

// TRUE for WM_INITDIALOG accepts the default focus; 0 for the rest leaves those messages to the
// dialog manager. The fixture adds the list itself afterwards.
INT_PTR CALLBACK ListViewHostProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// The state bits go into both state and stateMask, so the item sets exactly those bits. To clear
// or read bits, a caller changes one of the two afterwards. Only the pointer to the text is
// stored, so the text must live until the item has been sent.
LVITEMA RowItem(int at, const char* text, UINT mask = LVIF_TEXT, UINT state = 0) {
    LVITEMA item = {};
    item.mask = mask;
    item.iItem = at;
    item.pszText = const_cast<char*>(text);
    item.state = state;
    item.stateMask = state;
    return item;
}

class ListViewTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        m_dialog = CreateDialogParamA(nullptr, "LISTS", nullptr, ListViewHostProc, 0);
        // A failed assertion in SetUp keeps the test body from running, so the tests can use both
        // handles without checking them.
        ASSERT_NE(m_dialog, nullptr);
        m_list = AddListView(m_dialog);
        ASSERT_NE(m_list, nullptr);
    }
    void TearDown() override {
        // Destroying the dialog destroys its child lists too, including a second one that a test
        // added.
        DestroyWindow(m_dialog);
        // A view lives on a test's stack, so none may stay registered once the test is over.
        platform::SetDialogView(nullptr);
        PelagorTest::TearDown();
    }
    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { return SendMessageA(m_list, msg, wParam, lParam); }
    void Add(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            // The current count is the index just past the last row, so each text is appended and
            // the rows keep the order of the vector.
            LVITEMA item = RowItem(int(Send(LVM_GETITEMCOUNT)), text.c_str());
            Send(LVM_INSERTITEMA, 0, LPARAM(&item));
        }
    }

    HWND m_dialog = nullptr;
    HWND m_list = nullptr;
};

TEST_F(ListViewTest, MessagesAnswerAsDocumented) {
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.pszText = const_cast<char*>("FileName");
    column.cx = 123;
    // d asks for row 9 when the list holds only "a" and "b", so the insert answers 2, the row it
    // really got.
    LVITEMA b = RowItem(0, "b"), a = RowItem(0, "a"), d = RowItem(9, "d");
    // Inserted at row 2, c pushes "d" to row 3 and leaves a, b, c, d with only "c" selected.
    LVITEMA c = RowItem(2, "c", LVIF_TEXT | LVIF_STATE | LVIF_PARAM, LVIS_SELECTED);
    c.lParam = 77;
    LVITEMA subItem = RowItem(0, "x"), negative = RowItem(-1, "x");
    subItem.iSubItem = 1;
    // LVM_SETITEMSTATE takes the row from wParam, so iItem 0 plays no part. Both items keep
    // LVIS_SELECTED in stateMask: with the bit in state it selects, and with state 0 it clears.
    LVITEMA select = RowItem(0, nullptr, LVIF_STATE, LVIS_SELECTED), clear = select;
    clear.state = 0;
    // When these are read the list has four rows, so row 2 is "c" and row 4 is the first that does
    // not exist.
    LVITEMA state = RowItem(2, nullptr, LVIF_STATE | LVIF_PARAM), past = RowItem(4, nullptr, LVIF_STATE);
    // For a read, stateMask says which bits are wanted. RowItem left it 0, which would ask for
    // none.
    state.stateMask = 0xFFFF;
    // As the row of LVM_SETITEMSTATE, -1 addresses all rows at once.
    const WPARAM all = WPARAM(-1);
    // Each row acts on the list as the rows above left it.
    const ControlMessageRow rows[] = {
        {"empty", LVM_GETITEMCOUNT, 0, 0, 0},
        {"", LVM_GETSELECTEDCOUNT, 0, 0, 0},
        {"column", LVM_INSERTCOLUMNA, 0, LPARAM(&column), 0},
        {"", LVM_GETCOLUMNWIDTH, 0, 0, 123},
        {"no such column", LVM_GETCOLUMNWIDTH, 1, 0, 0},
        {"width: fixed metrics", LVM_GETSTRINGWIDTHA, 0, LPARAM("FileName"), 8 * 6},
        {"width: characters, not bytes", LVM_GETSTRINGWIDTHA, 0, LPARAM("Gr\xc3\xb6\xc3\x9f" "e"), 5 * 6},
        {"width of nothing", LVM_GETSTRINGWIDTHA, 0, 0, 0},
        {"insert", LVM_INSERTITEMA, 0, LPARAM(&b), 0},
        {"insert before", LVM_INSERTITEMA, 0, LPARAM(&a), 0},
        {"insert past the end appends", LVM_INSERTITEMA, 0, LPARAM(&d), 2},
        {"insert selected", LVM_INSERTITEMA, 0, LPARAM(&c), 2},
        {"no sub-items", LVM_INSERTITEMA, 0, LPARAM(&subItem), -1},
        {"no negative rows", LVM_INSERTITEMA, 0, LPARAM(&negative), -1},
        {"no item", LVM_INSERTITEMA, 0, 0, -1},
        {"", LVM_GETITEMCOUNT, 0, 0, 4},
        {"", LVM_GETSELECTEDCOUNT, 0, 0, 1},
        {"select a second row", LVM_SETITEMSTATE, 0, LPARAM(&select), TRUE},
        {"", LVM_GETSELECTEDCOUNT, 0, 0, 2},
        {"state of a missing row", LVM_SETITEMSTATE, 4, LPARAM(&select), FALSE},
        {"read state and value", LVM_GETITEMA, 0, LPARAM(&state), TRUE},
        {"read a missing row", LVM_GETITEMA, 0, LPARAM(&past), FALSE},
        {"", LVM_GETITEMSTATE, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED},
        {"delete the selected row", LVM_DELETEITEM, 2, 0, TRUE},
        {"delete a missing row", LVM_DELETEITEM, 3, 0, FALSE},
        {"", LVM_GETSELECTEDCOUNT, 0, 0, 1},
        {"clear every row", LVM_SETITEMSTATE, all, LPARAM(&clear), TRUE},
        {"", LVM_GETSELECTEDCOUNT, 0, 0, 0},
        {"", LVM_GETITEMCOUNT, 0, 0, 3},
    };
    for (const ControlMessageRow& row : rows) {
        // Many rows have an empty name, so the index in the table is added to tell them apart in a
        // failure.
        SCOPED_TRACE(std::string(row.what) + " " + std::to_string(&row - rows));
        EXPECT_EQ(Send(row.msg, row.wParam, row.lParam), row.result);
    }
    // The table's LVM_GETITEMA row filled this item while "c" was still row 2, before its
    // deletion. Equality with the one bit also shows that inserting a selected row did not give it
    // the focus.
    EXPECT_EQ(state.state, UINT(LVIS_SELECTED));
    EXPECT_EQ(state.lParam, 77);
    EXPECT_EQ(pt::ControlRows(m_dialog, kRowsId), (std::vector<std::string>{"a", "b", "d"}));
    // Text is cut to the reader's buffer, terminated.
    char text[3] = "??";
    // Row 1 is read after the insert of "long" at row 0 has moved "a" there.
    LVITEMA read = RowItem(1, nullptr);
    read.pszText = text;
    read.cchTextMax = 2;
    b = RowItem(0, "long");
    Send(LVM_INSERTITEMA, 0, LPARAM(&b));
    EXPECT_EQ(Send(LVM_GETITEMA, 0, LPARAM(&read)), TRUE);
    EXPECT_STREQ(text, "a");
    EXPECT_EQ(Send(LVM_DELETEALLITEMS), TRUE);
    EXPECT_EQ(Send(LVM_GETITEMCOUNT), 0);
}

TEST_F(ListViewTest, TheUsersSelectionIsExactlyTheRowsChosen) {
    Add({"a", "b", "c", "d"});
    // The list has rows 0 to 3, so row 9 is ignored and the other two are still selected.
    pt::SelectControlRows(m_dialog, kRowsId, {1, 2, 9});
    EXPECT_EQ(pt::ControlSelectedRows(m_dialog, kRowsId), (std::vector<int>{1, 2}));
    EXPECT_EQ(Send(LVM_GETITEMSTATE, 2, LVIS_FOCUSED), LVIS_FOCUSED);  // the last row chosen
    // A new choice replaces the old one: rows 1 and 2 are no longer selected afterwards.
    pt::SelectControlRows(m_dialog, kRowsId, {3});
    EXPECT_EQ(pt::ControlSelectedRows(m_dialog, kRowsId), std::vector<int>{3});
    // A disabled list keeps its selection.
    EnableWindow(m_list, FALSE);
    // SelectControlRows stands for the user, who cannot act on a disabled control, so row 3 stays
    // selected.
    pt::SelectControlRows(m_dialog, kRowsId, {0});
    EXPECT_EQ(pt::ControlSelectedRows(m_dialog, kRowsId), std::vector<int>{3});
    // With one selection allowed, only the last row chosen (or set) stays selected.
    HWND single = AddListView(m_dialog, kReportStyles | LVS_SINGLESEL, kRowsId + 1);
    for (const char* text : {"a", "b", "c"}) {
        // Index 9 is past the end each time, so the rows are appended as a, b, c.
        LVITEMA item = RowItem(9, text);
        SendMessageA(single, LVM_INSERTITEMA, 0, LPARAM(&item));
    }
    pt::SelectControlRows(m_dialog, kRowsId + 1, {0, 2});
    EXPECT_EQ(pt::ControlSelectedRows(m_dialog, kRowsId + 1), std::vector<int>{2});
    LVITEMA select = RowItem(0, nullptr, LVIF_STATE, LVIS_SELECTED);
    // Selection by message keeps to the limit as well: setting row 1 takes the selection away from
    // row 2.
    SendMessageA(single, LVM_SETITEMSTATE, 1, LPARAM(&select));
    EXPECT_EQ(pt::ControlSelectedRows(m_dialog, kRowsId + 1), std::vector<int>{1});
}

// The dialog procedure is a plain function without captures, so it hands the selection to the test
// through this variable.
std::vector<int> g_selectedAtOk;

TEST_F(ListViewTest, AScriptLineSelectsRows) {
    // The script must exist before DialogBoxParamA, which does not return until the dialog ends.
    // It selects rows 0 and 2 of control 300, then clicks button 1, which is IDOK.
    const pelagor::test::DialogScript script("LISTS select 300 0,2; click 1\n");
    struct Host {
        static INT_PTR CALLBACK Proc(HWND d, UINT msg, WPARAM wParam, LPARAM) {
            if (msg == WM_INITDIALOG) {
                // The list is made and filled during WM_INITDIALOG, so the rows are there when the
                // script selects them.
                HWND list = AddListView(d);
                for (const char* text : {"a", "b", "c"}) {
                    LVITEMA item = RowItem(9, text);
                    SendMessageA(list, LVM_INSERTITEMA, 0, LPARAM(&item));
                }
                return TRUE;
            }
            if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
                // The selection is read before EndDialog, while the list still exists.
                g_selectedAtOk = pt::ControlSelectedRows(d, kRowsId);
                EndDialog(d, IDOK);
            }
            return FALSE;
        }
    };
    g_selectedAtOk.clear();
    EXPECT_EQ(DialogBoxParamA(nullptr, "LISTS", nullptr, Host::Proc, 0), IDOK);
    EXPECT_EQ(g_selectedAtOk, (std::vector<int>{0, 2}));
}

TEST_F(ListViewTest, AViewHearsRowsAndSelection) {
    using C = platform::DialogChange;
    // What a view hears of the list: rows as items, selection as state; nothing for a no-op.
    ControlChangesView view(kRowsId);
    // Registered only after the fixture has built the dialog and list, so their creation is not
    // among the changes.
    platform::SetDialogView(&view);
    Add({"a", "b"});
    pt::SelectControlRows(m_dialog, kRowsId, {1});
    pt::SelectControlRows(m_dialog, kRowsId, {1});  // no change
    Send(LVM_DELETEITEM, 0);
    platform::SetDialogView(nullptr);
    // Two inserts give kItems twice, the first selection gives kState and its repeat nothing.
    // Deleting row 0 gives one kItems: the selected row moves up to row 0, but no kState is
    // reported for that.
    EXPECT_EQ(view.changes, (std::vector<C>{C::kItems, C::kItems, C::kState, C::kItems}));
}

}  // namespace
