#pragma once
// Plankton: small drifting, turning flakes around the camera. Particles live in world space but
// are drawn wrapped into a cube of side "WindowWidth" centred on the particle camera, fading near
// its faces, so a limited number always surrounds the camera wherever it goes. Main thread only.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "PlanktonParticleSystem/SmokeParticleRenderer.h"
#include "Utils/Timer.h"
#include "Utils/TuningBindings.h"
#include "platform/D3DX9.h"

class Camera;
class GeomObject;
class TuningControl;

// The tuning of the particles: one setter per key, bound without code defaults.
struct TParticleOptions {
    float lifeTimeFrom = 2, lifeTimeTo = 2;
    float startTransparenceTime = 0.5f;
    float endTransparenceTime = 0.5f;
    float maxTransparence = 1.0f;
    float airDragCoefficient = 0.3f;
    float appearTimeFrom = 0.01f, appearTimeTo = 0.02f;
    float startSizeFrom = 0.5f, startSizeTo = 1.0f;
    float sizeSpeedFrom = 0, sizeSpeedTo = 0.5f;
    float startAngleFrom = 0, startAngleTo = 6.2831855f;
    float angleSpeedFrom = -2, angleSpeedTo = 2;
    float moveSpeedFrom = 2, moveSpeedTo = 5;
    float noiseMoveStrengthX = 0, noiseMoveStrengthY = 0, noiseMoveStrengthZ = 0;
    float noiseMoveFrequency = 0;
    float noiseMoveScale = 0;
    float windowWidth = 1000;

    // Binds the 24 keys under the prefix, in table order; the ids go to `bindings`.
    void BindTuning(const std::string& prefix, TuningControl* tuning, std::vector<Tuning::BindingId>* bindings);
};

// The start values of one particle.
struct TParticleSpawn {
    D3DXVECTOR3 velocity;
    D3DXVECTOR3 position;
    float size = 0, angle = 0, angleSpeed = 0;
};

// The camera the particles wrap around (process-wide; null until the application sets it).
void SetParticleCamera(Camera* camera);
Camera* GetParticleCamera();

struct TParticle {
    TParticle(const TParticleSpawn& spawn, const TParticleOptions* options);
    void Update(float dt);
    bool IsDead() const { return dead; }

    bool dead = false;
    D3DXVECTOR3 position;
    float size;
    D3DXVECTOR3 velocity;
    float age = 0;
    float opacity = 0;
    float startFade, endFade;
    float lifeTime;
    float angle, angleSpeed;
    const TParticleOptions* options;
    float noisePhaseA, noisePhaseB;
    D3DXVECTOR3 drawPosition{0, 0, 0};
};

class CObjectParticleEmitter {
public:
    // At most this many emissions per update: an appear time of 0 or below would never end.
    static constexpr int kMaxEmissionsPerUpdate = int(CSmokeParticleRenderer::kMaxParticles);

    int CountNewParticles(float dt);
    // Only with an object: the caller asks HasSource first.
    TParticleSpawn SpawnParticle();
    bool HasSource() const { return m_pObject != nullptr; }

    void SetDirection(const D3DXVECTOR3& direction) { m_direction = direction; }
    void SetObject(GeomObject* object) { m_pObject = object; }
    void SetOptions(const TParticleOptions* options) { m_pOptions = options; }
    void SetAreaRadius(float radius) { m_areaRadius = radius; }
    void SetDispersionRadius(float radius) { m_dispersionRadius = radius; }
    float GetTimeSinceEmission() const { return m_timeSinceEmission; }

private:
    D3DXVECTOR3 m_direction{0, 0, 1};
    float m_appearInterval = 0;
    GeomObject* m_pObject = nullptr;
    const TParticleOptions* m_pOptions = nullptr;
    float m_areaRadius = 0;
    float m_dispersionRadius = 0;
    float m_timeSinceEmission = 0;
    bool m_disabled = false;
};

class CParticleSystem {
public:
    CParticleSystem();
    ~CParticleSystem();
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    void BindTuning(const std::string& prefix, TuningControl* tuning);
    void Update(float dt);
    // One frame: update by the system timer's step, draw, then free the dead records.
    void UpdateAndRender();
    // Frees the records the renderer has let go of (after drawing).
    void RemoveDeadParticles();

    CObjectParticleEmitter* GetEmitter() { return &m_emitter; }
    CSmokeParticleRenderer* GetRenderer() { return &m_renderer; }
    TParticleOptions& GetOptions() { return m_options; }
    const std::list<TParticle>& GetParticles() const { return m_particles; }

private:
    std::list<TParticle> m_particles;
    CSmokeParticleRenderer m_renderer;
    CObjectParticleEmitter m_emitter;
    CLocalTimer m_timer;
    TParticleOptions m_options;
    TuningControl* m_pTuning = nullptr;
    std::vector<Tuning::BindingId> m_bindings;
    bool m_saidNoSource = false;
};
