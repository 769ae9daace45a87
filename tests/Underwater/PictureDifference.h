#pragma once
// How much two pictures of the same scene differ: pixels with a colour channel apart by more
// than a few steps (rasteriser noise stays below).
#include <cstdlib>

#include "common/GoldenPicture.h"

namespace pelagor::test {

inline size_t DifferingPixels(const Picture& a, const Picture& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(int((a.argb[i] >> shift) & 0xff) - int((b.argb[i] >> shift) & 0xff)) > 12) {
                ++n;
                break;
            }
    return n;
}

}  // namespace pelagor::test
