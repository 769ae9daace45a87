/*
 * Checks that TruncateToUnsigned drops the fraction of a float and holds the result between 0 and
 * a limit, with NaN giving 0.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Utils/TruncateToUnsigned.h"

TEST(TruncateToUnsignedTest, TruncatesTowardZeroAndClampsEveryFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        uint32_t limit, expected;
    };
    // 4294967296 is one past UINT32_MAX, where a plain cast would be undefined; 513.7 is held to
    // its limit, 512.
    const Case cases[] = {
        {64.9f, UINT32_MAX, 64},       {0.99f, UINT32_MAX, 0},     {-0.5f, UINT32_MAX, 0},
        {-1e30f, UINT32_MAX, 0},       {1e30f, UINT32_MAX, UINT32_MAX}, {4294967296.0f, UINT32_MAX, UINT32_MAX},
        {inf, UINT32_MAX, UINT32_MAX}, {-inf, UINT32_MAX, 0},      {std::nanf(""), UINT32_MAX, 0},
        {513.7f, 512, 512},            {511.99f, 512, 511},        {16777216.0f, UINT32_MAX, 16777216},
    };
    for (const Case& c : cases) EXPECT_EQ(TruncateToUnsigned(c.value, c.limit), c.expected) << c.value;
}
