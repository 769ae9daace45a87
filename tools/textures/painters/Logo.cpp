// "logo.jpg": the product's logo on the loading screen (resource 104), on black like the screen
// around it. A teal dorsal fin cuts a bright waterline, its reflection rippling below, over the
// name in wide capitals drawn from strokes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "JpegPainting.h"
#include "Noise.h"
#include "Painter.h"

namespace textures {
namespace {

constexpr int kWidth = 1024, kHeight = 512;
constexpr float kPi = 3.14159265f;
constexpr float kNameBaseline = 428.0f, kNameHeight = 64.0f;

struct Point {
    float x, y;
};

// A stroke: a straight segment, or an arc (centre, radius, from and to angle in radians,
// counter-clockwise, y up).
struct Stroke {
    bool arc;
    Point a, b;  // segment ends, or the arc's centre in a and radii in b
    float from, to;
};

Stroke Line(float x0, float y0, float x1, float y1) { return {false, {x0, y0}, {x1, y1}, 0, 0}; }
Stroke Arc(float cx, float cy, float rx, float ry, float fromDegrees, float toDegrees) {
    return {true, {cx, cy}, {rx, ry}, fromDegrees * kPi / 180, toDegrees * kPi / 180};
}

float SegmentDistance(Point p, Point a, Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Distance to an elliptic arc, measured along 48 short segments of it.
float ArcDistance(Point p, const Stroke& s) {
    float best = 1e9f;
    constexpr int kSteps = 48;
    Point last = {s.a.x + s.b.x * std::cos(s.from), s.a.y + s.b.y * std::sin(s.from)};
    for (int i = 1; i <= kSteps; ++i) {
        const float angle = s.from + (s.to - s.from) * float(i) / kSteps;
        const Point next = {s.a.x + s.b.x * std::cos(angle), s.a.y + s.b.y * std::sin(angle)};
        best = std::min(best, SegmentDistance(p, last, next));
        last = next;
    }
    return best;
}

// The letters in a cell 1 high (y up from the baseline), with their advance.
struct Letter {
    std::vector<Stroke> strokes;
    float width;
};

std::vector<Letter> Name() {
    const Letter p = {{Line(0, 0, 0, 1), Line(0, 1, 0.36f, 1), Line(0, 0.5f, 0.36f, 0.5f), Arc(0.36f, 0.75f, 0.25f, 0.25f, -90, 90)}, 0.61f};
    const Letter e = {{Line(0, 0, 0, 1), Line(0, 1, 0.55f, 1), Line(0, 0.52f, 0.46f, 0.52f), Line(0, 0, 0.55f, 0)}, 0.55f};
    const Letter l = {{Line(0, 0, 0, 1), Line(0, 0, 0.52f, 0)}, 0.52f};
    const Letter a = {{Line(0, 0, 0.36f, 1), Line(0.36f, 1, 0.72f, 0), Line(0.15f, 0.36f, 0.57f, 0.36f)}, 0.72f};
    const Letter g = {{Arc(0.48f, 0.5f, 0.48f, 0.5f, 40, 360), Line(0.96f, 0.5f, 0.58f, 0.5f)}, 0.96f};
    const Letter o = {{Arc(0.5f, 0.5f, 0.5f, 0.5f, 0, 360)}, 1.0f};
    const Letter r = {{Line(0, 0, 0, 1), Line(0, 1, 0.36f, 1), Line(0, 0.5f, 0.36f, 0.5f), Arc(0.36f, 0.75f, 0.25f, 0.25f, -90, 90),
                       Line(0.3f, 0.5f, 0.64f, 0)},
                      0.64f};
    return {p, e, l, a, g, o, r};
}

// The name's strokes in pixels (y down), centred, its baseline at `baseline`, `height` tall.
struct NameLayout {
    std::vector<Stroke> strokes;  // in pixels, y down
};

NameLayout LayOutName(float centreX, float baseline, float height, float spacing) {
    const std::vector<Letter> letters = Name();
    float total = 0;
    for (const Letter& l : letters) total += l.width * height;
    total += spacing * float(letters.size() - 1);
    float x = centreX - total / 2;
    NameLayout layout;
    for (const Letter& l : letters) {
        for (Stroke s : l.strokes) {
            if (s.arc) {
                s.a = {x + s.a.x * height, baseline - s.a.y * height};
                s.b = {s.b.x * height, -s.b.y * height};
            } else {
                s.a = {x + s.a.x * height, baseline - s.a.y * height};
                s.b = {x + s.b.x * height, baseline - s.b.y * height};
            }
            layout.strokes.push_back(s);
        }
        x += l.width * height + spacing;
    }
    return layout;
}

float NameDistance(const NameLayout& layout, Point p) {
    float best = 1e9f;
    for (const Stroke& s : layout.strokes) best = std::min(best, s.arc ? ArcDistance(p, s) : SegmentDistance(p, s.a, s.b));
    return best;
}

// The fin in its own frame: u across (-1..1), v up from the waterline (0..1); inside when between
// the swept-back leading edge and the concave trailing edge.
float FinCoverage(float u, float v, float pixel) {
    if (v < 0 || v > 1) return 0;
    const float leading = -0.62f + 0.86f * std::pow(v, 0.62f);
    const float trailing = 0.24f + 0.26f * (1 - v) * (1 - v) - 0.05f * v * (1 - v);
    const float inside = std::min(u - leading, trailing - u);
    return std::clamp(inside / pixel + 0.5f, 0.0f, 1.0f);
}

Rgba Over(Rgba under, float r, float g, float b, float alpha) {
    return {Mix(under.r, r, alpha), Mix(under.g, g, alpha), Mix(under.b, b, alpha), 1};
}

Picture PaintLogo() {
    const float centreX = kWidth * 0.5f, waterline = 262.0f;
    const float finWidth = 150.0f, finHeight = 168.0f;  // half width, height in pixels
    const NameLayout name = LayOutName(centreX, kNameBaseline, kNameHeight, 26.0f);
    Picture picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float dx = (px - centreX) / 330.0f;
            Rgba c = {0, 0, 0, 1};
            // A soft glow of water around the waterline, fading to black at the edges.
            const float spread = std::exp(-dx * dx * 2.2f);
            const float depth = (py - waterline) / 120.0f;
            if (depth > 0) {
                // Black at the picture's bottom edge, as the loading screen around it.
                const float glow = spread * std::exp(-depth * 1.6f) * 0.55f * SmoothStep(float(kHeight), kHeight - 90.0f, py);
                c = Over(c, 0.02f, 0.30f, 0.36f, glow);
                // Faint shafts of light reaching down.
                const float shafts = 0.5f + 0.5f * TileNoise(px / kWidth * 3.0f, 0.5f, 16, 7);
                c = Over(c, 0.10f, 0.45f, 0.50f, glow * 0.25f * shafts * SmoothStep(0.0f, 0.4f, depth));
            } else {
                c = Over(c, 0.01f, 0.10f, 0.13f, spread * std::exp(depth * 3.0f) * 0.5f);
            }
            // The fin and, below the line, its reflection broken by ripples.
            const float u = (px - centreX) / finWidth;
            const float above = FinCoverage(u, (waterline - py) / finHeight, 1.0f / finWidth);
            if (above > 0) {
                const float v = (waterline - py) / finHeight;
                const float sheen = 0.55f + 0.45f * SmoothStep(0.3f, -0.5f, u - 0.4f * v);
                c = Over(c, 0.03f * sheen, 0.63f * sheen, 0.66f * sheen, above);
            }
            const float ripple = 0.018f * std::sin(py * 0.55f) * SmoothStep(0.0f, 40.0f, py - waterline);
            const float below = FinCoverage(u + ripple, (py - waterline) / (finHeight * 0.55f), 1.0f / finWidth);
            if (below > 0) {
                const float fade = std::exp(-(py - waterline) / 45.0f);
                c = Over(c, 0.03f, 0.55f, 0.60f, below * 0.35f * fade);
            }
            // The bright waterline, widest under the fin.
            const float line = std::exp(-std::pow((py - waterline) / 1.6f, 2.0f)) * std::exp(-dx * dx * 3.5f);
            c = Over(c, 0.75f, 0.97f, 1.0f, std::min(1.0f, line * 1.1f));
            // The name, pale with a teal edge.
            // Only the band of the name is measured: the strokes are many, the picture large.
            const bool nearName = py > kNameBaseline - kNameHeight - 30.0f && py < kNameBaseline + 30.0f;
            const float d = nearName ? NameDistance(name, {px, py}) : 1e9f;
            const float stroke = 3.4f;
            const float ink = std::clamp(stroke + 0.5f - d, 0.0f, 1.0f);
            const float halo = std::exp(-std::max(0.0f, d - stroke) / 5.0f) * 0.18f;
            c = Over(c, 0.03f, 0.63f, 0.66f, halo);
            const float shade = 0.80f + 0.20f * SmoothStep(kNameBaseline, kNameBaseline - kNameHeight, py);
            c = Over(c, 0.82f * shade, 0.93f * shade, 0.95f * shade, ink);
            picture.at(x, y) = c;
        }
    return picture;
}

Painting PaintLogoFile() { return JpegPainting(PaintLogo(), 92); }

const PainterRegistration kLogo("logo.jpg", PaintLogoFile);

}  // namespace
}  // namespace textures
