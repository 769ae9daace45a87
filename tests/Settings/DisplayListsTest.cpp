// The display lists filled into real drop-down lists of a dialog, and a choice made in them.
#include "SettingsTestSupport.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// What the test dialog's procedure heard: the item data of each choice ended in the monitor list.
std::vector<LRESULT> g_monitorChoices;

// The lists are filled while WM_INITDIALOG is handled, so they are complete when
// CreateDialogParamA returns to Open. The settings object comes in as the lParam and no pointer to
// it is kept; later messages only record the user's choices in g_monitorChoices.
INT_PTR CALLBACK DisplayListsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* settings = reinterpret_cast<CSettingsDlg*>(lParam);
        // FillMonitorCombo and FillVideoModeCombo are given no window, so the handle has to be in
        // the object before they run. FillAspectRatioCombo is handed its list directly.
        settings->m_hWnd = dialog;
        settings->FillMonitorCombo();
        settings->FillVideoModeCombo();
        settings->FillAspectRatioCombo(GetDlgItem(dialog, kAspectRatioList));
        return TRUE;
    }
    // CBN_SELENDOK reports a choice the user has completed, and lParam is then the combo box
    // itself. Selecting an item with CB_SETCURSEL sends no such notice.
    if (msg == WM_COMMAND && LOWORD(wParam) == kMonitorList && HIWORD(wParam) == CBN_SELENDOK) {
        HWND list = reinterpret_cast<HWND>(lParam);
        const LRESULT at = SendMessageA(list, CB_GETCURSEL, 0, 0);
        // The item data is recorded, not the position, because the two differ for the
        // multi-monitor items: position 2 holds 1000.
        g_monitorChoices.push_back(SendMessageA(list, CB_GETITEMDATA, WPARAM(at), 0));
    }
    return FALSE;
}

// A snapshot of one drop-down list. texts[i] and data[i] describe the same item, and selected is a
// position in both, or CB_ERR (-1) when nothing is selected.
struct ListSeen {
    std::vector<std::string> texts;
    std::vector<LRESULT> data;
    LRESULT selected;
    bool enabled;
};

class DisplayListsTest : public SettingsTest {
protected:
    // g_monitorChoices outlives each fixture, so choices left by an earlier test have to be
    // dropped here.
    void SetUp() override {
        SettingsTest::SetUp();
        g_monitorChoices.clear();
    }
    void TearDown() override {
        if (m_window) DestroyWindow(m_window);
        SettingsTest::TearDown();
    }
    // Enumerates the displays and opens the test dialog on them.
    HWND Open(CSettingsDlg& settings) {
        // Tests open one dialog per case in a loop; the previous one goes first, so m_window is
        // the single window to clean up.
        if (m_window) DestroyWindow(m_window);
        // This has to come before the dialog is created, because the fills already run inside
        // CreateDialogParamA.
        EXPECT_EQ(settings.EnumerateDisplays(), S_OK);
        m_window = CreateDialogParamA(nullptr, "DISPLAYLISTS", nullptr, DisplayListsProc, LPARAM(&settings));
        EXPECT_NE(m_window, nullptr);
        return m_window;
    }
    // Reads the control anew on each call, so a test must call it again after a refill to see the
    // new items.
    ListSeen List(int id) const {
        HWND list = GetDlgItem(m_window, id);
        ListSeen seen{{}, {}, SendMessageA(list, CB_GETCURSEL, 0, 0), IsWindowEnabled(list) != FALSE};
        for (LRESULT i = 0; i < SendMessageA(list, CB_GETCOUNT, 0, 0); ++i) {
            // CB_GETLBTEXT is not told the size of the buffer: an item's text must fit in 255
            // characters and the closing null.
            char text[256] = {};
            SendMessageA(list, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
            seen.texts.push_back(text);
            seen.data.push_back(SendMessageA(list, CB_GETITEMDATA, WPARAM(i), 0));
        }
        return seen;
    }

    // Null until Open is called. It keeps the last dialog after a loop of cases, which lets a test
    // go on using that dialog, and TearDown destroys it.
    HWND m_window = nullptr;
};

// Plain items carry the monitor's index as data, multi-monitor items 1000 plus the index of their
// master. With two monitors on one adapter, "Right" is 1 and "Right master" is 1001.
TEST_F(DisplayListsTest, TheMonitorListAndItsCheckBoxFollowTheAdapterGroup) {
    ASSERT_TRUE(pt::SetDisplays("1920x1080=Left;1920x1080=Right"));
    struct Case {
        bool group;
        std::vector<std::string> texts;
        std::vector<LRESULT> data;
        LRESULT selected;
        bool blackScreensEnabled;
    };
    // Both cases store monitor 1 with multi-monitor mode on. Separate adapters offer no such
    // items, so the plain item at position 1 is selected; on a shared adapter the selection is the
    // item with data 1001, at position 3.
    const Case cases[] = {
        {false, {"Left", "Right"}, {0, 1}, 1, true},
        {true,
         {"Left", "Right", "Multi-monitor: Left master", "Multi-monitor: Right master"},
         {0, 1, 1000, 1001},
         3,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group ? "dual-head adapter" : "separate adapters");
        // Set before Open, which enumerates the displays and fills the lists from the result.
        pt::SetAdapterGroup(c.group);
        auto settings = NewDialog();
        settings->m_Settings.Get("CurMonitor") = Node::Value(1);
        settings->m_Settings.Get("EnableMultiMonitorMode") = Node::Value(1);
        settings->m_Settings.Get("ShowBlackScreens") = Node::Value(1);
        HWND dialog = Open(*settings);
        ListSeen seen = List(kMonitorList);
        EXPECT_EQ(seen.texts, c.texts);
        EXPECT_EQ(seen.data, c.data);
        EXPECT_EQ(seen.selected, c.selected);
        EXPECT_TRUE(seen.enabled);
        // The box shows the stored value even where it is disabled: in the grouped case it is
        // checked but cannot be changed.
        EXPECT_EQ(pt::ControlCheck(dialog, kShowBlackScreensCheck), UINT(BST_CHECKED));
        EXPECT_EQ(pt::ControlEnabled(dialog, kShowBlackScreensCheck), c.blackScreensEnabled);
        // Filled again (as the handlers do), the list is replaced, not extended.
        settings->FillMonitorCombo();
        EXPECT_EQ(List(kMonitorList).texts, c.texts);
    }
    // The user's choice of a multi-monitor item reaches the procedure with its master's data.
    pt::ChooseControlItem(m_window, kMonitorList, 2);
    // m_window is still the grouped case's dialog, whose position 2 is "Left master". The single
    // entry also shows that filling and preselecting the lists recorded no choice.
    EXPECT_EQ(g_monitorChoices, std::vector<LRESULT>{1000});

    // One monitor: the list and the box are disabled.
    pt::SetAdapterGroup(false);
    ASSERT_TRUE(pt::SetDisplays("1920x1080"));
    auto single = NewDialog();
    HWND dialog = Open(*single);
    EXPECT_FALSE(List(kMonitorList).enabled);
    EXPECT_EQ(List(kMonitorList).selected, 0);
    EXPECT_FALSE(pt::ControlEnabled(dialog, kShowBlackScreensCheck));
    EXPECT_EQ(pt::ControlCheck(dialog, kShowBlackScreensCheck), UINT(BST_UNCHECKED));
}

// The two displays have no mode in common, so a list built for the wrong monitor would show at
// once. Monitor 1 runs at 1366 x 768, position 1 of its modes, while the stored 1024 x 768 is
// position 2.
TEST_F(DisplayListsTest, TheVideoModeListShowsTheChosenMonitorsModes) {
    pt::SetDisplays(SideBySide({DisplayWithModes({{1920, 1080, 60, 32}}),
                                DisplayWithModes({{1600, 900, 60, 32}, {1366, 768, 60, 32}, {1024, 768, 60, 32}},
                                                 1366, 768)}));
    struct Case {
        const char* name;
        int useDesktop;
        LRESULT selected;
    };
    // "ModeWidth1" missing: the plain "ModeWidth" counts; the desktop's mode wins when asked.
    const Case cases[] = {{"stored mode", 0, 2}, {"desktop", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = NewDialog();
        settings->m_Settings.Get("CurMonitor") = Node::Value(1);
        settings->m_Settings.Get("UseDesktopRes1") = Node::Value(c.useDesktop);
        settings->m_Settings.Get("ModeWidth") = Node::Value(1024);
        settings->m_Settings.Get("ModeHeight") = Node::Value(768);
        settings->m_Settings.Get("ModeFormat") = Node::Value(int(D3DFMT_X8R8G8B8));
        HWND dialog = Open(*settings);
        const ListSeen seen = List(kVideoModeList);
        EXPECT_EQ(seen.texts, (std::vector<std::string>{"1600 x 900", "1366 x 768", "1024 x 768"}));
        EXPECT_EQ(seen.data, (std::vector<LRESULT>{0, 1, 2}));
        EXPECT_EQ(seen.selected, c.selected);
        // With the desktop's mode in use the list still shows its items and selection, but is
        // disabled.
        EXPECT_EQ(seen.enabled, c.useDesktop == 0);
        EXPECT_EQ(pt::ControlCheck(dialog, kUseDesktopCheck), UINT(c.useDesktop ? BST_CHECKED : BST_UNCHECKED));
    }
    // A stored monitor past the table (mended): an empty list, nothing selected.
    auto settings = NewDialog();
    HWND dialog = Open(*settings);
    // Changed only after Open, so the dialog was first filled for a valid monitor. The refill then
    // has to remove those items, since index 7 lies past the two displays.
    settings->m_Settings.Get("CurMonitor") = Node::Value(7);
    settings->FillVideoModeCombo();
    EXPECT_TRUE(List(kVideoModeList).texts.empty());
    EXPECT_EQ(List(kVideoModeList).selected, CB_ERR);
    EXPECT_TRUE(IsWindow(dialog));
}

// Stored ratios are matched with the item data, not the position. The data runs 0, 1, 2, 3, 5, 4,
// so the last two items tell the two apart: stored 4 must select position 5.
TEST_F(DisplayListsTest, TheAspectRatioListSelectsTheStoredRatio) {
    ASSERT_TRUE(pt::SetDisplays("1920x1080"));
    // 4 is the last item ("Autodetect"), 5 the fifth (21:9), 9 no item: the first.
    const std::pair<int, LRESULT> cases[] = {{4, 5}, {5, 4}, {9, 0}};
    for (const auto& [stored, position] : cases) {
        SCOPED_TRACE(stored);
        auto settings = NewDialog();
        settings->m_Settings.Get("MonitorAspectRatio") = Node::Value(stored);
        Open(*settings);
        const ListSeen seen = List(kAspectRatioList);
        EXPECT_EQ(seen.data, (std::vector<LRESULT>{0, 1, 2, 3, 5, 4}));
        EXPECT_EQ(seen.texts.back(), "Autodetect");
        EXPECT_EQ(seen.selected, position);
    }
}

}  // namespace
}  // namespace pelagor::test
