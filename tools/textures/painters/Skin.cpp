#include "Skin.h"

#include <algorithm>
#include <vector>

#include "stb_perlin.h"

namespace textures {

using creature_unwrap::Fin;
using creature_unwrap::SkinPoint;

namespace {

// Which part a texel shows: 0 the body, 1 + fin for the boxes. Slopes are measured only
// between texels of one part, so no box edge shows as a ridge.
int PartOf(const SkinPoint& p) { return p.body ? 0 : 1 + int(p.fin); }

Painting Single(DdsFormat format, std::vector<Picture> chain) {
    Painting painting;
    painting.preview = chain.front();
    DdsTexture t;
    t.format = format;
    t.faces.push_back(std::move(chain));
    painting.bytes = EncodeDds(t);
    return painting;
}

// The skin wrapped on a plain spindle seen from the left, under the texture itself: what a
// person checks on the contact sheet.
Picture WithSideView(const Picture& skin) {
    const int w = skin.width, viewHeight = w * 2 / 5;
    Picture out(w, skin.height + viewHeight);
    for (Rgba& c : out.pixels) c = {0.10f, 0.22f, 0.26f, 1};
    for (int y = 0; y < skin.height; ++y)
        for (int x = 0; x < w; ++x) out.at(x, y) = skin.at(x, y);
    const int bodyRows = int(float(skin.height) * creature_unwrap::kBodyBand);
    for (int x = 0; x < w; ++x) {
        const float along = (float(x) + 0.5f) / float(w);
        const float radius = along < 0.3f ? std::pow(along / 0.3f, 0.55f) : 1 - 0.78f * std::pow((along - 0.3f) / 0.7f, 1.3f);
        const float half = radius * 0.17f * float(w);
        for (int y = 0; y < viewHeight; ++y) {
            const float z = (float(viewHeight) * 0.5f - (float(y) + 0.5f)) / half;
            if (std::fabs(z) >= 1) continue;
            const float side = std::sqrt(1 - z * z);
            const creature_unwrap::Uv uv = creature_unwrap::BodyUv(along, std::atan2(side, z));
            const int ty = std::min(bodyRows - 1, int(uv.v * float(skin.height)));
            const Rgba& c = skin.at(std::min(w - 1, int(uv.u * float(w))), ty);
            const float light = 0.55f + 0.45f * (0.6f * side + 0.4f * z * 0.5f + 0.2f);
            out.at(x, skin.height + y) = {c.r * light, c.g * light, c.b * light, 1};
        }
    }
    return out;
}

}  // namespace

SkinPictures PaintSkin(int width, int height, SkinDesign design) {
    const int bodyRows = int(float(height) * creature_unwrap::kBodyBand);
    std::vector<SkinSample> samples(size_t(width) * size_t(height));
    std::vector<int> parts(samples.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const SkinPoint p = creature_unwrap::WhereOnSkin((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
            samples[size_t(y) * size_t(width) + size_t(x)] = design(p);
            parts[size_t(y) * size_t(width) + size_t(x)] = PartOf(p);
        }
    Picture colour(width, height), normals(width, height), mask(width, height);
    const auto at = [&](int x, int y) { return size_t(y) * size_t(width) + size_t(x); };
    // The neighbour's height, wrapping round the body, one-sided at the edge of a part.
    const auto neighbour = [&](int x, int y, int dx, int dy) {
        int nx = x + dx, ny = y + dy;
        if (parts[at(x, y)] == 0) ny = (ny + bodyRows) % bodyRows;
        if (nx < 0 || nx >= width || ny < 0 || ny >= height || parts[at(nx, ny)] != parts[at(x, y)]) return samples[at(x, y)].height;
        return samples[at(nx, ny)].height;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const SkinSample& s = samples[at(x, y)];
            colour.at(x, y) = {s.colour.r, s.colour.g, s.colour.b, 1};
            mask.at(x, y) = {s.mask, s.mask, s.mask, 1};
            // Heights are in texels, so the slope is the plain difference.
            const float dx = (neighbour(x, y, 1, 0) - neighbour(x, y, -1, 0)) * 0.5f;
            const float dy = (neighbour(x, y, 0, 1) - neighbour(x, y, 0, -1)) * 0.5f;
            const float length = std::sqrt(dx * dx + dy * dy + 1);
            normals.at(x, y) = {-dx / length * 0.5f + 0.5f, -dy / length * 0.5f + 0.5f, 1 / length * 0.5f + 0.5f, 1};
        }
    const Picture preview = WithSideView(colour);
    SkinPictures pictures = {Single(DdsFormat::kDxt1, MipChain(std::move(colour))),
            // The skin effect renormalises what it reads, so the relief takes block compression.
            Single(DdsFormat::kDxt1, MipChain(std::move(normals), MipFilter::kNormals)),
            Single(DdsFormat::kX8R8G8B8, MipChain(std::move(mask)))};
    pictures.colour.preview = preview;
    return pictures;
}

float BodyNoise(const SkinPoint& p, int along, int around, int octaves, uint8_t seed) {
    float sum = 0, amplitude = 1, total = 0;
    const float turns = p.angle / (2 * creature_unwrap::kPi);
    for (int i = 0; i < octaves; ++i, along *= 2, around *= 2, amplitude *= 0.5f) {
        // Wraps round the body only; along it the lattice is wide enough never to repeat.
        sum += amplitude * stb_perlin_noise3_wrap_nonpow2(p.along * float(along), turns * float(around), 0.5f + float(i), 256,
                                                          std::clamp(around, 1, 256), 0, uint8_t(seed + 19 * i));
        total += amplitude;
    }
    return sum / total;
}

Rgb Countershade(float down, Rgb back, Rgb belly, float line, float softness) {
    const float t = SmoothStep(line - softness, line + softness, down);
    const float band = std::exp(-std::pow((down - line + 0.5f * softness) / (0.6f * softness), 2.0f));
    return ScaleRgb(MixRgb(back, belly, t), 1 - 0.18f * band);
}

SkinSample Eye(const SkinPoint& p, Rgb ring, float pupilWidth) {
    const float x = (p.chord - 0.5f) * 2, y = (p.span - 0.5f) * 2;
    const float r = std::hypot(x, y);
    Rgb c = MixRgb(ring, ScaleRgb(ring, 0.45f), SmoothStep(0.3f, 0.9f, r));
    const float pupil = 1 - SmoothStep(0.8f, 1.0f, std::hypot(x / pupilWidth, y / 0.62f));
    c = MixRgb(c, {0.02f, 0.02f, 0.025f}, pupil);
    const float glint = 1 - SmoothStep(0.08f, 0.16f, std::hypot(x + 0.28f, y + 0.3f));
    c = MixRgb(c, {0.95f, 0.95f, 0.92f}, glint);
    return {c, 1.5f * (1 - r * r), 0.3f + 0.5f * glint};
}

SkinSample FinSurface(const SkinPoint& p, Rgb root, Rgb tip, int rays, float mask) {
    const float chord = std::clamp(p.chord, 0.0f, 1.0f), span = std::clamp(p.span, 0.0f, 1.0f);
    const float toTip = SmoothStep(0.15f, 1.0f, span);
    Rgb c = MixRgb(root, tip, toTip);
    c = ScaleRgb(c, 1 - 0.15f * SmoothStep(0.6f, 1.0f, chord));
    // Rays fan from the root; between them the membrane is a little thinner and lighter.
    const float ray = 0.5f + 0.5f * std::cos(2 * creature_unwrap::kPi * float(rays) * (chord + 0.15f * span * chord));
    c = ScaleRgb(c, 0.94f + 0.08f * (1 - ray));
    const float edge = SmoothStep(0.8f, 1.0f, std::max(span, chord));
    return {c, 0.8f * ray * (1 - span) + 1.5f * (1 - edge) - 1.5f, mask * (1 - 0.5f * toTip)};
}

}  // namespace textures
