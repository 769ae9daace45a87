// The settings dialog's control handlers: each writes its control's value into the dialog's copy of
// the settings at once and keeps the controls that depend on it in step. Only "Run at Windows
// startup" writes the registry itself, and "Visit..." opens the maker's site.
#include "AppCommon/RegistryUtils.h"
#include "AppCommon/ProcessUtils.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/ReportingConfig.h"
#include "PlaylistDlg.h"
#include "Settings/SettingsDlg.h"
#include "Settings/SettingsLanguageTable.h"
#include "Utils/Log.h"
#include "platform/CommonControls.h"
#include "platform/Shell.h"

namespace {

constexpr const char* kRunValue = "QuorvaneAnimatedWallpaper";
constexpr const char* kUninstallEntry =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelagor 3D Screensaver_is1";

bool Checked(HWND button) { return SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The item data of the list's selection; false when nothing is selected.
bool SelectedData(HWND list, LRESULT* data) {
    const LRESULT at = SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (at == CB_ERR) return false;
    *data = SendMessageA(list, CB_GETITEMDATA, WPARAM(at), 0);
    return true;
}

// A per-monitor setting: the plain name for monitor 0, the number appended for the others.
std::string MonitorSettingName(const char* name, int monitor) {
    return monitor < 1 ? std::string(name) : FormatString("%s%i", name, monitor);
}

std::string ReadMachineText(const char* key, const char* value) {
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, key, value, text, true);
    return text;
}

}  // namespace

std::string GetAutorunCommand() {
    std::string folder = ReadMachineText(kSettingsKey, "AppPath");
    if (folder.empty()) folder = ReadMachineText(kUninstallEntry, "InstallLocation");
    if (folder.empty()) return std::string();
    // The folder is registry text: quoted this way a quote in it cannot add arguments to what runs
    // at every log-on. It is used as stored, a trailing separator included.
    return QuoteProgramPath(folder + "\\Pelagor 3D Screensaver.exe") + " /w";
}

std::string ReadAutorunValue() {
    std::string text;
    ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kRunValue, text, true);
    return text;
}

bool IsRunAtStartupOn() {
    const std::string command = GetAutorunCommand();
    // What starts at log-on is the desktop's autostart entry of the value: without it (refused,
    // deleted), nothing does, and the box shows off as the wallpaper's tray menu does.
    return !command.empty() && ReadAutorunValue() == command && platform::AutostartEntryInPlace(kRunValue, nullptr);
}

void CSettingsDlg::UpdateCameraRockingControls() {
    const bool rocking = Setting("UseStaticCamera") > 0;
    EnableWindow(m_hRockingSlider, rocking);
    EnableWindow(m_hRockingLabel, rocking);
    const bool wallpaperRocking = Setting("UseStaticCameraWallpaper") > 0;
    EnableWindow(m_hWallpaperRockingSlider, wallpaperRocking);
    EnableWindow(m_hWallpaperRockingLabel, wallpaperRocking);
}

LRESULT CSettingsDlg::OnUseDesktopSettings(WORD, WORD, HWND, BOOL&) {
    const int c = Checked(m_hUseDesktopCheck) ? 1 : 0;
    const int m = Setting("CurMonitor");
    SetSetting(MonitorSettingName("UseDesktopRes", m).c_str(), c);
    SendMessageA(m_hUseDesktopCheck, BM_SETCHECK, c, 0);
    EnableWindow(m_hVideoModeList, c == 0);
    if (DWORD(m) >= m_dwNumAdapters) return 0;
    const AdapterEntry& adapter = m_Adapters[m];
    const D3DDISPLAYMODE& desktop = adapter.d3ddmDesktop;
    const DWORD position = c ? FindModeIndex(DWORD(m), desktop.Width, desktop.Height, desktop.RefreshRate,
                                             desktop.Format)
                             : adapter.devices[0].dwCurrentMode;
    SendMessageA(m_hVideoModeList, CB_SETCURSEL, position, 0);
    return 0;
}

LRESULT CSettingsDlg::OnVideoModeSelected(WORD, WORD, HWND, BOOL&) {
    LRESULT i = 0;
    if (!SelectedData(m_hVideoModeList, &i)) return 0;
    const int m = Setting("CurMonitor");
    if (DWORD(m) >= m_dwNumAdapters || m_Adapters[m].dwNumDevices == 0) return 0;
    if (i < 0 || DWORD(i) >= m_Adapters[m].devices[0].dwNumModes) return 0;
    StoreVideoMode(m, DWORD(i));
    return 0;
}

void CSettingsDlg::StoreVideoMode(int monitor, DWORD position) {
    DeviceEntry& device = m_Adapters[monitor].devices[0];
    device.dwCurrentMode = position;
    const ModeEntry& mode = device.modes[position];
    SetSetting(MonitorSettingName("ModeWidth", monitor).c_str(), int(mode.Width));
    SetSetting(MonitorSettingName("ModeHeight", monitor).c_str(), int(mode.Height));
    SetSetting(MonitorSettingName("ModeFormat", monitor).c_str(), int(mode.Format));
}

LRESULT CSettingsDlg::OnMonitorSelected(WORD, WORD, HWND, BOOL&) {
    LRESULT d = 0;
    if (!SelectedData(m_hMonitorList, &d)) return 0;
    const bool multiMonitor = d >= 1000;
    SetSetting("EnableMultiMonitorMode", multiMonitor ? 1 : 0);
    SetSetting("CurMonitor", int(multiMonitor ? d - 1000 : d));
    FillVideoModeCombo();
    EnableWindow(m_hShowBlackScreensCheck, Setting("EnableMultiMonitorMode") == 0);
    return 0;
}

LRESULT CSettingsDlg::OnShowBlankScreens(WORD, WORD, HWND, BOOL&) {
    SetSetting("ShowBlackScreens", Checked(m_hShowBlackScreensCheck) ? 1 : 0);
    return 0;
}

LRESULT CSettingsDlg::OnExitOnMouseMove(WORD, WORD, HWND, BOOL&) {
    SetSetting("DisableOnMouseActivate", Checked(m_hExitOnMouseMoveCheck) ? 0 : 1);
    return 0;
}

LRESULT CSettingsDlg::OnWidescreenMode(WORD, WORD, HWND, BOOL&) {
    SetSetting("WidescreenMode", Checked(m_hWidescreenCheck) ? 1 : 0);
    return 0;
}

LRESULT CSettingsDlg::OnShowFps(WORD, WORD, HWND, BOOL&) {
    SetSetting("ShowFPS", Checked(m_hShowFpsCheck) ? 1 : 0);
    return 0;
}

LRESULT CSettingsDlg::OnShowClock(WORD, WORD, HWND, BOOL&) {
    SetSetting("ShowClock", Checked(m_hShowClockCheck) ? 1 : 0);
    return 0;
}

LRESULT CSettingsDlg::OnAspectRatioSelected(WORD, WORD, HWND, BOOL&) {
    LRESULT ratio = 0;
    if (SelectedData(m_hAspectRatioList, &ratio)) SetSetting("MonitorAspectRatio", int(ratio));
    return 0;
}

LRESULT CSettingsDlg::OnAspectRatioChange(WORD, WORD, HWND, BOOL&) {
    LRESULT ratio = 0;
    if (SelectedData(m_hAspectRatioList, &ratio)) ApplyWidescreenRule(int(ratio));
    return 0;
}

LRESULT CSettingsDlg::OnStaticCameraRadio(WORD, WORD, HWND, BOOL&) {
    SetSetting("UseStaticCamera", Checked(m_hStaticCameraRadio) ? 1 : 0);
    SetSetting("UseStaticCameraWallpaper", Checked(m_hWallpaperStaticCameraRadio) ? 1 : 0);
    UpdateCameraRockingControls();
    return 0;
}

LRESULT CSettingsDlg::OnEnableSounds(WORD, WORD, HWND, BOOL&) {
    SetSetting("DisableSound", Checked(m_hEnableSoundsCheck) ? 0 : 1);
    const bool sounds = Setting("DisableSound") == 0;
    EnableWindow(m_hSoundsSlider, sounds);
    EnableWindow(m_hSoundsLabel, sounds);
    return 0;
}

LRESULT CSettingsDlg::OnEnableMusic(WORD, WORD, HWND, BOOL&) {
    SetSetting("DisableMusic", Checked(m_hEnableMusicCheck) ? 0 : 1);
    const bool music = Setting("DisableMusic") == 0;
    for (HWND control : {m_hMusicSlider, m_hMusicLabel, m_hPlayMyMusicCheck}) EnableWindow(control, music);
    EnableWindow(m_hEditPlaylistButton, music && Setting("UsePlaylist") != 0);
    return 0;
}

LRESULT CSettingsDlg::OnPlayMyMusic(WORD, WORD, HWND, BOOL&) {
    SetSetting("UsePlaylist", Checked(m_hPlayMyMusicCheck) ? 1 : 0);
    EnableWindow(m_hEditPlaylistButton, Setting("UsePlaylist") != 0);
    return 0;
}

LRESULT CSettingsDlg::OnEditPlaylist(WORD, WORD, HWND, BOOL&) { return RunPlaylistDialog(); }

LRESULT CSettingsDlg::SetRunAtStartup(WORD, WORD, HWND, BOOL&) {
    const std::string command = GetAutorunCommand();
    if (command.empty()) {
        // No install folder is known, so no program to name: nothing is written (an empty value
        // would take away an entry the renderer wrote for itself), and the box stays off.
        SendMessageA(m_hRunAtStartupCheck, BM_SETCHECK, BST_UNCHECKED, 0);
        return 0;
    }
    // An entry that cannot hold the command: the box shows that nothing starts at log-on.
    if (!WriteRunAtLogOn(kRunValue, command, Checked(m_hRunAtStartupCheck)))
        SendMessageA(m_hRunAtStartupCheck, BM_SETCHECK, BST_UNCHECKED, 0);
    return 0;
}

LRESULT CSettingsDlg::OnVisitWebsite(WORD, WORD, HWND, BOOL&) {
    if (const std::shared_ptr<GoogleAnalytics4>& client = GetSettingsAnalyticsClient())
        client->SendEvent("VisitWebsiteClicked");
    const std::string tag = GetSettingsLanguageTable().GetLanguageTag();
    std::string address = kMakerSite;
    if (tag == "de") address = kMakerSiteGerman;
    else if (tag == "fr") address = kMakerSiteFrench;
    else if (tag == "ru") address = kMakerSiteRussian;
    address += "?source=pelagor&url=settings_more";
    ShellExecuteA(m_hWnd, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return 0;
}

LRESULT CSettingsDlg::OnHScroll(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const HWND trackbar = reinterpret_cast<HWND>(lParam);
    const struct {
        HWND slider;
        const char* setting;
        HWND label;
    } sliders[] = {
        {m_hSoundsSlider, "SoundsVolumePercentage", m_hSoundsLabel},
        {m_hMusicSlider, "MusicVolumePercentage", m_hMusicLabel},
        {m_hGammaSlider, "GammaControl", m_hGammaLabel},
        {m_hQualitySlider, "GraphicsQuality", m_hQualityLabel},
        {m_hRockingSlider, "CameraRockingPercentage", m_hRockingLabel},
        {m_hWallpaperRockingSlider, "CameraRockingPercentageWallpaper", m_hWallpaperRockingLabel},
    };
    for (const auto& s : sliders) {
        if (!trackbar || s.slider != trackbar) continue;
        SetSetting(s.setting, int(SendMessageA(trackbar, TBM_GETPOS, 0, 0)));
        UpdateLabel(s.label, s.setting);
        break;
    }
    return 0;
}
