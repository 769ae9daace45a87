// UnitManager::Update of 200 units moving on straight paths with the movement switch on (the
// manager predicts and settles collision pairs) against the same update with it off: the ratio
// is the whole update over the units' own step, so ratio - 1 is the share that detection and
// resolution add.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchPackSetup.h"
#include "BenchRatio.h"
#include "Packs/ScenePackWriter.h"
#include "Scene/Scene.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Timer.h"

namespace {

using namespace pelagor::packs;

constexpr int kColumns = 20, kRows = 10;

std::string FishPack() {
    ScenePackWriter writer;
    writer.AddMaterial("Skin");
    writer.AddGeomObject("Fish01Dummy01", Translation(0, 0, 0));
    ScenePack::GeomObject* body = writer.AddGeomObject("Fish01", Translation(0, 0, 0), "Fish01Dummy01");
    writer.AddMesh(body, "Skin", kFvfPositionNormal, 24);
    return writer.Bytes();
}

void BM_UnitUpdateMovementOnVsOff(benchmark::State& state) {
    BenchPackSetup setup("Fish.SSS", FishPack());
    Scene scene(setup.Device());
    scene.LoadScene("Fish.SSS", nullptr);
    UnitManager manager;
    manager.SetScene(&scene);
    // A grid 5 units apart; rows run alternately east and west, every third column north, so
    // neighbours come within reach of each other's look-ahead and some of them meet.
    for (int i = 0; i < kColumns * kRows; ++i) {
        CUnit* unit = i == 0 ? manager.CreateUnit("Fish01Dummy01", "Fish01", "Fish01")
                             : manager.CloneUnit("Fish01", "_" + std::to_string(i));
        if (!unit) {
            state.SkipWithError("a unit could not be made");
            return;
        }
        const int column = i % kColumns, row = i / kColumns;
        D3DXVECTOR3 heading(row % 2 ? -1.0f : 1.0f, 0, 0);
        if (column % 3 == 0) heading = D3DXVECTOR3(0, 1, 0);
        unit->radius = 1.0f;
        unit->speed = 3.0f;
        unit->position = D3DXVECTOR3(5.0f * float(column), 5.0f * float(row), 0);
        unit->direction = heading;
        unit->path.SetLine(unit->position, unit->position + heading * 200.0f);
    }
    // Real time runs on, so pairs are settled and released as in a running scene.
    CTimer* timer = GetGlobalTimer();
    ReportRatio(
        state, "switch_on_vs_off", 5,
        [&] {
            SetUnitMovementEnabled(true);
            manager.Update(nullptr);
            timer->Update();
        },
        [&] {
            SetUnitMovementEnabled(false);
            manager.Update(nullptr);
            timer->Update();
        });
    SetUnitMovementEnabled(false);
    state.counters["pairs"] = double(manager.GetCollisionPairs().size());
}
BENCHMARK(BM_UnitUpdateMovementOnVsOff)->Unit(benchmark::kMicrosecond);

}  // namespace
