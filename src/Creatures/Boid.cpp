// A school fish's step: the steering (behind the decision countdown), the speed phases, the move
// and the root's matrix.
#include "Creatures/Boid.h"

#include <algorithm>
#include <cstdlib>

#include "Creatures/BoidFlock.h"
#include "Creatures/Obstacle.h"
#include "Engine/DebugInfo.h"
#include "Scene/Object.h"
#include "Utils/PerlinNoise.h"
#include "Utils/RandomFloat.h"
#include "Utils/TuningControl.h"
#include "CreatureMath.h"

namespace {

// Missing keys count as 0 and are not created.
float Lookup(TuningControl* tuning, const std::string& key) {
    const float* value = tuning ? tuning->GetValueAddress(key) : nullptr;
    return value ? *value : 0;
}

}  // namespace

// The start place lies within 1 of the origin on each axis until something such as
// BoidFlock::ScatterInSphere overwrites it. The noise clock starts at a random time, so fish with
// equal noise settings do not sway in step.
Boid::Boid(GeomObject* mesh, Object* root, BoidFlock* flock)
    : m_pMesh(mesh),
      m_pRoot(root),
      m_position(RandomUnitCube()),
      m_direction(Normalized(RandomUnitCube())),
      m_pFlock(flock),
      m_noiseTimer(RandomNoiseTimer()) {}

Boid::~Boid() = default;

void Boid::Update(float dt) {
    m_decisionCountdown -= dt;
    // From a countdown of 0, a positive dt passes at once, while a dt of 0 only rebuilds the
    // matrix. Steering and speed come before the move, so the fish travels by this step's heading,
    // not the last one's.
    if (m_decisionCountdown < 0) {
        m_decisionCountdown = 0;
        Steer(dt);
        UpdateSpeed(dt);
        m_position += m_speed * m_direction * dt;
    }
    UpdateMatrix();
}

void Boid::Steer(float dt) {
    if (m_pFlock) {
        // Each correction adds a short vector to the unit heading and normalises again, so its
        // factor times dt sets how sharply the fish turns. The order matters: later corrections
        // act on a heading the earlier ones have already turned.
        m_direction = Normalized(m_direction + Normalized(m_pFlock->m_centerOfMass - m_position) *
                                                   m_centerOfMassFactor * dt);
        CollisionCorrection(dt);
        const D3DXVECTOR3& at = m_pFlock->m_areaPosition;
        const D3DXVECTOR3& size = m_pFlock->m_areaDimension;
        auto inside = [](float p, float centre, float extent) {
            return centre - extent / 2 < p && p < centre + extent / 2;
        };
        // The area pulls only from outside, and a point exactly on a face counts as outside. With
        // centre 10 and extent 4 the free range is 8 < p < 12.
        if (!(inside(m_position.x, at.x, size.x) && inside(m_position.y, at.y, size.y) &&
              inside(m_position.z, at.z, size.z)))
            m_direction = Normalized(m_direction + Normalized(at - m_position) * m_areaDimensionsFactor * dt);
        FlockDirectionCorrection(dt);
        for (IObstacle* obstacle : m_pFlock->m_obstacles) {
            const float f = obstacle->GetFactor();
            // Written as a negated test so that a distance that is not a number skips the
            // obstacle.
            if (!(obstacle->Distance(m_position) <= m_obstacleCheckDistance)) continue;
            D3DXVECTOR3 a = Normalized(obstacle->AvoidDirection(m_position, m_direction));
            const float w = m_obstacleCorrectionFactor * f * dt;
            a.x *= w;
            a.y *= w;
            a.z *= w * m_obstaclesZMoveFactor;
            m_direction = Normalized(m_direction + a);
        }
    }
    m_direction.z *= m_zMovementFactor;
    m_direction = Normalized(m_direction);
}

// Turns away from near neighbours, each weighted by 1/d: one at 0.5 counts 2, one at 2 counts 0.5.
// The sum is normalised, so a crowd changes the direction of the turn but not its strength.
// Neighbours that cancel out exactly leave the heading alone.
void Boid::CollisionCorrection(float dt) {
    D3DXVECTOR3 s(0, 0, 0);
    for (const Boid* other : m_pFlock->m_boids) {
        if (other == this) continue;
        const float d = Distance(other->m_position, m_position);
        // A neighbour in the very same place has no direction to flee from.
        if (d > 0 && d <= m_collisionCheckRadius) s += Normalized(other->m_position - m_position) / d;
    }
    if (D3DXVec3Length(&s) == 0) return;
    m_direction = Normalized(m_direction - Normalized(s) * m_collisionFactor * dt);
}

// Turns toward the summed headings of the neighbours in range. BoidFlock::Step updates the fish
// one after another, so those earlier in the list already show this step's heading.
void Boid::FlockDirectionCorrection(float dt) {
    D3DXVECTOR3 s(0, 0, 0);
    for (const Boid* other : m_pFlock->m_boids)
        if (other != this && Distance(other->m_position, m_position) <= m_flockDirectionCheckRadius)
            s += other->m_direction;
    if (D3DXVec3Length(&s) == 0) return;
    m_direction = Normalized(m_direction + Normalized(s) * m_flockDirectionFactor * dt);
}

void Boid::UpdateSpeed(float dt) {
    // The two phases hand over to each other: the one that runs out draws the other's length. With
    // both timers at 0 neither starts here and the speed is only clamped.
    if (m_accelerationTimer > 0) {
        m_accelerationTimer -= dt;
        m_speed += dt * m_acceleration;
        if (m_accelerationTimer <= 0) m_decelerationTimer = RandomFloat(m_decelerationTimeMin, m_decelerationTimeMax);
    } else if (m_decelerationTimer > 0) {
        m_decelerationTimer -= dt;
        m_speed -= dt * m_deceleration;
        if (m_decelerationTimer <= 0) m_accelerationTimer = RandomFloat(m_accelerationTimeMin, m_accelerationTimeMax);
    }
    // The lower limit is applied last, so it wins should the two limits cross.
    m_speed = std::max(m_minSpeed, std::min(m_maxSpeed, m_speed));
}

void Boid::UpdateMatrix() {
    D3DXVECTOR3 p = m_position;
    // A fish scaled to nothing gets no noise rather than an infinite one.
    if (m_noiseOn && m_scale != 0) {
        // The noise moves only the drawn fish; m_position and the steering never see it. Dividing
        // by the scale halves the sway at scale 2. Axes with equal frequencies get the same noise
        // value and differ only by m_noiseScale.
        const float t = float(m_noiseTimer.GetTime());
        const D3DXVECTOR3& f = m_noiseFrequency;
        const D3DXVECTOR3& s = m_noiseScale;
        const D3DXVECTOR3 noise(PerlinNoise3(t * f.x, t * f.x, t * f.x) * s.x,
                                PerlinNoise3(t * f.y, t * f.y, t * f.y) * s.y,
                                PerlinNoise3(t * f.z, t * f.z, t * f.z) * s.z);
        p += (1 / m_scale) * noise;
    }
    if (!m_pRoot) return;
    D3DXMATRIX m;
    m_headingFrame.Matrix(m_direction, m_scale, p, &m);
    m_pRoot->SetMatrix(m);
}

void Boid::ReadTuning(TuningControl*, const std::string&) {}

void Boid::DebugDraw(TuningControl* tuning, const std::string& prefix) {
    CDebugInfo* info = GetDebugInfo();
    const D3DXCOLOR white(1, 1, 1, 1);
    if (Lookup(tuning, prefix + ".Debug.Boid.RenderName") > 0 && m_pRoot)
        info->AddLabel(m_position, m_pRoot->GetName(), white, 1);
    if (Lookup(tuning, prefix + ".Debug.Boid.CollisionInfo") > 0) info->AddSphere(m_collisionCheckRadius, m_position, white);
}

// The caller owns the new fish until BoidFlock::AddBoid takes it over. Type names are matched
// exactly, and an unknown one gives null.
Boid* CreateBoid(const std::string& type, GeomObject* mesh, Object* root, BoidFlock* flock) {
    if (type == "Boid") return new Boid(mesh, root, flock);
    if (type == "Fish") return new BoidFish(mesh, root, flock);
    return nullptr;
}
