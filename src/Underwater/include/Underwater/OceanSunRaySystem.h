#pragma once
// Shafts of sunlight in front of the camera. The scene's "bb_Ray..." billboards become hidden
// templates whose materials project the caustic film; the system keeps a number of clones of the
// last template alive, each faded in, shown a random while, faded out and recycled. Init also
// makes "Camera_caustic_projection01" the projector of every projection map. Main thread only.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Utils/Timer.h"
#include "Utils/TuningBindings.h"
#include "platform/D3DX9.h"

class Camera;
class GeomObject;
class Material;
class Scene;
class TuningControl;

// Values every ray shares, written only by the tuning callbacks.
struct SunRaySettings {
    float fadeTime = 0.5f;
    float maxOpacity = 1.0f;
    float noiseFrequency = 2.0f;
    float noiseStrength = 0.1f;
    int rayCount = 0;  // numbers the rays' names
};
SunRaySettings& GetSunRaySettings();

class OceanSunRay {
public:
    // Clones the template (kept by `scene`, which also keeps the ray's material copy).
    OceanSunRay(float showTime, GeomObject* templateObject, Scene* scene);
    OceanSunRay(const OceanSunRay&) = delete;
    OceanSunRay& operator=(const OceanSunRay&) = delete;

    void Update();
    void Render();
    void Reset(float showTime);
    bool IsFinished() const { return m_finished; }
    void SetPosition(float x, float y, float z);

    GeomObject* GetObject() const { return m_pObject; }
    Material* GetMaterial() const { return m_pMaterial; }
    float GetShowTime() const { return m_showTime; }
    const D3DXMATRIX& GetBaseMatrix() const { return m_baseMatrix; }

    // The projection map's opacity byte for a visibility a in 0..1: half-cosine eased, scaled by
    // the maximum opacity and kept within 0..255 (NaN is 0).
    static uint8_t OpacityByte(float a, float maxOpacity);

private:
    void SetOpacity(uint8_t opacity);
    void NewNoiseOffset();

    CLocalTimer m_fadeTimer;
    GeomObject* m_pObject = nullptr;
    Material* m_pMaterial = nullptr;
    float m_showTime = 0;
    bool m_finished = false;
    CLocalTimer m_hiddenTimer;
    float m_noiseOffset = 0;
    D3DXMATRIX m_baseMatrix;
};

class OceanSunRaySystem {
public:
    // At most this many rays, whatever the tuning asks for.
    static constexpr uint32_t kMaxSunRays = 1000;

    OceanSunRaySystem() = default;
    ~OceanSunRaySystem();
    OceanSunRaySystem(const OceanSunRaySystem&) = delete;
    OceanSunRaySystem& operator=(const OceanSunRaySystem&) = delete;

    void Init(Scene* scene, TuningControl* tuning, const std::string& prefix);
    void Update(Camera* camera);
    void Render();

    void SetNumSunRays(uint32_t count) { m_numSunRays = count; }
    void SetAppearArea(float width, float minDistance, float maxDistance);
    void SetShowTime(float from, float to);

    GeomObject* GetTemplate() const { return m_pTemplate; }
    const std::list<std::shared_ptr<OceanSunRay>>& GetActiveRays() const { return m_activeRays; }
    const std::list<std::shared_ptr<OceanSunRay>>& GetFreeRays() const { return m_freeRays; }
    uint32_t GetNumSunRays() const { return m_numSunRays; }

private:
    void PrepareTemplate(GeomObject* object, const std::string& prefix);
    void Place(OceanSunRay& ray, Camera* camera);
    void BindTuning(const std::string& prefix);

    GeomObject* m_pTemplate = nullptr;
    std::list<std::shared_ptr<OceanSunRay>> m_activeRays;
    std::list<std::shared_ptr<OceanSunRay>> m_freeRays;
    float m_showTimeFrom = 0, m_showTimeTo = 0;
    float m_appearAreaWidth = 0, m_appearMinDistance = 0, m_appearMaxDistance = 0;
    uint32_t m_numSunRays = 0;
    Scene* m_pScene = nullptr;
    TuningControl* m_pTuning = nullptr;
    std::vector<Tuning::BindingId> m_bindings;
    bool m_saidNoTemplate = false;
};
