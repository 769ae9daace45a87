// A kelp patch drawn for real before a fogged background: the same patch at two wave times, in
// each fog kind, and unlit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Engine/BufferManager.h"
#include "Scene/MeshDrawing.h"
#include "SeaweedScene.h"
#include "Utils/ProcessWideTesting.h"
#include "common/GlBackend.h"
#include "PictureDifference.h"
#include "common/GoldenPicture.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

// Draws real frames of a waving kelp patch and compares them with stored pictures. SetUp loads the
// scene and gives four plants the same wave, wind and light settings. Frame then fixes the wave
// time and the fog, selects the programs, draws and reads the back buffer. The tests match each
// picture to its golden file and also check that chosen pairs of pictures differ.
constexpr D3DCOLOR kLeavesFogColour = 0xff1a4a5a;

class LeavesGoldenTest : public SeaweedSceneTest {
protected:
    void SetUp() override {
        SeaweedSceneTest::SetUp();
        if (HasFatalFailure()) return;
        // Skipping here keeps the test body from running, but gtest still calls TearDown, which
        // therefore has to cope with an empty m_manager.
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
        LoadSeaweed(SeaweedPack(SeaweedPatch()));
        m_manager = std::make_unique<LeavesManager>(m_scene.get());
        for (const char* name : {"Kelp01", "Kelp02", "Kelp03", "Grass01"}) {
            Leaves* leaves = m_manager->AddLeaves(name);
            ASSERT_NE(leaves, nullptr) << name;
            // A strong, slow sway, so two moments a fraction of a second apart differ clearly.
            leaves->SetWaveDistort(9, 6, 1.5f);
            leaves->SetWaveDirX({-0.004f, 0.021f, 0.025f, 0.048f});
            leaves->SetWaveDirY({0.044f, -0.119f, 0.015f, -0.052f});
            // Phases count in cycles, so from 3.0 to 4.2 seconds the four waves advance by 0.42,
            // 0.54, 0.36 and 0.6 of a cycle, and none comes back to where it was.
            leaves->SetWaveSpeed({0.35f, 0.45f, 0.3f, 0.5f});
            leaves->SetWaveFrequency(0.02f);
            leaves->SetWindChangeFrequency(0.2f);
            leaves->SetWindMinScale(0.6f);
            leaves->SetWindMaxScale(1.0f);
            leaves->SetLightingWaveScale({0.12f, 0.12f, 0.12f, 0.12f});
            leaves->SetLightingScaleBias({0.35f, 1.0f, 0.3f, 0});
            leaves->SetAmbientColor({0.9f, 0.95f, 0.85f, 0.85f});
        }
    }
    void TearDown() override {
        // The manager was given a raw pointer to the scene, so it has to go before the scene does.
        m_manager.reset();
        m_scene.reset();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        SeaweedSceneTest::TearDown();
    }

    // The patch at `seconds` of wave time, fogged by mode (the floor in the same fog).
    Picture Frame(int32_t mode, float seconds) {
        FogSettings fog;
        fog.mode = mode;
        fog.color = kLeavesFogColour;
        fog.density = 0.0033f;
        fog.start = 100;
        fog.end = 600;
        for (size_t i = 0; i < m_manager->GetCount(); ++i) m_manager->GetLeaves(i)->GetTimer().SetTime(seconds);
        CStateManager* cache = GetStateManager();
        cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
        cache->SetRenderState(D3DRS_FOGCOLOR, kLeavesFogColour);
        cache->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        // Mode 0 stands for linear fog here, while D3DFOG_NONE is also 0 and would switch vertex
        // fog off. Modes 1 to 3 already equal the Direct3D values.
        cache->SetRenderState(D3DRS_FOGVERTEXMODE, mode == 0 ? DWORD(D3DFOG_LINEAR) : DWORD(mode));
        cache->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.density));
        cache->SetRenderState(D3DRS_FOGSTART, FloatBits(fog.start));
        cache->SetRenderState(D3DRS_FOGEND, FloatBits(fog.end));
        m_manager->SelectShaders(fog);
        DrawFrame(*m_manager);
        Picture p = ReadBackBufferOpaque(m_device);
        return p;
    }
    // SetRenderState takes a DWORD, so the float's bits are passed unchanged. A plain conversion
    // would turn a density of 0.0033 into 0.
    static DWORD FloatBits(float f) {
        DWORD d;
        std::memcpy(&d, &f, sizeof d);
        return d;
    }
    static ::testing::AssertionResult Golden(const Picture& p, const std::string& name) {
        return MatchesGoldenIn(SuiteGoldenFolder(), p, name);
    }

    std::unique_ptr<LeavesManager> m_manager;
    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
};

TEST_F(LeavesGoldenTest, TheBladesBendBetweenTwoWaveTimes) {
    const Picture early = Frame(2, 3.0f), late = Frame(2, 4.2f);
    EXPECT_TRUE(Golden(early, "kelp_exp2_early")) << NewLog();
    EXPECT_TRUE(Golden(late, "kelp_exp2_late")) << NewLog();
    // Matching both golden files would not show that the blades moved if the two files were alike.
    // More than one entry in a hundred must differ: above 3072 for a picture of 307200.
    EXPECT_GT(DifferingPixels(early, late), early.argb.size() / 100);
}

TEST_F(LeavesGoldenTest, EachFogKindAndUnlit) {
    const Picture exp = Frame(1, 3.0f), linear = Frame(3, 3.0f);
    EXPECT_TRUE(Golden(exp, "kelp_exp")) << NewLog();
    EXPECT_TRUE(Golden(linear, "kelp_linear")) << NewLog();
    EXPECT_GT(DifferingPixels(exp, linear), exp.argb.size() / 100);
    // The switch has to come before Frame, whose SelectShaders call puts the unlit program in
    // place.
    m_manager->SetLighting(false);
    EXPECT_TRUE(Golden(Frame(2, 3.0f), "kelp_unlit")) << NewLog();
}

}  // namespace
}  // namespace pelagor::test
