/*
 * Checks CRandomBlur in two ways: by the device calls it leaves in the log, and by the texels it
 * leaves in its targets. The first fixture supplies one 64x32 source and counts draws by vertex
 * stride, which tells a batch of taps from a single one. Its tests set the device's stage count or
 * a failure, render, then read the calls, log, render target or result rectangle. The second
 * fixture needs an OpenGL context and compares pictures of two blurs that should agree. The blurs
 * share a static sample table that each construction refills, so the order of construction and
 * drawing matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "Engine/BlurRender.h"
#include "common/GlBackend.h"
#include "common/GoldenPicture.h"
#include "platform/CRT.h"

using pelagor::test::DeviceTest;
namespace t = platform::testing;

namespace {

// A texture whose top level reports no texels: the reference device cannot make one.
struct ZeroSizeTexture : IDirect3DTexture9 {
    // The fake offers no other interface, so the out pointer is nulled before the refusal and a
    // caller can't go on with an unset one.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The fake lives on a test's stack, so the reference count is a constant 1 and Release never
    // deletes anything.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return E_FAIL; }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return 0; }
    DWORD STDMETHODCALLTYPE GetPriority() override { return 0; }
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD) override { return 0; }
    DWORD STDMETHODCALLTYPE GetLOD() override { return 0; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return E_FAIL; }
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override {}
    // Width 0 with height 8 makes the level empty in one direction only. The 8 also shows up in
    // the expected log text, so the two must change together.
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT, D3DSURFACE_DESC* desc) override {
        *desc = {};
        desc->Format = D3DFMT_A8R8G8B8;
        desc->Width = 0;
        desc->Height = 8;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT*) override { return E_FAIL; }
};

class BlurRenderTest : public DeviceTest {
protected:
    // The base goes first because it supplies m_device. A failed creation ends SetUp and leaves
    // m_source null, which TearDown allows for.
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(m_device->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &m_source, nullptr),
                  D3D_OK);
    }
    // The source is released while the device it came from is still there, so the base's TearDown
    // must come last.
    void TearDown() override {
        if (m_source) m_source->Release();
        DeviceTest::TearDown();
    }
    // Draws of the blur by kind: a single tap uses 24-byte vertices, a batch (4 + 2N) floats.
    unsigned Draws(UINT stride) const {
        // The logged arguments are primitive type 4 (a triangle list), 2 triangles and the stride,
        // so one match is one quad. With 8 stages the stride is (4 + 2 * 8) * 4 = 80 bytes, and
        // with one texture it is 24.
        const std::string call = "DrawPrimitiveUP(4,2," + std::to_string(stride) + ")";
        unsigned n = 0;
        for (const std::string& c : Calls()) n += c == call;
        return n;
    }
    std::unique_ptr<CRandomBlur> Make(int size = 0) {
        return std::make_unique<CRandomBlur>(m_device, m_source, size);
    }
    IDirect3DTexture9* m_source = nullptr;
};

// Expected draws for one pass. Where taps fill the batches, stages * multiPerPass + singlePerPass
// gives the taps: 2 stages and 5 taps make two batches of 2 and one single tap. In the row with 9
// stages, 8 taps fit in one batch that isn't full.
struct SplitCase {
    DWORD stages;
    int taps;
    unsigned multiPerPass;
    unsigned singlePerPass;
};

TEST_F(BlurRenderTest, TapsAreSplitAcrossTheDeviceStages) {
    const SplitCase cases[] = {{8, 8, 1, 0}, {4, 8, 2, 0}, {1, 8, 0, 8}, {8, 9, 1, 1}, {2, 5, 2, 1}, {9, 8, 1, 0}};
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stages << " stages, " << c.taps << " taps");
        // The stage count is set before the blur is made, and the check on GetTextureStages
        // confirms that the new blur took it up.
        t::SetMaxTextureStages(c.stages);
        auto blur = Make();
        ASSERT_TRUE(blur->IsValid());
        ASSERT_EQ(blur->GetTextureStages(), c.stages);
        blur->SetPassesAndTaps(3, c.taps, 0.05f);
        // The log keeps growing over the cases, so the search below starts at this length.
        // Otherwise a message from an earlier case could count for this one.
        const size_t logStart = NewLog().size();
        ClearCalls();
        ASSERT_NE(blur->Render(), nullptr);
        // The stride follows the stage count, not the taps in the batch: with 9 stages it is (4 +
        // 18) * 4 = 88 bytes even though 8 taps are drawn.
        const UINT multiStride = (4 + 2 * c.stages) * 4;
        // With one stage the batch stride is (4 + 2) * 4 = 24, the same as a single tap's, so the
        // two kinds can't be told apart and their sum is compared: 3 passes of 8 taps give 24
        // draws. The separate check for single taps is left out for the same reason.
        EXPECT_EQ(Draws(multiStride), c.stages >= 2 ? 3 * c.multiPerPass : 3 * (c.multiPerPass + c.singlePerPass));
        if (c.stages >= 2) {
            EXPECT_EQ(Draws(24), 3 * c.singlePerPass);
        }
        const bool badCount = NewLog().find("CRandomBlur::GetTextureFVF bad texture count 9.\n", logStart) !=
                              std::string::npos;
        // Nine textures are more than the vertex format can describe, so that case must log the
        // message and still draw. The other cases must not log it.
        EXPECT_EQ(badCount, c.stages == 9);
    }
}

TEST_F(BlurRenderTest, ResultAlternatesBetweenThePairAndRestoresTheTargets) {
    auto blur = Make();
    IDirect3DSurface9* before = nullptr;
    m_device->GetRenderTarget(0, &before);
    // Indexed by the number of passes, so entry 0 stays unused.
    IDirect3DTexture9* results[4] = {};
    for (int passes = 1; passes <= 3; ++passes) {
        blur->SetPassesAndTaps(passes, 4, 0.01f);
        results[passes] = blur->Render();
        ASSERT_NE(results[passes], nullptr);
        EXPECT_NE(results[passes], m_source);
        IDirect3DSurface9* now = nullptr;
        // GetRenderTarget hands out a counted reference even when it is the same surface, so the
        // one taken in each round is released here, and the first one after the loop.
        m_device->GetRenderTarget(0, &now);
        EXPECT_EQ(now, before);
        now->Release();
        IDirect3DSurface9* depth = nullptr;
        EXPECT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);  // the scene's depth is back
        if (depth) depth->Release();
    }
    // The passes write to two targets in turn: one pass ends in the first, two in the second and
    // three in the first again. A caller can't hold on to a result and expect it to survive a
    // later blur.
    EXPECT_NE(results[1], results[2]);
    EXPECT_EQ(results[1], results[3]);
    before->Release();
}

TEST_F(BlurRenderTest, NothingToBlurHandsBackTheSource) {
    auto blur = Make();
    // Each row switches the blur off by one value: a displacement too close to zero on either
    // side, no passes, or no taps. The negative row shows that the size of the displacement
    // counts, not its sign.
    const struct {
        int passes, taps;
        float displacement;
    } cases[] = {{3, 8, 5e-8f}, {0, 8, 0.05f}, {3, 0, 0.05f}, {3, 8, -5e-8f}};
    for (const auto& c : cases) {
        blur->SetPassesAndTaps(c.passes, c.taps, c.displacement);
        ClearCalls();
        EXPECT_EQ(blur->Render(), m_source);
        // Both strides are counted, 80 for a batch over 8 stages and 24 for a single tap, so a
        // stray draw of either kind would show.
        EXPECT_EQ(Draws(80) + Draws(24), 0u);
    }
}

TEST_F(BlurRenderTest, TotalBlurRule) {
    // Small totals raise passes and taps and leave the displacement at 1e-6. Between the rows for
    // 5 and 110 the passes and taps stay at 5 and 4 and the displacement grows instead; the
    // numbers fit 0.000001 + (110 - 5) * 0.0001 = 0.010501. A negative total gives the same result
    // as 0.
    const struct {
        int total, passes, taps;
        float displacement;
    } cases[] = {{2, 2, 1, 1e-6f}, {4, 4, 3, 1e-6f}, {5, 5, 4, 1e-6f}, {110, 5, 4, 0.010501f},
                 {0, 0, 0, 0.f},   {-3, 0, 0, 0.f}};
    auto blur = Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        blur->SetTotalBlur(c.total);
        EXPECT_EQ(blur->GetPasses(), c.passes);
        EXPECT_EQ(blur->GetTaps(), c.taps);
        EXPECT_FLOAT_EQ(blur->GetDisplacement(), c.displacement);
    }
}

TEST_F(BlurRenderTest, CacheModeRedrawsOnlyAfterAChange) {
    auto blur = Make();
    blur->SetCacheMode(true);
    blur->SetPassesAndTaps(2, 8, 0.05f);
    IDirect3DTexture9* first = blur->Render();
    ClearCalls();
    // The cached picture is the same texture, returned without a draw. The call log isn't cleared
    // after this, so the count of 2 below covers this call as well as the one after SetSource.
    EXPECT_EQ(blur->Render(), first);
    EXPECT_EQ(Draws(80), 0u);
    // A new source, or any parameter change, draws again.
    blur->SetSource(m_source);
    blur->Render();
    // Two passes with 8 taps in one batch each make 2 draws. The source set was the same pointer
    // as before, so SetSource has to drop the cache without comparing: the texture's contents may
    // have changed.
    EXPECT_EQ(Draws(80), 2u);
    ClearCalls();
    blur->SetPassesAndTaps(2, 8, 0.06f);
    // The change itself marks the cache as stale, before any Render runs.
    EXPECT_FALSE(blur->IsCacheValid());
    blur->Render();
    EXPECT_EQ(Draws(80), 2u);
    blur->SetTotalBlur(110);
    EXPECT_FALSE(blur->IsCacheValid());
    blur->Render();
    // Setting the total that is already in force keeps the cached picture, so a caller may repeat
    // it each frame without paying for new draws.
    blur->SetTotalBlur(110);
    EXPECT_TRUE(blur->IsCacheValid());
}

TEST_F(BlurRenderTest, SampleTableIsReproducibleAndNormal) {
    srand(7);
    // The blur is destroyed at once, but the table it filled is static and stays readable. Seeding
    // just before makes its contents repeatable.
    Make();
    const std::vector<D3DXVECTOR2> first = CRandomBlur::GetSampleTable();
    ASSERT_EQ(first.size(), CRandomBlur::kSampleCount);
    double sum = 0, squares = 0;
    for (const D3DXVECTOR2& s : first) {
        sum += s.x + s.y;
        squares += double(s.x) * s.x + double(s.y) * s.y;
    }
    // Both coordinates of each sample are counted as separate values, hence twice the table's
    // size. A standard normal distribution has mean 0 and mean square 1.
    const double n = 2.0 * double(first.size());
    EXPECT_NEAR(sum / n, 0.0, 0.05);
    EXPECT_NEAR(squares / n, 1.0, 0.05);
    // The first pair from the generator's own sequence.
    srand(7);
    // Braces evaluate their entries from left to right, so u holds the four draws in the
    // generator's order. The scale and offset turn a draw of 0 into 0.0001, because the logarithm
    // below has no finite value at 0.
    const float u[4] = {float(rand()) / 32767.f * 0.9998f + 0.0001f, float(rand()) / 32767.f,
                        float(rand()) / 32767.f * 0.9998f + 0.0001f, float(rand()) / 32767.f};
    // This is the Box-Muller transform: one uniform value gives the angle and the other the
    // radius. The pair is filled y first, from u[0] and u[1], and x comes from u[2] and u[3];
    // swapping the two would change each seeded picture.
    EXPECT_FLOAT_EQ(first[0].x, float(std::cos(2.0 * M_PI * u[3]) * std::sqrt(-2.0 * std::log(double(u[2])))));
    EXPECT_FLOAT_EQ(first[0].y, float(std::cos(2.0 * M_PI * u[1]) * std::sqrt(-2.0 * std::log(double(u[0])))));
    // A second construction refills the shared table and the shared rule.
    CRandomBlur::SetBlurScale(1, 1, 1.f, 1.f);
    srand(7);
    // SetBlurScale changed the shared rule just before, so the 5 passes expected below for a total
    // of 110 show that the constructor puts the rule back to its defaults.
    auto again = Make();
    EXPECT_EQ(CRandomBlur::GetSampleTable()[9999].x, first[9999].x);
    again->SetTotalBlur(110);
    EXPECT_EQ(again->GetPasses(), 5);
}

TEST_F(BlurRenderTest, SingleFullWeightTapSelectsTheTexture) {
    t::SetMaxTextureStages(1);
    auto blur = Make();
    blur->SetPassesAndTaps(1, 1, 0.05f);
    ClearCalls();
    blur->Render();
    // State 1 of stage 0 is the colour operation. A lone tap carries the whole weight, so the
    // texture can be taken as it is, with no factor to multiply by.
    const std::string select = "SetTextureStageState(0,1," + std::to_string(D3DTOP_SELECTARG1) + ")";
    bool selected = false;
    for (const std::string& c : Calls()) selected |= c == select;
    EXPECT_TRUE(selected);
    EXPECT_EQ(Draws(24), 1u);
}

TEST_F(BlurRenderTest, UnusableInputsMarkTheBlurNotValid) {
    EXPECT_FALSE(CRandomBlur(nullptr, m_source, 0).IsValid());
    EXPECT_FALSE(CRandomBlur(m_device, nullptr, 0).IsValid());
    EXPECT_EQ(CRandomBlur(m_device, nullptr, 0).Render(), nullptr);
    // A size of 0 is logged at each step and never drawn.
    ZeroSizeTexture zero;
    const size_t logStart = NewLog().size();
    // The fake is declared before this blur and so outlives it, whatever the blur still does with
    // its source while it is destroyed.
    CRandomBlur flat(m_device, &zero, 0);
    EXPECT_FALSE(flat.IsValid());
    EXPECT_EQ(flat.Render(), nullptr);
    const std::string log = NewLog().substr(logStart);
    size_t messages = 0;
    // The first search asks for the full text with the sizes. The later ones look for the
    // message's start from one character past the last hit, so the loop moves on and ends at the
    // last message.
    for (size_t at = log.find("CRandomBlur constructor. Width: 0; Height: 8\n"); at != std::string::npos;
         at = log.find("CRandomBlur constructor.", at + 1))
        ++messages;
    EXPECT_EQ(messages, 3u);
    // Both sizes must be given to replace the source's.
    EXPECT_TRUE(CRandomBlur(m_device, m_source, 0, 16).IsValid());
    // A negative size is treated like a missing one and must not make the blur invalid.
    EXPECT_TRUE(CRandomBlur(m_device, m_source, -16, 32).IsValid());
}

TEST_F(BlurRenderTest, AFailingPassRestoresTheTargetsAndStaysInvalid) {
    auto blur = Make();
    blur->SetPassesAndTaps(2, 4, 0.05f);
    // The failure is set after Make has succeeded, so it is Render that runs into it while
    // creating its targets.
    t::FailCall(t::D3DCall::CreateTexture, D3DERR_OUTOFVIDEOMEMORY, -1);
    IDirect3DSurface9* before = nullptr;
    m_device->GetRenderTarget(0, &before);
    EXPECT_EQ(blur->Render(), nullptr);
    EXPECT_FALSE(blur->IsValid());
    EXPECT_NE(NewLog().find("Error in "), std::string::npos);
    IDirect3DSurface9* now = nullptr;
    m_device->GetRenderTarget(0, &now);
    // Render gives up halfway, yet the caller's render target must be bound again, or the scene
    // would go on drawing into the blur's texture.
    EXPECT_EQ(now, before);
    now->Release();
    before->Release();
    t::ResetDirect3D();
    // Creation works again by now, but the blur stays unusable after one failure: a caller has to
    // make a new one.
    EXPECT_EQ(blur->Render(), nullptr);
}

TEST_F(BlurRenderTest, UnusableLitAreasAndReachesDrawTheWholeTarget) {
    // Converting NaN, infinity or a value such as 1e30 to an integer is undefined in C++, so a
    // rectangle computed from these needs checks before the cast. The expected answer is the whole
    // 64x32 target, which costs time but loses no light.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float area[4];
        float displacement;
        RECT drawn;
    } cases[] = {
        {{nan, 0.f, 1.f, 1.f}, 0.05f, {0, 0, 64, 32}},
        {{-inf, -inf, inf, inf}, 0.05f, {0, 0, 64, 32}},
        {{0.f, 0.f, 0.25f, 0.25f}, nan, {0, 0, 64, 32}},
        {{0.f, 0.f, 0.25f, 0.25f}, 1e30f, {0, 0, 64, 32}},
        {{0.5f, 0.5f, 0.5f, 0.5f}, 0.05f, {0, 0, 0, 0}},  // nothing lit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area[0] << " " << c.displacement);
        auto blur = Make();
        blur->SetPassesAndTaps(2, 4, c.displacement);
        blur->SetLitArea(c.area[0], c.area[1], c.area[2], c.area[3]);
        // A result is expected in the last row too: an empty lit area gives an empty rectangle,
        // not a null texture.
        ASSERT_NE(blur->Render(), nullptr);
        const RECT& r = blur->GetResultRect();
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{c.drawn.left, c.drawn.top, c.drawn.right, c.drawn.bottom}));
    }
}

}  // namespace

// Through OpenGL: a pass that is one draw over a target without alpha writes its texels instead
// of clearing to black and adding, and must give the picture the clear-and-add passes give.
class BlurRenderPixelsTest : public BlurRenderTest {
protected:
    // A 64x32 target of the format with coloured bars, the blur's source.
    IDirect3DTexture9* Striped(D3DFORMAT format) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture, nullptr),
                  D3D_OK);
        if (!texture) return nullptr;
        IDirect3DSurface9 *surface = nullptr, *screen = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        m_device->GetRenderTarget(0, &screen);
        // Clear works on the bound target, so the texture is bound for the bars and the earlier
        // target is put back afterwards.
        m_device->SetRenderTarget(0, surface);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        const D3DRECT bars[] = {{4, 0, 12, 32}, {30, 6, 34, 26}, {50, 10, 64, 14}};
        const D3DCOLOR colours[] = {0xFFFF8040, 0xFF20E0A0, 0xFFFFFFFF};
        for (int i = 0; i < 3; ++i) m_device->Clear(1, &bars[i], D3DCLEAR_TARGET, colours[i], 1.f, 0);
        m_device->SetRenderTarget(0, screen);
        screen->Release();
        surface->Release();
        return texture;
    }
    unsigned Clears() const {
        unsigned n = 0;
        for (const std::string& c : Calls()) n += c.rfind("Clear(", 0) == 0;
        return n;
    }
    // Alpha is masked off because the compared targets differ in format, and the X8 format's top
    // byte has no defined meaning.
    pelagor::test::Picture Colours(IDirect3DTexture9* texture) {
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        pelagor::test::Picture picture = pelagor::test::ReadTarget(m_device, surface);
        surface->Release();
        for (uint32_t& texel : picture.argb) texel &= 0xFFFFFF;
        return picture;
    }

    // As a member it is constructed with the fixture, before SetUp runs, and destroyed after
    // TearDown, so it spans the device's whole life.
    pelagor::test::GlBackendForTest m_gl;  // made before the fixture's device
};

TEST_F(BlurRenderPixelsTest, WritingPassesGiveTheClearAndAddPicture) {
    if (!t::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
    // The format picks the path: without alpha a pass may write its texels directly, while the
    // target with alpha takes the clear-and-add path and serves as the reference.
    IDirect3DTexture9* opaque = Striped(D3DFMT_X8R8G8B8);
    IDirect3DTexture9* withAlpha = Striped(D3DFMT_A8R8G8B8);
    ASSERT_TRUE(opaque && withAlpha);
    // Both made before either draws: the second construction refills the shared sample table.
    const struct {
        int taps;
        DWORD stages;
    } cases[] = {{8, 8}, {1, 8}, {8, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, " << c.stages << " stages");
        t::SetMaxTextureStages(c.stages);
        CRandomBlur writing(m_device, opaque, 0), adding(m_device, withAlpha, 0);
        for (CRandomBlur* blur : {&writing, &adding}) blur->SetPassesAndTaps(3, c.taps, 0.05f);
        m_device->BeginScene();
        ClearCalls();
        IDirect3DTexture9* written = writing.Render();
        const unsigned writingClears = Clears();
        // A second blur over last frame's texels must not add onto them.
        written = writing.Render();
        ClearCalls();
        IDirect3DTexture9* added = adding.Render();
        m_device->EndScene();
        EXPECT_EQ(Clears(), 3u);
        // Writing needs the whole pass in one draw. With 8 taps on 4 stages a pass takes two
        // draws, which have to be added up, so it clears first: 3 passes, 3 clears.
        EXPECT_EQ(writingClears, c.taps <= int(c.stages) ? 0u : 3u);
        ASSERT_TRUE(written && added);
        const pelagor::test::Picture a = Colours(written), b = Colours(added);
        ASSERT_EQ(a.argb.size(), 64u * 32u);
        EXPECT_TRUE(a.argb == b.argb);
        size_t lit = 0;
        for (uint32_t texel : a.argb) lit += texel != 0;
        // The bars cover 8 * 32 + 4 * 20 + 14 * 4 = 392 texels without overlap. This keeps two
        // equally black pictures from passing as equal.
        EXPECT_GE(lit, 392u);  // the bars' texels at least
    }
    opaque->Release();
    withAlpha->Release();
}

// Told where its source is lit, a blur draws only as far as its taps carry that part, and must
// give the picture of the whole passes, also over targets that hold another lit part from the
// frame before, near the edges the taps mirror at, and when nothing is lit.
TEST_F(BlurRenderPixelsTest, PassesCutToTheLitPartGiveTheWholePicture) {
    if (!t::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
    constexpr UINT kWidth = 128, kHeight = 64;
    // The frames run in this order over the same two blurs, so each starts with targets that still
    // hold the last one's light. They lie near the top left corner, near the bottom right one,
    // nowhere, and in the middle.
    const RECT frames[] = {{2, 3, 14, 12}, {100, 40, 122, 58}, {0, 0, 0, 0}, {60, 20, 70, 30}};
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
        for (int taps : {8, 1}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", " << taps << " taps");
            IDirect3DTexture9* source = nullptr;
            ASSERT_EQ(m_device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                              &source, nullptr),
                      D3D_OK);
            // Both blurs read one source, but only the first is told the lit area, so the second
            // draws whole passes and is the reference.
            CRandomBlur cut(m_device, source, 0), whole(m_device, source, 0);
            for (CRandomBlur* blur : {&cut, &whole}) blur->SetPassesAndTaps(3, taps, 0.02f);
            for (const RECT& lit : frames) {
                SCOPED_TRACE(testing::Message() << "lit " << lit.left << "," << lit.top);
                IDirect3DSurface9 *surface = nullptr, *screen = nullptr;
                source->GetSurfaceLevel(0, &surface);
                m_device->GetRenderTarget(0, &screen);
                m_device->SetRenderTarget(0, surface);
                m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
                const D3DRECT patch = {lit.left, lit.top, lit.right, lit.bottom};
                if (lit.right > lit.left) m_device->Clear(1, &patch, D3DCLEAR_TARGET, 0xFFFF8040, 1.f, 0);
                m_device->SetRenderTarget(0, screen);
                screen->Release();
                surface->Release();
                // The lit area is given in fractions of the source: the first frame's left edge is
                // 2 / 128 = 0.015625 and its bottom 12 / 64 = 0.1875.
                cut.SetLitArea(float(lit.left) / kWidth, float(lit.top) / kHeight, float(lit.right) / kWidth,
                               float(lit.bottom) / kHeight);
                m_device->BeginScene();
                ClearCalls();
                IDirect3DTexture9* a = cut.Render();
                // Counted before the second blur renders, since both write to the same call log.
                const unsigned cutDraws = Draws(24) + Draws(UINT(4 + 2 * 8) * 4);
                IDirect3DTexture9* b = whole.Render();
                m_device->EndScene();
                ASSERT_TRUE(a && b);
                pelagor::test::Picture pa = Colours(a), pb = Colours(b);
                if (format == D3DFMT_A8R8G8B8) {  // the alpha the passes leave too
                    IDirect3DSurface9 *sa = nullptr, *sb = nullptr;
                    a->GetSurfaceLevel(0, &sa);
                    b->GetSurfaceLevel(0, &sb);
                    pa = pelagor::test::ReadTarget(m_device, sa);
                    pb = pelagor::test::ReadTarget(m_device, sb);
                    sa->Release();
                    sb->Release();
                }
                ASSERT_EQ(pa.argb.size(), size_t(kWidth) * kHeight);
                EXPECT_TRUE(pa.argb == pb.argb);
                const RECT& drawn = cut.GetResultRect();
                if (lit.right > lit.left) {
                    EXPECT_LT(drawn.right - drawn.left, LONG(kWidth));  // the cut took hold
                    EXPECT_GT(cutDraws, 0u);
                } else {
                    EXPECT_TRUE(drawn.right <= drawn.left || drawn.bottom <= drawn.top);
                    EXPECT_EQ(cutDraws, 0u);
                    // No draw was made, yet the target held the previous frame's light, so the
                    // blur has to blacken it in some other way.
                    for (uint32_t texel : Colours(a).argb) EXPECT_EQ(texel, 0u);
                }
            }
            source->Release();
        }
    }
}
