// The contents of the dialog's display lists, from the display tables and the settings.
#include <cstdio>

#include "Settings/SettingsDlg.h"
#include "Settings/SettingsLanguageTable.h"
#include "Utils/Log.h"

namespace {

// Item data from this value on marks a multi-monitor choice (1000 + its master monitor).
constexpr DWORD_PTR kMultiMonitorData = 1000;

// Adds the items with their data and selects the chosen one (none when it has none).
void AddComboItems(HWND list, const ComboContents& contents) {
    // Each item is added before its data because CB_ADDSTRING returns the position that
    // CB_SETITEMDATA needs; a negative result means the add failed, and no data is set. The
    // selection counts in contents.items, so the list must start empty and keep the order of
    // insertion.
    for (const ComboItem& item : contents.items) {
        const LRESULT at = SendMessageA(list, CB_ADDSTRING, 0, LPARAM(item.text.c_str()));
        if (at >= 0) SendMessageA(list, CB_SETITEMDATA, WPARAM(at), LPARAM(item.data));
    }
    if (contents.selected >= 0) SendMessageA(list, CB_SETCURSEL, WPARAM(contents.selected), 0);
}

}  // namespace

// Works out what FillMonitorCombo shows without touching a control. Item data is the index in the
// monitor table, not the position in the list, because adapters without a device or mode are
// skipped: with monitors 0 to 2 and no modes on 1, the data are 0 and 2, and CurMonitor 2 selects
// position 1.
MonitorListState CSettingsDlg::MonitorListContents() {
    MonitorListState state;
    state.showBlackScreens = m_Settings.Get("ShowBlackScreens").AsInt() != 0;
    state.listEnabled = state.showBlackScreensEnabled = m_dwNumMonitors > 1;
    const int current = m_Settings.Get("CurMonitor").AsInt();
    ComboContents& list = state.list;
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        const AdapterEntry& adapter = m_Adapters[i];
        if (adapter.dwNumDevices == 0 || adapter.devices[0].dwNumModes == 0) continue;
        if (int(i) == current) list.selected = int(list.items.size());
        list.items.push_back({m_Monitors[i].szMonitorDesc, i});
    }
    // The caps are those of adapter 0; a group above 1 means a card that drives several monitors
    // as one device.
    if (m_dwNumMonitors > 1 && m_d3dCaps.NumberOfAdaptersInGroup > 1) {
        const std::string format = GetSettingsLanguageTable().GetText("Multi-monitor: %s master");
        const bool multiMonitor = m_Settings.Get("EnableMultiMonitorMode").AsInt() != 0;
        // The count is taken before the loop, which appends to the same vector and would otherwise
        // run over its own entries.
        const size_t singles = list.items.size();
        for (size_t k = 0; k < singles; ++k) {
            const DWORD_PTR monitor = list.items[k].data;
            // Replaces the plain entry selected above. With monitors 0 and 1 the data run 0, 1,
            // 1000, 1001, so CurMonitor 1 selects position 3 in multi-monitor mode and position 1
            // without it.
            if (multiMonitor && DWORD_PTR(current) == monitor) {
                list.selected = int(list.items.size());
                state.showBlackScreensEnabled = false;
            }
            list.items.push_back(
                {FormatString(format.c_str(), m_Monitors[monitor].szMonitorDesc), kMultiMonitorData + monitor});
        }
    }
    return state;
}

VideoModeListState CSettingsDlg::VideoModeListContents() {
    VideoModeListState state;
    const int m = m_Settings.Get("CurMonitor").AsInt();
    // Asks for the monitor's own setting first, such as "ModeWidth1" for monitor 1, with the plain
    // "ModeWidth" as the fallback.
    auto setting = [&](const char* name) {
        return m_Settings.GetWithFallback(FormatString("%s%i", name, m), name).AsInt();
    };
    state.useDesktop = setting("UseDesktopRes") != 0;
    D3DDISPLAYMODE wanted = {UINT(setting("ModeWidth")), UINT(setting("ModeHeight")), 0,
                             D3DFORMAT(setting("ModeFormat"))};
    // Cleared first, so that a desktop mode that cannot be read leaves zeros rather than the
    // stored mode.
    if (state.useDesktop) {
        wanted = {};
        if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION)) {
            d3d->GetAdapterDisplayMode(UINT(m), &wanted);
            d3d->Release();
        }
    }
    state.listEnabled = !state.useDesktop;
    // A stored monitor past the table (the enumeration failed, or displays went away) has no modes.
    if (DWORD(m) >= m_dwNumAdapters || m_Adapters[m].dwNumDevices == 0) return state;
    // A stored mode the monitor does not offer: the one the renderer will draw in instead.
    const DWORD selected =
        ChooseFullScreenMode(m_Adapters[m], wanted.Width, wanted.Height, wanted.Format, &state.storedModeListed);
    const DeviceEntry& device = m_Adapters[m].devices[0];
    // The item data is the index in the first device's mode table, which is what StoreVideoMode is
    // given later.
    for (DWORD i = 0; i < device.dwNumModes; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%ld x %ld", long(device.modes[i].Width), long(device.modes[i].Height));
        if (i == selected) state.list.selected = int(state.list.items.size());
        state.list.items.push_back({text, i});
    }
    return state;
}

// An adapter past the table gives 0, which is also the index of the first mode, so the result does
// not tell the two apart. The "::" is needed: without it the name would find this method instead
// of the free function.
DWORD CSettingsDlg::FindModeIndex(DWORD adapter, UINT width, UINT height, UINT, D3DFORMAT format) const {
    if (adapter >= m_dwNumAdapters) return 0;
    return ::FindModeIndex(m_Adapters[adapter], width, height, format);
}

// The list is emptied before AddComboItems, which only appends; a refill would otherwise double
// the entries and shift the selection.
void CSettingsDlg::FillMonitorCombo() {
    const MonitorListState state = MonitorListContents();
    HWND list = GetDlgItem(m_hWnd, kMonitorList);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    CheckDlgButton(m_hWnd, kShowBlackScreensCheck, state.showBlackScreens ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(m_hWnd, kShowBlackScreensCheck), state.showBlackScreensEnabled);
    EnableWindow(list, state.listEnabled);
    AddComboItems(list, state.list);
}

// Filling the list can also change the settings, through StoreVideoMode at the end. While the
// desktop mode is in use that step is skipped, so the stored mode is still there when the box is
// cleared.
void CSettingsDlg::FillVideoModeCombo() {
    const VideoModeListState state = VideoModeListContents();
    HWND list = GetDlgItem(m_hWnd, kVideoModeList);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    CheckDlgButton(m_hWnd, kUseDesktopCheck, state.useDesktop ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(list, state.listEnabled);
    AddComboItems(list, state.list);
    // A stored mode the monitor does not offer: the list shows the mode the renderer draws in
    // instead, and OK keeps that.
    if (!state.useDesktop && !state.storedModeListed && state.list.selected >= 0)
        StoreVideoMode(Setting("CurMonitor"), DWORD(state.list.items[size_t(state.list.selected)].data));
}

// Nothing here empties the list, so it has to come in empty.
void CSettingsDlg::FillAspectRatioCombo(HWND list) {
    AddComboItems(list, AspectRatioListContents(m_Settings.Get("MonitorAspectRatio").AsInt()));
}

// The data is the value of the setting, not the position: 5 (21:9) stands before 4 (Autodetect),
// so a setting of 5 selects position 4. A value not in the table leaves the first entry selected.
ComboContents AspectRatioListContents(int monitorAspectRatio) {
    static const std::pair<const char*, int> kRatios[] = {
        {"5:4 (most LCDs 17-19\")", 0},         {"4:3 (CRT, most LCDs 15, 20-21\")", 1},
        {"16:9 (widescreen LCDs)", 2},          {"16:10 (most widescreen LCDs)", 3},
        {"21:9 (ultra widescreen LCDs)", 5},    {"Autodetect", 4},
    };
    ComboContents list;
    list.selected = 0;
    for (const auto& [text, data] : kRatios) {
        if (data == monitorAspectRatio) list.selected = int(list.items.size());
        list.items.push_back({GetSettingsLanguageTable().GetText(text), DWORD_PTR(data)});
    }
    return list;
}
