/*
 * Checks the bright pass of CBrillianceSelector and the smeared scene of CLayeredBlur, mainly by
 * the device calls they leave in the log. The fixture holds a render-target texture as input and
 * the back buffer for comparison, and keeps a device scene open for the whole test. The tests
 * clear the log, render, and then count draws, read the alpha of each and check that the back
 * buffer is the target again. Failures are forced by lowering the number of texture stages or by
 * making texture creation fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "Engine/BlurRender.h"

using pelagor::test::DeviceTest;
namespace t = platform::testing;

namespace {

class LayeredBlurTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(m_device->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &m_source, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_device->GetRenderTarget(0, &m_backBuffer), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    }
    void TearDown() override {
        m_device->EndScene();
        if (m_source) m_source->Release();
        if (m_backBuffer) m_backBuffer->Release();
        DeviceTest::TearDown();
    }
    bool OnBackBuffer() const {
        IDirect3DSurface9* now = nullptr;
        m_device->GetRenderTarget(0, &now);
        const bool back = now == m_backBuffer;
        // GetRenderTarget adds a reference to the surface it returns, so it is given back after
        // the comparison.
        if (now) now->Release();
        return back;
    }
    unsigned Draws() const {
        unsigned n = 0;
        for (const std::string& c : Calls()) n += c.rfind("DrawPrimitiveUP(", 0) == 0;
        return n;
    }
    // The alpha each draw ran with: it rides in the texture factor set last before it.
    std::vector<unsigned> DrawAlphas() const {
        std::vector<unsigned> alphas;
        const std::string prefix = "SetRenderState(" + std::to_string(D3DRS_TEXTUREFACTOR) + ",";
        // All bits set, so a draw logged before any texture factor counts as alpha 255.
        unsigned long factor = 0xFFFFFFFF;
        for (const std::string& c : Calls()) {
            // stoul reads the decimal digits and stops at the first other character. The top byte
            // is the alpha: a factor of 0x05FFFFFF gives 5.
            if (c.rfind(prefix, 0) == 0) factor = std::stoul(c.substr(prefix.size()));
            if (c.rfind("DrawPrimitiveUP(", 0) == 0) alphas.push_back(unsigned(factor >> 24));
        }
        return alphas;
    }
    // Returns the first texel of the threshold texture, or 0 when it is missing or cannot be
    // locked. The thresholds used in the tests are not 0, so a failure cannot pass as a match.
    D3DCOLOR ThresholdTexel(CBrillianceSelector& selector) {
        IDirect3DTexture9* texture = selector.GetThresholdTexture();
        D3DLOCKED_RECT locked{};
        if (!texture || FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return 0;
        const D3DCOLOR texel = *static_cast<const D3DCOLOR*>(locked.pBits);
        texture->UnlockRect(0);
        return texel;
    }
    IDirect3DTexture9* m_source = nullptr;
    IDirect3DSurface9* m_backBuffer = nullptr;
};

TEST_F(LayeredBlurTest, SelectorDrawsItsBrightPassAndKeepsTheThresholdTexture) {
    CBrillianceSelector selector(64, 32, D3DFMT_A8R8G8B8);
    selector.SetThreshold(0xFF102030);
    ClearCalls();
    IDirect3DTexture9* bright = selector.Render(m_device, m_source);
    ASSERT_NE(bright, nullptr);
    EXPECT_NE(bright, m_source);
    EXPECT_EQ(Draws(), 1u);
    EXPECT_TRUE(OnBackBuffer());
    EXPECT_EQ(ThresholdTexel(selector), 0xFF102030u);
    selector.SetThreshold(0xFF808080);
    // The same texture must come back, while the threshold texture has to take the new colour.
    EXPECT_EQ(selector.Render(m_device, m_source), bright);
    EXPECT_EQ(ThresholdTexel(selector), 0xFF808080u);
}

TEST_F(LayeredBlurTest, SelectorRefusesWhatItCannotDraw) {
    {
        CBrillianceSelector selector(64, 32, D3DFMT_A8R8G8B8);
        t::SetMaxTextureStages(4);
        EXPECT_EQ(selector.Render(m_device, m_source), nullptr);
        EXPECT_NE(NewLog().find("CBrillianceSelector::Render: the device has fewer than 8 texture stages.\n"),
                  std::string::npos);
        // Put back to 8 so that the second part gets past the stage check and fails on the texture
        // instead.
        t::SetMaxTextureStages(8);
    }
    // A fresh selector, with the failure armed after its construction, so it is a texture made
    // inside Render that cannot be created.
    CBrillianceSelector selector(64, 32, D3DFMT_A8R8G8B8);
    t::FailCall(t::D3DCall::CreateTexture, D3DERR_OUTOFVIDEOMEMORY, -1);
    ClearCalls();
    EXPECT_EQ(selector.Render(m_device, m_source), nullptr);
    EXPECT_NE(NewLog().find("Failed to set render target in CBrillianceSelector::Render: "), std::string::npos);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_TRUE(OnBackBuffer());
}

TEST_F(LayeredBlurTest, SceneGoesToItsOwnTextureThenBackWithTheSmearedLayersAdded) {
    CLayeredBlur blur;
    EXPECT_EQ(blur.BeginScene(), E_FAIL);  // before Init
    ASSERT_EQ(blur.Init(m_device, 0, 0), D3D_OK);
    EXPECT_EQ(blur.Render(), E_FAIL);  // no scene begun
    ASSERT_EQ(blur.BeginScene(), D3D_OK);
    EXPECT_FALSE(OnBackBuffer());
    // Cleared after BeginScene, so the draws counted below are those of Render alone.
    ClearCalls();
    ASSERT_EQ(blur.Render(), D3D_OK);
    EXPECT_TRUE(OnBackBuffer());
    D3DVIEWPORT9 viewport{};
    m_device->GetViewport(&viewport);
    // The viewport must fit the back buffer again, not the texture the scene was drawn into.
    EXPECT_EQ(viewport.Width, m_present.BackBufferWidth);
    // The scene itself, five pairs of copies across, five down, and the haze on the screen.
    const std::vector<unsigned> smear = {5, 5, 16, 16, 27, 27, 38, 38, 50, 50};
    // Makes 1 + 10 + 10 + 1 = 22 draws. Both smears run through the same alphas, each used for a
    // pair of copies and rising from 5 to 50.
    std::vector<unsigned> expected = {255};
    expected.insert(expected.end(), smear.begin(), smear.end());
    expected.insert(expected.end(), smear.begin(), smear.end());
    expected.push_back(100);
    EXPECT_EQ(Draws(), expected.size());
    EXPECT_EQ(DrawAlphas(), expected);
    // The copies of one smear add up to about the picture's own brightness.
    unsigned total = 0;
    for (int step = 0; step < CLayeredBlur::kSmearSteps; ++step) total += 2 * CLayeredBlur::SmearAlpha(step);
    // With the alphas listed above the sum is 2 * (5 + 16 + 27 + 38 + 50) = 272, which is 17 over
    // 255 and within the tolerance.
    EXPECT_NEAR(total, 255, 20);
}

TEST_F(LayeredBlurTest, BrightPartsAloneAreSmearedAndAFailedSelectorLeavesThePlainScene) {
    CLayeredBlur blur;
    // Chosen before Init; the selector is looked for only after it.
    blur.UseBrillianceSelector(true, 0xFF404040);
    ASSERT_EQ(blur.Init(m_device, 0, 0), D3D_OK);
    ASSERT_NE(blur.GetBrillianceSelector(), nullptr);
    EXPECT_EQ(blur.GetBrillianceSelector()->GetThreshold(), 0xFF404040u);
    ASSERT_EQ(blur.BeginScene(), D3D_OK);
    ClearCalls();
    ASSERT_EQ(blur.Render(), D3D_OK);
    // The scene, the bright pass, twenty smear copies and the haze: one draw more than without the
    // selector.
    EXPECT_EQ(Draws(), 1u + 1u + 20u + 1u);

    // Too few stages make the selector return null. Render then reports the failure, but only
    // after it has drawn the plain scene.
    t::SetMaxTextureStages(4);
    ASSERT_EQ(blur.BeginScene(), D3D_OK);
    ClearCalls();
    EXPECT_EQ(blur.Render(), E_FAIL);
    EXPECT_EQ(Draws(), 1u);  // the scene is still shown
    EXPECT_TRUE(OnBackBuffer());
}

}  // namespace
