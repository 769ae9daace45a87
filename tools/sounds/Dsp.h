#pragma once
// The synthesiser's building blocks: a seeded generator, noises, band-limited oscillators,
// state-variable filters, a feedback-delay-network reverb, a stereo delay and a peak limiter.
// Everything works offline on whole buffers at one rate.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sounds {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Two channels of float samples, full scale 1.0.
struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t frames = 0) : l(frames, 0.0f), r(frames, 0.0f) {}
    size_t Frames() const { return l.size(); }
    // Adds a mono sample at a pan in [-1, 1] (equal power).
    void Add(size_t i, float v, float pan) {
        const double a = (double(pan) + 1.0) * kPi * 0.25;
        Put(i, v, float(std::cos(a)), float(std::sin(a)));
    }
    void Put(size_t i, float v, float gl, float gr) {
        if (i >= l.size()) return;
        l[i] += v * gl;
        r[i] += v * gr;
    }
    void Mix(const Stereo& other, float gain);
};

// Our own generator (splitmix64): the same seed gives the same sounds on every machine.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t Next();
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Range(double a, double b) { return a + (b - a) * Uniform(); }
    float Bipolar() { return float(Uniform() * 2.0 - 1.0); }
    // Waiting time of a Poisson process of `rate` events a second.
    double Exponential(double rate) { return -std::log(1.0 - Uniform()) / rate; }

private:
    uint64_t m_state;
};

// Pink noise (-3 dB an octave) from white, by a sum of first-order filters.
class PinkNoise {
public:
    float Next(Rng& rng);

private:
    float m_b[7] = {};
};

// Brown noise (-6 dB an octave): leaky integrated white noise.
class BrownNoise {
public:
    float Next(Rng& rng);

private:
    float m_last = 0.0f;
};

// A trapezoidal state-variable filter: low, band and high pass at once.
class Svf {
public:
    struct Out {
        float lp, bp, hp;
    };
    void Set(double hz, double q);
    Out Process(float v);

private:
    float m_ic1 = 0.0f, m_ic2 = 0.0f, m_a1 = 1.0f, m_a2 = 0.0f, m_a3 = 0.0f, m_k = 1.0f;
};

// One-pole low pass, for damping and smoothing.
class OnePole {
public:
    void Set(double hz) { m_a = float(1.0 - std::exp(-2.0 * kPi * hz / kRate)); }
    float Process(float v) { return m_z += m_a * (v - m_z); }

private:
    float m_a = 1.0f, m_z = 0.0f;
};

// A band-limited sawtooth (polyBLEP); phase in [0, 1).
float SawBlep(double phase, double step);

// A smooth periodic wobble in [0, 1] that repeats exactly every `period` frames: a few sines of
// whole cycles a period, random phases.
class LoopLfo {
public:
    LoopLfo(Rng& rng, size_t period, int minCycles, int maxCycles, int partials = 3);
    float At(size_t frame) const;

private:
    struct Partial {
        double cycles, phase, weight;
    };
    std::vector<Partial> m_partials;
    double m_period;
    double m_norm = 0.0;
};

// Turns `x` (period + fade frames long) into a seamless loop of `period` frames: the tail past
// the period fades over the head with equal power, which suits uncorrelated material (noise).
std::vector<float> LoopNoise(const std::vector<float>& x, size_t period, size_t fade);

// A feedback delay network of eight lines with damping: a mono input, decorrelated stereo out.
struct ReverbSettings {
    double seconds = 2.5;      // decay to -60 dB
    double dampHz = 4000.0;    // high frequencies decay faster above this
    double size = 1.0;         // scales the line lengths
    double predelay = 0.02;
};
Stereo Reverb(const Stereo& in, const ReverbSettings& s);

// A ping-pong delay: `seconds` between repeats, feedback gain, damping of each repeat.
Stereo PingPong(const Stereo& in, double seconds, float feedback, double dampHz);

// A first-order high pass on both channels (takes the DC and sub-audible rumble out).
void HighPass(Stereo& s, double hz);
void LowPass(Stereo& s, double hz);

// Peak limiter with look-ahead: no sample above `ceiling` (linear), gain changes smooth.
void Limit(Stereo& s, float ceiling, double releaseSeconds);

double Rms(const Stereo& s);
float Peak(const Stereo& s);
void Scale(Stereo& s, float gain);

// The second of two rendered cycles, which carries the tails of the first over its start.
Stereo SecondCycle(const Stereo& twoCycles, size_t period);

inline double DbToGain(double db) { return std::pow(10.0, db / 20.0); }
inline double MidiToHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

}  // namespace sounds
