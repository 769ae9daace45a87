/*
 * Ties the particle settings to named tuning keys, so that a changed value lands directly in the
 * options object. A static table pairs key endings with member pointers, and one loop binds each
 * pair under the caller's prefix. The binding ids go to the caller's list, which CParticleSystem
 * walks in its destructor to unbind them.
 */
#include <utility>

#include "PlanktonParticleSystem/ParticleSystem.h"
#include "Utils/TuningControl.h"

void TParticleOptions::BindTuning(const std::string& prefix, TuningControl* tuning,
                                  std::vector<Tuning::BindingId>* bindings) {
    // In the order of the tuning file; a missing key is created by its binding.
    static const std::pair<const char*, float TParticleOptions::*> kKeys[] = {
        {".ParticleLifeTimeFrom", &TParticleOptions::lifeTimeFrom},
        {".ParticleLifeTimeTo", &TParticleOptions::lifeTimeTo},
        {".ParticleStartTransparenceTime", &TParticleOptions::startTransparenceTime},
        {".ParticleEndTransparenceTime", &TParticleOptions::endTransparenceTime},
        {".ParticleMaxTransparence", &TParticleOptions::maxTransparence},
        {".AirDragCoefficient", &TParticleOptions::airDragCoefficient},
        {".ParticleAppearTimeFrom", &TParticleOptions::appearTimeFrom},
        {".ParticleAppearTimeTo", &TParticleOptions::appearTimeTo},
        {".ParticleStartSizeFrom", &TParticleOptions::startSizeFrom},
        {".ParticleStartSizeTo", &TParticleOptions::startSizeTo},
        {".ParticleSizeSpeedFrom", &TParticleOptions::sizeSpeedFrom},
        {".ParticleSizeSpeedTo", &TParticleOptions::sizeSpeedTo},
        {".ParticleStartAngleFrom", &TParticleOptions::startAngleFrom},
        {".ParticleStartAngleTo", &TParticleOptions::startAngleTo},
        {".ParticleAngleSpeedFrom", &TParticleOptions::angleSpeedFrom},
        {".ParticleAngleSpeedTo", &TParticleOptions::angleSpeedTo},
        {".ParticleMoveSpeedFrom", &TParticleOptions::moveSpeedFrom},
        {".ParticleMoveSpeedTo", &TParticleOptions::moveSpeedTo},
        {".ParticleNoiseMoveStrength_x", &TParticleOptions::noiseMoveStrengthX},
        {".ParticleNoiseMoveStrength_y", &TParticleOptions::noiseMoveStrengthY},
        {".ParticleNoiseMoveStrength_z", &TParticleOptions::noiseMoveStrengthZ},
        {".ParticleNoiseMoveFrequency", &TParticleOptions::noiseMoveFrequency},
        {".ParticleNoiseMoveScale", &TParticleOptions::noiseMoveScale},
        {".WindowWidth", &TParticleOptions::windowWidth},
    };
    // Key endings start with their own dot, so a prefix "A" gives "A.WindowWidth". The callback
    // holds this object's address: the options must stay in place until the ids are unbound. The
    // init capture copies the member pointer, since C++17 does not let a lambda capture a
    // structured binding by its plain name.
    for (const auto& [key, field] : kKeys)
        bindings->push_back(tuning->BindChange(prefix + key, [this, field = field](float value) { this->*field = value; }));
}
