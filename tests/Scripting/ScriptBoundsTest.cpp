// Hostile scene and unit scripts: each ends with its bound logged or is refused, the engine's call
// returns, the state keeps its memory bound and runs the next call.
#include <lua.hpp>

#include <string>

#include "Engine/LuaLimits.h"
#include "common/LuaBoundsForTest.h"
#include "Scene/SceneFixture.h"
#include "SceneScriptFixture.h"
#include "Scripting/LuaObject.h"
#include "UnitFixture.h"
#include "Utils/ProcessWideTesting.h"

namespace pelagor::test {
namespace {

struct HostileCase {
    const char* code;
    const char* logged;
    LuaBudget budget = LuaBudget::kInstructions;
};

const char kBound[] = "LUA: the script ran past its bound of ";

// The same scripts for every kind of state: the body of the function the engine calls.
const HostileCase kHostileCases[] = {
    // Nothing that ends the process, blocks, runs a command or reaches a file.
    {"os.exit(3)", "attempt to call field 'exit'"},
    {"os.execute('sleep 20')", "attempt to call field 'execute'"},
    {"io.read()", "attempt to index global 'io'"},
    {"dofile('/dev/stdin')", "attempt to call global 'dofile'"},
    {"loadfile('/dev/stdin')", "attempt to call global 'loadfile'"},
    {"package.path = '/dev/stdin' require('m')", "module 'm' not found"},
    {"assert(os.time() and os.clock() and os.date()) error('the clock is kept', 0)", "the clock is kept"},
    // No way to put a class's metatable on another object or to reach the registry.
    {"debug.setmetatable(lua_Object(), debug.getmetatable(Proxy))", "attempt to call field 'getmetatable'"},
    {"debug.getregistry()", "attempt to call field 'getregistry'"},
    {"error(debug.traceback('kept'), 0)", "stack traceback:"},
    // No finalizer of a script's: collecting and closing cannot be held.
    {"local loop = function() while true do end end getmetatable(Proxy).__gc = loop "
     "setmetatable({}, {__gc = loop}) collectgarbage() debug.setmetatable(lua_Object(), {__gc = loop})",
     "attempt to call field 'setmetatable'"},
    // Library work inside one call counts against the bounds.
    {"string.find(string.rep('a', 24), string.rep('a*', 12) .. 'b')", "instructions per call"},
    {"string.match(string.rep('a', 24), string.rep('(a*)', 12) .. 'b')", "instructions per call"},
    {"local s = string.rep('x', 2 ^ 20) while true do s:gsub('x', 'y') end", kBound},
    {"local s = string.rep('x', 2 ^ 22) while true do s:upper() end", "time per call", LuaBudget::kTime},
    {"local f = function() while true do end end "
     "local function nest(n) if n > 0 then coroutine.resume(coroutine.create(nest), n - 1) end f() end nest(100)",
     "time per call", LuaBudget::kTime},
    // What load gathers from a reader is parsed as it comes: no text outside the memory bound.
    {"local piece = string.rep(' ', 2 ^ 20) load(function() return piece end)", kBound, LuaBudget::kTime},
    {"local piece = '--' .. string.rep('x', 2 ^ 20) .. '\\n' load(function() return piece end)", kBound},
};

class ScriptBoundsSceneTest : public SceneScriptFixture<SceneFixture> {
protected:
    // Runs the case as the engine runs a frame; the log of that frame.
    std::string RunFrame(const std::string& setup) {
        EXPECT_EQ(Run(setup), "");
        MarkLog();
        m_proxy->OnRender(L);
        EXPECT_EQ(lua_gettop(L), 0);
        return Logged();
    }
    // A plain frame after the case: the state still works.
    void ExpectNextFrameRuns() {
        ASSERT_EQ(Run("setmetatable(_G, nil) coroutine = coroutine or savedCoroutine "
                      "frames = 0 function Proxy.Render(p) frames = frames + 1 end"),
                  "");
        MarkLog();
        m_proxy->OnRender(L);
        EXPECT_EQ(Number("frames"), 1.0);
        EXPECT_EQ(Logged(), "");
    }
    void ExpectWithinMemory() { EXPECT_LE(size_t(lua_gc(L, LUA_GCCOUNT, 0)) << 10, kTestLuaMemory); }
};

TEST_F(ScriptBoundsSceneTest, HostileRenderScriptsEndWithABoundOrARefusal) {
    ASSERT_EQ(Run("savedCoroutine = coroutine"), "");
    for (const HostileCase& c : kHostileCases) {
        SCOPED_TRACE(c.code);
        LuaBoundsForTest bounds(c.budget);
        const std::string logged = RunFrame(std::string("function Proxy.Render(p) ") + c.code + " end");
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        ExpectWithinMemory();
        ExpectNextFrameRuns();
    }
}

// Coroutines nested without end stop within the C stack one call may take, a few thousand
// levels, not the tens of thousands the thread's stack holds (each level costs a coroutine to make
// and an error to unwind).
TEST_F(ScriptBoundsSceneTest, NestedCoroutinesStopWithinTheCallsStack) {
    LuaBoundsForTest bounds(LuaBudget::kInstructions);
    const std::string logged = RunFrame(
        "function Proxy.Render(p) depth = 0 "
        "local function nest() depth = depth + 1 coroutine.resume(coroutine.create(nest)) end nest() end");
    EXPECT_NE(logged.find("the script's calls nest too deep for the C stack"), std::string::npos) << logged;
    EXPECT_GT(Number("depth"), 100.0);
    EXPECT_LT(Number("depth"), 20000.0);
    ExpectNextFrameRuns();
}

// The engine's own lookups (the coroutine library, Proxy, Proxy_Coroutine) are raw: metamethods a
// script sets on its globals do not run outside the protected call, and a raising one throws
// nothing out of the frame.
TEST_F(ScriptBoundsSceneTest, MetamethodsOnTheGlobalsDoNotRunInTheEnginesLookups) {
    ASSERT_EQ(Run("savedCoroutine = coroutine"), "");
    for (const char* metamethod : {"function() while true do end end", "function() error('raised') end"}) {
        SCOPED_TRACE(metamethod);
        LuaBoundsForTest bounds(LuaBudget::kInstructions);
        const std::string logged =
            RunFrame(std::string("function Proxy.Render(p) end local m = ") + metamethod +
                     " coroutine, Proxy_Coroutine = nil, nil setmetatable(_G, {__index = m, __newindex = m})");
        EXPECT_NE(logged.find("LUA: attempt to call a nil value"), std::string::npos) << logged;
        ExpectNextFrameRuns();
    }
    // The methods Render calls read their globals raw too.
    LuaBoundsForTest bounds(LuaBudget::kInstructions);
    const std::string logged = RunFrame(
        "function Proxy.Render(p) setmetatable(_G, {__index = function() while true do end end}) "
        "rendered = p:GetScene() ~= nil end");
    EXPECT_EQ(logged, "");
    EXPECT_EQ(Text("rendered"), "true");
}

// A proxy whose metatable is gone answers no field: the frame logs the failed call and returns.
TEST_F(ScriptBoundsSceneTest, AProxyWithoutItsMetatableFailsTheFrameWithoutThrowing) {
    ASSERT_EQ(Run("function Proxy.Render(p) rendered = true end"), "");
    lua_getglobal(L, "Proxy");
    lua_getmetatable(L, -1);
    const int metatable = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushnil(L);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    MarkLog();
    m_proxy->OnRender(L);
    EXPECT_NE(Logged().find("LUA: bad argument #1 to '?' (function expected, got nil)"), std::string::npos)
        << Logged();
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(Text("rendered"), "nil");
    // Given back, so that closing the state deletes the proxy.
    lua_getglobal(L, "Proxy");
    lua_rawgeti(L, LUA_REGISTRYINDEX, metatable);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

class ScriptBoundsUnitTest : public UnitFixture {
protected:
    void SetUp() override {
        UnitFixture::SetUp();
        ResetProcessWide<AddUnitNameCount>();
        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        BindUnitManager(L, m_manager.get(), "Units");
        LuaBinder<lua_Object>::Register(L);
    }
    void TearDown() override {
        m_manager.reset();
        if (L) lua_close(L);
        ResetProcessWide<AddUnitNameCount>();
        UnitFixture::TearDown();
    }
    std::string Run(const std::string& code) {
        if (luaL_loadstring(L, code.c_str()) == 0 && LuaLimits::ProtectedCall(L, 0, 0) == 0) return "";
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return error;
    }
    lua_State* L = nullptr;
};

// The same scripts as a unit's coroutine, resumed by the manager's update.
TEST_F(ScriptBoundsUnitTest, HostileUnitScriptsEndWithABoundOrARefusal) {
    ASSERT_EQ(Run("Proxy = Units"), "");
    int index = 0;
    for (const HostileCase& c : kHostileCases) {
        SCOPED_TRACE(c.code);
        LuaBoundsForTest bounds(c.budget);
        const std::string name = "Fish" + std::to_string(++index);
        ASSERT_EQ(Run("steps = 0 function Unit." + name + "(self) steps = steps + 1 " + c.code + " end"), "");
        CUnit* unit = m_manager->CreateScriptUnit("Fish01Dummy01", "Fish01", name, name, L);
        ASSERT_NE(unit, nullptr);
        MarkLog();
        m_manager->Update(L);
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_NE(Logged().find(c.logged), std::string::npos) << Logged();
        EXPECT_LE(size_t(lua_gc(L, LUA_GCCOUNT, 0)) << 10, kTestLuaMemory);
        m_manager->DeleteUnit(name);
        ASSERT_EQ(Run("steps = 0 function Unit.Calm(self) while true do steps = steps + 1 coroutine.yield() end end"),
                  "");
        ASSERT_NE(m_manager->CreateScriptUnit("Fish01Dummy01", "Fish01", "Calm", "Calm", L), nullptr);
        MarkLog();
        m_manager->Update(L);
        lua_getglobal(L, "steps");
        EXPECT_EQ(lua_tonumber(L, -1), 1.0);
        lua_pop(L, 1);
        m_manager->DeleteUnit("Calm");
    }
}

}  // namespace
}  // namespace pelagor::test
