/*
 * Holds an effect's techniques and the texture condition under which it applies, and picks the
 * technique the current device can draw. Techniques are tried in the order they were added, so the
 * preferred ones belong first. Copies are deep where the meta text is concerned, so two effects do
 * not share one.
 */
#include "Engine/Effect.h"

#include <algorithm>

#include "Engine/StateManager.h"
#include "LuaMetaText.h"
#include "Utils/Log.h"

Effect::Effect() : m_pMetaText(std::make_unique<CLuaMetaText>()) {}
Effect::Effect(const Effect& other)
    : m_techniques(other.m_techniques), m_name(other.m_name), m_condition(other.m_condition),
      m_pMetaText(std::make_unique<CLuaMetaText>(*other.m_pMetaText)), m_meta(other.m_meta),
      m_compiled(other.m_compiled), m_fileName(other.m_fileName), m_ownText(other.m_ownText) {}
// Builds the full copy first and then swaps it in, so an exception while copying leaves this
// effect unchanged.
Effect& Effect::operator=(const Effect& other) {
    if (this != &other) {
        Effect copy(other);
        std::swap(m_techniques, copy.m_techniques);
        std::swap(m_name, copy.m_name);
        std::swap(m_condition, copy.m_condition);
        std::swap(m_pMetaText, copy.m_pMetaText);
        m_meta = copy.m_meta;
        m_compiled = copy.m_compiled;
        std::swap(m_fileName, copy.m_fileName);
        m_ownText = copy.m_ownText;
    }
    return *this;
}
Effect::~Effect() = default;

// The name is set on the stored copy, not on the caller's technique. Growing the list can move its
// elements, which invalidates references from FindValidTechnique.
void Effect::AddTechnique(const Technique& technique) {
    m_techniques.push_back(technique);
    m_techniques.back().SetEffectName(m_name);
}

void Effect::AddConditionTexture(const std::string& mapName, const std::string& type) {
    m_condition.emplace_back(mapName, type);
}

void Effect::GetConditionTextures(std::vector<std::string>& names) const {
    for (const auto& [name, type] : m_condition) names.push_back(name);
}

// Order does not matter, but the counts must agree: an extra map rejects the effect as surely as a
// missing one.
bool Effect::MatchesCondition(const std::vector<std::string>& mapNames) const {
    if (m_condition.size() != mapNames.size()) return false;
    for (const auto& [name, type] : m_condition)
        if (std::find(mapNames.begin(), mapNames.end(), name) == mapNames.end()) return false;
    return true;
}

namespace {

// Applies every pass inside a state scope and asks the device whether it can draw it.
bool ValidatesOnDevice(Technique& technique) {
    CStateManager* cache = GetStateManager();
    IDirect3DDevice9* device = cache->GetDevice();
    for (const Pass& pass : technique.GetPasses()) {
        if (!device) return false;
        cache->PushStates();
        technique.CallPrePassCallback();
        pass.ApplyPassStates();
        DWORD passes = 0;
        const HRESULT hr = device->ValidateDevice(&passes);
        // Popped before the result is tested, so a rejected pass leaves no states behind.
        cache->PopStates();
        if (FAILED(hr)) return false;
    }
    return true;
}

}  // namespace

// Returns a reference into the list, or to an empty stand-by technique that is reset on each
// failure, so changes made through an earlier reference do not persist.
Technique& Effect::FindValidTechnique() {
    for (Technique& technique : m_techniques)
        if (ValidatesOnDevice(technique)) return technique;
    LogMessage(GetMainLog(), "Error: Can't find valid technique in effect %s\n", m_name.c_str());
    m_noTechnique = Technique();
    return m_noTechnique;
}
