/*
 * Generates and shapes sound sample by sample: random numbers drive the noises and slow
 * modulation, small recursive filters colour the signal, and whole-buffer passes add space and
 * control the level. The noises and filters keep their past in members, so one object serves one
 * channel or voice and must be fed in order. Reverb and PingPong return only the wet signal, as
 * long as the input, for the caller to mix; HighPass, LowPass, Scale and Limit rewrite their
 * argument.
 */
#include "Dsp.h"

#include <algorithm>
#include <array>
#include <deque>

namespace sounds {

void Stereo::Mix(const Stereo& other, float gain) {
    const size_t n = std::min(Frames(), other.Frames());
    for (size_t i = 0; i < n; ++i) {
        l[i] += gain * other.l[i];
        r[i] += gain * other.r[i];
    }
}

uint64_t Rng::Next() {
    // Only this step changes the state; the scrambling below works on a copy, so the state visits
    // all 2^64 values before it repeats.
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

float PinkNoise::Next(Rng& rng) {
    const float w = rng.Bipolar();
    m_b[0] = 0.99886f * m_b[0] + w * 0.0555179f;
    m_b[1] = 0.99332f * m_b[1] + w * 0.0750759f;
    m_b[2] = 0.96900f * m_b[2] + w * 0.1538520f;
    m_b[3] = 0.86650f * m_b[3] + w * 0.3104856f;
    m_b[4] = 0.55000f * m_b[4] + w * 0.5329522f;
    m_b[5] = -0.7616f * m_b[5] - w * 0.0168980f;
    const float out = m_b[0] + m_b[1] + m_b[2] + m_b[3] + m_b[4] + m_b[5] + m_b[6] + w * 0.5362f;
    // Stored after the sum, so the output takes this term from the previous sample.
    m_b[6] = w * 0.115926f;
    return out * 0.11f;
}

float BrownNoise::Next(Rng& rng) {
    // The leak keeps the walk from drifting off: it settles near 0.37 RMS, which the output gain
    // brings to about 0.58.
    m_last = 0.998f * m_last + 0.04f * rng.Bipolar();
    return m_last * 1.6f;
}

void Svf::Set(double hz, double q) {
    // The clamp keeps tan away from its pole at half the sample rate; at the upper limit g is
    // about 6.3. Only coefficients change here, so a running filter can be retuned without losing
    // its state. q must not be zero.
    const double g = std::tan(kPi * std::clamp(hz, 5.0, 0.45 * kRate) / kRate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    m_a1 = float(a1);
    m_a2 = float(g * a1);
    m_a3 = float(g * g * a1);
    m_k = float(k);
}

Svf::Out Svf::Process(float v0) {
    const float v3 = v0 - m_ic2;
    const float v1 = m_a1 * m_ic1 + m_a2 * v3;
    const float v2 = m_ic2 + m_a2 * m_ic1 + m_a3 * v3;
    // Trapezoidal integrators: each state becomes twice its output less its old value, so both
    // outputs must be computed first.
    m_ic1 = 2.0f * v1 - m_ic1;
    m_ic2 = 2.0f * v2 - m_ic2;
    return {v2, v1, v0 - m_k * v1 - v2};
}

float SawBlep(double t, double dt) {
    double v = 2.0 * t - 1.0;
    // Within one step of the wrap a parabola rounds off the jump from 1 to -1: at t = 0 the plain
    // value -1 becomes 0, and as t nears 1 the value falls to 0 as well. dt must stay below one
    // half, or the two zones overlap.
    if (t < dt) {
        t /= dt;
        v -= t + t - t * t - 1.0;
    } else if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        v -= t * t + t + t + 1.0;
    }
    return float(v);
}

LoopLfo::LoopLfo(Rng& rng, size_t period, int minCycles, int maxCycles, int partials) : m_period(double(period)) {
    for (int i = 0; i < partials; ++i) {
        // Range excludes its upper end, so the extra 1 lets floor reach maxCycles: limits of 2 and
        // 4 give 2, 3 or 4.
        const double cycles = std::floor(rng.Range(minCycles, maxCycles + 1));
        const double weight = 1.0 / (1.0 + i);
        m_partials.push_back({cycles, rng.Range(0.0, 2.0 * kPi), weight});
        m_norm += weight;
    }
}

float LoopLfo::At(size_t frame) const {
    const double x = double(frame % size_t(m_period)) / m_period * 2.0 * kPi;
    double v = 0.0;
    for (const Partial& p : m_partials) v += p.weight * std::sin(p.cycles * x + p.phase);
    return float(0.5 + 0.5 * v / m_norm);
}

std::vector<float> LoopNoise(const std::vector<float>& x, size_t period, size_t fade) {
    std::vector<float> out(x.begin(), x.begin() + long(period));
    for (size_t i = 0; i < fade; ++i) {
        const double a = double(i) / double(fade) * kPi * 0.5;
        // At i = 0 this is x[period], the sample that follows the loop's last one, so the seam is
        // continuous. fade must not exceed period.
        out[i] = float(std::sin(a) * x[i] + std::cos(a) * x[i + period]);
    }
    return out;
}

Stereo Reverb(const Stereo& in, const ReverbSettings& s) {
    constexpr int kLines = 8;
    static constexpr std::array<double, kLines> kMs = {31.7, 37.1, 41.1, 43.7, 47.9, 53.3, 59.9, 67.1};
    std::array<std::vector<float>, kLines> lines;
    std::array<size_t, kLines> at{};
    std::array<float, kLines> gain{};
    std::array<OnePole, kLines> damp;
    for (int i = 0; i < kLines; ++i) {
        const size_t n = size_t(kMs[size_t(i)] * 0.001 * s.size * kRate);
        lines[size_t(i)].assign(n, 0.0f);
        // The loss per pass grows with the line's length, so all lines fall 60 dB in the same
        // time: 1397 frames at 2.5 seconds give about 0.916.
        gain[size_t(i)] = float(std::pow(10.0, -3.0 * double(n) / (s.seconds * kRate)));
        damp[size_t(i)].Set(s.dampHz);
    }
    const size_t pre = size_t(s.predelay * kRate);
    const size_t frames = in.Frames();
    Stereo out(frames);
    std::array<float, kLines> y{};
    for (size_t f = 0; f < frames; ++f) {
        const float x = f >= pre ? 0.5f * (in.l[f - pre] + in.r[f - pre]) : 0.0f;
        for (int i = 0; i < kLines; ++i) {
            const size_t k = size_t(i);
            y[k] = damp[k].Process(lines[k][at[k]]) * gain[k];
        }
        // An 8-point Hadamard transform mixes the lines without changing their energy.
        std::array<float, kLines> h = y;
        for (int len = 1; len < kLines; len <<= 1)
            for (int i = 0; i < kLines; i += 2 * len)
                for (int j = i; j < i + len; ++j) {
                    const float a = h[size_t(j)], b = h[size_t(j + len)];
                    h[size_t(j)] = a + b;
                    h[size_t(j + len)] = a - b;
                }
        for (int i = 0; i < kLines; ++i) {
            const size_t k = size_t(i);
            // 0.35355339 is 1/sqrt(8); without it the transform would multiply the energy by 8 on
            // each round and the feedback would grow.
            lines[k][at[k]] = h[k] * 0.35355339f + x * ((i & 1) ? 0.35f : -0.35f);
            at[k] = at[k] + 1 == lines[k].size() ? 0 : at[k] + 1;
        }
        out.l[f] = y[0] - y[2] + y[4] - y[6];
        out.r[f] = y[1] - y[3] + y[5] - y[7];
    }
    return out;
}

Stereo PingPong(const Stereo& in, double seconds, float feedback, double dampHz) {
    const size_t n = size_t(seconds * kRate);
    std::vector<float> dl(n, 0.0f), dr(n, 0.0f);
    OnePole fl, fr;
    fl.Set(dampHz);
    fr.Set(dampHz);
    Stereo out(in.Frames());
    size_t at = 0;
    for (size_t f = 0; f < in.Frames(); ++f) {
        // Both lines are read before either is written. A click of 1 in both channels returns,
        // damping aside, as 1 on the left after n frames, feedback on the right after 2n and its
        // square on the left after 3n.
        const float yl = dl[at], yr = dr[at];
        out.l[f] = yl;
        out.r[f] = yr;
        // Each repeat crosses to the other side.
        dl[at] = fl.Process(0.5f * (in.l[f] + in.r[f]) + feedback * yr);
        dr[at] = fr.Process(feedback * yl);
        at = at + 1 == n ? 0 : at + 1;
    }
    return out;
}

void HighPass(Stereo& s, double hz) {
    const float a = float(std::exp(-2.0 * kPi * hz / kRate));
    for (std::vector<float>* ch : {&s.l, &s.r}) {
        float x1 = 0.0f, y1 = 0.0f;
        for (float& v : *ch) {
            const float y = a * (y1 + v - x1);
            x1 = v;
            v = y1 = y;
        }
    }
}

void LowPass(Stereo& s, double hz) {
    for (std::vector<float>* ch : {&s.l, &s.r}) {
        OnePole p;
        p.Set(hz);
        for (float& v : *ch) v = p.Process(v);
    }
}

void Limit(Stereo& s, float ceiling, double releaseSeconds) {
    const size_t n = s.Frames();
    const size_t w = size_t(0.004 * kRate);
    std::vector<float> need(n);
    for (size_t i = 0; i < n; ++i) {
        const float p = std::max(std::abs(s.l[i]), std::abs(s.r[i]));
        need[i] = p > ceiling ? ceiling / p : 1.0f;
    }
    // The least gain needed within w frames either side, then averaged over the same span: the
    // gain at a peak never exceeds what it needs, and it glides there over 2w frames.
    std::vector<float> least(n);
    std::deque<size_t> window;
    for (size_t i = 0; i < n + w; ++i) {
        if (i < n) {
            while (!window.empty() && need[window.back()] >= need[i]) window.pop_back();
            window.push_back(i);
        }
        // Frame c can be settled only once its last neighbour, c + w = i, has entered. The gains
        // in the window rise from front to back, so the front is the least; the w extra rounds
        // finish the last frames.
        if (i < w) continue;
        const size_t c = i - w;
        while (window.front() + w < c) window.pop_front();
        least[c] = need[window.front()];
    }
    const float release = float(1.0 - std::exp(-1.0 / (releaseSeconds * kRate)));
    float g = 1.0f;
    double sum = 0.0;
    for (size_t i = 0; i < std::min(n, w); ++i) sum += least[i];
    for (size_t i = 0; i < n; ++i) {
        if (i + w < n) sum += least[i + w];
        if (i >= w + 1) sum -= least[i - w - 1];
        const size_t a = i >= w ? i - w : 0, b = std::min(n, i + w + 1);
        const float smooth = float(sum / double(b - a));
        // The gain drops at once with the smoothed curve but climbs back towards 1 no faster than
        // the release allows.
        g = std::min(smooth, g + (1.0f - g) * release);
        s.l[i] *= g;
        s.r[i] *= g;
    }
}

double Rms(const Stereo& s) {
    double sum = 0.0;
    for (size_t i = 0; i < s.Frames(); ++i) sum += double(s.l[i]) * s.l[i] + double(s.r[i]) * s.r[i];
    return s.Frames() ? std::sqrt(sum / double(2 * s.Frames())) : 0.0;
}

float Peak(const Stereo& s) {
    float p = 0.0f;
    for (size_t i = 0; i < s.Frames(); ++i) p = std::max({p, std::abs(s.l[i]), std::abs(s.r[i])});
    return p;
}

void Scale(Stereo& s, float gain) {
    for (size_t i = 0; i < s.Frames(); ++i) {
        s.l[i] *= gain;
        s.r[i] *= gain;
    }
}

Stereo SecondCycle(const Stereo& two, size_t period) {
    Stereo out;
    // Both channels must hold at least 2 * period frames.
    out.l.assign(two.l.begin() + long(period), two.l.begin() + long(2 * period));
    out.r.assign(two.r.begin() + long(period), two.r.begin() + long(2 * period));
    return out;
}

}  // namespace sounds
