// Six fish in pixels: the prototype and five clones made by the unit manager, each placed and
// turned through its unit's root matrix, its tail bent by its own bones and tinted through its own
// material copy, drawn by the scene on the OpenGL back end against a golden picture in
// tests/Scripting/golden (PELAGOR_UPDATE_GOLDEN=1 writes a missing one).
#include <cmath>
#include <memory>

#include "Engine/Material.h"
#include "FishPrototype.h"
#include "PixelSceneFixture.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "common/LookAtFrame.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

ScenePackWriter FishScene() {
    ScenePackWriter writer;
    ScenePack::Material* skin = writer.AddMaterial("FishSkin");
    SetColor(skin->mutable_diffuse(), 0.95f, 0.55f, 0.25f, 1.f);
    SetColor(skin->mutable_ambient(), 0.95f, 0.55f, 0.25f, 1.f);
    AddFishPrototype(writer, "FishSkin");
    writer.AddLight("Sun", ScenePack::Light::DIRECTIONAL, LookAtFrame({6, -8, 14}, {0, 0, 0}));
    writer.SetAmbient(0.3f, 0.3f, 0.35f, 1.f);
    ScenePack::Camera* eye = writer.AddCamera("Eye", LookAtFrame({0, -13, 17}, {0, 0.5f, 0}));
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 4.f / 3.f, 1.f, 60.f);
    SetMatrix(eye->mutable_projectionmatrix(), projection);
    return writer;
}

class FishSchoolGoldenTest : public PixelSceneFixture {
protected:
    void SetUp() override {
        PixelSceneFixture::SetUp();
        if (!Ready()) return;
        Load("School.SSS", FishScene());
        m_manager = std::make_unique<UnitManager>();
        m_manager->SetScene(m_scene.get());
    }
    void TearDown() override {
        m_manager.reset();
        PixelSceneFixture::TearDown();
    }

    std::unique_ptr<UnitManager> m_manager;
};

TEST_F(FishSchoolGoldenTest, APrototypeAndFiveClonesEachWithItsOwnSkin) {
    ASSERT_NE(m_manager->CreateUnit("Fish01Dummy01", "Fish01", "Fish01"), nullptr);
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(m_manager->CloneUnit("Fish01", "_" + std::to_string(i)), nullptr) << NewLog();
    ASSERT_EQ(m_manager->GetUnitCount(), 6);
    // Bind every skin at rest, before anything moves.
    m_scene->GetRoot()->Update();
    const D3DXCOLOR tints[6] = {{0.95f, 0.55f, 0.25f, 1}, {0.3f, 0.7f, 0.95f, 1}, {0.4f, 0.9f, 0.4f, 1},
                                {0.9f, 0.35f, 0.6f, 1},   {0.95f, 0.9f, 0.3f, 1}, {0.7f, 0.5f, 0.95f, 1}};
    for (int i = 0; i < 6; ++i) {
        CUnit* fish = m_manager->GetUnitByIndex(i);
        const std::string postfix = i == 0 ? "" : "_" + std::to_string(i - 1);
        fish->controller->AddSkeletalAnimation("swim", 0, 30, m_scene.get(), "Fish01Bone0" + postfix,
                                               "Fish01" + postfix);
        ASSERT_EQ(fish->controller->GetSkinnings().size(), 1u) << NewLog();
        Material* material = m_scene->GetMaterial("FishSkin" + postfix);
        ASSERT_NE(material, nullptr);
        material->GetD3DMaterial().Diffuse = tints[i];
        material->GetD3DMaterial().Ambient = tints[i];
        // Two rows of three, each fish heading its own way and bending its tail its own amount.
        fish->smoothRotation = false;
        fish->position = D3DXVECTOR3(-6.f + 6.f * float(i % 3), i < 3 ? 4.f : -3.5f, 0.f);
        const float turn = float(i) * float(D3DX_PI) / 3.f;
        fish->direction = D3DXVECTOR3(std::cos(turn), std::sin(turn), 0.f);
        fish->scale = 0.8f + 0.08f * float(i);
        fish->ApplyTransform(0.f);
        const float bend = -0.5f + 0.2f * float(i);
        for (int b = 1; b < 3; ++b) {
            D3DXMATRIX rotation;
            D3DXMatrixRotationZ(&rotation, bend);
            m_scene->FindObject("Fish01Bone" + std::to_string(b) + postfix)->SetMatrix(rotation *
                                                                                        Translation(0, 1.2f, 0));
        }
    }
    EXPECT_TRUE(MatchesGoldenIn(SuiteGoldenFolder(), Frame(), "fish_school")) << NewLog();
}

}  // namespace
}  // namespace pelagor::test
