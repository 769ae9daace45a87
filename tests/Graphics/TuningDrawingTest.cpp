/*
 * Checks what the tuning panel queues as text for a tree of parameters, and the box it draws
 * behind a line. The panel's own settings are values in the same tree, so the fixture sets them
 * like any other parameter and they can show up as lines too. Each draw clears the batch, reads
 * the settings afresh and queues the panel; the tests then look up queued entries by text and
 * compare position and colour. The queue is never drawn; only the background box reaches the
 * device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "Engine/ManagedBuffer.h"
#include "Engine/PackedFont.h"
#include "Engine/TextBatch.h"
#include "Engine/TuningDrawing.h"
#include "FontTestSupport.h"

using namespace pelagor::test;

namespace {

// Each glyph gets the advance kAdvance, so a text is 8 wide per character. SetUp does not set the
// line height, so kLineHeight has to agree with the one FntFile gives by default.
constexpr float kLineHeight = 20.f, kAdvance = 8.f;

class TuningDrawingTest : public FontDeviceTest {
protected:
    void SetUp() override {
        FontDeviceTest::SetUp();
        FntFile f;
        // Covers the printable ASCII codes 32 to 126, so the panel's ASCII texts have a width for
        // each character.
        for (int c = 32; c < 127; ++c) f.glyphs.push_back(Glyph8(uint8_t(c), 8, int32_t(kAdvance)));
        const Bytes bytes = f.Build();
        ASSERT_TRUE(m_font.LoadFromMemory(bytes.data(), bytes.size()));
        m_batch.SetFont(&m_font);
        Set("Tuning.Pos.x", 100.f);
        Set("Tuning.Pos.y", 300.f);
        Set("Tuning.TabShift", 10.f);
        Set("Tuning.ShowedParametersDispl", 7.f);
        // The roles get different channels or strengths, so that a colour found in the queue tells
        // which role it came from and whether ActiveAdd was added.
        Set("Tuning.Colors.Leaves.r", 0.5f);
        Set("Tuning.Colors.Values.g", 0.5f);
        Set("Tuning.Colors.Details.b", 0.5f);
        Set("Tuning.Colors.Branches.r", 0.25f);
        Set("Tuning.Colors.ActiveAdd.r", 0.75f);
        Set("Tuning.Colors.ActiveAdd.g", 0.25f);
        Set("Tuning.Colors.Path.g", 1.f);
        Set("Tuning.Colors.Filter.b", 1.f);
        m_control.GetRoot().expanded = true;
    }
    // Writes straight into the stored value. A path not used before is created, as V.Float is
    // below.
    void Set(const std::string& path, float value) { *m_control.GetValuePtr(path) = value; }
    TuningControl::CLeaf* Leaf(const std::string& path) {
        return m_control.GetRoot().FindLeafByPath(Tuning::SplitPath(path));
    }
    // The settings are read again on each call, so a Set between two draws takes effect in the
    // second.
    void Draw() {
        m_batch.Clear();
        const Tuning::CPanelParameters p = Tuning::ReadPanelParameters(m_control);
        Tuning::DrawPanel(m_control, m_batch, p);
    }
    // The texts of each tree line drawn, by line number (the path line is line -9 with its 7).
    std::map<int, std::string> Lines() const {
        std::map<int, std::string> lines;
        for (const TextBatch::Entry& e : m_batch.GetQueue())
            lines[int((e.y - 0.5f - 300.f) / kLineHeight) + m_control.GetCursorLine()] += e.text;
        return lines;
    }
    // Returns the first entry whose whole text matches, or null. The pointer refers into the
    // queue, so it must not be used after the next Draw, which clears it.
    const TextBatch::Entry* Find(const std::string& text) const {
        for (const TextBatch::Entry& e : m_batch.GetQueue())
            if (e.text == text) return &e;
        return nullptr;
    }
    PackedFont m_font;
    TextBatch m_batch;
    TuningControl m_control;
};

TEST_F(TuningDrawingTest, OnlyLinesAroundTheCursorAreDrawnAndTheCursorLineStaysPut) {
    // Numbers from 100 to 139 all have three digits, so sorting the names as text keeps them in
    // numeric order.
    for (int i = 0; i < 40; ++i) m_control.GetValue(float(i), "Big.K" + std::to_string(100 + i));
    m_control.ResetExpansion(true);
    m_control.GetRoot().expanded = true;
    // Folds the settings away so that their many leaves do not take up lines. This follows
    // ResetExpansion so that the reset cannot undo it.
    m_control.GetRoot().FindBranch("Tuning")->SetExpanded(false);
    m_control.MoveCursorBy(20);
    ASSERT_EQ(m_control.GetCursorPath(), "Big.K117");
    Draw();
    std::map<int, std::string> lines = Lines();
    // The path line stands two rows above the first tree line: 7 + 2 = 9 rows above the cursor.
    const int pathLine = 20 - 9;
    ASSERT_TRUE(lines.count(pathLine));
    lines.erase(pathLine);
    std::set<int> drawn;
    for (const auto& [line, text] : lines) drawn.insert(line);
    std::set<int> expected;
    for (int i = 13; i <= 27; ++i) expected.insert(i);
    EXPECT_EQ(drawn, expected);

    const std::string cursorPath = m_control.GetCursorPath();
    const std::string name = cursorPath.substr(cursorPath.rfind('.') + 1);
    const TextBatch::Entry* active = Find(name);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->y, 300.5f);
    EXPECT_EQ(active->x, 100.f + 2 * 10.f + 0.5f);  // depth 2
    // The role colour plus ActiveAdd, each channel at most 1, alpha 1.
    EXPECT_FLOAT_EQ(active->colour.r, 1.f);
    // The leaf colour has red 0.5, and ActiveAdd brings it to 1.25, cut to 1; green comes from
    // ActiveAdd alone.
    EXPECT_FLOAT_EQ(active->colour.g, 0.25f);
    EXPECT_FLOAT_EQ(active->colour.a, 1.f);
    // A line is queued piece by piece, so the entry after the name is its separator, starting
    // where the four characters of the name end, 32 to the right.
    const TextBatch::Entry* equals = active + 1;
    EXPECT_EQ(equals->text, " = ");
    EXPECT_EQ(equals->x, active->x + kAdvance * float(name.size()));

    // Moving the cursor scrolls the list under it.
    m_control.MoveCursorBy(1);
    Draw();
    EXPECT_EQ(Find(m_control.GetCursorPath().substr(m_control.GetCursorPath().rfind('.') + 1))->y, 300.5f);
    // The cursor row stays at 300.5 and the former cursor line moves up one row, to 280.5.
    EXPECT_EQ(Find(name)->y, 300.5f - kLineHeight);
}

TEST_F(TuningDrawingTest, ValueTextsAndDetails) {
    TuningControl::CLeaf* step = m_control.FindOrCreate("V.Step");
    // The step is ten to this power, 0.01, which prints as 0.0099999998 because a float cannot
    // hold it exactly.
    step->description.stepExponent = -2;
    step->description.hasMinimum = true;
    m_control.FindOrCreate("V.Int")->description.valueType = Tuning::VALUE_INT;
    // An integer value is shown cut off, not rounded: 3.7 gives 3.
    Set("V.Int", 3.7f);
    m_control.FindOrCreate("V.Bool")->description.valueType = Tuning::VALUE_BOOL;
    Set("V.Bool", 0.5f);
    Set("V.Float", 0.79f);
    TuningControl::CLeaf* label = m_control.FindOrCreate("V.Label");
    // Only 1 has a label while the value is 0, hence the text --Undefined--.
    label->description.labels = {{"One", 1.f}};
    label->values[0].showLabel = true;
    // Text being typed is shown as it stands, even when it is not yet a complete number.
    m_control.FindOrCreate("V.Typed")->values[0].editText = "-12.";
    m_control.GetValues("V.Array");
    // The array starts with one element; the insertion must come first, or values[1] on the next
    // line would not exist.
    Leaf("V.Array")->InsertElement(0);
    Leaf("V.Array")->values[1].current = 4.f;
    m_control.GetValue(1.f, "V.Closed.Inner");
    m_control.ResetExpansion(true);
    m_control.GetRoot().expanded = true;
    m_control.GetRoot().FindBranchByPath({"V", "Closed"})->SetExpanded(false);
    // Only the cursor line spells out its details, so the step and minimum appear for V.Step and
    // the others show (..).
    m_control.MoveCursor({"V", "Step"}, 0);
    // Widens the window to 30 lines on either side, so that the whole V branch is queued.
    Set("Tuning.ShowedParametersDispl", 30.f);
    Draw();

    std::set<std::string> lines;
    for (const auto& [line, text] : Lines()) lines.insert(text);
    for (const char* expected :
         {"Step = 0.0000000000 (0.0099999998 [0.0000000000 - ..])", "Int = 3 (..)", "Bool = true ",
          "Float = 0.7900000215 (..)", "Label = --Undefined-- (..)", "Typed = -12. (..)", "- Array (..)",
          "[0] = 0.0000000000", "[1] = 4.0000000000", "+ Closed", "- V", "-  --------"})
        EXPECT_TRUE(lines.count(expected)) << expected;
    // A closed branch queues its own line with a plus sign, but none of its children.
    EXPECT_FALSE(lines.count("Inner = 1.0000000000 (..)"));
    const TextBatch::Entry* details = Find("(0.0099999998 [0.0000000000 - ..])");
    EXPECT_FLOAT_EQ(details->colour.r, 0.75f);  // Details plus ActiveAdd
    EXPECT_FLOAT_EQ(details->colour.b, 0.5f);
    EXPECT_FLOAT_EQ(Find("(..)")->colour.b, 0.5f);

    // Without details the cursor line shows "(..)" too.
    Set("Tuning.EnableDraw", 1.f);
    m_control.OnKey('I');
    Draw();
    EXPECT_EQ(Find("(0.0099999998 [0.0000000000 - ..])"), nullptr);
}

TEST_F(TuningDrawingTest, PathLineShowsTheCursorPathAndTheFilter) {
    m_control.GetValue(1.f, "Shark.Speed");
    Set("Tuning.EnableDraw", 1.f);
    m_control.ResetExpansion(true);
    m_control.GetRoot().expanded = true;
    m_control.MoveCursor({"Shark", "Speed"}, 0);
    m_control.AppendFilter('S');
    m_control.AppendFilter('H');
    // Set again after the letters are typed, so the path checked is Shark.Speed wherever filtering
    // left the cursor.
    m_control.MoveCursor({"Shark", "Speed"}, 0);
    Draw();
    const TextBatch::Entry* path = Find("Shark.Speed");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->y, 300.f - 9 * kLineHeight + 0.5f);
    EXPECT_EQ(path->x, 100.5f);
    EXPECT_EQ(path->colour.b, 1.f);  // the Filter colour
    const TextBatch::Entry* filter = Find(" (SH)");
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->colour.g, 1.f);  // the Path colour
    // Shark.Speed has 11 characters, so the filter text follows directly, 88 to the right.
    EXPECT_EQ(filter->x, path->x + kAdvance * 11);
}

TEST_F(TuningDrawingTest, BackgroundBoxReachesBeyondTheLine) {
    Set("Tuning.EnableBackground", 1.f);
    Set("Tuning.BackgroundDispl.x", 3.f);
    Set("Tuning.BackgroundDispl.y", 2.f);
    Set("Tuning.Colors.BackgroundColor.b", 1.f);
    // Read only after the settings above are made, because DrawLine works from this copy.
    const Tuning::CPanelParameters p = Tuning::ReadPanelParameters(m_control);
    m_device->BeginScene();
    Tuning::DrawLine(*m_control.FindOrCreate("Tuning.Pos.x"), m_batch, p, 0, 1, "x", 0, false);
    m_device->EndScene();
    // "x = 100.0000000000 (..)": 23 characters from x = 110 at depth 1.
    const auto& vertices = GetFontRectBuffers().m_pVertices;
    ASSERT_TRUE(vertices);
    float corner[2][2];
    std::memcpy(corner[0], vertices->GetData(), sizeof corner[0]);
    // Vertices are 20 bytes here and start with x and y; the first and the fourth are opposite
    // corners. The box runs from (107, 298) to (297, 322), without the half pixel that queued text
    // gets.
    std::memcpy(corner[1], vertices->GetData() + 3 * 20, sizeof corner[1]);
    EXPECT_EQ(corner[0][0], 110.f - 3.f);
    EXPECT_EQ(corner[0][1], 300.f - 2.f);
    EXPECT_EQ(corner[1][0], 110.f + 23 * kAdvance + 3.f);
    EXPECT_EQ(corner[1][1], 300.f + kLineHeight + 2.f);
}

}  // namespace
