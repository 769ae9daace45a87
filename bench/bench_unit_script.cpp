// 100 units stepped by their script coroutines (each calls MoveTo once a frame) through
// UnitManager::Update, against the same CUnit::StepMoveTo calls made from C++: the ratio is what
// resuming a coroutine and crossing the "Unit" binding costs over the step itself.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "BenchPackSetup.h"
#include "BenchRatio.h"
#include "LuaSandbox/LuaLimits.h"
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

// Binds the manager in the state and runs the script: 100 units, each placed on its own line.
bool StartUnits(benchmark::State& state, lua_State* L, UnitManager& manager) {
    BindUnitManager(L, &manager, "Units");
    if (luaL_dostring(L, kScript) != 0 || manager.GetUnitCount() != kUnits) {
        state.SkipWithError(lua_gettop(L) && lua_isstring(L, -1) ? lua_tostring(L, -1) : "the units could not be made");
        return false;
    }
    for (int i = 0; i < kUnits; ++i) {
        CUnit* unit = manager.GetUnitByIndex(i);
        unit->position = D3DXVECTOR3(0, 3.0f * float(i), 0);
        unit->speed = 3.0f;
    }
    return true;
}

lua_State* PlainState() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    return L;
}

// As the product makes a script state: bounded, all libraries opened, then sealed.
lua_State* BoundedState() {
    lua_State* L = LuaLimits::NewState();
    if (!L) return nullptr;
    luaL_openlibs(L);
    LuaLimits::SealLibraries(L);
    return L;
}

void BM_UnitScriptMoveToVsCpp(benchmark::State& state) {
    // Benchmark runs the function more than once: the process-wide count of unit names starts afresh.
    ResetProcessWide<AddUnitNameCount>();
    BenchPackSetup setup("Fish.SSS", FishPack());
    Scene scene(setup.Device());
    scene.LoadScene("Fish.SSS", nullptr);
    UnitManager manager;
    manager.SetScene(&scene);
    lua_State* L = PlainState();
    if (!StartUnits(state, L, manager)) {
        lua_close(L);
        return;
    }
    std::vector<D3DXVECTOR3> targets;
    for (int i = 0; i < kUnits; ++i) targets.push_back(manager.GetUnitByIndex(i)->position + D3DXVECTOR3(1000, 0, 0));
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

// The same units in the product's state (bounded, sealed, interpreted) against a plain one: the
// ratio is what the bounds cost a frame of engine calls into scripts.
void BM_UnitScriptBoundedVsPlain(benchmark::State& state) {
    ResetProcessWide<AddUnitNameCount>();
    BenchPackSetup setup("Fish.SSS", FishPack());
    Scene boundedScene(setup.Device()), plainScene(setup.Device());
    boundedScene.LoadScene("Fish.SSS", nullptr);
    plainScene.LoadScene("Fish.SSS", nullptr);
    UnitManager bounded, plain;
    bounded.SetScene(&boundedScene);
    plain.SetScene(&plainScene);
    lua_State* boundedState = BoundedState();
    lua_State* plainState = PlainState();
    // Each state's script adds its units under the same names: the name count starts afresh for each.
    const auto start = [&](lua_State* L, UnitManager& manager) {
        ResetProcessWide<AddUnitNameCount>();
        return StartUnits(state, L, manager);
    };
    if (boundedState && start(boundedState, bounded) && start(plainState, plain)) {
        CTimer* timer = GetGlobalTimer();
        ReportRatio(
            state, "bounded_vs_plain", 5,
            [&] {
                bounded.Update(boundedState);
                timer->Update();
            },
            [&] {
                plain.Update(plainState);
                timer->Update();
            });
    } else if (!boundedState) {
        state.SkipWithError("no bounded state");
    }
    if (boundedState) lua_close(boundedState);
    lua_close(plainState);
}
BENCHMARK(BM_UnitScriptBoundedVsPlain)->Unit(benchmark::kMicrosecond);

}  // namespace
