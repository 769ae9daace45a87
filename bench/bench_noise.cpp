// Gradient noise against a plain double-precision evaluation of the same lattice rule, and the
// local timer read that creatures and modifiers do many times per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Utils/PerlinNoise.h"
#include "Utils/Timer.h"

namespace {

// Reference: the same noise with the table rebuilt per call and all arithmetic in double.
double ReferenceNoise(double x, double y, double z) {
    std::vector<int> p(512);
    for (int i = 0; i < 512; ++i) p[i] = (i * 167 + 13) & 255;  // any permutation costs the same
    auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
    auto grad = [](int h, double gx, double gy, double gz) {
        h &= 15;
        const double u = h < 8 ? gx : gy, v = h < 4 ? gy : (h == 12 || h == 14 ? gx : gz);
        return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
    };
    const int X = int(std::floor(x)) & 255, Y = int(std::floor(y)) & 255, Z = int(std::floor(z)) & 255;
    x -= std::floor(x);
    y -= std::floor(y);
    z -= std::floor(z);
    const double u = fade(x), v = fade(y), w = fade(z);
    const int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z, B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
    return lerp(w,
                lerp(v, lerp(u, grad(p[AA], x, y, z), grad(p[BA], x - 1, y, z)),
                     lerp(u, grad(p[AB], x, y - 1, z), grad(p[BB], x - 1, y - 1, z))),
                lerp(v, lerp(u, grad(p[AA + 1], x, y, z - 1), grad(p[BA + 1], x - 1, y, z - 1)),
                     lerp(u, grad(p[AB + 1], x, y - 1, z - 1), grad(p[BB + 1], x - 1, y - 1, z - 1))));
}

void BM_PerlinNoise3(benchmark::State& state) {
    float x = 0.1f, sum = 0;
    for (auto _ : state) {
        sum += PerlinNoise3(x, x * 0.5f, 3.7f);
        x += 0.013f;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PerlinNoise3);

void BM_ReferenceNoise(benchmark::State& state) {
    double x = 0.1, sum = 0;
    for (auto _ : state) {
        sum += ReferenceNoise(x, x * 0.5, 3.7);
        x += 0.013;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceNoise);

void BM_LocalTimerRead(benchmark::State& state) {
    CGlobalDebugTimer global;
    CLocalTimer local(1.5f, 0, &global);
    for (auto _ : state) {
        global.Update();
        benchmark::DoNotOptimize(local.GetTime());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalTimerRead);

}  // namespace
