// The "Sharkss" keys read into the flock and its sharks: shipped values, defaults for missing
// keys, truncations, the random re-draws, and the bone keys of clones.
#include "CreaturesTestSupport.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "SharkTestSupport.h"

namespace pelagor::test {
namespace {

class SharkTuningTest : public SharkSceneTest {
protected:
    // The skeleton goes into the scene before FindBones is handed that scene. Clone -1 gives names
    // without a suffix, clone 0 names ending in "_0". The last argument of SetupBodyModifiers is
    // the shark's index in m_owned, 0 for the first.
    SharkBoid* AddShark(int clone = -1) {
        const std::string suffix = clone < 0 ? "" : "_" + std::to_string(clone);
        Object* dummy = AddSkeleton("Shark01", suffix);
        m_owned.push_back(std::make_unique<SharkBoid>(&m_flock, dummy, nullptr, nullptr, "Shark01"));
        SharkBoid* shark = m_owned.back().get();
        shark->FindBones(&m_tuning, m_scene.get(), clone);
        shark->SetupBodyModifiers(&m_tuning, m_scene.get(), int(m_owned.size()) - 1);
        m_flock.m_sharks.push_back(shark);
        return shark;
    }
    void Set(const std::string& key, float value) { *m_tuning.GetValueAddress(key) = value; }

    // Declared before m_owned and so destroyed after it: the sharks are built with this flock's
    // address, while its own list holds plain pointers that own nothing.
    SharkFlock m_flock;
    std::vector<std::unique_ptr<SharkBoid>> m_owned;
};

TEST_F(SharkTuningTest, TheShippedValuesReachTheFlockAndItsSharks) {
    // Loaded before the shark is added, because FindBones and SetupBodyModifiers take the tuning
    // too. Without the file the speed below would be the default 30, not 50.
    ASSERT_TRUE(m_tuning.LoadControlFile());
    SharkBoid* s = AddShark();
    m_flock.ReadTuning(&m_tuning, 0);
    EXPECT_EQ(D3DXVECTOR3(700, 700, 210), m_flock.m_areaDimension);
    EXPECT_EQ(D3DXVECTOR3(80, 50, -110), m_flock.m_areaPosition);
    EXPECT_EQ(-180, m_flock.m_initialHeight);
    // Expected value first. The fields are copied into the table, so it has to be built after
    // ReadTuning; a failure prints the row's index, counted from 0, so 7 is m_speed.
    const std::pair<float, float> fields[] = {
        {0.15f, s->m_centerOfMassFactor},  {0, s->m_collisionFactor},          {0.6f, s->m_areaDimensionsFactor},
        {80, s->m_flockDirectionCheckRadius}, {0, s->m_zMovementFactor},      {110, s->m_obstacleCheckDistance},
        {0.4f, s->m_obstacleCorrectionFactor}, {50, s->m_speed},              {65, s->m_maxSpeed},
        {40, s->m_minSpeed},               {1.5f, s->m_speedFactorMax},        {0.3f, s->m_speedFactorMin},
        {15, s->m_planeNoiseStrength.z},   {0.005f, s->m_planeNoiseScale},     {0.8f, s->m_animationSpeed},
        {0.08f, s->m_attenuation},         {1.3f, s->m_accelerationAnimationSpeedFactor}, {1, s->m_animationSpeedFactor},
        {50, s->m_catchDistance},          {5, s->m_attackJawMaxAngle},        {7, s->m_closedTimeMax},
        {3, s->m_jawMaxAngle},             {-0.0f, s->m_headNoiseSpeedFactor}, {68, float(s->m_levelHeight)},
    };
    for (size_t i = 0; i < std::size(fields); ++i) EXPECT_FLOAT_EQ(fields[i].first, fields[i].second) << i;
    EXPECT_EQ(10, s->m_directionHistoryLength);
    // Scale and closed timer are drawn at random, so only their ranges can be checked.
    EXPECT_GE(s->m_scale, 1.4f);
    EXPECT_LE(s->m_scale, 1.7f);
    EXPECT_GE(s->m_closedTimer, 4);
    EXPECT_LE(s->m_closedTimer, 7);
    // Body05's tuned radii, times the shark's scale.
    EXPECT_FLOAT_EQ(14 * s->m_scale, s->m_obstacleBones[0].obstacleRadius);
    EXPECT_FLOAT_EQ(35 * s->m_scale, s->m_obstacleBones[0].areaRadius);
    // 100 degrees, about 1.745 in the radians the modifier returns.
    EXPECT_NEAR(100 * 3.1415927f / 180, s->m_pBodyModifier->GetMaxAngle(), 1e-6f);
}

TEST_F(SharkTuningTest, MissingKeysAreCreatedWithTheirDefaults) {
    SharkBoid* s = AddShark();
    m_flock.ReadTuning(&m_tuning, 0);
    const std::pair<const char*, float> keys[] = {
        {"Sharkss.Speeds.NormalSpeed", 30},
        {"Sharkss.Boids.SetToAll.CollisionFactor", 2},
        {"Sharkss.Parameters.CloneParameters.InitialHeight", -150},
        {"Sharkss.Parameters.CloneParameters.LevelHeight", 50},
        {"Sharkss.Area.Dimension.x", 0},
        {"Sharkss.Parts.Head02.Frequency.z", 0},
        {"Sharkss.Parts.HeadNoiseSpeedFactor", 0.3f},
        {"Sharkss.Debug.ForceZeroPosition", 0},
        {"Sharkss.BoneObstacles.Bone_UTale03", 10},
        {"Sharkss.BoneArea.Bone_Head02", 35},
        {"Sharkss.Parameters.Anim.BendAnimationMaxAngle", 30},
    };
    for (const auto& [key, value] : keys) {
        // Stops at a missing key before the pointer to its value is read.
        ASSERT_TRUE(m_tuning.Exists(key)) << key;
        EXPECT_FLOAT_EQ(value, *m_tuning.GetValuePtr(key)) << key;
    }
    EXPECT_EQ(30, s->m_speed);
    EXPECT_EQ(30, s->m_directionHistoryLength);
}

TEST_F(SharkTuningTest, CountsAndLevelHeightsAreTruncated) {
    SharkBoid* s = AddShark();
    // The fraction is dropped and the result kept between 1 and 1000000000: 0.7 becomes 0 and is
    // raised to 1, 10.9 becomes 10, and 1e30, too large for an int, ends at the upper limit.
    const std::pair<float, int> points[] = {{0.7f, 1}, {-5, 1}, {10.9f, 10}, {1e30f, 1000000000}};
    for (const auto& [value, expected] : points) {
        Set("Sharkss.Parameters.NumPrevDirectionPoints", value);
        m_flock.ReadTuning(&m_tuning, 0);
        EXPECT_EQ(expected, s->m_directionHistoryLength) << value;
    }
    Set("Sharkss.Parameters.CloneParameters.LevelHeight", 68.9f);
    m_flock.ReadTuning(&m_tuning, 0);
    // The flock keeps the fraction; only the shark's whole-number copy loses it.
    EXPECT_FLOAT_EQ(68.9f, m_flock.m_levelHeight);
    EXPECT_EQ(68, s->m_levelHeight);
}

TEST_F(SharkTuningTest, EveryReadRedrawsScaleAndSpeedPhaseAndResetsTheSpeed) {
    SharkBoid* s = AddShark();
    Set("Sharkss.Parameters.ScaleMin", 1.7f);  // above the maximum: still between the two
    Set("Sharkss.Parameters.ScaleMax", 1.4f);
    m_flock.ReadTuning(&m_tuning, 0);
    const float scale = s->m_scale;
    const std::pair<float, float> phase(s->m_accelerationTimer, s->m_decelerationTimer);
    // Values no read would produce here, so the checks below can tell a reset from a field left
    // alone.
    s->m_speed = 12;
    s->m_animationSpeedFactor = 0.5f;
    m_flock.ReadTuning(&m_tuning, 0);
    EXPECT_NE(scale, s->m_scale);
    EXPECT_NE(phase, std::make_pair(s->m_accelerationTimer, s->m_decelerationTimer));
    EXPECT_EQ(30, s->m_speed);
    EXPECT_EQ(1, s->m_animationSpeedFactor);
    // Elapsed time equal to the change time means no easing is left running, so the factor rests
    // at 1.
    EXPECT_EQ(s->m_animationSpeedFactorChangeTime, s->m_animationSpeedFactorElapsed);
    for (float x : {scale, s->m_scale}) {
        EXPECT_GE(x, 1.4f);
        EXPECT_LE(x, 1.7f);
    }
    // One phase at a time.
    EXPECT_TRUE((s->m_accelerationTimer > 0) != (s->m_decelerationTimer > 0));
}

// Clone bone names end in the clone's suffix; their keys are the prototype's.
TEST_F(SharkTuningTest, ACloneReadsThePrototypesBoneKeys) {
    AddShark(-1);
    SharkBoid* clone = AddShark(0);
    Set("Sharkss.BoneObstacles.Bone_Body05", 14);
    Set("Sharkss.BoneArea.Bone_Body05", 40);
    m_flock.ReadTuning(&m_tuning, 0);
    EXPECT_EQ("Shark01Bone_Body05_0", clone->m_obstacleBones[0].bone->GetName());
    EXPECT_FLOAT_EQ(14 * clone->m_scale, clone->m_obstacleBones[0].obstacleRadius);
    EXPECT_FLOAT_EQ(40 * clone->m_scale, clone->m_obstacleBones[0].areaRadius);
    // A read creates the keys it misses, so a lookup under the clone's full bone name would have
    // left this key behind.
    EXPECT_FALSE(m_tuning.Exists("Sharkss.BoneObstacles.Bone_Body05_0"));
}

}  // namespace
}  // namespace pelagor::test
