// The diffuse colour mix read from a material's metadata, and the compile of the material's own
// instance of a meta effect: run its Lua until it asks for no new names, then load the text it
// printed, sharing the result with other materials through the effect manager's cache.
#include "EffectManager.h"
#include "Engine/StateManager.h"
#include "LuaMetaText.h"
#include "MaterialEffect.h"
#include "MaterialMetadata.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"
#include "platform/CRT.h"

// Works between SelectEffect and ChooseTechnique, turning material values into the finished effect
// text. ApplyColorMix writes the mix mode and index as static variables, and CompileMetaEffect
// feeds them to the Lua run. The inputs sit in the owner's m_metaVariables as pointers into its
// variables or into m_texCoordTable, with null for a name that has no value. RefreshTexCoordTable
// later compares that table with the maps and flags a change for Material::ApplyPass.
EffectManager* MaterialEffectManager();

namespace {

// No mode may use code 0, which ApplyColorMix takes to mean that nothing matched.
struct ColorMixMode {
    const char* mode;
    int32_t code;
};
const ColorMixMode kColorMixModes[] = {{"ADD", 3}, {"COLOR", 4}, {"MULTIPLY", 1}, {"OVERLAY", 2}, {"SCREEN", 5}};

// A Lua block that asks for a new name on every run would keep the compile going for ever.
const int kMaxCompileRounds = 64;

struct CompiledMetaEffectDump {
    bool enabled = false;
};

// Effects with the same name overwrite each other's dump. A file that cannot be opened is skipped
// silently, so dumping never stops a compile.
void DumpCompiledText(const std::string& effectName, const std::string& text) {
    _mkdir("CompiledMetaEffects");  // an existing folder is fine
    const std::string path = "CompiledMetaEffects\\" + effectName + ".xml";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

}  // namespace

// Read when the Lua has just run, so switching it on does not dump effects whose text is already
// up to date.
void SetWriteCompiledMetaEffects(bool write) { ProcessWide<CompiledMetaEffectDump>::Get().enabled = write; }

void MaterialEffect::ApplyColorMix() {
    Material& owner = *m_pOwner;
    std::string mode;
    int32_t index = 0;
    if (!owner.m_pMetadata->GetColorMix(owner.GetName(), mode, index)) return;
    // An effect that already belongs to the mix family is kept. Otherwise the pattern is replaced
    // for good, and later selections search for the mix effect directly.
    if (GetName().find("MatDiffMix") == std::string::npos) {
        m_effectPattern = "MatDiffMix.*";
        if (!m_pDevice) m_pDevice = m_pStateManager->GetDevice();
        SelectEffect();
    }
    // Marked static first, because SetMaterialVariable raises the dirty flag and creates the
    // variable object only for static entries.
    owner.m_variables["MatDiffMixType"].isStatic = true;
    owner.m_variables["MatDiffMixIndex"].isStatic = true;
    int32_t code = 0;
    for (const ColorMixMode& entry : kColorMixModes)
        if (mode == entry.mode) code = entry.code;
    if (code == 0) {
        LogMessage(GetMainLog(), "Error: Unknown color mix mode: %s in material %s.\n", mode.c_str(),
                   owner.GetName().c_str());
        // An unknown mode falls back to the code of "MULTIPLY" after the message.
        code = 1;
    }
    owner.SetMaterialVariable("MatDiffMixType", code);
    owner.SetMaterialVariable("MatDiffMixIndex", index);
}

// Matches names such as "BumpTexCoordIndex" against the present slots. Returns false if none fits,
// and the caller then tries the material's own variable.
bool MaterialEffect::BindTexCoordIndexVariable(const std::string& name) {
    bool bound = false;
    for (const MapSlot& slot : m_slots) {
        if (!slot.present || slot.name + "TexCoordIndex" != name) continue;
        int32_t& recorded = m_texCoordTable[slot.id];
        recorded = int32_t(m_maps.GetTexCoordIndex(slot.id));
        // The address stays valid as the table grows, since std::map does not move its elements.
        m_pOwner->m_metaVariables[name] = &recorded;
        bound = true;
    }
    return bound;
}

// Covers just the slots whose index the meta effect asked for. Updating the entry also updates the
// value seen through m_metaVariables, so the next compile gets the new number.
void MaterialEffect::RefreshTexCoordTable() {
    for (auto& [id, recorded] : m_texCoordTable) {
        const int32_t now = int32_t(m_maps.GetTexCoordIndex(id));
        if (now != recorded) m_texCoordChanged = true;
        recorded = now;
    }
}

void MaterialEffect::CompileMetaEffect() {
    Material& owner = *m_pOwner;
    if (!IsMeta()) {
        // Only a meta effect keeps the variables; a plain effect drops them here.
        owner.m_variables.clear();
        return;
    }
    // After a new selection the names asked for by the previous effect no longer count; the runs
    // below mark the needed ones static again.
    if (m_staticReset) {
        owner.m_metaVariables.clear();
        for (auto& entry : owner.m_variables) entry.second.isStatic = false;
        m_staticReset = false;
    }
    CLuaMetaText& metaText = GetMetaText();
    if (!metaText.IsUpdated()) {
        ClearCompiled();
        for (int round = 0;; ++round) {
            // Rounds 0 to 63 run the Lua; round 64 gives up. With its techniques cleared, the
            // effect cannot become ready in ChooseTechnique.
            if (round == kMaxCompileRounds) {
                LogMessage(GetMainLog(), "Error: meta effect %s still asks for new variables after %i runs, left out\n",
                           GetFileName().c_str(), kMaxCompileRounds);
                ClearTechniques();
                metaText.ClearResult();
                m_techniqueReady = false;
                return;
            }
            if (CLuaContext* context = metaText.GetContext()) context->SetCurrentMetaEffectName(GetFileName());
            MetaVariableTable table;
            for (const auto& [name, value] : owner.m_metaVariables) table[name] = value;
            const std::set<std::string> unknown = metaText.Update(table);
            if (unknown.empty()) break;
            for (const std::string& name : unknown) {
                MaterialVariable& variable = owner.m_variables[name];
                variable.isStatic = true;
                // Even a null entry tells the next run that the name is known, so the loop ends
                // once a run asks for nothing new.
                owner.m_metaVariables[name] = nullptr;
                if (!BindTexCoordIndexVariable(name) && variable.variable) owner.m_metaVariables[name] = &variable.value;
            }
        }
        if (ProcessWide<CompiledMetaEffectDump>::Get().enabled) DumpCompiledText(GetName(), metaText.GetResult());
    }
    if (IsCompiled()) return;
    MetaEffectKeyTable key;
    // Names without a value stay out of the key. Materials with the same file and the same values
    // therefore share one compiled effect.
    for (const auto& [name, value] : owner.m_metaVariables)
        if (value) key[name] = *value;
    EffectManager* manager = MaterialEffectManager();
    if (const Effect* cached = manager->FindCompiledMetaEffect(GetFileName(), key)) {
        CopyEffect(*cached);
    } else {
        ReadGeneratedText();
        manager->AddCompiledMetaEffect(GetFileName(), key, *this);
    }
    // The techniques were just replaced, so nothing may be drawn until ChooseTechnique has bound
    // them.
    m_techniqueReady = false;
}
