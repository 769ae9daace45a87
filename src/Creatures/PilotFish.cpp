// One pilot fish's step: the host decision, the steering, the speed matched to the host, the move
// and the body's pose.
#include "Creatures/PilotFish.h"

#include <algorithm>
#include <cmath>

#include "Creatures/Obstacle.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "HeadingMatrix.h"
#include "Scene/Object.h"
#include "Utils/PerlinNoise.h"
#include "Utils/RandomFloat.h"
#include "Utils/TuningControl.h"
#include "CreatureMath.h"
#include "TuningValues.h"

namespace {

constexpr float kRightAngle = 3.1415927f / 2;

}  // namespace

CPilotFish::CPilotFish(CPilotFishFlock* flock, Object* root, Object* firstChild, GeomObject* mesh)
    : m_pFlock(flock),
      m_pRoot(root),
      m_pFirstChild(firstChild),
      m_pMesh(mesh),
      m_position(RandomUnitCube()),
      m_heading(Normalized(RandomUnitCube())),
      m_noiseTimer(RandomNoiseTimer()) {
    // As quick as the school fish's: the trail holds only its last 10 samples, so a bend eased in
    // at 1 rad/s peaked after the turn had left it, bending a fish that swam straight.
    m_trail.SetSpeedLimits(5, 15, 15);
    m_trail.Reset(10);
    // HeadingMatrix leaves its output alone for a vertical or vanished heading, so the matrix has
    // to be valid before the first UpdateBody.
    D3DXMatrixIdentity(&m_orientation);
}

CPilotFish::~CPilotFish() = default;

// The decision clock restarts even when the host stays the same, so keeping a host also starts a
// fresh wait between the two limits.
void CPilotFish::SetHost(SharkBoid* shark) {
    m_pHost = shark;
    m_hostTime = 0;
    m_nextHostDecision = RandomFloat(m_hostChangeMinTime, m_hostChangeMaxTime);
}

// The host's relative speed times a factor, capped, but never under the host's own
// m_animationSpeedFactor, which wins even over the cap. With the fallback tuning of 10 and 5, a
// relative speed of 0.3 gives 3 and one of 0.8 gives 5, if the host's factor is lower. Needs a
// host.
float CPilotFish::WaveScale() const {
    return std::max(m_pHost->m_animationSpeedFactor,
                    std::min(m_sharkSpeedFactorMax, m_pHost->m_relativeSpeed * m_sharkSpeedFactor));
}

// The first call counts as a zero step, which poses the body without steering or moving it. A fish
// without a host does nothing at all, since the steps below read m_pHost unchecked. The wave scale
// is taken before the host decision, so a change of host shows in the body wave from the next
// step.
void CPilotFish::Update(float dt) {
    if (m_firstUpdate) {
        m_firstUpdate = false;
        dt = 0;
    }
    if (!m_pHost) return;
    const float waveScale = WaveScale();
    if (dt == 0) {
        UpdateBody(0, waveScale);
        return;
    }
    ConsiderHostChange(dt);
    Steer(dt);
    MatchHostSpeed(dt);
    m_position += m_heading * m_speed * dt;
    UpdateBody(dt, waveScale);
}

// Once the wait is over, takes the first other shark that is near, heads a similar way and lies on
// the fish's side of the host. If none qualifies, the clock is not restarted and the search
// repeats on the next step.
void CPilotFish::ConsiderHostChange(float dt) {
    m_hostTime += dt;
    if (m_hostTime < m_nextHostDecision || !m_pSharkFlock) return;
    const D3DXVECTOR3 fromHost = Normalized(m_position - m_pHost->m_position);
    for (SharkBoid* shark : m_pSharkFlock->m_sharks) {
        if (shark == m_pHost) continue;
        // The negated comparison also skips a shark whose distance is NaN.
        if (!(Distance(shark->m_position, m_position) < m_hostChangeDistance)) continue;
        if (!(AngleBetween(shark->m_heading, m_heading) < m_hostChangeAngle)) continue;
        // Only a shark on the fish's side of its host: the fish never crosses its host's body.
        if (!(AngleBetween(Normalized(shark->m_position - m_pHost->m_position), fromHost) < kRightAngle)) continue;
        // The switch happens when the draw is above the threshold, so the tuned value is the
        // chance of staying: at 0.2 the fish moves in about four cases out of five. Either way
        // SetHost restarts the wait, and later sharks in the list get no draw.
        const float r = RandomFloat(0, 1);
        SetHost(r > m_hostChangeProbability ? shark : m_pHost);
        return;
    }
}

// The influences are applied one after another, each bending the heading the earlier ones left, so
// their order affects the result.
void CPilotFish::Steer(float dt) {
    // Normalising after each term keeps the heading a unit vector: a correction of length 0.1
    // square to it turns it by about 5.7 degrees.
    auto turn = [this](const D3DXVECTOR3& c) { m_heading = Normalized(m_heading + c); };
    // The centre is that of the whole flock, whatever the hosts, unlike the sums below.
    turn(Normalized(m_pFlock->m_center - m_position) * m_centerOfMassFactor * dt);

    // Separation and alignment count only the fish of the same host.
    D3DXVECTOR3 apart(0, 0, 0), along(0, 0, 0);
    for (const CPilotFish* other : m_pFlock->m_fish) {
        if (other == this || other->m_pHost != m_pHost) continue;
        const float d = Distance(other->m_position, m_position);
        // Nearer fish weigh more: one at distance 5 counts 0.2, one at 20 counts 0.05. Fish dealt
        // to the same shark start at one point, so d can be 0 and must not be divided by.
        if (d > 0 && d <= m_collisionCheckRadius) apart += Normalized(other->m_position - m_position) / d;
        if (d <= m_flockDirectionCheckRadius) along += other->m_heading;
    }
    // The sum points toward the neighbours, hence the minus. A zero sum has no direction to
    // normalise.
    if (D3DXVec3LengthSq(&apart) != 0) turn(-Normalized(apart) * m_collisionFactor * dt);
    turn(m_pHost->m_heading * (dt * m_sharkDirectionFactor));
    SteerAroundHost(dt);
    if (D3DXVec3LengthSq(&along) != 0) turn(Normalized(along) * m_flockDirectionFactor * dt);

    for (IObstacle* obstacle : m_pFlock->m_obstacles) {
        const float f = obstacle->GetFactor();
        // Measured from the obstacle's surface and negative inside it, so a fish already within
        // still passes the checks and is steered out.
        const float distance = obstacle->Distance(m_position);
        if (!(distance <= m_obstacleCheckDistance)) continue;
        turn(Normalized(obstacle->AvoidDirection(m_position, m_heading)) * m_obstacleCorrectionFactor * f * dt);
        // Close in, a straight push from the obstacle's position joins the sideways one: with a
        // check distance of 30, from 10 units inward.
        if (distance <= m_obstacleCheckDistance / 3)
            turn(Normalized(m_position - obstacle->GetPosition()) * m_obstacleCorrectionFactor * f * dt);
    }
    // Flattens the heading before it is normalised again: at 0.5, (0.6, 0, 0.8) becomes about
    // (0.83, 0, 0.55).
    m_heading.z *= m_verticalDamping;
    m_heading = Normalized(m_heading);
}

// Treats the host's bones as spheres. Each bone that is too close adds an equal push away, and a
// fish outside the areaRadius of every bone is pulled toward the host's position. A host without
// bones leaves near false, so its fish are pulled on every step.
void CPilotFish::SteerAroundHost(float dt) {
    D3DXVECTOR3 away(0, 0, 0);
    bool near = false;
    for (const SharkBoid::ObstacleBone& bone : m_pHost->m_obstacleBones) {
        const float d = Distance(m_position, bone.worldPosition);
        if (bone.obstacleRadius + m_sharkCollisionDistance > d) away += Normalized(m_position - bone.worldPosition);
        if (!(d > bone.areaRadius)) near = true;
    }
    if (D3DXVec3LengthSq(&away) != 0)
        m_heading = Normalized(m_heading + Normalized(away) * dt * m_sharkCollisionFactor);
    if (!near)
        m_heading = Normalized(m_heading + Normalized(m_pHost->m_position - m_position) * dt * m_sharkAreaFactor);
}

void CPilotFish::MatchHostSpeed(float dt) {
    // Signed distance ahead of the plane through the host across its heading: a fish ahead
    // slows down, one behind catches up.
    const D3DXVECTOR3 fromHost = m_position - m_pHost->m_position;
    // With the fallback tuning, a fish 100 units ahead aims for 0.8 of the host's speed and one
    // 100 behind for 1.2; the limits are met at 250 ahead and 500 behind. std::clamp requires the
    // minimum not to exceed the maximum.
    const float s = D3DXVec3Dot(&fromHost, &m_pHost->m_heading);
    m_targetSpeed = m_pHost->m_speed * std::clamp(1 - s * m_distanceFactor, m_speedFactorMin, m_speedFactorMax);
    if (m_speed < m_targetSpeed) {
        const float step = m_acceleration * dt;
        // Lands on the target when it is within one step, so the speed does not swing around it.
        m_speed = m_targetSpeed - m_speed <= step ? m_targetSpeed : m_speed + step;
    } else if (m_speed > m_targetSpeed) {
        const float step = m_deceleration * dt;
        m_speed = m_speed - m_targetSpeed <= step ? m_targetSpeed : m_speed - step;
    }
}

void CPilotFish::UpdateBody(float dt, float waveScale) {
    // Noise goes only into this copy; m_position stays clean, so the steering does not pick it up.
    D3DXVECTOR3 p = m_position;
    // A fish scaled to nothing gets no noise rather than an infinite one.
    if (m_noiseOn && m_scale != 0) {
        const float t = float(m_noiseTimer.GetTime());
        const D3DXVECTOR3& f = m_noiseFrequency;
        const D3DXVECTOR3 n(PerlinNoise3(t * f.x, t * f.x, t * f.x) * m_noiseScale.x,
                            PerlinNoise3(t * f.y, t * f.y, t * f.y) * m_noiseScale.y,
                            PerlinNoise3(t * f.z, t * f.z, t * f.z) * m_noiseScale.z);
        p += (1 / m_scale) * n;
    }
    // Shifts the headings one place back, dropping the oldest; the ranges overlap, so the copy has
    // to run from the end.
    std::copy_backward(m_headingHistory.begin(), m_headingHistory.end() - 1, m_headingHistory.end());
    m_headingHistory[0] = m_heading;
    // Grows to the history's size and stops, so the mean leaves out entries not yet written.
    m_headingCount = std::min(m_headingCount + 1, kHeadingHistory);
    D3DXVECTOR3 mean(0, 0, 0);
    for (size_t i = 0; i < m_headingCount; ++i) mean += m_headingHistory[i];
    mean /= float(m_headingCount);
    // The mean is not normalised: headings that disagree give a short mean and a longer fish.
    // A vertical or vanished mean leaves no plane to turn in, so the last rotation stays.
    HeadingMatrix(mean, 1, D3DXVECTOR3(0, 0, 0), &m_orientation);
    if (m_pRoot) {
        D3DXMATRIX scaling, translation, m;
        D3DXMatrixScaling(&scaling, m_scale, m_scale, m_scale);
        D3DXMatrixTranslation(&translation, p.x, p.y, p.z);
        D3DXMatrixMultiply(&m, &m_orientation, &scaling);
        D3DXMatrixMultiply(&m, &m, &translation);
        m_pRoot->SetMatrix(m);
    }
    // The trail follows the noisy position that is drawn, and must be updated before GetBend is
    // read for the bones.
    m_trail.AddSample(p);
    m_trail.Update(dt);
    m_bodyWave.Advance(dt, waveScale);
    m_bodyWave.ApplyToBones(m_trail.GetBend(), 1);
}

void CPilotFish::ReadTuning(TuningControl* tuning) {
    m_sharkDirectionFactor = TuningValue(tuning, 1, "PilotFish.Boids.SetToAll.SharkDirectionFactor");
    m_sharkAreaFactor = TuningValue(tuning, 1, "PilotFish.Boids.SetToAll.SharkAreaFactor");
    m_distanceFactor = TuningValue(tuning, 0.002f, "PilotFish.SharkSpeed.DistanceFactor");
    m_speedFactorMin = TuningValue(tuning, 0.5f, "PilotFish.SharkSpeed.SpeedFactorMin");
    m_speedFactorMax = TuningValue(tuning, 2, "PilotFish.SharkSpeed.SpeedFactorMax");
    m_hostChangeDistance = TuningValue(tuning, 150, "PilotFish.SharkChange.Distance");
    // Tuned in degrees, compared in radians: 45 becomes about 0.785.
    m_hostChangeAngle = TuningValue(tuning, 45, "PilotFish.SharkChange.Angle") * 3.1415927f / 180;
    m_hostChangeMinTime = TuningValue(tuning, 5, "PilotFish.SharkChange.MinTime");
    m_hostChangeMaxTime = TuningValue(tuning, 10, "PilotFish.SharkChange.MaxTime");
    m_hostChangeProbability = TuningValue(tuning, 0.5f, "PilotFish.SharkChange.Probability");
    m_acceleration = TuningValue(tuning, 100, "PilotFish.Speed.Acceleration");
    m_deceleration = TuningValue(tuning, 100, "PilotFish.Speed.Deceleration");
    m_bodyWave.SetWaveSpeed(TuningValue(tuning, 5, "PilotFish.Animation.WaveSpeed"));
    m_bodyWave.SetAmplitude(TuningValue(tuning, 0.1f, "PilotFish.Animation.Amplitude"));
    m_bodyWave.SetPosFactor(TuningValue(tuning, 0.1f, "PilotFish.Animation.PosFactor"));
    m_bodyWave.SetAmplitudePosFactor(TuningValue(tuning, 0.05f, "PilotFish.Animation.AmplitudePosFactor"));
    m_sharkSpeedFactor = TuningValue(tuning, 10, "PilotFish.Animation.SharkSpeedFactor");
    m_sharkSpeedFactorMax = TuningValue(tuning, 5, "PilotFish.Animation.SharkSpeedFactorMax");
}
