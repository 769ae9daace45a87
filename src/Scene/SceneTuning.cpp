// The scene's lights and materials published in the tuning tree: a change of a key writes the
// value straight into the light or the material's effect variable.
#include <algorithm>

#include "Engine/Material.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"

namespace {

// Drives one variable of every "bump_<group>_..." material through "BumpMaterials.<group>.<var>".
const char kBumpAliasPattern[] = ".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)";
// Scene.Materials.bump_wall_01.gloss becomes BumpMaterials.wall.gloss: the lazy first group stops
// at the next underscore, and the second takes what follows the last full stop.
const char kBumpAliasReplacement[] = "BumpMaterials.\\1.\\2";

// Blanks and full stops would split a tuning path.
std::string NameKey(std::string name) {
    // "Lamp 1.a" becomes "Lamp_1_a". Names that differ only in these characters end up with the
    // same key.
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

}  // namespace

void MoveMapTexCoords(Map* map, float u, float v) {
    if (map) map->SetTransformAnimation({0.f, 0.f, 0.f, u, v, 1.f, 1.f}, 0.f);
}

void Scene::BindTuning(TuningControl* tuning, const std::string& prefix) {
    if (EffectUpdateManager* manager = GetManager()) {
        // Removing first keeps a repeated call from registering the scene twice.
        manager->RemoveObserver(this);
        manager->AddObserver(this);
    }
    // Has to run before m_pTuning changes, because the stored ids belong to the old control. A
    // null `tuning` therefore just detaches the scene from its old one.
    if (m_pTuning != tuning) Unbind();
    m_pTuning = tuning;
    if (!tuning) return;
    BindLightKeys(prefix);
    BindMaterialKeys(prefix);
}

void Scene::OnEffectUpdate(const std::shared_ptr<Effect>&) {
    // BindTuning registers the scene as an observer even when it is given no control, so this can
    // be called with none.
    if (!m_pTuning) return;
    m_pTuning->NotifyAll();
    BindMaterialKeys("Scene.");
}

void Scene::Unbind() {
    if (m_pTuning)
        for (Tuning::BindingId id : m_bindings) m_pTuning->Unbind(id);
    m_bindings.clear();
}

void Scene::BindLightKeys(const std::string& prefix) {
    TuningControl& tuning = *m_pTuning;
    // The callbacks below hold the bare light pointer, so the bindings must be undone before a
    // light is deleted.
    for (Light* light : m_lights) {
        const std::string p = prefix + NameKey(light->GetName()) + ".";
        const D3DLIGHT9& d3d = light->GetD3DLight();
        tuning.GetValue(d3d.Attenuation0, p + "AttenuationConst");
        tuning.GetValue(d3d.Attenuation1, p + "AttenuationLinear");
        tuning.GetValue(d3d.Attenuation2, p + "AttenuationQuadratic");
        tuning.GetValue(light->GetTunedRange(), p + "Range");
        tuning.GetValue(1.0f, p + "Enable");
        // The three factors share one binding because SetAttenuation takes them together: a change
        // of one key passes on all three.
        m_bindings.push_back(tuning.BindChange3(p + "AttenuationConst", p + "AttenuationLinear",
                                                p + "AttenuationQuadratic",
                                                [light](float c, float l, float q) { light->SetAttenuation(c, l, q); }));
        m_bindings.push_back(tuning.BindChange(p + "Range", [light](float v) { light->SetTunedRange(v); }));
        m_bindings.push_back(tuning.BindChange(p + "ShaderAttenuationSmooth",
                                               [light](float v) { light->SetShaderAttenuationSmooth(v); }));
        // The switch is a float: values above 0.5 enable the light, while 0.5 itself and anything
        // lower disable it.
        m_bindings.push_back(tuning.BindChange(p + "Enable", [light](float v) {
            if (v > 0.5f) light->Enable();
            else light->Disable();
        }));
        const std::string c = p + "Color";
        tuning.GetValue(d3d.Diffuse.r, c + ".r");
        tuning.GetValue(d3d.Diffuse.g, c + ".g");
        tuning.GetValue(d3d.Diffuse.b, c + ".b");
        // One colour key drives both diffuse and specular, though the starting values come from
        // diffuse alone. After the first change the two have the same RGB.
        m_bindings.push_back(tuning.BindChange3(c + ".r", c + ".g", c + ".b", [light](float r, float g, float b) {
            light->SetDiffuseRGB(r, g, b);
            light->SetSpecularRGB(r, g, b);
        }));
    }
}

void Scene::BindMaterialKeys(const std::string& prefix) {
    for (auto& [name, material] : m_materials) {
        const std::string m = prefix + "Materials." + NameKey(name) + ".";
        // The technique is asked for only after EnsureTechnique has run. A material that still has
        // none gets no keys.
        material->EnsureTechnique();
        if (Technique* technique = material->GetTechnique())
            MakeMaterialVariableSetter(technique, material, m_pTuning, m, &m_bindings);
    }
    m_pTuning->BindAlias(kBumpAliasPattern, kBumpAliasReplacement);
}
