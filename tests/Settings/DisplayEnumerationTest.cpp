// The display tables of the settings dialog and the contents of its three display lists.
#include "SettingsTestSupport.h"
#include "common/DisplayModeTexts.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;
using Mode = platform::VirtualDisplay::Mode;

std::vector<std::string> Texts(const ComboContents& list) {
    std::vector<std::string> texts;
    for (const ComboItem& item : list.items) texts.push_back(item.text);
    return texts;
}

// An invalid selection becomes a readable text, so a wrong index shows up as a failed comparison
// instead of an access outside the list.
std::string SelectedText(const ComboContents& list) {
    return list.selected >= 0 && size_t(list.selected) < list.items.size() ? list.items[size_t(list.selected)].text
                                                                           : "(none)";
}

TEST_F(SettingsTest, ModesFoldTheirRefreshRatesAndSortWidestAndTallestFirst) {
    // Seven modes shrink to four: the three 1920x1080 entries become one, since refresh rates fold
    // and the 16-bit entry is not used beside 32-bit ones, and 320x240 is left out as too small.
    pt::SetDisplays({DisplayWithModes({{1920, 1080, 60, 32}, {2560, 1440, 60, 32}, {1920, 1080, 75, 32},
                                       {1920, 1200, 60, 32}, {640, 480, 60, 32}, {320, 240, 60, 32},
                                       {1920, 1080, 60, 16}})});
    auto dialog = NewDialog();
    // The displays must be set before this call, which fills the adapter and monitor tables that
    // the checks below read.
    ASSERT_EQ(dialog->EnumerateDisplays(), S_OK);
    ASSERT_EQ(dialog->m_dwNumAdapters, 1u);
    const AdapterEntry& adapter = dialog->m_Adapters[0];
    // Hardware first, then the reference device, each with the same confirmed modes.
    ASSERT_EQ(adapter.dwNumDevices, 2u);
    EXPECT_EQ(adapter.devices[0].DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(adapter.devices[1].DeviceType, D3DDEVTYPE_REF);
    EXPECT_STREQ(adapter.devices[1].strDesc, "REF");
    for (DWORD d = 0; d < 2; ++d)
        EXPECT_EQ(ModeTexts(adapter.devices[d]),
                  (std::vector<std::string>{"2560x1440/22", "1920x1200/22", "1920x1080/22", "640x480/22"}));
    const ModeEntry& mode = adapter.devices[0].modes[0];
    EXPECT_EQ(mode.DepthStencilFormat, D3DFMT_D24X8);  // D32 does not match a back buffer
    EXPECT_EQ(mode.dwBehavior, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_TRUE(adapter.devices[0].bWindowed);
}

TEST_F(SettingsTest, SixteenBitModesCountOnlyWhereNoThirtyTwoBitModeFits) {
    struct Case {
        const char* name;
        platform::VirtualDisplay display;
        // Each text is width x height / format number, where 22 is D3DFMT_X8R8G8B8 and 23 is
        // D3DFMT_R5G6B5.
        std::vector<std::string> modes;
    };
    // In the first case usable 32-bit modes exist, so the 16-bit 1024x768 is ignored even on a
    // 16-bit desktop. In the second the only 32-bit mode is 320x240, which is too small, so the
    // 16-bit modes are taken instead.
    const Case cases[] = {
        // A 16-bit desktop still lists the adapter's X8R8G8B8 modes.
        {"16-bit desktop", DisplayWithModes({{1024, 768, 60, 16}, {1024, 768, 60, 32}, {800, 600, 60, 32}}, 1024,
                                            768, 16),
         {"1024x768/22", "800x600/22"}},
        {"only small 32-bit modes",
         DisplayWithModes({{320, 240, 60, 32}, {1024, 768, 60, 16}, {800, 600, 60, 16}}, 1024, 768, 16),
         {"1024x768/23", "800x600/23"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pt::SetDisplays({c.display});
        auto dialog = NewDialog();
        ASSERT_EQ(dialog->EnumerateDisplays(), S_OK);
        EXPECT_EQ(ModeTexts(dialog->m_Adapters[0].devices[0]), c.modes);
    }
}

TEST_F(SettingsTest, DepthStencilFormatsAreTriedInOrder) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    const std::pair<std::vector<D3DFORMAT>, D3DFORMAT> cases[] = {
        // D32 is tried first, but it never matches the back buffer's format.
        {{}, D3DFMT_D24X8},
        {{D3DFMT_D24X8}, D3DFMT_D24S8},
        {{D3DFMT_D24X8, D3DFMT_D24S8}, D3DFMT_D24X4S4},
        {{D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16}, D3DFMT_UNKNOWN},
    };
    // Each case refuses the format that the one before it picked, so the expected results spell
    // out the order of the attempts. The last case leaves no usable format.
    for (const auto& [refused, expected] : cases) {
        // The reset has to come before the refusals, so that a case runs with its own list.
        pt::ResetDirect3D();
        for (D3DFORMAT f : refused) pt::RefuseFormat(f);
        // Starting from D3DFMT_UNKNOWN lets the last case check that a failed search leaves no
        // format behind.
        D3DFORMAT picked = D3DFMT_UNKNOWN;
        EXPECT_EQ(PickDepthStencilFormat(d3d, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &picked), expected != D3DFMT_UNKNOWN);
        EXPECT_EQ(picked, expected);
    }
    // Direct3DCreate9 handed over a reference that must be given back. The loop uses only EXPECT
    // checks, so a failed case still reaches this line.
    d3d->Release();
}

TEST_F(SettingsTest, AnAdapterWithoutModesIsLeftOutAndAtMostNineAreKept) {
    // The first display has a desktop but no modes. It is 1280 wide, so the second one's desktop
    // begins at x = 1280, and that edge identifies the survivor below.
    pt::SetDisplays(SideBySide({DisplayWithModes({}, 1280, 1024), DisplayWithModes({{1600, 900, 60, 32}}, 1600, 900)}));
    auto dialog = NewDialog();
    // The value is valid for two displays but not for the single monitor that remains, so the
    // enumeration has to correct it to 0.
    dialog->m_Settings.Get("CurMonitor") = Node::Value(1);
    ASSERT_EQ(dialog->EnumerateDisplays(), S_OK);
    ASSERT_EQ(dialog->m_dwNumMonitors, 1u);
    EXPECT_EQ(dialog->m_Monitors[0].rcDesktop.left, 1280);
    // The tables are packed: the second display moves to index 0 in both the adapters and the
    // monitors, leaving no gap for the skipped one.
    EXPECT_EQ(dialog->m_Adapters[0].devices[0].modes[0].Width, 1600u);
    EXPECT_EQ(dialog->m_Monitors[0].nAdapterOrdinal, -1);
    // The stored monitor no longer exists.
    EXPECT_EQ(dialog->m_Settings.Get("CurMonitor").AsInt(), 0);
    const MonitorListState monitors = dialog->MonitorListContents();
    ASSERT_EQ(monitors.list.items.size(), 1u);
    EXPECT_EQ(monitors.list.items[0].data, 0u);
    EXPECT_EQ(monitors.list.selected, 0);

    // Ten displays are offered, one more than the tables keep.
    ASSERT_TRUE(pt::SetDisplays("800x600;800x600;800x600;800x600;800x600;800x600;800x600;800x600;800x600;800x600"));
    auto many = NewDialog();
    ASSERT_EQ(many->EnumerateDisplays(), S_OK);
    EXPECT_EQ(many->m_dwNumAdapters, 9u);
    EXPECT_EQ(many->m_dwNumMonitors, 9u);
}

TEST_F(SettingsTest, MonitorsAreNamedByTheManagementServiceElseByTheirDevice) {
    // Only the first display carries a name behind the '='. The second has none, so its device's
    // description is expected.
    ASSERT_TRUE(pt::SetDisplays("1920x1080=Pelagor View 24;1280x1024"));
    auto dialog = NewDialog();
    ASSERT_EQ(dialog->EnumerateDisplays(), S_OK);
    ASSERT_EQ(dialog->m_dwNumMonitors, 2u);
    EXPECT_STREQ(dialog->m_Monitors[0].szMonitorDesc, "Pelagor View 24");
    EXPECT_STREQ(dialog->m_Monitors[1].szMonitorDesc, "Generic PnP Monitor");
    EXPECT_STREQ(dialog->m_Monitors[0].szAdapterDesc, "Pelagor Reference Adapter");

    // A name is read up to its first zero and never past 64 characters.
    std::vector<platform::VirtualDisplay> longName(1);
    longName[0].monitorName = std::string(100, 'N');
    pt::SetDisplays(longName);
    auto cut = NewDialog();
    ASSERT_EQ(cut->EnumerateDisplays(), S_OK);
    // The string is built up to the terminating zero, so this also checks that a zero follows
    // directly after the 64th character of the cut name.
    EXPECT_EQ(std::string(cut->m_Monitors[0].szMonitorDesc), std::string(64, 'N'));
}

TEST_F(SettingsTest, TheMonitorListOffersMultiMonitorChoicesOnlyOnAnAdapterGroup) {
    ASSERT_TRUE(pt::SetDisplays("1920x1080=Left;1920x1080=Right"));
    struct Case {
        bool group;
        int multiMonitor;
        std::vector<std::string> texts;
        int selected;
        bool blackScreensEnabled;
    };
    // A multi-monitor entry sits behind the plain ones, so stored monitor 1 is selected at 2 + 1 =
    // 3. Without an adapter group the stored multi-monitor value has no effect and the selection
    // stays at 1. The black screens option is available only while no multi-monitor entry is in
    // use.
    const Case cases[] = {
        {false, 1, {"Left", "Right"}, 1, true},
        {true, 1, {"Left", "Right", "Multi-monitor: Left master", "Multi-monitor: Right master"}, 3, false},
        {true, 0, {"Left", "Right", "Multi-monitor: Left master", "Multi-monitor: Right master"}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " multi-monitor " << c.multiMonitor);
        pt::SetAdapterGroup(c.group);
        auto dialog = NewDialog();
        dialog->m_Settings.Get("CurMonitor") = Node::Value(1);
        dialog->m_Settings.Get("EnableMultiMonitorMode") = Node::Value(c.multiMonitor);
        dialog->m_Settings.Get("ShowBlackScreens") = Node::Value(1);
        ASSERT_EQ(dialog->EnumerateDisplays(), S_OK);
        const MonitorListState state = dialog->MonitorListContents();
        EXPECT_EQ(Texts(state.list), c.texts);
        EXPECT_EQ(state.list.selected, c.selected);
        EXPECT_TRUE(state.listEnabled);
        // The stored tick is reported even where the box is disabled, so the setting stays visible
        // in multi-monitor mode.
        EXPECT_TRUE(state.showBlackScreens);
        EXPECT_EQ(state.showBlackScreensEnabled, c.blackScreensEnabled);
        if (c.group) {
            // Multi-monitor entries carry 1000 plus the master's monitor index as data, which
            // tells them apart from plain monitor entries.
            EXPECT_EQ(state.list.items[2].data, 1000u);
            EXPECT_EQ(state.list.items[3].data, 1001u);
        }
    }
    // One monitor: the list and the box stay disabled.
    pt::SetAdapterGroup(false);
    // The group was still on from the last case, so it is switched off before the displays are
    // replaced by a single one.
    ASSERT_TRUE(pt::SetDisplays("1920x1080"));
    auto single = NewDialog();
    ASSERT_EQ(single->EnumerateDisplays(), S_OK);
    const MonitorListState state = single->MonitorListContents();
    EXPECT_FALSE(state.listEnabled);
    EXPECT_FALSE(state.showBlackScreensEnabled);
}

TEST_F(SettingsTest, TheVideoModeListShowsTheStoredModeOfTheChosenMonitor) {
    // The two displays offer different modes, so the expected list can only come from monitor 1.
    // Its desktop mode, 1366x768, is neither the first nor the largest, which separates falling
    // back to the desktop from falling back to the top of the list.
    pt::SetDisplays(SideBySide(
        {DisplayWithModes({{1920, 1080, 60, 32}, {1024, 768, 60, 32}}),
         DisplayWithModes({{1600, 900, 60, 32}, {1280, 720, 60, 32}, {1366, 768, 60, 32}, {1024, 768, 60, 32},
                           {1024, 768, 60, 16}},
                          1366, 768)}));
    struct Case {
        const char* name;
        // These settings are written over the common ones in the loop. A name ending in 1 belongs
        // to monitor 1 and wins over the plain name: with ModeWidth1 1280 and ModeWidth 1024 the
        // list selects 1280 x 720.
        std::vector<std::pair<const char*, int>> values;
        const char* selected;
        bool enabled;
    };
    const Case cases[] = {
        // No value of monitor 1's own: the plain names count.
        {"fallback", {{"ModeWidth", 1024}, {"ModeHeight", 768}, {"ModeFormat", 22}}, "1024 x 768", true},
        {"own values",
         {{"ModeWidth", 1024}, {"ModeHeight", 768}, {"ModeWidth1", 1280}, {"ModeHeight1", 720}, {"ModeFormat", 22}},
         "1280 x 720", true},
        {"desktop", {{"UseDesktopRes1", 1}, {"ModeWidth", 1024}, {"ModeHeight", 768}}, "1366 x 768", false},
        // Not offered: the desktop's mode, which the renderer draws in instead, not the largest.
        {"unknown mode", {{"ModeWidth", 333}, {"ModeHeight", 333}}, "1366 x 768", true},
        {"unknown format", {{"ModeWidth", 1280}, {"ModeHeight", 720}, {"ModeFormat", 23}}, "1366 x 768", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = NewDialog();
        ASSERT_EQ(dialog->EnumerateDisplays(), S_OK);
        dialog->m_Settings.Get("CurMonitor") = Node::Value(1);
        // The plain name is switched off for all cases, so only the "desktop" case, through
        // UseDesktopRes1, turns the desktop resolution on.
        dialog->m_Settings.Get("UseDesktopRes") = Node::Value(0);
        for (const auto& [name, value] : c.values) dialog->m_Settings.Get(name) = Node::Value(value);
        const VideoModeListState state = dialog->VideoModeListContents();
        EXPECT_EQ(Texts(state.list),
                  (std::vector<std::string>{"1600 x 900", "1366 x 768", "1280 x 720", "1024 x 768"}));
        EXPECT_EQ(SelectedText(state.list), c.selected);
        EXPECT_EQ(state.listEnabled, c.enabled);
        // The list is locked exactly while the desktop resolution is in use. An unknown stored
        // mode also selects the desktop's entry but leaves the list open for a choice.
        EXPECT_EQ(state.useDesktop, !c.enabled);
        // An item's data is its own position in the list, so the list must not be reordered
        // without renumbering the data.
        for (size_t i = 0; i < state.list.items.size(); ++i) EXPECT_EQ(state.list.items[i].data, i);
    }
}

TEST_F(SettingsTest, AStoredMonitorPastTheTableHasNoModes) {
    ASSERT_TRUE(pt::SetDisplays("1920x1080;1280x1024"));
    auto dialog = NewDialog();
    ASSERT_EQ(dialog->EnumerateDisplays(), S_OK);
    // With two monitors, 2 is the first index past the table. The -1 becomes the largest DWORD in
    // the FindModeIndex call, so a check against the upper bound catches it there as well.
    for (int stored : {2, 7, -1}) {
        dialog->m_Settings.Get("CurMonitor") = Node::Value(stored);
        EXPECT_TRUE(dialog->VideoModeListContents().list.items.empty()) << stored;
        EXPECT_EQ(dialog->FindModeIndex(DWORD(stored), 1280, 1024, 60, D3DFMT_X8R8G8B8), 0u) << stored;
    }
    // A monitor inside the table gives a real position, here the third entry. Index 0 alone does
    // not tell a caller whether the mode was found, as it is also the answer for a missing
    // monitor.
    EXPECT_EQ(dialog->FindModeIndex(1, 1024, 768, 60, D3DFMT_X8R8G8B8), 2u);

    // Without any display the enumeration fails, and the stored monitor is never checked.
    platform::VirtualDisplay detached;
    // A display that is not attached to the desktop does not count, so this single one leaves the
    // enumeration with nothing.
    detached.attachedToDesktop = false;
    pt::SetDisplays({detached});
    auto none = NewDialog();
    none->m_Settings.Get("CurMonitor") = Node::Value(3);
    EXPECT_EQ(none->EnumerateDisplays(), E_FAIL);
    EXPECT_EQ(none->m_Settings.Get("CurMonitor").AsInt(), 3);
    EXPECT_TRUE(none->VideoModeListContents().list.items.empty());
    // After a failed enumeration both lists can still be requested and come back empty.
    EXPECT_TRUE(none->MonitorListContents().list.items.empty());
}

TEST_F(SettingsTest, TheAspectRatioListSelectsTheStoredRatioElseTheFirst) {
    const ComboContents list = AspectRatioListContents(4);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"5:4 (most LCDs 17-19\")", "4:3 (CRT, most LCDs 15, 20-21\")",
                                                     "16:9 (widescreen LCDs)", "16:10 (most widescreen LCDs)",
                                                     "21:9 (ultra widescreen LCDs)", "Autodetect"}));
    std::vector<DWORD_PTR> data;
    for (const ComboItem& item : list.items) data.push_back(item.data);
    // The data is the stored number of a ratio, not its place in the list: 21:9 is stored as 5 but
    // stands before Autodetect, stored as 4.
    EXPECT_EQ(data, (std::vector<DWORD_PTR>{0, 1, 2, 3, 5, 4}));
    // Each pair is a stored value and the position it selects. Looking up the data turns 4 into
    // position 5 and 5 into position 4, while the unknown values 9 and -1 fall back to position 0.
    const std::pair<int, int> cases[] = {{4, 5}, {5, 4}, {9, 0}, {-1, 0}, {0, 0}, {3, 3}};
    for (const auto& [stored, position] : cases) EXPECT_EQ(AspectRatioListContents(stored).selected, position) << stored;
}

}  // namespace
}  // namespace pelagor::test
