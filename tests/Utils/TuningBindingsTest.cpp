// GCC 12 misreports std::function members as maybe uninitialised once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gmock/gmock.h>

#include "TuningTestSupport.h"
#include "Utils/TuningAliases.h"

namespace pelagor::test {
namespace {

using ::testing::ElementsAre;

// The callbacks bound in these tests append to one list, so comparing it checks their order, their
// number and their arguments together.
class TuningBindingsTest : public TuningTest {
protected:
    TuningControl m_control;
    std::vector<std::string> m_calls;
};

TEST_F(TuningBindingsTest, BindingRunsAtOnceAndOnEveryChangeInOrder) {
    m_control.BindChange("A.B", [&](float v) { m_calls.push_back("first " + std::to_string(int(v))); });
    EXPECT_TRUE(m_control.Exists("A.B"));
    m_control.BindChange("A.B", [&](float v) { m_calls.push_back("second " + std::to_string(int(v))); });
    // Binding a path that does not exist yet creates the key with value 0, which is what both
    // first calls receive.
    EXPECT_THAT(m_calls, ElementsAre("first 0", "second 0"));
    m_calls.clear();
    *m_control.GetValuePtr("A.B") = 3.0f;
    m_control.NotifyPath("A.B");
    m_control.NotifyChange(4.0f, "A.B");  // the panel passes the value it set
    m_control.NotifyPath("Other");
    EXPECT_THAT(m_calls, ElementsAre("first 3", "second 3", "first 4", "second 4"));
}

TEST_F(TuningBindingsTest, MultiPathBindingsGetAllTheirValues) {
    *m_control.GetValue(1, "C.r") = 1;
    m_control.GetValue(2, "C.g");
    m_control.GetValue(3, "C.b");
    m_control.BindChange2("C.r", "C.g", [&](float a, float b) { m_calls.push_back(FormatString("2:%g,%g", a, b)); });
    m_control.BindChange3("C.r", "C.g", "C.b",
                          [&](float a, float b, float c) { m_calls.push_back(FormatString("3:%g,%g,%g", a, b, c)); });
    m_control.BindChange4("C.r", "C.g", "C.b", "C.a", [&](float a, float b, float c, float d) {
        m_calls.push_back(FormatString("4:%g,%g,%g,%g", a, b, c, d));
    });
    // Arguments follow the order of the paths in this call, not the order in which the keys were
    // made. C.a and C.x were given no value, so they arrive as 0.
    m_control.BindChange5("C.a", "C.b", "C.g", "C.r", "C.x", [&](float a, float b, float c, float d, float e) {
        m_calls.push_back(FormatString("5:%g,%g,%g,%g,%g", a, b, c, d, e));
    });
    EXPECT_THAT(m_calls, ElementsAre("2:1,2", "3:1,2,3", "4:1,2,3,0", "5:0,3,2,1,0"));

    m_calls.clear();
    m_control.NotifyPath("C.g");  // the second path of the two-path binding calls it once
    EXPECT_THAT(m_calls, ElementsAre("2:1,2", "3:1,2,3", "4:1,2,3,0", "5:0,3,2,1,0"));

    m_calls.clear();
    m_control.NotifyAll();  // a record of N paths runs N times
    // The first character of a call is the number of paths in its binding, so the map counts runs
    // per binding.
    std::map<char, int> runs;
    for (const std::string& call : m_calls) ++runs[call[0]];
    EXPECT_EQ(runs, (std::map<char, int>{{'2', 2}, {'3', 3}, {'4', 4}, {'5', 5}}));
}

struct Recorder : TuningControl::CChangeHandler {
    void OnChanged(const std::string& path, float value) override { seen.push_back(FormatString("%s=%g", path.c_str(), value)); }
    std::vector<std::string> seen;
};

// Handler and binding write to the same list, which makes their order visible. NotifyChange hands
// on the 2 without storing it, so NotifyPath then reads 0 from the key; it also bypasses the
// handler, as no "K=0" appears.
TEST_F(TuningBindingsTest, ChangeHandlerHearsPanelChangesFirst) {
    Recorder recorder;
    m_control.BindChange("K", [&](float v) { recorder.seen.push_back(FormatString("bound %g", v)); });
    m_control.SetChangeHandler(&recorder);
    m_control.NotifyChange(2.0f, "K");
    m_control.NotifyPath("K");
    EXPECT_THAT(recorder.seen, ElementsAre("bound 0", "K=2", "bound 2", "bound 0"));
}

TEST_F(TuningBindingsTest, AliasMovesMatchingBindingsToTheCommonKey) {
    const std::string sand1 = "Ocean.Materials.Bump_Sand_01.Scale", sand2 = "Ocean.Materials.bump_Sand_02.Scale";
    m_control.GetValue(0.25f, sand1);
    m_control.BindChange(sand1, [&](float v) { m_calls.push_back(FormatString("1:%g", v)); });
    m_control.BindChange(sand2, [&](float v) { m_calls.push_back(FormatString("2:%g", v)); });
    m_control.BindChange("Ocean.Depth", [&](float v) { m_calls.push_back(FormatString("d:%g", v)); });
    m_calls.clear();

    // For the first key the groups capture "Sand" and "Scale", giving BumpMaterials.Sand.Scale.
    // The lazy (.+?) stops at the first underscore, so the 01 and 02 are dropped and both keys
    // land on the same path.
    m_control.BindAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    // The moved bindings run at once with the value of the new key. That key starts at 0; the 0.25
    // of the old one is not carried over.
    EXPECT_THAT(m_calls, ElementsAre("1:0", "2:0"));
    EXPECT_TRUE(m_control.Exists("BumpMaterials.Sand.Scale"));
    // FindOrCreate is used for the check because reading through GetValue would show a hidden key
    // again.
    EXPECT_TRUE(m_control.FindOrCreate(sand1)->IsHidden());
    EXPECT_TRUE(m_control.FindOrCreate(sand2)->IsHidden());
    EXPECT_FALSE(m_control.FindOrCreate("Ocean.Depth")->IsHidden());

    m_calls.clear();
    m_control.NotifyChange(0.5f, "BumpMaterials.Sand.Scale");
    m_control.NotifyChange(3.0f, "Ocean.Depth");
    // Adds no call, since the bindings have left their old path.
    m_control.NotifyPath(sand1);
    EXPECT_THAT(m_calls, ElementsAre("1:0.5", "2:0.5", "d:3"));

    // Bindings made after the alias are not rewritten.
    m_control.BindChange(sand1, [&](float v) { m_calls.push_back(FormatString("late:%g", v)); });
    EXPECT_EQ(m_calls.back(), "late:0.25");
}

TEST_F(TuningBindingsTest, ReplacementTextForms) {
    // "&" stands for the whole match and "\\&" for a plain ampersand. A group that does not exist,
    // such as 5, or that took no part in the match, such as (Q) in the last row, expands to
    // nothing.
    const struct {
        const char* pattern;
        const char* replacement;
        const char* path;
        const char* result;
    } cases[] = {
        {"(A)\\.(B)", "\\2.\\1", "A.B", "B.A"},
        {"(A)\\.(B)", "X.&", "A.B", "X.A.B"},
        {"(A)\\.B", "\\1\\5\\&\\\\", "A.B", "A&\\"},
        {"(A)|(Q)\\.B", "Z.\\2\\1", "A", "Z.A"},
    };
    for (const auto& c : cases) {
        boost::smatch match;
        // The match holds iterators into this string, so it must be a named object that outlives
        // the call to ExpandReplacement.
        const std::string path = c.path;
        ASSERT_TRUE(boost::regex_match(path, match, boost::regex(c.pattern)));
        EXPECT_EQ(Tuning::ExpandReplacement(match, c.replacement), c.result);
    }
}

TEST_F(TuningBindingsTest, AliasOntoItselfKeepsTheBinding) {
    m_control.BindChange("Keep.Me", [&](float v) { m_calls.push_back(FormatString("k:%g", v)); });
    m_control.BindAlias("(Keep\\.Me)", "\\1");
    m_control.BindAlias("(", "x");  // a broken pattern is reported, not thrown
    m_control.NotifyPath("Keep.Me");
    // The three calls come from the binding, from the alias that moves it onto its own path, and
    // from NotifyPath. The broken pattern causes none.
    EXPECT_THAT(m_calls, ElementsAre("k:0", "k:0", "k:0"));
    EXPECT_FALSE(m_control.FindOrCreate("Keep.Me")->IsHidden());
}

TEST_F(TuningBindingsTest, UnbindRemovesEveryPathOfABinding) {
    const auto single = m_control.BindChange("A", [&](float) { m_calls.push_back("single"); });
    const auto pair = m_control.BindChange2("A", "B", [&](float, float) { m_calls.push_back("pair"); });
    m_control.BindChange("A", [&](float) { m_calls.push_back("kept"); });
    m_calls.clear();
    m_control.Unbind(single);
    m_control.Unbind(pair);
    // An id that was not handed out is ignored.
    m_control.Unbind(12345);
    m_control.NotifyAll();
    m_control.NotifyPath("B");
    EXPECT_THAT(m_calls, ElementsAre("kept"));

    // A binding that goes away while a notification runs is not called afterwards.
    TuningControl::BindingId later = 0;
    // This callback already runs during BindChange, while later is still 0, so unbinding id 0 must
    // do no harm.
    m_control.BindChange("C", [&](float) {
        m_calls.push_back("unbinder");
        m_control.Unbind(later);
    });
    later = m_control.BindChange("C", [&](float) { m_calls.push_back("later"); });
    m_calls.clear();
    m_control.NotifyPath("C");
    // The second pass unbinds an id that is already gone, which must be harmless too.
    m_control.NotifyPath("C");
    EXPECT_THAT(m_calls, ElementsAre("unbinder", "unbinder"));

    // An aliased binding is removed under its new key too.
    const auto moved = m_control.BindChange("X.Old", [&](float) { m_calls.push_back("moved"); });
    m_control.BindAlias("X\\.Old", "X.New");
    // The id handed out before the alias still names the binding after its move.
    m_control.Unbind(moved);
    m_calls.clear();
    m_control.NotifyPath("X.New");
    EXPECT_TRUE(m_calls.empty());
}

}  // namespace
}  // namespace pelagor::test
