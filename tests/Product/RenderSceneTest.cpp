// One frame of the scene drawing, read from the device calls it makes.
#include <gtest/gtest.h>

#include <cstdio>

#include "ProductTestSupport.h"
#include "common/GlBackend.h"
#include "common/GoldenPicture.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

int FirstCallAt(const std::vector<std::string>& calls, const std::string& prefix) {
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
}

// The primitive counts of the indexed draws, in order.
std::vector<unsigned> DrawSizes(const std::vector<std::string>& calls) {
    std::vector<unsigned> sizes;
    for (const std::string& call : calls) {
        unsigned type, base, min, vertices, start, count;
        if (std::sscanf(call.c_str(), "DrawIndexedPrimitive(%u,%u,%u,%u,%u,%u)", &type, &base, &min, &vertices,
                        &start, &count) == 6)
            sizes.push_back(count);
    }
    return sizes;
}

using RenderSceneTest = ProductTest;

TEST_F(RenderSceneTest, StatesFogSurfaceThenBothScenes) {
    WritePacks();
    // The camera's rocking starts at a random place in its noise (the generator is seeded from the
    // clock), which now and then moved the fish out of view; without rocking the camera stays put.
    Setting("CameraRockingPercentage", "2: 0");
    // Without the glow's source, blur and composite passes (the glow's own tests count those).
    CProductProbe& app = Started([](CPelagorApp& a) { *a.m_Tuning.GetValuePtr("Glow.NumAdds") = 0; });
    app.m_pd3dDevice->BeginScene();
    app.RenderScene();  // the first frame builds the water
    pt::RecordDeviceCalls(true);
    pt::ClearDeviceCalls();
    *app.m_Tuning.GetValuePtr("MipMapLODBias") = 0;
    app.RenderScene();
    const std::vector<std::string> calls = pt::DeviceCalls();
    pt::RecordDeviceCalls(false);
    app.m_pd3dDevice->EndScene();

    const int firstDraw = FirstCallAt(calls, "DrawIndexedPrimitive");
    ASSERT_GE(firstDraw, 0);
    // Fog, through the cache: the colour was already there from the first frame, so only what
    // changes reaches the device; the sampler bias too.
    EXPECT_EQ(FirstCallAt(calls, "SetSamplerState(0,8,"), -1);
    // The surface (hundreds of triangles) first, then the units scene's fish and shark and the
    // main scene's floor and rock, two triangles each (the surface itself is not the scene's;
    // the shaft template is hidden), then one quad per sun ray, then the plankton in one draw.
    const std::vector<unsigned> sizes = DrawSizes(calls);
    const size_t rays = app.GetSunRays()->GetActiveRays().size();
    ASSERT_GT(rays, 0u);
    ASSERT_EQ(sizes.size(), 5u + rays + 1) << ::testing::PrintToString(sizes);
    EXPECT_GT(sizes[0], 100u);
    EXPECT_EQ((std::vector<unsigned>(sizes.begin() + 1, sizes.end() - 1)), std::vector<unsigned>(4 + rays, 2u));
    EXPECT_EQ(sizes.back() % 2, 0u);
    EXPECT_GT(sizes.back(), 100u) << "the plankton's quads";
}

TEST_F(RenderSceneTest, StateChangesReachTheDeviceOnlyWhenTheyChange) {
    WritePacks();
    CProductProbe& app = Started();
    app.m_pd3dDevice->BeginScene();
    app.RenderScene();
    pt::RecordDeviceCalls(true);
    pt::ClearDeviceCalls();
    *app.m_Tuning.GetValuePtr("MipMapLODBias") = 0.5f;
    app.m_Tuning.NotifyPath("MipMapLODBias");
    *app.m_Tuning.GetValuePtr("Fog.Mode") = 3.0f;
    app.RenderScene();
    const std::vector<std::string> calls = pt::DeviceCalls();
    pt::RecordDeviceCalls(false);
    app.m_pd3dDevice->EndScene();
    const int bias = FirstCallAt(calls, "SetSamplerState(0,8,");
    const int fogMode = FirstCallAt(calls, "SetRenderState(140,3)");
    const int fogStart = FirstCallAt(calls, "SetRenderState(36,");
    ASSERT_GE(bias, 0);
    ASSERT_GT(fogMode, bias);
    EXPECT_GT(fogStart, fogMode);
    EXPECT_LT(fogStart, FirstCallAt(calls, "DrawIndexedPrimitive"));
    EXPECT_EQ(FirstCallAt(calls, "SetSamplerState(3,8,"), bias + 3);
}

// A glow object without meshes draws nothing but makes the glow draw its whole source.
struct NoMeshes : IGlowGeomObject {
    bool IsVisible() override { return true; }
    void SetVisible(bool, bool) override {}
    size_t GetMeshCount() override { return 0; }
    Mesh* GetMesh(size_t) override { return nullptr; }
    void Render(IDirect3DDevice9*, unsigned) override {}
    void GetScreenRect(float*, float*, float*, float*) override {}
};

// Through OpenGL at the highest quality, with the test packs' camera looking down, away from the
// surface: nothing can glow, the glow's source and blur are skipped, and the picture is the one
// the whole glow gives.
class GlowFrameTest : public ProductTest {
protected:
    GlBackendForTest m_gl;  // made before the product's device
};

TEST_F(GlowFrameTest, WhereNothingCanGlowTheGlowSkipsItsPassesWithTheSamePicture) {
    WritePacks();
    Setting("GraphicsQuality", "2: 4");
    CProductProbe& app = Started();
    IDirect3DDevice9* device = app.m_pd3dDevice;
    if (!pt::DeviceDrawsPixels(device)) GTEST_SKIP() << "no OpenGL context on this machine";
    ASSERT_TRUE(app.IsGlowReady());
    Glow* glow = app.GetGlow();
    NoMeshes anywhere;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        device->BeginScene();
        app.RenderScene();
        device->EndScene();
        Picture pictures[2];
        unsigned surfaceDraws[2];
        for (int whole = 0; whole < 2; ++whole) {
            if (whole) glow->AddObject(&anywhere);
            device->BeginScene();
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.f, 0);
            pt::RecordDeviceCalls(true);
            pt::ClearDeviceCalls();
            app.RenderGlow();
            surfaceDraws[whole] = pt::DeviceCallCount("DrawIndexedPrimitive");
            pt::RecordDeviceCalls(false);
            device->EndScene();
            glow->ClearObjects();
            pictures[whole] = ReadBackBufferOpaque(device);
            if (!whole) {
                const RECT& lit = glow->GetLitSourceRect();
                EXPECT_TRUE(lit.right <= lit.left || lit.bottom <= lit.top);
            }
        }
        ASSERT_FALSE(pictures[0].argb.empty());
        EXPECT_TRUE(pictures[0].argb == pictures[1].argb);
        EXPECT_EQ(surfaceDraws[0], 0u);
        EXPECT_GT(surfaceDraws[1], 0u);
    }
}

}  // namespace
}  // namespace pelagor::test
