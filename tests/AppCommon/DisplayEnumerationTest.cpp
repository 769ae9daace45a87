// The display tables both programs build, each by its own rules, from one set of displays.
#include "AppCommon/DisplayEnumeration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "common/DisplayModeTexts.h"
#include "platform/Testing.h"

namespace {

namespace pt = platform::testing;
using pelagor::test::PelagorTest;
using pelagor::test::ModeTexts;
using Mode = platform::VirtualDisplay::Mode;

// Gives each test a Direct3D object of its own and resets the Direct3D test state on both sides,
// so displays and shader versions set by one test do not reach the next.
class DisplayEnumerationTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        pt::ResetDirect3D();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp has failed, and the pointer is null then.
        if (m_d3d) m_d3d->Release();
        pt::ResetDirect3D();
        PelagorTest::TearDown();
    }
    // Displays set after the Direct3D object was made reach only a new one.
    void UseDisplays(const std::vector<platform::VirtualDisplay>& displays) {
        pt::SetDisplays(displays);
        m_d3d->Release();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    }

    // The renderer's rules and the settings program's, as each program sets them.
    static DisplayRules RendererRules() {
        // Fields not set here keep their defaults, which list both colour formats with the
        // smallest size first.
        DisplayRules rules;
        rules.hwVertexProcessingNeedsVertexShaders = true;
        return rules;
    }
    static DisplayRules SettingsRules() {
        DisplayRules rules;
        rules.formats = DisplayRules::Formats::kTrueColourElseHigh;
        rules.order = DisplayRules::Order::kLargestFirst;
        // Adds a reference device after the hardware one, so an adapter gets two devices under
        // these rules.
        rules.referenceDevice = true;
        return rules;
    }

    // Owned by the fixture; UseDisplays releases it and puts a new object in its place.
    IDirect3D9* m_d3d = nullptr;
};

// Makes a display whose current colour depth is given apart from the depths of its modes.
platform::VirtualDisplay WithModes(std::vector<Mode> modes, UINT bits = 32) {
    platform::VirtualDisplay d;
    d.bitsPerPixel = bits;
    d.modes = std::move(modes);
    return d;
}

TEST_F(DisplayEnumerationTest, BothProgramsListTheSameModesOfADisplayTheirOwnWay) {
    struct Case {
        const char* name;
        platform::VirtualDisplay display;
        std::vector<std::string> renderer;  // both formats, smallest first
        std::vector<std::string> settings;  // true colour when it has any, largest first
    };
    // Texts are width, height and format number, where 22 is the 32-bit format and 23 the 16-bit
    // one. The 60 and 75 Hz modes of 1920x1080 become one entry, and 320x240 is too small to be
    // listed. Order goes by width first: 1280x480 counts as larger than 1024x768 although it has
    // fewer pixels. At equal size the renderer's list puts 23 before 22. In the second case the
    // sole 32-bit mode is too small, so the settings list falls back to 16-bit modes.
    const Case cases[] = {
        {"both formats",
         WithModes({{1920, 1080, 60, 32}, {1920, 1080, 75, 32}, {1920, 1080, 60, 16}, {1024, 768, 60, 32},
                    {640, 480, 60, 16}, {320, 240, 60, 32}, {1280, 480, 60, 32}}),
         {"640x480/23", "1024x768/22", "1280x480/22", "1920x1080/23", "1920x1080/22"},
         {"1920x1080/22", "1280x480/22", "1024x768/22"}},
        {"no true-colour mode big enough",
         WithModes({{320, 240, 60, 32}, {800, 600, 60, 16}, {1024, 768, 60, 16}}, 16),
         {"800x600/23", "1024x768/23"},
         {"1024x768/23", "800x600/23"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDisplays({c.display});
        // There is room for two adapters, so a result of 1 comes from the single display and not
        // from a full table.
        AdapterEntry renderer[2], settings[2];
        ASSERT_EQ(EnumerateAdapters(m_d3d, RendererRules(), renderer, 2), 1u);
        ASSERT_EQ(EnumerateAdapters(m_d3d, SettingsRules(), settings, 2), 1u);
        ASSERT_EQ(renderer[0].dwNumDevices, 1u);
        ASSERT_EQ(settings[0].dwNumDevices, 2u);
        EXPECT_STREQ(renderer[0].devices[0].strDesc, "HAL");
        EXPECT_EQ(settings[0].devices[1].DeviceType, D3DDEVTYPE_REF);
        EXPECT_EQ(ModeTexts(renderer[0].devices[0]), c.renderer);
        EXPECT_EQ(ModeTexts(settings[0].devices[0]), c.settings);
        // The reference device carries the same mode list as the hardware device before it.
        EXPECT_EQ(ModeTexts(settings[0].devices[1]), c.settings);
    }
}

TEST_F(DisplayEnumerationTest, TheProgramsAcceptanceChoosesTheVertexProcessing) {
    struct Case {
        const char* name;
        bool refuseHardware, refuseSoftware, needsVertexShaders;
        DWORD vertexShader;
        DWORD behavior;  // 0: no mode kept
        std::vector<DWORD> asked;
    };
    const DWORD hw = D3DCREATE_HARDWARE_VERTEXPROCESSING, sw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Hardware processing is tried first and software only after a refusal. Where vertex shaders
    // are needed but the version is 0, hardware is passed over without asking, so the callback
    // sees software alone.
    const Case cases[] = {
        {"hardware accepted", false, false, true, D3DVS_VERSION(1, 1), hw, {hw}},
        {"hardware refused", true, false, true, D3DVS_VERSION(1, 1), sw, {hw, sw}},
        {"no vertex shaders", false, false, true, 0, sw, {sw}},
        {"no vertex shaders needed", false, false, false, 0, hw, {hw}},
        {"both refused", true, true, false, 0, 0, {hw, sw}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pt::SetShaderVersions(c.vertexShader, D3DPS_VERSION(2, 0));
        // One display with one mode keeps the callback to at most one question for each kind of
        // processing.
        UseDisplays({WithModes({{1024, 768, 60, 32}})});
        std::vector<DWORD> asked;
        DisplayRules rules = RendererRules();
        rules.hwVertexProcessingNeedsVertexShaders = c.needsVertexShaders;
        // The lambda holds references to this round's case and list, so the rules must not be used
        // after the round ends.
        rules.acceptDeviceCaps = [&](D3DCAPS9* caps, DWORD behavior, D3DFORMAT format) -> HRESULT {
            EXPECT_NE(caps, nullptr);
            EXPECT_EQ(format, D3DFMT_X8R8G8B8);
            asked.push_back(behavior);
            const bool refused = behavior == hw ? c.refuseHardware : c.refuseSoftware;
            return refused ? E_FAIL : S_OK;
        };
        auto adapter = std::make_unique<AdapterEntry>();
        // With each kind of processing refused the mode is dropped, and an adapter left with no
        // mode makes the probe return false.
        EXPECT_EQ(ProbeAdapter(m_d3d, 0, rules, *adapter), c.behavior != 0);
        EXPECT_EQ(asked, c.asked);
        // With no mode kept there is no entry whose behaviour could be read.
        if (c.behavior != 0) {
            EXPECT_EQ(adapter->devices[0].modes[0].dwBehavior, c.behavior);
        }
    }
}

TEST_F(DisplayEnumerationTest, ALeftOutAdapterKeepsTheOrdinalsOfTheKeptOnes) {
    // Its one mode is below the smallest listed size, so this adapter drops out of the table.
    platform::VirtualDisplay small = WithModes({{320, 240, 60, 32}});
    small.area = {1920, 0, 2240, 240};
    platform::VirtualDisplay second = WithModes({{800, 600, 60, 32}});
    second.area = {2240, 0, 3040, 600};
    UseDisplays({WithModes({{1024, 768, 60, 32}}), small, second});
    AdapterEntry adapters[3];
    UINT ordinals[3] = {};
    ASSERT_EQ(EnumerateAdapters(m_d3d, SettingsRules(), adapters, 3, ordinals), 2u);
    // Table position and adapter number part here: entry 1 of the table is adapter 2 of Direct3D,
    // so callers need the ordinals to open the right one.
    EXPECT_EQ(ordinals[0], 0u);
    EXPECT_EQ(ordinals[1], 2u);
    EXPECT_EQ(adapters[1].devices[0].modes[0].Width, 800u);
    // A full table stops the walk.
    EXPECT_EQ(EnumerateAdapters(m_d3d, SettingsRules(), adapters, 1, ordinals), 1u);
}

TEST_F(DisplayEnumerationTest, MonitorNamesComeFromTheManagementServiceByTheDeviceKey) {
    DISPLAY_DEVICEA other = {};
    std::snprintf(other.DeviceID, sizeof other.DeviceID, "MONITOR\\OTHER01\\{4d36e96e}\\0000");
    // A device key that matches no known monitor gives an empty name.
    EXPECT_EQ(GetMonitorFriendlyName(other), "");
    // Leading separators are skipped before components are counted, so the second component of
    // \\DISPLAY\PLG1000 is PLG1000. A path with fewer than two components gives empty text.
    const std::pair<std::u16string, std::u16string> paths[] = {
        {u"MONITOR\\PLG1000\\{4d36e96e}\\0000", u"PLG1000"},
        {u"\\\\DISPLAY\\PLG1000", u"PLG1000"},
        {u"MONITOR", u""},
        {u"", u""},
    };
    for (const auto& [path, second] : paths) EXPECT_EQ(GetSecondPathComponent(path), second);
}

}  // namespace
