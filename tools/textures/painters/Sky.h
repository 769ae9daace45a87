#pragma once
// What the water's cube maps share: the sun's place. Cube directions have y up.
#include <cmath>

#include "Picture.h"

namespace textures::sky {

// High in the sky, a little off the zenith, so a diver looking up at an angle meets its glint.
inline Direction Sun() {
    const float x = 0.0f, y = 0.82f, z = 0.57f;
    const float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length};
}

inline float CosToSun(const Direction& d) {
    const Direction s = Sun();
    return d.x * s.x + d.y * s.y + d.z * s.z;
}

}  // namespace textures::sky
