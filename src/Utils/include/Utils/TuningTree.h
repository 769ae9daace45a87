#pragma once
// The tuning value tree: branches named by one path component each, leaves holding one value
// or an array of values with their description. Reached through TuningControl::CBranch etc.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace Tuning {

enum EValueType { VALUE_FLOAT = 0, VALUE_INT = 1, VALUE_BOOL = 2 };

class CDescription {
public:
    int32_t stepExponent = 0;
    int32_t precisionExponent = -5;
    float maximum = 0.0f;
    bool hasMaximum = false;
    float minimum = 0.0f;
    bool hasMinimum = false;
    std::vector<std::pair<std::string, float>> labels;
    int32_t valueType = VALUE_FLOAT;
    bool isArray = false;
    bool hidden = false;

    void Reset() { *this = CDescription(); }
    // Integer keys step by whole numbers; boolean keys only by one.
    void Normalise();
    // Half of 10^precisionExponent: how close two numbers must be to count as the same value.
    float Tolerance() const;
};

class CValue {
public:
    CValue() = default;
    CValue(float number, const CDescription* owner, bool allowLabels);

    float reference = 0.0f;
    float current = 0.0f;
    bool used = false;
    const CDescription* description = nullptr;
    bool showLabel = false;
    bool labelsAllowed = true;
    std::string editText;

    void Set(float x);
    void Clamp();
    int LabelIndex() const;
    std::string GetText() const;
    bool ParseEditText();
    bool HasChanged() const;
    bool IsNear(float x) const;
    bool AsBool() const;
    int AsInt() const;
};

class CNode;

// Result of LocateLine: the node on a panel line (null past the end), its element and path.
struct CLocation {
    CNode* node = nullptr;
    int32_t element = 0;
    std::string path;
};

class CNode {
public:
    enum { KIND_BRANCH = 0, KIND_LEAF = 1 };

    bool expanded = false;
    bool cursor = false;

    virtual int GetKind() const = 0;
    virtual void SetExpanded(bool b) { expanded = b; }
    virtual bool IsExpanded() const { return expanded; }
    virtual int CountVisibleLines() const = 0;
    virtual CLocation LocateLine(int line, std::string path) = 0;
    // Both writers return false when the file reported a write error.
    virtual bool WriteValues(FILE* file, std::string path) const = 0;
    virtual bool WriteTags(FILE* file, std::string path) const = 0;
    virtual bool IsHidden() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void Hide() = 0;
    virtual void SetFilterMatch(bool b) = 0;

protected:
    CNode() = default;
    CNode(const CNode&) = default;
    CNode& operator=(const CNode&) = default;
    ~CNode() = default;
};

class CLeaf : public CNode {
public:
    CLeaf() = default;
    CLeaf(CLeaf&& other);
    CLeaf(const CLeaf&) = delete;
    CLeaf& operator=(const CLeaf&) = delete;

    bool filterMatch = true;
    CDescription description;
    // A deque so that the first element never moves: code keeps &values[0].current.
    std::deque<CValue> values;
    int32_t cursorElement = 0;

    int GetKind() const override { return KIND_LEAF; }
    int CountVisibleLines() const override;
    CLocation LocateLine(int line, std::string path) override;
    bool WriteValues(FILE* file, std::string path) const override;
    bool WriteTags(FILE* file, std::string path) const override;
    bool IsHidden() const override { return description.hidden; }
    bool IsVisible() const override { return !description.hidden && filterMatch; }
    void Hide() override { description.hidden = true; }
    void SetFilterMatch(bool b) override { filterMatch = b; }

    void Assign(const CDescription& desc, const std::vector<float>& numbers);
    void SetDescription(const CDescription& desc);
    void ChangeStep(int delta);
    void StepValue(int index, int delta);
    void InsertElement(int index);
    void RemoveElement(int index);
    bool SetShowLabel(int index, bool on);

    // Accessors that hand out values make the leaf visible again and mark what they hand out.
    std::vector<float> GetValues();
    std::deque<CValue>& GetElements();
    float* GetFirstValuePtr();

    bool HasChangedElement() const;

private:
    bool ValidIndex(int index) const { return index >= 0 && size_t(index) < values.size(); }
};

class CBranch : public CNode {
public:
    CBranch() = default;
    CBranch(CBranch&& other) = default;
    CBranch(const CBranch&) = delete;
    CBranch& operator=(const CBranch&) = delete;

    // Lists keep their nodes in place, so pointers to leaves and values stay valid as the tree grows.
    std::list<std::pair<std::string, CBranch>> branches;
    std::list<std::pair<std::string, CLeaf>> leaves;
    bool pinned = false;
    bool filterOpened = false;

    int GetKind() const override { return KIND_BRANCH; }
    void SetExpanded(bool b) override;
    bool IsExpanded() const override;
    int CountVisibleLines() const override;
    CLocation LocateLine(int line, std::string path) override;
    bool WriteValues(FILE* file, std::string path) const override;
    bool WriteTags(FILE* file, std::string path) const override;
    bool IsHidden() const override;
    bool IsVisible() const override;
    void Hide() override;
    void SetFilterMatch(bool b) override;

    CBranch* FindBranch(const std::string& name);
    CLeaf* FindLeaf(const std::string& name);
    CLeaf* FindLeafByPath(const std::vector<std::string>& components);
    CBranch* FindBranchByPath(const std::vector<std::string>& components);
    CLeaf* AddLeaf(const std::vector<std::string>& components, const CDescription& desc,
                   const std::vector<float>& numbers);
    void ExpandPath(const std::vector<std::string>& components);
    int LineOfPath(const std::vector<std::string>& components, int element) const;
    void SetExpandedAll(bool b);
    void ClearCursor();
    void ClearFilterOpened();
    void ApplyFilter(const std::vector<std::string>& components);
    bool HasChanges() const;

private:
    bool AnyFilterOpenedBelow() const;
    int64_t LineOfPathFrom(const std::vector<std::string>& components, size_t first, int element) const;
};

// Child path of a node: the name alone below the root, else path + "." + name.
std::string ChildPath(const std::string& path, const std::string& name);
// Splits a dotted path at every "."; two dots in a row give an empty component.
std::vector<std::string> SplitPath(const std::string& path);

}  // namespace Tuning
