// The ocean material drawn for real: a bumpy grid seen from below, in each of the three techniques.
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/StateManager.h"
#include "GoldenImage.h"
#include "Underwater/OceanMaterial.h"
#include "UnderwaterTestSupport.h"

namespace pelagor::test {
namespace {

// The surface's vertex layout: position, normal, 4-float texture coordinate, tangent, binormal.
struct SurfaceVertex {
    // The 16 floats, 64 bytes in all, stand in the order kSurfaceFvf names them. Draw passes
    // sizeof(SurfaceVertex) as the stride, so a field added or moved here without the same change
    // there shifts what the device reads for the rest of the vertex.
    float x, y, z, nx, ny, nz, u, v, s, t, tx, ty, tz, bx, by, bz;
};
// A flexible vertex format has no codes for tangent and binormal, so they travel as texture
// coordinate sets 1 and 2 with three floats each, behind the four floats of set 0.
constexpr DWORD kSurfaceFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE4(0) |
                              D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE3(2);
constexpr float kPi = 3.14159265f;

// Clamps each channel to 0..1 before rounding, so an overshoot cannot spill into the neighbouring
// byte. Halves round up: the fog colour (0.1, 0.3, 0.4) gives 26, 77, 102, that is 0xff1a4d66.
D3DCOLOR Rgb(float r, float g, float b) {
    auto c = [](float v) { return DWORD(std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255.f)); };
    return 0xff000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Calls texel at texel centres, for size 32 from 1/64 to 63/64 in both directions. Returns null if
// the texture cannot be made; otherwise the caller owns the one reference, which TearDown
// releases.
template <class Texel>
IDirect3DTexture9* Texture2D(IDirect3DDevice9* device, UINT size, Texel texel) {
    IDirect3DTexture9* t = nullptr;
    if (FAILED(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
    D3DLOCKED_RECT r{};
    t->LockRect(0, &r, nullptr, 0);
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x) {
            const D3DCOLOR c = texel((x + 0.5f) / size, (y + 0.5f) / size);
            // Rows are found through Pitch, which counts bytes and may be larger than size * 4.
            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &c, 4);
        }
    t->UnlockRect(0);
    return t;
}

// A cube map from a colour per direction (the cube's own axes: +y is up into the sky).
template <class Texel>
IDirect3DCubeTexture9* Cube(IDirect3DDevice9* device, UINT size, Texel texel) {
    IDirect3DCubeTexture9* t = nullptr;
    if (FAILED(device->CreateCubeTexture(size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT r{};
        t->LockRect(D3DCUBEMAP_FACES(face), 0, &r, nullptr, 0);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x) {
                // Face coordinates of the texel centre in -1..1, with b growing downwards; for
                // size 32 they run from -0.96875 to 0.96875.
                const float a = 2 * (x + 0.5f) / size - 1, b = 2 * (y + 0.5f) / size - 1;
                // One direction for each face in the order of D3DCUBEMAP_FACES: +x, -x, +y, -y,
                // +z, -z. One component is always 1 or -1, so the length below is at least 1 and
                // the division is defined.
                const float dirs[6][3] = {{1, -b, -a}, {-1, -b, a}, {a, 1, b}, {a, -1, -b}, {a, -b, 1}, {-a, -b, -1}};
                const float* d = dirs[face];
                const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                const D3DCOLOR c = texel(d[0] / length, d[1] / length, d[2] / length);
                std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &c, 4);
            }
        t->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    return t;
}

// A normal map of a wavy height field with `waves` crests across.
IDirect3DTexture9* BumpMap(IDirect3DDevice9* device, float waves, float phase) {
    // The normal of a height field with slopes dx and dy is (-dx, -dy, 1) over its length, packed
    // from -1..1 into 0..1. A flat spot gives (0, 0, 1) and so the texel (128, 128, 255). With a
    // whole number of waves the pattern joins up at the texture's edges when tiled.
    return Texture2D(device, 32, [=](float u, float v) {
        const float dx = 0.6f * std::cos(2 * kPi * (waves * u + phase)) * std::cos(2 * kPi * v * 2);
        const float dy = -0.6f * std::sin(2 * kPi * (waves * u + phase)) * std::sin(2 * kPi * v * 2);
        const float length = std::sqrt(dx * dx + dy * dy + 1);
        return Rgb((-dx / length + 1) / 2, (-dy / length + 1) / 2, (1 / length + 1) / 2);
    });
}

// Makes all the input by formula, so that the pictures depend on no image file but the golden
// ones. SetUp fills a material, Draw renders one technique with it, and the static helpers turn
// rows of the result into numbers. Those rough checks say what went wrong when a golden comparison
// alone would only say that something did.
class OceanGoldenTest : public GoldenImageTest {
protected:
    void SetUp() override {
        GoldenImageTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function; without this
        // test the code below would go on without a usable device. TearDown copes with the null
        // members this leaves.
        if (IsSkipped() || HasFatalFailure()) return;
        AddUnderwaterEffect();
        GetStateManager()->SetDevice(m_device);
        // The sky: blue overhead with bright bands of cloud, paler towards the horizon, dark below.
        m_environment = Cube(m_device, 32, [](float x, float y, float z) {
            if (y < 0) return Rgb(0.05f, 0.1f, 0.15f);
            // bands stays within 0..1. Eight whole periods around the vertical axis make the
            // pattern meet itself where atan2 jumps from pi to -pi, and the factor y below fades
            // it out towards the horizon.
            const float bands = 0.5f + 0.5f * std::sin(8 * std::atan2(z, x)) * std::sin(10 * y);
            return Rgb(0.25f + 0.4f * bands * y, 0.5f + 0.3f * bands * y, 0.95f - 0.2f * (1 - y));
        });
        // The sun's highlight, straight up.
        m_specular = Cube(m_device, 16, [](float, float y, float) {
            // The clamp keeps the lower half black, as an even power would otherwise light it too.
            // The sixth power narrows the spot: at y = 0.5 only 1/64 is left.
            const float sun = std::pow(std::fmax(y, 0.f), 6.f);
            return Rgb(sun, sun, 0.8f * sun);
        });
        m_bumps[0] = BumpMap(m_device, 2, 0.f);
        m_bumps[1] = BumpMap(m_device, 3, 0.3f);
        m_bumps[2] = BumpMap(m_device, 5, 0.7f);
        // Dim ripples, so three of them summed stay below white.
        m_diffuse = Texture2D(m_device, 32, [](float u, float v) {
            // ripple runs over 0..1, so the brightest channel, blue, peaks at 0.32 or 82, and
            // three layers make 246 of 255.
            const float ripple = 0.5f + 0.5f * std::sin(2 * kPi * (3 * u + std::sin(2 * kPi * v)));
            return Rgb(0.05f + 0.1f * ripple, 0.12f + 0.15f * ripple, 0.2f + 0.12f * ripple);
        });
        m_material = new OceanMaterial;
        m_material->SetDiffuseTexture(m_diffuse);
        m_material->SetEnvironmentTexture(m_environment);
        m_material->SetSpecularTexture(m_specular);
        m_material->SetBumpTextures(m_bumps[0], m_bumps[1], m_bumps[2]);
        m_material->SetBumpTexCoordTile(1.5f);
        m_material->SetBumpLevel(0.31f);
        m_material->SetSpecularLevel(0.7f);
        m_material->SetRefractionFactor(0.97f);
        m_material->SetFogColor(D3DXVECTOR4(0.1f, 0.3f, 0.4f, 1));
        // The setter takes the density already squared, here 0.002025.
        m_material->SetFogDensity2(0.045f * 0.045f);
        m_material->SetBumpTexCoordDispl2(D3DXVECTOR4(0.25f, 0.1f, 0, 0));
    }
    void TearDown() override {
        // The material goes first, as it refers to the textures below without owning them.
        delete m_material;
        // The casts give the list a single element type; cube and plain textures together would
        // not deduce one.
        for (IDirect3DBaseTexture9* t : {static_cast<IDirect3DBaseTexture9*>(m_environment),
                                         static_cast<IDirect3DBaseTexture9*>(m_specular),
                                         static_cast<IDirect3DBaseTexture9*>(m_diffuse),
                                         static_cast<IDirect3DBaseTexture9*>(m_bumps[0]),
                                         static_cast<IDirect3DBaseTexture9*>(m_bumps[1]),
                                         static_cast<IDirect3DBaseTexture9*>(m_bumps[2])})
            if (t) t->Release();
        // The state cache is shared by the whole process and outlives this test, so it must let go
        // of the device before the base fixture ends. Peek can give null, hence the test.
        if (CStateManager* cache = ProcessWide<CStateManager>::Peek()) cache->SetDevice(nullptr);
        GoldenImageTest::TearDown();
    }

    // The surface z = small bumps over [-40, 40]², seen from 3 below, looking up along +y; the
    // horizon crosses the lower part of the picture, with the black background below it.
    Picture Draw(unsigned technique) {
        // 25 x 25 = 625 vertices and 24 x 24 x 2 = 1152 triangles, few enough for 16-bit indices.
        const int n = 24;
        std::vector<SurfaceVertex> vertices;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const float x = -40 + 80.f * i / n, y = -40 + 80.f * j / n;
                const float z = 0.3f * std::sin(x * 0.7f) * std::cos(y * 0.5f);
                // The normal, tangent and binormal are those of a flat surface, so the ripples in
                // the shading come from the bump maps and not from vertex normals. The texture
                // coordinates run from 0 to 4.
                vertices.push_back({x, y, z, 0, 0, 1, float(i) / n * 4, float(j) / n * 4, 0, 0, 1, 0, 0, 0, 1, 0});
            }
        std::vector<WORD> indices;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // Corners of one cell: for j = 1, i = 2 they are 27, 28, 52 and 53. The triangles
                // (27, 52, 28) and (28, 52, 53) share a diagonal and wind the same way, so culling
                // treats both alike.
                const WORD a = WORD(j * (n + 1) + i), b = WORD(a + 1), c = WORD(a + n + 1), d = WORD(c + 1);
                for (WORD k : {a, c, b, b, c, d}) indices.push_back(k);
            }
        D3DXMATRIX world, view, projection;
        D3DXMatrixIdentity(&world);
        // The view rises 12 over 30, about 22 degrees, and half the field of view is about 31.5
        // degrees, so the horizon stays inside the picture.
        const D3DXVECTOR3 eye(0, -30, -3), at(0, 0, 9), up(0, 0, 1);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 1.1f, 1.f, 0.5f, 200.f);
        m_material->SetEyePosition(eye);
        m_material->SetWorldMatrix(world);
        m_material->SetWorldViewProjection(world * view * projection);
        m_material->SetTechnique(technique);
        // The matrices go to the device as well as to the material, because fixed-function drawing
        // reads only the device's.
        m_device->SetTransform(D3DTS_WORLD, &world);
        m_device->SetTransform(D3DTS_VIEW, &view);
        m_device->SetTransform(D3DTS_PROJECTION, &projection);
        // What the fixed-function technique leaves to the scene: fog from the vertex program and
        // smooth sampling.
        m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        // The same colour as the material's fog, so that all techniques fade to the one the tests
        // compare with.
        m_device->SetRenderState(D3DRS_FOGCOLOR, Rgb(0.1f, 0.3f, 0.4f));
        // No light is set up, and with lighting on the fixed-function surface would come out dark.
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        for (DWORD s = 0; s < 3; ++s) {
            m_device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            m_device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        }
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0);
        m_device->BeginScene();
        m_device->SetFVF(kSurfaceFvf);
        const unsigned passes = m_material->Begin();
        EXPECT_EQ(passes, 1u);
        for (unsigned p = 0; p < passes; ++p) {
            m_material->BeginPass(p);
            // EXPECT and not ASSERT: a fatal assertion cannot return from a function with a
            // result, and EndPass and End must follow a failed draw too.
            EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(vertices.size()), UINT(indices.size() / 3),
                                                       indices.data(), D3DFMT_INDEX16, vertices.data(), sizeof(SurfaceVertex)),
                      D3D_OK);
            m_material->EndPass();
        }
        m_material->End();
        m_device->EndScene();
        return BackBuffer();
    }

    static int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xff); }
    // The lowest row the surface covers (the black background lies below the horizon).
    static UINT Horizon(const Picture& p) {
        // Relies on Draw's black clear: a pixel with any colour counts as surface. An all-black
        // picture gives 0, which the caller's lower bound rejects.
        UINT last = 0;
        for (UINT y = 0; y < p.height; ++y)
            for (UINT x = 0; x < p.width; ++x)
                if ((p.argb[y * p.width + x] & 0xffffff) != 0) last = y;
        return last;
    }
    // Mean distance of a row's pixels from a colour, and how much the row varies.
    static double Distance(const Picture& p, UINT row, D3DCOLOR colour) {
        // Adds the differences of the three channels before averaging over the pixels, so the
        // result lies in 0..765: a row off by 10, 20 and 30 gives 60.
        double sum = 0;
        for (UINT x = 0; x < p.width; ++x)
            for (int shift : {0, 8, 16}) sum += std::abs(Channel(p.argb[row * p.width + x], shift) - Channel(colour, shift));
        return sum / p.width;
    }
    static int Spread(const Picture& p, UINT row) {
        // Starts at the two ends of the possible range, so the first pixel replaces both. A row of
        // one colour gives 0.
        int low = 255 * 3, high = 0;
        for (UINT x = 0; x < p.width; ++x) {
            const uint32_t c = p.argb[row * p.width + x];
            const int sum = Channel(c, 0) + Channel(c, 8) + Channel(c, 16);
            low = std::min(low, sum);
            high = std::max(high, sum);
        }
        return high - low;
    }

    OceanMaterial* m_material = nullptr;
    IDirect3DCubeTexture9* m_environment = nullptr;
    IDirect3DCubeTexture9* m_specular = nullptr;
    IDirect3DTexture9* m_diffuse = nullptr;
    IDirect3DTexture9* m_bumps[3] = {};
};

TEST_F(OceanGoldenTest, MainRefractsTheSkyAndFadesIntoFog) {
    const Picture p = Draw(0);
    ASSERT_FALSE(p.argb.empty());
    const D3DCOLOR fog = Rgb(0.1f, 0.3f, 0.4f);
    // Overhead the bent sky shows, rippled by the bumps; towards the horizon only fog.
    const UINT horizon = Horizon(p);
    // Both bounds guard the checks below: the surface must fill the upper half, and some
    // background must remain beneath it.
    ASSERT_GT(horizon, kHeight / 2);
    ASSERT_LT(horizon, kHeight - 4);
    EXPECT_GT(Distance(p, 1, fog), 60.0);
    EXPECT_GT(Spread(p, 1), 40);
    EXPECT_LT(Distance(p, horizon, fog), 12.0);
    EXPECT_TRUE(MatchesGolden(p, "ocean_main"));
}

TEST_F(OceanGoldenTest, SimpleSumsThreeLayersOfTheDiffuseTexture) {
    const Picture p = Draw(1);
    ASSERT_FALSE(p.argb.empty());
    // One layer is at most (77, 69, 82) / 255 per channel: the sum of three is brighter.
    int brightest = 0;
    // Shift 8 picks green. One layer reaches 69 there and the fog 77, so more than 90 needs layers
    // added together.
    for (UINT x = 0; x < p.width; ++x) brightest = std::max(brightest, Channel(p.argb[1 * p.width + x], 8));
    EXPECT_GT(brightest, 90);
    EXPECT_TRUE(MatchesGolden(p, "ocean_simple"));
}

TEST_F(OceanGoldenTest, TheGlintTechniqueShowsOnlyTheSun) {
    const Picture p = Draw(2);
    ASSERT_FALSE(p.argb.empty());
    // Black water with the sun's glint overhead, fading to the fog colour at the horizon.
    const Picture full = Draw(0);
    ASSERT_FALSE(full.argb.empty());
    // The distance from black is the row's mean brightness, so the glint must be less than half as
    // bright as the full water.
    EXPECT_LT(Distance(p, 1, 0xff000000), Distance(full, 1, 0xff000000) / 2);
    EXPECT_GT(Spread(p, 1), 20);
    EXPECT_TRUE(MatchesGolden(p, "ocean_sun_glint"));
}

}  // namespace
}  // namespace pelagor::test
