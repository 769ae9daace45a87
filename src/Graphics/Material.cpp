// Material construction (default, from a pack, by copy), its slots and its per-pass state.
#include "Engine/Material.h"

#include <nlohmann/json.hpp>
#include <set>

#include "Engine/StateManager.h"
#include "Engine/Technique.h"
#include "LuaMetaText.h"
#include "MaterialEffect.h"
#include "MaterialMetadata.h"
#include "ScenePack/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

// Holds a material's colours, flags, map slots and named variables, and delays the costly effect
// work behind one dirty flag. Loading, copying and the setters that affect the effect choice only
// raise that flag; the next ApplyPass or GetReadyTechnique runs EnsureTechnique, which selects,
// compiles and binds through the MaterialEffect the material owns. ApplyPass then writes
// fixed-function state, pushes the variables and hands over to the effect's own pass. A texture
// coordinate change noticed during a pass raises the flag again, so the rebuild happens on the
// following pass.
D3DCOLORVALUE ColorFromPack(const ScenePack::Color& color) { return {color.r(), color.g(), color.b(), color.a()}; }

}  // namespace

// Starts with white diffuse and ambient; specular, emissive and power stay zero from the clear.
// The other constructor that delegates here relies on the effect and metadata objects existing
// before it fills them.
Material::Material() : m_pEffect(std::make_unique<MaterialEffect>(this)), m_pMetadata(std::make_unique<Metadata>()) {
    m_material = {};
    m_material.Diffuse = {1, 1, 1, 1};
    m_material.Ambient = {1, 1, 1, 1};
}

Material::Material(const ScenePack::Material& pack, const PackImagesByName& images, IMapScene* scene) : Material() {
    m_name = pack.name();
    m_material.Ambient = ColorFromPack(pack.ambient());
    m_material.Diffuse = ColorFromPack(pack.diffuse());
    m_material.Specular = ColorFromPack(pack.specular());
    m_material.Emissive = ColorFromPack(pack.emissive());
    m_material.Power = pack.power();
    // The name is set before this point because both the metadata parser and the error log in
    // LoadMaps take it.
    if (pack.has_metadata()) m_pMetadata->Parse(pack.metadata(), m_name);
    m_alphaRef = pack.has_alpharef() ? uint32_t(pack.alpharef()) : 0;
    m_twoSided = pack.has_twosided() ? pack.twosided() : false;
    LoadMaps(pack, images, scene);
    m_passCountOverride = false;
    // No effect is looked up during loading; the choice depends on which slots LoadMaps marked
    // present, and is made on first use.
    m_dirty = true;
}

Material::Material(const Material& source, const std::string& newName)
    : m_material(source.m_material),
      m_name(source.m_name),
      m_twoSided(source.m_twoSided),
      m_pEffect(std::make_unique<MaterialEffect>(*source.m_pEffect, this)),
      m_alphaRef(source.m_alphaRef),
      m_variables(source.m_variables),
      m_passCountOverride(source.m_passCountOverride),
      m_passCountOverrideValue(source.m_passCountOverrideValue),
      m_metaVariables(source.m_metaVariables),
      m_dirty(source.m_dirty),
      m_pMetadata(std::make_unique<Metadata>(*source.m_pMetadata)) {
    // A copy binds variables of its own: shared ones would write into the source's technique.
    for (auto& entry : m_variables) {
        MaterialVariable& variable = entry.second;
        // A static variable that was bound gets a fresh object, so it still counts as having a
        // value when CompileMetaEffect tests it. The others become null and are looked up by name
        // in the copy's own technique by ApplyMaterialVariables.
        if (variable.variable) variable.variable = variable.isStatic ? std::make_shared<EffectVariable>() : nullptr;
    }
    // These entries are pointers into the source's variables and texture coordinate table, so
    // keeping them would tie the copy to the source's values and lifetime.
    m_metaVariables.clear();
    if (!m_pEffect->m_pDevice) m_pEffect->m_pDevice = m_pEffect->m_pStateManager->GetDevice();
    m_pEffect->SelectEffect();
    m_name = newName;
    m_passCountOverride = false;
    m_dirty = true;
}

Material::~Material() = default;

// Replaces the white colours of the constructor with zeros. The caller receives a plain new
// pointer and has to delete it.
Material* CreateDefaultMaterial() {
    Material* material = new Material();
    material->GetD3DMaterial() = D3DMATERIAL9{};
    return material;
}

// The position in the table is the id, so "Bump" gives 3; the order must match the map id
// enumeration. The comparison is exact, including case, and an unmatched name gives MapUnknown.
int Material::MapIdFromTypeName(const std::string& typeName) {
    static const char* const kTypeNames[MapSlotCount] = {"Diffuse", "Diffuse2", "Diffuse3", "Bump",
                                                         "Environment", "Alpha", "Light", "DiffuseAlpha",
                                                         "EnvAlpha", "Projection", "Specular"};
    for (int id = 0; id < MapSlotCount; ++id)
        if (typeName == kTypeNames[id]) return id;
    return MapUnknown;
}

bool Material::IsMapIdEnabled(int id) { return ProcessWide<DisabledMapIds>::Get().ids.count(id) == 0; }
// Applies to the whole process, and only to packs loaded afterwards: LoadMaps checks the set,
// while slots already marked present keep their maps.
void Material::DisableMapId(int id) { ProcessWide<DisabledMapIds>::Get().ids.insert(id); }

// Goes through the pack's maps in their stored order, and that order matters: an alpha map can
// merge with the diffuse map only if the diffuse map came earlier.
void Material::LoadMaps(const ScenePack::Material& pack, const PackImagesByName& images, IMapScene* scene) {
    MaterialEffect& effect = *m_pEffect;
    MaterialMaps& maps = effect.m_maps;
    const ScenePack::TextureMap* diffusePack = nullptr;
    for (const ScenePack::TextureMap& packMap : pack.texturemap()) {
        const int id = MapIdFromTypeName(packMap.typename_());
        if (!IsMapIdEnabled(id)) continue;
        switch (id) {
            case MapDiffuse:
                diffusePack = &packMap;
                [[fallthrough]];
            case MapDiffuse2:
            case MapDiffuse3:
            case MapBump:
            case MapLight:
            case MapEnvironmentAlpha:
                effect.m_slots[id].present = maps.LoadFromPack(id, packMap, images, scene);
                break;
            case MapEnvironment:
                // An environment slot also counts as present when the load reports failure but a
                // current texture exists for it.
                effect.m_slots[id].present =
                    maps.LoadFromPack(id, packMap, images, scene) || maps.GetCurrentTexture(id) != nullptr;
                break;
            case MapAlpha:
                // With a loaded diffuse map whose address modes have bit 2 set, the alpha map is
                // combined with it into the DiffuseAlpha slot. Otherwise alpha keeps a slot of its
                // own.
                if (effect.m_slots[MapDiffuse].present && diffusePack && (diffusePack->addressmodes() & 2)) {
                    effect.m_slots[MapDiffuseAlpha].present =
                        maps.LoadCombined(MapDiffuseAlpha, packMap, images, scene, MapDiffuse);
                    // The combined slot replaces the plain one. Both carry the slot name
                    // "Diffuse", so leaving both present would list that name twice in the effect
                    // search and bind two slots to the same variables.
                    effect.m_slots[MapDiffuse].present = false;
                } else {
                    effect.m_slots[MapAlpha].present = maps.LoadFromPack(MapAlpha, packMap, images, scene);
                }
                break;
            case MapDiffuseAlpha:
                effect.m_slots[id].present = maps.LoadCombined(id, packMap, images, scene, -1);
                break;
            default:
                // Reached by unmatched names and also by known ids without a case above, such as
                // Projection and Specular. The map is skipped and loading goes on.
                LogMessage(GetMainLog(), "ERROR: material %s, unknown map id %s\n", m_name.c_str(),
                           packMap.typename_().c_str());
                break;
        }
    }
}

// Returns E_FAIL without touching the device while no technique is ready. A failed selection is
// not retried on each call, because EnsureTechnique clears the dirty flag even then.
HRESULT Material::ApplyPass(IDirect3DDevice9* device, int passIndex) {
    if (m_dirty) EnsureTechnique();
    if (!m_pEffect->m_techniqueReady) {
        // Told once here too: without a technique the pass below is never reached.
        m_pEffect->ReportFailureOnce();
        return E_FAIL;
    }
    device->SetMaterial(&m_material);
    CStateManager* cache = m_pEffect->m_pStateManager;
    cache->SetRenderState(D3DRS_ALPHAREF, m_alphaRef);
    cache->SetRenderState(D3DRS_CULLMODE, m_twoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // Must come before the effect's pass, which draws on the values written here.
    ApplyMaterialVariables();
    m_pEffect->ApplyPass(passIndex);
    // The pass found that a texture coordinate index compiled into the meta effect has changed.
    // Dropping the Lua result and raising the dirty flag makes the next ApplyPass run the text
    // again with the new index.
    if (m_pEffect->m_texCoordChanged) {
        m_pEffect->GetMetaText().ClearResult();
        m_pEffect->m_texCoordChanged = false;
        m_dirty = true;
    }
    return S_OK;
}

// Gives 0 without a technique, unlike ComputePassCount, which answers 1 in that case.
uint32_t Material::GetPassCount() {
    if (m_passCountOverride) return m_passCountOverrideValue;
    if (!m_pEffect->m_pTechnique) return 0;
    return m_pEffect->ComputePassCount();
}

bool Material::NeedsTangents() const { return m_pEffect->m_pTechnique && m_pEffect->m_pTechnique->UsesTangents(); }

bool Material::HasAlphaMap() const { return IsSlotPresent(MapAlpha) || IsSlotPresent(MapDiffuseAlpha); }

// The order is fixed: the colour mix may replace the selected effect and sets variables that the
// meta compile reads, and the technique can be chosen only from the compiled result.
void Material::EnsureTechnique() {
    if (!m_dirty) return;
    MaterialEffect& effect = *m_pEffect;
    if (!effect.m_pDevice) effect.m_pDevice = effect.m_pStateManager->GetDevice();
    effect.SelectEffect();
    effect.ApplyColorMix();
    effect.CompileMetaEffect();
    effect.ChooseTechnique();
    // Cleared last because ApplyColorMix goes through SetMaterialVariable, which can raise the
    // flag during this very run.
    m_dirty = false;
}

bool Material::IsReady() const { return m_pEffect->m_techniqueReady; }
Technique* Material::GetTechnique() const { return m_pEffect->m_pTechnique; }

Technique* Material::GetReadyTechnique() {
    EnsureTechnique();
    return m_pEffect->m_techniqueReady ? m_pEffect->m_pTechnique : nullptr;
}

bool Material::SetTechnique(const std::string& name) { return m_pEffect->SetTechnique(name); }
bool Material::IsOmniPass() const { return m_pEffect->m_omniPass; }

// Points at a member of the effect, so it is not null once ready even when the technique is not an
// OmniPass one; it has then been reset.
Technique* Material::GetAmbientTechnique() const {
    return m_pEffect->m_techniqueReady ? &m_pEffect->m_ambientTechnique : nullptr;
}

Map* Material::GetMap(int id) const { return m_pEffect->m_maps.Get(id); }

bool Material::IsSlotPresent(int id) const { return id >= 0 && id < MapSlotCount && m_pEffect->m_slots[id].present; }

// Bit n stands for slot id n: a material with Diffuse (0) and Bump (3) gives 1 + 8 = 9.
uint32_t Material::GetPresentSlotMask() const {
    uint32_t mask = 0;
    for (int id = 0; id < MapSlotCount; ++id)
        if (m_pEffect->m_slots[id].present) mask |= 1u << id;
    return mask;
}

// The present slots decide which effect is found, so a real change forces a new selection.
// Out-of-range ids and unchanged values are ignored.
void Material::SetSlotPresent(int id, bool present) {
    if (id < 0 || id >= MapSlotCount || m_pEffect->m_slots[id].present == present) return;
    m_pEffect->m_slots[id].present = present;
    m_dirty = true;
}

void Material::SetMapFrameRate(int id, uint32_t rate) {
    if (id >= 0 && id < MapSlotCount) m_pEffect->m_maps.SetFrameRate(id, float(rate));
}

void Material::SetMaterialVariable(const std::string& name, int32_t value) {
    MaterialVariable& entry = m_variables[name];
    const int32_t previous = entry.value;
    entry.value = value;
    // An ordinary variable needs only the stored value, which ApplyMaterialVariables sends at the
    // next pass. A static one feeds the generated effect text, so a changed value requires a
    // recompile.
    if (!entry.isStatic || previous == value) return;
    m_dirty = true;
    if (!entry.variable) entry.variable = std::make_shared<EffectVariable>();
}

// Looks variables up in the technique on first use and keeps the result; OnEffectUpdate drops
// those results so that they are looked up again.
void Material::ApplyMaterialVariables() {
    for (auto& [name, entry] : m_variables) {
        if (!entry.variable) {
            if (m_dirty) EnsureTechnique();
            if (m_pEffect->m_pTechnique) entry.variable = m_pEffect->m_pTechnique->GetVariable(name);
        }
        if (entry.variable) entry.variable->SetDWORD(DWORD(entry.value));
    }
}

void Material::SetEffectPattern(const std::string& pattern) {
    m_pEffect->m_effectPattern = pattern;
    m_dirty = true;
}

void Material::SetAmbientEffectPattern(const std::string& pattern) {
    m_pEffect->m_ambientEffectPattern = pattern;
    m_dirty = true;
}

std::string Material::GetMetadataText() const { return m_pMetadata->value.dump(); }

// Lists present slots in alphabetical order rather than id order, for example "Maps: Alpha, Bump,
// Diffuse".
void Material::PrintMaps() const {
    static const std::pair<const char*, int> kAlphabetical[] = {
        {"Alpha", MapAlpha},           {"Bump", MapBump},     {"Diffuse", MapDiffuse},
        {"Diffuse2", MapDiffuse2},     {"Diffuse3", MapDiffuse3}, {"DiffuseAlpha", MapDiffuseAlpha},
        {"EnvAlpha", MapEnvironmentAlpha}, {"Environment", MapEnvironment}, {"Light", MapLight},
        {"Projection", MapProjection}, {"Specular", MapSpecular}};
    LogMessage(GetMainLog(), "Material: %s\n", m_name.c_str());
    std::string line = "Maps: ";
    bool first = true;
    for (const auto& [name, id] : kAlphabetical) {
        if (!IsSlotPresent(id)) continue;
        line += first ? "" : ", ";
        line += name;
        first = false;
    }
    LogMessage(GetMainLog(), "%s\n", line.c_str());
}
