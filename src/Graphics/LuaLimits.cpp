#include "Engine/LuaLimits.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <lua.hpp>

#include "Utils/Log.h"

namespace {

// What the bounds of one state keep; found through its allocator's user data from any of the
// state's coroutines.
struct LuaBounds {
    size_t used = 0;
    uint64_t ran = 0;
    int depth = 0;
    bool refused = false;  // an allocation was refused during the current call
    bool open = false;  // the state exists: its last free ends the bounds too
};

// How often the hook looks: often enough that a deep C recursion between two looks stays well
// inside the reserve.
constexpr int kLuaHookInstructions = 128;

void* LuaBoundedAllocate(void* data, void* block, size_t oldSize, size_t newSize) {
    auto* bounds = static_cast<LuaBounds*>(data);
    if (newSize == 0) {
        free(block);
        bounds->used -= block ? oldSize : 0;
        // The state's own block goes last, when lua_close has freed everything else.
        if (block && bounds->used == 0 && bounds->open) delete bounds;
        return nullptr;
    }
    const size_t held = block ? oldSize : 0;
    if (newSize > held && bounds->used - held + newSize > LuaLimits::kMemoryBytes) {
        bounds->refused = true;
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

// The lowest address scripts may take this thread's stack to: a reserve above its end (a
// quarter of a small stack), looked up once per thread.
uintptr_t LuaStackFloor() {
    thread_local uintptr_t floor = [] {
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

void LuaBoundsHook(lua_State* L, lua_Debug*) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (!bounds) return;
    bounds->ran += kLuaHookInstructions;
    if (bounds->ran > LuaLimits::kInstructions)
        luaL_error(L, "the script ran past its bound of %d instructions", int(LuaLimits::kInstructions));
    const uintptr_t floor = LuaStackFloor();
    if (floor && reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor) luaL_error(L, "C stack overflow");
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
    lua_sethook(L, &LuaBoundsHook, LUA_MASKCOUNT, kLuaHookInstructions);
    return L;
}

int ProtectedCall(lua_State* L, int arguments, int results) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (!bounds) return lua_pcall(L, arguments, results, 0);
    if (bounds->depth == 0) bounds->ran = 0;
    ++bounds->depth;
    const int status = lua_pcall(L, arguments, results, 0);
    --bounds->depth;
    // What the failed script held is garbage now: collected at once, so the next call has room.
    if (bounds->depth == 0 && bounds->refused) {
        bounds->refused = false;
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    return status;
}

}  // namespace LuaLimits
