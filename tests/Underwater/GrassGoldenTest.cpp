// A sea-grass field on a hilly ground seen from a low camera, drawn for real: the plain shader
// at two wave times, fixed function, and the two-pass projected shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "GrassScene.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "common/GlBackend.h"
#include "PictureDifference.h"
#include "common/GoldenPicture.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

class GrassGoldenTest : public GrassSceneTest {
protected:
    void SetUp() override {
        GrassSceneTest::SetUp();
        if (HasFatalFailure()) return;
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
    }
    void TearDown() override {
        m_grass.reset();
        if (m_shadow) m_shadow->Release();
        GrassSceneTest::TearDown();
    }

    void Grow() {
        LoadGrass();
        EnablePair(1, 1, 9);
        *m_tuning->GetValue(0, "Grass.Generation.Grass_Surface01.ShowSurface") = 1;
        for (const char* key : {"WidthCells", "HeightCells"})
            *m_tuning->GetValue(0, std::string("Grass.Generation.Grass_Surface01.Subdivisions.") + key) = 32;
        // A strong, slow sway so two moments a second apart differ clearly.
        for (const char* axis : {"X", "Y"}) *m_tuning->GetValue(0, std::string("Grass.WaveDistort.") + axis) = 1.2f;
        *m_tuning->GetValue(0, "Grass.WaveDistort.Z") = 0.2f;
        *m_tuning->GetValue(0, "Ambient.Grass.R") = 0.24f;
        *m_tuning->GetValue(0, "Ambient.Grass.G") = 0.32f;
        *m_tuning->GetValue(0, "Ambient.Grass.B") = 0.34f;
        m_grass = std::make_unique<GrassController>(m_scene.get(), &m_caps, m_tuning.get(), "Grass", 0, "Ambient.Grass");
        ASSERT_EQ(m_grass->GetAreaCount(), 1) << NewLog();
    }

    Picture Frame(bool useShaders, float seconds) {
        m_grass->GetArea(0)->GetTimer().SetTime(seconds);
        DrawGrassFrame(*m_grass, useShaders, 2);
        return ReadBackBufferOpaque(m_device);
    }

    // Dark soft blobs, as a rock's or a creature's shadow from above.
    void MakeShadowPicture() {
        constexpr UINT kSize = 64;
        ASSERT_EQ(m_device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_shadow, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(m_shadow->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x) {
                const float dx = (float(x) - 22) / 9, dy = (float(y) - 30) / 14, ex = (float(x) - 44) / 7, ey = (float(y) - 40) / 7;
                const float dark = std::max(std::exp(-(dx * dx + dy * dy)), std::exp(-(ex * ex + ey * ey)));
                const auto level = DWORD(255 - 235 * dark);
                static_cast<DWORD*>(locked.pBits)[y * (UINT(locked.Pitch) / 4) + x] =
                    0xff000000u | level << 16 | level << 8 | level;
            }
        m_shadow->UnlockRect(0);
    }

    static ::testing::AssertionResult Golden(const Picture& p, const std::string& name) {
        return MatchesGoldenIn(SuiteGoldenFolder(), p, name);
    }

    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
    std::unique_ptr<GrassController> m_grass;
    IDirect3DTexture9* m_shadow = nullptr;
};

TEST_F(GrassGoldenTest, TheBladesSwayBetweenTwoWaveTimes) {
    Grow();
    const Picture early = Frame(true, 2.0f), late = Frame(true, 3.4f);
    EXPECT_TRUE(Golden(early, "grass_shader_early")) << NewLog();
    EXPECT_TRUE(Golden(late, "grass_shader_late")) << NewLog();
    EXPECT_GT(DifferingPixels(early, late), early.argb.size() / 200);
}

// Pixels of the picture's lowest third, where the field fills the view, that are nearly black.
double DarkShareOfForeground(const Picture& p) {
    size_t dark = 0, all = 0;
    for (UINT y = p.height * 2 / 3; y < p.height; ++y)
        for (UINT x = 0; x < p.width; ++x, ++all) {
            const uint32_t c = p.argb[size_t(y) * p.width + x];
            dark += std::max({(c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff}) < 24;
        }
    return all ? double(dark) / double(all) : 0;
}

// The scene's opaque ground leaves the alpha test off; the tufts' clear texels must still be cut,
// or every tuft is a dark quad.
TEST_F(GrassGoldenTest, FixedFunctionDrawsTheFieldUnwaved) {
    Grow();
    const Picture fixed = Frame(false, 2.0f);
    EXPECT_TRUE(Golden(fixed, "grass_fixed_function")) << NewLog();
    EXPECT_LT(DarkShareOfForeground(fixed), 0.05);
    // No waves on this path: another moment gives the same picture.
    EXPECT_EQ(DifferingPixels(fixed, Frame(false, 3.4f)), 0u);
}

// The mean brightness of the picture's lowest third (ground and blades), on a 0..255 scale.
double ForegroundBrightness(const Picture& p) {
    double sum = 0;
    size_t all = 0;
    for (UINT y = p.height * 2 / 3; y < p.height; ++y)
        for (UINT x = 0; x < p.width; ++x, ++all) {
            const uint32_t c = p.argb[size_t(y) * p.width + x];
            sum += 0.299 * double((c >> 16) & 0xff) + 0.587 * double((c >> 8) & 0xff) + 0.114 * double(c & 0xff);
        }
    return all ? sum / double(all) : 0;
}

// The ground's brightness once depended on which grass path drew last (a texture or stage left
// bound by one path and read by the next draw): each path draws the same picture whatever drew
// before it, and both paths in one frame light the ground alike in either order.
TEST_F(GrassGoldenTest, TheGroundIsLitAlikeWhicheverPathDrewBefore) {
    Grow();
    const Picture plain = Frame(true, 2.0f), fixed = Frame(false, 2.0f);
    EXPECT_EQ(DifferingPixels(plain, Frame(true, 2.0f)), 0u) << "the plain path after the fixed-function one";
    EXPECT_EQ(DifferingPixels(fixed, Frame(false, 2.0f)), 0u) << "the fixed-function path after the plain one";
    auto both = [&](bool shadersFirst) {
        DrawGrassFrame(*m_grass, shadersFirst, 2);
        m_device->BeginScene();
        m_grass->Render(!shadersFirst);
        m_device->EndScene();
        return ReadBackBufferOpaque(m_device);
    };
    const Picture fixedLast = both(true), plainLast = both(false);
    EXPECT_TRUE(Golden(fixedLast, "grass_both_paths_fixed_last")) << NewLog();
    // Only blades the later path draws over differ.
    EXPECT_LT(DifferingPixels(fixedLast, plainLast), fixedLast.argb.size() / 100);
    EXPECT_NEAR(ForegroundBrightness(fixedLast), ForegroundBrightness(plainLast), 0.5);
}

TEST_F(GrassGoldenTest, TheDoublePassLaysAProjectedShadowOverTheField) {
    Grow();
    MakeShadowPicture();
    *m_tuning->GetValue(0, "Grass.UseProjectionShadows") = 1;
    m_tuning->NotifyPath("Grass.UseProjectionShadows");
    *m_tuning->GetValue(0, "Grass.UseDoublePassRendering") = 1;
    m_tuning->NotifyPath("Grass.UseDoublePassRendering");
    // Without a picture the flag leaves the plain path.
    const Picture plain = Frame(true, 2.0f);
    GrassArea* area = m_grass->GetArea(0);
    area->SetProjectionTexture(m_shadow);
    // Camera space back to the world, then the world's x-y square of the field onto the picture.
    D3DXMATRIX view, toWorld, toPicture;
    m_device->GetTransform(D3DTS_VIEW, &view);
    D3DXMatrixInverse(&toWorld, nullptr, &view);
    D3DXMatrixIdentity(&toPicture);
    toPicture._11 = 1.0f / 300, toPicture._22 = -1.0f / 300, toPicture._33 = 0;
    toPicture._41 = 0.5f, toPicture._42 = 0.5f + 40.0f / 300;
    const D3DXMATRIX projection = toWorld * toPicture;
    float m[16];
    std::memcpy(m, &projection, sizeof m);
    area->SetProjectionMatrix(m);
    const Picture shadowed = Frame(true, 2.0f);
    EXPECT_TRUE(Golden(shadowed, "grass_projected_shadow")) << NewLog();
    EXPECT_GT(DifferingPixels(plain, shadowed), plain.argb.size() / 200);
}

}  // namespace
}  // namespace pelagor::test
