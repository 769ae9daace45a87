// After a crash the user is offered an error report at most once a day, shown by a fresh copy of
// the program rather than by the damaged process. The day of the last report sent is kept in the
// registry, so the rule holds across processes.
#include <cstring>

#include "Reporting/ReportingServices.h"
#include "Screensaver/ScreensaverApp.h"
#include "AppCommon/RegistryUtils.h"
#include "AppCommon/ProcessUtils.h"
#include "Utils/Log.h"
#include "platform/Shell.h"

namespace {

const char kLastReportValue[] = "LastErrorReportTime";

std::string ProductKey() { return "Software\\Quorvane\\" + GetCrashReporterName(); }

std::string Today() {
    char today[256] = {};
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", today, sizeof today);
    return today;
}

}  // namespace

void CScreensaverApp::OnCrash() {
    std::string lastReport;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey(), kLastReportValue, lastReport, true);
    if (lastReport == Today()) ExitProcess(1);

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
