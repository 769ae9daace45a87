// A fish school: how an update splits a frame into steps, the centre of mass, placing the fish,
// its debug drawing, and a school of 41 left to swim for a minute around a sphere.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Creatures/Boid.h"
#include "Creatures/BoidFlock.h"
#include "Creatures/Obstacle.h"
#include "CreaturesTestSupport.h"
#include "Engine/DebugInfo.h"
#include "Utils/TuningControl.h"
#include "platform/CRT.h"

namespace pelagor::test {
namespace {

// Remembers the length of every step it is given.
class StepRecorder : public Boid {
public:
    explicit StepRecorder(BoidFlock* flock, std::vector<float>* steps) : Boid(nullptr, nullptr, flock), m_steps(steps) {}
    void Update(float dt) override {
        m_steps->push_back(dt);
        Boid::Update(dt);
    }

private:
    std::vector<float>* m_steps;
};

// A ball that a fish at the point must leave outward.
class Ball : public IObstacle {
public:
    Ball(const D3DXVECTOR3& centre, float radius) : IObstacle(KindSphere), m_radius(radius) { m_position = centre; }
    bool IsInCone(const D3DXVECTOR3&, const D3DXVECTOR3&) override { return false; }
    bool IsInside(const D3DXVECTOR3& p) override { return Distance(p) < 0; }
    D3DXVECTOR3 AvoidDirection(const D3DXVECTOR3& p, const D3DXVECTOR3&) override { return p - m_position; }
    float Distance(const D3DXVECTOR3& p) override {
        const D3DXVECTOR3 gap = p - m_position;
        return D3DXVec3Length(&gap) - m_radius;
    }
    std::string GetName() override { return "Ball"; }
    void Update() override { ++updates; }
    int updates = 0;

private:
    float m_radius;
};

class BoidFlockTest : public CreaturesTest {
protected:
    BoidFlock m_flock{nullptr};
    std::vector<float> m_steps;
};

TEST_F(BoidFlockTest, UpdatesSplitTheFrameIntoSteps) {
    struct Case {
        bool smoothed;
        float delta;
        float dt;
        std::vector<float> steps;
    } cases[] = {
        {true, 0.1f, 0.05f, {0.05f}},
        {true, 0.1f, 0.25f, {0.1f, 0.1f, 0.05f}},
        {true, 0.1f, 1.0f, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0}},
        {true, 0.1f, 1.5f, {}},
        {false, 0.1f, 1.5f, {1.5f}},
        // A step that is not positive runs one plain step instead of dropping every frame.
        {true, 0.0f, 0.02f, {0.02f}},
        {true, -1.0f, 5.0f, {5.0f}},
    };
    m_flock.AddBoid(new StepRecorder(&m_flock, &m_steps));
    m_flock.Update(0.01f);  // the measuring step
    for (const Case& c : cases) {
        m_flock.SetUsageSmoothedUpdate(c.smoothed);
        m_flock.m_maxUpdateDelta = c.delta;
        m_flock.m_maxUpdates = 10;
        m_steps.clear();
        m_flock.Update(c.dt);
        ASSERT_EQ(c.steps.size(), m_steps.size()) << c.dt << " " << c.delta;
        for (size_t i = 0; i < m_steps.size(); ++i) EXPECT_NEAR(c.steps[i], m_steps[i], 2e-6f) << c.dt << " #" << i;
    }
}

TEST_F(BoidFlockTest, AddingFishMeasuresOneZeroStepFirst) {
    m_flock.AddBoid(new StepRecorder(&m_flock, &m_steps));
    m_flock.Update(0.02f);
    EXPECT_EQ((std::vector<float>{0, 0.02f}), m_steps);
    m_steps.clear();
    m_flock.Update(0.02f);
    EXPECT_EQ((std::vector<float>{0.02f}), m_steps);
    m_flock.AddBoid(new Boid(nullptr, nullptr, &m_flock));
    m_steps.clear();
    m_flock.Update(0.02f);
    EXPECT_EQ((std::vector<float>{0, 0.02f}), m_steps);
    EXPECT_GE(m_flock.m_maxUpdateDelta, 0.1f);  // a cheap step never lowers it
}

TEST_F(BoidFlockTest, AnEmptySchoolKeepsItsCentreAndStillMovesItsObstacles) {
    Ball ball({0, 0, 0}, 10);
    m_flock.m_obstacles.push_back(&ball);
    m_flock.m_centerOfMass = D3DXVECTOR3(3, 4, 5);
    m_flock.Update(0.1f);
    EXPECT_EQ(D3DXVECTOR3(3, 4, 5), m_flock.m_centerOfMass);
    EXPECT_EQ(1, ball.updates);
}

TEST_F(BoidFlockTest, TheCentreIsTheMeanPositionBeforeTheFishMove) {
    for (float x : {0.0f, 10.0f, 50.0f}) {
        m_flock.AddBoid(new Boid(nullptr, nullptr, &m_flock));
        m_flock.m_boids.back()->m_position = D3DXVECTOR3(x, 0, 3);
    }
    m_flock.Step(0.1f);
    EXPECT_NEAR(20, m_flock.m_centerOfMass.x, 1e-5f);
    EXPECT_NEAR(3, m_flock.m_centerOfMass.z, 1e-5f);
}

TEST_F(BoidFlockTest, PlacingTheFish) {
    m_flock.m_areaPosition = D3DXVECTOR3(100, -50, 20);
    for (int i = 0; i < 50; ++i) {
        const D3DXVECTOR3 p = m_flock.RandomPointInArea();
        EXPECT_LE(std::fabs(p.x - 100), 150);
        EXPECT_LE(std::fabs(p.y + 50), 150);
        EXPECT_LE(std::fabs(p.z - 20), 100);
    }
    for (int i = 0; i < 20; ++i) m_flock.AddBoid(new Boid(nullptr, nullptr, &m_flock));
    const D3DXVECTOR3 centre(1, 2, 3);
    m_flock.ScatterInSphere(centre, 0);
    for (const Boid* boid : m_flock.m_boids) EXPECT_EQ(centre, boid->m_position);
    // Five draws per fish, whatever the radius.
    pelagor_srand(11);
    m_flock.ScatterInSphere(centre, 30);
    const int next = pelagor_rand();
    pelagor_srand(11);
    for (int i = 0; i < 20 * 5; ++i) pelagor_rand();
    EXPECT_EQ(pelagor_rand(), next);
    for (const Boid* boid : m_flock.m_boids) {
        const D3DXVECTOR3 gap = boid->m_position - centre;
        EXPECT_LE(D3DXVec3Length(&gap), 30.001f);
    }
}

TEST_F(BoidFlockTest, DebugDrawingOfTheAreaBox) {
    TuningControl tuning;
    CDebugInfo* info = GetDebugInfo();
    info->Clear();
    m_flock.DebugDraw(&tuning, "Boids.H");
    EXPECT_TRUE(info->GetLineBatch().GetVertices().empty());
    *tuning.GetValue(0, "Boids.H.Debug.RenderAreaBoundingBox") = 1;
    m_flock.DebugDraw(&tuning, "Boids.H");
    EXPECT_EQ(12u * 2, info->GetLineBatch().GetVertices().size());
    info->Clear();
}

// A school of 41 with the herring's factors and box left to swim for a minute at 60 Hz round a ball.
TEST_F(BoidFlockTest, ASchoolStaysTogetherInItsAreaAndOutOfTheBall) {
    pelagor_srand(3);
    // The herring's shipped box of water.
    m_flock.m_areaPosition = D3DXVECTOR3(100, 0, -130);
    m_flock.m_areaDimension = D3DXVECTOR3(800, 800, 60);
    Ball ball({250, 0, -130}, 40);
    m_flock.m_obstacles.push_back(&ball);
    for (int i = 0; i < 41; ++i) {
        Boid* boid = new Boid(nullptr, nullptr, &m_flock);
        boid->m_collisionCheckRadius = 21, boid->m_areaDimensionsFactor = 4;
        boid->m_flockDirectionFactor = 1.3f, boid->m_flockDirectionCheckRadius = 34;
        boid->m_zMovementFactor = 0.93f, boid->m_obstacleCheckDistance = 80;
        boid->m_obstacleCorrectionFactor = 3, boid->m_obstaclesZMoveFactor = 0.5f;
        boid->m_speed = 80, boid->m_acceleration = 25, boid->m_deceleration = 22;
        boid->m_accelerationTimeMax = 5, boid->m_accelerationTimeMin = 3;
        boid->m_decelerationTimeMax = 8, boid->m_decelerationTimeMin = 6;
        boid->m_maxSpeed = 75, boid->m_minSpeed = 40;
        m_flock.AddBoid(boid);
    }
    m_flock.ScatterInSphere(D3DXVECTOR3(-50, 0, -130), 40);
    int insideBall = 0, outsideArea = 0;
    float worstSpread = 0, deepest = 0, meanSpread = 0, farthestOut = 0;
    for (int frame = 0; frame < 60 * 60; ++frame) {
        m_flock.Update(1 / 60.0f);
        float spread = 0;
        for (const Boid* boid : m_flock.m_boids) {
            ASSERT_TRUE(std::isfinite(boid->m_position.x) && std::isfinite(boid->m_direction.z));
            const D3DXVECTOR3 gap = boid->m_position - m_flock.m_centerOfMass;
            spread += D3DXVec3Length(&gap) / 41;
            if (frame > 180 && ball.IsInside(boid->m_position)) ++insideBall;
            if (frame > 180) deepest = std::min(deepest, ball.Distance(boid->m_position));
            const D3DXVECTOR3 out = boid->m_position - m_flock.m_areaPosition;
            const float beyond = std::max({std::fabs(out.x) - 400, std::fabs(out.y) - 400, std::fabs(out.z) - 30});
            farthestOut = std::max(farthestOut, beyond);
            if (frame == 3599 && beyond > 0) ++outsideArea;
        }
        worstSpread = std::max(worstSpread, spread);
        meanSpread += spread / 3600;
    }
    // The school may split round the ball for a moment, but gathers again.
    EXPECT_LT(worstSpread, 250);
    EXPECT_LT(meanSpread, 70);
    // Fish that overshoot the box turn back, and all are in it at the end.
    EXPECT_LT(farthestOut, 100);
    EXPECT_EQ(0, outsideArea);
    // A fish heading straight for the centre is pushed only along its path, so one may graze it.
    EXPECT_LT(insideBall, 41 * 3420 / 1000);
    EXPECT_GT(deepest, -20);
}

}  // namespace
}  // namespace pelagor::test
