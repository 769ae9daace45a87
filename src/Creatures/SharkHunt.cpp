// A shark's hunt for the fish schools and its jaws: the mouth's slow rhythm and the bite, each
// jaw showing the wider of the two.
#include <algorithm>
#include <cmath>

#include "Creatures/BoidFlock.h"
#include "Creatures/SharkBoid.h"
#include "Scene/Object.h"
#include "Utils/RandomFloat.h"
#include "CreatureMath.h"

namespace {

constexpr float kRadiansInDegree = 3.1415927f / 180;

// The lower profile's rates scaled for the upper one, which so arrives at the same moment.
void ConfigureFollower(CMotionProfile* follower, const CMotionProfile& leader, float ratio) {
    follower->SetValue(0);
    // The ratio scales speed and both accelerations alike: at 0.5 the follower covers half the
    // leader's angle in the same time.
    follower->SetMaxRate(ratio * leader.GetMaxRate());
    follower->SetAcceleration(ratio * leader.GetAcceleration());
    follower->SetDeceleration(ratio * leader.GetDeceleration());
}

void ConfigureLeader(CMotionProfile* profile, float maxRate, float acceleration, float deceleration) {
    profile->SetValue(0);
    profile->SetMaxRate(maxRate);
    profile->SetAcceleration(acceleration);
    profile->SetDeceleration(deceleration);
}

// The turn is multiplied in front of the rest matrix, so the jaw rotates about its own pivot and
// always starts from rest.
void WriteJaw(Object* bone, const D3DXMATRIX& base, float radians) {
    if (!bone) return;
    D3DXMATRIX rotation, local;
    D3DXMatrixRotationX(&rotation, radians);
    D3DXMatrixMultiply(&local, &rotation, &base);
    bone->SetMatrix(local);
}

}  // namespace

// Runs the hunt as a cycle of waiting, picking a school and chasing it, with w taken off the
// timers as elapsed time. During a chase it turns m_heading itself and also returns the correction
// it added; in the other phases it returns zero.
D3DXVECTOR3 SharkBoid::CatchBoidCorrection(float w) {
    const D3DXVECTOR3 none(0, 0, 0);
    m_waitTimer -= w;
    if (m_waitTimer > 0) return none;
    if (!m_pTarget) {
        // The first school in list order that is near enough and inside the cone wins, even if a
        // later one is closer.
        for (BoidFlock* school : m_prey) {
            const D3DXVECTOR3 v = school->m_centerOfMass - m_position;
            const D3DXVECTOR3 u = Normalized(v);
            D3DXVECTOR3 cross;
            D3DXVec3Cross(&cross, &m_heading, &u);
            // This gives the unsigned angle, from 0 to pi. The cone setting is therefore a
            // half-angle: 30 accepts schools up to 30 degrees off the heading on any side.
            const float angle = std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&m_heading, &u));
            if (D3DXVec3Length(&v) < m_catchDistance && angle < m_catchConeAngle * kRadiansInDegree) {
                m_pTarget = school;
                break;
            }
        }
        if (!m_pTarget) return none;
        const float t = RandomFloat(m_catchTimeMin, m_catchTimeMax);
        m_chaseTimer = t;
        m_decelerationTimer = 0;
        m_accelerationTimer = t;  // speeding up for the whole chase
        m_closedTimer = 0;
        m_openTimer = t;
        m_attackLowerProfile.SetTarget(RandomFloat(m_attackJawMinAngle, m_attackJawMaxAngle));
        m_attackUpperProfile.SetTarget(RandomFloat(m_attackJaw2MinAngle, m_attackJaw2MaxAngle));
    }
    // A newly picked target is chased in this same call.
    if (m_chaseTimer > 0) {
        m_chaseTimer -= w;
        const D3DXVECTOR3 c = Normalized(m_pTarget->m_centerOfMass - m_position) * (w * m_catchCorrectionFactor);
        m_heading = Normalized(m_heading + c);
        return c;
    }
    // There is no catch: the chase just ends.
    m_pTarget = nullptr;
    m_waitTimer = RandomFloat(m_timeToNextCatchMin, m_timeToNextCatchMax);
    m_attackLowerProfile.SetTarget(0);
    m_attackUpperProfile.SetTarget(0);
    // Clearing the open timer and starting the closed one hands the jaws back to the rhythm in
    // UpdateJaws, which opens the mouth again when the closed time runs out.
    m_openTimer = 0;
    m_closedTimer = RandomFloat(m_closedTimeMin, m_closedTimeMax);
    return none;
}

// The mouth rhythm alternates between the two timers, each starting the other with a random length
// when it expires. With both at zero the rhythm's targets stay put. The profiles advance first, so
// a target set here shows from the next call on.
void SharkBoid::UpdateJaws(float dt) {
    m_mouthLowerProfile.Advance(dt);
    m_mouthUpperProfile.Advance(dt);
    m_attackLowerProfile.Advance(dt);
    m_attackUpperProfile.Advance(dt);
    if (m_openTimer > 0) {
        m_openTimer -= dt;
        if (m_openTimer <= 0) {
            m_openTimer = 0;
            m_closedTimer = RandomFloat(m_closedTimeMin, m_closedTimeMax);
            m_mouthLowerProfile.SetTarget(0);
            m_mouthUpperProfile.SetTarget(0);
        }
    } else if (m_closedTimer > 0) {
        m_closedTimer -= dt;
        if (m_closedTimer <= 0) {
            m_closedTimer = 0;
            m_openTimer = RandomFloat(m_openTimeMin, m_openTimeMax);
            const float lower = RandomFloat(m_jawMinAngle, m_jawMaxAngle);
            m_mouthLowerProfile.SetTarget(lower);
            m_mouthUpperProfile.SetTarget(RandomFloat(m_upperJawMinAngle, m_upperJawMaxAngle));
        }
    }
    // Taking the wider angle lets a bite open the mouth further without disturbing the rhythm: 5
    // degrees of rhythm and 20 of bite show 20, and as the bite closes the jaw settles back to the
    // rhythm's angle.
    const float lower = std::max(m_mouthLowerProfile.GetValue(), m_attackLowerProfile.GetValue());
    const float upper = std::max(m_mouthUpperProfile.GetValue(), m_attackUpperProfile.GetValue());
    // The upper jaw turns the other way, so both open the mouth.
    WriteJaw(m_pLowerJawBone, m_lowerJawBase, lower * kRadiansInDegree);
    WriteJaw(m_pUpperJawBone, m_upperJawBase, -upper * kRadiansInDegree);
}

void SharkBoid::ConfigureAttackProfiles() {
    // The leader must be configured first, because the follower reads its rates. Both values
    // restart at 0, so calling this in mid-bite drops the bite angle at once.
    ConfigureLeader(&m_attackLowerProfile, m_catchMaxAngleSpeed, m_catchAngleAcceleration, m_catchAngleDeceleration);
    // Upper and lower maximum angles set the ratio: 15 against 30 gives 0.5. A zero lower maximum
    // would divide by zero, so both jaws then share the same rates.
    const float ratio = m_attackJawMaxAngle == 0 ? 1 : m_attackJaw2MaxAngle / m_attackJawMaxAngle;
    ConfigureFollower(&m_attackUpperProfile, m_attackLowerProfile, ratio);
}

void SharkBoid::ConfigureMouthProfiles() {
    // Same scheme as the attack profiles, with the rhythm's own limits, so the two pairs can be
    // tuned separately.
    ConfigureLeader(&m_mouthLowerProfile, m_mouthMaxAngleSpeed, m_mouthAngleAcceleration, m_mouthAngleDeceleration);
    const float ratio = m_jawMaxAngle == 0 ? 1 : m_upperJawMaxAngle / m_jawMaxAngle;
    ConfigureFollower(&m_mouthUpperProfile, m_mouthLowerProfile, ratio);
}
