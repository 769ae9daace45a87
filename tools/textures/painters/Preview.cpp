// "preview.jpg": the still the settings program shows in the small monitor of the display
// settings (resource "JPEGFILE" 150), 152 x 112. Light falls from the surface through blue water
// onto a sandy floor, with a shark's silhouette crossing it. The top-left corner carries a warm
// tab, so a viewer (and a test) can tell an upright picture from a flipped one.
#include <algorithm>
#include <cmath>
#include <vector>

#include "JpegPainting.h"
#include "Noise.h"
#include "Painter.h"

namespace textures {
namespace {

constexpr int kWidth = 152, kHeight = 112;
constexpr int kTab = 14;  // the corner tab's edge in pixels

Rgba Mix(Rgba a, Rgba b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}

// The shark seen from the side, heading left, in pixels: true inside its body, fins or tail.
bool InShark(float x, float y) {
    const float cx = 78, cy = 52, length = 34, depth = 7;
    const float t = (x - (cx - length)) / (2 * length);  // 0 at the snout, 1 at the tail root
    if (t >= 0 && t <= 1) {
        const float half = depth * std::sqrt(std::max(0.0f, std::sin(3.14159265f * std::pow(t, 0.8f))));
        if (std::fabs(y - cy) < half) return true;
    }
    // Dorsal fin: a triangle over the middle of the back.
    const float fx = (x - (cx - 6)) / 12;
    if (fx >= 0 && fx <= 1 && y < cy - 5 && y > cy - 5 - 11 * (1 - fx) * std::min(1.0f, fx * 4)) return true;
    // Tail: two lobes spreading behind the root.
    const float tx = x - (cx + length);
    if (tx >= 0 && tx < 12 && std::fabs(y - cy + tx * 0.2f) < 2 + tx * 0.75f && std::fabs(y - cy + tx * 0.2f) > tx * 0.35f)
        return true;
    // Pectoral fin below the front.
    const float px = (x - (cx - 16)) / 10;
    return px >= 0 && px <= 1 && y > cy + 4 && y < cy + 4 + 8 * px * (1 - px) * 2;
}

Picture PaintPreview() {
    Picture p(kWidth, kHeight);
    const Rgba surface = {0.55f, 0.85f, 0.95f}, shallow = {0.08f, 0.45f, 0.70f}, deep = {0.01f, 0.10f, 0.28f};
    const Rgba sand = {0.62f, 0.55f, 0.38f}, shark = {0.10f, 0.16f, 0.24f}, tab = {1.0f, 0.62f, 0.10f};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float u = (float(x) + 0.5f) / kWidth, v = (float(y) + 0.5f) / kHeight;
            Rgba c = v < 0.12f ? Mix(surface, shallow, v / 0.12f) : Mix(shallow, deep, (v - 0.12f) / 0.88f);
            // Slanting shafts of light, fading with depth.
            const float shaft = std::pow(std::max(0.0f, std::sin((u * 5.0f + v * 1.6f) * 3.14159265f)), 6.0f);
            c = Mix(c, surface, shaft * 0.35f * (1 - v));
            // The floor: a rolling line of sand with grain.
            const float floorLine = 0.80f + 0.05f * std::sin(u * 7.0f) + 0.02f * TileFbm(u, 0.5f, 4, 2, 0.5f, 31);
            if (v > floorLine) {
                const float grain = 0.5f + 0.5f * TileFbm(u, v, 16, 3, 0.5f, 37);
                c = Mix(Mix(sand, deep, 0.35f), sand, grain * (v - floorLine) / (1 - floorLine) * 2);
            }
            if (InShark(float(x) + 0.5f, float(y) + 0.5f)) c = Mix(shark, c, 0.15f);
            if (x < kTab && y < kTab) c = tab;
            p.at(x, y) = c;
        }
    return p;
}

Painting PaintPreviewFile() { return JpegPainting(PaintPreview(), 92); }

const PainterRegistration kPreview("preview.jpg", PaintPreviewFile);

}  // namespace
}  // namespace textures
