// "msctls_trackbar32": its messages and answers, the user's movements against the program's, and
// what a view is told.
#include <gtest/gtest.h>

#include <vector>

#include "ControlTesting.h"
#include "common/TempFolders.h"
#include "platform/CommonControls.h"
#include "platform/DialogView.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "platform/win32/Keyboard.h"

using pelagor::test::PelagorTest;

namespace {

struct Scroll {
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Scroll&) const = default;
};
std::vector<Scroll> g_scrolls;

LRESULT CALLBACK TrackbarParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_HSCROLL) {
        g_scrolls.push_back({wParam, lParam});
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class TrackbarTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        g_scrolls.clear();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = TrackbarParentProc;
        wc.lpszClassName = "Trackbar Test Parent";
        RegisterClassA(&wc);
        m_parent =
            CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_parent, nullptr);
        m_bar = Make(TBS_BOTH | TBS_NOTICKS, 7);
        ASSERT_NE(m_bar, nullptr);
    }
    void TearDown() override {
        DestroyWindow(m_parent);
        UnregisterClassA("Trackbar Test Parent", nullptr);
        platform::SetDialogView(nullptr);
        PelagorTest::TearDown();
    }
    HWND Make(DWORD style, int id) {
        return CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 20, m_parent,
                               reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    }
    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { return SendMessageA(m_bar, msg, wParam, lParam); }

    HWND m_parent = nullptr;
    HWND m_bar = nullptr;
};

TEST_F(TrackbarTest, MessagesAnswerAsDocumented) {
    // Each row acts on the trackbar as the rows above left it.
    const ControlMessageRow rows[] = {
        {"new: 0 to 100", TBM_GETRANGEMIN, 0, 0, 0},
        {"", TBM_GETRANGEMAX, 0, 0, 100},
        {"", TBM_GETPOS, 0, 0, 0},
        {"set", TBM_SETPOS, TRUE, 42, 0},
        {"", TBM_GETPOS, 0, 0, 42},
        {"past the end: clamped", TBM_SETPOS, TRUE, 250, 0},
        {"", TBM_GETPOS, 0, 0, 100},
        {"before the start: clamped", TBM_SETPOS, TRUE, -5, 0},
        {"", TBM_GETPOS, 0, 0, 0},
        {"range 0 to 4", TBM_SETRANGE, TRUE, MAKELONG(0, 4), 0},
        {"", TBM_GETRANGEMAX, 0, 0, 4},
        {"", TBM_SETPOS, TRUE, 3, 0},
        {"a smaller range moves the position in", TBM_SETRANGEMAX, TRUE, 2, 0},
        {"", TBM_GETPOS, 0, 0, 2},
        {"", TBM_SETRANGEMIN, TRUE, 1, 0},
        {"", TBM_GETRANGEMIN, 0, 0, 1},
        {"no ticks", TBM_GETNUMTICS, 0, 0, 0},
        {"page size: the old one back", TBM_SETPAGESIZE, 0, 5, 20},
        {"", TBM_GETPAGESIZE, 0, 0, 5},
        {"line size", TBM_SETLINESIZE, 0, 2, 1},
        {"", TBM_GETLINESIZE, 0, 0, 2},
        {"wants the arrow keys", WM_GETDLGCODE, 0, 0, DLGC_WANTARROWS},
    };
    for (const ControlMessageRow& row : rows) {
        SCOPED_TRACE(std::string(row.what) + " " + std::to_string(&row - rows));
        EXPECT_EQ(Send(row.msg, row.wParam, row.lParam), row.result);
    }
    // Automatic ticks: both ends and one at each step between.
    HWND ticked = Make(TBS_AUTOTICKS | TBS_TOP, 8);
    SendMessageA(ticked, TBM_SETRANGE, TRUE, MAKELONG(0, 4));
    EXPECT_EQ(SendMessageA(ticked, TBM_GETNUMTICS, 0, 0), 5);
    // The program's changes told the parent nothing.
    EXPECT_TRUE(g_scrolls.empty());
}

TEST_F(TrackbarTest, OnlyTheUsersMovementsNotifyTheParent) {
    const LPARAM bar = LPARAM(m_bar);
    platform::SlideTrackbar(m_bar, 30, false);  // dragging
    platform::SlideTrackbar(m_bar, 30, false);  // no movement: nothing
    platform::SlideTrackbar(m_bar, 37, true);   // dragged further and released
    EXPECT_EQ(Send(TBM_GETPOS), 37);
    EXPECT_EQ(g_scrolls, (std::vector<Scroll>{{MAKEWPARAM(TB_THUMBTRACK, 30), bar},
                                               {MAKEWPARAM(TB_THUMBTRACK, 37), bar},
                                               {MAKEWPARAM(TB_THUMBPOSITION, 37), bar},
                                               {MAKEWPARAM(TB_ENDTRACK, 0), bar}}));
    // Past the end: the thumb stops at it.
    g_scrolls.clear();
    platform::SlideTrackbar(m_bar, 1000, true);
    EXPECT_EQ(Send(TBM_GETPOS), 100);
    ASSERT_FALSE(g_scrolls.empty());
    EXPECT_EQ(g_scrolls.front().wParam, MAKEWPARAM(TB_THUMBTRACK, 100));
    // Keys: the arrows by a line, the page keys by a page, Home and End to the ends; each key's
    // release ends the movement.
    g_scrolls.clear();
    const std::pair<int, LRESULT> keys[] = {{VK_LEFT, 99}, {VK_PRIOR, 79}, {VK_HOME, 0}, {VK_UP, 0},
                                            {VK_NEXT, 20}, {VK_DOWN, 21}, {VK_END, 100}};
    for (const auto& [key, position] : keys) {
        SendMessageA(m_bar, WM_KEYDOWN, WPARAM(key), 1);
        SendMessageA(m_bar, WM_KEYUP, WPARAM(key), 1);
        EXPECT_EQ(Send(TBM_GETPOS), position) << key;
    }
    ASSERT_EQ(g_scrolls.size(), 14u);
    EXPECT_EQ(g_scrolls[0], (Scroll{MAKEWPARAM(TB_LINEUP, 0), bar}));
    EXPECT_EQ(g_scrolls[1], (Scroll{MAKEWPARAM(TB_ENDTRACK, 0), bar}));
    EXPECT_EQ(g_scrolls[2].wParam, WPARAM(TB_PAGEUP));
    EXPECT_EQ(g_scrolls[4].wParam, WPARAM(TB_TOP));
    EXPECT_EQ(g_scrolls[12].wParam, WPARAM(TB_BOTTOM));
    // Disabled: nothing moves, nobody hears.
    g_scrolls.clear();
    EnableWindow(m_bar, FALSE);
    platform::SlideTrackbar(m_bar, 10, true);
    SendMessageA(m_bar, WM_KEYDOWN, VK_HOME, 1);
    EXPECT_EQ(Send(TBM_GETPOS), 100);
    EXPECT_TRUE(g_scrolls.empty());
}

TEST_F(TrackbarTest, AViewHearsRangePositionAndEnabling) {
    using C = platform::DialogChange;
    // What a view hears: the range as items, the position as state; nothing for a no-op.
    ControlChangesView view(7);
    platform::SetDialogView(&view);
    Send(TBM_SETPOS, TRUE, 50);
    Send(TBM_SETPOS, TRUE, 50);                 // no change
    Send(TBM_SETRANGE, TRUE, MAKELONG(0, 10));  // range, then the clamped position
    Send(TBM_SETRANGE, TRUE, MAKELONG(0, 10));  // no change
    platform::SlideTrackbar(m_bar, 4, true);
    EnableWindow(m_bar, FALSE);
    platform::SetDialogView(nullptr);
    EXPECT_EQ(view.changes, (std::vector<C>{C::kState, C::kItems, C::kState, C::kState, C::kEnabled}));
}

}  // namespace
