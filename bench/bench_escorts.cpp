// One frame of the sharks' company (the ten pilot fish and six sharksuckers the shipped tuning
// gives three sharks of the generated packs: steering, host decisions, poses, trails, waves and
// the riders' bends) against Object::Update of the same sixteen roots alone: the ratio shows what
// the groups add to the tree walks the frame does anyway.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "Creatures/PilotFish.h"
#include "Creatures/SharkFlock.h"
#include "Creatures/Sharksucker.h"
#include "Engine/StateManager.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Utils/MainStorage.h"
#include "Utils/TuningControl.h"
#include "platform/Win32.h"

namespace {

void BM_EscortsVsRootUpdates(benchmark::State& state) {
    if (!FindResourceA(nullptr, "PELAGOR_SHARK.SSS", RT_RCDATA) || !FindResourceA(nullptr, "UNITS.SSS", RT_RCDATA)) {
        state.SkipWithError("the creature packs were not built");
        return;
    }
    setenv("PELAGOR_DRAW_BACKEND", "counting", 0);
    // Made before the effects, so it is freed after them at exit: they close their files in it.
    GetMainStorage();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = CreateBenchDevice(d3d, 320, 240, true);
    GetStateManager()->SetDevice(device);
    {
        Scene scene(device);
        scene.LoadScene("Pelagor_Shark.SSS", nullptr);
        scene.LoadScene("Units.SSS", nullptr);
        TuningControl tuning;
        tuning.LoadControlFile();
        SharkFlock flock;
        for (const char* name : {"Shark01", "Shark02", "Shark03"}) flock.CreateShark(&scene, 0, name);
        flock.SetupShark(&tuning, &scene);
        flock.ReadTuning(&tuning, 0);
        for (int i = 0; i < 200; ++i) flock.Update(0.01f, i % 4 == 0, 0);
        CSharksuckerGroup riders;
        riders.ReadTuning(&tuning);
        riders.Create(&scene, "Sharksucker01", 5, &flock);
        riders.m_pSharkFlock = &flock;
        riders.BindBones();
        riders.ReadTuning(&tuning);
        CPilotFishFlock pilots;
        pilots.CreateFish(&scene, "Pilotfish01", 9, &flock);
        pilots.BindBones(&scene, &flock);
        pilots.ReadTuning(&tuning);
        if (pilots.m_fish.size() != 10 || riders.m_suckers.size() != 6) {
            state.SkipWithError("the packs did not give the pilot fish and sharksuckers");
        } else {
            for (int i = 0; i < 100; ++i) {
                flock.Update(0.04f, true, 0);
                riders.Update(0.04f);
                pilots.Update(0.04f);
            }
            ReportRatio(
                state, "escorts_vs_root_updates", 10,
                [&] {
                    riders.Update(0.04f);
                    pilots.Update(0.04f);
                },
                [&] {
                    for (CSharksucker* rider : riders.m_suckers) rider->m_pRoot->Update();
                    for (CPilotFish* fish : pilots.m_fish) fish->m_pRoot->Update();
                });
        }
    }
    GetStateManager()->SetDevice(nullptr);
    device->Release();
    d3d->Release();
}
BENCHMARK(BM_EscortsVsRootUpdates)->Unit(benchmark::kMicrosecond);

}  // namespace
