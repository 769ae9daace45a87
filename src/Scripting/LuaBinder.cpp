// The Lua side of LuaBinder: everything that needs the Lua API lives here, once for all classes.
#include "Scripting/LuaBinder.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>

#include "LuaSandbox/LuaLimits.h"
#include "ScriptCharges.h"
#include "Utils/Log.h"
#include "Utils/LogWrites.h"

namespace LuaBinderDetail {

namespace {
// The class metatable's field that names its class by the address of its class name, as word 2
// of each of its blocks does.
const char kTagField[] = "LuaBinder.tag";
constexpr size_t kBlockBytes = 3 * sizeof(void*);

// The block of a userdata made by PushUserdata whose metatable is that of the class the block was
// made for, or null: a metatable moved onto another userdata (or another class's block) is not
// taken for its class. The tag is compared, never followed.
void** BoundBlock(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != kBlockBytes) return nullptr;
    auto** words = static_cast<void**>(lua_touserdata(L, index));
    if (!lua_getmetatable(L, index)) return nullptr;
    lua_pushstring(L, kTagField);
    lua_rawget(L, -2);
    const bool tagged = lua_type(L, -1) == LUA_TLIGHTUSERDATA && lua_touserdata(L, -1) == words[2];
    lua_pop(L, 2);
    return tagged ? words : nullptr;
}
// How far this thread's logging was charged.
thread_local LogMark t_logCharged{0, 0};
}  // namespace

LogMark MarkLog() { return {ThreadLoggedTexts(), ThreadLoggedBytes()}; }

void ChargeLogSince(lua_State* L, const LogMark& mark) {
    const LogMark now = MarkLog();
    if (now.texts == mark.texts && now.bytes == mark.bytes) return;  // nothing logged: most calls
    // Counted from the mark, or from where an inner method or an ahead charge left off.
    const uint64_t texts = now.texts - std::max(mark.texts, t_logCharged.texts);
    const uint64_t bytes = now.bytes - std::max(mark.bytes, t_logCharged.bytes);
    t_logCharged = now;
    if (texts > 0 || bytes > 0) LuaLimits::ChargeWork(L, LoggedWork(texts, bytes));
}

void MarkLogCharged() { t_logCharged = MarkLog(); }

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
    LuaLimits::SetGlobal(L, className);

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
    lua_pushstring(L, kTagField);
    lua_pushlightuserdata(L, const_cast<char*>(className));
    lua_rawset(L, metatable);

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
    void** words = static_cast<void**>(lua_newuserdata(L, kBlockBytes));
    words[0] = nullptr;
    words[1] = reinterpret_cast<void*>(intptr_t(LUA_NOREF));
    words[2] = const_cast<char*>(className);
    luaL_getmetatable(L, className);
    lua_setmetatable(L, -2);
    lua_newtable(L);
    words[1] = reinterpret_cast<void*>(intptr_t(luaL_ref(L, LUA_REGISTRYINDEX)));
    return words;
}

void** CheckUserdata(lua_State* L, int index, const char* className) {
    void** words = BoundBlock(L, index);
    if (!words || words[2] != className) luaL_typerror(L, index, className);
    return words;
}

const void* MethodRow(lua_State* L) { return lua_touserdata(L, lua_upvalueindex(1)); }

int Index(lua_State* L) {
    void** words = BoundBlock(L, 1);
    // Methods first: a method hides an instance field of the same name.
    if (words && lua_getmetatable(L, 1)) {
        lua_pushliteral(L, "__metatable");
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (!lua_isnil(L, -1)) return 1;
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
    }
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
    lua_rawget(L, -2);
    return 1;
}

void GetField(lua_State* L, int index, const char* key) {
    const int object = index < 0 ? lua_gettop(L) + index + 1 : index;
    void** words = BoundBlock(L, object);
    if (!words) {
        lua_pushnil(L);
        return;
    }
    lua_getmetatable(L, object);
    lua_pushliteral(L, "__metatable");
    lua_rawget(L, -2);
    LuaLimits::GetTableField(L, -1, key);
    lua_replace(L, -3);
    lua_pop(L, 1);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, int(intptr_t(words[1])));
    LuaLimits::GetTableField(L, -1, key);
    lua_remove(L, -2);
}

int NewIndex(lua_State* L) {
    void** words = BoundBlock(L, 1);
    if (words) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, int(intptr_t(words[1])));
        if (lua_istable(L, -1)) {
            lua_insert(L, 2);
            lua_rawset(L, 2);
        }
    }
    lua_settop(L, 0);
    return 0;
}

int ToString(lua_State* L, const char* className) {
    void** words = BoundBlock(L, 1);
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", words ? words[0] : nullptr);
    lua_pushfstring(L, "%s (%s)", className, pointer);
    return 1;
}

void* Collect(lua_State* L) {
    void** words = BoundBlock(L, 1);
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
    void** words = BoundBlock(L, -1);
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
    LuaLimits::GetGlobal(L, className);
    if (LuaLimits::ProtectedCall(L, 0, 1) == 0) return true;
    const char* error = lua_tostring(L, -1);
    LogMessage(GetMainLog(), "LUA: %s\n", error ? error : "(error object is not a string)");
    lua_pop(L, 1);
    return false;
}

}  // namespace LuaBinderDetail
