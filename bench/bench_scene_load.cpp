// Loading a scene pack of 500 objects (200 with a mesh, 8 lights, 2 cameras, the rest transform
// nodes) and 50 materials into a fresh scene: time per object, and the whole load against parsing
// the same pack alone (the ratio shows what building, linking and registering add); the shipped
// main scene (its two packs, as the product loads them) against parsing those packs; and freeing
// flat scenes of two sizes.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "BenchPackSetup.h"
#include "BenchRatio.h"
#include "Engine/StateManager.h"
#include "Scene/Scene.h"
#include "ScenePack/Scene.pb.h"
#include "platform/Direct3D9.h"
#include "platform/Win32.h"

namespace {

constexpr int kObjects = 500;
constexpr int kMeshes = 200;
constexpr int kMaterials = 50;
constexpr int kLights = 8;
constexpr int kCameras = 2;
constexpr int kVertices = 64;
constexpr int kStride = 24;  // position, normal

void SetObject(ScenePack::ObjectProperties* object, const std::string& name, const std::string& parent, float x) {
    object->set_name(name);
    object->set_parentname(parent);
    ScenePack::MatrixFrame* frame = object->add_matrixframe();
    frame->set_time(0);
    for (int i = 0; i < 16; ++i) frame->mutable_matrix()->add_values(i == 12 ? x : (i % 5 == 0 ? 1.f : 0.f));
}

void SetColor(ScenePack::Color* color, float v) {
    color->set_r(v);
    color->set_g(v);
    color->set_b(v);
    color->set_a(1);
}

void AddMesh(ScenePack::GeomObject* object, int index) {
    ScenePack::MeshFrame* frame = object->add_meshframe();
    frame->set_time(0);
    ScenePack::Mesh* mesh = frame->add_mesh();
    mesh->set_materialname("Material" + std::to_string(index % kMaterials));
    mesh->set_vertexformat(0x012);
    mesh->set_numvertices(kVertices);
    std::string vertices(size_t(kVertices) * kStride, '\0');
    for (int v = 0; v < kVertices; ++v) {
        const float position[6] = {float(v), float(v % 7), float(index), 0, 0, 1};
        vertices.replace(size_t(v) * kStride, kStride, reinterpret_cast<const char*>(position), kStride);
    }
    mesh->set_vertices(vertices);
    std::string indices;
    for (int t = 0; t + 2 < kVertices; ++t)
        for (int k = 0; k < 3; ++k) indices.append({char(t + k), '\0'});
    mesh->set_numindices(int(indices.size() / 2));
    mesh->set_indices(indices);
}

std::string MakePack() {
    ScenePack::Scene pack;
    for (int m = 0; m < kMaterials; ++m) {
        ScenePack::Material* material = pack.add_material();
        material->set_name("Material" + std::to_string(m));
        SetColor(material->mutable_diffuse(), 1);
        SetColor(material->mutable_ambient(), 0);
        SetColor(material->mutable_specular(), 0);
        SetColor(material->mutable_emissive(), 0);
        material->set_power(1);
        material->set_twosided(false);
    }
    const int nodes = kObjects - kMeshes - kLights - kCameras;
    for (int i = 0; i < nodes; ++i)  // a tree a few levels deep
        SetObject(pack.add_geomobject()->mutable_object(), "Node" + std::to_string(i),
                  i < 10 ? "Scene Root" : "Node" + std::to_string(i / 10), float(i));
    for (int i = 0; i < kMeshes; ++i) {
        ScenePack::GeomObject* object = pack.add_geomobject();
        SetObject(object->mutable_object(), "Rock" + std::to_string(i), "Node" + std::to_string(i % nodes), 1);
        AddMesh(object, i);
    }
    for (int i = 0; i < kLights; ++i) {
        ScenePack::Light* light = pack.add_light();
        SetObject(light->mutable_object(), "Light" + std::to_string(i), "Scene Root", float(i));
        light->set_type(ScenePack::Light::POINT);
        SetColor(light->mutable_diffuse(), 1);
        SetColor(light->mutable_specular(), 1);
        SetColor(light->mutable_ambient(), 0);
        light->set_range(100);
        light->add_excludedobject("Rock" + std::to_string(i));
    }
    for (int i = 0; i < kCameras; ++i) {
        ScenePack::Camera* camera = pack.add_camera();
        SetObject(camera->mutable_object(), "Camera" + std::to_string(i), "Scene Root", 0);
        for (int v = 0; v < 16; ++v) camera->mutable_projectionmatrix()->add_values(v % 5 == 0 ? 1.f : 0.f);
    }
    SetColor(pack.mutable_environment()->mutable_ambient(), 1);
    return pack.SerializeAsString();
}

// The pack on disk, found through the main storage, and a reference device.
class LoadSetup : public BenchPackSetup {
public:
    LoadSetup() : BenchPackSetup("Bench.SSS", MakePack()) {}
};

void BM_SceneLoad(benchmark::State& state) {
    LoadSetup setup;
    size_t objects = 0;
    const auto load = [&] {
        Scene scene(setup.Device());
        scene.LoadScene("Bench.SSS", nullptr);
        objects = scene.GetObjects().size();
    };
    const auto parse = [&] {
        Scene scene(setup.Device());
        benchmark::DoNotOptimize(scene.ParseScenePack("Bench.SSS"));
    };
    ReportRatio(state, "load/parse", 1, load, parse);
    if (objects != kObjects) state.SkipWithError("not every object was registered");
}
BENCHMARK(BM_SceneLoad)->Unit(benchmark::kMillisecond);

void BM_SceneLoadPerObject(benchmark::State& state) {
    LoadSetup setup;
    for (auto _ : state) {
        Scene scene(setup.Device());
        scene.LoadScene("Bench.SSS", nullptr);
        benchmark::DoNotOptimize(scene.GetObjects().size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
    state.counters["time_per_object"] = benchmark::Counter(double(state.iterations()) * kObjects,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SceneLoadPerObject)->Unit(benchmark::kMillisecond);

// The product's main scene from its embedded packs: geometry (face and vertex ordering, shared
// buffers), materials and their images, against parsing the same packs.
void BM_ShippedSceneLoad(benchmark::State& state) {
    static constexpr const char* kPacks[] = {"Ocean.SSS", "Ocean_floor.SSS"};
    if (!FindResourceA(nullptr, "OCEAN.SSS", RT_RCDATA)) {
        state.SkipWithError("the main packs were not built");
        return;
    }
    setenv("PELAGOR_DRAW_BACKEND", "counting", 0);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = CreateBenchDevice(d3d, 320, 240, true);
    GetStateManager()->SetDevice(device);
    size_t objects = 0;
    ReportRatio(
        state, "shipped_load/parse", 1,
        [&] {
            Scene scene(device);
            for (const char* pack : kPacks) scene.LoadScene(pack, nullptr);
            objects = scene.GetObjects().size();
        },
        [&] {
            Scene scene(device);
            for (const char* pack : kPacks) benchmark::DoNotOptimize(scene.ParseScenePack(pack));
        });
    if (objects == 0) state.SkipWithError("the shipped scene has no objects");
    GetStateManager()->SetDevice(nullptr);
    device->Release();
    d3d->Release();
}
BENCHMARK(BM_ShippedSceneLoad)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A scene of `count` transform nodes all under the root, as a flat pack gives them.
std::string MakeFlatPack(int count) {
    ScenePack::Scene pack;
    for (int i = 0; i < count; ++i)
        SetObject(pack.add_geomobject()->mutable_object(), "Flat" + std::to_string(i), "Scene Root", float(i));
    SetColor(pack.mutable_environment()->mutable_ambient(), 1);
    return pack.SerializeAsString();
}

// Freeing a flat scene of 20,000 objects against one of 5,000: the time per object freed, large
// over small (1 when freeing is linear in the objects, 4 when it is quadratic).
void BM_SceneFreeFlat(benchmark::State& state) {
    constexpr int kSmall = 5000, kLarge = 20000;
    BenchPackSetup small("Small.SSS", MakeFlatPack(kSmall));
    BenchPackSetup large("Large.SSS", MakeFlatPack(kLarge));
    using Clock = std::chrono::steady_clock;
    Clock::duration spentSmall{}, spentLarge{};
    const auto loadAndFree = [](IDirect3DDevice9* device, const char* pack) {
        auto scene = std::make_unique<Scene>(device);
        scene->LoadScene(pack, nullptr);
        const auto start = Clock::now();
        scene.reset();
        return Clock::now() - start;
    };
    for (auto _ : state) {
        for (int i = 0; i < kLarge / kSmall; ++i) spentSmall += loadAndFree(small.Device(), "Small.SSS");
        spentLarge += loadAndFree(large.Device(), "Large.SSS");
    }
    state.counters["free_per_object_large/small"] =
        spentSmall.count() ? double(spentLarge.count()) / double(spentSmall.count()) : 0.0;
}
BENCHMARK(BM_SceneFreeFlat)->Unit(benchmark::kMillisecond);

}  // namespace
