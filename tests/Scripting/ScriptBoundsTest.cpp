// Hostile scene and unit scripts: each ends with its bound logged or is refused, the engine's call
// returns, the state keeps its memory bound and runs the next call.
#include <lua.hpp>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "Animation/FakeGround.h"
#include "Animation/NavigationSurface.h"
#include "LuaSandbox/LuaLimits.h"
#include "common/LuaBoundsForTest.h"
#include "Scene/SceneFixture.h"
#include "SceneScriptFixture.h"
#include "Scripting/LuaObject.h"
#include "Scripting/UnitManager.h"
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
    // Library functions that loop over a script's data inside one call charge that work.
    {"local t = {} for i = 1, 2 ^ 17 do t[i] = (i * 7919) % 2 ^ 17 end table.sort(t)", "instructions per call"},
    {"local t = {} for i = 1, 2 ^ 20 do t[i] = i end table.concat(t, ',')", "instructions per call"},
    {"string.format('%q', string.rep('x', 2 ^ 23))", "instructions per call"},
    {"os.date(string.rep('%c', 2 ^ 20))", "instructions per call"},
    {"local f = function() while true do end end "
     "local function nest(n) if n > 0 then coroutine.resume(coroutine.create(nest), n - 1) end f() end nest(100)",
     "time per call", LuaBudget::kTime},
    // What load gathers from a reader is parsed as it comes: no text outside the memory bound.
    {"local piece = string.rep(' ', 2 ^ 20) load(function() return piece end)", kBound, LuaBudget::kTime},
    {"local piece = '--' .. string.rep('x', 2 ^ 20) .. '\\n' load(function() return piece end)", kBound},
    // A text's parse counts against the bounds, the parser's label and goto lookups too: quadratic
    // in a text of many labels or gotos, and a block's in one go when the block closes.
    {"local t = {} for i = 1, 60000 do t[i] = '::a' .. i .. '::' end "
     "loadstring(string.rep('function f() ' .. table.concat(t, ';') .. ' end ', 20))",
     "instructions per call"},
    {"local t = {} for i = 1, 60000 do t[i] = '::a' .. i .. '::' end load(table.concat(t, ';'))", "time per call",
     LuaBudget::kTime},
    {"local t = {} for i = 1, 60000 do t[i] = 'goto a' .. i end loadstring(table.concat(t, ' '))",
     "instructions per call"},
    {"local t = {} for i = 1, 30000 do t[i] = '::a' .. i .. '::' end "
     "loadstring(table.concat(t, ';') .. string.rep(' goto a1', 30000))",
     "instructions per call"},
    {"local t = {} for i = 1, 60000 do t[i] = '::a' .. i .. '::' end "
     "loadstring('for i = 1, 2 do ' .. table.concat(t, ';') .. ' end')",
     "instructions per call"},
    // Strings and comments hide no block from the count: the gotos are the entries' function's.
    {R"(loadstring('function f() ' .. string.rep('do local a end ', 40000) .. [==[
local s = 'do' .. "then" .. 'a\z
   do' .. "\"function" .. [[ ]=] do ]] .. [=[ ]] function ]=] --[[ function ]] --[=[ ]] repeat ]=]
-- do then
]==] .. string.rep('goto a ', 2000) .. ' end'))",
     "instructions per call"},
    // Names declared across comments are entries all the same.
    {"loadstring('function f() ' .. string.rep('do local a --[[ ]], b, c, d, e, f, g, h end ', 5000) "
     ".. string.rep('goto a ', 2000) .. ' end')",
     "instructions per call"},
    // ... but a block's are charged in that block: a text of many functions with a label each loads.
    {"local text = 'local m = {} ' .. string.rep('m[#m + 1] = function(t) local n = 0 for k = 1, #t do "
     "if t[k] < 0 then goto continue end n = n + t[k] ::continue:: end return n end\\n', 9000) .. 'return m' "
     "assert(#text > 2 ^ 20 and load(text)()[9000]({1, -2, 3}) == 4) error('a text of many functions loads', 0)",
     "a text of many functions loads"},
    // A reader's piece is charged as the parser reaches it, a slice at a time, as a string is.
    {"local p = 'x = = ' .. string.rep('goto a ', 2 ^ 17) "
     "local f, e = load(function() local q = p p = nil return q end) error(e, 0)",
     "unexpected symbol near '='"},
    {"local p = 'return a' .. string.rep(' or a', 2 ^ 18) load(function() local q = p p = nil return q end)",
     "time per call", LuaBudget::kTime},
    // A chunk keeps to the environment load is given, as with the runtime's load.
    {"local env = {} assert(load('x = 1 return y', 'c', 't', {y = 2})() == 2 and x == nil) "
     "loadstring('z = 3', 'c', 't', env)() "
     "local p = 'w = 4' load(function() local q = p p = nil return q end, 'c', 't', env)() "
     "assert(env.z == 3 and env.w == 4 and z == nil and w == nil) "
     "load('v = 5', 'c', 't', 'not a table')() assert(v == 5) v = nil "
     "error('each chunk keeps to its environment', 0)",
     "each chunk keeps to its environment"},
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
    // A fresh state over the same scene.
    void ReopenState() {
        CloseState();
        OpenState();
    }
    size_t SceneNameBytes() const {
        size_t bytes = 0;
        for (const auto& entry : m_pScene->GetObjects()) bytes += entry.first.size();
        return bytes;
    }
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

// What the scene keeps for a script (copies of its objects under the script's names) counts
// against the script's memory bound, frame after frame.
TEST_F(ScriptBoundsSceneTest, CopiesTheSceneKeepsCountAgainstTheMemoryBound) {
    constexpr size_t kMemory = size_t(16) << 20;
    int index = 0;
    // The unit's tree first: the other copies hang in it.
    for (const char* clone : {"scene:CloneUnitObject('Fish', name)", "scene:GetObject('Fin'):Clone(name)",
                              "scene:GetGeomObject('Fin'):Clone(name, '')"}) {
        SCOPED_TRACE(clone);
        const std::string tag = std::to_string(++index);
        ReopenState();
        LuaBoundsForTest bounds(LuaBudget::kInstructions, kMemory);
        const size_t before = SceneNameBytes();
        for (int frame = 0; frame < 2; ++frame) {
            const std::string logged =
                RunFrame(std::string("function Proxy.Render(p) local scene = p:GetScene() frame = (frame or 0) + 1 "
                                     "for i = 1, 24 do local name = string.rep('n', 2 ^ 20) .. '") +
                         tag + "_' .. frame .. '_' .. i " +
                         clone + " end end");
            EXPECT_NE(logged.find("LUA: the script ran past its bound of memory"), std::string::npos) << logged.substr(0, 2000);
        }
        EXPECT_LE(SceneNameBytes() - before, kMemory);
        EXPECT_GT(SceneNameBytes() - before, size_t(2) << 20);  // copies within the bound are made
        ExpectNextFrameRuns();
    }
}

// A copy keeps its source's key-frame slot table and metadata: an object with a long track (about
// a million slots) and a megabyte of metadata costs megabytes a copy, frame after frame.
TEST_F(ScriptBoundsSceneTest, ACopyChargesItsSlotTableAndMetadata) {
    CloseState();
    ScenePackWriter writer = SceneScriptPack();
    ScenePack::GeomObject* track = writer.AddGeomObject("Track", Translation(0, 0, 0));
    AddMatrixFrame(track->mutable_object(), 33, Translation(1, 0, 0));
    AddMatrixFrame(track->mutable_object(), 33'000'000, Translation(2, 0, 0));
    track->mutable_object()->set_animtimeend(33'000'000);
    track->mutable_object()->set_metadata("{\"note\": \"" + std::string(size_t(1) << 20, 'm') + "\"}");
    m_scene = std::make_unique<Scene>(m_device);
    Load("Track.SSS", writer);
    m_pScene = m_scene.get();
    ASSERT_NE(m_pScene->FindObject("Track"), nullptr);
    ASSERT_GT(m_pScene->FindObject("Track")->GetSlotTable().size(), size_t(900'000));
    OpenState();
    constexpr size_t kMemory = size_t(24) << 20;
    LuaBoundsForTest bounds(LuaBudget::kInstructions, kMemory);
    const size_t before = m_pScene->GetObjects().size();
    std::string logged;
    for (int frame = 0; frame < 4; ++frame) {
        logged = RunFrame(
            "function Proxy.Render(p) frame = (frame or 0) + 1 local track = p:GetScene():GetObject('Track') "
            "for i = 1, 8 do track:Clone('_' .. frame .. '_' .. i) end end");
        EXPECT_NE(logged.find("LUA: the script ran past its bound of "), std::string::npos) << logged.substr(0, 2000);
    }
    EXPECT_NE(logged.find("LUA: the script ran past its bound of memory"), std::string::npos) << logged.substr(0, 2000);
    // Each copy keeps about 5 MB (a 4 MB slot table, 1 MB of metadata).
    const size_t copies = m_pScene->GetObjects().size() - before;
    EXPECT_GE(copies, 2u);
    EXPECT_LE(copies, kMemory / (size_t(4) << 20));
    ExpectNextFrameRuns();
}

// Each material a copy uses is copied under the copy's suffix, its effect found again among the
// loaded effects: a few hundred microseconds each. An object of many materials is refused before
// it is copied when that passes the call's bound; one of few is copied.
TEST_F(ScriptBoundsSceneTest, ACopyChargesTheMaterialsItCopiesBeforeItIsMade) {
    CloseState();
    ScenePackWriter writer = SceneScriptPack();
    ScenePack::GeomObject* patchwork = writer.AddGeomObject("Patchwork", Translation(0, 0, 0));
    for (int i = 0; i < 40; ++i) {
        const std::string material = "Patch" + std::to_string(i);
        writer.AddMaterial(material);
        AddBoxMesh(writer, patchwork, material, {float(i), 0, 0}, 0.4f);
    }
    m_scene = std::make_unique<Scene>(m_device);
    Load("Patchwork.SSS", writer);
    m_pScene = m_scene.get();
    ASSERT_NE(m_pScene->GetGeomObject("Patchwork"), nullptr);
    OpenState();
    LuaBoundsForTest bounds(LuaBudget::kInstructions);
    const size_t before = m_pScene->GetObjects().size();
    std::string logged =
        RunFrame("function Proxy.Render(p) p:GetScene():GetGeomObject('Patchwork'):Clone('_a', '') end");
    EXPECT_NE(logged.find("LUA: the script ran past its bound of instructions per call"), std::string::npos)
        << logged.substr(0, 2000);
    EXPECT_EQ(m_pScene->GetObjects().size(), before);
    logged = RunFrame("function Proxy.Render(p) p:GetScene():GetGeomObject('Fin'):Clone('_b', '') end");
    EXPECT_EQ(logged, "");
    EXPECT_EQ(m_pScene->GetObjects().size(), before + 1);
    ExpectNextFrameRuns();
}

// What a native logs is work for its script: a hierarchy printed from a deep chain (quadratic in
// its depth: the dashes) is refused before a line is logged, and a loop of calls that each log a
// refusal ends at the bound with a fraction of the text logged.
TEST_F(ScriptBoundsSceneTest, WhatNativesLogIsChargedToTheScript) {
    Object* parent = m_pScene->GetGeomObject("Fin");
    for (int i = 0; i < 3000; ++i)
        parent = m_pScene->GetGeomObject("Fin")->Clone("_" + std::to_string(i), m_pScene, parent, false, false, true,
                                                      false);
    struct LogCase {
        const char* frame;
        size_t loggedAtMost;
    };
    const LogCase cases[] = {
        {"p:GetScene():GetObject('Fin'):PrintHierarchyToLog()", 2000},
        {"local name = string.rep('x', 14000) for i = 1, 1000 do p:GetScene():CloneUnitObject(name, '_') end",
         size_t(2) << 20},
        // Each line costs its write too: a loop of short refusals.
        {"local scene = p:GetScene() for i = 1, 5000 do scene:HasObject() end", size_t(256) << 10},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.frame);
        LuaBoundsForTest bounds(LuaBudget::kInstructions);
        const std::string logged = RunFrame(std::string("function Proxy.Render(p) ") + c.frame + " end");
        EXPECT_NE(logged.find("LUA: the script ran past its bound of instructions per call"), std::string::npos)
            << logged.substr(0, 2000);
        EXPECT_LE(logged.size(), c.loggedAtMost);
        ExpectNextFrameRuns();
    }
    // A shallow tree prints.
    const std::string logged =
        RunFrame("function Proxy.Render(p) p:GetScene():GetObject('Fin_2997'):PrintHierarchyToLog() end");
    EXPECT_EQ(logged, "Hierarchy.\n\"Fin_2997\"\n-\"Fin_2998\"\n--\"Fin_2999\"\n");
}

// Copying a top-level unit object copies the whole scene, earlier copies too: the scene doubles
// with each call. The work is charged before the copy is made, so the call ends at the
// instruction bound while the copies are still small, not after seconds at the memory bound.
TEST_F(ScriptBoundsSceneTest, ACopyOfTheWholeSceneChargesItsWorkBeforeItIsMade) {
    LuaBoundsForTest bounds(LuaBudget::kInstructions, size_t(1) << 30);
    const size_t before = m_pScene->GetObjects().size();
    const std::string logged =
        RunFrame("function Proxy.Render(p) local scene = p:GetScene() "
                 "for i = 1, 40 do scene:CloneUnitObject('Fish_Dummy01', '_' .. i, false) end end");
    EXPECT_NE(logged.find("LUA: the script ran past its bound of instructions per call"), std::string::npos)
        << logged.substr(0, 2000);
    // 10 million instructions' worth: a few thousand objects' copies at most.
    EXPECT_GT(m_pScene->GetObjects().size(), before * 4);
    EXPECT_LT(m_pScene->GetObjects().size(), size_t(4096));
    ExpectNextFrameRuns();
}

// A bound passed inside a wrapped coroutine reaches the wrapper's caller named, as a bound passed
// outside coroutines does, not as the memory error that ends the script.
TEST_F(ScriptBoundsSceneTest, ABoundPassedInAWrappedCoroutineIsNamedToTheCaller) {
    const HostileCase cases[] = {
        {"coroutine.wrap(function() while true do end end)()", "instructions per call"},
        {"coroutine.wrap(function() coroutine.wrap(function() while true do end end)() end)()",
         "instructions per call"},
        {"local f = coroutine.wrap(function() local s = string.rep('x', 2 ^ 22) while true do s:upper() end end) "
         "pcall(f)",
         "time per call", LuaBudget::kTime},
        {"local function nest() coroutine.wrap(nest)() end nest()", "calls nest too deep for the C stack"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.code);
        LuaBoundsForTest bounds(c.budget);
        const std::string logged = RunFrame(std::string("function Proxy.Render(p) ") + c.code + " end");
        EXPECT_EQ(logged.find("not enough memory"), std::string::npos) << logged.substr(0, 2000);
        // Logged once by the engine's call and once as the error the frame's caller got.
        size_t named = 0;
        for (size_t at = logged.find(c.logged); at != std::string::npos; at = logged.find(c.logged, at + 1)) ++named;
        EXPECT_EQ(named, 2u) << logged.substr(0, 2000);
        ExpectNextFrameRuns();
    }
}

// What a scene or unit script can reach, through its globals, the strings' metatable and the
// registry (which a native could hand out): the libraries as sealed, the engine's classes, and no
// module beside them (the string library's buffer module hands out raw pointers).
const std::initializer_list<const char*> kScriptLibraries = {
    ": assert collectgarbage error gcinfo getfenv getmetatable ipairs load loadstring module next pairs pcall print "
    "rawequal rawget rawset require select setfenv setmetatable tonumber tostring type unpack xpcall",
    "ipairs: <up>",
    "bit: arshift band bnot bor bswap bxor lshift rol ror rshift tobit tohex",
    "coroutine: create isyieldable resume running status wrap yield",
    "debug: traceback",
    "math: abs acos asin atan atan2 ceil cos cosh deg exp floor fmod frexp ldexp log log10 max min modf pow rad "
    "random randomseed sin sinh sqrt tan tanh",
    "os: clock date time",
    "os.date: <up>",
    "package: loaders[] seeall",
    "string: byte char dump find format gmatch gsub len lower match rep reverse sub upper",
    "string.format: <up>",
    "table: concat foreach foreachi getn insert maxn move remove sort",
    "registry._LOADLIB: __gc",
};

struct BoundClass {
    const char* name;
    const char* global = nullptr;  // where an object of the class is bound, if anywhere
};

// The libraries and, for each class, its methods and the metatable of its objects (reached through
// the object's global, or else in the registry).
std::set<std::string> ScriptStateNames(std::initializer_list<BoundClass> classes) {
    std::set<std::string> names = LuaFunctionNames(kScriptLibraries);
    for (const BoundClass& c : classes) {
        names.insert(std::string(c.name) + ".*");
        const std::string metatable = c.global ? std::string(c.global) + ".<meta>" : "registry." + std::string(c.name);
        for (const char* event : {"__gc", "__index", "__newindex", "__tostring"}) names.insert(metatable + "." + event);
    }
    return names;
}

TEST_F(ScriptBoundsSceneTest, ASealedSceneStateReachesItsLibrariesAndClassesOnly) {
    const std::set<std::string> reached = WithMethodsCollapsed(
        LuaReachableFunctions(L), {"lua_Proxy", "lua_Scene", "lua_Object", "lua_GeomObject"});
    const std::set<std::string> expected =
        ScriptStateNames({{"lua_Proxy", "Proxy"}, {"lua_Scene"}, {"lua_Object"}, {"lua_GeomObject"}});
    EXPECT_EQ(reached, expected) << LuaNamesDifference(reached, expected);
    // require answers the libraries, and no other module.
    EXPECT_EQ(Run("assert(require('string') == string and require('table') == table) "
                  "for _, name in ipairs({'string.buffer', 'table.new', 'table.clear', 'ffi', 'jit', 'io', 'os'}) do "
                  "  assert(not pcall(require, name), name) end"),
              "");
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

// The sealed states' table.sort against the library's own in a plain state: the same order, the
// same errors.
class ScriptSortTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        m_sealed = InitLuaState();
        ASSERT_NE(m_sealed, nullptr);
        m_plain = luaL_newstate();
        ASSERT_NE(m_plain, nullptr);
        luaL_openlibs(m_plain);
    }
    void TearDown() override {
        if (m_sealed) lua_close(m_sealed);
        if (m_plain) lua_close(m_plain);
        PelagorTest::TearDown();
    }
    // Runs the chunk; its one result as text, or the error.
    static std::string Result(lua_State* L, const std::string& code) {
        const int status = luaL_loadstring(L, code.c_str()) || LuaLimits::ProtectedCall(L, 0, 1);
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return status ? "error: " + text : text;
    }
    lua_State* m_sealed = nullptr;
    lua_State* m_plain = nullptr;
};

TEST_F(ScriptSortTest, SortsAndFailsAsTheLibrarysSort) {
    // A generator of its own, the same in both states; then the table, the order function and
    // what the sort gave (the sorted table or its error).
    const std::string setup =
        "local seed = 7 local function random(n) seed = (seed * 1103515245 + 12345) % 2147483648 "
        "return seed % n end "
        "local function numbers(n, range) local t = {} for i = 1, n do t[i] = random(range) end return t end "
        "local function sorted(t, f) local ok, e = pcall(table.sort, t, f) "
        "return ok and table.concat(t, ' ') or tostring(e) end ";
    const char* const cases[] = {
        "return sorted({})",
        "return sorted({5})",
        "return sorted({2, 1})",
        "return sorted({3, 1, 2})",
        "local out = {} for n = 1, 300, 7 do out[#out + 1] = sorted(numbers(n, 1000)) end return table.concat(out, ';')",
        "local out = {} for n = 1, 300, 11 do out[#out + 1] = sorted(numbers(n, 5)) end return table.concat(out, ';')",
        "return sorted({'pear', 'apple', 'fig', 'Apple', '', 'figs'})",
        "return sorted(numbers(200, 50), function(a, b) return a > b end)",
        "local t = numbers(200, 50) for i = 1, #t do t[i] = {t[i], i} end "
        "table.sort(t, function(a, b) return a[1] < b[1] end) "
        "local out = {} for i = 1, #t do out[i] = t[i][2] end return table.concat(out, ' ')",
        "return sorted(numbers(100, 50), function(a, b) return true end)",
        "return sorted(numbers(100, 10), function(a, b) return a <= b end)",
        "return sorted(numbers(100, 100), function(a, b) return random(2) == 0 end)",
        "return sorted({3, 'x', 1})",
        "return sorted({3, {}, 1})",
        "return sorted({3, 1}, 5)",
        "return sorted(nil)",
        "return sorted(numbers(50, 20), function(a, b) if a == 7 then error('seven', 0) end return a < b end)",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        const std::string expected = Result(m_plain, setup + code);
        EXPECT_EQ(Result(m_sealed, setup + code), expected);
    }
}

// An order made to defeat the median of three (built against the library's quicksort by an
// adversary that fixes the values as the sort compares them) takes the library's sort a
// quadratic number of comparisons; the sealed states' sort n log n.
TEST_F(ScriptSortTest, AnOrderThatDefeatsTheMedianTakesNLogNComparisons) {
    constexpr int n = 5000;
    const std::string killer = Result(m_plain, "local n = " + std::to_string(n) +
                                                   " local gas = n + 1 local val, a, solid, candidate = {}, {}, 0, 0 "
                                                   "for i = 1, n do val[i] = gas a[i] = i end "
                                                   "table.sort(a, function(x, y) "
                                                   "  if val[x] == gas and val[y] == gas then "
                                                   "    if x == candidate then val[x] = solid else val[y] = solid end "
                                                   "    solid = solid + 1 end "
                                                   "  if val[x] == gas then candidate = x "
                                                   "  elseif val[y] == gas then candidate = y end "
                                                   "  return val[x] < val[y] end) "
                                                   "for i = 1, n do if val[i] == gas then val[i] = solid "
                                                   "solid = solid + 1 end end return table.concat(val, ',')");
    ASSERT_EQ(killer.find("error"), std::string::npos) << killer;
    const std::string count = "local t = {" + killer +
                              "} local count = 0 table.sort(t, function(a, b) count = count + 1 return a < b end) "
                              "for i = 2, #t do assert(t[i - 1] <= t[i]) end return count";
    EXPECT_GT(std::stod(Result(m_plain, count)), double(n) * n / 8);
    const std::string sealed = Result(m_sealed, count);
    ASSERT_EQ(sealed.find("error"), std::string::npos) << sealed;
    EXPECT_LT(std::stod(sealed), 20 * n * std::log2(double(n)));
}

class ScriptBoundsUnitTest : public UnitFixture {
protected:
    void SetUp() override {
        UnitFixture::SetUp();
        ResetProcessWide<AddUnitNameCount>();
        OpenState();
    }
    void OpenState() {
        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        BindUnitManager(L, m_manager.get(), "Units");
        LuaBinder<lua_Object>::Register(L);
    }
    // A fresh state bound to the same manager.
    void ReopenState() {
        lua_close(L);
        OpenState();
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
        // Each case from no garbage: the texts the cases before it built are not its memory.
        lua_gc(L, LUA_GCCOLLECT, 0);
        ASSERT_EQ(Run("steps = 0 function Unit." + name + "(self) steps = steps + 1 " + c.code + " end"), "");
        CUnit* unit = m_manager->CreateScriptUnit("Fish01Dummy01", "Fish01", name, name, L);
        ASSERT_NE(unit, nullptr);
        MarkLog();
        m_manager->Update(L);
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_NE(Logged().find(c.logged), std::string::npos) << Logged();
        EXPECT_LE(size_t(lua_gc(L, LUA_GCCOUNT, 0)) << 10, kTestLuaMemory);
        m_manager->DeleteUnit(name);
        // The dead coroutine stays in its global with what the case built (a 12 MB text): not
        // the next case's memory.
        ASSERT_EQ(Run(name + "_coroutine = nil"), "");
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

TEST_F(ScriptBoundsUnitTest, ASealedUnitStateReachesItsLibrariesAndClassesOnly) {
    const std::set<std::string> reached =
        WithMethodsCollapsed(LuaReachableFunctions(L), {"Unit", "UnitManager", "lua_Object"});
    std::set<std::string> expected = ScriptStateNames({{"Unit"}, {"UnitManager", "Units"}, {"lua_Object"}});
    expected.insert("registry.UnitNames.<meta>.__gc");
    EXPECT_EQ(reached, expected) << LuaNamesDifference(reached, expected);
}

// What the unit natives keep beyond a call, frame after frame: each grows until the memory bound
// ends the frame's script, and stays there; a value replaced frame after frame is given back.
TEST_F(ScriptBoundsUnitTest, WhatUnitNativesKeepStopsAtTheMemoryBound) {
    struct KeepCase {
        const char* frame;  // run once a frame, with `frame` counting
        bool bounded;       // the memory bound ends some frame
        std::function<size_t(UnitManager&)> kept;
        bool surface = false;  // the manager walks a net of 201 x 201 nodes
    };
    const auto collected = [](UnitManager& m) {
        size_t nodes = m.GetSurface()->GetNet().GetCollections().size();
        for (const auto& collection : m.GetSurface()->GetNet().GetCollections()) nodes += collection->GetNodes().size();
        return nodes;
    };
    const KeepCase cases[] = {
        // A collection keeps the nodes again at each call; a name is kept for each new one.
        {"for i = 1, 64 do Units:AddNodesToCollectionByPosition('near', 20, 20, 0, 100) end", true, collected, true},
        {"for i = 1, 64 do Units:AddNodesToCollectionByBoundingBox(string.rep('c', 2 ^ 16) .. frame .. '_' .. i, "
         "'Fish01') end",
         true, collected, true},
        {"for i = 1, 2 ^ 16 do Units:AddCustomPathPoint(i, 0, 0) end", true,
         [](UnitManager& m) { return m.GetPendingPathPoints().size(); }},
        {"for i = 1, 40 do Units:Clone('Fish', '_' .. frame .. '_' .. i, 'Idle') end", true,
         [](UnitManager& m) { return m.GetScene()->GetObjects().size(); }},
        {"for i = 1, 64 do Fish:SetVariable(string.rep('k', 2 ^ 16) .. frame .. '_' .. i, 'v') end", true,
         [](UnitManager& m) { return m.FindUnit("Fish")->variables.size(); }},
        {"for i = 1, 64 do Fish:AddDebugString(string.rep('d', 2 ^ 16)) end", true,
         [](UnitManager& m) { return m.FindUnit("Fish")->debugStrings.size(); }},
        // Replaced, not added: what the old value took is given back.
        {"Fish:SetVariable('state', string.rep('v', 2 ^ 18) .. frame)", false,
         [](UnitManager& m) { return m.FindUnit("Fish")->variables.size(); }},
    };
    constexpr size_t kMemory = size_t(4) << 20;
    FakeGround ground = FlatGround(40.f, 40.f);
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&ground, 200, 200));
    // A failed assertion returns early: the manager must not keep the net past its life.
    struct SurfaceReset {
        UnitManager& manager;
        ~SurfaceReset() { manager.SetSurface(nullptr); }
    } reset{*m_manager};
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.frame);
        ReopenState();
        surface.GetNet().DeleteCollections();
        m_manager->SetSurface(c.surface ? &surface : nullptr);
        ASSERT_EQ(Run("function Unit.Idle(self) while true do coroutine.yield() end end"), "");
        ASSERT_NE(m_manager->CreateScriptUnit("Fish01Dummy01", "Fish01", "Fish", "Idle", L), nullptr);
        LuaBoundsForTest bounds(LuaBudget::kInstructions, kMemory);
        size_t kept[2] = {};
        MarkLog();
        for (int frame = 1; frame <= 16; ++frame) {
            // Each frame from no garbage: the texts a frame built are not the next frame's room.
            lua_gc(L, LUA_GCCOLLECT, 0);
            Run("frame = " + std::to_string(frame) + " " + c.frame);
            if (frame >= 15) kept[frame - 15] = c.kept(*m_manager);
        }
        EXPECT_EQ(Logged().find("LUA: the script ran past its bound of memory") != std::string::npos, c.bounded)
            << Logged().substr(0, 2000);
        if (c.bounded) {
            EXPECT_EQ(kept[0], kept[1]);  // it grows no more
        }
        EXPECT_LE(size_t(lua_gc(L, LUA_GCCOUNT, 0)) << 10, kMemory);
        // The state runs on.
        EXPECT_EQ(Run("frame = 0"), "");
        m_manager->DeleteUnit("Fish");
    }
}

// A unit added by another unit's coroutine outlives that coroutine: its deletion reaches the state
// through its main thread, never the collected coroutine.
TEST_F(ScriptBoundsUnitTest, AUnitAddedFromACoroutineOutlivesIt) {
    ASSERT_EQ(Run("function Unit.Idle(self) while true do coroutine.yield() end end "
                  "function Unit.Spawner(self) Units:AddUnit('Fish01Dummy01', 'Fish01', 'Spawned', 'Idle') "
                  "while true do coroutine.yield() end end"),
              "");
    ASSERT_NE(m_manager->CreateScriptUnit("Fish01Dummy01", "Fish01", "Spawner", "Spawner", L), nullptr);
    m_manager->Update(L);
    ASSERT_NE(m_manager->FindUnit("Spawned"), nullptr);
    // The engine's library is not instrumented: its reads of a freed thread go unseen, so the
    // state the unit keeps is checked too.
    EXPECT_EQ(m_manager->FindUnit("Spawned")->luaState, L);
    ASSERT_EQ(Run("gone = setmetatable({Spawner_coroutine}, {__mode = 'v'}) assert(type(gone[1]) == 'thread')"), "");
    m_manager->DeleteUnit("Spawner");
    ASSERT_EQ(Run("Spawner = nil Spawner_coroutine = nil"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_EQ(Run("assert(gone[1] == nil, 'the coroutine was not collected')"), "");
    m_manager->DeleteUnit("Spawned");
    EXPECT_EQ(m_manager->FindUnit("Spawned"), nullptr);
}

// AddUnit counts every unit name, across managers, to number the repeats. A name is charged to
// the state that passed it and goes with the one unit it named, or with the state: a spawner
// that names each unit anew and deletes it runs on and on, a hostile one meets its own state's
// memory bound, and a later state finds nothing left of an earlier one.
TEST_F(ScriptBoundsUnitTest, AddUnitNamesGoWithTheirUnitsOrTheirState) {
    const auto& counts = ProcessWide<AddUnitNameCount>::Get().counts;
    constexpr size_t kMemory = size_t(4) << 20;
    LuaBoundsForTest bounds(LuaBudget::kInstructions, kMemory);
    ASSERT_EQ(Run("function Unit.Idle(self) while true do coroutine.yield() end end"), "");
    MarkLog();
    // Thousands of units, more than a few megabytes of names and records all told.
    for (int frame = 1; frame <= 8; ++frame)
        ASSERT_EQ(Run("for i = 1, 500 do local name = string.rep('s', 2 ^ 10) .. '" + std::to_string(frame) +
                      "_' .. i if not Units:AddUnit('Fish01Dummy01', 'Fish01', name, 'Idle') then "
                      "error('refused ' .. i, 0) end Units:DeleteUnit(name) "
                      "_G[name] = nil _G[name .. '_coroutine'] = nil end"),
                  "")
            << Logged().substr(0, 2000);
    EXPECT_TRUE(counts.empty());
    // Names never given back stop at the state's memory bound.
    for (int frame = 1; frame <= 8; ++frame)
        Run("for i = 1, 64 do Units:AddUnit('Fish01Dummy01', 'Fish01', string.rep('h', 2 ^ 14) .. '" +
            std::to_string(frame) + "_' .. i, 'Idle') end");
    EXPECT_NE(Logged().find("LUA: the script ran past its bound of memory"), std::string::npos)
        << Logged().substr(0, 2000);
    size_t bytes = 0;
    for (const auto& [name, entry] : counts) bytes += name.size();
    EXPECT_GT(bytes, kMemory / 8);  // each unit takes a few times its name's size
    EXPECT_LE(bytes, kMemory);
    // A repeated name is counted again.
    const std::string kept = counts.begin()->first;
    const int before = counts.begin()->second.count;
    EXPECT_EQ(Run("Units:AddUnit('NoDummy', 'Fish01', '" + kept + "', 'Idle')"), "");
    EXPECT_EQ(counts.begin()->second.count, before + 1);
    // The state's names go with it; the next state names its units afresh.
    ReopenState();
    EXPECT_TRUE(counts.empty());
    ASSERT_EQ(Run("function Unit.Idle(self) while true do coroutine.yield() end end"), "");
    EXPECT_EQ(Run("assert(Units:AddUnit('Fish01Dummy01', 'Fish01', string.rep('n', 2 ^ 16), 'Idle'))"), "");
}

// Building a path is charged before it is built: its pieces, and the sampling that follows (each
// sample looks back over the pieces). A long path ends the call at the instruction bound and is
// not kept; a short one builds.
TEST_F(ScriptBoundsUnitTest, BuildingACustomPathChargesItsWorkFirst) {
    struct PathCase {
        const char* points;
        const char* type;
        bool built;
    };
    const PathCase cases[] = {
        {"for i = 1, 20000 do Units:AddCustomPathPoint(i, i % 7, 0) end", "Points", false},
        {"Units:AddCustomPathPoint(0, 0, 0) Units:AddCustomPathPoint(50, 0, 0) Units:AddCustomPathPoint(5, 2e5, 0)",
         "FilletRect", false},
        {"Units:AddCustomPathPoint(0, 0, 0) Units:AddCustomPathPoint(0, 0, 0) Units:AddCustomPathPoint(5, 0 / 0, 0)",
         "FilletRect", false},
        {"for i = 1, 200 do Units:AddCustomPathPoint(i, i % 7, 0) end", "Points", true},
        {"Units:AddCustomPathPoint(0, 0, 0) Units:AddCustomPathPoint(50, 0, 0) Units:AddCustomPathPoint(5, 12, 0)",
         "FilletRect", true},
    };
    LuaBoundsForTest bounds(LuaBudget::kInstructions);
    int index = 0;
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.points);
        const std::string name = "path" + std::to_string(++index);
        ASSERT_EQ(Run(c.points), "");
        const std::string error = Run(std::string("Units:BuildCustomPath('") + name + "', '" + c.type + "')");
        EXPECT_EQ(m_manager->GetCustomPath(name) != nullptr, c.built) << error;
        EXPECT_EQ(error.empty(), c.built) << error;
        if (!c.built) {
            EXPECT_NE(error.find("instructions per call"), std::string::npos) << error;
        }
        EXPECT_TRUE(m_manager->GetPendingPathPoints().empty());
    }
}

}  // namespace
}  // namespace pelagor::test
