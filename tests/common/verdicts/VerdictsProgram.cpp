// Suites whose every outcome CTest must report truly (cmake/CheckTestVerdicts.cmake): never
// registered with the other suites, since most of them fail on purpose.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

TEST(Passes, Passes) { SUCCEED(); }

TEST(Fails, Fails) { FAIL() << "fails on purpose"; }

TEST(Skips, Skips) { GTEST_SKIP() << "skips on purpose"; }

TEST(SkipsAndFails, Skips) { GTEST_SKIP() << "skips on purpose"; }
TEST(SkipsAndFails, Fails) { FAIL() << "fails on purpose"; }

TEST(SkipsAndCrashes, Skips) { GTEST_SKIP() << "skips on purpose"; }
TEST(SkipsAndCrashes, Crashes) { std::abort(); }

TEST(SkipsAndHangs, Skips) { GTEST_SKIP() << "skips on purpose"; }
TEST(SkipsAndHangs, Hangs) { std::this_thread::sleep_for(std::chrono::minutes(2)); }
