// The ambient bed: deep-water pressure, swells, bubble trains, snapping shrimp, a turning school
// and now and then something large passing. Events are drawn once for one period and sounded in
// both rendered cycles, so the kept second cycle is exactly periodic.
#include <algorithm>
#include <functional>

#include "Sounds.h"

namespace sounds {
namespace {

constexpr size_t kPeriod = kAmbientFrames;

// Sounds a mono event starting at `start` in both cycles; `pan` may move over the event.
void PlaceTwice(Stereo& bus, double start, const std::vector<float>& mono,
                const std::function<float(double)>& pan) {
    const size_t first = size_t(start * kRate);
    float gl = 0.0f, gr = 0.0f;
    for (size_t i = 0; i < mono.size(); ++i) {
        if (i % 64 == 0) {
            const double a = (double(pan(double(i) / double(mono.size()))) + 1.0) * kPi * 0.25;
            gl = float(std::cos(a));
            gr = float(std::sin(a));
        }
        for (size_t cycle = 0; cycle < 2; ++cycle) bus.Put(first + cycle * kPeriod + i, mono[i], gl, gr);
    }
}

// A looping noise bed of one period, tiled over both cycles.
std::vector<float> LoopedBed(Rng& rng, const std::function<float(Rng&)>& sample) {
    const size_t fade = size_t(4.0 * kRate);
    std::vector<float> raw(kPeriod + fade);
    for (float& v : raw) v = sample(rng);
    std::vector<float> loop = LoopNoise(raw, kPeriod, fade);
    loop.insert(loop.end(), loop.begin(), loop.end());
    return loop;
}

// Low pressure: brown noise under 150 Hz, two channels sharing most of it, slow swells.
void DeepBed(Stereo& out, Rng& rng) {
    Svf shared, left, right;
    shared.Set(140.0, 0.6);
    left.Set(150.0, 0.6);
    right.Set(150.0, 0.6);
    BrownNoise bs, bl, br;
    const std::vector<float> s = LoopedBed(rng, [&](Rng& g) { return shared.Process(bs.Next(g)).lp; });
    const std::vector<float> l = LoopedBed(rng, [&](Rng& g) { return left.Process(bl.Next(g)).lp; });
    const std::vector<float> r = LoopedBed(rng, [&](Rng& g) { return right.Process(br.Next(g)).lp; });
    const LoopLfo swell(rng, kPeriod, 4, 9);
    for (size_t i = 0; i < out.Frames(); ++i) {
        const float g = 0.04f + 0.035f * swell.At(i);
        out.l[i] += g * (0.8f * s[i] + 0.45f * l[i]);
        out.r[i] += g * (0.8f * s[i] + 0.45f * r[i]);
    }
}

// The wash of the water above: pink noise through a slowly wandering band, swelling like surf.
void Wash(Stereo& out, Rng& rng) {
    PinkNoise pl, pr;
    const std::vector<float> nl = LoopedBed(rng, [&](Rng& g) { return pl.Next(g); });
    const std::vector<float> nr = LoopedBed(rng, [&](Rng& g) { return pr.Next(g); });
    const LoopLfo swellL(rng, kPeriod, 5, 8), swellR(rng, kPeriod, 5, 8), colour(rng, kPeriod, 2, 4);
    // Band passes fall only 6 dB an octave: low passes after them keep the hiss out.
    Svf fl, fr, dl, dr;
    dl.Set(1400.0, 0.7);
    dr.Set(1400.0, 0.7);
    for (size_t i = 0; i < out.Frames(); ++i) {
        if (i % 32 == 0) {
            const double hz = 220.0 + 380.0 * colour.At(i);
            fl.Set(hz, 0.8);
            fr.Set(hz * 1.07, 0.8);
        }
        const float sl = swellL.At(i), sr = swellR.At(i);
        out.l[i] += 1.25f * sl * sl * dl.Process(fl.Process(nl[i]).bp).lp;
        out.r[i] += 1.25f * sr * sr * dr.Process(fr.Process(nr[i]).bp).lp;
    }
}

// One bubble: a sine whose pitch rises as it decays.
std::vector<float> Bubble(double hz, double amplitude) {
    const double tau = std::clamp(9.0 / hz, 0.006, 0.03);
    const size_t n = size_t(tau * 7.0 * kRate);
    std::vector<float> v(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double f = hz * (1.0 + 0.9 * (1.0 - std::exp(-t / (tau * 2.0))));
        phase += 2.0 * kPi * f / kRate;
        const double env = (1.0 - std::exp(-t / 0.0015)) * std::exp(-t / tau);
        v[i] = float(amplitude * env * std::sin(phase));
    }
    return v;
}

void BubbleTrains(Stereo& wet, Rng& rng) {
    double t = rng.Range(0.5, 3.0);
    while (t < double(kPeriod) / kRate) {
        const int count = int(rng.Range(5, 26));
        const double pan = rng.Range(-0.8, 0.8), drift = rng.Range(-0.3, 0.3);
        const double size = rng.Range(0.0, 1.0);  // big bubbles sound lower
        double at = t;
        for (int i = 0; i < count; ++i) {
            const double hz = rng.Range(380.0, 700.0) * (1.0 + 1.4 * (1.0 - size)) * rng.Range(0.8, 1.25);
            const double a = rng.Range(0.25, 0.7) * (1.0 - 0.5 * double(i) / count);
            const float p = float(std::clamp(pan + drift * double(i) / count, -1.0, 1.0));
            PlaceTwice(wet, at, Bubble(hz, a), [p](double) { return p; });
            at += rng.Range(0.03, 0.22);
        }
        t = at + rng.Exponential(1.0 / 7.0);
    }
}

// One snap: two damped resonances a few kHz apart, over in a few milliseconds.
std::vector<float> Snap(Rng& rng, double amplitude) {
    const double f1 = rng.Range(1800.0, 3200.0), f2 = f1 * rng.Range(1.3, 1.7);
    const double t1 = rng.Range(0.0008, 0.002), t2 = t1 * 0.6;
    const double p1 = rng.Range(0.0, 2.0 * kPi), p2 = rng.Range(0.0, 2.0 * kPi);
    const size_t n = size_t(t1 * 8.0 * kRate);
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double onset = 1.0 - std::exp(-t / 0.00012);
        v[i] = float(amplitude * onset *
                     (std::exp(-t / t1) * std::sin(2 * kPi * f1 * t + p1) +
                      0.5 * std::exp(-t / t2) * std::sin(2 * kPi * f2 * t + p2)));
    }
    return v;
}

// The crackle of snapping shrimp, denser on the floor side (left).
void Shrimp(Stereo& dry, Rng& rng) {
    const LoopLfo density(rng, kPeriod, 3, 7);
    double t = 0.0;
    const double end = double(kPeriod) / kRate;
    for (;;) {
        t += rng.Exponential(14.0);
        if (t >= end) break;
        // Thinned where the density is low.
        if (rng.Uniform() > 0.35 + 0.65 * density.At(size_t(t * kRate))) continue;
        const double u = rng.Uniform();
        const float pan = float(-1.0 + 1.8 * u * u);
        const double distance = rng.Range(0.0, 1.0);
        const double a = 0.4 * std::pow(10.0, -distance * 1.1);
        PlaceTwice(dry, t, Snap(rng, a), [pan](double) { return pan; });
    }
}

// A school turning: band-passed noise that swells and sweeps across.
void Swishes(Stereo& wet, Rng& rng) {
    double t = rng.Range(4.0, 10.0);
    const double end = double(kPeriod) / kRate;
    while (t < end) {
        const double length = rng.Range(1.8, 3.5);
        const size_t n = size_t(length * kRate);
        const double from = rng.Range(-0.9, -0.3) * (rng.Uniform() < 0.5 ? 1.0 : -1.0);
        const double lowHz = rng.Range(250.0, 400.0), highHz = rng.Range(900.0, 1500.0);
        std::vector<float> v(n);
        Svf band, dark;
        dark.Set(2200.0, 0.7);
        PinkNoise pink;
        for (size_t i = 0; i < n; ++i) {
            const double x = double(i) / double(n);
            if (i % 32 == 0) band.Set(lowHz + (highHz - lowHz) * std::sin(kPi * x), 1.6);
            const double env = std::pow(std::sin(kPi * x), 2.0) * (0.7 + 0.3 * std::sin(kPi * 6.0 * x));
            v[i] = float(1.2 * env * dark.Process(band.Process(pink.Next(rng)).bp).lp);
        }
        PlaceTwice(wet, t, v, [from](double x) { return float(from * (1.0 - 2.0 * x)); });
        t += length + rng.Range(8.0, 18.0);
    }
}

// Something large passing: a deep rush swelling over several seconds, moving across.
void Rushes(Stereo& dry, Rng& rng) {
    for (double t : {rng.Range(14.0, 22.0), rng.Range(46.0, 54.0)}) {
        const double length = rng.Range(6.0, 9.0);
        const size_t n = size_t(length * kRate);
        std::vector<float> v(n);
        Svf low;
        BrownNoise brown;
        for (size_t i = 0; i < n; ++i) {
            const double x = double(i) / double(n);
            if (i % 32 == 0) low.Set(90.0 + 260.0 * std::sin(kPi * x), 0.9);
            const double env = std::pow(std::sin(kPi * std::pow(x, 0.8)), 3.0);
            v[i] = float(0.2 * env * low.Process(brown.Next(rng)).lp);
        }
        const float from = rng.Uniform() < 0.5 ? -0.6f : 0.6f;
        PlaceTwice(dry, t, v, [from](double x) { return from * float(1.0 - 2.0 * x); });
    }
}

}  // namespace

Stereo RenderAmbient() {
    Rng rng(0x5EA5EA01ull);
    Stereo dry(2 * kPeriod), wet(2 * kPeriod);
    DeepBed(dry, rng);
    Wash(dry, rng);
    BubbleTrains(wet, rng);
    Shrimp(dry, rng);
    Swishes(wet, rng);
    Rushes(dry, rng);
    // Water muffles: a long dark reverb, and little above a few kHz.
    ReverbSettings room;
    room.seconds = 3.0;
    room.dampHz = 2500.0;
    room.size = 1.6;
    Stereo mix = dry;
    mix.Mix(wet, 0.8f);
    mix.Mix(Reverb(wet, room), 0.35f);
    LowPass(mix, 7000.0);
    return Master(std::move(mix), kPeriod, kAmbientRmsDb);
}

Stereo Master(Stereo two, size_t period, double rmsDb) {
    HighPass(two, 22.0);
    const float ceiling = float(DbToGain(kCeilingDb));
    double gain = DbToGain(rmsDb) / std::max(Rms(SecondCycle(two, period)), 1e-9);
    // The limiter lowers the loudness a little; two more rounds settle it.
    for (int round = 0;; ++round) {
        Stereo trial = two;
        Scale(trial, float(gain));
        Limit(trial, ceiling, 0.25);
        Stereo kept = SecondCycle(trial, period);
        const double rms = Rms(kept);
        if (round == 2) return kept;
        gain *= DbToGain(rmsDb) / std::max(rms, 1e-9);
    }
}

}  // namespace sounds
