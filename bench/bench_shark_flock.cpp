// One step of the shark flock (three sharks of the generated pack with the shipped tuning:
// steering, speeds, matrices, tail bend and two updates of each shark's object tree) against
// Object::Update of the same three roots alone: the ratio shows what the flock adds to the tree
// walks it needs anyway.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Engine/StateManager.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"
#include "platform/Win32.h"

namespace {

void BM_SharkFlockVsRootUpdates(benchmark::State& state) {
    if (!FindResourceA(nullptr, "PELAGOR_SHARK.SSS", RT_RCDATA)) {
        state.SkipWithError("the shark pack was not built");
        return;
    }
    setenv("PELAGOR_DRAW_BACKEND", "counting", 0);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = CreateBenchDevice(d3d, 320, 240, true);
    GetStateManager()->SetDevice(device);
    {
        Scene scene(device);
        scene.LoadScene("Pelagor_Shark.SSS", nullptr);
        TuningControl tuning;
        tuning.LoadControlFile();
        SharkFlock flock;
        for (const char* name : {"Shark01", "Shark02", "Shark03"}) flock.CreateShark(&scene, 0, name);
        flock.SetupShark(&tuning, &scene);
        flock.ReadTuning(&tuning, 0);
        if (flock.m_sharks.size() != 3) {
            state.SkipWithError("the pack did not give three sharks");
        } else {
            // Warm up until the paths are long enough to lay the bodies along.
            for (int i = 0; i < 300; ++i) flock.Update(0.01f, false, 0);
            ReportRatio(
                state, "flock_vs_root_updates", 10, [&] { flock.Update(0.01f, true, 1); },
                [&] {
                    for (SharkBoid* shark : flock.m_sharks) shark->m_pRoot->Update();
                });
        }
    }
    GetStateManager()->SetDevice(nullptr);
    device->Release();
    d3d->Release();
}
BENCHMARK(BM_SharkFlockVsRootUpdates)->Unit(benchmark::kMicrosecond);

}  // namespace
