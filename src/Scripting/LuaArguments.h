#pragma once
// What every engine function that a script calls shares: arguments read from the top of the
// stack (the last one first, each removed once read), the stack-height checks with their two
// fixed log lines, and vector results.
#include <string>

struct lua_State;
class CUnit;
class lua_Object;

// Each answers true and removes what it read; on failure the stack stays as it was.
// A string or a number (which arrives as its text); the text up to its first zero character.
bool LuaPopString(lua_State* L, int index, std::string* out);
// A number or a numeric string, rounded to single precision.
bool LuaPopNumber(lua_State* L, float* out);
// Only a boolean: nil and numbers are refused.
bool LuaPopBoolean(lua_State* L, bool* out);
// The global is pushed first; on failure it stays on top.
bool LuaGetGlobalString(lua_State* L, const char* name, std::string* out);
bool LuaGetGlobalNumber(lua_State* L, const char* name, double* out);
bool LuaGetGlobalBoolean(lua_State* L, const char* name, bool* out);

// Logs "Error: Stack size error at function ..." and the expected and present heights when the
// stack is not `expected` high; the stack is left as it is. True when it matched.
bool LuaCheckStackSize(lua_State* L, const char* function, int expected);
// The units' and animation controller's form: `text` is the function's own first line.
bool LuaCheckStackSizeBeforeAfter(lua_State* L, const char* text, int expected);

// A new table {x, y, z} at slot 1 with the global "Vector" as its metatable when the script has
// one. The arguments are dropped first, so none is overwritten. Returns 1.
int LuaPushVector(lua_State* L, float x, float y, float z);

// Bound-object arguments at the top. False, reading nothing, when the top is not a userdata; a
// userdata of another class raises the script's type error. The pointer may be null.
bool PopUnit(lua_State* L, CUnit** out);
bool PopLuaObject(lua_State* L, lua_Object** out);
// The wrapper of the "lua_Object" userdata at the index (a script error for anything else).
lua_Object* CheckLuaObject(lua_State* L, int index);
