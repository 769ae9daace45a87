// End to end in pictures: the scripts in tests/Scripting/scripts build a "FilletRect" path and a
// school of five fish, each following the path from its own coroutine; drawn from straight below
// through the debug overlay (x to the right, y up) at 0, 1, 2 and 3 s against golden pictures in
// tests/Scripting/golden (PELAGOR_UPDATE_GOLDEN=1 writes missing ones). The custom paths are the
// overlay's own drawing; each fish is a circle with its heading, in its own colour.
#include <lua.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Engine/DebugInfo.h"
#include "Engine/StateManager.h"
#include "FishPrototype.h"
#include "PixelSceneFixture.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/ProcessWideTesting.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

std::string ReadUnitScript(const std::string& name) {
    std::ifstream file(std::string(SuiteGoldenFolder()) + "/../scripts/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class UnitScriptGoldenTest : public PixelSceneFixture {
protected:
    void SetUp() override {
        PixelSceneFixture::SetUp();
        if (!Ready()) return;
        ScenePackWriter writer;
        writer.AddMaterial("FishSkin");
        AddFishPrototype(writer, "FishSkin");
        Load("Fish.SSS", writer);
        ResetProcessWide<AddUnitNameCount>();
        m_manager = std::make_unique<UnitManager>();
        m_manager->SetScene(m_scene.get());
        GetGlobalTimer()->SetTime(0.0f);
        GetStateManager()->SetDevice(m_device);
        ResetProcessWide<CDebugInfo>();
        L = luaL_newstate();
        luaL_openlibs(L);
        BindUnitManager(L, m_manager.get(), "Units");
    }
    void TearDown() override {
        ResetProcessWide<CDebugInfo>();
        GetStateManager()->SetDevice(nullptr);
        if (L) lua_close(L);
        m_manager.reset();
        ResetProcessWide<AddUnitNameCount>();
        GetGlobalTimer()->SetSpeed(0.01f);
        PixelSceneFixture::TearDown();
    }
    bool RunScript(const std::string& name) {
        const std::string text = ReadUnitScript(name);
        if (text.empty() || luaL_dostring(L, text.c_str()) != 0) {
            ADD_FAILURE() << name << ": " << (text.empty() ? "missing" : lua_tostring(L, -1));
            return false;
        }
        return true;
    }
    // Ten frames of 0.1 s, each one manager update that steps every coroutine.
    void RunOneSecond() {
        for (int frame = 0; frame < 10; ++frame) {
            GetGlobalTimer()->SetSpeed(0.1f);
            AdvanceSeconds(0.1);
            m_manager->Update(L);
        }
    }
    Picture DrawPlan() {
        CDebugInfo* info = GetDebugInfo();
        info->Clear();
        m_manager->DrawCustomPaths();
        const D3DXVECTOR3 up(0, 0, 1);
        const D3DXCOLOR colours[5] = {
            {1.0f, 0.55f, 0.2f, 1}, {0.3f, 0.8f, 1.0f, 1}, {0.4f, 1.0f, 0.4f, 1}, {1.0f, 0.4f, 0.8f, 1}, {1, 1, 0.3f, 1}};
        for (int i = 0; i < m_manager->GetUnitCount(); ++i) {
            const CUnit* unit = m_manager->GetUnitByIndex(i);
            info->AddCircle(1.0f, unit->position, up, colours[i % 5]);
            info->AddArrow(unit->position, unit->position + unit->direction * 1.5f, colours[i % 5]);
        }
        return PlanFromBelow(D3DXVECTOR3(0, 0, 0));
    }

    std::unique_ptr<UnitManager> m_manager;
    lua_State* L = nullptr;
};

TEST_F(UnitScriptGoldenTest, AScriptedSchoolFollowsItsFilletRectangle) {
    if (!Ready()) return;
    const size_t mark = GetMainLog()->GetText().size();
    ASSERT_TRUE(RunScript("fish_unit.lua"));
    ASSERT_TRUE(RunScript("fish_school_driver.lua"));
    ASSERT_EQ(m_manager->GetUnitCount(), 5) << NewLog();
    ASSERT_NE(m_manager->GetCustomPath("Loop"), nullptr);
    // The coroutines run from the first update on.
    m_manager->Update(L);
    for (int second = 0; second <= 3; ++second) {
        if (second > 0) RunOneSecond();
        EXPECT_TRUE(MatchesGoldenIn(SuiteGoldenFolder(), DrawPlan(), "unit_script_school_" + std::to_string(second) + "s"))
            << NewLog();
    }
    // Each fish swims its own pace, and its swim plays at speed / 3.
    for (int i = 0; i < 5; ++i) {
        const CUnit* fish = m_manager->GetUnitByIndex(i);
        EXPECT_FLOAT_EQ(fish->speed, 3.f + float(i)) << fish->name;
        ASSERT_EQ(fish->speedDependentAnimations.size(), 1u) << fish->name;
        EXPECT_NEAR(fish->speedDependentAnimations.front().animation->speed, fish->speed / 3.f, 1e-4f) << fish->name;
    }
    const std::string log = GetMainLog()->GetText().substr(mark);
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
}

}  // namespace
}  // namespace pelagor::test
