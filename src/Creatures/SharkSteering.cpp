// A shark's step: the heading corrections, the speed phases, the move and the root's matrix.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Creatures/Obstacle.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Engine/Mesh.h"
#include "HeadingMatrix.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Scripting/SkeletalAnimationModifierSSE.h"
#include "Utils/PerlinNoise.h"
#include "Utils/RandomFloat.h"
#include "CreatureMath.h"

namespace {

// heading := normalize(heading + c)
void Turn(D3DXVECTOR3* heading, const D3DXVECTOR3& c) { *heading = Normalized(*heading + c); }

}  // namespace

// The corrections run one after another, and each leaves a unit heading for the next, so their
// order affects the result. The heading must be final before the move, and the move must come
// before UpdateMatrix, which reads the new position. The object tree is updated last so that it
// takes up the new matrix.
void SharkBoid::Update(float dt, bool firstStep, int visibilityTracking) {
    m_time += dt;
    // Every correction scales with the speed: a fast shark turns harder.
    const float range = SpeedRange();
    // Maps the speed linearly onto the factor limits. With limits 0.5 and 1.5, a minimum speed of
    // 10 and a range of 50, a speed of 35 gives 1 * 25 / 50 + 0.5 = 1. A range of zero would
    // divide by zero, so the lower factor is used.
    const float k = range == 0 ? m_speedFactorMin
                               : (m_speedFactorMax - m_speedFactorMin) * (m_speed - m_minSpeed) / range + m_speedFactorMin;
    const float w = dt * k;
    CenterOfMassCorrection(w);
    CollisionCorrection(w);
    CollisionOnLevelCorrection(w);
    AreaDimensionsCorrection(w);
    FlockDirectionCorrection(w);
    ObstaclesCorrection(w);
    CatchBoidCorrection(w);
    // A factor below 1 flattens the path. Scaling one component changes the length, so the heading
    // is normalised again before it multiplies the speed.
    m_heading.z *= m_zMovementFactor;
    m_heading = Normalized(m_heading);
    UpdateJaws(dt);
    UpdateSpeed(dt);

    m_position.x += m_speed * m_heading.x * dt;
    m_position.y += m_speed * m_heading.y * dt;
    // The height is not integrated like x and y but follows from the level: height 50, level 2 and
    // an initial height of -150 give -50. The product is formed in 64 bits so that it cannot
    // overflow an int.
    m_position.z = float(int64_t(m_levelHeight) * m_level) + m_initialHeight;
    // The eased factor comes from UpdateSpeed, so this has to follow it.
    if (m_pBodyModifier)
        m_pBodyModifier->SetAnimationParameters(m_animationSpeed * m_animationSpeedFactor, m_positionFactor,
                                                m_sinFactor, m_attenuation);
    UpdateMatrix();
    for (ObstacleBone& bone : m_obstacleBones) bone.worldPosition = *bone.bone->GetWorldPosition();
    if (!m_pRoot) return;
    if (firstStep) {
        m_pRoot->Update();
        BendTail();
        if (visibilityTracking) UpdateHiddenTime(dt);
    }
    // The bones follow the new matrix; the meshes are skinned only by the frame's first step.
    SetSkinningEnabled(false);
    // A root without a parent is placed directly in world space.
    D3DXMATRIX parentWorld;
    D3DXMatrixIdentity(&parentWorld);
    if (Object* parent = m_pRoot->GetParent()) parentWorld = parent->GetWorldMatrix();
    m_pRoot->UpdateTransform(parentWorld);
    m_pRoot->Update();
    // Switched on again so that the next frame's first step can skin the meshes.
    SetSkinningEnabled(true);
}

// Adds a unit vector towards the centre, scaled by the factor and w, so the distance to the centre
// does not matter. With a factor of 1, w at 0.02 and the centre square to the heading, the shark
// turns by about 1.1 degrees.
void SharkBoid::CenterOfMassCorrection(float w) {
    if (!m_pFlock) return;
    Turn(&m_heading, Normalized(m_pFlock->m_centerOfMass - m_position) * m_centerOfMassFactor * w);
}

// s points towards the neighbours, hence the minus sign. Normalising drops its length, so a crowd
// changes the direction of flight but not its strength. With skipZero an empty sum leaves the
// heading untouched.
void SharkBoid::ApplyCollision(const D3DXVECTOR3& s, float factor, float w, bool skipZero) {
    if (skipZero && D3DXVec3Length(&s) == 0) return;
    Turn(&m_heading, -Normalized(s) * factor * w);
}

// Each neighbour in range counts with 1 / d: one at distance 10 weighs 0.1, one at 50 only 0.02,
// so the nearest decide the direction. The radius grows with the shark's scale.
void SharkBoid::CollisionCorrection(float w) {
    if (!m_pFlock) return;
    D3DXVECTOR3 s(0, 0, 0);
    for (SharkBoid* other : m_pFlock->m_sharks) {
        if (other == this) continue;
        const float d = Distance(other->m_position, m_position);
        // A neighbour in the very same place has no direction to flee from.
        if (d > 0 && d <= m_scale * m_collisionCheckRadius) s += Normalized(other->m_position - m_position) / d;
    }
    ApplyCollision(s, m_collisionFactor, w, false);
}

// Works like CollisionCorrection, but only among sharks of the same level, with a radius that does
// not grow with the scale.
void SharkBoid::CollisionOnLevelCorrection(float w) {
    if (!m_pFlock) return;
    D3DXVECTOR3 s(0, 0, 0);
    for (SharkBoid* other : m_pFlock->m_sharks) {
        if (other == this || other->m_level != m_level) continue;
        const float d = Distance(other->m_position, m_position);
        if (d > 0 && d <= m_collisionOnLevelCheckRadius) s += Normalized(other->m_position - m_position) / d;
    }
    ApplyCollision(s, m_collisionOnLevelFactor, w, true);
}

// The area is a box around its centre: with centre 0 and extent 200, an axis is inside for -100 <
// p < 100, borders excluded. Being outside on a single axis is enough to steer back towards the
// centre.
void SharkBoid::AreaDimensionsCorrection(float w) {
    if (!m_pFlock) return;
    const D3DXVECTOR3& at = m_pFlock->m_areaPosition;
    const D3DXVECTOR3& size = m_pFlock->m_areaDimension;
    auto inside = [](float p, float centre, float extent) {
        return centre - extent / 2 < p && p < centre + extent / 2;
    };
    if (inside(m_position.x, at.x, size.x) && inside(m_position.y, at.y, size.y) && inside(m_position.z, at.z, size.z))
        return;
    Turn(&m_heading, Normalized(at - m_position) * m_areaDimensionsFactor * w);
}

// Steers along the summed headings of the neighbours. Headings that cancel out, or no neighbour in
// range, give a zero sum and no turn. A radius of 0 admits only sharks at the very same position.
void SharkBoid::FlockDirectionCorrection(float w) {
    if (!m_pFlock) return;
    D3DXVECTOR3 s(0, 0, 0);
    for (SharkBoid* other : m_pFlock->m_sharks)
        if (other != this && Distance(other->m_position, m_position) <= m_flockDirectionCheckRadius)
            s += other->m_heading;
    if (D3DXVec3Length(&s) == 0) return;
    Turn(&m_heading, Normalized(s) * m_flockDirectionFactor * w);
}

// The obstacles act in turn: each AvoidDirection call receives the heading already turned by the
// obstacles before it, so their order in the list matters.
void SharkBoid::ObstaclesCorrection(float w) {
    if (!m_pFlock) return;
    for (IObstacle* obstacle : m_pFlock->m_obstacles) {
        const float f = obstacle->GetFactor();
        if (obstacle->Distance(m_position) <= m_obstacleCheckDistance * m_scale)
            Turn(&m_heading, Normalized(obstacle->AvoidDirection(m_position, m_heading)) * w *
                                 m_obstacleCorrectionFactor * f);
    }
}

// Factor and target are equal afterwards, which is what UpdateSpeed takes as the sign that no
// easing is running.
void SharkBoid::ResetAnimationSpeedFactor() {
    m_animationSpeedFactor = m_animationSpeedFactorFrom = m_animationSpeedFactorTo = 1;
    m_animationSpeedFactorElapsed = m_animationSpeedFactorChangeTime;
}

float SharkBoid::UpdateSpeed(float dt) {
    // Easing of the animation speed factor.
    const bool easingIdle = m_animationSpeedFactor == m_animationSpeedFactorTo;
    if (!easingIdle) {
        m_animationSpeedFactorElapsed = std::min(m_animationSpeedFactorElapsed + dt, m_animationSpeedFactorChangeTime);
        // The elapsed time was capped at the change time, so this equality is reached exactly.
        // Assigning the target itself, not a computed value, lets the idle test above succeed on
        // the next step.
        if (m_animationSpeedFactorElapsed == m_animationSpeedFactorChangeTime) {
            m_animationSpeedFactor = m_animationSpeedFactorTo;
        } else {
            // t falls from 1 to 0, so the cosine climbs from -1 to 1 and the factor leaves and
            // arrives gently. Going from 1 to 3, the halfway point has a cosine of 0 and gives 0.5
            // * 2 + 1 = 2.
            const float t = 1 - m_animationSpeedFactorElapsed / m_animationSpeedFactorChangeTime;
            const float c = float(std::cos(double(t * -3.1415927f)));
            m_animationSpeedFactor =
                (c + 1) * 0.5f * (m_animationSpeedFactorTo - m_animationSpeedFactorFrom) + m_animationSpeedFactorFrom;
        }
    }
    // A running easing is never redirected. easingIdle was taken before this step's easing, so a
    // new target is accepted at the earliest on the step after the old one was reached.
    auto easeTo = [&](float target) {
        if (easingIdle && target != m_animationSpeedFactor && target != m_animationSpeedFactorTo) {
            m_animationSpeedFactorTo = target;
            m_animationSpeedFactorFrom = m_animationSpeedFactor;
            m_animationSpeedFactorElapsed = 0;
        }
    };
    // Phases of random length: speed up, then slow down.
    if (m_accelerationTimer > 0) {
        // Asked for on every step of the phase, because a request made while another easing runs
        // is dropped and must be repeated.
        easeTo(m_accelerationAnimationSpeedFactor);
        m_accelerationTimer -= dt;
        m_speed += dt * m_acceleration;
        // The expiring phase starts the other one, which first acts on the next step. Without this
        // hand-over neither timer would be positive and the speed would stay fixed.
        if (m_accelerationTimer <= 0) m_decelerationTimer = RandomFloat(m_decelerationTimeMin, m_decelerationTimeMax);
    } else if (m_decelerationTimer > 0) {
        easeTo(m_decelerationAnimationSpeedFactor);
        m_decelerationTimer -= dt;
        m_speed -= dt * m_deceleration;
        if (m_decelerationTimer <= 0) m_accelerationTimer = RandomFloat(m_accelerationTimeMin, m_accelerationTimeMax);
    }
    // A phase may outlast its room: 4 seconds at an acceleration of 10 from speed 30 would reach
    // 70, but with a maximum of 60 the speed waits there until the phase ends.
    m_speed = std::max(m_minSpeed, std::min(m_maxSpeed, m_speed));
    const float range = SpeedRange();
    m_relativeSpeed = range == 0 ? 0 : (m_speed - m_minSpeed) / range;
    // The head shakes less the faster the shark swims; a fade over no range keeps it shaking fully.
    const float fade = range * m_headNoiseSpeedFactor;
    // With a range of 50 and a factor of 0.3 the fade spans 15. From a minimum speed of 10, g is 1
    // at 10, 0.5 at 17.5 and 0 from 25 upwards.
    const float g = fade > 0 ? 1 - std::clamp((m_speed - m_minSpeed) / fade, 0.0f, 1.0f) : 1.0f;
    m_headNoise1.SetStrength(m_head01Strength * g);
    m_headNoise2.SetStrength(m_head02Strength * g);
    return m_speed;
}

void SharkBoid::UpdateMatrix() {
    // The lift goes only into the displayed point. m_position stays free of it, so it neither
    // accumulates nor disturbs the steering.
    const float lift = m_planeNoiseStrength.z *
                       PerlinNoise3(m_planeNoiseScale * m_position.x, m_planeNoiseScale * m_position.y, 0);
    const D3DXVECTOR3 p(m_position.x, m_position.y, m_position.z + lift);
    m_trajectory.push_front(p);
    D3DXVECTOR3 d = p - m_displayedPosition;
    // Too short a move gives no reliable direction, so the heading stands in for it.
    if (D3DXVec3Length(&d) < 0.01f) d = m_heading;
    m_displayedPosition = p;
    m_directionHistory.push_back(Normalized(d));
    while (m_directionHistory.size() > size_t(std::max(1, m_directionHistoryLength))) m_directionHistory.pop_front();
    // Summing the last unit directions smooths the drawn heading. A longer history turns the body
    // more softly but later.
    D3DXVECTOR3 sum(0, 0, 0);
    for (const D3DXVECTOR3& v : m_directionHistory) sum += v;
    D3DXMATRIX m;
    // A vertical or vanished direction leaves no plane to turn in: keep the last matrix.
    if (m_pRoot && HeadingMatrix(Normalized(sum), m_scale, m_forceZeroPosition ? D3DXVECTOR3(0, 0, 0) : p, &m))
        m_pRoot->SetMatrix(m);
}

// A single mesh out of view is enough to let the time run, and it returns to 0 only when every
// mesh is visible. CSharksuckerGroup::Update reads it to choose when to deal new riders.
void SharkBoid::UpdateHiddenTime(float dt) {
    bool inView = true;
    if (m_pMesh)
        for (Mesh* mesh : m_pMesh->GetMeshes())
            if (!mesh->IsVisible(false)) inView = false;
    m_hiddenTime = inView ? 0 : m_hiddenTime + dt;
}
