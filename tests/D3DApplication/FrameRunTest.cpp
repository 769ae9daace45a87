// The run loop: pacing, device loss and reset, the fade, presentation to other heads and the
// testing-mode screenshot series.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Engine/RenderToTexture.h"
#include "FrameTestSupport.h"
#include "common/PrivateDisplay.h"
#include "platform/D3DX9.h"
#include "platform/testing/Direct3D.h"

namespace pelagor::test {
namespace {

using platform::VirtualDisplay;
namespace pt = platform::testing;

// The area's right and bottom edges are exclusive: Display(1024, 768, 1920) covers x 1920 to 2943,
// so the next display to its right starts at 2944.
VirtualDisplay Display(UINT width, UINT height, LONG left) {
    VirtualDisplay d;
    d.width = width;
    d.height = height;
    d.area = {left, 0, left + LONG(width), LONG(height)};
    return d;
}

// The front buffer of one swap chain, as A8R8G8B8 texels.
class FrontBuffer {
public:
    // Takes a snapshot: the front buffer is copied into a system-memory surface that stays locked
    // for the object's life, so build it after the present to be checked. If the chain is missing,
    // the expectation fails and m_locked.pBits stays null, so At must not be called.
    FrontBuffer(IDirect3DDevice9* device, UINT chainIndex) {
        IDirect3DSwapChain9* chain = nullptr;
        EXPECT_EQ(device->GetSwapChain(chainIndex, &chain), D3D_OK);
        if (!chain) return;
        D3DDISPLAYMODE mode = {};
        chain->GetDisplayMode(&mode);
        m_width = mode.Width;
        device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_surface,
                                            nullptr);
        EXPECT_EQ(chain->GetFrontBufferData(m_surface), D3D_OK);
        chain->Release();
        m_surface->LockRect(&m_locked, nullptr, D3DLOCK_READONLY);
    }
    ~FrontBuffer() {
        if (!m_surface) return;
        m_surface->UnlockRect();
        m_surface->Release();
    }
    D3DCOLOR At(UINT x, UINT y) const {
        // Pitch is in bytes and can exceed the row's own length, so rows are stepped by Pitch / 4
        // texels and not by the width.
        return static_cast<const D3DCOLOR*>(m_locked.pBits)[size_t(y) * (m_locked.Pitch / 4) + x];
    }

private:
    IDirect3DSurface9* m_surface = nullptr;
    D3DLOCKED_RECT m_locked = {};
    UINT m_width = 0;
};

TEST_F(FrameTest, PacingAt30FpsKeepsTheRemainder) {
    pt::UseFakeClock(true);
    CTestProduct& app = MakeApp();
    app.m_fTargetFrameRate = 30;
    EXPECT_FALSE(app.WaitForNextFrame());
    pt::AdvanceClock(0.020);
    EXPECT_FALSE(app.WaitForNextFrame());
    pt::AdvanceClock(0.030);  // 0.05 s: restarts with 0.05 mod 1/30 = 0.0167 s
    EXPECT_TRUE(app.WaitForNextFrame());
    // 0.0167 + 0.016 = 0.0327 s is short of 1/30 = 0.0333 s; one more millisecond makes 0.0337 s.
    // Had the wait restarted from zero, only 0.017 s would have passed and the last call would
    // return false.
    pt::AdvanceClock(0.016);
    EXPECT_FALSE(app.WaitForNextFrame());
    pt::AdvanceClock(0.001);
    EXPECT_TRUE(app.WaitForNextFrame());
}

TEST_F(FrameTest, RunPresentsAtLeastAFrameIntervalApartAndHandsIdleTurnsToUsageReporting) {
    pt::UseFakeClock(true);
    CTestProduct& app = MakeApp();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(app.m_fTargetFrameRate, 30.0f);
    app.quitAfterRenders = 31;
    EXPECT_EQ(app.Run(), 7);
    ASSERT_EQ(app.renderTimes.size(), 31u);
    // A frame lasts 33.3 ms and timeGetTime counts whole milliseconds, so 33 is the smallest gap
    // that is not too early.
    for (size_t i = 1; i < app.renderTimes.size(); ++i)
        EXPECT_GE(app.renderTimes[i] - app.renderTimes[i - 1], 33u) << i;
    // The remainder is kept: 30 intervals take one second, not 30 x 34 ms.
    EXPECT_LE(app.renderTimes.back() - app.renderTimes.front(), 1001u);
    // One present fewer than renders: the quit posted in the 31st Render ends the loop before that
    // frame is presented. The device can still be read here because a quit leaves it in place.
    EXPECT_EQ(pt::GetDeviceCounters(app.m_pd3dDevice).presents, 30u);
    // Every idle turn (the waits between frames) goes to the periodic rule.
    EXPECT_GE(Reporting().periodicTurns, 31);
    EXPECT_GT(app.m_fFPS, 29.0f);
}

// On a desktop the frame's device draws each frame straight into its window, depth buffer and all.
TEST_F(FrameTest, DepthTestedFramesDrawInTheWindow) {
    PrivateDisplay display("640x480x24");
    if (!display.Running()) GTEST_SKIP() << display.Why();
    pt::UseDrawBackend(pt::DrawBackendChoice::OpenGL);
    pt::UseFakeClock(true);
    CTestProduct& app = MakeApp();
    app.depthTested = true;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    if (!pt::DeviceDrawsPixels(app.m_pd3dDevice)) GTEST_SKIP() << "no OpenGL context on this machine";
    EXPECT_TRUE(app.m_PresentParams.EnableAutoDepthStencil);
    EXPECT_EQ(app.m_PresentParams.AutoDepthStencilFormat, D3DFMT_D24X8);
    const unsigned before = pt::FramesDrawnInWindow();
    // Six renders give five presents, since the frame that posts the quit is not shown. The first
    // opens the window, which leaves the four expected below.
    app.quitAfterRenders = 6;
    EXPECT_EQ(app.Run(), 7);
    // The first present opens the window; the frames after it draw there.
    EXPECT_GE(pt::FramesDrawnInWindow() - before, 4u);
}

TEST_F(FrameTest, NoPeriodicUsageRuleWithoutAClient) {
    pt::UseFakeClock(true);
    // Must be set before Create, which then skips InitAnalytics and leaves m_pAnalytics null.
    Reporting().analyticsDisabled = true;
    CTestProduct& app = MakeApp();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_EQ(app.m_pAnalytics, nullptr);
    app.quitAfterRenders = 3;
    app.Run();
    EXPECT_EQ(Reporting().analyticsStarted, 0);
    EXPECT_EQ(Reporting().periodicTurns, 0);
}

TEST_F(FrameTest, DeviceLossPausesTheClockAndTheResetBringsItBack) {
    pt::UseFakeClock(true);
    CTestProduct& app = MakeApp();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    CTimer* timer = app.m_pGlobalTimer;
    // The pause from device creation to the first frame does not count.
    pt::AdvanceClock(1.0);
    ASSERT_EQ(app.FrameStep(), S_OK);
    EXPECT_EQ(timer->GetTime(), 0.0);
    pt::AdvanceClock(0.1);
    ASSERT_EQ(app.FrameStep(), S_OK);
    const double before = timer->GetTime();
    EXPECT_NEAR(before, 0.1, 1e-6);

    // The device reports itself lost twice, which the loop below uses up; the third step finds it
    // ready to be reset.
    pt::LoseDevice(app.m_pd3dDevice, 2);
    const unsigned presents = pt::GetDeviceCounters(app.m_pd3dDevice).presents;
    for (int i = 0; i < 2; ++i) {
        // A lost device is no error: the step returns S_OK without calling Render, and
        // PresentFrame sends nothing to the device, so both counts stand still.
        EXPECT_EQ(app.FrameStep(), S_OK);
        app.PresentFrame();
    }
    EXPECT_EQ(app.renderTimes.size(), 2u);
    EXPECT_EQ(pt::GetDeviceCounters(app.m_pd3dDevice).presents, presents);
    EXPECT_EQ(app.FrameStep(), S_OK);  // not reset yet: the product resets
    EXPECT_EQ(app.resets, 1);
    EXPECT_EQ(timer->GetTime(), before);
    // Only a running timer picks up these 0.05 s, so this shows that the Resume in ResetDevice
    // ended the pause.
    pt::AdvanceClock(0.05);
    ASSERT_EQ(app.FrameStep(), S_OK);
    EXPECT_NEAR(timer->GetTime(), before + 0.05, 1e-6);
    // Two renders came before the loss; the resetting step and the one after it add only one
    // between them.
    EXPECT_EQ(app.renderTimes.size(), 3u);
}

TEST_F(FrameTest, FailingCooperativeLevelOrRenderEndsTheRun) {
    CTestProduct& app = MakeApp();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // Set after Create, so that device and window exist and the first frame is what fails. Unlike
    // a posted quit, this makes Run release everything itself before it returns 0.
    app.renderResult = E_FAIL;
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(app.releases, 1);
    EXPECT_EQ(app.finalCleanups, 1);
    const std::string log = NewLog();
    // Offsets in the log prove the order: the device goes before the Direct3D object that created
    // it, and FinalCleanup comes last.
    const size_t device = log.find("Release m_pd3dDevice\n");
    ASSERT_NE(device, std::string::npos);
    EXPECT_LT(device, log.find("Release m_pD3D\n"));
    EXPECT_LT(log.find("Release m_pD3D\n"), log.find("FinalCleanup\n"));
    EXPECT_FALSE(IsWindow(app.m_hWnd));
}

TEST_F(FrameTest, FadeDrawsUntilNearlyDoneThenDropsTheSplash) {
    CTestProduct& app = MakeApp();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // A splash target that is not ready: the colour quad fades instead.
    CRenderToTexture* splash = new CRenderToTexture();
    // The frame owns the splash from here and deletes it when the fade ends; the test keeps its
    // pointer for comparison only.
    app.m_pSplash = splash;
    app.m_fFadeProgress = 0.996f;
    // Render only clears while depthTested is false, so one more draw can only be the fade's quad.
    unsigned draws = pt::GetDeviceCounters(app.m_pd3dDevice).draws;
    ASSERT_EQ(app.FrameStep(), S_OK);
    EXPECT_EQ(pt::GetDeviceCounters(app.m_pd3dDevice).draws, draws + 1);
    // The opacity is what remains of the fade, 1 - 0.996 = 0.004, which is still drawn.
    EXPECT_NEAR(app.m_FadeColor[3], 0.004f, 1e-6f);
    EXPECT_EQ(app.m_pSplash, splash);
    // The fade leaves the frame's states as it found them.
    DWORD blend = 0;
    app.m_pd3dDevice->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, DWORD(FALSE));

    // This leaves 1 - 0.99608 = 0.00392, which already counts as finished: no draw, and the splash
    // goes. The two values hold the cut-off between them.
    app.m_fFadeProgress = 0.99608f;
    draws = pt::GetDeviceCounters(app.m_pd3dDevice).draws;
    ASSERT_EQ(app.FrameStep(), S_OK);
    EXPECT_EQ(pt::GetDeviceCounters(app.m_pd3dDevice).draws, draws);
    EXPECT_EQ(app.m_pSplash, nullptr);
    EXPECT_NE(NewLog().find("Deleting splash screen\n"), std::string::npos);
}

TEST_F(FrameTest, OtherHeadsGetTheFrameWithItsAspectKept) {
    pt::SetDisplays({Display(1920, 1080, 0), Display(1024, 768, 1920), Display(1280, 1024, 2944)});
    // In an adapter group one device drives all the heads with a swap chain for each, so the chain
    // index given to FrontBuffer is the head's number.
    pt::SetAdapterGroup(true);
    CTestProduct& app = MakeApp();
    app.fullScreen = true;
    app.m_bMultiHead = 1;
    // Head 1 is the frame's own; its 1024x768 picture is what gets fitted into the other two.
    app.m_nCurMonitor = 1;
    app.clearColor = 0xff40a0e0;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(app.m_pd3dDevice->GetNumberOfSwapChains(), 3u);
    ASSERT_EQ(app.FrameStep(), S_OK);
    ASSERT_EQ(app.PresentFrame(), S_OK);

    // 4:3 on the 16:9 head 0: pillar-boxed, 1440 wide from x = 240.
    FrontBuffer wide(app.m_pd3dDevice, 0);
    // 1080 x 4/3 = 1440 and (1920 - 1440) / 2 = 240, so the picture spans columns 240 to 1679.
    // Reading both sides of each edge catches a shift of a single texel.
    EXPECT_EQ(wide.At(239, 540), 0xff000000u);
    EXPECT_EQ(wide.At(240, 540), 0xff40a0e0u);
    EXPECT_EQ(wide.At(1679, 540), 0xff40a0e0u);
    EXPECT_EQ(wide.At(1680, 540), 0xff000000u);
    // 4:3 on the 5:4 head 2: letter-boxed, 960 high from y = 32.
    FrontBuffer tall(app.m_pd3dDevice, 2);
    // 1280 x 3/4 = 960 and (1024 - 960) / 2 = 32, which gives rows 32 to 991.
    EXPECT_EQ(tall.At(640, 31), 0xff000000u);
    EXPECT_EQ(tall.At(640, 32), 0xff40a0e0u);
    EXPECT_EQ(tall.At(640, 991), 0xff40a0e0u);
    EXPECT_EQ(tall.At(640, 992), 0xff000000u);
    FrontBuffer main(app.m_pd3dDevice, 1);
    EXPECT_EQ(main.At(0, 0), 0xff40a0e0u);
}

TEST_F(FrameTest, AdditionalSwapChainsArePresentedRightAway) {
    pt::SetDisplays({Display(1920, 1080, 0), Display(1024, 768, 1920)});
    pt::SetAdapterGroup(true);
    // Refuses one CreateDevice, so Create falls back to a windowed device and serves the other
    // head through an additional swap chain. It has to be armed before Create.
    pt::FailCall(pt::D3DCall::CreateDevice, D3DERR_NOTAVAILABLE, 1);
    CTestProduct& app = MakeApp();
    app.fullScreen = true;
    app.m_bMultiHead = 1;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_EQ(app.m_nAdditionalSwapChains, 1);
    ASSERT_EQ(app.FrameStep(), S_OK);
    const unsigned presents = pt::GetDeviceCounters(app.m_pd3dDevice).presents;
    ASSERT_EQ(app.PresentFrame(), S_OK);
    // Both presents belong to one PresentFrame call: the main device's and the additional chain's.
    EXPECT_EQ(pt::GetDeviceCounters(app.m_pd3dDevice).presents, presents + 2);
    // The windowed main device took its monitor's size (16:9): letter-boxed on the 4:3 head.
    IDirect3DSurface9* surface = nullptr;
    D3DLOCKED_RECT locked = {};
    app.m_pd3dDevice->CreateOffscreenPlainSurface(1024, 768, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr);
    ASSERT_EQ(app.m_pAdditionalSwapChains[0]->GetFrontBufferData(surface), D3D_OK);
    surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    const auto texel = [&](UINT x, UINT y) { return static_cast<const D3DCOLOR*>(locked.pBits)[y * (locked.Pitch / 4) + x]; };
    // 1024 x 9/16 = 576 and (768 - 576) / 2 = 96, so the picture fills rows 96 to 671.
    EXPECT_EQ(texel(512, 95), 0xff000000u);
    EXPECT_EQ(texel(512, 96), 0xff000000u | app.clearColor);
    EXPECT_EQ(texel(512, 671), 0xff000000u | app.clearColor);
    EXPECT_EQ(texel(512, 672), 0xff000000u);
    surface->UnlockRect();
    surface->Release();
}

TEST_F(FrameTest, SwapChainPresentCanRefuseToWait) {
    CTestProduct& app = MakeApp();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(app.m_pd3dDevice->GetSwapChain(0, &chain), D3D_OK);
    // One busy spell: the first Present that will not wait is turned away and uses it up, so the
    // second goes through.
    pt::SetPresentBusy(1);
    EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT), D3DERR_WASSTILLDRAWING);
    EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT), D3D_OK);
    pt::SetPresentBusy(1);
    // Without the flag, Present waits out the busy spell itself and the caller never sees
    // D3DERR_WASSTILLDRAWING.
    EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    chain->Release();
}

// Decodes the picture on a throwaway device of its own, because the application's is already
// released when this is called. A file that is missing or cannot be decoded counts as blank, as
// coloured then stays false.
bool NotBlank(const std::string& path) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = {};
    p.Windowed = TRUE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.BackBufferWidth = p.BackBufferHeight = 16;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    IDirect3DTexture9* texture = nullptr;
    // The NONPOW2 sizes keep the file's own dimensions, where D3DX_DEFAULT would round them up to
    // powers of two. The system-memory pool lets LockRect read the texels.
    const HRESULT hr = D3DXCreateTextureFromFileExA(device, path.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                                    1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE,
                                                    D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture);
    bool coloured = false;
    if (SUCCEEDED(hr)) {
        D3DLOCKED_RECT locked = {};
        D3DSURFACE_DESC desc = {};
        texture->GetLevelDesc(0, &desc);
        texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
        for (UINT y = 0; y < desc.Height && !coloured; y += 7)
            for (UINT x = 0; x < desc.Width && !coloured; x += 7) {
                const D3DCOLOR c = static_cast<const D3DCOLOR*>(locked.pBits)[size_t(y) * (locked.Pitch / 4) + x];
                // The mask drops alpha and the rest is compared as one 24-bit number in which red
                // weighs most: the default clear colour 0x2060c0 passes, a near-black 0x0a0a0a
                // does not.
                coloured = (c & 0x00ffffff) > 0x00101010;
            }
        texture->UnlockRect(0);
        texture->Release();
    }
    device->Release();
    d3d->Release();
    return coloured;
}

// The frame clears with real texels, so the shots show the product's colour even without a
// drawing back end that rasterises.
TEST_F(FrameTest, TestingModeRunsAFixedSeriesAndWritesScreenshots) {
    pt::SetDisplays("640x480");
    Reporting().screenshotFolder = Home();
    CTestProduct& app = MakeApp("renderer.exe /TESTINGMODE=2,1,1");
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // Forgets the calls made during Create, so that the Present count below covers Run alone.
    pt::ClearDeviceCalls();
    // 0 means a complete series with its shots written; the next two tests get 1 for a series cut
    // short and 2 for one with failed shots.
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.renderTimes.size(), 50u);  // 25 frames per second of delay
    EXPECT_EQ(pt::DeviceCallCount("Present"), 54u);
    // Each frame moves the timer on by 1/25 = 0.04 s, however long it really took, so 50 frames
    // make 2.0 s.
    EXPECT_NEAR(app.m_pGlobalTimer->GetTime(), 50 * 0.04, 1e-6);
    EXPECT_EQ(app.finalCleanups, 1);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    ASSERT_EQ(Reporting().screenshots, (std::vector<std::string>{"Undefined01.jpg", "Undefined02.jpg"}));
    for (const std::string& name : Reporting().screenshots) EXPECT_TRUE(NotBlank(Home() + "/" + name)) << name;
}

// A series cut short ends with 1 whatever the quit's code, so that a caller never takes it for a
// complete one.
TEST_F(FrameTest, QuitDuringTheSeriesEndsItWithoutCleanup) {
    CTestProduct& app = MakeApp("renderer.exe /TESTINGMODE=3,10,5");
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // Three frames are only 0.12 s of the series, before its first shot is due, so no screenshot
    // is asked for.
    app.quitAfterRenders = 3;
    EXPECT_EQ(app.Run(), 1);
    EXPECT_EQ(app.renderTimes.size(), 3u);
    EXPECT_EQ(app.finalCleanups, 0);
    // The device is left to the fixture's ReleaseApp, which calls Cleanup when the pointer is not
    // null.
    EXPECT_NE(app.m_pd3dDevice, nullptr);
    EXPECT_TRUE(Reporting().screenshots.empty());
}

TEST_F(FrameTest, FailedScreenshotIsLoggedAndTheSeriesGoesOnAndFailsTheRun) {
    // TakeScreenshot notes each name before it throws, so both shots are still listed although no
    // file is written.
    Reporting().failScreenshots = true;
    CTestProduct& app = MakeApp("renderer.exe /TESTINGMODE=2,0,0");
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app.Run(), 2);
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Reporting().screenshots.size(), 2u);
    EXPECT_EQ(app.finalCleanups, 1);
    const std::string log = NewLog();
    // The series is run from a terminal: the reasons show there too.
    for (const std::string line : {"Screenshot Undefined02.jpg failed: no screenshot today\n",
                                   "Screenshot series FAILED: 2 of 2 shots not written\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
        EXPECT_NE(terminal.find("pelagor: " + line), std::string::npos) << terminal;
    }
}

}  // namespace
}  // namespace pelagor::test
