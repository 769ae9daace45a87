// System facts: a native 64-bit process on a fixed, configurable Windows version.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Shell.h"
#include "platform/Testing.h"

namespace platform::shell {
namespace {

struct Version {
    DWORD major = 10, minor = 0, build = 19045;
    std::string servicePack;
    bool set = false;  // by a test; else from the environment
};

std::mutex& VersionLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

Version& TestVersion() {
    static Version* v = new Version;
    return *v;
}

Version CurrentVersion() {
    std::lock_guard<std::mutex> g(VersionLock());
    if (TestVersion().set) return TestVersion();
    Version v;
    if (const char* env = getenv("PELAGOR_WINDOWS_VERSION")) {
        unsigned major = 0, minor = 0, build = 0;
        if (sscanf(env, "%u.%u.%u", &major, &minor, &build) == 3) {
            v.major = major;
            v.minor = minor;
            v.build = build;
        } else {
            fprintf(stderr, "pelagor: ignoring PELAGOR_WINDOWS_VERSION \"%s\": expected major.minor.build\n", env);
        }
    }
    return v;
}

}  // namespace

void ResetVersion() {
    std::lock_guard<std::mutex> g(VersionLock());
    TestVersion() = Version();
}

}  // namespace platform::shell

using namespace platform::shell;

BOOL WINAPI IsWow64Process(HANDLE, PBOOL wow64) {
    if (!wow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64 = FALSE;
    return TRUE;
}

void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    memset(info, 0, sizeof *info);
#if defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = PROCESSOR_AMD_X8664;
#endif
    info->dwPageSize = DWORD(sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x7FFFFFFEFFFFull));
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = DWORD(cpus > 0 ? cpus : 1);
    info->dwActiveProcessorMask =
        info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << info->dwNumberOfProcessors) - 1;
    info->dwAllocationGranularity = 0x10000;
    info->wProcessorLevel = 6;
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info) { GetSystemInfo(info); }

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const Version v = CurrentVersion();
    const DWORD size = info->dwOSVersionInfoSize;
    memset(info, 0, size);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%s", v.servicePack.c_str());
    if (size == sizeof(OSVERSIONINFOEXA)) reinterpret_cast<LPOSVERSIONINFOEXA>(info)->wProductType = VER_NT_WORKSTATION;
    return TRUE;
}

NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOEXW)))
        return STATUS_INVALID_PARAMETER;
    const Version v = CurrentVersion();
    const DWORD size = info->dwOSVersionInfoSize;
    memset(info, 0, size);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    for (size_t i = 0; i < v.servicePack.size() && i < 127; ++i) info->szCSDVersion[i] = WCHAR(v.servicePack[i]);
    if (size == sizeof(RTL_OSVERSIONINFOEXW))
        reinterpret_cast<PRTL_OSVERSIONINFOEXW>(info)->wProductType = VER_NT_WORKSTATION;
    return STATUS_SUCCESS;
}

namespace platform::testing {

void SetWindowsVersion(DWORD major, DWORD minor, DWORD build, const std::string& servicePack) {
    std::lock_guard<std::mutex> g(platform::shell::VersionLock());
    auto& v = platform::shell::TestVersion();
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.servicePack = servicePack;
    v.set = true;
}

}  // namespace platform::testing
