// One plankton flake: fades in and out over its life, drifts and turns, and is drawn wrapped into
// the cube around the particle camera.
#include <algorithm>
#include <cmath>

#include "PlanktonParticleSystem/ParticleSystem.h"
#include "Scene/Camera.h"
#include "Utils/PerlinNoise.h"
#include "Utils/ProcessWide.h"
#include "Utils/RandomFloat.h"

namespace {

struct ParticleCamera {
    Camera* camera = nullptr;
};

// The position's place in [0, w) along one axis of the cube starting at `origin`. The offset keeps
// fmod's argument positive for anything within 100000 units; beyond that the remainder is
// negative and one more w brings it back inside.
float Wrap(float position, float origin, float w) {
    float wrapped = std::fmod(position - origin + 100000.0f, w);
    if (wrapped < 0) wrapped += w;
    return wrapped;
}

}  // namespace

void SetParticleCamera(Camera* camera) { ProcessWide<ParticleCamera>::Get().camera = camera; }
Camera* GetParticleCamera() { return ProcessWide<ParticleCamera>::Get().camera; }

TParticle::TParticle(const TParticleSpawn& spawn, const TParticleOptions* particleOptions)
    : position(spawn.position),
      size(spawn.size),
      velocity(spawn.velocity),
      startFade(particleOptions->startTransparenceTime),
      endFade(particleOptions->endTransparenceTime),
      lifeTime(RandomFloat(particleOptions->lifeTimeFrom, particleOptions->lifeTimeTo)),
      angle(spawn.angle),
      angleSpeed(spawn.angleSpeed),
      options(particleOptions) {
    noisePhaseB = RandomFloat(0, 30);
    noisePhaseA = RandomFloat(0, 30);
}

void TParticle::Update(float dt) {
    age += dt;
    if (age > lifeTime) dead = true;
    float a = 1;
    if (age < startFade) a = age / startFade;
    else if (age > lifeTime - endFade) a = (lifeTime - age) / endFade;
    angle += dt * angleSpeed;
    a *= options->maxTransparence;
    position += velocity * dt;

    Camera* camera = GetParticleCamera();
    if (!camera) {
        // Nothing to wrap around: drawn where it is.
        opacity = a;
        drawPosition = position;
        return;
    }
    const float w = options->windowWidth;
    const D3DXVECTOR3 eye = *camera->GetWorldPosition();
    const D3DXVECTOR3 origin = eye - D3DXVECTOR3(w / 2, w / 2, w / 2);
    const D3DXVECTOR3 wrapped(Wrap(position.x, origin.x, w), Wrap(position.y, origin.y, w), Wrap(position.z, origin.z, w));
    const float edge = 0.05f * w;
    const float lo = std::min({wrapped.x, wrapped.y, wrapped.z}), hi = std::max({wrapped.x, wrapped.y, wrapped.z});
    float f = lo < edge ? lo / edge : 1.0f;
    if (w - hi < edge) f *= (w - hi) / edge;
    opacity = f * a;
    const float s = options->noiseMoveFrequency * age;
    drawPosition.x = origin.x + wrapped.x + options->noiseMoveStrengthX * PerlinNoise3(noisePhaseB, 0, s + noisePhaseA);
    drawPosition.y = origin.y + wrapped.y + options->noiseMoveStrengthY * PerlinNoise3(0, noisePhaseA, s + noisePhaseB);
    drawPosition.z = origin.z + wrapped.z;
}
