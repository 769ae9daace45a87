// One-time initialisation: what the frame needs once the device exists, before the scene loads
// behind the loading screen.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "Screensaver/ScreensaverApp.h"
#include "AppCommon/RegistryUtils.h"
#include "Engine/DXUtil.h"
#include "Engine/DebugInfo.h"
#include "Engine/Material.h"
#include "Engine/MeshStatistics.h"
#include "Engine/RenderToTexture.h"
#include "Engine/StateManager.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Log.h"

namespace {

// About 3.556. A screen of 3840 by 1080 is exactly this wide and does not count as ultra-wide;
// 5120 by 1080, at about 4.74, does.
constexpr float kWidestRatio = 32.0f / 9.0f;
// Slightly under 1.6, so that a 16:10 monitor still passes the "greater than" test in OneTimeInit
// when its ratio is rounded.
constexpr float kSixteenByTen = 1.599999f;
constexpr UINT kTrayIconId = 15;
// Well above plain WM_USER, which the window procedure already uses for switching the sound off
// and on.
constexpr UINT kTrayCallbackMessage = WM_USER + 1000;
constexpr DWORD kTrayIconSize = 508;
const char kDesktopSettingsKey[] = "Control Panel\\Desktop";

struct FrameKey {
    int key;
    const char* name;
    const char* help;
};
// In the order they are offered; whether each is registered is decided in RegisterFrameKeyBindings.
const FrameKey kFrameKeys[] = {
    {VK_F1, "F1", "- Help"},
    {'W', "W", "- Widescreen emulation"},
    {'F', "F", "- Show FPS"},
    {'M', "M", "- Mute"},
    {'P', "P", "- Take a screenshot to My Pictures"},
    {'S', "S", "- Open settings"},
    {VK_F9, "F9", "- Start/stop video recording"},
};

// The text is emptied before the read, so the caller never sees a leftover from an earlier value.
bool ReadMakerText(const char* name, std::string& text) {
    text.clear();
    return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane", name, text, true));
}

// A decimal number at the start of the text (blanks and a sign before it, anything after it), or
// false when the text does not start with one.
bool LeadingInteger(const std::string& text, long* value) {
    // "60 fps" gives 60 and "fps" gives false, because the end pointer has not moved. strtol does
    // not clear errno on success, so it is zeroed first; otherwise an old ERANGE would reject a
    // good number. On false the caller's value is untouched.
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE) return false;
    *value = n;
    return true;
}

}  // namespace

// The order matters. The viewports and the widescreen key are settled before the key bindings are
// registered, filtering and texture size are set before the scene loads, and the splash target
// exists before LoadScene so that loading can be shown. Sounds come after the scene.
HRESULT CScreensaverApp::OneTimeInit() {
    BindDebugTuning();
    GetSoundObjects().m_pLoadingProgressHandler = this;
    SetUpViewports();
    // A monitor of 16:10 or wider has no use for the emulation. RegisterFrameKeyBindings reads
    // this flag further down, so it must be set by then.
    if (GetMonitorAspectRatio() > kSixteenByTen) m_bNoWidescreenKey = 1;
    LoadTextFont();
    m_pStateManager = GetStateManager();
    ApplyGammaSetting();
    // An integer "GraphicsQuality" decides alone: 2 or more means full-size textures, 1 does not,
    // even if "HighQualityTextures" is on. The older-style switch counts only when the first is
    // absent or not an integer, and with neither the textures are reduced.
    if (m_Settings.HasValue("GraphicsQuality", Node::Value::TypeInt))
        m_bFullSizeTextures = m_Settings.Get("GraphicsQuality").AsInt() >= 2;
    else
        m_bFullSizeTextures = m_Settings.HasValue("HighQualityTextures", Node::Value::TypeInt) &&
                              m_Settings.Get("HighQualityTextures").AsInt();
    // Has to come before LoadScene, since it affects the textures the scene will load.
    Map::SetTextureSizeModifier(this);
    if (!m_bWallpaperMode && !m_bWindowed && !m_bShowCursorWhenFullscreen) SetCursor(nullptr);
    ApplyTextureFiltering();
    RegisterFrameKeyBindings();
    if (!m_bWallpaperMode) ApplyCustomFPSLimit();
    SetUpWallpaperWatch();
    CreateSplash();
    LoadScene();
    if (m_bSoundsPending || m_bMusicPending) {
        LogMessage(GetMainLog(), "Sound initialization...\n");
        InitSounds();
        LogMessage(GetMainLog(), "Sound initialization completed\n");
    }
    // Both calls flip a state rather than set it, so they must run once, after the sounds are
    // ready. A second pass would turn the sound back on.
    if (m_bWallpaperMode) {
        if (m_bSoundReady && !IsSoundsInWallpaper()) ToggleSoundMute();
        if (m_bMusicReady && m_pMusicPlayer && !IsMusicInWallpaper()) m_pMusicPlayer->ToggleMute();
    }
    if (!m_bNoFPSKey) m_nShowFPS = m_Settings.HasValue("ShowFPS", Node::Value::TypeInt) && m_Settings.Get("ShowFPS").AsInt();
    // The counters are unsigned. With 8 of 10 steps done the difference wraps, and the cast to int
    // brings it back to -2 for the log.
    if (m_nLoadingDone != m_nLoadingTotal)
        LogMessage(GetMainLog(), "Loading index: %u of %u (diff. %i)\n", m_nLoadingDone, m_nLoadingTotal,
                   int(m_nLoadingDone - m_nLoadingTotal));
    // Past 100 %: the loading frame that reached it went into the splash target.
    DrawLoadingScreen(100000);
    return S_OK;
}

void CScreensaverApp::BindDebugTuning() {
    DebugInfoTuningBindings(GetDebugInfo(), &m_Tuning);
    BindMeshTuning(&m_Tuning);
    m_Tuning.BindChange("Debug.TimerSpeed", [this](float speed) {
        // Outside debug mode a changed timer speed is ignored, so the panel cannot alter the pace
        // of a normal run.
        if (m_bDebugMode) m_pGlobalTimer->SetSpeed(speed);
    });
    m_Tuning.GetValue(-0.00001f, "MultipassDepthBias");
    m_Tuning.BindChange("MultipassDepthBias", [](float bias) { SetMultipassDepthBias(bias); });
}

// Computes the centred area for the emulated view and decides whether it is used.
// m_fEmulatedAspectRatio must already hold the wanted ratio.
void CScreensaverApp::SetUpViewports() {
    // The viewport in force is taken as the full screen, so this must run before anything narrows
    // it.
    m_pd3dDevice->GetViewport(&m_FullViewport);
    m_EmulatedViewport = m_FullViewport;
    const float width = float(m_FullViewport.Width), height = float(m_FullViewport.Height);
    if (width / height > kWidestRatio) {
        m_fEmulatedAspectRatio = kWidestRatio;
        m_bUltraWide = 1;
    }
    // The shape of a pixel: the monitor's ratio against the pixel grid's.
    const float pixel = GetMonitorAspectRatio() * height / width;
    // A monitor setting that contradicts the display could ask for more than the screen: the
    // emulated view never leaves it.
    if (m_fEmulatedAspectRatio > width / height) {
        // The view is wider than the screen: full width, bars above and below. On 1600 by 1200
        // with square pixels and a ratio of 2, h is 1600 / 2 = 800 and Y is (1200 - 800) / 2 =
        // 200.
        const int h = std::min(int(width / m_fEmulatedAspectRatio * pixel), int(m_FullViewport.Height));
        m_EmulatedViewport.Height = DWORD(h);
        m_EmulatedViewport.Y = DWORD(int((height - float(h)) * 0.5f));
    } else {
        // The view is narrower: full height, bars at the sides. On 5120 by 1080 with square pixels
        // and 32:9, the width is about 3840 and X about 640.
        const int w = std::min(int(height * m_fEmulatedAspectRatio / pixel), int(m_FullViewport.Width));
        m_EmulatedViewport.Width = DWORD(w);
        m_EmulatedViewport.X = DWORD(int((width - float(w)) * 0.5f));
    }

    m_bWidescreenEmulation = 0;
    if (!m_bWallpaperMode && m_Settings.HasValue("WidescreenMode", Node::Value::TypeInt) &&
        m_Settings.Get("WidescreenMode").AsInt()) {
        const bool ratioIsInt = m_Settings.HasValue("MonitorAspectRatio", Node::Value::TypeInt);
        const int ratio = ratioIsInt ? m_Settings.Get("MonitorAspectRatio").AsInt() : 0;
        // A ratio setting that is missing, 0 or 1 turns the emulation on without a look at the
        // monitor. A 4 goes by the monitor's own shape below, and other values leave it off.
        if (!ratioIsInt || ratio == 0 || ratio == 1) m_bWidescreenEmulation = 1;
        if (ratio == 4) {
            // A "CurMonitor" past the monitor list means the monitor the frame runs on.
            int monitor = m_Settings.HasValue("CurMonitor", Node::Value::TypeInt) ? m_Settings.Get("CurMonitor").AsInt()
                                                                                   : m_nCurMonitor;
            if (monitor < 0 || DWORD(monitor) >= m_dwNumMonitors) monitor = m_nCurMonitor;
            // The replacement index is checked as well, because m_nCurMonitor is not guaranteed to
            // lie within the list.
            if (DWORD(monitor) < m_dwNumMonitors) {
                const RECT& r = m_Monitors[monitor].rcDesktop;
                // 1280 by 1024 is 1.25 and turns the emulation on; 1920 by 1200 is 1.6 and does
                // not. The height test keeps an empty rectangle from dividing by zero.
                if (r.bottom > r.top && float(r.right - r.left) / float(r.bottom - r.top) < 1.59f)
                    m_bWidescreenEmulation = 1;
            }
        }
    }
    m_fAspectRatio = (m_bWidescreenEmulation || m_bUltraWide) ? m_fEmulatedAspectRatio : GetMonitorAspectRatio();
}

void CScreensaverApp::ApplyGammaSetting() {
    // The slider's range: a hand-edited value beyond it takes the nearer end.
    const int setting = std::clamp(
        m_Settings.HasValue("GammaControl", Node::Value::TypeInt) ? m_Settings.Get("GammaControl").AsInt() : 0, 0, 100);
    // Maps 0, 50 and 100 to 0.5, 1.0 and 1.5. A missing setting counts as 0 and so gives the
    // darkest level, 0.5.
    m_fGamma = float(setting) / 100.0f + 0.5f;
    // 50 means a gamma of exactly 1, which changes nothing, so the display's own ramp is left in
    // place.
    if (setting == 50) return;
    DXUtil::ApplyGammaRamp(m_pd3dDevice, m_fGamma <= 1.0f ? DXUtil::LinearGammaLevel : DXUtil::PowerGammaLevel,
                           m_fGamma);
}

void CScreensaverApp::RegisterFrameKeyBindings() {
    std::string recording;
    // Matched to kFrameKeys by position. A key added to or moved in one list needs the same change
    // in the other, or the wrong keys are switched off.
    const bool offered[] = {
        true,
        !m_bNoWidescreenKey,
        !m_bNoFPSKey,
        !m_bNoMuteKey,
        true,
        !m_bWallpaperMode,
        ReadMakerText("EnableVideoRecording", recording) && recording == "1",
    };
    for (size_t i = 0; i < std::size(kFrameKeys); ++i) {
        if (!offered[i]) continue;
        const FrameKey& k = kFrameKeys[i];
        // The key's code is also passed as the binding's value, which is what OnKeyOrButton hands
        // to the callback and OnKeyCommand switches on.
        AddKeyBinding(k.key, 0, WM_KEYDOWN, k.name, Translate(k.help),
                      [this](int* key) { return OnKeyCommand(*key); }, k.key);
    }
}

void CScreensaverApp::ApplyCustomFPSLimit() {
    std::string text;
    long limit = 0;
    // A missing or non-numeric entry leaves the target rate alone. "75" sets 75, while "0" or a
    // negative number asks for the monitor's refresh rate.
    if (!ReadMakerText("CustomFPSLimit", text) || !LeadingInteger(text, &limit)) return;
    if (limit > 0)
        m_fTargetFrameRate = float(limit);
    else if (m_fRefreshRate > 1.0f)
        m_fTargetFrameRate = m_fRefreshRate;
    // A refresh rate of 0 or 1 is the driver's "default": the frame's own target stays.
}

void CScreensaverApp::SetUpWallpaperWatch() {
    // Cleared before the early return, so that DeleteResources finds null rather than garbage when
    // no wallpaper runs.
    m_hWallpaperWatchEvent = nullptr;
    m_hDesktopKey = nullptr;
    if (!m_bWallpaperMode || !m_bWallpaperReady) return;
    ApplyDesktopBackground();
    ReadAutorunState();

    m_TrayIcon = {};
    m_TrayIcon.cbSize = kTrayIconSize;
    m_TrayIcon.hWnd = m_hWnd;
    m_TrayIcon.uID = kTrayIconId;
    m_TrayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_TrayIcon.uCallbackMessage = kTrayCallbackMessage;
    m_TrayIcon.uVersion = NOTIFYICON_VERSION;
    m_TrayIcon.hIcon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                     LR_DEFAULTCOLOR));
    // string::copy writes no terminator. Stopping one short leaves the last zero from the cleared
    // structure, so a long name is cut but still ends properly.
    m_strWallpaperName.copy(m_TrayIcon.szTip, sizeof m_TrayIcon.szTip - 1);
    Shell_NotifyIconA(NIM_ADD, &m_TrayIcon);
    PublishTrayMenu();
    // Explorer announces a restart with this message; the tray adds its icon again then.
    m_uTaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");

    ReadRegistryString(HKEY_CURRENT_USER, kDesktopSettingsKey, "WallPaper", m_strWallpaperPath, false);
    // An auto-reset event: a successful wait clears it, so one change is seen once.
    m_hWallpaperWatchEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The notification is asynchronous and good for one change only; it has to be requested again
    // after each signal. If the key cannot be opened, the event exists but is never signalled by
    // the registry.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopSettingsKey, 0, KEY_NOTIFY, &m_hDesktopKey) == ERROR_SUCCESS)
        RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperWatchEvent, TRUE);
    else
        m_hDesktopKey = nullptr;
}

void CScreensaverApp::CreateSplash() {
    if (!m_bUseSplash) return;
    // The target is stored only after Init succeeds. On failure it is freed and m_pSplash stays as
    // it was, and initialisation goes on.
    auto* splash = new CRenderToTexture();
    if (FAILED(splash->Init(m_pd3dDevice, false, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height))) {
        delete splash;
        return;
    }
    m_pSplash = splash;
}

// A missing or non-integer setting counts as off, so a wallpaper is silent until sounds are asked
// for.
bool CScreensaverApp::IsSoundsInWallpaper() {
    return m_Settings.HasValue("SoundsInWallpaper", Node::Value::TypeInt) &&
           m_Settings.Get("SoundsInWallpaper").AsInt() > 0;
}

bool CScreensaverApp::IsMusicInWallpaper() {
    return m_Settings.HasValue("MusicInWallpaper", Node::Value::TypeInt) &&
           m_Settings.Get("MusicInWallpaper").AsInt() > 0;
}
