// A school fish with a body: the path's turn bends it, the travelling wave ripples it, and the
// more it bends the less of its own wave it plays.
#include <cmath>

#include "Creatures/Boid.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "TuningValues.h"

namespace {

constexpr float kDegrees = 3.1415927f / 180;
// Far more than a fish needs; a larger value would only ask for memory that may not be there.
constexpr int kMaxPathPoints = 1000;

}  // namespace

BoidFish::BoidFish(GeomObject* mesh, Object* root, BoidFlock* flock) : Boid(mesh, root, flock) {}

BoidFish::~BoidFish() = default;

void BoidFish::Update(float dt) {
    Boid::Update(dt);
    if (m_bones.empty()) return;
    m_trail.AddSample(m_position);  // kept only at the trail's spacing
    m_trail.Update(dt);
    const float bend = m_trail.GetBend();
    const float ratio = std::fabs(bend) / m_waveMaxBend;
    // Written so that a ratio that is not a number (no max bend, no bend) counts as full.
    const float s = ratio < 1 ? ratio : 1;
    m_bodyWave.Advance(dt, s);
    m_bodyWave.ApplyToBones(bend, 1 - s);
}

void BoidFish::ReadTuning(TuningControl* tuning, const std::string& prefix) {
    if (m_bones.empty() || !tuning) return;
    m_bodyWave.SetWaveSpeed(TuningValue(tuning, -20, prefix + ".Animation.WaveSpeed"));
    m_bodyWave.SetAmplitude(TuningValue(tuning, 0.03f, prefix + ".Animation.Amplitude"));
    m_bodyWave.SetPosFactor(TuningValue(tuning, 0.27f, prefix + ".Animation.PosFactor"));
    m_bodyWave.SetAmplitudePosFactor(TuningValue(tuning, 0.01f, prefix + ".Animation.AmplitudePosFactor"));
    m_waveMaxBend = TuningValue(tuning, 10, prefix + ".Animation.WaveMaxBend") * kDegrees;
    // The tuning file has one rate key for both speeding up and slowing down the bend.
    const float maxRate = TuningValue(tuning, 5, prefix + ".Bend.MaxAngleSpeed");
    const float rate = TuningValue(tuning, 15, prefix + ".Bend.AngleAcceleration");
    m_trail.SetSpeedLimits(maxRate, rate, rate);
    int points = TruncatedTuningValue(TuningValue(tuning, 7, prefix + ".Bend.MaxPathPoints"));
    if (points > kMaxPathPoints) {
        LogMessage(GetMainLog(), "%s.Bend.MaxPathPoints %d is too large, %d used\n", prefix.c_str(), points,
                   kMaxPathPoints);
        points = kMaxPathPoints;
    }
    m_trail.Reset(points < 3 ? 3 : points);
    m_trail.SetMaxBend(TuningValue(tuning, 30, prefix + ".Bend.MaxAngle") * kDegrees);
}

void BoidFish::DebugDraw(TuningControl* tuning, const std::string& prefix) { Boid::DebugDraw(tuning, prefix); }
