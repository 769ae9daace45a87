// The four small fish's skins, 256 x 128 each, and the scale layer they share.
//   "Scomber01Skin.dds", "Scomber01SkinNormal.dds", "Scomber01SkinMask.dds": the mackerel, wavy
//       dark bars on a green-blue back over a silver belly (its material is bump-mapped);
//   "Herring01Skin.dds", "Herring01SkinMask.dds": silver with a blue back;
//   "Pilotfish01Skin.dds", "Pilotfish01SkinMask.dds": five dark bands round a blue-silver body;
//   "Remora01Skin.dds", "Remora01SkinMask.dds": the sharksucker, grey with a dark side stripe
//       and the striped suction disc on its head;
//   "FishScales01.dds": 128 x 128, tileable, the scales' rims and sheen, blended by its alpha.
#include <algorithm>
#include <cmath>

#include "Skin.h"

namespace textures {
namespace {

using creature_unwrap::Fin;
using creature_unwrap::kPi;
using creature_unwrap::SkinPoint;

constexpr int kWidth = 256, kHeight = 128;

// The gill cover's free edge: a curved groove behind the head.
float GillCover(const SkinPoint& p, float at) {
    const float down = Down(p.angle);
    const float edge = at + 0.035f * std::pow((down - 0.5f) / 0.5f, 2.0f);
    const float d = (p.along - edge) * float(kWidth);
    return -1.2f * std::exp(-d * d / 1.5f) * SmoothStep(0.08f, 0.2f, down) * (1 - SmoothStep(0.85f, 0.95f, down));
}

// Silver flanks mirror most; the back least.
float SilverMask(float down, float back, float flank) { return Mix(back, flank, SmoothStep(0.2f, 0.45f, down)); }

SkinSample Mackerel(const SkinPoint& p) {
    if (!p.body) {
        if (p.fin == Fin::kEye) return Eye(p, {0.62f, 0.58f, 0.42f}, 0.62f);
        return FinSurface(p, {0.30f, 0.38f, 0.36f}, {0.20f, 0.24f, 0.24f}, 10, 0.3f);
    }
    const float down = Down(p.angle);
    Rgb c = Countershade(down, {0.10f, 0.36f, 0.35f}, {0.80f, 0.83f, 0.83f}, 0.40f, 0.05f);
    c = MixRgb(c, {0.93f, 0.93f, 0.91f}, SmoothStep(0.6f, 0.9f, down));
    // Wavy bars slanting back from the dorsal line, ending at the flank line.
    // Irregular: the noise bends, forks and thins them, so no two look alike.
    const float wave = 0.05f * std::sin(2 * kPi * (down * 4.5f + p.along * 3)) + 0.2f * BodyNoise(p, 10, 4, 3, 7);
    const float phase = p.along * 22 + down * 2.0f + wave * 4;
    const float width = 0.2f * BodyNoise(p, 14, 4, 2, 11);
    const float bar = SmoothStep(0.2f + width, 0.65f + width, std::cos(2 * kPi * phase));
    const float onBack = 1 - SmoothStep(0.30f, 0.40f, down);
    c = MixRgb(c, {0.03f, 0.07f, 0.09f}, 0.85f * bar * onBack * SmoothStep(0.12f, 0.2f, p.along));
    // A dark top to the head.
    c = ScaleRgb(c, 1 - 0.35f * (1 - SmoothStep(0.1f, 0.2f, p.along)) * onBack);
    float h = GillCover(p, 0.19f);
    const float flank = std::exp(-std::pow((down - 0.45f) / 0.22f, 2.0f)) * SmoothStep(0.22f, 0.3f, p.along);
    h += 0.3f * std::cos(2 * kPi * (p.along * 20 + 1.1f * std::fabs(down - 0.45f))) * flank;
    h += 0.5f * std::exp(-std::pow((down - 0.36f) / 0.02f, 2.0f)) * SmoothStep(0.2f, 0.3f, p.along);  // the lateral line
    return {c, h, SilverMask(down, 0.2f, 0.85f)};
}

SkinSample Herring(const SkinPoint& p) {
    if (!p.body) {
        if (p.fin == Fin::kEye) return Eye(p, {0.75f, 0.74f, 0.68f}, 0.6f);
        return FinSurface(p, {0.55f, 0.60f, 0.64f}, {0.62f, 0.66f, 0.70f}, 9, 0.35f);
    }
    const float down = Down(p.angle);
    Rgb c = Countershade(down, {0.14f, 0.28f, 0.46f}, {0.78f, 0.80f, 0.83f}, 0.33f, 0.09f);
    c = MixRgb(c, {0.93f, 0.93f, 0.92f}, SmoothStep(0.55f, 0.9f, down));
    // A faint green-violet sheen drifts along the silver.
    const float sheen = BodyNoise(p, 5, 2, 2, 31) * SmoothStep(0.3f, 0.5f, down) * (1 - SmoothStep(0.7f, 0.9f, down));
    c = {c.r + 0.04f * sheen, c.g - 0.03f * sheen, c.b + 0.03f * sheen};
    return {c, GillCover(p, 0.2f), SilverMask(down, 0.3f, 0.95f)};
}

SkinSample Pilotfish(const SkinPoint& p) {
    constexpr Rgb kBand = {0.08f, 0.10f, 0.16f};
    if (!p.body) {
        if (p.fin == Fin::kEye) return Eye(p, {0.45f, 0.46f, 0.48f}, 0.6f);
        SkinSample s = FinSurface(p, {0.30f, 0.34f, 0.42f}, {0.16f, 0.18f, 0.24f}, 8, 0.2f);
        // White tips to the tail lobes.
        if (p.fin == Fin::kTailUpper || p.fin == Fin::kTailLower) s.colour = MixRgb(s.colour, {0.90f, 0.90f, 0.90f}, SmoothStep(0.8f, 0.92f, p.span));
        return s;
    }
    const float down = Down(p.angle);
    Rgb c = Countershade(down, {0.36f, 0.43f, 0.56f}, {0.80f, 0.82f, 0.86f}, 0.55f, 0.12f);
    // Five dark bands round the body, a little ragged, fading on the belly.
    float band = 0;
    for (int i = 0; i < 5; ++i) {
        const float centre = 0.16f + 0.175f * float(i) + 0.01f * BodyNoise(p, 6, 3, 1, uint8_t(41 + i));
        band = std::max(band, 1 - SmoothStep(0.035f, 0.05f, std::fabs(p.along - centre)));
    }
    c = MixRgb(c, kBand, 0.9f * band * (1 - 0.7f * SmoothStep(0.7f, 0.95f, down)));
    return {c, GillCover(p, 0.21f), SilverMask(down, 0.25f, 0.7f) * (1 - 0.6f * band)};
}

SkinSample Remora(const SkinPoint& p) {
    if (!p.body) {
        if (p.fin == Fin::kEye) return Eye(p, {0.35f, 0.33f, 0.30f}, 0.6f);
        return FinSurface(p, {0.38f, 0.38f, 0.38f}, {0.24f, 0.24f, 0.25f}, 8, 0.15f);
    }
    const float down = Down(p.angle);
    Rgb c = MixRgb({0.40f, 0.40f, 0.40f}, {0.52f, 0.52f, 0.51f}, SmoothStep(0.5f, 0.9f, down));
    c = ScaleRgb(c, 1 + 0.06f * BodyNoise(p, 16, 6, 2, 53));
    // The dark stripe along each side, edged pale.
    const float d = std::fabs(down - 0.5f);
    c = MixRgb(c, {0.70f, 0.70f, 0.69f}, 1 - SmoothStep(0.06f, 0.085f, std::fabs(d - 0.0f)));
    c = MixRgb(c, {0.12f, 0.12f, 0.13f}, (1 - SmoothStep(0.045f, 0.06f, d)) * SmoothStep(0.05f, 0.12f, p.along));
    float h = GillCover(p, 0.3f);
    // The suction disc on top of the head: an oval of crosswise ridges round a mid line.
    float side = p.angle > kPi ? p.angle - 2 * kPi : p.angle;  // -pi..pi, 0 on the dorsal line
    side /= kPi;
    const float ox = (p.along - 0.155f) / 0.14f, oy = side / 0.17f;
    const float r = std::hypot(ox, oy);
    if (r < 1.1f) {
        const float inside = 1 - SmoothStep(0.92f, 1.0f, r);
        const float lamina = 0.5f + 0.5f * std::cos(2 * kPi * p.along * 78);
        const float midline = std::exp(-oy * oy / 0.01f);
        Rgb disc = MixRgb({0.20f, 0.20f, 0.22f}, {0.62f, 0.62f, 0.62f}, lamina * (1 - midline));
        disc = MixRgb(disc, {0.30f, 0.30f, 0.31f}, SmoothStep(0.8f, 0.95f, r));
        c = MixRgb(c, disc, inside);
        h += inside * (1.2f * lamina * (1 - midline) + 0.8f * midline) + 1.2f * std::exp(-std::pow((r - 0.97f) / 0.05f, 2.0f));
    }
    return {c, h, SilverMask(down, 0.1f, 0.3f)};
}

template <SkinDesign D>
const SkinPictures& Skin() {
    static const SkinPictures pictures = PaintSkin(kWidth, kHeight, D);
    return pictures;
}
template <SkinDesign D>
Painting Colour() { return Skin<D>().colour; }
template <SkinDesign D>
Painting Normals() { return Skin<D>().normals; }
template <SkinDesign D>
Painting Mask() { return Skin<D>().mask; }

// Overlapping scales in staggered rows; the front one of two covers the other, so each shows
// its rear rim. Whole rows and columns across the tile, an even number of rows for the stagger.
Painting PaintScales() {
    constexpr int kSize = 128, kColumns = 8, kRows = 8;
    const auto scale = [&](float u, float v) {
        const float x = u * kColumns, y = v * kRows;
        float best = 1e9f, bestDistance = 0;
        for (int row = int(std::floor(y)) - 1; row <= int(std::floor(y)) + 1; ++row)
            for (int column = int(std::floor(x)) - 2; column <= int(std::floor(x)) + 1; ++column) {
                const float cx = float(column) + ((row % 2 + 2) % 2 ? 0.5f : 0.0f), cy = float(row);
                const float d = std::hypot(x - cx, (y - cy) * 1.25f);
                // The scale nearest the head (smallest x) lies on top.
                if (d < 0.78f && cx < best) best = cx, bestDistance = d / 0.78f;
            }
        const float rim = SmoothStep(0.78f, 0.97f, bestDistance);
        const float sheen = 1 - bestDistance;
        const float shade = 0.75f + 0.25f * sheen;
        return Rgba{Mix(0.86f * shade, 0.22f, rim), Mix(0.89f * shade, 0.26f, rim), Mix(0.92f * shade, 0.30f, rim), 0.12f + 0.10f * sheen + 0.38f * rim};
    };
    // 4 x 4 samples a texel: where one scale covers the next its rim would otherwise be jagged.
    const Picture picture = PaintPicture(kSize, kSize, [&](float u, float v) {
        Rgba sum = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const Rgba c = scale(u + (float(i) - 1.5f) / (4.0f * kSize), v + (float(j) - 1.5f) / (4.0f * kSize));
                sum = {sum.r + c.r / 16, sum.g + c.g / 16, sum.b + c.b / 16, sum.a + c.a / 16};
            }
        return sum;
    });
    DdsTexture t;
    t.faces.push_back(MipChain(picture));
    return DdsPainting(t);
}

const PainterRegistration kScomberColour("Scomber01Skin.dds", Colour<Mackerel>);
const PainterRegistration kScomberNormals("Scomber01SkinNormal.dds", Normals<Mackerel>);
const PainterRegistration kScomberMask("Scomber01SkinMask.dds", Mask<Mackerel>);
const PainterRegistration kHerringColour("Herring01Skin.dds", Colour<Herring>);
const PainterRegistration kHerringMask("Herring01SkinMask.dds", Mask<Herring>);
const PainterRegistration kPilotfishColour("Pilotfish01Skin.dds", Colour<Pilotfish>);
const PainterRegistration kPilotfishMask("Pilotfish01SkinMask.dds", Mask<Pilotfish>);
const PainterRegistration kRemoraColour("Remora01Skin.dds", Colour<Remora>);
const PainterRegistration kRemoraMask("Remora01SkinMask.dds", Mask<Remora>);
const PainterRegistration kScales("FishScales01.dds", PaintScales);

}  // namespace
}  // namespace textures
