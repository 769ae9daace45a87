#include "Engine/LuaLimits.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <lua.hpp>
#include <luajit.h>

#include "Utils/Log.h"

namespace {

enum class LuaBound { kNone, kInstructions, kStack, kMemory };

// What the bounds of one state keep; found through its allocator's data from any of its threads.
struct LuaBounds {
    size_t used = 0;
    uint64_t ran = 0;
    int depth = 0;                      // calls from the engine under way, nested through natives
    LuaBound passed = LuaBound::kNone;  // the first bound the current call passed
    bool everyInstruction = false;      // the hook looks at every instruction
    bool failMarker = false;            // the hook's marker allocation is to be refused
    bool open = false;                  // the state exists, so its last free ends the bounds too
};

// How often the hook looks: often enough that a deep C recursion between two looks stays well
// inside the stack reserve.
constexpr int kLuaHookInstructions = 128;
// What a call costs against the bound. Every caught error takes a call (pcall, xpcall or a
// resume), and throwing one costs the time of hundreds of instructions: counted by instructions
// alone, a loop of caught errors would run for minutes within its bound.
constexpr int kLuaCallInstructions = 128;
constexpr int kLuaHookEvents = LUA_MASKCOUNT | LUA_MASKCALL;
// The size of the block the hook asks for only to have it refused (see LuaBoundsEnd); odd, so
// nothing else asks for it.
constexpr size_t kLuaMarkerBytes = (size_t(3) << 20) + 13;

void* LuaBoundedAllocate(void* data, void* block, size_t oldSize, size_t newSize) {
    auto* bounds = static_cast<LuaBounds*>(data);
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        free(block);
        bounds->used -= held;
        // The state's own block goes last, when lua_close has freed everything else.
        if (block && bounds->used == 0 && bounds->open) delete bounds;
        return nullptr;
    }
    if (bounds->failMarker && !block && newSize >= kLuaMarkerBytes && newSize < kLuaMarkerBytes + 256) {
        bounds->failMarker = false;
        return nullptr;
    }
    // Only a script's call is refused: the engine's own pushes between calls are small, and a
    // refusal there would be an error no call protects.
    if (bounds->depth > 0 && newSize > held && bounds->used - held + newSize > LuaLimits::kMemoryBytes) {
        if (bounds->passed == LuaBound::kNone) bounds->passed = LuaBound::kMemory;
        return nullptr;
    }
    void* moved = realloc(block, newSize);
    if (moved) bounds->used = bounds->used - held + newSize;
    return moved;
}

LuaBounds* LuaBoundsOf(lua_State* L) {
    void* data = nullptr;
    return lua_getallocf(L, &data) == &LuaBoundedAllocate ? static_cast<LuaBounds*>(data) : nullptr;
}

// The lowest address scripts may take this thread's stack to, looked up once per thread: a
// reserve above its end (a quarter of a small stack).
uintptr_t LuaStackFloor() {
    thread_local const uintptr_t floor = [] {
        pthread_attr_t attributes;
        void* low = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) return uintptr_t(0);
        pthread_attr_getstack(&attributes, &low, &size);
        pthread_attr_destroy(&attributes);
        return reinterpret_cast<uintptr_t>(low) + std::min(LuaLimits::kStackReserve, size / 4);
    }();
    return floor;
}

void LuaBoundsHook(lua_State* L, lua_Debug*);

// Ends the script from the hook with a memory error: a run-time error would call an xpcall
// handler, and that handler would run with the hook held off (the hook is still under way), so
// it could loop or recurse without bound. A memory error calls no handler. From the first bound
// passed on, every instruction ends the script until the engine's call returns, so a script's
// own pcall or coroutine cannot catch the end and go on.
void LuaBoundsEnd(lua_State* L, LuaBounds* bounds, LuaBound bound) {
    if (bounds->passed == LuaBound::kNone) bounds->passed = bound;
    if (!bounds->everyInstruction) lua_sethook(L, &LuaBoundsHook, kLuaHookEvents, 1);
    bounds->everyInstruction = true;
    bounds->failMarker = true;
    lua_newuserdata(L, kLuaMarkerBytes);
    bounds->failMarker = false;  // not reached unless the allocation succeeded
    lua_pop(L, 1);
}

void LuaBoundsHook(lua_State* L, lua_Debug* event) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (!bounds || bounds->depth == 0) return;
    bounds->ran += event->event == LUA_HOOKCOUNT ? kLuaHookInstructions : kLuaCallInstructions;
    if (bounds->ran > LuaLimits::kInstructions) LuaBoundsEnd(L, bounds, LuaBound::kInstructions);
    const uintptr_t floor = LuaStackFloor();
    if (floor && reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor)
        LuaBoundsEnd(L, bounds, LuaBound::kStack);
    if (bounds->passed != LuaBound::kNone) LuaBoundsEnd(L, bounds, bounds->passed);
}

const char* LuaBoundText(LuaBound bound) {
    switch (bound) {
        case LuaBound::kInstructions:
            return "the script ran past its bound of instructions per call";
        case LuaBound::kStack:
            return "the script's calls nest too deep for the C stack";
        case LuaBound::kMemory:
            return "the script ran past its bound of memory";
        case LuaBound::kNone:
            break;
    }
    return "";
}

int LuaBoundsPanic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    LogMessage(GetMainLog(), "LUA: unprotected error: %s\n", message ? message : "(no message)");
    return 0;
}

}  // namespace

namespace LuaLimits {

lua_State* NewState() {
    auto* bounds = new LuaBounds;
    lua_State* L = lua_newstate(&LuaBoundedAllocate, bounds);
    if (!L) {
        delete bounds;
        return nullptr;
    }
    bounds->open = true;
    lua_atpanic(L, &LuaBoundsPanic);
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(L, &LuaBoundsHook, kLuaHookEvents, kLuaHookInstructions);
    return L;
}

// Precompiled chunks are not checked by the loader: a broken one crashes the interpreter. Scripts
// load source text only, as the engine does.
int LuaLoadTextOnly(lua_State* L) {
    std::string text;
    if (lua_type(L, 1) == LUA_TSTRING) {
        size_t size = 0;
        const char* chunk = lua_tolstring(L, 1, &size);
        text.assign(chunk, size);
    } else {
        luaL_checktype(L, 1, LUA_TFUNCTION);  // load's reader: pieces until nil or ""
        for (;;) {
            lua_pushvalue(L, 1);
            lua_call(L, 0, 1);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            if (lua_type(L, -1) != LUA_TSTRING) luaL_error(L, "reader function must return a string");
            size_t size = 0;
            const char* piece = lua_tolstring(L, -1, &size);
            if (size == 0) {
                lua_pop(L, 1);
                break;
            }
            text.append(piece, size);
            lua_pop(L, 1);
        }
    }
    const char* name = luaL_optstring(L, 2, lua_type(L, 1) == LUA_TSTRING ? text.c_str() : "=(load)");
    if (luaL_loadbufferx(L, text.data(), text.size(), name, "t") != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

int LuaLoadFileTextOnly(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    if (luaL_loadfilex(L, name, "t") != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

int LuaDoFileTextOnly(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    const int top = lua_gettop(L);
    if (luaL_loadfilex(L, name, "t") != 0) lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - top;
}

// require's search of package.path for Lua source: the path search kept from the library (an
// upvalue, so a script replacing package.searchpath changes nothing) and the file loaded as text.
int LuaSearchTextModule(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) lua_getfield(L, -1, "path");
    else lua_pushnil(L);
    lua_remove(L, -2);
    if (!lua_isstring(L, -1)) luaL_error(L, "'package.path' must be a string");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2)) return 1;  // the list of files tried, for require's message
    const char* file = lua_tostring(L, -2);
    if (luaL_loadfilex(L, file, "t") != 0)
        luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
    return 1;
}

void SealLibraries(lua_State* L) {
    // Opening the compiler's library turns it on again.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    // A finalizer runs with the hook held off.
    lua_pushnil(L);
    lua_setglobal(L, "newproxy");
    lua_pushnil(L);
    lua_setglobal(L, "jit");
    for (const char* name : {"load", "loadstring"}) {
        lua_pushcfunction(L, &LuaLoadTextOnly);
        lua_setglobal(L, name);
    }
    lua_pushcfunction(L, &LuaLoadFileTextOnly);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, &LuaDoFileTextOnly);
    lua_setglobal(L, "dofile");
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "sethook");
    }
    lua_pop(L, 1);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        // No native code from a path a script names: no loadlib, no C search path, and require
        // keeps only the preloaded modules and Lua source.
        lua_pushnil(L);
        lua_setfield(L, -2, "loadlib");
        lua_pushstring(L, "");
        lua_setfield(L, -2, "cpath");
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            const int loaders = lua_gettop(L);
            lua_rawgeti(L, loaders, 1);  // the preload searcher comes first
            lua_getfield(L, loaders - 1, "searchpath");
            const bool keep = lua_isfunction(L, -2) && lua_isfunction(L, -1);
            lua_pushcclosure(L, &LuaSearchTextModule, 1);
            for (int i = int(lua_objlen(L, loaders)); i >= 1; --i) {
                lua_pushnil(L);
                lua_rawseti(L, loaders, i);
            }
            if (keep) {
                lua_rawseti(L, loaders, 2);
                lua_rawseti(L, loaders, 1);
            }
            lua_settop(L, loaders);
        }
        lua_pop(L, 1);
        for (const char* list : {"loaded", "preload"}) {
            lua_getfield(L, -1, list);
            if (lua_istable(L, -1))
                for (const char* name : {"jit", "jit.opt", "jit.util", "jit.profile", "ffi"}) {
                    lua_pushnil(L);
                    lua_setfield(L, -2, name);
                }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

int ProtectedCall(lua_State* L, int arguments, int results) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (!bounds) return lua_pcall(L, arguments, results, 0);
    const int base = lua_gettop(L) - arguments - 1;
    if (bounds->depth == 0) {
        bounds->ran = 0;
        bounds->passed = LuaBound::kNone;
    }
    ++bounds->depth;
    const int status = lua_pcall(L, arguments, results, 0);
    --bounds->depth;
    if (bounds->depth > 0 || bounds->passed == LuaBound::kNone) return status;
    const char* text = LuaBoundText(bounds->passed);
    LogMessage(GetMainLog(), "LUA: %s\n", text);
    // The error the caller logs (or a resume answers) names the bound, not the memory error
    // that carried it.
    if (bounds->passed != LuaBound::kMemory) {
        lua_pushstring(L, "not enough memory");
        for (int i = base + 1; i < lua_gettop(L); ++i)
            if (lua_rawequal(L, i, -1)) {
                lua_pushstring(L, text);
                lua_replace(L, i);
            }
        lua_pop(L, 1);
    }
    if (bounds->everyInstruction) lua_sethook(L, &LuaBoundsHook, kLuaHookEvents, kLuaHookInstructions);
    bounds->everyInstruction = false;
    // What the ended script held is garbage now: collected at once, so the next call has room.
    if (bounds->passed == LuaBound::kMemory) lua_gc(L, LUA_GCCOLLECT, 0);
    return status;
}

}  // namespace LuaLimits
