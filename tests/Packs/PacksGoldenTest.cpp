// The main scene from "Camera01" on the OpenGL back end, with the product's shipped fog and
// ambient light, and what the product hides (obstacles, the sun-shaft template) or draws itself
// (the water) left out. Regenerate the picture on purpose when the packs change: delete it and
// run with PELAGOR_UPDATE_GOLDEN=1.
#include <cstring>

#include "GoldenImage.h"
#include "Engine/StateManager.h"
#include "PacksFixture.h"
#include "Scene/Camera.h"

namespace pelagor::test {
namespace {

// The shipped tuning: "Fog.ColorR/G/B", "Fog.Density" (squared exponential), "Ambient.r/g/b".
constexpr D3DCOLOR kFogColour = 0xff024a5c;
constexpr float kFogDensity = 0.003f;
constexpr D3DCOLOR kAmbient = 0xff73c9d4;

DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class PacksGoldenTest : public GoldenImageTest {
protected:
    PacksGoldenTest() : GoldenImageTest(480, 360) {}
    void SetUp() override {
        GoldenImageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        GetStateManager()->SetDevice(m_device);
        if (const std::string missing = PacksMissing(); !missing.empty()) FAIL() << missing;
    }
    void TearDown() override {
        m_scene.reset();
        ForgetSceneResources();
        if (CStateManager* cache = ProcessWide<CStateManager>::Peek()) cache->SetDevice(nullptr);
        GoldenImageTest::TearDown();
    }

    void HideWhatTheProductHides() {
        for (const char* pattern : {"Camera_Cylinder.*", "CylinderObstacle.*", "SphereObstacle.*", "bb_Ray.*"})
            m_scene->ForEachObjectMatching(pattern, [](Object* object) {
                if (auto* geometry = dynamic_cast<GeomObject*>(object)) geometry->SetVisible(false, true);
            });
        m_scene->UnregisterObject(m_scene->GetGeomObject("Ocean01"));
    }

    Picture Frame() {
        CStateManager* states = GetStateManager();
        states->SetRenderState(D3DRS_AMBIENT, kAmbient);
        states->SetRenderState(D3DRS_FOGENABLE, TRUE);
        states->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
        states->SetRenderState(D3DRS_FOGCOLOR, kFogColour);
        states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(kFogDensity));
        for (DWORD s = 0; s < 4; ++s) {
            states->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            states->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            states->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        }
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kFogColour, 1.f, 0);
        m_device->BeginScene();
        m_scene->Render();
        m_device->EndScene();
        return BackBuffer();
    }

    std::unique_ptr<Scene> m_scene;
};

TEST_F(PacksGoldenTest, TheMainSceneFromCamera01) {
    m_scene = LoadMainScene(m_device);
    ASSERT_EQ(m_scene->GetCurrentCamera(), m_scene->GetCamera("Camera01"));
    HideWhatTheProductHides();
    EXPECT_TRUE(MatchesGolden(Frame(), "main_scene_camera01", 6));
}

}  // namespace
}  // namespace pelagor::test
