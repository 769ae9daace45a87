// After a crash the user is offered an error report at most once a day, shown by a fresh copy of
// the program rather than by the damaged process. The day of the last report sent is kept in the
// registry, so the rule holds across processes. The crashed process may hold the allocator's lock
// or the platform's, so it only starts the copy, with what was made ready beforehand; the copy
// reads the registry and decides whether to ask.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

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

// The line the crashed process leaves when the report copy cannot start, so that the dump is not
// lost without a word: the log file (POSIX path; empty without a log) and the text after the
// line's time prefix, which the crash fills in with the clock and the error number.
struct CrashNote {
    char logFile[PATH_MAX] = {};
    char text[PATH_MAX * 3] = {};
    long utcOffset = 0;  // seconds east of UTC
};
CrashNote g_note;

// Appends v in decimal, at least `digits` long; no library call.
char* PutNumber(char* out, unsigned long v, int digits) {
    char reversed[24];
    int n = 0;
    do {
        reversed[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < int(sizeof reversed));
    while (n < digits) reversed[n++] = '0';
    while (n) *out++ = reversed[--n];
    return out;
}

// A failed write leaves nothing more to try.
void Say(int fd, const char* data, size_t size) {
    if (write(fd, data, size) != ssize_t(size)) return;
}

char* PutText(char* out, const char* end, const char* text) {
    while (*text && out < end) *out++ = *text++;
    return out;
}

// System calls only (the crashed thread may hold the allocator's lock): the log's time prefix,
// the prepared text and the error, appended to the log and said on the terminal.
void NoteFailedRelaunch(int error) {
    char line[sizeof g_note.text + 64];
    char* const end = line + sizeof line;
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const long day = 86400;
    const unsigned long seconds = (unsigned long)(((now.tv_sec + g_note.utcOffset) % day + day) % day);
    char* out = PutNumber(line, seconds / 3600, 2);
    *out++ = ':';
    out = PutNumber(out, seconds / 60 % 60, 2);
    *out++ = ':';
    out = PutNumber(out, seconds % 60, 2);
    *out++ = ':';
    out = PutNumber(out, (unsigned long)(now.tv_nsec / 1000000), 4);
    const char* const text = out = PutText(out, end, " - ");
    out = PutText(out, end, g_note.text);
    out = PutText(out, end, " (error ");
    out = PutNumber(out, (unsigned long)error, 1);
    out = PutText(out, end, ")");
    const size_t length = size_t(out - text);
    // The log's lines end as its text-mode writes end them.
    out = PutText(out, end, "\r\n");
    if (g_note.logFile[0]) {
        const int fd = open(g_note.logFile, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            Say(fd, line, size_t(out - line));
            close(fd);
        }
    }
    const char terminal[] = "pelagor: ";
    Say(STDERR_FILENO, terminal, sizeof terminal - 1);
    Say(STDERR_FILENO, text, length);
    Say(STDERR_FILENO, "\n", 1);
}

// Only system calls: a plain fork would take the allocator's locks, and the exit of a sanitized
// build runs a leak check that allocates.
[[noreturn]] void RelaunchFromCrash() {
    int error = ENOENT;
    if (g_relaunch.ready && access(g_relaunch.file, X_OK) == 0) {
        const long child = syscall(SYS_fork);
        if (child == 0) {
            // The crash signal is blocked in its handler, and a blocked mask outlives execve.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(g_relaunch.file, g_relaunch.argv, environ);
            NoteFailedRelaunch(errno);
            syscall(SYS_exit_group, 127);
        }
        if (child > 0) for (;;) syscall(SYS_exit_group, 1);
        error = errno;
    } else if (g_relaunch.ready) {
        error = errno;
    }
    NoteFailedRelaunch(error);
    for (;;) syscall(SYS_exit_group, 1);
}

void PrepareCrashNote(const char* program) {
    g_note = CrashNote{};
    const std::string log = GetMainLog()->GetFileName();
    const std::string logFile = log.empty() ? std::string() : platform::MapPath(log);
    if (logFile.size() < sizeof g_note.logFile) memcpy(g_note.logFile, logFile.c_str(), logFile.size() + 1);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string dump = std::string(temp) + "minidump.dmp";
    const std::string text = FormatString("The crash report could not be started: %s cannot be run; the dump is %s (%s)",
                                          program, dump.c_str(), platform::MapPath(dump).c_str());
    if (!text.empty() && text.size() < sizeof g_note.text) memcpy(g_note.text, text.c_str(), text.size() + 1);
    const time_t now = time(nullptr);
    struct tm local = {};
    if (localtime_r(&now, &local)) g_note.utcOffset = local.tm_gmtoff;
}

}  // namespace

void CScreensaverApp::PrepareCrashRelaunch() {
    g_relaunch.ready = false;
    const DWORD length = GetModuleFileNameA(nullptr, g_relaunch.program, MAX_PATH);
    const std::string file = length && length < MAX_PATH ? platform::MapPath(g_relaunch.program) : std::string();
    PrepareCrashNote(file.empty() ? "the program file" : file.c_str());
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
