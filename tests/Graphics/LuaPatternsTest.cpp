// The bounded pattern functions answer as the library's own do, on hand-picked and generated
// patterns (errors compared as errors).
#include <gtest/gtest.h>
#include <lua.hpp>

#include <random>
#include <string>
#include <vector>

#include "LuaSandbox/LuaLimits.h"
#include "common/TempFolders.h"

namespace pelagor::test {
namespace {

// Every use of the four functions on one subject, pattern and replacement, one line each.
const char kProbe[] = R"(
local s, p, r = ...
local out = {}
local function add(ok, ...)
  if not ok then out[#out + 1] = 'error' return end
  local t = {}
  for i = 1, select('#', ...) do t[i] = type((select(i, ...))) .. ' ' .. tostring((select(i, ...))) end
  out[#out + 1] = table.concat(t, ',')
end
add(pcall(string.find, s, p))
add(pcall(string.find, s, p, 2))
add(pcall(string.find, s, p, -2))
add(pcall(string.find, s, p, 20))
add(pcall(string.find, s, p, 1, true))
add(pcall(string.match, s, p))
add(pcall(string.match, s, p, 3))
add(pcall(function()
  local t = {}
  for a, b in string.gmatch(s, p) do
    t[#t + 1] = tostring(a) .. ':' .. tostring(b)
    if #t > 40 then break end
  end
  return table.concat(t, ';')
end))
add(pcall(string.gsub, s, p, r))
add(pcall(string.gsub, s, p, r, 1))
add(pcall(string.gsub, s, p, function(a, b) return b and (tostring(b) .. a) or nil end))
add(pcall(string.gsub, s, p, {a = 'A', b = false, ab = 7}))
add(pcall(string.gsub, s, p, 5))
add(pcall(function() return s:find(p) end))
return table.concat(out, '\n')
)";

// Runs kProbe on one state with the subject, pattern and replacement as its three arguments, and
// returns the script's report with one entry per call. Strings are pushed with their sizes, so
// zero bytes inside them reach the pattern functions intact.
std::string Probe(lua_State* L, const std::string& s, const std::string& p, const std::string& r) {
    // An earlier probe that returned early may have left values behind, so each one starts from an
    // empty stack.
    lua_settop(L, 0);
    if (luaL_loadstring(L, kProbe) != 0) return "load failed";
    lua_pushlstring(L, s.data(), s.size());
    lua_pushlstring(L, p.data(), p.size());
    lua_pushlstring(L, r.data(), r.size());
    if (LuaLimits::ProtectedCall(L, 3, 1) != 0) return std::string("failed: ") + lua_tostring(L, -1);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    // The text is copied by its size, as it may hold zero bytes, and before the stack is cleared,
    // since Lua may free the string once nothing refers to it.
    std::string out(text, size);
    lua_settop(L, 0);
    return out;
}

// Keeps two states side by side: one with the standard libraries untouched as the reference, one
// made and sealed through LuaLimits. The same probe runs on both and the reports must be equal, so
// no test has to spell out the expected matches.
class LuaPatternsTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        m_library = luaL_newstate();
        luaL_openlibs(m_library);
        m_bounded = LuaLimits::NewState();
        luaL_openlibs(m_bounded);
        // Sealing works on libraries that are already open, so it has to follow luaL_openlibs.
        LuaLimits::SealLibraries(m_bounded);
    }
    void TearDown() override {
        lua_close(m_library);
        lua_close(m_bounded);
        PelagorTest::TearDown();
    }
    void ExpectSame(const std::string& s, const std::string& p, const std::string& r) {
        SCOPED_TRACE("subject '" + s + "', pattern '" + p + "', replacement '" + r + "'");
        EXPECT_EQ(Probe(m_bounded, s, p, r), Probe(m_library, s, p, r));
    }
    lua_State* m_library = nullptr;
    lua_State* m_bounded = nullptr;
};

// Covers captures, anchors, sets, frontiers, balanced pairs, empty matches and malformed patterns.
// For example, "(%w+)%s*=%s*(%w+)" with "%2=%1" turns "x = 1, y = 22" into "1=x, 22=y" in both
// states.
TEST_F(LuaPatternsTest, ChosenPatternsMatchAsTheLibrarysOwn) {
    // Strings with their lengths: a subject may hold zero bytes.
    const struct {
        std::string s;
        std::string p;
        std::string r;
    } cases[] = {
        {"hello world from Lua", "%w+", "<%0>"},
        {"x = 1, y = 22", "(%w+)%s*=%s*(%w+)", "%2=%1"},
        {"THE (quick) fox", "%f[%a]%a+", "%%"},
        {"f(a(b)c) d(e)", "%b()", "[%0]"},
        {"abcabc", "()b()", "%1-%2"},
        {"aaa", "a-", "-"},
        {"aaa", "a-$", "x"},
        {"  trim  ", "^%s*(.-)%s*$", "%1"},
        {"a.b.c", ".", "%"},
        {"a.b.c", "%.", "/"},
        {"[x]", "[]]", "y"},
        {"a-b-c", "[%-b]", "+"},
        {"abc", "[^%a]", "?"},
        {"key=val", "(%w+)=(%w+)", "%3"},
        {"aXbX", "(X)%1", "y"},
        {"abab", "(ab)%1", "!"},
        {"", "", "e"},
        {"abc", "", "-"},
        {"abc", "^", "^"},
        {"abc", "^a", "A"},
        {std::string("a\0b", 3), "%z", "0"},
        {std::string("\0\0x\0", 4), "%z+", "<%0>"},
        {std::string("a\0b", 3), "[%z]", "0"},
        {"12ab", "%x+", "h"},
        {"a b\tc!", "%g+", "<%0>"},
        {"GG x", "%G", "-"},
        {"a+b", "+", "p"},
        {"x", "%", "e"},
        {"x", "[a", "e"},
        {"x", "(()", "e"},
        {"x", "%b", "e"},
        {"x", "%f", "e"},
        {"x", "x)", "e"},
        {"x", "%1", "e"},
    };
    for (const auto& c : cases) ExpectSame(c.s, c.p, c.r);
}

TEST_F(LuaPatternsTest, GeneratedPatternsMatchAsTheLibrarysOwn) {
    // Tokens are joined without regard to syntax, so many patterns are malformed on purpose.
    // Joining can also change a meaning: "%" followed by "a" becomes the class "%a".
    const std::vector<std::string> tokens = {"a", "b", ".", "%a", "%d", "%s", "%W", "[ab]", "[^a]", "[a-c]", "%%",
                                             "(", ")", "()", "*", "+", "-", "?", "^", "$", "%1", "%b()", "%f[%w]",
                                             "[%a_]", "]", "%"};
    // Subjects include brackets, percent signs and dots, so that escaped and balanced tokens such
    // as "%%" and "%b()" have something to match.
    const std::string letters = "ab(%)[]. x1_";
    // Some replacements name captures the pattern may not have, and "x%" ends in a lone percent
    // sign, so handling of odd replacements is compared too.
    const std::vector<std::string> replacements = {"%0", "%1", "<%2>", "%%", "x%", "", "r"};
    // The fixed seed, with plain remainders in place of library distributions, gives the same
    // cases on every run, so a failure can be repeated.
    std::mt19937 random(20261216);
    for (int i = 0; i < 1500; ++i) {
        std::string s, p;
        // A subject has 0 to 10 characters, the empty one included; a pattern below has 1 to 6
        // tokens.
        for (int n = int(random() % 11); n > 0; --n) s += letters[random() % letters.size()];
        for (int n = 1 + int(random() % 6); n > 0; --n) p += tokens[random() % tokens.size()];
        ExpectSame(s, p, replacements[random() % replacements.size()]);
        // Stops at the first difference, whose trace already names the subject, pattern and
        // replacement, instead of flooding the output.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace pelagor::test
