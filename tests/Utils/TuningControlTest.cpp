/*
 * Checks the tree of tuning values as code and panel use it: lookup by dotted path, creation on
 * first read, and the cursor over the lines shown. The getters of the control create missing keys
 * and show hidden ones, while Exists and the fixture's Leaf only look. Tests that need stored keys
 * feed lines to the loader first. In the cursor tests the line numbers depend on which branches
 * are expanded, so the order of expansions and moves matters.
 */
#include "TuningTestSupport.h"

namespace pelagor::test {
namespace {

class TuningControlTest : public TuningTest {
protected:
    TuningControl::CLeaf* Leaf(const std::string& path) {
        return m_control.GetRoot().FindLeafByPath(Tuning::SplitPath(path));
    }
    TuningControl m_control;
};

TEST_F(TuningControlTest, GetValueCreatesWithTheDefaultOnceAndKeepsThePointer) {
    float* p = m_control.GetValue(5.0f, "A.B");
    EXPECT_EQ(*p, 5.0f);
    // A key made by code keeps 0 as its reference, so a default other than 0 already counts as a
    // change.
    EXPECT_EQ(Leaf("A.B")->values[0].reference, 0.0f);
    EXPECT_TRUE(Leaf("A.B")->values[0].used);
    EXPECT_TRUE(m_control.GetRoot().HasChanges());
    // The key exists by now, so the default of 7 is ignored and the 5 stays.
    EXPECT_EQ(m_control.GetValue(7.0f, "A.B"), p);
    EXPECT_EQ(*p, 5.0f);
    EXPECT_EQ(m_control.GetValuePtr("A.B"), p);
    EXPECT_EQ(&m_control.FindOrCreate("A.B")->values[0].current, p);

    // The pointer survives the tree growing around it and the key being reloaded.
    for (int i = 0; i < 200; ++i) m_control.GetValue(float(i), "A.K" + std::to_string(i));
    ASSERT_TRUE(m_control.GetLoader().ParseLine("A.B 9", 2));
    EXPECT_EQ(m_control.GetValuePtr("A.B"), p);
    EXPECT_EQ(*p, 9.0f);
}

TEST_F(TuningControlTest, ExistsNeedsBranchesAndALeaf) {
    m_control.GetValuePtr("A.B");
    const struct {
        const char* path;
        bool exists;
    } cases[] = {{"A.B", true}, {"A", false}, {"A.B.C", false}, {"B", false}, {"a.B", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(m_control.Exists(c.path), c.exists) << c.path;
    // One-component paths such as "B" or "" would have shown up here as root leaves.
    EXPECT_EQ(m_control.GetRoot().leaves.size(), 0u);  // Exists creates nothing
}

// A path is split at every dot, so "A." means the components "A" and "", and the empty path is a
// single empty component at the root. A can hold a leaf and a branch that are both named "".
TEST_F(TuningControlTest, OddPathsNameEmptyComponents) {
    m_control.GetValue(1.0f, "A.");
    m_control.GetValue(2.0f, "A..B");
    m_control.GetValue(3.0f, "");
    EXPECT_EQ(*m_control.GetRoot().FindBranch("A")->FindLeaf("")->GetFirstValuePtr(), 1.0f);
    EXPECT_NE(m_control.GetRoot().FindBranch("A")->FindBranch(""), nullptr);
    EXPECT_TRUE(m_control.Exists("A..B"));
    EXPECT_TRUE(m_control.Exists(""));
}

TEST_F(TuningControlTest, ReadingAHiddenKeyShowsIt) {
    ASSERT_TRUE(m_control.GetLoader().ParseLine("#A.B 4", 2));
    EXPECT_TRUE(Leaf("A.B")->IsHidden());
    EXPECT_TRUE(m_control.FindOrCreate("A.B")->IsHidden());  // found leaves come back unchanged
    // The stored 4 wins over the default of 1, as the line had already created the key.
    EXPECT_EQ(*m_control.GetValue(1.0f, "A.B"), 4.0f);
    EXPECT_FALSE(Leaf("A.B")->IsHidden());
}

TEST_F(TuningControlTest, GetValuesReadsArrays) {
    ASSERT_TRUE(m_control.GetLoader().ParseLine("A.L[] 1; 2; 3", 2));
    EXPECT_EQ(m_control.GetValues("A.L"), (std::vector<float>{1, 2, 3}));
    for (const auto& v : Leaf("A.L")->values) EXPECT_TRUE(v.used);
    // A missing key becomes an array with a single 0, so the result is not empty.
    EXPECT_EQ(m_control.GetValues("A.M"), (std::vector<float>{0}));
    EXPECT_TRUE(Leaf("A.M")->description.isArray);
}

class TuningCursorTest : public TuningControlTest {
protected:
    void SetUp() override {
        TuningControlTest::SetUp();
        for (const char* line : {"A.B.C 1", "A.B.D 2", "A.E 3", "F 4"})
            ASSERT_TRUE(m_control.GetLoader().ParseLine(line, 2));
        m_control.GetRoot().SetExpanded(true);
    }
};

TEST_F(TuningCursorTest, MovesStayWithinTheShownLines) {
    // 0 root, 1 A (collapsed), 2 F
    const struct {
        int delta, line;
        const char* path;
    } moves[] = {{1, 1, "A"}, {1, 2, "F"}, {5, 2, "F"}, {-1, 1, "A"}, {-7, 0, ""}, {-1, 0, ""}, {INT32_MAX, 2, "F"},
                 {INT32_MIN, 0, ""}};
    for (const auto& m : moves) {
        m_control.MoveCursorBy(m.delta);
        EXPECT_EQ(m_control.GetCursorLine(), m.line) << m.delta;
        EXPECT_EQ(m_control.GetCursorPath(), m.path) << m.delta;
    }
    m_control.MoveCursorBy(2);
    EXPECT_TRUE(Leaf("F")->cursor);
    EXPECT_EQ(Leaf("F")->cursorElement, 0);
    m_control.MoveCursorBy(-1);
    // The flag on the node must follow the cursor, or two lines would be marked at once.
    EXPECT_FALSE(Leaf("F")->cursor);
    EXPECT_TRUE(m_control.GetRoot().FindBranch("A")->cursor);
}

TEST_F(TuningCursorTest, MoveCursorExpandsThePathAndFindsTheLine) {
    m_control.MoveCursor({"A", "B", "D"}, -1);
    EXPECT_EQ(m_control.GetCursorPath(), "A.B.D");
    EXPECT_EQ(m_control.GetCursorLine(), 4);  // root, A, B, C, D
    EXPECT_EQ(m_control.GetCursorNode(), Leaf("A.B.D"));
    EXPECT_TRUE(Leaf("A.B.D")->cursor);

    m_control.MoveCursor({"No", "Such"}, -1);
    // An unknown path sends the cursor to the root; it does not stay on A.B.D.
    EXPECT_EQ(m_control.GetCursorLine(), 0);
    EXPECT_EQ(m_control.GetCursorPath(), "");
    EXPECT_EQ(m_control.GetCursorNode(), &m_control.GetRoot());
}

TEST_F(TuningCursorTest, ResetExpansionCollapsesAllButThePinnedRoot) {
    m_control.MoveCursor({"A", "E"}, -1);
    m_control.ResetExpansion(false);
    EXPECT_EQ(m_control.GetRoot().CountVisibleLines(), 3);  // root, A, F
    // Collapsing A takes the line of A.E away, so the cursor falls back to the root.
    EXPECT_EQ(m_control.GetCursorLine(), 0);
    EXPECT_EQ(m_control.GetCursorPath(), "");
    m_control.ResetExpansion(true);
    EXPECT_EQ(m_control.GetRoot().CountVisibleLines(), 7);
}

}  // namespace
}  // namespace pelagor::test
