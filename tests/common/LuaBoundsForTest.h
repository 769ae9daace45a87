#pragma once
// Small script bounds for a scope, so a runaway case ends in a fraction of a second: by
// instructions (time out of the way) or by time (instructions out of the way).
#include <cstddef>
#include <cstdint>
#include <limits>

#include "Engine/LuaLimits.h"

namespace pelagor::test {

enum class LuaBudget { kInstructions, kTime };

constexpr size_t kTestLuaMemory = size_t(64) << 20;

struct LuaBoundsForTest {
    explicit LuaBoundsForTest(LuaBudget budget) {
        LuaLimits::Bounds bounds;
        bounds.memoryBytes = kTestLuaMemory;
        bounds.instructions = budget == LuaBudget::kInstructions ? 10'000'000 : std::numeric_limits<uint64_t>::max();
        bounds.milliseconds = budget == LuaBudget::kTime ? 100 : 60'000;
        LuaLimits::SetBoundsForTests(bounds);
    }
    ~LuaBoundsForTest() { LuaLimits::SetBoundsForTests({}); }
    LuaBoundsForTest(const LuaBoundsForTest&) = delete;
    LuaBoundsForTest& operator=(const LuaBoundsForTest&) = delete;
};

}  // namespace pelagor::test
