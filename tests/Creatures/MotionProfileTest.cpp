#include <gtest/gtest.h>

#include <cmath>

#include "Creatures/MotionProfile.h"

namespace {

CMotionProfile MakeProfile(float maxRate, float acceleration, float deceleration) {
    CMotionProfile profile;
    profile.SetMaxRate(maxRate);
    profile.SetAcceleration(acceleration);
    profile.SetDeceleration(deceleration);
    return profile;
}

void AdvanceInSteps(CMotionProfile& profile, float seconds, float step = 0.001f) {
    for (int i = 0, n = int(std::lround(seconds / step)); i < n; ++i) profile.Advance(step);
}

void ExpectPlan(const CMotionProfile& profile, const std::vector<CMotionProfile::Segment>& expected) {
    ASSERT_EQ(expected.size(), profile.GetSegments().size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].mode, profile.GetSegments()[i].mode);
        EXPECT_NEAR(expected[i].duration, profile.GetSegments()[i].duration, 1e-5f);
        EXPECT_EQ(expected[i].factor, profile.GetSegments()[i].factor);
    }
}

using Segment = CMotionProfile::Segment;

TEST(MotionProfileTest, PlansTrapezoidTriangleAndBrakeOnly) {
    CMotionProfile trapezoid = MakeProfile(10, 5, 5);
    trapezoid.SetTarget(100);
    ExpectPlan(trapezoid, {{CMotionProfile::Accelerate, 2, 1}, {CMotionProfile::Constant, 8, 1},
                           {CMotionProfile::Decelerate, 2, 1}});

    // The whole distance is shorter than speeding up to 10 and braking (20): the peak is sqrt(50).
    CMotionProfile triangle = MakeProfile(10, 5, 5);
    triangle.SetTarget(-10);
    const float peak = std::sqrt(50.0f);
    ExpectPlan(triangle, {{CMotionProfile::Accelerate, peak / 5, -1}, {CMotionProfile::Decelerate, peak / 5, -1}});
    AdvanceInSteps(triangle, peak / 5);
    EXPECT_NEAR(peak, triangle.GetRate(), 0.01f);

    CMotionProfile brake = MakeProfile(10, 5, 5);
    brake.Plan(0, 10, 5);  // braking from rate 10 takes 10 units: the goal lies within them
    ExpectPlan(brake, {{CMotionProfile::Decelerate, 2, 1}});
}

TEST(MotionProfileTest, TrapezoidReachesTargetAndGoesIdle) {
    CMotionProfile profile = MakeProfile(10, 5, 5);
    profile.SetTarget(100);
    AdvanceInSteps(profile, 2);
    EXPECT_NEAR(10, profile.GetRate(), 1e-3f);
    EXPECT_NEAR(10, profile.GetValue(), 0.05f);
    AdvanceInSteps(profile, 10.1f);  // a little spare for the summed steps
    EXPECT_NEAR(100, profile.GetValue(), 0.1f);
    EXPECT_TRUE(profile.IsIdle());
    EXPECT_LT(profile.GetRate(), 0.01f);
}

TEST(MotionProfileTest, TargetBehindBrakesPastTheValueAndReturns) {
    CMotionProfile profile = MakeProfile(10, 5, 5);
    profile.SetTarget(1000);
    AdvanceInSteps(profile, 4);  // at full rate 10 by now
    ASSERT_NEAR(10, profile.GetRate(), 1e-3f);
    const float from = profile.GetValue();
    profile.SetTarget(0);
    // Braking from 10 at 5 takes 2 s and 10 units; then from rest the way back to 0.
    EXPECT_EQ(1, profile.GetSegments().front().factor);
    EXPECT_EQ(-1, profile.GetSegments().back().factor);
    AdvanceInSteps(profile, 2);
    EXPECT_NEAR(from + 10, profile.GetValue(), 0.05f);
    EXPECT_LT(profile.GetRate(), 0.01f);
    AdvanceInSteps(profile, 20);
    EXPECT_NEAR(0, profile.GetValue(), 0.1f);
    EXPECT_TRUE(profile.IsIdle());
}

TEST(MotionProfileTest, AdvanceConsumesSeveralSegmentsAndDropsTheRest) {
    CMotionProfile profile = MakeProfile(10, 5, 5);
    profile.SetTarget(100);
    profile.Advance(2.5f);  // the whole first segment and 0.5 s of the second
    ASSERT_EQ(2u, profile.GetSegments().size());
    EXPECT_FLOAT_EQ(10 * 2 + 10 * 0.5f, profile.GetValue());
    profile.Advance(1000);
    EXPECT_TRUE(profile.IsIdle());
    const float end = profile.GetValue();
    profile.Advance(5);
    EXPECT_EQ(end, profile.GetValue());
}

TEST(MotionProfileTest, IdleCasesChangeNothing) {
    CMotionProfile profile = MakeProfile(10, 5, 5);
    profile.Advance(1);  // empty queue
    EXPECT_EQ(0, profile.GetValue());
    EXPECT_EQ(0, profile.GetRate());

    profile.SetTarget(100);
    profile.Advance(1);
    const float value = profile.GetValue(), rate = profile.GetRate();
    const auto plan = profile.GetSegments();
    profile.Advance(0);
    profile.SetTarget(100);  // the same target: the plan and its progress stay
    EXPECT_EQ(value, profile.GetValue());
    EXPECT_EQ(rate, profile.GetRate());
    ASSERT_EQ(plan.size(), profile.GetSegments().size());
    profile.Advance(1);  // 2 s of the first segment: it ends exactly now
    EXPECT_EQ(2u, profile.GetSegments().size());

    profile.SetAcceleration(0);
    profile.SetDeceleration(-3);
    EXPECT_EQ(2u, profile.GetSegments().size());
    profile.SetMaxRate(10);  // any max rate clears the plan and keeps the rate
    EXPECT_TRUE(profile.IsIdle());
    EXPECT_EQ(profile.GetValue(), profile.GetTarget());
    EXPECT_NEAR(10, profile.GetRate(), 1e-4f);
}

TEST(MotionProfileTest, SetValueKeepsTheRateForTheNextPlan) {
    CMotionProfile profile = MakeProfile(10, 5, 5);
    profile.SetTarget(-1000);
    AdvanceInSteps(profile, 4);
    profile.SetValue(0);
    EXPECT_TRUE(profile.IsIdle());
    // The direction is +1 again: a target ahead continues at rate 10, without speeding up from 0.
    profile.SetTarget(100);
    ASSERT_EQ(3u, profile.GetSegments().size());
    EXPECT_NEAR(0, profile.GetSegments()[0].duration, 1e-4f);
    EXPECT_NEAR(9, profile.GetSegments()[1].duration, 1e-3f);  // (100 - 10 braking) / 10
}

// A negative max rate was stored as it came and made the rate negative; a max rate of 0 planned
// a constant segment of infinite length. Now both hold the value still and leave the profile idle.
TEST(MotionProfileTest, MaxRateOfZeroOrBelowPlansNothing) {
    for (float maxRate : {0.0f, -4.0f}) {
        SCOPED_TRACE(maxRate);
        CMotionProfile profile = MakeProfile(maxRate, 5, 5);
        EXPECT_EQ(0, profile.GetMaxRate());
        profile.SetTarget(50);
        EXPECT_TRUE(profile.IsIdle());
        profile.Advance(3);
        EXPECT_EQ(0, profile.GetValue());
        EXPECT_EQ(0, profile.GetRate());
        for (const auto& segment : profile.GetSegments()) EXPECT_TRUE(std::isfinite(segment.duration));
    }
}

}  // namespace
