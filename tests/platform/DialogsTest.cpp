// The dialog engine: templates, modal and modeless dialogs, buttons, dialog keys, automation and
// the view's events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "dialogs/DialogTemplate.h"
#include "platform/DialogView.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pt = platform::testing;
using pelagor::test::PelagorTest;

namespace {

// What the sample dialog's procedure saw.
struct DialogSeen {
    std::vector<int> commands;  // ids of WM_COMMAND, in order
    LPARAM initParam = 0;
    HWND initFocus = nullptr;
    int closes = 0;
    bool endOnCommand = true;  // EndDialog with the command's id
    bool answerNothing = false;
    bool handleDestroy = false;  // the procedure answers WM_DESTROY itself
};
DialogSeen g_dialogSeen;

INT_PTR CALLBACK SampleProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g_dialogSeen.answerNothing) return FALSE;
    switch (msg) {
        case WM_INITDIALOG:
            g_dialogSeen.initParam = lParam;
            g_dialogSeen.initFocus = reinterpret_cast<HWND>(wParam);
            return TRUE;
        case WM_COMMAND:
            g_dialogSeen.commands.push_back(LOWORD(wParam));
            if (g_dialogSeen.endOnCommand && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == 107))
                EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        case WM_CLOSE: ++g_dialogSeen.closes; return FALSE;  // the default turns it into IDCANCEL
        case WM_DESTROY: return g_dialogSeen.handleDestroy;
        default: return FALSE;
    }
}

class DialogsTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        g_dialogSeen = DialogSeen{};
        pt::ResetDialogs();
        unsetenv("PELAGOR_DIALOG_SCRIPT");
    }
    void TearDown() override {
        for (HWND d : m_dialogs)
            if (IsWindow(d)) DestroyWindow(d);
        platform::SetDialogView(nullptr);
        pt::ResetDialogs();
        unsetenv("PELAGOR_DIALOG_SCRIPT");
        PelagorTest::TearDown();
    }
    HWND Modeless(LPARAM param = 0) {
        HWND d = CreateDialogParamA(nullptr, "SAMPLE", nullptr, SampleProc, param);
        m_dialogs.push_back(d);
        return d;
    }
    INT_PTR Modal(HWND owner = nullptr) { return DialogBoxParamA(nullptr, "sample", owner, SampleProc, 7); }

    std::vector<HWND> m_dialogs;
};

TEST_F(DialogsTest, TemplatesSurviveTheToolAndTheParser) {
    HRSRC found = FindResourceA(nullptr, "SAMPLE", RT_DIALOG);
    ASSERT_NE(found, nullptr);
    const void* bytes = LockResource(LoadResource(nullptr, found));
    const DWORD size = SizeofResource(nullptr, found);
    platform::dialogs::DialogTemplate t;
    ASSERT_TRUE(platform::dialogs::ParseDialogTemplate(bytes, size, &t));
    EXPECT_EQ(t.title, "Sample \"dialog\"");
    EXPECT_EQ(t.style, DWORD(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(t.exStyle, DWORD(WS_EX_TOOLWINDOW));
    EXPECT_EQ((std::vector<int>{t.x, t.y, t.cx, t.cy}), (std::vector<int>{10, 20, 200, 120}));
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_EQ(t.weight, 700);
    EXPECT_EQ(t.italic, 1);
    EXPECT_EQ(t.typeface, "Sans");
    ASSERT_EQ(t.items.size(), 10u);
    const DWORD child = WS_CHILD | WS_VISIBLE;
    struct Expected {
        DWORD id;
        const char* className;
        const char* text;
        DWORD style;
        short x, y, cx, cy;
    } expected[] = {
        {100, "Static", "First line\nsecond, with a comma", child | WS_GROUP | SS_LEFT, 7, 7, 120, 16},
        {101, "Button", "Check", child | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 30, 60, 10},
        {102, "Button", "Group", child | BS_GROUPBOX, 70, 26, 120, 40},
        {103, "Button", "One", child | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 76, 36, 40, 10},
        {104, "Button", "Two", child | BS_AUTORADIOBUTTON, 76, 48, 40, 10},
        {105, "Button", "Other group", child | BS_AUTORADIOBUTTON | WS_GROUP, 120, 36, 60, 10},
        {106, "Button", "Off", child | WS_TABSTOP | WS_DISABLED, 7, 80, 40, 14},
        {107, "Button", "Plain", child | WS_TABSTOP, 50, 80, 40, 14},
        {1, "Button", "OK", child | WS_TABSTOP | BS_DEFPUSHBUTTON, 100, 100, 40, 14},
        {2, "Button", "Cancel", child, 150, 100, 40, 14},
    };
    for (size_t i = 0; i < t.items.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        const auto& item = t.items[i];
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(item.className, expected[i].className);
        EXPECT_EQ(item.text, expected[i].text);
        EXPECT_EQ(item.style, expected[i].style);
        EXPECT_EQ((std::vector<int>{item.x, item.y, item.cx, item.cy}),
                  (std::vector<int>{expected[i].x, expected[i].y, expected[i].cx, expected[i].cy}));
    }
    // Cut anywhere, the template is refused, never read past its end.
    const std::string whole(static_cast<const char*>(bytes), size);
    for (size_t length = 0; length < whole.size(); ++length) {
        const std::string cut = whole.substr(0, length);
        platform::dialogs::DialogTemplate broken;
        EXPECT_FALSE(platform::dialogs::ParseDialogTemplate(cut.data(), cut.size(), &broken)) << length;
    }
}

TEST_F(DialogsTest, AModelessDialogIsMadeFromItsTemplateInDialogUnits) {
    HWND d = Modeless(42);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(g_dialogSeen.initParam, 42);
    EXPECT_EQ(g_dialogSeen.initFocus, GetDlgItem(d, 101));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 101));  // the procedure returned TRUE
    EXPECT_FALSE(IsWindowVisible(d));            // no WS_VISIBLE in the template
    char title[64] = {};
    GetWindowTextA(d, title, sizeof title);
    EXPECT_STREQ(title, "Sample \"dialog\"");
    RECT r = {};
    GetWindowRect(d, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
              (std::vector<LONG>{15, 33, 300, 195}));  // 6 x 13 base units
    GetWindowRect(GetDlgItem(d, 107), &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{75, 130, 135, 153}));
    EXPECT_EQ(pt::ControlText(d, 100), "First line\nsecond, with a comma");
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(d, 105)), 105);
    EXPECT_EQ(GetDlgItem(d, 999), nullptr);
    EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), MAKELONG(1, DC_HASDEFID));
    char name[32] = {};
    GetClassNameA(GetDlgItem(d, 100), name, sizeof name);
    EXPECT_STREQ(name, "Static");
}

TEST_F(DialogsTest, ButtonsKeepTheirStateAndOnlyClicksNotify) {
    HWND d = Modeless();
    g_dialogSeen.endOnCommand = false;
    // The program's own changes notify nobody.
    CheckDlgButton(d, 101, BST_CHECKED);
    EXPECT_EQ(pt::ControlCheck(d, 101), UINT(BST_CHECKED));
    EXPECT_TRUE(g_dialogSeen.commands.empty());
    // Clicks toggle a check box and reach the parent at once.
    pt::ClickControl(d, 101);
    EXPECT_EQ(pt::ControlCheck(d, 101), UINT(BST_UNCHECKED));
    EXPECT_EQ(g_dialogSeen.commands, std::vector<int>{101});
    // Radio buttons: one checked per WS_GROUP group.
    pt::ClickControl(d, 105);
    pt::ClickControl(d, 103);
    EXPECT_EQ(pt::ControlCheck(d, 103), UINT(BST_CHECKED));
    EXPECT_EQ(pt::ControlCheck(d, 105), UINT(BST_CHECKED));
    pt::ClickControl(d, 104);
    EXPECT_EQ(pt::ControlCheck(d, 103), UINT(BST_UNCHECKED));
    EXPECT_EQ(pt::ControlCheck(d, 104), UINT(BST_CHECKED));
    EXPECT_EQ(pt::ControlCheck(d, 105), UINT(BST_CHECKED));
    // A disabled button and a group box do nothing; a push button has no check.
    g_dialogSeen.commands.clear();
    pt::ClickControl(d, 106);
    pt::ClickControl(d, 102);
    EXPECT_TRUE(g_dialogSeen.commands.empty());
    EXPECT_FALSE(pt::ControlEnabled(d, 106));
    EnableWindow(GetDlgItem(d, 106), TRUE);
    pt::ClickControl(d, 106);
    EXPECT_EQ(g_dialogSeen.commands, std::vector<int>{106});
    CheckDlgButton(d, 107, BST_CHECKED);
    EXPECT_EQ(pt::ControlCheck(d, 107), 0u);
}

TEST_F(DialogsTest, DialogKeysPressButtonsAndWalkTheTabStops) {
    HWND d = Modeless();
    g_dialogSeen.endOnCommand = false;
    // Tab follows the template, skipping controls without a tab stop or disabled, and wraps.
    const int forward[] = {103, 107, 1, 101, 103};
    for (int id : forward) {
        pt::PressDialogKey(d, VK_TAB);
        EXPECT_EQ(GetFocus(), GetDlgItem(d, id)) << id;
    }
    pt::PressDialogKey(d, VK_TAB, true);
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 101));
    // Enter: the default button, unless a push button has the focus.
    pt::PressDialogKey(d, VK_RETURN);
    SetFocus(GetDlgItem(d, 107));
    pt::PressDialogKey(d, VK_RETURN);
    // Escape: IDCANCEL, whether or not the Cancel button is a tab stop.
    pt::PressDialogKey(d, VK_ESCAPE);
    EXPECT_EQ(g_dialogSeen.commands, (std::vector<int>{IDOK, 107, IDCANCEL}));
    // Space clicks the focused button.
    SetFocus(GetDlgItem(d, 101));
    pt::PressDialogKey(d, VK_SPACE);
    EXPECT_EQ(pt::ControlCheck(d, 101), UINT(BST_CHECKED));
    // A disabled default button is not pressed; messages of other windows are not the dialog's.
    EnableWindow(GetDlgItem(d, 1), FALSE);
    SetFocus(GetDlgItem(d, 101));
    g_dialogSeen.commands.clear();
    pt::PressDialogKey(d, VK_RETURN);
    EXPECT_TRUE(g_dialogSeen.commands.empty());
    MSG other = {};
    other.hwnd = Modeless();
    other.message = WM_KEYDOWN;
    other.wParam = VK_ESCAPE;
    EXPECT_FALSE(IsDialogMessageA(d, &other));
}

TEST_F(DialogsTest, AModalDialogRunsWithItsOwnerDisabledAndEndsWithTheCode) {
    HWND owner = CreateWindowExA(0, "Static", "owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    m_dialogs.push_back(owner);
    bool ownerEnabled = true;
    HWND active = nullptr, dialog = nullptr;
    pt::AnswerNextDialog([&](HWND d) {
        dialog = d;
        ownerEnabled = IsWindowEnabled(owner);
        active = GetActiveWindow();
        EXPECT_TRUE(IsWindowVisible(d));
        pt::ClickControl(d, 107);
    });
    EXPECT_EQ(Modal(owner), 107);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_EQ(active, dialog);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(g_dialogSeen.initParam, 7);
    // A key answer works through the same loop.
    pt::AnswerNextDialog([](HWND d) { pt::PressDialogKey(d, VK_RETURN); });
    EXPECT_EQ(Modal(owner), IDOK);
    // A missing template: -1, and the owner is enabled again.
    EXPECT_EQ(DialogBoxParamA(nullptr, "NOSUCHDIALOG", owner, SampleProc, 0), -1);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogsTest, ADialogNobodyCanSeeOrAnswerEndsAsIfClosed) {
    // The close box: WM_CLOSE, which the default handling turns into IDCANCEL.
    EXPECT_EQ(Modal(), IDCANCEL);
    EXPECT_EQ(g_dialogSeen.closes, 1);
    EXPECT_EQ(g_dialogSeen.commands, std::vector<int>{IDCANCEL});
    // An answer that leaves the dialog open ends the same way; so does a procedure that answers
    // nothing at all.
    pt::AnswerNextDialog([](HWND d) { pt::ClickControl(d, 101); });
    EXPECT_EQ(Modal(), IDCANCEL);
    g_dialogSeen.answerNothing = true;
    EXPECT_EQ(Modal(), IDCANCEL);
}

TEST_F(DialogsTest, AScriptNamedByTheEnvironmentAnswersModalDialogsInTurn) {
    pelagor::test::TempDir dir;
    const std::string script = dir.Write("answers.txt",
                                         "# notes are skipped\n"
                                         "sample click 107\n"
                                         "* key escape\n"
                                         "OTHER click 1\n"
                                         "SAMPLE click 1\n");
    setenv("PELAGOR_DIALOG_SCRIPT", script.c_str(), 1);
    EXPECT_EQ(Modal(), 107);
    EXPECT_EQ(Modal(), IDCANCEL);
    EXPECT_EQ(g_dialogSeen.closes, 0);
    EXPECT_EQ(Modal(), IDCANCEL);  // "OTHER" waits; this one nobody answers
    EXPECT_EQ(g_dialogSeen.closes, 1);
}

// A view that records what it is told, and answers the dialog once it is shown.
class RecordingDialogView : public platform::IDialogView {
public:
    bool CanShow() const override { return true; }
    void OnCreate(HWND w) override { events.push_back("create " + Name(w)); }
    void OnChange(HWND w, platform::DialogChange change) override {
        static const char* names[] = {"text", "enabled", "state", "visible", "items"};
        events.push_back(std::string(names[int(change)]) + " " + Name(w));
        if (change == platform::DialogChange::kVisible && IsWindowVisible(w) && clickOnShow)
            PostMessageA(GetDlgItem(w, clickOnShow), BM_CLICK, 0, 0);
    }
    void OnDestroy(HWND w) override { events.push_back("destroy " + Name(w)); }
    static std::string Name(HWND w) {
        const int id = GetDlgCtrlID(w);
        return id ? std::to_string(id) : "dialog";
    }
    std::vector<std::string> events;
    int clickOnShow = 0;
};

TEST_F(DialogsTest, AViewSeesDialogsAndControlsComeChangeAndGo) {
    RecordingDialogView view;
    platform::SetDialogView(&view);
    HWND d = Modeless();
    ASSERT_EQ(view.events.size(), 11u);
    EXPECT_EQ(view.events.front(), "create dialog");
    EXPECT_EQ(view.events.back(), "create 2");
    view.events.clear();
    SetDlgItemTextA(d, 100, "new");
    EnableWindow(GetDlgItem(d, 107), FALSE);
    pt::ClickControl(d, 101);
    CheckDlgButton(d, 101, BST_CHECKED);  // already checked: no change
    DestroyWindow(d);
    ASSERT_GE(view.events.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(view.events.begin(), view.events.begin() + 4)),
              (std::vector<std::string>{"text 100", "enabled 107", "state 101", "destroy dialog"}));
    EXPECT_EQ(view.events.size(), 14u);  // and each control
    // A view that can show keeps a modal dialog open until someone answers it.
    view.clickOnShow = 107;
    EXPECT_EQ(Modal(), 107);
    EXPECT_EQ(g_dialogSeen.closes, 0);
}

TEST_F(DialogsTest, TheEngineCleansUpAfterADialogWhateverItsProcedureDoesWithDestroy) {
    for (bool handled : {false, true}) {
        SCOPED_TRACE(handled ? "handled by the procedure" : "left to the default");
        g_dialogSeen.handleDestroy = handled;
        RecordingDialogView view;
        platform::SetDialogView(&view);
        HWND d = Modeless();
        view.events.clear();
        DestroyWindow(d);
        EXPECT_FALSE(view.events.empty());
        if (!view.events.empty()) {
            EXPECT_EQ(view.events.front(), "destroy dialog");
        }
        // The engine's record went with it: ending the gone dialog is refused.
        SetLastError(0);
        EXPECT_FALSE(EndDialog(d, 1));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        platform::SetDialogView(nullptr);
    }
}

}  // namespace
