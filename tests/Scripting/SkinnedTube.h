#pragma once
// Skinned meshes for the scripting tests, written into scene packs: a chain of bone objects along
// z and meshes whose vertices carry bone weights in the packs' skinned layout (position, three
// weights, four bone bytes, normal, texture coordinates).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Packs/ScenePackWriter.h"

namespace pelagor::test {

using namespace pelagor::packs;

// One pack vertex of the skinned formats; `sets` of them are written (0x111C: 1, 0x121C: 2).
struct SkinnedPackVertex {
    float position[3];
    float weight[3];
    uint8_t bone[4];
    float normal[3];
    float uv0[2];
    float uv1[2];
};

constexpr int32_t kFvfSkinnedOneSet = 0x111C;   // 44 bytes
constexpr int32_t kFvfSkinnedNoNormal = 0x110C; // 32 bytes: position, blend data, one set

inline std::string SkinnedVertexBytes(const std::vector<SkinnedPackVertex>& vertices, int32_t fvf) {
    const bool normal = fvf & 0x10;
    const int sets = (fvf >> 8) & 15;
    std::string bytes;
    auto put = [&](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    for (const SkinnedPackVertex& v : vertices) {
        put(v.position, 12);
        put(v.weight, 12);
        put(v.bone, 4);
        if (normal) put(v.normal, 12);
        if (sets >= 1) put(v.uv0, 8);
        if (sets >= 2) put(v.uv1, 8);
    }
    return bytes;
}

// A skinned mesh of the given vertices, triangles and (name, index) bone list.
inline ScenePack::Mesh* AddSkinnedMesh(ScenePackWriter& writer, ScenePack::GeomObject* object,
                                       const std::string& material, int32_t fvf,
                                       const std::vector<SkinnedPackVertex>& vertices,
                                       const std::vector<uint16_t>& indices,
                                       const std::vector<std::pair<std::string, int>>& bones) {
    ScenePack::Mesh* mesh = writer.AddMesh(object, material, fvf, int32_t(vertices.size()));
    mesh->set_vertices(SkinnedVertexBytes(vertices, fvf));
    mesh->set_numindices(int32_t(indices.size()));
    mesh->set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    for (const auto& [name, index] : bones) {
        ScenePack::Bone* bone = mesh->add_bone();
        bone->set_name(name);
        bone->set_index(index);
    }
    return mesh;
}

// Bones "Bone0".."Bone<n-1>": a chain from the origin up z, 2 apart, each the child of the last.
inline void AddBoneChain(ScenePackWriter& writer, int count) {
    for (int b = 0; b < count; ++b)
        writer.AddGeomObject("Bone" + std::to_string(b), Translation(0, 0, b == 0 ? 0.f : 2.f),
                             b == 0 ? "Scene Root" : "Bone" + std::to_string(b - 1));
}

inline std::vector<std::pair<std::string, int>> BoneList(int count) {
    std::vector<std::pair<std::string, int>> bones;
    for (int b = 0; b < count; ++b) bones.emplace_back("Bone" + std::to_string(b), b);
    return bones;
}

// "Tube": radius 0.5 from z 0 to 2 x (bones - 1), two texture sets, each ring weighted between the
// two nearest bones of the chain. Front faces clockwise seen from outside.
inline void AddSkinnedTube(ScenePackWriter& writer, const std::string& material, int bones) {
    constexpr int kSegments = 16;
    const float length = 2.f * float(bones - 1);
    const int rings = 4 * (bones - 1) + 1;
    std::vector<SkinnedPackVertex> vertices;
    std::vector<uint16_t> indices;
    for (int r = 0; r < rings; ++r) {
        const float z = length * float(r) / float(rings - 1);
        const int b = std::min(int(z / 2.f), bones - 2);
        const float t = (z - 2.f * float(b)) / 2.f;
        for (int s = 0; s <= kSegments; ++s) {
            const float angle = 2.f * 3.14159265f * float(s) / float(kSegments);
            SkinnedPackVertex v{};
            const float c = std::cos(angle), n = std::sin(angle);
            const float position[3] = {0.5f * c, 0.5f * n, z}, normal[3] = {c, n, 0};
            std::memcpy(v.position, position, 12);
            std::memcpy(v.normal, normal, 12);
            v.weight[0] = 1.f - t;
            v.weight[1] = t;
            v.bone[0] = uint8_t(b);
            v.bone[1] = uint8_t(b + 1);
            v.bone[2] = v.bone[3] = 255;
            v.uv0[0] = float(s) / kSegments;
            v.uv0[1] = z / length;
            v.uv1[0] = float(r);
            v.uv1[1] = float(s);
            vertices.push_back(v);
        }
    }
    const int row = kSegments + 1;
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const uint16_t a = uint16_t(r * row + s), b = uint16_t(a + 1), c = uint16_t(a + row), d = uint16_t(c + 1);
            for (uint16_t i : {a, c, b, b, c, d}) indices.push_back(i);
        }
    AddSkinnedMesh(writer, writer.AddGeomObject("Tube", Translation(0, 0, 0)), material, kFvfSkinned, vertices,
                   indices, BoneList(bones));
}

}  // namespace pelagor::test
