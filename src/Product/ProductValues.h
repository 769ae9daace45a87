#pragma once
// Tuning floats turned into integers the way the product reads them.
#include <algorithm>
#include <cmath>
#include <cstdint>

// Truncated toward zero like a C cast, but defined for any float (NaN gives 0, the rest clamps).
inline int64_t TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    const double limit = 9.0e18;
    return int64_t(std::trunc(std::clamp(double(value), -limit, limit)));
}

// The same, kept inside the range of a 32-bit integer.
inline int TruncateToInt32(float value) {
    return int(std::clamp<int64_t>(TruncateToInt(value), INT32_MIN, INT32_MAX));
}
