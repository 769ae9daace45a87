// The sealed load: an ordinary text of one or five megabytes (many functions, a label in each)
// loaded through the sealed states' load, or through the engine's loader of effect blocks and
// modules, both of which follow the text's tokens to charge the parse, against the runtime's own
// parse of the same text; and how long calls that load slow texts (from a reader, or of many
// labels) run before their bounds end them.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <string>

#include "BenchRatio.h"
#include "LuaSandbox/LuaLimits.h"

namespace {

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

std::string OrdinaryText(int megabytes) {
    std::string text = "local m = {}\n";
    for (int i = 0; i < 9000 * megabytes; ++i)
        text += "m[#m + 1] = function(t) local n = 0 for k = 1, #t do if t[k] < 0 then goto continue end "
                "n = n + t[k] ::continue:: end return n end\n";
    return text + "return m\n";
}

// Arguments: the text's megabytes; 0 for a script's load, 1 for the engine's loader.
void BM_SealedLoadVsRuntimeParse(benchmark::State& state) {
    const std::string text = OrdinaryText(int(state.range(0)));
    const bool engine = state.range(1) != 0;
    lua_State* sealed = BoundedState();
    lua_State* plain = PlainState();
    lua_pushlstring(sealed, text.data(), text.size());
    lua_setglobal(sealed, "text");
    if (luaL_loadstring(sealed, "assert(load(text))") != 0) {
        state.SkipWithError(lua_tostring(sealed, -1));
        return;
    }
    const int call = luaL_ref(sealed, LUA_REGISTRYINDEX);
    bool failed = false;
    ReportRatio(
        state, "sealed_over_runtime", 1,
        [&] {
            if (engine) {
                failed = failed || LuaLimits::LoadText(sealed, text.data(), text.size(), "=text") != 0;
            } else {
                lua_rawgeti(sealed, LUA_REGISTRYINDEX, call);
                failed = failed || LuaLimits::ProtectedCall(sealed, 0, 0) != 0;
            }
            lua_settop(sealed, 0);
            lua_gc(sealed, LUA_GCCOLLECT, 0);
        },
        [&] {
            failed = failed || luaL_loadbuffer(plain, text.data(), text.size(), "text") != 0;
            lua_settop(plain, 0);
            lua_gc(plain, LUA_GCCOLLECT, 0);
        });
    if (failed) state.SkipWithError("the text did not load");
    state.counters["text_bytes"] = double(text.size());
    lua_close(sealed);
    lua_close(plain);
}
BENCHMARK(BM_SealedLoadVsRuntimeParse)
    ->ArgsProduct({{1, 5}, {0, 1}})
    ->ArgNames({"megabytes", "engine_loader"})
    ->Unit(benchmark::kMillisecond);

// A reader gives a megabyte of one or-chain in one piece, whose parse is quadratic in the chain:
// the call ends at the time bound, past it by at most the parse of one slice.
void BM_SlowReaderPieceEndsAtTheTimeBound(benchmark::State& state) {
    std::string piece = "return a";
    for (int i = 0; i < 200000; ++i) piece += " or a";
    lua_State* L = BoundedState();
    double worst = 0;
    for (auto _ : state) {
        lua_pushlstring(L, piece.data(), piece.size());
        lua_setglobal(L, "piece");
        luaL_loadstring(L, "local p = piece piece = nil load(function() local q = p p = nil return q end)");
        const auto start = std::chrono::steady_clock::now();
        const int status = LuaLimits::ProtectedCall(L, 0, 0);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (status == 0) state.SkipWithError("the call was not ended");
        worst = std::max(worst, took.count());
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    state.counters["worst_call_ms"] = worst;
    state.counters["bound_ms"] = double(LuaLimits::kMilliseconds);
    lua_close(L);
}
BENCHMARK(BM_SlowReaderPieceEndsAtTheTimeBound)->Unit(benchmark::kMillisecond)->Iterations(3);

// Texts whose labels or gotos the parser would compare for minutes: each call ends at a bound.
void BM_LabelTextsEndAtABound(benchmark::State& state) {
    const char* const texts[] = {
        "local t = {} for i = 1, 60000 do t[i] = '::a' .. i .. '::' end "
        "return string.rep('function f() ' .. table.concat(t, ';') .. ' end ', 20)",
        "local t = {} for i = 1, 60000 do t[i] = 'goto a' .. i end return table.concat(t, ' ')",
        "local t = {} for i = 1, 30000 do t[i] = '::a' .. i .. '::' end "
        "return table.concat(t, ';') .. string.rep(' goto a1', 30000)",
    };
    lua_State* L = BoundedState();
    double worst = 0;
    for (auto _ : state) {
        for (const char* text : texts) {
            luaL_loadstring(L, text);
            LuaLimits::ProtectedCall(L, 0, 1);
            lua_setglobal(L, "text");
            luaL_loadstring(L, "loadstring(text)");
            const auto start = std::chrono::steady_clock::now();
            const int status = LuaLimits::ProtectedCall(L, 0, 0);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (status == 0) state.SkipWithError("a call was not ended");
            worst = std::max(worst, took.count());
            lua_settop(L, 0);
            lua_pushnil(L);
            lua_setglobal(L, "text");
            lua_gc(L, LUA_GCCOLLECT, 0);
        }
    }
    state.counters["worst_call_ms"] = worst;
    lua_close(L);
}
BENCHMARK(BM_LabelTextsEndAtABound)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
