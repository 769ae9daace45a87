// A school's update: the cost measurement, the obstacles and the (optionally sub-stepped) steps.
#include "Creatures/BoidFlock.h"

#include "Creatures/Boid.h"
#include "Creatures/Obstacle.h"
#include "Engine/DebugInfo.h"
#include "Utils/RandomFloat.h"
#include "Utils/TuningControl.h"

namespace {

float FlockTuning(TuningControl* tuning, const std::string& key) {
    const float* value = tuning ? tuning->GetValueAddress(key) : nullptr;
    return value ? *value : 0;
}

CLocalTimer StartedClock() {
    CLocalTimer clock(1, 0, GetGlobalTimer());
    clock.SetTime(0);
    return clock;
}

}  // namespace

BoidFlock::BoidFlock(Scene* scene)
    : m_pScene(scene), m_sceneCell(std::make_unique<Scene*>(scene)), m_clock(StartedClock()) {}

// The flock owns its fish, so a fish handed to AddBoid must not be deleted elsewhere.
BoidFlock::~BoidFlock() {
    for (Boid* boid : m_boids) delete boid;
}

void BoidFlock::AddBoid(Boid* boid) {
    m_boids.push_back(boid);
    m_measure = true;
}

void BoidFlock::Update(float dt) {
    // A fish added since the last update triggers one timed step of length 0. The sub-step limit
    // is then raised to at least twice the measured cost and never lowered here: a cost of 0.004
    // lifts a limit of 0.005 to 0.008.
    if (m_measure) {
        const float t0 = float(m_stepTimer.GetTime());
        Step(0);
        const double t1 = m_stepTimer.GetTime();
        m_stepCost = float(t1 - double(t0));
        if (2 * m_stepCost > m_maxUpdateDelta) m_maxUpdateDelta = 2 * m_stepCost;
        m_measure = false;
    }
    // Obstacles are refreshed once per frame, before any fish steers by them, and not again
    // between sub-steps.
    for (IObstacle* obstacle : m_obstacles) obstacle->Update();
    const int32_t n = m_maxUpdates;
    const float d = m_maxUpdateDelta;
    // A step that is not positive would drop every frame and freeze the school: step plainly.
    if (!m_smoothed || !(d > 0)) {
        Step(dt);
        return;
    }
    if (dt > float(n) * d) return;  // too long a frame: its time is dropped
    if (dt <= d) {
        Step(dt);
        return;
    }
    // Whole sub-steps come first, then one for the rest. With d = 0.25, n = 4 and dt = 0.875, k is
    // 3 and the last step is 0.125; at dt = 0.5 the last step is 0 and moves no fish.
    const int32_t k = int32_t(dt / d);
    if (k > n) {
        for (int32_t i = 0; i < n; ++i) Step(dt / float(n));
        return;
    }
    for (int32_t i = 0; i < k; ++i) Step(d);
    Step(dt - float(k) * d);
}

// The centre is taken before any fish moves, so all of them steer toward the same point during the
// step. An empty school keeps its last centre, which avoids a division by zero.
void BoidFlock::Step(float dt) {
    if (!m_boids.empty()) {
        D3DXVECTOR3 sum(0, 0, 0);
        for (const Boid* boid : m_boids) sum += boid->m_position;
        m_centerOfMass = sum * (1.0f / float(double(m_boids.size())));
    }
    for (Boid* boid : m_boids) boid->Update(dt);
}

D3DXVECTOR3 BoidFlock::RandomPointInArea() {
    float p[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float c = m_areaPosition[axis], h = m_areaDimension[axis] / 2;
        p[axis] = RandomFloat(c - h, c + h);
    }
    return {p[0], p[1], p[2]};
}

// Turns a z offset of random length about a random axis. A rotation keeps the length, so that
// length is the distance from the centre; it is drawn evenly, which makes the school denser toward
// the middle. Heading and speed are left alone.
void BoidFlock::ScatterInSphere(const D3DXVECTOR3& centre, float radius) {
    for (Boid* boid : m_boids) {
        const float length = float(rand()) / 32767 * radius;
        // Declarators run in order, so the three draws have a fixed sequence, which constructor
        // arguments would not guarantee.
        const float r2 = float(rand()), r3 = float(rand()), r4 = float(rand());
        D3DXVECTOR3 axis(2 * r4 / 32767 - 1, 2 * r3 / 32767 - 1, 2 * r2 / 32767 - 1);
        D3DXVec3Normalize(&axis, &axis);
        const float angle = float(rand()) / 32767 * 6.2831855f;
        D3DXQUATERNION q;
        D3DXQuaternionRotationAxis(&q, &axis, angle);
        D3DXMATRIX rotation;
        D3DXMatrixRotationQuaternion(&rotation, &q);
        const D3DXVECTOR3 offset(0, 0, length);
        D3DXVECTOR3 turned;
        D3DXVec3TransformCoord(&turned, &offset, &rotation);
        boid->m_position = centre + turned;
    }
}

// The obstacle goes into two lists: one owns it, the other is what the fish steer by. The returned
// pointer is for setting it up and must not be deleted.
SphereObstacle* BoidFlock::AddSphereObstacle(GeomObject* object) {
    auto obstacle = std::make_unique<SphereObstacle>(object);
    SphereObstacle* raw = obstacle.get();
    m_ownedObstacles.push_back(std::move(obstacle));
    m_obstacles.push_back(raw);
    return raw;
}

void BoidFlock::DebugDraw(TuningControl* tuning, const std::string& prefix) {
    for (Boid* boid : m_boids) boid->DebugDraw(tuning, prefix);
    if (FlockTuning(tuning, prefix + ".Debug.RenderAreaBoundingBox") > 0) DrawAreaBox();
    if (FlockTuning(tuning, prefix + ".Debug.DrawObstacles") > 0)
        for (IObstacle* obstacle : m_obstacles) obstacle->DebugDraw();
}

// Bits 0, 1 and 2 of a corner's index choose the high side in x, y and z, so corner 5 is high x,
// low y, high z. Joining each corner only to those with one more bit set draws the 12 edges once
// each: corner 0 starts three, corner 7 none.
void BoidFlock::DrawAreaBox() {
    const D3DXVECTOR3 lo = m_areaPosition - m_areaDimension / 2, hi = m_areaPosition + m_areaDimension / 2;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = D3DXVECTOR3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    const D3DXCOLOR white(1, 1, 1, 1);  // 255 on every channel
    CDebugInfo* info = GetDebugInfo();
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit)) info->AddLine(corners[i], corners[i | bit], white);
}
