#pragma once
// An effect file in memory: its name, its condition (the texture maps it is made for), its
// techniques and, for a meta effect, the text with Lua blocks that generates the real effect.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/EffectVariable.h"
#include "Engine/Pass.h"
#include "Engine/Technique.h"

class CLuaMetaText;
// Names a meta effect reads, with the values it is given.
typedef std::map<std::string, const void*> MetaVariableTable;

class Effect {
public:
    // (texture map name, type text)
    typedef std::vector<std::pair<std::string, std::string>> Condition;

    Effect();
    Effect(const Effect& other);
    Effect& operator=(const Effect& other);
    ~Effect();

    // Appends a copy of the technique, named after this effect.
    void AddTechnique(const Technique& technique);
    void ClearTechniques() { m_techniques.clear(); }
    std::vector<Technique>& GetTechniques() { return m_techniques; }
    const std::vector<Technique>& GetTechniques() const { return m_techniques; }
    size_t GetTechniqueCount() const { return m_techniques.size(); }
    Technique& GetTechnique(size_t index) { return m_techniques[index]; }

    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetFileName() const { return m_fileName; }
    void SetFileName(const std::string& fileName) { m_fileName = fileName; }
    // Text from the program's own resources: its shaders compile in this process.
    bool IsOwnText() const { return m_ownText; }
    void SetOwnText(bool own) { m_ownText = own; }

    void AddConditionTexture(const std::string& mapName, const std::string& type);
    const Condition& GetCondition() const { return m_condition; }
    void ClearCondition() { m_condition.clear(); }
    // Appends the condition's map names, in order.
    void GetConditionTextures(std::vector<std::string>& names) const;
    // As many condition entries as names, each condition name among them.
    bool MatchesCondition(const std::vector<std::string>& mapNames) const;

    // The first technique all of whose passes the device validates; when none does, logs and
    // returns an empty technique.
    Technique& FindValidTechnique();

    // Meta effects
    CLuaMetaText& GetMetaText() { return *m_pMetaText; }
    const CLuaMetaText& GetMetaText() const { return *m_pMetaText; }
    bool IsMeta() const { return m_meta; }
    bool IsCompiled() const { return m_compiled; }
    void ClearCompiled() { m_compiled = false; }
    // False for a text without Lua blocks (a plain effect for the reader); otherwise the
    // effect becomes a meta effect with the Name and Condition of its single-line blocks.
    bool LoadMetaText(const char* text, size_t size);
    // Reads the first single-line block "<name>...</name>" of the source ("Name", "Condition").
    void LoadMetaEffectBlocks(const std::string& blockName);
    // Reads the text the Lua blocks generated in their last run into the effect.
    void ReadGeneratedText();

private:
    std::vector<Technique> m_techniques;
    std::string m_name;
    Condition m_condition;
    std::unique_ptr<CLuaMetaText> m_pMetaText;
    bool m_meta = false;
    bool m_compiled = false;
    std::string m_fileName;
    bool m_ownText = false;
    // Handed out when no technique validates; made empty again each time.
    Technique m_noTechnique;
};

// Runs a meta effect's Lua blocks with `values` (none: an empty table) unless they have run,
// then reads the generated text unless it has been read.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const MetaVariableTable* values);
