// One shaft of sunlight: a clone of the ray template with a material of its own, faded in and out
// through its projection map's opacity and breathing in size with a little noise.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Underwater/OceanSunRaySystem.h"
#include "Utils/PerlinNoise.h"
#include "Utils/ProcessWide.h"
#include "Utils/RandomFloat.h"

namespace {

constexpr double kGiveUpHiddenAfter = 0.1;  // seconds out of view before a ray is given up
constexpr float kPi = 3.14159265f;

// The clone and its geometry children, handed to the scene to keep (and free) but not to draw.
void GiveToScene(Scene* scene, GeomObject* object) {
    if (!scene) return;
    scene->AddObject(object);
    scene->UnregisterObject(object);
    for (Object* child : object->GetChildren())
        if (child->GetType() == Object::TypeGeometry) GiveToScene(scene, static_cast<GeomObject*>(child));
}

ProjectionMap* ProjectionOf(Material* material) {
    return material ? static_cast<ProjectionMap*>(material->GetMap(MapProjection)) : nullptr;
}

}  // namespace

SunRaySettings& GetSunRaySettings() { return ProcessWide<SunRaySettings>::Get(); }

uint8_t OceanSunRay::OpacityByte(float a, float maxOpacity) {
    // A factor above 1 would carry the product past 255 and wrap to near nothing.
    const float value = (1.0f - std::cos(a * kPi)) * 0.5f * 255.0f * maxOpacity;
    if (!(value > 0.0f)) return 0;
    return value >= 255.0f ? 255 : uint8_t(int(value));
}

OceanSunRay::OceanSunRay(float showTime, GeomObject* templateObject, Scene* scene)
    : m_fadeTimer(1.0f, 0.0, GetGlobalTimer()), m_hiddenTimer(1.0f, 0.0, GetGlobalTimer()) {
    const int n = ++GetSunRaySettings().rayCount;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "_%02i", n);
    m_pObject = templateObject->Clone(suffix, nullptr, nullptr, false, false, true, true);
    m_pObject->SetVisible(true, true);
    GiveToScene(scene, m_pObject);
    if (Mesh* mesh = m_pObject->GetMesh(0); mesh && mesh->GetMaterial()) {
        char name[40];
        std::snprintf(name, sizeof name, "SunRayMaterial_%02i", n);
        m_pMaterial = new Material(*mesh->GetMaterial(), name);
        if (scene) scene->AddMaterial(m_pMaterial);
        mesh->SetMaterial(m_pMaterial);
    }
    SetOpacity(0);
    m_showTime = showTime;
    m_finished = false;
    m_baseMatrix = m_pObject->GetMatrix();
    NewNoiseOffset();
}

void OceanSunRay::NewNoiseOffset() { m_noiseOffset = float(rand()) / 32767.0f * 2000.0f - 1000.0f; }

void OceanSunRay::SetOpacity(uint8_t opacity) {
    if (ProjectionMap* map = ProjectionOf(m_pMaterial)) map->SetAlphaFactor(opacity);
}

void OceanSunRay::Reset(float showTime) {
    m_showTime = showTime;
    SetOpacity(0);
    m_finished = false;
    NewNoiseOffset();
    m_fadeTimer.SetTime(0);
    m_hiddenTimer.SetTime(0);
}

void OceanSunRay::SetPosition(float x, float y, float z) {
    m_baseMatrix._41 = x;
    m_baseMatrix._42 = y;
    m_baseMatrix._43 = z;
}

void OceanSunRay::Update() {
    const SunRaySettings& settings = GetSunRaySettings();
    float a = 0;
    if (m_pObject->DrawGeometry(true)) {
        const double t = m_fadeTimer.GetTime();
        const double fade = settings.fadeTime, show = m_showTime;
        if (t > show) {
            m_finished = true;
        } else {
            // The lower of the two fades: a show shorter than both fades peaks below full and
            // turns smoothly, rather than jumping from full into the fade-out.
            const double in = t < fade ? t / fade : 1.0, out = show - t < fade ? (show - t) / fade : 1.0;
            a = float(std::min(in, out));
        }
        m_hiddenTimer.SetTime(0);
    } else if (m_hiddenTimer.GetTime() > kGiveUpHiddenAfter) {
        m_finished = true;
    }
    SetOpacity(OpacityByte(a, settings.maxOpacity));
    const float t = float(m_fadeTimer.GetTime());
    const float s = 1.0f + settings.noiseStrength * PerlinNoise3(t * settings.noiseFrequency, m_noiseOffset, 0.0f);
    D3DXMATRIX scaling, local;
    D3DXMatrixScaling(&scaling, s, s, s);
    D3DXMatrixMultiply(&local, &scaling, &m_baseMatrix);
    m_pObject->SetMatrix(local);
}

void OceanSunRay::Render() {
    IDirect3DDevice9* device = GetStateManager()->GetDevice();
    for (size_t i = 0; i < m_pObject->GetMeshCount(); ++i) m_pObject->Render(device, unsigned(i));
}
