// Start-up of the screen-saver application: the restart switches, one renderer per mode, the log
// and its banner, crash handling, tuning and settings; and what Run does after the message loop.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "Reporting/ReportingServices.h"
#include "Screensaver/ScreensaverApp.h"
#include "AppCommon/RegistryUtils.h"
#include "AppCommon/ProcessUtils.h"
#include "Utils/Log.h"
#include "platform/DesktopLayers.h"
#include "platform/Paths.h"
#include "platform/Shell.h"

// The compiler's date and time of this build (BuildStamp.cpp).
const char* BuildDateText();
const char* BuildTimeText();

namespace {

const char kMakerRegistryKey[] = "Software\\Quorvane";
const char kPauseEvent[] = "Quorvane Animated Wallpaper pause event";
const char kRendererWindowClass[] = "Direct3D Window";

struct ModeObjects {
    const char* mutex;      // held by the running renderer
    const char* quitEvent;  // asks it to quit
    const char* startLock;  // taken in turn by renderers starting at the same time
};
const ModeObjects kScreensaverObjects = {"Quorvane Screensaver mutex", "Quorvane Screensaver event",
                                         "Quorvane Screensaver start-up mutex"};
const ModeObjects kWallpaperObjects = {"Quorvane Animated Wallpaper mutex", "Quorvane Animated Wallpaper event",
                                       "Quorvane Animated Wallpaper start-up mutex"};

constexpr DWORD kQuitWait = 1000;
constexpr int kRetries = 10;
constexpr DWORD kRetryPause = 500;
// Each renderer ahead in the queue takes at most about 7 s (wait, retries, ending the stale ones).
constexpr DWORD kStartLockWait = 60000;

std::string SystemFolder() {
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return folder;
}

std::string TempFolder() {
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    return folder;
}

std::string MakerValue(const char* name) {
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerRegistryKey, name, text, true);
    return text;
}

// Where the log goes: the "LogsRootDir" folder when one is set, else the system folder. The
// crash report of a relaunched run reads it from there too. The wallpaper and the screen saver
// run at once, and each start empties its log: each mode has a file of its own.
std::string LogFilePath(const std::string& appName, bool wallpaper) {
    const std::string name = appName + (wallpaper ? " Wallpaper" : "") + ".log";
    std::string folder = MakerValue("LogsRootDir");
    if (folder.empty()) return SystemFolder() + "\\" + name;
    if (folder.back() != '\\') folder += '\\';
    return folder + name;
}

// The last part of a Windows path.
std::string FileNamePart(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct WindowSearch {
    std::string titlePrefix;
    std::set<DWORD> processes;
};

BOOL CALLBACK CollectModeWindow(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    char className[64] = {}, title[256] = {};
    GetClassNameA(hwnd, className, sizeof className);
    GetWindowTextA(hwnd, title, sizeof title);
    if (strcmp(className, kRendererWindowClass) == 0 && strncmp(title, search->titlePrefix.c_str(), search->titlePrefix.size()) == 0) {
        DWORD process = 0;
        GetWindowThreadProcessId(hwnd, &process);
        if (process) search->processes.insert(process);
    }
    return TRUE;
}

// A wallpaper's window is a child of the desktop's windows: every window counts, not only the
// top-level ones.
BOOL CALLBACK CollectModeWindowTree(HWND hwnd, LPARAM lParam) {
    CollectModeWindow(hwnd, lParam);
    EnumChildWindows(hwnd, CollectModeWindow, lParam);
    return TRUE;
}

// Whether an open process runs the program file at ownPath (compared without case).
bool RunsProgram(HANDLE process, const std::string& ownPath) {
    char image[MAX_PATH * 4] = {};
    DWORD size = sizeof image;
    return QueryFullProcessImageNameA(process, 0, image, &size) && strcasecmp(image, ownPath.c_str()) == 0;
}

}  // namespace

HRESULT CScreensaverApp::Create(HINSTANCE instance) {
    SetCrashReporterName(m_strFullName);
    ReportHook = [] { RecordReportSent(); };

    const std::string commandLine = GetCommandLineA();
    if (commandLine.find("/SHOWNORES") != std::string::npos) {
        MessageBoxA(nullptr, Translate("Can't find the resource file! Please reinstall screensaver.").c_str(),
                    Translate("Error!").c_str(), MB_ICONERROR);
        ExitProcess(0);
    }
    if (commandLine.find("/SHOWEXCEPTION") != std::string::npos) {
        if (ReportSentToday()) ExitProcess(1);
        const std::string crashedRunLog = LogFilePath(m_strAppName, m_bWallpaperMode);
        OpenReportLog(crashedRunLog);
        ReadSettings();  // the report dialog speaks the user's language
        SendCrashReport({crashedRunLog, TempFolder() + "minidump.dmp"});
    }

    if (const HRESULT hr = TakeSingleInstance(); FAILED(hr)) return hr;

    if (!m_bTestingMode) srand(unsigned(time(nullptr)));
    SYSTEMTIME utc = {};
    GetSystemTime(&utc);
    m_strWindowTitle = ModeName() + FormatString(" (c) %u Quorvane", unsigned(utc.wYear));

    OpenLogAndBanner();

    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    PrepareCrashDump();
    PrepareCrashRelaunch();
    SetUnhandledExceptionFilter(WriteCrashDump);
    CrashHook = OnCrash;

    m_Tuning.LoadControlFile();
    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, std::string(kMakerRegistryKey) + "\\" + m_strFullName, "AppPath", appPath, true);
    LogMessage(GetMainLog(), "Installation directory: %s\n", appPath.c_str());
    // Registered only now, so loading the control file reports no changes.
    m_Tuning.SetChangeHandler(this);

    ReadSettings();
    CopyStartupSettings();
    m_uReloadMessage = RegisterWindowMessageA("QuorvaneReloadRegInfoMessage");

    if (m_bWallpaperMode && IsStartedByExplorer()) {
        // Started with Windows: the desktop gets a moment first.
        LogMessage(GetMainLog(), "Autorun\n");
        Sleep(5000);
    }
    // A wallpaper that would cover the user's windows is not shown at all.
    if (m_bWallpaperMode && !WallpaperCanStayBelow()) EndProcess(kExitWallpaperWouldCover);
    const HRESULT hr = CD3DApplication::Create(instance);
    return FAILED(hr) ? hr : S_OK;
}

bool CScreensaverApp::WallpaperCanStayBelow() {
    if (platform::WallpaperStaysBelow(m_strWindowTitle.c_str())) return true;
    const char* text =
        "The wallpaper cannot be placed below the other windows on this desktop (the compositor offers no "
        "background layer, and no XWayland window manager keeps desktop windows below): it would cover them, so "
        "it does not start.\n";
    std::fprintf(stderr, "%s", text);
    LogMessage(GetMainLog(), "%s", text);
    return false;
}

// Renderers of one mode that start together take turns: each one in turn asks the running one to
// quit, or ends it, and only one of them ever ends the others.
HRESULT CScreensaverApp::TakeSingleInstance() {
    const ModeObjects& objects = m_bWallpaperMode ? kWallpaperObjects : kScreensaverObjects;
    HANDLE startLock = CreateMutexA(nullptr, FALSE, objects.startLock);
    if (startLock) {
        const DWORD waited = WaitForSingleObject(startLock, kStartLockWait);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(startLock);
            return RefuseStart(kExitInstanceHeld,
                               FormatString("%s cannot start: another one holds \"%s\" and did not finish starting\n",
                                            ModeName().c_str(), objects.startLock));
        }
    }
    HRESULT hr = TakeInstanceMutex(objects.mutex, objects.quitEvent);
    // A renderer without its quit event could never be asked to end, nor a wallpaper to pause.
    auto makeEvent = [&](HANDLE& event, const char* name) {
        event = CreateEventA(nullptr, FALSE, FALSE, name);
        if (!event) hr = RefuseWithoutObject(name, GetLastError());
    };
    if (SUCCEEDED(hr)) makeEvent(m_hQuitEvent, objects.quitEvent);
    if (SUCCEEDED(hr)) {
        if (m_bWallpaperMode) {
            makeEvent(m_hPauseEvent, kPauseEvent);
        } else if (HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, kPauseEvent)) {
            // A running wallpaper pauses while the screen saver runs.
            SetEvent(pause);
            CloseHandle(pause);
        }
    }
    if (startLock) {
        ReleaseMutex(startLock);
        CloseHandle(startLock);
    }
    return hr;
}

HRESULT CScreensaverApp::TakeInstanceMutex(const char* mutexName, const char* quitEventName) {
    m_hInstanceMutex = CreateMutexA(nullptr, TRUE, mutexName);
    if (!m_hInstanceMutex) return RefuseWithoutObject(mutexName, GetLastError());
    if (GetLastError() != ERROR_ALREADY_EXISTS) return S_OK;

    if (HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, quitEventName)) {
        SetEvent(quit);
        CloseHandle(quit);
    }
    // The wait takes the mutex once the running renderer has gone: keep it. Closing it here would
    // hand it to whoever else waits.
    const DWORD waited = WaitForSingleObject(m_hInstanceMutex, kQuitWait);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return S_OK;
    CloseHandle(m_hInstanceMutex);

    m_hInstanceMutex = CreateMutexA(nullptr, TRUE, mutexName);
    if (!m_hInstanceMutex) return RefuseWithoutObject(mutexName, GetLastError());
    if (GetLastError() != ERROR_ALREADY_EXISTS) return S_OK;
    CloseHandle(m_hInstanceMutex);
    m_hInstanceMutex = nullptr;
    EndStaleRenderers();
    for (int attempt = 0; attempt < kRetries; ++attempt) {
        m_hInstanceMutex = CreateMutexA(nullptr, TRUE, mutexName);
        const DWORD error = GetLastError();
        if (!m_hInstanceMutex) return RefuseWithoutObject(mutexName, error);
        if (error != ERROR_ALREADY_EXISTS) return S_OK;
        CloseHandle(m_hInstanceMutex);
        m_hInstanceMutex = nullptr;
        Sleep(kRetryPause);
    }
    return RefuseStart(kExitInstanceHeld,
                       FormatString("%s cannot start: another one holds \"%s\" and did not quit when asked\n",
                                    ModeName().c_str(), mutexName));
}

HRESULT CScreensaverApp::RefuseWithoutObject(const char* objectName, DWORD error) {
    const char* why = error == ERROR_DISK_FULL ? ": no space is left there" : "";
    return RefuseStart(kExitNoNamedObjects,
                       FormatString("%s cannot start: the named object \"%s\" cannot be made in the runtime folder "
                                    "%s (error %u%s)\n",
                                    ModeName().c_str(), objectName, platform::RuntimeFolder().c_str(),
                                    unsigned(error), why));
}

HRESULT CScreensaverApp::RefuseStart(UINT exitCode, const std::string& reason) {
    m_uStartExitCode = exitCode;
    std::fprintf(stderr, "pelagor: %s", reason.c_str());
    std::fflush(stderr);
    // Through the log for its time prefix; the file gets the line at its end.
    const size_t before = GetMainLog()->GetText().size();
    LogMessage(GetMainLog(), "%s", reason.c_str());
    const std::string text = GetMainLog()->GetText();
    const std::string line = before < text.size() ? text.substr(before) : reason;
    if (MakerValue("DisableLogging") != "1") {
        // Text mode, as the log writes its lines.
        if (FILE* file = fopen(LogFilePath(m_strAppName, m_bWallpaperMode).c_str(), "a")) {
            fwrite(line.data(), 1, line.size(), file);
            fclose(file);
        }
    }
    return E_FAIL;
}

void CScreensaverApp::OpenReportLog(const std::string& crashedRunLog) {
    if (MakerValue("DisableLogging") == "1") return;
    const std::string log = crashedRunLog.substr(0, crashedRunLog.size() - strlen(".log")) + " Report.log";
    GetMainLog()->Open(log.c_str());
    LogMessage(GetMainLog(), "Crash report of %s %s, log %s\n", ModeName().c_str(), m_strVersion.c_str(),
               crashedRunLog.c_str());
}

// Ends the renderers of this mode that did not quit when asked, by their ids: processes of this
// very program file that show this mode's window among this session's windows. The windows of
// another session (runtime folder) or user are not among them, and neither are those of the other
// mode (a stuck screen saver must not cost the user the wallpaper); a run that shows or sends a
// crash report has no such window, and its report is not lost.
void CScreensaverApp::EndStaleRenderers() {
    char own[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    if (!length || length >= MAX_PATH) return;
    const std::string ownPath = own, ownName = FileNamePart(ownPath);

    WindowSearch thisMode;
    thisMode.titlePrefix = ModeName();
    EnumWindows(CollectModeWindowTree, reinterpret_cast<LPARAM>(&thisMode));
    if (thisMode.processes.empty()) return;

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self || !strstr(entry.szExeFile, " Screensaver.exe") ||
            strcasecmp(entry.szExeFile, ownName.c_str()) != 0 || !thisMode.processes.count(entry.th32ProcessID))
            continue;
        HANDLE process =
            OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        if (RunsProgram(process, ownPath)) TerminateProcess(process, 9);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
}

void CScreensaverApp::OpenLogAndBanner() {
    if (MakerValue("DisableLogging") != "1") GetMainLog()->Open(LogFilePath(m_strAppName, m_bWallpaperMode).c_str());
    LogMessage(GetMainLog(), "%s %s (%s %s)\n", ModeName().c_str(), m_strVersion.c_str(), BuildDateText(),
               BuildTimeText());
    LogMessage(GetMainLog(), "Architecture: x86\n");
    LogMessage(GetMainLog(), "Build Hash: %s\n", GetBuildHash().c_str());
    // Read before the file was opened: said again so that the file has it.
    if (!m_strTestingModeRefused.empty()) LogMessage(GetMainLog(), "%s", m_strTestingModeRefused.c_str());
}

void CScreensaverApp::CopyStartupSettings() {
    auto setting = [this](const char* name) {
        return m_Settings.HasValue(name, Node::Value::TypeInt) ? m_Settings.Get(name).AsInt() : 0;
    };
    m_nCurMonitor = setting("CurMonitor");
    m_bMultiMonitor = setting("EnableMultiMonitorMode");
    m_bShowBlackScreens = setting("ShowBlackScreens");
    m_bAntialiasing = setting("EnableAntialiasing") != 0;
    m_nAntialiasingQuality = UINT(setting("AntialiasingQualityLevel"));
    if (setting("DisableMonitorSleep")) m_bDisableMonitorSleep = 1;
}

bool CScreensaverApp::IsStartedByExplorer() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    // Several "explorer.exe" processes may run: the parent must be one of them, not only the first.
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    bool parentKnown = false;
    std::set<DWORD> explorers;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            parentKnown = true;
        }
        if (strcasecmp(entry.szExeFile, "explorer.exe") == 0) explorers.insert(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return parentKnown && explorers.count(parent) != 0;
}

int CScreensaverApp::Run() {
    const int result = CD3DApplication::Run();
    if (m_bWallpaperMode && m_bWallpaperReady) {
        WriteAutorun();
        ReleaseShellPresence();
    }
    if (m_bOpenSettingsOnExit) OpenSettingsProgram();
    return result;
}

std::string CScreensaverApp::SettingsProgramPath() {
    char fileSystem[MAX_PATH] = {};
    bool ntfs = GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH);
    for (char* c = fileSystem; *c; ++c) *c = char(toupper(static_cast<unsigned char>(*c)));
    ntfs = ntfs && strcmp(fileSystem, "NTFS") == 0;

    const std::string name = m_strFullName + ".scr";
    std::string underscored = name;
    for (char& c : underscored)
        if (c == ' ') c = '_';
    const std::string path = SystemFolder() + "\\" + underscored;
    if (ntfs && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
    return SystemFolder() + "\\" + name;
}

void CScreensaverApp::OpenSettingsProgram() {
    const std::string path = SettingsProgramPath();
    LogMessage(GetMainLog(), "Opening settings window: %s ... ", path.c_str());

    // Quoted: a path with blanks must not start a program named after its first words.
    std::string commandLine = QuoteProgramPath(path);
    PROCESS_INFORMATION process = {};
    if (StartShownProcess(commandLine, process)) {
        LogMessage(GetMainLog(), "succeeded\n");
    } else {
        LogMessage(GetMainLog(), "failed (%u)\n", unsigned(GetLastError()));
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        const std::string page = std::string(windows) + "\\" + m_strFullName + ".html";
        ShellExecuteA(GetDesktopWindow(), "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    if (process.hThread) {
        WaitForSingleObject(process.hThread, 60000);
        CloseHandle(process.hThread);
    }
    if (process.hProcess) CloseHandle(process.hProcess);
}
