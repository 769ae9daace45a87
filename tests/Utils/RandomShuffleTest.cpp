#include <gtest/gtest.h>

#include <vector>

#include "Utils/RandomShuffle.h"
#include "platform/CRT.h"

// With the classic generator seeded 1 the draws are 41, 18467, 6334, 26500, 19169, 15724, 11478,
// 29358, ...: element i swaps with element draw % (i + 1), one draw per element after the first.
TEST(RandomShuffleTest, AFixedSeedGivesTheClassicOrder) {
    pelagor_srand(1);
    std::vector<int> values{0, 1, 2, 3, 4, 5, 6, 7};
    RandomShuffle(values.begin(), values.end());
    EXPECT_EQ((std::vector<int>{4, 1, 6, 2, 0, 5, 7, 3}), values);
    EXPECT_EQ(29358, pelagor_rand()) << "seven draws for eight elements";

    pelagor_srand(1);
    std::vector<int> none, one{9};
    RandomShuffle(none.begin(), none.end());
    RandomShuffle(one.begin(), one.end());
    EXPECT_EQ(9, one[0]);
    EXPECT_EQ(41, pelagor_rand()) << "nothing to swap, nothing drawn";
}
