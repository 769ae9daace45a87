// The product's seaweed drawing (CPelagorApp::RenderLeaves: its states, fog and programs, the
// sort and the waving blades) for the shipped floor's seaweed against drawing the same objects
// as the scene's plain geometry: the ratio is what the sway costs. The counting back end draws.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <vector>

#include "BenchRatio.h"
#include "Product/PelagorApp.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

namespace {

void BM_ProductLeavesAgainstPlainDrawing(benchmark::State& state) {
    setenv("PELAGOR_DISPLAYS", "640x480", 1);
    setenv("PELAGOR_DRAW_BACKEND", "counting", 1);
    setenv("PELAGOR_SOUND", "silent", 1);
    CPelagorApp app("bench");
    LeavesManager* manager = SUCCEEDED(app.Create(nullptr)) ? app.GetLeavesManager() : nullptr;
    if (!manager || manager->GetCount() == 0) {
        state.SkipWithError("no seaweed in the shipped floor");
        if (app.m_pd3dDevice) app.Cleanup();
        return;
    }
    std::vector<GeomObject*> objects;
    for (size_t i = 0; i < manager->GetCount(); ++i) objects.push_back(manager->GetLeaves(i)->GetGeomObject());
    IDirect3DDevice9* device = app.m_pd3dDevice;
    const auto leaves = [&] {
        device->BeginScene();
        app.RenderLeaves();
        device->EndScene();
    };
    const auto plain = [&] {
        device->BeginScene();
        for (GeomObject* object : objects)
            for (unsigned i = 0; i < object->GetMeshCount(); ++i) object->Render(device, i);
        device->EndScene();
    };
    device->BeginScene();
    app.RenderScene();  // the camera's transforms, the seaweed's programs
    device->EndScene();
    ReportRatio(state, "leaves/plain", 10, leaves, plain);
    state.counters["seaweed"] = double(objects.size());
    app.Cleanup();
}
BENCHMARK(BM_ProductLeavesAgainstPlainDrawing)->Unit(benchmark::kMillisecond);

}  // namespace
