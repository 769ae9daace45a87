#pragma once
// Checks on painted pictures shared by the texture tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "TextureDevice.h"

namespace pelagor::test {

// A seam shows as a step across the right (bottom) edge larger than any step between two
// neighbouring columns (rows) inside the picture. Sharp detail, such as light filaments, may
// happen to make the edge's step the largest by a hair: `slack` allows that much more.
inline ::testing::AssertionResult Tiles(const std::vector<uint32_t>& texels, int size, float slack = 1.0f) {
    const auto step = [&](int x0, int y0, int x1, int y1) {
        const uint32_t a = texels[size_t(y0 * size + x0)], b = texels[size_t(y1 * size + x1)];
        return std::fabs(Red(a) - Red(b)) + std::fabs(Green(a) - Green(b)) + std::fabs(Blue(a) - Blue(b));
    };
    for (bool columns : {true, false}) {
        float edge = 0, largest = 0;
        for (int line = 0; line < size; ++line) {
            float sum = 0;
            for (int i = 0; i < size; ++i)
                sum += columns ? step(line, i, (line + 1) % size, i) : step(i, line, i, (line + 1) % size);
            if (line == size - 1) edge = sum;
            else largest = std::max(largest, sum);
        }
        if (edge > slack * largest) return ::testing::AssertionFailure() << (columns ? "columns" : "rows") << " jump by " << edge
                                                                 << " across the edge, at most " << largest << " inside";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace pelagor::test
