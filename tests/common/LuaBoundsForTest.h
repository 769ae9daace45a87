#pragma once
// Small script bounds for a scope, so a runaway case ends in a fraction of a second: by
// instructions (time out of the way) or by time (instructions out of the way). A case that must
// keep within the product's bound of instructions gives that bound.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <limits>
#include <lua.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LuaSandbox/LuaLimits.h"

namespace pelagor::test {

enum class LuaBudget { kInstructions, kTime };

constexpr size_t kTestLuaMemory = size_t(64) << 20;

struct LuaBoundsForTest {
    explicit LuaBoundsForTest(LuaBudget budget, size_t memoryBytes = kTestLuaMemory,
                              uint64_t instructions = 10'000'000) {
        LuaLimits::Bounds bounds;
        bounds.memoryBytes = memoryBytes;
        bounds.instructions = budget == LuaBudget::kInstructions ? instructions : std::numeric_limits<uint64_t>::max();
        bounds.milliseconds = budget == LuaBudget::kTime ? 100 : 60'000;
        LuaLimits::SetBoundsForTests(bounds);
    }
    ~LuaBoundsForTest() { LuaLimits::SetBoundsForTests({}); }
    LuaBoundsForTest(const LuaBoundsForTest&) = delete;
    LuaBoundsForTest& operator=(const LuaBoundsForTest&) = delete;
};

// Every function a state can reach from its globals, from the strings' metatable and from its
// registry (which a native may hand out), by name: "string.format", "registry._LOADED.os.exit";
// fields of a table, a userdata's or table's metatable ("<meta>"), a function's environment
// ("<env>") and a native's upvalues ("<up>"); numeric keys as "[]". Each function is named once,
// by the first path found level by level, sorted keys first, the registry's paths last.
inline std::set<std::string> LuaReachableFunctions(lua_State* L) {
    const int top = lua_gettop(L);
    lua_newtable(L);  // seen objects
    const int seen = lua_gettop(L);
    lua_newtable(L);  // objects to walk, by their place in the queue
    const int held = lua_gettop(L);
    std::set<std::string> functions;
    std::deque<std::pair<std::string, int>> queue;
    int count = 0;
    const auto visit = [&](const std::string& path) {  // the value on top, popped
        const int type = lua_type(L, -1);
        bool known = true;
        if (type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA) {
            lua_pushvalue(L, -1);
            lua_rawget(L, seen);
            known = !lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        if (known) {
            lua_pop(L, 1);
            return;
        }
        lua_pushvalue(L, -1);
        lua_pushboolean(L, 1);
        lua_rawset(L, seen);
        if (type == LUA_TFUNCTION) functions.insert(path);
        lua_rawseti(L, held, ++count);
        queue.emplace_back(path, count);
    };
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    visit("");
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) visit("<string meta>");
    lua_pop(L, 1);
    const auto walk = [&] {
        while (!queue.empty()) {
            const auto [path, place] = queue.front();
            queue.pop_front();
            lua_rawgeti(L, held, place);
            const int object = lua_gettop(L);
            const std::string prefix = path.empty() ? "" : path + ".";
            if (lua_type(L, object) == LUA_TTABLE) {
                std::vector<std::string> keys;
                lua_newtable(L);  // values under other keys
                const int numbered = lua_gettop(L);
                lua_pushnil(L);
                while (lua_next(L, object) != 0) {
                    if (lua_type(L, -2) == LUA_TSTRING) {
                        lua_pop(L, 1);
                        keys.emplace_back(lua_tostring(L, -1));
                    } else {
                        lua_rawseti(L, numbered, int(lua_objlen(L, numbered)) + 1);
                    }
                }
                std::sort(keys.begin(), keys.end());
                for (const std::string& key : keys) {
                    lua_pushstring(L, key.c_str());
                    lua_rawget(L, object);
                    visit(prefix + key);
                }
                for (int i = 1; i <= int(lua_objlen(L, numbered)); ++i) {
                    lua_rawgeti(L, numbered, i);
                    visit(path + "[]");
                }
            }
            if (lua_type(L, object) == LUA_TFUNCTION) {
                lua_getfenv(L, object);
                visit(prefix + "<env>");
                for (int i = 1; lua_getupvalue(L, object, i); ++i) visit(prefix + "<up>");
            }
            if (lua_getmetatable(L, object)) visit(prefix + "<meta>");
            lua_settop(L, object - 1);
        }
    };
    walk();
    // The registry after all the rest, so what a script can reach is named by its own path.
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    visit("registry");
    walk();
    lua_settop(L, top);
    return functions;
}

// The names a call of LuaReachableFunctions should give, written as groups: a prefix, a colon and
// the names below it ("string: byte char" for string.byte and string.char).
inline std::set<std::string> LuaFunctionNames(std::initializer_list<const char*> groups) {
    std::set<std::string> names;
    for (const char* group : groups) {
        std::istringstream words(group);
        std::string prefix, name;
        words >> prefix;
        prefix.pop_back();
        while (words >> name) names.insert(prefix.empty() ? name : prefix + "." + name);
    }
    return names;
}

// What one set has and the other lacks, for a failure's message.
inline std::string LuaNamesDifference(const std::set<std::string>& reached, const std::set<std::string>& expected) {
    std::string lines;
    for (const std::string& name : reached)
        if (!expected.count(name)) lines += "reached, not expected: " + name + "\n";
    for (const std::string& name : expected)
        if (!reached.count(name)) lines += "expected, not reached: " + name + "\n";
    return lines;
}

// The names with each method of an engine class (a name below one of the classes) put as
// "class.*": the classes' method tables are the bindings' own lists.
inline std::set<std::string> WithMethodsCollapsed(const std::set<std::string>& names,
                                                  std::initializer_list<const char*> classes) {
    std::set<std::string> collapsed;
    for (const std::string& name : names) {
        const auto dot = name.find('.');
        const std::string owner = name.substr(0, dot);
        const bool method = dot != std::string::npos && std::any_of(classes.begin(), classes.end(), [&](const char* c) {
            return owner == c;
        });
        collapsed.insert(method ? owner + ".*" : name);
    }
    return collapsed;
}

}  // namespace pelagor::test
