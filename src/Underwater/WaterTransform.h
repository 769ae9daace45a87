#pragma once
// The water's inverse transform: radix 2 in place, twiddle factors from the half-angle recurrence,
// positive exponent, no normalisation. Only powers of two from 4 up are transformed.
#include <cstdint>
#include <vector>

#include "Underwater/FFTWater.h"

class CWaterTransform {
public:
    using Complex = CFFTWater::Complex;

    explicit CWaterTransform(int32_t n);
    // True, with log2 n in `m`, when n is transformed.
    static bool AcceptsSize(int32_t n, int32_t* m = nullptr);
    bool Accepts() const { return m_m != 0; }

    // The n x n values (row-major) along both axes; false, and the data untouched, for a size
    // that is not transformed. Not reentrant: the scratch is the transform's own.
    bool FFT2D(Complex* data);

private:
    // Transforms every column of an n x n block of split real and imaginary parts, its rows
    // already in bit-reversed order.
    void FFTColumns(double* re, double* im) const;
    void TransposeReversed(const double* from, double* to) const;

    int32_t m_n;
    int32_t m_m = 0;
    // Each row's place in bit-reversed order.
    std::vector<int32_t> m_reversed;
    // The factor (u1, u2) of every butterfly group: stage with half-length l1, group j at l1 - 1 + j.
    // Stored as the recurrence makes them, so a table lookup gives the same bits.
    std::vector<double> m_u1, m_u2;
    // The data with real and imaginary parts apart.
    std::vector<double> m_re, m_im;
    // The same after the first axis, rows and columns exchanged.
    std::vector<double> m_turnedRe, m_turnedIm;
};
