// Assembled programs the translator once refused, drawn through the GL back end: each colour
// checked is the instruction's documented result, so a wrong channel, index or sign shows.
#include <cstring>
#include <vector>

#include "AssembleShader.h"
#include "GoldenImage.h"
#include "platform/D3DX9.h"

namespace pelagor::test {
namespace {

// The channels of a read-back pixel as 0..255 each, red first.
struct Rgba {
    int r, g, b, a;
};
Rgba Channels(uint32_t argb) {
    return {int((argb >> 16) & 0xff), int((argb >> 8) & 0xff), int(argb & 0xff), int(argb >> 24)};
}
void ExpectColor(uint32_t argb, Rgba want, const char* what) {
    const Rgba got = Channels(argb);
    EXPECT_NEAR(got.r, want.r, 2) << what;
    EXPECT_NEAR(got.g, want.g, 2) << what;
    EXPECT_NEAR(got.b, want.b, 2) << what;
    EXPECT_NEAR(got.a, want.a, 2) << what;
}

const char kPassThroughVs30[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_texcoord v1\n"
    "dcl_position o0\n"
    "dcl_texcoord o1\n"
    "mov o0, v0\n"
    "mov o1, v1\n";

class ShaderTranslatorDrawTest : public GoldenImageTest {
protected:
    // A 2x2 texture: top-left, top-right, bottom-left, bottom-right.
    IDirect3DTexture9* Quadrants(D3DCOLOR tl, D3DCOLOR tr, D3DCOLOR bl, D3DCOLOR br) {
        IDirect3DTexture9* t = nullptr;
        if (FAILED(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
        D3DLOCKED_RECT r{};
        t->LockRect(0, &r, nullptr, 0);
        const D3DCOLOR texels[4] = {tl, tr, bl, br};
        for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, texels + 2 * y, 8);
        t->UnlockRect(0);
        m_textures.push_back(t);
        return t;
    }
    IDirect3DTexture9* Solid(D3DCOLOR c) { return Quadrants(c, c, c, c); }
    void Bind(DWORD sampler, IDirect3DTexture9* texture) {
        m_device->SetTexture(sampler, texture);
        m_device->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    // Draws a quad over the whole target with the two programs (either may be empty: fixed
    // function) and returns the middle pixel.
    uint32_t DrawWith(const std::vector<DWORD>& vs, const std::vector<DWORD>& ps, const void* vertices, UINT stride,
                      DWORD fvf) {
        IDirect3DVertexShader9* vertexShader = nullptr;
        IDirect3DPixelShader9* pixelShader = nullptr;
        if (!vs.empty()) {
            EXPECT_EQ(m_device->CreateVertexShader(vs.data(), &vertexShader), D3D_OK);
        }
        if (!ps.empty()) {
            EXPECT_EQ(m_device->CreatePixelShader(ps.data(), &pixelShader), D3D_OK);
        }
        EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff102030, 1.f, 0), D3D_OK);
        EXPECT_EQ(m_device->BeginScene(), D3D_OK);
        m_device->SetVertexShader(vertexShader);
        m_device->SetPixelShader(pixelShader);
        m_device->SetFVF(fvf);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, stride), D3D_OK);
        EXPECT_EQ(m_device->EndScene(), D3D_OK);
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        if (vertexShader) vertexShader->Release();
        if (pixelShader) pixelShader->Release();
        const Picture p = BackBuffer();
        return p.argb.empty() ? 0 : p.argb[(kHeight / 2) * kWidth + kWidth / 2];
    }
    uint32_t DrawPixelShader30(const char* ps) {
        struct Vertex {
            float x, y, z, u, v;
        };
        const Vertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        return DrawWith(AssembleOrFail(kPassThroughVs30), AssembleOrFail(ps), quad, sizeof(Vertex), D3DFVF_XYZ | D3DFVF_TEX1);
    }
    // A ps_1_x program over screen-space vertices whose four coordinate sets are constant.
    uint32_t DrawLegacy(const char* ps, const float sets[4][3]) {
        struct Vertex {
            float x, y, z, rhw;
            float t[4][3];
        } quad[4];
        const float corners[4][2] = {{0, 0}, {float(kWidth), 0}, {0, float(kHeight)}, {float(kWidth), float(kHeight)}};
        for (int i = 0; i < 4; ++i) {
            quad[i] = {corners[i][0] - 0.5f, corners[i][1] - 0.5f, 0.5f, 1.f, {}};
            std::memcpy(quad[i].t, sets, sizeof quad[i].t);
        }
        const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE3(1) |
                          D3DFVF_TEXCOORDSIZE3(2) | D3DFVF_TEXCOORDSIZE3(3);
        return DrawWith({}, AssembleOrFail(ps), quad, sizeof(Vertex), fvf);
    }
    void TearDown() override {
        for (IDirect3DTexture9* t : m_textures) t->Release();
        GoldenImageTest::TearDown();
    }
    std::vector<IDirect3DTexture9*> m_textures;
};

TEST_F(ShaderTranslatorDrawTest, PredicatesMaskChannelsAndSteerFlow) {
    const float c1[4] = {0.25f, 0.5f, 0.75f, 1.f};
    m_device->SetPixelShaderConstantF(1, c1, 1);
    // p0 = (c0 > 0) = (true, false, true, false).
    const uint32_t masked = DrawPixelShader30(
        "ps_3_0\n"
        "def c0, 1, -1, 0.75, 0\n"
        "def c2, 0, 0, 0, 0\n"
        "setp_gt p0, c0, c0.w\n"
        "mov r0, c2\n"
        "(p0) mov r0, c1\n"        // x and z only
        "(!p0.y) mov r0.w, c1.w\n"  // !false: written
        "(p0.y) mov r0.y, c1.w\n"   // false: kept
        "mov oC0, r0\n");
    ExpectColor(masked, {64, 0, 191, 255}, "predicated writes");
    // if p0.x, breakp and callnz on the predicate: green only when every branch went its way.
    const uint32_t flow = DrawPixelShader30(
        "ps_3_0\n"
        "def c0, 1, -1, 0.75, 0\n"
        "def c2, 0, 0, 0, 1\n"
        "def c3, 0, 0.25, 0, 0\n"
        "defi i0, 8, 0, 1, 0\n"
        "setp_gt p0, c0, c0.w\n"
        "mov r0, c2\n"
        "if !p0.y\n"
        "  rep i0\n"
        "    add r0, r0, c3\n"
        "    breakp p0.x\n"  // leaves after the first pass
        "  endrep\n"
        "endif\n"
        "callnz l1, !p0.y\n"
        "mov oC0, r0\n"
        "ret\n"
        "label l1\n"
        "add r0.g, r0.g, r0.g\n"
        "ret\n");
    ExpectColor(flow, {0, 128, 0, 255}, "predicated flow");
}

TEST_F(ShaderTranslatorDrawTest, SubroutinesLoopsAndProgramConstants) {
    // c[aL] walks the constants; an inner loop's aL does not disturb the outer one's; defb and
    // defi in the program hide the device's values; l0 calls l1.
    const float reds[6][4] = {{0.1f, 0, 0, 0}, {0.2f, 0, 0, 0}, {0, 0, 0, 0}, {0, 0.1f, 0, 0}, {0, 0.1f, 0, 0},
                              {0, 0.1f, 0, 0}};
    m_device->SetPixelShaderConstantF(0, &reds[0][0], 6);
    const BOOL off[1] = {TRUE};
    m_device->SetPixelShaderConstantB(0, off, 1);
    const uint32_t pixel = DrawPixelShader30(
        "ps_3_0\n"
        "defb b0, false\n"
        "defi i0, 2, 0, 1, 0\n"   // aL = 0, 1
        "defi i1, 3, 3, 1, 0\n"   // aL = 3, 4, 5
        "def c10, 0, 0, 0, 1\n"
        "def c11, 0, 0, 0.5, 0\n"
        "mov r0, c10\n"
        "loop aL, i0\n"
        "  loop aL, i1\n"
        "    add r0.g, r0.g, c[aL].g\n"
        "  endloop\n"
        "  add r0.r, r0.r, c[aL].r\n"
        "endloop\n"
        "call l0\n"
        "callnz l2, b0\n"  // b0 is false in the program
        "mov oC0, r0\n"
        "ret\n"
        "label l0\n"
        "call l1\n"
        "ret\n"
        "label l1\n"
        "add r0.b, r0.b, c11.b\n"
        "ret\n"
        "label l2\n"
        "mov r0, c10\n"
        "ret\n");
    // r: 0.1 + 0.2 over the outer loop; g: 0.3 twice over the inner one; b from l1 through l0.
    ExpectColor(pixel, {77, 153, 128, 255}, "loops and calls");
}

TEST_F(ShaderTranslatorDrawTest, LegacyTextureAddressing) {
    const D3DCOLOR tl = 0xffff0000, tr = 0xff00ff00, bl = 0xff0000ff, br = 0xffffffff;
    // texbem: u' = u + M00 r + M10 g, v' = v + M01 r + M11 g; t0 = (0, 1) moves u by M10 only.
    Bind(0, Solid(0xff00ff00));
    Bind(1, Quadrants(tl, tr, bl, br));
    m_device->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, FloatBits(0.f));
    m_device->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, FloatBits(0.f));
    m_device->SetTextureStageState(1, D3DTSS_BUMPENVMAT10, FloatBits(0.5f));
    m_device->SetTextureStageState(1, D3DTSS_BUMPENVMAT11, FloatBits(0.f));
    m_device->SetTextureStageState(1, D3DTSS_BUMPENVLSCALE, FloatBits(0.5f));
    m_device->SetTextureStageState(1, D3DTSS_BUMPENVLOFFSET, FloatBits(0.25f));
    const float bumpSets[4][3] = {{0.5f, 0.5f, 0}, {0.25f, 0.25f, 0}, {0, 0, 0}, {0, 0, 0}};
    ExpectColor(DrawLegacy("ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n", bumpSets), {0, 255, 0, 255}, "texbem");
    // texbeml scales the colour by b * LSCALE + LOFFSET: t0.b = 0 leaves 0.25.
    ExpectColor(DrawLegacy("ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1\n", bumpSets), {0, 64, 0, 255}, "texbeml");

    // texm3x2: (u, v) = (set1 . t0, set2 . t0) with t0 = (1, 1, 0).
    Bind(0, Solid(0xffffff00));
    Bind(2, Quadrants(tl, tr, bl, br));
    const float m2Sets[4][3] = {{0.5f, 0.5f, 0}, {0.25f, 0, 0.9f}, {0, 0.75f, 0.9f}, {0, 0, 0}};
    ExpectColor(DrawLegacy("ps_1_1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2\n", m2Sets),
                {0, 0, 255, 255}, "texm3x2tex");

    // texm3x3: the three products as a colour; t0 = (1, 0.5, 0).
    Bind(0, Solid(0xffff8000));
    const float m3Sets[4][3] = {{0.5f, 0.5f, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0}};
    ExpectColor(DrawLegacy("ps_1_2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3\n", m3Sets),
                {255, 128, 191, 255}, "texm3x3");

    // texm3x3spec reflects the eye vector c0 about the normal (0, 0, 1): R = (-0.5, -0.25, 1),
    // which wraps to the bottom-right texel.
    Bind(0, Solid(0xff0000ff));
    Bind(3, Quadrants(tl, tr, bl, br));
    const float eye[4] = {0.5f, 0.25f, 1.f, 0.f};
    m_device->SetPixelShaderConstantF(0, eye, 1);
    const float specSets[4][3] = {{0.5f, 0.5f, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ExpectColor(DrawLegacy("ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\nmov r0, t3\n",
                           specSets),
                {255, 255, 255, 255}, "texm3x3spec");

    // texreg2ar reads stage 1 at (t0.a, t0.r); t0 = (0, ., ., 0.5) picks the top-right texel.
    Bind(0, Solid(0x80000000));
    Bind(1, Quadrants(tl, tr, bl, br));
    ExpectColor(DrawLegacy("ps_1_1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1\n", m3Sets), {0, 255, 0, 255}, "texreg2ar");
}

TEST_F(ShaderTranslatorDrawTest, VertexTextureFetchAndGradients) {
    // The vertex program reads its colour from a texture (texldl); the pixel program multiplies it
    // by a white texture read with explicit gradients (texldd).
    Bind(D3DVERTEXTEXTURESAMPLER0, Quadrants(0xffff0000, 0xff00ff00, 0xff0000ff, 0xff808080));
    Bind(0, Solid(0xffffffff));
    const float where[4] = {0.75f, 0.25f, 0.f, 0.f};
    m_device->SetVertexShaderConstantF(8, where, 1);
    struct Vertex {
        float x, y, z, u, v;
    };
    const Vertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    const uint32_t pixel = DrawWith(AssembleOrFail("vs_3_0\n"
                                             "dcl_position v0\n"
                                             "dcl_2d s0\n"
                                             "dcl_position o0\n"
                                             "dcl_color o1\n"
                                             "mov o0, v0\n"
                                             "texldl o1, c8, s0\n"),
                                    AssembleOrFail("ps_3_0\n"
                                             "def c0, 0.5, 0.5, 0, 0\n"
                                             "def c1, 0, 0, 0, 0\n"
                                             "dcl_color v0\n"
                                             "dcl_2d s0\n"
                                             "texldd r0, c0, s0, c1, c1\n"
                                             "mul oC0, r0, v0\n"),
                                    quad, sizeof(Vertex), D3DFVF_XYZ | D3DFVF_TEX1);
    ExpectColor(pixel, {0, 255, 0, 255}, "vertex texture");
}

TEST_F(ShaderTranslatorDrawTest, EachDrawGetsTheProgramOfItsShadersAndStates) {
    // Shaders made anew where the last ones were freed, and the same shader under another alpha
    // test, each draw with their own program.
    const char kRed[] = "ps_3_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n";
    ExpectColor(DrawPixelShader30(kRed), {255, 0, 0, 255}, "red");
    ExpectColor(DrawPixelShader30("ps_3_0\ndef c0, 0, 1, 0, 1\nmov oC0, c0\n"), {0, 255, 0, 255}, "green");
    ExpectColor(DrawPixelShader30(kRed), {255, 0, 0, 255}, "red again");
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_NEVER);
    ExpectColor(DrawPixelShader30(kRed), {0x10, 0x20, 0x30, 255}, "red tested away");
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    ExpectColor(DrawPixelShader30(kRed), {255, 0, 0, 255}, "red untested");
}

// A pass that writes no colour channel (a depth pass) still discards what its alpha test and its
// own texkill throw away, and writes depth everywhere else; the same shaders with colour on then
// draw their colour as before.
TEST_F(ShaderTranslatorDrawTest, APassWithoutColourKeepsItsDiscardsAndDepth) {
    struct Vertex {
        float x, y, z, u, v;
    };
    const auto quad = [](float z) {
        return std::vector<Vertex>{{-1, 1, z, 0, 0}, {1, 1, z, 1, 0}, {-1, -1, z, 0, 1}, {1, -1, z, 1, 1}};
    };
    // Red, alpha rising from left to right; texkill drops the bottom quarter (v above 0.75).
    const std::vector<DWORD> vsTokens = AssembleOrFail(kPassThroughVs30);
    const std::vector<DWORD> psTokens = AssembleOrFail(
        "ps_3_0\n"
        "def c0, 1, 0, 0, 0\n"
        "def c1, 0, 0.75, 0, 0\n"
        "dcl_texcoord v0\n"
        "add r1, c1.y, -v0.y\n"
        "texkill r1\n"
        "mov r0, c0\n"
        "mov r0.w, v0.x\n"
        "mov oC0, r0\n");
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(psTokens.data(), &ps), D3D_OK);
    const std::vector<DWORD> greenTokens = AssembleOrFail("ps_3_0\ndef c0, 0, 1, 0, 1\nmov oC0, c0\n");
    IDirect3DPixelShader9* green = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(greenTokens.data(), &green), D3D_OK);

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff102030, 1.f, 0);
    m_device->BeginScene();
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    m_device->SetVertexShader(vs);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // The depth pass at 0.3: alpha above one half only.
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m_device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    m_device->SetPixelShader(ps);
    std::vector<Vertex> near = quad(0.3f);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, near.data(), sizeof(Vertex)), D3D_OK);
    // Green behind it at 0.6 shows where the depth pass left no depth.
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m_device->SetPixelShader(green);
    std::vector<Vertex> far = quad(0.6f);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, far.data(), sizeof(Vertex)), D3D_OK);
    m_device->EndScene();
    const Picture p = BackBuffer();
    ASSERT_EQ(p.argb.size(), size_t(kWidth) * kHeight);
    const auto at = [&](UINT x, UINT y) { return p.argb[size_t(y) * kWidth + x]; };
    ExpectColor(at(kWidth / 4, kHeight / 4), {0, 255, 0, 255}, "alpha tested away: no depth");
    ExpectColor(at(3 * kWidth / 4, kHeight / 4), {0x10, 0x20, 0x30, 255}, "depth only: no colour");
    ExpectColor(at(3 * kWidth / 4, 7 * kHeight / 8), {0, 255, 0, 255}, "killed: no depth");

    // The same shaders with colour on: red where the alpha test lets it through.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff102030, 1.f, 0);
    m_device->BeginScene();
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetPixelShader(ps);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, near.data(), sizeof(Vertex)), D3D_OK);
    m_device->EndScene();
    const Picture q = BackBuffer();
    ASSERT_EQ(q.argb.size(), size_t(kWidth) * kHeight);
    ExpectColor(q.argb[size_t(kHeight / 4) * kWidth + 3 * kWidth / 4] | 0xff000000, {255, 0, 0, 255}, "colour on");

    // The fixed-function pipeline's depth pass: the vertex colour's alpha rises from left to right.
    struct Coloured {
        float x, y, z;
        D3DCOLOR diffuse;
    };
    const Coloured fixedNear[4] = {{-1, 1, 0.3f, 0x00ff0000}, {1, 1, 0.3f, 0xffff0000},
                                   {-1, -1, 0.3f, 0x00ff0000}, {1, -1, 0.3f, 0xffff0000}};
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff102030, 1.f, 0);
    m_device->BeginScene();
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, fixedNear, sizeof(Coloured)), D3D_OK);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    m_device->SetVertexShader(vs);
    m_device->SetPixelShader(green);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, far.data(), sizeof(Vertex)), D3D_OK);
    m_device->EndScene();
    const Picture f = BackBuffer();
    ASSERT_EQ(f.argb.size(), size_t(kWidth) * kHeight);
    ExpectColor(f.argb[size_t(kHeight / 2) * kWidth + kWidth / 8], {0, 255, 0, 255}, "fixed function: tested away");
    ExpectColor(f.argb[size_t(kHeight / 2) * kWidth + 7 * kWidth / 8], {0x10, 0x20, 0x30, 255}, "fixed function: depth only");

    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
    green->Release();
}

}  // namespace
}  // namespace pelagor::test
