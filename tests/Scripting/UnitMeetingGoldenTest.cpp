// End to end in pictures: two units meeting under the manager with the movement switch on, drawn
// from straight below through the debug overlay (the plane x to the right, y up) at 0, 1, 2 and 3 s
// against golden pictures in tests/Scripting/golden (PELAGOR_UPDATE_GOLDEN=1 writes missing ones).
// Each unit is a circle of its radius with its heading, in its own colour, yellow while slowed or
// stopped and magenta on a detour; grey lines trail where it has been; the pairs the manager holds
// are cones at the meeting point with lines to both units.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

class UnitMeetingGoldenTest : public PixelSceneFixture {
protected:
    void SetUp() override {
        PixelSceneFixture::SetUp();
        if (!Ready()) return;
        ScenePackWriter writer;
        writer.AddMaterial("FishSkin");
        AddFishPrototype(writer, "FishSkin");
        Load("Fish.SSS", writer);
        m_manager = std::make_unique<UnitManager>();
        m_manager->SetScene(m_scene.get());
        ResetProcessWide<UnitMovementSwitch>();
        SetUnitMovementEnabled(true);
        GetGlobalTimer()->SetTime(0.0f);
        srand(1);  // a side step may pick its side at random
        GetStateManager()->SetDevice(m_device);
        // The overlay keeps the buffers of the device it first drew on: a fresh one for this device.
        ResetProcessWide<CDebugInfo>();
    }
    void TearDown() override {
        ResetProcessWide<CDebugInfo>();
        GetStateManager()->SetDevice(nullptr);
        m_manager.reset();
        ResetProcessWide<UnitMovementSwitch>();
        GetGlobalTimer()->SetSpeed(0.01f);
        PixelSceneFixture::TearDown();
    }
    CUnit* Fish(const D3DXVECTOR3& at, const D3DXVECTOR3& heading, const D3DXVECTOR3& target) {
        CUnit* fish = m_units.empty() ? m_manager->CreateUnit("Fish01Dummy01", "Fish01", "Fish01")
                                      : m_manager->CloneUnit("Fish01", "_" + std::to_string(m_units.size()));
        if (!fish) return nullptr;
        fish->position = at;
        fish->direction = heading;
        fish->speed = 4.0f;
        m_units.push_back({fish, target, {at}});
        return fish;
    }
    // Ten frames of 0.1 s: the manager's update, then each unit's own step towards its target.
    void RunOneSecond() {
        for (int frame = 0; frame < 10; ++frame) {
            GetGlobalTimer()->SetSpeed(0.1f);
            AdvanceSeconds(0.1);
            m_manager->Update(nullptr);
            for (Runner& r : m_units) {
                r.unit->StepMoveTo(r.target);
                r.trail.push_back(r.unit->position);
                m_sawHeld = m_sawHeld || r.unit->held;
                m_sawDetour = m_sawDetour || r.unit->onDetour;
            }
        }
    }
    Picture DrawPlan(const D3DXVECTOR3& centre) {
        CDebugInfo* info = GetDebugInfo();
        info->Clear();
        const D3DXVECTOR3 up(0, 0, 1);
        const D3DXCOLOR colours[2] = {{1.0f, 0.55f, 0.2f, 1}, {0.3f, 0.8f, 1.0f, 1}};
        for (size_t i = 0; i < m_units.size(); ++i) {
            const Runner& r = m_units[i];
            for (size_t k = 1; k < r.trail.size(); ++k) info->AddLine(r.trail[k - 1], r.trail[k], D3DXCOLOR(0.6f, 0.6f, 0.6f, 1));
            const D3DXCOLOR colour = r.unit->onDetour ? D3DXCOLOR(1, 0, 1, 1)
                                     : r.unit->held   ? D3DXCOLOR(1, 1, 0, 1)
                                                      : colours[i % 2];
            info->AddCircle(r.unit->radius, r.unit->position, up, colour);
            info->AddArrow(r.unit->position, r.unit->position + r.unit->direction * 1.5f, colour);
        }
        m_manager->DrawCollisionPairs();
        return PlanFromBelow(centre);
    }
    // The pictures at 0, 1, 2 and 3 s.
    void CheckSeries(const std::string& name, const D3DXVECTOR3& centre) {
        for (int second = 0; second <= 3; ++second) {
            if (second > 0) RunOneSecond();
            EXPECT_TRUE(MatchesGoldenIn(SuiteGoldenFolder(), DrawPlan(centre), name + "_" + std::to_string(second) + "s"))
                << NewLog();
        }
    }

    struct Runner {
        CUnit* unit;
        D3DXVECTOR3 target;
        std::vector<D3DXVECTOR3> trail;
    };
    std::unique_ptr<UnitManager> m_manager;
    std::vector<Runner> m_units;
    bool m_sawHeld = false, m_sawDetour = false;
};

TEST_F(UnitMeetingGoldenTest, CrossingPathsOneSlowsAndBothPass) {
    CUnit* a = Fish({0, 0, 0}, {1, 0, 0}, {20, 0, 0});
    CUnit* b = Fish({10, -10, 0}, {0, 1, 0}, {10, 10, 0});
    ASSERT_TRUE(a && b) << NewLog();
    // Slim enough that the slowed unit passes behind the other without an arc of its own.
    a->radius = b->radius = 0.5f;
    CheckSeries("meeting_crossing", {10, 0, 0});
    EXPECT_TRUE(m_sawHeld);
    EXPECT_FALSE(m_sawDetour);
}

TEST_F(UnitMeetingGoldenTest, HeadOnOneStepsAside) {
    CUnit* a = Fish({0, 0, 0}, {1, 0, 0}, {20, 0, 0});
    CUnit* b = Fish({20, 0, 0}, {-1, 0, 0}, {0, 0, 0});
    ASSERT_TRUE(a && b) << NewLog();
    a->radius = b->radius = 1.0f;
    CheckSeries("meeting_head_on", {10, 0, 0});
    EXPECT_TRUE(m_sawDetour);
}

}  // namespace
}  // namespace pelagor::test
