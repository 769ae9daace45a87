// Start-up of the frame: the Direct3D object, the windows of the monitors and the device.
#include <algorithm>
#include <cstring>

#include "D3DApplication/D3DApplication.h"
#include "AppCommon/HardwareDefaults.h"
#include "Reporting/ReportingServices.h"
#include "AppCommon/SystemInformation.h"
#include "Engine/DXUtil.h"
#include "Engine/FrameworkSystem.h"
#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "platform/DirectDraw.h"
#include "platform/Shell.h"

namespace {

// Shared by the registration and both places that create windows; the names must match or
// CreateWindowExA fails.
const char kWindowClass[] = "Direct3D Window";

struct FatalMessage {
    HRESULT code;
    const char* text;
    bool translated;
    bool withAddress;  // the help address or the support mail follows the text
};

const char kHelpAddress[] = "https://pelagor.example/support";
const char kSupportMail[] = "support@pelagor.example";

// ReportFatalError searches this table by code; a code without a row gets the generic text. Rows
// with withAddress end in an open sentence that the address completes.
const FatalMessage kFatalMessages[] = {
    {E_OUTOFMEMORY, "Not enough memory.", true, false},
    {HRESULT(D3DAPPERR_NODIRECT3D),
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
     "installed on your\nsystem",
     false, false},
    {HRESULT(D3DAPPERR_NOCOMPATIBLEDEVICES), "Could not find any compatible Direct3D devices.\nPlease refer to ", true,
     true},
    {HRESULT(D3DAPPERR_NOWINDOWABLEDEVICES),
     "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your desktop "
     "settings to a\n16- or 32-bit display mode and re-run this\nsample.",
     false, false},
    {HRESULT(D3DAPPERR_NOHARDWAREDEVICE), "No hardware-accelerated Direct3D devices were found.\nPlease refer to ",
     true, true},
    {HRESULT(D3DAPPERR_HALNOTCOMPATIBLE),
     "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.", false,
     false},
    {HRESULT(D3DAPPERR_NOWINDOWEDHAL), "Your Direct3D hardware accelerator cannot\nrender into a window.\n", false,
     false},
    {HRESULT(D3DAPPERR_NODESKTOPHAL),
     "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display settings.\n",
     false, false},
    {HRESULT(D3DAPPERR_NOHALTHISMODE),
     "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
     "current desktop display\nsettings.\n",
     false, false},
    {HRESULT(D3DAPPERR_NONZEROREFCOUNT),
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).", false, false},
    {HRESULT(D3DAPPERR_MEDIANOTFOUND), "Could not load required media.", false, false},
    {HRESULT(D3DAPPERR_RESETFAILED), "Could not reset the Direct3D device.", false, false},
    {HRESULT(D3DAPPERR_WALLPAPERFAILED), "Could not initialize wallpaper mode. Please write us at ", true, true},
    {D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory for selected mode.", true, false},
};

// Empties the thread's message queue without waiting. PM_REMOVE has already taken WM_QUIT out when
// it is seen, so it is posted again and the draining stops there.
void DispatchPendingMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam));  // for the loop that ends on it
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

const char* ErrorName(HRESULT hr) { return DXGetErrorStringA(hr); }

}  // namespace

// Builds the text from the table, logs it, shows it and returns the code unchanged, so a caller
// can pass it on. The message box blocks until it is dismissed.
HRESULT CD3DApplication::ReportFatalError(HRESULT code) {
    std::string text = "Generic application error. Enable\ndebug output for detailed information.";
    for (const FatalMessage& m : kFatalMessages) {
        if (m.code != code) continue;
        text = m.translated ? Translate(m.text) : std::string(m.text);
        if (m.withAddress) text += code == HRESULT(D3DAPPERR_WALLPAPERFAILED) ? kSupportMail : kHelpAddress;
        break;
    }
    text += "\n\n" + Translate("This screensaver will now exit.");
    // Nobody may see the box: the log keeps the reason.
    LogMessage(GetMainLog(), "%s\n", text.c_str());
    MessageBoxA(nullptr, text.c_str(), m_strWindowTitle.c_str(), MB_ICONERROR);
    if (m_hWnd) {
        m_bDeviceObjectsInited = 0;
        // Posted rather than sent: the window handles it when messages are next dispatched, after
        // this method has returned.
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    return code;
}

UINT64 CD3DApplication::GetVideoMemory() {
    // Zero and all ones both count as unknown. CreateMainWindow stores the WMI figure here, and
    // without a usable one DirectDraw is asked on each call.
    if (m_qwVideoMemory != 0 && m_qwVideoMemory != ~UINT64(0)) return m_qwVideoMemory;
    return GetDirectDrawVideoMemory();
}

void CD3DApplication::LogNoHardwareDevices() {
    LogMessage(GetMainLog(), "\nNo hardware-accelerated Direct3D devices");
    for (UINT a = 0; a < m_pD3D->GetAdapterCount(); ++a) {
        D3DADAPTER_IDENTIFIER9 id;
        // Cleared first, so an adapter whose query fails is logged with blank fields instead of
        // stack contents.
        std::memset(&id, 0, sizeof id);
        m_pD3D->GetAdapterIdentifier(a, 0, &id);
        LogMessage(GetMainLog(), "\n");
        LogMessage(GetMainLog(), "\nDevice %u:", a);
        LogMessage(GetMainLog(), "\n");
        LogAdapterIdentity(id);
    }
}

// Runs the start-up in a fixed order: Direct3D object, adapters and monitors, main window,
// graphics quality, device. Each stage reads what the one before it stored. The method returns
// S_OK or an early error for the caller; failures in the quality or device stage end the process
// here.
HRESULT CD3DApplication::Create(HINSTANCE instance) {
    s_hInstance = instance;
    LASTINPUTINFO input = {sizeof input, 0};
    if (GetLastInputInfo(&input)) {
        // Unsigned subtraction survives the wrap of the tick counter: input at 0xFFFFFFF0 and now
        // 0x10 gives 0x20, which is 32 ms or 0.032 s.
        m_fIdleTime = float(GetTickCount() - input.dwTime) * 0.001f;
    } else {
        LogMessage(GetMainLog(), "PM: GetLastInputInfo call failed! Error code: %u\n", unsigned(GetLastError()));
        m_fIdleTime = 0;
    }
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) {
        // CD3DApplication::Sleep asks for this period around its waits.
        m_dwTimerResolution = caps.wPeriodMin;
        LogMessage(GetMainLog(), "Multimedia timer resolution: %u\n", m_dwTimerResolution);
    } else {
        m_dwTimerResolution = 0;
    }
    LogSystemInformation();

    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_pD3D) {
        ReportFatalError(HRESULT(D3DAPPERR_NODIRECT3D));
        return E_FAIL;
    }
    if (EnumerateAdapters() == HRESULT(D3DAPPERR_NOCOMPATIBLEDEVICES)) {
        // Lists the adapters through m_pD3D, so it has to run before the release below.
        LogNoHardwareDevices();
        m_pD3D->Release();
        m_pD3D = nullptr;
        ReportFatalError(HRESULT(D3DAPPERR_NOHARDWAREDEVICE));
        EndProcess(0);
    }
    EnumerateMonitors();
    // Provisional capabilities from the first device of the first adapter, enough for the
    // multi-head test below. FinishDeviceSetup replaces them with those of the device actually
    // created.
    m_Caps = m_Adapters[0].devices[0].d3dCaps;

    if (m_bWallpaperMode) {
        OSVERSIONINFOA version = {};
        version.dwOSVersionInfoSize = sizeof version;
        BOOL composition = FALSE;
        // Being a child of the desktop needs Windows NT 6.1 or later (6 * 100 + 1 = 601) with
        // desktop composition switched on. Otherwise the wallpaper goes through
        // InitRenderToDesktop, on monitor 0. Either way wallpaper mode uses one monitor.
        m_bDesktopChild = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                          version.dwMajorVersion * 100 + version.dwMinorVersion >= 601 &&
                          SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition;
        if (!m_bDesktopChild) m_nCurMonitor = 0;
        m_bMultiHead = 0;
        m_bMultiMonitor = 0;
    }
    if (m_Caps.NumberOfAdaptersInGroup < 2) m_bMultiHead = 0;
    if (m_nCurMonitor < 0 || m_nCurMonitor >= int(m_dwNumMonitors)) m_nCurMonitor = 0;

    if (!m_hWnd)
        if (const HRESULT hr = CreateMainWindow(instance); FAILED(hr)) return hr;
    if (m_pD3D) {
        LogMessage(GetMainLog(), "\n");
        LogAdapterIdentity(m_Adapters[0].d3dAdapterIdentifier);
        LogMessage(GetMainLog(), "\n");
        LogDeviceCaps(m_Caps);
        LogMessage(GetMainLog(), "\n");
    }
    if (!m_hWndFocus) m_hWndFocus = m_hWnd;
    // CreateMainWindow also returns S_OK when no monitor matched or the window could not be
    // created, so the handle itself has to be tested.
    if (!m_hWnd) {
        LogMessage(GetMainLog(), "Failed to create window.\n");
        EndProcess(0);
    }
    // Read back from the window, since a desktop child is created with a different style from the
    // one stored before.
    m_dwWindowStyle = DWORD(GetWindowLongA(m_hWnd, GWL_STYLE));
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    GetClientRect(m_hWnd, &m_rcWindowClient);

    HRESULT hr = SetGraphicsQuality();
    if (FAILED(hr)) {
        // Without the quality settings no device is attempted; hr stays failed and control drops
        // to the common failure path below.
        m_pD3D->Release();
        m_pD3D = nullptr;
        LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, unsigned(__LINE__));
        CallCrashHook();
    } else {
        hr = CreateD3DDevice();
    }
    if (SUCCEEDED(hr)) {
        if (!IsAnalyticsDisabled())
            m_pAnalytics = InitAnalytics(GetFrameFacts(), *m_pAppTimer, m_AnalyticsScreenName, m_fLastAnalyticsTime);
        m_bActive = 1;
        AppStopwatch(APPSW_START);  // the power countdowns run on it
        SetUpPowerManagement();
        return S_OK;
    }
    m_PresentParams.Windowed = TRUE;
    if (m_pd3dDevice) m_pd3dDevice->Reset(&m_PresentParams);
    // CloseWindow minimizes the window and does not destroy it, which clears the screen for the
    // message box.
    CloseWindow(m_hWnd);
    // Running out of memory is explained to the user. A lost device ends the process without a
    // message, and other errors go to the log and the crash hook.
    if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY)
        ReportFatalError(hr);
    else if (hr != D3DERR_DEVICELOST) {
        LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, unsigned(__LINE__));
        CallCrashHook();
    }
    EndProcess(0);
}

// Takes a snapshot for the analytics. The back buffer size comes from m_PresentParams, so Create
// calls this after the device exists.
FrameFacts CD3DApplication::GetFrameFacts() {
    FrameFacts facts;
    facts.appName = GetAppName();
    facts.version = GetVersionString();
    facts.buildHash = GetBuildHash();
    facts.language = GetLanguage();
    facts.backBufferWidth = m_PresentParams.BackBufferWidth;
    facts.backBufferHeight = m_PresentParams.BackBufferHeight;
    facts.wallpaperMode = m_bWallpaperMode != 0;
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) facts.monitors.push_back(m_Monitors[i].rcDesktop);
    return facts;
}

// Creates the window on the monitor whose adapter ordinal is m_nCurMonitor and takes the frame
// rate and video memory from that monitor. Fails with E_FAIL just when wallpaper mode finds no
// desktop window to live in; a null m_hWnd is left for Create to notice.
HRESULT CD3DApplication::CreateMainWindow(HINSTANCE instance) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = StaticWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);  // already registered by an earlier application object: fine

    // A wallpaper that is not a desktop child gets a window that stays hidden.
    m_dwWindowStyle = m_bWallpaperMode && !m_bDesktopChild ? DWORD(WS_POPUP) : DWORD(WS_POPUP | WS_VISIBLE);
    RECT frame = {0, 0, LONG(m_dwCreationWidth), LONG(m_dwCreationHeight)};
    AdjustWindowRect(&frame, m_dwWindowStyle, FALSE);

    POINT origin = {0, 0};
    bool firstMonitor = true;
    // Finds the leftmost and topmost desktop edges, because a child's position counts from its
    // parent's corner, not from the primary monitor. With monitors starting at x = -1920 and x = 0
    // the origin is -1920, and a window on the second one goes to 0 - (-1920) = 1920.
    for (DWORD i = 0; i < m_dwNumMonitors && m_bDesktopChild; ++i) {
        if (!m_Monitors[i].hMonitor) continue;
        if (firstMonitor || m_Monitors[i].rcDesktop.left < origin.x) origin.x = m_Monitors[i].rcDesktop.left;
        if (firstMonitor || m_Monitors[i].rcDesktop.top < origin.y) origin.y = m_Monitors[i].rcDesktop.top;
        firstMonitor = false;
    }

    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        D3DMonitorInfo& monitor = m_Monitors[i];
        if (!monitor.hMonitor || monitor.nAdapterOrdinal != m_nCurMonitor) continue;
        RECT rect = monitor.rcDesktop;
        if (m_bWindowed && !m_bWallpaperMode)
            rect = {rect.left, rect.top, rect.left + (frame.right - frame.left), rect.top + (frame.bottom - frame.top)};
        // Keeps the frame rate a divisor of the common refresh rates: 50 and 75 Hz give 25 frames
        // a second, 60 Hz gives 30. Rates such as 59 Hz fall to 30 as well.
        m_fTargetFrameRate = monitor.dwRefreshRate % 25 == 0 ? 25.0f : 30.0f;
        m_fRefreshRate = float(monitor.dwRefreshRate);
        DWORD style = m_dwWindowStyle, exStyle = m_bWindowed ? 0 : WS_EX_TOPMOST;
        HWND parent = nullptr;
        if (m_bWindowed && m_bDesktopChild) {
            // Sets both m_hDesktopWorker and m_bLayeredDesktop, so it must come before the
            // extended style and the parent are chosen.
            FindDesktopWorkerWindow();
            if (!m_hDesktopWorker) {
                ReportFatalError(HRESULT(D3DAPPERR_WALLPAPERFAILED));
                return E_FAIL;
            }
            style = WS_CHILD | WS_VISIBLE;
            exStyle = m_bLayeredDesktop ? WS_EX_LAYERED : 0;
            parent = m_hDesktopWorker;
            rect = {rect.left - origin.x, rect.top - origin.y, rect.right - origin.x, rect.bottom - origin.y};
        }
        m_hWnd = CreateWindowExA(exStyle, kWindowClass, m_strWindowTitle.c_str(), style, rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, instance, nullptr);
        monitor.hWnd = m_hWnd;
        m_rcWindow = rect;
        if (!m_hWnd) continue;
        if (m_bLayeredDesktop) {
            // A layered window stays invisible until its attributes are set; alpha 255 makes it
            // fully opaque.
            SetLayeredWindowAttributes(m_hWnd, 0, 255, LWA_ALPHA);
            HWND icons = FindWindowExA(m_hDesktopWorker, nullptr, "SHELLDLL_DefView", nullptr);
            // Inserting after the icon view puts the window right behind it in the z-order, so the
            // desktop icons stay in front of the picture.
            SetWindowPos(m_hWnd, icons, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            // A null window stands for the desktop, which is repainted at once with its children.
            RedrawWindow(nullptr, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        }
        SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, LPARAM(wc.hIcon));
        DWORD videoMemory = 0;
        GetVideoMemoryFromWMI(monitor.hMonitor, &videoMemory);
        // A query that writes nothing leaves 0 here, which sends GetVideoMemory to DirectDraw.
        m_qwVideoMemory = videoMemory;
    }
    return S_OK;
}

// Picks the shell window that becomes the wallpaper's parent and stores it in m_hDesktopWorker,
// null on failure. Newer builds use Progman itself with a layered child. Otherwise it looks for
// the WorkerW window behind the one that holds the icons, and the Windows version decides whether
// that window or Progman is taken.
void CD3DApplication::FindDesktopWorkerWindow() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    m_bLayeredDesktop = version.dwBuildNumber > 26099;
    m_hDesktopWorker = nullptr;
    HWND progman = FindWindowA("Progman", "Program Manager");
    if (!progman) return;
    DWORD_PTR result = 0;
    // The timeout of 1000 ms per message keeps a shell that does not answer from blocking the
    // start-up for good.
    SendMessageTimeoutA(progman, 0x052C, 13, 0, SMTO_NORMAL, 1000, &result);
    SendMessageTimeoutA(progman, 0x052C, 13, 1, SMTO_NORMAL, 1000, &result);
    if (m_bLayeredDesktop) {
        m_hDesktopWorker = progman;
        return;
    }
    HWND worker = nullptr;
    bool iconsSeen = false;
    const DWORD start = GetTickCount();
    // The shell may need time to create its windows, so the search repeats for about five seconds.
    // The unsigned difference also holds when the tick counter wraps.
    while (!worker && GetTickCount() - start <= 4999) {
        for (HWND w = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr); w && !worker;
             w = FindWindowExA(nullptr, w, "WorkerW", nullptr)) {
            // Top-level WorkerW windows are walked in z-order. The one holding the icon view is
            // the landmark, and the next WorkerW after it is the one wanted.
            if (!FindWindowExA(w, nullptr, "SHELLDLL_DefView", nullptr)) continue;
            iconsSeen = true;
            worker = FindWindowExA(nullptr, w, "WorkerW", nullptr);
        }
        // Resolves to the class's own Sleep, which raises the timer resolution so that 10 ms stays
        // close to 10 ms.
        if (!worker) Sleep(10);
    }
    // Without the icon view nothing was recognised; the parent stays null and CreateMainWindow
    // reports the wallpaper failure.
    if (!iconsSeen) return;
    const bool win8 = version.dwMajorVersion * 100 + version.dwMinorVersion >= 602;
    if (worker && !win8) ShowWindow(worker, SW_HIDE);
    // From version 6.2 on the worker is the parent, and null if none appeared in time. Before that
    // Progman is used, with the worker hidden so that it does not cover the picture.
    m_hDesktopWorker = win8 ? worker : progman;
}

// Takes the first monitor with that ordinal. The result is null when none matches or its window
// does not exist yet, so windows must be created before the heads are set up.
HWND CD3DApplication::MonitorWindowOfAdapter(int adapter) const {
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].nAdapterOrdinal == adapter) return m_Monitors[i].hWnd;
    return nullptr;
}

const D3DModeInfo& CD3DApplication::CurrentMode(UINT adapter) const {
    // An adapter index beyond the list falls back to the first adapter, so the reference returned
    // refers to an entry of the list.
    const D3DAdapterInfo& a = m_Adapters[adapter < m_dwNumAdapters ? adapter : 0];
    const D3DDeviceInfo& d = a.devices[a.dwCurrentDevice];
    return d.modes[d.dwCurrentMode];
}

// Rebuilds m_PresentParams from zero out of the current settings, discarding whatever an earlier
// fallback changed in it. The main window must exist, because windowed mode measures its client
// area.
void CD3DApplication::FillPresentParams() {
    const UINT adapter = UINT(m_nCurMonitor) < m_dwNumAdapters ? UINT(m_nCurMonitor) : 0;
    const D3DAdapterInfo& a = m_Adapters[adapter];
    const D3DDeviceInfo& device = a.devices[a.dwCurrentDevice];
    const D3DModeInfo& mode = CurrentMode(adapter);
    D3DPRESENT_PARAMETERS& p = m_PresentParams;
    p = {};
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = m_hWnd;
    p.Windowed = m_bWindowed;
    // Multi-head devices get their depth buffer from SetUpMultiHeadTargets instead.
    p.EnableAutoDepthStencil = m_bUseDepthBuffer && !m_bMultiHead;
    p.AutoDepthStencilFormat = mode.DepthStencilFormat;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    if (m_bAntialiasing) {
        // Where the device offers no multisampling the picture is drawn without it, rather than
        // no device at all.
        DWORD levels = 0;
        if (SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(adapter, device.DeviceType, mode.Format, m_bWindowed,
                                                         D3DMULTISAMPLE_NONMASKABLE, &levels)) &&
            levels) {
            p.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
            // Valid quality levels run from 0 to levels - 1: with 4 levels a setting of 6 becomes
            // 3.
            p.MultiSampleQuality = std::min<DWORD>(m_nAntialiasingQuality, levels - 1);
        } else {
            LogMessage(GetMainLog(), "Antialiasing is not available on this device; drawing without it.\n");
        }
    }
    p.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    // The size has three sources: the desktop for a wallpaper that is already set up, the client
    // area in a window, the chosen display mode in full screen. FinishDeviceSetup marks a desktop
    // child ready after its device exists, so a first windowed start measures the client area.
    if (m_bWallpaperMode && m_bWallpaperReady) {
        p.BackBufferWidth = a.d3ddmDesktop.Width;
        p.BackBufferHeight = a.d3ddmDesktop.Height;
        p.BackBufferFormat = a.d3ddmDesktop.Format;
    } else if (m_bWindowed) {
        RECT client = {};
        GetClientRect(m_hWnd, &client);
        p.BackBufferWidth = UINT(client.right - client.left);
        p.BackBufferHeight = UINT(client.bottom - client.top);
        p.BackBufferFormat = a.d3ddmDesktop.Format;
    } else {
        p.BackBufferWidth = mode.Width;
        p.BackBufferHeight = mode.Height;
        p.BackBufferFormat = mode.Format;
    }
}

void CD3DApplication::CreateOtherMonitorWindows() {
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        D3DMonitorInfo& monitor = m_Monitors[i];
        // Monitors that already have a window are skipped, so a repeated call adds no second one.
        // The current monitor's window comes from CreateMainWindow.
        if (!monitor.hMonitor || monitor.nAdapterOrdinal == m_nCurMonitor || monitor.hWnd) continue;
        const RECT& r = monitor.rcDesktop;
        monitor.hWnd = CreateWindowExA(WS_EX_TOPMOST, kWindowClass, m_strWindowTitle.c_str(), m_dwWindowStyle, r.left,
                                       r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr, s_hInstance,
                                       nullptr);
    }
}

// Settles adapter, device type, behaviour flags and presentation parameters, then hands them to
// CreateDeviceWithFallbacks and its result to FinishDeviceSetup. The vertical sync setting has to
// be cleared before FillPresentParams, which turns it into the presentation interval.
HRESULT CD3DApplication::CreateD3DDevice() {
    OnBeforeCreateDevice();
    if (m_bMultiHead) m_bVSync = 0;
    FillPresentParams();

    const UINT current = UINT(m_nCurMonitor) < m_dwNumAdapters ? UINT(m_nCurMonitor) : 0;
    UINT adapter = current;
    D3DDEVTYPE type = m_Adapters[current].devices[m_Adapters[current].dwCurrentDevice].DeviceType;
    DWORD behavior = CurrentMode(current).dwBehavior;
    // The PerfHUD profiler shows itself as an adapter of its own, to be opened as a reference
    // device. When present it overrides the chosen adapter, and only the first match counts.
    for (DWORD a = 0; a < m_dwNumAdapters; ++a)
        if (std::strstr(m_Adapters[a].d3dAdapterIdentifier.Description, "PerfHUD")) {
            adapter = a;
            type = D3DDEVTYPE_REF;
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    if (m_bMultiMonitor || m_bMultiHead) CreateOtherMonitorWindows();

    HWND focus = m_hWndFocus;
    m_pPresentParamsArray = &m_PresentParams;
    if (m_bMultiHead) {
        behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
        // An adapter group device expects an array with one entry per head of the group, in head
        // order. Entries start as copies of m_PresentParams; the current monitor keeps that copy
        // and the others get their own window and mode.
        m_HeadPresentParams.assign(m_Caps.NumberOfAdaptersInGroup, m_PresentParams);
        for (UINT i = 0; i < m_HeadPresentParams.size(); ++i) {
            if (int(i) == m_nCurMonitor) continue;
            ChooseDisplayModes(i);
            const D3DModeInfo& mode = CurrentMode(i);
            m_HeadPresentParams[i].hDeviceWindow = MonitorWindowOfAdapter(int(i));
            m_HeadPresentParams[i].BackBufferWidth = mode.Width;
            m_HeadPresentParams[i].BackBufferHeight = mode.Height;
            m_HeadPresentParams[i].BackBufferFormat = mode.Format;
        }
        m_pPresentParamsArray = m_HeadPresentParams.data();
        // The heads share one focus window, and a group device is created on the group's master
        // adapter, taken here as adapter 0.
        focus = MonitorWindowOfAdapter(0);
        adapter = 0;
    }
    return FinishDeviceSetup(CreateDeviceWithFallbacks(adapter, type, focus, behavior));
}

// Tries ever more modest settings until one works: the request itself, the multi-head fallback,
// vertical sync, a window, and last 640x480 in 16 bits. A lost device stops the sequence, since
// other settings would not bring it back. Changes to m_PresentParams carry over from one attempt
// to the next.
HRESULT CD3DApplication::CreateDeviceWithFallbacks(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior) {
    HRESULT hr = m_pD3D->CreateDevice(adapter, type, focus, behavior | D3DCREATE_FPU_PRESERVE,
                                      m_pPresentParamsArray, &m_pd3dDevice);
    if (FAILED(hr) && hr != D3DERR_DEVICELOST && m_bMultiHead) hr = CreateMultiHeadFallback(type, behavior, hr);
    // The attempts from here on pass a single parameter block, while this flag would make Direct3D
    // read an array with one block per head.
    behavior &= ~DWORD(D3DCREATE_ADAPTERGROUP_DEVICE);
    // Captures by reference: the log shows the error of the attempt before, and hr then takes the
    // new result. Parameters must be changed before the call.
    const auto retry = [&](const char* what) {
        LogMessage(GetMainLog(), "ERROR: Failed to create device %s\n", ErrorName(hr));
        LogMessage(GetMainLog(), "       Trying to create device %s\n", what);
        hr = m_pD3D->CreateDevice(adapter, type, focus, behavior | D3DCREATE_FPU_PRESERVE, &m_PresentParams,
                                  &m_pd3dDevice);
    };
    if (FAILED(hr) && hr != D3DERR_DEVICELOST && m_PresentParams.PresentationInterval != D3DPRESENT_INTERVAL_ONE) {
        m_PresentParams.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        retry("with D3DPRESENT_INTERVAL_ONE");
    }
    if (FAILED(hr) && hr != D3DERR_DEVICELOST && !m_PresentParams.Windowed) {
        // Stored in the member too, so that a later FillPresentParams also chooses the windowed
        // branch.
        m_bWindowed = 1;
        m_PresentParams.Windowed = TRUE;
        RECT client = {};
        GetClientRect(m_hWnd, &client);
        m_PresentParams.BackBufferWidth = UINT(client.right);
        m_PresentParams.BackBufferHeight = UINT(client.bottom);
        m_PresentParams.BackBufferFormat = m_Adapters[adapter].d3ddmDesktop.Format;
        retry("in windowed mode");
    }
    // By now the parameters are windowed with D3DPRESENT_INTERVAL_ONE, whatever was asked for at
    // first. This attempt takes its behaviour flags straight from the current mode, without the
    // additions made above.
    if (FAILED(hr) && hr != D3DERR_DEVICELOST) {
        LogMessage(GetMainLog(), "ERROR: Failed to create device %s\n", ErrorName(hr));
        LogMessage(GetMainLog(), "       Trying to create device in 640x480x16 mode\n");
        m_PresentParams.BackBufferWidth = 640;
        m_PresentParams.BackBufferHeight = 480;
        m_PresentParams.BackBufferFormat = D3DFMT_R5G6B5;
        m_PresentParams.SwapEffect = D3DSWAPEFFECT_COPY;
        hr = m_pD3D->CreateDevice(adapter, type, focus, CurrentMode(adapter).dwBehavior, &m_PresentParams,
                                  &m_pd3dDevice);
        if (SUCCEEDED(hr)) {
            D3DAdapterInfo& a = m_Adapters[adapter];
            // Makes CurrentMode describe the mode really in use, not the one that failed.
            a.devices[a.dwCurrentDevice].dwCurrentMode = FindModeIndex(adapter, 640, 480, D3DFMT_R5G6B5);
        }
    }
    if (FAILED(hr)) LogMessage(GetMainLog(), "Can't CreateDevice: %s!\n", ErrorName(hr));
    return hr;
}

// Replaces the group device by one windowed device on the current monitor, plus an extra swap
// chain for each other head. If that device cannot be created either, multi-head is switched off
// and a plain device with m_PresentParams is tried. Returns the result of the last device attempt.
HRESULT CD3DApplication::CreateMultiHeadFallback(D3DDEVTYPE type, DWORD behavior, HRESULT failure) {
    LogMessage(GetMainLog(), "ERROR: Failed to create multihead device %s\n", ErrorName(failure));
    m_bWindowed = 1;
    DispatchPendingMessages();
    for (UINT i = 0; i < m_HeadPresentParams.size(); ++i) {
        D3DPRESENT_PARAMETERS& p = m_HeadPresentParams[i];
        const D3DModeInfo& mode = CurrentMode(i);
        // Windowed devices do not resize their windows, so each head's window is brought to its
        // mode's size here. Its position stays.
        SetWindowPos(p.hDeviceWindow, nullptr, 0, 0, int(mode.Width), int(mode.Height),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOOWNERZORDER |
                         SWP_NOSENDCHANGING);
        p.Windowed = TRUE;
        p.BackBufferWidth = mode.Width;
        p.BackBufferHeight = mode.Height;
        p.BackBufferFormat = mode.Format;
        p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    const UINT current = UINT(m_nCurMonitor);
    behavior &= ~DWORD(D3DCREATE_ADAPTERGROUP_DEVICE);
    // A working copy: m_PresentParams takes it over after success and otherwise stays as it was
    // for the last attempt below.
    D3DPRESENT_PARAMETERS windowed = m_PresentParams;
    windowed.Windowed = TRUE;
    windowed.EnableAutoDepthStencil = m_bUseDepthBuffer;
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    // A client rectangle starts at (0, 0), so right and bottom are its width and height.
    windowed.BackBufferWidth = UINT(client.right);
    windowed.BackBufferHeight = UINT(client.bottom);
    windowed.BackBufferFormat = m_Adapters[current].d3ddmDesktop.Format;
    windowed.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    windowed.MultiSampleType = D3DMULTISAMPLE_NONE;
    windowed.MultiSampleQuality = 0;
    HWND focus = MonitorWindowOfAdapter(m_nCurMonitor);
    HRESULT hr = m_pD3D->CreateDevice(current, type, focus, behavior | D3DCREATE_FPU_PRESERVE, &windowed,
                                      &m_pd3dDevice);
    if (SUCCEEDED(hr)) {
        m_PresentParams = windowed;
        for (UINT i = 0; i < m_HeadPresentParams.size() && m_nAdditionalSwapChains < kMaxSwapChains; ++i) {
            // The device's own implicit swap chain already serves the current monitor.
            if (i == current) continue;
            IDirect3DSwapChain9* chain = nullptr;
            if (FAILED(m_pd3dDevice->CreateAdditionalSwapChain(&m_HeadPresentParams[i], &chain))) {
                LogMessage(GetMainLog(), "ERROR: Failed to create additional swap chain\n");
                // Extra chains are kept as a complete set or not at all. The device survives this
                // failure and is still returned as created.
                ReleaseAdditionalSwapChains();
                break;
            }
            m_pAdditionalSwapChains[m_nAdditionalSwapChains++] = chain;
        }
        return hr;
    }
    LogMessage(GetMainLog(), "ERROR: Failed to create device in multi head mode: %s\n", ErrorName(hr));
    LogMessage(GetMainLog(), "       Trying to create device when multi head mode is disabled\n");
    // Cleared before the attempt, so that FinishDeviceSetup skips the multi-head targets.
    m_bMultiHead = 0;
    return m_pD3D->CreateDevice(current, type, focus, behavior | D3DCREATE_FPU_PRESERVE, &m_PresentParams,
                                &m_pd3dDevice);
}

// Resets the count as well, so a second call, such as the destructor's after a failed set-up,
// finds nothing to release. It belongs before the device's own release.
void CD3DApplication::ReleaseAdditionalSwapChains() {
    for (WORD i = 0; i < m_nAdditionalSwapChains; ++i) {
        if (m_pAdditionalSwapChains[i]) m_pAdditionalSwapChains[i]->Release();
        m_pAdditionalSwapChains[i] = nullptr;
    }
    m_nAdditionalSwapChains = 0;
}

// Composes a line such as "HAL (pure hw vp): " plus the adapter's description, or "REF (simulated
// hw vp)". Needs m_dwCreateFlags, which FinishDeviceSetup stores just before.
void CD3DApplication::DescribeDevice() {
    D3DDEVICE_CREATION_PARAMETERS creation = {};
    m_pd3dDevice->GetCreationParameters(&creation);
    const DWORD flags = m_dwCreateFlags;
    const bool hal = creation.DeviceType == D3DDEVTYPE_HAL;
    std::string stats = creation.DeviceType == D3DDEVTYPE_REF ? "REF" : (hal ? "HAL" : "SW");
    const char* simulated = hal ? "" : "simulated ";
    // A pure device carries the hardware flag too, so the pair must be tested before hardware
    // alone.
    if ((flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (flags & D3DCREATE_PUREDEVICE))
        stats += std::string(" (") + simulated + "pure hw vp)";
    else if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        stats += std::string(" (") + simulated + "hw vp)";
    else if (flags & D3DCREATE_MIXED_VERTEXPROCESSING)
        stats += std::string(" (") + simulated + "mixed vp)";
    else
        stats += " (sw vp)";
    if (hal) stats += std::string(": ") + m_Adapters[creation.AdapterOrdinal].d3dAdapterIdentifier.Description;
    // Cuts a long description to the buffer, and the "%s" keeps percent signs in it from being
    // read as formats.
    snprintf(m_szDeviceStats, sizeof m_szDeviceStats, "%s", stats.c_str());
    LogMessage(GetMainLog(), "Using device: %s\n", m_szDeviceStats);
    LogMessage(GetMainLog(), "Available texture memory: %.2f MB\n",
               double(m_pd3dDevice->GetAvailableTextureMem()) / 1048576.0);
    LogMessage(GetMainLog(), "\n");
}

// Gives a multi-head device its depth buffer and points rendering at the current monitor's back
// buffer. A missing depth buffer ends the process; the other errors are logged and returned.
HRESULT CD3DApplication::SetUpMultiHeadTargets() {
    const D3DModeInfo& mode = CurrentMode(UINT(m_nCurMonitor));
    if (m_bUseDepthBuffer) {
        IDirect3DSurface9* depth = nullptr;
        HRESULT hr = m_pd3dDevice->CreateDepthStencilSurface(m_PresentParams.BackBufferWidth,
                                                             m_PresentParams.BackBufferHeight, mode.DepthStencilFormat,
                                                             m_PresentParams.MultiSampleType,
                                                             m_PresentParams.MultiSampleQuality, TRUE, &depth, nullptr);
        if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetDepthStencilSurface(depth);
        // The device holds its own reference to a surface that is set, so the local one is dropped
        // whether or not the call succeeded.
        if (depth) depth->Release();
        if (FAILED(hr)) {
            LogMessage(GetMainLog(), "ERROR: Failed to create depth stencil surface: %s\n", ErrorName(hr));
            EndProcess(0);
        }
    }
    // Rendering starts out on the back buffer of chain 0, which is monitor 0's here.
    if (m_nCurMonitor == 0) return S_OK;
    IDirect3DSwapChain9* chain = nullptr;
    // In a group device the chain number is the head number. In the windowed fallback the current
    // monitor has the implicit chain, number 0. For monitor 1 that means chain 1 or chain 0.
    HRESULT hr = m_pd3dDevice->GetSwapChain(m_nAdditionalSwapChains ? 0 : UINT(m_nCurMonitor), &chain);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "ERROR: Failed to get main swap chain: %s\n", ErrorName(hr));
        return hr;
    }
    IDirect3DSurface9* back = nullptr;
    hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    chain->Release();
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "ERROR: Failed to get main swap chain back buffer: %s\n", ErrorName(hr));
        return hr;
    }
    hr = m_pd3dDevice->SetRenderTarget(0, back);
    back->Release();
    if (FAILED(hr)) LogMessage(GetMainLog(), "ERROR: Failed to set render target for main chain: %s\n", ErrorName(hr));
    return hr;
}

// Passes a failed creation straight through; otherwise connects the new device to the rest of the
// frame and runs OneTimeInit. The state manager, the real capabilities and the screen scale are in
// place before OneTimeInit, so that it can use them.
HRESULT CD3DApplication::FinishDeviceSetup(HRESULT created) {
    if (FAILED(created)) return created;
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].hWnd && m_Monitors[i].hWnd != m_hWnd) ShowWindow(m_Monitors[i].hWnd, SW_SHOWMAXIMIZED);
    GetStateManager()->SetDevice(m_pd3dDevice);
    AcquireInput(m_hWnd);
    m_pd3dDevice->GetDeviceCaps(&m_Caps);
    D3DDEVICE_CREATION_PARAMETERS creation = {};
    m_pd3dDevice->GetCreationParameters(&creation);
    m_dwCreateFlags = creation.BehaviorFlags;
    // Scale against a 1024x768 layout: a 1920x1080 back buffer gives 1.875 across and 1.40625
    // down.
    m_fScaleX = float(m_PresentParams.BackBufferWidth) / 1024.0f;
    m_fScaleY = float(m_PresentParams.BackBufferHeight) / 768.0f;
    DescribeDevice();
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        back->GetDesc(&m_d3dsdBackBuffer);
        back->Release();
    }
    if (m_bMultiHead) SetUpMultiHeadTargets();
    if (m_bWallpaperMode) {
        // A desktop child presents into its own window and is ready at once. The other way depends
        // on InitRenderToDesktop, and without it there is nothing to show, so the process ends.
        if (m_bDesktopChild) {
            m_bWallpaperReady = 1;
        } else if (FAILED(InitRenderToDesktop())) {
            MessageBoxA(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
            EndProcess(0);
        }
    }
    if (!m_bWindowed && m_bShowCursorWhenFullscreen) {
        // The window class's cursor is the system arrow.
        SetCursorFromIcon(m_pd3dDevice, reinterpret_cast<HICON>(LoadCursorA(nullptr, IDC_ARROW)));
        m_pd3dDevice->ShowCursor(TRUE);
    }

    const HRESULT hr = OneTimeInit();
    // Set back after OneTimeInit, so the time spent loading does not count. The clock then stands
    // at zero, paused, until it is resumed elsewhere.
    m_pGlobalTimer->SetTime(0);
    m_pGlobalTimer->Pause();
    LogMessage(GetMainLog(), "Available texture memory: %.2f MB\n",
               double(m_pd3dDevice->GetAvailableTextureMem()) / 1048576.0);
    if (SUCCEEDED(hr)) {
        m_bDeviceObjectsInited = 1;
        return S_OK;
    }
    LogMessage(GetMainLog(), "Error: InitDeviceObjects FAILED!\n");
    // Undoes the set-up while the device still exists: resources and swap chains go first, then
    // the state manager's pointer, and the device last. Clearing m_pd3dDevice keeps Create's
    // failure path from calling Reset on a released device.
    OnReleaseDevice();
    DeleteResources();
    ReleaseAdditionalSwapChains();
    GetStateManager()->SetDevice(nullptr);
    m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    return hr;
}
