// Pictures the OpenGL back end draws through the device, against committed golden images.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AssembleShader.h"
#include "GoldenImage.h"
#include "platform/D3DX9.h"

namespace pelagor::test {
namespace {

// Laid out as kScreenFvf reads it: position with rhw, then the diffuse colour, then one texture
// coordinate pair, 28 bytes without padding. Changing the order here means changing the FVF code.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Matches kLitFvf: position, normal and texture coordinates, 32 bytes. The FVF fixes this order.
struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// A screen-space rectangle as a two-triangle strip, pixel edges on Direct3D's half coordinates.
void ScreenQuad(ScreenVertex out[4], float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f) {
    // Pixel centres sit on whole coordinates in Direct3D 9, so 8 to 24 becomes 7.5 to 23.5 and
    // covers pixels 8 to 23, with 24 left out. An rhw of 1 marks the vertices as already
    // transformed, without perspective.
    out[0] = {x0 - 0.5f, y0 - 0.5f, z, 1.f, color, 0.f, 0.f};
    out[1] = {x1 - 0.5f, y0 - 0.5f, z, 1.f, color, 1.f, 0.f};
    out[2] = {x0 - 0.5f, y1 - 0.5f, z, 1.f, color, 0.f, 1.f};
    out[3] = {x1 - 0.5f, y1 - 0.5f, z, 1.f, color, 1.f, 1.f};
}

// The 24 vertices and 36 indices of a unit cube with normals and texture coordinates.
void Cube(std::vector<LitVertex>& v, std::vector<WORD>& i) {
    // One outward normal per face. Corners are not shared between faces, since each needs its own
    // normal, hence 4 x 6 = 24 vertices.
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int f = 0; f < 6; ++f) {
        const float nx = n[f][0], ny = n[f][1], nz = n[f][2];
        // Two axes across the face, chosen so corners run clockwise seen from outside.
        float ux = ny != 0 ? 1.f : -nz, uy = 0, uz = ny != 0 ? 0.f : nx;
        // The second axis is the cross product of the first with the normal. For the face towards
        // -z, n = (0, 0, -1) gives u = (1, 0, 0) and v = (0, 1, 0): right and up as the camera
        // sees it.
        float vx = uy * nz - uz * ny, vy = uz * nx - ux * nz, vz = ux * ny - uy * nx;
        // Taken before the corners are pushed, so a face's indices start at its own first vertex:
        // 0, 4, 8 and so on.
        const WORD base = WORD(v.size());
        // Top left, top right, bottom right, bottom left. The first corner of the -z face lands at
        // (-1, 1, -1) with texture coordinates (0, 0); the cube spans -1 to 1 on each axis.
        const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (const auto& c : corners)
            v.push_back({nx + c[0] * ux + c[1] * vx, ny + c[0] * uy + c[1] * vy, nz + c[0] * uz + c[1] * vz, nx, ny, nz,
                         (c[0] + 1) / 2, (1 - c[1]) / 2});
        for (WORD k : {0, 1, 2, 0, 2, 3}) i.push_back(WORD(base + k));
    }
}

// Makes a one-level texture of 2x2-texel squares, starting with b at the top left. The caller owns
// the result and releases it; null means creation failed.
IDirect3DTexture9* Checker(IDirect3DDevice9* device, D3DCOLOR a, D3DCOLOR b, UINT size = 8) {
    IDirect3DTexture9* t = nullptr;
    if (FAILED(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
    D3DLOCKED_RECT r{};
    t->LockRect(0, &r, nullptr, 0);
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x) {
            const D3DCOLOR c = ((x / 2 + y / 2) & 1) ? a : b;
            // Rows are found by the pitch, which may be larger than size * 4.
            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &c, 4);
        }
    t->UnlockRect(0);
    return t;
}

// Puts the camera 4.5 units before the origin, looking along +z. A yaw of 0 drops the 0.5 pitch as
// well, leaving the world matrix at identity so a flat square in the z = 0 plane faces the camera
// squarely.
void SetCamera(IDirect3DDevice9* device, float yaw) {
    D3DXMATRIX world, view, projection;
    D3DXMatrixRotationYawPitchRoll(&world, yaw, yaw == 0.f ? 0.f : 0.5f, 0.f);
    const D3DXVECTOR3 eye(0, 0, -4.5f), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1.f, 1.f, 20.f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

// Helpers that set device states and draw with whatever texture, shaders and other states are
// current; what they set stays set afterwards. Tests that draw geometry do so between BeginScene
// and EndScene. Where a pixel's value can be worked out it is checked directly, and a golden image
// usually covers the rest.
class DrawBackendGoldenTest : public GoldenImageTest {
protected:
    void DrawQuad(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f) {
        ScreenVertex q[4];
        ScreenQuad(q, x0, y0, x1, y1, color, z);
        m_device->SetFVF(kScreenFvf);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex)), D3D_OK);
    }
    // Blended, unlit, no depth: a texture's colour and alpha as they are.
    void SetBlendedTextureStates(D3DTEXTUREFILTERTYPE filter) {
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Argument 1 of stage 0 is the texture by default, so the quad's vertex colour does not
        // enter the result.
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    }
    // The 8x8 gradient source loaded into a texture of `format`, drawn over the rectangle.
    void DrawGradientTexture(D3DFORMAT format, float x0, float y0, float x1, float y1) {
        // Alpha grows down the rows from 0x40 to 0x40 + 7 * 0x17 = 0xE1, red along x and green
        // along y to 7 * 0x24 = 0xFC, blue along the diagonal to 14 * 0x12 = 0xFC. No channel
        // overflows into the next.
        std::vector<uint32_t> source(64);
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 8; ++x)
                source[y * 8 + x] = (0x40u + y * 0x17u) << 24 | (x * 0x24u) << 16 | (y * 0x24u) << 8 | ((x + y) * 0x12u);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK) << format;
        IDirect3DSurface9* level = nullptr;
        texture->GetSurfaceLevel(0, &level);
        // D3DX converts or compresses the ARGB source into the texture's own format. A source row
        // is 8 * 4 = 32 bytes, and equal sizes need no filter.
        const RECT whole = {0, 0, 8, 8};
        EXPECT_EQ(D3DXLoadSurfaceFromMemory(level, nullptr, nullptr, source.data(), D3DFMT_A8R8G8B8, 32, nullptr, &whole,
                                            D3DX_FILTER_NONE, 0),
                  D3D_OK)
            << "format " << format;
        level->Release();
        m_device->SetTexture(0, texture);
        DrawQuad(x0, y0, x1, y1, 0xffffffff);
        // Unbound first, so the device keeps no reference and the texture does not carry over into
        // the next draw.
        m_device->SetTexture(0, nullptr);
        texture->Release();
    }
    // Leaves the texture bound, so callers unbind it before releasing their own reference. The
    // base type lets it take both the 2-D checker and the cube map.
    void DrawCube(IDirect3DBaseTexture9* texture) {
        std::vector<LitVertex> v;
        std::vector<WORD> i;
        Cube(v, i);
        m_device->SetTexture(0, texture);
        m_device->SetFVF(kLitFvf);
        ASSERT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(v.size()), UINT(i.size() / 3), i.data(),
                                                   D3DFMT_INDEX16, v.data(), sizeof(LitVertex)),
                  D3D_OK);
    }
};

TEST_F(DrawBackendGoldenTest, ClearAndScreenSpaceQuadsCoverExactPixels) {
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff203040, 1.f, 0), D3D_OK);
    const D3DRECT corner = {48, 48, 64, 64};
    ASSERT_EQ(m_device->Clear(1, &corner, D3DCLEAR_TARGET, 0xffffff00, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    DrawQuad(8, 8, 24, 40, 0xffff0000);
    DrawQuad(16, 16, 40, 24, 0xff00ff00);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const Picture p = BackBuffer();
    ASSERT_EQ(p.argb.size(), size_t(kWidth * kHeight));
    // Exact coverage: the quads' edges fall between pixels.
    EXPECT_EQ(p.argb[8 * kWidth + 8], 0xffff0000u);
    // The red quad spans rows 8 to 39, so rows 7 and 40 must keep the clear colour. A half-pixel
    // offset in the back end could shift one of these edges.
    EXPECT_EQ(p.argb[7 * kWidth + 8], 0xff203040u);
    EXPECT_EQ(p.argb[39 * kWidth + 23], 0xffff0000u);
    EXPECT_EQ(p.argb[40 * kWidth + 23], 0xff203040u);
    EXPECT_EQ(p.argb[16 * kWidth + 39], 0xff00ff00u);
    EXPECT_EQ(p.argb[50 * kWidth + 50], 0xffffff00u);
    EXPECT_TRUE(MatchesGolden(p, "clear_quads"));
}

TEST_F(DrawBackendGoldenTest, LitTexturedFoggedCube) {
    IDirect3DTexture9* checker = Checker(m_device, 0xffffffff, 0xff4060c0);
    ASSERT_NE(checker, nullptr);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000020, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    SetCamera(m_device, 0.6f);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.f, 0.9f, 0.8f, 1.f};
    light.Specular = {1.f, 1.f, 1.f, 1.f};
    // The light travels away from the camera, down and to the left, so it strikes the faces turned
    // to the viewer.
    light.Direction = {-0.4f, -0.6f, 0.7f};
    m_device->SetLight(0, &light);
    m_device->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1.f, 1.f, 1.f, 1.f};
    material.Ambient = {1.f, 1.f, 1.f, 1.f};
    material.Specular = {0.5f, 0.5f, 0.5f, 1.f};
    material.Power = 12.f;
    m_device->SetMaterial(&material);
    m_device->SetRenderState(D3DRS_AMBIENT, 0xff202020);
    // Off by default; without it the light's and material's specular values would have no effect.
    m_device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // The fog has the clear colour, so far parts fade into the background.
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0xff000020);
    m_device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    // Render states are DWORDs, so the distances go in as the bits of a float. Linear fog keeps (9
    // - d) / (9 - 4) of the colour: 0.9 at the cube's centre, 4.5 away.
    m_device->SetRenderState(D3DRS_FOGSTART, FloatBits(4.f));
    m_device->SetRenderState(D3DRS_FOGEND, FloatBits(9.f));
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    DrawCube(checker);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_TRUE(MatchesGolden(BackBuffer(), "lit_textured_fogged_cube"));
    m_device->SetTexture(0, nullptr);
    checker->Release();
}

// A mesh without normals has the zero normal: the lights give it no diffuse or specular light but
// their ambient parts still add to the global ambient (it used to get the global ambient only).
TEST_F(DrawBackendGoldenTest, LightsAmbientReachesAMeshWithoutNormals) {
    struct PlainVertex {
        float x, y, z;
    };
    const PlainVertex square[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    SetCamera(m_device, 0.f);
    D3DLIGHT9 sun{}, lamp{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = {1.f, 1.f, 1.f, 1.f};
    sun.Ambient = {0.25f, 0.125f, 0.f, 1.f};
    // Shines straight at the square, and the lamp stands in front of it. With a normal facing the
    // camera both would add diffuse light, so any such light would show in the centre pixel.
    sun.Direction = {0.f, 0.f, 1.f};
    lamp.Type = D3DLIGHT_POINT;
    lamp.Diffuse = {1.f, 1.f, 1.f, 1.f};
    lamp.Ambient = {0.f, 0.5f, 0.5f, 1.f};
    lamp.Position = {0.f, 0.f, -2.f};
    lamp.Range = 100.f;
    lamp.Attenuation0 = 2.f;  // half the lamp's ambient reaches the square
    m_device->SetLight(0, &sun);
    m_device->LightEnable(0, TRUE);
    m_device->SetLight(1, &lamp);
    m_device->LightEnable(1, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1.f, 1.f, 1.f, 1.f};
    material.Ambient = {1.f, 1.f, 1.f, 1.f};
    m_device->SetMaterial(&material);
    m_device->SetRenderState(D3DRS_AMBIENT, 0xff202020);
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_device->SetTexture(0, nullptr);
    // No texture is bound, so the stage passes on the diffuse colour, which holds the lighting
    // result.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_device->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(PlainVertex)), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const Picture p = BackBuffer();
    // 0x20 + 0.25 x 255, 0x20 + (0.125 + 0.25) x 255, 0x20 + 0.25 x 255.
    const uint32_t centre = p.argb[32 * kWidth + 32];
    // 0.25 * 255 is 63.75, rounded to 64, and 0.375 * 255 is 95.6, rounded to 96. The tolerance of
    // 2 allows for rounding in the renderer.
    EXPECT_NEAR(0x20 + 64, int((centre >> 16) & 0xff), 2);
    EXPECT_NEAR(0x20 + 96, int((centre >> 8) & 0xff), 2);
    EXPECT_NEAR(0x20 + 64, int(centre & 0xff), 2);
    EXPECT_TRUE(MatchesGolden(p, "lit_without_normals"));
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
}

TEST_F(DrawBackendGoldenTest, AlphaBlendingAndAlphaTest) {
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff0000ff, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Alpha 0x80 is 128 / 255, about half, so red over the blue clear colour gives roughly 0x80
    // red and 0x7f blue.
    DrawQuad(4, 4, 36, 36, 0x80ff0000);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // A pixel survives if its alpha is above 0x60: 0x40 fails, 0xc0 passes and is then blended.
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m_device->SetRenderState(D3DRS_ALPHAREF, 0x60);
    DrawQuad(28, 28, 60, 44, 0x40ffffff);  // below the reference: dropped
    DrawQuad(28, 46, 60, 60, 0xc000ff00);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const Picture p = BackBuffer();
    ASSERT_FALSE(p.argb.empty());
    // 50, 40 lies inside the dropped quad and outside the other two, so only the clear colour can
    // be there.
    EXPECT_EQ(p.argb[40 * kWidth + 50], 0xff0000ffu);  // alpha-tested away
    EXPECT_TRUE(MatchesGolden(p, "alpha_blend_test"));
}

TEST_F(DrawBackendGoldenTest, StencilMasksLaterDraws) {
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xff000000, 1.f, 0),
              D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // First pass: mark the square from 16 to 47 with 1 in the stencil buffer and write no colour.
    // The clear set the stencil to 0 everywhere.
    m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    m_device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    m_device->SetRenderState(D3DRS_STENCILREF, 1);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    DrawQuad(16, 16, 48, 48, 0xffffffff);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xf);
    m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    // KEEP leaves the marks intact, so both following draws test the same mask. The reference
    // stays 1.
    m_device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    DrawQuad(0, 0, 64, 32, 0xffff8000);
    m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
    DrawQuad(0, 32, 64, 64, 0xff0080ff);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const Picture p = BackBuffer();
    ASSERT_FALSE(p.argb.empty());
    // Upper half: orange inside the mask, black outside. Lower half: black inside, blue outside.
    EXPECT_EQ(p.argb[20 * kWidth + 20], 0xffff8000u);
    EXPECT_EQ(p.argb[10 * kWidth + 10], 0xff000000u);
    EXPECT_EQ(p.argb[40 * kWidth + 20], 0xff000000u);
    EXPECT_EQ(p.argb[40 * kWidth + 8], 0xff0080ffu);
    EXPECT_TRUE(MatchesGolden(p, "stencil"));
}

TEST_F(DrawBackendGoldenTest, RenderToTextureThenDrawn) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *level = nullptr, *back = nullptr;
    target->GetSurfaceLevel(0, &level);
    // Adds a reference to the back buffer, kept so the target can be restored; it is released at
    // the end.
    m_device->GetRenderTarget(0, &back);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Setting a target also sets the viewport to its full size, so the quad below covers a quarter
    // of the 32x32 texture.
    m_device->SetRenderTarget(0, level);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff00ff00, 1.f, 0);
    DrawQuad(0, 0, 16, 16, 0xffff0000);
    // The texture has to stop being the target before it is sampled.
    m_device->SetRenderTarget(0, back);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff101010, 1.f, 0);
    m_device->SetTexture(0, target);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // 48 pixels show 32 texels, 1.5 pixels each: the red 16x16 corner covers pixels 8 to 31, and
    // pixel 50 falls on texel 28.
    DrawQuad(8, 8, 56, 56, 0xffffffff);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const Picture p = BackBuffer();
    ASSERT_FALSE(p.argb.empty());
    EXPECT_EQ(p.argb[10 * kWidth + 10], 0xffff0000u);  // the texture's top left
    EXPECT_EQ(p.argb[50 * kWidth + 50], 0xff00ff00u);
    EXPECT_TRUE(MatchesGolden(p, "render_to_texture"));
    // The texture's own texels read back too.
    const Picture t = ReadTarget(m_device, level);
    ASSERT_FALSE(t.argb.empty());
    EXPECT_EQ(t.argb[0], 0xffff0000u);
    EXPECT_EQ(t.argb[31 * 32 + 31], 0xff00ff00u);
    m_device->SetTexture(0, nullptr);
    level->Release();
    back->Release();
    target->Release();
}

TEST_F(DrawBackendGoldenTest, StretchRectFilters) {
    IDirect3DSurface9 *small = nullptr, *back = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(4, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr), D3D_OK);
    m_device->GetRenderTarget(0, &back);
    m_device->SetRenderTarget(0, small);
    const D3DRECT halves[2] = {{0, 0, 2, 4}, {2, 0, 4, 4}};
    m_device->Clear(1, &halves[0], D3DCLEAR_TARGET, 0xffff0000, 1.f, 0);
    m_device->Clear(1, &halves[1], D3DCLEAR_TARGET, 0xff0000ff, 1.f, 0);
    m_device->SetRenderTarget(0, back);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.f, 0);
    const RECT top = {0, 0, 64, 32}, bottom = {0, 32, 64, 64};
    // Each of the 4 source columns becomes 16 pixels, so red ends at pixel 31.
    ASSERT_EQ(m_device->StretchRect(small, nullptr, back, &top, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(m_device->StretchRect(small, nullptr, back, &bottom, D3DTEXF_LINEAR), D3D_OK);
    const Picture p = BackBuffer();
    ASSERT_FALSE(p.argb.empty());
    EXPECT_EQ(p.argb[10 * kWidth + 31], 0xffff0000u);  // point: a hard edge
    EXPECT_EQ(p.argb[10 * kWidth + 32], 0xff0000ffu);
    // Pixel 32 has its centre at 32.5 / 16 = 2.03 in the source, between the texel centres 1.5
    // (red) and 2.5 (blue), so each contributes about half.
    const uint32_t middle = p.argb[48 * kWidth + 32];  // linear: a blend across the edge
    EXPECT_GT((middle >> 16) & 0xff, 0x10u);
    EXPECT_GT(middle & 0xff, 0x10u);
    EXPECT_TRUE(MatchesGolden(p, "stretch_rect"));
    small->Release();
    back->Release();
}

TEST_F(DrawBackendGoldenTest, CubeMapLookups) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    // In the order +X, -X, +Y, -Y, +Z, -Z. Opposite faces have complementary colours, so a flipped
    // axis shows clearly in the picture.
    const D3DCOLOR faces[6] = {0xffff0000, 0xff00ffff, 0xff00ff00, 0xffff00ff, 0xff0000ff, 0xffffff00};
    for (UINT f = 0; f < 6; ++f) {
        D3DLOCKED_RECT r{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &r, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x) std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &faces[f], 4);
        cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    SetCamera(m_device, 0.6f);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The cube's camera-space normals pick the faces.
    m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    // A flat face has one normal, so it samples a single colour. The face turned most towards the
    // camera has the normal nearest -z and shows yellow.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DrawCube(cube);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_TRUE(MatchesGolden(BackBuffer(), "cube_map"));
    m_device->SetTexture(0, nullptr);
    cube->Release();
}

TEST_F(DrawBackendGoldenTest, EachTextureFormatFamilySamples) {
    // An 8x8 source with colour and alpha gradients, loaded into a texture of each format and
    // drawn in its own cell of the picture.
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,      D3DFMT_A1R5G5B5,
                                 D3DFMT_A4R4G4B4, D3DFMT_A8,       D3DFMT_L8,          D3DFMT_A8L8,
                                 D3DFMT_DXT1,     D3DFMT_DXT3,     D3DFMT_DXT5,        D3DFMT_A16B16G16R16F,
                                 D3DFMT_R32F,     D3DFMT_X1R5G5B5, D3DFMT_A8B8G8R8,   D3DFMT_R3G3B2};
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff808080, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    SetBlendedTextureStates(D3DTEXF_POINT);
    // Four cells a row, each 16 pixels wide, so a texel is 2x2 pixels. Cell 5, D3DFMT_A8, sits at
    // x 16, y 16. The loop bound has to match the length of the list.
    for (UINT i = 0; i < 16; ++i) {
        const float x = float(i % 4) * 16, y = float(i / 4) * 16;
        DrawGradientTexture(formats[i], x, y, x + 16, y + 16);
    }
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_TRUE(MatchesGolden(BackBuffer(), "texture_formats"));
}

// One DXT1 block: two 5:6:5 end colours and sixteen 2-bit indices, texel (0,0) lowest.
void PutDxt1Block(uint8_t* at, uint16_t c0, uint16_t c1, uint32_t indices) {
    // Written low byte first whatever the host's byte order, as the format stores it: 0xF800
    // becomes 00 F8.
    const uint8_t bytes[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
                              uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
    std::memcpy(at, bytes, 8);
}

TEST_F(DrawBackendGoldenTest, BlockTexturesDrawAlikeDecodedOrCompressed) {
    // The gradient of the format cells in DXT1, DXT3 and DXT5, filtered; then a DXT1 chain whose
    // levels under a block hold one solid red, a 2x2 of green and blue, and one transparent texel.
    const auto draw = [&](bool decoded) {
        // Set before the textures are made, as it concerns how their blocks are uploaded; each run
        // creates them anew.
        platform::testing::DecodeBlockTexturesForSoftware(decoded);
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff808080, 1.f, 0), D3D_OK);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        SetBlendedTextureStates(D3DTEXF_LINEAR);
        const D3DFORMAT formats[] = {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5};
        for (UINT i = 0; i < 3; ++i) DrawGradientTexture(formats[i], float(i) * 20, 0, float(i) * 20 + 20, 20);
        IDirect3DTexture9* chain = nullptr;
        // Levels of 4x4, 2x2 and 1x1 texels, each stored as one whole 8-byte block.
        ASSERT_EQ(m_device->CreateTexture(4, 4, 3, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &chain, nullptr), D3D_OK);
        const uint16_t red = 0xF800, green = 0x07E0, blue = 0x001F;
        for (UINT l = 0; l < 3; ++l) {
            D3DLOCKED_RECT r{};
            ASSERT_EQ(chain->LockRect(l, &r, nullptr, 0), D3D_OK);
            auto* block = static_cast<uint8_t*>(r.pBits);
            // Index 0 for all sixteen texels picks the first colour.
            if (l == 0) PutDxt1Block(block, red, 0, 0);
            if (l == 1) {
                // Texels (1,0) and (0,1) take the second colour; those past the level's 2x2 are never read.
                uint32_t indices = 0;
                // Texel t uses bits 2t and 2t + 1. In the 2x2 corner t = 0 and t = 5 get index 0,
                // green, and t = 1 and t = 4 get 1, blue; the rest get 2.
                for (uint32_t t = 0; t < 16; ++t)
                    indices |= (t % 4 < 2 && t / 4 < 2 ? (t % 4 + t / 4) & 1 : 2u) << (2 * t);
                PutDxt1Block(block, green, blue, indices);
            }
            // A first colour not above the second: index 3 is transparent black.
            if (l == 2) PutDxt1Block(block, 0, 0xFFFF, 3);
            chain->UnlockRect(l);
        }
        m_device->SetTexture(0, chain);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
        for (UINT l = 0; l < 3; ++l) {
            // The most detailed level allowed. 16 pixels for at most 4 texels would pick level 0
            // by themselves, so raising this limit is what brings the smaller levels to the
            // screen.
            m_device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, l);
            DrawQuad(float(l) * 20, 32, float(l) * 20 + 16, 48, 0xffffffff);
        }
        m_device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
        m_device->SetTexture(0, nullptr);
        chain->Release();
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
    };
    // The counter is compared with its value here, since earlier tests may have decoded blocks
    // too.
    const unsigned before = platform::testing::BlockLevelsDecoded();
    draw(false);
    const Picture compressed = BackBuffer();
    EXPECT_EQ(platform::testing::BlockLevelsDecoded(), before) << "blocks decoded with decoding off";
    draw(true);
    const Picture decoded = BackBuffer();
    // Three gradient textures of one level and the chain's three levels make 6.
    EXPECT_GE(platform::testing::BlockLevelsDecoded(), before + 6) << "the software rasteriser got blocks, not texels";
    platform::testing::DecodeBlockTexturesForSoftware(true);
    ASSERT_EQ(decoded.argb.size(), compressed.argb.size());
    // Largest difference in any of the four channels of any pixel. A few units are allowed because
    // the two paths may round differently when decoding and filtering.
    int worst = 0;
    for (size_t i = 0; i < decoded.argb.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int(decoded.argb[i] >> shift & 0xff) - int(compressed.argb[i] >> shift & 0xff)));
    EXPECT_LE(worst, 3) << "decoded and compressed uploads draw different texels";
    // Drops alpha. The quads start at x 0, 20 and 40 and are 16 pixels wide, so a level 1 texel is
    // 8 pixels: x 32 is 12 into the second quad, its second column.
    const auto at = [&](UINT x, UINT y) { return decoded.argb[y * kWidth + x] & 0xffffff; };
    EXPECT_EQ(at(8, 40), 0xff0000u);                                  // level 0: red
    EXPECT_EQ(at(24, 36), 0x00ff00u);                                 // level 1, texel (0,0)
    EXPECT_EQ(at(32, 36), 0x0000ffu);                                 // texel (1,0)
    EXPECT_EQ(at(24, 44), 0x0000ffu);                                 // texel (0,1)
    EXPECT_EQ(at(32, 44), 0x00ff00u);                                 // texel (1,1)
    EXPECT_EQ(at(48, 40), 0x808080u);                                 // level 2: nothing drawn over the grey
}

TEST_F(DrawBackendGoldenTest, AssembledShaderPair) {
    // A transform by constants c0..c3, a colour from c4 and the vertex, a texture lookup scaled by
    // the colour; the pixel shader also uses a defined constant and cmp.
    const std::vector<DWORD> vs = AssembleOrFail(
        "vs_2_0\n"
        "dcl_position v0\n"
        "dcl_color v1\n"
        "dcl_texcoord v2\n"
        "m4x4 oPos, v0, c0\n"
        "mul oD0, v1, c4\n"
        "mov oT0, v2\n");
    // cmp takes its second operand where the first is at least 0, else the third: t0.x of 0.5 and
    // more shows the texture, less shows c0. c1 is defined in the shader, while c0 has to be set
    // from outside.
    const std::vector<DWORD> ps = AssembleOrFail(
        "ps_2_0\n"
        "def c1, 0.5, 0.5, 0.5, 1\n"
        "dcl v0\n"
        "dcl t0.xy\n"
        "dcl_2d s0\n"
        "texld r0, t0, s0\n"
        "mul r0, r0, v0\n"
        "sub r1, t0.x, c1.x\n"
        "cmp r0, r1.x, r0, c0\n"
        "mov oC0, r0\n");
    ASSERT_FALSE(vs.empty());
    ASSERT_FALSE(ps.empty());
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vs.data(), &vertexShader), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(ps.data(), &pixelShader), D3D_OK);
    IDirect3DTexture9* checker = Checker(m_device, 0xffffffff, 0xff000000);
    // Field order follows the FVF set below, whose position, diffuse colour and coordinates feed
    // the dcl lines of the vertex shader by usage.
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
        float u, v;
    };
    const Vertex quad[4] = {{-0.8f, 0.8f, 0.5f, 0xffff8080, 0, 0},
                            {0.8f, 0.8f, 0.5f, 0xff80ff80, 1, 0},
                            {-0.8f, -0.8f, 0.5f, 0xff8080ff, 0, 1},
                            {0.8f, -0.8f, 0.5f, 0xffffffff, 1, 1}};
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, 0.3f);
    D3DXMATRIX transposed;
    // D3DX matrices multiply row vectors, but m4x4 takes the dot product of the vertex with each
    // of c0 to c3. Transposing puts the matrix columns into those registers; without it the quad
    // would turn the other way.
    D3DXMatrixTranspose(&transposed, &rotation);
    m_device->SetVertexShaderConstantF(0, &transposed.m[0][0], 4);
    const float tint[4] = {1.f, 1.f, 0.5f, 1.f}, leftColor[4] = {0.f, 0.3f, 0.6f, 1.f};
    m_device->SetVertexShaderConstantF(4, tint, 1);
    m_device->SetPixelShaderConstantF(0, leftColor, 1);
    m_device->SetVertexShader(vertexShader);
    m_device->SetPixelShader(pixelShader);
    m_device->SetTexture(0, checker);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const Picture p = BackBuffer();
    ASSERT_FALSE(p.argb.empty());
    const uint32_t left = p.argb[32 * kWidth + 20];  // the left half is c0 of the pixel shader
    // Green is 0.3 * 255 = 76.5 and blue 0.6 * 255 = 153, so green may round either way within the
    // tolerance.
    EXPECT_NEAR(int((left >> 8) & 0xff), 77, 1);
    EXPECT_NEAR(int(left & 0xff), 153, 1);
    EXPECT_TRUE(MatchesGolden(p, "assembled_shaders"));
    // Shaders and texture are unbound before release, so the device holds none of them.
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetTexture(0, nullptr);
    checker->Release();
    vertexShader->Release();
    pixelShader->Release();
}

TEST_F(DrawBackendGoldenTest, ShaderBesideFixedFunction) {
    // Left: a vertex shader feeding the fixed-function texture stages. Right: fixed-function
    // vertices feeding a ps_1_1 pixel shader. Identity transforms put both quads in clip space.
    const std::vector<DWORD> vs = AssembleOrFail(
        "vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
        "add oPos, v0, c0\nmov oD0, v1\nmul oT0, v2, c1\n");
    // Texture times vertex colour, plus c0 on the colour channels; the .rgb mask leaves alpha
    // alone.
    const std::vector<DWORD> ps = AssembleOrFail("ps_1_1\ntex t0\nmul r0, t0, v0\nadd r0.rgb, r0, c0\n");
    ASSERT_FALSE(vs.empty());
    ASSERT_FALSE(ps.empty());
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vs.data(), &vertexShader), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(ps.data(), &pixelShader), D3D_OK);
    IDirect3DTexture9* checker = Checker(m_device, 0xffffffff, 0xff202020);
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
        float u, v;
    };
    // 0.9 wide in clip space: moved by 0.5 each way, the two copies span -0.95 to -0.05 and 0.05
    // to 0.95 and do not overlap.
    const Vertex quad[4] = {{-0.45f, 0.8f, 0.5f, 0xffff4040, 0, 0},
                            {0.45f, 0.8f, 0.5f, 0xff40ff40, 1, 0},
                            {-0.45f, -0.8f, 0.5f, 0xff4040ff, 0, 1},
                            {0.45f, -0.8f, 0.5f, 0xffffffff, 1, 1}};
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetTexture(0, checker);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // w is 0 in the shift so the position's w stays 1. Texture coordinates run to 2, which repeats
    // the checker twice each way under the default wrap addressing.
    const float shiftLeft[4] = {-0.5f, 0.f, 0.f, 0.f}, scale[4] = {2.f, 2.f, 1.f, 1.f};
    m_device->SetVertexShaderConstantF(0, shiftLeft, 1);
    m_device->SetVertexShaderConstantF(1, scale, 1);
    m_device->SetVertexShader(vertexShader);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    // Back to fixed-function vertices, the only path here that applies the world transform: the
    // shader above moved its quad by c0 instead.
    m_device->SetVertexShader(nullptr);
    D3DXMATRIX right;
    D3DXMatrixTranslation(&right, 0.5f, 0.f, 0.f);
    m_device->SetTransform(D3DTS_WORLD, &right);
    const float lift[4] = {0.1f, 0.1f, 0.1f, 0.f};
    m_device->SetPixelShaderConstantF(0, lift, 1);
    m_device->SetPixelShader(pixelShader);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const Picture p = BackBuffer();
    ASSERT_FALSE(p.argb.empty());
    EXPECT_NE(p.argb[32 * kWidth + 16], 0xff000000u);  // both halves drew
    EXPECT_NE(p.argb[32 * kWidth + 48], 0xff000000u);
    EXPECT_TRUE(MatchesGolden(p, "shader_beside_fixed_function"));
    m_device->SetPixelShader(nullptr);
    m_device->SetTexture(0, nullptr);
    checker->Release();
    vertexShader->Release();
    pixelShader->Release();
}

// Returns the bytecode of the entry point main, or an empty vector if compilation fails. Any
// message from the compiler, a warning included, fails the test, even if code was produced.
std::vector<DWORD> CompileHlsl(const char* text, const char* profile) {
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    std::vector<DWORD> out;
    if (SUCCEEDED(D3DXCompileShader(text, UINT(std::strlen(text)), nullptr, nullptr, "main", profile, 0, &code, &errors,
                                    nullptr))) {
        out.resize(code->GetBufferSize() / 4);
        std::memcpy(out.data(), code->GetBufferPointer(), out.size() * 4);
    }
    if (code) code->Release();
    if (errors) {
        ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return out;
}

TEST_F(DrawBackendGoldenTest, HlslPairWithConstants) {
    // The same picture as the assembled pair, from HLSL: a matrix, a tint and (in the pixel
    // shader) two constants whose registers run against their declaration order.
    const std::vector<DWORD> vs = CompileHlsl(
        "float4x4 g_transform : register(c0);\n"
        "float4 g_tint : register(c4);\n"
        "struct VsOut { float4 pos : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };\n"
        "VsOut main(float4 pos : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0) {\n"
        "    VsOut o;\n"
        "    o.pos = mul(pos, g_transform);\n"
        "    o.color = color * g_tint;\n"
        "    o.uv = uv;\n"
        "    return o;\n"
        "}\n",
        "vs_2_0");
    // The split is declared first but sits in c5, the colour second but in c2, and the sampler in
    // s1. Filling constants in order of declaration, or sampling stage 0, would change the
    // picture.
    const std::vector<DWORD> ps = CompileHlsl(
        "float g_split : register(c5);\n"
        "float4 g_left : register(c2);\n"
        "sampler2D g_texture : register(s1);\n"
        "float4 main(float4 color : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {\n"
        "    float4 t = tex2D(g_texture, uv) * color;\n"
        "    return uv.x < g_split ? g_left : t;\n"
        "}\n",
        "ps_2_0");
    ASSERT_FALSE(vs.empty());
    ASSERT_FALSE(ps.empty());
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vs.data(), &vertexShader), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(ps.data(), &pixelShader), D3D_OK);
    IDirect3DTexture9* checker = Checker(m_device, 0xffffffff, 0xff000000);
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
        float u, v;
    };
    const Vertex quad[4] = {{-0.8f, 0.8f, 0.5f, 0xffff8080, 0, 0},
                            {0.8f, 0.8f, 0.5f, 0xff80ff80, 1, 0},
                            {-0.8f, -0.8f, 0.5f, 0xff8080ff, 0, 1},
                            {0.8f, -0.8f, 0.5f, 0xffffffff, 1, 1}};
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    D3DXMATRIX rotation, transposed;
    D3DXMatrixRotationZ(&rotation, 0.3f);
    // HLSL packs matrices by column unless told otherwise, so mul(pos, g_transform) needs the
    // columns in c0 to c3, the same transposed upload as for m4x4.
    D3DXMatrixTranspose(&transposed, &rotation);
    m_device->SetVertexShaderConstantF(0, &transposed.m[0][0], 4);
    const float tint[4] = {1.f, 1.f, 0.5f, 1.f}, leftColor[4] = {0.f, 0.3f, 0.6f, 1.f}, split[4] = {0.5f, 0.f, 0.f, 0.f};
    m_device->SetVertexShaderConstantF(4, tint, 1);
    m_device->SetPixelShaderConstantF(2, leftColor, 1);
    m_device->SetPixelShaderConstantF(5, split, 1);
    m_device->SetVertexShader(vertexShader);
    m_device->SetPixelShader(pixelShader);
    m_device->SetTexture(1, checker);
    m_device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const Picture p = BackBuffer();
    ASSERT_FALSE(p.argb.empty());
    const uint32_t left = p.argb[32 * kWidth + 20];  // the left half is g_left
    EXPECT_NEAR(int((left >> 8) & 0xff), 77, 1);
    EXPECT_NEAR(int(left & 0xff), 153, 1);
    // Black checker squares are as dark as the background, so a single pixel proves nothing. A
    // square is about 13 pixels wide, and the 20 columns reach beyond one.
    int lit = 0;  // the right half samples stage 1's checker
    for (UINT x = 34; x < 54; ++x) lit += p.argb[32 * kWidth + x] != 0xff000000u;
    EXPECT_GT(lit, 0);
    EXPECT_TRUE(MatchesGolden(p, "hlsl_shaders"));
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetTexture(1, nullptr);
    checker->Release();
    vertexShader->Release();
    pixelShader->Release();
}

TEST_F(DrawBackendGoldenTest, UntranslatableHlslShaderSkipsItsDraws) {
    // A second colour output has no target here: the draw succeeds and leaves the target alone.
    const std::vector<DWORD> ps = CompileHlsl(
        "struct PsOut { float4 a : COLOR0; float4 b : COLOR1; };\n"
        "PsOut main(float4 color : COLOR0) { PsOut o; o.a = color; o.b = color * 0.5; return o; }\n",
        "ps_2_0");
    // The shader compiles and its creation succeeds; it is the draw that is dropped.
    ASSERT_FALSE(ps.empty());
    IDirect3DPixelShader9* pixelShader = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(ps.data(), &pixelShader), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff102030, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetPixelShader(pixelShader);
    // DrawQuad asserts D3D_OK, so this checks that the calls succeed. The second pass checks that
    // a repeated draw behaves like the first.
    for (int twice = 0; twice < 2; ++twice) DrawQuad(0, 0, float(kWidth), float(kHeight), 0xffffffff);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const Picture p = BackBuffer();
    ASSERT_FALSE(p.argb.empty());
    EXPECT_EQ(p.argb[32 * kWidth + 32], 0xff102030u);
    m_device->SetPixelShader(nullptr);
    pixelShader->Release();
}

}  // namespace
}  // namespace pelagor::test
