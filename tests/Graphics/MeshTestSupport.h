/*
 * Stands in for the engine's scene side when mesh code runs in a test. The handles passed around
 * as materials, scene objects and owners are really pointers to plain structs and strings, cast
 * back whenever a call comes in. A test fills the materials and objects maps first; lookups by
 * name then land in those maps, and what is written through the link can be read back from the
 * structs. PackMesh makes the matching input, a mesh message whose vertices and indices are raw
 * bytes.
 */
#pragma once
// A scene link with plain materials for the mesh tests, and pack meshes made from vertex lists.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/MeshSceneLink.h"
#include "ScenePack/Scene.pb.h"

namespace pelagor::test {

// A scene object as the mesh sees it: registered by name in FakeSceneLink::objects.
struct FakeObject {
    D3DXMATRIX world = Identity();
    D3DXMATRIX initial = Identity();
    const FakeObject* parent = nullptr;
    bool isStatic = false;

    // D3DXMATRIX's default constructor leaves its elements unset, so the identity has to be
    // written here.
    static D3DXMATRIX Identity() {
        D3DXMATRIX m;
        return *D3DXMatrixIdentity(&m);
    }
};

struct FakeMaterial {
    bool present[4] = {};  // by MeshSceneLink::MaterialSlot
    // Stays -1 until SetLightMapChannel is called, so a test can tell "never set" from channel 0.
    int lightChannel = -1;
    unsigned bumpChannel = 0;
    bool needsTangents = true;
    std::string name;
};

class FakeSceneLink : public MeshSceneLink {
public:
    static Material* AsMaterial(FakeMaterial* m) { return reinterpret_cast<Material*>(m); }
    static FakeMaterial* Fake(const Material* m) { return reinterpret_cast<FakeMaterial*>(const_cast<Material*>(m)); }
    // The handle is the address of the name itself, so the string must outlive every use of the
    // handle.
    static GeomObject* Owner(std::string* name) { return reinterpret_cast<GeomObject*>(name); }

    std::string GetObjectName(const GeomObject* owner) const override {
        return *reinterpret_cast<const std::string*>(owner);
    }
    bool MatchesNamePattern(const std::string&) const override { return false; }
    Material* GetMaterial(const std::string& name) override {
        // Uses find, not operator[], so an unknown name gives null and adds no entry. Map nodes
        // don't move, so handles stay valid while a test adds more materials.
        auto it = materials.find(name);
        return it == materials.end() ? nullptr : AsMaterial(&it->second);
    }
    Material* AddDefaultMaterial(const std::string& name) override {
        // Each call appends a new entry, even for a name seen before. The unique_ptr keeps the
        // address behind the handle fixed when the vector grows.
        defaults.push_back(std::make_unique<FakeMaterial>());
        defaults.back()->name = name;
        return AsMaterial(defaults.back().get());
    }
    bool IsSlotPresent(const Material* m, MaterialSlot slot) const override { return Fake(m)->present[slot]; }
    void SetLightMapChannel(Material* m, unsigned channel) override { Fake(m)->lightChannel = int(channel); }
    unsigned GetBumpMapChannel(const Material* m) const override { return Fake(m)->bumpChannel; }
    bool NeedsTangents(Material* m) override { return Fake(m)->needsTangents; }

    static const Object* AsObject(const FakeObject* o) { return reinterpret_cast<const Object*>(o); }
    static const FakeObject* Fake(const Object* o) { return reinterpret_cast<const FakeObject*>(o); }
    // The owner is the object registered under the owner's name.
    const Object* GetOwnerObject(const GeomObject* owner) const override { return FindObject(GetObjectName(owner)); }
    const Object* FindObject(const std::string& name) const override {
        auto it = objects.find(name);
        return it == objects.end() ? nullptr : AsObject(&it->second);
    }
    const D3DXMATRIX& GetWorldMatrix(const Object* o) const override { return Fake(o)->world; }
    D3DXMATRIX GetInitialMatrix(const Object* o) const override { return Fake(o)->initial; }
    const Object* GetParent(const Object* o) const override { return AsObject(Fake(o)->parent); }
    bool IsStatic(const Object* o) const override { return Fake(o)->isStatic; }

    std::map<std::string, FakeMaterial> materials;
    std::vector<std::unique_ptr<FakeMaterial>> defaults;
    std::map<std::string, FakeObject> objects;
};

// A pack mesh from raw vertex floats (whole records of the format) and 16-bit indices.
inline ScenePack::Mesh PackMesh(DWORD fvf, const std::vector<float>& floats, unsigned vertexCount,
                                const std::vector<uint16_t>& indices, const std::string& material = "stone") {
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(int32_t(fvf));
    mesh.set_numvertices(int32_t(vertexCount));
    // Sizes are in bytes: 3 vertices of 8 floats make 24 * 4 = 96. vertexCount isn't compared with
    // the list, so the caller must keep the two in step.
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * 4));
    mesh.set_numindices(int32_t(indices.size()));
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}

}  // namespace pelagor::test
