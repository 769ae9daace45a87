// Processor identification: the processor's own CPUID, or the leaves a test scripted.
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// <cpuid.h> names a macro like the Windows intrinsic.
#undef __cpuid
#define PELAGOR_HAS_CPUID 1
#endif

#include "platform/Intrinsics.h"
#include "platform/testing/System.h"

namespace {

void ProcessorCpuid(unsigned leaf, unsigned regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#ifdef PELAGOR_HAS_CPUID
    // Leaves beyond the highest of their range answer zeros, as a missing leaf should read here.
    const unsigned highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    if (highest == 0 || leaf > highest) return;
    __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
#else
    (void)leaf;
#endif
}

}  // namespace

void __cpuid(int cpuInfo[4], int function) {
    const platform::testing::SystemDescription system = platform::testing::GetSystem();
    unsigned regs[4] = {0, 0, 0, 0};
    if (system.cpuidLeaves.empty()) {
        ProcessorCpuid(unsigned(function), regs);
    } else if (auto it = system.cpuidLeaves.find(unsigned(function)); it != system.cpuidLeaves.end()) {
        for (int i = 0; i < 4; ++i) regs[i] = it->second[size_t(i)];
    }
    for (int i = 0; i < 4; ++i) cpuInfo[i] = int(regs[i]);
}

namespace platform::testing {

namespace {
std::array<unsigned, 4> Text(const std::string& text, size_t from) {
    std::array<unsigned, 4> regs = {0, 0, 0, 0};
    char bytes[16] = {};
    for (size_t i = 0; i < 16 && from + i < text.size(); ++i) bytes[i] = text[from + i];
    std::memcpy(regs.data(), bytes, 16);
    return regs;
}
}  // namespace

void ScriptProcessor(SystemDescription* system, const std::string& vendor, const std::string& brand, unsigned ecx1,
                     unsigned edx1, unsigned extendedEdx) {
    auto& leaves = system->cpuidLeaves;
    leaves.clear();
    // The vendor text lies in EBX, EDX, ECX.
    char v[12] = {};
    for (size_t i = 0; i < 12 && i < vendor.size(); ++i) v[i] = vendor[i];
    std::array<unsigned, 4> leaf0 = {1, 0, 0, 0};
    std::memcpy(&leaf0[1], v, 4);
    std::memcpy(&leaf0[3], v + 4, 4);
    std::memcpy(&leaf0[2], v + 8, 4);
    leaves[0] = leaf0;
    leaves[1] = {0, 0, ecx1, edx1};
    leaves[0x80000000u] = {brand.empty() ? 0x80000001u : 0x80000004u, 0, 0, 0};
    leaves[0x80000001u] = {0, 0, 0, extendedEdx};
    if (brand.empty()) return;
    for (unsigned i = 0; i < 3; ++i) leaves[0x80000002u + i] = Text(brand, 16 * i);
}

}  // namespace platform::testing
