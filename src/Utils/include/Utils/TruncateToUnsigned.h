#pragma once
// A tuning value (a float that may be negative, huge or not a number) as an unsigned count or
// index: truncated toward zero and clamped into 0..limit, so the conversion is always defined.
#include <cmath>
#include <cstdint>

inline uint32_t TruncateToUnsigned(float value, uint32_t limit = UINT32_MAX) {
    if (std::isnan(value) || value <= 0.0f) return 0;
    // Compared in double: every uint32_t is exact there, and the float's value is kept.
    const double truncated = std::trunc(double(value));
    return truncated >= double(limit) ? limit : uint32_t(truncated);
}
