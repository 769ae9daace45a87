/*
 * Checks the reader of single tuning lines and the writer that turns the tree back into text. A
 * line may hold a key with values and options, a "%" tag that expands a node, a cursor path in
 * brackets, or a comment; a leading "#" marks a key whose loading depends on the mode. ParseLine
 * reports acceptance by its result and problems in the log, and the two are independent: an
 * accepted line can still log a message, and a rejected one may log nothing. The later tests feed
 * written text back in, so reader and writer must agree on format and number range.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <optional>

#include "TuningTestSupport.h"

namespace pelagor::test {
namespace {

using ::testing::HasSubstr;

// Columns count from 1 and the message points just past the last part that parsed: in "A.B 1 junk"
// the 1 is column 5. A leading tab moves the text to column 5, which is why the same place is
// column 10 in that case.
const char kTrailingAt6[] = "Get : Error: Expected command or object tag [Line: 1; Column: 6]\n";
const char kNotArray[] = "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n";

class TuningLoaderTest : public TuningTest {
protected:
    // Mode 2 loads "#" lines as hidden keys, so the tests can look at them.
    bool Parse(const std::string& line, int mode = 2) { return m_control.GetLoader().ParseLine(line, mode); }
    TuningControl::CLeaf* Leaf(const std::string& path) {
        return m_control.GetRoot().FindLeafByPath(Tuning::SplitPath(path));
    }
    std::vector<float> Values(const std::string& path) {
        std::vector<float> out;
        if (TuningControl::CLeaf* leaf = Leaf(path))
            for (const auto& v : leaf->values) out.push_back(v.current);
        return out;
    }
    TuningControl m_control;
};

// Follows the first branch down until a level has a leaf. The tree must hold a leaf along that
// way, since front() on an empty container is undefined.
TuningControl::CLeaf& OnlyLeaf(TuningControl::CBranch& branch) {
    return branch.leaves.empty() ? OnlyLeaf(branch.branches.front().second) : branch.leaves.front().second;
}

struct LineCase {
    const char* line;
    bool accepted;
    std::vector<float> stored;  // values of A.B afterwards; empty: no such key
    const char* log;            // expected log text, "" for none
};

// Bad text after a valid value costs a message but keeps the value, while a bad first value
// rejects the line and creates no key. Several values without "[]" are accepted too: the last one
// is stored and the message logged.
TEST_F(TuningLoaderTest, LinesAreAcceptedOrRejectedWithTheirMessages) {
    // A leading line break ends the line, so "\rA.B 1" counts as empty, yet a line of blanks alone
    // is rejected. Numbers need a digit before the point. Those too large for a float become
    // infinite, while 0e400 stays 0 because its digits are zero. "inf" as the first value gives 0,
    // but after a ";" it ends the list. In "A.B 1 1e400" the second number is the step, so the
    // value stays 1.
    const LineCase cases[] = {
        {"", true, {}, ""},
        {"\rA.B 1", true, {}, ""},
        {"\n", true, {}, ""},
        {"   \t", false, {}, ""},
        {"A.B 0.5", true, {0.5f}, ""},
        {"A.B 1; 2", true, {2.0f}, kNotArray},
        {"A.B 1; 2; 3", true, {3.0f}, kNotArray},
        {"A.B[] 1; 2", true, {1.0f, 2.0f}, ""},
        {"A . B [] 1 ;2", true, {1.0f, 2.0f}, ""},
        {"A.B .5", false, {}, ""},
        {"A.B inf", true, {0.0f}, ""},
        {"A.B 1; inf", true, {1.0f}, kTrailingAt6},
        {"A.B x", false, {}, ""},
        {"A.B 1 junk", true, {1.0f}, kTrailingAt6},
        {"\tA.B 1 junk", true, {1.0f}, "Get : Error: Expected command or object tag [Line: 1; Column: 10]\n"},
        {"A.B 1 <0, 1", true, {1.0f}, kTrailingAt6},
        {"A.B 1 (99999999999)", true, {1.0f}, kTrailingAt6},
        {"A.B 1 {x 1}", true, {1.0f}, kTrailingAt6},
        {"A.B 1 (Int)", true, {1.0f}, "Ошибка файла настроек: неизвестный тип параметра: Int \n"},
        {"A.B 1e400", true, {INFINITY}, ""},
        {"A.B 1 1e400", true, {1.0f}, ""},
        {"A.B 0e400", true, {0.0f}, ""},
        {"A.B -1e400", true, {-INFINITY}, ""},
        {"A.B 1e-400", true, {0.0f}, ""},
        {"A.B -2.5e1 \r\n", true, {-25.0f}, ""},
        {"; a comment", true, {}, ""},
        {"  / another", true, {}, ""},
        {"\\ and another", true, {}, ""},
        {"%X.Y", true, {}, ""},
        {"(A.B) junk", true, {}, ""},
        {"Ключ 1", false, {}, ""},
        {"A.B", false, {}, ""},
        {"#", false, {}, ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A new tree and a skipped log for each case keep the values and messages of one line out
        // of the next.
        TuningControl control;
        SkipLog();
        EXPECT_EQ(control.GetLoader().ParseLine(c.line, 2), c.accepted);
        const TuningControl::CLeaf* leaf = control.GetRoot().FindLeafByPath({"A", "B"});
        std::vector<float> stored;
        if (leaf)
            for (const auto& v : leaf->values) stored.push_back(v.current);
        EXPECT_EQ(stored, c.stored);
        if (*c.log) {
            EXPECT_THAT(NewLog(), HasSubstr(c.log));
        } else {
            EXPECT_EQ(NewLog(), "");
        }
    }
}

// The tree and its writer recurse per component: a path deeper than the limit is refused like
// any bad line, whichever kind of line carries it; one at the limit is kept and written back.
TEST_F(TuningLoaderTest, PathsDeeperThanTheLimitAreRefused) {
    const auto path = [](size_t depth) {
        std::string text = "a";
        for (size_t i = 1; i < depth; ++i) text += ".a";
        return text;
    };
    // 65 is one past the limit; the much longer paths would exhaust the stack if anything recursed
    // before the check.
    for (const std::string& line : {path(25000) + " 1", "%" + path(25000), "(" + path(25000) + ")", path(65) + " 1"}) {
        SCOPED_TRACE(line.size());
        TuningControl control;
        EXPECT_FALSE(control.GetLoader().ParseLine(line, 2));
        EXPECT_TRUE(control.GetLoader().GetCursorPath().empty());
        // A refused path must not leave the branches of its first components behind.
        EXPECT_TRUE(control.GetRoot().branches.empty());
    }
    TuningControl control;
    ASSERT_TRUE(control.GetLoader().ParseLine(path(64) + " 1", 2));
    ASSERT_TRUE(control.GetLoader().ParseLine("(" + path(64) + ")", 2));
    TempDir dir;
    // Saving walks the whole depth, so this shows that the writer copes with the deepest tree the
    // reader lets in.
    EXPECT_TRUE(control.Save(dir.Path() + "/deep.txt"));
}

TEST_F(TuningLoaderTest, OptionsFillTheDescription) {
    // The parts are value, step, range, precision and labels. The step is kept as a power of ten,
    // so 0.01 becomes -2, while the -3 in brackets is already an exponent.
    ASSERT_TRUE(Parse("A.B 0.79 0.01 <0, 1> (-3) {Low = 0.1} {High = 0.9}"));
    const TuningControl::CDescription& d = Leaf("A.B")->description;
    EXPECT_EQ(d.stepExponent, -2);
    EXPECT_EQ(d.precisionExponent, -3);
    EXPECT_TRUE(d.hasMinimum && d.hasMaximum);
    EXPECT_EQ(d.minimum, 0.0f);
    EXPECT_EQ(d.maximum, 1.0f);
    ASSERT_EQ(d.labels.size(), 2u);
    EXPECT_EQ(d.labels[1].first, "High");
    EXPECT_EQ(d.labels[1].second, 0.9f);

    // The exponent is the decimal logarithm cut toward zero: 0.03 has about -1.52 and gives -1,
    // and 50 has about 1.7 and gives 1. Steps of zero or below give 0, as does the tiny 1e-11.
    // 1e300 is beyond float and ends at 38, the exponent of the largest float.
    const struct {
        const char* step;
        int exponent;
    } steps[] = {{"0.01", -2}, {"0.03", -1}, {"50", 1}, {"1", 0}, {"0", 0}, {"-5", 0}, {"1e-11", 0}, {"1e300", 38}};
    for (const auto& s : steps) {
        ASSERT_TRUE(Parse(std::string("S.T 1 ") + s.step));
        EXPECT_EQ(Leaf("S.T")->description.stepExponent, s.exponent) << s.step;
    }
    // A later line does not inherit options of the one before.
    ASSERT_TRUE(Parse("A.C 1"));
    EXPECT_EQ(Leaf("A.C")->description.precisionExponent, -5);
    EXPECT_FALSE(Leaf("A.C")->description.hasMinimum);
    EXPECT_TRUE(Leaf("A.C")->description.labels.empty());
}

TEST_F(TuningLoaderTest, HashLinesFollowTheMode) {
    // Mode 0 skips the line but still accepts it, mode 1 loads the key as a normal one, and mode 2
    // loads it hidden.
    const struct {
        int mode;
        bool exists, hidden;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const auto& c : cases) {
        TuningControl control;
        EXPECT_TRUE(control.GetLoader().ParseLine("#A.B 1", c.mode));
        const TuningControl::CLeaf* leaf = control.GetRoot().FindLeafByPath({"A", "B"});
        ASSERT_EQ(leaf != nullptr, c.exists) << c.mode;
        if (leaf) {
            EXPECT_EQ(leaf->description.hidden, c.hidden) << c.mode;
        }
    }
}

TEST_F(TuningLoaderTest, KeyGivenTwiceIsReplacedWithAMessage) {
    ASSERT_TRUE(Parse("A.B 1 (int)"));
    ASSERT_TRUE(Parse("A.B 2"));
    EXPECT_THAT(NewLog(), HasSubstr("ошибка файла настроек: неуникальное имя параметра ...A.B\n"));
    EXPECT_EQ(Values("A.B"), std::vector<float>{2.0f});
    // The second line replaces the description as well, so the int type of the first is gone.
    EXPECT_EQ(Leaf("A.B")->description.valueType, 0);
}

TEST_F(TuningLoaderTest, TagAndCursorLines) {
    ASSERT_TRUE(Parse("A.B.C 1"));
    ASSERT_TRUE(Parse("A.L[] 1; 2"));
    ASSERT_TRUE(Parse("% A.B"));
    ASSERT_TRUE(Parse("%A.L[]"));
    TuningControl::CBranch* a = m_control.GetRoot().FindBranch("A");
    // A tag expands just the node it names. The parent A stays collapsed, so B is expanded but not
    // visible yet.
    EXPECT_FALSE(a->expanded);
    EXPECT_TRUE(a->FindBranch("B")->expanded);
    EXPECT_TRUE(a->FindLeaf("L")->expanded);
    // A tag naming a leaf without "[]" or a missing node changes nothing.
    ASSERT_TRUE(Parse("%A.B.C"));
    ASSERT_TRUE(Parse("%Q.R[]"));

    EXPECT_TRUE(m_control.GetLoader().GetCursorPath().empty());
    ASSERT_TRUE(Parse("(A.L) "));
    EXPECT_EQ(m_control.GetLoader().GetCursorPath(), (std::vector<std::string>{"A", "L"}));
    ASSERT_TRUE(Parse("X.Y 1"));
    // A value line read later must not clear the cursor path, since the cursor line may stand
    // anywhere in the text.
    EXPECT_EQ(m_control.GetLoader().GetCursorPath(), (std::vector<std::string>{"A", "L"}));
    EXPECT_EQ(NewLog(), "");
}

TEST_F(TuningLoaderTest, WriterProducesTheExactTextBack) {
    // Values, steps and ranges are written with ten decimals, which shows float rounding: 0.79
    // comes out as 0.7900000215. Label values get six. A step of 0.03 returns as 0.1 because it is
    // held as a power of ten. A missing end of a range stays empty, and the "(float)" type is left
    // out. Keys that no code has read get a "#".
    const struct {
        const char* in;
        const char* out;
        bool read;  // code reads the key before writing
    } cases[] = {
        {"A.B 1.5", "A.B 1.5000000000\n", true},
        {"A.B 5 0.03", "A.B 5.0000000000 0.1000000015\n", true},
        {"A.B 5 0.03", "#A.B 5.0000000000 0.1000000015\n", false},
        {"#A.B 1", "#A.B 1.0000000000\n", false},
        {"A.B 0.79", "A.B 0.7900000215\n", true},
        {"Tuning.Colors.ActiveAdd.r 0.790000 0.010000 <0.000000, 1.000000> (-3)",
         "Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\n", true},
        {"Tuning.BackgroundDispl.x 3.000000 <0.000000, > (int)",
         "Tuning.BackgroundDispl.x 3.0000000000 <0.0000000000, > (int)\n", true},
        {"A.B -2 <, -1.5>", "#A.B -2.0000000000 <, -1.5000000000>\n", false},
        {"Tuning.EnableBackground 1.000000 (bool)", "Tuning.EnableBackground 1.0000000000 (bool)\n", true},
        {"ControlledCamera.AspectRatio 1.780000 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} {AR_16_9 = 1.780000} "
         "{AR_16_10 = 1.600000}",
         "ControlledCamera.AspectRatio 1.7799999714 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} {AR_16_9 = 1.780000} "
         "{AR_16_10 = 1.600000}\n",
         true},
        {"A.B 1 {L = 0.12345678}", "A.B 1.0000000000 {L = 0.123457}\n", true},
        {"A.B[] 1; 2", "A.B[] 1.0000000000; 2.0000000000\n", true},
        {"A.B 1 100 (float)", "A.B 1.0000000000 100.0000000000\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        TuningControl control;
        ASSERT_TRUE(control.GetLoader().ParseLine(c.in, 2));
        // Marks the key as read, which is what drops the "#" from the output.
        if (c.read) OnlyLeaf(control.GetRoot()).GetFirstValuePtr();
        EXPECT_EQ(WriteTree(control.GetRoot()), c.out);
    }
}

TEST_F(TuningLoaderTest, WriterOrdersBranchesFirstAndWritesExpandedTags) {
    for (const char* line : {"Z 1", "A.Q 2", "A.B.C[] 3; 4", "A.B.D 5", "(A.B)"}) ASSERT_TRUE(Parse(line));
    ASSERT_TRUE(Parse("%A"));
    ASSERT_TRUE(Parse("%A.B.C[]"));
    m_control.GetRoot().SetExpanded(true);
    // At each level the branches come before the leaves, so Z is last although it was read first.
    // The tags follow all the values. A.B is collapsed and gets none, and neither the expanded
    // root nor the cursor path held by the loader adds a line here.
    EXPECT_EQ(WriteTree(m_control.GetRoot()),
              "#A.B.C[] 3.0000000000; 4.0000000000\n"
              "#A.B.D 5.0000000000\n"
              "#A.Q 2.0000000000\n"
              "#Z 1.0000000000\n"
              "%A \n"
              "%A.B.C[] \n");
}

TEST_F(TuningLoaderTest, InfiniteValueIsWrittenSoThatItReadsBack) {
    ASSERT_TRUE(Parse("A.B[] 1; 2; 3"));
    // "inf" after a ";" would end the list when read back, so the writer has to use a number that
    // overflows to infinity instead. NaN has no such form and returns as 0.
    Leaf("A.B")->values[1].current = INFINITY;
    Leaf("A.B")->values[2].current = NAN;
    Leaf("A.B")->GetFirstValuePtr();
    const std::string text = WriteTree(m_control.GetRoot());
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    SkipLog();
    TuningControl again;
    ASSERT_TRUE(again.GetLoader().ParseLine(text, 2));
    std::vector<float> values;
    for (const auto& v : again.GetRoot().FindLeafByPath({"A", "B"})->values) values.push_back(v.current);
    EXPECT_EQ(values, (std::vector<float>{1.0f, INFINITY, 0.0f}));
    EXPECT_EQ(NewLog(), "");

    // "inf" as the first value still stands for 0, as stored files expect.
    EXPECT_TRUE(Parse("C.D inf"));
    EXPECT_EQ(Values("C.D"), std::vector<float>{0.0f});
}

// Whatever the reader takes in, the writer writes back in a form the reader takes to the same tree.
TEST_F(TuningLoaderTest, SaveThenLoadGivesTheSameTree) {
    // Numbers out of float range stand in each place that takes one: value, step, range and label.
    // All four lines must come back with the same text and without a message.
    const char* lines[] = {"A.B 0e400", "A.C[] 1e400; -1e400; 0e400 1e400 <-1e400, 1e400> {Big = 1e400}",
                           "A.D -0e-400 (int)", "E 1e38 <0e999, >"};
    for (const char* line : lines) ASSERT_TRUE(Parse(line, 1)) << line;
    // Reading the keys keeps the "#" out of the text. The loaded tree needs the same step below,
    // or the two texts would differ.
    for (const char* path : {"A.B", "A.C", "A.D", "E"}) Leaf(path)->GetFirstValuePtr();
    const std::string text = WriteTree(m_control.GetRoot());
    SkipLog();
    TuningControl again;
    size_t start = 0;
    // Each piece includes its line break, as a line read from a file would.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        ASSERT_TRUE(again.GetLoader().ParseLine(text.substr(start, end - start + 1), 1)) << text;
    EXPECT_EQ(NewLog(), "");
    for (const char* path : {"A.B", "A.C", "A.D", "E"}) again.GetRoot().FindLeafByPath(Tuning::SplitPath(path))->GetFirstValuePtr();
    EXPECT_EQ(WriteTree(again.GetRoot()), text);
    EXPECT_EQ(Values("A.B"), std::vector<float>{0.0f});
}

TEST_F(TuningLoaderTest, EditTextParsesOneNumber) {
    ASSERT_TRUE(Parse("A.B 1 <0, 10>"));
    Tuning::CValue& v = Leaf("A.B")->values[0];
    const struct {
        const char* text;
        bool whole;
        float after;
    } cases[] = {{"2.5", true, 2.5f}, {"-3", true, 0.0f}, {"12", true, 10.0f}, {"4x", false, 4.0f},
                 {"x", false, 4.0f},  {"", false, 4.0f},  {" 7 ", true, 7.0f}};
    // The rows share one value, so "x" and "" expect the 4 left by the row before. "4x" stores its
    // leading number but returns false because text remains. Numbers outside the range of 0 to 10
    // are clamped and still count as whole, so -3 gives 0 and 12 gives 10.
    for (const auto& c : cases) {
        v.editText = c.text;
        v.showLabel = true;
        EXPECT_EQ(v.ParseEditText(), c.whole) << c.text;
        EXPECT_EQ(v.current, c.after) << c.text;
        // The edit text is cleared whether or not it held a number.
        EXPECT_TRUE(v.editText.empty());
        if (*c.text) {
            EXPECT_FALSE(v.showLabel);
        }
    }
}

TEST_F(TuningLoaderTest, GarbageNeverCrashesAndThenWritesReadableText) {
    // Mutations of valid lines and random bytes, from a fixed seed.
    const std::string seeds[] = {"#A.B[] 1; 2 0.01 <0, 1> (-3) {L = 1}", "% A.B[]", "(A.B)", "X 1 (bool)"};
    const char alphabet[] = "#%()[]<>{};=,.-+eE 0123456789abAB_\t\r\n\x01\xff";
    uint32_t state = 12345;
    // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform and a
    // failure can be repeated. The shift drops the low bits, which repeat quickly in a generator
    // of this kind.
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < 3000; ++i) {
        std::string line = seeds[next() % 4];
        // Counts down to 0 inclusive, so a line gets one to four changes.
        for (int k = int(next() % 4); k >= 0; --k) {
            const size_t at = next() % (line.size() + 1);
            // The - 1 leaves out the terminating null of the array. An insert may also fall at the
            // end of the line, while an erase there is skipped.
            if (next() % 2) line.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]);
            else if (at < line.size()) line.erase(at, 1);
        }
        // The result is ignored, as both outcomes are fine here. What matters is that the parser
        // returns and leaves a tree that can be written.
        Parse(line, int(next() % 3));
    }
    // Just the leaves directly under the root are marked as read; deeper ones keep their "#", so
    // the text can contain both forms.
    for (auto& [name, leaf] : m_control.GetRoot().leaves) leaf.GetFirstValuePtr();
    const std::string text = WriteTree(m_control.GetRoot());
    TuningControl again;
    size_t start = 0;
    // However odd the names and values that got in, each written line must be accepted again, or a
    // saved file could fail to load.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_TRUE(again.GetLoader().ParseLine(text.substr(start, end - start + 1), 2)) << text.substr(start, end - start);
}

}  // namespace
}  // namespace pelagor::test
