/*
 * Gives Lua's find, match, gmatch and gsub a backtracking matcher that charges its work to
 * LuaLimits as it goes. Each call fills a MatchState on its own stack with Begin, then tries Match
 * at successive subject positions. Match counts recursion depth and hands over to MatchBody, which
 * walks the pattern and calls back into Match wherever it may have to backtrack. Before each new
 * attempt the callers reset level and depth, while the work count runs on through the whole call.
 * Captures are kept as pointers into the subject and become Lua values after a match succeeds.
 */
#include "LuaPatterns.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <lua.hpp>

#include "LuaSandbox/LuaLimits.h"
#include "LuaWorkLump.h"

namespace LuaPatterns {

// Nothing here holds an object with a destructor: a Lua error may leave any of these frames.
namespace {

constexpr char kEscape = '%';
constexpr int kMaxCaptures = 32;
constexpr int kMaxDepth = 200;  // recursion of the matcher, as the library allows
// These two stand in a capture's len, where a finished text capture has zero or more: kUnfinished
// marks one whose ')' has not been reached, kPosition a "()" that yields an index instead of text.
constexpr ptrdiff_t kUnfinished = -1;
constexpr ptrdiff_t kPosition = -2;

// State shared by the matcher's functions during one library call. srcEnd and patEnd point one
// past the last byte, so subject and pattern may hold zero bytes. Entries of capture below level
// are in use; those above hold stale or unset data and must not be read.
struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    const char* patEnd;
    lua_State* L;
    int level;
    int depth;
    unsigned work;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

// Work from the whole call gathers through ms->work, so Begin clears it once and the loops over
// start positions leave it alone.
void Charge(MatchState* ms, unsigned units) { LuaLimits::ChargeLump(ms->L, ms->work, units); }

// Turns the digit of a back reference into a capture index: '1' gives 0, while '0' gives -1 and is
// refused. A capture still open is refused too, since it has no length to compare yet.
int CheckCapture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

// The innermost open capture is the one a ')' closes, hence the search from the top down. In
// "((a)b)" the first ')' finds index 1; by the second, index 1 has a length, so index 0 is found.
int CaptureToClose(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just past one single-character item: a plain character, an escape such as
// "%a", or a whole "[...]" set. A quantifier, if there is one, stands at the returned position.
// luaL_error does not return, so the checks need no exit of their own.
const char* ClassEnd(MatchState* ms, const char* p) {
    if (p >= ms->patEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
    const char c = *p++;
    if (c == kEscape) {
        if (p >= ms->patEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (p < ms->patEnd && *p == '^') p++;
        // The body runs before the test for ']', so a ']' directly after "[" or "[^" belongs to
        // the set: "[]]" is a set holding ']'. Running off the pattern loops once more and meets
        // the error at the top.
        do {  // look for a ']'
            if (p >= ms->patEnd) luaL_error(ms->L, "malformed pattern (missing ']')");
            const char d = *p++;
            if (d == kEscape && p < ms->patEnd) p++;  // skip escapes (e.g. '%]')
        } while (p >= ms->patEnd || *p != ']');
        return p + 1;
    }
    return p;
}

// Both arguments must be in the unsigned char range, as the ctype functions require; callers cast
// for that reason. An upper-case class letter negates: 'A' is looked up as 'a' and the result
// inverted. Anything that is no class letter stands for itself, so "%." matches a dot.
bool MatchClass(int c, int cl) {
    bool res;
    switch (std::tolower(cl)) {
        case 'a': res = std::isalpha(c); break;
        case 'c': res = std::iscntrl(c); break;
        case 'd': res = std::isdigit(c); break;
        case 'g': res = std::isgraph(c); break;
        case 'l': res = std::islower(c); break;
        case 'p': res = std::ispunct(c); break;
        case 's': res = std::isspace(c); break;
        case 'u': res = std::isupper(c); break;
        case 'w': res = std::isalnum(c); break;
        case 'x': res = std::isxdigit(c); break;
        case 'z': res = (c == 0); break;
        default: return cl == c;
    }
    return std::islower(cl) ? res : !res;
}

// p at '[', ec at the closing ']'.
bool MatchBracketClass(MatchState* ms, int c, const char* p, const char* ec) {
    // A long set is scanned again for each character tested, so its length is charged as well;
    // sets shorter than 32 bytes add nothing here.
    Charge(ms, unsigned((ec - p) / 32));
    // The answer to give on a hit; '^' turns it round, and falling out of the loop gives the
    // opposite.
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            p++;
            if (MatchClass(c, static_cast<unsigned char>(*p))) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool SingleMatch(MatchState* ms, int c, const char* p, const char* ep) {
    switch (*p) {
        case '.': return true;
        case kEscape: return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
        case '[': return MatchBracketClass(ms, c, p, ep - 1);
        default: return static_cast<unsigned char>(*p) == c;
    }
}

// The end of the subject reads as character 0, which lets "%f" find a boundary there without
// reading past srcEnd.
int CharAt(MatchState* ms, const char* s) { return s < ms->srcEnd ? static_cast<unsigned char>(*s) : 0; }

const char* Match(MatchState* ms, const char* s, const char* p);

// p is at the two delimiters after "%b". On "(a(b)c)" with "()" the count goes 1, 2, 1, 0 and the
// result is just past the last ')'. The closing character is tested first, so when both delimiters
// are equal the next occurrence closes the run.
const char* MatchBalance(MatchState* ms, const char* s, const char* p) {
    if (p + 1 >= ms->patEnd) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms->srcEnd || *s != *p) return nullptr;
    const char b = *p, e = *(p + 1);
    int cont = 1;
    while (++s < ms->srcEnd) {
        Charge(ms, 1);
        if (*s == e) {
            if (--cont == 0) return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

// ep is at the quantifier, so ep + 1 is the rest of the pattern. With "a*ab" on "aaab" the run
// takes three 'a's, the rest fails at 'b', and giving one back lets "ab" match. Counting in a loop
// keeps recursion depth independent of the run's length.
const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (s + i < ms->srcEnd && SingleMatch(ms, static_cast<unsigned char>(s[i]), p, ep)) {
        Charge(ms, 1);
        i++;
    }
    // Try the longest run first, then shorter ones.
    while (i >= 0) {
        // Charged for each length tried, as the backtracking may cost far more than the run
        // itself.
        Charge(ms, 1);
        if (const char* res = Match(ms, s + i, ep + 1)) return res;
        i--;
    }
    return nullptr;
}

// The reverse order of MaxExpand: the rest of the pattern is tried first, and one more character
// is taken only when that fails.
const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        Charge(ms, 1);
        if (const char* res = Match(ms, s, ep + 1)) return res;
        if (s < ms->srcEnd && SingleMatch(ms, static_cast<unsigned char>(*s), p, ep))
            s++;
        else
            return nullptr;
    }
}

// The rest of the pattern is matched from inside this call, so a failure can take the capture back
// before the caller tries another way. Without that, an abandoned branch would leave its capture
// counted in level.
const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
    if (ms->level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[ms->level].init = s;
    ms->capture[ms->level].len = what;
    ms->level++;
    const char* res = Match(ms, s, p);
    if (!res) ms->level--;
    return res;
}

const char* EndCapture(MatchState* ms, const char* s, const char* p) {
    const int l = CaptureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = Match(ms, s, p);
    // Opened again on failure, so that a later attempt can close the same capture at another
    // place.
    if (!res) ms->capture[l].len = kUnfinished;
    return res;
}

const char* MatchCapture(MatchState* ms, const char* s, int l) {
    l = CheckCapture(ms, l);
    const size_t len = size_t(ms->capture[l].len);
    Charge(ms, unsigned(len / 64));
    // The length test comes first because memcmp would otherwise read past the end of the subject.
    if (size_t(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Returns the end of the match, or null. Items that leave no alternative behind advance s and p in
// this loop instead of recursing, so a long plain pattern uses no depth; captures and quantifiers
// go through Match.
const char* MatchBody(MatchState* ms, const char* s, const char* p) {
    for (;;) {
        Charge(ms, 1);
        if (p == ms->patEnd) return s;
        switch (*p) {
            case '(':
                if (p + 1 < ms->patEnd && *(p + 1) == ')') return StartCapture(ms, s, p + 2, kPosition);
                return StartCapture(ms, s, p + 1, kUnfinished);
            case ')': return EndCapture(ms, s, p + 1);
            case '$':
                // '$' anchors only as the pattern's last character; elsewhere it falls through to
                // be matched as itself.
                if (p + 1 == ms->patEnd) return s == ms->srcEnd ? s : nullptr;
                break;
            case kEscape:
                if (p + 1 < ms->patEnd && *(p + 1) == 'b') {
                    s = MatchBalance(ms, s, p + 2);
                    if (!s) return nullptr;
                    // Past '%', 'b' and the two delimiters.
                    p += 4;
                    continue;
                }
                if (p + 1 < ms->patEnd && *(p + 1) == 'f') {
                    p += 2;
                    if (p >= ms->patEnd || *p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                    const char* ep = ClassEnd(ms, p);
                    // Looks back from srcInit, the true start of the subject, so a find that
                    // begins further on still sees the character before it. The frontier holds
                    // where that character is outside the set and the current one inside: "%f[%a]"
                    // on "1ab" matches between '1' and 'a'.
                    const int previous = s == ms->srcInit ? 0 : static_cast<unsigned char>(*(s - 1));
                    if (MatchBracketClass(ms, previous, p, ep - 1) || !MatchBracketClass(ms, CharAt(ms, s), p, ep - 1))
                        return nullptr;
                    p = ep;
                    continue;
                }
                if (p + 1 < ms->patEnd && std::isdigit(static_cast<unsigned char>(*(p + 1)))) {
                    s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                    if (!s) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default: break;
        }
        const char* ep = ClassEnd(ms, p);
        const bool m = s < ms->srcEnd && SingleMatch(ms, static_cast<unsigned char>(*s), p, ep);
        // At the end of the pattern 0 stands in for the quantifier, which leads to the default
        // case: exactly one character must match.
        switch (ep < ms->patEnd ? *ep : 0) {
            case '?':
                if (m)
                    if (const char* res = Match(ms, s + 1, ep + 1)) return res;
                // Taking the character failed or was impossible, so the item is skipped and s
                // stays where it is.
                p = ep + 1;
                continue;
            case '*': return MaxExpand(ms, s, p, ep);
            case '+': return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
            case '-': return MinExpand(ms, s, p, ep);
            default:
                if (!m) return nullptr;
                s++;
                p = ep;
                continue;
        }
    }
}

// Bounds the C stack a pattern can use. An error leaves depth raised, which does no harm because
// it also abandons the MatchState.
const char* Match(MatchState* ms, const char* s, const char* p) {
    if (++ms->depth > kMaxDepth) luaL_error(ms->L, "pattern too complex");
    const char* res = MatchBody(ms, s, p);
    ms->depth--;
    return res;
}

// Index 0 with no captures means the whole match, s to e; this is how "%1" in a gsub replacement
// works for a pattern without parentheses. A position capture is pushed as a 1-based index.
void PushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i != 0) luaL_error(ms->L, "invalid capture index");
        lua_pushlstring(ms->L, s, size_t(e - s));  // the whole match
        return;
    }
    const ptrdiff_t l = ms->capture[i].len;
    if (l == kUnfinished) luaL_error(ms->L, "unfinished capture");
    if (l == kPosition)
        lua_pushinteger(ms->L, ms->capture[i].init - ms->srcInit + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, size_t(l));
}

int PushCaptures(MatchState* ms, const char* s, const char* e) {
    // With a null s the whole match is not pushed in place of missing captures: find passes null
    // because it has already pushed the bounds.
    const int levels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, levels, "too many captures");
    for (int i = 0; i < levels; i++) PushOneCapture(ms, i, s, e);
    return levels;
}

void Begin(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
    ms->L = L;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->patEnd = p + lp;
    ms->level = 0;
    ms->depth = 0;
    ms->work = 0;
}

bool HasSpecials(const char* p, size_t l) {
    for (size_t i = 0; i < l; ++i)
        if (std::strchr("^$*+?.([%-", p[i]) && p[i] != 0) return true;
    return false;
}

const char* FindPlain(MatchState* ms, const char* s, size_t ls, const char* p, size_t lp) {
    if (lp == 0) return s;
    if (lp > ls) return nullptr;
    // The last start where the text still fits: with 10 bytes and a text of 3 it is offset 7, so
    // the memcmp below stays inside the subject.
    const char* last = s + (ls - lp);
    while (s <= last) {
        const void* first = std::memchr(s, *p, size_t(last - s) + 1);
        if (!first) return nullptr;
        s = static_cast<const char*>(first);
        Charge(ms, unsigned(1 + lp / 64));
        if (std::memcmp(s + 1, p + 1, lp - 1) == 0) return s;
        s++;
    }
    return nullptr;
}

// Turns a 1-based Lua position into an offset from 0 to length, negative ones counting from the
// end. For length 5, -1 becomes 5 and then offset 4; 0 and -10 become 0, and 9 becomes 5, the
// empty tail.
ptrdiff_t StartIndex(lua_State* L, int arg, size_t length) {
    ptrdiff_t init = ptrdiff_t(luaL_optinteger(L, arg, 1));
    if (init < 0) init += ptrdiff_t(length) + 1;
    init -= 1;
    if (init < 0) init = 0;
    if (size_t(init) > length) init = ptrdiff_t(length);
    return init;
}

int FindOrMatch(lua_State* L, bool find) {
    size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const ptrdiff_t init = StartIndex(L, 3, ls);
    MatchState ms;
    Begin(&ms, L, s, ls, p, lp);
    if (find && (lua_toboolean(L, 4) || !HasSpecials(p, lp))) {
        const char* found = FindPlain(&ms, s + init, ls - size_t(init), p, lp);
        if (found) {
            lua_pushinteger(L, found - s + 1);
            // The end is inclusive and 1-based: "ll" in "hello" is found at offset 2 and gives 3
            // and 4. In the pattern branch e is already one past the match, so e - s is that same
            // number.
            lua_pushinteger(L, found - s + ptrdiff_t(lp));
            return 2;
        }
    } else {
        const bool anchor = lp > 0 && *p == '^';
        const char* pattern = anchor ? p + 1 : p;
        const char* s1 = s + init;
        do {
            ms.level = 0;
            ms.depth = 0;
            if (const char* e = Match(&ms, s1, pattern)) {
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);
                    lua_pushinteger(L, e - s);
                    return PushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return PushCaptures(&ms, s1, e);
            }
        } while (s1++ < ms.srcEnd && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L) { return FindOrMatch(L, true); }
int MatchFunction(lua_State* L) { return FindOrMatch(L, false); }

// The iterator's state is its three upvalues: subject, pattern and the offset to resume from. A
// leading '^' is not treated as an anchor here and matches itself.
int GmatchNext(lua_State* L) {
    size_t ls = 0, lp = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    MatchState ms;
    Begin(&ms, L, s, ls, p, lp);
    for (const char* src = s + size_t(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd; src++) {
        ms.level = 0;
        ms.depth = 0;
        if (const char* e = Match(&ms, src, p)) {
            lua_Integer next = e - s;
            // Without the step an empty match would be found at the same place forever. At the end
            // of the subject it puts the offset past srcEnd, so the next call returns nothing and
            // the loop in Lua stops.
            if (e == src) next++;  // an empty match moves on by one
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(&ms, src, e);
        }
    }
    return 0;
}

int Gmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Drops extra arguments so that the closure takes exactly the subject, the pattern and the
    // starting offset.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, &GmatchNext, 3);
    return 1;
}

// Expands the replacement string: "%0" is the whole match, "%1" to "%9" are captures, and '%'
// before another character gives that character.
void AddText(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l = 0;
    const char* news = lua_tolstring(ms->L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != kEscape) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;  // skip the escape
        if (i >= l || !std::isdigit(static_cast<unsigned char>(news[i]))) {
            luaL_addchar(b, i < l ? news[i] : '\0');  // an escape at the end takes the text's terminator
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, size_t(e - s));
        } else {
            PushOneCapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
    Charge(ms, unsigned(l / 64));
}

// Appends the replacement for the match from s to e. The replacement is addressed as slot 3 from
// the bottom because the buffer may keep pieces on top of the stack. A table is looked up by the
// first capture, or by the whole match if there is none.
void AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    switch (lua_type(L, 3)) {
        case LUA_TNUMBER:
        case LUA_TSTRING: AddText(ms, b, s, e); return;
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            const int n = PushCaptures(ms, s, e);
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            PushOneCapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
        default: break;
    }
    if (!lua_toboolean(L, -1)) {  // nil or false: keep the original text
        lua_pop(L, 1);
        lua_pushlstring(L, s, size_t(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int Gsub(lua_State* L) {
    size_t srcl = 0, lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const int tr = lua_type(L, 3);
    // One more than the length is the most matches there can be: one at each character and an
    // empty one at the end. A limit of zero or less skips the loop and returns the subject
    // unchanged.
    const lua_Integer maxS = luaL_optinteger(L, 4, lua_Integer(srcl) + 1);
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    const bool anchor = lp > 0 && *p == '^';
    if (anchor) {
        p++;
        lp--;
    }
    MatchState ms;
    Begin(&ms, L, src, srcl, p, lp);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    lua_Integer n = 0;
    while (n < maxS) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(&ms, src, p);
        if (e) {
            n++;
            AddValue(&ms, &b, src, e);
        }
        // After an empty match, or none, one character is copied and the search moves on.
        // Replacing "" by "-" in "abc" thus gives "-a-b-c-" and a count of 4, ending when src
        // reaches the end.
        if (e && e > src) {
            src = e;
        } else if (src < ms.srcEnd) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    // Whatever the limit or the anchor left unvisited is copied as it stands.
    luaL_addlstring(&b, src, size_t(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

}  // namespace

// Expects the table that receives the functions on top of the stack and leaves it there. Fields
// with these four names are replaced; others are untouched.
void Install(lua_State* L) {
    const luaL_Reg functions[] = {{"find", &Find}, {"match", &MatchFunction}, {"gmatch", &Gmatch}, {"gsub", &Gsub}};
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(L, function.func);
        lua_setfield(L, -2, function.name);
    }
}

}  // namespace LuaPatterns
