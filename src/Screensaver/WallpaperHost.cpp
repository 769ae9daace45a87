// The wallpaper as a tray program: its menu, starting, stopping and restarting the output, the
// pause while a screen saver runs, and the watch on the user's own desktop wallpaper.
#include <cstring>
#include <memory>
#include <string>

#include "D3DApplication/RenderToDesktop.h"
#include "Screensaver/ScreensaverApp.h"
#include "AppCommon/RegistryUtils.h"
#include "AppCommon/ProcessUtils.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"
#include "platform/Power.h"
#include "platform/Shell.h"

namespace {

const char kDesktopPanelKey[] = "Control Panel\\Desktop";
// The existence of this mutex tells PollInstanceEvents that a screen saver is still running.
const char kScreensaverMutex[] = "Quorvane Screensaver mutex";
const DWORD kPauseCheckIntervalMs = 1000;
// Progman's message that shows or hides the desktop's worker layer.
const UINT kProgmanWorkerMessage = 0x052C;

// What the menu shows, taken on the window's thread: the menu thread reads nothing of the
// application (the settings tree can change under a reader).
struct TrayMenu {
    HWND target = nullptr;
    std::vector<CScreensaverApp::TrayMenuItem> items;
};

// Fills both the popup of RunTrayMenu and the menu handed over by PublishTrayMenu, so the two show
// the same lines. Id 0 marks a separator and cannot serve as a command.
void AppendTrayMenuItems(HMENU menu, const std::vector<CScreensaverApp::TrayMenuItem>& items) {
    for (const CScreensaverApp::TrayMenuItem& item : items) {
        if (!item.id) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        AppendMenuA(menu, MF_STRING | item.flags, item.id, item.text.c_str());
        // MF_UNCHECKED is 0, so a switch that is off has the same flags as a plain command;
        // item.check tells them apart.
        if (item.check) CheckMenuItem(menu, item.id, MF_BYCOMMAND | (item.flags & MF_CHECKED));
    }
}

// Runs on its own thread because TrackPopupMenu does not return until the menu closes. The thread
// owns the TrayMenu passed to it and frees it on return.
DWORD WINAPI RunTrayMenu(LPVOID parameter) {
    std::unique_ptr<TrayMenu> menu(static_cast<TrayMenu*>(parameter));
    HWND owner = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, GetModuleHandleA(nullptr),
                                 nullptr);
    HMENU popup = CreatePopupMenu();
    AppendTrayMenuItems(popup, menu->items);
    POINT cursor = {};
    GetCursorPos(&cursor);
    // The popup needs an owner window of this thread, and that window must be in the foreground,
    // or a click elsewhere would not close the menu.
    if (owner && SetForegroundWindow(owner)) {
        // TPM_RETURNCMD makes the call return the chosen id, or 0 if the menu was dismissed; the 0
        // is posted to the target as well.
        const UINT chosen = UINT(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN, cursor.x, cursor.y,
                                                0, owner, nullptr));
        // The empty message after TrackPopupMenu is the customary step that lets the next popup of
        // a tray icon open and close properly.
        PostMessageA(owner, WM_NULL, 0, 0);
        // Posting, not calling, brings the choice back to the thread of the target window.
        PostMessageA(menu->target, WM_COMMAND, WPARAM(chosen), 0);
    }
    DestroyMenu(popup);
    if (owner) DestroyWindow(owner);
    return 0;
}

}  // namespace

// Packs the states into one number that PublishTrayMenu can compare. Drawing, with sounds present
// and on, no music, the music switch off and autorun on, gives 1 + 2 + 4 + 32 = 39.
int CScreensaverApp::TrayMenuState() {
    return (m_bDeviceObjectsInited ? kTrayDrawing : 0) | (m_bHasSounds ? kTrayHasSounds : 0) |
           (IsSoundsInWallpaper() ? kTraySoundsOn : 0) | (m_bHasMusic ? kTrayHasMusic : 0) |
           (IsMusicInWallpaper() ? kTrayMusicOn : 0) | (m_bAutorun ? kTrayAutorun : 0);
}

// Works from the bits alone. State 39 gives a greyed Start, a usable Stop, a checked sounds line,
// no music line and a checked startup line.
std::vector<CScreensaverApp::TrayMenuItem> CScreensaverApp::TrayMenuItems(int state) {
    std::vector<TrayMenuItem> items;
    const bool drawing = state & kTrayDrawing;
    auto add = [&](UINT id, const char* text, UINT flags) { items.push_back({id, Translate(text), flags}); };
    auto check = [&](UINT id, const char* text, bool on) {
        items.push_back({id, Translate(text), UINT(on ? MF_CHECKED : MF_UNCHECKED), true});
    };
    auto separator = [&] { items.push_back({0, std::string(), 0}); };
    add(1002, "Start", drawing ? MF_GRAYED : 0);
    add(1003, "Stop", drawing ? 0 : MF_GRAYED);
    separator();
    add(1007, "Restart", 0);
    separator();
    if (state & kTrayHasSounds) check(1008, "Enable sounds", state & kTraySoundsOn);
    if (state & kTrayHasMusic) check(1009, "Enable music", state & kTrayMusicOn);
    separator();
    add(1004, "Settings...", 0);
    separator();
    check(1006, "Run at Windows startup", state & kTrayAutorun);
    separator();
    add(kTrayExitCommand, "Exit", 0);
    return items;
}

void CScreensaverApp::ShowTrayMenu(HWND target) {
    m_hMenuTarget = target;
    auto* menu = new TrayMenu;
    menu->target = target;
    menu->items = TrayMenuItems(TrayMenuState());
    // A started thread takes over the menu data; without one it is freed here. Closing the handle
    // does not end the thread.
    if (HANDLE thread = CreateThread(nullptr, 0, RunTrayMenu, menu, 0, nullptr))
        CloseHandle(thread);
    else
        delete menu;
}

void CScreensaverApp::PublishTrayMenu() {
    if (!m_TrayIcon.hWnd) return;
    const int state = TrayMenuState();
    if (state == m_nPublishedTrayMenu) return;
    HMENU menu = CreatePopupMenu();
    AppendTrayMenuItems(menu, TrayMenuItems(state));
    // The state is remembered on success alone, so a failed hand-over is tried again at the next
    // call. The initial -1 matches no combination of bits, which makes the first call publish.
    if (platform::SetTrayMenu(m_TrayIcon.hWnd, m_TrayIcon.uID, menu)) m_nPublishedTrayMenu = state;
    DestroyMenu(menu);
}

bool CScreensaverApp::WallpaperChanged() {
    if (!m_hWallpaperWatchEvent || WaitForSingleObject(m_hWallpaperWatchEvent, 0) != WAIT_OBJECT_0) return false;
    // A registry notification fires once, so it is asked for again before the value is read; a
    // change made during the read then signals the event anew.
    if (m_hDesktopKey)
        RegNotifyChangeKeyValue(m_hDesktopKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperWatchEvent, TRUE);
    std::string path;
    ReadRegistryString(HKEY_CURRENT_USER, kDesktopPanelKey, "WallPaper", path, false);
    // The event reports a change to any value of the key, so an unchanged path means that
    // something else was altered. The new path is stored below, so one change is reported once.
    if (path == m_strWallpaperPath) return false;
    m_strWallpaperPath = path;
    return true;
}

// The mute calls flip the state and the muted flags are not checked here, so call this while the
// audio is sounding. A switch that is off is passed over, as its audio is silent already.
void CScreensaverApp::MuteWallpaperAudio() {
    if (m_bSoundReady && IsSoundsInWallpaper()) {
        ToggleSoundMute();
        m_bSoundsMutedInWallpaper = 1;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper()) {
        m_pMusicPlayer->ToggleMute();
        m_bMusicMutedInWallpaper = 1;
    }
}

// Flips back what the flags record as muted. If the user turns sounds on while the wallpaper is
// stopped, ToggleWallpaperSounds sets the flag to 1 and the next start unmutes; turned off, the
// flag is 0 and the start stays silent.
void CScreensaverApp::UnmuteWallpaperAudio() {
    if (m_bSoundReady && IsSoundsInWallpaper() && m_bSoundsMutedInWallpaper) {
        ToggleSoundMute();
        m_bSoundsMutedInWallpaper = 0;
    }
    if (m_pMusicPlayer && IsMusicInWallpaper() && m_bMusicMutedInWallpaper) {
        m_pMusicPlayer->ToggleMute();
        m_bMusicMutedInWallpaper = 0;
    }
}

// Clearing m_bDeviceObjectsInited marks the wallpaper as stopped. Nothing is released here
// directly, which lets StartWallpaper resume in the same process.
void CScreensaverApp::StopWallpaper() {
    m_bDeviceObjectsInited = 0;
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsReady()) {
        RestoreDesktop();
    } else if (m_bDesktopChild) {
        ShowWindow(m_hWnd, SW_HIDE);
        SendMessageA(FindWindowA("Progman", "Program Manager"), kProgmanWorkerMessage, 13, 1);
    }
    MuteWallpaperAudio();
}

void CScreensaverApp::StartWallpaper() {
    BOOL composition = FALSE;
    const bool compositionOn = SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition >= 1;
    LogMessage(GetMainLog(), "Start wallpaper: composition %s\n", compositionOn ? "Enabled" : "Disabled");
    // A new desktop size needs a new device: the program starts again instead of resuming.
    D3DDISPLAYMODE mode = {};
    const D3DDISPLAYMODE& started = m_Adapters[m_dwAdapter].d3ddmDesktop;
    // Only width and height count: 1920x1080 turned into 2560x1440 restarts, a new refresh rate
    // alone does not. If the mode cannot be read, the size is taken as unchanged.
    if (m_pD3D && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(m_dwAdapter, &mode)) &&
        (mode.Width != started.Width || mode.Height != started.Height)) {
        RestartSelf();
        return;
    }
    // The child window output is resumed only with composition on, while the overlay branch below
    // turns composition off. Both restart checks come before any state changes.
    if (m_bDesktopChild && !compositionOn) {
        RestartSelf();
        return;
    }
    // The stopped interval is skipped, not caught up.
    if (m_pGlobalTimer) m_pGlobalTimer->SetTime(float(m_pGlobalTimer->GetTime()));
    m_bDeviceObjectsInited = 1;
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsReady()) {
        m_pRenderToDesktop->ApplyBackground();
        m_pRenderToDesktop->ShowOverlay();
        if (compositionOn) DwmEnableComposition(DWM_EC_DISABLECOMPOSITION);
    } else if (m_bDesktopChild) {
        ShowWindow(m_hWnd, SW_SHOWNA);
        SendMessageA(FindWindowA("Progman", "Program Manager"), kProgmanWorkerMessage, 13, 1);
    }
    UnmuteWallpaperAudio();
}

void CScreensaverApp::RestartSelf() {
    const std::string command = BuildAutorunCommand();
    LogMessage(GetMainLog(), "Restarting %s ... ", command.c_str());
    std::string commandLine = command;
    PROCESS_INFORMATION process = {};
    if (StartShownProcess(commandLine, process)) {
        LogMessage(GetMainLog(), "succeeded\n");
    } else {
        LogMessage(GetMainLog(), "failed (%u)\n", unsigned(GetLastError()));
        // The shell is handed the program and its switch apart: a command line is no file name.
        char path[1024] = {};
        // The size passed is one less than the zeroed buffer, so even a path that is cut short
        // ends in a zero.
        GetModuleFileNameA(nullptr, path, 1023);
        ShellExecuteA(GetDesktopWindow(), "open", path, "/w", nullptr, SW_SHOWNORMAL);
    }
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    // Closed early because the new copy runs in the same mode, whose log file it may open while
    // this process is still ending.
    if (CLogFile* log = GetMainLog()) log->Close();
    EndRun();
}

void CScreensaverApp::OpenSettingsFromTray() {
    const std::string path = SettingsProgramPath();
    std::string commandLine = "\"" + path + "\" /c";
    LogMessage(GetMainLog(), "%s ... ", commandLine.c_str());
    PROCESS_INFORMATION process = {};
    if (StartShownProcess(commandLine, process))
        LogMessage(GetMainLog(), "succeeded\n");
    else
        LogMessage(GetMainLog(), "failed (%u)\n", unsigned(GetLastError()));
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
}

void CScreensaverApp::PollInstanceEvents() {
    if (m_hQuitEvent && WaitForSingleObject(m_hQuitEvent, 0) == WAIT_OBJECT_0) EndRun();
    if (!m_bWallpaperMode) return;
    // Whatever changed the menu's states since the last turn, the host shows them now.
    PublishTrayMenu();
    const DWORD now = timeGetTime();
    // The unsigned difference stays right when timeGetTime wraps: from 4294967000 to 200 it is
    // 496, so the check waits. The started flag lets the first check run at once.
    if (m_bPauseCheckStarted && now - m_dwLastPauseCheck < kPauseCheckIntervalMs) return;
    m_bPauseCheckStarted = 1;
    // A wallpaper stopped from the menu while no pause was recorded is not resumed here.
    if (m_nPausedByScreensaver && !m_bDeviceObjectsInited) {
        if (HANDLE screensaver = OpenMutexA(SYNCHRONIZE, FALSE, kScreensaverMutex)) {
            // The handle is closed at once, since keeping it would hold the mutex in existence and
            // the pause would never end.
            CloseHandle(screensaver);
        } else {
            if (m_pGlobalTimer) m_pGlobalTimer->SetTime(float(m_pGlobalTimer->GetTime()));
            m_bDeviceObjectsInited = 1;
            UnmuteWallpaperAudio();
            m_nPausedByScreensaver = 0;
        }
    }
    // Tested only while drawing, so a wallpaper that is already stopped is not marked as paused.
    // The pause leaves the output in place, which is why the resume above needs no StartWallpaper.
    if (m_hPauseEvent && m_bDeviceObjectsInited && WaitForSingleObject(m_hPauseEvent, 0) == WAIT_OBJECT_0) {
        m_bDeviceObjectsInited = 0;
        MuteWallpaperAudio();
        m_nPausedByScreensaver = 1;
    }
    m_dwLastPauseCheck = now;
}
