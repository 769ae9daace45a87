/*
 * Computes the noise, cell, wave and hash values that textures are painted from, with no state
 * kept between calls. Tiling comes from whole numbers: the lattice functions wrap at an integer
 * period, and waves make an integer number of cycles across the tile. The octave functions divide
 * by the sum of the amplitudes they used, so the range does not grow with the octave count.
 * TileCells and WaveSpectrum take their randomness from Hash, so changing its constants changes
 * their patterns.
 */
#include "Noise.h"

#include <algorithm>
#include <cmath>

#include "stb_perlin.h"

namespace textures {

float TileNoise(float u, float v, int period, uint8_t seed) {
    period = std::clamp(period, 1, 256);
    // The third axis only separates seeds; it never wraps into another tile.
    return stb_perlin_noise3_wrap_nonpow2(u * float(period), v * float(period), 0.5f, period, period, 0, seed);
}

float TileFbm(float u, float v, int period, int octaves, float gain, uint8_t seed) {
    float sum = 0, amplitude = 1, total = 0;
    // Octaves beyond 256 cells are dropped, since TileNoise would clamp them to the same period:
    // starting at 64, at most 64, 128 and 256 are summed. With no octave run the result is 0.
    for (int i = 0; i < octaves && period <= 256; ++i, period *= 2, amplitude *= gain) {
        sum += amplitude * TileNoise(u, v, period, uint8_t(seed + 17 * i));
        total += amplitude;
    }
    return total > 0 ? sum / total : 0;
}

float TileRidged(float u, float v, int period, int octaves, float gain, uint8_t seed) {
    float sum = 0, amplitude = 1, total = 0;
    for (int i = 0; i < octaves && period <= 256; ++i, period *= 2, amplitude *= gain) {
        const float r = 1 - std::fabs(TileNoise(u, v, period, uint8_t(seed + 31 * i)));
        sum += amplitude * r * r;
        total += amplitude;
    }
    return total > 0 ? sum / total : 0;
}

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

CellDistances TileCells(float u, float v, int period, uint32_t seed) {
    const float x = u * float(period), y = v * float(period);
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    float d1 = 1e9f, d2 = 1e9f;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            // Nine cells are searched because a neighbour's centre can be nearer than the one in
            // the point's own cell.
            const int gx = cx + i, gy = cy + j;
            // The cell's jitter comes from its wrapped coordinates, so the pattern repeats.
            const uint32_t wx = uint32_t((gx % period + period) % period), wy = uint32_t((gy % period + period) % period);
            // The hash uses wrapped coordinates but the position below uses gx and gy, so
            // distances stay right across the tile's edge. With period 8, cell -1 has the jitter
            // of cell 7.
            const uint32_t h = Hash(wx, wy, seed);
            const float px = float(gx) + 0.1f + 0.8f * float(h & 0xFFFF) / 65535.0f;
            const float py = float(gy) + 0.1f + 0.8f * float(h >> 16) / 65535.0f;
            const float d = std::hypot(px - x, py - y);
            if (d < d1) d2 = d1, d1 = d;
            else if (d < d2) d2 = d;
        }
    return {d1, d2};
}

std::vector<Wave> WaveSpectrum(int count, float direction, float spread, int minCycles, int maxCycles, uint32_t seed) {
    std::vector<Wave> waves;
    // Draws that round to no wave are skipped, so tries are capped at eight per wave and fewer
    // than count may come back.
    for (uint32_t i = 0; int(waves.size()) < count && i < uint32_t(count) * 8; ++i) {
        const float r1 = float(Hash(seed, i, 1) & 0xFFFF) / 65535.0f, r2 = float(Hash(seed, i, 2) & 0xFFFF) / 65535.0f;
        const float r3 = float(Hash(seed, i, 3) & 0xFFFF) / 65535.0f;
        // Spaced by ratio, not difference: from 2 to 8 cycles, r1 = 0.5 gives 4. minCycles must be
        // above zero.
        const float cycles = float(minCycles) * std::pow(float(maxCycles) / float(minCycles), r1);
        const float angle = direction + spread * (2 * r2 - 1);
        const int kx = int(std::lround(cycles * std::cos(angle))), ky = int(std::lround(cycles * std::sin(angle)));
        // A wave of zero cycles is flat, and its amplitude would divide by zero.
        if (kx == 0 && ky == 0) continue;
        waves.push_back({kx, ky, 1.0f / std::pow(std::hypot(float(kx), float(ky)), 1.1f), 6.2831853f * r3});
    }
    return waves;
}

float WaveHeight(const std::vector<Wave>& waves, float u, float v) {
    float h = 0;
    for (const Wave& w : waves) {
        // s lies in 0..1, so squaring keeps crests at 1 but lowers the midpoint from 0.5 to 0.25.
        const float s = 0.5f + 0.5f * std::sin(6.2831853f * (float(w.kx) * u + float(w.ky) * v) + w.phase);
        h += w.amplitude * s * s;
    }
    return h;
}

float Fbm3(float x, float y, float z, int octaves, float gain, uint8_t seed) {
    float sum = 0, amplitude = 1, total = 0, frequency = 1;
    for (int i = 0; i < octaves; ++i, frequency *= 2, amplitude *= gain) {
        sum += amplitude * stb_perlin_noise3_seed(x * frequency, y * frequency, z * frequency, 0, 0, 0, seed + 13 * i);
        total += amplitude;
    }
    return total > 0 ? sum / total : 0;
}

float SmoothStep(float edge0, float edge1, float x) {
    // The edges must differ. Reversed edges give a falling ramp: from 1 to 0, x = 0.25 gives t =
    // 0.75.
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

float Mix(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace textures
