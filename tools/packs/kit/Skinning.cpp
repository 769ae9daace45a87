/*
 * Turns a skeleton and its weighted vertices into a creature inside a scene pack. Blend produces
 * influences in the form PackSkinnedVertices reads: filled slots first, empty ones marked by bone
 * -1. AddSkinnedCreature collects the bones the mesh uses, and the order of that list ties the
 * bone bytes in the vertices to the bone records on the mesh.
 */
#include "Skinning.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pelagor::packs {

int Skeleton::Index(const std::string& name) const {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return int(i);
    return -1;
}

const BoneRest& Skeleton::Bone(const std::string& name) const {
    const int index = Index(name);
    if (index < 0) throw std::invalid_argument("no bone " + name);
    return bones[size_t(index)];
}

Influences Blend(std::initializer_list<Influence> parts) {
    std::vector<Influence> kept;
    for (const Influence& part : parts) {
        // The threshold applies to each part before merging, so two parts of 0.00008 for one bone
        // both vanish. A bone of -1, which Index returns for an absent name, is skipped too.
        if (part.bone < 0 || part.weight <= 1e-4f) continue;
        // Merging comes before the sort so that a bone is ranked by its total: (2, 0.5), (5, 0.3),
        // (2, 0.2) becomes bone 2 at 0.7 and bone 5 at 0.3.
        auto same = std::find_if(kept.begin(), kept.end(), [&](const Influence& k) { return k.bone == part.bone; });
        if (same != kept.end()) same->weight += part.weight;
        else kept.push_back(part);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
    if (kept.size() > 4) kept.resize(4);
    // Summing after the cut makes the survivors add up to 1: five bones of 0.2 become four of
    // 0.25. With nothing kept the loop below never divides, and all four slots stay at bone -1.
    float sum = 0;
    for (const Influence& k : kept) sum += k.weight;
    Influences result{};
    for (size_t i = 0; i < kept.size(); ++i) result[i] = {kept[i].bone, kept[i].weight / sum};
    return result;
}

std::string PackSkinnedVertices(const SkinnedMesh& skin, const std::vector<int>& used, Vec3 pivot) {
    std::string bytes;
    bytes.reserve(skin.mesh.vertices.size() * 56);
    for (size_t i = 0; i < skin.mesh.vertices.size(); ++i) {
        const Vertex& v = skin.mesh.vertices[i];
        float weights[3] = {0, 0, 0};
        uint8_t indices[4] = {255, 255, 255, 255};
        int slot = 0;
        for (const Influence& influence : skin.influences[i]) {
            // Stops at the first empty slot, so influences must be packed to the front, as Blend
            // leaves them.
            if (influence.bone < 0) break;
            const auto at = std::find(used.begin(), used.end(), influence.bone);
            if (slot < 3) weights[slot] = influence.weight;  // the fourth is what the three leave
            // The byte is a position in `used`, not a skeleton index, so `used` must hold every
            // bone met here. With used = {0, 3, 5}, bone 3 is written as 1.
            indices[slot++] = uint8_t(at - used.begin());
        }
        const Vec3 p = v.position - pivot;
        const float position[3] = {p.x, p.y, p.z};
        const float rest[7] = {v.normal.x, v.normal.y, v.normal.z, v.u0, v.v0, v.u1, v.v1};
        bytes.append(reinterpret_cast<const char*>(position), sizeof position);
        bytes.append(reinterpret_cast<const char*>(weights), sizeof weights);
        bytes.append(reinterpret_cast<const char*>(indices), sizeof indices);
        bytes.append(reinterpret_cast<const char*>(rest), sizeof rest);
    }
    return bytes;
}

ScenePack::GeomObject* AddSkinnedCreature(ScenePackWriter& writer, const std::string& name, const Skeleton& skeleton,
                                          const SkinnedMesh& skin, const std::string& material, Vec3 pivot) {
    if (skin.mesh.vertices.size() > 65535)
        throw std::length_error(name + ": " + std::to_string(skin.mesh.vertices.size()) +
                                " vertices are more than 16-bit indices reach");
    std::vector<bool> weighted(skeleton.bones.size(), false);
    for (const Influences& influences : skin.influences)
        for (const Influence& influence : influences)
            if (influence.bone >= 0) weighted[size_t(influence.bone)] = true;
    std::vector<int> used;
    for (size_t b = 0; b < weighted.size(); ++b)
        if (weighted[b]) used.push_back(int(b));
    // Only weighted bones count towards the limit; the others are still written as objects below.
    // Both size checks run before the writer is touched.
    if (used.size() > size_t(kMaxSkinBones))
        throw std::length_error(name + ": " + std::to_string(used.size()) + " bones are more than a skinned mesh takes");

    const std::string dummy = name + "Dummy01";
    writer.AddGeomObject(dummy, Translation(0, 0, 0));
    ScenePack::GeomObject* object = writer.AddGeomObject(name, Translation(0, 0, 0), dummy);
    for (const BoneRest& bone : skeleton.bones) {
        // Rest positions share one frame, so subtracting the parent's gives the local offset: a
        // child at (1, 0, 2) under a parent at (0, 0, 2) gets (1, 0, 0). Summed down the chain the
        // offsets give bone.at - pivot, the same shift the vertices get.
        const Vec3 from = bone.parent.empty() ? pivot : skeleton.Bone(bone.parent).at;
        const Vec3 local = bone.at - from;
        writer.AddGeomObject(name + bone.name, Translation(local.x, local.y, local.z),
                             bone.parent.empty() ? dummy : name + bone.parent);
    }
    const std::vector<uint16_t> indices(skin.mesh.indices.begin(), skin.mesh.indices.end());
    ScenePack::Mesh* mesh = writer.AddMesh(object, material, kFvfSkinned, int32_t(skin.mesh.vertices.size()),
                                           PackSkinnedVertices(skin, used, pivot), indices);
    // The record index has to be the position in `used`, because that is what the vertex bone
    // bytes hold.
    for (size_t i = 0; i < used.size(); ++i) {
        ScenePack::Bone* bone = mesh->add_bone();
        bone->set_name(name + skeleton.bones[size_t(used[i])].name);
        bone->set_index(int32_t(i));
    }
    return object;
}

}  // namespace pelagor::packs
