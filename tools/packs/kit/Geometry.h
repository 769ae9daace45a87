#pragma once
// The modelling kit's meshes: vectors, vertices with two texture-coordinate sets, frames that
// place a mesh, and the triangle winding every pack keeps (front faces clockwise seen from
// outside, so the front normal of (p0, p1, p2) is (p2 - p0) x (p1 - p0)).
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/D3DX9.h"

namespace pelagor::packs {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalized(Vec3 a) {
    const float length = Length(a);
    return length > 0 ? a * (1 / length) : Vec3{0, 0, 1};
}

struct Vertex {
    Vec3 position, normal;
    float u0 = 0, v0 = 0;  // first texture-coordinate set
    float u1 = 0, v1 = 0;  // second set
};

struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // a triangle list

    void Append(const MeshData& other);
    // Adds the triangle (a, b, c), clockwise seen from its front.
    void Triangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
    // Normals from the faces around each vertex, weighted by their areas.
    void SmoothNormals();
    Vec3 Lowest() const;   // the smallest x, y and z
    Vec3 Highest() const;  // the largest
};

// Where a mesh or an object stands: its axes (scaled as wanted) and origin in the parent.
struct Frame {
    Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, origin{};

    Vec3 Point(Vec3 p) const { return origin + x * p.x + y * p.y + z * p.z; }
    Vec3 Direction(Vec3 d) const { return Normalized(x * d.x + y * d.y + z * d.z); }
    // Row-vector matrix with the axes in rows 1-3 and the origin in row 4, as packs store them.
    D3DXMATRIX Matrix() const;
};

Frame At(Vec3 origin);
// Turned by `angle` radians about z, scaled by `scale`, at `origin`.
Frame TurnedAbout(Vec3 origin, float angle, float scale = 1);
// A frame at `eye` whose own -z looks at `target`, its y as close to the scene's up (+z) as it goes.
Frame LookingAt(Vec3 eye, Vec3 target);

// Every vertex moved into the frame's parent (normals turned with it).
void Place(MeshData& mesh, const Frame& frame);

}  // namespace pelagor::packs
