#include "WaterTransform.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

CWaterTransform::CWaterTransform(int32_t n) : m_n(n) {
    if (!AcceptsSize(n, &m_m)) {
        m_m = 0;
        return;
    }
    m_reversed.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        int32_t r = 0;
        for (int32_t bit = 0; bit < m_m; ++bit) r |= ((i >> bit) & 1) << (m_m - 1 - bit);
        m_reversed[size_t(i)] = r;
    }
    // e^(2 pi i k / length) of every twisted leg, split into real and imaginary parts.
    const auto factors = [this](size_t length, size_t span, std::initializer_list<size_t> exponents) {
        for (size_t e : exponents)
            for (int part = 0; part < 2; ++part)
                for (size_t j = 0; j < span; ++j) {
                    const double angle = 2.0 * M_PI * double(e * j) / double(length);
                    m_twiddles.push_back(part == 0 ? std::cos(angle) : std::sin(angle));
                }
    };
    size_t length = size_t(n);
    if (m_m % 2) {
        m_passes.push_back({2, length / 2, m_twiddles.size()});
        factors(length, length / 2, {1});
        length /= 2;
    }
    for (; length > 4; length /= 4) {
        m_passes.push_back({4, length / 4, m_twiddles.size()});
        // Legs 1, 2 and 3 take the factors of exponents 2j, j and 3j.
        factors(length, length / 4, {2, 1, 3});
    }
}

bool CWaterTransform::AcceptsSize(int32_t n, int32_t* m) {
    if (n <= 1) return false;
    int32_t log = 2;
    int64_t p = 4;
    while (2 * p <= n) {
        ++log;
        p *= 2;
    }
    if (p != n) return false;
    if (m) *m = log;
    return true;
}

namespace {

// The radix-4 butterfly of legs x0..x3, `count` values each, in place:
//   t0 = x0 + x2, t1 = x0 - x2, t2 = x1 + x3, t3 = i (x1 - x3);
//   x0 = t0 + t2, x1 = (t0 - t2) w2j, x2 = (t1 + t3) wj, x3 = (t1 - t3) w3j.
// The factors (real parts, then imaginary parts, `stride` apart, for legs 1, 2, 3) are one for
// the whole run (Step 0) or a table along it (Step 1); none when all are 1.
template <int Step, bool Twisted>
[[gnu::always_inline]] inline void WaterRadix4(double* __restrict r0, double* __restrict i0, double* __restrict r1,
                                               double* __restrict i1, double* __restrict r2, double* __restrict i2,
                                               double* __restrict r3, double* __restrict i3,
                                               const double* __restrict w, size_t stride, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const double t0r = r0[k] + r2[k], t0i = i0[k] + i2[k];
        const double t1r = r0[k] - r2[k], t1i = i0[k] - i2[k];
        const double t2r = r1[k] + r3[k], t2i = i1[k] + i3[k];
        const double t3r = i3[k] - i1[k], t3i = r1[k] - r3[k];
        r0[k] = t0r + t2r;
        i0[k] = t0i + t2i;
        const double ar = t0r - t2r, ai = t0i - t2i;
        const double br = t1r + t3r, bi = t1i + t3i;
        const double cr = t1r - t3r, ci = t1i - t3i;
        if constexpr (Twisted) {
            const size_t at = size_t(Step) * k;
            const double ur = w[at], ui = w[stride + at];
            const double vr = w[2 * stride + at], vi = w[3 * stride + at];
            const double sr = w[4 * stride + at], si = w[5 * stride + at];
            r1[k] = ar * ur - ai * ui;
            i1[k] = ar * ui + ai * ur;
            r2[k] = br * vr - bi * vi;
            i2[k] = br * vi + bi * vr;
            r3[k] = cr * sr - ci * si;
            i3[k] = cr * si + ci * sr;
        } else {
            r1[k] = ar;
            i1[k] = ai;
            r2[k] = br;
            i2[k] = bi;
            r3[k] = cr;
            i3[k] = ci;
        }
    }
}

// The radix-2 butterfly: x0 = x0 + x1, x1 = (x0 - x1) wj.
template <int Step>
[[gnu::always_inline]] inline void WaterRadix2(double* __restrict r0, double* __restrict i0, double* __restrict r1,
                                               double* __restrict i1, const double* __restrict w, size_t stride,
                                               size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const double ar = r0[k] - r1[k], ai = i0[k] - i1[k];
        r0[k] = r0[k] + r1[k];
        i0[k] = i0[k] + i1[k];
        const size_t at = size_t(Step) * k;
        const double ur = w[at], ui = w[stride + at];
        r1[k] = ar * ur - ai * ui;
        i1[k] = ar * ui + ai * ur;
    }
}

// Whole rows: one factor per leg, or none (w null).
__attribute__((target_clones("avx2", "default"))) void WaterRadix4Rows(
    double* __restrict r0, double* __restrict i0, double* __restrict r1, double* __restrict i1, double* __restrict r2,
    double* __restrict i2, double* __restrict r3, double* __restrict i3, const double* w, size_t stride, size_t count) {
    if (w) WaterRadix4<0, true>(r0, i0, r1, i1, r2, i2, r3, i3, w, stride, count);
    else WaterRadix4<0, false>(r0, i0, r1, i1, r2, i2, r3, i3, w, stride, count);
}

__attribute__((target_clones("avx2", "default"))) void WaterRadix2Rows(double* __restrict r0, double* __restrict i0,
                                                                          double* __restrict r1, double* __restrict i1,
                                                                          const double* w, size_t stride, size_t count) {
    WaterRadix2<0>(r0, i0, r1, i1, w, stride, count);
}

// The passes of the second axis on `rows` rows of n values: butterflies within each row, the
// factors stepping along each run.
__attribute__((target_clones("avx2", "default"))) void WaterRowRuns(double* re, double* im, size_t n, size_t rows,
                                                                       int32_t radix, size_t span, const double* w) {
    const size_t length = span * size_t(radix);
    for (size_t b = 0; b < n * rows; b += length) {
        double* r = re + b;
        double* i = im + b;
        if (radix == 2) WaterRadix2<1>(r, i, r + span, i + span, w, span, span);
        else if (span == 4) WaterRadix4<1, true>(r, i, r + 4, i + 4, r + 8, i + 8, r + 12, i + 12, w, 4, 4);
        else WaterRadix4<1, true>(r, i, r + span, i + span, r + 2 * span, i + 2 * span, r + 3 * span, i + 3 * span, w, span, span);
    }
}

}  // namespace

// Rows this many values at a time (16 KB of both parts) go through every pass whose blocks fit in
// them while they stay in the nearest cache.
constexpr size_t kWaterTransformBlock = 1024;

void CWaterTransform::TransformColumns(const Complex* data) {
    const size_t n = size_t(m_n);
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c) {
            m_re[r * n + c] = data[r * n + c].re;
            m_im[r * n + c] = data[r * n + c].im;
        }
    double* re = m_re.data();
    double* im = m_im.data();
    const auto row = [n](double* p, size_t r) { return p + r * n; };
    // The pass over rows `from` to `to` (whole blocks of the pass).
    const auto run = [&](const Pass& pass, size_t from, size_t to) {
        const size_t q = pass.span, length = q * size_t(pass.radix);
        for (size_t b = from; b < to; b += length)
            for (size_t j = 0; j < q; ++j) {
                const size_t a = b + j;
                const double* w = j ? m_twiddles.data() + pass.twiddles + j : nullptr;
                if (pass.radix == 2)
                    WaterRadix2Rows(row(re, a), row(im, a), row(re, a + q), row(im, a + q),
                                    m_twiddles.data() + pass.twiddles + j, q, n);
                else
                    WaterRadix4Rows(row(re, a), row(im, a), row(re, a + q), row(im, a + q), row(re, a + 2 * q),
                                    row(im, a + 2 * q), row(re, a + 3 * q), row(im, a + 3 * q), w, q, n);
            }
    };
    const size_t block = std::min(n, std::max<size_t>(4, kWaterTransformBlock / n));
    auto pass = m_passes.begin();
    for (; pass != m_passes.end() && pass->span * size_t(pass->radix) > block; ++pass) run(*pass, 0, n);
    for (size_t b0 = 0; b0 < n; b0 += block) {
        for (auto rest = pass; rest != m_passes.end(); ++rest) run(*rest, b0, b0 + block);
        // The last pass: span 1, no factors.
        for (size_t a = b0; a < b0 + block; a += 4)
            WaterRadix4Rows(row(re, a), row(im, a), row(re, a + 1), row(im, a + 1), row(re, a + 2), row(im, a + 2),
                            row(re, a + 3), row(im, a + 3), nullptr, 1, n);
    }
}

// A few rows at a time, so they stay in the nearest cache through every pass.
constexpr size_t kWaterTransformRowGroup = 8;

void CWaterTransform::TransformRows(Complex* data) {
    const size_t n = size_t(m_n), group = std::min(n, kWaterTransformRowGroup);
    for (size_t p0 = 0; p0 < n; p0 += group) {
        double* re = m_re.data() + p0 * n;
        double* im = m_im.data() + p0 * n;
        for (const Pass& pass : m_passes)
            WaterRowRuns(re, im, n, group, pass.radix, pass.span, m_twiddles.data() + pass.twiddles);
        // The last pass, on the way back into natural order: rows and columns both bit-reversed.
        for (size_t p = 0; p < group; ++p) {
            const double* r = re + p * n;
            const double* i = im + p * n;
            Complex* out = data + size_t(m_reversed[p0 + p]) * n;
            for (size_t b = 0; b < n; b += 4) {
                const double t0r = r[b] + r[b + 2], t0i = i[b] + i[b + 2];
                const double t1r = r[b] - r[b + 2], t1i = i[b] - i[b + 2];
                const double t2r = r[b + 1] + r[b + 3], t2i = i[b + 1] + i[b + 3];
                const double t3r = i[b + 3] - i[b + 1], t3i = r[b + 1] - r[b + 3];
                // b + k lands on reversed(b) + (k reversed in two bits) n / 4.
                Complex* to = out + m_reversed[b];
                to[0] = {t0r + t2r, t0i + t2i};
                to[n / 2] = {t0r - t2r, t0i - t2i};
                to[n / 4] = {t1r + t3r, t1i + t3i};
                to[3 * n / 4] = {t1r - t3r, t1i - t3i};
            }
        }
    }
}

bool CWaterTransform::FFT2D(Complex* data) {
    if (!Accepts()) return false;
    const size_t count = size_t(m_n) * size_t(m_n);
    m_re.resize(count);
    m_im.resize(count);
    TransformColumns(data);
    TransformRows(data);
    return true;
}
