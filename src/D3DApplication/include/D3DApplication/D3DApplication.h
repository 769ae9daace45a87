#pragma once
// The Direct3D 9 application frame: the windows (one per monitor, or a child of the desktop
// worker window), the Direct3D object and device with their fall-backs, the message loop, frame
// pacing, presentation to every monitor and the testing-mode screenshot series. The screen-saver
// application derives from it and the product from that; the frame calls them back through the
// virtual operations below, in this order.
#include <memory>
#include <string>
#include <vector>

#include "AppCommon/DisplayEnumeration.h"
#include "platform/Direct3D9.h"
#include "platform/Win32.h"

class CTimer;
class CMultimediaTimer;
class GoogleAnalytics4;
class CManagedTexture;
class CRenderToTexture;
class RenderToDesktop;
struct FrameFacts;

// Frame error codes (ReportFatalError).
#define D3DAPPERR_NODIRECT3D 0x82000001
#define D3DAPPERR_NOCOMPATIBLEDEVICES 0x82000003
#define D3DAPPERR_NOWINDOWABLEDEVICES 0x82000004
#define D3DAPPERR_NOHARDWAREDEVICE 0x82000005
#define D3DAPPERR_HALNOTCOMPATIBLE 0x82000006
#define D3DAPPERR_NOWINDOWEDHAL 0x82000007
#define D3DAPPERR_NODESKTOPHAL 0x82000008
#define D3DAPPERR_NOHALTHISMODE 0x82000009
#define D3DAPPERR_NONZEROREFCOUNT 0x8200000A
#define D3DAPPERR_MEDIANOTFOUND 0x8200000B
#define D3DAPPERR_RESETFAILED 0x8200000C
#define D3DAPPERR_WALLPAPERFAILED 0x8200000D

// The frame's names for the display tables both programs share.
using D3DModeInfo = ModeEntry;
using D3DDeviceInfo = DeviceEntry;
using D3DAdapterInfo = AdapterEntry;
using D3DMonitorInfo = MonitorEntry;

// Asks the shell to put its worker window behind the desktop icons again.
void ShowDesktopWorkerLayer();

class CD3DApplication {
public:
    static constexpr DWORD kMaxAdapters = 10;
    static constexpr DWORD kMaxMonitors = 9;
    static constexpr DWORD kMaxSwapChains = 10;

    explicit CD3DApplication(const std::string& commandLine);
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // --- Virtual operations, in the order of their slots ---
    virtual int OnBeforeCreateDevice() { return 0; }
    virtual HRESULT AcceptDeviceCaps(D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }
    virtual HRESULT SetGraphicsQuality() { return S_OK; }
    virtual HRESULT OneTimeInit() { return S_OK; }
    virtual HRESULT ResetDevice() { return S_OK; }
    virtual HRESULT UpdateFrame() { return S_OK; }
    virtual HRESULT Render() { return S_OK; }
    virtual int OnReleaseDevice() { return 0; }
    virtual int DeleteResources() { return 0; }
    virtual int FinalCleanup() { return 0; }
    virtual bool WaitForNextFrame();
    virtual bool CanPresent();
    virtual void CheckMonitorPower();
    virtual void EmptyHook() {}
    virtual void PollInstanceEvents() {}
    virtual void ChooseDisplayModes(UINT) {}
    virtual HRESULT Create(HINSTANCE instance);
    virtual int Run();
    virtual int TakeScreenshotSeries();
    virtual LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void EmptyHook(int) {}
    virtual ~CD3DApplication();
    virtual std::string Translate(const std::string& text) { return text; }
    virtual void OnMonitorPowerChanged(bool) {}
    virtual void OnResumeFromSuspend() {}
    virtual std::string GetAppName() { return "Undefined"; }
    virtual std::string GetProductId() { return "Undefined"; }
    virtual std::string GetVersionString() { return "0.0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return std::string(); }
    // Once the device is up: the input devices that read the window (the screen saver takes the
    // mouse through DirectInput).
    virtual void AcquireInput(HWND) {}

    // --- Adapters, monitors, windows and the device ---
    HRESULT EnumerateAdapters();
    void EnumerateMonitors();
    bool FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT* depthFormat);
    DWORD FindModeIndex(UINT adapter, DWORD width, DWORD height, D3DFORMAT format);
    HRESULT CreateD3DDevice();
    HRESULT ReportFatalError(HRESULT code);
    UINT64 GetVideoMemory();
    // What usage reporting reads of the frame: names, version, back-buffer size, monitors, mode.
    FrameFacts GetFrameFacts();

    // --- Start-up diagnostics in the log ---
    void LogAdapterIdentity(const D3DADAPTER_IDENTIFIER9& identifier);
    // The capability block: one line per field.
    void LogDeviceCaps(const D3DCAPS9& caps);
    // The supported formats of adapter 0's HAL device, one name a line; the number written.
    int LogSupportedTextureFormats(DWORD usage, D3DFORMAT adapterFormat);
    int LogSupportedDepthFormats(D3DFORMAT adapterFormat);
    // Finds the window behind the desktop icons that a wallpaper window becomes a child of.
    void FindDesktopWorkerWindow();

    // --- Output to the desktop without a desktop child window (D3DDesktop.cpp) ---
    // The frame and read-back textures, the desktop renderer and the overlay shader.
    HRESULT InitRenderToDesktop();
    // The drawn frame read back and handed to the desktop renderer.
    HRESULT PresentToDesktop();

    // --- Run loop, frame step and presentation ---
    HRESULT FrameStep();
    HRESULT PresentFrame();
    HRESULT CopyToOtherHeads();
    void DrawFadeQuad(IDirect3DDevice9* device, float r, float g, float b, float a, UINT width, UINT height);
    void Cleanup();

    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Sleeps inside the multimedia-timer resolution bracket.
    void Sleep(DWORD milliseconds);

    // Mode flags
    BYTE m_bWallpaperMode = 0;
    BYTE m_bWallpaperReady = 0;
    BYTE m_bDesktopChild = 0;
    BYTE m_bLayeredDesktop = 0;

    // Timing and pacing
    float m_fRefreshRate = 30.0f;
    float m_fTargetFrameRate = 100000.0f;
    BYTE m_bVSync = 1;
    UINT m_dwTimerResolution = 0;
    CTimer* m_pGlobalTimer = nullptr;
    std::unique_ptr<CMultimediaTimer> m_pAppTimer;
    float m_fFPS = 0;

    // Device choice
    int m_nMinPixelShaderVersion = 0;
    BYTE m_bAntialiasing = 0;
    UINT m_nAntialiasingQuality = 1;
    BOOL m_bUseDepthBuffer = TRUE;
    DWORD m_dwMinDepthBits = 16;
    DWORD m_dwMinStencilBits = 0;
    BOOL m_bHwVertexProcessingNeedsVertexShaders = TRUE;
    int m_bShowCursorWhenFullscreen = 0;
    int m_bMultiMonitor = 1;
    int m_bShowBlackScreens = 1;  // monitors that are not drawn show black
    int m_bMultiHead = 0;
    int m_nCurMonitor = 0;
    D3DAdapterInfo m_Adapters[kMaxAdapters] = {};
    DWORD m_dwNumAdapters = 0;
    DWORD m_dwAdapter = 0;
    D3DMonitorInfo m_Monitors[kMaxMonitors] = {};
    DWORD m_dwNumMonitors = 0;

    // Windows and device
    std::string m_strWindowTitle = "D3D9 Application";
    DWORD m_dwCreationWidth = 400;
    DWORD m_dwCreationHeight = 300;
    DWORD m_dwWindowStyle = 0;
    RECT m_rcWindow = {};
    RECT m_rcWindowBounds = {};
    RECT m_rcWindowClient = {};
    HWND m_hWnd = nullptr;
    HWND m_hWndFocus = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    D3DPRESENT_PARAMETERS m_PresentParams = {};
    D3DPRESENT_PARAMETERS* m_pPresentParamsArray = nullptr;  // one block per head, or &m_PresentParams
    D3DCAPS9 m_Caps = {};
    D3DSURFACE_DESC m_d3dsdBackBuffer = {};
    DWORD m_dwCreateFlags = 0;
    char m_szDeviceStats[90] = {};
    char m_szFrameStats[90] = {};
    float m_fScaleX = 1, m_fScaleY = 1;
    IDirect3DSwapChain9* m_pAdditionalSwapChains[kMaxSwapChains] = {};
    WORD m_nAdditionalSwapChains = 0;
    int m_bDeviceObjectsInited = 0;
    int m_bActive = 0;
    int m_bWindowed = 0;
    int m_bUpdateEveryFrame = 1;
    int m_bUpdateOnce = 0;
    BYTE m_bRestoreBeforeRelease = 0;

    // Power management (the outside manager's events)
    int m_nMonitorPowerOffTimeout = 0;
    float m_fMonitorPowerOffCountdown = 0;
    int m_nSystemIdleTimeout = 0;
    float m_fSystemIdleCountdown = 0;
    int m_bMonitorsPoweredOff = 0;
    BYTE m_bMonitorOn = 1;
    int m_bDisableMonitorSleep = 0;
    HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
    HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
    HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
    HANDLE m_hMonitorPowerOffEvent = nullptr;
    HANDLE m_hPowerNotify = nullptr;
    HANDLE m_hMonitorDevice = nullptr;
    UINT64 m_qwVideoMemory = ~UINT64(0);
    float m_fIdleTime = 0;

    // Testing mode
    BYTE m_bTestingMode = 0;
    int m_nScreenshotCount = 0;
    int m_nFirstScreenshotDelay = 0;
    int m_nScreenshotDelay = 0;
    // Why a testing switch was refused, for the log file, which opens after construction.
    std::string m_strTestingModeRefused;

    // Fade-in and splash
    float m_fFadeProgress = 1.0f;
    float m_FadeColor[4] = {};
    CRenderToTexture* m_pSplash = nullptr;  // the loading screen's last frame, faded out

    // Analytics
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    float m_fLastAnalyticsTime = 0;
    std::string m_AnalyticsScreenName;

    // Wallpaper output
    CManagedTexture* m_pFrameTexture = nullptr;
    CManagedTexture* m_pOverlayTarget = nullptr;
    IDirect3DTexture9* m_pLockableTexture = nullptr;
    IDirect3DPixelShader9* m_pOverlayShader = nullptr;
    RenderToDesktop* m_pRenderToDesktop = nullptr;
    HWND m_hDesktopWorker = nullptr;
    BYTE m_bWallpaperErrorReported = 0;  // one "Wallpaper render error:" line per run
    BYTE m_bOverlayShown = 0;            // ShowOverlay ran after the first copied frame

    std::vector<D3DPRESENT_PARAMETERS> m_HeadPresentParams;

    // Loop state
    bool m_bPresentedLastTurn = true;
    bool m_bFirstFrame = true;
    std::unique_ptr<CMultimediaTimer> m_pPacingTimer;
    std::unique_ptr<CMultimediaTimer> m_pFpsTimer;
    float m_fLastFpsTime = 0;
    DWORD m_dwFramesCounted = 0;

    // Power management (D3DPower.cpp): set-up at the end of Create, the countdowns of each idle
    // turn, and what input does to them.
    void SetUpPowerManagement();
    void MonitorPowerCountdown();
    void SuspendCountdown();
    void OnInputActivity();
    void SwitchMonitorsOff();
    void MonitorReportedOff(const char* line);
    void MonitorReportedOn(const char* line);
    LRESULT DesktopChildWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnPowerBroadcast(HWND hwnd, WPARAM wParam, LPARAM lParam);
    LRESULT CloseSteps(HWND hwnd);

protected:
    // Ends the process: fatal start-up paths.
    [[noreturn]] void EndProcess(UINT exitCode);

private:
    void ParseTestingMode(const std::string& commandLine);
    void OpenManagerEvents();
    void LogNoHardwareDevices();
    HRESULT CreateMainWindow(HINSTANCE instance);
    void FillPresentParams();
    void CreateOtherMonitorWindows();
    HRESULT CreateDeviceWithFallbacks(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior);
    HRESULT CreateMultiHeadFallback(D3DDEVTYPE type, DWORD behavior, HRESULT failure);
    HWND MonitorWindowOfAdapter(int adapter) const;
    const D3DModeInfo& CurrentMode(UINT adapter) const;
    void ReleaseAdditionalSwapChains();
    HRESULT FinishDeviceSetup(HRESULT created);
    void DescribeDevice();
    HRESULT SetUpMultiHeadTargets();
    void DrawFade();
    // In desktop output the frame is drawn into the frame texture.
    void DrawIntoFrameTexture();
    void CountFrame();
    void PresentInBracket();
    HRESULT LogWallpaperError(const char* text, HRESULT hr);
    HRESULT SetWallpaperTarget(CManagedTexture* texture, const char* noSurface, const char* notSet);
    HRESULT CopyToHead(IDirect3DSurface9* source, const D3DSURFACE_DESC& sourceDesc, IDirect3DSwapChain9* chain);

    static CD3DApplication* s_pApplication;
    static HINSTANCE s_hInstance;
};
