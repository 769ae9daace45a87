#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "CreaturesTestSupport.h"
#include "Creatures/Boid.h"
#include "Creatures/BoidFlock.h"
#include "Creatures/Obstacle.h"
#include "Engine/DebugInfo.h"
#include "Graphics/DeviceFixture.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/DiskStorage.h"
#include "Utils/MainStorage.h"
#include "Utils/TuningControl.h"
#include "Packs/ScenePackWriter.h"

namespace {

using namespace pelagor::test;
using namespace pelagor::packs;

// An axis-aligned box mesh from lo to hi, in the object's own frame.
void FillBoxMesh(ScenePack::Mesh* mesh, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
    std::string vertices;
    for (int corner = 0; corner < 8; ++corner) {
        const float v[6] = {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z, 0, 0, 1};
        vertices.append(reinterpret_cast<const char*>(v), sizeof v);
    }
    FillMesh(mesh, "Plain", kFvfPositionNormal, 8, StripIndices(8));
    mesh->set_vertices(vertices);
}

// A scene with a rock (a box 20 wide and deep, 30 high, standing at (100, 50, -5)) and a fish
// (a box 2 x 4 x 6 placed at (1, 2, 3)).
class ObstacleTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        SetDebugTimerMode(1);
        m_disk.SetRoot(m_packs.Path().c_str());
        GetMainStorage()->AddStorage(&m_disk, true);
        ScenePackWriter writer;
        writer.AddMaterial("Plain");
        FillBoxMesh(writer.AddMesh(writer.AddGeomObject("Rock01", Translation(100, 50, -5)), "Plain",
                                   kFvfPositionNormal, 8),
                    D3DXVECTOR3(-10, -10, 0), D3DXVECTOR3(10, 10, 30));
        FillBoxMesh(writer.AddMesh(writer.AddGeomObject("Shark01", Translation(1, 2, 3)), "Plain",
                                   kFvfPositionNormal, 8),
                    D3DXVECTOR3(-1, -2, -3), D3DXVECTOR3(1, 2, 3));
        writer.WriteFile(m_packs.Path() + "/Obstacles.SSS");
        m_scene = std::make_unique<Scene>(m_device);
        m_scene->LoadScene("Obstacles.SSS", nullptr);
        m_scene->GetRoot()->Update();
    }
    void TearDown() override {
        m_scene.reset();
        GetMainStorage()->RemoveStorage(&m_disk);
        DeviceTest::TearDown();
    }
    GeomObject* Fish() { return m_scene->GetGeomObject("Shark01"); }

    TempDir m_packs;
    Storage::CDiskStorage m_disk;
    std::unique_ptr<Scene> m_scene;
};

TEST_F(ObstacleTest, CreateCylinderFindsItsObjectOrLogs) {
    std::unique_ptr<CylinderObstacle> rock(CreateCylinderObstacle(m_scene.get(), "Rock01"));
    ASSERT_TRUE(rock);
    EXPECT_EQ(IObstacle::KindCylinder, rock->GetKind());
    EXPECT_EQ("Rock01", rock->GetName());
    EXPECT_FLOAT_EQ(30, rock->GetHeight());
    EXPECT_FLOAT_EQ(10, rock->GetRadius());
    EXPECT_EQ(D3DXVECTOR3(100, 50, -5), rock->GetPosition());
    EXPECT_EQ(1, rock->GetFactor());

    Scene* holder = m_scene.get();
    EXPECT_EQ(nullptr, CreateCylinderObstacle(&holder, "Rock02"));
    EXPECT_EQ(nullptr, CreateCylinderObstacle(m_scene.get(), "Shark"));
    EXPECT_NE(std::string::npos,
              NewLog().find("Error trying to add null as cylinder obstacle. No object with name \"Rock02\"\n"));
    std::unique_ptr<CylinderObstacle> viaHolder(CreateCylinderObstacle(&holder, "Rock01"));
    EXPECT_TRUE(viaHolder);
}

TEST_F(ObstacleTest, CylinderQueriesIgnoreHeight) {
    std::unique_ptr<CylinderObstacle> rock(CreateCylinderObstacle(m_scene.get(), "Rock01"));
    const D3DXVECTOR3 c(100, 50, 0);
    for (float z : {-100.0f, 0.0f, 50.0f}) {
        EXPECT_FLOAT_EQ(10, rock->Distance(c + D3DXVECTOR3(20, 0, z)));
        EXPECT_FALSE(rock->IsInside(c + D3DXVECTOR3(20, 0, z)));
        EXPECT_TRUE(rock->IsInside(c + D3DXVECTOR3(0, 9, z)));
    }
    // Seen from 20 away the rock fills atan(10 / 20) either side.
    const D3DXVECTOR3 p = c + D3DXVECTOR3(-20, 0, 7);
    EXPECT_TRUE(rock->IsInCone(p, D3DXVECTOR3(1, 0, 5)));
    EXPECT_TRUE(rock->IsInCone(p, D3DXVECTOR3(std::cos(0.45f), std::sin(0.45f), 0)));
    EXPECT_FALSE(rock->IsInCone(p, D3DXVECTOR3(std::cos(0.48f), std::sin(0.48f), 0)));
    EXPECT_FALSE(rock->IsInCone(p, D3DXVECTOR3(-1, 0, 0)));

    // On the axis: distance -radius, every direction in the cone, pushed to -s.
    EXPECT_FLOAT_EQ(-10, rock->Distance(c));
    EXPECT_TRUE(rock->IsInCone(c, D3DXVECTOR3(0, -1, 0)));
    EXPECT_EQ(D3DXVECTOR3(0, 1, 0), rock->AvoidDirection(c, D3DXVECTOR3(1, 0, 0)));

    // The rock follows its object on every query.
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 0, 0, 0);
    m_scene->GetGeomObject("Rock01")->SetWorldMatrix(moved);
    EXPECT_FLOAT_EQ(10, rock->Distance(D3DXVECTOR3(0, 20, 0)));
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), rock->GetPosition());
}

TEST_F(ObstacleTest, CylinderAvoidanceSteersSidewaysOrAway) {
    std::unique_ptr<CylinderObstacle> rock(CreateCylinderObstacle(m_scene.get(), "Rock01"));
    const D3DXVECTOR3 c(100, 50, 0);
    // Head-on along +x: both angles are exactly a right angle, so the answer is -s = (0, 1, 0).
    EXPECT_EQ(D3DXVECTOR3(0, 1, 0), rock->AvoidDirection(c + D3DXVECTOR3(-30, 0, 0), D3DXVECTOR3(2, 0, 9)));
    // The axis a little to the left (+y) of the heading: pushed right (-y).
    const D3DXVECTOR3 left = rock->AvoidDirection(c + D3DXVECTOR3(-30, -3, 0), D3DXVECTOR3(1, 0, 0));
    EXPECT_NEAR(-1, left.y, 1e-6f);
    EXPECT_EQ(0, left.z);
    const D3DXVECTOR3 right = rock->AvoidDirection(c + D3DXVECTOR3(-30, 3, 0), D3DXVECTOR3(1, 0, 0));
    EXPECT_NEAR(1, right.y, 1e-6f);
    // Behind the mover: straight away from the axis.
    const D3DXVECTOR3 away = rock->AvoidDirection(c + D3DXVECTOR3(30, 40, 0), D3DXVECTOR3(1, 0, 0));
    EXPECT_NEAR(0.6f, away.x, 1e-6f);
    EXPECT_NEAR(0.8f, away.y, 1e-6f);
}

// The sphere's position used to stay unset until its first Update; it is taken at construction
// now, so early queries read where the object stands.
TEST_F(ObstacleTest, SphereQueriesFromConstructionOn) {
    SphereObstacle sphere(Fish());
    EXPECT_EQ(IObstacle::KindSphere, sphere.GetKind());
    EXPECT_EQ(D3DXVECTOR3(1, 2, 3), sphere.GetPosition());
    EXPECT_FLOAT_EQ(3, sphere.GetRadius());  // half the largest local extent
    EXPECT_FLOAT_EQ(2, sphere.Distance(D3DXVECTOR3(1, 2, 8)));
    EXPECT_TRUE(sphere.IsInside(D3DXVECTOR3(1, 2, 5)));
    EXPECT_FALSE(sphere.IsInside(D3DXVECTOR3(1, 2, 6)));

    EXPECT_TRUE(sphere.IsInCone(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 0, 0)));  // at the centre
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), sphere.AvoidDirection(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 0, 0)));
    const D3DXVECTOR3 p(1, 2, -3);  // 6 below: the sphere fills atan(3 / 6) around +z
    EXPECT_TRUE(sphere.IsInCone(p, D3DXVECTOR3(0, 0, 1)));
    EXPECT_TRUE(sphere.IsInCone(p, D3DXVECTOR3(0, std::sin(0.46f), std::cos(0.46f))));
    EXPECT_FALSE(sphere.IsInCone(p, D3DXVECTOR3(0, std::sin(0.47f), std::cos(0.47f))));
    EXPECT_EQ(D3DXVECTOR3(0, 0, -1), sphere.AvoidDirection(p, D3DXVECTOR3(0, 0, -1)));

    // Between updates the sphere stays put; Update follows the object.
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 10, 0, 0);
    Fish()->SetWorldMatrix(moved);
    EXPECT_EQ(D3DXVECTOR3(1, 2, 3), sphere.GetPosition());
    sphere.Update();
    EXPECT_EQ(D3DXVECTOR3(10, 0, 0), sphere.GetPosition());
}

// A sphere pushes straight away from its centre, except a mover aimed within 2 degrees of the
// centre: straight away is then (nearly) straight back along its heading, which turns it too
// slowly or never, so the push is square to the heading, away from the side the centre is on.
TEST_F(ObstacleTest, ASphereTurnsAsideOnlyAMoverAimedAtItsCentre) {
    SphereObstacle sphere(Fish());  // centre (1, 2, 3), radius 3
    const D3DXVECTOR3 c(1, 2, 3);
    const float offAxis = 6 * std::tan(1 * kCreaturePi / 180);  // 1 degree seen from 6 away
    struct Case {
        D3DXVECTOR3 offset, heading, expected;
    } cases[] = {
        {{-6, 0, 0}, {2, 0, 0}, {0, -1, 0}},         // dead on, level: to its right
        {{0, 0, -6}, {0, 0, 1}, {1, 0, 0}},          // dead on from below: along x
        {{-6, offAxis, 0}, {1, 0, 0}, {0, 1, 0}},    // 1 degree right of the centre: to the left
        {{-6, 0, -offAxis}, {1, 0, 0}, {0, 0, -1}},  // 1 degree below it: down
        {{-6, 1, 0}, {1, 0, 0}, {-0.98639f, 0.164399f, 0}},        // 9.5 degrees off: straight away
        {{-6, 0, -2}, {1, 0, 0}, {-0.948683f, 0, -0.316228f}},     // 18 degrees below: straight away
        {{-6, 3, 0}, {0.6f, -0.8f, 0}, {-0.894427f, 0.447214f, 0}},  // oblique: straight away
        {{6, 0, 0}, {1, 0, 0}, {1, 0, 0}},           // behind: straight away
        {{0, 6, 0}, {1, 0, 0}, {0, 1, 0}},           // beside: straight away
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}},           // at the centre: nothing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.offset.x << " " << k.offset.y << " " << k.offset.z);
        EXPECT_TRUE(VectorNear(k.expected, sphere.AvoidDirection(c + k.offset, k.heading)));
    }

    // A school fish aimed at a sphere's centre, or a little off it, swims round it.
    const float tilt = 0.3f * kCreaturePi / 180;
    for (const D3DXVECTOR3& heading : {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 1),
                                       D3DXVECTOR3(std::cos(tilt), std::sin(tilt), 0)}) {
        BoidFlock school(nullptr);
        school.m_areaDimension = D3DXVECTOR3(1000, 1000, 1000);
        SphereObstacle* shark = school.AddSphereObstacle(Fish());
        Object root("Herring");
        Boid* fish = CreateBoid("Boid", nullptr, &root, &school);
        fish->m_position = c - D3DXVECTOR3(40 * heading.x, 0, 40 * heading.z);
        fish->m_direction = heading;
        fish->m_minSpeed = fish->m_maxSpeed = 30;
        fish->m_obstacleCheckDistance = 20;
        fish->m_obstacleCorrectionFactor = 3;
        fish->m_zMovementFactor = 1;
        school.AddBoid(fish);
        float nearest = 1e9f;
        for (int step = 0; step < 240; ++step) {
            school.Update(1 / 60.0f);
            nearest = std::min(nearest, shark->Distance(fish->m_position));
        }
        EXPECT_GT(nearest, 0) << heading.z;
    }
}

TEST_F(ObstacleTest, FactorsComeFromTheTuningTree) {
    TuningControl tuning;
    std::unique_ptr<CylinderObstacle> rock(CreateCylinderObstacle(m_scene.get(), "Rock01"));
    SphereObstacle sphere(Fish());
    *tuning.GetValue(2.5f, "Boids.Obstacles.Shark01") = 2.5f;
    rock->SetFactor(7);
    rock->BindTuning(&tuning);
    sphere.BindTuning(&tuning);
    EXPECT_EQ(1, rock->GetFactor());  // missing: created with 1
    EXPECT_TRUE(tuning.Exists("Boids.Obstacles.Rock01"));
    EXPECT_EQ(2.5f, sphere.GetFactor());
}

TEST_F(ObstacleTest, DebugDrawingGoesToTheOverlay) {
    std::unique_ptr<CylinderObstacle> rock(CreateCylinderObstacle(m_scene.get(), "Rock01"));
    CDebugInfo* info = GetDebugInfo();
    info->Clear();
    rock->DebugDraw();
    // 18 steps of 20 degrees, each an edge and two rim segments.
    EXPECT_EQ(18u * 3 * 2, info->GetLineBatch().GetVertices().size());
    info->Clear();
    SphereObstacle(Fish()).DebugDraw();
    EXPECT_GT(info->GetLineBatch().GetVertices().size(), 0u);
    info->Clear();
}

}  // namespace
