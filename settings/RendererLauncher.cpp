/*
 * Finds the renderer's executable, starts it and waits for it to end, and on request records this
 * program's own folder as the install folder. The two jobs meet in the registry:
 * RecordInstallFolder writes "AppPath" under the maker's key, and FindRendererPath and RunRenderer
 * read it back through the same 64-bit view. The search tries its folders in a fixed order and
 * takes the first that holds the file, so a copy beside this program wins over a recorded one.
 * RunRenderer reports failures in a translated message box, RecordInstallFolder on stderr and
 * through its exit code.
 */
#include "Settings/RendererLauncher.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "AppCommon/RegistryUtils.h"
#include "AppCommon/ProcessUtils.h"
#include "Settings/SettingsLanguageTable.h"
#include "Utils/Log.h"
#include "platform/Shell.h"
#include "platform/Win32.h"

const char kRendererFileName[] = "Pelagor 3D Screensaver.exe";
const char kProductFullName[] = "Pelagor 3D Screensaver";
const char kRecordInstallSwitch[] = "/RECORDINSTALL";

namespace {

const std::string kMakerKey = std::string("Software\\Quorvane\\") + kProductFullName;
const std::string kUninstallKey = std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kProductFullName;
// Inno Setup names an uninstall key after the application id with "_is1" added; two such ids are
// looked up.
const std::string kFirstUninstallKey = kUninstallKey + "_is1";
const std::string kSecondUninstallKey = kUninstallKey + " and Animated Wallpaper_is1";
// The size of the start-up information as the 32-bit program passed it.
constexpr DWORD kStartupInfoSize = 68;

// A missing, empty or non-text value reads as empty.
std::string ReadMachineText(const std::string& key, const char* value, bool use64BitView) {
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, key, value, text, use64BitView);
    return text;
}

void ShowError(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), GetSettingsLanguageTable().GetText("Error!").c_str(), MB_ICONERROR);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// Keeps the closing backslash, so a file name can follow directly: "C:\Apps\a.exe" gives
// "C:\Apps\". A path without a backslash gives an empty text.
std::string GetFolderOfPath(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FindRendererPath(const std::string& fileName) {
    std::vector<std::string> candidates;
    char module[261] = {};
    // A path too long for the buffer returns the buffer's size, so the length below stays within
    // the array.
    const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    candidates.push_back(GetFolderOfPath(std::string(module, std::min<DWORD>(length, sizeof module))) + fileName);
    // A text that ends with a backslash gets a second one: the file system takes the doubled
    // separator.
    for (const auto& [key, value, use64BitView] :
         {std::tuple{kMakerKey, "AppPath", true}, std::tuple{kFirstUninstallKey, "InstallLocation", false},
          std::tuple{kSecondUninstallKey, "InstallLocation", false}}) {
        const std::string folder = ReadMachineText(key, value, use64BitView);
        if (!folder.empty()) candidates.push_back(folder + "\\" + fileName);
    }
    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
        candidates.push_back(std::string(programFiles) + "\\" + kProductFullName + "\\" + fileName);
    char current[2048] = {};
    if (GetCurrentDirectoryA(sizeof current, current)) candidates.push_back(std::string(current) + "\\" + fileName);
    for (const std::string& candidate : candidates)
        if (Exists(candidate)) return candidate;
    return std::string();
}

int RecordInstallFolder() {
    char module[4096] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    std::string folder = GetFolderOfPath(std::string(module, std::min<DWORD>(length, sizeof module)));
    // Stored without its closing separator: the autorun command adds one before the file name.
    if (!folder.empty()) folder.pop_back();
    // Only a folder that holds the renderer is recorded, because later starts rely on "AppPath".
    if (folder.empty() || !Exists(folder + "\\" + kRendererFileName)) {
        fprintf(stderr, "%s: no %s beside this program\n", kRecordInstallSwitch, kRendererFileName);
        return 1;
    }
    // Writing below HKEY_LOCAL_MACHINE normally needs elevated rights, so an ordinary user's run
    // can end here.
    if (FAILED(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "AppPath", folder, true))) {
        fprintf(stderr, "%s: the install folder could not be recorded\n", kRecordInstallSwitch);
        return 1;
    }
    return 0;
}

int RunRenderer() {
    CLanguageTable& table = GetSettingsLanguageTable();
    const std::string path = FindRendererPath(kRendererFileName);
    // The second test catches a file that went away after the search.
    if (path.empty() || !Exists(path)) {
        ShowError(table.GetText("Can't find the main file! Please reinstall screensaver."));
        return 0;
    }
    // This is the working folder for the new process, not the place of the executable: a recorded
    // folder comes first, and the folder of the path found is the last resort.
    std::string folder = ReadMachineText(kMakerKey, "AppPath", true);
    if (folder.empty()) folder = ReadMachineText(kFirstUninstallKey, "InstallLocation", true);
    if (folder.empty()) folder = GetFolderOfPath(path);
    // The path may come from registry text: quoted this way a quote in it cannot end the program
    // part early and add arguments.
    std::string commandLine = QuoteProgramPath(path);
    STARTUPINFOA startup = {};
    startup.cb = kStartupInfoSize;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
        // Read before the translation and the message box, whose own calls could replace the
        // thread's last error.
        const DWORD error = GetLastError();
        const std::string format =
            table.GetText("Can't start the screensaver! Error code: %u. Please try to restart your computer.");
        ShowError(FormatString(format.c_str(), error));
        return 0;
    }
    // Blocks until the renderer exits. Both handles are ours to close; closing them does not end
    // the process.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
