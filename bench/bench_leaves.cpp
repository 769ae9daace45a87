// Drawing 50 seaweed objects through LeavesManager::RenderAll (sort, wind, constants, programs)
// against drawing the same meshes with GeomObject::Render: the ratio is what the seaweed's own
// drawing costs over plain drawing. The counting back end draws: the engine's side is measured.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "BenchPackSetup.h"
#include "BenchRatio.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Underwater/Leaves.h"
#include "Packs/ScenePackWriter.h"
#include "SeaweedBlades.h"

namespace {

// Laid out by MakeSeaweedPack as five rows of ten.
constexpr int kLeavesCount = 50;

std::string MakeSeaweedPack() {
    using namespace pelagor::packs;
    ScenePackWriter writer;
    ScenePack::Material* kelp = writer.AddMaterial("Kelp");
    kelp->set_twosided(true);
    for (int i = 0; i < kLeavesCount; ++i) {
        const std::string name = "Kelp" + std::to_string(i);
        // Columns stand 30 apart and centred on x = 0, from -135 to 135; rows stand 40 apart, from
        // y = 0 to 160. Object 37 is in column 7, row 3, at (75, 120).
        ScenePack::GeomObject* object = writer.AddGeomObject(name, Translation(float(i % 10) * 30 - 135, float(i / 10) * 40, 0));
        BladeCluster cluster;
        // Seeds run from 1 to 50, a different one for each object.
        cluster.seed = uint32_t(i + 1);
        FillBladeCluster(writer.AddMesh(object, "Kelp", kFvfPositionNormalTex2, 3), "Kelp", cluster);
    }
    D3DXMATRIX eye, view, flip, projection;
    const D3DXVECTOR3 from(0, -200, 60), to(0, 100, 20), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &from, &to, &up);
    // A view matrix takes the world into the camera's space; its inverse is the camera's placement
    // in the world, which the pack stores.
    D3DXMatrixInverse(&eye, nullptr, &view);
    D3DXMatrixScaling(&flip, 1, 1, -1);
    // With row vectors the left factor applies first, so the flip reverses the camera's own z
    // axis, not the world's.
    ScenePack::Camera* camera = writer.AddCamera("Eye", flip * eye);
    // The front row is about 206 units deep, where half the view's width is about 150, so its
    // outer objects' origins at 135 fall inside.
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 2000.0f);
    SetMatrix(camera->mutable_projectionmatrix(), projection);
    return writer.Bytes();
}

struct CountingBackend {
    CountingBackend() { setenv("PELAGOR_DRAW_BACKEND", "counting", 1); }
};

// The base order matters: the variable must be set before BenchPackSetup's constructor runs.
class SeaweedSetup : CountingBackend, public BenchPackSetup {
public:
    SeaweedSetup() : BenchPackSetup("Seaweed.SSS", MakeSeaweedPack()) {
        m_scene = std::make_unique<Scene>(Device());
        m_scene->LoadScene("Seaweed.SSS", nullptr);
        m_manager = std::make_unique<LeavesManager>(m_scene.get());
        // A name that yields no leaves is passed over here; m_objects then stays short and Ready()
        // reports it.
        for (int i = 0; i < kLeavesCount; ++i)
            if (Leaves* leaves = m_manager->AddLeaves("Kelp" + std::to_string(i))) {
                leaves->SetWaveDistort(3, 3, 1);
                leaves->SetWindChangeFrequency(0.3f);
                m_objects.push_back(leaves->GetGeomObject());
            }
        FogSettings fog;
        fog.mode = 2;
        fog.density = 0.0033f;
        m_manager->SelectShaders(fog);
        // Done once: neither timed path renders the scene again, so both draw with the state left
        // here.
        Device()->BeginScene();
        m_scene->Render();  // the camera's transforms and frustum
        Device()->EndScene();
    }
    // The manager was built on the scene's pointer, so it is destroyed first.
    ~SeaweedSetup() {
        m_manager.reset();
        m_scene.reset();
    }
    // The count is tested first, so leaf 0 is asked for its shader only when all fifty exist.
    bool Ready() const { return m_objects.size() == size_t(kLeavesCount) && m_manager->GetLeaves(0)->GetVertexShader(); }
    void RenderLeaves() {
        Device()->BeginScene();
        m_manager->RenderAll();
        Device()->EndScene();
    }
    // Draws the same objects mesh by mesh, inside the same BeginScene and EndScene pair as
    // RenderLeaves, so that cost falls on both sides.
    void RenderPlain() {
        Device()->BeginScene();
        for (GeomObject* object : m_objects)
            if (object->DrawGeometry(true))
                for (unsigned i = 0; i < object->GetMeshCount(); ++i) object->Render(Device(), i);
        Device()->EndScene();
    }

private:
    std::unique_ptr<Scene> m_scene;
    std::unique_ptr<LeavesManager> m_manager;
    // Borrowed from the leaves and not freed here.
    std::vector<GeomObject*> m_objects;
};

void BM_LeavesRenderAllAgainstPlainDrawing(benchmark::State& state) {
    SeaweedSetup setup;
    if (!setup.Ready()) {
        state.SkipWithError("the seaweed did not build");
        return;
    }
    // An untimed first draw keeps any work done only once out of the ratio.
    setup.RenderLeaves();
    ReportRatio(state, "leaves/plain", 10, [&] { setup.RenderLeaves(); }, [&] { setup.RenderPlain(); });
}
BENCHMARK(BM_LeavesRenderAllAgainstPlainDrawing)->Unit(benchmark::kMillisecond);

}  // namespace
