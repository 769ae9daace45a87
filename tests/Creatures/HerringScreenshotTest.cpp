// The generated herring drawn by the OpenGL back end (pictures written to herring-screenshots/ in
// the working folder for a look): a school wheeling past a fixed camera, and a generated shark
// chasing a school, seen from above its left side.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Creatures/Obstacle.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "CreatureDrawing.h"
#include "Engine/StateManager.h"
#include "HerringSchoolSupport.h"
#include "Placement.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "common/GlBackend.h"
#include "common/GoldenPicture.h"

namespace pelagor::test {
namespace {

using namespace pelagor::packs;

constexpr D3DCOLOR kSchoolWater = 0xff024a5c;

// Pixels that differ clearly from the water, and where they lie.
struct InView {
    int count = 0;
    float centreX = 0, centreY = 0;
};

InView Seen(const Picture& picture) {
    InView seen;
    double sumX = 0, sumY = 0;
    for (UINT y = 0; y < picture.height; ++y)
        for (UINT x = 0; x < picture.width; ++x) {
            const uint32_t v = picture.argb[y * picture.width + x], w = kSchoolWater;
            int d = 0;
            for (int shift : {0, 8, 16}) d += std::abs(int((v >> shift) & 0xff) - int((w >> shift) & 0xff));
            if (d > 40) ++seen.count, sumX += x, sumY += y;
        }
    if (seen.count) seen.centreX = float(sumX / seen.count), seen.centreY = float(sumY / seen.count);
    return seen;
}

// The school's mean heading in the horizontal plane, in degrees.
float SchoolHeading(const BoidFlock& school) {
    D3DXVECTOR3 sum(0, 0, 0);
    for (const Boid* fish : school.m_boids) sum += fish->m_direction;
    return std::atan2(sum.y, sum.x) * 180 / kCreaturePi;
}

class HerringScreenshotTest : public HerringSceneTest {
protected:
    void SetUp() override {
        setenv("LP_NUM_THREADS", "2", 0);
        HerringSceneTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
        ScenePackWriter lights;
        m_scene->AddObject(new Light(*AddDirectionalLight(lights, "Sun", LookingAt({40, 20, 300}, {0, 50, 0}), 0.9f, 0.2f)));
        // The creatures wait far away until they are placed.
        m_scene->ForEachObjectMatching(".*Dummy01", [](Object* dummy) {
            D3DXMATRIX away;
            D3DXMatrixTranslation(&away, 0, 0, 5000);
            dummy->SetMatrix(away);
        });
    }

    void Look(const Vec3& eye, const Vec3& at) {
        auto* camera = new Camera(*AddKitCamera(m_cameras, "Eye" + std::to_string(m_cameraCount++), LookingAt(eye, at)));
        m_scene->AddObject(camera);
        m_scene->SetCurrentCamera(camera);
    }

    // Written to herring-screenshots/<name>.png unless the name is empty.
    Picture Draw(const std::string& name) {
        m_scene->GetRoot()->Update();
        SetCreatureDrawingStates();
        // A target larger than the fixture's back buffer, so that single fish show.
        if (!m_target) {
            m_device->CreateRenderTarget(640, 480, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_target, nullptr);
            m_device->CreateDepthStencilSurface(640, 480, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &m_depth, nullptr);
        }
        m_device->SetRenderTarget(0, m_target);
        m_device->SetDepthStencilSurface(m_depth);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kSchoolWater, 1.f, 0);
        m_device->BeginScene();
        m_scene->Render();
        m_device->EndScene();
        Picture picture = ReadTarget(m_device, m_target);
        if (!name.empty()) WritePicturePng("herring-screenshots/" + name + ".png", picture);
        return picture;
    }
    void TearDown() override {
        if (m_target) m_target->Release();
        if (m_depth) m_depth->Release();
        HerringSceneTest::TearDown();
    }

    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
    IDirect3DSurface9* m_target = nullptr;
    IDirect3DSurface9* m_depth = nullptr;
    ScenePackWriter m_cameras;
    int m_cameraCount = 0;
};

// A school of 41 in a box 300 wide, seen from beside it: a picture every half second for 15 s
// (herring-screenshots/school_*.png). The school crosses the view, turns at the box's sides and
// comes back.
TEST_F(HerringScreenshotTest, ASchoolWheelsPastAFixedCamera) {
    pelagor_srand(5);
    ASSERT_TRUE(m_herring.Build(m_scene.get(), &m_tuning, 40));
    BoidFlock& school = *m_herring.school;
    school.m_areaPosition = D3DXVECTOR3(0, 0, -130);
    school.m_areaDimension = D3DXVECTOR3(300, 300, 60);
    school.ScatterInSphere(D3DXVECTOR3(-60, 40, -130), 25);
    for (Boid* fish : school.m_boids) fish->m_direction = D3DXVECTOR3(1, 0, 0);
    Look({0, -180, -110}, {0, 0, -128});
    int inView = 0;
    float leftmost = 1e9f, rightmost = -1e9f, firstHeading = SchoolHeading(school), widestTurn = 0;
    for (int picture = 0; picture < 30; ++picture) {
        for (int step = 0; step < 30; ++step) {
            AdvanceSeconds(1 / 60.0);
            school.Update(1 / 60.0f);
        }
        char name[32];
        std::snprintf(name, sizeof name, "school_%02d", picture);
        const InView seen = Seen(Draw(name));
        float turn = std::fabs(SchoolHeading(school) - firstHeading);
        widestTurn = std::max(widestTurn, std::min(turn, 360 - turn));
        if (seen.count < 150) continue;
        ++inView;
        leftmost = std::min(leftmost, seen.centreX), rightmost = std::max(rightmost, seen.centreX);
    }
    EXPECT_GE(inView, 10);
    EXPECT_GT(rightmost - leftmost, 80) << "the school stayed between " << leftmost << " and " << rightmost;
    EXPECT_GT(widestTurn, 120);
    m_scene->GetRoot()->Update();
    EXPECT_TRUE(m_herring.BonesFinite());
}

// The shark 40 units behind a school swimming its way, seen from above its left side by a camera
// that keeps both in view: a picture every quarter second (herring-screenshots/hunt_*.png) while
// the shark chases the school with its jaws open and the fish flee ahead and round it.
TEST_F(HerringScreenshotTest, ASharkChasesASchool) {
    pelagor_srand(7);
    SharkFlock sharks;
    SharkBoid* hunter = SharkBehindASchool(sharks, 40, 1);
    ASSERT_NE(nullptr, hunter);
    SharkBoid& shark = *hunter;
    BoidFlock& school = *m_herring.school;
    int chasing = 0, bothInView = 0;
    GeomObject* body = shark.m_pMesh;
    for (int picture = 0; picture < 16; ++picture) {
        for (int step = 0; step < 25; ++step) {
            AdvanceSeconds(0.01);
            sharks.Update(0.01f, step % 4 == 0, 1);
            school.Update(0.01f);
        }
        // From above and to the shark's left, over the middle between shark and school.
        const D3DXVECTOR3 mid = (shark.m_position + school.m_centerOfMass) / 2, g = shark.m_heading;
        Look({mid.x - g.y * 130, mid.y + g.x * 130, mid.z + 130}, {mid.x, mid.y, mid.z});
        char name[32];
        std::snprintf(name, sizeof name, "hunt_%02d", picture);
        const int all = Seen(Draw(name)).count;
        // The fish alone, drawn once more without the shark.
        body->SetVisible(false, true);
        const int fish = Seen(Draw("")).count;
        body->SetVisible(true, true);
        chasing += shark.m_pTarget == &school;
        bothInView += fish > 1500 && all - fish > 8000;
    }
    EXPECT_GE(chasing, 5);
    EXPECT_EQ(16, bothInView);
}

}  // namespace
}  // namespace pelagor::test
