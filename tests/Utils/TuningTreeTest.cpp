/*
 * Builds small trees of branches and leaves in memory and checks the rules the tuning panel rests
 * on, with no keys or files involved. Leaves go in through AddLeaf. The tests then cover lookup,
 * visibility and line numbering, filtering, value changes and their text, and array editing. Two
 * promises recur: nodes and first elements keep their addresses, and out-of-range indexes or steps
 * are absorbed without harm to the data.
 */
#include <climits>

#include "TuningTestSupport.h"

namespace pelagor::test {
namespace {

using Tuning::CBranch;
using Tuning::CDescription;
using Tuning::CLeaf;
using Tuning::CValue;

// Splits the dotted path and creates the branches on the way. Adding a path that already exists
// reloads that leaf in place and does not make a second one.
CLeaf* Add(CBranch& root, const std::string& path, std::vector<float> values = {1.0f}, CDescription d = {}) {
    return root.AddLeaf(Tuning::SplitPath(path), d, values);
}

// Leaves and branches are looked up separately, so X can hold a value and also be the parent of
// X.Y. Names are case-sensitive here, unlike filter words.
TEST(TuningTreeTest, BranchAndLeafOfOneNameCoexist) {
    CBranch root;
    root.pinned = true;
    CLeaf* leaf = Add(root, "X", {1.0f});
    CLeaf* below = Add(root, "X.Y", {2.0f});
    EXPECT_EQ(root.FindLeafByPath({"X"}), leaf);
    EXPECT_EQ(root.FindLeafByPath({"X", "Y"}), below);
    EXPECT_NE(root.FindBranch("X"), nullptr);
    EXPECT_EQ(root.FindBranch("x"), nullptr);
    // Both stay where they are as the tree grows.
    for (int i = 0; i < 100; ++i) Add(root, "G" + std::to_string(i) + ".L");
    EXPECT_EQ(root.FindLeafByPath({"X"}), leaf);
    EXPECT_EQ(root.FindLeafByPath({"X", "Y"}), below);
}

// A branch has no lasting visibility of its own here: it counts as hidden once all its children
// are, and Hide works by hiding them. Pinning exempts the root, which keeps its line even with
// nothing visible below.
TEST(TuningTreeTest, HiddenChildrenHideTheBranchButNotThePinnedRoot) {
    CBranch root;
    root.pinned = true;
    root.SetExpanded(true);
    Add(root, "A.B");
    Add(root, "A.C");
    CBranch* a = root.FindBranch("A");
    a->SetExpanded(true);
    // The root, A, A.B and A.C take one line each.
    EXPECT_EQ(root.CountVisibleLines(), 4);

    root.FindLeafByPath({"A", "B"})->Hide();
    EXPECT_FALSE(a->IsHidden());
    EXPECT_EQ(root.CountVisibleLines(), 3);

    a->Hide();
    EXPECT_TRUE(a->IsHidden());
    EXPECT_FALSE(a->IsVisible());
    EXPECT_EQ(root.CountVisibleLines(), 1);
    root.Hide();
    EXPECT_FALSE(root.IsHidden());
    EXPECT_TRUE(root.IsVisible());
    // Without a pin, a branch with no children counts as hidden and takes no line.
    CBranch empty;
    EXPECT_TRUE(empty.IsHidden());
    EXPECT_EQ(empty.CountVisibleLines(), 0);
}

// LocateLine turns a panel line into a node and element, and LineOfPath goes the other way. Both
// must count hidden, folded and array lines alike, or the cursor would land on the wrong node.
TEST(TuningTreeTest, LinesLocateAndCountWithArrays) {
    CBranch root;
    root.pinned = true;
    root.SetExpanded(true);
    CDescription array;
    array.isArray = true;
    Add(root, "A.L", {1, 2, 3}, array);
    Add(root, "A.M");
    Add(root, "Z");
    root.FindBranch("A")->SetExpanded(true);
    CLeaf* l = root.FindLeafByPath({"A", "L"});
    l->SetExpanded(true);
    // 0 root, 1 A, 2 A.L, 3..5 elements, 6 A.M, 7 Z
    EXPECT_EQ(root.CountVisibleLines(), 8);
    const struct {
        int line;
        std::string path;
        int element;
    } cases[] = {{0, "", -1}, {1, "A", -1}, {2, "A.L", -1}, {4, "A.L", 1}, {6, "A.M", 0}, {7, "Z", 0}};
    for (const auto& c : cases) {
        const Tuning::CLocation at = root.LocateLine(c.line, "");
        EXPECT_EQ(at.path, c.path) << c.line;
        EXPECT_EQ(at.element, c.element) << c.line;
    }
    // The lines run from 0 to 7, so 8 is the first one past the end.
    EXPECT_EQ(root.LocateLine(8, "").node, nullptr);
    EXPECT_EQ(root.LineOfPath({"A", "L"}, 1), 4);
    EXPECT_EQ(root.LineOfPath({"A", "M"}, -1), 6);
    EXPECT_EQ(root.LineOfPath({"Z"}, -1), 7);
    // The sum of the leaf's line and the element index stops at INT_MAX, as signed overflow would
    // be undefined.
    EXPECT_EQ(root.LineOfPath({"A", "L"}, INT_MAX), INT_MAX);
    // An unknown path gives INT_MIN and a hidden node a negative number, so neither can be taken
    // for a real line.
    EXPECT_EQ(root.LineOfPath({"Q", "R"}, 0), INT_MIN);
    root.FindLeafByPath({"A", "M"})->Hide();
    EXPECT_LT(root.LineOfPath({"A", "M"}, 0), 0);
}

// Filter words ignore case and may sit inside a name, so CAM finds ControlledCamera. A leaf needs
// both words on its path: Fog.Noise has NOISE but fails for lack of CAM, and Camera.Far fails for
// lack of NOISE.
TEST(TuningTreeTest, ExpandingClearsFilterMarksBelow) {
    CBranch root;
    root.pinned = true;
    Add(root, "Camera.Noise.Main");
    Add(root, "Camera.NoiseScale");
    Add(root, "Camera.Far");
    Add(root, "ControlledCamera.NoiseOn");
    Add(root, "ControlledCamera.Near");
    Add(root, "Fog.Noise");
    root.ClearFilterOpened();
    root.ApplyFilter({"CAM", "NOISE"});
    CBranch* camera = root.FindBranch("Camera");
    EXPECT_TRUE(camera->filterOpened);
    EXPECT_TRUE(camera->FindLeaf("NoiseScale")->filterMatch);
    EXPECT_FALSE(camera->FindLeaf("Far")->filterMatch);
    EXPECT_TRUE(camera->FindBranch("Noise")->FindLeaf("Main")->filterMatch);
    EXPECT_TRUE(root.FindLeafByPath({"ControlledCamera", "NoiseOn"})->filterMatch);
    EXPECT_FALSE(root.FindLeafByPath({"ControlledCamera", "Near"})->filterMatch);
    EXPECT_FALSE(root.FindLeafByPath({"Fog", "Noise"})->filterMatch);
    EXPECT_FALSE(root.FindBranch("Fog")->IsVisible());
    EXPECT_TRUE(camera->IsExpanded());
    EXPECT_TRUE(root.IsExpanded());  // a branch below it was opened

    // The filter opened this branch, and folding it by hand has to win over that mark.
    camera->SetExpanded(false);
    EXPECT_FALSE(camera->IsExpanded());
    EXPECT_EQ(camera->CountVisibleLines(), 1);

    // An empty word list matches everything, which is how a filter is lifted.
    root.ApplyFilter({});
    EXPECT_TRUE(root.FindLeafByPath({"Fog", "Noise"})->filterMatch);
}

// Set applies the type and limits: a bool becomes 0 or 1, with values as tiny as 1e-11 taken as 0,
// and limits clamp. An int keeps its fraction, so 3.7 stays 3.7 in storage and is cut only when
// shown as text.
TEST(TuningTreeTest, SetClampsAndSnapsByType) {
    CDescription boolean;
    boolean.valueType = Tuning::VALUE_BOOL;
    boolean.stepExponent = 3;
    boolean.precisionExponent = -4;
    CDescription integer;
    integer.valueType = Tuning::VALUE_INT;
    CDescription limited;
    limited.hasMinimum = limited.hasMaximum = true;
    limited.minimum = -1.0f;
    limited.maximum = 2.0f;
    const struct {
        CDescription* d;
        float set, expected;
    } cases[] = {{&boolean, 0.3f, 1.0f},  {&boolean, 1e-11f, 0.0f}, {&boolean, -4.0f, 1.0f}, {&integer, 3.7f, 3.7f},
                 {&limited, 5.0f, 2.0f},  {&limited, -5.0f, -1.0f}, {&limited, 0.5f, 0.5f}};
    for (const auto& c : cases) {
        // A new tree for each case keeps an earlier description or value from leaking into the
        // next.
        CBranch root;
        CLeaf* leaf = Add(root, "K", {0.0f}, *c.d);
        leaf->values[0].Set(c.set);
        EXPECT_EQ(leaf->values[0].current, c.expected) << c.set;
    }
    CBranch root;
    CLeaf* b = Add(root, "B", {0.3f}, boolean);
    EXPECT_EQ(b->values[0].current, 0.3f);  // loaded numbers are kept as they are
    // The description asked for exponents 3 and -4, but a bool has no use for step sizes, so
    // adding the leaf resets both to 0.
    EXPECT_EQ(b->description.stepExponent, 0);
    EXPECT_EQ(b->description.precisionExponent, 0);
    b->StepValue(0, 1);
    EXPECT_EQ(b->values[0].current, 1.0f);

    CLeaf* i = Add(root, "I", {1.0f}, integer);
    EXPECT_EQ(i->description.precisionExponent, 0);
    // An int's step never falls below 10^0 = 1, so the exponent stays at 0.
    i->ChangeStep(-2);
    EXPECT_EQ(i->description.stepExponent, 0);
    i->ChangeStep(INT_MAX);
    // The second call would overflow if the exponents were simply added.
    i->ChangeStep(INT_MAX);
    EXPECT_EQ(i->description.stepExponent, INT_MAX);
    CLeaf* f = Add(root, "F", {1.0f});
    // Exponent -2 makes the step 10^-2 = 0.01, so one step down from 1 gives 0.99.
    f->ChangeStep(-2);
    f->StepValue(0, -1);
    EXPECT_FLOAT_EQ(f->values[0].current, 0.99f);
    f->StepValue(5, 1);  // no such element
    f->StepValue(-1, 1);
}

// A value shows as a label when it lies within the precision of one: 1.7799999 is taken as 1.78,
// but 1.77 matches nothing. Stepping follows the order of the label list, not the size of the
// numbers, and wraps at both ends.
TEST(TuningTreeTest, LabelsMatchWithinPrecisionAndStepCyclically) {
    CDescription d;
    d.labels = {{"AR_4_3", 1.33f}, {"AR_5_4", 1.25f}, {"AR_16_9", 1.78f}, {"AR_16_10", 1.6f}};
    CBranch root;
    CLeaf* leaf = Add(root, "AspectRatio", {1.7799999f}, d);
    CValue& v = leaf->values[0];
    EXPECT_EQ(v.LabelIndex(), 2);
    EXPECT_TRUE(v.showLabel);
    EXPECT_EQ(v.GetText(), "AR_16_9");
    v.current = 1.77f;
    EXPECT_EQ(v.LabelIndex(), -1);
    EXPECT_EQ(v.GetText(), "--Undefined--");
    v.current = 1.33f;
    leaf->StepValue(0, -1);
    EXPECT_EQ(v.current, 1.6f);  // back from the first label lands on the last
    leaf->StepValue(0, 1);
    EXPECT_EQ(v.current, 1.33f);

    // False comes back when labels are switched off, and also when there are none to show or the
    // element does not exist.
    EXPECT_FALSE(leaf->SetShowLabel(0, false));
    EXPECT_EQ(v.GetText(), "1.3300000429");
    // Pending edit text takes precedence over both the label and the number.
    v.editText = "1.2";
    EXPECT_EQ(v.GetText(), "1.2");
    CLeaf* plain = Add(root, "Plain", {1.0f});
    EXPECT_FALSE(plain->SetShowLabel(0, true));
    EXPECT_FALSE(plain->SetShowLabel(7, true));
    // Without labels a label-showing element steps by number.
    plain->values[0].showLabel = true;
    plain->StepValue(0, 1);
    EXPECT_EQ(plain->values[0].current, 2.0f);
}

// Floats print ten decimals, which exposes the nearest representable value. Ints are cut toward
// zero and held at the int limit, since converting 1e20 directly would be undefined. A bool reads
// as true for a value other than zero, even one that was never snapped.
TEST(TuningTreeTest, ValueTextByType) {
    const struct {
        int type;
        float value;
        const char* text;
    } cases[] = {{Tuning::VALUE_FLOAT, 0.79f, "0.7900000215"}, {Tuning::VALUE_INT, 3.7f, "3"},
                 {Tuning::VALUE_INT, -3.7f, "-3"},           {Tuning::VALUE_INT, 1e20f, "2147483647"},
                 {Tuning::VALUE_BOOL, 0.5f, "true"},         {Tuning::VALUE_BOOL, 0.0f, "false"}};
    for (const auto& c : cases) {
        CDescription d;
        d.valueType = c.type;
        CValue v(c.value, &d, true);
        EXPECT_EQ(v.GetText(), c.text);
    }
}

// Programs keep the pointer from GetFirstValuePtr, so the front element must stay at one address
// while values shift through it. After an insert at the front the pointer reads the new 0, not the
// old 1.
TEST(TuningTreeTest, FirstElementKeepsItsAddressThroughInsertsAndRemoves) {
    CBranch root;
    CDescription array;
    array.isArray = true;
    CLeaf* leaf = Add(root, "A", {1, 2, 3}, array);
    float* first = leaf->GetFirstValuePtr();
    auto currents = [&] {
        std::vector<float> out;
        for (const CValue& v : leaf->values) out.push_back(v.current);
        return out;
    };
    // Inserting happens after the index, so -1 means the front. Indexes beyond either end are
    // clamped: 99 appends and -50 goes to the front.
    leaf->InsertElement(-1);
    EXPECT_EQ(currents(), (std::vector<float>{0, 1, 2, 3}));
    leaf->InsertElement(1);
    EXPECT_EQ(currents(), (std::vector<float>{0, 1, 0, 2, 3}));
    leaf->InsertElement(99);
    leaf->InsertElement(-50);
    EXPECT_EQ(currents(), (std::vector<float>{0, 0, 1, 0, 2, 3, 0}));
    leaf->RemoveElement(0);
    leaf->RemoveElement(0);
    leaf->RemoveElement(1);
    // Removal does not clamp as insertion does: an index outside the array removes nothing.
    leaf->RemoveElement(-1);
    leaf->RemoveElement(99);
    EXPECT_EQ(currents(), (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(first, &leaf->values.front().current);
    EXPECT_EQ(*first, 1.0f);
    // Ten removals on four elements stop at the last one, because a leaf keeps at least one value
    // for the pointer to refer to.
    for (int i = 0; i < 10; ++i) leaf->RemoveElement(0);
    EXPECT_EQ(currents(), (std::vector<float>{0}));
    // Reloading the key assigns in place as well.
    Add(root, "A", {7, 8}, array);
    EXPECT_EQ(first, &leaf->values.front().current);
    EXPECT_EQ(*first, 7.0f);
    // Reloading with no values leaves a single 0 for the same reason.
    Add(root, "A", {}, array);
    EXPECT_EQ(currents(), (std::vector<float>{0}));
    EXPECT_EQ(first, &leaf->values.front().current);
}

// A change is a difference from the loaded value. Leaves that the filter rejects are left out, so
// the edited Fog.Start goes unreported under CAM and counts again under FOG.
TEST(TuningTreeTest, HasChangesOnlyCountsLeavesPassingTheFilter) {
    CBranch root;
    root.pinned = true;
    Add(root, "Camera.Far", {1.0f});
    Add(root, "Fog.Start", {2.0f});
    EXPECT_FALSE(root.HasChanges());
    root.FindLeafByPath({"Fog", "Start"})->values[0].Set(2.0f + 1e-7f);
    EXPECT_FALSE(root.HasChanges());  // within single-precision epsilon
    root.FindLeafByPath({"Fog", "Start"})->values[0].Set(3.0f);
    EXPECT_TRUE(root.HasChanges());
    root.ApplyFilter({"CAM"});
    EXPECT_FALSE(root.HasChanges());
    root.ApplyFilter({"FOG"});
    EXPECT_TRUE(root.HasChanges());
}

// Reading a leaf through an accessor brings it back from hidden. GetElements stops there, while
// GetValues also marks all elements as used.
TEST(TuningTreeTest, AccessorsUnhideAndMarkUsed) {
    CBranch root;
    CDescription d;
    d.hidden = true;
    d.isArray = true;
    CLeaf* leaf = Add(root, "A", {1, 2}, d);
    leaf->GetElements();
    EXPECT_FALSE(leaf->IsHidden());
    EXPECT_FALSE(leaf->values[0].used);
    // Hidden again so that GetValues has something to undo, as GetElements already cleared the
    // flag from the description.
    leaf->Hide();
    EXPECT_EQ(leaf->GetValues(), (std::vector<float>{1, 2}));
    EXPECT_FALSE(leaf->IsHidden());
    EXPECT_TRUE(leaf->values[0].used && leaf->values[1].used);
}

}  // namespace
}  // namespace pelagor::test
