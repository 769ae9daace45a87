// The programs' icon (group icon 100): a dark dorsal fin cutting a bright waterline against a
// pale sky, its reflection wavering in the deep water below, on a rounded square. Drawn at 16,
// 32 and 48 pixels from the same shapes ("Icon16.png", "Icon32.png", "Icon48.png", with alpha;
// PNG images are valid icon images), and "Icon.grp", the group directory that names them as
// icon resources 1 to 3.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Painter.h"
#include "stb_image_write.h"

namespace textures {
namespace {

constexpr float kWaterline = 0.57f;
constexpr int kSamples = 4;  // per axis and pixel

Rgba Lerp(const Rgba& a, const Rgba& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The fin in unit coordinates (y down): a curved leading edge from the base up to the tip, which
// points back, and a concave trailing edge.
bool InFin(float x, float y) {
    constexpr float tipY = 0.17f, baseY = kWaterline;
    if (y < tipY || y > baseY) return false;
    const float t = (baseY - y) / (baseY - tipY);  // 0 at the base, 1 at the tip
    const float leading = 0.20f + 0.48f * std::pow(t, 1.7f);
    const float trailing = 0.60f + 0.08f * std::pow(t, 3.0f);
    return x >= leading && x <= trailing;
}

// Inside the rounded square (a margin of one pixel at 48).
bool InBadge(float x, float y) {
    constexpr float margin = 1.0f / 48, radius = 0.2f;
    const float qx = std::fabs(x - 0.5f) - (0.5f - margin - radius), qy = std::fabs(y - 0.5f) - (0.5f - margin - radius);
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) <= radius;
}

Rgba Sample(float x, float y) {
    if (!InBadge(x, y)) return {0, 0, 0, 0};
    const Rgba fin = {0.10f, 0.17f, 0.23f, 1};
    if (y < kWaterline) {
        if (InFin(x, y)) return fin;
        return Lerp({0.42f, 0.72f, 0.88f, 1}, {0.86f, 0.95f, 0.98f, 1}, y / kWaterline);
    }
    if (y < kWaterline + 0.035f) return {0.97f, 0.99f, 1.0f, 1};
    const float depth = (y - kWaterline) / (1 - kWaterline);
    Rgba water = Lerp({0.06f, 0.42f, 0.58f, 1}, {0.01f, 0.08f, 0.22f, 1}, depth);
    // The reflection: the fin mirrored at the waterline, shifted sideways by ripples.
    const float mirrored = 2 * kWaterline - y;
    const float ripple = 0.025f * std::sin(y * 70.0f);
    if (InFin(x + ripple, mirrored)) water = Lerp(water, fin, 0.55f * (1 - depth));
    return water;
}

Picture PaintIcon(int size) {
    Picture picture(size, size);
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            Rgba sum = {0, 0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Rgba c = Sample((float(px) + (float(sx) + 0.5f) / kSamples) / float(size),
                                          (float(py) + (float(sy) + 0.5f) / kSamples) / float(size));
                    // Colours add up weighted by coverage, so edges do not darken.
                    sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
                }
            const float n = float(kSamples * kSamples);
            picture.at(px, py) = sum.a > 0 ? Rgba{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / n} : Rgba{0, 0, 0, 0};
        }
    return picture;
}

void AppendIconBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
}

uint8_t IconByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

Painting IconPng(int size) {
    Painting painting;
    const Picture picture = PaintIcon(size);
    std::vector<uint8_t> rgba;
    painting.preview = picture;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Rgba& c = picture.at(x, y);
            for (float channel : {c.r, c.g, c.b, c.a}) rgba.push_back(IconByte(channel));
            // The sheet shows it over a checker.
            const float check = ((x / 4 + y / 4) % 2) ? 0.25f : 0.15f;
            painting.preview.at(x, y) = {check + (c.r - check) * c.a, check + (c.g - check) * c.a,
                                         check + (c.b - check) * c.a, 1};
        }
    stbi_write_png_to_func(AppendIconBytes, &painting.bytes, size, size, 4, rgba.data(), size * 4);
    return painting;
}

Painting Icon16() { return IconPng(16); }
Painting Icon32() { return IconPng(32); }
Painting Icon48() { return IconPng(48); }

void PutWord(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(uint8_t(value & 0xff));
    out.push_back(uint8_t(value >> 8));
}

// The group directory: a header (reserved 0, type 1, count) and one 14-byte entry per image
// (width, height, colour count 0, reserved, planes 1, 32 bits, byte size, resource id).
Painting IconGroup() {
    Painting painting;
    std::vector<uint8_t>& out = painting.bytes;
    const int sizes[] = {16, 32, 48};
    PutWord(out, 0);
    PutWord(out, 1);
    PutWord(out, 3);
    for (unsigned id = 1; id <= 3; ++id) {
        const int size = sizes[id - 1];
        const Painting image = IconPng(size);
        out.insert(out.end(), {uint8_t(size), uint8_t(size), 0, 0});
        PutWord(out, 1);
        PutWord(out, 32);
        const uint32_t bytes = uint32_t(image.bytes.size());
        PutWord(out, bytes & 0xffff);
        PutWord(out, bytes >> 16);
        PutWord(out, id);
        if (size == 48) painting.preview = image.preview;
    }
    return painting;
}

const PainterRegistration kIcon16("Icon16.png", Icon16);
const PainterRegistration kIcon32("Icon32.png", Icon32);
const PainterRegistration kIcon48("Icon48.png", Icon48);
const PainterRegistration kIconGroup("Icon.grp", IconGroup);

}  // namespace
}  // namespace textures
