// The effects of the creatures, the rocks and the glow's black skin, on the OpenGL back end with
// the four packs as the product loads them: each compiles quietly and declares exactly the
// product's variables it reads; after the product's name and map changes at the lowest and the
// highest quality every material picks an effect that skins exactly the meshes with bones; and
// golden pictures of a shark, a herring and a rock under the animated caustics, the creatures at
// rest and bent by their bones. Regenerate the pictures on purpose: delete them and run with
// PELAGOR_UPDATE_GOLDEN=1.
#include <algorithm>
#include <map>
#include <set>

#include "Engine/Effect.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "Engine/Technique.h"
#include "GoldenImage.h"
#include "PacksFixture.h"
#include "Placement.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "Utils/Timer.h"

namespace pelagor::test {
namespace {

using namespace pelagor::packs;

constexpr D3DCOLOR kSkinWater = 0xff024a5c;
constexpr D3DCOLOR kSkinAmbient = 0xff73c9d4;

const char* const kProductVariables[] = {"FogDepths",     "FogFactorValues", "CausticViewMatrix",
                                         "CausticProjectionParameters", "CausticBrightnessHeights",
                                         "SpecularPower", "SpecularLevel",   "DiffuseLevel",
                                         "FresnelPower",  "BoneMatrices"};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

bool CausticTarget(const std::string& material, bool mainScene) {
    return mainScene ? StartsWith(material, "Rocks") || StartsWith(material, "Plane_")
                     : StartsWith(material, "Shark") || StartsWith(material, "Scomber");
}

class CreatureEffectsTest : public GoldenImageTest {
protected:
    explicit CreatureEffectsTest(UINT width = 320, UINT height = 240) : GoldenImageTest(width, height) {}
    void SetUp() override {
        GoldenImageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        GetStateManager()->SetDevice(m_device);
        if (const std::string missing = PacksMissing(); !missing.empty()) FAIL() << missing;
        if (PackResource("PELAGOR_SHARK.SSS").empty()) FAIL() << "the build embedded no creature packs";
        // The caustic film's frame follows the global timer: start it at 0 whatever an earlier
        // test left, so the pictures see the same frames in any order.
        SetDebugTimerMode(1);
        GetGlobalTimer()->SetTime(0.0f);
        m_logStart = GetMainLog()->GetText().size();
    }
    void TearDown() override {
        m_units.reset();
        m_main.reset();
        ForgetSceneResources();
        if (CStateManager* cache = ProcessWide<CStateManager>::Peek()) cache->SetDevice(nullptr);
        GoldenImageTest::TearDown();
    }
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }

    // The four packs into the product's two scenes, then what scene loading changes in the
    // materials at this quality: the bump and mirror-mask maps off below high detail, the sharks'
    // and mackerel's shader-model-2.0 effect, the caustic projection on creatures, rocks and
    // floor, and the caustic rock effect.
    void Load(bool high) {
        m_main = LoadMainScene(m_device);
        m_units = std::make_unique<Scene>(m_device);
        m_units->LoadScene("Units.SSS", nullptr);
        m_units->LoadScene("Pelagor_Shark.SSS", nullptr);
        m_high = high;
        for (Scene* scene : {m_main.get(), m_units.get()})
            for (unsigned i = 0; i < scene->GetMaterialCount(); ++i) {
                Material* material = scene->GetMaterialByIndex(i);
                if (!high) {
                    material->SetSlotPresent(MapBump, false);
                    material->SetSlotPresent(MapEnvironmentAlpha, false);
                }
                const std::string& name = material->GetName();
                if (high && (Contains(name, "Shark") || Contains(name, "Scomber")) && material->IsSlotPresent(MapBump))
                    material->SetEffectPattern("Basic.*2\\.0");
                if (!CausticTarget(name, scene == m_main.get())) continue;
                if (!material->IsSlotPresent(MapBump)) material->SetEffectPattern("BasicCaustic");
                material->SetSlotPresent(MapProjection, true);
                Map* projection = material->GetMap(MapProjection);
                projection->ClearTextures();
                for (IDirect3DBaseTexture9* frame : m_main->GetMaterial("Ray 01")->GetMap(MapDiffuse)->GetTextures())
                    projection->AddTexture(frame);
                projection->SetFrameRate(30);
                if (high && scene == m_main.get()) material->SetEffectPattern("RockCaustic");
                material->SetDirty();
            }
    }

    // The values the product's tuning gives the effects' variables at this quality.
    void WriteProductVariables() {
        Camera* projector = m_main->GetCamera("Camera_caustic_projection01");
        projector->UpdateView();
        D3DXMATRIX view;
        D3DXMatrixTranspose(&view, &projector->GetViewMatrix());
        for (Scene* scene : {m_main.get(), m_units.get()})
            for (unsigned i = 0; i < scene->GetMaterialCount(); ++i) {
                Material* material = scene->GetMaterialByIndex(i);
                const std::string& name = material->GetName();
                if (!CausticTarget(name, scene == m_main.get())) continue;
                material->EnsureTechnique();
                Technique* technique = material->GetTechnique();
                ASSERT_NE(technique, nullptr) << name;
                const bool rock = scene == m_main.get();
                const float min = m_high ? (rock ? -350.f : -1000.f) : -170.f, max = m_high ? 0.f : -30.f;
                technique->GetVariable("CausticViewMatrix")->SetMatrix(view);
                Set(technique, "CausticProjectionParameters", {1 / 150.f, 1 / 150.f, 0, 0});
                Set(technique, "CausticBrightnessHeights", {min, 1 / (max - min), 0, 0});
                if (!m_high) continue;
                Set(technique, "FogDepths", {-2000, 0, 0, 0});
                Set(technique, "FogFactorValues", {1, 1, 0, 0});
                if (rock) continue;
                const bool shark = Contains(name, "Shark");
                Set(technique, "SpecularPower", Splat(shark ? 2.f : 5.f));
                Set(technique, "SpecularLevel", Splat(1));
                Set(technique, "DiffuseLevel", Splat(shark ? 15.f : 40.f));
                Set(technique, "FresnelPower", Splat(0));
            }
    }
    static D3DXVECTOR4 Splat(float v) { return {v, v, v, v}; }
    static void Set(Technique* technique, const char* name, const D3DXVECTOR4& value) {
        if (technique->FindVariable(name)) technique->SetVector(name, value);
    }

    // Every mesh with bones is skinned on the graphics hardware, as the creatures' set-ups ask.
    void SkinOnTheHardware() {
        m_units->ForEachObjectMatching(".*", [](Object* object) {
            auto* geometry = dynamic_cast<GeomObject*>(object);
            if (!geometry) return;
            const auto& meshes = geometry->GetMeshes();
            if (std::any_of(meshes.begin(), meshes.end(), [](Mesh* mesh) { return mesh->GetNumBones() > 0; }))
                geometry->PrepareSkinning();
        });
    }

    Picture Draw(Scene& scene, Vec3 eye, Vec3 target, const Lens& lens = {}) {
        ScenePackWriter kit;
        auto* camera = new Camera(*AddKitCamera(kit, "Eye" + std::to_string(++m_cameras), LookingAt(eye, target), lens));
        scene.AddObject(camera);
        scene.SetCurrentCamera(camera);
        if (!m_sun) {
            m_sun = new Light(*AddDirectionalLight(kit, "Sun", LookingAt({40, 20, 300}, {0, 50, 0}), 0.9f, 0.2f));
            scene.AddObject(m_sun);
        }
        scene.GetRoot()->Update();
        CStateManager* states = GetStateManager();
        states->SetRenderState(D3DRS_AMBIENT, kSkinAmbient);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kSkinWater, 1.f, 0);
        m_device->BeginScene();
        scene.Render();
        m_device->EndScene();
        return BackBuffer();
    }

    // The creature alone at the picture's centre, the other units far away.
    void PlaceAlone(const std::string& unit) {
        for (const char* other : {"Shark01", "Shark02", "Shark03", "Herring01", "Scomber01", "Pilotfish01", "Sharksucker01"}) {
            D3DXMATRIX at;
            D3DXMatrixTranslation(&at, 0, 0, other == unit ? -60.f : -5000.f);
            m_units->FindObject(other + std::string("Dummy01"))->SetMatrix(at);
        }
    }

    // Turns the named body bones about the upright axis, each by its share of `degrees`.
    void Bend(const std::string& unit, std::initializer_list<const char*> bones, float degrees) {
        for (const char* bone : bones) {
            Object* object = m_units->FindObject(unit + bone);
            ASSERT_NE(object, nullptr) << unit << bone;
            D3DXMATRIX turn;
            D3DXMatrixRotationZ(&turn, D3DXToRadian(degrees / float(bones.size())));
            object->SetMatrix(turn * object->GetMatrix());
        }
    }

    // The middle of the creature's body bones.
    Vec3 CentreOf(const std::string& unit) {
        Vec3 sum{0, 0, 0};
        int count = 0;
        m_units->GetRoot()->Update();
        m_units->ForEachObjectMatching(unit + "Bone_Body.*", [&](Object* bone) {
            const D3DXMATRIX& at = bone->GetWorldMatrix();
            sum = {sum.x + at._41, sum.y + at._42, sum.z + at._43};
            ++count;
        });
        return count ? Vec3{sum.x / float(count), sum.y / float(count), sum.z / float(count)} : sum;
    }

    // The creature from above its left flank, at `distance`, at rest and then bent, the caustic
    // film moving on between the two.
    void DrawCreature(const std::string& unit, float distance, std::initializer_list<const char*> bones,
                      const std::string& picture) {
        PlaceAlone(unit);
        const Vec3 c = CentreOf(unit);
        const Vec3 eye{c.x + 0.7f * distance, c.y - 0.1f * distance, c.z + 0.7f * distance};
        EXPECT_TRUE(MatchesGolden(Draw(*m_units, eye, c), picture + "_at_rest", 6));
        AdvanceSeconds(0.3);
        Bend(unit, bones, 30);
        EXPECT_TRUE(MatchesGolden(Draw(*m_units, eye, c), picture + "_bent", 6));
    }

    // A shark, a herring and a rock under the moving caustics.
    void DrawAll(const std::string& level) {
        Load(level == "high");
        SkinOnTheHardware();
        WriteProductVariables();
        DrawCreature("Shark01", 80, {"Bone_Body03", "Bone_Body04"}, "shark_" + level);
        DrawCreature("Herring01", 24, {"Bone_Body02", "Bone_Body03"}, "herring_" + level);
        m_sun = nullptr;
        for (const char* hidden : {"Camera_Cylinder.*", "CylinderObstacle.*", "SphereObstacle.*", "bb_Ray.*", "Ocean01"})
            m_main->ForEachObjectMatching(hidden, [](Object* object) {
                if (auto* geometry = dynamic_cast<GeomObject*>(object)) geometry->SetVisible(false, true);
            });
        const D3DXMATRIX& rock = m_main->FindObject("Rock_Boulder01")->GetWorldMatrix();
        const Vec3 foot{rock._41, rock._42, rock._43};
        EXPECT_TRUE(MatchesGolden(Draw(*m_main, {foot.x + 50, foot.y - 60, foot.z + 70}, {foot.x, foot.y, foot.z + 5}),
                                  "rock_" + level, 6));
        EXPECT_EQ(NewLog(), "");
    }

    static void AdvanceSeconds(double seconds) {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(float(timer->GetTime() + seconds));
    }

    std::unique_ptr<Scene> m_main, m_units;
    Light* m_sun = nullptr;
    bool m_high = false;
    int m_cameras = 0;
    size_t m_logStart = 0;
};

// Each effect file alone: read, its shaders compiled and linked on this device with no line in
// the log, one technique, and exactly the product's variables it reads.
TEST_F(CreatureEffectsTest, EffectsCompileQuietlyAndDeclareTheProductsVariables) {
    struct Case {
        const char* file;
        std::set<std::string> variables;
    };
    const std::set<std::string> caustic = {"CausticViewMatrix", "CausticProjectionParameters", "CausticBrightnessHeights"};
    const std::set<std::string> fog = {"FogDepths", "FogFactorValues"};
    std::set<std::string> high = caustic;
    high.insert(fog.begin(), fog.end());
    high.insert({"SpecularPower", "SpecularLevel", "DiffuseLevel", "FresnelPower", "BoneMatrices"});
    std::set<std::string> rock = caustic;
    rock.insert(fog.begin(), fog.end());
    std::set<std::string> skinnedCaustic = caustic;
    skinnedCaustic.insert("BoneMatrices");
    const Case cases[] = {
        {"DiffuseBumpEnvAlphaProjection20.xml", high},
        {"BasicCausticSkin.xml", skinnedCaustic},
        {"BasicCaustic.xml", caustic},
        {"RockCaustic.xml", rock},
        {"BlackSkin.xml", {"BoneMatrices"}},
        {"DiffuseBumpEnvironmentEnvironmentAlphaSkin.xml", {"BoneMatrices"}},
        {"DiffuseDiffuse2EnvironmentEnvironmentAlphaSkin.xml", {"BoneMatrices"}},
        {"DiffuseDiffuse2EnvironmentSkin.xml", {"BoneMatrices"}},
    };
    EffectManager* manager = EffectManager::GetInstance(GetMainStorage());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const size_t before = GetMainLog()->GetText().size();
        std::shared_ptr<Effect> effect = manager->LoadEffectFile(c.file);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->GetTechniqueCount(), 1u);
        EXPECT_EQ(GetMainLog()->GetText().substr(before), "");
        Technique& technique = effect->GetTechnique(0);
        for (const char* name : kProductVariables)
            EXPECT_EQ(technique.FindVariable(name) != nullptr, c.variables.count(name) == 1) << name;
    }
}

// A map list a skinned effect takes must be no static effect's too: no two "Basic" effects claim
// one list.
TEST_F(CreatureEffectsTest, NoMapListHasTwoBasicEffects) {
    EffectManager* manager = EffectManager::GetInstance(GetMainStorage());
    manager->FindEffect({"Diffuse"}, "Basic.*");
    const auto& entries = manager->GetEntries();
    ASSERT_GT(entries.size(), 200u);
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = i + 1; j < entries.size(); ++j) {
            if (!StartsWith(entries[i]->GetName(), "Basic") || !StartsWith(entries[j]->GetName(), "Basic")) continue;
            EXPECT_FALSE(entries[i]->MatchesMaps(entries[j]->GetCondition()))
                << entries[i]->GetFileName() << " and " << entries[j]->GetFileName();
        }
}

// Every material of the four packs with a mesh, and the glow's black skin at the top level,
// selects an effect after scene loading's changes; it declares "BoneMatrices" exactly when its
// meshes have bones, so no creature is ever drawn in its bind pose.
TEST_F(CreatureEffectsTest, EveryMaterialSkinsExactlyTheMeshesWithBones) {
    for (const bool high : {true, false}) {
        SCOPED_TRACE(high ? "GraphicsQuality 4" : "GraphicsQuality 0");
        Load(high);
        std::map<Material*, bool> boned;
        for (Scene* scene : {m_main.get(), m_units.get()})
            scene->ForEachObjectMatching(".*", [&](Object* object) {
                if (auto* geometry = dynamic_cast<GeomObject*>(object))
                    for (Mesh* mesh : geometry->GetMeshes())
                        if (mesh->GetMaterial()) boned[mesh->GetMaterial()] |= mesh->GetNumBones() > 0;
            });
        int skinned = 0;
        std::map<std::string, std::string> chosen;
        for (const auto& [material, bones] : boned) {
            material->EnsureTechnique();
            ASSERT_TRUE(material->IsReady()) << material->GetName();
            EXPECT_EQ(material->GetTechnique()->FindVariable("BoneMatrices") != nullptr, bones)
                << material->GetName() << " draws with " << material->GetTechnique()->GetEffectName();
            chosen[material->GetName()] = material->GetTechnique()->GetEffectName();
            skinned += bones;
        }
        EXPECT_EQ(skinned, 7);
        // Material, its effect at GraphicsQuality 4, at 0.
        const char* const kExpected[][3] = {
            {"Shark01_Skin", "BasicDiffuseBumpEnvAlphaProjection2.0", "BasicCaustic"},
            {"Shark03_Skin", "BasicDiffuseBumpEnvAlphaProjection2.0", "BasicCaustic"},
            {"Scomber01_Skin", "BasicDiffuseBumpEnvAlphaProjection2.0", "BasicCaustic"},
            {"Herring01_Skin", "BasicDiffuseDiffuse2EnvironmentEnvironmentAlphaSkin", "BasicDiffuseDiffuse2EnvironmentSkin"},
            {"Pilotfish01_Skin", "BasicDiffuseDiffuse2EnvironmentEnvironmentAlphaSkin", "BasicDiffuseDiffuse2EnvironmentSkin"},
            {"Remora01_Skin", "BasicDiffuseDiffuse2EnvironmentEnvironmentAlphaSkin", "BasicDiffuseDiffuse2EnvironmentSkin"},
            {"Rocks01", "RockCaustic", "BasicCaustic"},
            {"Plane_Sand", "RockCaustic", "BasicCaustic"},
        };
        for (const auto& row : kExpected) EXPECT_EQ(chosen[row[0]], row[high ? 1 : 2]) << row[0];
        if (high) {
            Material black;
            black.SetEffectPattern("BlackSkin");
            black.EnsureTechnique();
            ASSERT_TRUE(black.IsReady());
            EXPECT_NE(black.GetTechnique()->FindVariable("BoneMatrices"), nullptr);
        }
        m_units.reset();
        m_main.reset();
    }
    EXPECT_EQ(NewLog(), "");
}

TEST_F(CreatureEffectsTest, SkinsAndStoneAtHighDetail) { DrawAll("high"); }

TEST_F(CreatureEffectsTest, SkinsAndStoneBelowHighDetail) { DrawAll("low"); }

// The pixels of a picture that stand out as a thin bright line: brighter by `margin` (of 255) than
// both pixels two away across the line, in any of four directions, where all three are on the
// creature (not the water's clear colour). Returns the largest 8-connected group of them.
int LongestBrightLine(const Picture& p, D3DCOLOR water, float margin) {
    const auto at = [&](int x, int y) { return p.argb[size_t(y) * p.width + size_t(x)]; };
    const auto luminance = [&](int x, int y) {
        const uint32_t c = at(x, y);
        return 0.3f * float((c >> 16) & 0xFF) + 0.59f * float((c >> 8) & 0xFF) + 0.11f * float(c & 0xFF);
    };
    const int w = int(p.width), h = int(p.height);
    const auto onBody = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && (at(x, y) & 0xFFFFFF) != (water & 0xFFFFFF); };
    std::vector<uint8_t> line(p.argb.size(), 0);
    constexpr int kAcross[4][2] = {{2, 0}, {0, 2}, {2, 2}, {2, -2}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!onBody(x, y)) continue;
            for (const auto& d : kAcross) {
                if (!onBody(x - d[0], y - d[1]) || !onBody(x + d[0], y + d[1])) continue;
                const float here = luminance(x, y);
                if (here > luminance(x - d[0], y - d[1]) + margin && here > luminance(x + d[0], y + d[1]) + margin)
                    line[size_t(y) * p.width + size_t(x)] = 1;
            }
        }
    int longest = 0;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (line[size_t(start)] != 1) continue;
        int size = 0;
        stack.assign(1, start);
        line[size_t(start)] = 2;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++size;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = i % w + dx, y = i / w + dy;
                    if (x < 0 || y < 0 || x >= w || y >= h || line[size_t(y * w + x)] != 1) continue;
                    line[size_t(y * w + x)] = 2;
                    stack.push_back(y * w + x);
                }
        }
        longest = std::max(longest, size);
    }
    return longest;
}

// The skins with their whole mip chains, as the product loads them.
class SharkViewsTest : public CreatureEffectsTest {
protected:
    SharkViewsTest() : CreatureEffectsTest(480, 360) {}
    void SetUp() override {
        Map::SetMipMapNumber(0);
        CreatureEffectsTest::SetUp();
    }
    void TearDown() override {
        CreatureEffectsTest::TearDown();
        Map::SetMipMapNumber(1);
    }
};

// Each shark as the tracking camera sees it at its nearest (150 away, a lens between its zoomed
// and its normal width), from its left, from below and from ahead, at the highest quality: no
// thin bright line (a seam's ring round the body, a stray sliver) shows on it.
TEST_F(SharkViewsTest, NoThinBrightLineOnAShark) {
    Load(true);
    SkinOnTheHardware();
    WriteProductVariables();
    Lens lens;
    lens.fov = 0.6f;
    lens.farPlane = 1000;
    for (const char* shark : {"Shark01", "Shark02", "Shark03"}) {
        PlaceAlone(shark);
        const Vec3 c = CentreOf(shark);
        const struct {
            const char* name;
            Vec3 eye;
        } views[] = {{"side", {c.x + 150, c.y, c.z}}, {"below", {c.x, c.y + 1, c.z - 150}}, {"front", {c.x, c.y - 150, c.z}}};
        for (const auto& view : views) {
            SCOPED_TRACE(std::string(shark) + " " + view.name);
            const Picture p = Draw(*m_units, view.eye, c, lens);
            EXPECT_TRUE(MatchesGolden(p, std::string("shark_view_") + shark + "_" + view.name, 6));
            // A pectoral's upper face seen edge on and the keel by the tail make short lines of
            // their own; a ring round the body, or a sliver through it, is longer.
            EXPECT_LT(LongestBrightLine(p, kSkinWater, 24), 32);
        }
    }
    EXPECT_EQ(NewLog(), "");
}

}  // namespace
}  // namespace pelagor::test
