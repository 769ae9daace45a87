// After a crash the user is offered an error report at most once a day, shown by a fresh copy of
// the program rather than by the damaged process. The day of the last report sent is kept in the
// registry, so the rule holds across processes. The crashed process may hold the allocator's lock
// or the platform's, so it only starts the copy, with what was made ready beforehand; the copy
// reads the registry and decides whether to ask.
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "Reporting/ReportingServices.h"
#include "Screensaver/ScreensaverApp.h"
#include "AppCommon/RegistryUtils.h"
#include "AppCommon/ProcessUtils.h"
#include "Utils/Log.h"
#include "platform/Paths.h"
#include "platform/Shell.h"

namespace {

const char kLastReportValue[] = "LastErrorReportTime";

std::string ProductKey() { return "Software\\Quorvane\\" + GetCrashReporterName(); }

std::string Today() {
    char today[256] = {};
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", today, sizeof today);
    return today;
}

// The report copy's program file and arguments, as the crashed process hands them to execve.
struct Relaunch {
    char file[PATH_MAX] = {};
    char program[MAX_PATH] = {};
    char report[sizeof "/SHOWEXCEPTION"] = "/SHOWEXCEPTION";
    char wallpaper[sizeof "/w"] = "/w";
    char* argv[4] = {};
    bool ready = false;
};
Relaunch g_relaunch;

// Only system calls: a plain fork would take the allocator's locks, and the exit of a sanitized
// build runs a leak check that allocates.
[[noreturn]] void RelaunchFromCrash() {
    if (g_relaunch.ready && access(g_relaunch.file, X_OK) == 0) {
        const long child = syscall(SYS_fork);
        if (child == 0) {
            // The crash signal is blocked in its handler, and a blocked mask outlives execve.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(g_relaunch.file, g_relaunch.argv, environ);
            syscall(SYS_exit_group, 127);
        }
    }
    for (;;) syscall(SYS_exit_group, 1);
}

}  // namespace

void CScreensaverApp::PrepareCrashRelaunch() {
    g_relaunch.ready = false;
    const DWORD length = GetModuleFileNameA(nullptr, g_relaunch.program, MAX_PATH);
    if (!length || length >= MAX_PATH) return;
    const std::string file = platform::MapPath(g_relaunch.program);
    if (file.empty() || file.size() >= sizeof g_relaunch.file) return;
    memcpy(g_relaunch.file, file.c_str(), file.size() + 1);
    // The report copy reads the log of the mode that crashed (told by the switch, as at start).
    const bool wallpaper = strstr(GetCommandLineA(), "/w") != nullptr;
    g_relaunch.argv[0] = g_relaunch.program;
    g_relaunch.argv[1] = g_relaunch.report;
    g_relaunch.argv[2] = wallpaper ? g_relaunch.wallpaper : nullptr;
    g_relaunch.ready = true;
}

bool CScreensaverApp::ReportSentToday() {
    std::string lastReport;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey(), kLastReportValue, lastReport, true);
    return lastReport == Today();
}

void CScreensaverApp::OnCrash() {
    if (IsInCrashFilter()) RelaunchFromCrash();
    if (ReportSentToday()) ExitProcess(1);

    char own[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    if (!length || length >= MAX_PATH) ExitProcess(1);
    // The report copy reads the log of the mode that crashed (told by the switch, as at start).
    const bool wallpaper = strstr(GetCommandLineA(), "/w") != nullptr;
    std::string commandLine = QuoteProgramPath(own) + " /SHOWEXCEPTION" + (wallpaper ? " /w" : "");

    // The new process reads and sends the log: give the file up first.
    CLogFile* log = GetMainLog();
    const std::string logFile = log->GetFileName();
    log->Close();

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ExitProcess(1);
    }
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    SendCrashReport({logFile, std::string(temp) + "minidump.dmp"});
}

LONG CScreensaverApp::RecordReportSent() {
    const std::string today = Today();
    HKEY key = nullptr;
    char noClass[] = "";
    const LONG created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, noClass, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (created != ERROR_SUCCESS) return created;
    RegSetValueExA(key, kLastReportValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                   DWORD(today.size() + 1));
    RegFlushKey(key);
    return RegCloseKey(key);
}
