// Live tuning: a changed value re-applies its whole group, since many set-up steps read their
// values once. Light colours are one such group.
#include <cstring>

#include "Product/PelagorApp.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Scene/SceneLightList.h"

namespace {

// Groups in the order they are tried; each name is compared over its own length only, so
// "Camera" takes "CameraX" too while "Light." needs its dot.
struct ChangeGroup {
    const char* name;
    void (CPelagorApp::*action)();
};

const ChangeGroup kChangeGroups[] = {
    {"Camera", &CPelagorApp::ApplyCameraGroupTuning},
    {"Light.", &CPelagorApp::InitLights},
    {"Sharkss", &CPelagorApp::ReadSharkTuning},
    {"Boids", &CPelagorApp::ReadBoidsTuning},
    {"Sounds", &CPelagorApp::ApplyAmbientSoundTuning},
    {"PilotFish", &CPelagorApp::ReadPilotFishTuning},
    {"SharkFish", &CPelagorApp::ReadSharksuckerTuning},
    {"Leaves", &CPelagorApp::ApplyLeavesTuning},
};

}  // namespace

void CPelagorApp::OnChanged(const std::string& path, float) {
    for (const ChangeGroup& group : kChangeGroups) {
        if (path.compare(0, std::strlen(group.name), group.name) != 0) continue;
        (this->*group.action)();
        return;
    }
}

void CPelagorApp::ApplyCameraGroupTuning() {
    m_CameraTracker.LoadParameters(&m_Tuning);
    ApplyControlledCameraTuning();
}

void CPelagorApp::InitLights() {
    if (!m_pMainScene || !m_pMainScene->GetLightList()) return;
    // Every edit of a colour key calls this again: the previous pair of each light goes first.
    for (const auto& [light, ids] : m_LightBindings) {
        m_Tuning.Unbind(ids.first);
        m_Tuning.Unbind(ids.second);
    }
    m_LightBindings.clear();
    for (Light* light : m_pMainScene->GetLightList()->GetLights()) {
        if (!light) continue;
        const std::string prefix = "Light." + light->GetName() + ".Color.";
        const D3DCOLORVALUE& loaded = light->GetLight().Diffuse;
        const float r = *m_Tuning.GetValue(loaded.r, prefix + "r");
        const float g = *m_Tuning.GetValue(loaded.g, prefix + "g");
        const float b = *m_Tuning.GetValue(loaded.b, prefix + "b");
        light->SetDiffuse(D3DXCOLOR(r, g, b, 1.0f));
        light->SetSpecular(D3DXCOLOR(r, g, b, 1.0f));
        const Tuning::BindingId diffuse = m_Tuning.BindChange3(
            prefix + "r", prefix + "g", prefix + "b",
            [light](float r, float g, float b) { light->SetDiffuse(D3DXCOLOR(r, g, b, 1.0f)); });
        const Tuning::BindingId specular = m_Tuning.BindChange3(
            prefix + "r", prefix + "g", prefix + "b",
            [light](float r, float g, float b) { light->SetSpecular(D3DXCOLOR(r, g, b, 1.0f)); });
        m_LightBindings.push_back({light, {diffuse, specular}});
    }
}
