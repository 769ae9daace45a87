// OmniPass lighting: one set of passes per enabled light, after the passes of an ambient
// technique taken from a second effect found by the material's maps.
#include <cstring>

#include "EffectManager.h"
#include "Engine/StateManager.h"
#include "LuaMetaText.h"
#include "MaterialEffect.h"
#include "Utils/Log.h"

EffectManager* MaterialEffectManager();

namespace {

// The values index both kLightVariableNames and m_lightVariables, so the enum and the name list
// must keep the same order.
enum LightVariable { LvPosition, LvDiffuse, LvAmbient, LvSpecular, LvRangeValues, LvAttenuations, LvRange, LvShader };
const char* const kLightVariableNames[8] = {"LightPosition",         "LightMaterialDiffuse", "LightMaterialAmbient",
                                            "LightMaterialSpecular", "LightRangeValues",     "LightAttenuations",
                                            "LightRange",            "ShaderLightParameters"};

D3DXVECTOR4 Modulate(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

}  // namespace

// Looks the variables up once, so that a pass needs no search by name. The results belong to the
// current m_pTechnique, and the call must be repeated when that changes.
void MaterialEffect::BindLightVariables() {
    for (int i = 0; i < 8; ++i) m_lightVariables[i] = m_pTechnique->GetVariable(kLightVariableNames[i]);
}

// Loads one light, by its state cache slot, into the variables of the main technique. LightRange
// and ShaderLightParameters are not written here; they come from WriteLightFrameVariable.
void MaterialEffect::SetLightVariables(int lightSlot) {
    D3DLIGHT9 light{};
    m_pStateManager->GetLight(DWORD(lightSlot), &light);
    D3DMATERIAL9 material{};
    if (m_pDevice) m_pDevice->GetMaterial(&material);
    // A technique need not declare all the names, so those bound to null are skipped.
    auto write = [this](LightVariable which, const D3DXVECTOR4& value) {
        if (m_lightVariables[which]) m_lightVariables[which]->SetVector(value);
    };
    write(LvPosition, {light.Position.x, light.Position.y, light.Position.z, 0});
    write(LvAmbient, Modulate(material.Ambient, light.Ambient));
    write(LvDiffuse, Modulate(material.Diffuse, light.Diffuse));
    write(LvSpecular, Modulate(material.Specular, light.Specular));
    write(LvRangeValues, {light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.04f / light.Attenuation1});
    write(LvAttenuations, {light.Attenuation0, light.Attenuation1, light.Attenuation2, 0});
}

// Pass numbers run through the ambient passes first and then through the main technique's passes,
// repeated for each light. With 1 ambient pass and 2 main passes, index 4 applies main pass (4 -
// 1) % 2 = 1.
void MaterialEffect::ApplyOmniPass(int passIndex) {
    const int ambientPasses = int(m_ambientTechnique.GetPassCount());
    if (passIndex < ambientPasses) {
        ApplyAmbientPass(passIndex);
    } else {
        const int lightSlot = OmniPassLightSlot(passIndex);
        // When no light is found the pass is still applied below, with the light variables as they
        // were.
        if (lightSlot < 0)
            LogMessage(GetMainLog(),
                       "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                       m_pOwner->GetName().c_str());
        else
            SetLightVariables(lightSlot);
        const int passes = int(m_pTechnique->GetPassCount());
        // The test for zero passes avoids a modulo by zero.
        m_pTechnique->ApplyPass(passes > 0 ? (passIndex - ambientPasses) % passes : 0);
    }
    const bool first = passIndex == 0;
    const float bias = GetMultipassDepthBias();
    DWORD biasBits;
    std::memcpy(&biasBits, &bias, sizeof biasBits);
    // Set after the pass is applied, so these values win over its own states. Pass 0 lays down the
    // depth; later passes, further ambient ones included, leave depth unwritten and draw the same
    // geometry with the bias.
    m_pStateManager->SetRenderState(D3DRS_ZWRITEENABLE, first ? TRUE : FALSE);
    m_pStateManager->SetRenderState(D3DRS_DEPTHBIAS, first ? 0 : biasBits);
}

void MaterialEffect::ApplyAmbientPass(int passIndex) {
    // Both maps feed the single "Diffuse" binding, so only one can be applied, and the combined
    // map goes first.
    if (m_maps.HasTexture(MapDiffuseAlpha))
        m_ambientDiffuse.Apply(m_maps, MapDiffuseAlpha, true);
    else if (m_maps.HasTexture(MapDiffuse))
        m_ambientDiffuse.Apply(m_maps, MapDiffuse, true);
    if (m_slots[MapLight].present) m_ambientLight.Apply(m_maps, MapLight, true);
    if (m_slots[MapEnvironment].present) {
        m_ambientEnvironment.Apply(m_maps, MapEnvironment, true);
        if (m_slots[MapBump].present) m_ambientBump.Apply(m_maps, MapBump, true);
        if (m_slots[MapEnvironmentAlpha].present) m_ambientEnvAlpha.Apply(m_maps, MapEnvironmentAlpha, true);
    }
    // In the ambient technique the texture factor carries the packed global ambient colour. The
    // same variable is also in m_frameBindings, so this write has to follow UpdateFrameVariables
    // or the alpha factor replaces the colour.
    if (m_ambientTextureFactor) m_ambientTextureFactor->SetDWORD(m_pStateManager->GetRenderState(D3DRS_AMBIENT));
    m_ambientTechnique.ApplyPass(passIndex);
    // Must follow ApplyPass to override what the pass sets: stage 0 takes the texture factor as
    // its second colour argument, and fixed-function lighting is off.
    m_pStateManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    m_pStateManager->SetRenderState(D3DRS_LIGHTING, FALSE);
}

// The names collected here are the search key for the effect. Bump and environment alpha count
// only alongside an environment map, and ApplyAmbientPass and BindAmbientVariables repeat that
// nesting, so the three must change together.
void MaterialEffect::SetupAmbientEffect() {
    std::vector<std::string> names;
    if (m_slots[MapDiffuse].present || m_slots[MapDiffuseAlpha].present) names.push_back("Diffuse");
    if (m_slots[MapLight].present) names.push_back("Light");
    if (m_slots[MapEnvironment].present) {
        names.push_back("Environment");
        if (m_slots[MapBump].present) names.push_back("Bump");
        if (m_slots[MapEnvironmentAlpha].present) names.push_back("EnvironmentAlpha");
    }
    Effect* found = MaterialEffectManager()->FindEffect(names, m_ambientEffectPattern.c_str());
    m_pAmbientEffect = found;
    if (!found) {
        std::string line;
        for (const std::string& name : names) line += " " + name;
        LogMessage(GetMainLog(), "%s: FAILED to find suitable ambient effect \"%s\" with maps:%s\n",
                   m_pOwner->GetName().c_str(), m_ambientEffectPattern.c_str(), line.c_str());
        return;
    }
    // A meta effect is generated for this material's texture coordinate indices before its
    // technique is fetched below. The table points at the three locals, so they must outlive the
    // Update call.
    if (found->IsMeta()) {
        const int32_t bump = int32_t(m_maps.GetTexCoordIndex(MapBump));
        const int32_t light = int32_t(m_maps.GetTexCoordIndex(MapLight));
        const int32_t envAlpha = int32_t(m_maps.GetTexCoordIndex(MapEnvironmentAlpha));
        const MetaVariableTable table = {
            {"BumpTexCoordIndex", &bump}, {"LightTexCoordIndex", &light}, {"EnvironmentAlphaTexCoordIndex", &envAlpha}};
        found->GetMetaText().SetText();
        found->GetMetaText().Update(table);
        found->ReadGeneratedText();
    }
    if (found->GetTechniqueCount() > 0)
        m_ambientTechnique = found->GetTechnique(0);
    else
        m_ambientTechnique.Reset();
    BindAmbientVariables();
}

void MaterialEffect::BindAmbientVariables() {
    Technique& technique = m_ambientTechnique;
    if (m_slots[MapDiffuse].present || m_slots[MapDiffuseAlpha].present) m_ambientDiffuse.Bind(technique, "Diffuse");
    if (m_slots[MapLight].present) m_ambientLight.Bind(technique, "Light");
    // Null when the technique lacks the variable, which makes ApplyAmbientPass skip the write.
    m_ambientTextureFactor = technique.FindVariable("TextureFactor") ? technique.GetVariable("TextureFactor") : nullptr;
    if (m_slots[MapEnvironment].present) {
        m_ambientEnvironment.Bind(technique, "Environment");
        if (m_slots[MapBump].present) m_ambientBump.Bind(technique, "Bump");
        if (m_slots[MapEnvironmentAlpha].present) m_ambientEnvAlpha.Bind(technique, "EnvironmentAlpha");
    }
    // Adds to the existing bindings, so one UpdateFrameVariables call serves this technique as
    // well.
    BindFrameVariables(technique, m_frameBindings);
}
