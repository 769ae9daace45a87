/*
 * Drives a TuningControl through its key handler and checks what the keys do to the tree, the
 * cursor, the filter and the change callbacks. A test places the cursor with Go, sends keys with
 * Press and reads the result back through the control or the leaf. OnKey receives just the key, so
 * modifiers travel through the simulated keyboard state, which the fixture clears before and after
 * a test. The later tests check the filter's text parsing, window messages and that keyboard state
 * directly.
 */
#include "TuningTestSupport.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

namespace t = platform::testing;

// Holds a control with three branches, Tuning, Shark and Fish, which cover a float, an int, a bool
// and an array leaf. Tests rely on these exact starting values and on everything being expanded.
class TuningPanelTest : public TuningTest {
protected:
    void SetUp() override {
        TuningTest::SetUp();
        // Key state outlives a test. A Ctrl left held would turn the next plain key into filter
        // text.
        t::ReleaseAllKeys();
        *m_control.GetValue(1.f, "Tuning.EnableDraw") = 1.f;
        // The first argument is the value a missing key is created with, so Speed starts at 0.5,
        // Count at 2 and Visible at 0.
        m_control.GetValue(0.5f, "Shark.Speed");
        m_control.GetValue(2.f, "Shark.Count");
        m_control.FindOrCreate("Shark.Count")->description.valueType = Tuning::VALUE_INT;
        m_control.GetValue(0.f, "Shark.Visible");
        m_control.FindOrCreate("Shark.Visible")->description.valueType = Tuning::VALUE_BOOL;
        m_control.GetValues("Fish.Sizes");
        Leaf("Fish.Sizes")->values[0].current = 1.f;
        // InsertElement places the new element after the given index, so inserting at 0 and then
        // at 1 appends twice and the array ends as {1, 2, 3}.
        Leaf("Fish.Sizes")->InsertElement(0);
        Leaf("Fish.Sizes")->InsertElement(1);
        Leaf("Fish.Sizes")->values[1].current = 2.f;
        Leaf("Fish.Sizes")->values[2].current = 3.f;
        m_control.GetRoot().expanded = true;  // the root is pinned: expansion resets leave it alone
        // Runs once the keys exist, since it can open just the nodes already in the tree.
        m_control.ResetExpansion(true);
    }
    void TearDown() override {
        t::ReleaseAllKeys();
        TuningTest::TearDown();
    }
    // Callers use the result without a check, so the path must name an existing leaf.
    TuningControl::CLeaf* Leaf(const std::string& path) {
        return m_control.GetRoot().FindLeafByPath(Tuning::SplitPath(path));
    }
    // Element -1 means the line of the node itself, and 0 or more means an element of a leaf.
    void Go(const std::string& path, int element = -1) { m_control.MoveCursor(Tuning::SplitPath(path), element); }
    // Holds the modifier only around the OnKey call, so the next Press without one acts as a plain
    // key.
    void Press(int key, int modifier = 0) {
        if (modifier) t::SetKeyDown(modifier, true);
        m_control.OnKey(key);
        if (modifier) t::SetKeyDown(modifier, false);
    }
    std::vector<float> Values(const std::string& path) {
        std::vector<float> v;
        for (const auto& e : Leaf(path)->values) v.push_back(e.current);
        return v;
    }
    TuningControl m_control;
};

TEST_F(TuningPanelTest, KeysAreIgnoredUntilXEnablesDrawing) {
    float* enable = m_control.GetValuePtr("Tuning.EnableDraw");
    *enable = 0.f;
    std::vector<float> heard;
    // Binding calls the callback at once with the current value, which is why the expected list
    // begins with 0 before X adds 1.
    m_control.BindChange("Tuning.EnableDraw", [&](float v) { heard.push_back(v); });
    const int line = m_control.GetCursorLine();
    Press('A');
    Press('I');
    EXPECT_EQ(m_control.GetCursorLine(), line);
    EXPECT_TRUE(m_control.GetShowDetails());
    Press('X');
    EXPECT_EQ(*enable, 1.f);
    EXPECT_EQ(heard, (std::vector<float>{0.f, 1.f}));
    Press('A');
    EXPECT_EQ(m_control.GetCursorLine(), line + 1);
    Press('Z');
    EXPECT_EQ(*m_control.GetValuePtr("Tuning.EnableBackground"), 1.f);
}

TEST_F(TuningPanelTest, ControlKeysTypeTheFilterAndBackspaceReturnsToTheNode) {
    // The third letter matters: Fish also contains "sh", so only SHA separates Shark from it.
    for (int key : {'S', 'H', 'A'}) Press(key, VK_CONTROL);
    EXPECT_EQ(m_control.GetFilter().GetText(), "SHA");
    EXPECT_EQ(m_control.GetFilter().GetWords(), (std::vector<std::string>{"SHA"}));
    EXPECT_FALSE(Leaf("Fish.Sizes")->IsVisible());
    EXPECT_TRUE(Leaf("Shark.Speed")->IsVisible());
    Go("Shark.Speed");
    const std::string path = m_control.GetCursorPath();
    ASSERT_EQ(path, "Shark.Speed");
    // Backspace widens the filter, which can bring lines back above the cursor. The cursor has to
    // follow its node and not keep its line number.
    Press(VK_BACK);
    EXPECT_EQ(m_control.GetFilter().GetText(), "SH");
    EXPECT_EQ(m_control.GetCursorPath(), path);
    Press(VK_F1, VK_CONTROL);  // not a filter character
    Press(VK_OEM_PERIOD, VK_CONTROL);
    Press(VK_OEM_MINUS, VK_CONTROL);
    EXPECT_EQ(m_control.GetFilter().GetText(), "SH._");
    EXPECT_FALSE(Leaf("Shark.Speed")->IsVisible());  // no key of Shark holds "_"
    // Removing "_" leaves the dot in place, so the user can go on typing the second word.
    Press(VK_BACK);
    EXPECT_EQ(m_control.GetFilter().GetText(), "SH.");
    Go("Shark.Speed");
    Press(VK_DELETE);
    EXPECT_EQ(m_control.GetFilter().GetText(), "");
    EXPECT_TRUE(Leaf("Fish.Sizes")->IsVisible());
    EXPECT_EQ(m_control.GetCursorPath(), path);
}

TEST_F(TuningPanelTest, CursorMovesAndTabFoldsBranches) {
    Press('Q');
    EXPECT_EQ(m_control.GetCursorLine(), 0);
    Press('A');
    EXPECT_EQ(m_control.GetCursorLine(), 1);
    Go("Fish");
    EXPECT_EQ(m_control.GetCursorPath(), "Fish");
    const int lines = m_control.GetRoot().CountVisibleLines();
    Press(VK_TAB);
    EXPECT_FALSE(m_control.GetRoot().FindBranch("Fish")->IsExpanded());
    EXPECT_LT(m_control.GetRoot().CountVisibleLines(), lines);
    // F6 folds everything below the pinned root, and F5 opens it all again, including the Fish
    // branch folded by Tab.
    Press(VK_F6);
    EXPECT_EQ(m_control.GetRoot().CountVisibleLines(), 4);  // the root and its three branches
    Press(VK_F5);
    EXPECT_EQ(m_control.GetRoot().CountVisibleLines(), lines);
}

// Typed characters gather in the element's edit text, which GetText shows in place of the number.
// The value stays 0.5 and reaches the program and the callback when Enter commits it.
TEST_F(TuningPanelTest, TypedDigitsReplaceTheValueOnEnter) {
    std::vector<float> heard;
    m_control.BindChange("Shark.Speed", [&](float v) { heard.push_back(v); });
    Go("Shark.Speed", 0);
    for (int key : {int(VK_SUBTRACT), int('1'), int(VK_OEM_PERIOD), int('2'), int('5')}) Press(key);
    EXPECT_EQ(Leaf("Shark.Speed")->values[0].GetText(), "-1.25");
    EXPECT_EQ(*m_control.GetValuePtr("Shark.Speed"), 0.5f);
    Press(VK_RETURN);
    EXPECT_EQ(*m_control.GetValuePtr("Shark.Speed"), -1.25f);
    EXPECT_EQ(heard.back(), -1.25f);
}

TEST_F(TuningPanelTest, StepKeysChangeValuesAndSteps) {
    std::vector<float> heard;
    m_control.BindChange("Shark.Visible", [&](float v) { heard.push_back(v); });
    Go("Shark.Visible", 0);
    Press('W');
    EXPECT_EQ(*m_control.GetValuePtr("Shark.Visible"), 1.f);
    EXPECT_EQ(heard, (std::vector<float>{0.f, 1.f}));
    Go("Shark.Speed", 0);
    // D lowers the step exponent from 0 to -1, so W adds 0.1 and 0.5 becomes 0.6. E raises the
    // exponent back to 0, so S subtracts 1 and gives -0.4.
    Press('D');
    Press('W');
    EXPECT_FLOAT_EQ(*m_control.GetValuePtr("Shark.Speed"), 0.6f);
    Press('E');
    Press('S');
    EXPECT_FLOAT_EQ(*m_control.GetValuePtr("Shark.Speed"), -0.4f);
    Press('I');
    EXPECT_FALSE(m_control.GetShowDetails());
}

TEST_F(TuningPanelTest, LabelKeyNeedsLabels) {
    Go("Shark.Count", 0);
    Press('N');
    EXPECT_FALSE(Leaf("Shark.Count")->values[0].showLabel);
    // The labels are set directly on an existing leaf, which leaves the number showing until N is
    // pressed.
    Leaf("Shark.Count")->description.labels = {{"Two", 2.f}};
    Press('N');
    EXPECT_EQ(Leaf("Shark.Count")->values[0].GetText(), "Two");
    Press('N');
    EXPECT_EQ(Leaf("Shark.Count")->values[0].GetText(), "2");
}

TEST_F(TuningPanelTest, NumpadPlusInsertsAfterTheCursorElement) {
    std::vector<float> heard;
    m_control.BindChange("Fish.Sizes", [&](float v) { heard.push_back(v); });
    Go("Fish.Sizes", 1);
    ASSERT_EQ(m_control.GetCursorElement(), 1);
    Press(VK_ADD);
    EXPECT_EQ(Values("Fish.Sizes"), (std::vector<float>{1.f, 2.f, 0.f, 3.f}));
    // The cursor moves on to the new element, so repeated presses append one after another.
    EXPECT_EQ(m_control.GetCursorElement(), 2);
    EXPECT_EQ(heard.back(), 1.f);  // the first element's value, whichever changed
    // Collapsed, the leaf takes no new elements.
    Go("Fish.Sizes", -1);
    Press(VK_TAB);
    Press(VK_ADD);
    EXPECT_EQ(Values("Fish.Sizes").size(), 4u);
}

// On an array element Shift+Delete removes that element, but it neither empties the array nor
// hides its leaf. On Shark.Speed, a single value, it hides the whole leaf, which takes one line
// off the panel.
TEST_F(TuningPanelTest, ShiftDeleteRemovesElementsOrHidesNodes) {
    Go("Fish.Sizes", 2);
    Press(VK_DELETE, VK_SHIFT);
    EXPECT_EQ(Values("Fish.Sizes"), (std::vector<float>{1.f, 2.f}));
    Go("Fish.Sizes", 0);
    Press(VK_DELETE, VK_SHIFT);
    Go("Fish.Sizes", 0);
    Press(VK_DELETE, VK_SHIFT);
    EXPECT_EQ(Values("Fish.Sizes"), (std::vector<float>{2.f}));  // the only element stays
    EXPECT_TRUE(Leaf("Fish.Sizes")->IsVisible());

    Go("Shark.Speed", 0);
    const int lines = m_control.GetRoot().CountVisibleLines();
    Press(VK_DELETE, VK_SHIFT);
    EXPECT_TRUE(Leaf("Shark.Speed")->IsHidden());
    EXPECT_EQ(m_control.GetRoot().CountVisibleLines(), lines - 1);
    Press('S', VK_SHIFT);  // only Delete acts with Shift
    EXPECT_FLOAT_EQ(*Leaf("Shark.Count")->GetFirstValuePtr(), 2.f);
}

// Text is split at dots, characters such as "-" are dropped and empty pieces vanish, but a
// trailing dot survives. So "A-B.C_1." gives the words AB and C_1 and is rebuilt as "AB.C_1.",
// while ".." has no words and keeps one dot.
TEST(TuningVisibleFilterTest, TextIsRebuiltFromItsWords) {
    const struct {
        const char* text;
        const char* rebuilt;
        std::vector<std::string> words;
    } cases[] = {
        {"", "", {}},
        {"SHA", "SHA", {"SHA"}},
        {"SHA.", "SHA.", {"SHA"}},
        {"A..B", "A.B", {"A", "B"}},
        {".A", "A", {"A"}},
        {"A-B.C_1.", "AB.C_1.", {"AB", "C_1"}},
        {"..", ".", {}},
    };
    for (const auto& c : cases) {
        Tuning::CVisibleFilter filter;
        filter.SetText(c.text);
        EXPECT_EQ(filter.GetText(), c.rebuilt) << c.text;
        EXPECT_EQ(filter.GetWords(), c.words) << c.text;
    }
}

// A window procedure is a plain function without access to the test, so the key goes through a
// global.
int g_lastKeyDown = 0;
LRESULT CALLBACK KeyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_KEYDOWN) g_lastKeyDown = int(wParam);
    // Creation messages pass through here too, and CreateWindowA fails if WM_NCCREATE is answered
    // with zero.
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(TuningPanelTest, InjectedKeyDownReachesTheWindowProcedure) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = KeyProc;
    wc.lpszClassName = "TuningPanelTestWindow";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hwnd = CreateWindowA("TuningPanelTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd);
    t::SendKeyDown(hwnd, VK_F5);
    // No message loop runs in this test, so the key must have been delivered by the time
    // SendKeyDown returns.
    EXPECT_EQ(g_lastKeyDown, VK_F5);
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(hwnd);
    UnregisterClassA("TuningPanelTestWindow", nullptr);
}

TEST(KeyboardTest, GetKeyStateIsNegativeWhileHeldAndToggles) {
    t::ReleaseAllKeys();
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
    // Pressing the left Ctrl must also report the generic VK_CONTROL as held. The high bit, seen
    // as a negative result, means held, and the low bit flips with a press and outlasts the
    // release.
    t::SetKeyDown(VK_LCONTROL, true);
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_LT(GetKeyState(VK_LCONTROL), 0);
    t::SetKeyDown(VK_LCONTROL, false);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetKeyState(VK_LCONTROL) & 1, 1);  // toggled by the press
    // Codes outside the key table read as a released key.
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(300), 0);
    // This test has no fixture to clear the toggle bit it leaves behind.
    t::ReleaseAllKeys();
}

}  // namespace
}  // namespace pelagor::test
