#pragma once
// Screenshots read back with libjpeg directly, not through the platform that wrote them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Direct3D9.h"

namespace pelagor::test {

struct DecodedJpeg {
    int width = 0, height = 0;  // 0 when the file is missing or not a JPEG
    std::vector<uint8_t> rgb;
    D3DCOLOR At(int x, int y) const;
};

DecodedJpeg ReadJpeg(const std::string& posixPath);

// True when every channel of a is within tolerance of b's (alpha aside).
bool NearColor(D3DCOLOR a, D3DCOLOR b, int tolerance);

}  // namespace pelagor::test
