/*
 * Moves values between the Lua stack and C++ for functions that scripts call. Each reader tests
 * the type before converting, and a successful one uncovers the argument before it, so callers
 * chain them from last to first. The height checks then let a caller confirm that it consumed what
 * it should have.
 */
#include "LuaArguments.h"

#include <lua.hpp>

#include "LuaObject.h"
#include "Scripting/LuaBinder.h"
#include "Scripting/Unit.h"
#include "LuaSandbox/LuaLimits.h"
#include "Utils/Log.h"

bool LuaPopString(lua_State* L, int index, std::string* out) {
    // The empty stack is tested first, because index -1 names no valid slot there.
    if (lua_gettop(L) == 0 || !lua_isstring(L, index)) return false;
    *out = lua_tostring(L, index);
    // Removed only after the copy, since Lua keeps the text alive only while the value is
    // reachable.
    lua_remove(L, index);
    return true;
}

bool LuaPopNumber(lua_State* L, float* out) {
    if (lua_gettop(L) == 0 || !lua_isnumber(L, -1)) return false;
    *out = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

bool LuaPopBoolean(lua_State* L, bool* out) {
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TBOOLEAN) return false;
    *out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

bool LuaGetGlobalString(lua_State* L, const char* name, std::string* out) {
    LuaLimits::GetGlobal(L, name);
    // A global that was never set arrives as nil and fails here; the caller has to pop it.
    if (!lua_isstring(L, -1)) return false;
    *out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return true;
}

bool LuaGetGlobalNumber(lua_State* L, const char* name, double* out) {
    LuaLimits::GetGlobal(L, name);
    if (!lua_isnumber(L, -1)) return false;
    *out = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return true;
}

bool LuaGetGlobalBoolean(lua_State* L, const char* name, bool* out) {
    LuaLimits::GetGlobal(L, name);
    if (lua_type(L, -1) != LUA_TBOOLEAN) return false;
    *out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

bool LuaCheckStackSize(lua_State* L, const char* function, int expected) {
    const int current = lua_gettop(L);
    if (current == expected) return true;
    LogMessage(GetMainLog(), "Error: Stack size error at function \"%s\".\n", function);
    LogMessage(GetMainLog(), "       Correct stack size: %d, current size: %d.\n", expected, current);
    return false;
}

bool LuaCheckStackSizeBeforeAfter(lua_State* L, const char* text, int expected) {
    const int current = lua_gettop(L);
    if (current == expected) return true;
    // Printed through "%s" so that a percent sign in the text is not read as a format.
    LogMessage(GetMainLog(), "%s", text);
    LogMessage(GetMainLog(), "       Stack size before %d after %d\n", expected, current);
    return false;
}

int LuaPushVector(lua_State* L, float x, float y, float z) {
    // Clearing the stack puts the new table at slot 1, the fixed index used below.
    lua_settop(L, 0);
    lua_createtable(L, 3, 0);
    const float values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        lua_pushnumber(L, values[i]);
        lua_rawseti(L, 1, i + 1);
    }
    LuaLimits::GetGlobal(L, "Vector");
    if (lua_istable(L, -1))
        lua_setmetatable(L, 1);
    else
        lua_pop(L, 1);
    return 1;
}

bool PopUnit(lua_State* L, CUnit** out) {
    // This test also passes light userdata; the class is left to Check.
    if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1)) return false;
    *out = LuaBinder<CUnit>::Check(L, -1);
    lua_pop(L, 1);
    return true;
}

bool PopLuaObject(lua_State* L, lua_Object** out) {
    if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1)) return false;
    *out = LuaBinder<lua_Object>::Check(L, -1);
    lua_pop(L, 1);
    return true;
}

lua_Object* CheckLuaObject(lua_State* L, int index) { return LuaBinder<lua_Object>::Check(L, index); }
