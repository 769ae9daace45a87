// Lua patterns: our bounded matcher against the library's own on the same subject and pattern.
// Input: one byte the pattern's length, one byte the options (0: none; else bit 0 a plain find,
// the rest the start index, from -64 to 63), the pattern, then the subject. Where our matcher
// ends within a small bound of work, string.find, string.match and string.gsub answer as the
// library's own do in a plain state; where the library errors the answers are not compared, and a
// pattern that passes our bound (work growing as a power of the subject) is not given to the
// library at all. The library ends a pattern at its first zero byte (a zero is written %z
// there), so a pattern holding one is run but not compared.
#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "LuaSandbox/LuaLimits.h"
#include "FuzzSupport.h"

namespace {

// Every answer of one call, with its types, as one text; empty with ok false on an error.
struct Answer {
    bool ok = false;
    std::string text;
    std::string error;
};

Answer Run(lua_State* L, bool bounded, const char* function, const std::string& subject, const std::string& pattern,
           int options) {
    lua_settop(L, 0);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, function);
    lua_remove(L, 1);
    lua_pushlstring(L, subject.data(), subject.size());
    lua_pushlstring(L, pattern.data(), pattern.size());
    int arguments = 2;
    if (std::strcmp(function, "gsub") == 0) {
        lua_pushliteral(L, "<%0>");
        ++arguments;
    } else if (options != 0) {
        lua_pushinteger(L, (options >> 1) - 64);
        ++arguments;
        if (options & 1 && std::strcmp(function, "find") == 0) {
            lua_pushboolean(L, 1);
            ++arguments;
        }
    }
    const int status = bounded ? LuaLimits::ProtectedCall(L, arguments, LUA_MULTRET) : lua_pcall(L, arguments, LUA_MULTRET, 0);
    Answer answer;
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        answer.error = message ? message : "(no message)";
        lua_settop(L, 0);
        return answer;
    }
    answer.ok = true;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        answer.text += lua_typename(L, lua_type(L, i));
        answer.text += ' ';
        if (lua_type(L, i) == LUA_TNUMBER) {
            answer.text += std::to_string(lua_tointeger(L, i));
        } else if (lua_type(L, i) == LUA_TSTRING) {
            size_t size = 0;
            const char* text = lua_tolstring(L, i, &size);
            answer.text.append(text, size);
        }
        answer.text += '\n';
    }
    lua_settop(L, 0);
    return answer;
}

bool PassedBound(const Answer& answer) { return !answer.ok && answer.error.find("bound") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    if (size < 2) return 0;
    static lua_State* const bounded = [] {
        // A few hundred thousand steps: enough for any match a script makes, while a pattern
        // that passes it could keep the library's own matcher busy for minutes.
        LuaLimits::Bounds bounds;
        bounds.instructions = 200'000;
        bounds.milliseconds = 10'000;  // the step bound ends it, not a busy machine
        LuaLimits::SetBoundsForTests(bounds);
        lua_State* L = LuaLimits::NewState();
        pelagor::fuzz::Require(L != nullptr, "no bounded state");
        luaL_openlibs(L);
        LuaLimits::SealLibraries(L);
        return L;
    }();
    static lua_State* const library = [] {
        lua_State* L = luaL_newstate();
        pelagor::fuzz::Require(L != nullptr, "no plain state");
        luaL_openlibs(L);
        return L;
    }();
    const size_t patternSize = std::min<size_t>(data[0], size - 2);
    const int options = data[1];
    const std::string pattern(reinterpret_cast<const char*>(data) + 2, patternSize);
    const std::string subject(reinterpret_cast<const char*>(data) + 2 + patternSize, size - 2 - patternSize);
    for (const char* function : {"find", "match", "gsub"}) {
        const Answer ours = Run(bounded, true, function, subject, pattern, options);
        if (PassedBound(ours)) return 0;
        if (pattern.find('\0') != std::string::npos) continue;
        const Answer theirs = Run(library, false, function, subject, pattern, options);
        if (!theirs.ok) continue;
        if (ours.ok && ours.text == theirs.text) continue;
        fprintf(stderr, "string.%s, pattern '%s', subject '%s':\nours:\n%s%s\nthe library's:\n%s\n", function,
                pattern.c_str(), subject.c_str(), ours.text.c_str(), ours.error.c_str(), theirs.text.c_str());
        pelagor::fuzz::Require(false, "the bounded matcher answers otherwise than the library's own");
    }
    // Garbage of both states goes now and then, so neither grows over a long run.
    static unsigned runs = 0;
    if (++runs % 256 == 0) {
        lua_gc(bounded, LUA_GCCOLLECT, 0);
        lua_gc(library, LUA_GCCOLLECT, 0);
    }
    return 0;
}
