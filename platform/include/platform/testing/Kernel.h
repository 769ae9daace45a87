#pragma once
// Test hooks for processes, windows and the shell. Tests only.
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

// Forgets scripted answers, recorded calls, tray icons and the version and volume settings.
void ResetShell();

}  // namespace platform::testing
