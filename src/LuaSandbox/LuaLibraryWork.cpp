#include "LuaLibraryWork.h"

#include <cstddef>
#include <cstdint>
#include <lua.hpp>

#include "LuaSandbox/LuaLimits.h"
#include "LuaWorkLump.h"

namespace LuaLibraryWork {

// Nothing here holds an object with a destructor: a Lua error may leave any of these frames.
namespace {

// In instructions' worth (an interpreted instruction takes a nanosecond or two): a comparison
// reads two elements and compares them through the API; an element of concat is read and maybe
// formatted as a number (a few hundred nanoseconds), then copied; format's %q escapes a byte in
// about 10 ns; a byte of date's format may be half of a conversion that formats a field (a
// quarter of a microsecond a byte). Format and date are charged before they run, so one call
// the instruction bound lets through takes a fraction of the time bound.
constexpr unsigned kComparisonWork = 16;
constexpr unsigned kConcatElementWork = 128;
constexpr unsigned kConcatBytesPerUnit = 8;
constexpr unsigned kFormatByteWork = 8;
constexpr unsigned kDateByteWork = 256;

struct Work {
    lua_State* L;
    unsigned units;
};

void Charge(Work* work, unsigned units) { LuaLimits::ChargeLump(work->L, work->units, units); }

void ChargeRest(Work* work) {
    const unsigned rest = work->units;
    work->units = 0;
    if (rest) LuaLimits::ChargeWork(work->L, rest);
}

// --- table.sort: the table in slot 1, the order function (or nil) in slot 2 ---

// Whether the value at a is less than the one at b (negative indices, as the library's sort).
bool SortLess(Work* work, int a, int b) {
    lua_State* L = work->L;
    Charge(work, kComparisonWork);
    if (lua_isnil(L, 2)) return lua_lessthan(L, a, b) != 0;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1);
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    const bool less = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return less;
}

// Stores the two values on top at i (the upper) and j.
void Set2(lua_State* L, int i, int j) {
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

bool ElementLess(Work* work, int i, int j) {
    lua_rawgeti(work->L, 1, i);
    lua_rawgeti(work->L, 1, j);
    const bool less = SortLess(work, -2, -1);
    lua_pop(work->L, 2);
    return less;
}

void Swap(lua_State* L, int i, int j) {
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, j);
    Set2(L, i, j);
}

// Heapsort of a[l..u]: n log n comparisons whatever the order; an inconsistent order function
// leaves the elements in some order, as it does the quicksort.
void HeapSort(Work* work, int l, int u) {
    lua_State* L = work->L;
    const int64_t count = int64_t(u) - l + 1;
    const auto siftDown = [&](int64_t root, int64_t end) {
        for (int64_t child = 2 * root + 1; child < end; child = 2 * root + 1) {
            if (child + 1 < end && ElementLess(work, int(l + child), int(l + child + 1))) ++child;
            if (!ElementLess(work, int(l + root), int(l + child))) return;
            Swap(L, int(l + root), int(l + child));
            root = child;
        }
    };
    for (int64_t start = count / 2 - 1; start >= 0; --start) siftDown(start, count);
    for (int64_t end = count - 1; end > 0; --end) {
        Swap(L, l, int(l + end));
        siftDown(0, end);
    }
}

// The library's quicksort (median of three, the same comparisons and moves, so the same result
// and the same "invalid order function" errors), which hands a range to heapsort once it has
// split `depth` times: an order made to defeat the median never takes it quadratic.
void AuxSort(Work* work, int l, int u, int depth) {
    lua_State* L = work->L;
    while (l < u) {
        if (depth-- == 0) {
            HeapSort(work, l, u);
            return;
        }
        // Sort a[l], a[(l+u)/2] and a[u].
        lua_rawgeti(L, 1, l);
        lua_rawgeti(L, 1, u);
        if (SortLess(work, -1, -2))
            Set2(L, l, u);
        else
            lua_pop(L, 2);
        if (u - l == 1) break;
        int i = l + (u - l) / 2;
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, 1, l);
        if (SortLess(work, -2, -1)) {
            Set2(L, i, l);
        } else {
            lua_pop(L, 1);
            lua_rawgeti(L, 1, u);
            if (SortLess(work, -1, -2))
                Set2(L, i, u);
            else
                lua_pop(L, 2);
        }
        if (u - l == 2) break;
        lua_rawgeti(L, 1, i);  // the pivot
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, u - 1);
        Set2(L, i, u - 1);
        // a[l] <= P == a[u-1] <= a[u]: only l+1 to u-2 are left.
        i = l;
        int j = u - 1;
        for (;;) {
            while (lua_rawgeti(L, 1, ++i), SortLess(work, -1, -2)) {
                if (i >= u) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            while (lua_rawgeti(L, 1, --j), SortLess(work, -3, -1)) {
                if (j <= l) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            if (j < i) {
                lua_pop(L, 3);
                break;
            }
            Set2(L, i, j);
        }
        lua_rawgeti(L, 1, u - 1);
        lua_rawgeti(L, 1, i);
        Set2(L, u - 1, i);
        // The smaller part recursively, the larger one by the loop.
        if (i - l < u - i) {
            j = l;
            i = i - 1;
            l = i + 2;
        } else {
            j = i + 1;
            i = u;
            u = j - 2;
        }
        AuxSort(work, j, i, depth);
    }
}

int Sort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int n = int(lua_objlen(L, 1));
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    luaL_checkstack(L, 40, "");
    int depth = 0;
    for (int size = n; size > 1; size >>= 1) depth += 2;
    Work work{L, 0};
    AuxSort(&work, 1, n, depth);
    ChargeRest(&work);
    return 0;
}

// --- table.concat ---

void AddField(Work* work, luaL_Buffer* buffer, int i) {
    lua_State* L = work->L;
    lua_rawgeti(L, 1, i);
    if (!lua_isstring(L, -1))
        luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1), i);
    size_t length = 0;
    lua_tolstring(L, -1, &length);
    luaL_addvalue(buffer);
    Charge(work, kConcatElementWork + unsigned(length / kConcatBytesPerUnit));
}

int Concat(lua_State* L) {
    size_t separatorLength = 0;
    const char* separator = luaL_optlstring(L, 2, "", &separatorLength);
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = luaL_optint(L, 3, 1);
    const int last = lua_isnoneornil(L, 4) ? int(lua_objlen(L, 1)) : luaL_checkint(L, 4);
    Work work{L, 0};
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (; i < last; ++i) {
        AddField(&work, &buffer, i);
        luaL_addlstring(&buffer, separator, separatorLength);
        Charge(&work, unsigned(separatorLength / kConcatBytesPerUnit));
    }
    if (i == last) AddField(&work, &buffer, i);
    luaL_pushresult(&buffer);
    ChargeRest(&work);
    return 1;
}

// --- string.format and os.date: the library's own, charged before by their texts' length ---

template <unsigned kByteWork, bool kAllArguments>
int ChargedByLength(lua_State* L) {
    const int arguments = lua_gettop(L);
    uint64_t bytes = 0;
    for (int i = 1; i <= (kAllArguments ? arguments : 1); ++i)
        if (lua_type(L, i) == LUA_TSTRING) bytes += lua_objlen(L, i);
    LuaLimits::ChargeWork(L, bytes * kByteWork);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

// Replaces library.name (the library at the index) by the function, with the old one as its
// upvalue when `wrap` is set; nothing when the library lacks it.
void Replace(lua_State* L, int library, const char* name, lua_CFunction function, bool wrap) {
    lua_getfield(L, library, name);
    if (!lua_iscfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    if (wrap) {
        lua_pushcclosure(L, function, 1);
    } else {
        lua_pop(L, 1);
        lua_pushcfunction(L, function);
    }
    lua_setfield(L, library, name);
}

}  // namespace

void Install(lua_State* L) {
    struct Replacement {
        const char* library;
        const char* name;
        lua_CFunction function;
        bool wrap;
    };
    static const Replacement kReplacements[] = {
        {"table", "sort", &Sort, false},
        {"table", "concat", &Concat, false},
        {"string", "format", &ChargedByLength<kFormatByteWork, true>, true},
        {"os", "date", &ChargedByLength<kDateByteWork, false>, true},
    };
    for (const Replacement& replacement : kReplacements) {
        LuaLimits::GetGlobal(L, replacement.library);
        if (lua_istable(L, -1)) Replace(L, lua_gettop(L), replacement.name, replacement.function, replacement.wrap);
        lua_pop(L, 1);
    }
}

}  // namespace LuaLibraryWork
