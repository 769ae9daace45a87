// One-time initialisation: viewports and widescreen emulation, gamma, texture size, the frame's
// key bindings, the frame-rate limit, the wallpaper's tray icon and watch, the splash target.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "Engine/RenderToTexture.h"
#include "OverlayTestSupport.h"
#include "Utils/Log.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// Stores settings, starts the app on a simulated display and compares the state that start-up
// leaves in its fields, its device, the registry and the tray. Values must be stored before the
// start, because initialisation reads them. Tests that loop over cases tear the fixture down and
// set it up again after each one, so every case gets a new app. The wallpaper tests also end the
// shell presence by hand and check that the desktop and tray are given back.
std::vector<std::string> BindingNames(const CScreensaverApp& app) {
    std::vector<std::string> names;
    for (const auto& b : app.m_KeyBindings) names.push_back(b.keyName);
    return names;
}

// An icon's size and how many of its shown pixels have a colour (not white, grey or black).
struct IconPixels {
    // All stay zero if the icon cannot be read, so a failed read shows up as a wrong size.
    int width = 0, height = 0, coloured = 0;
};

// Copies the icon's colour bitmap into memory as 32-bit pixels and counts them there. An icon
// without a colour bitmap gives zeros.
IconPixels ReadIconPixels(HICON icon) {
    IconPixels out;
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info)) return out;
    BITMAP b = {};
    if (info.hbmColor && GetObjectA(info.hbmColor, sizeof b, &b)) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = b.bmWidth;
        // A positive height asks for the rows bottom-up, which makes no difference to a count.
        bi.bmiHeader.biHeight = b.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        // 32 bits match RGBQUAD and leave no padding at the row ends, so width times height
        // elements hold the whole picture.
        bi.bmiHeader.biBitCount = 32;
        std::vector<RGBQUAD> pixels(size_t(b.bmWidth) * size_t(b.bmHeight));
        HDC dc = CreateCompatibleDC(nullptr);
        // GetDIBits returns the number of rows it copied; the size is filled in only when all of
        // them arrived.
        if (GetDIBits(dc, info.hbmColor, 0, UINT(b.bmHeight), pixels.data(), &bi, DIB_RGB_COLORS) == b.bmHeight) {
            out.width = b.bmWidth;
            out.height = b.bmHeight;
            // The fourth byte holds the alpha here, and zero means the pixel is not shown. Equal
            // red, green and blue make a grey: 80, 80, 80 is not counted, 80, 80, 90 is.
            for (const RGBQUAD& p : pixels)
                if (p.rgbReserved && (p.rgbRed != p.rgbGreen || p.rgbGreen != p.rgbBlue)) ++out.coloured;
        }
        DeleteDC(dc);
    }
    // GetIconInfo creates both bitmaps for the caller, who has to delete them.
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    return out;
}

// The emulated viewport is the largest centred area of the wanted shape. 1024 wide at 1.6 gives
// 640 lines and (768 - 640) / 2 = 64 above; 1440 lines at 1.6 give 2304 columns and (5120 - 2304)
// / 2 = 1408 at the left. It is worked out even when emulation is off, as the second case shows.
TEST_F(OverlayTest, ViewportsAndAspectByDisplayShape) {
    struct Case {
        const char* display;
        const char* widescreenMode;
        const char* monitorRatio;
        bool emulation, ultraWide;
        D3DVIEWPORT9 emulated;
        float aspect;
    } cases[] = {
        // 4:3 asking for 16:10: bars above and below.
        {"1024x768", "2: 1", "2: 1", true, false, {0, 64, 1024, 640, 0, 1}, 1.6f},
        {"1024x768", "2: 0", "2: 1", false, false, {0, 64, 1024, 640, 0, 1}, 4.0f / 3.0f},
        // Exactly 32:9 is not ultra-wide.
        {"5120x1440", "2: 0", "2: 4", false, false, {1408, 0, 2304, 1440, 0, 1}, 32.0f / 9.0f},
        // Wider: the scene keeps 32:9 with bars at the sides.
        {"5760x1440", "2: 0", "2: 4", false, true, {320, 0, 5120, 1440, 0, 1}, 32.0f / 9.0f},
        // A 4:3 monitor setting on an ultra-wide display asks for more than the screen: the
        // scene keeps the whole width.
        {"5760x1440", "2: 0", "2: 1", false, true, {0, 0, 5760, 1440, 0, 1}, 32.0f / 9.0f},
        // The current mode's own shape decides: a 5:4 screen with ratio 4 is emulated.
        {"1280x1024", "2: 1", "2: 4", true, false, {0, 112, 1280, 800, 0, 1}, 1.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        // The cases share one registry: each stores both.
        Setting("WidescreenMode", c.widescreenMode);
        Setting("MonitorAspectRatio", c.monitorRatio);
        CLoadingProduct& app = Started(c.display);
        EXPECT_EQ(app.m_bWidescreenEmulation != 0, c.emulation);
        EXPECT_EQ(app.m_bUltraWide != 0, c.ultraWide);
        const D3DVIEWPORT9& v = app.m_EmulatedViewport;
        // Only the whole-number members are compared, as one vector, so a failure prints all four
        // together.
        EXPECT_EQ((std::vector<DWORD>{v.X, v.Y, v.Width, v.Height}),
                  (std::vector<DWORD>{c.emulated.X, c.emulated.Y, c.emulated.Width, c.emulated.Height}));
        EXPECT_EQ(app.m_FullViewport.Width, app.m_d3dsdBackBuffer.Width);
        EXPECT_FLOAT_EQ(app.m_fAspectRatio, c.aspect);
        // The framework runs these once per test, not per case, so the loop calls them itself.
        TearDown();
        SetUp();
    }
}

TEST_F(OverlayTest, CurMonitorPastTheListMeansTheCurrentMonitor) {
    Setting("WidescreenMode", "2: 1");
    Setting("MonitorAspectRatio", "2: 4");
    // Index 40 lies past the monitor list. The 4:3 shape of the current display must still be
    // found, or emulation would not come on.
    Setting("CurMonitor", "2: 40");
    CLoadingProduct& app = Started("1024x768");
    EXPECT_TRUE(app.m_bWidescreenEmulation);
    EXPECT_FLOAT_EQ(app.m_fAspectRatio, 1.6f);
}

TEST_F(OverlayTest, MonitorAspectRatioSetting) {
    CLoadingProduct& app = Started("1920x1200");
    const std::pair<Node::Value, float> cases[] = {
        {Node::Value(0), 1.25f},       {Node::Value(1), 4.0f / 3.0f}, {Node::Value(2), 16.0f / 9.0f},
        {Node::Value(3), 1.6f},        {Node::Value(4), 1.6f},        {Node::Value(5), 7.0f / 3.0f},
        {Node::Value("16:9"), 1.25f},  // a text counts as 0
    };
    for (auto [value, ratio] : cases) {
        // Written straight into the running app's settings: the ratio is looked up at each call,
        // so no restart is needed.
        app.m_Settings.Get("MonitorAspectRatio") = value;
        EXPECT_FLOAT_EQ(app.GetMonitorAspectRatio(), ratio);
    }
    // 2.0 is none of the ratios in the table, so getting it back proves that the current ratio was
    // used.
    app.m_fAspectRatio = 2.0f;
    app.m_Settings.Get("MonitorAspectRatio") = Node::Value(9);
    EXPECT_FLOAT_EQ(app.GetMonitorAspectRatio(), 2.0f) << "another number keeps the current ratio";
}

// The middle, 50, leaves the straight ramp of 257 per step. Below it the entries are scaled down:
// 49 gives 0.99 and the lower end 0.5, so entry 200 becomes 25600. Above it a power curve
// brightens them: the upper end raises 51200 / 65535 to 1 / 1.5, about 55590.
TEST_F(OverlayTest, GammaOnlyAwayFromTheMiddle) {
    // A hand-edited value beyond the slider takes its nearer end.
    const std::pair<const char*, int> cases[] = {
        {"2: 50", 200 * 257},
        {"2: 49", int(200 * 256 * 0.99f)},
        {"2: -2147483648", 200 * 256 / 2},
        {"2: 2147483647", int(65535.0 * std::pow(200 * 256 / 65535.0, 1.0 / 1.5))}};
    for (const auto& [setting, entry200] : cases) {
        SCOPED_TRACE(setting);
        Setting("GammaControl", setting);
        CLoadingProduct& app = Started("1024x768");
        D3DGAMMARAMP ramp = {};
        app.m_pd3dDevice->GetGammaRamp(0, &ramp);
        EXPECT_EQ(ramp.red[200], entry200);
        EXPECT_EQ(ramp.blue[200], entry200);
        TearDown();
        SetUp();
    }
}

// No control sets it, but an older install or a hand edit can: the device is made without it.
TEST_F(OverlayTest, AntialiasingTheDeviceCannotOfferIsLeftOut) {
    Setting("EnableAntialiasing", "2: 1");
    CLoadingProduct& app = Started("1024x768");
    ASSERT_NE(app.m_pd3dDevice, nullptr);
    // The stored setting asks for antialiasing, yet start-up goes on without it and leaves a note
    // in the main log.
    EXPECT_EQ(app.m_PresentParams.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_NE(GetMainLog()->GetText().find("Antialiasing is not available"), std::string::npos);
}

// The two settings contradict each other on purpose: the low graphics quality wins over the
// request for full-size textures.
TEST_F(OverlayTest, GraphicsQualityDecidesTextureSizeBeforeHighQualityTextures) {
    Setting("GraphicsQuality", "2: 1");
    Setting("HighQualityTextures", "2: 1");
    CLoadingProduct& app = Started("1024x768");
    EXPECT_EQ(app.m_bFullSizeTextures, 0);
    UINT width = 1024, height = 512;
    // The app registers itself as the modifier during start-up. The cast is needed to compare the
    // pointers as the same base class.
    ASSERT_EQ(Map::GetTextureSizeModifier(), static_cast<Map::CTextureSizeModifier*>(&app));
    Map::GetTextureSizeModifier()->ModifySize("Sand.dds", width, height);
    EXPECT_EQ(width, 512u);
    EXPECT_EQ(height, 256u);
    // The modifier is a global pointer to this test's app, so it is cleared before the app goes.
    Map::SetTextureSizeModifier(nullptr);
}

// W appears on the 4:3 display but not on the 16:9 one, F and F9 need their values switched on,
// and wallpaper mode drops S, F and F9 even then. The order of the keys counts too.
TEST_F(OverlayTest, KeyBindingsUnderTheirConditions) {
    struct Case {
        const char* display;
        const char* commandLine;
        const char* showFPS;  // EnableShowFPS
        const char* recording;  // EnableVideoRecording
        std::vector<std::string> keys;
    } cases[] = {
        {"1920x1080", "renderer.exe", nullptr, nullptr, {"F1", "M", "P", "S"}},
        {"1024x768", "renderer.exe", "1", "1", {"F1", "W", "F", "M", "P", "S", "F9"}},
        {"1920x1080", "renderer.exe /w", "1", "1 ", {"F1", "M", "P"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // Declared before the start and destroyed at the end of the loop body, so these windows
        // outlast the app that may attach to them.
        DesktopWorkerWindows desktop;
        // A null leaves the value unwritten, which tests the default.
        if (c.showFPS) MakerValue("EnableShowFPS", c.showFPS);
        if (c.recording) MakerValue("EnableVideoRecording", c.recording);
        CLoadingProduct& app = Started(c.display, c.commandLine);
        EXPECT_EQ(BindingNames(app), c.keys);
        for (const auto& b : app.m_KeyBindings) {
            EXPECT_EQ(b.message, WM_KEYDOWN);
            EXPECT_EQ(b.value, b.key);
            // Searching backwards from position 0 can match only at the very start, so this checks
            // the prefix.
            EXPECT_EQ(b.helpText.rfind("- ", 0), 0u) << b.helpText;
        }
        TearDown();
        SetUp();
    }
}

// The limit is read as a leading number: blanks and a plus sign before it and text after it do no
// harm. Zero means the display's refresh rate. Text without a number or a number too large leaves
// the target at 30, and wallpaper mode ignores the limit altogether.
TEST_F(OverlayTest, CustomFrameRateLimit) {
    struct Case {
        const char* display;
        const char* commandLine;
        const char* limit;
        float target;
    } cases[] = {
        {"1024x768/60", "renderer.exe", "45", 45},
        {"1024x768/60", "renderer.exe", " +45 frames", 45},
        {"1024x768/60", "renderer.exe", "0", 60},
        // The driver's "default rate" is no rate to pace at: the frame's own target stays.
        {"1024x768/1", "renderer.exe", "0", 30},
        {"1024x768/60", "renderer.exe", "x", 30},
        {"1024x768/60", "renderer.exe", "99999999999999999999", 30},
        {"1920x1080/60", "renderer.exe /w", "45", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " " + c.limit);
        DesktopWorkerWindows desktop;
        MakerValue("CustomFPSLimit", c.limit);
        CLoadingProduct& app = Started(c.display, c.commandLine);
        EXPECT_EQ(app.m_fTargetFrameRate, c.target);
        TearDown();
        SetUp();
    }
}

TEST_F(OverlayTest, OverlayWallpaperAppliesItsBackgroundAndGivesTheDesktopBackAtTheEnd) {
    const char desktopKey[] = "Control Panel\\Desktop";
    // Known values for the user's own wallpaper, different from those the app writes, so that the
    // restoring can be told apart from no change.
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, desktopKey, "WallPaper", "C:\\beach.jpg", false), S_OK);
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, desktopKey, "WallpaperStyle", "10", false), S_OK);
    // Without composition the wallpaper goes through the desktop overlay.
    pt::SetDesktopComposition(false);
    CLoadingProduct& app = Started("1024x768", "renderer.exe /w");
    ASSERT_TRUE(app.m_bWallpaperReady);
    ASSERT_FALSE(app.m_bDesktopChild);
    std::string style, wallpaper;
    ReadRegistryString(HKEY_CURRENT_USER, desktopKey, "WallpaperStyle", style, false);
    ReadRegistryString(HKEY_CURRENT_USER, desktopKey, "WallPaper", wallpaper, false);
    EXPECT_EQ(style, "2");
    // Only the file name is compared, since the folder depends on where the program runs.
    EXPECT_EQ(wallpaper.substr(wallpaper.rfind('\\')), "\\Background.bmp");

    // Must come before the second reading: this call puts the user's values back and switches
    // composition on.
    app.ReleaseShellPresence();
    ReadRegistryString(HKEY_CURRENT_USER, desktopKey, "WallpaperStyle", style, false);
    ReadRegistryString(HKEY_CURRENT_USER, desktopKey, "WallPaper", wallpaper, false);
    EXPECT_EQ(style, "10");
    EXPECT_EQ(wallpaper, "C:\\beach.jpg");
    BOOL composition = FALSE;
    DwmIsCompositionEnabled(&composition);
    EXPECT_TRUE(composition) << "switched on again at the end";
    pt::ResetDesktopSettings();
}

TEST_F(OverlayTest, WallpaperShowsItsTrayIconAndWatchesTheDesktopWallpaper) {
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", "C:\\beach.jpg", false),
              S_OK);
    {
        // The screensaver comes first as the counterpart: without wallpaper mode there is neither
        // icon nor watch. It is released before the next start.
        CLoadingProduct& saver = Started("1920x1080");
        EXPECT_TRUE(pt::TrayIcons().empty());
        EXPECT_EQ(saver.m_hWallpaperWatchEvent, nullptr);
        EXPECT_EQ(saver.m_hDesktopKey, nullptr);
        ReleaseApp();
    }
    DesktopWorkerWindows desktop;
    CLoadingProduct& app = Started("1920x1080", "renderer.exe /w");
    ASSERT_TRUE(app.m_bWallpaperReady);
    const std::vector<NOTIFYICONDATAA> icons = pt::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    const NOTIFYICONDATAA& icon = icons[0];
    EXPECT_EQ(icon.cbSize, 508u);
    EXPECT_EQ(icon.hWnd, app.m_hWnd);
    EXPECT_EQ(icon.uID, 15u);
    EXPECT_EQ(icon.uFlags, UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(icon.uCallbackMessage, UINT(WM_USER + 1000));
    EXPECT_EQ(icon.uVersion, 3u);
    EXPECT_STREQ(icon.szTip, "Pelagor 3D Animated Wallpaper");
    // The program's own picture at the small-icon size, not the system's arrow.
    const IconPixels pixels = ReadIconPixels(icon.hIcon);
    EXPECT_EQ(pixels.width, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(pixels.height, GetSystemMetrics(SM_CYSMICON));
    // More than a quarter of the area must be coloured; at 16 x 16 that is over 64 pixels.
    EXPECT_GT(pixels.coloured, pixels.width * pixels.height / 4);
    // Windows gives the same number for the same message name, so registering it again here yields
    // the value to compare with.
    EXPECT_EQ(app.m_uTaskbarCreatedMessage, RegisterWindowMessageA("TaskbarCreated"));
    EXPECT_EQ(app.m_strWallpaperPath, "C:\\beach.jpg");

    ASSERT_NE(app.m_hWallpaperWatchEvent, nullptr);
    // A zero timeout only polls. The event must still be quiet here, or the signal below would
    // prove nothing.
    EXPECT_EQ(WaitForSingleObject(app.m_hWallpaperWatchEvent, 0), DWORD(WAIT_TIMEOUT));
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", "C:\\forest.jpg", false),
              S_OK);
    bool signalled = false;
    // The registry notification may arrive a little later, so the loop polls up to 200 times, 10
    // ms apart, about two seconds, and stops at the first signal.
    for (int i = 0; i < 200 && !signalled; ++i) {
        signalled = WaitForSingleObject(app.m_hWallpaperWatchEvent, 0) == WAIT_OBJECT_0;
        if (!signalled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(signalled) << "the watch is armed";

    // Closing early takes the icon away.
    app.ReleaseShellPresence();
    EXPECT_TRUE(pt::TrayIcons().empty());
}

TEST_F(OverlayTest, SplashTargetOfTheBackBuffersSize) {
    CLoadingProduct& app = Started("1280x720");
    ASSERT_NE(app.m_pSplash, nullptr);
    EXPECT_TRUE(app.m_pSplash->IsInitialized());
    EXPECT_EQ(app.m_pSplash->GetWidth(), 1280u);
    EXPECT_EQ(app.m_pSplash->GetHeight(), 720u);
    ReleaseApp();
    // The callback clears the flag before initialisation reaches the splash target, so none is
    // created.
    CLoadingProduct& plain = Started("1280x720", "renderer.exe", [](CLoadingProduct& a) { a.m_bUseSplash = 0; });
    EXPECT_EQ(plain.m_pSplash, nullptr);
}

}  // namespace
}  // namespace pelagor::test
