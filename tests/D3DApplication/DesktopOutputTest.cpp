// Wallpaper output: the shell window a wallpaper becomes a child of, and the frames read back and
// shown through the desktop overlay, with the user's desktop settings saved and given back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3DApplication/RenderToDesktop.h"
#include "AppCommon/RegistryUtils.h"
#include "FrameTestSupport.h"
#include "common/GlBackend.h"
#include "platform/Power.h"
#include "platform/testing/Desktop.h"
#include "platform/testing/DirectDraw.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

const char kDesktopKeyName[] = "Control Panel\\Desktop";

// Runs wallpaper mode against simulated displays, shell windows, DirectDraw and desktop settings.
// These are shared by the whole process, so they are reset around each test; otherwise a lost
// surface or a changed background colour would leak into the next one.
class DesktopOutputTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        pt::ResetDirectDraw();
        pt::ResetDesktopSettings();
        // Set after the base set-up and before any product is made, so that Create finds this
        // display.
        pt::SetDisplays("640x480@64");
    }
    void TearDown() override {
        // The base class goes first, while the simulated shell and DirectDraw are still in the
        // state the test left them.
        FrameTest::TearDown();
        pt::ResetShellWindows();
        pt::ResetDirectDraw();
        pt::ResetDesktopSettings();
        // The parent test switches the fake clock on; later tests expect real time.
        pt::UseFakeClock(false);
    }
    // A wallpaper product through the render-to-desktop path (composition off).
    CTestProduct& OverlayWallpaper() {
        // Composition has to be off before Create, which picks between the desktop child window
        // and the overlay while it runs. With composition left on, m_pRenderToDesktop would not be
        // set up for the tests that use it.
        pt::SetDesktopComposition(false);
        CTestProduct& app = MakeApp();
        app.m_bWallpaperMode = 1;
        EXPECT_EQ(app.Create(nullptr), S_OK);
        return app;
    }
    static std::string Style() {
        std::string style;
        ReadRegistryString(HKEY_CURRENT_USER, kDesktopKeyName, "WallpaperStyle", style, false);
        return style;
    }
    static std::string Wallpaper() {
        char path[MAX_PATH] = {};
        SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0);
        return path;
    }
    static void SetWallpaper(const char* path) {
        // SPIF_SENDCHANGE announces the change as a real change by the user would be. The cast is
        // needed because the parameter is a plain void pointer; this action only reads the path.
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path), SPIF_SENDCHANGE);
    }
    static void SetBackground(COLORREF colour) {
        const INT element = COLOR_BACKGROUND;
        SetSysColors(1, &element, &colour);
    }
};

TEST_F(DesktopOutputTest, WallpaperWindowParentFollowsTheBuildAndTheShell) {
    // Build 26100 gives a layered child of Progman. Build 22631 gives a plain child of the WorkerW
    // behind the icons. Without an icon view there is no such window to find, and Create fails.
    struct Case {
        DWORD build;
        bool iconView;
        HRESULT created;
        bool layered;
    } cases[] = {
        {26100, true, S_OK, true},
        {22631, true, S_OK, false},
        {22631, false, E_FAIL, false},
    };
    // Lets the five-second wait for the icon view pass in simulated time.
    pt::UseFakeClock(true);
    for (const Case& c : cases) {
        // The last product goes before its shell does, so no wallpaper window is left with a
        // parent that has been reset.
        ReleaseApp();
        pt::ResetShell();
        pt::SetWindowsVersion(10, 0, c.build);
        pt::ShellDescription shell;
        shell.iconView = c.iconView;
        pt::SetShell(shell);
        CTestProduct& app = MakeApp();
        app.m_bWallpaperMode = 1;
        // Taken before Create, so the difference covers the whole search for the shell window.
        // Unsigned subtraction stays right even if the tick count wraps.
        const DWORD start = GetTickCount();
        ASSERT_EQ(app.Create(nullptr), c.created) << c.build;
        HWND progman = FindWindowA("Progman", "Program Manager");
        EXPECT_EQ(app.m_bLayeredDesktop != 0, c.layered);
        if (c.created != S_OK) {
            // Five seconds of the fake clock without an icon view, then the wallpaper error.
            EXPECT_GE(GetTickCount() - start, 5000u);
            EXPECT_EQ(app.m_hDesktopWorker, nullptr);
            const auto boxes = pt::MessageBoxCalls();
            ASSERT_FALSE(boxes.empty());
            // Searching backwards from position 0 makes this a starts-with check; the rest of the
            // message is free to vary.
            EXPECT_EQ(boxes.back().text.rfind("Could not initialize wallpaper mode.", 0), 0u);
            continue;
        }
        if (c.layered) {
            EXPECT_EQ(GetParent(app.m_hWnd), progman);
            EXPECT_NE(GetWindowLongA(app.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
            continue;
        }
        // Several WorkerW windows can exist. The one that holds SHELLDLL_DefView carries the
        // icons, and the wallpaper belongs in the next WorkerW after it, which is why the second
        // search starts from that window.
        HWND icons = nullptr;
        for (HWND w = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr); w && !icons;
             w = FindWindowExA(nullptr, w, "WorkerW", nullptr))
            if (FindWindowExA(w, nullptr, "SHELLDLL_DefView", nullptr)) icons = w;
        ASSERT_NE(icons, nullptr);
        EXPECT_EQ(GetParent(app.m_hWnd), FindWindowExA(nullptr, icons, "WorkerW", nullptr));
        EXPECT_EQ(GetWindowLongA(app.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    }
}

TEST_F(DesktopOutputTest, CompositionOffSetsUpTheOverlayAndTheShader) {
    CTestProduct& app = OverlayWallpaper();
    EXPECT_FALSE(app.m_bDesktopChild);
    EXPECT_TRUE(app.m_bWallpaperReady);
    ASSERT_NE(app.m_pRenderToDesktop, nullptr);
    EXPECT_TRUE(app.m_pRenderToDesktop->IsReady());
    EXPECT_NE(app.m_pOverlayShader, nullptr) << "the embedded \"Overlay.psh\"";
    EXPECT_NE(app.m_pLockableTexture, nullptr);
    const std::string log = NewLog();
    const size_t init = log.find("Initializing overlay desktop renderer.\n");
    const size_t dd = log.find("Direct draw initialized correctly.\n");
    const size_t overlay = log.find("Overlay initialized correctly.\n");
    // Only this position needs an assertion. A missing line gives npos, the largest size_t, so a
    // missing first or second line already fails one of the comparisons below, while a missing
    // third would let the last one pass.
    ASSERT_NE(overlay, std::string::npos) << log;
    EXPECT_LT(init, dd);
    EXPECT_LT(dd, overlay);
    const auto requests = pt::DirectDrawSurfaceRequests();
    ASSERT_FALSE(requests.empty());
    // The last surface asked for is the overlay, in packed UYVY, which is the byte order PackRow
    // writes.
    EXPECT_EQ(requests.back().ddpfPixelFormat.dwFourCC, DWORD(MAKEFOURCC('U', 'Y', 'V', 'Y')));
    EXPECT_EQ(requests.back().dwWidth, app.m_d3dsdBackBuffer.Width);
    // 15 is the length of the file name with its leading backslash, so this compares the end of
    // the path and leaves the folder open.
    EXPECT_EQ(app.m_pRenderToDesktop->GetBackgroundPath().substr(app.m_pRenderToDesktop->GetBackgroundPath().size() - 15),
              "\\Background.bmp");
}

TEST_F(DesktopOutputTest, EachSetUpFailureLogsItsReason) {
    // Each case breaks one step of the set-up and lists the log lines that must follow, in order.
    // The lambdas capture nothing, which lets them be stored as plain function pointers.
    struct Case {
        const char* name;
        void (*arrange)();
        std::vector<const char*> lines;
    } cases[] = {
        {"no DirectDraw",
         [] {
             pt::DirectDrawDescription d;
             d.available = false;
             pt::SetDirectDraw(d);
         },
         {"Initializing overlay desktop renderer.\n", "Error failed to creat IID_IDirectDraw7.\n",
          "Failed to initialize RenderToDesktop object: "}},
        {"no colour keying",
         [] {
             pt::DirectDrawDescription d;
             // Source keying alone is not enough: the overlay shows through where the desktop has
             // the key colour, and that takes destination keying.
             d.colorKeyCaps = DDCKEYCAPS_SRCOVERLAY;
             pt::SetDirectDraw(d);
         },
         {"Bad overlay caps.\n", "Overlay.Enabled (true).\n", "Overlay.Stretch(true).\n", "Overlay.DestCKey(false).\n",
          "Failed to initialize RenderToDesktop object: E_FAIL\n"}},
        {"no memory for the read-back texture",
         [] { pt::FailCall(pt::D3DCall::CreateTexture, E_OUTOFMEMORY); },
         {"Failed to create wallpaper lockable texture: E_OUTOFMEMORY\n"}},
        {"no YUV format",
         [] {
             pt::DirectDrawDescription d;
             d.overlayFormats = {MAKEFOURCC('Y', 'V', '1', '2')};
             pt::SetDirectDraw(d);
         },
         {"Error while creating overlay no overlay formats support.\n", "Failed to create overaly.\n"}},
    };
    // Set up on the desktop child path, then asked for the overlay path directly.
    pt::SetWindowsVersion(10, 0, 26100);
    CTestProduct& app = MakeApp();
    app.m_bWallpaperMode = 1;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    for (const Case& c : cases) {
        // Undoes the DirectDraw set-up of the case before, so each failure is caused by its own
        // arrangement only.
        pt::ResetDirectDraw();
        c.arrange();
        // The log grows across cases, so only the text written after this point is searched.
        const size_t from = NewLog().size();
        EXPECT_TRUE(FAILED(app.InitRenderToDesktop())) << c.name;
        EXPECT_FALSE(app.m_bWallpaperReady) << c.name;
        const std::string log = NewLog().substr(from);
        size_t at = 0;
        for (const char* line : c.lines) {
            // Each search starts where the last line was found, which enforces the order. After a
            // miss the position stays put, so the remaining lines are still looked for.
            const size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.name << ": " << line << "\n" << log;
            if (found != std::string::npos) at = found;
        }
    }
}

TEST_F(DesktopOutputTest, OverlayFailureAtStartEndsWallpaperMode) {
    // The process that is expected to exit is started afresh and runs this test from its
    // beginning, instead of being forked from a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pt::DirectDrawDescription d;
    d.colorKeyCaps = 0;
    pt::SetDirectDraw(d);
    pt::SetDesktopComposition(false);
    CTestProduct& app = MakeApp();
    app.m_bWallpaperMode = 1;
    // Wallpaper mode ends the process itself here, with exit code 0, so Create never returns. The
    // text is matched against the standard error output.
    EXPECT_EXIT(app.Create(nullptr), ::testing::ExitedWithCode(0), "Failed to setup wallpaper");
}

TEST_F(DesktopOutputTest, IntegerConversionPacksPairsAndAnOddLastPixelWithItself) {
    // Two equal pixels share one U and one V, so averaging changes nothing and the output shows
    // the conversion alone. Bytes come out as U, Y, V, Y: red gives 91, 79, 239, 79.
    struct Case {
        DWORD pixel;
        BYTE y, u, v;
    } cases[] = {
        {0x00FFFFFF, 233, 129, 129},
        {0x00000000, 16, 128, 128},
        {0x00FF0000, 79, 91, 239},
    };
    for (const Case& c : cases) {
        const DWORD row[2] = {c.pixel, c.pixel};
        BYTE out[4] = {};
        OverlayRenderer::PackRow(row, 2, false, out);
        EXPECT_EQ(out[0], c.u) << std::hex << c.pixel;
        EXPECT_EQ(out[1], c.y) << std::hex << c.pixel;
        EXPECT_EQ(out[2], c.v) << std::hex << c.pixel;
        EXPECT_EQ(out[3], c.y) << std::hex << c.pixel;
    }
    // Shader output is only repacked: Y from red, U and V averaged from blue and green.
    const DWORD yuv[3] = {0x00503C64, 0x00603E66, 0x00704080};  // (Y, V, U) in (red, green, blue)
    // Three pixels make two pairs, hence 8 bytes. The first pair averages U from 0x64 and 0x66 to
    // 0x65, and V from 0x3C and 0x3E to 0x3D. The last pixel is its own partner, giving 0x80,
    // 0x70, 0x40, 0x70. The 0xEE filling would show up in any byte left unwritten.
    std::vector<BYTE> out(8, 0xEE);
    OverlayRenderer::PackRow(yuv, 3, true, out.data());
    EXPECT_EQ(out, (std::vector<BYTE>{0x65, 0x50, 0x3D, 0x60, 0x80, 0x70, 0x40, 0x70}));
}

TEST_F(DesktopOutputTest, OddFrameWidthReadsNothingPastTheFrame) {
    // An exactly sized frame: the sanitizer reports a read past its end.
    OverlayRenderer renderer;
    ASSERT_EQ(renderer.Init(3, 2), S_OK);
    const std::vector<DWORD> frame = {0x00FFFFFF, 0x00FFFFFF, 0x00FF0000, 0, 0, 0x00FF0000};
    ASSERT_EQ(renderer.SetColorKey(RenderToDesktop::kKeyColor), S_OK);
    ASSERT_EQ(renderer.Draw(frame.data(), 3 * sizeof(DWORD)), S_OK);
    const pt::ShownOverlay shown = pt::DirectDrawShownOverlay();
    ASSERT_TRUE(shown.shown);
    ASSERT_EQ(shown.width, 3u);
    // Rows are found through the surface's pitch, which may be larger than the bytes a row needs.
    // Within a row, bytes 4 to 7 hold the pair made from the third pixel: U, Y, V, Y.
    const BYTE* row0 = shown.bytes.data();
    const BYTE* row1 = row0 + shown.pitch;
    EXPECT_EQ(row0[5], 79) << "the red pixel paired with itself";
    EXPECT_EQ(row0[7], 79);
    EXPECT_EQ(row0[6], 239);
    EXPECT_EQ(row1[1], 16);
    EXPECT_EQ(row1[5], 79);
}

TEST_F(DesktopOutputTest, LostOverlaySurfacesAreRestoredAndShownAgain) {
    OverlayRenderer renderer;
    ASSERT_EQ(renderer.Init(4, 2), S_OK);
    ASSERT_EQ(renderer.SetColorKey(RenderToDesktop::kKeyColor), S_OK);
    const std::vector<DWORD> white(8, 0x00FFFFFF);
    // Losing the surfaces also hides the overlay. The next Draw has to restore them, write the
    // frame and show the overlay again with the colour key set earlier, without any call to
    // SetColorKey in between.
    pt::LoseDirectDrawSurfaces();
    EXPECT_FALSE(pt::DirectDrawShownOverlay().shown);
    ASSERT_EQ(renderer.Draw(white.data(), 16), S_OK);
    const pt::ShownOverlay shown = pt::DirectDrawShownOverlay();
    ASSERT_TRUE(shown.shown);
    EXPECT_EQ(shown.destKey, RenderToDesktop::kKeyColor);
    EXPECT_EQ(shown.bytes[1], 233);
    // After this kind of loss Draw cannot get the surfaces back, and it must report that instead
    // of claiming a frame was shown.
    pt::LoseDirectDrawSurfaces(true);
    EXPECT_EQ(renderer.Draw(white.data(), 16), E_FAIL);
}

TEST_F(DesktopOutputTest, DesktopSettingsAreGivenBackButNotAWallpaperTheUserChose) {
    // Differs from the key colour and from black, so a restore that wrote either of those would be
    // noticed.
    const COLORREF userColour = 0x00336699;
    for (bool userChangedWallpaper : {false, true}) {
        WriteRegistryString(HKEY_CURRENT_USER, kDesktopKeyName, "WallpaperStyle", "10", false);
        SetWallpaper("C:\\Users\\me\\Pictures\\beach.jpg");
        SetBackground(userColour);
        RenderToDesktop desktop;
        // Without a saved state a restore would have only default values to write over the user's
        // settings, so it refuses.
        EXPECT_EQ(desktop.RestoreDesktopState(), E_FAIL) << "nothing saved yet";
        // The start-up order: saved before the overlay exists, then applied and shown.
        ASSERT_EQ(desktop.SaveDesktopState(), S_OK);
        ASSERT_EQ(desktop.InitOverlayRenderer(8, 4), S_OK);
        ASSERT_EQ(desktop.ApplyBackground(), S_OK);
        EXPECT_EQ(Style(), "2");
        EXPECT_EQ(Wallpaper(), desktop.GetBackgroundPath());
        // The object's own change of style must not count as a change made by someone else.
        EXPECT_FALSE(desktop.WallpaperStyleChanged());
        ASSERT_EQ(desktop.ShowOverlay(), S_OK);
        EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RenderToDesktop::kKeyColor);
        EXPECT_TRUE(pt::DirectDrawShownOverlay().shown);
        // The current wallpaper is now no longer the path that ApplyBackground set. This is how a
        // restore can tell that the user chose a new picture, which it must keep. The style and
        // the colour are still given back.
        if (userChangedWallpaper) SetWallpaper("C:\\Users\\me\\Pictures\\forest.jpg");

        ASSERT_EQ(desktop.RestoreDesktopState(), S_OK);
        EXPECT_EQ(Style(), "10");
        EXPECT_EQ(Wallpaper(), userChangedWallpaper ? "C:\\Users\\me\\Pictures\\forest.jpg"
                                                    : "C:\\Users\\me\\Pictures\\beach.jpg");
        // The user's colour, not an unsaved black.
        EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), userColour) << userChangedWallpaper;
    }
    // Never shown: the colour is left alone.
    SetBackground(userColour);
    RenderToDesktop unshown;
    unshown.SaveDesktopState();
    ASSERT_EQ(unshown.InitOverlayRenderer(8, 4), S_OK);
    // The colour now differs from the one that was saved. If the restore wrote the colour although
    // ShowOverlay never ran, the check below would find 0x00336699 instead.
    SetBackground(RenderToDesktop::kKeyColor);
    unshown.RestoreDesktopState();
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RenderToDesktop::kKeyColor);
}

TEST_F(DesktopOutputTest, FramesReachTheOverlayAndARenderErrorIsLoggedOnce) {
    CTestProduct& app = OverlayWallpaper();
    // The counting back end runs no shader: the frame goes the integer way.
    app.m_pOverlayShader->Release();
    // Cleared so that the frame path sees no shader and the released pointer is not used again.
    // The renderer must be told as well: with its input still marked as YUV it would only repack
    // the RGB values without converting them.
    app.m_pOverlayShader = nullptr;
    app.m_pRenderToDesktop->GetRenderer()->SetInputIsYuv(false);
    app.clearColor = 0xFFFF0000;
    ASSERT_EQ(app.FrameStep(), S_OK);
    ASSERT_EQ(app.PresentFrame(), S_OK);
    const pt::ShownOverlay shown = pt::DirectDrawShownOverlay();
    ASSERT_TRUE(shown.shown) << "the first copied frame shows the overlay";
    EXPECT_EQ(shown.destKey, RenderToDesktop::kKeyColor);
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RenderToDesktop::kKeyColor);
    // Opaque red, in U, Y, V, Y order, with the same values as in the conversion test.
    EXPECT_EQ(std::vector<BYTE>(shown.bytes.begin(), shown.bytes.begin() + 4), (std::vector<BYTE>{91, 79, 239, 79}));

    pt::LoseDevice(app.m_pd3dDevice, 3);
    // Two frames fail in a row, which is what tells an error logged once from one logged per
    // frame.
    app.PresentFrame();
    app.PresentFrame();
    const std::string log = NewLog();
    const char line[] = "Wallpaper render error: failed to test cooperative level.\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and the last occurrence are at the same place, so the line is there exactly once.
    EXPECT_EQ(log.find(line), log.rfind(line));
}

TEST_F(DesktopOutputTest, ShaderPathAgreesWithTheIntegerPath) {
    // Has to exist before the product is created, so that its device is made on the back end that
    // can run the shader.
    GlBackendForTest gl;
    CTestProduct& app = OverlayWallpaper();
    if (!pt::DeviceDrawsPixels(app.m_pd3dDevice)) GTEST_SKIP() << "no OpenGL context on this machine";
    ASSERT_NE(app.m_pOverlayShader, nullptr);
    const D3DCOLOR colours[] = {0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFF2060C0};
    for (D3DCOLOR colour : colours) {
        app.clearColor = colour;
        ASSERT_EQ(app.FrameStep(), S_OK);
        ASSERT_EQ(app.PresentFrame(), S_OK);
        const pt::ShownOverlay shown = pt::DirectDrawShownOverlay();
        ASSERT_TRUE(shown.shown);
        // The alpha byte is masked off, since PackRow is given pixels without it. The integer
        // conversion of the same colour then serves as the expected result for the shader.
        const DWORD pair[2] = {colour & 0xFFFFFF, colour & 0xFFFFFF};
        BYTE expected[4] = {};
        OverlayRenderer::PackRow(pair, 2, false, expected);
        // The shader computes in floating point and the other path in integers, so rounding may
        // differ by one step.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(int(shown.bytes[size_t(i)]), int(expected[i]), 1) << std::hex << colour << " byte " << i;
    }
}

}  // namespace
}  // namespace pelagor::test
