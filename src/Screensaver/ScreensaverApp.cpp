#include "Screensaver/ScreensaverApp.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "AppCommon/RegistryUtils.h"
#include "platform/win32/Version.h"
#include "Utils/Log.h"

namespace {

const char kMakerKey[] = "Software\\Quorvane";

// A value under the maker's key, when it can be read.
bool ReadMakerValue(const char* name, std::string& text) {
    text.clear();
    return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, true));
}

}  // namespace

CScreensaverApp::CScreensaverApp(const std::string& commandLine)
    : CD3DApplication(commandLine), m_Timer(1.0f, 0.0, m_pGlobalTimer), m_HelpLines(m_pGlobalTimer) {
    m_bWallpaperMode = commandLine.find("/w") != std::string::npos;
    m_bAutorunStart = commandLine.find("/a") != std::string::npos;
    m_dwCreationWidth = DWORD(GetSystemMetrics(SM_CXSCREEN));
    m_dwCreationHeight = DWORD(GetSystemMetrics(SM_CYSCREEN));
    if (m_bWallpaperMode) m_fTargetFrameRate = 25.0f;

    std::string text;
    if (m_bWallpaperMode)
        m_bNoFPSKey = 1;
    else
        m_bNoFPSKey = !(ReadMakerValue("EnableShowFPS", text) && text == "1");
    if (ReadMakerValue("EnableVSync", text)) m_bVSync = text == "1";

    ReadVersionResource();

    if (m_bWallpaperMode && m_bAutorunStart) {
        m_bAutorun = m_bAutorunChanged = 1;
        WriteAutorun();
        m_bAutorun = m_bAutorunChanged = 0;
    }
}

// Handles, the tray icon and the scene are given back by DeleteResources and Run, not here; the
// loaders forget this object so none calls it once it is gone.
CScreensaverApp::~CScreensaverApp() {
    if (GetSoundObjects().m_pLoadingProgressHandler == this) GetSoundObjects().m_pLoadingProgressHandler = nullptr;
    if (Map::GetTextureSizeModifier() == this) Map::SetTextureSizeModifier(nullptr);
    ReleaseLogo();
    // An application that never released its resources (a start that failed) still owns them.
    CScreensaverApp::FreeSoundLibraries();
}

void CScreensaverApp::ReadVersionResource() {
    char path[260] = {};
    if (!GetModuleFileNameA(nullptr, path, sizeof path - 1)) return;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (!size) return;
    std::vector<char> block(size + 1, 0);
    if (!GetFileVersionInfoA(path, handle, size, block.data())) return;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    char version[32];
    snprintf(version, sizeof version, "%u.%u", unsigned(info->dwFileVersionMS >> 16),
             unsigned(info->dwFileVersionMS & 0xFFFF));
    m_strVersion = version;
}

void CScreensaverApp::OnLoadingProgressStep() {
    DrawLoadingScreen(1);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Closing the window while the scene loads ends the program at once, leaving no tray icon
        // behind and the user's desktop as it was; so does the quit asked before the window was
        // there (a signal, the session's end), which the rest of the load would lose.
        if (msg.message == WM_CLOSE || msg.message == WM_QUIT) EndClosedLoading();
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void CScreensaverApp::EndIfClosedWhileLoading() {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) ||
        PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
        EndClosedLoading();
    // The tray's Exit comes as its command; only the wallpaper's window takes tray commands.
    if (m_bWallpaperMode && m_bWallpaperReady && PeekMessageA(&msg, m_hWnd, WM_COMMAND, WM_COMMAND, PM_NOREMOVE) &&
        msg.wParam == kTrayExitCommand)
        EndClosedLoading();
}

void CScreensaverApp::EndClosedLoading() {
    ReleaseShellPresence();
    ExitProcess(3);
}

void CScreensaverApp::ModifySize(const std::string& textureName, UINT& width, UINT& height) {
    m_SizeModifier.SetFullSize(m_bFullSizeTextures != 0);
    m_SizeModifier.ModifySize(textureName, width, height);
}

void CScreensaverApp::AddKeyBinding(int key, int, int message, const std::string& keyName,
                                    const std::string& helpText, std::function<bool(int*)> callback, int value) {
    m_KeyBindings.push_back({key, message, std::move(callback), keyName, helpText, value});
}
