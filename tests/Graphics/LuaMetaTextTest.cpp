#include "Graphics/LuaMetaText.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "LuaTestContext.h"
#include "common/LuaBoundsForTest.h"
#include "Utils/MainStorage.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

// Texts whose parse is slow beyond their size: many labels in one block (the parser's label
// lookups are quadratic in them) and a long or-chain (so is its jump list).
std::string ManyLabels(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "::a" + std::to_string(i) + "::;";
    return text;
}

std::string OrChain(int terms) {
    std::string text = "return a";
    for (int i = 0; i < terms; ++i) text += " or a";
    return text;
}

// Generated code: a state machine of 4,000 states in one function, as branches of an if in a loop
// or as labels and gotos. Each defines run, which counts what its input leads to.
constexpr int kMachineStates = 4000;

std::string StateMachine(bool gotos) {
    std::string text;
    char line[160];
    if (gotos) {
        text = "local function run(s) local i, c, n = 1, nil, 0\n";
        for (int k = 1; k <= kMachineStates; ++k) {
            std::snprintf(line, sizeof line,
                          "::s%d:: c = s[i] i = i + 1 if c == %d or c == %d then n = n + 1 goto s%d end\n", k, k % 5,
                          k % 7, std::min(k + 2, kMachineStates + 1));
            text += line;
        }
        return text + "::s" + std::to_string(kMachineStates + 1) + ":: return n end\n";
    }
    text = "local function run() local state, total = 1, 0 while state > 0 do\n";
    for (int k = 1; k <= kMachineStates; ++k) {
        std::snprintf(line, sizeof line, "%s state == %d then state = %d total = total + %d -- s%d\n",
                      k == 1 ? "if" : "elseif", k, k < kMachineStates ? k + 1 : 0, k % 7, k);
        text += line;
    }
    return text + "end end return total end\n";
}

class LuaMetaTextTest : public LuaContextTest {
protected:
    // Splits and runs a source; returns the result.
    std::string RunText(const std::string& source, const MetaVariableTable& variables = {}) {
        m_text.SetContext(&m_context);
        m_text.SetSource(source.data(), source.size());
        m_text.SetText();
        m_unknown = m_text.Update(variables);
        return m_text.GetResult();
    }

    CLuaMetaText m_text;
    std::set<std::string> m_unknown;
};

struct SplitCase {
    const char* source;
    std::vector<std::string> plainParts;
    size_t blocks;
    const char* result;
};

TEST_F(LuaMetaTextTest, SplitsAtBlocksAndReplacesThemByTheirOutput) {
    const SplitCase cases[] = {
        {"a<lua>print('b')</lua>c", {"a", "c"}, 1, "abc"},
        {"<lua>print(1)</lua><lua>print(2)</lua>", {}, 2, "12"},
        {"x<lua>print(1)</lua>y<lua>print(2)</lua>", {"x", "y"}, 2, "x1y2"},
        // Blocks end at the first close tag and do not nest.
        {"<lua>print('<lua>')</lua>z</lua>", {"z</lua>"}, 1, "<lua>z</lua>"},
        {"a<lua>print('b')", {"a<lua>print('b')"}, 0, "a<lua>print('b')"},
        {"", {}, 0, ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(RunText(c.source), c.result);
        EXPECT_EQ(m_text.GetPlainParts(), c.plainParts);
        EXPECT_EQ(m_text.GetBlockCount(), c.blocks);
        EXPECT_EQ(m_text.HasBlocks(), c.blocks > 0);
        EXPECT_TRUE(m_text.IsUpdated());
        EXPECT_EQ(m_text.GetErrorCount(), 0);
    }
}

TEST_F(LuaMetaTextTest, PrintedLineFeedsBecomeCrLf) {
    EXPECT_EQ(RunText("<lua>print('a\\nb\\r\\nc')</lua>\n"), "a\r\nb\r\nc\n");  // plain text is kept
    EXPECT_EQ(MakeCrLf("\n\nx\r\n"), "\r\n\r\nx\r\n");
}

TEST_F(LuaMetaTextTest, EachRunStartsFromAFreshStateAndReportsMissingNames) {
    const DWORD index = 3;
    EXPECT_EQ(RunText("<lua>print(tostring(seen)) seen = 1</lua>"
                      "<lua>print(Variable.DiffuseTexCoordIndex, Variable.Missing, tostring(seen))</lua>",
                      {{"DiffuseTexCoordIndex", &index}}),
              "nil301");
    EXPECT_EQ(m_unknown, std::set<std::string>{"Missing"});
    // Run again with the missing name given no value: it reads 0 and is no longer reported.
    m_unknown = m_text.Update({{"DiffuseTexCoordIndex", &index}, {"Missing", nullptr}});
    EXPECT_EQ(m_text.GetResult(), "nil301");
    EXPECT_TRUE(m_unknown.empty());
}

TEST_F(LuaMetaTextTest, FailingBlockKeepsItsOutputIsLoggedWithItsPositionAndOthersRun) {
    m_context.SetCurrentMetaEffectName("Broken.xml");
    EXPECT_EQ(RunText("<Effect>\n  <lua>print('x')\nerror('boom')</lua>\n<lua>print('y')</lua>"
                      "<lua>print('z' +</lua>"),
              "<Effect>\n  x\ny");
    EXPECT_EQ(m_text.GetErrorCount(), 2);
    const std::string log = NewLog();
    EXPECT_NE(log.find("Error CLuaMetaText::Update in block:\nprint('x')\nerror('boom')\n"
                       "Error message: Broken.xml:3: boom\n"
                       "Block 0 of 'Broken.xml' at line 2, column 3\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Block 2 of 'Broken.xml' at line 4, column 22\n"), std::string::npos) << log;
}

// An effect's block that loops, recurses through the C stack or allocates without end is ended
// with its bound logged, and the blocks after it run.
TEST_F(LuaMetaTextTest, ARunawayBlockEndsWithItsBoundLoggedAndTheNextBlockRuns) {
    const struct {
        const char* block;
        const char* logged;
        LuaBudget budget = LuaBudget::kInstructions;
    } cases[] = {
        {"while true do pcall(function() while true do end end) end", "instructions per call"},
        {"local function f(s) return (string.gsub(s, '.', function() return f(s) end)) end f('x')", "C stack"},
        {"local s = 'x' while true do s = s .. s end", "bound of memory"},
        {"local function nest() coroutine.resume(coroutine.create(nest)) end nest()", "C stack"},
        {"local function r() load(r) return nil end load(r)", "C stack"},
        {"newproxy(true)", "attempt to call global 'newproxy'"},
        // Nothing that ends the process, blocks, runs a command or reaches a file.
        {"os.exit(3)", "attempt to call field 'exit'"},
        {"os.execute('sleep 20')", "attempt to call field 'execute'"},
        {"io.read()", "attempt to index global 'io'"},
        {"dofile('/dev/stdin')", "attempt to call global 'dofile'"},
        {"debug.setmetatable({}, nil)", "attempt to index global 'debug'"},
        // Library work inside one call counts against the bounds.
        {"string.find(string.rep('a', 24), string.rep('a*', 12) .. 'b')", "instructions per call"},
        {"local s = string.rep('x', 2 ^ 22) while true do s:upper() end", "time per call", LuaBudget::kTime},
        {"local s = string.rep('x', 2 ^ 20) while true do s:gsub('x', 'y') end", "LUA: the script ran past"},
        // What the engine would hold for the script is capped: load's pieces are parsed as they
        // come, print's output and a logged line have their caps.
        {"local piece = string.rep(' ', 2 ^ 20) load(function() return piece end)", "LUA: the script ran past",
         LuaBudget::kTime},
        {"local s = string.rep('x', 2 ^ 24) while true do print(s) end", "bound of memory"},
        {"local s = string.rep('y', 2 ^ 22) while true do PrintToLog(s) end", "LUA: the script ran past"},
        // A text's parse counts against the bounds, the parser's label and goto lookups too.
        {"local t = {} for i = 1, 60000 do t[i] = '::a' .. i .. '::' end "
         "loadstring(string.rep('function f() ' .. table.concat(t, ';') .. ' end ', 20))",
         "instructions per call"},
        {"local t = {} for i = 1, 30000 do t[i] = '::a' .. i .. '::' end "
         "loadstring(table.concat(t, ';') .. string.rep(' goto a1', 30000))",
         "instructions per call"},
        // ... each block's in that block: a text of many functions with a label each loads. (The
        // logged block holds its source, so what a case expects is not written whole in it.)
        {"local text = 'local m = {} ' .. string.rep('m[#m + 1] = function(t) local n = 0 for k = 1, #t do "
         "if t[k] < 0 then goto continue end n = n + t[k] ::continue:: end return n end\\n', 9000) .. 'return m' "
         "assert(#text > 2 ^ 20 and load(text)()[9000]({1, -2, 3}) == 4) "
         "error('a text of many ' .. 'functions loads', 0)",
         "a text of many functions loads"},
        // A reader's piece is charged as the parser reaches it, a slice at a time.
        {"local p = 'x = = ' .. string.rep('goto a ', 2 ^ 17) "
         "local f, e = load(function() local q = p p = nil return q end) error(e, 0)",
         "unexpected symbol near '='"},
        {"local p = 'return a' .. string.rep(' or a', 2 ^ 18) load(function() local q = p p = nil return q end)",
         "time per call", LuaBudget::kTime},
        // A chunk keeps to the environment load is given.
        {"local env = {} assert(load('x = 1 return y', 'c', 't', {y = 2})() == 2 and x == nil) "
         "local p = 'w = 4' load(function() local q = p p = nil return q end, 'c', 't', env)() "
         "assert(env.w == 4 and w == nil) error('each chunk keeps ' .. 'to its environment', 0)",
         "each chunk keeps to its environment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        LuaBoundsForTest bounds(c.budget);
        m_logStart = GetMainLog()->GetText().size();
        EXPECT_EQ(RunText(std::string("<lua>print('a') ") + c.block + "</lua><lua>print('b')</lua>"), "ab");
        EXPECT_EQ(m_text.GetErrorCount(), 1);
        EXPECT_NE(NewLog().find(c.logged), std::string::npos) << NewLog().substr(0, 2000);
        EXPECT_EQ(NewLog().find(std::string(LuaLimits::kLoggedLineChars + 1, 'y')), std::string::npos);
        EXPECT_LE(size_t(lua_gc(m_context.GetState(), LUA_GCCOUNT, 0)) << 10, kTestLuaMemory);
    }
}

// An effect's own block and the modules it requires are parsed as load parses: a text whose parse
// passes a bound ends there, the bound logged as when a script's run passes it, and the next block
// runs.
TEST_F(LuaMetaTextTest, ABlockOrModuleWhoseParsePassesABoundEndsThere) {
    const struct {
        const char* module;
        std::string text;
        LuaBudget budget;
        const char* bound;
    } texts[] = {
        {"Labels", ManyLabels(10000), LuaBudget::kInstructions, "instructions per call"},
        {"Chain", OrChain(1 << 15), LuaBudget::kTime, "time per call"},
    };
    for (const auto& t : texts) platform::testing::AddResource("#10", std::string(t.module) + ".LUA", t.text);
    Storage::CMainStorage storage;
    m_context.SetStorage(&storage);
    for (const auto& t : texts) {
        const std::string bound = std::string("the script ran past its bound of ") + t.bound + "\n";
        for (const bool required : {false, true}) {
            SCOPED_TRACE(std::string(t.module) + (required ? " required" : " as the block"));
            LuaBoundsForTest bounds(t.budget);
            m_logStart = GetMainLog()->GetText().size();
            const std::string block = required ? std::string("print('a') require('") + t.module + "')" : t.text;
            EXPECT_EQ(RunText("<lua>" + block + "</lua><lua>print('b')</lua>"), required ? "ab" : "b");
            EXPECT_EQ(m_text.GetErrorCount(), 1);
            const std::string log = NewLog();
            EXPECT_NE(log.find("LUA: " + bound), std::string::npos) << log.substr(0, 2000);
            EXPECT_NE(log.find("Error message: " + bound), std::string::npos) << log.substr(0, 2000);
            if (required) {
                const std::string module = std::string("in file '") + t.module + ".LUA' = 1 \nError message: " + bound;
                EXPECT_NE(log.find(module), std::string::npos) << log.substr(0, 2000);
            }
        }
    }
}

// A text reaches the parser a slice at a time, each charged before the parser sees it: a bound
// ends the parse within a slice of where it was passed, however the text comes (a reader's one big
// piece too), so a text whose parse is slower than its charge (a long or-chain) holds the call
// past the time bound by one slice's parse at most.
TEST_F(LuaMetaTextTest, AParseEndsWithinASliceOfTheBoundItPasses) {
    constexpr uint64_t kBound = 10000;
    // A slice's charge, and the hook's looks until the script has ended.
    constexpr uint64_t kPast = 1024;
    platform::testing::AddResource("#10", "CHAIN.LUA", OrChain(1 << 15));
    Storage::CMainStorage storage;
    m_context.SetStorage(&storage);
    const std::string chain = "local p = 'return a' .. string.rep(' or a', 2 ^ 15) ";
    for (const std::string& block : {chain + "loadstring(p)", chain + "load(function() local q = p p = nil return q end)",
                                     OrChain(1 << 15), std::string("require('Chain')")}) {
        SCOPED_TRACE(block.substr(0, 100));
        LuaBoundsForTest bounds(LuaBudget::kInstructions, kTestLuaMemory, kBound);
        m_logStart = GetMainLog()->GetText().size();
        RunText("<lua>" + block + "</lua>");
        EXPECT_NE(NewLog().find("LUA: the script ran past its bound of instructions per call\n"), std::string::npos);
        const uint64_t charged = LuaLimits::WorkChargedForTests(m_context.GetState());
        EXPECT_GT(charged, kBound);
        EXPECT_LE(charged, kBound + kPast);
    }
}

// Generated code loads within the product's bound of instructions, as the block itself and
// through load: a state machine of 4,000 states in one function, of branches or of labels.
TEST_F(LuaMetaTextTest, GeneratedStateMachinesLoad) {
    LuaBoundsForTest bounds(LuaBudget::kInstructions, kTestLuaMemory, LuaLimits::kInstructions);
    int total = 0;
    for (int k = 1; k <= kMachineStates; ++k) total += k % 7;
    for (const bool gotos : {false, true}) {
        const std::string machine = StateMachine(gotos);
        ASSERT_GT(machine.size(), size_t(250) << 10);
        const std::string expected = gotos ? "1" : std::to_string(total);
        const std::string call = gotos ? "run({1, 2, 3})" : "run()";
        for (const std::string& block :
             {machine + "print(" + call + ")",
              "local run = assert(loadstring([==[" + machine + "return run]==]))() print(" + call + ")"}) {
            SCOPED_TRACE(block.substr(block.size() - 60));
            m_logStart = GetMainLog()->GetText().size();
            EXPECT_EQ(RunText("<lua>" + block + "</lua>"), expected);
            EXPECT_EQ(m_text.GetErrorCount(), 0) << NewLog().substr(0, 2000);
        }
    }
}

// The names a block makes the engine record (unknown variables, required modules) count against
// the block's memory bound.
TEST_F(LuaMetaTextTest, NamesTheEngineRecordsCountAgainstTheMemoryBound) {
    constexpr size_t kMemory = size_t(16) << 20;
    for (const char* block : {"for i = 1, 40000 do local _ = Variable[string.rep('v', 1000) .. i] end",
                              "for i = 1, 40000 do require(string.rep('m', 200) .. i) end"}) {
        SCOPED_TRACE(block);
        LuaBoundsForTest bounds(LuaBudget::kInstructions, kMemory);
        m_logStart = GetMainLog()->GetText().size();
        RunText(std::string("<lua>") + block + "</lua>");
        EXPECT_NE(NewLog().find("LUA: the script ran past its bound of memory"), std::string::npos)
            << NewLog().substr(0, 2000);
        size_t held = 0;
        for (const std::string& name : m_unknown) held += name.size();
        EXPECT_LE(held, kMemory);
    }
}

TEST_F(LuaMetaTextTest, CopySharesTheContextAndKeepsTheRun) {
    RunText("a<lua>print('b')</lua>");
    const CLuaMetaText copy = m_text;
    EXPECT_EQ(copy.GetContext(), &m_context);
    EXPECT_EQ(copy.GetResult(), "ab");
    EXPECT_TRUE(copy.IsUpdated());
    m_text.ClearResult();
    EXPECT_FALSE(m_text.IsUpdated());
    EXPECT_EQ(m_text.GetResult(), "");
}

TEST_F(LuaMetaTextTest, TextWithoutBlocksNeedsNoContext) {
    CLuaMetaText text;
    const std::string source = "plain";
    text.SetSource(source.data(), source.size());
    text.SetText();
    EXPECT_TRUE(text.Update({}).empty());
    EXPECT_EQ(text.GetResult(), "plain");
    EXPECT_EQ(NewLog(), "");
}


TEST_F(LuaMetaTextTest, BlocksLoadModulesFromTheStorageInEveryRun) {
    platform::testing::AddResource("#10", "BUMPVS.LUA",
                                   "function BumpVS(i) return '<VertexShader>' .. i .. '</VertexShader>\\n' end");
    Storage::CMainStorage storage;
    m_context.SetStorage(&storage);
    const DWORD index = 1;
    const std::string source = "<Pass><lua>require('BumpVS') print(BumpVS(Variable.DiffuseTexCoordIndex))"
                               " PrintToLog(Variable.BumpTexCoordIndex)</lua></Pass>";
    m_context.SetCurrentMetaEffectName("Bump.xml");
    for (int run = 0; run < 2; ++run) {  // each run has a fresh state, so the module loads again
        EXPECT_EQ(RunText(source, {{"DiffuseTexCoordIndex", &index}}), "<Pass><VertexShader>1</VertexShader>\r\n</Pass>");
        EXPECT_EQ(m_unknown, std::set<std::string>{"BumpTexCoordIndex"});
    }
    EXPECT_NE(NewLog().find("Bump.xml(0) - 0 \n"), std::string::npos) << NewLog();
}

}  // namespace
}  // namespace pelagor::test
