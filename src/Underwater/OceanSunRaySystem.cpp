// The sun rays' templates, tuning and life cycle: finished rays wait in a free list and are
// reused last in, first out; missing rays are cloned from the template.
#include "Underwater/OceanSunRaySystem.h"

#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/RandomFloat.h"
#include "Utils/TruncateToUnsigned.h"
#include "Utils/TuningControl.h"

// The bound callbacks hold this object and the projection maps by plain pointer, so they must be
// gone before it is. The tuning control therefore has to outlive this system.
OceanSunRaySystem::~OceanSunRaySystem() {
    if (m_pTuning)
        for (Tuning::BindingId id : m_bindings) m_pTuning->Unbind(id);
}

// The scene and tuning pointers are stored first because PrepareTemplate and BindTuning read them.
// The tuning control may be null, which leaves the values unbound; the scene may not.
void OceanSunRaySystem::Init(Scene* scene, TuningControl* tuning, const std::string& prefix) {
    m_pScene = scene;
    m_pTuning = tuning;
    Map::SetProjectorCamera(scene->GetCamera("Camera_caustic_projection01"));
    std::vector<GeomObject*> templates;
    scene->ForEachObjectMatching("bb_Ray.*", [&](Object* object) {
        if (object->GetType() == Object::TypeGeometry) templates.push_back(static_cast<GeomObject*>(object));
    });
    // With several matches each one is prepared and hidden, but the last becomes the template that
    // rays are cloned from.
    for (GeomObject* object : templates) PrepareTemplate(object, prefix);
    BindTuning(prefix);
}

void OceanSunRaySystem::PrepareTemplate(GeomObject* object, const std::string& prefix) {
    if (!m_pScene->GetLights().empty()) object->AddExcludedLight(m_pScene->GetLights().front());
    // With additive blending these factors give twice source times destination: a source of 0.5
    // leaves the background as it is, a brighter one lightens it and a darker one dims it.
    object->SetSourceBlendDestColor();
    object->SetDestBlendSourceColor();
    object->SetAmbient(0xFFFFFFFF);
    for (Mesh* mesh : object->GetMeshes()) {
        Material* material = mesh->GetMaterial();
        if (!material) continue;
        auto* projection = static_cast<ProjectionMap*>(material->GetMap(MapProjection));
        if (material->IsSlotPresent(MapDiffuse)) {
            // The diffuse frames become the caustic film the projection map plays.
            for (IDirect3DBaseTexture9* texture : material->GetMap(MapDiffuse)->GetTextures()) projection->AddTexture(texture);
            material->SetSlotPresent(MapDiffuse, false);
            material->SetSlotPresent(MapProjection, true);
        }
        material->SetEffectPattern("Caustic");
        material->SetDirty();
        if (m_pTuning) {
            // Each mesh adds its own bindings under the same keys, so one change reaches all the
            // projection maps. The maps must live as long as the bindings.
            m_bindings.push_back(m_pTuning->BindChange(prefix + ".Animation_FPS", [projection](float fps) { projection->SetFrameRate(fps); }));
            m_bindings.push_back(m_pTuning->BindChange2(prefix + ".ProjectionWidth", prefix + ".ProjectionHeight",
                                                        [projection](float w, float h) { projection->SetProjectionSize(w, h); }));
            m_bindings.push_back(m_pTuning->BindChange2(prefix + ".TexCoordMove.x", prefix + ".TexCoordMove.y", [projection](float x, float y) {
                projection->SetTransformAnimation({0, 0, 0, x, y, 1, 1}, 0.0f);
            }));
        }
    }
    // Only the clones are meant to be seen; each OceanSunRay makes its own clone visible again.
    object->SetVisible(false, true);
    m_pTemplate = object;
}

void OceanSunRaySystem::BindTuning(const std::string& prefix) {
    if (!m_pTuning) return;
    const std::string p = prefix + ".SunRays.";
    static const std::pair<const char*, float> kDefaults[] = {
        {"NumSunRays", 20},   {"AppearAreaWidth", 250}, {"AppearMinDistance", 200},         {"AppearMaxDistance", 500},
        {"ShowTimeFrom", 2},  {"ShowTimeTo", 4},        {"FadeTime", 0.5f},                 {"MaxOpacity", 1},
        {"NoiseScale.Frequency", 2}, {"NoiseScale.Strength", 0.1f}};
    for (const auto& [key, value] : kDefaults) m_pTuning->GetValue(value, p + key);
    // The settings are process-wide, so the callbacks may keep this reference after the function
    // returns. Rays read them on every update, so a change also shows on rays already in view.
    SunRaySettings& settings = GetSunRaySettings();
    // A typo such as 1e9 must neither wrap nor keep the program cloning rays.
    m_bindings.push_back(m_pTuning->BindChange(p + "NumSunRays", [this](float n) { SetNumSunRays(TruncateToUnsigned(n, kMaxSunRays)); }));
    m_bindings.push_back(m_pTuning->BindChange3(p + "AppearAreaWidth", p + "AppearMinDistance", p + "AppearMaxDistance",
                                                [this](float w, float lo, float hi) { SetAppearArea(w, lo, hi); }));
    m_bindings.push_back(m_pTuning->BindChange2(p + "ShowTimeFrom", p + "ShowTimeTo", [this](float lo, float hi) { SetShowTime(lo, hi); }));
    m_bindings.push_back(m_pTuning->BindChange(p + "FadeTime", [&settings](float t) { settings.fadeTime = t; }));
    m_bindings.push_back(m_pTuning->BindChange(p + "MaxOpacity", [&settings](float o) { settings.maxOpacity = o; }));
    m_bindings.push_back(m_pTuning->BindChange2(p + "NoiseScale.Frequency", p + "NoiseScale.Strength", [&settings](float f, float s) {
        settings.noiseFrequency = f;
        settings.noiseStrength = s;
    }));
}

// Read only when a ray is placed, so rays already showing stay where they are.
void OceanSunRaySystem::SetAppearArea(float width, float minDistance, float maxDistance) {
    m_appearAreaWidth = width;
    m_appearMinDistance = minDistance;
    m_appearMaxDistance = maxDistance;
}

void OceanSunRaySystem::SetShowTime(float from, float to) {
    m_showTimeFrom = from;
    m_showTimeTo = to;
}

// Advances the active rays, retires the finished ones, then fills up to m_numSunRays. Lowering
// that number from 20 to 5 cuts no ray short: rays run out and are not replaced until fewer than 5
// remain.
void OceanSunRaySystem::Update(Camera* camera) {
    for (auto it = m_activeRays.begin(); it != m_activeRays.end();) {
        (*it)->Update();
        if ((*it)->IsFinished()) {
            // Copied to the free list before the erase, which invalidates the iterator. The ray is
            // already invisible, since its last update set opacity 0.
            m_freeRays.push_back(*it);
            it = m_activeRays.erase(it);
        } else {
            ++it;
        }
    }
    // Checked after the loop above, so rays already showing still fade and finish without a
    // camera.
    if (!m_pTemplate || !camera) {
        // Without a template there is nothing to clone.
        if (!m_saidNoTemplate && m_numSunRays > 0)
            LogMessage(GetMainLog(), m_pTemplate ? "Sun rays: no camera\n" : "Sun rays: no \"bb_Ray\" object in the scene\n");
        m_saidNoTemplate = true;
        return;
    }
    while (m_activeRays.size() < m_numSunRays) {
        const float showTime = RandomFloat(m_showTimeFrom, m_showTimeTo);
        // Cloning only when the free list is empty keeps the number of clones down to the most
        // rays ever active at once.
        if (!m_freeRays.empty()) {
            m_activeRays.push_back(m_freeRays.back());
            m_freeRays.pop_back();
            m_activeRays.back()->Reset(showTime);
        } else {
            m_activeRays.push_back(std::make_shared<OceanSunRay>(showTime, m_pTemplate, m_pScene));
        }
        // This changes only the ray's base matrix; the object moves at its next Update. Until then
        // it has the opacity 0 set by Reset or the constructor.
        Place(*m_activeRays.back(), camera);
    }
}

void OceanSunRaySystem::Place(OceanSunRay& ray, Camera* camera) {
    const float lateral = RandomFloat(-m_appearAreaWidth / 2, m_appearAreaWidth / 2);
    const float distance = RandomFloat(m_appearMinDistance, m_appearMaxDistance);
    const D3DXVECTOR3 eye = *camera->GetWorldPosition();
    // Brings the view matrix up to date before it is read, or the ray could be placed along an
    // earlier viewing direction.
    camera->UpdateView();
    // The horizontal part of the viewing direction, as the view matrix holds it (not normalised).
    const D3DXMATRIX& view = camera->GetViewMatrix();
    // Looking 60 degrees down leaves a horizontal length of 0.5, so a distance of 400 puts the ray
    // 200 away.
    const float fx = view._13, fy = view._23;
    // (fy, -fx) is the viewing direction turned a quarter turn in the horizontal plane. Facing
    // along +y, f is (0, 1): distance 300 and lateral 50 give eye.x + 50 and eye.y + 300. The
    // height comes from the template, not the camera.
    ray.SetPosition(eye.x + fx * distance + fy * lateral, eye.y + fy * distance - fx * lateral, m_pTemplate->GetWorldPosition()->z);
}

// The clones are unregistered from the scene when they are made, so they are drawn from here; rays
// in the free list are left out.
void OceanSunRaySystem::Render() {
    for (const std::shared_ptr<OceanSunRay>& ray : m_activeRays) ray->Render();
}
