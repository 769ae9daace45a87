// The CPU-skinned tube in pixels: set up through the animation controller, drawn by the scene on
// the OpenGL back end, at rest and bent by its bones, against golden pictures in
// tests/Scripting/golden (PELAGOR_UPDATE_GOLDEN=1 writes a missing one).
#include <memory>

#include "PixelSceneFixture.h"
#include "Scripting/AnimationController.h"
#include "SkinnedTube.h"
#include "common/LookAtFrame.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

// AddSkinnedTube makes the tube 2 x (bones - 1) long, so four bones give z 0 to 6, and both the
// light and the camera aim at its middle, (0, 0, 3). A different bone count needs new aims.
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

class SkinningGoldenTest : public PixelSceneFixture {
protected:
    void SetUp() override {
        PixelSceneFixture::SetUp();
        // When the base fixture is not ready nothing is loaded and m_controller stays null, which
        // the reset in TearDown accepts.
        if (!Ready()) return;
        Load("Tube.SSS", TubeScene());
        m_controller = std::make_unique<AnimationController>();
        // Both names come from TubeScene, so this has to follow Load: Bone0 heads the chain and
        // Tube is the object whose mesh lists the bones.
        m_controller->AddSkeletalAnimation("bend", 0, 30, m_scene.get(), "Bone0", "Tube");
    }
    void TearDown() override {
        // The controller was given a raw pointer to the scene, so it goes before the base fixture
        // tears down.
        m_controller.reset();
        PixelSceneFixture::TearDown();
    }

    std::unique_ptr<AnimationController> m_controller;
};

TEST_F(SkinningGoldenTest, TubeAtRest) {
    EXPECT_TRUE(MatchesGoldenIn(SuiteGoldenFolder(), Frame(), "tube_at_rest")) << NewLog();
}

TEST_F(SkinningGoldenTest, TubeBentByItsBones) {
    // Bone0 keeps its matrix, so the foot of the tube stays put. Each later bone turns 0.45 rad
    // against its parent, so the turns add up along the chain: 0.45, 0.9 and 1.35 rad.
    for (int b = 1; b < 4; ++b) {
        D3DXMATRIX turn, up;
        D3DXMatrixRotationX(&turn, 0.45f);
        D3DXMatrixTranslation(&up, 0, 0, 2);
        // Row vectors apply the left matrix first: the bone turns about its own origin and then
        // moves 2 up z, the offset AddBoneChain gave it at rest.
        m_scene->FindObject("Bone" + std::to_string(b))->SetMatrix(turn * up);
    }
    EXPECT_TRUE(MatchesGoldenIn(SuiteGoldenFolder(), Frame(), "tube_bent")) << NewLog();
}

}  // namespace
}  // namespace pelagor::test
