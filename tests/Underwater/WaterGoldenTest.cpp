// The sea drawn through the OpenGL back end: the test sea from below at two moments, and the
// height tile as a grey picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "GoldenImage.h"
#include "WaterFixture.h"

namespace pelagor::test {
namespace {

// Draws the water through the fixture's device and compares the result with stored pictures. SetUp
// builds a flat mesh, ties the water to it and creates the spectrum on a clock that stands still,
// so a picture depends only on the ticks a test asks for. Each test calls Update first, which
// brings the surface to the clock's time, and then either draws the mesh into an off-screen target
// or paints the spectrum's heights into a texture.
const float kWind[2] = {3.0f, 1.0f};

class WaterGoldenTest : public GoldenImageTest {
protected:
    void SetUp() override {
        GoldenImageTest::SetUp();
        // The base set-up may skip or fail, and a return here leaves the water and mesh null;
        // TearDown still runs after that, so it must cope with both and with a null device.
        if (IsSkipped() || HasFatalFailure()) return;
        GetStateManager()->SetDevice(m_device);
        UseTestClock();
        m_mesh = GridMesh(128, 32.0f);
        m_water = std::make_unique<CFFTWater>(GetStateManager(), 64);
        m_water->SetMesh(*m_mesh);
        m_water->CreateSpectrum(0.0034f, 37.0f, kWind, "WaterGeomSpectrum.bin");
        m_water->SetHeightScale(20.0f);
        // Radii count lattice cells, not units. The mesh reaches 64 cells from the centre, so
        // waves keep full strength up to 48 cells, are halved at 56 and vanish at the rim, which
        // therefore stays straight.
        m_water->SetMinStabRadius(48.0f);
        m_water->SetMaxStabRadius(64.0f);
        m_water->SetChopping(0.001f);
        m_water->SetSpeed(1.0f);
    }
    void TearDown() override {
        m_water.reset();
        m_mesh.reset();
        if (m_device) {
            GetStateManager()->NotifyDeviceObjectsLost();
            GetStateManager()->SetDevice(nullptr);
        }
        SetDebugTimerMode(0);
        GoldenImageTest::TearDown();
    }

    // The sea from 100 units below, looking up and ahead, lit by a low sun; the deep below its edge.
    Picture SeaFromBelow() {
        constexpr UINT kW = 200, kH = 150;
        IDirect3DSurface9 *target = nullptr, *depth = nullptr, *oldTarget = nullptr, *oldDepth = nullptr;
        EXPECT_EQ(m_device->CreateRenderTarget(kW, kH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
        EXPECT_EQ(m_device->CreateDepthStencilSurface(kW, kH, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
                  D3D_OK);
        // The EXPECTs above don't stop the function, and an ASSERT cannot be used in one that
        // returns a value, so a missing surface ends it here before anything is bound.
        if (!target || !depth) return {};
        // Both getters add a reference, so the old surfaces are released at the end together with
        // the two created here.
        m_device->GetRenderTarget(0, &oldTarget);
        m_device->GetDepthStencilSurface(&oldDepth);
        m_device->SetRenderTarget(0, target);
        m_device->SetDepthStencilSurface(depth);

        D3DXMATRIX world, view, projection;
        D3DXMatrixIdentity(&world);
        const D3DXVECTOR3 eye(0, 0, -100), at(0, 250, 0), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 1.1f, float(kW) / kH, 1.0f, 6000.0f);
        m_device->SetTransform(D3DTS_WORLD, &world);
        m_device->SetTransform(D3DTS_VIEW, &view);
        m_device->SetTransform(D3DTS_PROJECTION, &projection);

        D3DLIGHT9 sun{};
        sun.Type = D3DLIGHT_DIRECTIONAL;
        sun.Diffuse = {1.0f, 1.0f, 0.95f, 1.0f};
        D3DXVECTOR3 direction(0.8f, 0.2f, -0.35f);
        D3DXVec3Normalize(&direction, &direction);
        sun.Direction = {direction.x, direction.y, direction.z};
        m_device->SetLight(0, &sun);
        m_device->LightEnable(0, TRUE);
        D3DMATERIAL9 material{};
        material.Diffuse = {0.15f, 0.45f, 0.6f, 1.0f};
        material.Ambient = {0.05f, 0.15f, 0.25f, 1.0f};
        m_device->SetMaterial(&material);
        m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
        m_device->SetRenderState(D3DRS_AMBIENT, 0xffffffff);
        // The mesh is wound clockwise as seen from above, so from below its triangles appear
        // counter-clockwise and Direct3D's default culling would drop them.
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);

        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff06203a, 1.0f, 0);
        m_device->BeginScene();
        m_device->SetFVF(m_water->GetFVF());
        m_device->SetVertexShader(nullptr);
        m_water->Render();
        m_device->EndScene();

        Picture picture = ReadTarget(m_device, target);
        m_device->SetRenderTarget(0, oldTarget);
        m_device->SetDepthStencilSurface(oldDepth);
        for (IDirect3DSurface9* s : {target, depth, oldTarget, oldDepth}) s->Release();
        return picture;
    }

    std::unique_ptr<Mesh> m_mesh;
    std::unique_ptr<CFFTWater> m_water;
};

TEST_F(WaterGoldenTest, TheSurfaceRollsSeenFromBelow) {
    m_water->Update();
    const Picture start = SeaFromBelow();
    EXPECT_TRUE(MatchesGolden(start, "sea_from_below_0s"));
    Tick(0.5f);
    m_water->Update();
    const Picture later = SeaFromBelow();
    EXPECT_TRUE(MatchesGolden(later, "sea_from_below_0.5s"));
    // Equal sizes keep the index valid in both pictures. The count then guards against a frozen
    // sea: more than a quarter of the entries must differ, and two empty pictures fail too, since
    // 0 > 0 is false.
    ASSERT_EQ(start.argb.size(), later.argb.size());
    size_t moved = 0;
    for (size_t i = 0; i < start.argb.size(); ++i) moved += start.argb[i] != later.argb[i];
    EXPECT_GT(moved, start.argb.size() / 4);
}

// Heights of the 64 x 64 tile as grey levels around mid-grey, one texel per pixel.
TEST_F(WaterGoldenTest, TheHeightTile) {
    m_water->Update();
    const CFFTWater::CSpectrum& s = *m_water->GetSpectrum();
    float highest = 0;
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) highest = std::max(highest, std::fabs(s.GetGridPoint(i, j).h));
    // The largest height is the divisor below, so a flat tile has to stop the test here.
    ASSERT_GT(highest, 0.0f);
    IDirect3DTexture9* tile = nullptr;
    ASSERT_EQ(m_device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tile, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    tile->LockRect(0, &locked, nullptr, 0);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            // Zero height gives 127.5, which rounds to 128; the extremes give 0 and 255, and half
            // the highest gives 191.
            const int grey = std::clamp(int(std::lround(127.5f + 127.5f * s.GetGridPoint(i, j).h / highest)), 0, 255);
            const uint32_t texel = 0xff000000u | uint32_t(grey) * 0x010101u;
            // Row i of the tile runs down the picture, column j across.
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(i) * locked.Pitch + size_t(j) * 4, &texel, 4);
        }
    tile->UnlockRect(0);

    struct ScreenVertex {
        float x, y, z, rhw, u, v;
    };
    // Direct3D 9 puts pixel centres at whole coordinates, so shifting by half a pixel makes each
    // texel cover exactly one pixel: pixel 0 samples u = 0.5 / 64, the middle of the first texel.
    const ScreenVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {63.5f, -0.5f, 0.5f, 1, 1, 0},
                                  {-0.5f, 63.5f, 0.5f, 1, 0, 1}, {63.5f, 63.5f, 0.5f, 1, 1, 1}};
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xffff00ff, 1.0f, 0);
    m_device->BeginScene();
    m_device->SetTexture(0, tile);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    m_device->EndScene();
    m_device->SetTexture(0, nullptr);
    tile->Release();
    EXPECT_TRUE(MatchesGolden(BackBuffer(), "height_tile"));
}

}  // namespace
}  // namespace pelagor::test
