// One frame of every creature update of the product at quality 4 (the sharks in their sub-steps,
// the sharksuckers, the pilot fish and both fish schools) against drawing both scenes of the same
// frame: the ratio is what the sea's life costs beside the drawing. The product runs on its own
// embedded packs.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "BenchRatio.h"
#include "Creatures/BoidFlock.h"
#include "Product/PelagorApp.h"
#include "Scene/Scene.h"

namespace {

constexpr float kFrame = 1.0f / 30;

class QualityFourApp : public CPelagorApp {
public:
    QualityFourApp() : CPelagorApp("bench") {}
    void SetDefaultSettings() override {
        CPelagorApp::SetDefaultSettings();
        m_Settings.Get("GraphicsQuality") = Node::Value(4);
        m_Settings.Get("DisableSound") = Node::Value(1);
    }
};

void BM_CreaturesAgainstScenes(benchmark::State& state) {
    setenv("PELAGOR_DISPLAYS", "640x480", 1);
    QualityFourApp app;
    if (FAILED(app.Create(nullptr)) || !app.m_pMainScene || !app.GetUnitsScene() ||
        app.GetSharkFlock().m_sharks.empty() || app.GetSchools().size() != 2) {
        state.SkipWithError("the product did not start with its creatures");
        if (app.m_pd3dDevice) app.Cleanup();
        return;
    }
    IDirect3DDevice9* device = app.m_pd3dDevice;
    float accumulator = 0;
    const auto creatures = [&] {
        SharkSubSteps(accumulator, kFrame,
                      [&](float step, bool first) { app.GetSharkFlock().Update(step, first, 1); });
        app.GetSharksuckers().Update(kFrame);
        app.GetPilotFish().Update(kFrame);
        for (const auto& school : app.GetSchools()) school->flock->Update(kFrame);
    };
    const auto scenes = [&] {
        device->BeginScene();
        app.ClearFrame();  // without it the depth left by the last frame rejects what is drawn
        app.GetUnitsScene()->Render();
        app.m_pMainScene->Render();
        device->EndScene();
    };
    device->BeginScene();
    app.RenderScene();  // the first frame builds the water and compiles the effects
    device->EndScene();
    ReportRatio(state, "creatures/scenes", 1, creatures, scenes);
    app.Cleanup();
}
BENCHMARK(BM_CreaturesAgainstScenes)->Unit(benchmark::kMillisecond);

}  // namespace
