// The sun rays end to end on the OpenGL back end: shafts over a dark-blue sea at 0, 0.3, 1.0 and
// 1.6 s, with the painted caustic film drifting inside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Engine/BufferManager.h"
#include "GoldenImage.h"
#include "SunRayScene.h"
#include "Utils/ProcessWideTesting.h"
#include "Utils/TuningControl.h"

namespace pelagor::test {
namespace {

constexpr D3DCOLOR kDarkBlue = 0xff143250;

class SunRayScreenshotTest : public SunRaySceneTest {
protected:
    void SetUp() override {
        const char* backend = std::getenv("PELAGOR_DRAW_BACKEND");
        m_hadBackend = backend != nullptr;
        m_backend = backend ? backend : "";
        setenv("PELAGOR_DRAW_BACKEND", "gl", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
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
        if (m_hadBackend) setenv("PELAGOR_DRAW_BACKEND", m_backend.c_str(), 1);
        else unsetenv("PELAGOR_DRAW_BACKEND");
    }

    // One frame as the product draws it: the scene (which shows nothing here), then the rays.
    Picture Frame() {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kDarkBlue, 1.0f, 0);
        m_device->BeginScene();
        m_scene->Render();
        m_rays->Update(Eye());
        m_rays->Render();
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

}  // namespace
}  // namespace pelagor::test
