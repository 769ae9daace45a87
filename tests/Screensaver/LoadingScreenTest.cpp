// The loading screen's percentages, its last frame in the splash target, the logo's place, the
// key list, a lost device, and the F1 help over the running scene.
#include <gtest/gtest.h>

#include "Engine/RenderToTexture.h"
#include "OverlayTestSupport.h"
#include "common/TempFolders.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// A plain JPEG of this size, as the program's resource 104.
void AddLogoResource(IDirect3DDevice9* device, UINT width, UINT height) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              S_OK);
    TempDir folder;
    const std::string path = folder.Path() + "/logo.jpg";
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr), S_OK);
    surface->Release();
    pt::AddResource("#10", "#104", ReadFileBytes(path));
}

class LoadingTest : public OverlayTest {
protected:
    void TearDown() override {
        OverlayTest::TearDown();
        pt::ClearResources();
    }
    struct Step {
        unsigned presents;
        int percent;
    };
    // Loads `steps` items of an estimate of `total`, `seconds` apart, and records each step.
    CLoadingProduct& Loaded(const char* display, unsigned total, unsigned steps, double seconds,
                            std::vector<Step>* record, const char* commandLine = "renderer.exe") {
        return Started(display, commandLine, [=](CLoadingProduct& app) {
            app.total = total;
            app.steps = steps;
            app.stepSeconds = seconds;
            app.onStep = [&app, record](unsigned) {
                if (record)
                    record->push_back({pt::GetDeviceCounters(app.m_pd3dDevice).presents,
                                       int(app.m_LoadingScreen.lastPercent)});
            };
        });
    }
};

TEST_F(LoadingTest, PercentagesRiseAtMostEveryFiftyMillisecondsAndTheLastGoesIntoTheSplash) {
    std::vector<Step> steps;
    CLoadingProduct& app = Loaded("1280x720", 200, 200, 0.02, &steps);
    ASSERT_EQ(steps.size(), 200u);
    unsigned drawn = 0;
    int lastPercent = -1;
    for (size_t i = 0; i < steps.size(); ++i) {
        const unsigned before = i ? steps[i - 1].presents : 0;
        if (steps[i].presents == before) continue;
        ++drawn;
        EXPECT_GT(steps[i].percent, lastPercent) << i;
        lastPercent = steps[i].percent;
    }
    // Items come every 20 ms: a drawing every third one at most.
    EXPECT_GE(drawn, 60u);
    EXPECT_LE(drawn, 68u);
    EXPECT_EQ(steps[0].percent, 0);
    // The 100 % frame went into the splash target instead of the screen, and nothing after it.
    EXPECT_EQ(steps[199].percent, 100);
    EXPECT_EQ(steps[199].presents, steps[198].presents);
    EXPECT_EQ(pt::GetDeviceCounters(app.m_pd3dDevice).presents, steps[199].presents);
    EXPECT_EQ(app.m_nLoadingDone, 200u + 100000u);
    EXPECT_EQ(NewLog().find("Loading index"), std::string::npos);
}

TEST_F(LoadingTest, LaterCallsDrawNothingAndFreeTheLogo) {
    {
        CLoadingProduct& probe = Started("1920x1080");
        AddLogoResource(probe.m_pd3dDevice, 1920, 1080);
        ReleaseApp();
    }
    std::vector<Step> steps;
    CLoadingProduct& app = Started("1920x1080", "renderer.exe", [&](CLoadingProduct& a) {
        a.total = 10;
        a.steps = 12;
        a.stepSeconds = 0.1;
        a.onStep = [&a](unsigned done) {
            if (done == 1) {
                // A screen-sized logo is lifted so its bottom stays above the progress text.
                ASSERT_NE(a.m_LoadingScreen.logo, nullptr);
                const RECT& r = a.m_LoadingScreen.logoRect;
                EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                          (std::vector<LONG>{0, 810 - 1080, 1920, 810}));
            }
        };
    });
    EXPECT_EQ(app.m_LoadingScreen.logo, nullptr) << "the call past 100 % freed it";
    const unsigned presents = pt::GetDeviceCounters(app.m_pd3dDevice).presents;
    app.DrawLoadingScreen(1);
    EXPECT_EQ(pt::GetDeviceCounters(app.m_pd3dDevice).presents, presents);
    EXPECT_NE(NewLog().find("Loading index: 12 of 10 (diff. 2)\n"), std::string::npos) << NewLog();
}

TEST_F(LoadingTest, ShippedLogoIsAJpegOnBlackThatFitsAboveTheProgressText) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(104), RT_RCDATA);
    ASSERT_NE(found, nullptr);
    const void* bytes = LockResource(LoadResource(nullptr, found));
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes, SizeofResource(nullptr, found), &info), S_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    // Powers of two stay sharp on the device; centred at 1080 lines its bottom stays above 810.
    EXPECT_EQ(info.Width, 1024u);
    EXPECT_EQ(info.Height, 512u);
    EXPECT_LE((1080 + info.Height) / 2, 810u);

    CLoadingProduct& app = Started("1024x768");
    IDirect3DTexture9* logo = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(app.m_pd3dDevice, bytes, SizeofResource(nullptr, found), 1024, 512, 1,
                                                  0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE,
                                                  D3DX_FILTER_NONE, 0, nullptr, nullptr, &logo),
              S_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(logo->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    const auto texel = [&](UINT x, UINT y) {
        return static_cast<const uint32_t*>(locked.pBits)[size_t(y) * (locked.Pitch / 4) + x] & 0xffffffu;
    };
    // Its edges melt into the black screen; its middle is not black.
    uint32_t brightestEdge = 0;
    for (UINT x = 0; x < 1024; ++x)
        for (UINT y : {0u, 511u}) brightestEdge = std::max({brightestEdge, texel(x, y) & 0xff, (texel(x, y) >> 8) & 0xff});
    for (UINT y = 0; y < 512; ++y)
        for (UINT x : {0u, 1023u}) brightestEdge = std::max({brightestEdge, texel(x, y) & 0xff, (texel(x, y) >> 8) & 0xff});
    EXPECT_LE(brightestEdge, 6u);
    unsigned lit = 0;
    for (UINT y = 0; y < 512; y += 4)
        for (UINT x = 0; x < 1024; x += 4) lit += ((texel(x, y) >> 8) & 0xff) > 60;
    EXPECT_GT(lit, 300u);
    logo->UnlockRect(0);
    logo->Release();
}

TEST_F(LoadingTest, WithoutAnyLogoTheScreenStillDraws) {
    pt::HideResource("#10", "#104");
    std::vector<Step> steps;
    CLoadingProduct& app = Loaded("1280x720", 4, 3, 0.1, &steps);
    EXPECT_EQ(app.m_LoadingScreen.logo, nullptr);
    EXPECT_TRUE(app.m_LoadingScreen.logoTried);
    EXPECT_EQ(steps.back().presents, 3u);
}

TEST_F(LoadingTest, NoEstimateCountsAsDone) {
    std::vector<Step> steps;
    CLoadingProduct& app = Loaded("1280x720", 0, 3, 0.1, &steps);
    for (const Step& s : steps) EXPECT_EQ(s.presents, 0u);
    EXPECT_EQ(app.m_LoadingScreen.lastPercent, 255);
}

TEST_F(LoadingTest, KeyListOnlyOutsideWallpaperMode) {
    std::vector<Step> steps;
    CLoadingProduct& saver = Loaded("1920x1080", 2, 1, 0.1, &steps);
    // The last frame (100 %, drawn by the final call): the progress text and two texts per key
    // (F1, M, P, S).
    const auto& queue = saver.m_TextBatch.GetQueue();
    ASSERT_EQ(queue.size(), 1u + 2u * 4u);
    EXPECT_EQ(queue[0].text, "Loading... 100%");
    EXPECT_EQ(queue[1].text, "F1");
    EXPECT_EQ(queue[2].text, "- Help");
    TearDown();
    SetUp();

    DesktopWorkerWindows desktop;
    CLoadingProduct& wallpaper = Loaded("1920x1080", 2, 1, 0.1, nullptr, "renderer.exe /w");
    ASSERT_EQ(wallpaper.m_TextBatch.GetQueue().size(), 1u);
}

// The loading screen is drawn into the back buffer, laid out as at 1024 x 768 whatever the window's
// size (a full-screen window covers its monitor while the picture keeps the mode's size).
TEST_F(LoadingTest, TheLayoutFollowsTheBackBufferNotTheWindow) {
    const struct {
        const char* display;
        const char* modeWidth;  // null: the desktop's mode
        const char* modeHeight;
        UINT width, height;     // the back buffer
    } cases[] = {
        {"1600x900", "2: 1024", "2: 768", 1024, 768},
        {"1024x600", nullptr, nullptr, 1024, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        Setting("UseDesktopRes", c.modeWidth ? "2: 0" : "2: 1");
        if (c.modeWidth) {
            Setting("ModeWidth", c.modeWidth);
            Setting("ModeHeight", c.modeHeight);
            Setting("ModeFormat", "2: 22");
        }
        CLoadingProduct& app = Loaded(c.display, 2, 1, 0.1, nullptr);
        ASSERT_EQ(app.m_d3dsdBackBuffer.Width, c.width);
        ASSERT_EQ(app.m_d3dsdBackBuffer.Height, c.height);
        const float width = float(c.width), height = float(c.height);
        const float lineHeight = float(app.m_TextFont.GetLineHeight());
        struct Box {
            float left, top, right, bottom;
        };
        std::vector<Box> boxes;
        for (const TextBatch::Entry& e : app.m_TextBatch.GetQueue())
            boxes.push_back({e.x, e.y, e.x + app.m_TextBatch.MeasureWidth(e.text, e.scale), e.y + lineHeight * e.scale});
        ASSERT_EQ(boxes.size(), 1u + 2u * 4u);
        // The progress text where it stands at 1024 x 768: centred, at 470 of 600 lines.
        const Box& progress = boxes[0];
        EXPECT_NEAR((progress.left + progress.right) / 2, width / 2, 1.0f);
        EXPECT_NEAR((progress.top + progress.bottom) / 2, height * 470.0f / 600.0f, 1.0f);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= width && b.bottom <= height)
                << i << ": " << b.left << "," << b.top << " - " << b.right << "," << b.bottom;
            if (i > 0) {
                EXPECT_TRUE(b.right <= progress.left || b.left >= progress.right || b.bottom <= progress.top ||
                            b.top >= progress.bottom)
                    << i;
            }
        }
        TearDown();
        SetUp();
    }
}

TEST_F(LoadingTest, LostDeviceSkipsDrawingsUntilItCanBeReset) {
    CLoadingProduct& app = Started("1280x720");
    app.m_nLoadingDone = 0;
    app.m_nLoadingTotal = 10;
    app.m_LoadingScreen = {};
    pt::LoseDevice(app.m_pd3dDevice, 1);
    app.DrawLoadingScreen(1);
    EXPECT_EQ(app.m_nLoadingDone, 0u);
    EXPECT_NE(NewLog().find("DrawLoadingScreen FAILED: D3DERR_DEVICELOST\n"), std::string::npos);
    const unsigned resets = pt::GetDeviceCounters(app.m_pd3dDevice).resets;
    app.DrawLoadingScreen(1);
    EXPECT_NE(NewLog().find("DrawLoadingScreen: RestoreDeviceObjects\n"), std::string::npos);
    EXPECT_EQ(pt::GetDeviceCounters(app.m_pd3dDevice).resets, resets + 1);
    EXPECT_EQ(app.m_LoadingScreen.lastPercent, 10);
}

class HelpLinesTest : public OverlayTest {
protected:
    static std::vector<float> StartTimes() {
        std::vector<float> starts;
        for (const auto& m : OnScreenMessages::Get().GetMessages()) starts.push_back(m.startTime);
        return starts;
    }
};

TEST_F(HelpLinesTest, LinesAppearOneAfterAnotherAndASecondPressFadesThem) {
    CLoadingProduct& app = Started("1920x1080");
    app.ShowHelpLines();
    const auto& messages = OnScreenMessages::Get().GetMessages();
    ASSERT_EQ(messages.size(), 8u);  // F1, M, P, S: key and help text each
    EXPECT_EQ(messages[0].text, "F1");
    EXPECT_EQ(messages[1].text, "- Help");
    EXPECT_FLOAT_EQ(messages[2].startTime - messages[0].startTime, 0.1f);
    EXPECT_FLOAT_EQ(messages[0].duration - messages[2].duration, 0.25f);
    EXPECT_LT(messages[0].x, messages[1].x);
    EXPECT_LT(messages[0].y, messages[2].y);

    // Within half a second the lines are still appearing: nothing changes.
    const std::vector<float> starts = StartTimes();
    Advance(0.4f);
    app.ShowHelpLines();
    EXPECT_EQ(StartTimes(), starts);
    ASSERT_EQ(messages.size(), 8u);

    // Shown in full: every line jumps towards its end, the last one straight into its fade-out.
    Advance(1.6f);
    app.ShowHelpLines();
    TextBatch batch;
    Advance(0.1f);
    OnScreenMessages::Get().Draw(batch);
    ASSERT_EQ(messages.size(), 8u);
    EXPECT_EQ(messages[0].alpha, 255);
    EXPECT_LT(messages[6].alpha, 255);
    Advance(0.6f);
    OnScreenMessages::Get().Draw(batch);
    EXPECT_TRUE(messages.empty());
    // The help counts as shown that much earlier: the next press shows it again.
    app.ShowHelpLines();
    EXPECT_EQ(messages.size(), 8u);
}

}  // namespace
}  // namespace pelagor::test
