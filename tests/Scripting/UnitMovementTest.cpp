// Units moving along their paths, meeting, giving way and being placed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "Animation/FakeGround.h"
#include "Animation/NavigationSurface.h"
#include "Engine/DebugInfo.h"
#include "UnitFixture.h"
#include "Utils/ProcessWideTesting.h"
#include "platform/CRT.h"

namespace pelagor::test {
namespace {

// Puts fish at chosen places, moves the global timer by hand and calls the movement steps
// directly, comparing positions, speeds and states with values worked out from the same formulas.
// The fixtures build on each other: the first gives units, a frame helper and a walkable surface,
// the next adds straight paths and access to the manager's pairs, and the last runs manager and
// units together over many frames. A step reads the frame length from the timer, so Frame comes
// before the step it is meant for. The movement switch is process-wide and is reset around each
// test, and a fixed random seed makes the drawn numbers repeat.
class UnitMovementTest : public UnitFixture {
protected:
    void SetUp() override {
        UnitFixture::SetUp();
        // A test that turned the switch on must not leak into the next one:
        // UpdateSettlesPairsOnlyWithTheSwitchOn counts on finding it off.
        ResetProcessWide<UnitMovementSwitch>();
        GetGlobalTimer()->SetTime(0.0f);
        // Arc lengths and random placement draw from rand(), so without a fixed seed a test could
        // pass or fail by the order in which the suite runs.
        srand(1);
    }
    void TearDown() override {
        ResetProcessWide<UnitMovementSwitch>();
        UnitFixture::TearDown();
    }
    // The timer's speed serves as the frame length in seconds, and the clock moves by the same
    // amount. No unit moves here. Two steps after one Frame both see the same length, which the
    // MoveTo test relies on.
    static void Frame(float seconds) {
        GetGlobalTimer()->SetSpeed(seconds);
        AdvanceSeconds(seconds);
    }
    // A fish at (x, y) heading along (dx, dy), radius 1.
    CUnit* Fish(float x, float y, float dx = 1, float dy = 0) {
        // The first call creates the unit and later ones clone it, so "Fish01" must still exist
        // then. The count has already gone up when the postfix is built: the second fish gets
        // "_2", the third "_3", and names stay distinct.
        CUnit* fish = m_count++ == 0 ? CreateFish() : m_manager->CloneUnit("Fish01", "_" + std::to_string(m_count));
        fish->radius = 1.0f;
        fish->position = D3DXVECTOR3(x, y, 0);
        fish->direction = D3DXVECTOR3(dx, dy, 0);
        fish->speed = 1.0f;
        return fish;
    }
    // A flat 40 x 40 ground with a trench across x 18 to 22, below y 30.
    void UseSurface() {
        m_ground = std::make_unique<FakeGround>(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(40, 40, 0), [](float x, float y, float* z) {
            *z = 0.f;
            // Returns whether there is ground at the point. The bounds belong to the trench: (20,
            // 30) and (18, 10) have no ground, while (20, 31) does, so a route from one side to
            // the other has to go round above y 30.
            return y > 30.f || x < 18.f || x > 22.f;
        });
        ASSERT_TRUE(m_surface.Generate(m_ground.get(), 40, 40));
        m_manager->SetSurface(&m_surface);
    }

    int m_count = 0;
    std::unique_ptr<FakeGround> m_ground;
    // The manager and the units are handed a plain pointer to this surface, so it is a member that
    // lasts for the whole test and not a local of UseSurface.
    NavigationSurface m_surface;
};

TEST_F(UnitMovementTest, StateNames) {
    EXPECT_STREQ(UnitStateName(1), "Moving");
    EXPECT_STREQ(UnitStateName(2), "Resolve");
    EXPECT_STREQ(UnitStateName(3), "Avoid");
    // Numbers on either side of the valid range 1 to 3 give an empty text and not a null pointer,
    // so a caller can print the result as it is.
    EXPECT_STREQ(UnitStateName(0), "");
    EXPECT_STREQ(UnitStateName(4), "");
    // A power of two is exact in a float, so plain equality is the right check here.
    EXPECT_EQ(CUnit::kTargetEpsilon, std::ldexp(1.0f, -23));
}

TEST_F(UnitMovementTest, NearAtJustBelowTwiceTheRadiiAndCollidingBelowTheScaledRadii) {
    CUnit* a = Fish(0, 0);
    CUnit* b = Fish(4, 0);
    // At exactly 4, twice the summed radii 2 * (1 + 1), the unit is not yet near. One float step
    // closer sets the flag and records the other unit, yet the result stays false, because it
    // reports collisions and not nearness.
    EXPECT_FALSE(a->DetectCollisions());
    EXPECT_FALSE(a->nearOtherUnit);
    b->position.x = std::nextafter(4.0f, 0.0f);
    EXPECT_FALSE(a->DetectCollisions());
    EXPECT_TRUE(a->nearOtherUnit);
    EXPECT_EQ(a->metUnits.count(b), 1u);
    struct Case {
        float distance, factorA, factorB;
        bool colliding;
    };
    // The limit is the sum of each radius times its own factor, and touching it does not count.
    // With factors 0.5 and 1 it is 1.5, so 1.5 is free and 1.49 collides.
    for (const Case& c : {Case{1.99f, 1, 1, true}, Case{2.0f, 1, 1, false}, Case{1.2f, 0.5f, 0.5f, false},
                          Case{0.99f, 0.5f, 0.5f, true}, Case{1.5f, 0.5f, 1, false}, Case{1.49f, 0.5f, 1, true}}) {
        b->position.x = c.distance;
        a->collisionFactor = c.factorA;
        b->collisionFactor = c.factorB;
        EXPECT_EQ(a->DetectCollisions(), c.colliding) << c.distance << " " << c.factorA << " " << c.factorB;
        EXPECT_EQ(a->collisionDetected, c.colliding);
        // The cases alternate between colliding and free on the same unit, so this also checks
        // that the list is rebuilt on each call and does not grow.
        EXPECT_EQ(a->collidingUnits.size(), c.colliding ? 1u : 0u);
    }
}

TEST_F(UnitMovementTest, PushAsideMovesTheOtherSidewaysUntilTheyAreHApart) {
    CUnit* ahead = Fish(1.5f, 0);
    // Creation order matters: the unit made second has the higher id, and pushing is granted only
    // from the higher id to the lower one, and only with pushLowerPriority set.
    CUnit* pusher = Fish(0, 0);  // the higher id
    const float H = 2.0f * 1.01f;
    EXPECT_FALSE(pusher->PushAside(ahead));  // pushing is off
    pusher->pushLowerPriority = true;
    EXPECT_FALSE(ahead->PushAside(pusher));  // lower id
    ASSERT_TRUE(pusher->PushAside(ahead));
    EXPECT_FLOAT_EQ(ahead->position.x, 1.5f);
    // The pushed unit keeps its distance along the heading, and its sideways offset completes a
    // right triangle with H as the long side: sqrt(2.02^2 - 1.5^2) is about 1.353. Straight ahead
    // neither side is preferred, hence the absolute value.
    EXPECT_NEAR(std::fabs(ahead->position.y), std::sqrt(H * H - 1.5f * 1.5f), 1e-5f);
    const D3DXVECTOR3 apart = ahead->position - pusher->position;
    EXPECT_NEAR(D3DXVec3Length(&apart), H, 1e-5f);
    EXPECT_GT(ahead->pauseUntil, 0.0f);
    EXPECT_EQ(ahead->target.x, CUnit::kUnset);

    // Off to the left of the heading: the same distance along it, pushed further left.
    ahead->position = D3DXVECTOR3(1.0f, -0.5f, 0);
    ASSERT_TRUE(pusher->PushAside(ahead));
    EXPECT_NEAR(ahead->position.x, 1.0f, 1e-5f);
    // Here the side is fixed by the starting offset, so the sign is checked too: -sqrt(2.02^2 - 1)
    // is about -1.755.
    EXPECT_NEAR(ahead->position.y, -std::sqrt(H * H - 1.0f), 1e-5f);
}

TEST_F(UnitMovementTest, RandomPositionAroundWithRadiusZeroTriesTheCentreTenTimes) {
    CUnit* sitter = Fish(5, 5);
    CUnit* mover = Fish(0, 0);
    (void)sitter;
    srand(7);
    // With radius 0 each candidate is the centre itself, where the other fish sits, so the
    // attempts are used up and the call fails.
    EXPECT_FALSE(mover->SetRandomPositionAround(D3DXVECTOR3(5, 5, 0), 0.0f));
    const int next = rand();
    srand(7);
    // Replays the same seed and skips ten numbers. The next draw matches the one taken after the
    // call only if the call used up exactly ten.
    for (int i = 0; i < 10; ++i) rand();
    EXPECT_EQ(next, rand());
    // A failed placement leaves the unit where it was.
    EXPECT_EQ(mover->position, D3DXVECTOR3(0, 0, 0));
    EXPECT_TRUE(mover->SetRandomPositionAround(D3DXVECTOR3(20, 20, 0), 0.0f));
    EXPECT_EQ(mover->position, D3DXVECTOR3(20, 20, 0));
}

TEST_F(UnitMovementTest, ArcSpansPiAheadAndHalfARadianBeside) {
    struct Case {
        D3DXVECTOR3 other;
        float span;
    };
    CUnit* other = Fish(0, 0);
    CUnit* unit = Fish(0, 0);
    for (const Case& c : {Case{{3, 0, 0}, 3.14159265f}, Case{{0, 3, 0}, 0.5f}}) {
        // The first case leaves the unit on an avoiding path, so place and heading are set again
        // to give both cases the same starting geometry.
        other->position = c.other;
        unit->position = D3DXVECTOR3(0, 0, 0);
        unit->direction = D3DXVECTOR3(1, 0, 0);
        srand(3);
        // Draws the number that StartAvoiding will draw, then seeds again so that the call gets
        // the same one. The factor runs from 0.8 for a draw of 0 to 1.2 for a draw of 32767.
        const float factor = float(rand()) / 32767.0f * 0.40000004f + 0.8f;
        srand(3);
        unit->speed = 2.0f;
        EXPECT_TRUE(unit->StartAvoiding(0.0f, other, 1));
        const float R = 3.0f * 1.01f;
        // The arc's radius is the distance between the units plus one percent, 3.03. Before the
        // random factor, a unit straight ahead gives 3.03 * pi, about 9.52, and one at the side
        // 3.03 * 0.5, about 1.52.
        EXPECT_NEAR(unit->path.GetLength(), R * c.span * factor, 1e-3f);
        // The resolve time is half of what the arc takes at the current speed, so the speed has to
        // be set before the call.
        EXPECT_NEAR(unit->resolveTime, R * c.span * factor / 2.0f * 0.5f, 1e-3f);
    }
}

TEST_F(UnitMovementTest, ACirclePathKeepsTheUnitsHeight) {
    // The circle gives x and y only: the height must stay the unit's, not whatever was in the
    // caller's vector (it drew units at random heights).
    CUnit* other = Fish(3, 0);
    CUnit* unit = Fish(0, 0);
    other->position.z = unit->position.z = 2.5f;
    ASSERT_TRUE(unit->StartAvoiding(0.5f, other, 1));
    EXPECT_EQ(unit->position.z, 2.5f);
    Frame(0.1f);
    unit->MoveOnPath();
    EXPECT_EQ(unit->position.z, 2.5f);
    other->path.SetCircle(other->position, D3DXVECTOR3(6, 0, 2.5f), 2, 3.0f);
    other->pathDistance = 0.0f;
    unit->pathDistance = 0.0f;
    // The z of -1 is a marker: if the prediction reports a meeting but leaves the height
    // unwritten, the comparison with 2.5 fails.
    D3DXVECTOR3 meeting(0, 0, -1);
    if (PredictCollision(unit, other, &meeting, false)) {
        EXPECT_EQ(meeting.z, 2.5f);
    }
}

TEST_F(UnitMovementTest, TargetWithinEpsilonKeepsThePathAndTheEndJumpsToTheTarget) {
    UseSurface();
    CUnit* fish = Fish(2, 2);
    fish->surface = &m_surface;
    fish->path.SetSurface(&m_surface);
    fish->speed = 4.0f;
    const D3DXVECTOR3 target(10, 2, 0);
    Frame(0.1f);
    // The first step only lays the path. After the next frame the path distance is 2, which is 4 *
    // 0.5 with nothing added for this 0.1 s frame.
    fish->StepFollowPath(target);
    ASSERT_EQ(fish->target, target);
    ASSERT_FALSE(fish->arrived);
    const float length = fish->path.GetLength();
    // x and y off by 2^-23 and any z: the same target, so the unit moves along the same path.
    const D3DXVECTOR3 near(target.x + CUnit::kTargetEpsilon, target.y - CUnit::kTargetEpsilon, 50);
    Frame(0.5f);
    fish->StepFollowPath(near);
    // The stored target stays the first one and is not replaced by the nearly equal one. Otherwise
    // tiny changes in a script's target would restart the route again and again.
    EXPECT_EQ(fish->target, target);
    EXPECT_EQ(fish->path.GetLength(), length);
    EXPECT_NEAR(fish->pathDistance, 2.0f, 1e-5f);
    EXPECT_TRUE(fish->BuildSurfacePath(near));
    EXPECT_EQ(fish->target, target);
    // Past the end the unit stands on the target, its height limited by the height change speed.
    fish->position.z = -100.0f;
    fish->heightChangeSpeed = 1.0f;
    // Five seconds at speed 4 cover 20, far more than the 6 or so left. So x and y jump to the
    // target, while z climbs from -100 by 1 * 5 and gets only to -95.
    Frame(5.0f);
    fish->StepFollowPath(target);
    EXPECT_TRUE(fish->arrived);
    EXPECT_EQ(fish->pathDistance, 0.0f);
    EXPECT_FLOAT_EQ(fish->position.x, 10.0f);
    EXPECT_FLOAT_EQ(fish->position.y, 2.0f);
    EXPECT_FLOAT_EQ(fish->position.z, -95.0f);
}

TEST_F(UnitMovementTest, AFailedSurfaceRouteUnsetsTheTarget) {
    UseSurface();
    CUnit* fish = Fish(2, 2);
    fish->surface = &m_surface;
    fish->path.SetSurface(&m_surface);
    Frame(0.1f);
    fish->StepFollowPath(D3DXVECTOR3(100, 100, 0));  // off the ground
    EXPECT_EQ(fish->target.x, CUnit::kUnset);
    // Arrived is set although nothing was reached, so a caller that loops until arrival comes out
    // of its loop. The unset target is what tells the two outcomes apart.
    EXPECT_TRUE(fish->arrived);
}

TEST_F(UnitMovementTest, RandomFreeSurfacePositionWithoutNodesFails) {
    CUnit* fish = Fish(0, 0);
    // Two separate ways to have no node: here the unit has been given no surface, and below it has
    // one whose net is empty.
    EXPECT_FALSE(fish->RandomFreeSurfacePosition(&fish->position));
    m_ground = std::make_unique<FakeGround>(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 10, 0), [](float, float, float* z) {
        *z = 0.f;
        return false;  // no ground anywhere: a net without nodes
    });
    m_surface.Generate(m_ground.get(), 10, 10);
    fish->surface = &m_surface;
    D3DXVECTOR3 p;
    EXPECT_FALSE(fish->RandomFreeSurfacePosition(&p));
}

TEST_F(UnitMovementTest, SpeedProfile) {
    CUnit* fish = Fish(0, 0);
    fish->useAcceleration = true;
    fish->minSpeed = 1.0f;
    fish->maxSpeed = 5.0f;
    fish->accelerationDistance = 10.0f;
    fish->decelerationDistance = 10.0f;
    ASSERT_TRUE(fish->path.SetLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 0, 0)));
    struct Case {
        float distance, speed;
    };
    // Speed depends on the path distance alone: 1 + 4 * 5 / 10 = 3 at distance 5, the same 3 with
    // 5 left at 95, and the maximum between the two zones.
    for (const Case& c : {Case{0, 1}, Case{5, 3}, Case{50, 5}, Case{95, 3}, Case{100, 1}}) {
        fish->pathDistance = c.distance;
        fish->UpdateSpeed();
        EXPECT_FLOAT_EQ(fish->speed, c.speed) << c.distance;
    }
    // A short path splits itself in proportion: both zones 5 long on a path of 10.
    ASSERT_TRUE(fish->path.SetLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)));
    fish->pathDistance = 2.5f;
    fish->UpdateSpeed();
    // The slope is the one of the long path, 0.4 per unit of distance, so 1 + 0.4 * 2.5 = 2. The
    // maximum of 5 is not reached on a path this short.
    EXPECT_FLOAT_EQ(fish->speed, 2.0f);
    // Manual: towards the destination by dt * span^2 * 0.5 / distance, never past it.
    fish->accelerationType = CUnit::kManual;
    fish->speed = 1.0f;
    fish->destinationSpeed = 2.0f;
    Frame(0.5f);
    fish->UpdateSpeed();
    // The span is maxSpeed - minSpeed = 4 and the distance is 10, so the step is 0.5 * 16 * 0.5 /
    // 10 = 0.4. The 10 s frame below would add 8 and is cut off at the destination speed.
    EXPECT_FLOAT_EQ(fish->speed, 1.4f);
    Frame(10.0f);
    fish->UpdateSpeed();
    EXPECT_FLOAT_EQ(fish->speed, 2.0f);
    EXPECT_FLOAT_EQ(fish->startSpeed, 2.0f);
}

TEST_F(UnitMovementTest, MoveToWalksTheLineAndStopsOnTheTarget) {
    CUnit* fish = Fish(0, 0);
    fish->speed = 2.0f;
    const D3DXVECTOR3 target(3, 0, 0);
    Frame(0.5f);
    fish->StepMoveTo(target);
    EXPECT_FALSE(fish->arrived);
    // The first call sets out and the second, in the same frame, moves 2 * 0.5 = 1. The next frame
    // allows 4 with 2 left, so the unit lands exactly on the target.
    fish->StepMoveTo(target);
    EXPECT_NEAR(fish->position.x, 1.0f, 1e-5f);
    Frame(2.0f);
    fish->StepMoveTo(target);
    EXPECT_EQ(fish->position, target);
    EXPECT_TRUE(fish->arrived);
}

TEST_F(UnitMovementTest, HoldAndRelease) {
    CUnit* fish = Fish(0, 0);
    fish->speed = 4.0f;
    fish->SlowDown(0.5f);
    EXPECT_FLOAT_EQ(fish->speed, 2.0f);
    fish->SlowDown(0.5f);  // already held
    EXPECT_FLOAT_EQ(fish->speed, 2.0f);
    fish->Stop();
    EXPECT_EQ(fish->speed, 0.0f);
    fish->Release();
    // Release gives back the speed from before the first hold, 4, and not the 2 or 0 set since.
    // That is why a second SlowDown must not store or halve the speed again.
    EXPECT_FLOAT_EQ(fish->speed, 4.0f);
    EXPECT_FALSE(fish->held);
    fish->Detour(D3DXVECTOR3(0, -1, 0));
    EXPECT_TRUE(fish->onDetour);
    EXPECT_EQ(fish->state, CUnit::kResolve);
    EXPECT_FLOAT_EQ(fish->resolveTime, 10.0f);
    fish->SlowDown(0.5f);  // ignored on a detour
    EXPECT_FALSE(fish->held);
}


// Units on straight paths for the manager's collision pairs.
class CollisionPairTest : public UnitMovementTest {
protected:
    // The speed goes in after Fish, which sets it to 1. Prediction follows the path and not just
    // the position, so a test that moves a runner must lay its line again from the new place.
    CUnit* Runner(float x, float y, float dx, float dy, float speed) {
        CUnit* unit = Fish(x, y, dx, dy);
        unit->speed = speed;
        unit->path.SetLine(unit->position, unit->position + D3DXVECTOR3(dx, dy, 0) * 100.0f);
        return unit;
    }
    size_t Pairs() const { return m_manager->GetCollisionPairs().size(); }
    // Needs at least one pair, so tests assert Pairs() before calling it.
    SimpleCollision& Pair() const { return *m_manager->GetCollisionPairs().front(); }
};

TEST_F(CollisionPairTest, FarApartOrLateMeetingsAreNotPaired) {
    CUnit* a = Runner(0, 0, 1, 0, 1000);
    CUnit* b = Runner(41, 0, -1, 0, 1000);
    m_manager->DetectCollisions();
    EXPECT_EQ(Pairs(), 0u);  // more than 20 x (1 + 1) apart, however fast
    a->speed = b->speed = 20.0f;
    b->position.x = 39.0f;
    b->path.SetLine(b->position, b->position - D3DXVECTOR3(100, 0, 0));
    // At 39 apart and closing at 40 per second the units touch after (39 - 2) / 40, about 0.93 s,
    // which is inside the look-ahead of 1.5 s.
    EXPECT_TRUE(PredictCollision(a, b, nullptr, false));

    // The look-ahead sums the float step: the 46th and last test is at t = 1.4999999.
    std::vector<float> tested;
    float along = 0, t = 0;
    do {
        tested.push_back(along);
        along += 1.0f / 30.0f;
        t += 1.0f / 30.0f;
    } while (t < 1.5f);
    ASSERT_EQ(tested.size(), 46u);
    EXPECT_EQ(t - 1.0f / 30.0f, 1.4999999f);
    a->speed = 1.0f;
    b->speed = 0.0f;
    struct Case {
        float x;
        bool paired;
    };
    // Unit a moves at speed 1, so its x equals the tested time. In the first case the gap at the
    // last test is 1.999, just under the radii's sum of 2. In the second it is still about 2.03
    // there, and would be 1.999 only one test later.
    for (const Case& c : {Case{tested[45] + 1.999f, true}, Case{along + 1.999f, false}}) {
        b->position = D3DXVECTOR3(c.x, 0, 0);
        b->path.SetLine(b->position, b->position + D3DXVECTOR3(0, 100, 0));
        D3DXVECTOR3 meeting;
        EXPECT_EQ(PredictCollision(a, b, &meeting, false), c.paired) << c.x;
        if (c.paired) {
            EXPECT_NEAR(meeting.x, (tested[45] + c.x) / 2, 1e-4f);
        }
    }
}

TEST_F(CollisionPairTest, APairIsMadeOnceAndDeletingAUnitEndsIt) {
    CUnit* a = Runner(0, 0, 1, 0, 2);
    CUnit* b = Runner(4, 0, -1, 0, 2);
    m_manager->DetectCollisions();
    m_manager->DetectCollisions();
    ASSERT_EQ(Pairs(), 1u);
    EXPECT_EQ(Pair().unitA, a);
    EXPECT_TRUE(m_manager->HasCollisionPair(b, a));
    EXPECT_EQ(Pair().state, SimpleCollision::kNew);
    // A pair refers to its units by pointer, so deleting a unit has to drop its pairs as well.
    m_manager->DeleteUnit(b->name);
    EXPECT_EQ(Pairs(), 0u);
    SetUnitMovementEnabled(true);
    Frame(0.1f);
    m_manager->Update(nullptr);  // would read the deleted unit through its pair
}

TEST_F(CollisionPairTest, UpdateSettlesPairsOnlyWithTheSwitchOn) {
    CUnit* a = Runner(0, 0, 1, 0, 2);
    CUnit* b = Runner(2, 2, 0, -1, 2);
    Frame(0.1f);
    m_manager->Update(nullptr);
    EXPECT_EQ(Pairs(), 0u);
    SetUnitMovementEnabled(true);
    m_manager->Update(nullptr);
    ASSERT_EQ(Pairs(), 1u);
    // One update both finds the pair and settles it, so its state has already left kNew.
    EXPECT_EQ(Pair().state, SimpleCollision::kResolving);
    EXPECT_TRUE(a->held || b->held);
}

TEST_F(CollisionPairTest, EqualArrivalTimesOnCrossingPathsSlowTheEarlierUnit) {
    CUnit* a = Runner(0, 0, 1, 0, 2);
    CUnit* b = Runner(2, 2, 0, -1, 2);
    SimpleCollision pair;
    pair.unitA = a;
    pair.unitB = b;
    pair.meetingPoint = D3DXVECTOR3(2, 0, 0);
    EXPECT_FALSE(m_manager->ResolveCollisionPair(pair));
    EXPECT_TRUE(a->held);
    // Both units are 2 away from the meeting point at speed 2, so both need 1 s. The tie goes
    // against unitA, whose speed is halved, and the pair's duration is that same 1 s.
    EXPECT_FLOAT_EQ(a->speed, 1.0f);
    EXPECT_FALSE(b->held);
    EXPECT_FLOAT_EQ(pair.duration, 1.0f);
}

TEST_F(CollisionPairTest, AnAngleOnEitherBoundCountsAsCrossing) {
    // The heading nearest to the bound on the crossing side: on it where a float angle can be (150
    // degrees), one float step inside where none can (20 degrees).
    const auto headingAt = [](float bound) {
        D3DXVECTOR3 best(1, 0, 0);
        float bestGap = 1.0f;
        // The walk starts just below the cosine and goes up one float at a time. 400 steps of
        // about 6e-8 cover some 2.4e-5, so the bound lies near the middle of the range searched.
        float c = std::cos(bound) - 1e-5f;
        for (int i = 0; i < 400; ++i, c = std::nextafter(c, 2.0f)) {
            D3DXVECTOR3 v(c, std::sqrt(1.0f - c * c), 0);
            D3DXVec3Normalize(&v, &v);
            const float angle = std::acos(v.x);
            if (angle < 0.3490659f || angle > 2.617994f) continue;
            if (std::fabs(angle - bound) < bestGap) {
                bestGap = std::fabs(angle - bound);
                best = v;
            }
        }
        EXPECT_LT(bestGap, 2e-7f) << bound;
        if (bound > 1.0f) {
            EXPECT_EQ(bestGap, 0.0f);
        }
        return best;
    };
    CUnit* a = Runner(0, 0, 1, 0, 2);
    CUnit* b = Runner(0, 4, 0, -1, 3);
    for (float bound : {0.3490659f, 2.617994f}) {
        // The previous bound leaves a unit held, which would make the check below pass without
        // anything being decided.
        a->Release();
        b->Release();
        b->direction = headingAt(bound);
        SimpleCollision pair;
        pair.unitA = a;
        pair.unitB = b;
        pair.meetingPoint = D3DXVECTOR3(0, 2, 0);
        EXPECT_FALSE(m_manager->ResolveCollisionPair(pair));
        EXPECT_TRUE(a->held || b->held) << bound;
        // A crossing is settled by slowing a unit down, and a detour would mean the angle had been
        // taken for head-on or following.
        EXPECT_FALSE(a->onDetour || b->onDetour) << bound;
    }
}

TEST_F(CollisionPairTest, HeadOnWithEqualSpeedsTheEarlierUnitStepsAside) {
    CUnit* a = Runner(0, 0, 1, 0, 2);
    CUnit* b = Runner(4, 0, -1, 0, 2);
    m_manager->DetectCollisions();
    ASSERT_EQ(Pairs(), 1u);
    EXPECT_FALSE(m_manager->ResolveCollisionPair(Pair()));
    EXPECT_TRUE(a->onDetour);
    EXPECT_FALSE(b->onDetour);
    EXPECT_EQ(a->state, CUnit::kResolve);
    // A faster B steps aside itself.
    a->Release();
    b->speed = 3.0f;
    // Works on a copy set back to kNew, so the decision is made afresh while the manager's own
    // pair stays as it was.
    SimpleCollision pair = Pair();
    pair.state = SimpleCollision::kNew;
    m_manager->ResolveCollisionPair(pair);
    EXPECT_TRUE(b->onDetour);
}

TEST_F(CollisionPairTest, AResolvingPairLastsASecondAndAStillUnitEndsItAfterwards) {
    CUnit* a = Runner(0, 0, 1, 0, 2);
    CUnit* b = Runner(0, 4, 0, -1, 0);  // never arrives: an endless duration
    SimpleCollision pair;
    pair.unitA = a;
    pair.unitB = b;
    pair.meetingPoint = D3DXVECTOR3(0, 0.5f, 0);
    EXPECT_FALSE(m_manager->ResolveCollisionPair(pair));
    ASSERT_EQ(pair.state, SimpleCollision::kResolving);
    EXPECT_TRUE(std::isinf(pair.duration));
    a->position = D3DXVECTOR3(-50, 0, 0);  // out of danger
    // The path has to lead away as well, since prediction follows it and the old line would still
    // start near b.
    a->path.SetLine(a->position, a->position - D3DXVECTOR3(100, 0, 0));
    Frame(0.9f);
    EXPECT_FALSE(m_manager->ResolveCollisionPair(pair));
    Frame(0.2f);
    // 0.9 s is within the second a resolving pair is kept, and 1.1 s is past it. The pair then
    // ends in spite of its infinite duration, and the slowed unit is released.
    EXPECT_TRUE(m_manager->ResolveCollisionPair(pair));
    EXPECT_FALSE(a->held);
}

// End to end: the manager's update and the units' own steps, frame by frame.
class MeetingTest : public CollisionPairTest {
protected:
    // Runs until both arrive (at most `seconds`); true when they did.
    bool Run(CUnit* a, const D3DXVECTOR3& ta, CUnit* b, const D3DXVECTOR3& tb, float seconds) {
        for (float t = 0; t < seconds; t += 0.1f) {
            Frame(0.1f);
            // The manager goes before the units' steps, so a hold or detour decided in this frame
            // already affects the movement of this frame. The flags are collected in between and
            // stay set, because a pair may be gone again by the end of the run.
            m_manager->Update(nullptr);
            if (!m_manager->GetCollisionPairs().empty()) m_sawPair = true;
            m_anyHeld = m_anyHeld || a->held || b->held;
            m_anyDetour = m_anyDetour || a->onDetour || b->onDetour;
            a->StepMoveTo(ta);
            b->StepMoveTo(tb);
            if (a->arrived && b->arrived) return true;
        }
        return false;
    }
    bool m_sawPair = false, m_anyHeld = false, m_anyDetour = false;
};

TEST_F(MeetingTest, OnCrossingPathsOneSlowsAndBothPass) {
    SetUnitMovementEnabled(true);
    CUnit* a = Fish(0, 0, 1, 0);
    CUnit* b = Fish(10, -10, 0, 1);
    a->speed = b->speed = 4.0f;
    // Slim enough that the slowed unit passes behind the other without an arc of its own.
    a->radius = b->radius = 0.5f;
    // Both need 10 / 4 = 2.5 s to reach the crossing at (10, 0), so without giving way they would
    // be there together.
    EXPECT_TRUE(Run(a, D3DXVECTOR3(20, 0, 0), b, D3DXVECTOR3(10, 10, 0), 20.0f));
    EXPECT_TRUE(m_sawPair);
    EXPECT_TRUE(m_anyHeld);
    EXPECT_FALSE(m_anyDetour);
}

TEST_F(MeetingTest, HeadOnOneStepsAside) {
    SetUnitMovementEnabled(true);
    CUnit* a = Fish(0, 0, 1, 0);
    CUnit* b = Fish(20, 0, -1, 0);
    a->speed = b->speed = 4.0f;
    Run(a, D3DXVECTOR3(20, 0, 0), b, D3DXVECTOR3(0, 0, 0), 20.0f);
    EXPECT_TRUE(m_sawPair);
    EXPECT_TRUE(m_anyDetour);
}

TEST_F(CollisionPairTest, PairsAreDrawnAsAConeAndTwoLines) {
    Runner(0, 0, 1, 0, 2);
    Runner(4, 0, -1, 0, 2);
    m_manager->DetectCollisions();
    const size_t before = GetDebugInfo()->GetLineBatch().GetIndices().size();
    m_manager->DrawCollisionPairs();
    // A lower bound: two lines with two indices each add at least 4.
    EXPECT_GT(GetDebugInfo()->GetLineBatch().GetIndices().size(), before + 2 * 2 - 1);
}

}  // namespace
}  // namespace pelagor::test
