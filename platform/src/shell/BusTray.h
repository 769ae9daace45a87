#pragma once
// The notification area on the session bus: this process's tray icon as a StatusNotifierItem with
// its menu (com.canonical.dbusmenu), balloons as desktop notifications. Only when
// $DBUS_SESSION_BUS_ADDRESS names a bus; without one the in-memory tray stands alone.
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace platform::shell {

struct MenuEntry {
    UINT id = 0;
    std::string text;
    bool grayed = false, checked = false, separator = false;
    bool checkable = false;  // shown with a check box, checked or not
};

enum class BusAnswer { kNoBus, kAccepted, kRefused };

// NIM_ADD and NIM_MODIFY: shows or updates the icon; kRefused when a bus is configured but no
// host (StatusNotifierWatcher) is there to show it. A NIF_INFO block becomes a notification.
// A refused icon waits: the first watcher to come shows it (one icon per process).
BusAnswer PublishTrayIcon(const NOTIFYICONDATAA& icon, bool add);
// Takes the icon away, or its wait for a watcher.
void WithdrawTrayIcon(HWND hwnd, UINT id);
// Whether the bus shows this icon now (a waiting icon, once a watcher came).
bool TrayIconOnBus(HWND hwnd, UINT id);
// Shows the menu through the host: true when an icon is on the bus, with the chosen id (0 when
// dismissed or replaced by a newer menu).
// The icon's standing menu, answered by the bus thread at once; cleared with the icon.
void SetStandingMenuOnBus(HWND hwnd, UINT id, const std::vector<MenuEntry>& entries);
// Drops the in-memory standing menu of a removed icon.
void ForgetStandingMenu(HWND hwnd, UINT id);
bool TrackMenuOnBus(const std::vector<MenuEntry>& entries, UINT* chosen);

}  // namespace platform::shell
