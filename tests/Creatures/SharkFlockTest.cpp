// The flock end to end on the generated shark pack: units and clones made by the unit manager,
// and the three sharks swimming for a minute with the shipped tuning.
#include <cmath>

#include "CreaturesTestSupport.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Scene/GeomObject.h"
#include "SharkTestSupport.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

class SharkFlockTest : public SharkSceneTest {
protected:
    void SetUp() override {
        SharkSceneTest::SetUp();
        if (HasFatalFailure()) return;
        if (!FindResourceA(nullptr, "PELAGOR_SHARK.SSS", RT_RCDATA)) GTEST_SKIP() << "the shark pack was not built";
        platform::testing::RecordDeviceCalls(false);
        ASSERT_TRUE(m_tuning.LoadControlFile());
        m_scene->LoadScene("Pelagor_Shark.SSS", nullptr);
    }

    SharkFlock m_flock;
};

TEST_F(SharkFlockTest, ClonesAreSuffixedAndFindTheirOwnBones) {
    m_flock.CreateShark(m_scene.get(), 2, "Shark01");
    ASSERT_EQ(3u, m_flock.m_units.size());
    const char* suffixes[] = {"", "_0", "_1"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ("Shark01Dummy01" + std::string(suffixes[i]), m_flock.m_units[i]->root->GetName());
        EXPECT_EQ("Shark01", m_flock.m_units[i]->name);
        ASSERT_NE(nullptr, m_flock.m_units[i]->mesh);
        EXPECT_FALSE(m_flock.m_units[i]->mesh->HasAmbient());
    }
    m_flock.SetupShark(&m_tuning, m_scene.get());
    ASSERT_EQ(3u, m_flock.m_sharks.size());
    EXPECT_EQ(3u, m_flock.m_activeCount);
    for (size_t i = 0; i < 3; ++i) {
        const SharkBoid& s = *m_flock.m_sharks[i];
        EXPECT_EQ(int(i) - 1, s.m_clone);
        EXPECT_EQ(int(i), s.m_level);
        ASSERT_EQ(5u, s.m_bodyBones.size());
        EXPECT_EQ("Shark01Bone_Body01" + std::string(suffixes[i]), s.m_bodyBones[0]->GetName());
        EXPECT_EQ(9u, s.m_obstacleBones.size());
        EXPECT_TRUE(s.m_pLeftEyeModifier);
        EXPECT_FALSE(s.m_sharksuckerPoints.empty());
    }
    EXPECT_EQ(std::string::npos, NewLog().find("left out")) << NewLog();
}

// 60 s at 100 Hz, a frame every fourth step: the sharks keep their levels and speeds, head back
// into the area when they leave it, and every bone stays finite.
TEST_F(SharkFlockTest, TheThreeGeneratedSharksCruiseForAMinute) {
    for (const char* name : {"Shark01", "Shark02", "Shark03"}) m_flock.CreateShark(m_scene.get(), 0, name);
    m_flock.SetupShark(&m_tuning, m_scene.get());
    m_flock.ReadTuning(&m_tuning, 0);
    ASSERT_EQ(3u, m_flock.m_sharks.size());
    const float levels[] = {-180, -112, -44};
    int outside[3] = {0, 0, 0};
    for (int step = 0; step < 6000; ++step) {
        AdvanceSeconds(0.01);
        m_flock.Update(0.01f, step % 4 == 0, 1);
        for (size_t i = 0; i < 3; ++i) {
            const SharkBoid& s = *m_flock.m_sharks[i];
            ASSERT_EQ(levels[i], s.m_position.z);
            ASSERT_GE(s.m_speed, 40);
            ASSERT_LE(s.m_speed, 65);
            const float off = std::max(std::fabs(s.m_position.x - 80), std::fabs(s.m_position.y - 50));
            outside[i] = off >= 350 ? outside[i] + 1 : 0;
            ASSERT_LT(outside[i], 2000) << "shark " << i << " stays out of the area";
            ASSERT_LT(off, 350 + 500);
            if (step % 500 == 0) {
                bool finite = IsFiniteMatrix(s.m_pRoot->GetWorldMatrix());
                s.m_pRoot->ForEachDescendant([&](Object* o) { finite = finite && IsFiniteMatrix(o->GetWorldMatrix()); });
                ASSERT_TRUE(finite) << "shark " << i << " at step " << step;
            }
        }
    }
    for (const SharkBoid* s : m_flock.m_sharks) {
        EXPECT_EQ(kTrajectoryCapacity, s->m_trajectory.size());
        EXPECT_EQ(0, s->m_hiddenTime);
    }
}

}  // namespace
}  // namespace pelagor::test
