#pragma once
// Shapes of the modelling kit, each in its own local frame (z up) with smooth normals and
// texture coordinates in both sets: grids and noisy planes, tubes (the base of spheres, displaced
// rocks, spires and cylinders) and quads.
#include <functional>

#include "Geometry.h"

namespace pelagor::packs {

// A grid of cellsX x cellsY quads over [x0, x0 + sizeX] x [y0, y0 + sizeY] at the heights of
// `height` (flat when empty), facing up. Set 0 repeats every `tile` units (in world x, y); set 1
// runs 0..1 over the grid.
struct GridShape {
    int cellsX = 1, cellsY = 1;
    float x0 = 0, y0 = 0, sizeX = 1, sizeY = 1;
    float tile = 1;
    std::function<float(float x, float y)> height;
};
MeshData Grid(const GridShape& shape);

// A closed tube: rings from t = 0 (bottom) to t = 1 (top) of `segments` points each, at
// surface(t, angle) for angles counter-clockwise seen from above; its outside is the front. A
// surface that shrinks to a point at an end closes the tube there. Set 0 wraps `uRepeat` times
// round and `vRepeat` times from bottom to top (keep uRepeat whole, or the seam shows); set 1
// is (angle / 2 pi, t).
struct TubeShape {
    int rings = 8, segments = 16;
    float uRepeat = 1, vRepeat = 1;
    std::function<Vec3(float t, float angle)> surface;
};
MeshData Tube(const TubeShape& shape);

MeshData Sphere(float radius, int rings, int segments);
// A sphere whose radius in each direction is `radius` times displace(direction).
MeshData DisplacedSphere(float radius, int rings, int segments, const std::function<float(Vec3 direction)>& displace);
// An upright cylinder of its base centre at the origin, capped at both ends.
MeshData Cylinder(float radius, float height, int segments);
// A width x height quad in the local x-z plane, its front facing +y, hanging down from the
// origin (the top edge's middle); v is 0 at the top.
MeshData HangingQuad(float width, float height);

// Noise for shapes: smooth octaves (about -1..1) and sharp ridges (0..1, 1 on the crests).
float ShapeNoise(Vec3 p, int octaves, uint8_t seed);
float RidgedNoise(Vec3 p, int octaves, uint8_t seed);
// A fixed hash of the arguments in 0..1: the kit's only randomness.
float Random01(uint32_t a, uint32_t b = 0, uint32_t c = 0);

}  // namespace pelagor::packs
