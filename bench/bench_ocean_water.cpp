// One frame of the ocean in the scene (Update, UpdateEffect and Render of a 129 x 129 "Ocean01")
// against drawing the same surface standing still with the same effect: the ratio is what moving
// the sea costs on top of drawing it. The effect and textures are the embedded ones.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchPackSetup.h"
#include "BenchRatio.h"
#include "Engine/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "ScenePack/Scene.pb.h"
#include "Underwater/UnderwaterOceanWater.h"
#include "Utils/TuningControl.h"
#include "platform/Direct3D9.h"

namespace {

constexpr int kSide = 129;  // vertices along each side of "Ocean01"

void SetFrame(ScenePack::ObjectProperties* object, const std::string& name, const float (&m)[16]) {
    object->set_name(name);
    object->set_parentname("Scene Root");
    ScenePack::MatrixFrame* frame = object->add_matrixframe();
    frame->set_time(0);
    for (float v : m) frame->mutable_matrix()->add_values(v);
}

// "Ocean01", a grid 32 units a cell at height 0, and a camera 120 below it looking up.
std::string MakeOceanPack() {
    ScenePack::Scene pack;
    ScenePack::Material* material = pack.add_material();
    material->set_name("Water");
    for (ScenePack::Color* c : {material->mutable_diffuse(), material->mutable_ambient(), material->mutable_specular(),
                                material->mutable_emissive()}) {
        c->set_r(1), c->set_g(1), c->set_b(1), c->set_a(1);
    }
    material->set_power(1);
    material->set_twosided(true);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ScenePack::GeomObject* ocean = pack.add_geomobject();
    SetFrame(ocean->mutable_object(), "Ocean01", identity);
    ScenePack::MeshFrame* meshFrame = ocean->add_meshframe();
    meshFrame->set_time(0);
    ScenePack::Mesh* mesh = meshFrame->add_mesh();
    mesh->set_materialname("Water");
    mesh->set_vertexformat(0x112);
    mesh->set_numvertices(kSide * kSide);
    std::string vertices;
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) {
            const float v[8] = {float(i - kSide / 2) * 32, float(j - kSide / 2) * 32, 0, 0, 0, 1, float(i) / kSide, float(j) / kSide};
            vertices.append(reinterpret_cast<const char*>(v), sizeof v);
        }
    mesh->set_vertices(vertices);
    std::string indices;
    const auto put = [&](int i, int j) {
        const uint16_t index = uint16_t(i * kSide + j);
        indices.append(reinterpret_cast<const char*>(&index), 2);
    };
    for (int i = 0; i + 1 < kSide; ++i)
        for (int j = 0; j + 1 < kSide; ++j) {
            put(i, j), put(i, j + 1), put(i + 1, j + 1);
            put(i + 1, j + 1), put(i + 1, j), put(i, j);
        }
    mesh->set_numindices(int(indices.size() / 2));
    mesh->set_indices(indices);
    // Looking along +y and up: its -z axis is (0, cos 30, sin 30).
    const float c = 0.8660254f, s = 0.5f;
    const float eye[16] = {1, 0, 0, 0, 0, -s, c, 0, 0, -c, -s, 0, 0, 0, -120, 1};
    ScenePack::Camera* camera = pack.add_camera();
    SetFrame(camera->mutable_object(), "Eye", eye);
    const float projection[16] = {1.3f, 0, 0, 0, 0, 1.8f, 0, 0, 0, 0, 1.0001f, 1, 0, 0, -1.0001f, 0};
    for (float v : projection) camera->mutable_projectionmatrix()->add_values(v);
    return pack.SerializeAsString();
}

class OceanSetup : public BenchPackSetup {
public:
    OceanSetup() : BenchPackSetup("Ocean.SSS", MakeOceanPack()) {
        m_scene = std::make_unique<Scene>(Device());
        m_scene->LoadScene("Ocean.SSS", nullptr);
        m_water = std::make_unique<UnderwaterOceanWater>();
        m_ready = m_water->Init(&m_tuning, m_scene.get());
        if (Camera* camera = m_scene->GetCamera("Eye")) camera->Apply(Device());
        m_water->Update();  // the rebuild every load makes
        m_water->UpdateEffect();
    }
    ~OceanSetup() {
        m_water.reset();
        m_scene.reset();
    }
    bool Ready() const { return m_ready && m_water->GetWater() && m_water->GetMaterial().GetEffect(); }
    UnderwaterOceanWater& Water() { return *m_water; }

private:
    TuningControl m_tuning;
    std::unique_ptr<Scene> m_scene;
    std::unique_ptr<UnderwaterOceanWater> m_water;
    bool m_ready = false;
};

void BM_OceanFrameAgainstStillSurface(benchmark::State& state) {
    OceanSetup setup;
    if (!setup.Ready()) {
        state.SkipWithError("the ocean did not build");
        return;
    }
    UnderwaterOceanWater& water = setup.Water();
    IDirect3DDevice9* device = setup.Device();
    const auto frame = [&](bool moving) {
        device->BeginScene();
        if (moving) {
            water.Update();
            water.UpdateEffect();
        }
        water.Render();
        device->EndScene();
    };
    frame(true);  // the first draw compiles the effect's programs
    ReportRatio(state, "frame/still", 1, [&] { frame(true); }, [&] { frame(false); });
}
BENCHMARK(BM_OceanFrameAgainstStillSurface)->Unit(benchmark::kMillisecond);

}  // namespace
