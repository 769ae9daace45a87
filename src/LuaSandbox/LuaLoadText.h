#pragma once
// load and loadstring for the sealed states: source text only (the loader does not check
// precompiled chunks), parsed in slices whose work counts against the call's bounds, so that no
// text, however made, keeps the parser busy past them; a table given as the fourth argument is the
// chunk's environment, as with the runtime's own load.
#include <cstddef>

struct lua_State;

namespace LuaLoadText {

// The library function that both load and loadstring are in a sealed state.
int Load(lua_State* L);

// Parses the text as Load does; pushes the chunk or the error message, returns lua_load's status.
// The text must outlive the call.
int LoadBuffer(lua_State* L, const char* text, size_t size, const char* chunkName);

}  // namespace LuaLoadText
