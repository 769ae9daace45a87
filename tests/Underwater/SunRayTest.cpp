// The sun rays on the fake clock: the templates, the fade, recycling and placement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Graphics/MaterialEffect.h"
#include "Scene/GeomObject.h"
#include "SunRayScene.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace pelagor::test {
namespace {

class SunRayTest : public SunRaySceneTest {
protected:
    // Values the tuning file would give, set before Init reads them.
    void Tune(const std::string& key, float value) { *m_tuning->GetValue(value, "Caustic." + key) = value; }
    void Change(const std::string& key, float value) {
        *m_tuning->GetValue(value, "Caustic." + key) = value;
        m_tuning->NotifyPath("Caustic." + key);
    }
    void Init() { m_rays->Init(m_scene.get(), m_tuning.get(), "Caustic"); }
    static int Opacity(const OceanSunRay& ray) {
        return static_cast<ProjectionMap*>(ray.GetMaterial()->GetMap(MapProjection))->GetAlphaFactor();
    }
};

TEST_F(SunRayTest, InitTurnsTheTemplateIntoAHiddenCausticShaft) {
    LoadRays();
    Init();
    GeomObject* ray = m_rays->GetTemplate();
    ASSERT_NE(ray, nullptr);
    EXPECT_EQ(ray->Object::GetName(), "bb_Ray01");
    EXPECT_FALSE(ray->IsVisible());
    EXPECT_EQ(ray->GetAmbient(), 0xFFFFFFFFu);
    Material* material = ray->GetMesh(0)->GetMaterial();
    EXPECT_FALSE(material->IsSlotPresent(MapDiffuse));
    EXPECT_TRUE(material->IsSlotPresent(MapProjection));
    EXPECT_EQ(material->GetMap(MapProjection)->GetTextures().size(), 2u);  // the film's frames
    EXPECT_EQ(Map::GetProjectorCamera(), static_cast<IMapCamera*>(m_scene->GetCamera("Camera_caustic_projection01")));
    material->EnsureTechnique();
    ASSERT_TRUE(material->IsReady());
    EXPECT_EQ(material->GetEffectState()->GetName(), "Caustic");
    EXPECT_EQ(NewLog().find("Error"), std::string::npos) << NewLog();  // the effect file reads cleanly
    // The keys exist with their code defaults.
    const std::pair<const char*, float> defaults[] = {
        {"NumSunRays", 20},  {"AppearAreaWidth", 250}, {"AppearMinDistance", 200}, {"AppearMaxDistance", 500},
        {"ShowTimeFrom", 2}, {"ShowTimeTo", 4},        {"FadeTime", 0.5f},         {"MaxOpacity", 1},
        {"NoiseScale.Frequency", 2}, {"NoiseScale.Strength", 0.1f}};
    for (const auto& [key, value] : defaults) EXPECT_EQ(*m_tuning->GetValuePtr(std::string("Caustic.SunRays.") + key), value) << key;
    EXPECT_EQ(m_rays->GetNumSunRays(), 20u);
}

TEST_F(SunRayTest, OpacityEasesInHoldsAndEasesOutThenTheRayIsReused) {
    LoadRays();
    Tune("SunRays.NumSunRays", 1);
    Tune("SunRays.FadeTime", 0.3f);
    Tune("SunRays.ShowTimeFrom", 1.5f);
    Tune("SunRays.ShowTimeTo", 1.5f);
    Tune("SunRays.MaxOpacity", 0.3f);
    Tune("SunRays.NoiseScale.Strength", 0);
    Init();
    Frame(0);
    ASSERT_EQ(m_rays->GetActiveRays().size(), 1u);
    const std::shared_ptr<OceanSunRay> ray = m_rays->GetActiveRays().front();
    EXPECT_EQ(Opacity(*ray), 0);
    // In front of the camera, which looks along +y from the origin.
    const D3DXMATRIX& base = ray->GetBaseMatrix();
    EXPECT_LE(std::fabs(base._41), 125.0f);
    EXPECT_GE(base._42, 200.0f);
    EXPECT_LE(base._42, 500.0f);
    std::vector<int> seen;
    for (int i = 0; i < 15; ++i) {
        Frame(0.1f);
        seen.push_back(Opacity(*ray));
    }
    // 0.1 s into the fade: (1 - cos(pi / 3)) / 2 of 76.
    EXPECT_EQ(seen[0], 19);
    for (int i = 3; i <= 10; ++i) EXPECT_EQ(seen[size_t(i)], 76) << i;  // int(255 x 0.3), 0.4 s .. 1.1 s
    EXPECT_GT(seen[12], 0);
    EXPECT_LT(seen[12], 76);
    // Past 1.5 s it is finished and, the only free ray, taken again at once to fade in anew.
    Frame(0.1f);
    ASSERT_EQ(m_rays->GetActiveRays().size(), 1u);
    EXPECT_EQ(m_rays->GetActiveRays().front(), ray);
    EXPECT_TRUE(m_rays->GetFreeRays().empty());
    EXPECT_LT(Opacity(*ray), 76);
}

TEST_F(SunRayTest, AShowShorterThanTwoFadesNeverReachesFull) {
    LoadRays();
    Tune("SunRays.NumSunRays", 1);
    Tune("SunRays.FadeTime", 0.3f);
    Tune("SunRays.ShowTimeFrom", 0.4f);
    Tune("SunRays.ShowTimeTo", 0.4f);
    Init();
    Frame(0);
    const std::shared_ptr<OceanSunRay> ray = m_rays->GetActiveRays().front();
    int most = 0;
    for (int i = 0; i < 8; ++i) {
        Frame(0.05f);
        if (m_rays->GetActiveRays().front() == ray && !ray->IsFinished()) most = std::max(most, Opacity(*ray));
    }
    // It peaks half-way, at the fades' crossing: (1 - cos(2/3 pi)) / 2 of 255.
    EXPECT_NEAR(most, 191, 2);
}

TEST_F(SunRayTest, ARayOutOfViewForATenthIsReplacedInFrontOfTheCamera) {
    LoadRays();
    Tune("SunRays.NumSunRays", 1);
    Tune("SunRays.ShowTimeFrom", 100);
    Tune("SunRays.ShowTimeTo", 100);
    Init();
    Frame(0);
    Frame(0.05f);
    const std::shared_ptr<OceanSunRay> ray = m_rays->GetActiveRays().front();
    // Turn round: the ray is now behind the camera.
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 3.14159265f);
    Eye()->SetMatrix(Eye()->GetMatrix() * turn);
    Frame(0.05f);
    Frame(0.05f);
    EXPECT_FALSE(ray->IsFinished());  // 0.05 s hidden so far: kept
    Frame(0.06f);
    // Given up and reused at once, now in front of the turned camera (looking along -y).
    ASSERT_EQ(m_rays->GetActiveRays().size(), 1u);
    EXPECT_EQ(m_rays->GetActiveRays().front(), ray);
    EXPECT_LE(ray->GetBaseMatrix()._42, -200.0f);
}

TEST_F(SunRayTest, FinishedRaysAreReusedLastInFirstOut) {
    LoadRays();
    Tune("SunRays.NumSunRays", 2);
    Tune("SunRays.ShowTimeFrom", 0.5f);
    Tune("SunRays.ShowTimeTo", 0.5f);
    Init();
    Frame(0);
    const auto first = m_rays->GetActiveRays().front(), second = m_rays->GetActiveRays().back();
    Change("SunRays.NumSunRays", 0);
    Frame(0.6f);  // both finish together and wait, oldest first
    ASSERT_EQ(m_rays->GetFreeRays().size(), 2u);
    EXPECT_EQ(m_rays->GetFreeRays().front(), first);
    Change("SunRays.NumSunRays", 2);
    Frame(0.01f);
    ASSERT_EQ(m_rays->GetActiveRays().size(), 2u);
    EXPECT_EQ(m_rays->GetActiveRays().front(), second);
    EXPECT_EQ(m_rays->GetActiveRays().back(), first);
}

TEST_F(SunRayTest, RaisingTheCountFillsInOneUpdateAndTyposAreBounded) {
    LoadRays();
    Tune("SunRays.NumSunRays", 2);
    Init();
    Frame(0);
    EXPECT_EQ(m_rays->GetActiveRays().size(), 2u);
    Change("SunRays.NumSunRays", 7);
    Frame(0.01f);
    EXPECT_EQ(m_rays->GetActiveRays().size(), 7u);
    // Neither wrapped nor endless: a huge count stops at the limit, nonsense is none.
    const std::pair<float, uint32_t> cases[] = {{1e9f, OceanSunRaySystem::kMaxSunRays}, {-3, 0u},
                                                {std::numeric_limits<float>::quiet_NaN(), 0u}, {12.9f, 12u}};
    for (const auto& [value, expected] : cases) {
        Change("SunRays.NumSunRays", value);
        EXPECT_EQ(m_rays->GetNumSunRays(), expected) << value;
    }
}

TEST_F(SunRayTest, LookingStraightDownRaysAppearUnderTheCamera) {
    LoadRays({.ray = true, .rayHeight = -40});
    Tune("SunRays.NumSunRays", 3);
    Init();
    D3DXMATRIX down;
    D3DXMatrixIdentity(&down);  // a camera looks along its own -z: straight down
    Eye()->SetMatrix(down);
    Frame(0);
    ASSERT_EQ(m_rays->GetActiveRays().size(), 3u);
    for (const auto& ray : m_rays->GetActiveRays()) {
        const D3DXMATRIX& base = ray->GetBaseMatrix();
        EXPECT_NEAR(base._41, 0.0f, 0.01f);
        EXPECT_NEAR(base._42, 0.0f, 0.01f);
        EXPECT_EQ(base._43, -40.0f);  // the template's height
    }
}

TEST_F(SunRayTest, WithoutATemplateThereAreNoRays) {
    LoadRays({.ray = false});
    Init();
    Frame(0);
    Frame(0.1f);
    EXPECT_EQ(m_rays->GetTemplate(), nullptr);
    EXPECT_TRUE(m_rays->GetActiveRays().empty());
    const std::string log = NewLog();
    const std::string line = "Sun rays: no \"bb_Ray\" object in the scene\n";
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line));  // once
}

TEST(SunRayOpacityTest, TheByteIsEasedScaledAndKeptInRange) {
    const struct {
        float a, maxOpacity;
        int byte;
    } cases[] = {
        {0, 1, 0},    {1, 1, 255},   {0.5f, 1, 127}, {1, 0.3f, 76},
        {1, 2, 255},  // unclamped, 510 would keep only its low byte
        {1, 4.02f, 255},
        {1, -1, 0},   {std::numeric_limits<float>::quiet_NaN(), 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(OceanSunRay::OpacityByte(c.a, c.maxOpacity), c.byte) << c.a << " " << c.maxOpacity;
}

}  // namespace
}  // namespace pelagor::test
