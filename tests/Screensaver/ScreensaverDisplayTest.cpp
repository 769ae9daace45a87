// Display modes, texture filtering and fixed states, device resets and the text font, and the test
// product starting on the reference device.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Engine/StateManager.h"
#include "Engine/VideoMemory.h"
#include "Scene/DirectInputMouse.h"
#include "ScreensaverTestSupport.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

using FixedState = std::pair<D3DRENDERSTATETYPE, DWORD>;
// Row order is part of the test: FixedStateIndex returns a row's position and
// ExpectFixedStatesInOrder demands rising positions. A new state must go in where the product
// sends it, not simply at the end.
const FixedState kFixedStates[] = {
    {D3DRS_NORMALIZENORMALS, TRUE}, {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},  {D3DRS_ZENABLE, TRUE},
    {D3DRS_LIGHTING, TRUE},         {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_FOGENABLE, FALSE},
    {D3DRS_CLIPPING, TRUE},         {D3DRS_RANGEFOGENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, TRUE},  {D3DRS_ALPHAFUNC, 5},
    {D3DRS_ALPHAREF, 0},
};

// Index in kFixedStates of a recorded "SetRenderState(state,value)", or -1.
int FixedStateIndex(const std::string& call) {
    // The comma belongs to the prefix so that a short state number cannot match a longer one:
    // "SetRenderState(7," does not fit a call for state 71. Calling rfind from position 0 tests
    // the start of the text only. The value sent is not compared here; the cache check covers it.
    for (size_t i = 0; i < std::size(kFixedStates); ++i)
        if (call.rfind("SetRenderState(" + std::to_string(kFixedStates[i].first) + ",", 0) == 0) return int(i);
    return -1;
}

// The fixed states reach the device in their order (all of them when the cache held other values),
// and the cache ends holding all of them.
void ExpectFixedStatesInOrder(const std::vector<std::string>& calls, bool all) {
    // Holds table positions in the order of the calls. Calls that set no state of the table are
    // dropped, so other device traffic may lie in between.
    std::vector<int> order;
    for (const std::string& call : calls)
        if (int i = FixedStateIndex(call); i >= 0) order.push_back(i);
    // Together with the strict rise checked below, a count of 15 means that each state was sent
    // exactly once.
    if (all)
        EXPECT_EQ(order.size(), std::size(kFixedStates));
    else
        EXPECT_FALSE(order.empty());
    // Strictly less, so a state sent twice fails as well as one sent out of turn. Starting at 1
    // keeps an empty list from being indexed.
    for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]);
    // Read from the cache rather than the calls, so this also covers a state that was not sent
    // because the cache already held its value.
    for (const auto& [state, value] : kFixedStates) EXPECT_EQ(GetStateManager()->GetRenderState(state), value) << state;
}

// Gives the tests two depths of start-up: Enumerated stops once adapters and monitors are listed,
// while Started runs the whole of Create. Both set the displays first, because the enumeration
// reads them.
class DisplayTest : public ScreensaverTest {
protected:
    // Does by hand the part of the start that mode choice needs, including the Direct3D object.
    // Displays are separated by semicolons, so "1920x1080;1280x1024" gives adapters 0 and 1. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    CTestScreensaver& Enumerated(const char* displays, const char* commandLine = "renderer.exe") {
        pt::SetDisplays(displays);
        CTestScreensaver& app = MakeApp(commandLine);
        app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        EXPECT_EQ(app.EnumerateAdapters(), S_OK);
        app.EnumerateMonitors();
        return app;
    }
    // A failed Create is reported but does not end the test, so callers that go on to use the
    // window or the device assert on it themselves.
    CTestScreensaver& Started(const char* displays) {
        pt::SetDisplays(displays);
        CTestScreensaver& app = MakeApp();
        EXPECT_EQ(app.Create(nullptr), S_OK);
        return app;
    }
};

// The frame's device set-up hands the main window to the shell, which acquires the DirectInput
// mouse for it: the free camera's mouse is bounded by that window.
TEST_F(DisplayTest, StartAcquiresTheMouseForTheMainWindow) {
    // The mouse is shared by the whole process. Clearing it first proves that the window found
    // later was set by this start; the last line clears it again for the tests that follow.
    SetDirectInputMouse(nullptr);
    ASSERT_EQ(GetDirectInputMouse()->GetWindow(), nullptr);
    CTestScreensaver& app = Started("1280x1024");
    ASSERT_NE(app.m_hWnd, nullptr);
    EXPECT_EQ(GetDirectInputMouse()->GetWindow(), app.m_hWnd);
    DIMOUSESTATE state = {};
    EXPECT_EQ(GetDirectInputMouse()->GetState(&state), DI_OK);
    SetDirectInputMouse(nullptr);
}

// Settings with the suffix 1 belong to the second adapter and win over the general ones. In the
// first row the general UseDesktopRes is 1 but the adapter's own is 0, so 1024x768 is taken; in
// the second its own value is undefined, the general 1 applies, and the desktop's 1280x1024 is
// used. With /w the desktop size is chosen although both are 0.
TEST_F(DisplayTest, ModeChoicePerAdapterWithFallbacks) {
    struct Case {
        const char* commandLine;
        int useDesktop;       // the general setting
        int useDesktop1;      // -1: present but undefined
        UINT width, height;   // ModeWidth1 / ModeHeight1
        UINT chosenWidth, chosenHeight;
        const char* line;
        bool notOffered;  // the wanted mode is not listed: the desktop's own mode instead
    } cases[] = {
        {"renderer.exe", 1, 0, 1024, 768, 1024, 768, "Setting video mode: 1024x768x", false},
        {"renderer.exe", 1, -1, 1024, 768, 1280, 1024, "Setting desktop resolution: 1280x1024x", false},
        {"renderer.exe", 0, 1, 800, 600, 1280, 1024, "Setting desktop resolution: 1280x1024x", false},
        {"renderer.exe /w", 0, 0, 800, 600, 1280, 1024, "Setting video mode: 1280x1024x", false},
        {"renderer.exe", 0, 0, 1000, 700, 1280, 1024, "Setting video mode: 1000x700x", true},
        // A matching mode is taken, the smallest too.
        {"renderer.exe", 0, 0, 640, 480, 640, 480, "Setting video mode: 640x480x", false},
    };
    for (const Case& c : cases) {
        CTestScreensaver& app = Enumerated("1920x1080;1280x1024", c.commandLine);
        ASSERT_EQ(app.m_dwNumAdapters, 2u);
        app.m_Settings.Get("UseDesktopRes") = Node::Value(c.useDesktop);
        app.m_Settings.Get("UseDesktopRes1") = c.useDesktop1 < 0 ? Node::Value() : Node::Value(c.useDesktop1);
        // A general width that differs from the adapter's own in all rows but the last, so reading
        // the wrong key would show as a wrong mode.
        app.m_Settings.Get("ModeWidth") = Node::Value(640);
        app.m_Settings.Get("ModeWidth1") = Node::Value(int(c.width));
        app.m_Settings.Get("ModeHeight1") = Node::Value(int(c.height));
        app.m_Settings.Get("ModeFormat1") = Node::Value(int(D3DFMT_X8R8G8B8));
        // The log keeps growing from case to case. Remembering its length here lets the checks see
        // only what this call wrote.
        const size_t logStart = GetMainLog()->GetText().size();
        app.ChooseDisplayModes(1);
        const D3DDeviceInfo& device = app.m_Adapters[1].devices[0];
        const D3DModeInfo& mode = device.modes[device.dwCurrentMode];
        EXPECT_EQ(mode.Width, c.chosenWidth) << c.line;
        EXPECT_EQ(mode.Height, c.chosenHeight) << c.line;
        EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8) << c.line;
        const std::string log = GetMainLog()->GetText().substr(logStart);
        const std::string format = GetFormatName(D3DFMT_X8R8G8B8);
        // For the wanted 1000x700 the log first names that mode and then the replacement, so both
        // lines must be there in that order. In the other rows the replacement line must be
        // absent.
        const size_t instead =
            log.find("The monitor does not offer this mode; using 1280x1024x" + format + " instead\n");
        EXPECT_EQ(instead != std::string::npos, c.notOffered) << log;
        if (c.notOffered) {
            EXPECT_LT(log.find(c.line), instead) << log;
        }
        std::string monitor;
        // The heading uses the monitor's description, which is looked up by adapter ordinal
        // instead of assuming that monitors and adapters share an index.
        for (DWORD m = 0; m < app.m_dwNumMonitors; ++m)
            if (app.m_Monitors[m].nAdapterOrdinal == 1) monitor = app.m_Monitors[m].szMonitorDesc;
        // A text that is not found gives npos, the largest value. Asserting only that the last
        // position is valid is therefore enough: a missing earlier line would break the rising
        // chain below.
        const size_t heading = log.find("Monitor " + monitor + ":\n"), line = log.find(c.line + format + "\n"),
                     textures = log.find("Supported texture formats for " + format + ":\n"),
                     depth = log.find("Supported depth/stencil buffer formats for " + format + ":\n"),
                     targets = log.find("Supported render target texture formats for " + format + ":\n");
        ASSERT_NE(targets, std::string::npos) << log;
        EXPECT_LT(heading, line) << log;
        EXPECT_LT(line, textures) << log;
        EXPECT_LT(textures, depth) << log;
        EXPECT_LT(depth, targets) << log;
        // The block ends with a line of its own.
        EXPECT_EQ(log.substr(log.size() - 3), "- \n");
        ReleaseApp();
    }
}

// A monitor without the stored mode shows its desktop's own mode, never the smallest 16-bit one.
TEST_F(DisplayTest, AMonitorWithoutTheStoredModeGetsItsDesktopMode) {
    // Stored before the start so that Create reads them. The width of 1024 fits the 1024x600
    // display but the height of 768 does not, so a match on width alone must not count.
    for (const auto& [name, value] : {std::pair{"UseDesktopRes", "2: 0"}, std::pair{"ModeWidth", "2: 1024"},
                                      std::pair{"ModeHeight", "2: 768"}, std::pair{"ModeFormat", "2: 22"}})
        WriteSetting(kProductKey, name, value);
    CTestScreensaver& app = Started("1024x600");
    const D3DPRESENT_PARAMETERS& params = app.m_PresentParams;
    EXPECT_EQ(params.BackBufferWidth, 1024u);
    EXPECT_EQ(params.BackBufferHeight, 600u);
    EXPECT_EQ(params.BackBufferFormat, D3DFMT_X8R8G8B8);
}

// Windowed mode can come from the tuning tree or from /w, and only the command line logs the
// switch. The tuning value 1.7 must end as 1, so it is not rounded to 2.
TEST_F(DisplayTest, GraphicsQualityRereadsTheSettingsAndChoosesTheCurrentMonitorsMode) {
    struct Case {
        const char* commandLine;
        float windowedTuning;  // < 0: not in the tuning tree
        int windowed;
        bool switchLine;
    } cases[] = {
        {"renderer.exe", -1, 0, false},
        {"renderer.exe", 1.7f, 1, false},
        {"renderer.exe /w", 0, 1, true},
    };
    for (const Case& c : cases) {
        CTestScreensaver& app = Enumerated("1920x1080;1280x1024", c.commandLine);
        if (c.windowedTuning >= 0) *app.m_Tuning.GetValue(0.0f, "Windowed") = c.windowedTuning;
        // Selects the second monitor. Its 1280x1024 differs from the first one's 1920x1080, so the
        // log line shows whose mode was chosen.
        app.m_nCurMonitor = 1;
        // Written after the app was made, so the 3 can reach the log only if SetGraphicsQuality
        // reads the settings again.
        WriteSetting(kProductKey, "GraphicsQuality", "2: 3");
        const size_t logStart = GetMainLog()->GetText().size();
        EXPECT_EQ(app.SetGraphicsQuality(), S_OK);
        EXPECT_EQ(app.m_bWindowed, c.windowed) << c.commandLine;
        const std::string log = GetMainLog()->GetText().substr(logStart);
        EXPECT_NE(log.find("Reading m_Settings\n"), std::string::npos);
        EXPECT_NE(log.find("Setting graphics quality: 3\n"), std::string::npos);
        EXPECT_EQ(log.find("Switching to windowed mode\n") != std::string::npos, c.switchLine) << c.commandLine;
        // The product's default UseDesktopRes 1: the second monitor's desktop mode.
        EXPECT_NE(log.find("Setting desktop resolution: 1280x1024x"), std::string::npos) << log;
    }
}

TEST_F(DisplayTest, FiltersFollowTheCapsAndTheSetting) {
    CTestScreensaver& app = Started("1024x768");
    const DWORD anisotropic = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFANISOTROPIC;
    const DWORD linear = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR;
    const DWORD point = D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT;
    const DWORD mipLinear = D3DPTFILTERCAPS_MIPFLINEAR, mipPoint = D3DPTFILTERCAPS_MIPFPOINT;
    // Doubles as the marker for "not touched": the samplers are filled with it before each case,
    // and a filter the code has no capability for must still hold it afterwards.
    const DWORD kept = D3DTEXF_NONE;
    // Anisotropic comes before linear, and linear before point, unless the setting disables
    // anisotropic. Device 0x0028 never gets linear between mip levels: it takes point although
    // linear is offered, and without point the mip filter stays as it was. In the sixth row the
    // mip filter is left alone despite its linear capability, because the texture caps lack
    // mipmaps.
    struct Case {
        DWORD filterCaps;
        bool mipmaps;
        DWORD deviceId;
        int disableAnisotropic;  // -1: absent
        DWORD mag, min, mip;
    } cases[] = {
        {anisotropic | linear | point | mipLinear | mipPoint, true, 0x1234, -1, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC,
         D3DTEXF_LINEAR},
        {anisotropic | linear | mipLinear, true, 0x1234, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {anisotropic | linear | mipLinear, true, 0x1234, 1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {linear | mipLinear | mipPoint, true, 0x0028, -1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {linear | mipLinear, true, 0x0028, -1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, kept},
        {point | mipLinear, false, 0x1234, -1, D3DTEXF_POINT, D3DTEXF_POINT, kept},
        {0, true, 0x1234, -1, kept, kept, kept},
    };
    CStateManager* states = GetStateManager();
    for (const Case& c : cases) {
        // The app's own copy of the caps is changed, so one started device serves all the cases.
        app.m_Caps.TextureFilterCaps = c.filterCaps;
        app.m_Caps.TextureCaps = c.mipmaps ? D3DPTEXTURECAPS_MIPMAP : 0;
        app.m_Adapters[0].d3dAdapterIdentifier.DeviceId = c.deviceId;
        app.m_Settings.Get("DisableAnisotropicFiltering") =
            c.disableAnisotropic < 0 ? Node::Value() : Node::Value(c.disableAnisotropic);
        // Wipes what the previous case set on all eight samplers; otherwise an old filter could
        // pass for a new one.
        for (DWORD s = 0; s < 8; ++s)
            for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
                states->SetSamplerState(s, type, kept);
        app.ApplyTextureFiltering();
        for (DWORD s = 0; s < 8; ++s) {
            SCOPED_TRACE(testing::Message() << "caps " << std::hex << c.filterCaps << " device " << c.deviceId
                                            << " sampler " << s);
            EXPECT_EQ(states->GetSamplerState(s, D3DSAMP_MAGFILTER), c.mag);
            EXPECT_EQ(states->GetSamplerState(s, D3DSAMP_MINFILTER), c.min);
            EXPECT_EQ(states->GetSamplerState(s, D3DSAMP_MIPFILTER), c.mip);
        }
    }
}

TEST_F(DisplayTest, FixedStatesInOrderAfterCreationAndEveryReset) {
    // Switched on before the start, so time moves only through AdvanceClock and the timer values
    // can be compared exactly.
    pt::UseFakeClock(true);
    CTestScreensaver& app = Started("1024x768");
    CStateManager* states = GetStateManager();
    // Gives each state a value other than its fixed one: a 1 becomes 0 and anything else becomes
    // 1, so 5 turns into 1 and 0 into 1. The cache then has no reason to hold back a call, and all
    // of them must reach the device.
    for (const auto& [state, value] : kFixedStates) states->SetRenderState(state, value == 1 ? 0 : 1);
    *app.m_Tuning.GetValue(0.0f, "MipMapNumber") = 3.7f;
    // The mip level counts outlive the app, so they are kept here and put back at the end. The
    // tuning value 3.7 must give 3 levels, cut off rather than rounded.
    const UINT diffuse = Map::GetDiffuseMipLevels(), alpha = Map::GetAlphaMipLevels(),
               diffuseAlpha = Map::GetDiffuseAlphaMipLevels(), light = Map::GetLightMapMipLevels();
    // Recording starts after the wrong values were set, so those calls are not mistaken for the
    // ones under test.
    pt::RecordDeviceCalls(true);
    pt::ClearDeviceCalls();
    app.ApplyTextureFiltering();
    ExpectFixedStatesInOrder(pt::DeviceCalls(), true);
    EXPECT_EQ(Map::GetDiffuseMipLevels(), 3u);
    EXPECT_EQ(Map::GetAlphaMipLevels(), 3u);
    EXPECT_EQ(Map::GetDiffuseAlphaMipLevels(), 3u);
    EXPECT_EQ(Map::GetLightMapMipLevels(), 3u);

    // A lost device: the clock stops; a failed reset keeps it stopped, the next one starts it again.
    ASSERT_EQ(app.FrameStep(), S_OK);
    CTimer* timer = app.m_pGlobalTimer;
    pt::AdvanceClock(0.1);
    ASSERT_EQ(app.FrameStep(), S_OK);
    const double before = timer->GetTime();
    // Recovery is spread over frames: one step meets the lost device, the next tries a reset that
    // is made to fail, and a later one succeeds. FrameStep returns S_OK throughout, since a lost
    // device must not end the program.
    pt::LoseDevice(app.m_pd3dDevice, 1);
    ASSERT_EQ(app.FrameStep(), S_OK);
    pt::FailCall(pt::D3DCall::Reset);
    ASSERT_EQ(app.FrameStep(), S_OK);
    // A whole second passes while the timer is stopped. Even an explicit Update must leave its
    // time exactly as it was.
    pt::AdvanceClock(1.0);
    timer->Update();
    EXPECT_EQ(timer->GetTime(), before);
    // Leaves only the calls of the frame with the successful reset. The failed attempt is not in
    // the reset counter, hence exactly 1.
    pt::ClearDeviceCalls();
    ASSERT_EQ(app.FrameStep(), S_OK);
    EXPECT_EQ(pt::GetDeviceCounters(app.m_pd3dDevice).resets, 1u);
    // The reset puts the device and the cache back to the defaults; what differs is sent again.
    ExpectFixedStatesInOrder(pt::DeviceCalls(), false);
    // Only the 0.05 after the restart may be added. A result near 1.05 would mean that the stopped
    // second had been counted.
    pt::AdvanceClock(0.05);
    ASSERT_EQ(app.FrameStep(), S_OK);
    EXPECT_NEAR(timer->GetTime(), before + 0.05, 1e-6);

    Map::SetDiffuseMipLevels(diffuse);
    Map::SetAlphaMipLevels(alpha);
    Map::SetDiffuseAlphaMipLevels(diffuseAlpha);
    Map::SetLightMapMipLevels(light);
}

TEST_F(DisplayTest, TextFontPerLanguageAndScaleByWidth) {
    // Russian takes RUSFONT.FNT and the other languages here take NEWFONT.FNT, with no fallback
    // between them: Russian without RUSFONT.FNT loads nothing although NEWFONT.FNT is there.
    // Hiding the font that is not wanted makes no difference.
    struct Case {
        const char* language;  // stored text, null: none
        const char* hidden;    // a font resource made absent
        bool loaded;
    } cases[] = {
        {nullptr, nullptr, true},         {"3: ru", "NEWFONT.FNT", true}, {"3: ru", "RUSFONT.FNT", false},
        {"3: de", "RUSFONT.FNT", true},   {nullptr, "NEWFONT.FNT", false},
    };
    for (const Case& c : cases) {
        DeleteRegistryValue(kProductKey, "Language");
        if (c.language) WriteSetting(kProductKey, "Language", c.language);
        // Brings back the font hidden by the previous case.
        pt::ClearResources();
        if (c.hidden) pt::HideResource("#10", c.hidden);
        // This app is never created. LoadTextFont needs only the back buffer width and the
        // vertical scale, which are set by hand.
        CTestScreensaver app;
        // Wider than the last step of the width table below, so the factor is 1 and only the
        // vertical scale counts. A line height of 18 would give 1.5 * 15 / 18 = 1.25.
        app.m_d3dsdBackBuffer.Width = 1920;
        app.m_fScaleY = 1.5f;
        const size_t logStart = GetMainLog()->GetText().size();
        app.LoadTextFont();
        SCOPED_TRACE(testing::Message() << (c.language ? c.language : "none") << " without "
                                        << (c.hidden ? c.hidden : "nothing"));
        const UINT lineHeight = app.m_TextFont.GetLineHeight();
        if (c.loaded) {
            ASSERT_GT(lineHeight, 0u);
            EXPECT_FLOAT_EQ(app.m_fTextScale, 1.5f * 15.0f / float(lineHeight));
        } else {
            // No font at all: the scale stays 1 instead of a division by a line height of 0.
            EXPECT_EQ(app.m_fTextScale, 1.0f);
            EXPECT_NE(GetMainLog()->GetText().find("ERROR: Can't load the text font\n", logStart), std::string::npos);
        }
        // Font and colour are set on the failing path too, so these checks stand outside the
        // branch.
        EXPECT_EQ(app.m_TextBatch.GetFont(), &app.m_TextFont);
        EXPECT_FLOAT_EQ(app.m_TextColor[0], 110.0f / 255.0f);
        EXPECT_FLOAT_EQ(app.m_TextColor[2], 110.0f / 255.0f);
        EXPECT_EQ(app.m_TextColor[3], 1.0f);
    }

    // The upper bounds are inclusive: 640 still gets 1.5 while 641 gets 1.35, and 1280 gets 1.1
    // while 1281 gets 1. Narrow screens thus get larger text. With a line height of 20, a width of
    // 800 gives 15 / 20 * 1.35 = 1.0125.
    struct Width {
        DWORD width;
        float factor;
    } widths[] = {{640, 1.5f}, {641, 1.35f}, {800, 1.35f}, {1024, 1.2f}, {1280, 1.1f}, {1281, 1.0f}};
    pt::ClearResources();
    DeleteRegistryValue(kProductKey, "Language");
    for (const Width& w : widths) {
        CTestScreensaver app;
        app.m_d3dsdBackBuffer.Width = w.width;
        app.m_fScaleY = 1.0f;
        app.LoadTextFont();
        EXPECT_FLOAT_EQ(app.m_fTextScale, 15.0f / float(app.m_TextFont.GetLineHeight()) * w.factor) << w.width;
    }
}

TEST_F(DisplayTest, FontFileInTheCurrentFolderComesFirst) {
    TempDir current;
    HRSRC r = FindResourceA(nullptr, "NEWFONT.FNT", RT_RCDATA);
    ASSERT_NE(r, nullptr);
    // The bytes must be copied out before the resource is hidden below. The explicit size matters
    // because binary font data may contain zero bytes, at which a plain C string would end.
    current.Write("newfont.fnt", std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, r))),
                                             SizeofResource(nullptr, r)));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(current.Path());
    // With the resource gone, the file in the current folder is the only source left, so a loaded
    // font proves that it was read.
    pt::HideResource("#10", "NEWFONT.FNT");
    CTestScreensaver& app = Started("1024x768");
    app.LoadTextFont();
    // The current folder belongs to the whole process, so it is put back as soon as the font is
    // loaded.
    std::filesystem::current_path(before);
    EXPECT_GT(app.m_TextFont.GetLineHeight(), 0u);
    EXPECT_NE(app.m_TextFont.GetTexture(), nullptr);
}

// With two monitors the first one's desktop mode is expected, 1920x1080.
TEST_F(DisplayTest, TestProductStartsAndDrawsOnOneAndOnTwoMonitors) {
    struct Case {
        const char* displays;
        const char* desktop;
    } cases[] = {{"1280x1024", "1280x1024"}, {"1920x1080;1280x1024", "1920x1080"}};
    for (const auto& [displays, desktop] : cases) {
        const size_t logStart = GetMainLog()->GetText().size();
        CTestScreensaver& app = Started(displays);
        ASSERT_NE(app.m_pd3dDevice, nullptr) << displays;
        EXPECT_EQ(app.m_bWindowed, 0) << displays;
        // Each FrameStep must update and render exactly once, giving 3 of each. Presents are
        // checked only as at least 3, which leaves room for any made outside this loop.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(app.FrameStep(), S_OK) << displays;
            ASSERT_EQ(app.PresentFrame(), S_OK) << displays;
        }
        EXPECT_EQ(app.updates, 3) << displays;
        EXPECT_EQ(app.renders, 3) << displays;
        EXPECT_TRUE(app.m_bFirstFrameDrawn);
        EXPECT_GE(pt::GetDeviceCounters(app.m_pd3dDevice).presents, 3u) << displays;
        EXPECT_NE(GetMainLog()->GetText().find(std::string("Setting desktop resolution: ") + desktop + "x", logStart),
                  std::string::npos)
            << displays;
        ReleaseApp();
    }
}

}  // namespace
}  // namespace pelagor::test
