#include "LuaSandbox/LuaLimits.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <luajit.h>

#include "LuaLibraryWork.h"
#include "LuaLoadText.h"
#include "LuaPatterns.h"
#include "Utils/Log.h"

namespace {

enum class LuaBound { kNone, kInstructions, kStack, kMemory, kTime };

LuaLimits::Bounds g_bounds;

using Clock = std::chrono::steady_clock;

// What the bounds of one state keep; found through its allocator's data from any of its threads.
struct LuaBounds {
    size_t used = 0;
    size_t heldOutside = 0;  // what the engine holds for the scripts (HoldOutside)
    uint64_t ran = 0;
    Clock::time_point deadline;         // of the current call from the engine, on the wall clock
    int64_t cpuStart = 0;               // the thread's processor time at most kLuaCpuReadEvery before
    int64_t cpuSlack = 0;               // nanoseconds from that reading to the call's start
    uintptr_t stackLimit = 0;           // lowest C stack address the current call may reach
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
    if (bounds->depth > 0 && newSize > held &&
        bounds->used + bounds->heldOutside - held + newSize > g_bounds.memoryBytes) {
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

// The calling thread's processor time in nanoseconds: a system call of microseconds.
int64_t LuaThreadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Calls from the engine come by the hundred a frame, so they share one reading of the
// thread's processor time: one taken at most this long (on the wall clock) before a call began.
constexpr std::chrono::milliseconds kLuaCpuReadEvery(10);

struct LuaCpuReading {
    Clock::time_point at;
    int64_t cpu = 0;
    bool taken = false;
};

// Sets the call's processor start from this thread's latest reading, read again when stale.
void LuaStartCpu(LuaBounds* bounds, Clock::time_point now) {
    thread_local LuaCpuReading reading;
    if (!reading.taken || now - reading.at > kLuaCpuReadEvery) reading = {now, LuaThreadTime(), true};
    bounds->cpuStart = reading.cpu;
    bounds->cpuSlack = std::chrono::duration_cast<std::chrono::nanoseconds>(now - reading.at).count();
}

// Past the wall-clock deadline the call has run its budget unless the thread was held off the
// processor meanwhile (a busy machine): then the deadline moves on by what the thread has not
// yet used, so a sound script is not cut for the machine's load. A script cannot wait (it has no
// sleep, no files, no commands), so its time is the processor time it takes. What the thread
// took between the shared reading and the call's start is at most the wall time between them:
// counted as none, the call may run that much (kLuaCpuReadEvery) past its budget, never less.
bool LuaTimeIsUp(LuaBounds* bounds) {
    const Clock::time_point now = Clock::now();
    if (now <= bounds->deadline) return false;
    const std::chrono::nanoseconds budget = std::chrono::milliseconds(g_bounds.milliseconds);
    const std::chrono::nanoseconds used(std::max<int64_t>(0, LuaThreadTime() - bounds->cpuStart - bounds->cpuSlack));
    if (used >= budget) return true;
    bounds->deadline = now + (budget - used);
    return false;
}

// Counts work against the instruction and time bounds; ends the script past either.
void LuaBoundsCharge(lua_State* L, LuaBounds* bounds, uint64_t units) {
    bounds->ran += units;
    if (bounds->ran > g_bounds.instructions) LuaBoundsEnd(L, bounds, LuaBound::kInstructions);
    if (LuaTimeIsUp(bounds)) LuaBoundsEnd(L, bounds, LuaBound::kTime);
}

// Fires every kLuaHookInstructions instructions and at every call, natives included, so the
// clock is read before each library call too.
void LuaBoundsHook(lua_State* L, lua_Debug* event) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (!bounds || bounds->depth == 0) return;
    LuaBoundsCharge(L, bounds, event->event == LUA_HOOKCOUNT ? kLuaHookInstructions : kLuaCallInstructions);
    const uintptr_t floor = std::max(LuaStackFloor(), bounds->stackLimit);
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor) LuaBoundsEnd(L, bounds, LuaBound::kStack);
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
        case LuaBound::kTime:
            return "the script ran past its bound of time per call";
        case LuaBound::kNone:
            break;
    }
    return "";
}

// The memory error that ended a script, among a call's results: as raised, or as coroutine.wrap
// passes it on to the wrapper's caller (a run-time error with the wrapper's position before it,
// once per wrapper).
bool LuaCarriesBoundsEnd(lua_State* L, int index) {
    static constexpr char kMessage[] = "not enough memory";
    constexpr size_t kLength = sizeof kMessage - 1;
    if (lua_type(L, index) != LUA_TSTRING) return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    if (length < kLength || std::memcmp(text + length - kLength, kMessage, kLength) != 0) return false;
    return length == kLength || (length >= kLength + 2 && std::memcmp(text + length - kLength - 2, ": ", 2) == 0);
}

int LuaBoundsPanic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    LogMessage(GetMainLog(), "LUA: unprotected error: %s\n", message ? message : "(no message)");
    return 0;
}

// Leaves a copy of library.name on the stack (nil when either is missing).
void LuaPushLibraryField(lua_State* L, const char* library, const char* name) {
    lua_getglobal(L, library);
    if (lua_istable(L, -1)) lua_getfield(L, -1, name);
    else lua_pushnil(L);
    lua_remove(L, -2);
}

// Replaces the library global by a table of only the named functions it had (nothing when it
// had none of them).
void LuaKeepOnly(lua_State* L, const char* library, std::initializer_list<const char*> names) {
    lua_newtable(L);
    bool any = false;
    for (const char* name : names) {
        LuaPushLibraryField(L, library, name);
        any = any || !lua_isnil(L, -1);
        lua_setfield(L, -2, name);
    }
    if (!any) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    lua_setglobal(L, library);
}

// The modules a script may require: the libraries the engine opens, as sealed. os and debug are
// left out, since their sealed tables are new ones and the registered ones are whole.
constexpr std::initializer_list<const char*> kLuaModules = {"_G", "package", "coroutine", "table", "string", "math",
                                                           "bit"};

struct LuaModuleList {
    const char* registered;  // the registry's field
    const char* field;       // the package library's
    std::initializer_list<const char*> names;
};
const LuaModuleList kLuaModuleLists[] = {{"_LOADED", "loaded", kLuaModules}, {"_PRELOAD", "preload", {}}};

// Clears every field of the table at the (absolute) index whose key is not one of the names.
void LuaKeepModules(lua_State* L, int table, std::initializer_list<const char*> names) {
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        lua_pop(L, 1);
        const bool kept = lua_type(L, -1) == LUA_TSTRING &&
                          std::any_of(names.begin(), names.end(),
                                      [L](const char* name) { return std::strcmp(lua_tostring(L, -1), name) == 0; });
        if (!kept) {
            // Clearing a field that exists keeps the traversal valid.
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, table);
        }
    }
}

// A call from the engine begins (a script's, or a parse): fresh bounds when it comes from outside
// any script; one a native makes runs on its caller's. The C stack is counted from the entry frame.
void LuaCallBegins(LuaBounds* bounds, uintptr_t entry) {
    if (bounds->depth == 0) {
        bounds->ran = 0;
        const Clock::time_point now = Clock::now();
        bounds->deadline = now + std::chrono::milliseconds(g_bounds.milliseconds);
        LuaStartCpu(bounds, now);
        bounds->stackLimit = entry > LuaLimits::kCallStackBytes ? entry - LuaLimits::kCallStackBytes : 0;
        bounds->passed = LuaBound::kNone;
    }
    ++bounds->depth;
}

// The call has ended, its results or error above base. The error the caller logs (or a resume
// answers) names the bound passed, not the memory error that carried it (also out of a wrapped
// coroutine): also in a call a native makes (a module that require runs). The outermost call logs
// the bound and lets the script's next call run.
void LuaCallEnds(lua_State* L, LuaBounds* bounds, int base) {
    --bounds->depth;
    if (bounds->passed == LuaBound::kNone) return;
    const char* text = LuaBoundText(bounds->passed);
    if (bounds->passed != LuaBound::kMemory) {
        for (int i = base + 1; i <= lua_gettop(L); ++i)
            if (LuaCarriesBoundsEnd(L, i)) {
                lua_pushstring(L, text);
                lua_replace(L, i);
            }
    }
    if (bounds->depth > 0) return;
    LogMessage(GetMainLog(), "LUA: %s\n", text);
    if (bounds->everyInstruction) lua_sethook(L, &LuaBoundsHook, kLuaHookEvents, kLuaHookInstructions);
    bounds->everyInstruction = false;
    // What the ended script held is garbage now: collected at once, so the next call has room.
    if (bounds->passed == LuaBound::kMemory) lua_gc(L, LUA_GCCOLLECT, 0);
}

}  // namespace

namespace LuaLimits {

void SetBoundsForTests(const Bounds& bounds) { g_bounds = bounds; }

uint64_t WorkChargedForTests(lua_State* L) {
    const LuaBounds* bounds = LuaBoundsOf(L);
    return bounds ? bounds->ran : 0;
}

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

void SealLibraries(lua_State* L) {
    // Opening the compiler's library turns it on again.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    // A finalizer runs with the hook held off, so no script code may become one: no newproxy, no
    // debug.setmetatable or registry, no foreign-function finalizers.
    for (const char* name : {"newproxy", "jit", "io", "dofile", "loadfile"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    // Nothing that ends the process, runs a command, or touches a file.
    LuaKeepOnly(L, "os", {"time", "clock", "date"});
    LuaKeepOnly(L, "debug", {"traceback"});
    for (const char* name : {"load", "loadstring"}) {
        lua_pushcfunction(L, &LuaLoadText::Load);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, "string");
    if (lua_istable(L, -1)) LuaPatterns::Install(L);
    lua_pop(L, 1);
    LuaLibraryWork::Install(L);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        // require keeps only the preloaded modules: no Lua or native code from a path.
        for (const char* name : {"loadlib", "searchpath"}) {
            lua_pushnil(L);
            lua_setfield(L, -2, name);
        }
        lua_pushstring(L, "");
        lua_setfield(L, -2, "path");
        lua_pushstring(L, "");
        lua_setfield(L, -2, "cpath");
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            const int loaders = lua_gettop(L);
            lua_rawgeti(L, loaders, 1);  // the preload searcher comes first
            for (int i = int(lua_objlen(L, loaders)); i >= 1; --i) {
                lua_pushnil(L);
                lua_rawseti(L, loaders, i);
            }
            if (lua_isfunction(L, -1)) lua_rawseti(L, loaders, 1);
            lua_settop(L, loaders);
        }
        lua_pop(L, 1);
    }
    // The module tables require reads, in the registry whether or not the package library is
    // open (package.loaded and package.preload are the same tables): every library registers
    // there, the string library native modules with raw memory access. Only the engine's own
    // libraries stay.
    // The io library's methods for files stay registered for handles that no script can make.
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, LUA_FILEHANDLE);
    const int package = lua_gettop(L);
    for (const auto& [registered, field, names] : kLuaModuleLists) {
        lua_getfield(L, LUA_REGISTRYINDEX, registered);
        GetTableField(L, package, field);
        for (int list = -2; list <= -1; ++list)
            if (lua_istable(L, list)) LuaKeepModules(L, lua_gettop(L) + list + 1, names);
        lua_settop(L, package);
    }
    lua_pop(L, 1);
}

int ProtectedCall(lua_State* L, int arguments, int results) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (!bounds) return lua_pcall(L, arguments, results, 0);
    const int base = lua_gettop(L) - arguments - 1;
    LuaCallBegins(bounds, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    const int status = lua_pcall(L, arguments, results, 0);
    LuaCallEnds(L, bounds, base);
    return status;
}

int LoadText(lua_State* L, const char* text, size_t size, const char* chunkName) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (!bounds) return luaL_loadbufferx(L, text, size, chunkName, "t");
    const int base = lua_gettop(L);
    LuaCallBegins(bounds, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    const int status = LuaLoadText::LoadBuffer(L, text, size, chunkName);
    LuaCallEnds(L, bounds, base);
    return status;
}

void ChargeWork(lua_State* L, uint64_t units) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (bounds && bounds->depth > 0) LuaBoundsCharge(L, bounds, units);
}

bool HoldOutside(lua_State* L, size_t bytes) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (!bounds) return true;
    if (bounds->depth > 0 && bounds->used + bounds->heldOutside + bytes > g_bounds.memoryBytes) {
        if (bounds->passed == LuaBound::kNone) bounds->passed = LuaBound::kMemory;
        return false;
    }
    bounds->heldOutside += bytes;
    return true;
}

void ReleaseOutside(lua_State* L, size_t bytes) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (bounds) bounds->heldOutside -= std::min(bytes, bounds->heldOutside);
}

bool ChargeWorkAhead(lua_State* L, uint64_t units) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (!bounds || bounds->depth == 0) return true;
    // An estimate may be past counting: it saturates.
    bounds->ran = units > UINT64_MAX - bounds->ran ? UINT64_MAX : bounds->ran + units;
    LuaBound passed = LuaBound::kNone;
    if (bounds->ran > g_bounds.instructions) passed = LuaBound::kInstructions;
    else if (LuaTimeIsUp(bounds)) passed = LuaBound::kTime;
    if (passed == LuaBound::kNone) return true;
    if (bounds->passed == LuaBound::kNone) bounds->passed = passed;
    return false;
}

int EndWithPassedBound(lua_State* L) {
    LuaBounds* bounds = LuaBoundsOf(L);
    const LuaBound passed = bounds && bounds->passed != LuaBound::kNone ? bounds->passed : LuaBound::kInstructions;
    if (bounds && bounds->depth > 0) LuaBoundsEnd(L, bounds, passed);
    return luaL_error(L, "%s", LuaBoundText(passed));
}

int EndWithMemoryBound(lua_State* L) {
    LuaBounds* bounds = LuaBoundsOf(L);
    if (bounds && bounds->depth > 0) LuaBoundsEnd(L, bounds, LuaBound::kMemory);
    return luaL_error(L, "%s", LuaBoundText(LuaBound::kMemory));
}

void GetGlobal(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
}

void GetTableField(lua_State* L, int index, const char* name) {
    if (!lua_istable(L, index)) {
        lua_pushnil(L);
        return;
    }
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    lua_pushstring(L, name);
    lua_rawget(L, table);
}

void SetGlobal(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

}  // namespace LuaLimits
