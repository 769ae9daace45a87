// The flock's steering and a shark's speeds with the shipped tuning, on sharks without bodies.
#include <cmath>

#include "CreaturesTestSupport.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Scene/Object.h"
#include "Utils/TuningControl.h"
#include "platform/CRT.h"

namespace pelagor::test {
namespace {

class SharkSteeringTest : public CreaturesTest {
protected:
    void SetUp() override {
        CreaturesTest::SetUp();
        ASSERT_TRUE(m_tuning.LoadControlFile());
    }
    // Sharks with no unit behind them, levels 0, 1, 2, ... in the shipped area.
    void AddSharks(int count) {
        for (int i = 0; i < count; ++i) {
            m_owned.push_back(std::make_unique<SharkBoid>(&m_flock, nullptr, nullptr, nullptr, "Shark"));
            m_owned.back()->m_level = i;
            m_flock.m_sharks.push_back(m_owned.back().get());
        }
        m_flock.m_activeCount = uint32_t(count);
        m_flock.ReadTuning(&m_tuning, 0);
    }
    SharkBoid& Shark(size_t i) { return *m_owned[i]; }

    TuningControl m_tuning;
    SharkFlock m_flock;
    std::vector<std::unique_ptr<SharkBoid>> m_owned;
};

TEST_F(SharkSteeringTest, WithTheShippedValuesSharksSwimLevelWithinTheirSpeedsAndStayNearTheArea) {
    pelagor_srand(20261214);  // one reproducible swim
    AddSharks(3);
    const float levels[] = {-180, -112, -44};
    Shark(0).m_position = D3DXVECTOR3(300, 300, 0);
    Shark(1).m_position = D3DXVECTOR3(-200, 0, 0);
    Shark(2).m_position = D3DXVECTOR3(0, -250, 0);
    float largest = 0;
    int outside[3] = {0, 0, 0}, longestOutside = 0;
    for (int step = 0; step < 6000; ++step) {
        m_flock.Update(0.01f, step % 4 == 0, 0);
        for (size_t i = 0; i < 3; ++i) {
            const SharkBoid& s = Shark(i);
            ASSERT_EQ(0, s.m_heading.z) << step;
            ASSERT_NEAR(1, D3DXVec3Length(&s.m_heading), 1e-5f);
            ASSERT_EQ(levels[i], s.m_position.z);
            ASSERT_GE(s.m_speed, 40);
            ASSERT_LE(s.m_speed, 65);
            ASSERT_GE(s.m_relativeSpeed, 0);
            ASSERT_LE(s.m_relativeSpeed, 1);
            const float off = std::max(std::fabs(s.m_position.x - 80), std::fabs(s.m_position.y - 50));
            largest = std::max(largest, off);
            outside[i] = off >= 350 ? outside[i] + 1 : 0;
            longestOutside = std::max(longestOutside, outside[i]);
        }
    }
    // A shark that leaves the box turns back (its slowest turn has a radius near 200, and a shark
    // leaving square to the border turns slowly at first) and is in again within seconds.
    EXPECT_LT(largest, 350 + 500);
    EXPECT_LT(longestOutside, 2000);
}

TEST_F(SharkSteeringTest, ASharkOnTheAreaBorderIsPulledTowardTheCentre) {
    AddSharks(1);
    SharkBoid& s = Shark(0);
    struct Case {
        D3DXVECTOR3 position;
        bool pulled;
    };
    // The box: x in (-270, 430), y in (-300, 400), z in (-215, -5).
    const Case cases[] = {{{430, 50, -110}, true}, {{429, 50, -110}, false}, {{80, -300, -110}, true},
                          {{80, 50, -5}, true},    {{80, 50, -6}, false}};
    D3DXVECTOR3 start(1, 1, 1);
    D3DXVec3Normalize(&start, &start);
    for (const Case& c : cases) {
        s.m_position = c.position;
        s.m_heading = start;
        s.AreaDimensionsCorrection(0.1f);
        const D3DXVECTOR3 toCentre = m_flock.m_areaPosition - c.position, turn = s.m_heading - start;
        EXPECT_EQ(c.pulled, D3DXVec3Dot(&turn, &toCentre) > 0) << c.position.x << " " << c.position.y << " " << c.position.z;
        if (!c.pulled) {
            EXPECT_EQ(start, s.m_heading);
        }
    }
}

TEST_F(SharkSteeringTest, ALoneSharkGetsNoPullTowardTheCentreOfMass) {
    AddSharks(1);
    SharkBoid& s = Shark(0);
    s.m_position = D3DXVECTOR3(10, 20, -180);
    s.m_heading = D3DXVECTOR3(0.6f, 0.8f, 0);
    m_flock.m_centerOfMass = s.m_position;
    s.CenterOfMassCorrection(1);
    EXPECT_EQ(D3DXVECTOR3(0.6f, 0.8f, 0), s.m_heading);
}

// Two sharks in the very same place: no neighbour direction, so no turn and nothing infinite.
TEST_F(SharkSteeringTest, ANeighbourInTheSamePlaceIsSkippedByBothCollisionCorrections) {
    AddSharks(2);
    for (size_t i = 0; i < 2; ++i) {
        Shark(i).m_position = D3DXVECTOR3(5, 5, -180);
        Shark(i).m_level = 0;
        Shark(i).m_collisionFactor = Shark(i).m_collisionOnLevelFactor = 1;
        Shark(i).m_collisionCheckRadius = Shark(i).m_collisionOnLevelCheckRadius = 50;
    }
    Shark(0).m_heading = D3DXVECTOR3(1, 0, 0);
    Shark(0).CollisionCorrection(0.5f);
    Shark(0).CollisionOnLevelCorrection(0.5f);
    EXPECT_EQ(D3DXVECTOR3(1, 0, 0), Shark(0).m_heading);
    // A neighbour a little way off pushes the heading away from it.
    Shark(1).m_position = D3DXVECTOR3(15, 5, -180);
    Shark(0).m_heading = D3DXVECTOR3(0, 1, 0);
    Shark(0).CollisionCorrection(0.5f);
    EXPECT_LT(Shark(0).m_heading.x, 0);
}

TEST_F(SharkSteeringTest, SpeedPhasesAlternateEaseTheAnimationAndStayClamped) {
    AddSharks(1);
    SharkBoid& s = Shark(0);
    s.m_speed = 50;
    s.m_accelerationTimer = 0.55f;
    s.m_decelerationTimer = 0;
    // The first step starts the one-second easing from 1 to 1.3; half-way the cosine gives the
    // midpoint.
    for (int i = 0; i < 6; ++i) s.UpdateSpeed(0.1f);
    EXPECT_NEAR(1.15f, s.m_animationSpeedFactor, 1e-5f);
    EXPECT_EQ(65, s.m_speed);  // 50 + 0.6 s x 50, clamped at the maximum
    EXPECT_LE(s.m_accelerationTimer, 0);
    EXPECT_GE(s.m_decelerationTimer, 2);
    EXPECT_LE(s.m_decelerationTimer, 4);
    EXPECT_FLOAT_EQ(1, s.m_relativeSpeed);
    for (int i = 0; i < 6; ++i) s.UpdateSpeed(0.1f);
    EXPECT_NEAR(1.3f, s.m_animationSpeedFactor, 1e-4f);
    EXPECT_NEAR(65 - 0.6f * 10, s.m_speed, 1e-3f);
    // Both timers run out only with bounds <= 0: the speed then holds.
    s.m_accelerationTimer = s.m_decelerationTimer = 0;
    const float held = s.m_speed;
    s.UpdateSpeed(0.5f);
    EXPECT_EQ(held, s.m_speed);
    // Crossed bounds: the minimum wins.
    s.m_minSpeed = 70;
    s.UpdateSpeed(0.1f);
    EXPECT_EQ(70, s.m_speed);
}

// Equal speed bounds: relative speed 0 and the smallest speed weight, never a division by zero.
TEST_F(SharkSteeringTest, EqualSpeedBoundsGiveRelativeSpeedZeroAndTheSmallestWeight) {
    AddSharks(2);
    SharkBoid& s = Shark(0);
    s.m_minSpeed = s.m_maxSpeed = 50;
    s.m_speed = 50;
    s.m_areaDimensionsFactor = s.m_obstacleCorrectionFactor = 0;
    s.m_position = D3DXVECTOR3(0, 0, -180);
    Shark(1).m_position = D3DXVECTOR3(100, 0, -180);
    m_flock.m_centerOfMass = D3DXVECTOR3(50, 0, -180);
    s.m_heading = D3DXVECTOR3(0, 1, 0);
    s.Update(0.1f, false, 0);
    EXPECT_EQ(0, s.m_relativeSpeed);
    // The pull toward the centre was weighted with the shipped minimum 0.3.
    D3DXVECTOR3 expected(0.15f * 0.1f * 0.3f, 1, 0);
    D3DXVec3Normalize(&expected, &expected);
    EXPECT_NEAR(expected.x, s.m_heading.x, 1e-6f);
    EXPECT_TRUE(std::isfinite(s.m_position.x) && std::isfinite(s.m_position.y));
}

// The head shakes less the faster the shark swims; a fade over no range (the shipped factor -0)
// keeps the full shake, also at the minimum speed where it was 0 / 0.
TEST_F(SharkSteeringTest, HeadNoiseFadesWithSpeedAndKeepsFullStrengthWithoutAFadeRange) {
    AddSharks(1);
    SharkBoid& s = Shark(0);
    s.m_head01Strength = D3DXVECTOR3(1, 1, 1);
    s.m_headNoise1.SetFrequency(1, 1, 1);
    s.m_headNoise1.SetOffset(0.3f, 0.6f, 0.9f);
    struct Case {
        float factor, speed;
        bool shaking;
    };
    const Case cases[] = {{-0.0f, 40, true}, {-0.0f, 60, true}, {0, 40, true}, {1, 65, false}, {1, 40, true}};
    for (const Case& c : cases) {
        s.m_headNoiseSpeedFactor = c.factor;
        s.m_speed = c.speed;
        s.m_accelerationTimer = s.m_decelerationTimer = 0;
        s.UpdateSpeed(0.01f);
        AdvanceSeconds(0.37);
        const D3DXVECTOR3 v = s.m_headNoise1.Evaluate();
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        EXPECT_EQ(c.shaking, D3DXVec3Length(&v) > 0) << c.factor << " " << c.speed;
    }
}

// The model's +y points against the smoothed motion; a vertical or vanished direction keeps the
// last matrix rather than a singular one.
TEST_F(SharkSteeringTest, TheRootMatrixFollowsTheMotionAndKeepsTheLastOneWhenTheDirectionIsVertical) {
    AddSharks(1);
    SharkBoid& s = Shark(0);
    Object root("Root");
    s.m_pRoot = &root;
    s.m_scale = 1;
    s.m_planeNoiseStrength = D3DXVECTOR3(0, 0, 0);
    s.m_directionHistoryLength = 1;
    s.m_position = D3DXVECTOR3(0, 0, 0);
    s.m_displayedPosition = D3DXVECTOR3(-1, 0, 0);
    s.UpdateMatrix();
    const D3DXMATRIX m = root.GetMatrix();
    D3DXVECTOR3 yAxis(m._21, m._22, m._23);
    EXPECT_NEAR(-1, yAxis.x, 1e-6f);  // moving along +x
    EXPECT_NEAR(1, m._33, 1e-6f);
    EXPECT_EQ(1u, s.m_trajectory.size());
    for (const D3DXVECTOR3& heading : {D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 0)}) {
        s.m_heading = heading;
        s.m_position = s.m_displayedPosition;  // no move: the heading stands in
        s.UpdateMatrix();
        EXPECT_TRUE(MatrixNear(m, root.GetMatrix()));
    }
}

TEST_F(SharkSteeringTest, HiddenTimeCountsOnlyOnTrackedFirstSteps) {
    AddSharks(1);
    SharkBoid& s = Shark(0);
    s.m_hiddenTime = 2;
    Object root("Root");
    s.m_pRoot = &root;
    s.Update(0.1f, true, 0);
    EXPECT_EQ(2, s.m_hiddenTime);
    s.Update(0.1f, false, 1);
    EXPECT_EQ(2, s.m_hiddenTime);
    // No mesh object counts as in view.
    s.Update(0.1f, true, 1);
    EXPECT_EQ(0, s.m_hiddenTime);
}

}  // namespace
}  // namespace pelagor::test
