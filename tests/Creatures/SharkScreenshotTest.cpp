// A shark of the flock crossing a fixed camera, drawn by the OpenGL back end: a series of
// pictures half a second apart (written to shark-screenshots/ in the working folder for a look),
// in which the shark appears and moves across the view, then a faster series from above in which
// its tail beats.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CreatureDrawing.h"
#include "CreaturesTestSupport.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Engine/StateManager.h"
#include "Placement.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "SharkTestSupport.h"
#include "common/GlBackend.h"
#include "common/GoldenPicture.h"
#include "platform/CRT.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

using namespace pelagor::packs;

constexpr D3DCOLOR kWater = 0xff024a5c;

void WritePicture(const std::string& path, const Picture& picture) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(picture.width * 3);
        for (UINT y = 0; y < picture.height; ++y) {
            for (UINT x = 0; x < picture.width; ++x) {
                const uint32_t v = picture.argb[y * picture.width + x];
                row[x * 3] = png_byte(v >> 16), row[x * 3 + 1] = png_byte(v >> 8), row[x * 3 + 2] = png_byte(v);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Pixels that differ clearly from the water: the shark's silhouette.
struct Silhouette {
    int count = 0;
    float centreX = 0;
};

Silhouette Measure(const Picture& picture) {
    Silhouette s;
    double sumX = 0;
    for (UINT y = 0; y < picture.height; ++y)
        for (UINT x = 0; x < picture.width; ++x) {
            const uint32_t v = picture.argb[y * picture.width + x], w = kWater;
            int d = 0;
            for (int shift : {0, 8, 16}) d += std::abs(int((v >> shift) & 0xff) - int((w >> shift) & 0xff));
            if (d > 40) {
                ++s.count;
                sumX += x;
            }
        }
    if (s.count) s.centreX = float(sumX / s.count);
    return s;
}

class SharkScreenshotTest : public SharkSceneTest {
protected:
    void SetUp() override {
        setenv("LP_NUM_THREADS", "2", 0);
        SharkSceneTest::SetUp();
        if (HasFatalFailure()) return;
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
        if (!FindResourceA(nullptr, "PELAGOR_SHARK.SSS", RT_RCDATA)) FAIL() << "the build embedded no shark pack";
        platform::testing::RecordDeviceCalls(false);
        ASSERT_TRUE(m_tuning.LoadControlFile());
        m_scene->LoadScene("Pelagor_Shark.SSS", nullptr);
        ScenePackWriter lights;
        m_scene->AddObject(new Light(*AddDirectionalLight(lights, "Sun", LookingAt({40, 20, 300}, {0, 50, 0}), 0.9f, 0.2f)));
    }

    Picture Draw() {
        m_scene->GetRoot()->Update();
        SetCreatureDrawingStates();
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kWater, 1.f, 0);
        m_device->BeginScene();
        m_scene->Render();
        m_device->EndScene();
        Picture p = ReadBackBufferOpaque(m_device);
        return p;
    }

    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
    SharkFlock m_flock;
};

TEST_F(SharkScreenshotTest, ASharkCrossesAFixedCamera) {
    pelagor_srand(62);
    m_flock.CreateShark(m_scene.get(), 0, "Shark01");
    m_flock.SetupShark(&m_tuning, m_scene.get());
    m_flock.ReadTuning(&m_tuning, 0);
    // Two seconds to lay the body along its path.
    for (int step = 0; step < 200; ++step) {
        AdvanceSeconds(0.01);
        m_flock.Update(0.01f, step % 4 == 0, 0);
    }
    // The camera stands 150 units to the shark's left, looking at a point 100 units ahead of it.
    const SharkBoid& shark = *m_flock.m_sharks[0];
    const D3DXVECTOR3 p = shark.m_position, h = shark.m_heading;
    const Vec3 ahead{p.x + h.x * 100, p.y + h.y * 100, p.z};
    const Vec3 eye{ahead.x - h.y * 150, ahead.y + h.x * 150, ahead.z + 10};
    ScenePackWriter cameras;
    auto* camera = new Camera(*AddKitCamera(cameras, "Eye", LookingAt(eye, ahead)));
    m_scene->AddObject(camera);
    m_scene->SetCurrentCamera(camera);
    mkdir("shark-screenshots", 0755);
    std::vector<Silhouette> seen;
    for (int frame = 0; frame < 10; ++frame) {
        for (int step = 0; step < 50; ++step) {
            AdvanceSeconds(0.01);
            m_flock.Update(0.01f, step % 4 == 0, 1);
        }
        const Picture picture = Draw();
        char name[64];
        std::snprintf(name, sizeof name, "shark-screenshots/crossing_%02d.png", frame);
        WritePicture(name, picture);
        seen.push_back(Measure(picture));
    }
    // In view for a while, moving across it.
    int inView = 0;
    float firstX = -1, lastX = -1;
    for (const Silhouette& s : seen) {
        if (s.count < 300) continue;
        ++inView;
        if (firstX < 0) firstX = s.centreX;
        lastX = s.centreX;
    }
    EXPECT_GE(inView, 3);
    EXPECT_GT(std::fabs(lastX - firstX), 60) << firstX << " to " << lastX;

    // Then from above, a picture every 0.1 s for 1.5 s (shark-screenshots/tail_*.png): the upper
    // tail lobe turns from side to side, and its tip swings across the body's axis.
    const D3DXVECTOR3 q = shark.m_position, g = shark.m_heading;
    const Vec3 centre{q.x + g.x * 10, q.y + g.y * 10, q.z};
    const Vec3 high{centre.x - g.x * 40, centre.y - g.y * 40, centre.z + 380};
    auto* above = new Camera(*AddKitCamera(cameras, "Above", LookingAt(high, centre)));
    m_scene->AddObject(above);
    m_scene->SetCurrentCamera(above);
    float lowestLobe = 0, highestLobe = 0, lastLobe = 0, nearestTip = 1e9f, furthestTip = -1e9f;
    int signChanges = 0, sharkInView = 0;
    for (int frame = 0; frame < 15; ++frame) {
        for (int step = 0; step < 10; ++step) {
            AdvanceSeconds(0.01);
            m_flock.Update(0.01f, step % 4 == 0, 1);
        }
        const Picture picture = Draw();
        char name[64];
        std::snprintf(name, sizeof name, "shark-screenshots/tail_%02d.png", frame);
        WritePicture(name, picture);
        if (Measure(picture).count >= 300) ++sharkInView;
        const float lobe = UpperLobeTurn(shark), tipX = TailTipInShark(shark).x;
        if (frame > 0 && lobe * lastLobe < 0) ++signChanges;
        lastLobe = lobe;
        lowestLobe = std::min(lowestLobe, lobe), highestLobe = std::max(highestLobe, lobe);
        nearestTip = std::min(nearestTip, tipX), furthestTip = std::max(furthestTip, tipX);
    }
    EXPECT_EQ(sharkInView, 15);
    EXPECT_GE(signChanges, 2) << "the tail lobe turned only between " << lowestLobe << " and " << highestLobe;
    EXPECT_LT(lowestLobe, -0.01f);
    EXPECT_GT(highestLobe, 0.01f);
    EXPECT_GT(furthestTip - nearestTip, 3) << "the tail tip stayed between " << nearestTip << " and " << furthestTip;
}

}  // namespace
}  // namespace pelagor::test
