#pragma once
// The settings dialog (template 2003): the settings tree it edits (the renderer's tree, with the
// same defaults and hardware autodetect), the machine's display adapters with their full-screen
// modes and monitors, the contents of its three display lists, and the handlers of its controls.
// It works on its own copy of the settings: only OK writes them back.
#include <memory>
#include <string>
#include <vector>

#include "AppCommon/DisplayEnumeration.h"
#include "AppCommon/Node.h"
#include "platform/Atl.h"
#include "platform/Direct3D9.h"
#include "platform/Win32.h"

// The settings key of both programs, below HKEY_LOCAL_MACHINE.
inline constexpr const char* kSettingsKey = "Software\\Quorvane\\Pelagor 3D Screensaver";

// What a drop-down list shows: its items with their item data, and the selected position
// (CB_ERR when none).
struct ComboItem {
    std::string text;
    DWORD_PTR data;
    bool operator==(const ComboItem&) const = default;
};
struct ComboContents {
    std::vector<ComboItem> items;
    int selected = -1;
};

// List 1002 with check box 1013 ("ShowBlackScreens").
struct MonitorListState {
    ComboContents list;
    bool showBlackScreens = false;
    bool listEnabled = false;
    bool showBlackScreensEnabled = false;
};

// List 1001 with check box 1012 ("UseDesktopRes").
struct VideoModeListState {
    ComboContents list;
    bool useDesktop = false;
    bool listEnabled = false;
    bool storedModeListed = false;  // false: the list shows the renderer's stand-in for the stored one
};

// The dialog's control ids of the display lists and their check boxes.
inline constexpr int kVideoModeList = 1001;
inline constexpr int kMonitorList = 1002;
inline constexpr int kUseDesktopCheck = 1012;
inline constexpr int kShowBlackScreensCheck = 1013;
inline constexpr int kAspectRatioList = 1058;

class CSettingsDlg : public CDialogImpl<CSettingsDlg, CWindow> {
public:
    enum { IDD = 2003 };
    static constexpr DWORD kMaxMonitors = 9;

    CSettingsDlg();
    ~CSettingsDlg() override = default;
    CSettingsDlg(const CSettingsDlg&) = delete;
    CSettingsDlg& operator=(const CSettingsDlg&) = delete;

    // Asked for each confirmed display format: every device, behaviour and format will do.
    virtual HRESULT ConfirmDevice(D3DCAPS9* caps, DWORD behavior, D3DFORMAT format);

    BEGIN_MSG_MAP(CSettingsDlg)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_HANDLER(IDCANCEL, BN_CLICKED, OnCancel)
        COMMAND_HANDLER(IDOK, BN_CLICKED, OnOK)
        COMMAND_HANDLER(1012, BN_CLICKED, OnUseDesktopSettings)
        COMMAND_HANDLER(1022, BN_CLICKED, OnEnableSounds)
        COMMAND_HANDLER(1032, BN_CLICKED, OnEnableMusic)
        COMMAND_HANDLER(1059, BN_CLICKED, OnWidescreenMode)
        COMMAND_HANDLER(1021, BN_CLICKED, OnShowFps)
        COMMAND_HANDLER(1023, BN_CLICKED, OnExitOnMouseMove)
        COMMAND_HANDLER(1001, CBN_SELENDOK, OnVideoModeSelected)
        COMMAND_HANDLER(6, BN_CLICKED, OnVisitWebsite)
        COMMAND_HANDLER(1002, CBN_SELENDOK, OnMonitorSelected)
        COMMAND_HANDLER(1013, BN_CLICKED, OnShowBlankScreens)
        COMMAND_HANDLER(1058, CBN_SELENDOK, OnAspectRatioSelected)
        COMMAND_HANDLER(1058, CBN_SELCHANGE, OnAspectRatioChange)
        COMMAND_HANDLER(1069, BN_CLICKED, OnPlayMyMusic)
        COMMAND_HANDLER(4, BN_CLICKED, OnEditPlaylist)
        COMMAND_HANDLER(1072, BN_CLICKED, SetRunAtStartup)
        COMMAND_HANDLER(1068, BN_CLICKED, OnShowClock)
        COMMAND_HANDLER(1076, BN_CLICKED, OnStaticCameraRadio)
        COMMAND_HANDLER(1080, BN_CLICKED, OnStaticCameraRadio)
        COMMAND_HANDLER(1077, BN_CLICKED, OnStaticCameraRadio)
        COMMAND_HANDLER(1081, BN_CLICKED, OnStaticCameraRadio)
        MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnDestroy(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnHScroll(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnOK(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnCancel(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnUseDesktopSettings(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnVideoModeSelected(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnMonitorSelected(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnShowBlankScreens(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnExitOnMouseMove(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnWidescreenMode(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnShowFps(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnShowClock(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnAspectRatioSelected(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnAspectRatioChange(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnStaticCameraRadio(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnEnableSounds(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnEnableMusic(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnPlayMyMusic(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnEditPlaylist(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT OnVisitWebsite(WORD code, WORD id, HWND control, BOOL& handled);
    LRESULT SetRunAtStartup(WORD code, WORD id, HWND control, BOOL& handled);
    // Trackbars 1075 and 1079 with their labels are available only while their static camera is
    // chosen.
    void UpdateCameraRockingControls();

    // Defaults, then the stored values over them; 0.
    HRESULT LoadSettings();
    void SetDefaultSettings();
    // Writes the whole tree back; a failure is shown in a message box. 0 either way.
    HRESULT SaveSettings();

    // Builds the adapter and monitor tables, then sends the settings page view. S_OK when at
    // least one adapter was kept.
    HRESULT EnumerateDisplays();

    MonitorListState MonitorListContents();
    VideoModeListState VideoModeListContents();
    // The position of the first mode of adapter entry `adapter` with that size and format (the
    // refresh rate is not compared); 0 when none, or no such adapter entry.
    DWORD FindModeIndex(DWORD adapter, UINT width, UINT height, UINT refreshRate, D3DFORMAT format) const;

    // Send those contents to the dialog's controls: list 1002 with check box 1013, list 1001 with
    // check box 1012. The aspect-ratio list gets its six items added, the stored ratio selected.
    void FillMonitorCombo();
    void FillVideoModeCombo();
    void FillAspectRatioCombo(HWND list);

    Node m_Settings;
    D3DCAPS9 m_d3dCaps;                        // adapter 0's hardware device
    D3DADAPTER_IDENTIFIER9 m_AdapterIdentifier;  // adapter 0
    AdapterEntry m_Adapters[10];
    DWORD m_dwNumAdapters;
    MonitorEntry m_Monitors[kMaxMonitors];
    DWORD m_dwNumMonitors;

    // The controls, looked up when the dialog opens (1021 and 1068 are not in the template: null).
    HWND m_hVideoModeList = nullptr, m_hMonitorList = nullptr;                        // 1001, 1002
    HWND m_hUseDesktopCheck = nullptr, m_hShowBlackScreensCheck = nullptr;            // 1012, 1013
    HWND m_hShowFpsCheck = nullptr, m_hEnableSoundsCheck = nullptr;                   // 1021, 1022
    HWND m_hExitOnMouseMoveCheck = nullptr, m_hEnableMusicCheck = nullptr;            // 1023, 1032
    HWND m_hGammaLabel = nullptr, m_hGammaSlider = nullptr;                           // 1042, 1043
    HWND m_hMusicSlider = nullptr, m_hMusicLabel = nullptr;                           // 1044, 1045
    HWND m_hSoundsLabel = nullptr, m_hSoundsSlider = nullptr;                         // 1046, 1047
    HWND m_hAspectRatioList = nullptr, m_hWidescreenCheck = nullptr;                  // 1058, 1059
    HWND m_hShowClockCheck = nullptr, m_hPlayMyMusicCheck = nullptr;                  // 1068, 1069
    HWND m_hQualitySlider = nullptr, m_hQualityLabel = nullptr;                       // 1070, 1071
    HWND m_hRunAtStartupCheck = nullptr, m_hRockingLabel = nullptr;                   // 1072, 1074
    HWND m_hRockingSlider = nullptr, m_hStaticCameraRadio = nullptr;                  // 1075, 1076
    HWND m_hDynamicCameraRadio = nullptr, m_hWallpaperRockingLabel = nullptr;         // 1077, 1078
    HWND m_hWallpaperRockingSlider = nullptr, m_hWallpaperStaticCameraRadio = nullptr;  // 1079, 1080
    HWND m_hWallpaperDynamicCameraRadio = nullptr, m_hEditPlaylistButton = nullptr;   // 1081, 4
    HICON m_hIcon = nullptr;

private:
    int Setting(const char* name) { return m_Settings.Get(name).AsInt(); }
    void SetSetting(const char* name, int value) { m_Settings.Get(name) = Node::Value(value); }
    // Mode `position` of the monitor's list becomes its chosen mode and its stored one.
    void StoreVideoMode(int monitor, DWORD position);
    // Check box 1059 is available for the aspect-ratio choice (item data of list 1058).
    void ApplyWidescreenRule(int aspectRatio);
    // The label of a trackbar's setting, in the current language.
    void UpdateLabel(HWND label, const char* setting);
};

// Settings of the dialog's labels, and the text each shows for a value (the key translated, then
// formatted into a buffer of 2048 bytes). A quality outside 0 to 4 shows the nearest level.
std::string FormatSettingLabel(const char* setting, int value);

// The command of the log-on Run value: the quoted renderer in the install folder with "/w"; empty
// when no install folder is known.
std::string GetAutorunCommand();
// The current user's Run value "QuorvaneAnimatedWallpaper"; empty when missing.
std::string ReadAutorunValue();
// "Run at Windows startup" is on exactly when an install folder is known, the Run value holds
// its command and the desktop's autostart entry of the value is in place: with none known,
// nothing is set to start whatever the value holds.
bool IsRunAtStartupOn();

// List 1058: the six aspect ratios, the one of "MonitorAspectRatio" selected (else the first).
ComboContents AspectRatioListContents(int monitorAspectRatio);

// Bytes of video memory of the adapter the stored "CurMonitor" names; 0 when unknown.
UINT GetAdapterVideoMemory();
// "de", "fr" or "ru" as stored in "Language", else "en".
std::string ReadLanguageSetting();

// The first of D32, D24X8, D24S8, D24X4S4, D16 the device takes as a depth-stencil surface.
bool PickDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT* depthStencilFormat);

// Tells a running renderer to read its settings again.
void NotifyRenderer();
void FindRendererWindow(HWND* desktop, HWND* desktopView, HWND* listView, HWND* renderer);

// Counts the opening of the dialog in the usage statistics, with the dialog's monitors.
void SendSettingsPageView(const CSettingsDlg& dialog);
class GoogleAnalytics4;
// The settings program's usage client; empty until a page view was sent.
std::shared_ptr<GoogleAnalytics4>& GetSettingsAnalyticsClient();
