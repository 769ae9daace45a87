#pragma once
// The engine's table square root: the result's exponent is half the argument's and its 23
// mantissa bits come from a 65536-entry table indexed by the argument's lowest exponent bit
// and its 15 highest mantissa bits. Built once, on first use; meant for distances, where
// about 15 bits of precision are enough.
#include <cstdint>
#include <vector>

class CSqrtTable {
public:
    CSqrtTable();
    // 0 for 0; the argument must not be negative.
    float Sqrt(float x) const;

private:
    // Upper half: square roots of [1, 2); lower half: of [2, 4).
    std::vector<uint32_t> m_mantissas;
};

const CSqrtTable& GetSqrtTable();
inline float TableSqrt(float x) { return GetSqrtTable().Sqrt(x); }
