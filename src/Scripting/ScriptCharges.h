#pragma once
// What the natives of scene and unit scripts make the engine keep or compute for a script,
// charged to the state's bounds (LuaSandbox/LuaLimits.h) before the engine keeps or computes it.
// Work is counted in instructions' worth: about a nanosecond of the engine's time each, so the
// instruction bound stops a native's work within a fraction of the time bound.
#include <cstddef>
#include <cstdint>
#include <string>

class AnimationController;
class CPath;
class Object;
struct lua_State;

// What a native's body answers when a charge passed a bound: the native ends the script
// (LuaLimits::EndWithPassedBound) once the body's strings are gone.
constexpr int kNativeBoundPassed = -1;
// A body's results, or the script's end when the body answered kNativeBoundPassed.
int EndIfPassed(lua_State* L, int results);

// What a copy of scene objects charges, and how the copying walks.
struct CloneCharge {
    bool subtree = false;          // every object below the source is copied too
    bool meshes = false;           // their vertices too
    bool searchesSources = false;  // each copy looks its parent up among all the sources
};

// Charges the work of copying `source` (see CloneCharge) named with a suffix of that length,
// then what the scene keeps for the copies, to the state's memory bound for the state's life.
// False when a bound passes (no memory charged): copy nothing, end with
// LuaLimits::EndWithPassedBound.
bool ChargeClone(lua_State* L, Object* source, size_t suffixLength, const CloneCharge& how);

// What one holder (a unit, an object wrapper, the unit manager) keeps for its state's scripts,
// charged as it changes from `charged` to `bytes`: growth counts against the memory bound, a
// shrink is given back; false, with nothing changed, when the growth passes the bound.
bool ChargeChange(lua_State* L, size_t& charged, size_t bytes);

// A skinning modifier's own copy of each vertex it deforms, and its records.
constexpr size_t kSkinnedVertexBytes = 64;
constexpr size_t kSkinningBytes = 4096;
// The heap a kept string takes, its record included.
inline size_t KeptBytes(const std::string& text) { return sizeof(std::string) + 32 + text.size(); }
// A path's points, pieces and samples.
size_t KeptBytes(CPath& path);
// A controller's named animations and skinning modifiers.
size_t KeptBytes(const AnimationController& controller);
// The work of building a smoothed path through that many points, and of sampling it later (each
// sample looks for its piece from the newest one back, so the sampling is quadratic).
uint64_t PathWork(size_t points);

// A map entry's record beside its key and value.
constexpr size_t kKeptEntryBytes = 64;
