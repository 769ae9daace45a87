#pragma once
// The settings dialog's knowledge: the settings tree it edits (the renderer's tree, with the same
// defaults and hardware autodetect), the machine's display adapters with their full-screen modes
// and monitors, and the contents of its three display lists.
#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/Node.h"
#include "platform/Direct3D9.h"
#include "platform/Win32.h"

// The settings key of both programs, below HKEY_LOCAL_MACHINE.
inline constexpr const char* kSettingsKey = "Software\\Quorvane\\Pelagor 3D Screensaver";

struct ModeEntry {
    UINT Width;
    UINT Height;
    D3DFORMAT Format;
    DWORD dwBehavior;  // D3DCREATE_HARDWARE_VERTEXPROCESSING or D3DCREATE_SOFTWARE_VERTEXPROCESSING
    D3DFORMAT DepthStencilFormat;
};

struct DeviceEntry {
    D3DDEVTYPE DeviceType;
    D3DCAPS9 d3dCaps;
    const char* strDesc;  // "HAL" or "REF"
    BOOL bCanDoWindowed;
    DWORD dwNumModes;
    ModeEntry modes[150];
    DWORD dwCurrentMode;
    BOOL bWindowed;
    D3DMULTISAMPLE_TYPE MultiSampleType;
};

struct AdapterEntry {
    D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
    D3DDISPLAYMODE d3ddmDesktop;
    DWORD dwNumDevices;
    DeviceEntry devices[5];
    DWORD dwCurrentDevice;
};

struct MonitorEntry {
    char szAdapterDesc[128];
    char szMonitorName[128];
    HMONITOR hMonitor;
    RECT rcMonitor;
    int nAdapterIndex;
};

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
};

// The dialog's control ids of the display lists and their check boxes.
inline constexpr int kVideoModeList = 1001;
inline constexpr int kMonitorList = 1002;
inline constexpr int kUseDesktopCheck = 1012;
inline constexpr int kShowBlackScreensCheck = 1013;
inline constexpr int kAspectRatioList = 1058;

class CSettingsDlg {
public:
    static constexpr DWORD kMaxMonitors = 9;

    CSettingsDlg();
    CSettingsDlg(const CSettingsDlg&) = delete;
    CSettingsDlg& operator=(const CSettingsDlg&) = delete;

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
    HWND m_hWnd;  // the dialog, owner of its message boxes; null until it has a window
};

// List 1058: the six aspect ratios, the one of "MonitorAspectRatio" selected (else the first).
ComboContents AspectRatioListContents(int monitorAspectRatio);

// Bytes of video memory of the adapter the stored "CurMonitor" names; 0 when unknown.
UINT GetAdapterVideoMemory();
// "de", "fr" or "ru" as stored in "Language", else "en".
std::string ReadLanguageSetting();

bool PickDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT* depthStencilFormat);
// The monitor's own name as the management service tells it; empty when it cannot.
std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& monitor);
// The second non-empty component of a backslash-separated path; empty when there is none.
std::u16string GetSecondPathComponent(const std::u16string& path);

// Tells a running renderer to read its settings again.
void NotifyRenderer();
void FindRendererWindow(HWND* desktop, HWND* desktopView, HWND* listView, HWND* renderer);

// Counts the opening of the dialog in the usage statistics, with the dialog's monitors.
void SendSettingsPageView(const CSettingsDlg& dialog);
class GoogleAnalytics4;
// The settings program's usage client; empty until a page view was sent.
std::shared_ptr<GoogleAnalytics4>& GetSettingsAnalyticsClient();
