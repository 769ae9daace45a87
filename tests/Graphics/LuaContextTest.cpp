/*
 * Drives a CLuaContext with short scripts and checks which functions its state reaches, how the
 * natives treat their arguments, and what a reset keeps or drops. Run returns the script's error
 * text, empty on success, and effects are read back from the print buffer, the set of unknown
 * variables and the log. The print buffer grows from one Run to the next, so a test either clears
 * it between scripts or expects the joined text. LuaRequireTest adds a storage with modules in a
 * folder and in resources, for the tests of require.
 */
#include <filesystem>
#include <fstream>

#include "LuaTestContext.h"
#include "common/LuaBoundsForTest.h"
#include "Utils/DiskStorage.h"
#include "Utils/MainStorage.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

// What an effect's block can reach, through its globals, the strings' metatable and the registry
// (which a native could hand out): the five libraries as sealed and the effect natives, no module
// beside them (the whole os library stays registered when the library is opened).
TEST_F(LuaContextTest, ASealedEffectStateReachesItsLibrariesAndNativesOnly) {
    for (int reset = 0; reset < 2; ++reset) {
        SCOPED_TRACE(reset);
        // The state is fetched anew in each round, because the second round examines the one that
        // Reset leaves behind.
        const std::set<std::string> reached = LuaReachableFunctions(m_context.GetState());
        const std::set<std::string> expected = LuaFunctionNames({
            ": PrintToLog __variable_index assert collectgarbage error gcinfo getfenv getmetatable ipairs load "
            "loadstring next pairs pcall print rawequal rawget rawset require select setfenv setmetatable tonumber "
            "tostring type unpack xpcall",
            "Variable.<meta>: __index",
            "ipairs: <up>",
            "coroutine: create isyieldable resume running status wrap yield",
            "math: abs acos asin atan atan2 ceil cos cosh deg exp floor fmod frexp ldexp log log10 max min modf pow rad "
            "random randomseed sin sinh sqrt tan tanh",
            "os: clock date time",
            "os.date: <up>",
            "string: byte char dump find format gmatch gsub len lower match rep reverse sub upper",
            "string.format: <up>",
            "table: concat foreach foreachi getn insert maxn move remove sort",
        });
        // The sets must be equal both ways: a function too many fails as surely as a missing one,
        // so a newly bound native has to be added to the list above.
        EXPECT_EQ(reached, expected) << LuaNamesDifference(reached, expected);
        m_context.Reset();
    }
}

TEST_F(LuaContextTest, PrintAppendsTextsWithoutSeparators) {
    EXPECT_EQ(Run("print('a', 1, 'b') print(2.5)"), "");
    EXPECT_EQ(m_context.GetPrintBuffer(), "a1b2.5");
}

TEST_F(LuaContextTest, NativesRejectArgumentsThatAreNotText) {
    // Nil, a table, a boolean and a function are refused; numbers are not, as they count as text.
    for (const char* call : {"print('x', nil)", "print({})", "PrintToLog(true)", "require(print)"}) {
        SCOPED_TRACE(call);
        m_context.ClearPrintBuffer();
        const std::string error = Run(call);
        EXPECT_NE(error.find("incorrect argument"), std::string::npos) << error;
    }
    // Arguments before the bad one were already handled.
    m_context.ClearPrintBuffer();
    // Arguments are taken from left to right up to the first bad one, so 'y' is never printed.
    Run("print('x', nil, 'y')");
    EXPECT_EQ(m_context.GetPrintBuffer(), "x");
    EXPECT_EQ(NewLog().find("Stack size error"), std::string::npos);
}

TEST_F(LuaContextTest, PrintToLogShowsMetaEffectNameAndBlock) {
    m_context.SetCurrentMetaEffectName("Diffuse.xml");
    m_context.SetCurrentBlock(2);
    // Two arguments give two log lines, each with its own prefix, rather than one joined line as
    // print would give.
    EXPECT_EQ(Run("PrintToLog('hello', 3)"), "");
    EXPECT_NE(NewLog().find("Diffuse.xml(2) - hello \n"), std::string::npos) << NewLog();
    EXPECT_NE(NewLog().find("Diffuse.xml(2) - 3 \n"), std::string::npos) << NewLog();
}

TEST_F(LuaContextTest, VariableReadsTheSourceAndRecordsUnknownNames) {
    // The natives read a DWORD as signed, so 0xFFFFFFFF must print as -1 and not as 4294967295.
    const DWORD specularPow = 8, minusOne = 0xFFFFFFFFu;
    // A null pointer marks a name that is known but has no value: it reads 0 like an absent name,
    // yet it is not recorded as unknown.
    const MetaVariableTable source = {{"SpecularPow", &specularPow}, {"Negative", &minusOne}, {"Unbound", nullptr}};
    m_context.SetVariableSource(&source);
    EXPECT_EQ(Run("print(Variable.SpecularPow, ' ', Variable.Negative, ' ', Variable.Unbound, ' ',"
                  " Variable.Missing, ' ', tostring(Variable[true]))"),
              "");
    EXPECT_EQ(m_context.GetPrintBuffer(), "8 -1 0 0 true");
    EXPECT_EQ(m_context.GetUnknownVariables(), std::set<std::string>{"Missing"});
    // The index function is a global too: called without a key it gives nil.
    m_context.ClearPrintBuffer();
    // The results go through tostring because print itself refuses nil.
    EXPECT_EQ(Run("print(tostring(__variable_index()), tostring(__variable_index(Variable, nil)))"), "");
    EXPECT_EQ(m_context.GetPrintBuffer(), "nilnil");
    EXPECT_EQ(NewLog().find("Stack size error"), std::string::npos);
}

TEST_F(LuaContextTest, ResetGivesAFreshStateWithTheBindingsAgain) {
    EXPECT_EQ(Run("leftover = 1"), "");
    m_context.Reset();
    EXPECT_EQ(Run("print(tostring(leftover), type(Variable), type(PrintToLog), type(require))"), "");
    EXPECT_EQ(m_context.GetPrintBuffer(), "niltablefunctionfunction");
    // Without this the next expectation would find "niltablefunctionfunction" in front of its own
    // text.
    m_context.ClearPrintBuffer();
    // The five libraries and nothing else.
    EXPECT_EQ(Run("print(type(table.concat), type(math.floor), type(string.format), type(os.time),"
                  " tostring(io), tostring(package))"),
              "");
    EXPECT_EQ(m_context.GetPrintBuffer(), "functionfunctionfunctionfunctionnilnil");
}

TEST_F(LuaContextTest, EveryContextKeepsItsOwnModuleState) {
    CLuaContext other;
    // Both contexts bind the same C function, so only the state it is called on can decide whose
    // buffer receives the text.
    other.RegisterFunction(LuaPrint, "print");
    EXPECT_EQ(Run("print('mine')"), "");
    ASSERT_EQ(0, luaL_dostring(other.GetState(), "print('theirs')"));
    EXPECT_EQ(m_context.GetPrintBuffer(), "mine");
    EXPECT_EQ(other.GetPrintBuffer(), "theirs");
    // A state no context opened has no module state to work on: the native refuses.
    lua_State* bare = luaL_newstate();
    lua_register(bare, "print", LuaPrint);
    // A nonzero result means the native raised an ordinary Lua error, which the protected call
    // caught.
    EXPECT_NE(0, luaL_dostring(bare, "print('x')"));
    lua_close(bare);
}

TEST_F(LuaContextTest, NoVariableTableWithoutAName) {
    CLuaContext plain;
    lua_getglobal(plain.GetState(), "Variable");
    EXPECT_TRUE(lua_isnil(plain.GetState(), -1));
}

// Pushes two values but declares one result. Called as Leaky(), top is 0 and the stack ends at 2
// where 0 + 1 is expected, which is the mismatch CheckLuaStack has to report.
int LeakyNative(lua_State* L) {
    const int top = lua_gettop(L);
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    return CheckLuaStack(L, top, 1, "LeakyNative");
}

TEST_F(LuaContextTest, StackCheckNamesAFunctionThatLeavesTheStackWrong) {
    m_context.RegisterFunction(LeakyNative, "Leaky");
    // The mismatch is only logged: the script itself still ends without an error. The log shows
    // the name handed to CheckLuaStack, not the global "Leaky" that the script used.
    EXPECT_EQ(Run("Leaky()"), "");
    EXPECT_NE(NewLog().find("Error: Stack size error at function \"LeakyNative\".\n"), std::string::npos);
}


// Modules in a folder in front of the program's resources, as in the main storage.
class LuaRequireTest : public LuaContextTest {
protected:
    void SetUp() override {
        LuaContextTest::SetUp();
        // This resource shares its name, apart from case, with the folder's file below. It sets
        // count to 100 and defines no BumpVS, so a test can tell at once which of the two was
        // loaded.
        platform::testing::AddResource("#10", "BUMPVS.LUA", "count = 100");
        platform::testing::AddResource("#10", "PhotoshopMathFP.lua", "function PhotoshopBlend(m) return 'blend' .. m end");
        platform::testing::AddResource("#10", "a.b.lua", "hits = (hits or '') .. 'dot'");
        // Read as a regular expression, "a.b" would match this name too, and hits would then gain
        // an 'x'.
        platform::testing::AddResource("#10", "axb.lua", "hits = (hits or '') .. 'x'");
        platform::testing::AddResource("#10", "Broken.lua", "error('bad module')");
        // Every level of f passes through string.gsub and its callback, so the recursion uses up
        // the C stack and not just Lua's own.
        platform::testing::AddResource(
            "#10", "Deep.lua", "local function f(s) return (string.gsub(s, '.', function() return f(s) end)) end f('x')");
        std::filesystem::create_directories(Home() + "/drive_c/Modules");
        // The temporary stream is closed at the end of the statement, so the module is complete on
        // disk before any script asks for it.
        std::ofstream(Home() + "/drive_c/Modules/bumpvs.lua") << "count = (count or 0) + 1 function BumpVS(i) return 'vs' .. i end";
        m_folder.SetRoot("C:\\Modules");
        m_storage.AddStorage(&m_folder, true);
        m_context.SetStorage(&m_storage);
    }

    Storage::CMainStorage m_storage;
    Storage::CDiskStorage m_folder;
};

TEST_F(LuaRequireTest, ModuleFromTheStorageRunsOncePerRun) {
    // The second require does nothing, so count stays 1; running the module again would make it 2.
    EXPECT_EQ(Run("require('BumpVS') require('BumpVS') print(count, BumpVS(2))"), "");
    EXPECT_EQ(m_context.GetPrintBuffer(), "1vs2");  // the folder's file hides the resource of that name
    // Only the record of loaded modules is dropped, not the state. The global count survives, so
    // the next require raises it from 1 to 2.
    m_context.ClearLoadedModules();
    EXPECT_EQ(Run("require('BumpVS') print(count)"), "");
    // The buffer was not cleared: "1vs2" from the first run is followed by the new "2".
    EXPECT_EQ(m_context.GetPrintBuffer(), "1vs22");
}

TEST_F(LuaRequireTest, FileNameGivenInFullIsFoundThroughTheSecondPattern) {
    EXPECT_EQ(Run("require('PhotoshopMathFP.lua') print(PhotoshopBlend(1))"), "");
    EXPECT_EQ(m_context.GetPrintBuffer(), "blend1");
}

TEST_F(LuaRequireTest, NameIsMatchedLiterallyNotAsARegularExpression) {
    // Of these names only 'a.b' exists. As expressions, '[' and '(' would be malformed and '.*'
    // would match any module; taken literally they are just not found, which raises no error and
    // logs nothing.
    EXPECT_EQ(Run("require('a.b', 'a?b', '[', '(', '.*', string.rep('a', 255)) print(hits)"), "");
    EXPECT_EQ(m_context.GetPrintBuffer(), "dot");
    EXPECT_EQ(NewLog(), "");
}

// A name longer than any file name is refused before the storage is searched: the search would
// take time and memory by the name's length.
TEST_F(LuaRequireTest, ANameLongerThanAFileNameIsRefusedBeforeTheSearch) {
    // MAX_PATH - 1 is the longest name still searched for. It is merely not found, while one byte
    // more is refused with an error.
    EXPECT_EQ(Run("require(string.rep('L', " + std::to_string(MAX_PATH - 1) + "))"), "");
    for (const size_t length : {size_t(MAX_PATH), size_t(24) << 20}) {
        SCOPED_TRACE(length);
        const std::string error = Run("require('BumpVS', string.rep('m', " + std::to_string(length) + "))");
        EXPECT_NE(error.find("module name of " + std::to_string(length) + " bytes is longer than a file name can be"),
                  std::string::npos)
            << error;
    }
    EXPECT_EQ(NewLog(), "");
}

TEST_F(LuaRequireTest, BrokenModuleIsLoggedAndTheCallerGoesOn) {
    // One require call goes on to its next name after a module fails, so BumpVS is defined by the
    // time print needs it.
    EXPECT_EQ(Run("require('Broken', 'BumpVS') print(BumpVS(1))"), "");
    EXPECT_EQ(m_context.GetPrintBuffer(), "vs1");
    EXPECT_NE(NewLog().find("Error LoadLuaLibraries in file 'Broken.lua' = 1 \n"), std::string::npos) << NewLog();
    EXPECT_EQ(NewLog().find("Stack size error"), std::string::npos);
}

// A module that passes a bound of the block that required it is logged with that bound's name, as
// the block is.
TEST_F(LuaRequireTest, AModuleThatPassesABoundIsLoggedWithTheBoundsName) {
    LuaBoundsForTest bounds(LuaBudget::kInstructions);
    lua_State* L = m_context.GetState();
    ASSERT_EQ(luaL_loadstring(L, "require('Deep')"), 0);
    // Unlike the plain error in Broken.lua, a passed bound is not absorbed by require: it ends the
    // requiring block as well, so the call must fail.
    EXPECT_NE(LuaLimits::ProtectedCall(L, 0, 0), 0);
    const std::string kStack = "the script's calls nest too deep for the C stack";
    // The message is compared before the pop, as its text belongs to the Lua string on the stack.
    EXPECT_EQ(lua_tostring(L, -1), kStack);
    lua_pop(L, 1);
    EXPECT_NE(NewLog().find("Error LoadLuaLibraries in file 'Deep.lua' = 1 \nError message: " + kStack + "\n"),
              std::string::npos)
        << NewLog();
    // Running out of C stack must be reported as such and not be mistaken for a failed allocation.
    EXPECT_EQ(NewLog().find("not enough memory"), std::string::npos) << NewLog();
}

}  // namespace
}  // namespace pelagor::test
