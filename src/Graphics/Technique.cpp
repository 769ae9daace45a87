/*
 * Holds the passes and named effect variables of one technique and routes values from callers to
 * those variables. Declaring a variable records which pass uses it, and the setters look the
 * variable up by name and log an error when it is absent. Copies get variables of their own, and
 * their passes are rebound to them. A fresh serial marks each new, copied or reset state, so a
 * holder of an old serial can tell that the object has changed.
 */
#include "Engine/Technique.h"

#include <memory>

#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

// Every construction, copy, assignment and reset takes the next serial, so no two technique
// objects share one (render thread only, like everything here).
struct TechniqueSerials {
    unsigned next = 1;
};

// The first serial handed out is 1, which keeps it apart from the 0 the copy constructor starts
// with.
unsigned NextSerial() { return ProcessWide<TechniqueSerials>::Get().next++; }

}  // namespace

uint32_t Fnv1aHash(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (const char c : text) {
        // Without the cast, a char above 127 could be negative and its sign extension would flip
        // the upper 24 bits of the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

bool Fnv1aOrder::operator()(const std::string& a, const std::string& b) const {
    const uint32_t ha = Fnv1aHash(a), hb = Fnv1aHash(b);
    // The text decides between equal hashes, so two different strings that collide still count as
    // different keys.
    return ha != hb ? ha < hb : a < b;
}

Technique::Technique() : m_serial(NextSerial()) {}

// The 0 lasts only until CopyFrom, which takes the real serial as its last step.
Technique::Technique(const Technique& other) : m_serial(0) { CopyFrom(other); }

Technique& Technique::operator=(const Technique& other) {
    // CopyFrom clears the variables before reading the other's, so copying onto itself would lose
    // them all.
    if (this != &other) CopyFrom(other);
    return *this;
}

void Technique::CopyFrom(const Technique& other) {
    m_passes = other.m_passes;
    m_name = other.m_name;
    m_effectName = other.m_effectName;
    m_prePassCallback = other.m_prePassCallback;
    m_usage = other.m_usage;

    m_variables.clear();
    for (const auto& [name, record] : other.m_variables) {
        TechniqueVariable& copy = m_variables[name];
        // Clones the variable instead of sharing the pointer, so setting a value on one technique
        // does not change the other. A record without a variable stays without one.
        if (record.variable) copy.variable = std::make_shared<EffectVariable>(*record.variable);
        for (int i = 0; i < 4; ++i) copy.params[i] = record.params[i];
    }
    // The copied passes come from the other technique, so they are bound again to this one. This
    // has to follow the loop above, when the cloned variables exist.
    for (Pass& pass : m_passes) pass.RebindVariables(*this);
    m_serial = NextSerial();
}

// Empties the technique but keeps its effect name and pre-pass callback.
void Technique::Reset() {
    m_name.clear();
    m_passes.clear();
    m_variables.clear();
    m_usage.clear();
    m_serial = NextSerial();
}

// Stores the name for variables created later and passes it on to those that already exist.
void Technique::SetEffectName(const std::string& effectName) {
    m_effectName = effectName;
    for (auto& [name, record] : m_variables)
        if (record.variable) record.variable->SetEffectName(effectName);
}

// The first declaration of a name fixes its variable and four params. Later ones only add their
// pass to the usage set: declared for passes 0 and 2, a variable keeps the params given with pass
// 0.
void Technique::DeclareVariable(const std::string& name, int passIndex, const std::string& paramX,
                                const std::string& paramY, const std::string& paramZ, const std::string& paramW) {
    if (m_variables.find(name) == m_variables.end()) {
        TechniqueVariable& record = m_variables[name];
        record.variable = std::make_shared<EffectVariable>(name, m_effectName);
        record.params[0] = paramX;
        record.params[1] = paramY;
        record.params[2] = paramZ;
        record.params[3] = paramW;
    }
    m_usage[name].insert(passIndex);
}

// Creates the variable when it is missing, unlike FindVariable and the setters. It records no
// usage, so IsVariableUsed stays false for a name known only from here.
EffectVariablePtr& Technique::GetVariable(const std::string& name) {
    TechniqueVariable& record = m_variables[name];
    if (!record.variable) record.variable = std::make_shared<EffectVariable>(name, m_effectName);
    return record.variable;
}

const TechniqueVariable* Technique::FindVariable(const std::string& name) const {
    const auto found = m_variables.find(name);
    return found == m_variables.end() ? nullptr : &found->second;
}

EffectVariable* Technique::FindForSetter(const std::string& name) {
    const auto found = m_variables.find(name);
    if (found == m_variables.end() || !found->second.variable) {
        LogMessage(GetMainLog(), "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(),
                   m_effectName.c_str());
        return nullptr;
    }
    return found->second.variable.get();
}

void Technique::SetVector(const std::string& name, const D3DXVECTOR4& value) {
    if (EffectVariable* variable = FindForSetter(name)) variable->SetVector(value);
}

void Technique::SetDWORD(const std::string& name, DWORD value) {
    if (EffectVariable* variable = FindForSetter(name)) variable->SetDWORD(value);
}

void Technique::SetMatrix(const std::string& name, const D3DMATRIX& value) {
    if (EffectVariable* variable = FindForSetter(name)) variable->SetMatrix(value);
}

void Technique::SetTexture(const std::string& name, IDirect3DBaseTexture9* texture) {
    if (EffectVariable* variable = FindForSetter(name)) variable->SetTexture(texture);
}

void Technique::SetMatrixArray(const std::string& name, const D3DMATRIX* matrices, unsigned count) {
    if (EffectVariable* variable = FindForSetter(name)) variable->SetMatrixArray(matrices, count);
}

void Technique::SetFloat4Array(const std::string& name, const D3DXVECTOR4* vectors, unsigned count) {
    if (EffectVariable* variable = FindForSetter(name)) variable->SetFloat4Array(vectors, count);
}

bool Technique::IsVariableUsed(const std::string& name) const { return m_usage.find(name) != m_usage.end(); }

bool Technique::IsVariableUsedInPass(int passIndex, const std::string& name) const {
    const auto found = m_usage.find(name);
    return found != m_usage.end() && found->second.count(passIndex) != 0;
}

bool Technique::UsesTangents() const {
    for (const Pass& pass : m_passes)
        if (pass.UsesTangents()) return true;
    return false;
}

void Technique::CallPrePassCallback() {
    if (m_prePassCallback) m_prePassCallback(*this);
}

void Technique::ApplyPass(int index) {
    // The callback gets the technique itself and runs even for an index out of range. The index is
    // checked afterwards, against the passes as the callback left them.
    CallPrePassCallback();
    if (index >= 0 && size_t(index) < m_passes.size()) m_passes[size_t(index)].ApplyPassStates();
}

void Technique::DumpVariables() const {
    LogMessage(GetMainLog(), "Variables========================= \n");
    for (const auto& [name, record] : m_variables) {
        LogMessage(GetMainLog(), ">>> %s >>>", name.c_str());
        if (record.variable) record.variable->Dump();
        LogMessage(GetMainLog(), "\n");
    }
    LogMessage(GetMainLog(), "================================== \n");
}
