// Render states the GL back end draws with beyond the basic pipeline: point sprites and scaled
// points, generated mip chains, table fog behind shaders. Each check is a pixel with a known value.
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "GoldenImage.h"
#include "AssembleShader.h"
#include "ReferenceDeviceTest.h"
#include "platform/D3DX9.h"
#include "platform/DeviceWarmUp.h"

namespace pelagor::test {
namespace {

// Draws small scenes through a Direct3D 9 device, reads the back buffer and compares chosen pixels
// with colours worked out by hand, allowing a step or two where fog, mips or shader greys round.
// The fixture adds a texture maker that owns its results, a pixel lookup and a shader-drawn quad
// reduced to one red value; the device and the read-back are inherited. Within a test the order
// matters: states are set, the target is cleared, drawing happens between BeginScene and EndScene,
// and the picture is taken after that. Objects bound to the shared m_device are in several tests
// unbound before their references are dropped.
int Red(uint32_t argb) { return int((argb >> 16) & 0xff); }

// Textures from Make belong to the fixture, while shaders, buffers and surfaces belong to the test
// that creates them and are released at its end.
class DrawBackendStatesTest : public GoldenImageTest {
protected:
    // Fills a square texture by calling texel for each coordinate and returns null if creation
    // fails. The format must take four bytes a texel, as the copy below assumes. texel is a plain
    // function pointer, so a lambda passed here cannot capture. The caller must not release the
    // result, because TearDown does.
    IDirect3DTexture9* Make(UINT size, DWORD usage, D3DCOLOR (*texel)(UINT x, UINT y),
                            D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9* t = nullptr;
        // One level is asked for, so only level 0 is written here; with D3DUSAGE_AUTOGENMIPMAP the
        // smaller levels are generated from it.
        if (FAILED(m_device->CreateTexture(size, size, 1, usage, format, D3DPOOL_MANAGED, &t, nullptr)))
            return nullptr;
        D3DLOCKED_RECT r{};
        t->LockRect(0, &r, nullptr, 0);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x) {
                const D3DCOLOR c = texel(x, y);
                // Rows are placed by Pitch, which may be larger than size * 4. The whole 32-bit
                // colour is copied at once, which matches the memory layout of both A8R8G8B8 and
                // X8R8G8B8.
                std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &c, 4);
            }
        t->UnlockRect(0);
        m_textures.push_back(t);
        return t;
    }
    // The textures are released first, before the base class runs its own teardown.
    void TearDown() override {
        for (IDirect3DTexture9* t : m_textures) t->Release();
        GoldenImageTest::TearDown();
    }
    // The picture is row-major with kWidth pixels to a row, so on the 64-pixel target (32, 32) is
    // element 32 * 64 + 32 = 2080. Nothing is range-checked: x must stay below kWidth and the
    // picture must not be empty.
    uint32_t At(const Picture& p, UINT x, UINT y) { return p.argb[y * kWidth + x]; }
    // A strip of two triangles drawn with the shaders over a cleared target: the red at the
    // centre, or -1 where a step failed.
    template <class Vertex>
    int CentreRedOfQuad(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps, DWORD fvf, const Vertex (&quad)[4]) {
        // The target is cleared to blue, whose red is 0, so a quad that was not drawn gives 0,
        // which is distinct both from the expected levels and from the -1 of a failed call.
        // Failures are returned rather than asserted because GoogleTest's ASSERT macros need a
        // function returning void.
        if (m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff0000ff, 1.f, 0) != D3D_OK ||
            m_device->BeginScene() != D3D_OK)
            return -1;
        m_device->SetVertexShader(vs);
        m_device->SetPixelShader(ps);
        m_device->SetFVF(fvf);
        // The result is kept instead of tested at once, so that EndScene below still closes the
        // scene when the draw fails.
        const HRESULT drawn = m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        if (m_device->EndScene() != D3D_OK || drawn != D3D_OK) return -1;
        const Picture p = BackBuffer();
        return p.argb.empty() ? -1 : Red(At(p, 32, 32));
    }
    std::vector<IDirect3DTexture9*> m_textures;
};

// The point carries only a position, so the coordinates that pick a quadrant must come from the
// sprite itself. The camera looks straight at the point, which puts the sprite's centre at pixel
// (32, 32); 16 pixels across, it covers about 24 to 40 both ways.
TEST_F(DrawBackendStatesTest, ScaledPointSpritesSpanTheirTexture) {
    // A 2x2 texture: red, green / blue, white.
    IDirect3DTexture9* quadrants = Make(2, 0, [](UINT x, UINT y) -> D3DCOLOR {
        static const D3DCOLOR c[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
        // Row y starts at index y * 2, so (1, 0) is green and (0, 1) is blue. Four different
        // corners make a flipped or swapped axis show up.
        return c[y * 2 + x];
    });
    ASSERT_NE(quadrants, nullptr);
    D3DXMATRIX identity, view, projection;
    D3DXMatrixIdentity(&identity);
    const D3DXVECTOR3 eye(0, 0, -4), at(0, 0, 0), up(0, 1, 0);
    // The eye is 4 units in front of the origin, and that is the distance d in the point scale
    // formula below.
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1.f, 1.f, 20.f);
    m_device->SetTransform(D3DTS_WORLD, &identity);
    m_device->SetTransform(D3DTS_VIEW, &view);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetTexture(0, quadrants);
    // Point filtering keeps each quadrant one flat colour, which the exact comparisons below
    // depend on.
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Height 64 * size 1 * sqrt(1 / (C d^2)) at distance 4: 16 pixels.
    m_device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    m_device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    // Render states are passed as DWORDs, so float values go in as their bit patterns. With A and
    // B at 0 and C at 1 the divisor is d * d = 16, its inverse root is 1/4, and 64 * 1 * 1/4 gives
    // 16 pixels.
    m_device->SetRenderState(D3DRS_POINTSIZE, FloatBits(1.f));
    m_device->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.f));
    m_device->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.f));
    m_device->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.f));
    const float point[3] = {0.f, 0.f, 0.f};
    m_device->SetFVF(D3DFVF_XYZ);
    IDirect3DPixelShader9* sampling = nullptr;
    const std::vector<DWORD> ps = Assemble("ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n");
    ASSERT_EQ(m_device->CreatePixelShader(ps.data(), &sampling), D3D_OK);
    // Fixed function, then a pixel shader reading t0 behind the fixed-function vertex stage.
    IDirect3DPixelShader9* const shaders[] = {nullptr, sampling};
    // Both passes share all the states above. The texture stage operations matter only to the
    // first, since a bound pixel shader replaces them, while the texture and its point filters
    // serve both.
    for (IDirect3DPixelShader9* shader : shaders) {
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        m_device->SetPixelShader(shader);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof point), D3D_OK);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        const Picture p = BackBuffer();
        ASSERT_FALSE(p.argb.empty());
        const char* what = shader ? "pixel shader" : "fixed function";
        // Pixels 27 and 37 lie 5 to either side of the centre, well inside the quadrants, so the
        // checks do not hang on the exact edge.
        EXPECT_EQ(At(p, 27, 27), 0xffff0000u) << what;  // the sprite's top left is the texture's
        EXPECT_EQ(At(p, 37, 27), 0xff00ff00u) << what;
        EXPECT_EQ(At(p, 27, 37), 0xff0000ffu) << what;
        EXPECT_EQ(At(p, 37, 37), 0xffffffffu) << what;
        // 21 and 43 are about 3 pixels outside the expected span of 24 to 40. A sprite of 24
        // pixels would reach from 20 to 44 and colour them both.
        EXPECT_EQ(At(p, 21, 32), 0xff000000u) << what;  // 16 pixels across, no more
        EXPECT_EQ(At(p, 43, 32), 0xff000000u) << what;
    }
    // The shader is unbound before the test gives up its reference.
    m_device->SetPixelShader(nullptr);
    sampling->Release();
}

// Reading level 0 with point filtering could only return pure black or pure white, so a grey pixel
// proves both that the smaller level was generated and that it was chosen.
TEST_F(DrawBackendStatesTest, AutomaticMipChainFollowsLevelZero) {
    // One-texel black and white checks average to grey in every generated level.
    IDirect3DTexture9* checker =
        Make(8, D3DUSAGE_AUTOGENMIPMAP, [](UINT x, UINT y) -> D3DCOLOR { return (x + y) & 1 ? 0xffffffff : 0xff000000; });
    ASSERT_NE(checker, nullptr);
    // A texture that generates its own mip chain reports a single level, because the generated
    // ones are not open to the application.
    EXPECT_EQ(checker->GetLevelCount(), 1u);
    struct Vertex {
        float x, y, z, rhw, u, v;
    };
    // 8 texels over 4 pixels: level 1.
    const Vertex quad[4] = {{11.5f, 11.5f, 0.5f, 1, 0, 0}, {15.5f, 11.5f, 0.5f, 1, 1, 0},
                            {11.5f, 15.5f, 0.5f, 1, 0, 1}, {15.5f, 15.5f, 0.5f, 1, 1, 1}};
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetTexture(0, checker);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // The mip filter is off by default, and without this line sampling would stay on level 0.
    m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // The clear is red, which Red reads as 255, so a pixel the quad missed fails the grey check.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xffff0000, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const Picture p = BackBuffer();
    ASSERT_FALSE(p.argb.empty());
    // Half of 255 is 127.5, so 128 with a tolerance of 2 accepts rounding either way.
    for (UINT y = 12; y < 16; ++y)
        for (UINT x = 12; x < 16; ++x) EXPECT_NEAR(Red(At(p, x, y)), 128, 2) << x << "," << y;
}

// The vertex shader passes positions straight through and never reads the projection transform.
// Changing that transform therefore leaves the quad where it is and alters only the depth the fog
// measures.
TEST_F(DrawBackendStatesTest, TableFogFollowsThePixelsDepthBehindShaders) {
    // A white quad at depth 0.5 and w 2, linear table fog to black: z-based under an affine
    // projection, eye-relative (w) under a perspective one.
    struct Vertex {
        float x, y, z, w;
        D3DCOLOR color;
    };
    // These are clip-space positions: dividing by w = 2 turns x and y of 2 into 1, so the quad
    // fills the target, and z of 1 into depth 0.5. The w of 2 sets the two kinds of fog distance
    // apart.
    const Vertex quad[4] = {{-2, 2, 1, 2, 0xffffffff}, {2, 2, 1, 2, 0xffffffff}, {-2, -2, 1, 2, 0xffffffff},
                            {2, -2, 1, 2, 0xffffffff}};
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    const std::vector<DWORD> vsTokens = Assemble("vs_2_0\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n");
    const std::vector<DWORD> psTokens = Assemble("ps_2_0\ndcl v0\nmov oC0, v0\n");
    ASSERT_EQ(m_device->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(psTokens.data(), &ps), D3D_OK);
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0xff000000);
    m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    // Linear fog keeps (end - d) / (end - start) of the pixel's colour. With 0 and 4 the share is
    // (4 - d) / 4, which is easy to tell apart for d = 0.5 and d = 2.
    m_device->SetRenderState(D3DRS_FOGSTART, FloatBits(0.f));
    m_device->SetRenderState(D3DRS_FOGEND, FloatBits(4.f));
    D3DXMATRIX affine, perspective;
    D3DXMatrixIdentity(&affine);
    D3DXMatrixPerspectiveFovLH(&perspective, 0.9f, 1.f, 1.f, 20.f);
    const struct {
        const D3DXMATRIX* projection;
        // With black fog the red left is the share times 255: 0.875 * 255 is about 223 and 0.5 *
        // 255 is about 128.
        int red;
    } cases[] = {{&affine, 223}, {&perspective, 128}};  // (4 - 0.5) / 4 and (4 - 2) / 4 of white
    for (const auto& c : cases) {
        m_device->SetTransform(D3DTS_PROJECTION, c.projection);
        EXPECT_NEAR(CentreRedOfQuad(vs, ps, D3DFVF_XYZW | D3DFVF_DIFFUSE, quad), c.red, 2);
    }
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
}

TEST_F(DrawBackendStatesTest, FogBlendsAPixelShadersColourAsTheTargetKeepsIt) {
    // A quad whose pixel shader writes four times white into an 8-bit target, fogged to black by
    // the vertex's factor (a quarter) or by linear table fog (7/8 at depth 0.5): the colour is
    // clamped to [0, 1] before the fog, so the fog shows as much as on a plain white quad.
    struct Vertex {
        float x, y, z, w;
    };
    // With w at 1 the z of 0.5 is already the depth, and the x and y range of -1 to 1 fills the
    // target.
    const Vertex quad[4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}};
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    const std::vector<DWORD> vsTokens = Assemble("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oFog, c0.x\n");
    const std::vector<DWORD> psTokens = Assemble("ps_2_0\nmov oC0, c0\n");
    ASSERT_EQ(m_device->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(psTokens.data(), &ps), D3D_OK);
    const float fogFactor[4] = {0.25f, 0.25f, 0.25f, 0.25f}, overbright[4] = {4, 4, 4, 1};
    // The last argument counts registers of four floats, so each call fills c0. The vertex and
    // pixel shader constants are separate sets, so the two c0 values do not collide.
    m_device->SetVertexShaderConstantF(0, fogFactor, 1);
    m_device->SetPixelShaderConstantF(0, overbright, 1);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // An identity projection is affine, which makes table fog measure z. The linear case relies on
    // that to get d = 0.5.
    m_device->SetTransform(D3DTS_PROJECTION, &identity);
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0xff000000);
    m_device->SetRenderState(D3DRS_FOGSTART, FloatBits(0.f));
    m_device->SetRenderState(D3DRS_FOGEND, FloatBits(4.f));
    const struct {
        DWORD tableMode;
        // With table fog off, the factor comes from oFog: 0.25 * 255 is about 64. With linear
        // table fog the depth decides instead: (4 - 0.5) / 4 * 255 is about 223.
        int red;
    } cases[] = {{D3DFOG_NONE, 64}, {D3DFOG_LINEAR, 223}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tableMode);
        m_device->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
        EXPECT_NEAR(CentreRedOfQuad(vs, ps, D3DFVF_XYZW, quad), c.red, 2);
    }
    m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
}

TEST_F(DrawBackendStatesTest, VertexBlendingWeighsTheWorldMatrices) {
    // The left half of the target, blended half way towards a world matrix one unit to the right.
    struct Vertex {
        // The weight directly follows the position, as D3DFVF_XYZB1 lays it out.
        float x, y, z, weight;
        D3DCOLOR color;
    };
    const Vertex quad[4] = {{-1, 1, 0.5f, 0.5f, 0xffffffff}, {0, 1, 0.5f, 0.5f, 0xffffffff},
                            {-1, -1, 0.5f, 0.5f, 0xffffffff}, {0, -1, 0.5f, 0.5f, 0xffffffff}};
    D3DXMATRIX identity, right;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixTranslation(&right, 1.f, 0.f, 0.f);
    // View and projection are identity, so world space is clip space and the pixel positions
    // follow from x alone.
    m_device->SetTransform(D3DTS_VIEW, &identity);
    m_device->SetTransform(D3DTS_PROJECTION, &identity);
    m_device->SetTransform(D3DTS_WORLD, &identity);
    // One stored weight serves two matrices: the first gets the weight and the second, set here,
    // gets 1 minus the weight.
    m_device->SetTransform(D3DTS_WORLD1, &right);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetFVF(D3DFVF_XYZB1 | D3DFVF_DIFFUSE);
    const struct {
        DWORD blend;
        bool left, middle;
    } cases[] = {{D3DVBF_DISABLE, true, false}, {D3DVBF_1WEIGHTS, false, true}};
    for (const auto& c : cases) {
        m_device->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        const Picture p = BackBuffer();
        ASSERT_FALSE(p.argb.empty());
        // Pixel 8 is covered only by the unblended quad and pixel 40 only by the half-shifted one.
        // Pixel 56 would be covered if the second matrix were applied in full, moving the quad to
        // 32 to 64, so it must stay unpainted in both cases.
        EXPECT_EQ(At(p, 8, 32) == 0xffffffffu, c.left) << c.blend;
        EXPECT_EQ(At(p, 40, 32) == 0xffffffffu, c.middle) << c.blend;
        EXPECT_NE(At(p, 56, 32), 0xffffffffu) << c.blend;
    }
}

// Shows that stream 1 advances once per instance and not once per vertex: position and grey level
// both come from it, so a wrong step moves or recolours a quad.
TEST_F(DrawBackendStatesTest, InstancedDrawsStepInstanceStreams) {
    // One quad in stream 0, drawn three times with a per-instance offset and colour from stream 1.
    const float geometry[4][4] = {{-1, 1, 0.5f, 1}, {-0.75f, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {-0.75f, -1, 0.5f, 1}};
    // The first three floats are the offset and the fourth is the grey level. One unit of x is 32
    // pixels, so offsets of 0.5 and 1.25 move the quad by 16 and 40 pixels.
    const float instances[3][4] = {{0, 0, 0, 0.25f}, {0.5f, 0, 0, 0.5f}, {1.25f, 0, 0, 1.f}};
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    IDirect3DVertexBuffer9* quad = nullptr;
    IDirect3DVertexBuffer9* perInstance = nullptr;
    IDirect3DIndexBuffer9* index = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof geometry, 0, 0, D3DPOOL_MANAGED, &quad, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof instances, 0, 0, D3DPOOL_MANAGED, &perInstance, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &index, nullptr), D3D_OK);
    const std::pair<IDirect3DResource9*, std::pair<const void*, UINT>> fills[] = {
        {quad, {geometry, sizeof geometry}}, {perInstance, {instances, sizeof instances}}};
    for (const auto& [buffer, data] : fills) {
        void* bytes = nullptr;
        auto* vb = static_cast<IDirect3DVertexBuffer9*>(buffer);
        // A lock with offset 0 and size 0 covers the whole buffer.
        ASSERT_EQ(vb->Lock(0, 0, &bytes, 0), D3D_OK);
        std::memcpy(bytes, data.first, data.second);
        vb->Unlock();
    }
    void* bytes = nullptr;
    ASSERT_EQ(index->Lock(0, 0, &bytes, 0), D3D_OK);
    std::memcpy(bytes, indices, sizeof indices);
    index->Unlock();
    // Both elements start at offset 0, but in different streams; the first number of each entry is
    // the stream.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    // Only xyz is added and w is taken from the geometry, because the instance's own w holds the
    // grey level and would otherwise upset the perspective divide.
    const std::vector<DWORD> vsTokens = Assemble(
        "vs_2_0\ndef c0, 1, 1, 1, 1\ndcl_position v0\ndcl_texcoord v1\nadd oPos.xyz, v0, v1\nmov oPos.w, v0.w\n"
        "mov oD0, v1.w\n");
    const std::vector<DWORD> psTokens = Assemble("ps_2_0\ndcl v0\nmov oC0, v0\n");
    ASSERT_EQ(m_device->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(psTokens.data(), &ps), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_device->SetVertexDeclaration(declaration);
    m_device->SetVertexShader(vs);
    m_device->SetPixelShader(ps);
    m_device->SetStreamSource(0, quad, 0, 16);
    m_device->SetStreamSource(1, perInstance, 0, 16);
    m_device->SetIndices(index);
    // The number beside the INDEXEDDATA flag is how many instances to draw, and the number beside
    // the INSTANCEDATA flag is how many instances share one element of that stream.
    ASSERT_EQ(m_device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3), D3D_OK);
    ASSERT_EQ(m_device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);
    ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // The frequencies stay set on the device, so they go back to 1, the ordinary non-instanced
    // setting.
    m_device->SetStreamSourceFreq(0, 1);
    m_device->SetStreamSourceFreq(1, 1);
    const Picture p = BackBuffer();
    ASSERT_FALSE(p.argb.empty());
    // Quads 8 pixels wide at 0, 16 and 40, grey levels from each instance's own w.
    EXPECT_NEAR(Red(At(p, 4, 32)), 64, 2);
    EXPECT_NEAR(Red(At(p, 20, 32)), 128, 2);
    EXPECT_NEAR(Red(At(p, 44, 32)), 255, 2);
    // Pixel 30 lies in the gap between the second quad, which ends at 24, and the third, which
    // starts at 40.
    EXPECT_EQ(Red(At(p, 30, 32)), 0);
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetStreamSource(1, nullptr, 0, 0);
    m_device->SetIndices(nullptr);
    m_device->SetVertexDeclaration(nullptr);
    for (IUnknown* object : std::initializer_list<IUnknown*>{quad, perInstance, index, declaration, vs, ps}) object->Release();
}

TEST_F(DrawBackendStatesTest, BuffersThatOutliveTheirDeviceDrawOnTheNext) {
    // A buffer drawn by one device, whose device then goes, must draw on the next device too:
    // the first device's GL names mean nothing in the second's context.
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* index = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(4 * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &index, nullptr), D3D_OK);
    void* bytes = nullptr;
    ASSERT_EQ(index->Lock(0, 0, &bytes, 0), D3D_OK);
    std::memcpy(bytes, indices, sizeof indices);
    index->Unlock();
    // The left half of the target in one colour.
    const auto fill = [&](D3DCOLOR color) {
        const Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, color}, {31.5f, -0.5f, 0.5f, 1, color},
                                {-0.5f, 63.5f, 0.5f, 1, color}, {31.5f, 63.5f, 0.5f, 1, color}};
        void* p = nullptr;
        ASSERT_EQ(vertices->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, quad, sizeof quad);
        vertices->Unlock();
    };
    // m_device is read through the fixture at each call, so the same lambda draws on whichever
    // device is current. Lighting and the FVF are set here each time because a new device starts
    // from default states, and the buffers are unbound afterwards so that no binding remains when
    // the device is released.
    const auto draw = [&] {
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        m_device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        m_device->SetIndices(index);
        ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        m_device->SetStreamSource(0, nullptr, 0, 0);
        m_device->SetIndices(nullptr);
    };
    fill(0xffff0000);
    draw();
    EXPECT_EQ(At(BackBuffer(), 8, 32), 0xffff0000u);
    // The count must reach zero while both buffers are still alive, so a buffer may not keep its
    // device alive by holding a reference to it.
    ASSERT_EQ(m_device->Release(), 0u);
    m_device = nullptr;
    D3DPRESENT_PARAMETERS p = Windowed(kWidth, kHeight);
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device), D3D_OK);
    // Nothing has been written to the buffers since the first device went, so their contents have
    // to come from what they kept themselves.
    draw();
    const Picture same = BackBuffer();
    EXPECT_EQ(At(same, 8, 32), 0xffff0000u);
    EXPECT_EQ(At(same, 40, 32), 0xff000000u);
    fill(0xff00ff00);  // a change after the move reaches the new copy
    draw();
    EXPECT_EQ(At(BackBuffer(), 8, 32), 0xff00ff00u);
    vertices->Release();
    index->Release();
}

// The quads cover separate halves, so depth written by the first cannot affect the second. The
// left half shows that the copied stencil and depth let a nearer quad through, and the right half
// shows that the depth is not simply the far value.
TEST_F(DrawBackendStatesTest, DepthFormatsWithoutAGlTwinKeepTheirContents) {
    // Depth 0.25 and stencil 1 cleared in GL, copied surface to surface through memory, then
    // tested against: a quad in front passes, one behind does not.
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    auto quad = [](float x0, float x1, float z, D3DCOLOR c, Vertex out[4]) {
        out[0] = {x0, -0.5f, z, 1, c};
        out[1] = {x1, -0.5f, z, 1, c};
        out[2] = {x0, 63.5f, z, 1, c};
        out[3] = {x1, 63.5f, z, 1, c};
    };
    Vertex front[4], behind[4];
    quad(-0.5f, 31.5f, 0.2f, 0xffff0000, front);
    quad(31.5f, 63.5f, 0.3f, 0xff00ff00, behind);
    IDirect3DSurface9* original = nullptr;
    // This call adds a reference, which is released after the loop; until then it keeps the first
    // depth surface available for rebinding.
    ASSERT_EQ(m_device->GetDepthStencilSurface(&original), D3D_OK);
    for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D24FS8, D3DFMT_D15S1}) {
        IDirect3DSurface9* source = nullptr;
        IDirect3DSurface9* copy = nullptr;
        ASSERT_EQ(m_device->CreateDepthStencilSurface(kWidth, kHeight, format, D3DMULTISAMPLE_NONE, 0, FALSE, &source, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_device->CreateDepthStencilSurface(kWidth, kHeight, format, D3DMULTISAMPLE_NONE, 0, FALSE, &copy, nullptr),
                  D3D_OK);
        m_device->SetDepthStencilSurface(source);
        // Stencil 1 is the largest value D15S1 can hold with its single stencil bit, so one
        // reference value works for all three formats.
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.25f, 1), D3D_OK);
        // The copy is made outside BeginScene and EndScene, since Direct3D 9 does not allow a
        // depth-stencil StretchRect inside a scene.
        ASSERT_EQ(m_device->StretchRect(source, nullptr, copy, nullptr, D3DTEXF_NONE), D3D_OK);
        m_device->SetDepthStencilSurface(copy);
        // Only the colour is cleared. Clearing depth or stencil here would wipe out the copied
        // contents that the draws are about to test.
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.f, 0), D3D_OK);
        // Against the copied 0.25, the quad at 0.2 passes LESS and the one at 0.3 fails. The
        // stencil test asks for exactly 1, so losing the stencil would stop the front quad too.
        m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        m_device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        m_device->SetRenderState(D3DRS_STENCILREF, 1);
        m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, front, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, behind, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
        const Picture p = BackBuffer();
        ASSERT_FALSE(p.argb.empty());
        EXPECT_EQ(At(p, 16, 32), 0xffff0000u) << format;
        EXPECT_EQ(At(p, 48, 32), 0xff000000u) << format;
        // The first surface is bound again before source and copy are released, so the device does
        // not go on using either of them.
        m_device->SetDepthStencilSurface(original);
        source->Release();
        copy->Release();
    }
    original->Release();
}

// A warm-up draws the first draw of each kind and leaves out the repeats: each step below makes a
// new kind (blending, a sampled texture, its format, a pixel shader), drawn in an even column,
// then repeats it in the odd column beside, which stays black. A buffer changed after a left-out
// draw still draws its new contents, and once the warm-up ends every draw is drawn again.
TEST_F(DrawBackendStatesTest, AWarmUpDrawsEachKindOnceAndLeavesOutItsRepeats) {
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    constexpr UINT kColumns = 8, kColumnWidth = kWidth / kColumns;
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(kColumns * 4 * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &vertices, nullptr),
              D3D_OK);
    // Each column has its own four vertices in one shared buffer, and only that part is locked.
    // For column 3 the edges are 23.5 and 31.5, which cover pixels 24 to 31.
    const auto fill = [&](UINT column, D3DCOLOR c) {
        const float x0 = float(column * kColumnWidth) - 0.5f, x1 = x0 + float(kColumnWidth);
        const Vertex quad[4] = {{x0, -0.5f, 0.5f, 1, c, 0, 0}, {x1, -0.5f, 0.5f, 1, c, 1, 0},
                                {x0, 63.5f, 0.5f, 1, c, 0, 1}, {x1, 63.5f, 0.5f, 1, c, 1, 1}};
        void* p = nullptr;
        ASSERT_EQ(vertices->Lock(column * sizeof quad, sizeof quad, &p, 0), D3D_OK);
        std::memcpy(p, quad, sizeof quad);
        vertices->Unlock();
    };
    for (UINT column = 0; column < kColumns; ++column) fill(column, 0xffff0000);
    IDirect3DTexture9* argb = Make(2, 0, [](UINT, UINT) -> D3DCOLOR { return 0xff00ff00; });
    IDirect3DTexture9* xrgb = Make(2, 0, [](UINT, UINT) -> D3DCOLOR { return 0xff00ff00; }, D3DFMT_X8R8G8B8);
    ASSERT_TRUE(argb && xrgb);
    IDirect3DPixelShader9* shader = nullptr;
    const std::vector<DWORD> ps = Assemble("ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n");
    ASSERT_EQ(m_device->CreatePixelShader(ps.data(), &shader), D3D_OK);
    // The steps build on each other, as each leaves the states of the earlier ones in place.
    // std::function is used because every lambda has a type of its own and an array needs a single
    // one.
    const std::function<void()> kinds[kColumns / 2] = {
        [&] {
            // ONE and ZERO write the source colour unchanged, so blending makes a new kind of draw
            // while the column still shows the vertex red.
            m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        },
        [&] {
            m_device->SetTexture(0, argb);
            m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        },
        [&] { m_device->SetTexture(0, xrgb); },
        [&] { m_device->SetPixelShader(shader); },
    };
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    m_device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
    const auto draw = [&](UINT column) {
        ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, column * 4, 2), D3D_OK);
    };
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    {
        // The warm-up lasts as long as this object, and the braces end it before EndScene.
        platform::DeviceWarmUp warmUp(m_device);
        for (UINT kind = 0; kind < kColumns / 2; ++kind) {
            kinds[kind]();
            draw(2 * kind);
            // Nothing but the start vertex differs from the draw before, so a different place in
            // the same buffer must still count as a repeat.
            draw(2 * kind + 1);
        }
    }
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // There are four pairs with one repeat each, so 4 draws are left out.
    EXPECT_EQ(platform::testing::GetDeviceCounters(m_device).leftOut, kColumns / 2);
    const Picture warm = BackBuffer();
    ASSERT_FALSE(warm.argb.empty());
    const uint32_t drawn[kColumns / 2] = {0xffff0000, 0xff00ff00, 0xff00ff00, 0xff00ff00};
    for (UINT column = 0; column < kColumns; ++column)
        EXPECT_EQ(At(warm, column * kColumnWidth + kColumnWidth / 2, 32), column % 2 ? 0xff000000u : drawn[column / 2])
            << "column " << column;

    // Out of the warm-up, a repeat is drawn, with what its buffer holds now.
    m_device->SetPixelShader(nullptr);
    m_device->SetTexture(0, nullptr);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Column 1 was left out during the warm-up and is still black, so blue there shows both that
    // the draw took place and that it used the new vertices.
    fill(1, 0xff0000ff);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    draw(1);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    // 8 * 3 / 2 is 12, the middle of column 1.
    EXPECT_EQ(At(BackBuffer(), kColumnWidth * 3 / 2, 32), 0xff0000ffu);
    // The count is unchanged, so the draw after the warm-up was not left out.
    EXPECT_EQ(platform::testing::GetDeviceCounters(m_device).leftOut, kColumns / 2);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    shader->Release();
    vertices->Release();
}

}  // namespace
}  // namespace pelagor::test
