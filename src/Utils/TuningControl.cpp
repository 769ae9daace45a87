/*
 * Gives access to tuning values by dotted path and creates a leaf on first use. The lookups go
 * through FindOrCreate, except Exists, which leaves the tree as it is.
 */
#include "Utils/TuningControl.h"

TuningControl::TuningControl() : m_pLoader(std::make_unique<CStructLoader>(&m_root, CStructLoader::MODE_LOAD_HIDDEN)) {
    m_root.pinned = true;
}

TuningControl::~TuningControl() = default;

TuningControl::CLeaf* TuningControl::FindOrCreate(const std::string& path, bool isArray) {
    const std::vector<std::string> components = Tuning::SplitPath(path);
    // An existing leaf is returned unchanged, so isArray matters only when the leaf is created
    // here.
    if (CLeaf* leaf = m_root.FindLeafByPath(components)) return leaf;
    CDescription description;
    description.isArray = isArray;
    return m_root.AddLeaf(components, description, {0.0f});
}

bool TuningControl::Exists(const std::string& path) {
    return m_root.FindLeafByPath(Tuning::SplitPath(path)) != nullptr;
}

float* TuningControl::GetValueAddress(const std::string& path) {
    return FindOrCreate(path, false)->GetFirstValuePtr();
}

float* TuningControl::GetValue(float defaultValue, const std::string& path) {
    // The default is written only when the path is new. A value loaded or edited earlier wins over
    // the caller's default.
    if (!Exists(path)) FindOrCreate(path, false)->values.front().current = defaultValue;
    return GetValueAddress(path);
}

std::vector<float> TuningControl::GetValues(const std::string& path) {
    return FindOrCreate(path, true)->GetValues();
}
