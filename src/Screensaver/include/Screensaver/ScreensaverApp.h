#pragma once
// The screen-saver and animated-wallpaper application on the Direct3D frame: the product's names
// and version, the settings tree, the text font, the loading screen, key bindings, sounds, the
// tray and the single instance. It is abstract: the product derives from it and supplies the
// scene through the slots marked "product" below.
#include <functional>
#include <string>
#include <vector>

#include "D3DApplication/D3DApplication.h"
#include "AppCommon/Node.h"
#include "Engine/Map.h"
#include "Engine/PackedFont.h"
#include "Engine/TextBatch.h"
#include "Engine/TextureSizeModifier.h"
#include "Scene/Scene.h"
#include "Sound/SoundObject.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/Shell.h"

class CStateManager;
class CMusicPlayer;
class CRenderToTexture;

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier {
public:
    // One key binding: a key and message, what runs for it, and its line in the help.
    struct KeyBinding {
        int key;
        int message;
        std::function<bool(int*)> callback;  // true: handled
        std::string keyName;
        std::string helpText;
        int value;  // handed to the callback
    };

    explicit CScreensaverApp(const std::string& commandLine);
    ~CScreensaverApp() override;

    // --- Operations of the frame's table that this class overrides ---
    HRESULT SetGraphicsQuality() override;
    HRESULT OneTimeInit() override;
    HRESULT ResetDevice() override;
    HRESULT UpdateFrame() override = 0;  // product
    HRESULT Render() override;
    // The start of every frame's drawing, before the scene: colour writes on, the target and
    // depth cleared to the clear colour (black bars around an emulated screen), the scene's viewport.
    void ClearFrame();
    int DeleteResources() override;
    void PollInstanceEvents() override;
    void ChooseDisplayModes(UINT adapter) override;
    HRESULT Create(HINSTANCE instance) override;
    int Run() override;
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    std::string Translate(const std::string& text) override;
    std::string GetAppName() override { return m_strAppName; }
    std::string GetProductId() override { return m_strProductId; }
    std::string GetVersionString() override { return m_strVersion; }
    std::string GetLanguage() override;
    std::string GetBuildHash() override;
    // The cameras read the mouse through DirectInput from now on.
    void AcquireInput(HWND hwnd) override;

    // --- The operations this class adds, in the order of their slots (33 to 61) ---
    virtual void OnFirstUpdate() {}                                               // 33
    virtual void DrawLoadingScreen(unsigned step);                                // 34
    virtual int DrawKeyBindings(D3DCOLOR colour, float x, float y, float lineHeight);  // 35
    virtual void DrawTitleText() {}                                               // 36
    virtual int GetOnScreenMessage();                                             // 37
    virtual void ShowHelpLines();                                                 // 38
    virtual std::string FindInstallPath(const std::string& fileName);             // 39
    virtual std::string CheckExternalScenePack();                                 // 40
    virtual bool OnKeyOrButton(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // 41
    virtual bool OnMouseMove(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);    // 42
    virtual bool OnUserMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // 43
    virtual bool OnCameraKey(HWND hwnd, UINT msg, WPARAM key, LPARAM lParam);       // 44
    virtual bool ControlTuningEditor(HWND hwnd, UINT msg, WPARAM key, LPARAM lParam);  // 45
    virtual HRESULT LoadScene() = 0;                                              // 46 product
    virtual void InitSounds();                                                    // 48
    virtual int ReadSettings();                                                   // 51
    virtual void SetDefaultSettings();                                            // 53
    virtual void SetSoundsVolume(int percent, bool only3D);                       // 54
    virtual void FreeSoundLibraries();                                            // 55
    virtual void ReleaseScene() = 0;                                              // 56 product
    virtual void UpdateSounds();                                                  // 57
    virtual void RenderScene() = 0;                                               // 58 product
    virtual void ApplyTextureFiltering();                                         // 59
    virtual bool OnKeyCommand(int key);                                           // 60
    virtual void AddKeyBinding(int key, int ignored, int message, const std::string& keyName,
                               const std::string& helpText, std::function<bool(int*)> callback,
                               int value);                                        // 61

    // --- Interfaces for other subsystems ---
    void OnChanged(const std::string&, float) override {}
    // Both loading interfaces redraw the loading screen and pump messages; WM_CLOSE ends the
    // process with code 3.
    void OnProgress(int, unsigned) override { OnLoadingProgressStep(); }
    void OnLoadingProgress(int, int) override { OnLoadingProgressStep(); }
    // For long loading steps, between their parts: a close already asked for (WM_CLOSE, or the
    // tray's Exit while the wallpaper loads) ends the process with code 3 at once; nothing else
    // is taken from the queue, so no message is handled in the middle of a step.
    void EndIfClosedWhileLoading();
    // Half-size textures unless m_bFullSizeTextures: the engine's one halving rule.
    void ModifySize(const std::string& textureName, UINT& width, UINT& height) override;

    // The text size for the back buffer's width (larger on small screens).
    float GetTextScaleBySize() const;

    // --- Sounds (no slot; ScreensaverSounds.cpp) ---
    // A sound of the main storage (".wav"/".WAV" as wave data, else compressed) at the
    // "SoundsVolumePercentage" volume, kept in m_Sounds. Silent, but still returned, while sound
    // is not ready.
    SoundObject* CreateSound(int id, const char* name, bool with3D, bool withFrequency);

    // --- Display, device and font (no slot) ---
    void ResetDeviceToWindow();
    void LoadTextFont();
    // Writes the autorun entry from the autorun flags.
    void WriteAutorun();

    // --- Start-up and exit (no slot) ---
    // Exit codes of a start that Create refused for a reason of its own (listed in README.md):
    // another renderer of the mode holds the single instance and does not quit; the runtime
    // folder cannot hold the named objects (a full disk, no rights).
    static constexpr UINT kExitInstanceHeld = 4, kExitNoNamedObjects = 5, kExitWallpaperWouldCover = 6;
    // The exit code for a failed Create: one of the above, else 0.
    UINT StartExitCode() const { return m_uStartExitCode; }
    // The parent of this process is a program named "explorer.exe".
    static bool IsStartedByExplorer();
    // The crash reporter's after-dump hook: ends the process with code 1, after starting this
    // program again with "/SHOWEXCEPTION" unless a report was sent today. From the crash filter
    // it always starts the copy (with what PrepareCrashRelaunch made ready), which then checks.
    [[noreturn]] static void OnCrash();
    static void PrepareCrashRelaunch();
    static bool ReportSentToday();
    // The report-sent hook: stores today's date; the result of closing the key.
    static LONG RecordReportSent();
    // Whether the wallpaper can stay below the user's windows on this desktop; where it cannot,
    // says so on the terminal and in the log (Create then ends the process with code 6).
    bool WallpaperCanStayBelow();
    // The pointer's place when the first frame is drawn is the mouse origin: no move comes for a
    // window that appears under a resting pointer.
    void TakeMouseOrigin();

    // Names of the product (the product's constructor replaces them).
    std::string m_strAppName = "Simple";
    std::string m_strFullName = m_strAppName + " 3D Screensaver";
    std::string m_strWallpaperName;
    std::string m_strProductId = "simple";
    std::string m_strVersion;
    std::string m_strBuildHash;

    // Single instance
    HANDLE m_hInstanceMutex = nullptr;
    HANDLE m_hQuitEvent = nullptr;
    HANDLE m_hPauseEvent = nullptr;
    int m_nPausedByScreensaver = 0;

    // Text output
    PackedFont m_TextFont;
    TextBatch m_TextBatch;
    float m_TextColor[4] = {};
    float m_fTextScale = 1.0f;

    // Scene and devices
    Scene* m_pMainScene = nullptr;
    CStateManager* m_pStateManager = nullptr;
    BYTE m_bUseSplash = 1;

    // Sounds
    CMusicPlayer* m_pMusicPlayer = nullptr;
    std::vector<SoundObject*> m_Sounds;
    BYTE m_bSoundsPending = 1, m_bSoundReady = 0, m_bMusicPending = 1, m_bMusicReady = 0;
    BYTE m_bSoundsMutedInWallpaper = 0, m_bMusicMutedInWallpaper = 0, m_bHasSounds = 1, m_bHasMusic = 1;

    // Settings
    Node m_Settings;

    // Gamma and frame-rate display
    float m_fGamma = 1.0f;
    int m_nShowFPS = 0;
    BYTE m_bShowFPSChanged = 0;
    BYTE m_bWidescreenChanged = 0;

    // Timing
    CLocalTimer m_Timer;

    // Key availability: a disabled key is neither registered nor obeyed.
    BYTE m_bNoWidescreenKey = 0;
    BYTE m_bNoFPSKey = 0;
    BYTE m_bNoMuteKey = 0;

    // Loading progress
    unsigned m_nLoadingDone = 0;
    unsigned m_nLoadingTotal = 0;

    // Aspect ratio and widescreen emulation
    float m_fAspectRatio = 4.0f / 3.0f;
    BYTE m_bWidescreenEmulation = 0;
    float m_fEmulatedAspectRatio = 1.6f;
    BYTE m_bUltraWide = 0;
    D3DVIEWPORT9 m_FullViewport = {};
    D3DVIEWPORT9 m_EmulatedViewport = {};
    D3DCOLOR m_dwClearColor = 0xFF000000;

    // Text placement: the text scale for back buffers up to 640, 800, 1024 and 1280 wide.
    int m_nHelpOffsetY = 0;
    float m_TextScaleBySize[4] = {1.5f, 1.35f, 1.2f, 1.1f};

    // Frame state
    BYTE m_bFirstFrameDrawn = 0;
    int m_bFullSizeTextures = 1;
    BYTE m_bTuningPanelAllowed = 1;
    int m_bDebugMode = 0;
    int m_nDebugIndicator = 0;

    // Exit and messages
    BYTE m_bOpenSettingsOnExit = 0;
    UINT m_uReloadMessage = 0;
    UINT m_uTaskbarCreatedMessage = 0;

    // Tuning
    TuningControl m_Tuning;

    // Input
    int m_nMouseOriginX = -1;
    int m_nMouseOriginY = -1;
    std::vector<KeyBinding> m_KeyBindings;

    // Frame-rate statistics
    int m_nFrameCount = 0;
    float m_fLowestFPS = 0;
    float m_fHighestFPS = 0;
    float m_fFirstFrameTime = 0;

    // Tray and wallpaper watch
    int m_nTrayState = 0;
    BYTE m_bAutorun = 0;
    BYTE m_bAutorunChanged = 0;
    std::string m_strWallpaperPath;
    HANDLE m_hWallpaperWatchEvent = nullptr;
    HKEY m_hDesktopKey = nullptr;
    HWND m_hMenuTarget = nullptr;
    int m_nPublishedTrayMenu = -1;  // the states of the menu the host holds (-1: none)
    // The screen-saver pause is checked once a second.
    DWORD m_dwLastPauseCheck = 0;
    BYTE m_bPauseCheckStarted = 0;

    // The command line asked for the autorun start ("/a").
    BYTE m_bAutorunStart = 0;

    // --- Frame set-up, overlays and the loading screen (ScreensaverFrame.cpp, LoadingScreen.cpp) ---
    // The "MonitorAspectRatio" setting as a width / height ratio.
    float GetMonitorAspectRatio();
    // The wallpaper's sound and music choices ("SoundsInWallpaper", "MusicInWallpaper" above 0).
    bool IsSoundsInWallpaper();
    bool IsMusicInWallpaper();
    // The wallpaper host (WallpaperHost.cpp). True when the user's own desktop wallpaper changed.
    bool WallpaperChanged();
    void StopWallpaper();
    // Resumes, or restarts the program when the desktop size changed.
    void StartWallpaper();
    void RestartSelf();
    void OpenSettingsFromTray();
    // The icon's menu, on a thread of its own; its choice comes back to target as WM_COMMAND.
    void ShowTrayMenu(HWND target);
    // The menu's states as bits; its items for them (id 0: separator).
    enum { kTrayDrawing = 1, kTrayHasSounds = 2, kTraySoundsOn = 4, kTrayHasMusic = 8, kTrayMusicOn = 16,
           kTrayAutorun = 32 };
    static constexpr UINT kTrayExitCommand = 1001;
    struct TrayMenuItem {
        UINT id;
        std::string text;
        UINT flags;
        bool check = false;  // a switch, shown with its check box on or off
    };
    int TrayMenuState();
    std::vector<TrayMenuItem> TrayMenuItems(int state);
    // Hands the tray host the menu as it stands, so it answers at once (even while the main
    // thread is busy loading); only when a state changed since the last time.
    void PublishTrayMenu();
    // The tray (ScreensaverTray.cpp).
    void ShowBalloon(float seconds, const std::string& text);
    // 0: handled; -1: the window procedure goes on with the message.
    LRESULT TrayWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void RefreshTrayIcon();
    void CloseProgram();
    // The wallpaper's sound and music switches: flipped, applied while frames are drawn, stored.
    void ToggleWallpaperSounds();
    void ToggleWallpaperMusic();
    // The autorun flag from the "Run" value: on when it holds this program's command.
    void ReadAutorunState();
    std::string BuildAutorunCommand();
    void ApplyDesktopBackground();
    void RestoreDesktop();
    // Takes the tray icon away and gives the desktop back: what must not outlive an early end.
    void ReleaseShellPresence();

    NOTIFYICONDATAA m_TrayIcon = {};

    // Loading screen state (one loading per process).
    struct LoadingScreenState {
        float lastDrawTime = -1;  // seconds; set a second in the past at the first call
        bool timeKnown = false;
        BYTE lastPercent = 255;   // 255: nothing drawn yet
        IDirect3DTexture9* logo = nullptr;
        RECT logoRect = {};
        bool logoTried = false;
        float lowestLogoBottom = 0;
        bool lowestBottomFixed = false;
        bool coloursRead = false;
        D3DCOLOR help = 0, progressText = 0, barBackground = 0, barForeground = 0;
    } m_LoadingScreen;
    // The F1 help: when it was shown, for how long its last line stays.
    struct HelpLinesState {
        explicit HelpLinesState(CTimer* parent) : timer(1.0f, 0.0, parent) {}
        CLocalTimer timer;
        bool neverShown = true;
        float totalDelay = 0;
        float lastDuration = 7.0f;
    } m_HelpLines;
    // Render's first-frame markers.
    bool m_bFirstRender = true;
    bool m_bFirstFPSSample = true;
    // Read once, at the first frame.
    bool m_bOverlayKeysRead = false;
    bool m_bTuningPanelEnabled = false;
    float m_fShadowShiftX = 0, m_fShadowShiftY = 0;
    D3DCOLOR m_LogoColor = 0xFF000000;

private:
    UINT m_uStartExitCode = 0;
    // Start-up (ScreensaverStartup.cpp).
    HRESULT TakeSingleInstance();
    HRESULT TakeInstanceMutex(const char* mutexName, const char* quitEventName);
    // Says why the start ends, on the terminal and at the end of the mode's log file (which a
    // running renderer may be writing: it is not emptied), and keeps the exit code. E_FAIL.
    HRESULT RefuseStart(UINT exitCode, const std::string& reason);
    HRESULT RefuseWithoutObject(const char* objectName, DWORD error);
    // The report copy's own log, beside the crashed run's, whose file it sends.
    void OpenReportLog(const std::string& crashedRunLog);
    void EndStaleRenderers();
    void OpenLogAndBanner();
    void CopyStartupSettings();
    void OpenSettingsProgram();
    // The settings program in the system folder (its name with '_' for blanks on NTFS, when there).
    std::string SettingsProgramPath();
    std::string ModeName() const { return m_bWallpaperMode ? m_strWallpaperName : m_strFullName; }

    void OnLoadingProgressStep();
    [[noreturn]] void EndClosedLoading();
    // The wallpaper's sounds and music fall silent while it is stopped or paused.
    void MuteWallpaperAudio();
    void UnmuteWallpaperAudio();
    // Input (ScreensaverInput.cpp).
    void OnTrayCommand(int id);
    // No further frame, and the window closes: how input, the tray and the quit event end a run.
    void EndRun();
    bool ToggleWidescreenEmulation();
    void TakeScreenshotNow();
    // One-time initialisation's steps (ScreensaverFrame.cpp).
    void BindDebugTuning();
    void SetUpViewports();
    void ApplyGammaSetting();
    void RegisterFrameKeyBindings();
    void ApplyCustomFPSLimit();
    void SetUpWallpaperWatch();
    void CreateSplash();
    void ReadOverlayKeys();
    void DrawFPSText();
    // Loading screen (LoadingScreen.cpp).
    void ReadLoadingColours();
    void PlaceLogo(float sy);
    void DrawProgressBar(int percent, float sx, float sy);
    void ReleaseLogo();
    void ReadVersionResource();

    CHalvingTextureSizeModifier m_SizeModifier;
};
