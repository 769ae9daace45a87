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
class NodeCollection;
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
// each material the copies use copied once, then what the scene keeps for the copies, to the
// state's memory bound for the state's life.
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
// A node collection: its record, its name and its nodes (counted as added: the charge ahead of an
// addition is what the recount after it finds).
size_t KeptBytes(const NodeCollection& collection);
// What a new collection of that name keeps before its first node.
size_t NewCollectionBytes(const std::string& name);
// A controller's named animations and skinning modifiers.
size_t KeptBytes(const AnimationController& controller);
// The work of building a smoothed path through that many points, and of sampling it later (each
// sample looks for its piece from the newest one back, so the sampling is quadratic).
uint64_t PathWork(size_t points);

// The work of logging that many texts of that many bytes all told: formatting, keeping them in
// memory, and writing each to the file with a flush (a system call a text).
uint64_t LoggedWork(uint64_t texts, uint64_t bytes);
// Charges the work of logging before it is logged, so the call's logging is not charged again
// after it (LuaBinderDetail::MarkLogCharged once logged); false when that passes a bound (log
// nothing, end the script).
bool ChargeLogAhead(lua_State* L, uint64_t texts, uint64_t bytes);

// A map entry's record beside its key and value.
constexpr size_t kKeptEntryBytes = 64;
