#pragma once
// A scene link with plain materials for the mesh tests, and pack meshes made from vertex lists.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/MeshSceneLink.h"
#include "Scene/Scene.pb.h"

namespace pelagor::test {

struct FakeMaterial {
    bool present[4] = {};  // by MeshSceneLink::MaterialSlot
    int lightChannel = -1;
    unsigned bumpChannel = 0;
    bool needsTangents = true;
    std::string name;
};

class FakeSceneLink : public MeshSceneLink {
public:
    static Material* AsMaterial(FakeMaterial* m) { return reinterpret_cast<Material*>(m); }
    static FakeMaterial* Fake(const Material* m) { return reinterpret_cast<FakeMaterial*>(const_cast<Material*>(m)); }
    static GeomObject* Owner(std::string* name) { return reinterpret_cast<GeomObject*>(name); }

    std::string GetObjectName(const GeomObject* owner) const override {
        return *reinterpret_cast<const std::string*>(owner);
    }
    bool MatchesNamePattern(const std::string&) const override { return false; }
    Material* GetMaterial(const std::string& name) override {
        auto it = materials.find(name);
        return it == materials.end() ? nullptr : AsMaterial(&it->second);
    }
    Material* AddDefaultMaterial(const std::string& name) override {
        defaults.push_back(std::make_unique<FakeMaterial>());
        defaults.back()->name = name;
        return AsMaterial(defaults.back().get());
    }
    bool IsSlotPresent(const Material* m, MaterialSlot slot) const override { return Fake(m)->present[slot]; }
    void SetLightMapChannel(Material* m, unsigned channel) override { Fake(m)->lightChannel = int(channel); }
    unsigned GetBumpMapChannel(const Material* m) const override { return Fake(m)->bumpChannel; }
    bool NeedsTangents(Material* m) override { return Fake(m)->needsTangents; }

    std::map<std::string, FakeMaterial> materials;
    std::vector<std::unique_ptr<FakeMaterial>> defaults;
};

// A pack mesh from raw vertex floats (whole records of the format) and 16-bit indices.
inline ScenePack::Mesh PackMesh(DWORD fvf, const std::vector<float>& floats, unsigned vertexCount,
                                const std::vector<uint16_t>& indices, const std::string& material = "stone") {
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(int32_t(fvf));
    mesh.set_numvertices(int32_t(vertexCount));
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * 4));
    mesh.set_numindices(int32_t(indices.size()));
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}

}  // namespace pelagor::test
