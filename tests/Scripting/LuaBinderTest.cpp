// The class-binding template and the argument conventions, through two small bound classes: a
// base and a class derived from it, each registered under its own name.
#include <lua.hpp>

#include <gtest/gtest.h>

#include <string>

#include "Scripting/LuaArguments.h"
#include "Scripting/LuaBinder.h"
#include "Utils/Log.h"
#include "common/TempFolders.h"

namespace pelagor::test {
namespace {

// Runs short Lua chunks against two bound C++ classes and compares values, error texts and the log
// with what the binder and the argument readers should give. Each test starts with a new state in
// which both classes are registered; Run executes a chunk and Eval brings an expression back as
// text. This counter goes up in the BoundFish constructor and down in its destructor, sharks
// included. TearDown closes the state first and then expects zero, so an object left over or
// deleted twice fails the test.
int g_bindingLive = 0;

int CountIn(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Its bound methods take the Lua state and return how many results they leave on the stack. They
// find only the arguments there, as the receiver has already been taken off.
class BoundFish {
public:
    static const char className[];
    static const LuaMethodEntry<BoundFish> methods[];

    BoundFish() { ++g_bindingLive; }
    // Virtual, so that a shark deleted through a BoundFish pointer is destroyed whole.
    virtual ~BoundFish() { --g_bindingLive; }

    int GetName(lua_State* L) {
        lua_pushstring(L, name.c_str());
        return 1;
    }
    // Configure(name, speed, hungry), read from the top; after a good call the stack must be empty.
    int Configure(lua_State* L) {
        // The last argument is on top, so the reads run from third to first. A refusal returns at
        // once: later reads do not happen, but fields already read keep their new values. A bad
        // speed, for example, leaves hungry changed and name untouched.
        if (!LuaPopBoolean(L, &hungry)) {
            LogMessage(GetMainLog(), "Fish Error: bad parameter (3) at function BoundFish::Configure expected boolean\n");
            return 0;
        }
        if (!LuaPopNumber(L, &speed)) {
            LogMessage(GetMainLog(), "Fish Error: bad parameter (2) at function BoundFish::Configure expected number\n");
            return 0;
        }
        if (!LuaPopString(L, -1, &name)) {
            LogMessage(GetMainLog(), "Fish Error: bad parameter (1) at function BoundFish::Configure expected string\n");
            return 0;
        }
        // Only reports what is left over; the fields are set by now and the call still succeeds.
        LuaCheckStackSize(L, "BoundFish::Configure", 0);
        return 0;
    }
    int GetPosition(lua_State* L) { return LuaPushVector(L, 1.f, 2.f, 3.f); }

    std::string name = "fish";
    float speed = 0;
    bool hungry = false;
};
const char BoundFish::className[] = "BoundFish";
// The pair of null pointers ends the table, so new methods go before it.
const LuaMethodEntry<BoundFish> BoundFish::methods[] = {{"GetName", &BoundFish::GetName},
                                                        {"Configure", &BoundFish::Configure},
                                                        {"GetPosition", &BoundFish::GetPosition},
                                                        {nullptr, nullptr}};

class BoundShark : public BoundFish {
public:
    // Hides the base's name and table, so that the binder registers this class under its own.
    static const char className[];
    static const LuaMethodEntry<BoundShark> methods[];
    BoundShark() { name = "shark"; }
    int Bite(lua_State* L) {
        lua_pushboolean(L, 1);
        return 1;
    }
};
const char BoundShark::className[] = "BoundShark";
// Inherited methods have to be listed again to be callable on a shark. The inherited GetName
// converts because a pointer to a base member fits a derived class; Configure is not listed, so it
// is not in the shark's table.
const LuaMethodEntry<BoundShark> BoundShark::methods[] = {
    {"GetName", &BoundShark::GetName}, {"Bite", &BoundShark::Bite}, {nullptr, nullptr}};

class LuaBinderTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        // The main log is shared between tests, so NewLog cuts off what was there before this one.
        m_logStart = GetMainLog()->GetText().size();
        L = NewState();
    }
    void TearDown() override {
        // Closing the state finalizes the objects it still holds, so it must come before the
        // count. L is null when a test has closed it already.
        if (L) lua_close(L);
        EXPECT_EQ(g_bindingLive, 0);
        PelagorTest::TearDown();
    }
    // The caller owns the state and must close it. The full set of libraries is opened because one
    // test needs io and debug.
    static lua_State* NewState() {
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        LuaBinder<BoundFish>::Register(state);
        LuaBinder<BoundShark>::Register(state);
        return state;
    }
    // Runs a chunk; its error text, or "" when it ran.
    std::string Run(const std::string& code, lua_State* state = nullptr) {
        lua_State* s = state ? state : L;
        // On failure the message is on top of the stack; it is copied before the pop, as Lua may
        // free the string afterwards.
        if (luaL_dostring(s, code.c_str()) == 0) return "";
        std::string error = lua_tostring(s, -1);
        lua_pop(s, 1);
        return error;
    }
    // The value travels through the global "result" as text, so numbers are compared as strings,
    // such as "5".
    std::string Eval(const std::string& expression) {
        EXPECT_EQ(Run("result = tostring(" + expression + ")"), "");
        lua_getglobal(L, "result");
        // lua_tostring gives null for nil, from which a std::string must not be built.
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }

    lua_State* L = nullptr;
    size_t m_logStart = 0;
};

TEST_F(LuaBinderTest, RegisterLeavesTheStackAndProtectsTheMetatable) {
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(Run("fish = BoundFish()"), "");
    EXPECT_EQ(Eval("getmetatable(fish) == BoundFish"), "true");
    EXPECT_NE(Run("setmetatable(fish, {})"), "");
    // Assignments never reach the methods table.
    ASSERT_EQ(Run("fish.Swim = 1"), "");
    // rawget bypasses metamethods, so it sees only what is stored in the table itself.
    EXPECT_EQ(Eval("rawget(BoundFish, 'Swim')"), "nil");
}

TEST_F(LuaBinderTest, InstanceFieldsArePrivateAndMethodsHideThem) {
    // Assigning to a.GetName raises no error, yet reading it back still finds the method, because
    // methods are looked up before instance fields.
    ASSERT_EQ(Run("a = BoundFish() b = BoundFish() a.speed = 5 a.GetName = 7"), "");
    EXPECT_EQ(Eval("a.speed"), "5");
    EXPECT_EQ(Eval("b.speed"), "nil");
    EXPECT_EQ(Eval("type(a.GetName)"), "function");
    EXPECT_EQ(Eval("a:GetName()"), "fish");
}

TEST_F(LuaBinderTest, ConstructorsAndTextForm) {
    // The colon form passes the class table as an argument and the last form passes 42; neither
    // affects the object, which keeps its default name.
    ASSERT_EQ(Run("a = BoundFish() b = BoundFish:new() c = BoundFish.new(42)"), "");
    EXPECT_EQ(g_bindingLive, 3);
    for (const char* name : {"a", "b", "c"}) {
        const std::string text = Eval(name);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("BoundFish (", 0), 0u) << text;
        EXPECT_EQ(text.back(), ')') << text;
    }
    EXPECT_EQ(Eval("c:GetName()"), "fish");
    // Collected objects are deleted.
    ASSERT_EQ(Run("a, b, c = nil, nil, nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(g_bindingLive, 0);
}

TEST_F(LuaBinderTest, ReceiverIsCheckedAndClassNamesDoNotInherit) {
    ASSERT_EQ(Run("fish = BoundFish() shark = BoundShark()"), "");
    EXPECT_NE(Run("fish.GetName()").find("BoundFish expected"), std::string::npos);
    // The check goes by the exact bound class: a shark is refused here although BoundShark derives
    // from BoundFish in C++.
    EXPECT_NE(Run("BoundFish.GetName(shark)").find("BoundFish expected"), std::string::npos);
    EXPECT_NE(Run("BoundShark.Bite(fish)").find("BoundShark expected"), std::string::npos);
    EXPECT_EQ(Eval("shark:GetName()"), "shark");
    EXPECT_EQ(Eval("shark:Bite()"), "true");
}

// A class's metatable moved onto another userdata (which only a state with the debug library
// allows) does not make that userdata an object of the class: its methods refuse it, and its
// collection through that metatable deletes nothing.
TEST_F(LuaBinderTest, AMetatableOnAnotherUserdataDoesNotMakeItAnObjectOfTheClass) {
    // The file's own metatable is saved before the swap, since it has to be put back before
    // collection. After this chunk the fish carries the shark's metatable and the file the fish's.
    ASSERT_EQ(Run("fish = BoundFish() shark = BoundShark() file = io.tmpfile() "
                  "fishMeta, fileMeta = debug.getmetatable(fish), debug.getmetatable(file) "
                  "debug.setmetatable(fish, debug.getmetatable(shark)) debug.setmetatable(file, fishMeta)"),
              "");
    // A call through the class table reaches the method and fails its receiver check, while a
    // colon call fails earlier, because lookup on the userdata finds no method.
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"shark.Bite(fish)", "BoundShark expected"},
        {"fish:Bite()", "attempt to call method 'Bite'"},
        {"BoundFish.GetName(file)", "BoundFish expected"},
        {"file:GetName()", "attempt to call method 'GetName'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_NE(Run(c.call).find(c.error), std::string::npos);
    }
    // Writing to a mismatched userdata is silently dropped: no error, nothing to read back, and
    // nothing appears on the real shark.
    ASSERT_EQ(Run("fish.speed = 1 file.speed = 2"), "");
    EXPECT_EQ(Eval("fish.speed"), "nil");
    EXPECT_EQ(Eval("shark.speed"), "nil");
    // Collected through the shark's metatable, the fish is not deleted as a shark: it is left to
    // whoever knows it (here the test).
    lua_getglobal(L, "fish");
    // Check would refuse this userdata, so the object pointer is read straight from its first
    // slot. It must be fetched now, while the userdata still exists.
    auto* fish = static_cast<BoundFish*>(static_cast<void**>(lua_touserdata(L, -1))[0]);
    lua_pop(L, 1);
    // With its own metatable back, the file is closed by the io library's finalizer.
    ASSERT_EQ(Run("debug.setmetatable(file, fileMeta) fish, shark, file = nil, nil, nil "
                  "collectgarbage() collectgarbage()"),
              "");
    // The shark is gone and the fish remains, so the test deletes it to bring the count to zero
    // for TearDown.
    EXPECT_EQ(g_bindingLive, 1);
    delete fish;
    EXPECT_EQ(g_bindingLive, 0);
}

TEST_F(LuaBinderTest, ArgumentsAreReadFromTheTopWithTheirConversions) {
    ASSERT_EQ(Run("fish = BoundFish() fish:Configure(12, '2.5', true)"), "");
    lua_getglobal(L, "fish");
    // The pointer stays good after the pop because the global "fish" keeps the userdata alive.
    BoundFish* fish = LuaBinder<BoundFish>::Check(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(fish->name, "12");
    EXPECT_EQ(fish->speed, 2.5f);
    EXPECT_TRUE(fish->hungry);
    // This covers the stack size message too, so the three reads must have emptied the stack.
    EXPECT_EQ(NewLog().find("Error"), std::string::npos) << NewLog();

    // A boolean given as nil or 1 is a bad parameter; the message names the last argument first.
    for (const char* flag : {"nil", "1"}) {
        fish->name = "kept";
        // The empty result shows that a bad parameter is logged and not raised as a Lua error.
        ASSERT_EQ(Run(std::string("fish:Configure('x', 3, ") + flag + ")"), "");
        EXPECT_EQ(fish->name, "kept") << flag;
    }
    EXPECT_EQ(CountIn(NewLog(), "bad parameter (3) at function BoundFish::Configure expected boolean"), 2);
}

TEST_F(LuaBinderTest, AnExtraArgumentStaysAndIsReported) {
    // The three reads take false, 4 and 'reef' from the top, which leaves 'extra' behind as the
    // one value reported.
    ASSERT_EQ(Run("fish = BoundFish() fish:Configure('extra', 'reef', 4, false)"), "");
    const std::string log = NewLog();
    EXPECT_NE(log.find("Error: Stack size error at function \"BoundFish::Configure\".\n"), std::string::npos) << log;
    EXPECT_NE(log.find("       Correct stack size: 0, current size: 1.\n"), std::string::npos) << log;
    lua_getglobal(L, "fish");
    EXPECT_EQ(LuaBinder<BoundFish>::Check(L, -1)->name, "reef");
    lua_pop(L, 1);
}

TEST_F(LuaBinderTest, VectorsAreBuiltOnAClearedStack) {
    // The two nines must not end up in the vector: 1 + 2 * 10 + 3 * 100 is 321.
    ASSERT_EQ(Run("fish = BoundFish() v = fish:GetPosition(9, 9)"), "");
    EXPECT_EQ(Eval("v[1] + v[2] * 10 + v[3] * 100"), "321");
    EXPECT_EQ(Eval("getmetatable(v)"), "nil");
    // The global Vector is looked up at the time of the call: absent, the result is a plain table;
    // present, it becomes the metatable.
    ASSERT_EQ(Run("Vector = {} w = fish:GetPosition()"), "");
    EXPECT_EQ(Eval("getmetatable(w) == Vector"), "true");
}

TEST_F(LuaBinderTest, TwoStatesKeepTheirOwnMethods) {
    lua_State* other = NewState();
    ASSERT_EQ(Run("fish = BoundFish()", other), "");
    ASSERT_EQ(Run("fish = BoundFish()"), "");
    lua_close(L);
    // Keeps TearDown from closing the same state again.
    L = nullptr;
    ASSERT_EQ(Run("name = fish:GetName()", other), "");
    lua_getglobal(other, "name");
    EXPECT_STREQ(lua_tostring(other, -1), "fish");
    // Closed here because TearDown knows only L, and this state's fish must be deleted before the
    // count.
    lua_close(other);
}

TEST_F(LuaBinderTest, PopReadersRefuseAndLeaveTheStack) {
    struct Case {
        const char* push;
        bool string, number, boolean;
    };
    // Lua converts between numbers and numeric strings, so 12 and '2.5' pass both of those
    // readers, but nothing converts to a boolean.
    const Case cases[] = {
        {"return 12", true, true, false},     {"return '2.5'", true, true, false},
        {"return 'reef'", true, false, false}, {"return nil", false, false, false},
        {"return true", false, false, true},   {"return {}", false, false, false},
    };
    for (const Case& c : cases) {
        const bool accepted[3] = {c.string, c.number, c.boolean};
        for (int reader = 0; reader < 3; ++reader) {
            // Drops the value a refusing reader left, so that each reader starts with exactly one
            // value, the one returned by the chunk.
            lua_settop(L, 0);
            ASSERT_EQ(luaL_dostring(L, c.push), 0);
            std::string text;
            float number = 0;
            bool flag = false;
            const bool read = reader == 0   ? LuaPopString(L, -1, &text)
                              : reader == 1 ? LuaPopNumber(L, &number)
                                            : LuaPopBoolean(L, &flag);
            EXPECT_EQ(read, accepted[reader]) << c.push << " reader " << reader;
            EXPECT_EQ(lua_gettop(L), read ? 0 : 1) << c.push << " reader " << reader;
        }
    }
    lua_settop(L, 0);
    // An empty stack refuses without touching anything.
    std::string text;
    float number;
    bool flag;
    EXPECT_FALSE(LuaPopString(L, -1, &text));
    EXPECT_FALSE(LuaPopNumber(L, &number));
    EXPECT_FALSE(LuaPopBoolean(L, &flag));
}

TEST_F(LuaBinderTest, GlobalReadersPopOnlyWhatTheyRead) {
    ASSERT_EQ(Run("depth = '40' calm = true"), "");
    double number = 0;
    bool flag = false;
    std::string text;
    // The global itself stays a string, so it can be read as the number 40 here and as the text
    // "40" next.
    EXPECT_TRUE(LuaGetGlobalNumber(L, "depth", &number));
    EXPECT_EQ(number, 40.0);
    EXPECT_TRUE(LuaGetGlobalString(L, "depth", &text));
    EXPECT_EQ(text, "40");
    EXPECT_TRUE(LuaGetGlobalBoolean(L, "calm", &flag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(lua_gettop(L), 0);
    // After a failed read the caller has to pop the value. Here the string "40" and then a nil for
    // the missing name stay behind.
    EXPECT_FALSE(LuaGetGlobalBoolean(L, "depth", &flag));
    EXPECT_FALSE(LuaGetGlobalNumber(L, "missing", &number));
    EXPECT_EQ(lua_gettop(L), 2);  // each failed value stays on top
}

}  // namespace
}  // namespace pelagor::test
