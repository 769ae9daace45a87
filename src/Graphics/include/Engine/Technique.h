#pragma once
// A technique: its passes and its table of named variables. Copies get variables of their own
// and their passes are rebound to them, so every material draws with its own values.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/EffectVariable.h"
#include "Engine/Pass.h"

// FNV-1a (32-bit) of the name's bytes.
uint32_t Fnv1aHash(const std::string& text);

// Orders names by their FNV-1a hash (then by the bytes), so tables walk in the same order on
// every platform.
struct Fnv1aOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};

// A variable of the table with the tuning parameter names of its four components.
struct TechniqueVariable {
    EffectVariablePtr variable;
    std::string params[4];  // x, y, z, w; empty when not given
};

class Technique {
public:
    typedef std::map<std::string, TechniqueVariable, Fnv1aOrder> VariableTable;
    typedef std::map<std::string, std::set<int>, Fnv1aOrder> UsageMap;
    typedef std::function<void(Technique&)> PrePassCallback;

    Technique();
    // Copies own new variables (private "Local" constants stay shared) and a new serial.
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);
    ~Technique() = default;

    // Empties the technique and takes a new serial.
    void Reset();

    unsigned GetSerial() const { return m_serial; }
    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetEffectName() const { return m_effectName; }
    // Also the effect name of every variable in the table (their messages show it).
    void SetEffectName(const std::string& effectName);

    // A reference from pass `passIndex` in the effect file: creates the variable when the
    // name is new (an existing record, parameters included, stays as it was).
    void DeclareVariable(const std::string& name, int passIndex, const std::string& paramX = std::string(),
                         const std::string& paramY = std::string(), const std::string& paramZ = std::string(),
                         const std::string& paramW = std::string());
    // The variable of the name, created silently when missing.
    EffectVariablePtr& GetVariable(const std::string& name);
    // The record of the name, or null.
    const TechniqueVariable* FindVariable(const std::string& name) const;
    const VariableTable& GetVariables() const { return m_variables; }

    // Setters by name: an unknown name is logged and nothing is created.
    void SetVector(const std::string& name, const D3DXVECTOR4& value);
    void SetDWORD(const std::string& name, DWORD value);
    void SetMatrix(const std::string& name, const D3DMATRIX& value);
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* texture);
    void SetMatrixArray(const std::string& name, const D3DMATRIX* matrices, unsigned count);
    void SetFloat4Array(const std::string& name, const D3DXVECTOR4* vectors, unsigned count);

    bool IsVariableUsed(const std::string& name) const;
    bool IsVariableUsedInPass(int passIndex, const std::string& name) const;
    const UsageMap& GetUsage() const { return m_usage; }

    void AddPass(const Pass& pass) { m_passes.push_back(pass); }
    const std::vector<Pass>& GetPasses() const { return m_passes; }
    size_t GetPassCount() const { return m_passes.size(); }
    const Pass& GetPass(size_t index) const { return m_passes[index]; }
    bool UsesTangents() const;

    void SetPrePassCallback(PrePassCallback callback) { m_prePassCallback = std::move(callback); }
    // Calls the pre-pass callback, then applies the pass when the index is in range.
    void ApplyPass(int index);
    void CallPrePassCallback();

    // Logs every variable of the table with its value.
    void DumpVariables() const;

private:
    void CopyFrom(const Technique& other);
    EffectVariable* FindForSetter(const std::string& name);

    unsigned m_serial;
    std::vector<Pass> m_passes;
    VariableTable m_variables;
    UsageMap m_usage;
    std::string m_name;
    std::string m_effectName;
    PrePassCallback m_prePassCallback;
};
