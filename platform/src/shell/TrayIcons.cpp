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
    // Refused while no host was there: the bus shows one when a host comes.
    std::vector<NOTIFYICONDATAA> waiting;
};

Tray& TrayState() {
    static Tray tray;
    return tray;
}

auto Holding(std::vector<NOTIFYICONDATAA>& icons, HWND hwnd, UINT id) {
    return std::find_if(icons.begin(), icons.end(),
                        [&](const NOTIFYICONDATAA& icon) { return icon.hWnd == hwnd && icon.uID == id; });
}

// Under the tray's lock: a waiting icon that the bus shows now is added.
void Settle(Tray& tray) {
    for (auto it = tray.waiting.begin(); it != tray.waiting.end();) {
        if (platform::shell::TrayIconOnBus(it->hWnd, it->uID)) {
            tray.icons.push_back(*it);
            it = tray.waiting.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
    if (!data || !data->hWnd) return FALSE;
    Tray& tray = TrayState();
    std::lock_guard<std::mutex> g(tray.lock);
    Settle(tray);
    auto found = Holding(tray.icons, data->hWnd, data->uID);
    const auto waiting = Holding(tray.waiting, data->hWnd, data->uID);
    switch (message) {
    case NIM_ADD:
        if (found != tray.icons.end()) return FALSE;
        if (waiting != tray.waiting.end()) tray.waiting.erase(waiting);
        // As on Windows, no icon is added while there is no taskbar to show it. Here the first
        // host to come shows it all the same: a program started at log-on may be a window that
        // never hears the taskbar's "TaskbarCreated".
        if (platform::shell::PublishTrayIcon(*data, true) == platform::shell::BusAnswer::kRefused) {
            tray.waiting.push_back(*data);
            return FALSE;
        }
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
        if (waiting != tray.waiting.end()) {
            // Never added: it waits no longer.
            platform::shell::WithdrawTrayIcon(waiting->hWnd, waiting->uID);
            platform::shell::ForgetStandingMenu(waiting->hWnd, waiting->uID);
            tray.waiting.erase(waiting);
            return FALSE;
        }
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
    Settle(tray);
    return tray.icons;
}

void ClearTrayIcons() {
    Tray& tray = TrayState();
    std::lock_guard<std::mutex> g(tray.lock);
    tray.icons.clear();
    tray.waiting.clear();
}

}  // namespace platform::testing
