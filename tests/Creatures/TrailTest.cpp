/*
 * Feeds hand-made paths to a CTrail and checks which samples it keeps, what bend it asks for and
 * how its current bend follows that target. The helpers build a trail with one unit between
 * samples and swim it along a path, oldest point first. TargetBend is read straight after the
 * samples go in, while GetBend moves towards that target through calls to Update. The paths are
 * simple enough for sample counts and angles to be worked out by hand.
 */
#include <gtest/gtest.h>

#include <boost/circular_buffer.hpp>

#include <cmath>
#include <vector>

#include "CreaturesTestSupport.h"
#include "Creatures/Trail.h"

namespace {

using pelagor::test::kCreaturePi;

// One sample per unit of path: capacity and length equal.
CTrail MakeTrail(int32_t capacity, uint32_t bones) {
    // The speed limits are set high, so a test about easing has to lower them after this call.
    CTrail trail;
    trail.Reset(capacity);
    trail.SetLength(float(capacity));
    trail.SetBoneCount(bones);
    trail.SetSpeedLimits(100, 1000, 1000);
    return trail;
}

// Along +y up to the origin, then along +x; mirrored, it comes down along -y instead.
std::vector<D3DXVECTOR3> RightAngleTurn(float side) {
    // Yields 11 points one unit apart: six up to and including the corner at the origin, then five
    // beyond it. A trail of capacity 11 holds the whole turn.
    std::vector<D3DXVECTOR3> path;
    for (int i = -5; i <= 0; ++i) path.emplace_back(0, side * float(i), 0);
    for (int i = 1; i <= 5; ++i) path.emplace_back(float(i), 0, 0);
    return path;
}

void Swim(CTrail& trail, const std::vector<D3DXVECTOR3>& path) {
    for (const D3DXVECTOR3& p : path) trail.AddSample(p);
}

TEST(TrailTest, KeepsSamplesAtTheSpacingNewestFirst) {
    CTrail trail = MakeTrail(3, 1);
    // With a spacing of 1, the points at 0.5, the return to 0 and the repeated 1 are all too close
    // to the last kept sample and are dropped. That leaves 2, 1, 0; adding 3 then gives 3, 2, 1.
    for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.5f, 0, 0), D3DXVECTOR3(0, 0, 0),
                                 D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0)})
        trail.AddSample(p);
    ASSERT_EQ(3u, trail.GetSamples().size());
    EXPECT_EQ(2, trail.GetSamples()[0].x);
    EXPECT_EQ(0, trail.GetSamples()[2].x);
    trail.AddSample(D3DXVECTOR3(3, 0, 0));  // full: the oldest goes
    ASSERT_EQ(3u, trail.GetSamples().size());
    EXPECT_EQ(3, trail.GetSamples().front().x);
    EXPECT_EQ(1, trail.GetSamples().back().x);

    // Zero and negative capacities must give a trail that stores nothing, yet still accepts
    // samples and updates.
    for (int32_t capacity : {0, -2}) {
        CTrail none = MakeTrail(capacity, 1);
        none.AddSample(D3DXVECTOR3(0, 0, 0));
        none.AddSample(D3DXVECTOR3(5, 0, 0));
        EXPECT_TRUE(none.GetSamples().empty());
        none.Update(0.1f);
        EXPECT_EQ(0, none.GetBend());
    }
}

TEST(TrailTest, StraightPathsAndShortTrailsAskForNoBend) {
    // The directions have length 1, so steps of 1.5 exceed the spacing and all ten samples are
    // kept.
    for (const D3DXVECTOR3& direction : {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(-0.6f, 0.8f, 0), D3DXVECTOR3(0, 0.6f, -0.8f)}) {
        CTrail trail = MakeTrail(10, 4);
        for (int i = 0; i < 10; ++i) trail.AddSample(direction * (1.5f * float(i)));
        EXPECT_NEAR(0, trail.TargetBend(), 1e-3f);
    }
    // Only the last four points of the turn fit, x = 2 to 5, so the corner has already left the
    // trail.
    CTrail four = MakeTrail(4, 4);
    Swim(four, RightAngleTurn(1));
    EXPECT_EQ(4u, four.GetSamples().size());
    EXPECT_EQ(0, four.TargetBend());
    // The bend is shared out over the bones, so a count of zero needs an answer of its own.
    CTrail noBones = MakeTrail(11, 0);
    Swim(noBones, RightAngleTurn(1));
    EXPECT_EQ(0, noBones.TargetBend());
}

TEST(TrailTest, RightAngleTurnSpreadsOverBonesSignedBySide) {
    // For six bones, 180 degrees / 6 gives 30 degrees each. For one bone the full 180 would be
    // asked for, and the limit cuts it to 90.
    struct Case {
        uint32_t bones;
        float side;
        float expected;
    };
    // 2 x 90 degrees / bones, at most the max bend (pi/2); the mirrored path bends the other way.
    for (const Case& c : {Case{6, 1, kCreaturePi / 6}, Case{6, -1, -kCreaturePi / 6}, Case{1, 1, kCreaturePi / 2},
                          Case{1, -1, -kCreaturePi / 2}}) {
        SCOPED_TRACE(testing::Message() << c.bones << " bones, side " << c.side);
        CTrail trail = MakeTrail(11, c.bones);
        Swim(trail, RightAngleTurn(c.side));
        ASSERT_EQ(11u, trail.GetSamples().size());
        EXPECT_NEAR(c.expected, trail.TargetBend(), 1e-5f);
    }
    // Without the lower limit this path would ask for pi/2, as in the one-bone case above.
    CTrail capped = MakeTrail(11, 1);
    capped.SetMaxBend(0.25f);
    Swim(capped, RightAngleTurn(1));
    EXPECT_NEAR(0.25f, capped.TargetBend(), 1e-6f);
}

TEST(TrailTest, BendEasesWithinTheLimitsAndBackToZero) {
    CTrail trail = MakeTrail(11, 6);
    trail.SetSpeedLimits(1, 50, 50);  // at most 1 radian a second
    Swim(trail, RightAngleTurn(1));
    float last = 0;
    // One frame may turn the bend by 1 x 0.01 = 0.01 radian. The target of about 0.524 therefore
    // takes at least 53 frames, which fits in the 100 run here.
    for (int frame = 0; frame < 100; ++frame) {
        trail.Update(0.01f);
        EXPECT_LE(std::fabs(trail.GetBend() - last), 0.01f + 1e-6f);
        last = trail.GetBend();
    }
    EXPECT_NEAR(kCreaturePi / 6, trail.GetBend(), 0.02f);
    trail.Reset(11);  // too few samples: the target is 0, and the bend eases back
    for (int frame = 0; frame < 100; ++frame) trail.Update(0.01f);
    EXPECT_NEAR(0, trail.GetBend(), 0.02f);
}

}  // namespace
