// Generating a 10,000-tuft grass area (scatter over the ground's net, height-map reads, baking
// the transformed tufts into buffers) against transforming the same vertices in a plain
// D3DXVec3TransformCoord loop: the ratio is what the scatter and the bookkeeping cost over the
// bare transforms. The counting back end: the engine's side is measured.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "Animation/NavigationSurface.h"
#include "BenchPackSetup.h"
#include "BenchRatio.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Underwater/Grass.h"
#include "Packs/ScenePackWriter.h"

namespace {

constexpr int kCells = 100;  // 100 x 100 cells at one tuft each
// Three quads of four vertices: MakeGrassPack loops kTuftVertices / 4 times, so this must stay a
// multiple of 4.
constexpr int kTuftVertices = 12;

// Builds the whole scene in memory: a flat 1000 x 1000 ground and one tuft to copy. The two object
// names must match those GrassSetup looks up.
std::string MakeGrassPack() {
    using namespace pelagor::packs;
    ScenePackWriter writer;
    writer.AddMaterial("Ground");
    ScenePack::GeomObject* ground = writer.AddGeomObject("Grass_Surface01", Translation(0, 0, 0));
    // Six floats a vertex, position then an upward normal, as kFvfPositionNormal lays them out;
    // four vertices make 24 floats.
    const float corners[] = {-500, -500, 0, 0, 0, 1, -500, 500, 0, 0, 0, 1, 500, -500, 0, 0, 0, 1, 500, 500, 0, 0, 0, 1};
    ScenePack::Mesh* floor = writer.AddMesh(ground, "Ground", kFvfPositionNormal, 4);
    // The two triangles share the edge 1-2, and both wind clockwise seen from above (+z).
    FillMesh(floor, "Ground", kFvfPositionNormal, 4, {0, 1, 2, 2, 1, 3});
    floor->set_vertices(std::string(reinterpret_cast<const char*>(corners), sizeof corners));
    ScenePack::GeomObject* tuft = writer.AddGeomObject("Grass_Sample01", Translation(0, 0, 0));
    std::vector<float> floats;
    std::vector<uint16_t> indices;
    for (int q = 0; q < kTuftVertices / 4; ++q) {
        const float dx = 6.0f * float(q == 0), dy = 6.0f * float(q != 0);
        // Indices count from the tuft's first vertex, so each quad shifts by four: quad 2 has base
        // 8 and gives 8, 10, 11, 11, 9, 8.
        const uint16_t base = uint16_t(q * 4);
        // Eight floats a vertex: position, normal, then texture coordinates, whose v is 1 at the
        // root (z = 0) and 0 at the tip (z = 14).
        floats.insert(floats.end(), {-dx, -dy, 0, 0, 0, 1, 0, 1, dx, dy, 0, 0, 0, 1, 1, 1,
                                     -dx, -dy, 14, 0, 0, 1, 0, 0, dx, dy, 14, 0, 0, 1, 1, 0});
        indices.insert(indices.end(), {base, uint16_t(base + 2), uint16_t(base + 3), uint16_t(base + 3),
                                       uint16_t(base + 1), base});
    }
    ScenePack::Mesh* mesh = writer.AddMesh(tuft, "Ground", kFvfPositionNormalTex1, kTuftVertices);
    FillMesh(mesh, "Ground", kFvfPositionNormalTex1, kTuftVertices, indices);
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * sizeof(float)));
    return writer.Bytes();
}

struct CountingBackend {
    CountingBackend() { setenv("PELAGOR_DRAW_BACKEND", "counting", 1); }
};

// Bases are constructed in the order listed, so CountingBackend sets the environment variable
// before BenchPackSetup's constructor runs. Swapping them would let that constructor run without
// it.
class GrassSetup : CountingBackend, public BenchPackSetup {
public:
    GrassSetup() : BenchPackSetup("Grass.SSS", MakeGrassPack()) {
        m_scene = std::make_unique<Scene>(Device());
        m_scene->LoadScene("Grass.SSS", nullptr);
        Device()->GetDeviceCaps(&m_caps);
        m_controller = std::make_unique<GrassController>(m_scene.get(), &m_caps);
        GeomObject* ground = m_scene->GetGeomObject("Grass_Surface01");
        m_net.Generate(ground, 20, 20);
        m_params.sample = m_scene->GetGeomObject("Grass_Sample01");
        m_params.surface = ground;
        // The parameters only point at m_net and at the scene's objects, so both must outlive
        // every Generate call.
        m_params.navigationSurface = &m_net;
        // 100 x 100 cells at one tuft each give 10,000 tufts, and at 12 vertices each 120,000
        // vertices, the count the benchmark checks.
        m_params.widthCells = m_params.heightCells = kCells;
        m_params.grassPerCell = 1;
        m_params.widthSubAreas = m_params.heightSubAreas = 4;
        m_params.totalScale = 1;
        m_params.maxScaleDelta = 0.3f;
        // A white picture made in memory: every texel admits a tuft.
        D3DXCreateTexture(Device(), 4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_params.heightMap);
        D3DLOCKED_RECT locked{};
        m_params.heightMap->LockRect(0, &locked, nullptr, 0);
        // Pitch is a row's length in bytes and may exceed the four texels' 16, so rows are stepped
        // by Pitch / 4 DWORDs rather than by the width.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) static_cast<DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x] = 0xffffffff;
        m_params.heightMap->UnlockRect(0);
        // As many points as one generation bakes, 120,000, so both sides of the ratio transform
        // the same number of vertices.
        m_positions.resize(size_t(kCells * kCells * kTuftVertices), D3DXVECTOR3(1, 2, 3));
        m_out.resize(m_positions.size());
    }
    // The controller was given the scene's pointer, so it goes first; both go before the
    // BenchPackSetup base, which is destroyed after this body.
    ~GrassSetup() {
        if (m_params.heightMap) m_params.heightMap->Release();
        m_controller.reset();
        m_scene.reset();
    }
    // One whole generation; the area takes a reference to the picture and gives it back.
    int Generate() {
        // Without this extra reference the area would give back the setup's own, and the next call
        // would use a freed texture.
        m_params.heightMap->AddRef();
        GrassArea area(m_controller.get(), m_scene.get(), &m_caps);
        // A failed generation returns 0, which can't equal the expected count. The area is local,
        // so its teardown is timed too.
        return area.Generate(m_params) ? area.GetTotalVertices() : 0;
    }
    // The matrix, a turn of 0.7 radians about z, is built once outside the loop, leaving almost
    // only the transforms to time.
    void Transform() {
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, 0, 0, 0.7f);
        for (size_t i = 0; i < m_positions.size(); ++i) D3DXVec3TransformCoord(&m_out[i], &m_positions[i], &m);
        benchmark::DoNotOptimize(m_out.data());
    }

private:
    std::unique_ptr<Scene> m_scene;
    D3DCAPS9 m_caps{};
    std::unique_ptr<GrassController> m_controller;
    NavigationSurface m_net;
    GrassGenerationParams m_params;
    std::vector<D3DXVECTOR3> m_positions, m_out;
};

void BM_GrassGenerationOverPlainTransforms(benchmark::State& state) {
    GrassSetup setup;
    // One untimed generation proves the area fills completely before anything is measured.
    if (setup.Generate() != kCells * kCells * kTuftVertices) {
        state.SkipWithError("the area did not grow 10,000 tufts");
        return;
    }
    ReportRatio(state, "generate/transform", 1, [&] { benchmark::DoNotOptimize(setup.Generate()); },
                [&] { setup.Transform(); });
}
BENCHMARK(BM_GrassGenerationOverPlainTransforms)->Unit(benchmark::kMillisecond);

}  // namespace
