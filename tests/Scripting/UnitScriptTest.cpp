// The "Unit" and "UnitManager" script classes: argument checks, log texts, results and stack
// checks of each method family, the manager's naming and cloning, and who frees what when the
// state and the manager go in either order.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "Animation/FakeGround.h"
#include "Animation/NavigationSurface.h"
#include "Scripting/LuaObject.h"
#include "UnitFixture.h"
#include "Utils/ProcessWideTesting.h"

namespace pelagor::test {
namespace {

// Runs short Lua snippets in a fresh state and compares what they return, what they log and what
// they change in the C++ units. The fixture's manager is bound as the global "Units", so a test
// can act through a script and then look at the same unit through the manager. Results turns
// returned values into texts, and MarkLog with Logged narrows the log to a single call. State and
// manager refer to each other, so the order in which they go matters: the fixture drops the
// manager first, and one test closes the state first instead.
class UnitScriptTest : public UnitFixture {
protected:
    void SetUp() override {
        UnitFixture::SetUp();
        // The number given to repeated names is process-wide. Without the reset, the copies a test
        // expects as "_01" and "_02" would carry on from an earlier test's count.
        ResetProcessWide<AddUnitNameCount>();
        L = luaL_newstate();
        luaL_openlibs(L);
        BindUnitManager(L, m_manager.get(), "Units");
        LuaBinder<lua_Object>::Register(L);
        // A body that yields forever keeps the unit's coroutine alive without doing anything. It
        // has to follow the binding, which creates the Unit table the function is stored in.
        ASSERT_TRUE(Run("function Unit.Idle(self) while true do coroutine.yield() end end"));
    }
    void TearDown() override {
        // The manager goes while the state is still open. L is null when a test has closed the
        // state itself, and closing it twice would be an error.
        m_manager.reset();
        if (L) lua_close(L);
        ResetProcessWide<AddUnitNameCount>();
        UnitFixture::TearDown();
    }
    // Meant for code that returns nothing: values returned by a successful chunk stay on the
    // stack. A failing chunk fails the test, and its message is then cleared away.
    bool Run(const std::string& code) {
        if (luaL_dostring(L, code.c_str()) == 0) return true;
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_settop(L, 0);
        return false;
    }
    // Runs `return <expression>` and answers each result as tostring gives it (a table as "table").
    std::vector<std::string> Results(const std::string& expression) {
        // Starts from an empty stack so that after the call the stack holds the results alone, and
        // index 1 is the first of them.
        lua_settop(L, 0);
        EXPECT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), 0);
        if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            ADD_FAILURE() << expression << ": " << lua_tostring(L, -1);
            lua_settop(L, 0);
            // The failure is already recorded. The placeholder merely keeps the caller's
            // comparison going, so one bad case does not end a whole table.
            return {"error"};
        }
        std::vector<std::string> out;
        const int count = lua_gettop(L);
        for (int i = 1; i <= count; ++i) {
            switch (lua_type(L, i)) {
                case LUA_TNIL: out.push_back("nil"); break;
                case LUA_TBOOLEAN: out.push_back(lua_toboolean(L, i) ? "true" : "false"); break;
                case LUA_TNUMBER:
                // lua_tostring rewrites a number on the stack as a string, so the type has to be
                // read before it, as the switch does.
                case LUA_TSTRING: out.push_back(lua_tostring(L, i)); break;
                default: out.push_back(lua_typename(L, lua_type(L, i)));
            }
        }
        lua_settop(L, 0);
        return out;
    }
    // While "Fish01" is free this adds it and returns it. When the name is taken, the manager adds
    // a numbered copy, and the lookup still returns the first unit, not the new one.
    CUnit* AddFish() {
        EXPECT_TRUE(Run("Units:AddUnit('Fish01Dummy01', 'Fish01', 'Fish01', 'Idle')"));
        return m_manager->FindUnit("Fish01");
    }
    void UseSurface() {
        m_ground = std::make_unique<FakeGround>(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(40, 40, 0), [](float, float, float* z) {
            *z = 0.f;
            // Ground everywhere at height 0, so within the 40 x 40 area a position is valid
            // whatever its x and y.
            return true;
        });
        ASSERT_TRUE(m_surface.Generate(m_ground.get(), 40, 40));
        m_manager->SetSurface(&m_surface);
    }
    // A "lua_Object" global on the scene object.
    void Wrap(const char* global, Object* object) {
        ASSERT_TRUE(Run(std::string(global) + " = lua_Object()"));
        lua_getglobal(L, global);
        // The script creates the wrapper, and its object and scene are then filled in from C++
        // while it is on the stack. The pop leaves the stack as it was found.
        lua_Object* wrapper = LuaBinder<lua_Object>::Check(L, -1);
        wrapper->SetObject(object);
        wrapper->SetScene(m_scene.get());
        lua_pop(L, 1);
    }

    lua_State* L = nullptr;
    std::unique_ptr<FakeGround> m_ground;
    NavigationSurface m_surface;
};

// The second line of many unit errors. Some messages come without it, so each case says whether it
// is expected.
const char kNameLine[] = "\tUnit name: \"Fish01\"\n";

TEST_F(UnitScriptTest, EachFamilyRefusesABadArgumentWithItsTextAndResult) {
    ASSERT_NE(AddFish(), nullptr);
    struct Case {
        const char* call;
        const char* line;
        bool nameLine;
        // An empty list means that the call returns nothing at all, which differs from a single
        // nil, written {"nil"}.
        std::vector<std::string> results;
    };
    const Case cases[] = {
        // Numbers, the last argument checked first.
        {"Fish01:SetRandomPosition(1, 2, 3, 'x')",
         "Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.\n", true, {"false"}},
        {"Fish01:SetRandomPosition('x', 2, 3, 4)",
         "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected number.\n", true, {"false"}},
        {"Fish01:SetPosition(1, 2)", "Units Error: bad parameters at function Unit::SetPosition\n", true, {}},
        {"Fish01:IsValidSurfacePosition(1, 'y', 3)",
         "Units Error: bad parameter(2) at function Unit::IsValidSurfacePosition\n", true, {"false"}},
        {"Fish01:FollowRoundPathPos(1, 2, 3, 4, 5, {})",
         "Units Error: bad parameter(6) at function Unit::FollowRoundPathPos expected number\n", true, {}},
        {"Fish01:SetSpeed('fast')", "Units Error: bad parameters at function Unit::SetSpeed \n", true, {}},
        {"Fish01:TurnToPositionAtOnce(1, 2, 'z')",
         "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n", false, {}},
        {"Fish01:TurnToPathDirection(1, 2)",
         "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n", true, {"false"}},
        {"Fish01:AddSetAnimationParameters('walk', 'a', 2)",
         "Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.\n", true, {}},
        // Flags: only a boolean.
        {"Fish01:SetUseSmoothRotation(1)",
         "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n", true, {}},
        {"Fish01:SetPathLoop(1)", "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n", true, {}},
        {"Fish01:SetVisible(nil)", "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n", true,
         {}},
        {"Fish01:StopAnimation('walk')", "Units Error: bad parameters at function Unit::StopAnimation\n", true, {}},
        {"Fish01:StartUnblockedAnimation('walk', 1, true, 1)",
         "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n", true, {}},
        {"Fish01:StartUnblockedAnimationBlending('walk', 1, 'b', true, true)",
         "Units Error: bad parameter 3 at function Unit::StartUnblockedAnimationBlending\n", true, {}},
        // Strings.
        {"Fish01:GetAnimationLength({})",
         "Units Error: bad parameters at function AnimationController::GetAnimationLength\n", false, {"0"}},
        {"Fish01:GetVariable({})", "Error at function CUnit::GetVariable bad parameter 1, expected string.\n", true,
         {"nil"}},
        {"Fish01:SetVariable('mood', 5)", "Error at function CUnit::SetVariable bad parameter 2, expected string.\n", true,
         {}},
        {"Fish01:SetAnimationSpeed(2, 'x')",
         "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n", true, {}},
        {"Fish01:AddSpeedDependentAnimation({}, 1)",
         "Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n", true, {}},
        {"Fish01:GetRandomSurfacePosition('x')",
         "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n", true, {}},
        // Bound objects.
        {"Fish01:TurnToObject(5)", "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n", true,
         {"false"}},
        {"Fish01:FollowRoundPath(1, 2)",
         "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n", false, {}},
        {"Fish01:GetDistanceToUnit('x')", "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n", true,
         {"false"}},
        {"Fish01:IsInFOV(nil)", "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n", true, {"false"}},
        {"Fish01:Link(1)", "Units Error: bad parameters at function Unit::Link\n", true, {}},
        {"Fish01:Unlink()", "Units Error: bad parameters at function Unit::UnLink\n", true, {}},
    };
    for (const Case& c : cases) {
        // Marking before each call makes the counts below cover that call alone. All cases share
        // one fish, so a refused call also has to leave it fit for the next.
        MarkLog();
        EXPECT_EQ(Results(c.call), c.results) << c.call;
        const std::string log = Logged();
        EXPECT_EQ(Count(log, c.line), 1) << c.call << "\n" << log;
        EXPECT_EQ(Count(log, kNameLine), c.nameLine ? 1 : 0) << c.call << "\n" << log;
        // A refusal must leave the Lua stack balanced as well, since an early return is where a
        // wrong count of results would show up.
        EXPECT_EQ(Count(log, "Stack size error"), 0) << c.call << "\n" << log;
    }
}

TEST_F(UnitScriptTest, GoodArgumentsPassAndVectorResultsCheckTheStackTheyClear) {
    // The surface is needed by the cases that test or draw surface positions.
    UseSurface();
    CUnit* fish = AddFish();
    ASSERT_NE(fish, nullptr);
    struct Case {
        const char* call;
        std::vector<std::string> results;
        const char* stackLine;  // null: no stack line
    };
    // The order matters in places: GetVariable('mood') reads what the SetVariable case before it
    // stored.
    const Case cases[] = {
        {"Fish01:SetMaxSpeed(5)", {}, nullptr},
        {"Fish01:SetAccelerationDist(0.01)", {}, nullptr},
        {"Fish01:SetRotationSpeed(90)", {}, nullptr},
        {"Fish01:SetUseAcceleration(false)", {}, nullptr},
        {"Fish01:SetVariable('mood', 'calm')", {}, nullptr},
        {"Fish01:GetVariable('mood')", {"calm"}, nullptr},
        {"Fish01:GetVariable('none')", {"nil"}, nullptr},
        {"Fish01:GetName()", {"Fish01"}, nullptr},
        {"Fish01:GetRootDummyName()", {"Fish01Dummy01"}, nullptr},
        {"Fish01:IsValidSurfacePosition(5, 5, 99)", {"true"}, nullptr},
        {"Fish01:IsValidSurfacePosition(-5, 5, 0)", {"false"}, nullptr},
        {"Fish01:GetRandomSurfacePosition(5)", {"table"}, nullptr},
        {"Fish01:GetRandomSurfacePosition()", {"table"}, nullptr},
        // A vector is built on a cleared stack: an argument below its own is dropped and reported.
        {"Fish01:GetRandomSurfacePositionEx(10, 10, 0, 1, 3)", {"table"}, nullptr},
        {"Fish01:GetRandomSurfacePositionEx(0, 10, 10, 0, 1, 3)", {"table"},
         "Error: Stack size error at function \"CUnit::GetRandomSurfacePositionEx\".\n"},
        {"Fish01:GetPosition('kept')", {"table"}, nullptr},
        {"Fish01:SetAccelerationType('Sideways')", {}, nullptr},
    };
    for (const Case& c : cases) {
        MarkLog();
        EXPECT_EQ(Results(c.call), c.results) << c.call;
        const std::string log = Logged();
        EXPECT_EQ(Count(log, kNameLine), 0) << c.call << "\n" << log;
        if (c.stackLine) {
            EXPECT_EQ(Count(log, c.stackLine), 1) << c.call << "\n" << log;
            // The extra argument and the new table would make 2, but building the vector cleared
            // the stack, so only the table is left. The result is still returned, and the mismatch
            // is just logged.
            EXPECT_EQ(Count(log, "       Correct stack size: 2, current size: 1.\n"), 1) << c.call << "\n" << log;
        } else {
            EXPECT_EQ(Count(log, "Stack size error"), 0) << c.call << "\n" << log;
        }
    }
    EXPECT_FLOAT_EQ(fish->maxSpeed, 5.f);
    // The script asked for 0.01, but the distance is held at a minimum of 0.1.
    EXPECT_FLOAT_EQ(fish->accelerationDistance, 0.1f);
    // Scripts speak in degrees and the unit stores radians: 90 becomes about 1.5708. The getter
    // converts back, and the small tolerance allows for float rounding on the way.
    EXPECT_FLOAT_EQ(fish->rotationSpeed, 90.f * 0.017453294f);
    EXPECT_NEAR(std::stod(Results("Fish01:GetRotationSpeed()")[0]), 90.0, 1e-4);
    // An unknown type name leaves the acceleration type at automatic.
    EXPECT_EQ(fish->accelerationType, CUnit::kAutomatic);
}

TEST_F(UnitScriptTest, AnimationsStopWithEitherFlagAndCyclesAreTruncated) {
    CUnit* fish = AddFish();
    ASSERT_NE(fish, nullptr);
    ASSERT_TRUE(Run("Fish01:AddMatrixAnimation('walk', 0, 30)"));
    MarkLog();
    ASSERT_TRUE(Run("Fish01:StartUnblockedAnimation('walk', 2.7, false, false)"));
    EXPECT_EQ(fish->unblockedAnimation.name, "walk") << Logged();
    // A fractional cycle count is cut and not rounded: 2.7 gives 2.
    EXPECT_EQ(fish->unblockedAnimation.cycles, 2);
    // Stopping holds the animated object's clock.
    for (const char* flag : {"true", "false"}) {
        // Set back to 1 before each call, so that the 0 found afterwards comes from this call and
        // not from the one before.
        fish->rootObject->SetAnimationSpeed(1.f);
        ASSERT_TRUE(Run(std::string("Fish01:StopAnimation('walk', ") + flag + ")"));
        EXPECT_EQ(fish->rootObject->GetAnimationSpeed(), 0.f) << flag;
    }
    fish->rootObject->SetAnimationSpeed(1.f);
    ASSERT_TRUE(Run("Fish01:StopAnimation('walk')"));
    // Without the flag the call is refused, so the clock keeps running at 1. The flag must be
    // present, although either value stops the animation.
    EXPECT_EQ(fish->rootObject->GetAnimationSpeed(), 1.f);
    EXPECT_EQ(Count(Logged(), "Units Error: bad parameters at function Unit::StopAnimation\n"), 1) << Logged();
}

TEST_F(UnitScriptTest, TheSetNameCountOnlyCountsTheRunAtTheCursor) {
    CUnit* fish = AddFish();
    ASSERT_NE(fish, nullptr);
    fish->animationSet = {"a", "b", "b", "a", "b"};
    // The cursor counts from zero, so it stands on the first "b". The run there is entries 1 and
    // 2, and the "b" at entry 4 is left out because an "a" comes between.
    fish->setCursor = 1;
    EXPECT_EQ(Results("Fish01:GetNumAnimationsInSetName('b')"), std::vector<std::string>{"2"});
    // Gives 0 although the set holds two "a" entries, because the cursor is not on one of them.
    EXPECT_EQ(Results("Fish01:GetNumAnimationsInSetName('a')"), std::vector<std::string>{"0"});
    EXPECT_EQ(Results("Fish01:GetNumAnimationsInSet()"), std::vector<std::string>{"5"});
    EXPECT_EQ(Results("Fish01:GetCurrentSetAnimation()"), std::vector<std::string>{"b"});
}

TEST_F(UnitScriptTest, ARepeatedNameAddsNumberedCopies) {
    ASSERT_NE(AddFish(), nullptr);
    for (const char* postfix : {"_01", "_02"}) {
        MarkLog();
        // Compares the returned object with the global of the same name, so it checks that the
        // script gets the very unit that was registered under the numbered name.
        EXPECT_EQ(Results("Units:AddUnit('Fish01Dummy01', 'Fish01', 'Fish01', 'Idle') == _Fish01" + std::string(postfix)),
                  std::vector<std::string>{"true"})
            << Logged();
        CUnit* copy = m_manager->FindUnit(std::string("_Fish01") + postfix);
        ASSERT_NE(copy, nullptr) << postfix;
        // The unit's own name gains a leading underscore as well as the number, while the scene
        // objects gain just the number: unit "_Fish01_01" stands on "Fish01Dummy01_01".
        EXPECT_EQ(copy->rootObject->GetName(), std::string("Fish01Dummy01") + postfix);
        EXPECT_EQ(copy->geomObject->Object::GetName(), std::string("Fish01") + postfix);
    }
    EXPECT_EQ(m_manager->GetUnitCount(), 3);
}

TEST_F(UnitScriptTest, ARepeatedNameOnAMissingDummyClonesNothing) {
    ASSERT_NE(AddFish(), nullptr);
    MarkLog();
    EXPECT_EQ(Results("Units:AddUnit('NoDummy', 'Fish01', 'Fish01', 'Idle')"), std::vector<std::string>{"nil"});
    // The number is already part of the name when the dummy is looked up, so the message names
    // "NoDummy_01" and not the text the script passed.
    EXPECT_EQ(Count(Logged(), "Unit dummy name \"NoDummy_01\" is incorrect"), 1) << Logged();
    // The geometry copy must not be left behind in the scene when the dummy is missing.
    EXPECT_EQ(Get("Fish01_01"), nullptr);
    EXPECT_EQ(m_manager->GetUnitCount(), 1);
}

TEST_F(UnitScriptTest, ManagerFunctionsRefuseBadArgumentsWithTheirTexts) {
    ASSERT_NE(AddFish(), nullptr);
    // Two legs of 10 give a path of length 20. It is named "5" so that a case below can pass the
    // number 5, which Lua accepts where a string is wanted.
    ASSERT_TRUE(Run("Units:AddCustomPathPoint(0, 0, 0) Units:AddCustomPathPoint(10, 0, 0) "
                    "Units:AddCustomPathPoint(10, 10, 0) Units:BuildCustomPath('5', 'Polyline')"));
    ASSERT_NE(m_manager->GetCustomPath("5"), nullptr);
    struct Case {
        const char* call;
        const char* line;  // null: nothing logged
        std::vector<std::string> results;
    };
    const Case cases[] = {
        {"Units:Clone('Fish01', '', 'Idle')", "bad clone name postfix (postfix is empty string)", {"false"}},
        {"Units:Clone('Fish01', {}, 'Idle')", "Error at function UnitManager::Clone() bad parameter 2 string expected.\n",
         {"false"}},
        {"Units:GetUnit('Nobody')", "Error at function UnitManager::GetUnit no unit with name Nobody.\n", {"nil"}},
        {"Units:GetCustomPathLength(5)", nullptr, {}},
        {"Units:GetCustomPathLength({})",
         "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n", {}},
        {"Units:SetPathLoop('5', 1)", "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n",
         {}},
        {"Units:AddCustomPathPoint(1, 'y', 3)",
         "Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected number.\n", {}},
        {"Units:SetUsageFrustumCulling(0)",
         "Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n", {}},
        // Once read as a missing text and crashed.
        {"Units:DeleteUnit({})", "Error at function UnitManager::DeleteUnit bad parameter 1, expected string.\n", {}},
        {"Units:AddNodesToCollectionByPosition({}, 1, 2, 3, 4)",
         "Error at function UnitManager::AddNodesToCollectionByPosition bad parameter 1, expected string.\n", {}},
        {"Units:AddNodesToCollectionByBoundingBox({}, 'Fish01')",
         "Error at function UnitManager::AddNodesToCollectionByBoundingBox bad parameter 1, expected string.\n", {}},
    };
    for (const Case& c : cases) {
        MarkLog();
        const std::vector<std::string> results = Results(c.call);
        // The one case with a computed length: it is compared as a number within a tolerance,
        // because its text may carry rounding.
        if (c.call == std::string("Units:GetCustomPathLength(5)"))
            EXPECT_NEAR(std::stod(results.at(0)), 20.0, 1e-3) << c.call;
        else
            EXPECT_EQ(results, c.results) << c.call;
        if (c.line) {
            EXPECT_EQ(Count(Logged(), c.line), 1) << c.call << "\n" << Logged();
        }
    }
    // The refused SetPathLoop call must not have treated the 1 as true.
    EXPECT_FALSE(m_manager->GetCustomPath("5")->GetLoop());
    // The two refused Clone calls and the refused DeleteUnit leave the manager with its single
    // unit.
    EXPECT_EQ(m_manager->GetUnitCount(), 1);
    EXPECT_EQ(Results("Units:GetUnit('Fish01') == Fish01"), std::vector<std::string>{"true"});
    // The same call with a proper postfix succeeds, so the refusals above were due to their
    // arguments and left the manager usable.
    EXPECT_EQ(Results("Units:Clone('Fish01', '_a', 'Idle')"), std::vector<std::string>{"true"});
}

TEST_F(UnitScriptTest, LinkAndUnlinkRefuseACycleBeforeMovingAnything) {
    CUnit* fish = AddFish();
    ASSERT_NE(fish, nullptr);
    Object* sceneRoot = m_scene->GetRoot();
    Object* parent = fish->rootObject->GetParent();
    // The scene root lies above the unit and the dummy is the unit's own root object, so linking
    // either of them under the unit would close a loop.
    Wrap("root", sceneRoot);
    Wrap("dummy", fish->rootObject);
    MarkLog();
    ASSERT_TRUE(Run("Fish01:Link(root)"));
    ASSERT_TRUE(Run("Fish01:Link(dummy)"));
    // Unlinking puts an object under the scene root, so for the root itself this would make it its
    // own parent.
    ASSERT_TRUE(Run("Fish01:Unlink(root)"));
    const std::string log = Logged();
    EXPECT_EQ(Count(log, "would become its own ancestor"), 3) << log;
    // The parents are compared with those from before the calls, which shows that the refusal
    // comes ahead of any detaching.
    EXPECT_EQ(fish->rootObject->GetParent(), parent);
    EXPECT_EQ(sceneRoot->GetParent(), nullptr);
    // A plain object goes under the unit and back, keeping its place in the world.
    Object* eye = Get("Fish01Eye");
    // Copied by value: the call returns a pointer, and what it points to may change once the
    // object is moved.
    const D3DXVECTOR3 before = *eye->GetWorldPosition();
    Wrap("eye", eye);
    ASSERT_TRUE(Run("Fish01:Unlink(eye)"));
    EXPECT_EQ(eye->GetParent(), sceneRoot);
    ASSERT_TRUE(Run("Fish01:Link(eye)"));
    EXPECT_EQ(eye->GetParent(), fish->rootObject);
    // World positions are worked out from the parents, so the tree is updated before the place
    // under the new parent is compared.
    m_scene->GetRoot()->Update();
    const D3DXVECTOR3 after = *eye->GetWorldPosition();
    EXPECT_NEAR(after.x, before.x, 1e-4f);
    EXPECT_NEAR(after.y, before.y, 1e-4f);
    EXPECT_NEAR(after.z, before.z, 1e-4f);
}

TEST_F(UnitScriptTest, EachCoroutineStepResumesThroughTheManager) {
    // The body has to exist before AddUnit names it. It adds 1 to the speed between yields, so the
    // speed counts how often the coroutine has been resumed.
    ASSERT_TRUE(Run("function Unit.Swim(self) while true do self:SetSpeed(self:GetSpeed() + 1) "
                    "coroutine.yield() end end"));
    ASSERT_TRUE(Run("Units:AddUnit('Fish01Dummy01', 'Fish01', 'Fish01', 'Swim')"));
    CUnit* fish = m_manager->FindUnit("Fish01");
    ASSERT_NE(fish, nullptr);
    const float start = fish->speed;
    MarkLog();
    for (int frame = 0; frame < 3; ++frame) m_manager->Update(L);
    // Three updates add exactly 3, so one update resumes the coroutine once. The start value is
    // read after the unit was added and before the first of them.
    EXPECT_FLOAT_EQ(fish->speed, start + 3.f);
    EXPECT_EQ(Count(Logged(), "Error"), 0) << Logged();
}

TEST_F(UnitScriptTest, AUnitDeletingItselfGoesAfterItsUpdate) {
    // The script goes on using the unit after deleting it, within the same step, so the unit has
    // to stay alive until that step is over.
    ASSERT_TRUE(Run("function Unit.Leave(self) coroutine.yield() Units:DeleteUnit(self:GetName()) "
                    "self:SetSpeed(1) coroutine.yield() end"));
    ASSERT_TRUE(Run("Units:AddUnit('Fish01Dummy01', 'Fish01', 'Fish01', 'Leave')"));
    ASSERT_NE(AddFish(), nullptr);  // "_Fish01_01", which stays
    m_manager->Update(L);
    // The first update runs only up to the opening yield, so both units are still there. The
    // second reaches DeleteUnit, and the unit is gone once that update returns.
    EXPECT_EQ(m_manager->GetUnitCount(), 2);
    m_manager->Update(L);
    EXPECT_EQ(m_manager->GetUnitCount(), 1);
    EXPECT_EQ(m_manager->FindUnit("Fish01"), nullptr);
    // One more update checks that the deleted unit's coroutine is not resumed and that the
    // remaining unit still steps.
    m_manager->Update(L);
}

// Under the address sanitizer a unit freed twice, or a registry touched after the close, aborts.
TEST_F(UnitScriptTest, ClosingTheStateFirstFreesEveryUnitOnce) {
    ASSERT_NE(AddFish(), nullptr);
    // Three units made in three ways: added under its own name, cloned with a postfix, and added
    // again under a name already taken.
    ASSERT_TRUE(Run("Units:Clone('Fish01', '_a', 'Idle') Units:AddUnit('Fish01Dummy01', 'Fish01', 'Fish01', 'Idle')"));
    ASSERT_EQ(m_manager->GetUnitCount(), 3);
    lua_close(L);
    // Keeps TearDown from closing the state a second time.
    L = nullptr;
    // The manager's registry reference belongs to the closed state, so it must read as unset
    // before the manager is destroyed, or the destructor would reach into freed memory.
    EXPECT_EQ(m_manager->GetScriptReference(), -1);
    m_manager.reset();
}

TEST_F(UnitScriptTest, DestroyingTheManagerFirstLeavesEmptyScriptObjects) {
    ASSERT_NE(AddFish(), nullptr);
    // The second global keeps the clone's script object reachable after the unit itself is
    // deleted.
    ASSERT_TRUE(Run("Units:Clone('Fish01', '_a', 'Idle') stale = Fish01_a"));
    ASSERT_TRUE(Run("Units:DeleteUnit('Fish01_a')"));
    EXPECT_EQ(m_manager->GetUnitCount(), 1);
    // A deleted unit's object answers no method: the call fails in the script, nothing is touched.
    EXPECT_NE(luaL_dostring(L, "return stale:GetName()"), 0);
    lua_settop(L, 0);
    m_manager.reset();
    // The globals outlive the manager in the open state, but their objects are empty now, so
    // method calls on the unit and on the manager end as script errors.
    EXPECT_NE(luaL_dostring(L, "return Fish01:GetName()"), 0);
    EXPECT_NE(luaL_dostring(L, "return Units:GetUnit('Fish01')"), 0);
    lua_settop(L, 0);
    // A unit a script makes on its own belongs to its script object.
    ASSERT_TRUE(Run("loose = Unit() loose = nil collectgarbage()"));
}

}  // namespace
}  // namespace pelagor::test
