#pragma once
// Test hooks for processes, named objects, windows and the shell. Tests only.
#include <string>
#include <vector>

#include "platform/Shell.h"
#include "platform/win32/Types.h"

namespace platform::testing {

struct MessageBoxCall {
    std::string text, caption;
    UINT type = 0;
    int answer = 0;
};
// Answers the next message boxes in order; once they are used up the default button answers.
void ScriptMessageBoxAnswers(std::vector<int> answers);
std::vector<MessageBoxCall> MessageBoxCalls();

struct ShellExecuteCall {
    std::string verb, file, parameters, directory;
    int show = 0;
};
// While on, ShellExecuteA only records its requests and succeeds: nothing is started.
void RecordShellExecute(bool on);
std::vector<ShellExecuteCall> ShellExecuteCalls();

// The Windows version GetVersionExA and RtlGetVersion report.
void SetWindowsVersion(DWORD major, DWORD minor, DWORD build, const std::string& servicePack = std::string());
// The file system name GetVolumeInformationA reports ("NTFS" unless set).
void SetVolumeFileSystem(const std::string& name);

// The notification-area icons shown now, in the order they were added.
std::vector<NOTIFYICONDATAA> TrayIcons();

// Popup menus: TrackPopupMenu's answers when no bus host shows the menu (then 0), and every
// menu it was asked to show.
struct MenuItem {
    UINT id = 0;
    std::string text;
    bool grayed = false, checked = false, separator = false;
    bool checkable = false;  // a check item, checked or not
};
void ScriptMenuAnswers(std::vector<UINT> ids);
std::vector<std::vector<MenuItem>> ShownMenus();
// The standing menu of the icon (window, id) set with platform::SetTrayMenu (empty when none).
std::vector<MenuItem> StandingTrayMenu(HWND window, UINT id);
void ResetMenus();
// Drops the session-bus tray connection (the next tray call connects to the bus then named by
// $DBUS_SESSION_BUS_ADDRESS, if any), ending a menu still shown with 0.
void ResetBusTray();

// While not 0 (an errno value such as ENOSPC), reserving the disk space of a mapped file in the
// runtime folder (named objects, window surfaces) fails with it, as on a full file system.
void FailFileReservations(int error);

// Waits up to `timeoutMs` until the thread that answers termination signals
// (platform::EndOnTerminationSignals) has answered every signal and session end that came before;
// false when it had not by then. True where that thread does not run.
bool TerminationSignalsAnswered(DWORD timeoutMs);

// The class sets InitCommonControlsEx registered in this process (ICC_... bits).
DWORD CommonControlClasses();

// Forgets scripted answers, recorded calls, tray icons, menus, the bus tray and the version and
// volume settings.
void ResetShell();

}  // namespace platform::testing
