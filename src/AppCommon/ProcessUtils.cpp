/*
 * Starts programs, through the shell or directly with CreateProcess, and finds the folder of the
 * running executable. LaunchProgram first offers the start to the hook library and takes a plain
 * route when that declines. The direct route quotes the program path, appends the parameters and
 * hands the line to StartShownProcess, which leaves both returned handles for its caller to close.
 */
#include "AppCommon/ProcessUtils.h"

#include <algorithm>
#include <utility>

#include "AppCommon/RegistryUtils.h"
#include "Utils/TextLines.h"
#include "platform/Shell.h"

std::string QuoteProgramPath(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path)
        if (c != '"') quoted += c;
    // A backslash before the closing quote would escape it for an argument parser; doubled it
    // stays a separator, which the file system accepts.
    size_t backslashes = 0;
    while (backslashes < quoted.size() - 1 && quoted[quoted.size() - 1 - backslashes] == '\\') ++backslashes;
    quoted.append(backslashes, '\\');
    return quoted + "\"";
}

namespace {

// On a secure screen saver desktop a hook library starts programs; where it is absent (always
// here) the plain routes below run.
bool LaunchThroughHook(const std::string& file, const std::string& parameters, bool useShell) {
    std::string secure;
    if (FAILED(ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaverIsSecure", secure, false)) ||
        secure != "1")
        return false;
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    HMODULE hook = LoadLibraryA(FormatString("%s\\Runhook.dll", system).c_str());
    if (!hook) return false;
    typedef BOOL(WINAPI * CreateProcessHook)(const char*, const char*, BOOL);
    auto create = reinterpret_cast<CreateProcessHook>(reinterpret_cast<void*>(GetProcAddress(hook, "eCreateProcess")));
    // A missing export counts as not started, so LaunchProgram goes on to its own routes.
    const bool started = create && create(file.c_str(), parameters.c_str(), useShell ? TRUE : FALSE);
    FreeLibrary(hook);
    return started;
}

}  // namespace

bool LaunchProgram(const std::string& file, const std::string& parameters, bool useShell) {
    if (LaunchThroughHook(file, parameters, useShell)) return true;
    if (useShell) {
        const HINSTANCE result = ShellExecuteA(nullptr, nullptr, file.c_str(),
                                               parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL);
        // ShellExecute returns a number in a handle's type; values up to 32 are error codes.
        return reinterpret_cast<INT_PTR>(result) > 32;
    }
    std::string commandLine = QuoteProgramPath(file);
    if (!parameters.empty()) commandLine += " " + parameters;
    PROCESS_INFORMATION process = {};
    if (!StartShownProcess(std::move(commandLine), process)) return false;
    // Closing the handles does not end the program; it only gives up this process's references to
    // it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// The line is taken by value because CreateProcess wants a writable buffer. No separate
// application name is passed, so the program is the line's first token and a path with spaces must
// come quoted.
bool StartShownProcess(std::string commandLine, PROCESS_INFORMATION& process) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    process = {};
    return CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process) != FALSE;
}

std::string GetModuleFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string full(path, std::min<DWORD>(length, MAX_PATH));
    // The trailing backslash is kept, so a file name can be appended directly: C:\App\a.exe gives
    // C:\App\.
    const size_t slash = full.rfind('\\');
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}
