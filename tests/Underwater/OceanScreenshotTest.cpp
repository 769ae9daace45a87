// The ocean end to end on the OpenGL back end: the test scene's "Ocean01" with the painted
// textures, seen from 120 units below looking up at 30 degrees, four frames a quarter of a
// second apart, in the shader technique and in the simple one.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/BufferManager.h"
#include "GoldenImage.h"
#include "OceanScene.h"
#include "Scene/Camera.h"
#include "Underwater/UnderwaterOceanWater.h"
#include "Utils/ProcessWideTesting.h"
#include "common/GlBackend.h"
#include "platform/testing/Direct3D.h"

namespace pelagor::test {
namespace {

constexpr D3DCOLOR kDeepWater = 0xff0b3c4c;

class OceanScreenshotTest : public OceanSceneTest {
protected:
    void SetUp() override {
        OceanSceneTest::SetUp();
        if (HasFatalFailure()) return;
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
    }
    void TearDown() override {
        m_water.reset();
        m_scene.reset();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        OceanSceneTest::TearDown();
    }

    // The water's keys for this scene (the sea is 2048 units across), then the hookup.
    void Hook(uint32_t technique) {
        const std::pair<const char*, float> keys[] = {
            {"Water.Geom.WaterHeight", 7},           {"Water.Geom.MinStabRadius", 1400}, {"Water.Geom.MaxStabRadius", 2400},
            {"Water.Geom.Chopping", 0.0008f},        {"Water.Geom.WaterSpeed", 1},       {"Water.Geom.WaterAmplitude", 0.0034f},
            {"Water.Geom.WaterWindVector.x", 3},     {"Water.Geom.WaterWindVector.y", 1}, {"Water.Geom.WaterFrequency", 37},
            {"Water.Material.Bump.Tile", 6},         {"Water.Material.Bump.Displ1.x", -0.03f}, {"Water.Material.Bump.Displ1.y", -0.03f},
            {"Water.Material.Bump.Displ2.x", 0.06f}, {"Water.Material.Bump.Displ2.y", 0.02f}, {"Water.Material.Bump.Displ3.x", 0.01f},
            {"Water.Material.Bump.Displ3.y", 0.07f}, {"Water.Material.Bump.Level", 0.31f}, {"Water.Material.SpecularLevel", 0.7f},
            {"Water.Material.RefractionFactor", 0.97f}, {"Water.UseTechnique", float(technique)},
        };
        for (const auto& [path, value] : keys) *m_tuning->GetValueAddress(path) = value;
        LoadOcean();
        m_water = std::make_unique<UnderwaterOceanWater>();
        ASSERT_TRUE(m_water->Init(m_tuning.get(), m_scene.get())) << NewLog();
        // The scene's fog, as its states leave it in the cache.
        GetStateManager()->SetRenderState(D3DRS_FOGCOLOR, kDeepWater);
        const float density = 0.0009f;
        DWORD bits;
        std::memcpy(&bits, &density, sizeof bits);
        GetStateManager()->SetRenderState(D3DRS_FOGDENSITY, bits);
        GetStateManager()->SetRenderState(D3DRS_FOGENABLE, TRUE);
        for (DWORD s = 0; s < 3; ++s) {
            GetStateManager()->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            GetStateManager()->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            GetStateManager()->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        }
    }

    // One frame as the product draws it: camera, then the water's update, effect values and passes.
    Picture Frame() {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kDeepWater, 1.0f, 0);
        m_device->BeginScene();
        m_scene->GetCamera("Eye")->Apply(m_device);
        m_water->Update();
        m_water->UpdateEffect();
        m_water->Render();
        m_device->EndScene();
        Picture p = ReadBackBufferOpaque(m_device);
        return p;
    }

    // One glow pass over black, the fog of the moment, its bounds asked first unless `bounded` is false.
    struct GlowPass {
        Picture picture;
        GlowSourceBounds bounds;
        unsigned triangles = 0;
    };
    GlowPass DrawGlowPass(bool bounded = true) {
        GlowPass pass;
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        m_device->BeginScene();
        m_scene->GetCamera("Eye")->Apply(m_device);
        m_water->UpdateEffect();
        if (bounded) pass.bounds = m_water->GlowBounds();
        const unsigned before = platform::testing::GetDeviceCounters(m_device).primitives;
        m_water->RenderGlowPass();
        pass.triangles = platform::testing::GetDeviceCounters(m_device).primitives - before;
        m_device->EndScene();
        pass.picture = ReadBackBufferOpaque(m_device);
        return pass;
    }
    void SetFogDensity(float density) {
        DWORD bits;
        std::memcpy(&bits, &density, sizeof bits);
        GetStateManager()->SetRenderState(D3DRS_FOGDENSITY, bits);
    }

    void Series(uint32_t technique, const std::string& name) {
        Hook(technique);
        if (HasFatalFailure()) return;
        Picture first;
        for (int frame = 0; frame < 4; ++frame) {
            if (frame > 0) Tick(0.25f);
            const Picture p = Frame();
            EXPECT_TRUE(MatchesGolden(p, name + "_" + std::to_string(frame)));
            if (frame == 0) {
                first = p;
                continue;
            }
            size_t moved = 0;
            for (size_t i = 0; i < p.argb.size(); ++i) moved += p.argb[i] != first.argb[i];
            EXPECT_GT(moved, p.argb.size() / 10) << "frame " << frame;
        }
    }

    std::unique_ptr<UnderwaterOceanWater> m_water;
    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
};

TEST_F(OceanScreenshotTest, TheShaderTechniqueFromBelow) { Series(0, "ocean_main"); }

TEST_F(OceanScreenshotTest, TheSimpleTechniqueFromBelow) { Series(1, "ocean_simple"); }

// The glow pass lights nothing outside the bounds it gives; under fog so dense that the highlight
// never reaches an 8-bit step it gives no bounds at all, and lights nothing.
TEST_F(OceanScreenshotTest, TheGlowPassStaysWithinItsBounds) {
    Hook(0);
    if (HasFatalFailure()) return;
    Frame();  // the effect is made on the first draw
    for (float density : {0.0009f, 0.05f}) {
        SCOPED_TRACE(density);
        SetFogDensity(density);
        const GlowPass pass = DrawGlowPass();
        const GlowSourceBounds& bounds = pass.bounds;
        const Picture& p = pass.picture;
        ASSERT_FALSE(p.argb.empty());
        size_t lit = 0, outside = 0;
        // The pixels the bounds cover, a pixel spare for the rasteriser's rounding.
        const float w = float(p.width), h = float(p.height);
        const float x0 = (bounds.left + 1) / 2 * w - 1, x1 = (bounds.right + 1) / 2 * w + 1;
        const float y0 = (1 - bounds.top) / 2 * h - 1, y1 = (1 - bounds.bottom) / 2 * h + 1;
        for (UINT y = 0; y < p.height; ++y)
            for (UINT x = 0; x < p.width; ++x) {
                if ((p.argb[size_t(y) * p.width + x] & 0xFFFFFF) == 0) continue;
                ++lit;
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                outside += bounds.kind != GlowSourceBounds::Within || cx < x0 || cx > x1 || cy < y0 || cy > y1;
            }
        if (density < 0.01f) {
            ASSERT_EQ(bounds.kind, GlowSourceBounds::Within);
            EXPECT_GT(lit, 0u);
            EXPECT_EQ(outside, 0u);
            // The horizon lies in view: the surface covers only part of the picture.
            EXPECT_GT(bounds.bottom, -1.f);
        } else {
            EXPECT_EQ(bounds.kind, GlowSourceBounds::Nowhere);
            EXPECT_EQ(lit, 0u);
        }
    }
}

// Once its bounds are known, the glow pass draws only the triangles that can light a pixel or hide
// one that does: the same picture as the whole pass, frame after frame, from fewer triangles. Without
// a depth test that the nearer surface wins and writes, or once the effect's values change, it
// draws them all again.
TEST_F(OceanScreenshotTest, TheGlowPassCutToItsTrianglesDrawsTheWholePassesPicture) {
    Hook(0);
    if (HasFatalFailure()) return;
    Frame();  // the effect is made on the first draw
    // The scene's fog, and a denser one that leaves less of the surface lit.
    for (float density : {0.0009f, 0.003f})
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(testing::Message() << density << " frame " << frame);
            SetFogDensity(density);
            if (frame > 0) Tick(0.5f);
            m_water->Update();
            const GlowPass whole = DrawGlowPass(false), cut = DrawGlowPass();
            ASSERT_FALSE(whole.picture.argb.empty());
            EXPECT_EQ(cut.picture.argb, whole.picture.argb);
            EXPECT_LT(cut.triangles, whole.triangles);
            EXPECT_GT(cut.triangles, 0u);
        }
    const unsigned all = unsigned(m_water->GetWater()->GetTriangles().size() / 3);
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value, restored;
    } notNearerWins[] = {{D3DRS_ZENABLE, D3DZB_FALSE, D3DZB_TRUE},
                         {D3DRS_ZWRITEENABLE, FALSE, TRUE},
                         {D3DRS_ZFUNC, D3DCMP_GREATEREQUAL, D3DCMP_LESSEQUAL}};
    for (const auto& c : notNearerWins) {
        SCOPED_TRACE(c.state);
        GetStateManager()->SetRenderState(c.state, c.value);
        EXPECT_EQ(DrawGlowPass().triangles, all);
        GetStateManager()->SetRenderState(c.state, c.restored);
    }
    m_device->BeginScene();
    m_water->GlowBounds();
    m_water->UpdateEffect();
    const unsigned before = platform::testing::GetDeviceCounters(m_device).primitives;
    m_water->RenderGlowPass();
    EXPECT_EQ(platform::testing::GetDeviceCounters(m_device).primitives - before, all);
    m_device->EndScene();
}

}  // namespace
}  // namespace pelagor::test
