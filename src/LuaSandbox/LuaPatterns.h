#pragma once
// string.find, string.match, string.gmatch and string.gsub with the library's pattern syntax,
// whose matching charges its work to the state's bounds: the library's own matcher backtracks
// inside one native call, where no hook can end it.
struct lua_State;

namespace LuaPatterns {

// Replaces the four functions in the string table on top of the stack.
void Install(lua_State* L);

}  // namespace LuaPatterns
