// "ComboBox" drop-down lists: their messages and answers, the user's choice against the program's,
// and what a view is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/DialogScript.h"
#include "ControlTesting.h"
#include "common/TempFolders.h"
#include "platform/DialogView.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pt = platform::testing;
using pelagor::test::PelagorTest;

namespace {

// SetUp empties it, since it outlives each test. The script test's own procedure stores selected
// indexes here instead.
std::vector<WPARAM> g_commands;  // WM_COMMAND's wParam, in order

// Records every WM_COMMAND, so a test can tell a notified change from a silent one. FALSE leaves
// other messages to the default handling.
INT_PTR CALLBACK ListsProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg != WM_COMMAND) return FALSE;
    g_commands.push_back(wParam);
    return TRUE;
}

// Each test gets a fresh modeless dialog from the LISTS template and works on its control 200.
// Control 201 is the disabled list.
class ComboBoxTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        g_commands.clear();
        m_dialog = CreateDialogParamA(nullptr, "LISTS", nullptr, ListsProc, 0);
        ASSERT_NE(m_dialog, nullptr);
        m_list = GetDlgItem(m_dialog, 200);
        ASSERT_NE(m_list, nullptr);
    }
    void TearDown() override {
        DestroyWindow(m_dialog);
        platform::SetDialogView(nullptr);
        PelagorTest::TearDown();
    }
    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { return SendMessageA(m_list, msg, wParam, lParam); }
    LRESULT Send(UINT msg, WPARAM wParam, const char* text) { return Send(msg, wParam, LPARAM(text)); }
    // Reads the list back through messages alone. Each string is sized by CB_GETLBTEXTLEN, which
    // leaves out the NUL, so the NUL that CB_GETLBTEXT also writes lands on the string's own
    // terminator.
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        for (LRESULT i = 0; i < Send(CB_GETCOUNT); ++i) {
            std::string text(size_t(Send(CB_GETLBTEXTLEN, WPARAM(i))), '?');
            EXPECT_EQ(Send(CB_GETLBTEXT, WPARAM(i), LPARAM(text.data())), LRESULT(text.size()));
            items.push_back(text);
        }
        return items;
    }

    HWND m_dialog = nullptr;
    HWND m_list = nullptr;
};

TEST_F(ComboBoxTest, MessagesAnswerAsDocumented) {
    char buffer[32] = "untouched";
    // As an index, -1 means the end for an insert, no selection for CB_SETCURSEL, and a search
    // from the first item for a find.
    const WPARAM none = WPARAM(-1);
    // Each row acts on the list as the rows above left it.
    const ControlMessageRow rows[] = {
        {"empty: no selection", CB_GETCURSEL, 0, 0, CB_ERR},
        {"add to the end, unsorted", CB_ADDSTRING, 0, LPARAM("beta"), 0},
        {"", CB_ADDSTRING, 0, LPARAM("alpha"), 1},
        {"insert at 0", CB_INSERTSTRING, 0, LPARAM("gamma"), 0},
        {"insert at -1 appends", CB_INSERTSTRING, none, LPARAM("Delta"), 3},
        {"insert past the end", CB_INSERTSTRING, 9, LPARAM("x"), CB_ERR},
        {"no text", CB_ADDSTRING, 0, 0, CB_ERR},
        {"", CB_GETCOUNT, 0, 0, 4},
        {"select", CB_SETCURSEL, 2, 0, 2},
        {"", CB_GETCURSEL, 0, 0, 2},
        {"data", CB_SETITEMDATA, 2, 1002, TRUE},
        {"", CB_GETITEMDATA, 2, 0, 1002},
        {"data of a new item", CB_GETITEMDATA, 0, 0, 0},
        {"data past the end", CB_SETITEMDATA, 4, 7, CB_ERR},
        {"", CB_GETITEMDATA, 4, 0, CB_ERR},
        {"text length", CB_GETLBTEXTLEN, 3, 0, 5},
        {"", CB_GETLBTEXTLEN, 4, 0, CB_ERR},
        {"text past the end", CB_GETLBTEXT, 4, LPARAM(buffer), CB_ERR},
        {"find: any case", CB_FINDSTRINGEXACT, none, LPARAM("DELTA"), 3},
        {"find: after the start, wrapping", CB_FINDSTRINGEXACT, 1, LPARAM("beta"), 1},
        {"find: exact, not a prefix", CB_FINDSTRINGEXACT, none, LPARAM("alp"), CB_ERR},
        {"insert before the selection moves it", CB_INSERTSTRING, 1, LPARAM("epsilon"), 1},
        {"", CB_GETCURSEL, 0, 0, 3},
        {"", CB_GETITEMDATA, 3, 0, 1002},
        {"delete before the selection moves it", CB_DELETESTRING, 0, 0, 4},
        {"", CB_GETCURSEL, 0, 0, 2},
        {"delete past the end", CB_DELETESTRING, 4, 0, CB_ERR},
        {"delete the selected item", CB_DELETESTRING, 2, 0, 3},
        {"", CB_GETCURSEL, 0, 0, CB_ERR},
        {"select", CB_SETCURSEL, 1, 0, 1},
        {"select past the end clears", CB_SETCURSEL, 3, 0, CB_ERR},
        {"", CB_GETCURSEL, 0, 0, CB_ERR},
        {"", CB_SETCURSEL, 0, 0, 0},
        {"select -1 clears", CB_SETCURSEL, none, 0, CB_ERR},
        {"", CB_GETCURSEL, 0, 0, CB_ERR},
        {"open", CB_SHOWDROPDOWN, TRUE, 0, TRUE},
        {"", CB_GETDROPPEDSTATE, 0, 0, TRUE},
        {"close", CB_SHOWDROPDOWN, FALSE, 0, TRUE},
        {"", CB_GETDROPPEDSTATE, 0, 0, FALSE},
        {"", CB_SETCURSEL, 2, 0, 2},
        {"empty", CB_RESETCONTENT, 0, 0, CB_OKAY},
        {"", CB_GETCOUNT, 0, 0, 0},
        {"", CB_GETCURSEL, 0, 0, CB_ERR},
        {"find in nothing", CB_FINDSTRINGEXACT, none, LPARAM("beta"), CB_ERR},
    };
    for (const ControlMessageRow& row : rows) {
        SCOPED_TRACE(std::string(row.what) + " " + std::to_string(&row - rows));
        EXPECT_EQ(Send(row.msg, row.wParam, row.lParam), row.result);
        // Row 17 is the failed CB_GETLBTEXT, which must leave the buffer alone. The list is then
        // at its fullest before the later inserts and deletes. A row added above it shifts this
        // number. From here "epsilon" goes in at 1 and moves the selected "alpha" from 2 to 3,
        // deleting item 0 moves it back to 2, and deleting item 2 leaves no selection.
        if (&row == rows + 17) {
            EXPECT_STREQ(buffer, "untouched");
            EXPECT_EQ(Items(), (std::vector<std::string>{"gamma", "beta", "alpha", "Delta"}));
        }
    }
    // The program's changes told the parent nothing.
    EXPECT_TRUE(g_commands.empty());
}

TEST_F(ComboBoxTest, TheShownTextIsTheSelectedItems) {
    Send(CB_ADDSTRING, 0, "one");
    Send(CB_ADDSTRING, 0, "two");
    EXPECT_EQ(pt::ControlText(m_dialog, 200), "");
    Send(CB_SETCURSEL, 1);
    EXPECT_EQ(pt::ControlText(m_dialog, 200), "two");
    // Item 1 is the selected one, so the text goes with it; the selection does not slide to "one".
    Send(CB_DELETESTRING, 1);
    EXPECT_EQ(pt::ControlText(m_dialog, 200), "");
    // A choice made as the user sets the shown text just as CB_SETCURSEL does.
    pt::ChooseControlItem(m_dialog, 200, 0);
    EXPECT_EQ(pt::ControlText(m_dialog, 200), "one");
    Send(CB_RESETCONTENT);
    EXPECT_EQ(pt::ControlText(m_dialog, 200), "");
}

TEST_F(ComboBoxTest, OnlyTheUsersChoiceNotifiesTheParent) {
    for (const char* text : {"a", "b", "c"}) Send(CB_ADDSTRING, 0, text);
    Send(CB_SHOWDROPDOWN, TRUE);
    pt::ChooseControlItem(m_dialog, 200, 2);
    EXPECT_EQ(Send(CB_GETCURSEL), 2);
    EXPECT_FALSE(Send(CB_GETDROPPEDSTATE));  // choosing closes the list
    // The order matters: the selection change is told first, then its acceptance. CB_SHOWDROPDOWN
    // and the closing of the list add no notification to the two.
    EXPECT_EQ(g_commands, (std::vector<WPARAM>{MAKEWPARAM(200, CBN_SELCHANGE), MAKEWPARAM(200, CBN_SELENDOK)}));
    // No such item, or a disabled list: nothing happens.
    g_commands.clear();
    pt::ChooseControlItem(m_dialog, 200, 3);
    pt::ChooseControlItem(m_dialog, 200, -1);
    HWND off = GetDlgItem(m_dialog, 201);
    // With an item at index 0 the choice below is a valid one, so only the disabled state can be
    // what refuses it.
    SendMessageA(off, CB_ADDSTRING, 0, LPARAM("x"));
    pt::ChooseControlItem(m_dialog, 201, 0);
    EXPECT_EQ(SendMessageA(off, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(Send(CB_GETCURSEL), 2);
    EXPECT_TRUE(g_commands.empty());
    // Disabling an open list closes it.
    Send(CB_SHOWDROPDOWN, TRUE);
    EnableWindow(m_list, FALSE);
    EXPECT_FALSE(Send(CB_GETDROPPEDSTATE));
}

TEST_F(ComboBoxTest, AScriptLineChoosesAnItem) {
    // Through a modal dialog answered by a script, as a spawned program is.
    const pelagor::test::DialogScript script("LISTS choose 200 1; click 1\n");
    // DialogBoxParamA returns only when the dialog has ended, so the procedure itself must fill
    // the list, during WM_INITDIALOG and before the script chooses. It is a static member because
    // C++ has no local functions.
    struct Fill {
        static INT_PTR CALLBACK Proc(HWND d, UINT msg, WPARAM wParam, LPARAM) {
            if (msg == WM_INITDIALOG) {
                SendDlgItemMessageA(d, 200, CB_ADDSTRING, 0, LPARAM("a"));
                SendDlgItemMessageA(d, 200, CB_ADDSTRING, 0, LPARAM("b"));
                return TRUE;
            }
            // Reading the selection inside the notification proves that it is already set when the
            // parent hears of it. Choosing item 1, "b", therefore records a single 1.
            if (msg == WM_COMMAND && HIWORD(wParam) == CBN_SELENDOK)
                g_commands.push_back(WPARAM(SendDlgItemMessageA(d, 200, CB_GETCURSEL, 0, 0)));
            // The script's "click 1" arrives as IDOK, whose value is 1, and ends the modal loop.
            if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) EndDialog(d, IDOK);
            return TRUE;
        }
    };
    EXPECT_EQ(DialogBoxParamA(nullptr, "LISTS", nullptr, Fill::Proc, 0), IDOK);
    EXPECT_EQ(g_commands, std::vector<WPARAM>{1});
}

TEST_F(ComboBoxTest, AViewHearsItemsAndState) {
    using C = platform::DialogChange;
    // What a view hears: items as items, selection and opening as state; nothing for a no-op.
    ControlChangesView view(200);
    platform::SetDialogView(&view);
    Send(CB_ADDSTRING, 0, "a");
    Send(CB_SETCURSEL, 0);
    Send(CB_SETCURSEL, 0);  // no change
    Send(CB_SHOWDROPDOWN, TRUE);
    Send(CB_SHOWDROPDOWN, TRUE);  // no change
    Send(CB_RESETCONTENT);
    // The view is a local object, and TearDown destroys the dialog before it clears the view. Left
    // registered, it would be called after its lifetime has ended.
    platform::SetDialogView(nullptr);
    // In order: the added item, the selection, the opening, and then two from the reset, one for
    // the items and one for the state it clears.
    EXPECT_EQ(view.changes, (std::vector<C>{C::kItems, C::kState, C::kState, C::kItems, C::kState}));
}

}  // namespace
