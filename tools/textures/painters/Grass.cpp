// The sea-grass field's pictures:
//   "GrassTuft01.dds": a tuft of thin green-olive blades rising from the bottom edge (the root,
//   v = 1) to their tips, transparent between them, for crossed quads;
//   "GrassSand01.dds": a mottled sand light map around half brightness (the grass modulates it
//   twice over, so 0.5 leaves a blade as it is);
//   "Grass_Surface01_01.jpg": the height map that says where grass grows: soft grey patches on
//   black, whose red level sets the tufts' size.
#include <algorithm>
#include <cmath>

#include "Noise.h"
#include "Painter.h"
#include "stb_image_write.h"

namespace textures {
namespace {

constexpr int kTuftSize = 128, kSandSize = 256, kMapSize = 128;
constexpr int kBlades = 9;

struct Blade {
    float root, lean, height, width, shade;
};

Blade BladeOf(int k) {
    const auto r = [k](uint32_t salt) { return float(Hash(uint32_t(k), salt, 67) & 0xFFFF) / 65535.0f; };
    const float root = 0.12f + 0.76f * (float(k) + r(1)) / float(kBlades);
    return {root, (r(2) - 0.5f) * 0.5f, 0.55f + 0.43f * r(3), 0.022f + 0.02f * r(4), 0.8f + 0.35f * r(5)};
}

Rgba TuftTexel(float u, float v) {
    const float t = 1.0f - v;  // up from the root
    Rgba best{0, 0, 0, 0};
    for (int k = 0; k < kBlades; ++k) {
        const Blade b = BladeOf(k);
        if (t > b.height) continue;
        const float along = t / b.height;
        // Blades curve away from the upright more and more toward the tip.
        const float centre = b.root + b.lean * along * along;
        const float half = b.width * std::pow(1.0f - along, 0.6f);
        const float across = std::fabs(u - centre);
        const float inside = 1.0f - SmoothStep(half * 0.6f, half + 0.004f, across);
        if (inside <= best.a) continue;
        const float vein = std::exp(-std::pow(across / (half * 0.25f + 1e-4f), 2.0f));
        const float streak = 0.9f + 0.2f * TileNoise(u * 4, v * 0.5f, 16, uint8_t(11 + k));
        const float light = (0.55f + 0.55f * along) * b.shade * streak;
        best = {std::clamp((0.20f + 0.16f * along + 0.05f * vein) * light, 0.0f, 1.0f),
                std::clamp((0.36f + 0.16f * along + 0.06f * vein) * light, 0.0f, 1.0f),
                std::clamp((0.10f + 0.03f * along) * light, 0.0f, 1.0f), inside};
    }
    return best;
}

Rgba SandTexel(float u, float v) {
    const float mottle = TileFbm(u, v, 8, 4, 0.55f, 29), grain = TileNoise(u, v, 64, 31);
    const float level = 0.44f + 0.14f * mottle + 0.05f * grain;
    return {level * 1.08f, level * 1.02f, level * 0.86f, 1};
}

Rgba PatchTexel(float u, float v) {
    const float n = TileFbm(u, v, 4, 4, 0.5f, 53);
    const float level = SmoothStep(-0.12f, 0.28f, n);
    return {level, level, level, 1};
}

Painting PaintDds(int width, int height, Rgba (*paint)(float, float)) {
    DdsTexture t;
    t.faces.push_back(MipChain(PaintPicture(width, height, paint)));
    return DdsPainting(t);
}

Painting PaintTuft() { return PaintDds(kTuftSize, kTuftSize, TuftTexel); }
Painting PaintSand() { return PaintDds(kSandSize, kSandSize, SandTexel); }

void AppendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
}

Painting PaintPatches() {
    Painting painting;
    painting.preview = PaintPicture(kMapSize, kMapSize, PatchTexel);
    std::vector<uint8_t> rgb;
    for (const Rgba& c : painting.preview.pixels)
        for (float channel : {c.r, c.g, c.b}) rgb.push_back(ToByte(channel));
    stbi_write_jpg_to_func(AppendBytes, &painting.bytes, kMapSize, kMapSize, 3, rgb.data(), 95);
    return painting;
}

const PainterRegistration kTuft("GrassTuft01.dds", PaintTuft);
const PainterRegistration kSand("GrassSand01.dds", PaintSand);
const PainterRegistration kPatches("Grass_Surface01_01.jpg", PaintPatches);

}  // namespace
}  // namespace textures
