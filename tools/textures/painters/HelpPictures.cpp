// The help panel's pictures: an Enter key with its label (64 x 80) and a mouse (48 x 80), light
// on grey as opaque JPEG ("enter.jpg", "mouse.jpg") and on nothing with alpha as TGA
// ("enter.tga", "mouse.tga"). Shapes are signed distances sampled 4 x 4 per pixel; the word
// "Enter" is set in DejaVu Sans Bold (fonts-dejavu-core).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "Noise.h"
#include "Painter.h"
#include "stb_image_write.h"
#include "stb_truetype.h"

namespace textures {
namespace {

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr float kGround = 0.36f;  // the opaque pictures' grey

using Distance = std::function<float(float x, float y)>;  // below 0 inside, in pixels

float RoundedBox(float x, float y, float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float qx = std::fabs(x - cx) - ((x1 - x0) * 0.5f - radius), qy = std::fabs(y - cy) - ((y1 - y0) * 0.5f - radius);
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float Segment(float x, float y, float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - x0 - t * dx, y - y0 - t * dy);
}

// A picture being drawn: colour over straight alpha, starting empty.
struct Canvas {
    Picture picture;
    explicit Canvas(int w, int h) : picture(w, h) {
        for (Rgba& c : picture.pixels) c = {0, 0, 0, 0};
    }
    // Covers the shape with a colour that may vary over it, by its coverage times `opacity`.
    void Fill(const Distance& shape, const std::function<Rgba(float, float)>& colour, float opacity = 1) {
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                int inside = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i) inside += shape(float(x) + (float(i) + 0.5f) / 4, float(y) + (float(j) + 0.5f) / 4) < 0;
                if (inside) Over(x, y, colour(float(x) + 0.5f, float(y) + 0.5f), opacity * float(inside) / 16);
            }
    }
    void Fill(const Distance& shape, Rgba colour, float opacity = 1) {
        Fill(shape, [colour](float, float) { return colour; }, opacity);
    }
    void Over(int x, int y, Rgba c, float coverage) {
        Rgba& d = picture.at(x, y);
        const float a = c.a * coverage, out = a + d.a * (1 - a);
        if (out <= 0) return;
        d = {(c.r * a + d.r * d.a * (1 - a)) / out, (c.g * a + d.g * d.a * (1 - a)) / out, (c.b * a + d.b * d.a * (1 - a)) / out, out};
    }
    // A soft shadow of the shape, `blur` pixels wide.
    void Shadow(const Distance& shape, float dx, float dy, float blur, float opacity) {
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const float d = shape(float(x) + 0.5f - dx, float(y) + 0.5f - dy);
                Over(x, y, {0, 0, 0, 1}, opacity * SmoothStep(blur, -blur, d));
            }
    }
};

// The word in the face's bold cut, its baseline's left end at (x, y), `size` pixels tall.
void Text(Canvas& canvas, const char* text, float x, float y, float size, Rgba colour) {
    std::ifstream in(kFace, std::ios::binary);
    const std::vector<unsigned char> face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo font;
    if (face.empty() || !stbtt_InitFont(&font, face.data(), stbtt_GetFontOffsetForIndex(face.data(), 0)))
        throw std::runtime_error(std::string("cannot read the face ") + kFace);
    const float scale = stbtt_ScaleForPixelHeight(&font, size);
    for (const char* c = text; *c; ++c) {
        int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointHMetrics(&font, *c, &advance, &bearing);
        const float shift = x - std::floor(x);
        stbtt_GetCodepointBitmapBoxSubpixel(&font, *c, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        if (w > 0 && h > 0) {
            std::vector<unsigned char> glyph(size_t(w) * size_t(h));
            stbtt_MakeCodepointBitmapSubpixel(&font, glyph.data(), w, h, w, scale, scale, shift, 0, *c);
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) {
                    const int px = int(std::floor(x)) + x0 + i, py = int(std::lround(y)) + y0 + j;
                    if (px >= 0 && py >= 0 && px < canvas.picture.width && py < canvas.picture.height)
                        canvas.Over(px, py, colour, float(glyph[size_t(j) * size_t(w) + size_t(i)]) / 255.0f);
                }
        }
        x += float(advance) * scale;
        if (c[1]) x += float(stbtt_GetCodepointKernAdvance(&font, c[0], c[1])) * scale;
    }
}

// The tall Enter key: a wide top row and a narrower lower part on the right, seen from above
// with its sides showing below and to the right.
Canvas EnterKey() {
    Canvas canvas(64, 80);
    const Distance outline = [](float x, float y) {
        return std::min(RoundedBox(x, y, 3, 3, 61, 39, 7), RoundedBox(x, y, 18, 3, 61, 77, 7));
    };
    const Distance top = [](float x, float y) {
        return std::min(RoundedBox(x, y, 7, 5, 56, 34, 5), RoundedBox(x, y, 22, 5, 56, 71, 5));
    };
    canvas.Shadow(outline, 1.5f, 2.0f, 2.0f, 0.45f);
    canvas.Fill(outline, {0.22f, 0.23f, 0.24f, 1});
    canvas.Fill([&](float x, float y) { return outline(x, y) + 1.2f; },
                [](float x, float y) { const float t = (x / 64 + y / 80) * 0.5f; return Rgba{Mix(0.78f, 0.60f, t), Mix(0.79f, 0.61f, t), Mix(0.80f, 0.63f, t), 1}; });
    canvas.Fill(top, [](float, float y) { const float t = y / 80; return Rgba{Mix(0.97f, 0.86f, t), Mix(0.97f, 0.87f, t), Mix(0.97f, 0.88f, t), 1}; });
    const Rgba ink = {0.16f, 0.17f, 0.19f, 1};
    Text(canvas, "Enter", 11, 22, 13, ink);
    // The return arrow: down, then left to a head.
    canvas.Fill([](float x, float y) {
        const float stem = std::min(Segment(x, y, 46, 30, 46, 52), Segment(x, y, 46, 52, 31, 52));
        const float head = std::min(Segment(x, y, 29, 52, 35, 47), Segment(x, y, 29, 52, 35, 57));
        return std::min(stem, head) - 1.2f;
    }, ink);
    return canvas;
}

// A two-button mouse with a wheel, its cable leaving at the top.
Canvas Mouse() {
    Canvas canvas(48, 80);
    const Distance body = [](float x, float y) { return RoundedBox(x, y, 7, 15, 41, 77, 16); };
    canvas.Shadow(body, 1.5f, 2.0f, 2.0f, 0.45f);
    canvas.Fill([](float x, float y) {
        float d = 1e9f;
        for (float t = 0; t < 16; t += 1) d = std::min(d, Segment(x, y, 24 + 3 * std::sin(t * 0.45f), t, 24 + 3 * std::sin((t + 1) * 0.45f), t + 1));
        return d - 1.2f;
    }, {0.26f, 0.27f, 0.29f, 1});
    canvas.Fill(body, {0.22f, 0.23f, 0.24f, 1});
    canvas.Fill([&](float x, float y) { return body(x, y) + 1.2f; }, [](float x, float y) {
        // Lit from the upper left, rounding off towards the edges.
        const float t = SmoothStep(15, 77, y) * 0.7f + SmoothStep(7, 41, x) * 0.3f;
        return Rgba{Mix(0.97f, 0.70f, t), Mix(0.97f, 0.71f, t), Mix(0.97f, 0.73f, t), 1};
    });
    // The buttons' parting lines and the wheel.
    canvas.Fill([](float x, float y) { return std::min(Segment(x, y, 8, 40, 40, 40), Segment(x, y, 24, 16, 24, 40)) - 0.5f; },
                {0.35f, 0.36f, 0.38f, 1});
    canvas.Fill([](float x, float y) { return RoundedBox(x, y, 21.5f, 21, 26.5f, 32, 2.5f); }, {0.30f, 0.31f, 0.33f, 1});
    canvas.Fill([](float x, float y) { return RoundedBox(x, y, 22.5f, 22, 24.0f, 27, 0.8f); }, {0.62f, 0.63f, 0.65f, 1});
    return canvas;
}

void AppendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
}

// On the grey ground, as a JPEG.
Painting Opaque(const Canvas& canvas) {
    Painting painting;
    painting.preview = canvas.picture;
    std::vector<uint8_t> rgb;
    for (Rgba& c : painting.preview.pixels) {
        c = {Mix(kGround, c.r, c.a), Mix(kGround, c.g, c.a), Mix(kGround, c.b, c.a), 1};
        for (float channel : {c.r, c.g, c.b}) rgb.push_back(ToByte(channel));
    }
    stbi_write_jpg_to_func(AppendBytes, &painting.bytes, canvas.picture.width, canvas.picture.height, 3, rgb.data(), 95);
    return painting;
}

// With its alpha, as a TGA; the preview shows it over a checker.
Painting WithAlpha(const Canvas& canvas) {
    Painting painting;
    painting.preview = canvas.picture;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < canvas.picture.height; ++y)
        for (int x = 0; x < canvas.picture.width; ++x) {
            const Rgba& c = canvas.picture.at(x, y);
            for (float channel : {c.r, c.g, c.b, c.a}) rgba.push_back(ToByte(channel));
            const float check = ((x / 8 + y / 8) % 2) ? 0.25f : 0.15f;
            painting.preview.at(x, y) = {Mix(check, c.r, c.a), Mix(check, c.g, c.a), Mix(check, c.b, c.a), 1};
        }
    stbi_write_tga_to_func(AppendBytes, &painting.bytes, canvas.picture.width, canvas.picture.height, 4, rgba.data());
    return painting;
}

Painting EnterJpeg() { return Opaque(EnterKey()); }
Painting EnterTga() { return WithAlpha(EnterKey()); }
Painting MouseJpeg() { return Opaque(Mouse()); }
Painting MouseTga() { return WithAlpha(Mouse()); }

const PainterRegistration kEnterJpeg("enter.jpg", EnterJpeg);
const PainterRegistration kEnterTga("enter.tga", EnterTga);
const PainterRegistration kMouseJpeg("mouse.jpg", MouseJpeg);
const PainterRegistration kMouseTga("mouse.tga", MouseTga);

}  // namespace
}  // namespace textures
