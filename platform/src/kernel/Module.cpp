// What a process knows of itself: its command line and its executable's path.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "kernel/Process.h"
#include "platform/Paths.h"
#include "platform/win32/Errors.h"
#include "platform/testing/ModuleFile.h"
#include "platform/win32/Resources.h"

namespace platform::kernel {
namespace {

std::string ExecutablePath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string p(buf, size_t(n));
    const std::string deleted = " (deleted)";
    if (p.size() > deleted.size() && p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
        p.resize(p.size() - deleted.size());
    return p;
}

std::vector<std::string> OwnArguments() {
    std::vector<std::string> args;
    FILE* f = fopen("/proc/self/cmdline", "re");
    if (!f) return args;
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    fclose(f);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// The program token: a Windows path given by a parent as is; otherwise the executable's own
// Windows path, so that a start through a symlink or the PATH still shows the real program.
std::string ProgramToken(const std::string& argv0) {
    if (argv0.find('\\') != std::string::npos ||
        (argv0.size() >= 2 && argv0[1] == ':' && isalpha(static_cast<unsigned char>(argv0[0]))))
        return argv0;
    return platform::ToWindowsPath(ExecutablePath());
}

// Set by tests: the file GetModuleFileNameA reports instead of the executable.
std::string& ModuleFileOverride() {
    static std::string path;
    return path;
}

// Set by tests: the command line GetCommandLineA reports instead of the process's own.
std::string& CommandLineOverride() {
    static std::string line;
    return line;
}

}  // namespace

std::string ProgramFile() {
    const std::string& override = ModuleFileOverride();
    return override.empty() ? ExecutablePath() : platform::MapPath(override);
}

}  // namespace platform::kernel

LPSTR WINAPI GetCommandLineA(void) {
    if (std::string& override = platform::kernel::CommandLineOverride(); !override.empty()) return override.data();
    static std::string* line = [] {
        auto args = platform::kernel::OwnArguments();
        auto* s = new std::string(platform::kernel::QuoteArgument(
            platform::kernel::ProgramToken(args.empty() ? std::string() : args[0])));
        // The program is always quoted, as a start by the shell does it.
        if (s->empty() || s->front() != '"') *s = "\"" + *s + "\"";
        for (size_t i = 1; i < args.size(); ++i) *s += " " + platform::kernel::QuoteArgument(args[i]);
        return s;
    }();
    return line->data();
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (module && module != GetModuleHandleA(nullptr)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::string& override = platform::kernel::ModuleFileOverride();
    const std::string path =
        override.empty() ? platform::ToWindowsPath(platform::kernel::ExecutablePath()) : override;
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        // Truncated and terminated, the result is the buffer size.
        memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return DWORD(path.size());
}

namespace platform::testing {

void SetModuleFileName(const std::string& windowsPath) { platform::kernel::ModuleFileOverride() = windowsPath; }

void SetCommandLine(const std::string& commandLine) { platform::kernel::CommandLineOverride() = commandLine; }

}  // namespace platform::testing
