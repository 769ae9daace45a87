#pragma once
// The water's inverse transform: positive exponent, no normalisation, radix 4 (one radix-2 pass
// when log2 n is odd) by decimation in frequency. Only powers of two from 4 up are transformed.
#include <cstddef>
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
    // One pass: blocks of `radix` x `span` values, butterflies `span` apart. Its factors are at
    // `twiddles`: for each of the radix - 1 twisted legs the real parts of the span, then the
    // imaginary parts.
    struct Pass {
        int32_t radix;
        size_t span;
        size_t twiddles;
    };
    // The first axis: whole rows combined, every column at once, from `data` into the scratch.
    void TransformColumns(const Complex* data);
    // The second axis, row by row, into `data` in natural order.
    void TransformRows(Complex* data);

    int32_t m_n;
    int32_t m_m = 0;
    // Every pass but the last (radix 4, span 1, no factors), which goes with the write back.
    std::vector<Pass> m_passes;
    std::vector<double> m_twiddles;
    // Each index's place in bit-reversed order: where decimation in frequency leaves it.
    std::vector<int32_t> m_reversed;
    // The data with real and imaginary parts apart; rows in bit-reversed order after the first axis.
    std::vector<double> m_re, m_im;
};
