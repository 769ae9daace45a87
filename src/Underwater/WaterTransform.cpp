#include "WaterTransform.h"

#include <cmath>

CWaterTransform::CWaterTransform(int32_t n) : m_n(n) {
    if (!AcceptsSize(n, &m_m)) {
        m_m = 0;
        return;
    }
    for (int32_t i = 0, j = 0; i < n - 1; ++i) {
        if (i < j) m_swaps.emplace_back(i, j);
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

// Butterflies of `count` value pairs (a, b): t = u b; b = a - t; a = a + t. One factor for all, or
// one factor per pair. Wider vectors where the processor has them: the same operations, without
// contraction, so the same bits.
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

__attribute__((target_clones("avx2", "default"))) void Butterflies(double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
                 const double* __restrict u1, const double* __restrict u2, size_t count) {
    for (size_t c = 0; c < count; ++c) {
        const double t1 = u1[c] * br[c] - u2[c] * bi[c];
        const double t2 = u1[c] * bi[c] + u2[c] * br[c];
        br[c] = ar[c] - t1;
        bi[c] = ai[c] - t2;
        ar[c] = ar[c] + t1;
        ai[c] = ai[c] + t2;
    }
}

}  // namespace

// Every column at once, row pair by row pair: the same butterflies as one column at a time, on
// contiguous runs of doubles.
void CWaterTransform::FFTColumns(double* re, double* im) const {
    const size_t n = size_t(m_n);
    for (const auto& [i, j] : m_swaps)
        for (size_t c = 0; c < n; ++c) {
            std::swap(re[size_t(i) * n + c], re[size_t(j) * n + c]);
            std::swap(im[size_t(i) * n + c], im[size_t(j) * n + c]);
        }
    for (size_t l1 = 1; l1 < n; l1 *= 2)
        for (size_t j = 0; j < l1; ++j)
            for (size_t i = j; i < n; i += 2 * l1)
                Butterflies(re + i * n, im + i * n, re + (i + l1) * n, im + (i + l1) * n, m_u1[l1 - 1 + j],
                            m_u2[l1 - 1 + j], n);
}

// Group by group within each block, so the inner loop runs over neighbouring values and factors.
void CWaterTransform::FFT(double* re, double* im) const {
    const size_t n = size_t(m_n);
    for (const auto& [i, j] : m_swaps) {
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
    }
    for (size_t l1 = 1; l1 < n; l1 *= 2) {
        if (l1 >= 4) {
            for (size_t block = 0; block < n; block += 2 * l1)
                Butterflies(re + block, im + block, re + block + l1, im + block + l1, m_u1.data() + l1 - 1,
                            m_u2.data() + l1 - 1, l1);
            continue;
        }
        // Groups too short to run over: one factor at a time across the blocks.
        for (size_t j = 0; j < l1; ++j) {
            const double u1 = m_u1[l1 - 1 + j], u2 = m_u2[l1 - 1 + j];
            for (size_t i = j; i < n; i += 2 * l1) {
                const double t1 = u1 * re[i + l1] - u2 * im[i + l1];
                const double t2 = u1 * im[i + l1] + u2 * re[i + l1];
                re[i + l1] = re[i] - t1;
                im[i + l1] = im[i] - t2;
                re[i] = re[i] + t1;
                im[i] = im[i] + t2;
            }
        }
    }
}

bool CWaterTransform::FFT2D(Complex* data) {
    if (!Accepts()) return false;
    const size_t n = size_t(m_n), count = n * n;
    m_re.resize(count);
    m_im.resize(count);
    for (size_t k = 0; k < count; ++k) {
        m_re[k] = data[k].re;
        m_im[k] = data[k].im;
    }
    FFTColumns(m_re.data(), m_im.data());
    for (size_t i = 0; i < n; ++i) FFT(m_re.data() + i * n, m_im.data() + i * n);
    for (size_t k = 0; k < count; ++k) data[k] = {m_re[k], m_im[k]};
    return true;
}
