/*
 * Checks how DolphineTrajectoryFunctor finds points and directions along a swum path stored newest
 * point first. PointAtDistance searches from a cursor towards older points, so tests call Rewind
 * once and then chain searches, each starting from the point found before. DirectionAtDistance
 * instead measures arc length back from the newest point. Both answer the zero vector when the
 * path is too short. The functor is given a pointer to the trajectory, so each test keeps the
 * trajectory alive beside it.
 */
#include <gtest/gtest.h>

#include <boost/circular_buffer.hpp>

#include "CreaturesTestSupport.h"
#include "Creatures/TrajectoryFunctor.h"

namespace {

using namespace pelagor::test;

// Swum along +x up to the origin, one point per unit: the newest (0, 0, 0) at the front.
CTrajectory StraightTrajectory(int points) {
    // Points are pushed oldest first, because push_front leaves the last one pushed at the front.
    // On a full ring, each push drops the point at the back.
    CTrajectory trajectory(kTrajectoryCapacity);
    for (int i = points - 1; i >= 0; --i) trajectory.push_front(D3DXVECTOR3(-float(i), 0, 0));
    return trajectory;
}

// Compares by component with a tolerance, for results that come out of interpolation; exact
// answers such as the zero vector use EXPECT_EQ instead.
void ExpectVectorNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance = 1e-4f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

TEST(TrajectoryFunctorTest, EmptyAndOnePointTrajectoriesAnswerZero) {
    const D3DXVECTOR3 zero(0, 0, 0);
    CTrajectory empty(kTrajectoryCapacity);
    DolphineTrajectoryFunctor functor(&empty);
    functor.Rewind();
    // With no points, Rewind has nothing to stand on and leaves the cursor at kPastEnd; with one
    // point it stands on index 0.
    EXPECT_EQ(DolphineTrajectoryFunctor::kPastEnd, functor.GetCursor());
    EXPECT_EQ(zero, functor.PointAtDistance(1, zero));
    EXPECT_EQ(zero, functor.DirectionAtDistance(0));

    CTrajectory one(kTrajectoryCapacity);
    one.push_front(D3DXVECTOR3(3, 4, 5));
    functor.SetTrajectory(&one);
    functor.Rewind();
    EXPECT_EQ(0u, functor.GetCursor());
    // A single point makes no segment, so there is neither a point at a distance nor a direction,
    // even though the point itself is not zero.
    EXPECT_EQ(zero, functor.PointAtDistance(1, zero));
    EXPECT_EQ(zero, functor.DirectionAtDistance(0));

    // A functor with no trajectory must survive the same calls.
    DolphineTrajectoryFunctor unbound;
    unbound.Rewind();
    EXPECT_EQ(zero, unbound.PointAtDistance(1, zero));
}

TEST(TrajectoryFunctorTest, SuccessiveSearchesWalkBackAlongAStraightPath) {
    CTrajectory trajectory = StraightTrajectory(10);
    DolphineTrajectoryFunctor functor(&trajectory);
    functor.Rewind();
    D3DXVECTOR3 origin(0, 0, 0);
    // The points are one unit apart, so a step of 1.5 lands alternately between two points and on
    // one: -1.5, -3, -4.5, -6.
    for (float expected : {-1.5f, -3.0f, -4.5f, -6.0f}) {
        origin = functor.PointAtDistance(1.5f, origin);
        ExpectVectorNear(D3DXVECTOR3(expected, 0, 0), origin);
    }
    // Farther than any point from the origin: nothing, with the cursor left on the oldest point.
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), functor.PointAtDistance(50, origin));
    EXPECT_EQ(trajectory.size() - 1, functor.GetCursor());
    // Even a short search fails now, because the cursor stays on the oldest point until the next
    // Rewind.
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), functor.PointAtDistance(0.5f, origin));
}

TEST(TrajectoryFunctorTest, DirectionAtArcLengthBehindTheNewestPoint) {
    // Along +y, then 3 units along +x up to the origin.
    CTrajectory trajectory(kTrajectoryCapacity);
    // The corner lies at (-3, 0, 0), 3 units behind the newest point. A distance of 2.5 is still
    // on the x leg and 3.5 is on the y leg. The whole path is 8 units long, so 100 runs off its
    // end. Directions point the way the path was swum, from older to newer.
    for (int i = -5; i <= 0; ++i) trajectory.push_front(D3DXVECTOR3(-3, float(i), 0));
    for (int i = -2; i <= 0; ++i) trajectory.push_front(D3DXVECTOR3(float(i), 0, 0));
    DolphineTrajectoryFunctor functor(&trajectory);
    ExpectVectorNear(D3DXVECTOR3(1, 0, 0), functor.DirectionAtDistance(0));
    ExpectVectorNear(D3DXVECTOR3(1, 0, 0), functor.DirectionAtDistance(2.5f));
    ExpectVectorNear(D3DXVECTOR3(0, 1, 0), functor.DirectionAtDistance(3.5f));
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), functor.DirectionAtDistance(100));
}

TEST(TrajectoryFunctorTest, FullRingKeepsTheNewestPoints) {
    // 500 points more than fit, so the 500 oldest are pushed out. The oldest one left is at -1999,
    // and 1998.5 falls in the very last segment, which makes the search walk the entire ring.
    CTrajectory trajectory = StraightTrajectory(int(kTrajectoryCapacity) + 500);
    ASSERT_EQ(kTrajectoryCapacity, trajectory.size());
    DolphineTrajectoryFunctor functor(&trajectory);
    functor.Rewind();
    // The tolerance is wider here, since floats near 2000 are coarser.
    ExpectVectorNear(D3DXVECTOR3(-1998.5f, 0, 0), functor.PointAtDistance(1998.5f, D3DXVECTOR3(0, 0, 0)), 1e-2f);
    EXPECT_EQ(D3DXVECTOR3(-1999, 0, 0), trajectory.back());
}

}  // namespace
