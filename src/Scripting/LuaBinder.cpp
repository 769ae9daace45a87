// The Lua side of LuaBinder: everything that needs the Lua API lives here, once for all classes.
#include "Scripting/LuaBinder.h"

#include <lua.hpp>

#include <cstdio>

#include "Engine/LuaLimits.h"
#include "Utils/Log.h"

namespace LuaBinderDetail {

void BeginRegister(lua_State* L, const char* className, Function construct, Function index, Function newIndex,
                   Function toString, Function collect) {
    // The registry holds the methods table for the state's life.
    lua_newtable(L);
    const int methodsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, methodsRef);
    const int methods = lua_gettop(L);
    luaL_newmetatable(L, className);
    const int metatable = lua_gettop(L);
    lua_pushvalue(L, methods);
    lua_setglobal(L, className);

    // Scripts see the methods table through getmetatable and cannot replace the metatable.
    lua_pushvalue(L, methods);
    lua_setfield(L, metatable, "__metatable");
    lua_pushcfunction(L, index);
    lua_setfield(L, metatable, "__index");
    lua_pushcfunction(L, newIndex);
    lua_setfield(L, metatable, "__newindex");
    lua_pushcfunction(L, toString);
    lua_setfield(L, metatable, "__tostring");
    lua_pushcfunction(L, collect);
    lua_setfield(L, metatable, "__gc");

    // Class() and Class:new() both construct.
    lua_newtable(L);
    lua_pushcfunction(L, construct);
    lua_pushvalue(L, -1);
    lua_setfield(L, methods, "new");
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, methods);
}

void AddMethod(lua_State* L, const char* name, const void* row, Function thunk) {
    lua_pushlightuserdata(L, const_cast<void*>(row));
    lua_pushcclosure(L, thunk, 1);
    lua_setfield(L, -3, name);
}

void EndRegister(lua_State* L) { lua_pop(L, 2); }

void RemoveFirst(lua_State* L) {
    if (lua_gettop(L) > 0) lua_remove(L, 1);
}

void** PushUserdata(lua_State* L, const char* className) {
    void** words = static_cast<void**>(lua_newuserdata(L, 2 * sizeof(void*)));
    words[0] = nullptr;
    words[1] = reinterpret_cast<void*>(intptr_t(LUA_NOREF));
    luaL_getmetatable(L, className);
    lua_setmetatable(L, -2);
    lua_newtable(L);
    words[1] = reinterpret_cast<void*>(intptr_t(luaL_ref(L, LUA_REGISTRYINDEX)));
    return words;
}

void** CheckUserdata(lua_State* L, int index, const char* className) {
    return static_cast<void**>(luaL_checkudata(L, index, className));
}

const void* MethodRow(lua_State* L) { return lua_touserdata(L, lua_upvalueindex(1)); }

int Index(lua_State* L) {
    // Methods first: a method hides an instance field of the same name.
    if (lua_getmetatable(L, 1)) {
        lua_getfield(L, -1, "__metatable");
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 3);
    }
    void** words = static_cast<void**>(lua_touserdata(L, 1));
    if (!words) {
        lua_pushnil(L);
        return 1;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, int(intptr_t(words[1])));
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

int NewIndex(lua_State* L) {
    void** words = static_cast<void**>(lua_touserdata(L, 1));
    if (words) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, int(intptr_t(words[1])));
        if (lua_istable(L, -1)) {
            lua_insert(L, 2);
            lua_settable(L, 2);
        }
    }
    lua_settop(L, 0);
    return 0;
}

int ToString(lua_State* L, const char* className) {
    void** words = static_cast<void**>(lua_touserdata(L, 1));
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", words ? words[0] : nullptr);
    lua_pushfstring(L, "%s (%s)", className, pointer);
    return 1;
}

void* Collect(lua_State* L) {
    void** words = static_cast<void**>(lua_touserdata(L, 1));
    if (!words) return nullptr;
    luaL_unref(L, LUA_REGISTRYINDEX, int(intptr_t(words[1])));
    words[1] = reinterpret_cast<void*>(intptr_t(LUA_NOREF));
    void* object = words[0];
    words[0] = nullptr;
    return object;
}

namespace {
const char kDetachable[] = "LuaBinder.detachable";

// The registry's table of remembered userdata, weak in its values.
void PushDetachable(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kDetachable);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kDetachable);
}
}  // namespace

void RememberUserdata(lua_State* L, int index, const void* object) {
    const int absolute = index < 0 ? lua_gettop(L) + index + 1 : index;
    PushDetachable(L);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_pushvalue(L, absolute);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void DetachUserdata(lua_State* L, const void* object) {
    PushDetachable(L);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_rawget(L, -2);
    void** words = static_cast<void**>(lua_touserdata(L, -1));
    if (words && words[0] == object) {
        // Without its metatable the userdata is never collected as an object: its instance table
        // goes now.
        words[0] = nullptr;
        luaL_unref(L, LUA_REGISTRYINDEX, int(intptr_t(words[1])));
        words[1] = reinterpret_cast<void*>(intptr_t(LUA_NOREF));
        lua_pushnil(L);
        lua_setmetatable(L, -2);
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool CallClassGlobal(lua_State* L, const char* className) {
    lua_getglobal(L, className);
    if (LuaLimits::ProtectedCall(L, 0, 1) == 0) return true;
    const char* error = lua_tostring(L, -1);
    LogMessage(GetMainLog(), "LUA: %s\n", error ? error : "(error object is not a string)");
    lua_pop(L, 1);
    return false;
}

}  // namespace LuaBinderDetail
