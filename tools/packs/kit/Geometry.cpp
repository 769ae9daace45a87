/*
 * Joins, shades, measures and moves meshes, and builds the frames that place them. SmoothNormals
 * relies on the triangle winding, so it belongs after the last triangle has been added, and Place
 * then carries the finished normals along.
 */
#include "Geometry.h"

#include <algorithm>

namespace pelagor::packs {

void MeshData::Append(const MeshData& other) {
    // Taken before the insertion: appended to a mesh of 4 vertices, index 0 becomes 4. The other
    // mesh must not be this one, since its lists are read while these grow.
    const uint32_t first = uint32_t(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    for (uint32_t index : other.indices) indices.push_back(first + index);
}

void MeshData::SmoothNormals() {
    std::vector<Vec3> sums(vertices.size());
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        const Vec3 p0 = vertices[a].position;
        // Unnormalised: longer for larger triangles.
        const Vec3 face = Cross(vertices[c].position - p0, vertices[b].position - p0);
        for (uint32_t i : {a, b, c}) sums[i] = sums[i] + face;
    }
    // A vertex without triangles, or whose faces cancel out, gets +z from Normalized.
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i].normal = Normalized(sums[i]);
}

Vec3 MeshData::Lowest() const {
    // An empty mesh returns these start values.
    Vec3 low{1e30f, 1e30f, 1e30f};
    for (const Vertex& v : vertices)
        low = {std::min(low.x, v.position.x), std::min(low.y, v.position.y), std::min(low.z, v.position.z)};
    return low;
}

Vec3 MeshData::Highest() const {
    Vec3 high{-1e30f, -1e30f, -1e30f};
    for (const Vertex& v : vertices)
        high = {std::max(high.x, v.position.x), std::max(high.y, v.position.y), std::max(high.z, v.position.z)};
    return high;
}

D3DXMATRIX Frame::Matrix() const {
    D3DXMATRIX m;
    const Vec3 rows[4] = {x, y, z, origin};
    for (int r = 0; r < 4; ++r) {
        m.m[r][0] = rows[r].x, m.m[r][1] = rows[r].y, m.m[r][2] = rows[r].z;
        m.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    return m;
}

Frame At(Vec3 origin) {
    Frame frame;
    frame.origin = origin;
    return frame;
}

Frame TurnedAbout(Vec3 origin, float angle, float scale) {
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    return {{c, s, 0}, {-s, c, 0}, {0, 0, scale}, origin};
}

Frame LookingAt(Vec3 eye, Vec3 target) {
    const Vec3 back = Normalized(eye - target);
    // Eye and target must not lie straight above each other, where this cross product is zero and
    // gives no sideways direction.
    const Vec3 right = Normalized(Cross({0, 0, 1}, back));
    return {right, Cross(back, right), back, eye};
}

void Place(MeshData& mesh, const Frame& frame) {
    for (Vertex& v : mesh.vertices) {
        v.position = frame.Point(v.position);
        // Direction normalises again, so a scaled frame does not stretch the normals.
        v.normal = frame.Direction(v.normal);
    }
}

}  // namespace pelagor::packs
