#pragma once
// What the creature skins share: a design says, for a point of the unwrap (CreatureUnwrap.h),
// the colour, the relief and how much the skin mirrors its surroundings; the kit paints the
// three textures from it (DXT1 colour, DXT1 tangent-space normal map, the mirror mask as
// grey in X8R8G8B8) and keeps them, so each file of a creature costs one painting.
#include <cmath>
#include <cstdint>

#include "CreatureUnwrap.h"
#include "Noise.h"
#include "Painter.h"

namespace textures {

struct Rgb {
    float r, g, b;
};

inline Rgb MixRgb(Rgb a, Rgb b, float t) { return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }
inline Rgb ScaleRgb(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }

struct SkinSample {
    Rgb colour;
    float height;  // relief in texels of the top level: grooves below 0, ridges above
    float mask;    // 0..1, how much of the environment the skin reflects
};

using SkinDesign = SkinSample (*)(const creature_unwrap::SkinPoint& point);

struct SkinPictures {
    Painting colour, normals, mask;
};

// Paints a width x height skin (the body band's rows must be a whole number).
SkinPictures PaintSkin(int width, int height, SkinDesign design);

// Helpers for designs.

// 0 on the dorsal line, 1 on the belly line, the same on both flanks.
inline float Down(float angle) {
    const float a = std::fmod(angle, 2 * creature_unwrap::kPi);
    return a <= creature_unwrap::kPi ? a / creature_unwrap::kPi : 2 - a / creature_unwrap::kPi;
}

// Noise over the body that wraps round it: `along` cells down the length, `around` round it.
float BodyNoise(const creature_unwrap::SkinPoint& p, int along, int around, int octaves, uint8_t seed);

// Countershading: `back` above, `belly` below, meeting at `line` (of Down) over `softness`,
// with a slightly darker band along the meeting line.
Rgb Countershade(float down, Rgb back, Rgb belly, float line, float softness);

// A dark iris with a pupil and a catch-light; `ring` is the iris colour.
SkinSample Eye(const creature_unwrap::SkinPoint& p, Rgb ring, float pupilWidth);

// A fin's surface: colour from the root to the tip (and darker towards the trailing edge), rays
// along the span in the relief, thinning at the free edges.
SkinSample FinSurface(const creature_unwrap::SkinPoint& p, Rgb root, Rgb tip, int rays, float mask);

}  // namespace textures
