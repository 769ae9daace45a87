#pragma once
// Lane-by-lane checks of a vertex program's outputs on the CPU evaluator.
#include <gtest/gtest.h>

#include "platform/D3DX9.h"
#include "platform/ShaderEvaluator.h"

namespace pelagor::test {

inline void ExpectLanes(const platform::VertexShaderEvaluator::Vector& got, const D3DXVECTOR4& want, float tolerance) {
    EXPECT_NEAR(got[0], want.x, tolerance);
    EXPECT_NEAR(got[1], want.y, tolerance);
    EXPECT_NEAR(got[2], want.z, tolerance);
    EXPECT_NEAR(got[3], want.w, tolerance);
}

}  // namespace pelagor::test
