#pragma once
// Test hooks for the system facts: the Windows edition, the architecture, the administrator
// check and the processor identification. Tests only.
#include <array>
#include <map>
#include <optional>
#include <string>

#include "platform/Intrinsics.h"
#include "platform/Shell.h"

namespace platform::testing {

struct SystemDescription {
    // GetVersionExA and RtlGetVersion (PELAGOR_WINDOWS_VERSION="major.minor.build" sets the first
    // three for a run).
    DWORD major = 10, minor = 0, build = 19045;
    std::string servicePack;
    BYTE productType = VER_NT_WORKSTATION;
    WORD suiteMask = 0;
    // GetProductInfo, and GetSystemMetrics(SM_SERVERR2).
    DWORD productInfo = PRODUCT_PROFESSIONAL;
    bool serverR2 = false;
    // GetSystemInfo and GetNativeSystemInfo; the default is the architecture of this build.
    WORD architecture = platform::NativeArchitecture();
    // CheckTokenMembership for the Administrators group; unset: whether the user is the superuser.
    std::optional<bool> administrator;
    // CPUID answers (EAX, EBX, ECX, EDX) instead of the processor's; once any leaf is listed,
    // leaves not listed answer zeros.
    std::map<unsigned, std::array<unsigned, 4>> cpuidLeaves;
};
void SetSystem(const SystemDescription& system);
SystemDescription GetSystem();
// The defaults: the environment's version, this build's architecture, the real processor.
void ResetSystem();

// Scripts the CPUID answers of a processor with this vendor, brand (empty: no brand leaves) and
// leaf-1 feature bits.
void ScriptProcessor(SystemDescription* system, const std::string& vendor, const std::string& brand, unsigned ecx1,
                     unsigned edx1, unsigned extendedEdx = 0);

}  // namespace platform::testing
