// The notification area, kept in memory, and shown by the desktop when a session bus is there.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/Shell.h"
#include "platform/testing/Kernel.h"
#include "shell/BusTray.h"

namespace {

struct Tray {
    std::mutex lock;
    std::vector<NOTIFYICONDATAA> icons;
};

Tray& TrayState() {
    static Tray tray;
    return tray;
}

}  // namespace

BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
    if (!data || !data->hWnd) return FALSE;
    Tray& tray = TrayState();
    std::lock_guard<std::mutex> g(tray.lock);
    auto found = std::find_if(tray.icons.begin(), tray.icons.end(), [&](const NOTIFYICONDATAA& icon) {
        return icon.hWnd == data->hWnd && icon.uID == data->uID;
    });
    switch (message) {
    case NIM_ADD:
        if (found != tray.icons.end()) return FALSE;
        // As on Windows, no icon is added while there is no taskbar to show it.
        if (platform::shell::PublishTrayIcon(*data, true) == platform::shell::BusAnswer::kRefused) return FALSE;
        tray.icons.push_back(*data);
        return TRUE;
    case NIM_MODIFY:
        if (found == tray.icons.end()) return FALSE;
        if (data->uFlags & NIF_MESSAGE) found->uCallbackMessage = data->uCallbackMessage;
        if (data->uFlags & NIF_ICON) found->hIcon = data->hIcon;
        if (data->uFlags & NIF_TIP) std::copy(std::begin(data->szTip), std::end(data->szTip), found->szTip);
        if (data->uFlags & NIF_INFO) {
            std::copy(std::begin(data->szInfo), std::end(data->szInfo), found->szInfo);
            std::copy(std::begin(data->szInfoTitle), std::end(data->szInfoTitle), found->szInfoTitle);
            found->uTimeout = data->uTimeout;
            found->dwInfoFlags = data->dwInfoFlags;
        }
        {
            NOTIFYICONDATAA shown = *found;
            shown.uFlags = data->uFlags;
            platform::shell::PublishTrayIcon(shown, false);
        }
        return TRUE;
    case NIM_SETVERSION:
        if (found == tray.icons.end()) return FALSE;
        found->uVersion = data->uVersion;
        return TRUE;
    case NIM_DELETE:
        if (found == tray.icons.end()) return FALSE;
        platform::shell::WithdrawTrayIcon(found->hWnd, found->uID);
        platform::shell::ForgetStandingMenu(found->hWnd, found->uID);
        tray.icons.erase(found);
        return TRUE;
    default:
        return found != tray.icons.end();
    }
}

namespace platform::testing {

std::vector<NOTIFYICONDATAA> TrayIcons() {
    Tray& tray = TrayState();
    std::lock_guard<std::mutex> g(tray.lock);
    return tray.icons;
}

void ClearTrayIcons() {
    Tray& tray = TrayState();
    std::lock_guard<std::mutex> g(tray.lock);
    tray.icons.clear();
}

}  // namespace platform::testing
