#pragma once
// Pictures as the painters make them: linear floats in 0..1, rows top to bottom, and the mip
// chains and cube faces the DDS writer stores.
#include <array>
#include <cstddef>
#include <vector>

namespace textures {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h)) {}
    Rgba& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const Rgba& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Faces in the order files and devices keep them: +X, -X, +Y, -Y, +Z, -Z.
enum CubeFace { kPositiveX, kNegativeX, kPositiveY, kNegativeY, kPositiveZ, kNegativeZ };

struct Direction {
    float x, y, z;
};

// The unit direction through the centre of texel (x, y) of a cube face of the given edge.
Direction CubeTexelDirection(CubeFace face, int x, int y, int size);

// Paints every texel of a picture from its texture coordinates (texel centres in 0..1).
template <class Paint>
Picture PaintPicture(int width, int height, Paint paint) {
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.at(x, y) = paint((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
    return p;
}

// Paints the six faces of a cube from directions.
template <class Paint>
std::array<Picture, 6> PaintCube(int size, Paint paint) {
    std::array<Picture, 6> faces;
    for (int f = 0; f < 6; ++f) {
        faces[size_t(f)] = Picture(size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) faces[size_t(f)].at(x, y) = paint(CubeTexelDirection(CubeFace(f), x, y, size));
    }
    return faces;
}

enum class MipFilter { kBox, kNormals };

// The picture and every smaller level down to 1x1, each the 2x2 box average of the one above
// (kNormals: averaged as vectors and made unit length again, decoded from 0..1).
std::vector<Picture> MipChain(Picture top, MipFilter filter = MipFilter::kBox);

}  // namespace textures

namespace textures {

// A tileable normal map from a tileable height field (size x size, row by row): normals from
// wrapped central differences, `strength` times steeper, encoded as n * 0.5 + 0.5, with the
// height in alpha.
Picture NormalsFromHeights(const std::vector<float>& heights, int size, float strength);

}  // namespace textures
