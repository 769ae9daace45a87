// The three sharks' skins, 512 x 256 each: "Shark01Skin.dds" (colour), "Shark01SkinNormal.dds"
// (tangent-space normal map), "Shark01SkinMask.dds" (how much the skin mirrors), and the same
// for Shark02 and Shark03. Countershaded bodies with a soft flank line and faint mottling; the
// relief has the five gill slits, the muscle blocks of the flanks and the fins' rays and edges.
#include <algorithm>
#include <cmath>

#include "Skin.h"

namespace textures {
namespace {

using creature_unwrap::Fin;
using creature_unwrap::SkinPoint;

struct SharkLook {
    Rgb back, belly, finTip;
    float line;     // where back meets belly (of Down)
    float mottle;   // strength of the blotches on the back
    float stripes;  // strength of dark bars across the back
    uint8_t seed;
};

constexpr float kWidth = 512;

// The five gill slits on each flank, just behind the head: grooves a little slanted, with a
// raised lip behind each.
float GillRelief(float along, float down) {
    if (down < 0.28f || down > 0.72f) return 0;
    float h = 0;
    for (int i = 0; i < 5; ++i) {
        // Later slits are shorter, lower and closer to the pectoral fin; each bows a little.
        const float top = 0.33f + 0.02f * float(i), bottom = 0.66f - 0.012f * float(i);
        const float reach = SmoothStep(top, top + 0.06f, down) * (1 - SmoothStep(bottom - 0.06f, bottom, down));
        const float middle = (down - (top + bottom) * 0.5f) / (bottom - top);
        const float centre = 0.2f + 0.018f * float(i) - 0.006f * (1 - 4 * middle * middle) + 0.01f * (down - 0.45f);
        const float d = (along - centre) * kWidth;  // texels
        h += reach * (-2.4f * std::exp(-d * d / 1.6f) + 0.8f * std::exp(-(d - 2.0f) * (d - 2.0f) / 1.8f));
    }
    return h;
}

template <const SharkLook& L>
SkinSample SharkSkin(const SkinPoint& p) {
    if (!p.body) {
        if (p.fin == Fin::kEye) return Eye(p, {0.16f, 0.17f, 0.12f}, 0.32f);
        // Smooth fins: no rays show through a shark's skin.
        const float mask = p.fin == Fin::kPectoral ? 0.35f : 0.25f;
        return FinSurface(p, L.back, L.finTip, 0, mask);
    }
    const float down = Down(p.angle);
    const float waver = 0.035f * BodyNoise(p, 6, 2, 2, uint8_t(L.seed + 1));
    Rgb c = Countershade(down, L.back, L.belly, L.line + waver, 0.07f);
    // Blotches fade out on the pale belly.
    const float backness = 1 - SmoothStep(L.line - 0.1f, L.line + 0.05f, down);
    c = ScaleRgb(c, 1 + L.mottle * BodyNoise(p, 28, 10, 3, L.seed) * backness);
    // Bars across the back, strongest behind the head and fading towards the tail.
    // Broad and broken into blotches, so they read as faded markings rather than grain.
    const float bar = SmoothStep(0.35f, 0.9f, 0.5f + 0.5f * std::cos(2 * creature_unwrap::kPi * (p.along * 16 + 0.3f * BodyNoise(p, 6, 2, 2, uint8_t(L.seed + 2)))));
    const float broken = SmoothStep(-0.1f, 0.3f, BodyNoise(p, 24, 8, 2, uint8_t(L.seed + 3)));
    c = ScaleRgb(c, 1 - L.stripes * bar * broken * backness * SmoothStep(0.18f, 0.3f, p.along) * (1 - 0.6f * p.along));
    // A darker snout tip and a pale chin.
    c = ScaleRgb(c, 1 - 0.12f * (1 - SmoothStep(0.0f, 0.06f, p.along)) * backness);

    // The belly is not flat white either: a faint, broad unevenness.
    c = ScaleRgb(c, 1 + 0.035f * BodyNoise(p, 10, 4, 2, uint8_t(L.seed + 4)) * (1 - backness));
    float h = GillRelief(p.along, down);
    c = ScaleRgb(c, 1 + 0.12f * std::min(0.0f, h));
    // The fine grain of the skin's denticles, running towards the tail.
    h += 0.25f * BodyNoise(p, 160, 40, 1, uint8_t(L.seed + 5));
    // Muscle blocks: soft chevrons down each flank from behind the gills to the tail.
    const float flank = std::exp(-std::pow((down - 0.45f) / 0.2f, 2.0f)) * SmoothStep(0.28f, 0.38f, p.along);
    const float chevron = std::cos(2 * creature_unwrap::kPi * (p.along * 34 + 1.2f * std::fabs(down - 0.42f)));
    h += 0.45f * chevron * flank;
    // The keel along the body's widest line, sharpest at the tail.
    h += 0.8f * std::exp(-std::pow((down - 0.48f) / 0.03f, 2.0f)) * SmoothStep(0.6f, 0.95f, p.along);
    const float mask = (0.12f + 0.55f * std::exp(-std::pow((down - 0.5f) / 0.22f, 2.0f))) * (0.7f + 0.3f * SmoothStep(0.1f, 0.3f, p.along));
    return {c, h, mask};
}

// Grey with bronze on the back and black tips to the fins.
constexpr SharkLook kShark01 = {{0.36f, 0.36f, 0.33f}, {0.86f, 0.85f, 0.80f}, {0.05f, 0.05f, 0.06f}, 0.64f, 0.12f, 0.0f, 21};
// Slate blue, slim and long-finned, its belly bright.
constexpr SharkLook kShark02 = {{0.20f, 0.28f, 0.40f}, {0.88f, 0.90f, 0.92f}, {0.12f, 0.17f, 0.27f}, 0.66f, 0.08f, 0.0f, 57};
// Brown-grey with faint dark bars.
constexpr SharkLook kShark03 = {{0.38f, 0.35f, 0.28f}, {0.84f, 0.82f, 0.74f}, {0.22f, 0.20f, 0.16f}, 0.62f, 0.12f, 0.35f, 93};

template <const SharkLook& L>
const SkinPictures& Skin() {
    static const SkinPictures pictures = PaintSkin(int(kWidth), 256, SharkSkin<L>);
    return pictures;
}
template <const SharkLook& L>
Painting Colour() { return Skin<L>().colour; }
template <const SharkLook& L>
Painting Normals() { return Skin<L>().normals; }
template <const SharkLook& L>
Painting Mask() { return Skin<L>().mask; }

const PainterRegistration kShark01Colour("Shark01Skin.dds", Colour<kShark01>);
const PainterRegistration kShark01Normals("Shark01SkinNormal.dds", Normals<kShark01>);
const PainterRegistration kShark01Mask("Shark01SkinMask.dds", Mask<kShark01>);
const PainterRegistration kShark02Colour("Shark02Skin.dds", Colour<kShark02>);
const PainterRegistration kShark02Normals("Shark02SkinNormal.dds", Normals<kShark02>);
const PainterRegistration kShark02Mask("Shark02SkinMask.dds", Mask<kShark02>);
const PainterRegistration kShark03Colour("Shark03Skin.dds", Colour<kShark03>);
const PainterRegistration kShark03Normals("Shark03SkinNormal.dds", Normals<kShark03>);
const PainterRegistration kShark03Mask("Shark03SkinMask.dds", Mask<kShark03>);

}  // namespace
}  // namespace textures
