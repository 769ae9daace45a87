// The product's creatures on the generated packs: the sharks dealt over prototypes and levels,
// the obstacles, the fish schools by quality with their obstacle lists and tuning, the escorts'
// counts, and the faults mended on the way (no sharks, no cylinders, units without their
// objects).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/SuiteFolders.h"
#include "Creatures/Boid.h"
#include "Creatures/BoidFlock.h"
#include "Creatures/Obstacle.h"
#include "Creatures/SharkBoid.h"
#include "Engine/BufferManager.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Technique.h"
#include "Packs/ScenePackWriter.h"
#include "ProductTestSupport.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "platform/CRT.h"

namespace pelagor::test {
namespace {

class ProductCreaturesTest : public ProductTest {
protected:
    // The generated creature packs beside the product's own main packs.
    bool CopyCreaturePacks() {
        for (const char* pack : {"Units.SSS", "Pelagor_Shark.SSS"}) {
            std::ifstream in(std::string(pelagor::test::PackFolder()) + "/" + pack, std::ios::binary);
            if (!in) return false;
            std::ofstream(m_packs.Path() + "/" + pack, std::ios::binary) << in.rdbuf();
        }
        return true;
    }
    CProductProbe& StartedWithCreatures(const char* quality,
                                        const std::function<void(CPelagorApp&)>& beforeLoad = {}) {
        Setting("GraphicsQuality", quality);
        Setting("DisableSound", "2: 1");
        return Started(beforeLoad);
    }
    void SetUp() override {
        ProductTest::SetUp();
        ASSERT_TRUE(CopyCreaturePacks()) << "the build made no creature packs";
    }
    static size_t CountOf(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

std::vector<int> Sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// How many sharks each prototype gave, the sharks' levels (sorted) and their level heights.
struct SharkDeal {
    std::map<std::string, int> perPrototype;
    std::vector<int> levels;
    std::vector<int> levelHeights;
};
SharkDeal Dealt(const SharkFlock& flock) {
    SharkDeal deal;
    for (size_t i = 0; i < flock.m_sharks.size(); ++i) {
        ++deal.perPrototype[flock.m_units[i]->name];
        deal.levels.push_back(flock.m_sharks[i]->m_level);
        deal.levelHeights.push_back(flock.m_sharks[i]->m_levelHeight);
    }
    deal.levels = Sorted(deal.levels);
    return deal;
}

// Shipped tuning at quality 4: three sharks, one a prototype, on levels 0, 1 and 2; the run-ahead
// moved them; both schools at their sizes with two spheres per shark (the second 1.2 x the
// shark's scale larger) and the camera cylinder last; the escorts; the hidden shapes.
TEST_F(ProductCreaturesTest, ShippedTuningAtQualityFour) {
    CProductProbe& app = StartedWithCreatures("2: 4");
    SharkFlock& flock = app.GetSharkFlock();
    ASSERT_EQ(flock.m_sharks.size(), 3u);
    const SharkDeal deal = Dealt(flock);
    EXPECT_EQ(deal.perPrototype, (std::map<std::string, int>{{"Shark01", 1}, {"Shark02", 1}, {"Shark03", 1}}));
    EXPECT_EQ(deal.levels, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(deal.levelHeights, (std::vector<int>{68, 68, 68}));
    for (const SharkBoid* shark : flock.m_sharks) {
        EXPECT_EQ(shark->m_initialHeight, -180.0f);
        EXPECT_NE(shark->m_position, D3DXVECTOR3(0, 0, 0)) << "not run ahead";
    }
    EXPECT_EQ(flock.m_numLevels, 3);
    EXPECT_EQ(flock.m_levelHeight, 68.0f);

    // Obstacles: the camera's cylinder, then every numbered shape; all hidden.
    Scene& main = *app.m_pMainScene;
    ASSERT_FALSE(flock.m_obstacles.empty());
    EXPECT_EQ(flock.m_obstacles[0]->GetName(), "Camera_Cylinder01");
    size_t shapes = 0;
    for (const char* kind : {"CylinderObstacle%02i", "SphereObstacle%02i"})
        for (int k = 1; GeomObject* shape = main.GetGeomObject(FormatString(kind, k)); ++k, ++shapes)
            EXPECT_FALSE(shape->IsVisible()) << shape->GetName();
    EXPECT_EQ(flock.m_obstacles.size(), 1 + shapes);
    EXPECT_FALSE(main.GetGeomObject("Camera_Cylinder01")->IsVisible());
    EXPECT_FALSE(main.GetGeomObject("Camera_Cylinder02")->IsVisible());

    ASSERT_EQ(app.GetSchools().size(), 2u);
    const size_t sizes[] = {201, 51};
    const char* names[] = {"Herring01", "Scomber01"};
    for (size_t s = 0; s < 2; ++s) {
        const CPelagorApp::BoidSchool& school = *app.GetSchools()[s];
        SCOPED_TRACE(school.name);
        EXPECT_EQ(school.name, names[s]);
        EXPECT_EQ(school.flock->m_boids.size(), sizes[s]);
        EXPECT_FALSE(app.GetUnitsScene()->GetGeomObject(names[s])->IsVisible()) << "the prototype shows";
        const std::vector<IObstacle*>& obstacles = school.flock->m_obstacles;
        ASSERT_EQ(obstacles.size(), 2 * flock.m_sharks.size() + 1);
        for (size_t i = 0; i < flock.m_sharks.size(); ++i) {
            auto* plain = dynamic_cast<SphereObstacle*>(obstacles[2 * i]);
            auto* wide = dynamic_cast<SphereObstacle*>(obstacles[2 * i + 1]);
            ASSERT_TRUE(plain && wide);
            EXPECT_NEAR(wide->GetRadius(), plain->GetRadius() * 1.2f * flock.m_sharks[i]->m_scale, 1e-3f);
        }
        EXPECT_EQ(obstacles.back()->GetName(), "Camera_Cylinder01");
        // Fish with bones bend: their body wave and trail are set up.
        auto* fish = dynamic_cast<BoidFish*>(school.flock->m_boids[1]);
        ASSERT_NE(fish, nullptr);
        EXPECT_GT(fish->m_bodyWave.GetBoneCount(), 0u);
        for (SharkBoid* shark : flock.m_sharks)
            EXPECT_NE(std::find(shark->m_prey.begin(), shark->m_prey.end(), school.flock.get()), shark->m_prey.end());
    }
    const Boid& herring = *app.GetSchools()[0]->flock->m_boids[5];
    EXPECT_EQ(herring.m_speed, 80.0f);
    EXPECT_GE(herring.m_scale, 0.6f);
    EXPECT_LE(herring.m_scale, 0.8f);
    EXPECT_TRUE(herring.m_noiseOn);
    // Three escorts a shark besides the prototype's fish; five riders besides the prototype.
    EXPECT_EQ(app.GetPilotFish().m_fish.size(), 10u);
    EXPECT_EQ(app.GetSharksuckers().m_suckers.size(), 6u);
    EXPECT_EQ(app.GetSharksuckers().m_pSharkFlock, &flock);

    // "MaxUpdates" 0 still updates once a frame; a tuning re-read draws new scales.
    *app.m_Tuning.GetValuePtr("Boids.Herring01.MaxUpdates") = 0;
    std::vector<float> scales;
    for (const Boid* boid : app.GetSchools()[0]->flock->m_boids) scales.push_back(boid->m_scale);
    app.ReadBoidsTuning();
    EXPECT_EQ(app.GetSchools()[0]->flock->m_maxUpdates, 1);
    std::vector<float> redrawn;
    for (const Boid* boid : app.GetSchools()[0]->flock->m_boids) redrawn.push_back(boid->m_scale);
    EXPECT_NE(scales, redrawn);

    // School sizes by quality, on the same scene; an unknown prototype builds nothing.
    struct Case {
        const char* name;
        int quality;
        size_t size;
    } cases[] = {{"Herring01", 0, 21}, {"Scomber01", 0, 21}, {"Herring01", 5, 1}, {"Scomber01", 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.quality));
        app.m_Settings.Get("GraphicsQuality") = Node::Value(c.quality);
        ASSERT_TRUE(app.GenerateBoids(c.name));
        EXPECT_EQ(app.GetSchools().back()->flock->m_boids.size(), c.size);
    }
    const size_t schools = app.GetSchools().size();
    EXPECT_FALSE(app.GenerateBoids("Tuna01"));
    EXPECT_EQ(app.GetSchools().size(), schools);
    EXPECT_NE(NewLog().find("Error while generating boids. no instance with name 'Tuna01'."), std::string::npos);
}

// The schools' set-up is long at the highest quality (the herring alone are 200 clones): a close
// asked for while it runs ends the program once the school being built is whole.
TEST_F(ProductCreaturesTest, ACloseAskedDuringTheSchoolsSetUpEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CProductProbe& app = StartedWithCreatures("2: 0");
    EXPECT_EXIT(
        {
            PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
            app.InitBoids();
        },
        ::testing::ExitedWithCode(3), "");
}

// At the highest and the lowest quality every mesh with bones, prototypes and clones, draws
// through an effect with room for all its bone rows: below high detail the bump maps are off and
// the caustic set-up gives the sharks and mackerel their skinned caustic effect, so no creature
// swims in its bind pose. Loading draws every mesh once, so a refused row would be in the log.
TEST_F(ProductCreaturesTest, EveryMeshWithBonesIsSkinnedAtLowestAndHighestQuality) {
    for (const char* quality : {"2: 4", "2: 0"}) {
        SCOPED_TRACE(quality);
        const size_t logStart = GetMainLog()->GetText().size();
        CProductProbe& app = StartedWithCreatures(quality);
        ASSERT_NE(app.GetUnitsScene(), nullptr);
        std::set<std::string> families;
        app.GetUnitsScene()->ForEachObjectMatching(".*", [&](Object* object) {
            auto* geometry = dynamic_cast<GeomObject*>(object);
            if (!geometry) return;
            for (Mesh* mesh : geometry->GetMeshes()) {
                Material* material = mesh->GetMaterial();
                if (mesh->GetNumBones() == 0 || !material) continue;
                material->EnsureTechnique();
                ASSERT_TRUE(material->IsReady()) << material->GetName();
                // A skinned draw looks the variable up, and an effect without it gets one of size 0.
                const TechniqueVariable* bones = material->GetTechnique()->FindVariable("BoneMatrices");
                const unsigned rows = bones ? bones->variable->GetDeclaredArraySize() : 0;
                EXPECT_GE(rows, 3 * mesh->GetNumBones())
                    << material->GetName() << " draws with " << material->GetTechnique()->GetEffectName();
                families.insert(material->GetName().substr(0, material->GetName().find_first_of("0123456789")));
            }
        });
        EXPECT_EQ(families, (std::set<std::string>{"Herring", "Pilotfish", "Remora", "Scomber", "Shark"}));
        app.m_pd3dDevice->BeginScene();
        app.RenderScene();
        app.m_pd3dDevice->EndScene();
        const std::string log = GetMainLog()->GetText().substr(logStart);
        EXPECT_EQ(log.find("BoneMatrices"), std::string::npos) << log;
    }
}

// Loading makes each shared vertex and index buffer once, at its whole size: the tangent frames
// that join them come before the first draw makes them, and a dedicated buffer made earlier (the
// loading screen's text) takes none of them. Drawing the scenes afterwards makes none, and the
// whole frame only makes the buffers of what the scenes do not hold (water, seaweed, plankton).
TEST_F(ProductCreaturesTest, LoadingMakesEachSharedBufferOnceAndFramesMakeNone) {
    for (const char* quality : {"2: 4", "2: 0"}) {
        SCOPED_TRACE(quality);
        CProductProbe& app = StartedWithCreatures(quality);
        const auto made = [] {
            std::vector<unsigned> counts;
            for (const auto& record : GetVertexBufferManager()->GetRecords()) counts.push_back(record->m_made);
            for (const auto& record : GetIndexBufferManager()->GetRecords()) counts.push_back(record->m_made);
            return counts;
        };
        const std::vector<unsigned> loaded = made();
        EXPECT_GT(std::count(loaded.begin(), loaded.end(), 1u), 3) << "the scenes' buffers are made at load";
        const auto drawn = [&](const std::function<void()>& draw) {
            for (int frame = 0; frame < 3; ++frame) {
                app.m_pd3dDevice->BeginScene();
                draw();
                app.m_pd3dDevice->EndScene();
            }
            return made();
        };
        EXPECT_EQ(drawn([&] {
                      app.GetUnitsScene()->Render();
                      app.m_pMainScene->Render();
                  }),
                  loaded);
        for (unsigned n : drawn([&] { app.RenderScene(); })) EXPECT_LE(n, 1u);
        TearDown();
        SetUp();
    }
}

// The clone keys at start: levels of 2, 2 and 3 sharks deal 3, 2 and 2 to the prototypes in turn
// from a random one (the one with three is where the dealing began); a level height of 67.9 is
// the flock's, 67 each shark's. No levels: no sharks, no camera target, the escorts hidden, and
// frames still run.
TEST_F(ProductCreaturesTest, CloneKeysDealSharksToPrototypesAndLevels) {
    struct Case {
        const char* name;
        float levels;
        std::vector<float> perLevel;
        std::vector<int> counts;  // sorted
        std::vector<int> sharkLevels;  // sorted
    } cases[] = {
        {"2, 2, 3", 3, {2, 2, 3}, {2, 2, 3}, {0, 0, 1, 1, 2, 2, 2}},
        {"no levels", 0, {1, 1, 1}, {}, {}},
        {"negative levels", -1, {1, 1, 1}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CProductProbe& app = StartedWithCreatures("2: 0", [&](CPelagorApp& a) {
            const std::string p = "Sharkss.Parameters.CloneParameters.";
            *a.m_Tuning.GetValuePtr(p + "NumLevels") = c.levels;
            *a.m_Tuning.GetValuePtr(p + "LevelHeight") = 67.9f;
            for (size_t l = 0; l < c.perLevel.size(); ++l)
                *a.m_Tuning.GetValuePtr(FormatString("%sLevel%02i.NumSharks", p.c_str(), int(l + 1))) = c.perLevel[l];
        });
        SharkFlock& flock = app.GetSharkFlock();
        const SharkDeal deal = Dealt(flock);
        std::vector<int> counts;
        for (const auto& [name, n] : deal.perPrototype) counts.push_back(n);
        EXPECT_EQ(Sorted(counts), c.counts);
        EXPECT_EQ(deal.levels, c.sharkLevels);
        EXPECT_EQ(deal.levelHeights, std::vector<int>(c.sharkLevels.size(), 67));
        EXPECT_EQ(flock.m_levelHeight, 67.9f);
        EXPECT_EQ(flock.m_numLevels, std::max(0, int(c.levels)));
        if (c.counts.empty()) {
            // The tracker keeps no target and its camera; the escorts stay without hosts.
            EXPECT_EQ(app.GetCameraTracker().GetCurrentTarget(), CameraTracker::kNoTarget);
            for (const CPilotFish* fish : app.GetPilotFish().m_fish) EXPECT_EQ(fish->m_pHost, nullptr);
            app.m_pd3dDevice->BeginScene();
            for (int frame = 0; frame < 3; ++frame) app.RenderScene();
            app.m_pd3dDevice->EndScene();
        } else {
            EXPECT_NE(app.GetCameraTracker().GetCurrentTarget(), CameraTracker::kNoTarget);
        }
        TearDown();
        SetUp();
    }
}

// A main scene with cylinder shapes 01 and 03 and no camera cylinders: only the first cylinder
// counts (the numbering stops at the gap), and each missing camera cylinder is logged once
// however many frames run. A fish model without its dummy makes a school without fish.
TEST_F(ProductCreaturesTest, ObstacleNumberingStopsAtTheGapAndMissingCylindersAreLoggedOnce) {
    WritePacks();  // the test floor has CylinderObstacle01 and SphereObstacle01
    {
        packs::ScenePackWriter floor;
        floor.AddMaterial("Sand");
        for (const char* name : {"Floor", "CylinderObstacle01", "CylinderObstacle03", "SphereObstacle01"})
            AddSquare(floor, floor.AddGeomObject(name, packs::Translation(0, 0, -280)), "Sand", 60);
        floor.WriteFile(m_packs.Path() + "/Ocean_floor.SSS");
    }
    CProductProbe& app = StartedWithCreatures("2: 0");
    const std::vector<IObstacle*>& obstacles = app.GetSharkFlock().m_obstacles;
    std::vector<std::string> names;
    for (IObstacle* o : obstacles) names.push_back(o->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"CylinderObstacle01", "SphereObstacle01"}));
    EXPECT_TRUE(app.m_pMainScene->GetGeomObject("CylinderObstacle03")->IsVisible());
    app.m_pd3dDevice->BeginScene();
    for (int frame = 0; frame < 3; ++frame) app.RenderScene();
    app.m_pd3dDevice->EndScene();
    const std::string log = NewLog();
    EXPECT_EQ(CountOf(log, "The scene has no camera cylinder \"Camera_Cylinder01\""), 1u) << log;
    EXPECT_EQ(CountOf(log, "The scene has no camera cylinder \"Camera_Cylinder02\""), 1u) << log;
    ASSERT_TRUE(app.GenerateBoids("Fish01"));
    EXPECT_TRUE(app.GetSchools().back()->flock->m_boids.empty());
    app.UpdateBoids();
}

// A changed value re-reads the creature or camera group it belongs to, and only that one.
TEST_F(ProductCreaturesTest, ChangedCreatureAndCameraValuesReachTheirGroups) {
    CProductProbe& app = StartedWithCreatures("2: 4");
    ASSERT_FALSE(app.GetPilotFish().m_fish.empty());
    ASSERT_FALSE(app.GetSharksuckers().m_suckers.empty());
    struct Case {
        const char* key;
        float value;
        std::function<float()> read;
    } cases[] = {
        {"Sharkss.Area.Position.x", 123, [&] { return app.GetSharkFlock().m_areaPosition.x; }},
        {"Boids.Herring01.MaxUpdates", 3, [&] { return float(app.GetSchools()[0]->flock->m_maxUpdates); }},
        {"PilotFish.SharkSpeed.DistanceFactor", 0.25f, [&] { return app.GetPilotFish().m_fish[0]->m_distanceFactor; }},
        {"SharkFish.Sharksucker01.SharkSpeedFactor", 3.5f,
         [&] { return app.GetSharksuckers().m_suckers[0]->m_sharkSpeedFactor; }},
        {"Camera.Tracking.MaxAngleSpeed", 30, [&] { return app.GetCameraTracker().GetMaxAngleSpeed(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        float* value = app.m_Tuning.GetValuePtr(c.key);
        ASSERT_NE(value, nullptr);
        const float before = c.read();
        *value = c.value;
        app.OnChanged("Fog.ColorR", 0);  // no group: nothing is read again
        EXPECT_EQ(c.read(), before);
        app.OnChanged(c.key, c.value);
        EXPECT_NE(c.read(), before);
    }
}

}  // namespace
}  // namespace pelagor::test
