// Effect and technique selection of a material, and how one pass of its technique is applied.
#include "MaterialEffect.h"

#include "EffectManager.h"
#include "Engine/SceneLink.h"
#include "Engine/StateManager.h"
#include "LuaMetaText.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"

namespace {

// Finds an effect matching the present map names and a pattern, copies it into the material's
// working copy, and binds the variables of one technique. SelectEffect comes first and
// ChooseTechnique later, after any meta compile; both leave their outcome in m_effectFound and
// m_techniqueReady. For each pass, ApplyPass refreshes map and frame variables and then runs
// either the technique or the OmniPass path, which repeats the technique per enabled light.
// Bindings point into the current techniques, so replacing or switching a technique calls for
// binding again.
const char* const kSlotNames[MapSlotCount] = {"Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Alpha",
                                              "Light",   "Diffuse",  "EnvironmentAlpha", "Projection", "Specular"};

}  // namespace

// The process-wide manager, bound to the main storage unless something bound it already.
EffectManager* MaterialEffectManager() {
    EffectManager& manager = ProcessWide<EffectManager>::Get();
    if (!manager.GetStorage()) manager.SetStorage(GetMainStorage());
    return &manager;
}

MaterialEffect::Observer::Observer(Material* owner)
    : EffectUpdateObserver(ProcessWide<EffectManager>::Get()), m_pOwner(owner) {}

// Passes on the name alone; the material decides whether the update concerns it.
void MaterialEffect::Observer::OnEffectUpdate(const std::shared_ptr<Effect>& effect) {
    if (effect) m_pOwner->OnEffectUpdate(effect->GetName());
}

MaterialEffect::MaterialEffect(Material* owner)
    : m_pOwner(owner),
      m_pStateManager(GetStateManager()),
      m_timer(1.0f, 0.0, GetGlobalTimer()),
      m_observer(owner) {
    InitSlots();
}

// Map, frame and light bindings are not copied, and the copy starts without a current technique
// and not ready. It has to go through ChooseTechnique before it can draw.
MaterialEffect::MaterialEffect(const MaterialEffect& other, Material* owner)
    : Effect(other),
      m_pOwner(owner),
      m_effectFound(other.m_effectFound),
      m_staticReset(other.m_staticReset),
      m_reportFailure(other.m_reportFailure),
      m_effectPattern(other.m_effectPattern),
      m_pDevice(other.m_pDevice),
      m_pStateManager(other.m_pStateManager),
      m_timer(other.m_timer),
      m_maps(other.m_maps),
      m_omniPass(other.m_omniPass),
      m_pAmbientEffect(other.m_pAmbientEffect),
      m_ambientTechnique(other.m_ambientTechnique),
      m_ambientEffectPattern(other.m_ambientEffectPattern),
      m_passCount(other.m_passCount),
      m_texCoordTable(other.m_texCoordTable),
      m_chosenTechnique(other.m_chosenTechnique),
      m_observer(owner) {
    InitSlots();
    for (int id = 0; id < MapSlotCount; ++id) m_slots[id].present = other.m_slots[id].present;
    // Bindings point into the source's techniques: the next ChooseTechnique makes them anew.
}

MaterialEffect::~MaterialEffect() = default;

void MaterialEffect::InitSlots() {
    for (int id = 0; id < MapSlotCount; ++id) {
        // Diffuse and DiffuseAlpha share the name "Diffuse", so an effect needs a single set of
        // diffuse variables for either slot.
        m_slots[id].name = kSlotNames[id];
        m_slots[id].id = id;
    }
}

std::vector<std::string> MaterialEffect::PresentMapNames() const {
    std::vector<std::string> names;
    for (const MapSlot& slot : m_slots)
        if (slot.present) names.push_back(slot.name);
    return names;
}

void MaterialEffect::LogSelectionFailure(const char* who, const std::string& pattern) const {
    std::string line;
    for (const std::string& name : PresentMapNames()) line += " " + name;
    LogMessage(GetMainLog(), "%s: FAILED to find suitable effect \"%s\" with maps:%s\n", who, pattern.c_str(),
               line.c_str());
}

void MaterialEffect::CopyEffect(const Effect& source) {
    // Without this check a copy onto itself would still clear the current technique.
    if (&source == static_cast<Effect*>(this)) return;
    m_pTechnique = nullptr;  // it pointed into the techniques being replaced
    // Assigns just the Effect part; the material's maps, slots, pattern and timer stay as they
    // are.
    Effect::operator=(source);
}

// If nothing is found, the earlier working copy and m_effectFound remain, but the technique is no
// longer ready.
void MaterialEffect::SelectEffect() {
    m_omniPass = false;
    Effect* found = MaterialEffectManager()->FindEffect(PresentMapNames(), m_effectPattern.c_str());
    if (found) {
        m_effectFound = true;
        m_staticReset = true;
        CopyEffect(*found);
        if (IsMeta()) GetMetaText().SetText();
        // SetTechnique refuses a name that is already chosen. Forgetting it lets the same name be
        // chosen again in the new effect.
        m_chosenTechnique.clear();
    } else {
        LogSelectionFailure(m_pOwner->GetName().c_str(), m_effectPattern);
    }
    m_techniqueReady = false;
}

void MaterialEffect::ChooseTechnique() {
    m_pStateManager = GetStateManager();
    if (!m_effectFound) return;
    // The variables and passes are applied once below as part of the choice. The push and pop keep
    // that from changing the caller's device state, so each return after this line needs its own
    // pop.
    m_pStateManager->PushStates();
    if (GetTechniqueCount() == 0) {
        LogMessage(GetMainLog(), "Can't find valid technique in selected effect %s\n%s", GetName().c_str(), "");
        m_pTechnique = nullptr;
        m_techniqueReady = false;
        m_pStateManager->PopStates();
        return;
    }
    // The first technique is the default; SetTechnique can pick another by name.
    m_pTechnique = &GetTechnique(0);
    BindMapVariables(*m_pTechnique);
    m_frameBindings.clear();
    BindFrameVariables(*m_pTechnique, m_frameBindings);
    // The exact technique name "OmniPass" switches on the per-light passes and the separate
    // ambient technique.
    m_omniPass = m_pTechnique->GetName() == "OmniPass";
    if (m_omniPass) {
        BindLightVariables();
        SetupAmbientEffect();
        const ILightSet* lights = LightSet();
        if (lights && lights->GetEnabledLightCount() > 0) SetLightVariables(0);
    } else {
        // Drops what an earlier OmniPass effect left, so that its ambient passes are not counted
        // for this one.
        m_ambientTechnique.Reset();
        m_pAmbientEffect = nullptr;
    }
    UpdateFrameVariables(0);
    m_passCount = ComputePassCount();
    ApplyMapVariables(0);
    for (uint32_t pass = 0; pass < m_passCount; ++pass) m_pTechnique->ApplyPass(int(pass));
    m_techniqueReady = true;
    m_pStateManager->PopStates();
}

// An OmniPass technique runs in full for each enabled light, after the ambient passes. With 2
// technique passes, 3 lights and 1 ambient pass the total is 2 * 3 + 1 = 7, so the count changes
// as lights are switched.
uint32_t MaterialEffect::ComputePassCount() const {
    if (!m_pTechnique) return 1;
    const uint32_t passes = uint32_t(m_pTechnique->GetPassCount());
    if (!m_omniPass) return passes;
    return passes * uint32_t(m_pStateManager->GetEnabledLightCount()) + uint32_t(m_ambientTechnique.GetPassCount());
}

// Turns a pass index into the light slot it draws, or -1 for an ambient pass or when no enabled
// light is left. With 1 ambient pass, 2 technique passes and lights on in slots 0, 2 and 3, pass 5
// gives (5 - 1) / 2 = 2, the third enabled light, which is slot 3.
int MaterialEffect::OmniPassLightSlot(int passIndex) const {
    if (!m_pTechnique || m_pTechnique->GetPassCount() == 0) return -1;
    const int ambientPasses = int(m_ambientTechnique.GetPassCount());
    const int relative = passIndex - ambientPasses;
    if (relative < 0) return -1;
    int n = relative / int(m_pTechnique->GetPassCount());
    for (DWORD slot = 0; slot < CStateManager::kLights; ++slot) {
        if (!m_pStateManager->IsLightEnabled(slot)) continue;
        if (n-- == 0) return int(slot);
    }
    return -1;
}

// Silent once any selection has succeeded. The object name is empty when nothing is being drawn.
void MaterialEffect::ReportFailureOnce() {
    if (m_effectFound || !m_reportFailure) return;
    const ISceneObjectName* object = GetSceneLink().currentObject;
    LogSelectionFailure(object ? object->GetObjectName() : "", m_effectPattern);
    m_reportFailure = false;
}

void MaterialEffect::ApplyPass(int passIndex) {
    ReportFailureOnce();
    if (!m_pTechnique) {
        // Without a technique, stage 0 passes the diffuse colour and alpha through and stage 1 is
        // switched off, so no texture is used.
        m_pStateManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_pStateManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_pStateManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        m_pStateManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_pStateManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m_pStateManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        return;
    }
    const int techniquePasses = int(m_pTechnique->GetPassCount());
    const int ambientPasses = int(m_ambientTechnique.GetPassCount());
    int techniquePass = passIndex;
    if (m_omniPass && passIndex >= ambientPasses && techniquePasses > 0)
        techniquePass = (passIndex - ambientPasses) % techniquePasses;
    // Sets m_texCoordChanged, which Material::ApplyPass reads after this pass has finished.
    RefreshTexCoordTable();
    ApplyMapVariables(OmniPassLightSlot(passIndex));
    if (m_omniPass)
        ApplyOmniPass(passIndex);
    else
        m_pTechnique->ApplyPass(techniquePass);
}

// Returns false for an unknown name and also for the technique already chosen, so false does not
// always mean failure.
bool MaterialEffect::SetTechnique(const std::string& name) {
    if (!m_effectFound || name == m_chosenTechnique) return false;
    for (Technique& technique : GetTechniques()) {
        if (technique.GetName() != name) continue;
        m_pTechnique = &technique;
        BindMapVariables(technique);
        m_frameBindings.clear();
        BindFrameVariables(technique, m_frameBindings);
        m_chosenTechnique = name;
        return true;
    }
    return false;
}

void MaterialEffect::BindMapVariables(Technique& technique) {
    for (int id = 0; id < MapSlotCount; ++id) m_mapBindings[id].Bind(technique, m_slots[id].name);
    for (int id = 0; id < MapSlotCount; ++id) {
        if (!m_slots[id].present) continue;
        m_maps.UpdateTransform(id);
        // Forced because the newly bound variables have not received values yet, even if the maps
        // report no change.
        m_mapBindings[id].Apply(m_maps, id, true);
    }
}

// Writes just the maps that changed since the last pass, then the frame variables for the given
// light slot.
void MaterialEffect::ApplyMapVariables(int lightSlot) {
    for (int id = 0; id < MapSlotCount; ++id) {
        if (!m_slots[id].present) continue;
        m_maps.UpdateTransform(id);
        m_mapBindings[id].Apply(m_maps, id, false);
    }
    UpdateFrameVariables(lightSlot);
}

// The suffix at index i belongs to flag bit i and to m_variables[i]: "BumpTransformFlags" has
// index 3 and so flag 8. The table, the enum and the calls in Apply must keep the same order.
void MapVariableBinding::Bind(Technique& technique, const std::string& slotName) {
    static const char* const kSuffixes[7] = {"",         "TexCoordIndex", "TransformMatrix", "TransformFlags",
                                             "AddressU", "AddressV",      "Drift"};
    for (int i = 0; i < 7; ++i) {
        const std::string name = slotName + kSuffixes[i];
        if (technique.FindVariable(name)) {
            m_flags |= uint8_t(1u << i);
            m_variables[i] = technique.GetVariable(name);
        } else {
            // The old variable pointer stays in the array, but Apply ignores it once the flag is
            // clear.
            m_flags &= uint8_t(~(1u << i));
        }
    }
}

void MapVariableBinding::Apply(MaterialMaps& maps, int id, bool force) {
    // ConsumeChange is tested first on purpose: a forced write then also uses up the pending
    // change, and the next pass does not send the same values again.
    if (!maps.ConsumeChange(id) && !force) return;
    if (m_flags & Texture) m_variables[0]->SetTexture(maps.GetCurrentTexture(id));
    if (m_flags & TexCoordIndex) m_variables[1]->SetDWORD(maps.GetTexCoordIndex(id));
    if (m_flags & TransformMatrix) m_variables[2]->SetMatrix(maps.GetTransformMatrix(id));
    if (m_flags & TransformFlags) m_variables[3]->SetDWORD(maps.GetTransformFlags(id));
    if (m_flags & AddressU) m_variables[4]->SetDWORD(maps.GetAddressU(id));
    if (m_flags & AddressV) m_variables[5]->SetDWORD(maps.GetAddressV(id));
    if (m_flags & Drift) m_variables[6]->SetVector(maps.GetDrift(id));
}

// Reacts if either the working effect or the ambient effect has that name. The reload waits for
// the next use; here the material just becomes dirty and lets go of the variables it had looked
// up.
void Material::OnEffectUpdate(const std::string& effectName) {
    const MaterialEffect& effect = *m_pEffect;
    const std::string ambientName = effect.m_pAmbientEffect ? effect.m_pAmbientEffect->GetName() : std::string();
    if (effect.GetName() != effectName && (ambientName.empty() || ambientName != effectName)) return;
    m_dirty = true;
    for (auto& entry : m_variables) entry.second.variable.reset();
}

// The cast is unchecked, so whatever is set as the current light set must be an ILightSet. The
// result can be null, which ChooseTechnique tests for.
const ILightSet* GetCurrentLightSet(const CStateManager& stateManager) {
    return static_cast<const ILightSet*>(stateManager.GetCurrentLightSet());
}

const ILightSet* MaterialEffect::LightSet() const { return GetCurrentLightSet(*m_pStateManager); }
