// "Kelp01.dds": one seaweed blade standing up the picture, tip at the top (v = 0) and root at the
// bottom (v = 1), as the blade meshes map it. Translucent olive-brown with a paler midrib, long
// streaks and blotches, ruffled edges that fade out in alpha, so a plain quad strip reads as a
// blade.
#include <algorithm>
#include <cmath>

#include "Noise.h"
#include "Painter.h"

namespace textures {
namespace {

constexpr int kWidth = 64, kHeight = 256;

// Half the blade's width (in u) at height v: a pointed tip, broadest past the middle, narrowing
// into the stipe at the root, with ruffles along the edge.
float KelpHalfWidth(float u, float v) {
    const float tip = SmoothStep(0.0f, 0.3f, v), stipe = 1.0f - 0.75f * SmoothStep(0.8f, 1.0f, v);
    const float ruffle = 0.025f * std::sin(v * 46.0f + (u < 0.5f ? 0.0f : 1.7f)) + 0.02f * TileNoise(u, v, 8, 41);
    return std::max(0.0f, 0.44f * tip * stipe + ruffle * tip);
}

Rgba KelpTexel(float u, float v) {
    const float across = std::fabs(u - 0.5f), half = KelpHalfWidth(u, v);
    const float edge = 0.035f;  // the width of the soft rim, in u
    const float inside = 1.0f - SmoothStep(half - edge, half + 0.005f, across);
    // The midrib: a narrow pale band, fading out near the tip.
    const float rib = std::exp(-std::pow(across / 0.035f, 2.0f)) * SmoothStep(0.05f, 0.35f, v);
    // Streaks run along the blade: noise stretched eight times along v.
    const float streak = TileFbm(u * 0.5f, v * 0.0625f, 16, 3, 0.5f, 73);
    const float blotch = SmoothStep(0.2f, 0.7f, TileFbm(u, v, 4, 4, 0.5f, 19));
    const float rim = SmoothStep(half * 0.55f, half, across);  // thinner, lighter tissue at the edge
    const float shade = 0.85f + 0.18f * streak - 0.18f * blotch;
    Rgba c{(0.40f + 0.10f * rim) * shade, (0.30f + 0.12f * rim) * shade, (0.10f + 0.03f * rim) * shade, 1};
    c.r = Mix(c.r, 0.62f, 0.6f * rib), c.g = Mix(c.g, 0.55f, 0.6f * rib), c.b = Mix(c.b, 0.24f, 0.6f * rib);
    // The lamina is translucent, more so toward the rim; the midrib and stipe are solid.
    const float body = Mix(0.82f, 0.6f, rim);
    const float solid = std::max(rib, SmoothStep(0.85f, 1.0f, v));
    c.a = inside * Mix(body, 1.0f, solid);
    c.r = std::clamp(c.r, 0.0f, 1.0f), c.g = std::clamp(c.g, 0.0f, 1.0f), c.b = std::clamp(c.b, 0.0f, 1.0f);
    return c;
}

Painting PaintKelp() {
    DdsTexture t;
    t.faces.push_back(MipChain(PaintPicture(kWidth, kHeight, KelpTexel)));
    return DdsPainting(t);
}

const PainterRegistration kKelp("Kelp01.dds", PaintKelp);

}  // namespace
}  // namespace textures
