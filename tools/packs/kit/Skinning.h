#pragma once
// Skinned creatures for packs: a skeleton of named bones (rest rotations all identity, so a bone
// is its parent and its rest position), meshes whose vertices carry up to four bone influences,
// and the skinned vertex format 0x121C (position, three weights, four bone bytes, normal, two
// texture-coordinate sets).
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Packs/ScenePackWriter.h"

namespace pelagor::packs {

struct BoneRest {
    std::string name;    // appended to the creature's name
    std::string parent;  // another bone's name, or empty for the creature's root dummy
    Vec3 at;             // rest position in the creature's frame
};

struct Skeleton {
    std::vector<BoneRest> bones;  // parents before their children

    int Index(const std::string& name) const;  // -1 when absent
    const BoneRest& Bone(const std::string& name) const;
};

// One bone's share of a vertex.
struct Influence {
    int bone = -1;  // index into the skeleton
    float weight = 0;
};
using Influences = std::array<Influence, 4>;

// Weights of at most four bones, largest first, summing to 1 (zero weights dropped).
Influences Blend(std::initializer_list<Influence> parts);

struct SkinnedMesh {
    MeshData mesh;
    std::vector<Influences> influences;  // one per vertex

    // Appends with every vertex of `part` given the influences `weigh` returns for it.
    template <class Weigh>
    void Add(const MeshData& part, Weigh weigh) {
        const uint32_t first = uint32_t(mesh.vertices.size());
        mesh.Append(part);
        for (uint32_t v = first; v < mesh.vertices.size(); ++v) influences.push_back(weigh(mesh.vertices[v]));
    }
};

// The vertex bytes in format 0x121C: bone bytes index `used` (the skeleton's bones that appear in
// the mesh, in skeleton order); three explicit weights, unused indices 255; positions moved by
// -pivot.
std::string PackSkinnedVertices(const SkinnedMesh& skin, const std::vector<int>& used, Vec3 pivot = {});

// Writes the creature: "<name>Dummy01" under the scene root, the mesh object `name` under it,
// and every bone of the skeleton as a transform-only object named name + bone name, its local
// matrix a translation from its parent. `pivot` (in the frame the skeleton and mesh are authored
// in) becomes the dummy's origin: bones and vertices are written moved by -pivot. The mesh's bone
// records carry the full names of the bones it uses. Throws std::length_error past 65,535
// vertices or 22 bones.
ScenePack::GeomObject* AddSkinnedCreature(ScenePackWriter& writer, const std::string& name, const Skeleton& skeleton,
                                          const SkinnedMesh& skin, const std::string& material, Vec3 pivot = {});

constexpr int kMaxSkinBones = 22;

}  // namespace pelagor::packs
