// The settings dialog's start-up, its value labels, and how it ends: OK writes the settings and
// tells a running renderer; Cancel and the close box keep the registry as it was.
#include <algorithm>
#include <cstdio>

#include "Settings/SettingsDlg.h"
#include "Settings/SettingsLanguageTable.h"
#include "Utils/Log.h"
#include "platform/CommonControls.h"

namespace {

constexpr const char* kProductName = "Pelagor 3D Screensaver";
constexpr const char* kProductVersion = "1.1";
constexpr const char* kDialogTextBlock = "Screensaver Settings Dialog";
constexpr size_t kLabelBytes = 2048;
constexpr int kDialogIcon = 100;
constexpr DWORD kFullScreenGamma = 0x00020000;  // D3DCAPS2_FULLSCREENGAMMA
const char* const kQualityNames[] = {"Minimal", "Low", "Middle", "High", "Maximal"};

void Check(HWND button, bool checked) { SendMessageA(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0); }

// The range goes first, because the control limits a position to the range it has at that moment.
void SetTrackbar(HWND trackbar, int maximum, int position) {
    SendMessageA(trackbar, TBM_SETRANGE, TRUE, MAKELONG(0, maximum));
    SendMessageA(trackbar, TBM_SETPOS, TRUE, position);
}

// The key translated, then formatted with one argument; a translation cannot overrun the buffer.
template <class T>
std::string FormatLabel(const char* key, T value) {
    char text[kLabelBytes];
    // The translated text is itself the format, so each translation must keep the key's single
    // conversion and its type.
    std::snprintf(text, sizeof text, GetSettingsLanguageTable().GetText(key).c_str(), value);
    return text;
}

}  // namespace

std::string FormatSettingLabel(const char* setting, int value) {
    const std::string name = setting;
    // Slider positions 0 to 100 stand for 0.50 to 1.50: position 50 shows 1.00, position 75 shows
    // 1.25.
    if (name == "GammaControl") return FormatLabel("Gamma control: %.2f", double(float(value) / 100.0f + 0.5f));
    if (name == "SoundsVolumePercentage") return FormatLabel("Sounds volume: %.01i%%", value);
    if (name == "MusicVolumePercentage") return FormatLabel("Music volume: %.01i%%", value);
    if (name == "CameraRockingPercentage" || name == "CameraRockingPercentageWallpaper")
        return FormatLabel("Camera rocking: %.01i%%", value);
    if (name == "GraphicsQuality") {
        // A stored level past either end (the registry is outside input) shows the nearest one.
        const std::string level = GetSettingsLanguageTable().GetText(kQualityNames[std::clamp(value, 0, 4)]);
        return FormatLabel("Graphics quality: %s", level.c_str());
    }
    // An unknown setting name gives an empty text, which UpdateLabel would show as a blank label.
    return std::string();
}

HRESULT CSettingsDlg::ConfirmDevice(D3DCAPS9*, DWORD, D3DFORMAT) { return 0; }

// Reads the dialog's copy of the setting, so a handler must store the new value before calling
// this.
void CSettingsDlg::UpdateLabel(HWND label, const char* setting) {
    SetWindowTextA(label, FormatSettingLabel(setting, Setting(setting)).c_str());
}

// Ratios 0 and 1 allow the box and 4 leaves it to the current monitor's desktop shape; other
// values grey it. At 4, 1280x1024 (1.25) allows it, while 1680x1050 (1.6) and 1920x1080 (about
// 1.78) do not. Only the enabled state changes: the check mark and the stored setting stay.
void CSettingsDlg::ApplyWidescreenRule(int aspectRatio) {
    bool available = aspectRatio == 0 || aspectRatio == 1;
    if (aspectRatio == 4) {
        // As a DWORD, a negative monitor number becomes a huge one, so the single comparison below
        // rejects both ends.
        const DWORD m = DWORD(Setting("CurMonitor"));
        if (m < m_dwNumAdapters && m_Adapters[m].d3ddmDesktop.Height != 0) {
            const D3DDISPLAYMODE& desktop = m_Adapters[m].d3ddmDesktop;
            available = float(desktop.Width) / float(desktop.Height) < 1.59f;
        }
    }
    EnableWindow(m_hWidescreenCheck, available);
}

LRESULT CSettingsDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    CLanguageTable& language = GetSettingsLanguageTable();
    // The language is chosen before anything is translated, since the labels and the caption
    // further down take their texts from this same table.
    language.SetLanguage(ReadLanguageSetting());
    language.SetTextBlock(kDialogTextBlock);
    language.TranslateDialog(m_hWnd);

    const std::pair<HWND*, int> controls[] = {
        {&m_hVideoModeList, 1001},         {&m_hMonitorList, 1002},
        {&m_hUseDesktopCheck, 1012},       {&m_hShowBlackScreensCheck, 1013},
        {&m_hShowFpsCheck, 1021},          {&m_hEnableSoundsCheck, 1022},
        {&m_hExitOnMouseMoveCheck, 1023},  {&m_hEnableMusicCheck, 1032},
        {&m_hGammaLabel, 1042},            {&m_hGammaSlider, 1043},
        {&m_hMusicSlider, 1044},           {&m_hMusicLabel, 1045},
        {&m_hSoundsLabel, 1046},           {&m_hSoundsSlider, 1047},
        {&m_hAspectRatioList, 1058},       {&m_hWidescreenCheck, 1059},
        {&m_hShowClockCheck, 1068},        {&m_hPlayMyMusicCheck, 1069},
        {&m_hQualitySlider, 1070},         {&m_hQualityLabel, 1071},
        {&m_hRunAtStartupCheck, 1072},     {&m_hRockingLabel, 1074},
        {&m_hRockingSlider, 1075},         {&m_hStaticCameraRadio, 1076},
        {&m_hDynamicCameraRadio, 1077},    {&m_hWallpaperRockingLabel, 1078},
        {&m_hWallpaperRockingSlider, 1079}, {&m_hWallpaperStaticCameraRadio, 1080},
        {&m_hWallpaperDynamicCameraRadio, 1081}, {&m_hEditPlaylistButton, 4},
    };
    // Everything below works through these handles, so they are fetched before the first control
    // is set.
    for (const auto& [handle, id] : controls) *handle = GetDlgItem(m_hWnd, id);

    // Must come before the first Setting call below, or the controls would not show the stored
    // values.
    LoadSettings();
    EnumerateDisplays();

    Check(m_hShowFpsCheck, Setting("ShowFPS") != 0);
    // Stored the other way round from the box: 0 means that mouse movement exits. "DisableSound"
    // and "DisableMusic" below are reversed likewise.
    Check(m_hExitOnMouseMoveCheck, Setting("DisableOnMouseActivate") == 0);

    const bool gamma = (m_d3dCaps.Caps2 & kFullScreenGamma) != 0;
    EnableWindow(m_hGammaSlider, gamma);
    EnableWindow(m_hGammaLabel, gamma);
    SetTrackbar(m_hGammaSlider, 100, Setting("GammaControl"));
    UpdateLabel(m_hGammaLabel, "GammaControl");

    Check(m_hWidescreenCheck, Setting("WidescreenMode") != 0);
    ApplyWidescreenRule(Setting("MonitorAspectRatio"));
    FillAspectRatioCombo(m_hAspectRatioList);

    const bool sounds = Setting("DisableSound") == 0;
    Check(m_hEnableSoundsCheck, sounds);
    SetTrackbar(m_hSoundsSlider, 100, Setting("SoundsVolumePercentage"));
    UpdateLabel(m_hSoundsLabel, "SoundsVolumePercentage");
    if (!sounds) {
        EnableWindow(m_hSoundsSlider, FALSE);
        EnableWindow(m_hSoundsLabel, FALSE);
    }

    Check(m_hShowClockCheck, Setting("ShowClock") != 0);

    // BM_SETCHECK does not clear the other buttons of a group, so both radios are set. The
    // opposite tests leave exactly one of each pair checked, whatever number is stored.
    Check(m_hStaticCameraRadio, Setting("UseStaticCamera") >= 1);
    Check(m_hDynamicCameraRadio, Setting("UseStaticCamera") < 1);
    Check(m_hWallpaperStaticCameraRadio, Setting("UseStaticCameraWallpaper") >= 1);
    Check(m_hWallpaperDynamicCameraRadio, Setting("UseStaticCameraWallpaper") < 1);
    SetTrackbar(m_hRockingSlider, 100, Setting("CameraRockingPercentage"));
    UpdateLabel(m_hRockingLabel, "CameraRockingPercentage");
    SetTrackbar(m_hWallpaperRockingSlider, 100, Setting("CameraRockingPercentageWallpaper"));
    UpdateLabel(m_hWallpaperRockingLabel, "CameraRockingPercentageWallpaper");
    // Enables each rocking slider and its label only while that mode's static camera is chosen.
    UpdateCameraRockingControls();

    // Taken from the log-on entry itself rather than from the dialog's settings, so it shows what
    // is really in place.
    Check(m_hRunAtStartupCheck, IsRunAtStartupOn());

    const bool music = Setting("DisableMusic") == 0;
    Check(m_hEnableMusicCheck, music);
    Check(m_hPlayMyMusicCheck, Setting("UsePlaylist") != 0);
    SetTrackbar(m_hMusicSlider, 100, Setting("MusicVolumePercentage"));
    UpdateLabel(m_hMusicLabel, "MusicVolumePercentage");
    // The playlist button needs both music and the user's own list switched on; the block below
    // greys it whenever music is off.
    if (Setting("UsePlaylist") == 0) EnableWindow(m_hEditPlaylistButton, FALSE);
    if (!music) {
        for (HWND control : {m_hMusicSlider, m_hMusicLabel, m_hPlayMyMusicCheck, m_hEditPlaylistButton})
            EnableWindow(control, FALSE);
    }

    // Positions 0 to 4 match the five entries of kQualityNames.
    SetTrackbar(m_hQualitySlider, 4, Setting("GraphicsQuality"));
    UpdateLabel(m_hQualityLabel, "GraphicsQuality");

    FillMonitorCombo();
    FillVideoModeCombo();

    // With the untranslated key the caption reads "Pelagor 3D Screensaver 1.1 Configuration".
    const std::string caption = language.GetText("%s %s Configuration");
    SetWindowTextA(m_hWnd, FormatString(caption.c_str(), kProductName, kProductVersion).c_str());

    ShowWindow(SW_SHOWNORMAL);
    m_hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialogIcon));
    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, LPARAM(m_hIcon));
    // A result of 1 lets the dialog manager give the focus to the first control.
    return 1;
}

LRESULT CSettingsDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (m_hIcon) DestroyIcon(m_hIcon);
    m_hIcon = nullptr;
    PostQuitMessage(0);
    handled = FALSE;  // the dialog manager forgets the dialog too
    return 0;
}

LRESULT CSettingsDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    EndDialog(0);
    return 0;
}

// Saving comes before the notice, so a renderer that reloads on it finds the new values.
LRESULT CSettingsDlg::OnOK(WORD, WORD, HWND, BOOL&) {
    SaveSettings();
    NotifyRenderer();
    EndDialog(0);
    return 0;
}

// Drops the dialog's copy of the settings. A changed log-on entry and a playlist confirmed with
// its own OK were written at once, so they stay.
LRESULT CSettingsDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
    EndDialog(0);
    return 0;
}
