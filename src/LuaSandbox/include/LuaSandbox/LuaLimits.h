#pragma once
// Bounds on what a script may take from the program: memory, instructions and time per call from
// the engine, and C stack. A script that passes one gets a Lua error, which whoever called in logs;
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
// The C stack one call from the engine may take below where it entered. Lua calls take none, so
// this is what nested coroutines and natives calling back use (about 80 bytes per nested
// coroutine): thousands of levels, where a sound script needs a handful. Unwinding a level after a
// bound costs tens of microseconds, so a runaway nesting ends within a fraction of a second.
constexpr size_t kCallStackBytes = size_t(256) << 10;
// Time one call from the engine may take, however it spends it (instructions, library work such
// as a long pattern match or a string op on a huge text, nested coroutines): a frame's script
// takes milliseconds, and half a second is a stall a viewer forgives. Watched on the wall clock
// before every call and each 128 instructions, so a call ends within it plus at most one library
// call; time the thread spent off the processor (a busy machine) is given back, to within the
// 10 ms for which calls share one reading of the thread's processor time (a system call).
constexpr uint32_t kMilliseconds = 500;
// What the engine holds for a script outside the state: the output of print (the effects' print
// buffer) and one line a script logs.
constexpr size_t kOutputBytes = size_t(1) << 20;
constexpr size_t kLoggedLineChars = 1000;
// The work charged for each byte a script has logged (formatting and writing it: 5 to 10 ns).
constexpr uint64_t kLoggedByteWork = 16;

struct Bounds {
    size_t memoryBytes = kMemoryBytes;
    uint64_t instructions = kInstructions;
    uint32_t milliseconds = kMilliseconds;
};

// Tests only: the bounds every state keeps from the next call on (Bounds{} restores the product's).
void SetBoundsForTests(const Bounds& bounds);
// Tests only: the work (in instructions' worth) the state's latest call from the engine was
// charged, until the next one begins.
uint64_t WorkChargedForTests(lua_State* L);

// A state under the bounds, run by the interpreter (compiled code never counts instructions);
// null when even that cannot be made.
lua_State* NewState();

// Call after opening libraries: takes away what would let a script lift its bounds or reach
// outside its state (the debug library but its traceback, io, os but its clock and calendar, the
// compiler's switches, the foreign-function library, finalizers, files: dofile, loadfile and
// require's path searches; require serves the engine's own libraries only, and nothing else stays
// among the loaded or preloaded modules, not even in the registry), makes load take source text only (the loader does not check
// precompiled chunks) and charge its parse to the bounds, and gives the library functions that loop over a script's data inside one
// call (the string library's pattern functions, table.sort and concat, string.format, os.date)
// ways that count their work against the bounds.
void SealLibraries(lua_State* L);

// lua_pcall with a fresh instruction budget when the engine calls in from outside any script
// (a call a script's native makes runs on its caller's budget).
int ProtectedCall(lua_State* L, int arguments, int results);

// luaL_loadbufferx for the engine's own texts (an effect's block, a module), source text only,
// parsed as a script's load parses: a slice at a time, each charged to the bounds before the parser
// sees it. From outside any script the parse is a call of its own, under fresh bounds, its bound
// logged as ProtectedCall logs it; from a native it is charged to its caller's call. The chunk or
// the error (naming the bound passed) is pushed; the status is lua_load's.
int LoadText(lua_State* L, const char* text, size_t size, const char* chunkName);

// For natives: work done for the script (in instructions' worth) counts against the call's
// bounds; past one, the script ends as the hook ends it, with a Lua error (hold no C++ object
// with a destructor across the call).
void ChargeWork(lua_State* L, uint64_t units);
// For natives: what the engine keeps for the state's scripts outside it (names a script made the
// engine record, copies of scene objects) counts against the state's memory bound until the state is closed. False, with
// nothing counted, when it passes the bound: end the script with EndWithMemoryBound.
bool HoldOutside(lua_State* L, size_t bytes);
// For natives: gives back what HoldOutside counted once the engine no longer keeps it (never
// below nothing).
void ReleaseOutside(lua_State* L, size_t bytes);
// For natives: ends the script as passing its memory bound does, for what the engine would hold
// for it beyond a cap. A Lua error, as above.
int EndWithMemoryBound(lua_State* L);
// For natives: work the native is about to do for the script (in instructions' worth), counted
// before it is done, so one call cannot run far past the bounds inside the engine. False, with
// the bound noted, when it passes the instruction or time bound: skip the work and end the script
// with EndWithPassedBound once no C++ object with a destructor is held.
bool ChargeWorkAhead(lua_State* L, uint64_t units);
// For natives: ends the script with the bound a call passed (ChargeWorkAhead's or HoldOutside's).
int EndWithPassedBound(lua_State* L);

// The engine's own reads and writes of script globals: raw, so no metamethod a script set on the
// globals table runs (SetGlobal pops the value).
void GetGlobal(lua_State* L, const char* name);
void SetGlobal(lua_State* L, const char* name);
// Pushes table.name raw for the table at the index; nil for anything but a table.
void GetTableField(lua_State* L, int index, const char* name);

}  // namespace LuaLimits
