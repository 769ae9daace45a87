// The sun rays end to end on the OpenGL back end: shafts over a dark-blue sea at 0, 0.3, 1.0 and
// 1.6 s, with the painted caustic film drifting inside them; and the plankton round the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "Engine/BufferManager.h"
#include "GoldenImage.h"
#include "PlanktonParticleSystem/ParticleSystem.h"
#include "Scene/GeomObject.h"
#include "SunRayScene.h"
#include "Utils/ProcessWideTesting.h"
#include "Utils/TuningControl.h"
#include "common/GlBackend.h"

namespace pelagor::test {
namespace {

constexpr D3DCOLOR kDarkBlue = 0xff143250;

class SunRayScreenshotTest : public SunRaySceneTest {
protected:
    void SetUp() override {
        SunRaySceneTest::SetUp();
        if (HasFatalFailure()) return;
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
    }
    void TearDown() override {
        m_rays.reset();
        m_scene.reset();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        SunRaySceneTest::TearDown();
    }

    // One frame as the product draws it: the scene (which shows nothing here), then the rays.
    Picture Frame() {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kDarkBlue, 1.0f, 0);
        m_device->BeginScene();
        m_scene->Render();
        m_rays->Update(Eye());
        m_rays->Render();
        m_device->EndScene();
        return BackBufferPicture();
    }

    Picture BackBufferPicture() {
        Picture p = ReadBackBufferOpaque(m_device);
        return p;
    }

    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
};

TEST_F(SunRayScreenshotTest, ShaftsComeAndGoWithCausticsInside) {
    // The shipped film speed and projection, full opacity so the pictures show the caustics well.
    const std::pair<const char*, float> keys[] = {
        {"Caustic.Animation_FPS", 30},          {"Caustic.ProjectionWidth", 150}, {"Caustic.ProjectionHeight", 150},
        {"Caustic.TexCoordMove.x", 0.05f},      {"Caustic.TexCoordMove.y", 0.05f}, {"Caustic.SunRays.NumSunRays", 4},
        {"Caustic.SunRays.ShowTimeFrom", 1},    {"Caustic.SunRays.ShowTimeTo", 2}, {"Caustic.SunRays.FadeTime", 0.3f},
        {"Caustic.SunRays.MaxOpacity", 1},      {"Caustic.SunRays.AppearMinDistance", 250},
        {"Caustic.SunRays.AppearMaxDistance", 450}, {"Caustic.SunRays.NoiseScale.Strength", 0.2f}};
    for (const auto& [path, value] : keys) *m_tuning->GetValue(value, path) = value;
    LoadRays();
    m_rays->Init(m_scene.get(), m_tuning.get(), "Caustic");
    const struct {
        float at;
        const char* name;
    } frames[] = {{0, "sunrays_0"}, {0.3f, "sunrays_1"}, {1.0f, "sunrays_2"}, {1.6f, "sunrays_3"}};
    float now = 0;
    for (const auto& frame : frames) {
        // Frames of about 1/30 s up to the moment, so the fades and the film run as they would.
        while (now + 1e-4f < frame.at) {
            const float step = std::min(1.0f / 30, frame.at - now);
            Tick(step);
            now += step;
            if (now + 1e-4f < frame.at) {
                m_scene->Render();
                m_rays->Update(Eye());
            }
        }
        const Picture p = Frame();
        EXPECT_TRUE(MatchesGolden(p, frame.name)) << frame.at;
    }
}

// One shaft straight ahead under the shipped film, over dark water above and a flat sandy floor
// below: the shaft adds light (its columns at least as bright as the water or sand beside them,
// its filaments clearly brighter), with no darker box where it crosses the sand.
TEST_F(SunRayScreenshotTest, ShaftOverAFloorAddsLight) {
    const std::pair<const char*, float> keys[] = {
        {"Caustic.Animation_FPS", 30},          {"Caustic.ProjectionWidth", 150}, {"Caustic.ProjectionHeight", 150},
        {"Caustic.SunRays.NumSunRays", 1},      {"Caustic.SunRays.ShowTimeFrom", 9}, {"Caustic.SunRays.ShowTimeTo", 9},
        {"Caustic.SunRays.FadeTime", 0.3f},     {"Caustic.SunRays.MaxOpacity", 1},   {"Caustic.SunRays.AppearAreaWidth", 0},
        {"Caustic.SunRays.AppearMinDistance", 300}, {"Caustic.SunRays.AppearMaxDistance", 300},
        {"Caustic.SunRays.NoiseScale.Strength", 0}};
    for (const auto& [path, value] : keys) *m_tuning->GetValue(value, path) = value;
    LoadRays();
    m_rays->Init(m_scene.get(), m_tuning.get(), "Caustic");
    for (int i = 0; i < 30; ++i) {
        Tick(1.0f / 30);
        m_scene->Render();
        m_rays->Update(Eye());
    }
    D3DVIEWPORT9 view{};
    m_device->GetViewport(&view);
    const UINT w = view.Width, h = view.Height;
    const D3DRECT sand = {0, LONG(h / 2), LONG(w), LONG(h)};
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kDarkBlue, 1.0f, 0);
    m_device->Clear(1, &sand, D3DCLEAR_TARGET, 0xffa08c68, 1.0f, 0);
    m_device->BeginScene();
    m_scene->Render();
    m_rays->Update(Eye());
    m_rays->Render();
    m_device->EndScene();
    const Picture p = BackBufferPicture();
    EXPECT_TRUE(MatchesGolden(p, "sunray_over_floor"));
    const auto luminance = [&](UINT x, UINT y) {
        const uint32_t c = p.argb[size_t(y) * p.width + x];
        return 0.3f * float((c >> 16) & 0xFF) + 0.59f * float((c >> 8) & 0xFF) + 0.11f * float(c & 0xFF);
    };
    // The shaft's bright core is the picture's middle 16 columns or so; beside it, bands well
    // clear of its soft edges on both sides.
    const UINT centre = p.width / 2, half = 8;
    const auto band = [&](UINT x0, UINT x1, UINT y) {
        double sum = 0;
        for (UINT x = x0; x < x1; ++x) sum += luminance(x, y);
        return sum / double(x1 - x0);
    };
    for (const bool floor : {false, true}) {
        SCOPED_TRACE(floor ? "over the sand" : "over the water");
        // Rows the shaft covers at full strength, clear of its fading ends.
        const UINT top = floor ? h / 2 + 4 : h / 5, bottom = floor ? 4 * h / 5 : h / 2 - 4;
        double inside = 0, outside = 0;
        float brightest = 0;
        for (UINT y = top; y < bottom; ++y) {
            const double in = band(centre - half, centre + half, y);
            const double out = (band(centre - 12 * half, centre - 8 * half, y) + band(centre + 8 * half, centre + 12 * half, y)) / 2;
            // Row by row too: no band across the shaft darker than what lies beside it.
            EXPECT_GE(in, out - 0.5) << "row " << y;
            inside += in, outside += out;
            for (UINT x = centre - half; x < centre + half; ++x) brightest = std::max(brightest, luminance(x, y));
        }
        EXPECT_GE(inside, outside);
        EXPECT_GT(brightest, 1.3 * outside / double(bottom - top));
    }
}

// The plankton as the product keeps it: the shipped "Plankton" tuning, the painted flake, the emitter
// on "bb_Ray01", the particle camera on the eye, 20 warm-up updates of 1 s before the first frame.
class PlanktonScreenshotTest : public SunRayScreenshotTest {
protected:
    void SetUp() override {
        SunRayScreenshotTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        platform::testing::AddResource("#10", "PARTICLE.VSH", ContentFileText("shaders/particle.vsh"));
        platform::testing::AddResource("CONTROLFILE", "#108", ContentFileText("tuning/CONTROLFILE"));
        ASSERT_TRUE(m_tuning->LoadControlFile());
        LoadRays();
        // The template is the rays' business; here it only carries the emitter.
        GeomObject* emitter = m_scene->GetGeomObject("bb_Ray01");
        ASSERT_NE(emitter, nullptr);
        emitter->SetVisible(false, true);
        const std::string flake = PaintedTexture("Plankton01.tga");
        ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_device, flake.data(), UINT(flake.size()), &m_flake), D3D_OK);
        m_plankton = std::make_unique<CParticleSystem>();
        m_plankton->GetRenderer()->SetTexture(m_flake);
        m_plankton->GetEmitter()->SetObject(emitter);
        m_plankton->GetEmitter()->SetDirection({0, 0, -1});
        m_plankton->BindTuning("Plankton", m_tuning.get());
        SetParticleCamera(Eye());
        for (int i = 0; i < 20; ++i) m_plankton->Update(1.0f);
    }
    void TearDown() override {
        m_plankton.reset();
        SetParticleCamera(nullptr);
        if (m_flake) m_flake->Release();
        SunRayScreenshotTest::TearDown();
    }

    // One frame of 1/30 s as the application draws the plankton: the camera made current, then
    // the particles updated and drawn.
    Picture PlanktonFrame() {
        Tick(1.0f / 30);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kDarkBlue, 1.0f, 0);
        m_device->BeginScene();
        m_scene->Render();
        Eye()->Apply(m_device);
        m_plankton->GetRenderer()->SetCamera(Eye());
        SetParticleCamera(Eye());
        m_plankton->UpdateAndRender();
        m_device->EndScene();
        return BackBufferPicture();
    }

    // How many visible flakes lie in each of the eight corners of the cube round the camera.
    std::array<int, 8> FlakesAround() {
        const D3DXVECTOR3 eye = *Eye()->GetWorldPosition();
        std::array<int, 8> counts{};
        for (const TParticle& p : m_plankton->GetParticles()) {
            if (p.dead || p.opacity <= 0) continue;
            const D3DXVECTOR3 d = p.drawPosition - eye;
            ++counts[(d.x > 0) + 2 * (d.y > 0) + 4 * (d.z > 0)];
        }
        return counts;
    }

    IDirect3DTexture9* m_flake = nullptr;
    std::unique_ptr<CParticleSystem> m_plankton;
};

TEST_F(PlanktonScreenshotTest, FlakesSurroundTheCameraAfterWarmUpAndWhereverItGoes) {
    EXPECT_TRUE(MatchesGolden(PlanktonFrame(), "plankton_warm"));
    for (int corner : FlakesAround()) EXPECT_GT(corner, 50);
    // Half a cube ahead and to the side: the field comes along.
    const float half = m_plankton->GetOptions().windowWidth / 2;
    const D3DXVECTOR3 eye = *Eye()->GetWorldPosition();
    Eye()->SetPosition(eye.x + half, eye.y + half, eye.z);
    EXPECT_TRUE(MatchesGolden(PlanktonFrame(), "plankton_moved"));
    for (int corner : FlakesAround()) EXPECT_GT(corner, 50);
}

}  // namespace
}  // namespace pelagor::test
