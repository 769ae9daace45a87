// One frame of the product's scene drawing (states, fog, the moving ocean surface and both
// scenes) against drawing the same two scenes alone: the ratio is what the product's frame adds.
// The packs are made here: an ocean surface, a sea floor with rocks, and a few units.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <string>

#include "BenchRatio.h"
#include "Product/PelagorApp.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Utils/DiskStorage.h"
#include "Utils/MainStorage.h"

namespace {

void SetObject(ScenePack::ObjectProperties* object, const std::string& name, float x, float y, float z) {
    object->set_name(name);
    object->set_parentname("Scene Root");
    ScenePack::MatrixFrame* frame = object->add_matrixframe();
    frame->set_time(0);
    for (float v : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, x, y, z, 1.f})
        frame->mutable_matrix()->add_values(v);
}

void AddMaterial(ScenePack::Scene& pack, const std::string& name, float r, float g, float b) {
    ScenePack::Material* m = pack.add_material();
    m->set_name(name);
    for (ScenePack::Color* c : {m->mutable_diffuse(), m->mutable_ambient()}) c->set_r(r), c->set_g(g), c->set_b(b), c->set_a(1);
    for (ScenePack::Color* c : {m->mutable_specular(), m->mutable_emissive()}) c->set_r(0), c->set_g(0), c->set_b(0), c->set_a(1);
    m->set_power(1);
    m->set_twosided(false);
}

// A grid of side x side vertices, `cell` apart, with a bump of `height` in the middle; faces up
// (or down, seen from below, for the surface).
void AddGrid(ScenePack::Scene& pack, const std::string& name, const std::string& material, int side, float cell,
             float x, float y, float z, float height, bool faceDown) {
    ScenePack::GeomObject* object = pack.add_geomobject();
    SetObject(object->mutable_object(), name, x, y, z);
    ScenePack::MeshFrame* frame = object->add_meshframe();
    frame->set_time(0);
    ScenePack::Mesh* mesh = frame->add_mesh();
    mesh->set_materialname(material);
    mesh->set_vertexformat(0x112);
    mesh->set_numvertices(side * side);
    std::string vertices, indices;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const float u = float(i) / float(side - 1), v = float(j) / float(side - 1);
            const float bump = height * 4 * u * (1 - u) * 4 * v * (1 - v);
            const float vertex[8] = {(float(i) - float(side - 1) / 2) * cell, (float(j) - float(side - 1) / 2) * cell,
                                     bump, 0, 0, faceDown ? -1.f : 1.f, u, v};
            vertices.append(reinterpret_cast<const char*>(vertex), sizeof vertex);
        }
    const auto put = [&](int i, int j) {
        const uint16_t index = uint16_t(i * side + j);
        indices.append(reinterpret_cast<const char*>(&index), 2);
    };
    for (int i = 0; i + 1 < side; ++i)
        for (int j = 0; j + 1 < side; ++j) {
            if (faceDown) put(i, j), put(i, j + 1), put(i + 1, j + 1), put(i + 1, j + 1), put(i + 1, j), put(i, j);
            else put(i, j), put(i + 1, j + 1), put(i, j + 1), put(i + 1, j + 1), put(i, j), put(i + 1, j);
        }
    mesh->set_vertices(vertices);
    mesh->set_numindices(int(indices.size() / 2));
    mesh->set_indices(indices);
}

std::string OceanPack() {
    ScenePack::Scene pack;
    AddMaterial(pack, "Water", 1, 1, 1);
    pack.mutable_material(0)->set_twosided(true);
    AddGrid(pack, "Ocean01", "Water", 65, 32, 0, 0, 0, 0, true);
    ScenePack::Camera* camera = pack.add_camera();
    // 120 below the surface, looking along +y and down a little at the floor.
    const float c = 0.9659258f, s = 0.2588190f;
    camera->mutable_object()->set_name("Camera01");
    camera->mutable_object()->set_parentname("Scene Root");
    ScenePack::MatrixFrame* frame = camera->mutable_object()->add_matrixframe();
    frame->set_time(0);
    for (float v : {1.f, 0.f, 0.f, 0.f, 0.f, s, c, 0.f, 0.f, -c, s, 0.f, 0.f, -600.f, -120.f, 1.f})
        frame->mutable_matrix()->add_values(v);
    for (float v : {1.3f, 0.f, 0.f, 0.f, 0.f, 1.8f, 0.f, 0.f, 0.f, 0.f, 1.0001f, 1.f, 0.f, 0.f, -1.0001f, 0.f})
        camera->mutable_projectionmatrix()->add_values(v);
    return pack.SerializeAsString();
}

std::string FloorPack() {
    ScenePack::Scene pack;
    AddMaterial(pack, "Sand", 0.8f, 0.75f, 0.6f);
    AddMaterial(pack, "Stone", 0.45f, 0.42f, 0.4f);
    AddGrid(pack, "Floor", "Sand", 97, 24, 0, 0, -300, 20, false);
    for (int r = 0; r < 24; ++r)
        AddGrid(pack, "Rock" + std::to_string(r), "Stone", 9, 6, float(r % 6) * 150 - 375, float(r / 6) * 200 - 100,
                -290, 40, false);
    ScenePack::Light* sun = pack.add_light();
    SetObject(sun->mutable_object(), "Sun", 0, 0, 500);
    sun->set_type(ScenePack::Light::DIRECTIONAL);
    for (ScenePack::Color* c : {sun->mutable_diffuse(), sun->mutable_specular(), sun->mutable_ambient()})
        c->set_r(1), c->set_g(1), c->set_b(1), c->set_a(1);
    return pack.SerializeAsString();
}

std::string UnitsPack(const std::string& prefix, int count) {
    ScenePack::Scene pack;
    AddMaterial(pack, prefix + "Skin", 0.5f, 0.55f, 0.6f);
    for (int i = 0; i < count; ++i)
        AddGrid(pack, prefix + std::to_string(i), prefix + "Skin", 9, 3, float(i) * 40 - 100, 200, -200, 6, false);
    return pack.SerializeAsString();
}

class ProductFrameSetup {
public:
    ProductFrameSetup() : m_app("bench") {
        char folder[] = "/tmp/pelagor_bench_product_XXXXXX";
        m_folder = mkdtemp(folder);
        Write("Ocean.SSS", OceanPack());
        Write("Ocean_floor.SSS", FloorPack());
        Write("Units.SSS", UnitsPack("Fish", 8));
        Write("Pelagor_Shark.SSS", UnitsPack("Shark", 3));
        m_disk.SetRoot(m_folder.c_str());
        GetMainStorage()->AddStorage(&m_disk, true);
        m_ready = SUCCEEDED(m_app.Create(nullptr)) && m_app.m_pMainScene && m_app.GetUnitsScene();
    }
    ~ProductFrameSetup() {
        if (m_app.m_pd3dDevice) m_app.Cleanup();
        GetMainStorage()->RemoveStorage(&m_disk);
        for (const char* name : {"Ocean.SSS", "Ocean_floor.SSS", "Units.SSS", "Pelagor_Shark.SSS"})
            std::remove((m_folder + "/" + name).c_str());
        std::remove(m_folder.c_str());
    }
    bool Ready() const { return m_ready; }
    CPelagorApp& App() { return m_app; }

private:
    void Write(const char* name, const std::string& bytes) {
        FILE* file = std::fopen((m_folder + "/" + name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    std::string m_folder;
    Storage::CDiskStorage m_disk;
    CPelagorApp m_app;
    bool m_ready = false;
};

void BM_ProductFrameAgainstScenesAlone(benchmark::State& state) {
    setenv("PELAGOR_DISPLAYS", "640x480", 1);
    ProductFrameSetup setup;
    if (!setup.Ready()) {
        state.SkipWithError("the product did not start");
        return;
    }
    CPelagorApp& app = setup.App();
    IDirect3DDevice9* device = app.m_pd3dDevice;
    const auto product = [&] {
        device->BeginScene();
        app.RenderScene();
        device->EndScene();
    };
    const auto scenes = [&] {
        device->BeginScene();
        app.GetUnitsScene()->Render();
        app.m_pMainScene->Render();
        device->EndScene();
    };
    product();  // the first frame builds the water and compiles its effect
    ReportRatio(state, "product/scenes", 1, product, scenes);
}
BENCHMARK(BM_ProductFrameAgainstScenesAlone)->Unit(benchmark::kMillisecond);

}  // namespace
