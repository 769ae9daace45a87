#pragma once
// Bounds on what a script may take from the program: memory, instructions per call from the
// engine, and C stack. A script that passes one gets a Lua error, which whoever called in logs;
// the program goes on.
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace LuaLimits {

// Memory a state's scripts may hold, instructions one call from the engine may run (with all it
// calls), and the C stack kept free below the scripts of a thread (a library function such as
// string.gsub takes kilobytes of it per level).
constexpr size_t kMemoryBytes = size_t(128) << 20;
constexpr uint64_t kInstructions = 100'000'000;
constexpr size_t kStackReserve = size_t(1) << 20;

// A state under the bounds, run by the interpreter (compiled code never counts instructions);
// null when even that cannot be made.
lua_State* NewState();

// Call after opening libraries: takes away what would let a script lift its bounds
// (debug.sethook, the compiler's switches, the foreign-function library, native modules through
// package.loadlib or require's C search), and makes the load functions and require take source
// text only (the loader does not check precompiled chunks).
void SealLibraries(lua_State* L);

// lua_pcall with a fresh instruction budget when the engine calls in from outside any script
// (a call a script's native makes runs on its caller's budget).
int ProtectedCall(lua_State* L, int arguments, int results);

}  // namespace LuaLimits
