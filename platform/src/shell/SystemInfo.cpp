// System facts: a native 64-bit process on a fixed, configurable Windows version.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Shell.h"
#include "platform/Testing.h"
#include "platform/testing/System.h"

namespace platform::shell {
namespace {

// Tells the program which processor, address range and Windows version it runs on. Current yields
// one SystemDescription, either the one a test set or the defaults with the version from the
// environment, and the version, product and architecture answers are read from it. Page size and
// processor count come from the host instead. The test description is shared under
// DescriptionLock, and Current returns a copy, so callers work on it without the lock.
struct Description {
    testing::SystemDescription system;
    bool set = false;  // by a test; else the version comes from the environment
};

std::mutex& DescriptionLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

Description& TestDescription() {
    static Description* d = new Description;
    return *d;
}

// While no test description is set, the environment is read anew on each call, so a malformed
// value is also reported each time.
testing::SystemDescription Current() {
    std::lock_guard<std::mutex> g(DescriptionLock());
    if (TestDescription().set) return TestDescription().system;
    testing::SystemDescription v;
    if (const char* env = getenv("PELAGOR_WINDOWS_VERSION")) {
        unsigned major = 0, minor = 0, build = 0;
        // Parsed into locals first, so a partial match leaves the defaults whole: "1.2.3" converts
        // three numbers and is taken, "1.2" converts two and is ignored.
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
    std::lock_guard<std::mutex> g(DescriptionLock());
    // This clears the set flag too, which hands the version back to the environment.
    TestDescription() = Description();
}

}  // namespace platform::shell

// Decided by the target the code is built for, not by asking the running machine.
WORD platform::NativeArchitecture() {
#if defined(__aarch64__)
    return PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__x86_64__)
    return PROCESSOR_ARCHITECTURE_AMD64;
#else
    return PROCESSOR_ARCHITECTURE_INTEL;
#endif
}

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
    // Fields not assigned below read as zero, among them the processor type on anything but AMD64.
    memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = Current().architecture;
    if (info->wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) info->dwProcessorType = PROCESSOR_AMD_X8664;
    info->dwPageSize = DWORD(sysconf(_SC_PAGESIZE));
    // The lowest address equals one allocation granule, 0x10000 or 64 KiB, so the first granule
    // lies outside the reported range.
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x7FFFFFFEFFFFull));
    // sysconf answers -1 on failure; at least one processor is reported.
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = DWORD(cpus > 0 ? cpus : 1);
    // One bit for each processor: 4 of them give (1 << 4) - 1 = 0xF. From 64 up the mask is set
    // whole, because shifting a 64-bit value by 64 is undefined.
    info->dwActiveProcessorMask =
        info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << info->dwNumberOfProcessors) - 1;
    info->dwAllocationGranularity = 0x10000;
    info->wProcessorLevel = 6;
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info) { GetSystemInfo(info); }

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    // The caller must set the size field first: it tells which of the two structures was passed,
    // and another size is refused before anything is written.
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const platform::testing::SystemDescription v = Current();
    // Saved because memset wipes the field. Clearing this many bytes, not the longer structure's
    // size, keeps within a short structure.
    const DWORD size = info->dwOSVersionInfoSize;
    memset(info, 0, size);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%s", v.servicePack.c_str());
    if (size == sizeof(OSVERSIONINFOEXA)) {
        // The longer structure starts with the fields of the shorter one, so the same pointer
        // reaches the extra fields at its end.
        auto* ex = reinterpret_cast<LPOSVERSIONINFOEXA>(info);
        ex->wProductType = v.productType;
        ex->wSuiteMask = v.suiteMask;
    }
    return TRUE;
}

NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOEXW)))
        return STATUS_INVALID_PARAMETER;
    const platform::testing::SystemDescription v = Current();
    const DWORD size = info->dwOSVersionInfoSize;
    memset(info, 0, size);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // At most 127 of the 128 places are filled, so the last one keeps the zero from memset.
    for (size_t i = 0; i < v.servicePack.size() && i < 127; ++i) info->szCSDVersion[i] = WCHAR(v.servicePack[i]);
    if (size == sizeof(RTL_OSVERSIONINFOEXW)) {
        auto* ex = reinterpret_cast<PRTL_OSVERSIONINFOEXW>(info);
        ex->wProductType = v.productType;
        ex->wSuiteMask = v.suiteMask;
    }
    return STATUS_SUCCESS;
}

// The requested major version decides: below 6 the call fails with product type 0, from 6 up it
// gives the described product.
BOOL WINAPI GetProductInfo(DWORD osMajor, DWORD, DWORD, DWORD, PDWORD productType) {
    if (!productType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *productType = osMajor >= 6 ? Current().productInfo : 0;
    return osMajor >= 6;
}

namespace platform::testing {

void SetWindowsVersion(DWORD major, DWORD minor, DWORD build, const std::string& servicePack) {
    // Starting from the current description keeps the architecture, product and CPUID leaves.
    // SetSystem then marks it as set, so the environment no longer counts until ResetSystem.
    SystemDescription s = GetSystem();
    s.major = major;
    s.minor = minor;
    s.build = build;
    s.servicePack = servicePack;
    SetSystem(s);
}

void SetSystem(const SystemDescription& system) {
    std::lock_guard<std::mutex> g(platform::shell::DescriptionLock());
    platform::shell::TestDescription() = {system, true};
}

SystemDescription GetSystem() { return platform::shell::Current(); }

void ResetSystem() { platform::shell::ResetVersion(); }

}  // namespace platform::testing
