// The framework's further helpers: initialisers, the colour-key pass, cube-map views and the
// render-target format choice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DeviceFixture.h"
#include "Engine/FrameworkHelpers.h"

namespace pelagor::test {
namespace {

using FrameworkHelpersTest = DeviceTest;

// Neither structure is set beforehand, so the values checked here, defaults included, must come
// from the initialisers.
TEST_F(FrameworkHelpersTest, MaterialAndLightInitialisers) {
    D3DMATERIAL9 material;
    InitMaterial(material, 0.25f, 0.5f, 0.75f);
    EXPECT_FLOAT_EQ(material.Ambient.g, 0.5f);
    EXPECT_FLOAT_EQ(material.Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(material.Specular.r, 0.0f);
    EXPECT_FLOAT_EQ(material.Power, 0.0f);

    D3DLIGHT9 light;
    InitLight(light, D3DLIGHT_POINT, 3, 0, 4);
    EXPECT_EQ(light.Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(light.Position.z, 4.0f);
    // The direction is the position scaled to length 1: (3, 0, 4) has length 5, giving 0.6 and
    // 0.8.
    EXPECT_FLOAT_EQ(light.Direction.x, 0.6f);
    EXPECT_FLOAT_EQ(light.Direction.z, 0.8f);
    EXPECT_FLOAT_EQ(light.Diffuse.b, 1.0f);
    EXPECT_FLOAT_EQ(light.Range, 1000.0f);
}

TEST_F(FrameworkHelpersTest, ColorKeyClearsOnlyMatchingTexels) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(3, 1, 1, 0, D3DFMT_A1R5G5B5, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    WORD* texels = static_cast<WORD*>(locked.pBits);
    // In this format the top bit is alpha, followed by five bits each of red, green and blue. The
    // key's blue 255 becomes 0x001F, which matches both 0x801F and 0x001F.
    texels[0] = 0x801F;  // opaque pure blue: the key, whatever the alpha bit
    texels[1] = 0x001F;
    texels[2] = 0xFC00;  // red stays
    // The level is unlocked before the helper works on it, since a locked level cannot be locked
    // again.
    texture->UnlockRect(0);

    EXPECT_EQ(ClearColorKeyPixels(texture, D3DCOLOR_XRGB(0, 0, 255)), D3D_OK);

    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    texels = static_cast<WORD*>(locked.pBits);
    // A matching texel becomes 0 as a whole, so its alpha bit is cleared too.
    EXPECT_EQ(texels[0], 0);
    EXPECT_EQ(texels[1], 0);
    EXPECT_EQ(texels[2], 0xFC00);
    texture->UnlockRect(0);
    texture->Release();
}

TEST_F(FrameworkHelpersTest, CubeFaceViewsLookThroughTheirFaces) {
    const D3DXVECTOR3 looks[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (DWORD face = 0; face < 6; ++face) {
        const D3DXMATRIX view = GetCubeMapViewMatrix(face);
        D3DXVECTOR3 inView;
        // Each face's outward direction must land on +Z, the viewing direction of a left-handed
        // view. Transforming it as a normal leaves translation out.
        D3DXVec3TransformNormal(&inView, &looks[face], &view);
        EXPECT_NEAR(inView.z, 1.0f, 1e-6f) << face;
    }
}

TEST_F(FrameworkHelpersTest, RenderTargetFormatIsTheFirstTheAdapterTakes) {
    EXPECT_EQ(ChooseRenderTargetFormat(m_d3d, 0, D3DFMT_X8R8G8B8), D3DFMT_X8R8G8B8);
    platform::testing::RefuseFormat(D3DFMT_X8R8G8B8);
    platform::testing::RefuseFormat(D3DFMT_A8R8G8B8);
    // Refusals add up. R5G6B5 is passed in and not yet refused, but X1R5G5B5 comes earlier in the
    // order tried and wins. Once all four are refused the answer is D3DFMT_UNKNOWN.
    EXPECT_EQ(ChooseRenderTargetFormat(m_d3d, 0, D3DFMT_R5G6B5), D3DFMT_X1R5G5B5);
    platform::testing::RefuseFormat(D3DFMT_X1R5G5B5);
    platform::testing::RefuseFormat(D3DFMT_R5G6B5);
    EXPECT_EQ(ChooseRenderTargetFormat(m_d3d, 0, D3DFMT_R5G6B5), D3DFMT_UNKNOWN);
}

TEST_F(FrameworkHelpersTest, LookAtCameraDefaultsAndArcballRestsAtIdentity) {
    CLookAtCamera camera;
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, D3DX_PI / 4, 1.0f, 1.0f, 1000.0f);
    // A byte comparison leaves no tolerance, so the camera's default projection must equal this
    // one exactly: 45 degrees, square, from 1 to 1000.
    EXPECT_EQ(std::memcmp(&camera.GetProjMatrix(), &expected, sizeof expected), 0);
    CArcBall ball;
    ball.SetWindow(200, 100);
    EXPECT_FLOAT_EQ(ball.GetRotationMatrix()._11, 1.0f);
    // The drag starts at the centre of the 200 x 100 window and moves 60 pixels sideways. A turn
    // about the vertical axis lowers _11 and leaves _22 at 1.
    ball.OnBegin(100, 50);
    ball.OnMove(160, 50);
    ball.OnEnd();
    const D3DXMATRIX& r = ball.GetRotationMatrix();
    EXPECT_LT(r._11, 0.999f);                // turned about the vertical axis
    EXPECT_NEAR(r._22, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace pelagor::test
