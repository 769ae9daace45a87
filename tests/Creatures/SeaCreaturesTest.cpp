// The sea's creatures' counts and steps: the sharks' sub-steps out of a frame's time and the
// escorts' count from the tuning.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "Creatures/SeaCreatures.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace pelagor::test {
namespace {

// The frame's time in sharks' steps, in single precision.
TEST(SharkSubStepsTest, FramesBecomeStepsOfAHundredthWithTheRemainderLast) {
    struct Case {
        float dt;
        std::vector<float> steps;
    } cases[] = {
        {0.035f, {0.01f, 0.01f, 0.015f}},
        {0.5f, {0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.010000007f}},
        {0.008f, {0.008f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        float accumulator = 0;
        std::vector<float> steps;
        std::vector<bool> first;
        SharkSubSteps(accumulator, c.dt, [&](float step, bool isFirst) {
            steps.push_back(step);
            first.push_back(isFirst);
        });
        ASSERT_EQ(steps.size(), c.steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_NEAR(steps[i], c.steps[i], 2e-9f) << i;
            EXPECT_EQ(first[i], i == 0) << i;
        }
        EXPECT_NEAR(accumulator, 0.0f, 1e-8f);
    }
    // A short frame leaves the accumulator alone; a frame just over a step keeps its rest.
    float accumulator = 0.004f;
    int calls = 0;
    SharkSubSteps(accumulator, 0.008f, [&](float, bool) { ++calls; });
    EXPECT_EQ(accumulator, 0.004f);
    SharkSubSteps(accumulator, 0.0105f, [&](float, bool) { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_NEAR(accumulator, 0.0f, 1e-8f);
}

// The escorts' count: below 1 or missing counts as 1, else truncated; the five keys are made.
TEST(EscortCountTest, BelowOneCountsAsOneOtherwiseTruncated) {
    struct Case {
        const char* name;
        float value;
        int quality;
        unsigned count;
    } cases[] = {{"0.5", 0.5f, 4, 1},           {"2.9", 2.9f, 4, 2},           {"quality 5", 3, 5, 1},
                 {"3 at quality 0", 3, 0, 3},    {"quality -1", 3, -1, 1},      {"largest quality", 3, INT_MAX, 1},
                 {"smallest quality", 3, INT_MIN, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TuningControl tuning;
        const char* format = "PilotFish.InitParameters.NumPerShark_%d";
        *tuning.GetValuePtr(FormatString(format, std::clamp(c.quality, -1, 4) + 1)) = c.value;
        EXPECT_EQ(EscortCount(tuning, format, {2, 3, 4, 5, 6}, c.quality), c.count);
        EXPECT_TRUE(tuning.Exists("PilotFish.InitParameters.NumPerShark_1"));
        if (c.quality == 5) {
            EXPECT_EQ(*tuning.GetValuePtr("PilotFish.InitParameters.NumPerShark_6"), 0.0f);
        }
    }
    TuningControl shipped;
    for (int q = 1; q <= 5; ++q)
        *shipped.GetValuePtr(FormatString("SharkFish.Sharksucker01.Graphics.Num_%d", q)) = q == 1 ? 4.0f : 5.0f;
    EXPECT_EQ(EscortCount(shipped, "SharkFish.Sharksucker01.Graphics.Num_%d", {4, 5, 6, 8, 10}, 0), 4u);
    EXPECT_EQ(EscortCount(shipped, "SharkFish.Sharksucker01.Graphics.Num_%d", {4, 5, 6, 8, 10}, 3), 5u);
}

}  // namespace
}  // namespace pelagor::test
