// Tuning-driven effect variables of the creatures' and the floor's materials: depth fog, bump
// lighting, the projected caustics and the rocks' caustic effect.
#include <boost/regex.hpp>
#include <set>

#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "Product/PelagorApp.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

namespace {

// The materials of a scene whose whole name matches, in the scene's material order.
std::vector<Material*> MaterialsMatching(Scene* scene, const boost::regex& pattern) {
    // A null scene gives an empty list, so callers can loop over the result without a check.
    std::vector<Material*> found;
    if (!scene) return found;
    for (unsigned i = 0; i < scene->GetMaterialCount(); ++i) {
        Material* material = scene->GetMaterialByIndex(i);
        if (material && boost::regex_match(material->GetName(), pattern)) found.push_back(material);
    }
    return found;
}

// The dirty mark makes the material choose its technique again; SetCausticViewMatrix, for one,
// calls EnsureTechnique on a dirty material before writing to it.
void SelectEffect(Material* material, const char* pattern) {
    material->SetEffectPattern(pattern);
    material->SetDirty();
}

// The word goes into the tuning keys, as in "Effects.Shark.BumpSpecularPow"; the pattern picks the
// materials by name.
struct EffectFamily {
    const char* word;
    boost::regex pattern;
};

// A zero width or height, or equal brightness heights, would write an infinity into the effect:
// the previous value stays instead.
bool Divides(float value) { return value != 0.0f; }

}  // namespace

// Every matching material gets its own two bindings on the same four keys, so one edit reaches
// them all. The callbacks hold plain material pointers, so a material must outlive its bindings.
void CPelagorApp::InitDepthFog() {
    const std::pair<Scene*, boost::regex> targets[] = {
        {m_pUnitsScene.get(), boost::regex("Shark.*")},
        {m_pUnitsScene.get(), boost::regex("Scomber.*")},
        {m_pMainScene, boost::regex("Rocks.*")},
        {m_pMainScene, boost::regex("Plane_.*")},
    };
    for (const auto& [scene, pattern] : targets)
        for (Material* material : MaterialsMatching(scene, pattern)) {
            m_Tuning.GetValue(-50, "Fog.Depth.StartDepth");
            m_Tuning.GetValue(-400, "Fog.Depth.EndDepth");
            // The effects take the end value first.
            m_Bindings.push_back(m_Tuning.BindChange2("Fog.Depth.StartDepth", "Fog.Depth.EndDepth",
                                                      [material](float start, float end) {
                                                          // With the start at -50 and the end at -400 the
                                                          // vector is (-400, -50, 0, 0).
                                                          SetMaterialVector(material, "FogDepths", end, start, 0, 0);
                                                      }));
            m_Tuning.GetValue(1, "Fog.Depth.StartFactor");
            m_Tuning.GetValue(0.5f, "Fog.Depth.EndFactor");
            m_Bindings.push_back(m_Tuning.BindChange2(
                "Fog.Depth.StartFactor", "Fog.Depth.EndFactor", [material](float start, float end) {
                    SetMaterialVector(material, "FogFactorValues", end, start, 0, 0);
                }));
        }
}

// Gives creature materials with a bump map their effect and binds its lighting values. It has to
// run before InitCaustic, because the values held back here are delivered by the notification at
// the end of that method.
void CPelagorApp::InitEffectParameters(const std::vector<Scene*>& scenes) {
    // The bindings' first calls write nothing: the caustic set-up's notification delivers them.
    SetMaterialVariableUpdates(false);
    const EffectFamily families[] = {{"Shark", boost::regex(".*Shark.*")}, {"Scomber", boost::regex(".*Scomber.*")}};
    // A material met again, in the same scene or the other one, is not bound a second time. The
    // set does not stop one name from matching both families.
    std::set<Material*> handled;
    // The callbacks outlive this method, so they capture by value. The variable name is captured
    // as a bare pointer and must therefore be a string literal or something that lives as long.
    const auto bindScalar = [this](const std::string& key, Material* material, const char* variable, bool local) {
        m_Bindings.push_back(m_Tuning.BindChange(key, [material, variable, local](float v) {
            if (local)
                SetMaterialLocalScalar(material, variable, v);
            else
                SetMaterialScalar(material, variable, v);
        }));
    };
    for (Scene* scene : scenes) {
        if (!scene) continue;
        for (unsigned i = 0; i < scene->GetMaterialCount(); ++i) {
            Material* material = scene->GetMaterialByIndex(i);
            if (!material || handled.count(material)) continue;
            for (const EffectFamily& family : families) {
                // Without a bump map the material keeps its effect and gets no bindings here.
                if (!boost::regex_match(material->GetName(), family.pattern) || !material->IsSlotPresent(MapBump))
                    continue;
                SelectEffect(material, "Basic.*2\\.0");
                const std::string prefix = std::string("Effects.") + family.word;
                m_Tuning.GetValue(20, prefix + ".BumpSpecularPow");
                m_Tuning.GetValue(1, prefix + ".BumpSpecularLevel");
                m_Tuning.GetValue(1, prefix + ".BumpDiffuseLevel");
                // One key feeds the variable through both the local and the ordinary setter.
                if (material->IsSlotPresent(MapEnvironment)) {
                    bindScalar(prefix + ".FresnelPower", material, "FresnelPower", true);
                    bindScalar(prefix + ".FresnelPower", material, "FresnelPower", false);
                }
                bindScalar(prefix + ".BumpSpecularPow", material, "SpecularPower", false);
                bindScalar(prefix + ".BumpSpecularLevel", material, "SpecularLevel", false);
                bindScalar(prefix + ".BumpDiffuseLevel", material, "DiffuseLevel", false);
            }
            handled.insert(material);
        }
    }
    // Without this, callbacks run later would still write nothing, the notification in InitCaustic
    // included.
    SetMaterialVariableUpdates(true);
}

// Projects the diffuse textures of "Ray 01" as an animation onto the creatures and the floor, seen
// from the projector camera. If either is absent, no material is changed and no binding is made.
// m_pMaterialEffectUpdate must exist before the call, or the view matrix callbacks are silently
// left out.
void CPelagorApp::InitCaustic() {
    Material* ray = m_pMainScene ? m_pMainScene->GetMaterial("Ray 01") : nullptr;
    Camera* projector = m_pMainScene ? m_pMainScene->GetCamera("Camera_caustic_projection01") : nullptr;
    if (!ray || !projector) {
        LogMessage(GetMainLog(), "Error: no caustic set-up without the material \"Ray 01\" and the camera "
                                 "\"Camera_caustic_projection01\"\n");
        return;
    }
    // This is a copy of the list, so clearing a projection map below cannot empty it.
    const std::vector<IDirect3DBaseTexture9*> frames = ray->GetMap(MapDiffuse)->GetTextures();
    // Brings the view up to date before SetCausticViewMatrix reads it for each material.
    projector->UpdateView();
    Map::SetProjectorCamera(projector);
    // The family names the brightness keys, not the material: Scomber materials share the Shark
    // keys and Plane_ materials the Rock keys.
    struct Target {
        Scene* scene;
        boost::regex pattern;
        const char* family;
    };
    const Target targets[] = {
        {m_pUnitsScene.get(), boost::regex("Shark.*"), "Shark"},
        {m_pUnitsScene.get(), boost::regex("Scomber.*"), "Shark"},
        {m_pMainScene, boost::regex("Rocks.*"), "Rock"},
        {m_pMainScene, boost::regex("Plane_.*"), "Rock"},
    };
    for (const Target& target : targets) {
        // Gives "Caustic.Shark.MinBrightnessHeight" with high detail and
        // "Caustic.Shark.WithoutBump_MinBrightnessHeight" without it, so each level of detail is
        // tuned separately.
        const std::string prefix =
            std::string("Caustic.") + target.family + (m_bHighDetailEffects ? "." : ".WithoutBump_");
        m_Tuning.GetValue(40, "Caustic.ProjectionWidth");
        m_Tuning.GetValue(40, "Caustic.ProjectionHeight");
        m_Tuning.GetValue(-30, prefix + "MaxBrightnessHeight");
        m_Tuning.GetValue(-170, prefix + "MinBrightnessHeight");
        for (Material* material : MaterialsMatching(target.scene, target.pattern)) {
            // Materials with a bump map keep the effect they already have, such as the one
            // InitEffectParameters selected.
            if (!material->IsSlotPresent(MapBump)) SelectEffect(material, "BasicCaustic");
            // The slot has to be present before its map is fetched below, and the added map calls
            // for a new choice of technique.
            if (!material->IsSlotPresent(MapProjection)) {
                material->SetSlotPresent(MapProjection, true);
                material->SetDirty();
            }
            Map* projection = material->GetMap(MapProjection);
            projection->ClearTextures();
            for (IDirect3DBaseTexture9* frame : frames) projection->AddTexture(frame);
            m_Bindings.push_back(
                m_Tuning.BindChange("Caustic.Animation_FPS", [projection](float fps) { projection->SetFrameRate(fps); }));
            m_Bindings.push_back(m_Tuning.BindChange2(
                "Caustic.ProjectionWidth", "Caustic.ProjectionHeight", [material](float w, float h) {
                    // A width and height of 40 are written as 0.025 each, so the effect can
                    // multiply instead of divide.
                    if (!Divides(w) || !Divides(h)) return;
                    SetMaterialVector(material, "CausticProjectionParameters", 1 / w, 1 / h, 0, 0);
                }));
            m_Bindings.push_back(m_Tuning.BindChange2(
                prefix + "MinBrightnessHeight", prefix + "MaxBrightnessHeight", [material](float low, float high) {
                    // Writes the low height and a scale. For -170 and -30 the scale is 1 / 140,
                    // about 0.00714: height minus low, times scale, runs from 0 at -170 to 1 at
                    // -30. A low above the high gives a negative scale and reverses the slope.
                    if (!Divides(high - low)) return;
                    SetMaterialVector(material, "CausticBrightnessHeights", low, 1 / (high - low), 0, 0);
                }));
            // Written once now and kept as a callback as well, since the matrix comes from the
            // camera and no tuning key would deliver it again.
            SetCausticViewMatrix(material, projector);
            if (m_pMaterialEffectUpdate)
                m_pMaterialEffectUpdate->m_Callbacks.push_back(
                    [material, projector] { SetCausticViewMatrix(material, projector); });
            m_Bindings.push_back(m_Tuning.BindChange2(
                "Caustic.TexCoordMove.x", "Caustic.TexCoordMove.y", [projection](float x, float y) {
                    projection->SetTransformAnimation({0, 0, 0, x, y, 1, 1}, 0.0f);
                }));
        }
    }
    // Delivers the values InitEffectParameters held back; that method runs only with high detail,
    // so otherwise nothing is waiting.
    if (m_bHighDetailEffects) m_Tuning.NotifyAll();
}

// A dirty material gets its technique first, so the matrix goes to the newly selected effect. If
// the material is still not ready, nothing is written and no error is reported.
void SetCausticViewMatrix(Material* material, Camera* camera) {
    if (!material || !camera) return;
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &camera->GetView());
    if (material->IsDirty()) material->EnsureTechnique();
    Technique* technique = material->IsReady() ? material->GetTechnique() : nullptr;
    if (!technique) return;
    technique->SetMatrix("CausticViewMatrix", transposed);
}

// Must follow InitCaustic, which would otherwise put "BasicCaustic" back on floor materials
// without a bump map. The notification runs the bindings again so that their values reach the
// newly selected effect.
void CPelagorApp::InitCausticRock() {
    for (const char* pattern : {"Rocks.*", "Plane_.*"})
        for (Material* material : MaterialsMatching(m_pMainScene, boost::regex(pattern)))
            SelectEffect(material, "RockCaustic");
    m_Tuning.NotifyAll();
}
