// The CPU-skinned tube in pixels: set up through the animation controller, drawn by the scene on
// the OpenGL back end, at rest and bent by its bones, against golden pictures in
// tests/Scripting/golden (PELAGOR_UPDATE_GOLDEN=1 writes a missing one).
#include <cstdlib>
#include <memory>

#include "Engine/BufferManager.h"
#include "Scene/SceneFixture.h"
#include "Scripting/AnimationController.h"
#include "Scripting/SkinningSwitch.h"
#include "SkinnedTube.h"
#include "common/GoldenPicture.h"
#include "common/LookAtFrame.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

ScenePackWriter TubeScene() {
    ScenePackWriter writer;
    ScenePack::Material* skin = writer.AddMaterial("Skin");
    SetColor(skin->mutable_diffuse(), 0.95f, 0.55f, 0.25f, 1.f);
    SetColor(skin->mutable_ambient(), 0.95f, 0.55f, 0.25f, 1.f);
    AddBoneChain(writer, 4);
    AddSkinnedTube(writer, "Skin", 4);
    writer.AddLight("Sun", ScenePack::Light::DIRECTIONAL, LookAtFrame({8, -6, 9}, {0, 0, 3}));
    writer.SetAmbient(0.25f, 0.25f, 0.3f, 1.f);
    ScenePack::Camera* eye = writer.AddCamera("Eye", LookAtFrame({11, -2, 4}, {0, 0, 3}));
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 4.f / 3.f, 0.5f, 40.f);
    SetMatrix(eye->mutable_projectionmatrix(), projection);
    return writer;
}

class SkinningGoldenTest : public SceneFixture {
protected:
    void SetUp() override {
        const char* backend = std::getenv("PELAGOR_DRAW_BACKEND");
        m_backend = backend ? backend : "";
        m_hadBackend = backend != nullptr;
        setenv("PELAGOR_DRAW_BACKEND", "gl", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        setenv("LP_NUM_THREADS", "2", 0);
        SceneFixture::SetUp();
        ResetProcessWide<SkinningSwitch>();
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
        SetMeshDrawingForTesting(nullptr);
        Load("Tube.SSS", TubeScene());
        m_controller = std::make_unique<AnimationController>();
        m_controller->AddSkeletalAnimation("bend", 0, 30, m_scene.get(), "Bone0", "Tube");
    }
    void TearDown() override {
        m_controller.reset();
        m_scene.reset();
        // Shared buffers live on in the process: the next test's device must not meet these.
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        SceneFixture::TearDown();
        if (m_hadBackend) setenv("PELAGOR_DRAW_BACKEND", m_backend.c_str(), 1);
        else unsetenv("PELAGOR_DRAW_BACKEND");
    }
    // Updates the bones first, so the tube skins from this frame's pose.
    Picture Frame() {
        AdvanceSeconds(0.04);
        m_scene->GetRoot()->Update();
        AdvanceSeconds(0.04);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff103050, 1.f, 0);
        m_device->BeginScene();
        m_scene->Render();
        m_device->EndScene();
        IDirect3DSurface9* back = nullptr;
        m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        Picture p = ReadTarget(m_device, back);
        back->Release();
        for (uint32_t& v : p.argb) v |= 0xff000000u;
        return p;
    }

    std::string m_backend;
    bool m_hadBackend = false;
    std::unique_ptr<AnimationController> m_controller;
};

TEST_F(SkinningGoldenTest, TubeAtRest) {
    EXPECT_TRUE(MatchesGoldenIn(SuiteGoldenFolder(), Frame(), "tube_at_rest")) << NewLog();
}

TEST_F(SkinningGoldenTest, TubeBentByItsBones) {
    for (int b = 1; b < 4; ++b) {
        D3DXMATRIX turn, up;
        D3DXMatrixRotationX(&turn, 0.45f);
        D3DXMatrixTranslation(&up, 0, 0, 2);
        m_scene->FindObject("Bone" + std::to_string(b))->SetMatrix(turn * up);
    }
    EXPECT_TRUE(MatchesGoldenIn(SuiteGoldenFolder(), Frame(), "tube_bent")) << NewLog();
}

}  // namespace
}  // namespace pelagor::test
