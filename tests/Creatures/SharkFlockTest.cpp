// The flock end to end on the generated shark pack: units and clones made by the unit manager,
// and the three sharks swimming for a minute with the shipped tuning.
#include <algorithm>
#include <cmath>
#include <vector>

#include "CreaturesTestSupport.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Scene/GeomObject.h"
#include "SharkTestSupport.h"
#include "platform/CRT.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

class SharkFlockTest : public SharkSceneTest {
protected:
    void SetUp() override {
        SharkSceneTest::SetUp();
        if (HasFatalFailure()) return;
        if (!FindResourceA(nullptr, "PELAGOR_SHARK.SSS", RT_RCDATA)) FAIL() << "the build embedded no shark pack";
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

// What a shark's body did over a run: how its upper tail lobe beat and how its body lay along its
// path.
struct BodyWatch {
    int samples = 0, signChanges = 0, followed = 0, sharpTurns = 0, straightInTurns = 0, stillWindows = 0;
    float lastLobe = 0, lowestLobe = 0, highestLobe = 0;
    float windowLow = 0, windowHigh = 0;  // the lobe's swing in the current 5 s
    std::vector<float> curvatures;

    void Sample(const SharkBoid& s, int step) {
        const float lobe = UpperLobeTurn(s);
        if (samples > 0 && lobe * lastLobe < 0) ++signChanges;
        lastLobe = lobe;
        lowestLobe = std::min(lowestLobe, lobe), highestLobe = std::max(highestLobe, lobe);
        if (step % 500 == 0) windowLow = windowHigh = lobe;
        windowLow = std::min(windowLow, lobe), windowHigh = std::max(windowHigh, lobe);
        if (step % 500 == 490 && windowHigh - windowLow <= 0.01f) ++stillWindows;
        // The tip of the upper lobe in the shark's own frame: on a sharp turn the body curves with
        // the path, so the tail swings well off the axis.
        const D3DXVECTOR3 tip = TailTipInShark(s);
        const float curvature = s.m_pBodyModifier->GetPathCurvature();
        curvatures.push_back(curvature);
        if (curvature > 0.3f) {
            ++sharpTurns;
            if (std::fabs(tip.x) <= 10) ++straightInTurns;
        }
        if (s.m_pBodyModifier->GetBendFactor() > 0.3f) ++followed;
        ++samples;
    }
};

// 60 s at 100 Hz, a frame every fourth step: the sharks keep their levels and speeds, head back
// into the area when they leave it, and every bone stays finite. Once their bodies lie along their
// paths (2 s) their tails beat from side to side and their bodies bend where their paths curve.
TEST_F(SharkFlockTest, TheThreeGeneratedSharksCruiseForAMinute) {
    pelagor_srand(1);  // the same swim whatever ran before in the process
    for (const char* name : {"Shark01", "Shark02", "Shark03"}) m_flock.CreateShark(m_scene.get(), 0, name);
    m_flock.SetupShark(&m_tuning, m_scene.get());
    m_flock.ReadTuning(&m_tuning, 0);
    ASSERT_EQ(3u, m_flock.m_sharks.size());
    for (const SharkBoid* s : m_flock.m_sharks)
        for (const SharkBoid::TailBone& tail : s->m_tailBones) ASSERT_NE(nullptr, tail.bone);
    const float levels[] = {-180, -112, -44};
    int outside[3] = {0, 0, 0};
    BodyWatch bodies[3];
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
            if (step >= 200 && step % 10 == 0) bodies[i].Sample(s, step);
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
    for (BodyWatch& body : bodies) {
        // A beat about every 1.2 s, each way well past the rest pose, and no 5 s without one.
        EXPECT_GE(body.signChanges, 40);
        EXPECT_EQ(body.stillWindows, 0);
        EXPECT_LT(body.lowestLobe, -0.015f);
        EXPECT_GT(body.highestLobe, 0.015f);
        // The body follows its path: mostly a gentle curve and a bend factor well above 0, with
        // some sharp turns on the way.
        std::nth_element(body.curvatures.begin(), body.curvatures.begin() + body.samples / 2, body.curvatures.end());
        EXPECT_LT(body.curvatures[size_t(body.samples / 2)], 0.2f);
        EXPECT_GT(body.followed, body.samples / 2);
        EXPECT_GT(body.sharpTurns, 0);
        EXPECT_EQ(body.straightInTurns, 0) << "a straight body in " << body.straightInTurns << " of " << body.sharpTurns
                                           << " sharp turns";
    }
}

}  // namespace
}  // namespace pelagor::test
