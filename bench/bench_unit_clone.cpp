// Cloning a unit whose tree holds 30 objects (a dummy, the body and 28 parts, each with a mesh)
// through UnitManager::CloneUnit, against the same GeomObject::Clone calls made directly (breadth
// first, each clone linked under its parent's clone and registered): the ratio shows what the
// manager's walk, checks, bone renaming and unit set-up add.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "BenchPackSetup.h"
#include "BenchRatio.h"
#include "Packs/ScenePackWriter.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"

namespace {

using namespace pelagor::packs;

constexpr int kObjects = 30;

std::string UnitPack() {
    ScenePackWriter writer;
    writer.AddMaterial("Skin");
    writer.AddGeomObject("Fish01Dummy01", Translation(0, 0, 0));
    // A tree three wide: object i hangs under object (i - 1) / 3.
    std::vector<std::string> names = {"Fish01Dummy01"};
    for (int i = 1; i < kObjects; ++i) {
        names.push_back(i == 1 ? "Fish01" : "Fish01Part" + std::to_string(i));
        ScenePack::GeomObject* object =
            writer.AddGeomObject(names.back(), Translation(0, float(i), 0), names[size_t(i - 1) / 3]);
        writer.AddMesh(object, "Skin", kFvfPositionNormal, 24);
    }
    return writer.Bytes();
}

std::vector<Object*> BreadthFirst(Object* root) {
    std::vector<Object*> list;
    std::deque<Object*> queue{root};
    while (!queue.empty()) {
        list.push_back(queue.front());
        for (Object* child : queue.front()->GetChildren()) queue.push_back(child);
        queue.pop_front();
    }
    return list;
}

void BM_UnitCloneVsDirectClones(benchmark::State& state) {
    BenchPackSetup setup("Unit.SSS", UnitPack());
    Scene scene(setup.Device());
    scene.LoadScene("Unit.SSS", nullptr);
    UnitManager manager;
    manager.SetScene(&scene);
    manager.CreateUnit("Fish01Dummy01", "Fish01", "Fish01");
    const std::vector<Object*> sources = BreadthFirst(scene.FindObject("Fish01Dummy01"));
    if (sources.size() != size_t(kObjects)) {
        state.SkipWithError("the unit's tree is not 30 objects");
        return;
    }
    int copy = 0;
    ReportRatio(
        state, "manager_vs_direct", 1,
        [&] { benchmark::DoNotOptimize(manager.CloneUnit("Fish01", "_" + std::to_string(copy))); },
        [&] {
            ++copy;
            const std::string postfix = "_d" + std::to_string(copy);
            std::vector<GeomObject*> clones;
            for (Object* source : sources) {
                Object* parent = nullptr;
                for (size_t i = 0; i < clones.size(); ++i)
                    if (sources[i] == source->GetParent()) parent = clones[i];
                clones.push_back(
                    static_cast<GeomObject*>(source)->Clone(postfix, &scene, parent, true, true, true, false));
            }
            benchmark::DoNotOptimize(clones.data());
        });
}
// Every clone stays in the scene: a fixed count keeps the scene's growth bounded.
BENCHMARK(BM_UnitCloneVsDirectClones)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
