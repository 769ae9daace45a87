// The settings tree of the dialog: defaults with the hardware autodetect, the stored values over
// them, and writing it back.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "AppCommon/HardwareDefaults.h"
#include "AppCommon/RegistryUtils.h"
#include "Engine/FrameworkSystem.h"
#include "Settings/SettingsDlg.h"
#include "Settings/SettingsLanguageTable.h"
#include "platform/Shell.h"

namespace {

// The adapter "CurMonitor" names, read raw: the tree is not loaded yet when the defaults are set.
// The stored text is "2: <number>"; a number too large for 32 bits names no adapter.
UINT StoredAdapter(UINT adapterCount) {
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "CurMonitor", text, true)) || text.size() < 2)
        return 0;
    UINT64 number = 0;
    // Starts behind the two-character prefix. For "2: 1" the scan skips the blank, reads 1 and
    // gives adapter 1 when at least two adapters exist, but 0 when there is only one.
    size_t i = 2;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + UINT64(text[i] - '0');
        // Testing after each digit keeps the number within 32 bits before the next multiplication
        // by ten, so the 64-bit value can't wrap however long the text is.
        if (number > 0xFFFFFFFFull) return 0;
    }
    // Text without digits leaves the number at 0 and so also ends at the first adapter.
    return number < adapterCount ? UINT(number) : 0;
}

// Assigns in list order, so a name that was set before ends with the later value.
void AssignInts(Node& settings, std::initializer_list<std::pair<const char*, int>> values) {
    for (const auto& [name, value] : values) settings.Get(name) = Node::Value(value);
}

}  // namespace

CSettingsDlg::CSettingsDlg() : m_dwNumAdapters(0), m_dwNumMonitors(0) {
    // LoadSettings fills the caps and the identifier only when Direct3D can be created; otherwise
    // the defaults are chosen from these zeros instead of indeterminate memory.
    std::memset(&m_d3dCaps, 0, sizeof m_d3dCaps);
    std::memset(&m_AdapterIdentifier, 0, sizeof m_AdapterIdentifier);
    std::memset(m_Adapters, 0, sizeof m_Adapters);
    std::memset(m_Monitors, 0, sizeof m_Monitors);
}

HRESULT CSettingsDlg::LoadSettings() {
    if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION)) {
        d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_d3dCaps);
        d3d->GetAdapterIdentifier(0, 0, &m_AdapterIdentifier);
        d3d->Release();
    }
    // Must follow the queries above, whose results it reads, and precede the registry load, or the
    // defaults would overwrite the stored values.
    SetDefaultSettings();
    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, kSettingsKey);
    // The sliders' range, as the renderer reads them: a hand-edited value beyond it takes the
    // nearer end, and OK stores that.
    for (const char* name : {"CameraRockingPercentage", "CameraRockingPercentageWallpaper"})
        if (m_Settings.HasValue(name, Node::Value::TypeInt))
            m_Settings.Get(name) = Node::Value(std::clamp(m_Settings.Get(name).AsInt(), 0, 100));
    return 0;
}

void CSettingsDlg::SetDefaultSettings() {
    // The two volumes here are provisional: the last batch in this function turns music from 100
    // to 60 and sounds from 100 to 80.
    AssignInts(m_Settings, {{"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1}, {"ShowFPS", 0}, {"GammaControl", 50},
                            {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
                            {"MusicVolumePercentage", 100}, {"DisableSound", 0}, {"DisableMusic", 0},
                            {"MonitorAspectRatio", 4}, {"WidescreenMode", 0}});
    HardwareFacts facts;
    // This figure belongs to the adapter named by the stored "CurMonitor", while the shader
    // version, vendor and texture width below describe adapter 0.
    facts.videoMemoryBytes = GetAdapterVideoMemory();
    facts.pixelShader = PixelShaderNumber(m_d3dCaps.PixelShaderVersion);
    facts.vendorId = m_AdapterIdentifier.VendorId;
    facts.maxTextureWidth = m_d3dCaps.MaxTextureWidth;
    WriteHardwareDefaults(m_Settings, ChooseHardwareDefaults(facts));
    // The renderer's own music default is 50.
    AssignInts(m_Settings, {{"MusicVolumePercentage", 60}, {"SoundsVolumePercentage", 80},
                            {"CameraRockingPercentage", 100}, {"CameraRockingPercentageWallpaper", 100},
                            {"UseStaticCamera", 0}, {"UseStaticCameraWallpaper", 1}});
}

HRESULT CSettingsDlg::SaveSettings() {
    if (!m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, kSettingsKey)) {
        const CLanguageTable& language = GetSettingsLanguageTable();
        MessageBoxA(m_hWnd,
                    language
                        .GetText("Error writing to the system registry. Please NOTE: You need to have sufficient "
                                 "administrative rights to run this program successfully.")
                        .c_str(),
                    language.GetText("Error!").c_str(), MB_ICONERROR);
    }
    return 0;
}

UINT GetAdapterVideoMemory() {
    if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION)) {
        const HMONITOR monitor = d3d->GetAdapterMonitor(StoredAdapter(d3d->GetAdapterCount()));
        // Starts at 0 so that a query that writes nothing falls through to the DirectDraw figure,
        // as a failure to create Direct3D does.
        DWORD bytes = 0;
        GetVideoMemoryFromWMI(monitor, &bytes);
        d3d->Release();
        if (bytes != 0) return bytes;
    }
    return UINT(GetDirectDrawVideoMemory());
}

std::string ReadLanguageSetting() {
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", text, true))) return "en";
    // The stored text must match exactly, prefix included: "3: de" gives "de", while "3: DE" or a
    // bare "de" gives "en".
    for (const char* language : {"de", "fr", "ru"})
        if (text == std::string("3: ") + language) return language;
    return "en";
}
