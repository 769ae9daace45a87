// "Plankton01.tga": one plankton flake, a soft, irregular, translucent speck with a denser
// heart, on a fully transparent ground. The particles rotate it, so it has no up.
#include <algorithm>
#include <cmath>

#include "Noise.h"
#include "Painter.h"
#include "stb_image_write.h"

namespace textures {
namespace {

constexpr int kSize = 64;

void AppendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Rgba Flake(float u, float v) {
    const float x = 2 * u - 1, y = 2 * v - 1;
    const float radius = std::hypot(x, y), angle = std::atan2(y, x);
    // The outline wobbles with the angle: lobes of noise round a circle, so the ends meet.
    const float wobble = 0.38f * Fbm3(std::cos(angle) * 1.8f, std::sin(angle) * 1.8f, 0.5f, 3, 0.5f, 71);
    const float outline = 0.58f + wobble;
    const float body = 1.0f - SmoothStep(0.55f * outline, outline, radius);
    const float heart = std::exp(-(std::pow(x + 0.08f, 2.0f) + std::pow(y - 0.05f, 2.0f)) / 0.05f);
    const float grain = 0.8f + 0.2f * Fbm3(x * 4, y * 4, 2.0f, 2, 0.5f, 29);
    const float alpha = std::clamp((0.45f * body + 0.4f * heart) * grain, 0.0f, 1.0f);
    return {0.86f + 0.1f * heart, 0.95f, 0.88f + 0.05f * heart, alpha};
}

Painting PaintPlankton() {
    Painting painting;
    const Picture picture = PaintPicture(kSize, kSize, Flake);
    std::vector<uint8_t> rgba;
    for (const Rgba& c : picture.pixels) rgba.insert(rgba.end(), {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)});
    stbi_write_tga_with_rle = 0;  // plain rows: the bytes stay easy to check
    stbi_write_tga_to_func(AppendBytes, &painting.bytes, kSize, kSize, 4, rgba.data());
    // The preview on the contact sheet: the flake over a dark sea, four times.
    painting.preview = Picture(2 * kSize, 2 * kSize);
    for (int y = 0; y < 2 * kSize; ++y)
        for (int x = 0; x < 2 * kSize; ++x) {
            const Rgba& c = picture.at(x % kSize, y % kSize);
            painting.preview.at(x, y) = {Mix(0.02f, c.r, c.a), Mix(0.10f, c.g, c.a), Mix(0.16f, c.b, c.a), 1};
        }
    return painting;
}

const PainterRegistration kPlankton("Plankton01.tga", PaintPlankton);

}  // namespace
}  // namespace textures
