// The wallpaper's tray: the balloon, the icon's messages, its sound and music switches, and the
// autorun entry that starts the wallpaper at log-on. The menu and the wallpaper's start, stop and
// restart are in WallpaperHost.cpp.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Screensaver/ScreensaverApp.h"
#include "AppCommon/RegistryUtils.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "platform/Power.h"
#include "platform/Shell.h"

namespace {

const char kAutorunValue[] = "QuorvaneAnimatedWallpaper";

std::string Lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void CScreensaverApp::ShowBalloon(float seconds, const std::string& text) {
    NOTIFYICONDATAA balloon = m_TrayIcon;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    balloon.uTimeout = UINT(seconds * 1000.0f);
    snprintf(balloon.szInfoTitle, sizeof balloon.szInfoTitle, "%s", m_strWallpaperName.c_str());
    snprintf(balloon.szInfo, sizeof balloon.szInfo, "%s", Translate(text).c_str());
    Shell_NotifyIconA(NIM_MODIFY, &balloon);
}

LRESULT CScreensaverApp::TrayWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER) {
        if (m_bDeviceObjectsInited && WallpaperChanged()) {
            StopWallpaper();
            ShowBalloon(3.0f, "Wallpaper has been stopped.");
        }
        return 0;
    }
    // The icon's own notifications: a right-click opens the menu, the rest are ignored.
    if (m_TrayIcon.uCallbackMessage && msg == m_TrayIcon.uCallbackMessage) {
        if (UINT(lParam) == WM_RBUTTONUP) ShowTrayMenu(hwnd);
        return 0;
    }
    // The shell restarted: the icon is shown again.
    if (m_uTaskbarCreatedMessage && msg == m_uTaskbarCreatedMessage) RefreshTrayIcon();
    return -1;
}

void CScreensaverApp::RefreshTrayIcon() {
    if (!Shell_NotifyIconA(NIM_MODIFY, &m_TrayIcon)) Shell_NotifyIconA(NIM_ADD, &m_TrayIcon);
}

void CScreensaverApp::CloseProgram() { EndRun(); }

void CScreensaverApp::ToggleWallpaperSounds() {
    const bool on = IsSoundsInWallpaper();
    m_Settings.Get("SoundsInWallpaper") = Node::Value(on ? 0 : 1);
    // Muted exactly while the switch is off; a stopped wallpaper applies it at its next start.
    if (m_bDeviceObjectsInited)
        ToggleSoundMute();
    else
        m_bSoundsMutedInWallpaper = !on;
    WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\" + m_strFullName, "SoundsInWallpaper",
                        on ? "2: 0" : "2: 1", true);
}

void CScreensaverApp::ToggleWallpaperMusic() {
    const bool on = IsMusicInWallpaper();
    m_Settings.Get("MusicInWallpaper") = Node::Value(on ? 0 : 1);
    if (m_bDeviceObjectsInited) {
        if (m_pMusicPlayer) m_pMusicPlayer->ToggleMute();
    } else {
        m_bMusicMutedInWallpaper = !on;
    }
    WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\" + m_strFullName, "MusicInWallpaper",
                        on ? "2: 0" : "2: 1", true);
}

std::string CScreensaverApp::BuildAutorunCommand() {
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, 1023);
    return "\"" + std::string(path) + "\" /w";
}

void CScreensaverApp::ReadAutorunState() {
    std::string stored;
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAutorunValue, stored, true))) return;
    // The user may have typed the path in other letters. What starts at log-on is the desktop's
    // autostart entry of the value: without it, nothing does.
    m_bAutorun = !stored.empty() && Lowered(stored) == Lowered(BuildAutorunCommand()) &&
                 platform::AutostartEntryInPlace(kAutorunValue, nullptr);
}

void CScreensaverApp::WriteAutorun() {
    if (!m_bAutorunChanged) return;
    // An entry that cannot hold this program's command: the menu shows that nothing starts at log-on.
    if (!WriteRunAtLogOn(kAutorunValue, BuildAutorunCommand(), m_bAutorun != 0)) m_bAutorun = 0;
}
