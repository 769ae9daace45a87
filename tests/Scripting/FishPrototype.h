#pragma once
// A small fish prototype for the unit tests, written into a scene pack: the dummy "Fish01Dummy01"
// with the body "Fish01" skinned on the bones "Fish01Bone0".."Fish01Bone2" (a chain along y), an
// eye "Fish01Eye" under the body, a light "Fish01Lamp" under the dummy, and material "FishSkin".
// The fish faces -y: head at y = -2, tail fin to y = 2.3.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "SkinnedTube.h"

namespace pelagor::test {

inline void AddFishVertex(std::vector<SkinnedPackVertex>* vertices, float x, float y, float z, float nx, float ny,
                          float nz) {
    SkinnedPackVertex v{};
    const float position[3] = {x, y, z};
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    const float normal[3] = {nx / length, ny / length, nz / length};
    std::memcpy(v.position, position, 12);
    std::memcpy(v.normal, normal, 12);
    // Head bone at y -1.2, middle at 0, tail at 1.2: each vertex between its two nearest.
    const int b = y < 0.f ? 0 : 1;
    const float t = std::fmin(1.f, std::fmax(0.f, (y - (b == 0 ? -1.2f : 0.f)) / 1.2f));
    v.weight[0] = 1.f - t;
    v.weight[1] = t;
    v.bone[0] = uint8_t(b);
    v.bone[1] = uint8_t(b + 1);
    v.bone[2] = v.bone[3] = 255;
    v.uv0[0] = x;
    v.uv0[1] = y;
    vertices->push_back(v);
}

inline void AddFishPrototype(ScenePackWriter& writer, const std::string& material) {
    writer.AddGeomObject("Fish01Dummy01", Translation(0, 0, 0));
    writer.AddGeomObject("Fish01Bone0", Translation(0, -1.2f, 0), "Fish01Dummy01");
    writer.AddGeomObject("Fish01Bone1", Translation(0, 1.2f, 0), "Fish01Bone0");
    writer.AddGeomObject("Fish01Bone2", Translation(0, 1.2f, 0), "Fish01Bone1");

    constexpr int kSegments = 12, kRings = 14;
    std::vector<SkinnedPackVertex> vertices;
    std::vector<uint16_t> indices;
    for (int r = 0; r < kRings; ++r) {
        const float u = 0.03f + 0.94f * float(r) / float(kRings - 1);
        const float y = -2.f + 3.4f * u;
        const float s = std::pow(std::sin(3.14159265f * u), 0.7f);
        const float w = 0.42f * s, h = 0.62f * s;
        for (int k = 0; k <= kSegments; ++k) {
            const float a = 2.f * 3.14159265f * float(k) / float(kSegments);
            AddFishVertex(&vertices, w * std::cos(a), y, -h * std::sin(a), std::cos(a) / w, 0.f, -std::sin(a) / h);
        }
    }
    const int row = kSegments + 1;
    for (int r = 0; r + 1 < kRings; ++r)
        for (int k = 0; k < kSegments; ++k) {
            const uint16_t a = uint16_t(r * row + k), b = uint16_t(a + 1), c = uint16_t(a + row), d = uint16_t(c + 1);
            for (uint16_t i : {a, c, b, b, c, d}) indices.push_back(i);
        }
    // The tail fin: a flat fork in the y-z plane, both faces.
    const uint16_t fin = uint16_t(vertices.size());
    AddFishVertex(&vertices, 0.f, 1.1f, 0.f, 1.f, 0.f, 0.f);
    AddFishVertex(&vertices, 0.f, 2.3f, 0.8f, 1.f, 0.f, 0.f);
    AddFishVertex(&vertices, 0.f, 1.9f, 0.f, 1.f, 0.f, 0.f);
    AddFishVertex(&vertices, 0.f, 2.3f, -0.8f, 1.f, 0.f, 0.f);
    for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}) indices.push_back(uint16_t(fin + i));
    ScenePack::GeomObject* body = writer.AddGeomObject("Fish01", Translation(0, 0, 0), "Fish01Dummy01");
    AddSkinnedMesh(writer, body, material, kFvfSkinned, vertices, indices,
                   {{"Fish01Bone0", 0}, {"Fish01Bone1", 1}, {"Fish01Bone2", 2}});

    // A small eye on the body's left: a geometry child of the skinned body.
    ScenePack::GeomObject* eye = writer.AddGeomObject("Fish01Eye", Translation(-0.3f, -1.4f, 0.15f), "Fish01");
    writer.AddMesh(eye, material, kFvfPositionNormal, 3, 0);

    ScenePack::Light* lamp = writer.AddLight("Fish01Lamp", ScenePack::Light::POINT, Translation(0, 0, 2));
    lamp->mutable_object()->set_parentname("Fish01Dummy01");
}

}  // namespace pelagor::test
