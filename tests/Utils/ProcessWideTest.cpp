/*
 * Checks that a process-wide object is built by its first Get, not by Peek, and that a reset
 * destroys it so the next Get builds anew; constructors and destructors log to one shared list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utils/ProcessWide.h"
#include "Utils/ProcessWideTesting.h"

namespace {

std::vector<std::string> g_events;

struct First {
    First() { g_events.push_back("first+"); }
    ~First() { g_events.push_back("first-"); }
    int value = 1;
};
struct Second {
    // Get comes before the push, so "first+" is logged ahead of "second+".
    Second() { ProcessWide<First>::Get(); g_events.push_back("second+"); }
    ~Second() { g_events.push_back("second-"); }
};

TEST(ProcessWideTest, CreatedOnFirstUseAndResetByTests) {
    g_events.clear();
    EXPECT_EQ(ProcessWide<First>::Peek(), nullptr);
    ProcessWide<Second>::Get();
    EXPECT_EQ((std::vector<std::string>{"first+", "second+"}), g_events);
    EXPECT_EQ(&ProcessWide<First>::Get(), ProcessWide<First>::Peek());
    ProcessWide<First>::Get().value = 7;

    ResetProcessWide<Second>();
    ResetProcessWide<First>();
    EXPECT_EQ((std::vector<std::string>{"first+", "second+", "second-", "first-"}), g_events);
    EXPECT_EQ(ProcessWide<First>::Peek(), nullptr);
    EXPECT_EQ(ProcessWide<First>::Get().value, 1);  // a fresh one
    // The Get above built First again; without this reset, a repeated run would fail its opening
    // Peek check.
    ResetProcessWide<First>();
}

}  // namespace
