// The creatures at rest, laid out side by side and drawn in profile and from below with the
// shipped fog colour and ambient light: the sharks stacked above one another, the four small fish
// in a row beneath them. Regenerate the pictures on purpose when the packs or the effects that
// draw them change: delete them and run with PELAGOR_UPDATE_GOLDEN=1.
#include <algorithm>

#include "GoldenImage.h"
#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "PacksFixture.h"
#include "Placement.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"

namespace pelagor::test {
namespace {

using namespace pelagor::packs;

constexpr D3DCOLOR kCreatureWater = 0xff024a5c;
constexpr D3DCOLOR kCreatureAmbient = 0xff73c9d4;

struct Placed {
    const char* unit;
    float x, y, z;
};
using Layout = std::vector<Placed>;

// The sharks stacked one above another (seen from the side), or side by side (seen from below);
// the small fish in a row, far from the sharks.
// A shark's origin is its first body bone, 24 units behind its snout: the snouts stand at y = 0.
const Layout kSharksStacked = {{"Shark01", 0, 24, 70},    {"Shark02", 0, 24, 35},     {"Shark03", 0, 24, 0},
                               {"Herring01", 0, 0, -900}, {"Scomber01", 0, 0, -900},  {"Pilotfish01", 0, 0, -900},
                               {"Sharksucker01", 0, 0, -900}};
const Layout kSharksAbreast = {{"Shark01", -45, 24, 0},   {"Shark02", 0, 24, 0},      {"Shark03", 45, 24, 0},
                               {"Herring01", 0, 0, -900}, {"Scomber01", 0, 0, -900},  {"Pilotfish01", 0, 0, -900},
                               {"Sharksucker01", 0, 0, -900}};
const Layout kFishInARow = {{"Shark01", 0, 0, 900},    {"Shark02", 0, 0, 900},     {"Shark03", 0, 0, 900},
                            {"Herring01", 0, 0, 10},   {"Scomber01", 0, 30, 12},   {"Pilotfish01", 0, 0, -8},
                            {"Sharksucker01", 0, 32, -6}};

class CreaturesGoldenTest : public GoldenImageTest {
protected:
    CreaturesGoldenTest() : GoldenImageTest(480, 360) {}
    void SetUp() override {
        GoldenImageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        GetStateManager()->SetDevice(m_device);
        if (PackResource("PELAGOR_SHARK.SSS").empty() || PackResource("UNITS.SSS").empty())
            FAIL() << "the build embedded no creature packs";
        m_scene = std::make_unique<Scene>(m_device);
        m_scene->LoadScene("Units.SSS", nullptr);
        m_scene->LoadScene("Pelagor_Shark.SSS", nullptr);
        // Their skinned effects move every vertex by its bones, as the creatures' set-ups ask.
        m_scene->ForEachObjectMatching(".*", [](Object* object) {
            auto* geometry = dynamic_cast<GeomObject*>(object);
            if (!geometry) return;
            const auto& meshes = geometry->GetMeshes();
            if (std::none_of(meshes.begin(), meshes.end(), [](Mesh* mesh) { return mesh->GetNumBones() > 0; }))
                return;
            geometry->PrepareSkinning();
            EXPECT_TRUE(geometry->AreAllMeshesSkinned()) << object->GetName();
        });
        ScenePackWriter lights;
        m_scene->AddObject(new Light(*AddDirectionalLight(lights, "Sun", LookingAt({40, 20, 300}, {0, 50, 0}), 0.9f, 0.2f)));
    }
    void TearDown() override {
        m_scene.reset();
        ForgetSceneResources();
        if (CStateManager* cache = ProcessWide<CStateManager>::Peek()) cache->SetDevice(nullptr);
        GoldenImageTest::TearDown();
    }

    Picture From(const Layout& layout, Vec3 eye, Vec3 target) {
        for (const Placed& placed : layout) {
            D3DXMATRIX at;
            D3DXMatrixTranslation(&at, placed.x, placed.y, placed.z);
            m_scene->FindObject(placed.unit + std::string("Dummy01"))->SetMatrix(at);
        }
        ScenePackWriter cameras;
        auto* camera = new Camera(*AddKitCamera(cameras, "Eye", LookingAt(eye, target)));
        m_scene->AddObject(camera);
        m_scene->SetCurrentCamera(camera);
        m_scene->GetRoot()->Update();
        CStateManager* states = GetStateManager();
        states->SetRenderState(D3DRS_AMBIENT, kCreatureAmbient);
        for (DWORD s = 0; s < 4; ++s) {
            states->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            states->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            states->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        }
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kCreatureWater, 1.f, 0);
        m_device->BeginScene();
        m_scene->Render();
        m_device->EndScene();
        return BackBuffer();
    }

    std::unique_ptr<Scene> m_scene;
};

// The sharks from their left: tapering snouts, gill slits, tall dorsals, long upper tail lobes.
TEST_F(CreaturesGoldenTest, SharksInProfile) {
    EXPECT_TRUE(MatchesGolden(From(kSharksStacked, {150, 52, 38}, {0, 52, 38}), "sharks_profile", 6));
}

// From below, as the sharks are mostly seen: pale bellies, the pectorals spread, the snouts
// towards the bottom of the picture.
TEST_F(CreaturesGoldenTest, SharksFromBelow) {
    EXPECT_TRUE(MatchesGolden(From(kSharksAbreast, {0, 44, -150}, {0, 50, 0}), "sharks_below", 6));
}

// Herring and mackerel above, pilot fish and sharksucker below, from their left.
TEST_F(CreaturesGoldenTest, SmallFishInProfile) {
    EXPECT_TRUE(MatchesGolden(From(kFishInARow, {75, 34, 2}, {0, 34, 2}), "fish_profile", 6));
}

}  // namespace
}  // namespace pelagor::test
