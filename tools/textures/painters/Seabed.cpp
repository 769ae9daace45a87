// "Sand01.dds", "Rock01.dds", "Rock02.dds": the sea floor's tileable ground, 512 x 512 DXT1.
// Each is a height field first; its slopes are lit from one soft direction and its hollows
// darkened, so the relief reads on a material that only has a diffuse map.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "Noise.h"
#include "Painter.h"

namespace textures {
namespace {

constexpr int kSize = 512;
constexpr float kTwoPi = 6.2831853f;

struct Color {
    float r, g, b;
};

Color MixColor(Color a, Color b, float t) { return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }
Color Scale(Color c, float s) { return {c.r * s, c.g * s, c.b * s}; }

float Random01(uint32_t a, uint32_t b, uint32_t c) { return float(Hash(a, b, c) & 0xFFFF) / 65535.0f; }

// A height field and what the shading needs of it, all wrapping at the edges.
struct Relief {
    std::vector<float> heights;
    Picture normals;       // encoded, from NormalsFromHeights
    std::vector<float> hollow;  // how far below its neighbourhood a texel lies, about 0..1

    float Light(int x, int y) const {
        const Rgba& n = normals.at(x, y);
        const float nx = n.r * 2 - 1, ny = n.g * 2 - 1, nz = n.b * 2 - 1;
        // Light from the upper left, high: flats stay bright, slopes facing away dim.
        const float l = (-0.45f * nx + 0.45f * ny + 0.77f * nz);
        return std::clamp(0.35f + 0.75f * l, 0.0f, 1.25f);
    }
};

// A box blur of radius r with wrap, in two passes.
std::vector<float> WrappedBlur(const std::vector<float>& in, int r) {
    std::vector<float> tmp(in.size()), out(in.size());
    const float inv = 1.0f / float(2 * r + 1);
    for (int y = 0; y < kSize; ++y) {
        float sum = 0;
        for (int i = -r; i <= r; ++i) sum += in[size_t(y) * kSize + size_t((i + kSize) % kSize)];
        for (int x = 0; x < kSize; ++x) {
            tmp[size_t(y) * kSize + size_t(x)] = sum * inv;
            sum += in[size_t(y) * kSize + size_t((x + r + 1) % kSize)] - in[size_t(y) * kSize + size_t((x - r + kSize) % kSize)];
        }
    }
    for (int x = 0; x < kSize; ++x) {
        float sum = 0;
        for (int i = -r; i <= r; ++i) sum += tmp[size_t((i + kSize) % kSize) * kSize + size_t(x)];
        for (int y = 0; y < kSize; ++y) {
            out[size_t(y) * kSize + size_t(x)] = sum * inv;
            sum += tmp[size_t((y + r + 1) % kSize) * kSize + size_t(x)] - tmp[size_t((y - r + kSize) % kSize) * kSize + size_t(x)];
        }
    }
    return out;
}

template <class Height>
Relief MakeRelief(Height height, float strength, int hollowRadius, float hollowScale) {
    Relief relief;
    relief.heights.resize(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            relief.heights[size_t(y) * kSize + size_t(x)] = height((float(x) + 0.5f) / kSize, (float(y) + 0.5f) / kSize);
    relief.normals = NormalsFromHeights(relief.heights, kSize, strength);
    const std::vector<float> around = WrappedBlur(relief.heights, hollowRadius);
    relief.hollow.resize(relief.heights.size());
    for (size_t i = 0; i < around.size(); ++i) relief.hollow[i] = std::clamp((around[i] - relief.heights[i]) * hollowScale, 0.0f, 1.0f);
    return relief;
}

template <class Paint>
Painting PaintGround(Paint paint) {
    Picture picture(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Color c = paint(x, y);
            picture.at(x, y) = {c.r, c.g, c.b, 1};
        }
    DdsTexture t;
    t.format = DdsFormat::kDxt1;
    t.faces.push_back(MipChain(std::move(picture)));
    return DdsPainting(t);
}

// Ripple marks: a gentle stoss slope and a short steep lee, crests bent by slow noise; the
// number of cycles across the tile is whole in both directions, so the crests meet at the edges.
float RippleHeight(float u, float v) {
    const float bend = 1.6f * TileFbm(u, v, 2, 3, 0.5f, 11) + 0.35f * TileFbm(u, v, 5, 2, 0.5f, 12);
    const float phase = (10.0f * u + 3.0f * v) + bend;
    const float s = phase - std::floor(phase);
    const float profile = s < 0.72f ? SmoothStep(0.0f, 0.72f, s) : 1.0f - SmoothStep(0.72f, 1.0f, s);
    const float strength = 0.55f + 0.45f * SmoothStep(-0.5f, 0.6f, TileFbm(u, v, 3, 2, 0.5f, 13));
    return profile * strength;
}

// Scattered blobs (shell fragments, pits): some cells hold one, a flattened ellipse at any
// angle. Returns the nearest blob's distance in radii (above 1 outside) and its own random.
struct Blob {
    float distance = 1e9f;
    float random = 0;
};

Blob ScatterAt(float u, float v, int period, uint32_t seed, float share, float minRadius, float maxRadius, float flatten) {
    const float x = u * float(period), y = v * float(period);
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    Blob best;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const int gx = cx + i, gy = cy + j;
            // Wrapped cell coordinates keep the scatter tileable.
            const uint32_t wx = uint32_t((gx % period + period) % period), wy = uint32_t((gy % period + period) % period);
            if (Random01(wx, wy, seed) > share) continue;
            const float px = float(gx) + 0.2f + 0.6f * Random01(wx, wy, seed + 1);
            const float py = float(gy) + 0.2f + 0.6f * Random01(wx, wy, seed + 2);
            const float angle = kTwoPi * Random01(wx, wy, seed + 3);
            const float dx = x - px, dy = y - py;
            const float a = dx * std::cos(angle) + dy * std::sin(angle), b = -dx * std::sin(angle) + dy * std::cos(angle);
            const float radius = Mix(minRadius, maxRadius, Random01(wx, wy, seed + 4));
            const float d = std::hypot(a, b * flatten) / radius;
            if (d < best.distance) best = {d, Random01(wx, wy, seed + 5)};
        }
    return best;
}

Painting PaintSand() {
    const Relief relief = MakeRelief(
        [](float u, float v) { return RippleHeight(u, v) + 0.10f * TileFbm(u, v, 24, 3, 0.5f, 14); }, 0.022f, 10, 1.5f);
    const Color dry = {0.72f, 0.64f, 0.49f}, trough = {0.55f, 0.50f, 0.41f}, shell = {0.86f, 0.83f, 0.74f}, grain = {0.30f, 0.27f, 0.22f};
    return PaintGround([&](int x, int y) {
        const float u = (float(x) + 0.5f) / kSize, v = (float(y) + 0.5f) / kSize;
        const size_t i = size_t(y) * kSize + size_t(x);
        // Fine and coarse grit settle in the troughs.
        const float low = 1.0f - std::clamp(relief.heights[i], 0.0f, 1.0f);
        Color c = MixColor(dry, trough, 0.55f * low + 0.3f * relief.hollow[i]);
        const float patch = TileFbm(u, v, 4, 4, 0.55f, 15);
        c = Scale(c, 0.92f + 0.12f * patch);
        const float speck = 0.5f + 0.5f * TileNoise(u, v, 192, 16);
        c = Scale(c, 0.94f + 0.10f * speck);
        // Grit gathers in drifts and in the troughs.
        const float drift = SmoothStep(-0.3f, 0.5f, TileFbm(u, v, 3, 3, 0.5f, 17));
        const Blob g = ScatterAt(u, v, 40, 0x5A4D, 0.15f + 0.45f * drift, 0.10f, 0.30f, 2.0f);
        const float gritAmount = (1.0f - SmoothStep(0.7f, 1.0f, g.distance)) * (0.3f + 0.7f * low);
        c = MixColor(c, g.random < 0.55f ? shell : grain, 0.75f * gritAmount);
        return Scale(c, 0.35f + 0.65f * relief.Light(x, y));
    });
}

struct RockStyle {
    uint8_t seed;
    Color stone, stoneAlt, crust, crustAlt;
    float crustCover;  // threshold shift: higher covers more
};

// Layered stone: ledges that follow bent strata, lumps, cracks and pits, encrusted patches.
struct RockSample {
    float height, crust, strata;
};

RockSample RockAt(float u, float v, const RockStyle& s) {
    const float warp = 0.9f * TileFbm(u, v, 2, 4, 0.5f, s.seed);
    const float t = 5.0f * v + warp;  // whole strata down the tile
    const float layer = std::floor(t), within = t - layer;
    // Each stratum ends in a ledge; only the sawtooth is kept, so the stairs do not climb
    // across the tile.
    float h = 0.10f * (SmoothStep(0.70f, 0.92f, within) - within);
    h += 0.45f * TileFbm(u, v, 3, 6, 0.55f, uint8_t(s.seed + 1));
    h += 0.05f * TileRidged(u, v, 6, 3, 0.5f, uint8_t(s.seed + 2));
    // Pits of every size, from a few wide hollows to pinholes.
    for (const auto& [period, share, depth, seed] : {std::tuple{10, 0.35f, 0.05f, 3u}, {28, 0.30f, 0.025f, 4u}, {80, 0.25f, 0.010f, 5u}}) {
        const Blob pit = ScatterAt(u, v, period, s.seed + seed, share, 0.18f, 0.42f, 1.3f);
        h -= depth * (1.0f - SmoothStep(0.2f, 1.0f, pit.distance));
    }
    // Cracks wander: the cell web is bent by noise and fades in and out.
    const float cu = u + 0.025f * TileFbm(u, v, 8, 3, 0.5f, uint8_t(s.seed + 10)), cv = v + 0.025f * TileFbm(u, v, 8, 3, 0.5f, uint8_t(s.seed + 11));
    const CellDistances cracks = TileCells(cu, cv, 9, s.seed + 6u);
    const float crack = 1.0f - SmoothStep(0.0f, 0.08f, cracks.second - cracks.nearest);
    h -= 0.02f * crack * SmoothStep(0.1f, 0.5f, TileNoise(u, v, 4, uint8_t(s.seed + 7)));
    const float crust = SmoothStep(0.10f, 0.28f, TileFbm(u, v, 5, 4, 0.5f, uint8_t(s.seed + 8)) + s.crustCover);
    const CellDistances knobs = TileCells(u, v, 96, s.seed + 9u);
    h += crust * (0.012f + 0.012f * (1.0f - SmoothStep(0.0f, 0.7f, knobs.nearest)));
    // Five strata repeat down the tile, so their tints repeat with them.
    const int stratum = ((int(layer) % 5) + 5) % 5;
    return {h, crust, Random01(uint32_t(stratum), s.seed, 9)};
}

Painting PaintRock(const RockStyle& s) {
    std::vector<RockSample> samples(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) samples[size_t(y) * kSize + size_t(x)] = RockAt((float(x) + 0.5f) / kSize, (float(y) + 0.5f) / kSize, s);
    const Relief relief = MakeRelief(
        [&](float u, float v) { return samples[size_t(v * kSize) * kSize + size_t(u * kSize)].height; }, 0.20f, 6, 12.0f);
    return PaintGround([&](int x, int y) {
        const float u = (float(x) + 0.5f) / kSize, v = (float(y) + 0.5f) / kSize;
        const size_t i = size_t(y) * kSize + size_t(x);
        const RockSample& r = samples[i];
        Color c = MixColor(s.stone, s.stoneAlt, 0.25f + 0.5f * r.strata);
        c = Scale(c, 0.85f + 0.3f * TileFbm(u, v, 8, 4, 0.55f, uint8_t(s.seed + 10)));
        const Color crust = MixColor(s.crust, s.crustAlt, SmoothStep(-0.4f, 0.5f, TileFbm(u, v, 10, 3, 0.5f, uint8_t(s.seed + 11))));
        c = MixColor(c, crust, r.crust);
        c = Scale(c, 1.0f - 0.65f * relief.hollow[i]);
        return Scale(c, 0.25f + 0.75f * relief.Light(x, y));
    });
}

Painting PaintRock01() {
    return PaintRock({31, {0.40f, 0.38f, 0.35f}, {0.58f, 0.53f, 0.45f}, {0.55f, 0.42f, 0.45f}, {0.66f, 0.58f, 0.55f}, -0.08f});
}
Painting PaintRock02() {
    return PaintRock({67, {0.33f, 0.36f, 0.32f}, {0.47f, 0.48f, 0.40f}, {0.27f, 0.36f, 0.21f}, {0.40f, 0.44f, 0.27f}, 0.05f});
}

const PainterRegistration kSand("Sand01.dds", PaintSand);
const PainterRegistration kRock01("Rock01.dds", PaintRock01);
const PainterRegistration kRock02("Rock02.dds", PaintRock02);

}  // namespace
}  // namespace textures
