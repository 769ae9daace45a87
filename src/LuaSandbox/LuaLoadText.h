#pragma once
// load and loadstring for the sealed states: source text only (the loader does not check
// precompiled chunks), parsed in pieces whose work counts against the call's bounds, so that no
// text, however made, keeps the parser busy past them.
struct lua_State;

namespace LuaLoadText {

// The library function that both load and loadstring are in a sealed state.
int Load(lua_State* L);

}  // namespace LuaLoadText
