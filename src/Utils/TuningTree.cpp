/*
 * Keeps a tree of named branches and leaves, where a leaf holds a row of numbers and the
 * description that limits, steps and labels them. AddLeaf builds the tree from split dotted paths
 * and Assign fills the leaf; each element points back at its leaf's description, so moving a leaf
 * means re-aiming those pointers. The tree also reads as a list of lines: CountVisibleLines,
 * LocateLine and LineOfPathFrom must agree that a branch comes first, then its child branches,
 * then its leaves. ApplyFilter marks matching leaves and opens the branches above them.
 */
#include "Utils/TuningTree.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

namespace Tuning {

namespace {

// An absolute difference: from 2 upward neighbouring floats lie further apart than this, so any
// change counts there, while tiny drift near zero does not.
const float kChangeEpsilon = 1.1920929e-7f;

std::string Upper(const std::string& s) {
    std::string u(s);
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

int32_t ClampToInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// The root's path is empty, so its children get no leading dot.
std::string ChildPath(const std::string& path, const std::string& name) {
    return path.empty() ? name : path + "." + name;
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty path gives one empty name, not
// an empty list.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> components;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        if (dot == std::string::npos) break;
        components.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    components.push_back(path.substr(start));
    return components;
}

// --- CDescription --------------------------------------------------------------------------

void CDescription::Normalise() {
    if (valueType == VALUE_INT) {
        // Whole numbers cannot step by less than 1, so an exponent of -2 becomes 0, a step of 10^0
        // = 1.
        stepExponent = std::max(stepExponent, 0);
        precisionExponent = std::max(precisionExponent, 0);
    } else if (valueType == VALUE_BOOL) {
        stepExponent = 0;
        precisionExponent = 0;
    }
}

// Half a unit of the last digit that counts: exponent -5 gives 0.000005, and an integer's 0 gives
// 0.5.
float CDescription::Tolerance() const {
    return 0.5f * std::pow(10.0f, float(precisionExponent));
}

// --- CValue --------------------------------------------------------------------------------

CValue::CValue(float number, const CDescription* owner, bool allowLabels)
    : reference(number), current(number), description(owner), labelsAllowed(allowLabels) {
    showLabel = LabelIndex() >= 0 && labelsAllowed;
}

void CValue::Set(float x) {
    current = x;
    Clamp();
}

void CValue::Clamp() {
    if (!description) return;
    // The maximum is applied last, so it wins if the limits cross. A NaN fails both comparisons
    // and stays, except that a bool turns it into 0.
    if (description->hasMinimum && description->minimum > current) current = description->minimum;
    if (description->hasMaximum && description->maximum < current) current = description->maximum;
    if (description->valueType == VALUE_BOOL) current = std::fabs(current) > 1e-10f ? 1.0f : 0.0f;
}

int CValue::LabelIndex() const {
    if (!description) return -1;
    const float tolerance = description->Tolerance();
    for (size_t i = 0; i < description->labels.size(); ++i)
        if (std::fabs(current - description->labels[i].second) < tolerance) return int(i);
    return -1;
}

std::string CValue::GetText() const {
    if (!editText.empty()) return editText;
    if (showLabel) {
        const int label = LabelIndex();
        // Reached when the value has left its labels while showLabel stayed on, since Set does not
        // refresh that flag.
        return label >= 0 ? description->labels[size_t(label)].first : "--Undefined--";
    }
    char text[512];
    const int type = description ? description->valueType : VALUE_FLOAT;
    if (type == VALUE_INT) snprintf(text, sizeof text, "%i", AsInt());
    else if (type == VALUE_BOOL) return AsBool() ? "true" : "false";
    else snprintf(text, sizeof text, "%.10f", current);
    return text;
}

bool CValue::HasChanged() const { return std::fabs(reference - current) > kChangeEpsilon; }

bool CValue::IsNear(float x) const {
    const float tolerance = description ? description->Tolerance() : 0.5e-5f;
    return std::fabs(current - x) < tolerance;
}

bool CValue::AsBool() const { return std::fabs(current) > 1e-10f; }

int CValue::AsInt() const {
    // Truncation toward zero, kept inside int for values no int can hold.
    if (std::isnan(current)) return 0;
    // As a float this constant is 2^31; the next float below it, 2147483520, still fits an int.
    if (current >= 2147483647.0f) return INT32_MAX;
    if (current <= -2147483648.0f) return INT32_MIN;
    return int(current);
}

// --- CLeaf ---------------------------------------------------------------------------------

CLeaf::CLeaf(CLeaf&& other)
    : CNode(other),
      filterMatch(other.filterMatch),
      description(other.description),
      values(std::move(other.values)),
      cursorElement(other.cursorElement) {
    // The moved elements still point at the description inside the other leaf, which may be a
    // temporary about to be destroyed.
    for (CValue& v : values) v.description = &description;
}

// Each number becomes both reference and current, so the leaf counts as unchanged afterwards. An
// empty list leaves a single 0.
void CLeaf::Assign(const CDescription& desc, const std::vector<float>& numbers) {
    description = desc;
    description.Normalise();
    // Elements are replaced in place so that the first one keeps its address; a leaf always
    // holds at least one element.
    const size_t count = std::max<size_t>(numbers.size(), 1);
    while (values.size() > count) values.pop_back();
    values.resize(count);
    for (size_t i = 0; i < count; ++i) values[i] = CValue(i < numbers.size() ? numbers[i] : 0.0f, &description, true);
}

// Only the description changes: a number outside the new limits stays there until its next Clamp,
// and showLabel is not worked out again.
void CLeaf::SetDescription(const CDescription& desc) {
    description = desc;
    description.Normalise();
    for (CValue& v : values) v.description = &description;
}

void CLeaf::ChangeStep(int delta) {
    // Added in 64 bits so that a large delta saturates instead of overflowing; Normalise then
    // stops an integer's step at 1.
    description.stepExponent = ClampToInt32(int64_t(description.stepExponent) + delta);
    description.Normalise();
}

void CLeaf::StepValue(int index, int delta) {
    if (!ValidIndex(index)) return;
    CValue& v = values[size_t(index)];
    const int64_t count = int64_t(description.labels.size());
    if (v.showLabel && count > 0) {
        // The second addition of count wraps negative remainders: with 3 labels, index 0 and delta
        // -1, (-1 % 3 + 3) % 3 = 2, the last label. A value on no label counts as -1, so a delta
        // of 1 takes it to the first.
        const int64_t next = ((int64_t(v.LabelIndex()) + delta) % count + count) % count;
        v.current = description.labels[size_t(next)].second;
    } else {
        v.current += float(delta) * std::pow(10.0f, float(description.stepExponent));
    }
    v.Clamp();
}

void CLeaf::InsertElement(int index) {
    // Index -1 (the leaf's own line) inserts at the front; past the end appends.
    const size_t position = size_t(std::clamp<int64_t>(int64_t(index) + 1, 0, int64_t(values.size())));
    values.push_back(CValue(0.0f, &description, true));
    // Rotating swaps contents, so every element object (the first one above all) stays put.
    std::rotate(values.begin() + std::ptrdiff_t(position), values.end() - 1, values.end());
}

void CLeaf::RemoveElement(int index) {
    if (values.size() < 2 || !ValidIndex(index)) return;
    // The doomed contents are rotated to the back and dropped there, so removing index 0 leaves
    // the first object in place, now holding the second's contents. The last remaining element
    // cannot be removed.
    std::rotate(values.begin() + index, values.begin() + index + 1, values.end());
    values.pop_back();
}

bool CLeaf::SetShowLabel(int index, bool on) {
    if (!ValidIndex(index)) return false;
    CValue& v = values[size_t(index)];
    v.showLabel = on && !description.labels.empty();
    return v.showLabel;
}

// Reading counts as use: a leaf that is still hidden, or whose first element was never marked
// used, is written with a leading "#".
std::vector<float> CLeaf::GetValues() {
    description.hidden = false;
    std::vector<float> numbers;
    for (CValue& v : values) {
        v.used = true;
        numbers.push_back(v.current);
    }
    return numbers;
}

std::deque<CValue>& CLeaf::GetElements() {
    description.hidden = false;
    return values;
}

// The pointer survives Assign, InsertElement and RemoveElement, which keep the first element
// object in place, though its number may then be another one. Writes through it bypass Clamp until
// something else calls it.
float* CLeaf::GetFirstValuePtr() {
    description.hidden = false;
    if (values.empty()) values.push_back(CValue(0.0f, &description, true));
    values.front().used = true;
    return &values.front().current;
}

bool CLeaf::HasChangedElement() const {
    for (const CValue& v : values)
        if (v.HasChanged()) return true;
    return false;
}

int CLeaf::CountVisibleLines() const {
    if (!IsVisible()) return 0;
    if (description.isArray && expanded) return 1 + int(values.size());
    return 1;
}

CLocation CLeaf::LocateLine(int line, std::string path) {
    return CLocation{this, description.isArray ? line - 1 : 0, std::move(path)};
}

// --- CBranch -------------------------------------------------------------------------------

void CBranch::SetExpanded(bool b) {
    expanded = b;
    // IsExpanded also honours filter marks here and below, so without clearing them a collapse
    // would have no effect.
    ClearFilterOpened();
}

bool CBranch::AnyFilterOpenedBelow() const {
    for (const auto& [name, child] : branches)
        if (child.filterOpened || child.AnyFilterOpenedBelow()) return true;
    return false;
}

bool CBranch::IsExpanded() const { return expanded || filterOpened || AnyFilterOpenedBelow(); }

bool CBranch::IsVisible() const {
    if (pinned) return true;
    for (const auto& [name, child] : branches)
        if (child.IsVisible()) return true;
    for (const auto& [name, child] : leaves)
        if (child.IsVisible()) return true;
    return false;
}

// A branch without children counts as hidden, and also as not visible, unless it is pinned.
bool CBranch::IsHidden() const {
    if (pinned) return false;
    for (const auto& [name, child] : branches)
        if (!child.IsHidden()) return false;
    for (const auto& [name, child] : leaves)
        if (!child.IsHidden()) return false;
    return true;
}

void CBranch::Hide() {
    for (auto& [name, child] : branches) child.Hide();
    for (auto& [name, child] : leaves) child.Hide();
}

void CBranch::SetFilterMatch(bool b) {
    for (auto& [name, child] : branches) child.SetFilterMatch(b);
    for (auto& [name, child] : leaves) child.SetFilterMatch(b);
}

int CBranch::CountVisibleLines() const {
    if (!IsVisible()) return 0;
    if (!IsExpanded()) return 1;
    int lines = 1;
    for (const auto& [name, child] : branches) lines += child.CountVisibleLines();
    for (const auto& [name, child] : leaves) lines += child.CountVisibleLines();
    return lines;
}

// Each child owns the lines from start up to start + count, and an invisible one owns none. A line
// past the end gives an empty location.
CLocation CBranch::LocateLine(int line, std::string path) {
    if (line == 0) return CLocation{this, -1, std::move(path)};
    int start = 1;
    for (auto& [name, child] : branches) {
        const int count = child.CountVisibleLines();
        if (line >= start && line < start + count) return child.LocateLine(line - start, ChildPath(path, name));
        start += count;
    }
    for (auto& [name, child] : leaves) {
        const int count = child.CountVisibleLines();
        if (line >= start && line < start + count) return child.LocateLine(line - start, ChildPath(path, name));
        start += count;
    }
    return CLocation();
}

CBranch* CBranch::FindBranch(const std::string& name) {
    for (auto& [childName, child] : branches)
        if (childName == name) return &child;
    return nullptr;
}

CLeaf* CBranch::FindLeaf(const std::string& name) {
    for (auto& [childName, child] : leaves)
        if (childName == name) return &child;
    return nullptr;
}

CLeaf* CBranch::FindLeafByPath(const std::vector<std::string>& components) {
    if (components.empty()) return nullptr;
    CBranch* branch = this;
    for (size_t i = 0; i + 1 < components.size() && branch; ++i) branch = branch->FindBranch(components[i]);
    return branch ? branch->FindLeaf(components.back()) : nullptr;
}

// An empty list names this branch itself.
CBranch* CBranch::FindBranchByPath(const std::vector<std::string>& components) {
    CBranch* branch = this;
    for (size_t i = 0; i < components.size() && branch; ++i) branch = branch->FindBranch(components[i]);
    return branch;
}

CLeaf* CBranch::AddLeaf(const std::vector<std::string>& components, const CDescription& desc,
                        const std::vector<float>& numbers) {
    if (components.empty()) return nullptr;
    CBranch* branch = this;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        CBranch* next = branch->FindBranch(components[i]);
        if (!next) next = &branch->branches.emplace_back(components[i], CBranch()).second;
        branch = next;
    }
    CLeaf* leaf = branch->FindLeaf(components.back());
    if (!leaf) leaf = &branch->leaves.emplace_back(components.back(), CLeaf()).second;
    // Filled only once it sits in the tree, so the elements point at the stored description. A
    // leaf that already exists is overwritten, not duplicated.
    leaf->Assign(desc, numbers);
    return leaf;
}

// This branch itself is not opened, and the walk ends at the first name that is no branch, such as
// a trailing leaf name.
void CBranch::ExpandPath(const std::vector<std::string>& components) {
    CBranch* branch = this;
    for (const std::string& name : components) {
        branch = branch->FindBranch(name);
        if (!branch) return;
        branch->SetExpanded(true);
    }
}

// Gives the line relative to this branch, counting the branches on the path as open even if they
// are collapsed, so ExpandPath belongs before it. INT32_MIN means not shown, and stays negative
// when the callers add their sums.
int64_t CBranch::LineOfPathFrom(const std::vector<std::string>& components, size_t first, int element) const {
    if (first >= components.size()) return 0;
    const std::string& name = components[first];
    int64_t sum = 0;
    for (const auto& [childName, child] : branches) {
        if (childName == name) {
            if (!child.IsVisible()) return INT32_MIN;
            return child.LineOfPathFrom(components, first + 1, element) + sum + 1;
        }
        sum += child.CountVisibleLines();
    }
    if (components.size() - first > 1) return INT32_MIN;
    for (const auto& [childName, child] : leaves) {
        if (childName == name) {
            if (!child.IsVisible()) return INT32_MIN;
            // After three lines of siblings, element -1 gives 4, the array's own line, and element
            // 0 gives 5.
            return child.description.isArray ? int64_t(element) + sum + 2 : sum + 1;
        }
        sum += child.CountVisibleLines();
    }
    // An unknown last name falls back to the line of the branch that should contain it.
    return 0;
}

int CBranch::LineOfPath(const std::vector<std::string>& components, int element) const {
    // Worked out in 64 bits: "not shown" must stay negative and a wild element must not overflow.
    return ClampToInt32(LineOfPathFrom(components, 0, element));
}

void CBranch::SetExpandedAll(bool b) {
    // Filter marks are left alone, so a branch opened by the filter stays open when b is false.
    if (!pinned) expanded = b;
    for (auto& [name, child] : branches) child.SetExpandedAll(b);
    for (auto& [name, child] : leaves) child.expanded = b;
}

void CBranch::ClearCursor() {
    cursor = false;
    for (auto& [name, child] : branches) child.ClearCursor();
    for (auto& [name, child] : leaves) child.cursor = false;
}

void CBranch::ClearFilterOpened() {
    for (auto& [name, child] : branches) child.ClearFilterOpened();
    filterOpened = false;
}

// Names are upper-cased before comparing, so components must already be upper case. With CAR and
// MASS, a branch "MyCar" uses up CAR and passes MASS down, where a leaf "MassScale" matches; a
// branch that does not match passes both on, so a match can start at any depth. Old filterOpened
// marks are not reset here; ClearFilterOpened does that.
void CBranch::ApplyFilter(const std::vector<std::string>& components) {
    if (components.empty()) {
        SetFilterMatch(true);
        return;
    }
    const std::vector<std::string> rest(components.begin() + 1, components.end());
    for (auto& [name, child] : branches) {
        if (Upper(name).find(components.front()) != std::string::npos) {
            child.ApplyFilter(rest);
            // The matching branch is the last component, so its whole subtree matches; this parent
            // opens to show it.
            if (rest.empty()) filterOpened = true;
        } else {
            child.ApplyFilter(components);
        }
    }
    for (auto& [name, child] : leaves) {
        const bool match = components.size() == 1 && Upper(name).find(components.front()) != std::string::npos;
        child.SetFilterMatch(match);
        if (match) filterOpened = true;
    }
}

bool CBranch::HasChanges() const {
    for (const auto& [name, child] : branches)
        if (child.HasChanges()) return true;
    for (const auto& [name, child] : leaves)
        if (child.filterMatch && child.HasChangedElement()) return true;
    return false;
}

}  // namespace Tuning
