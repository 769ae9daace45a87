#include "WaterTransform.h"

#include <algorithm>
#include <cmath>
#include <utility>

CWaterTransform::CWaterTransform(int32_t n) : m_n(n) {
    if (!AcceptsSize(n, &m_m)) {
        m_m = 0;
        return;
    }
    m_reversed.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) m_reversed[size_t(i)] = i;
    for (int32_t i = 0, j = 0; i < n - 1; ++i) {
        if (i < j) std::swap(m_reversed[size_t(i)], m_reversed[size_t(j)]);
        int32_t k = n / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    m_u1.resize(size_t(n - 1));
    m_u2.resize(size_t(n - 1));
    double c1 = -1.0, c2 = 0.0;
    for (int32_t l1 = 1; l1 < n; l1 *= 2) {
        double u1 = 1.0, u2 = 0.0;
        for (int32_t j = 0; j < l1; ++j) {
            m_u1[size_t(l1 - 1 + j)] = u1;
            m_u2[size_t(l1 - 1 + j)] = u2;
            const double z = u1 * c1 - u2 * c2;
            u2 = u2 * c1 + u1 * c2;
            u1 = z;
        }
        c2 = std::sqrt((1.0 - c1) / 2.0);
        c1 = std::sqrt((1.0 + c1) / 2.0);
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

// Butterflies of `count` value pairs (a, b): t = u b; b = a - t; a = a + t, one factor for all.
// Wider vectors where the processor has them: the same operations, without contraction, so the
// same bits.
__attribute__((target_clones("avx2", "default"))) void Butterflies(double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
                 double u1, double u2, size_t count) {
    for (size_t c = 0; c < count; ++c) {
        const double t1 = u1 * br[c] - u2 * bi[c];
        const double t2 = u1 * bi[c] + u2 * br[c];
        br[c] = ar[c] - t1;
        bi[c] = ai[c] - t2;
        ar[c] = ar[c] + t1;
        ai[c] = ai[c] + t2;
    }
}

// Two stages at once on four rows (a, b, c, d: b = a + l1, c = a + 2 l1, d = a + 3 l1): the
// butterflies (a, b) and (c, d) with factor (u1, u2), then (a, c) with (v1, v2) and (b, d) with
// (w1, w2). The same operations in the same order as stage by stage, in one pass over the rows.
__attribute__((target_clones("avx2", "default"))) void ButterflyPairs(
    double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi, double* __restrict cr,
    double* __restrict ci, double* __restrict dr, double* __restrict di, double u1, double u2, double v1, double v2,
    double w1, double w2, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        double t1 = u1 * br[k] - u2 * bi[k];
        double t2 = u1 * bi[k] + u2 * br[k];
        const double b1 = ar[k] - t1, b2 = ai[k] - t2;
        const double a1 = ar[k] + t1, a2 = ai[k] + t2;
        t1 = u1 * dr[k] - u2 * di[k];
        t2 = u1 * di[k] + u2 * dr[k];
        const double d1 = cr[k] - t1, d2 = ci[k] - t2;
        const double c1 = cr[k] + t1, c2 = ci[k] + t2;
        t1 = v1 * c1 - v2 * c2;
        t2 = v1 * c2 + v2 * c1;
        cr[k] = a1 - t1;
        ci[k] = a2 - t2;
        ar[k] = a1 + t1;
        ai[k] = a2 + t2;
        t1 = w1 * d1 - w2 * d2;
        t2 = w1 * d2 + w2 * d1;
        dr[k] = b1 - t1;
        di[k] = b2 - t2;
        br[k] = b1 + t1;
        bi[k] = b2 + t2;
    }
}

}  // namespace

// Every column at once, row pair by row pair: the same butterflies as one column at a time, on
// contiguous runs of doubles.
void CWaterTransform::FFTColumns(double* re, double* im) const {
    const size_t n = size_t(m_n);
    size_t l1 = 1;
    // An odd number of stages: the first alone, the rest in pairs.
    if (m_m % 2) {
        for (size_t i = 0; i < n; i += 2) Butterflies(re + i * n, im + i * n, re + (i + 1) * n, im + (i + 1) * n, m_u1[0], m_u2[0], n);
        l1 = 2;
    }
    for (; l1 < n; l1 *= 4)
        for (size_t j = 0; j < l1; ++j) {
            const size_t u = l1 - 1 + j, v = 2 * l1 - 1 + j, w = v + l1;
            for (size_t a = j; a < n; a += 4 * l1) {
                const size_t b = a + l1, c = a + 2 * l1, d = a + 3 * l1;
                ButterflyPairs(re + a * n, im + a * n, re + b * n, im + b * n, re + c * n, im + c * n, re + d * n,
                               im + d * n, m_u1[u], m_u2[u], m_u1[v], m_u2[v], m_u1[w], m_u2[w], n);
            }
        }
}

// Tile by tile, so a large block is not walked down its columns.
constexpr size_t kWaterTransformTile = 16;

// The rows of `from` become the columns of `to`, column c landing on row `reversed[c]`: the second
// axis then runs over contiguous runs too, already in the order its butterflies take.
void CWaterTransform::TransposeReversed(const double* from, double* to) const {
    const size_t n = size_t(m_n), tile = std::min(kWaterTransformTile, n);
    for (size_t r0 = 0; r0 < n; r0 += tile)
        for (size_t c0 = 0; c0 < n; c0 += tile)
            for (size_t c = c0; c < c0 + tile; ++c) {
                double* row = to + size_t(m_reversed[c]) * n;
                for (size_t r = r0; r < r0 + tile; ++r) row[r] = from[r * n + c];
            }
}

bool CWaterTransform::FFT2D(Complex* data) {
    if (!Accepts()) return false;
    const size_t n = size_t(m_n), count = n * n;
    m_re.resize(count);
    m_im.resize(count);
    m_turnedRe.resize(count);
    m_turnedIm.resize(count);
    for (size_t r = 0; r < n; ++r) {
        const size_t to = size_t(m_reversed[r]) * n;
        for (size_t c = 0; c < n; ++c) {
            m_re[to + c] = data[r * n + c].re;
            m_im[to + c] = data[r * n + c].im;
        }
    }
    FFTColumns(m_re.data(), m_im.data());
    TransposeReversed(m_re.data(), m_turnedRe.data());
    TransposeReversed(m_im.data(), m_turnedIm.data());
    FFTColumns(m_turnedRe.data(), m_turnedIm.data());
    const size_t tile = std::min(kWaterTransformTile, n);
    for (size_t r0 = 0; r0 < n; r0 += tile)
        for (size_t c0 = 0; c0 < n; c0 += tile)
            for (size_t r = r0; r < r0 + tile; ++r)
                for (size_t c = c0; c < c0 + tile; ++c)
                    data[r * n + c] = {m_turnedRe[c * n + r], m_turnedIm[c * n + r]};
    return true;
}
