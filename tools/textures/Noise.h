#pragma once
// Noise for the painters. The tileable helpers take texture coordinates in 0..1 and repeat
// exactly at the picture's edges, so a texture tiles without seams; the 3-D helpers take
// directions, for cube maps. Same arguments, same result: fixed seeds make fixed textures.
#include <cstdint>
#include <vector>

namespace textures {

// Perlin noise in about -1..1 with `period` cells across the tile (1..256).
float TileNoise(float u, float v, int period, uint8_t seed);
// Octaves of TileNoise, each twice the cells of the last (up to 256) at `gain` times the
// amplitude; normalised back to about -1..1.
float TileFbm(float u, float v, int period, int octaves, float gain, uint8_t seed);
// 1 - |noise| octaves: sharp crests, as on moving water; about 0..1.
float TileRidged(float u, float v, int period, int octaves, float gain, uint8_t seed);

struct CellDistances {
    float nearest, second;  // in cells
};
// Distances to the nearest and second-nearest jittered cell centres, `period` cells across
// the tile; second - nearest draws the bright web of light on water.
CellDistances TileCells(float u, float v, int period, uint32_t seed);

// Water waves that tile: sines whose wave vectors are whole numbers of cycles across the tile,
// gathered round one direction.
struct Wave {
    int kx, ky;  // cycles across the tile
    float amplitude, phase;
};
// `count` waves between `minCycles` and `maxCycles` across, heading within `spread` radians of
// `direction`, amplitudes falling with the wave number.
std::vector<Wave> WaveSpectrum(int count, float direction, float spread, int minCycles, int maxCycles, uint32_t seed);
// The waves' sum at (u, v), each sharpened to narrow crests and broad troughs.
float WaveHeight(const std::vector<Wave>& waves, float u, float v);

// Non-repeating octaves in 3-D, about -1..1.
float Fbm3(float x, float y, float z, int octaves, float gain, uint8_t seed);

// A fixed 32-bit hash; the painters' only source of randomness.
uint32_t Hash(uint32_t a, uint32_t b = 0, uint32_t c = 0);

float SmoothStep(float edge0, float edge1, float x);
float Mix(float a, float b, float t);

}  // namespace textures
