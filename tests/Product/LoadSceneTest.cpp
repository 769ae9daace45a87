// The scene loading sequence: its log lines and conditions for each quality, the progress
// total, the shared lights, the colour-bleed removal, and start-up's hardware defaults.
#include <gtest/gtest.h>

#include "Engine/Material.h"
#include "PlanktonParticleSystem/ParticleSystem.h"
#include "ProductTestSupport.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Scene/SceneLightList.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

const std::vector<std::string> kLoadLines = {
    "Loading scene...", "InitCameras", "InitSharkss", "InitSharkFishes", "InitPilotFishes", "InitCaustic",
    "Init caustic rock", "InitWater", "InitSunRays", "Init plankton", "Init boids", "InitAmbientControl",
    "InitLeaves", "InitGlow", "Init sounds", "Init fog settings",
};

std::vector<std::string> Without(std::vector<std::string> lines, std::initializer_list<const char*> missing) {
    for (const char* m : missing) std::erase(lines, std::string(m));
    return lines;
}

using LoadSceneTest = ProductTest;

TEST_F(LoadSceneTest, LogLinesConditionsAndProgressForEachQuality) {
    struct Case {
        const char* name;
        const char* quality;
        DWORD pixelShader;
        float glowAdds;
        const char* disableSound;
        std::vector<std::string> lines;
        float waterTechnique;
        bool fullSizeTextures, plankton, glow;
    } cases[] = {
        {"quality 0", "2: 0", D3DPS_VERSION(3, 0), 1, "2: 0",
         Without(kLoadLines, {"Init caustic rock", "Init plankton", "InitGlow", "Init fog settings"}), 1, false,
         false, false},
        {"quality 2", "2: 2", D3DPS_VERSION(3, 0), 1, "2: 0",
         Without(kLoadLines, {"Init caustic rock", "InitGlow", "Init fog settings"}), 0, true, true, false},
        {"quality 3", "2: 3", D3DPS_VERSION(3, 0), 1, "2: 0", Without(kLoadLines, {"InitGlow"}), 0, true, true,
         false},
        {"quality 4", "2: 4", D3DPS_VERSION(3, 0), 1, "2: 0", kLoadLines, 0, true, true, true},
        {"quality 4, pixel shader 1.4", "2: 4", D3DPS_VERSION(1, 4), 1, "2: 0",
         Without(kLoadLines, {"Init caustic rock", "InitGlow", "Init fog settings"}), 1, true, true, false},
        {"quality 4, no glow passes", "2: 4", D3DPS_VERSION(3, 0), 0, "2: 0", Without(kLoadLines, {"InitGlow"}), 0,
         true, true, true},
        {"quality 4, no sound", "2: 4", D3DPS_VERSION(3, 0), 1, "2: 1", kLoadLines, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePacks();
        Setting("GraphicsQuality", c.quality);
        Setting("DisableSound", c.disableSound);
        pt::SetShaderVersions(D3DVS_VERSION(3, 0), c.pixelShader);
        CProductProbe& app = Started([&](CPelagorApp& a) { *a.m_Tuning.GetValuePtr("Glow.NumAdds") = c.glowAdds; });
        EXPECT_EQ(LinesAmong(kLoadLines), c.lines);
        EXPECT_EQ(*app.m_Tuning.GetValuePtr("Water.UseTechnique"), c.waterTechnique);
        EXPECT_EQ(app.m_bFullSizeTextures != 0, c.fullSizeTextures);
        EXPECT_EQ(app.GetQuality().plankton, c.plankton);
        EXPECT_EQ(app.GetQuality().glow, c.glow);
        if (!app.GetQuality().highDetailEffects) {
            EXPECT_FALSE(Material::IsMapIdEnabled(MapBump));
            EXPECT_FALSE(Material::IsMapIdEnabled(MapEnvironmentAlpha));
        }
        // Every pack's steps, and the sounds' unless sound is off.
        Scene probe(app.m_pd3dDevice);
        unsigned packs = 0;
        for (const char* pack : {"Ocean.SSS", "Ocean_floor.SSS", "Units.SSS", "Pelagor_Shark.SSS"})
            packs += probe.ParseScenePack(pack);
        EXPECT_GT(packs, 0u);
        EXPECT_EQ(app.m_nLoadingTotal, packs + (c.disableSound[3] == '0' ? 123u : 0u));
        TearDown();
        SetUp();
    }
}

// The resource warm-up draws every object once, compiling effects as it goes: the longest step of
// the load. A close asked for while it runs ends the program at the next object, not at its end.
TEST_F(LoadSceneTest, ACloseAskedDuringTheResourceWarmUpEndsTheProgramThere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WritePacks();
    CProductProbe& app = Started();
    const std::vector<Scene*> scenes = {app.m_pMainScene, app.GetUnitsScene()};
    app.PrepareSceneResources(scenes);
    EXPECT_EXIT(
        {
            PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
            app.PrepareSceneResources(scenes);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(LoadSceneTest, ScenesShareTheirLightsAndLoseTheColourBleedHelpersAndObstacleShapes) {
    WritePacks();
    CProductProbe& app = Started();
    Scene& units = *app.GetUnitsScene();
    EXPECT_EQ(units.GetLightList(), app.m_pMainScene->GetLightList());
    std::vector<int> indices;
    for (Light* light : units.GetLightList()->GetLights()) indices.push_back(light->GetDeviceIndex());
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(units.GetGeomObject("Fish01"), nullptr);
    EXPECT_EQ(units.GetGeomObject("Fish01_colorbleed"), nullptr);
    for (const char* obstacle : {"CylinderObstacle01", "SphereObstacle01"})
        EXPECT_FALSE(app.m_pMainScene->GetGeomObject(obstacle)->IsVisible()) << obstacle;
    EXPECT_TRUE(app.m_pMainScene->GetGeomObject("Rock01")->IsVisible());
    // The main pack's first camera draws both scenes.
    app.RenderScene();
    EXPECT_EQ(units.GetCurrentCamera(), app.m_pMainScene->GetCamera("Camera01"));
}

TEST_F(LoadSceneTest, MissingPacksAreLoggedAndTheSequenceGoesOn) {
    CProductProbe& app = Started();
    EXPECT_EQ(LinesAmong({"InitWater", "Init sounds"}), (std::vector<std::string>{"InitWater", "Init sounds"}));
    EXPECT_NE(NewLog().find("FAILED to load scene file: Units.SSS"), std::string::npos);
    app.RenderScene();  // the units scene is empty, nothing breaks
}

// The shaft object feeds both: the sun rays clone it, the plankton is emitted around it and is
// already spread out when the first frame draws; both go with the scene.
TEST_F(LoadSceneTest, SunRaysAndPlanktonStartFromTheShaftObject) {
    WritePacks();
    Setting("GraphicsQuality", "2: 2");
    CProductProbe& app = Started();
    Scene& main = *app.m_pMainScene;
    ASSERT_NE(app.GetSunRays(), nullptr);
    EXPECT_EQ(app.GetSunRays()->GetTemplate(), main.GetGeomObject("bb_Ray01"));
    CParticleSystem* plankton = app.GetPlankton();
    ASSERT_NE(plankton, nullptr);
    EXPECT_TRUE(plankton->GetEmitter()->HasSource());
    EXPECT_EQ(plankton->GetRenderer()->GetCamera(), main.GetCurrentCamera());
    const size_t warm = plankton->GetParticles().size();
    EXPECT_GT(warm, 100u) << "twenty seconds of emission before the first frame";
    for (int frame = 0; frame < 3; ++frame) app.RenderScene();
    EXPECT_FALSE(app.GetSunRays()->GetActiveRays().empty());
    EXPECT_LE(app.GetSunRays()->GetActiveRays().size(), app.GetSunRays()->GetNumSunRays());
    EXPECT_FALSE(plankton->GetParticles().empty());
    EXPECT_EQ(NewLog().find("Plankton: no"), std::string::npos) << NewLog();
    app.ReleaseScene();
    EXPECT_EQ(app.GetSunRays(), nullptr);
    EXPECT_EQ(app.GetPlankton(), nullptr);
    TearDown();
    SetUp();
    // No plankton below quality 1; the sun rays run at every quality.
    WritePacks();
    Setting("GraphicsQuality", "2: 0");
    CProductProbe& low = Started();
    EXPECT_EQ(low.GetPlankton(), nullptr);
    EXPECT_NE(low.GetSunRays(), nullptr);
    low.RenderScene();
}

// Start-up reads the settings before the adapters are known and again once they are: with
// nothing stored, the second reading picks the quality from the real hardware.
TEST_F(LoadSceneTest, StartUpDetectsTheHardwareOnceTheAdaptersAreKnown) {
    CProductProbe& app = Started();
    EXPECT_EQ(app.m_Settings.Get("GraphicsQuality").AsInt(), 4) << NewLog();
    EXPECT_EQ(app.m_Settings.Get("UseDesktopRes").AsInt(), 1);
    TearDown();
    SetUp();
    Setting("GraphicsQuality", "2: 1");
    EXPECT_EQ(Started().m_Settings.Get("GraphicsQuality").AsInt(), 1);
}

}  // namespace
}  // namespace pelagor::test
