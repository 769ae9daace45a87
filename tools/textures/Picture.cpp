/*
 * Supplies the geometry and filtering behind cube maps, mip chains and normal maps.
 * CubeTexelDirection maps a texel to a direction, MipChain calls HalfSize on its last level until
 * both sides are 1, and NormalsFromHeights derives slopes from neighbouring heights. Normals are
 * stored as n * 0.5 + 0.5, and HalfSize decodes that same form when asked to filter normals.
 */
#include "Picture.h"

#include <cmath>
#include <utility>

namespace textures {

Direction CubeTexelDirection(CubeFace face, int x, int y, int size) {
    // The half moves to the texel's centre: on a face of 4, x = 0 gives -0.75 and x = 3 gives
    // 0.75.
    const float s = 2.0f * (float(x) + 0.5f) / float(size) - 1.0f;
    const float t = 2.0f * (float(y) + 0.5f) / float(size) - 1.0f;
    Direction d{};
    switch (face) {
        case kPositiveX: d = {1, -t, -s}; break;
        case kNegativeX: d = {-1, -t, s}; break;
        case kPositiveY: d = {s, 1, t}; break;
        case kNegativeY: d = {s, -1, -t}; break;
        case kPositiveZ: d = {s, -t, 1}; break;
        case kNegativeZ: d = {-s, -t, -1}; break;
    }
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / length, d.y / length, d.z / length};
}

namespace {

Picture HalfSize(const Picture& p, MipFilter filter) {
    // Odd sizes round down, so a width of 5 becomes 2 and the last column is not sampled.
    const int w = p.width > 1 ? p.width / 2 : 1, h = p.height > 1 ? p.height / 2 : 1;
    Picture out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba sum{0, 0, 0, 0};
            int n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // A side already at 1 reads its single row or column twice, which leaves the
                    // average unchanged.
                    const int sx = p.width > 1 ? 2 * x + dx : 0, sy = p.height > 1 ? 2 * y + dy : 0;
                    const Rgba& c = p.at(sx, sy);
                    sum.r += c.r, sum.g += c.g, sum.b += c.b, sum.a += c.a;
                    ++n;
                }
            Rgba c{sum.r / float(n), sum.g / float(n), sum.b / float(n), sum.a / float(n)};
            if (filter == MipFilter::kNormals) {
                float nx = c.r * 2 - 1, ny = c.g * 2 - 1, nz = c.b * 2 - 1;
                const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
                // Opposing normals can average to nearly nothing; those become straight up instead
                // of dividing by zero.
                if (length > 1e-6f) nx /= length, ny /= length, nz /= length;
                else nx = 0, ny = 0, nz = 1;
                c.r = nx * 0.5f + 0.5f, c.g = ny * 0.5f + 0.5f, c.b = nz * 0.5f + 0.5f;
            }
            out.at(x, y) = c;
        }
    return out;
}

}  // namespace

std::vector<Picture> MipChain(Picture top, MipFilter filter) {
    std::vector<Picture> chain;
    chain.push_back(std::move(top));
    while (chain.back().width > 1 || chain.back().height > 1) chain.push_back(HalfSize(chain.back(), filter));
    return chain;
}

}  // namespace textures

namespace textures {

Picture NormalsFromHeights(const std::vector<float>& heights, int size, float strength) {
    Picture p(size, size);
    // Adding size before the modulo makes -1 read the last texel, so the edges match when tiled.
    auto h = [&](int x, int y) { return heights[size_t((y + size) % size) * size_t(size) + size_t((x + size) % size)]; };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The two samples lie 2 / size of the tile apart, so this is the slope per tile width:
            // at size 256 a difference of 0.01 gives 1.28 at strength 1.
            const float dx = (h(x + 1, y) - h(x - 1, y)) * 0.5f * float(size) * strength;
            const float dy = (h(x, y + 1) - h(x, y - 1)) * 0.5f * float(size) * strength;
            const float length = std::sqrt(dx * dx + dy * dy + 1);
            // Flat ground encodes as (0.5, 0.5, 1).
            p.at(x, y) = {-dx / length * 0.5f + 0.5f, -dy / length * 0.5f + 0.5f, 1 / length * 0.5f + 0.5f, h(x, y)};
        }
    return p;
}

}  // namespace textures
