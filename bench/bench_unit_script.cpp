// 100 units stepped by their script coroutines (each calls MoveTo once a frame) through
// UnitManager::Update, against the same CUnit::StepMoveTo calls made from C++: the ratio is what
// resuming a coroutine and crossing the "Unit" binding costs over the step itself.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "BenchPackSetup.h"
#include "BenchRatio.h"
#include "Packs/ScenePackWriter.h"
#include "Scene/Scene.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/ProcessWideTesting.h"
#include "Utils/Timer.h"

namespace {

using namespace pelagor::packs;

constexpr int kUnits = 100;

std::string FishPack() {
    ScenePackWriter writer;
    writer.AddMaterial("Skin");
    writer.AddGeomObject("Fish01Dummy01", Translation(0, 0, 0));
    ScenePack::GeomObject* body = writer.AddGeomObject("Fish01", Translation(0, 0, 0), "Fish01Dummy01");
    writer.AddMesh(body, "Skin", kFvfPositionNormal, 24);
    return writer.Bytes();
}

// Every unit heads for a point far east of where it starts.
const char kScript[] = R"(
function Unit.Go(self)
    local start = self:GetPosition()
    local x, y = start[1] + 1000, start[2]
    while true do
        self:MoveTo(x, y, 0)
        coroutine.yield()
    end
end
Units:AddUnit("Fish01Dummy01", "Fish01", "Fish01", "Go")
for i = 1, 99 do Units:Clone("Fish01", "_" .. i, "Go") end
)";

void BM_UnitScriptMoveToVsCpp(benchmark::State& state) {
    // Benchmark runs the function more than once: the process-wide count of unit names starts afresh.
    ResetProcessWide<AddUnitNameCount>();
    BenchPackSetup setup("Fish.SSS", FishPack());
    Scene scene(setup.Device());
    scene.LoadScene("Fish.SSS", nullptr);
    UnitManager manager;
    manager.SetScene(&scene);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    BindUnitManager(L, &manager, "Units");
    if (luaL_dostring(L, kScript) != 0 || manager.GetUnitCount() != kUnits) {
        state.SkipWithError(lua_gettop(L) && lua_isstring(L, -1) ? lua_tostring(L, -1) : "the units could not be made");
        lua_close(L);
        return;
    }
    std::vector<D3DXVECTOR3> targets;
    for (int i = 0; i < kUnits; ++i) {
        CUnit* unit = manager.GetUnitByIndex(i);
        unit->position = D3DXVECTOR3(0, 3.0f * float(i), 0);
        unit->speed = 3.0f;
        targets.push_back(unit->position + D3DXVECTOR3(1000, 0, 0));
    }
    CTimer* timer = GetGlobalTimer();
    ReportRatio(
        state, "script_vs_cpp", 5,
        [&] {
            manager.Update(L);
            timer->Update();
        },
        [&] {
            for (int i = 0; i < kUnits; ++i) manager.GetUnitByIndex(i)->StepMoveTo(targets[size_t(i)]);
            timer->Update();
        });
    lua_close(L);
}
BENCHMARK(BM_UnitScriptMoveToVsCpp)->Unit(benchmark::kMicrosecond);

}  // namespace
