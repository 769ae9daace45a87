// Crest maps: how far each point of the wave tile stands above its near and far neighbours. The
// instant map is recomputed everywhere every frame; the decaying map and the time stamps advance
// for a share of the points proportional to the frame time, in a fixed random order.
#include <algorithm>
#include <cstdint>

#include "Underwater/FFTWater.h"
#include "Utils/Log.h"

CFFTWater::CRandomOrderGenerator::CRandomOrderGenerator(int32_t n) {
    if (n < 1) {
        LogMessage(GetMainLog(), "ErrorIntolerableSize in  CFFTWater::CRandomOrderGenerator::CRandomOrderGenerator \n");
        throw ErrorIntolerableSize();
    }
    // Each draw takes entry (rand() mod remaining) of the ascending list of values not yet taken.
    // A Fenwick tree of the values still present finds that entry in log n steps, where removing
    // it from a list would move every later entry.
    std::vector<int32_t> tree(size_t(n) + 1, 0);
    for (int32_t i = 1; i <= n; ++i) {
        ++tree[size_t(i)];
        const int32_t up = i + (i & -i);
        if (up <= n) tree[size_t(up)] += tree[size_t(i)];
    }
    int32_t top = 1;
    while (top <= n / 2) top *= 2;
    m_order.reserve(size_t(n));
    for (int32_t remaining = n; remaining > 0; --remaining) {
        // Only the first 32768 values can be picked while more remain, as with the list.
        int32_t rank = int32_t(unsigned(rand()) % unsigned(remaining));
        int32_t value = 0;
        for (int32_t step = top; step > 0; step /= 2)
            if (value + step <= n && tree[size_t(value + step)] <= rank) {
                value += step;
                rank -= tree[size_t(value)];
            }
        m_order.push_back(value);
        for (int32_t i = value + 1; i <= n; i += i & -i) --tree[size_t(i)];
    }
}

int32_t CFFTWater::CRandomOrderGenerator::Get(int32_t position) const {
    if (position < 0 || position >= GetSize()) {
        LogMessage(GetMainLog(), "ErrorIntolerablePos in  CFFTWater::CRandomOrderGenerator::Get \n");
        throw ErrorIntolerablePos();
    }
    return m_order[size_t(position)];
}

void CFFTWater::ResizeCrestMaps() {
    const size_t n = size_t(m_N);
    m_instantCrests.resize(n);
    for (auto& row : m_instantCrests) row.resize(n, 0.0f);
    m_decayingCrests.resize(n);
    for (auto& row : m_decayingCrests) row.resize(n, {0.0f, 0.0f});
    m_crestStamps.resize(n);
    for (auto& row : m_crestStamps) row.resize(n, 0.0f);
}

// The instant crest of point (r, c); d1 and d10 are its heights over the mean of the near and
// the far neighbours.
float CFFTWater::InstantCrest(int32_t r, int32_t c, const CrestParameters& p, float* d1, float* d10) const {
    const CSpectrum& s = *m_pSpectrum;
    const float centre = m_H * s.GetHeight(r, c);
    const auto mean = [&](int32_t o) {
        return 0.25f * m_H * (s.GetHeight(r, c + o) + s.GetHeight(r + o, c) + s.GetHeight(r, c - o) + s.GetHeight(r - o, c));
    };
    *d1 = centre - mean(p.nearOffset);
    *d10 = centre - mean(p.farOffset);
    return std::clamp(p.k * (p.instantNear * *d1 + p.instantFar * *d10), 0.0f, 1.0f);
}

void CFFTWater::UpdateCrestMaps(float dt) {
    if (!m_pSpectrum || !m_pRandomOrder) return;
    const CrestParameters p{0.67f, 0.02222f, 0.0032f, 0.0024f, 0.014f, 5.0f / m_H, 1, 10};
    const int32_t total = m_N * m_N;
    // A negative or undefined frame time advances nothing.
    const float share = dt > 0.0f ? std::min(dt, 1.0f) : 0.0f;
    const int32_t count = int32_t(share * float(m_N) * float(m_N));
    const float now = float(m_timer.GetTime());
    const CRandomOrderGenerator& order = *m_pRandomOrder;
    float d1, d10;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = order.Get(m_cursor);
        const int32_t r = n % m_N, c = n / m_N;
        m_instantCrests[size_t(r)][size_t(c)] = InstantCrest(r, c, p, &d1, &d10);
        const float B = std::clamp(p.k * (p.nearCoefficient * d1 + p.farCoefficient * d10), 0.0f, 1.0f);
        auto& decaying = m_decayingCrests[size_t(r)][size_t(c)];
        decaying.first = decaying.second;
        decaying.second = std::clamp(p.decay * decaying.first + B, 0.0f, 1.0f);
        m_crestStamps[size_t(r)][size_t(c)] = now;
        m_cursor = (m_cursor + 1) % total;
    }
    // The rest get their instant value only; the stored cursor stays.
    for (int32_t i = count, at = m_cursor; i < total; ++i, at = (at + 1) % total) {
        const int32_t n = order.Get(at);
        const int32_t r = n % m_N, c = n / m_N;
        m_instantCrests[size_t(r)][size_t(c)] = InstantCrest(r, c, p, &d1, &d10);
    }
}
