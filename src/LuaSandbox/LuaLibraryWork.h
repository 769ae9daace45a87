#pragma once
// Library functions that loop over a script's data inside one native call, where no hook can end
// them, with their work charged to the state's bounds: table.sort (a quicksort that turns to
// heapsort when it nests too deep, so no input order makes it quadratic), table.concat, and
// string.format and os.date by the length of their texts.
struct lua_State;

namespace LuaLibraryWork {

// Replaces those functions in the open libraries of the state (a library not open is skipped).
void Install(lua_State* L);

}  // namespace LuaLibraryWork
