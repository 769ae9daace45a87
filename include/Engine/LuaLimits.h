#pragma once
// Bounds on what a script may take from the program: memory, instructions per call from the
// engine, and C stack. A script that passes one gets a Lua error (logged by whoever called it)
// and the program goes on.
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace LuaLimits {

// Memory a state may hold, instructions one call from the engine may run (with everything it
// calls), and the C stack left to a thread below which scripts stop (a library function such as
// string.gsub takes kilobytes of it per call).
constexpr size_t kMemoryBytes = size_t(256) << 20;
constexpr uint64_t kInstructions = 200'000'000;
constexpr size_t kStackReserve = size_t(1) << 20;

// A state with the bounds above; null when even that cannot be made.
lua_State* NewState();

// lua_pcall that starts a fresh instruction budget when the engine calls in from outside any
// script (a call made by a script's native runs on its caller's budget).
int ProtectedCall(lua_State* L, int arguments, int results);

}  // namespace LuaLimits
