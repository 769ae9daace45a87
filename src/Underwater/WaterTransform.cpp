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
    m_twiddles.resize(size_t(n - 1));
    double c1 = -1.0, c2 = 0.0;
    for (int32_t l1 = 1; l1 < n; l1 *= 2) {
        double u1 = 1.0, u2 = 0.0;
        for (int32_t j = 0; j < l1; ++j) {
            m_twiddles[size_t(l1 - 1 + j)] = {u1, u2};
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

void CWaterTransform::FFT(Complex* x) const {
    for (const auto& [i, j] : m_swaps) std::swap(x[i], x[j]);
    for (int32_t l1 = 1; l1 < m_n; l1 *= 2) {
        const int32_t l2 = 2 * l1;
        for (int32_t j = 0; j < l1; ++j) {
            const double u1 = m_twiddles[size_t(l1 - 1 + j)].re, u2 = m_twiddles[size_t(l1 - 1 + j)].im;
            for (int32_t i = j; i < m_n; i += l2) {
                Complex& a = x[i];
                Complex& b = x[i + l1];
                const double t1 = u1 * b.re - u2 * b.im;
                const double t2 = u1 * b.im + u2 * b.re;
                b.re = a.re - t1;
                b.im = a.im - t2;
                a.re = a.re + t1;
                a.im = a.im + t2;
            }
        }
    }
}

// Every column at once, row pair by row pair: the same butterflies as one column at a time, in
// an order that walks memory forwards.
void CWaterTransform::Columns(Complex* data) const {
    const size_t n = size_t(m_n);
    for (const auto& [i, j] : m_swaps)
        for (size_t c = 0; c < n; ++c) std::swap(data[size_t(i) * n + c], data[size_t(j) * n + c]);
    for (int32_t l1 = 1; l1 < m_n; l1 *= 2) {
        const int32_t l2 = 2 * l1;
        for (int32_t j = 0; j < l1; ++j) {
            const double u1 = m_twiddles[size_t(l1 - 1 + j)].re, u2 = m_twiddles[size_t(l1 - 1 + j)].im;
            for (int32_t i = j; i < m_n; i += l2) {
                Complex* a = data + size_t(i) * n;
                Complex* b = data + size_t(i + l1) * n;
                for (size_t c = 0; c < n; ++c) {
                    const double t1 = u1 * b[c].re - u2 * b[c].im;
                    const double t2 = u1 * b[c].im + u2 * b[c].re;
                    b[c].re = a[c].re - t1;
                    b[c].im = a[c].im - t2;
                    a[c].re = a[c].re + t1;
                    a[c].im = a[c].im + t2;
                }
            }
        }
    }
}

bool CWaterTransform::FFT2D(Complex* data) const {
    if (!Accepts()) return false;
    Columns(data);
    for (int32_t i = 0; i < m_n; ++i) FFT(data + size_t(i) * size_t(m_n));
    return true;
}
