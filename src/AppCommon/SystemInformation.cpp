// The support log's description of the machine. The texts are the log format support reads,
// spelling included.
#include "AppCommon/SystemInformation.h"

#include <cstring>
#include <string>
#include <vector>

#include "AppCommon/SystemUtils.h"
#include "Utils/Log.h"
#include "platform/Intrinsics.h"
#include "platform/Power.h"

namespace {

struct Cpuid {
    unsigned eax, ebx, ecx, edx;
};

// The intrinsic takes a signed leaf number; the cast keeps the bit pattern of extended leaves such
// as 0x80000002.
Cpuid Query(unsigned leaf) {
    int regs[4] = {0, 0, 0, 0};
    __cpuid(regs, int(leaf));
    return {unsigned(regs[0]), unsigned(regs[1]), unsigned(regs[2]), unsigned(regs[3])};
}

enum class Vendor { Intel, Amd, Other };

// One CPUID flag and the name to log for it. The names end in a space, so that matching ones can
// simply be strung together.
struct Feature {
    const char* name;
    bool ecx;  // else EDX
    unsigned bit;
    Vendor only;  // Other: every vendor
};

// Table order is the order in the log. Entries marked Intel are skipped on other processors even
// when their bit is set.
const Feature kLeaf1Features[] = {
    {"FPU ", false, 0, Vendor::Other},   {"MMX ", false, 23, Vendor::Other}, {"SSE ", false, 25, Vendor::Other},
    {"SSE2 ", false, 26, Vendor::Other}, {"SSE3 ", true, 0, Vendor::Other},  {"SSSE3 ", true, 9, Vendor::Intel},
    {"EST ", true, 7, Vendor::Intel},    {"HTT ", false, 28, Vendor::Other},
};
// These bits belong to EDX of extended leaf 0x80000001, not leaf 1. The vendor is tested once
// around the loop that reads this table, not per entry.
const Feature kAmdExtendedFeatures[] = {
    {"3DNow! ", false, 31, Vendor::Amd}, {"Ex3DNow! ", false, 30, Vendor::Amd}, {"MmxExt ", false, 22, Vendor::Amd}};

// Reads registers as characters in memory order, lowest byte first: 0x756E6547 gives "Genu". The
// text ends at the first zero byte, or after all count * 4 bytes when there is none.
std::string Text(const unsigned* words, size_t count) {
    std::string s(reinterpret_cast<const char*>(words), count * 4);
    return s.substr(0, s.find('\0'));
}

void LogProcessor() {
    const Cpuid leaf0 = Query(0);
    // CPUID spreads the vendor name over EBX, EDX and ECX in this order, which is not the order of
    // the struct's fields.
    const unsigned vendorWords[3] = {leaf0.ebx, leaf0.edx, leaf0.ecx};
    const std::string vendor = Text(vendorWords, 3);
    const Vendor kind = vendor == "GenuineIntel" ? Vendor::Intel : vendor == "AuthenticAMD" ? Vendor::Amd : Vendor::Other;
    // EAX holds the number of the highest extended leaf. The brand text needs leaves up to
    // 0x80000004, so below that only the vendor is logged.
    const unsigned highestExtended = Query(0x80000000u).eax;
    if (highestExtended < 0x80000004u) {
        LogMessage(GetMainLog(), "CPU: %s\n", vendor.c_str());
    } else {
        unsigned brandWords[12];
        // Three leaves of four registers give 12 words, 48 characters; i = 2 fills words 8 to 11.
        for (unsigned i = 0; i < 3; ++i) {
            const Cpuid c = Query(0x80000002u + i);
            brandWords[4 * i] = c.eax;
            brandWords[4 * i + 1] = c.ebx;
            brandWords[4 * i + 2] = c.ecx;
            brandWords[4 * i + 3] = c.edx;
        }
        std::string brand = Text(brandWords, 12);
        // If the brand is nothing but spaces, the search returns npos, adding 1 wraps it to 0 and
        // the whole text is erased.
        brand.erase(brand.find_last_not_of(' ') + 1);
        LogMessage(GetMainLog(), "CPU: %s (%s)\n", brand.c_str(), vendor.c_str());
    }
    // EAX of leaf 0 is the highest basic leaf; at 0 there is no leaf 1 to take feature bits from.
    if (leaf0.eax == 0) return;
    const Cpuid leaf1 = Query(1);
    std::string features;
    for (const Feature& f : kLeaf1Features)
        if ((f.only == Vendor::Other || f.only == kind) && ((f.ecx ? leaf1.ecx : leaf1.edx) >> f.bit & 1))
            features += f.name;
    // Checked separately from the brand text, because this leaf can exist where 0x80000004 does
    // not.
    if (kind == Vendor::Amd && highestExtended >= 0x80000001u) {
        const unsigned edx = Query(0x80000001u).edx;
        for (const Feature& f : kAmdExtendedFeatures)
            if (edx >> f.bit & 1) features += f.name;
    }
    if (!features.empty()) LogMessage(GetMainLog(), " features: %s\n", features.c_str());
}

// Asks the power manager for each processor's current and maximum clock. Only when that fails is
// the speed measured by GetCpuSpeedMHz, which keeps the processor busy for a moment.
void LogClockRates() {
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    const DWORD count = system.dwNumberOfProcessors ? system.dwNumberOfProcessors : 1;
    // The call fills one record per processor and fails when the buffer is too small for them, so
    // the size follows the processor count.
    std::vector<PROCESSOR_POWER_INFORMATION> processors(count);
    const NTSTATUS status =
        CallNtPowerInformation(ProcessorInformation, nullptr, 0, processors.data(),
                               ULONG(processors.size() * sizeof(PROCESSOR_POWER_INFORMATION)));
    if (status == STATUS_SUCCESS) {
        for (DWORD i = 0; i < count; ++i)
            LogMessage(GetMainLog(), " core %i frequency: current %u Mhz, maximum %u Mhz\n", int(i),
                       unsigned(processors[i].CurrentMhz), unsigned(processors[i].MaxMhz));
        return;
    }
    LogMessage(GetMainLog(), "CallNtPowerInformation call failed (error: %x).\n", unsigned(status));
    LogMessage(GetMainLog(), "CPU ~ %i Mhz.\n", GetCpuSpeedMHz());
}

// Tests the effective token for an enabled Administrators group. Under User Account Control an
// administrator's program that was not elevated has that group for denial only and gets false.
bool IsAdministrator() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    BOOL member = FALSE;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return false;
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

// --- The Windows version text ---

struct Edition {
    DWORD type;
    const char* text;
};

// Keyed by the product type that GetProductInfo returns. The Windows 6 table is separate because
// the same type can need another text: 48 is "Pro" here and "Professional" there.
const Edition kWindows10Editions[] = {
    {4, "Enterprise"},
    {27, "Enterprise N"},
    {48, "Pro"},
    {49, "Pro N"},
    {70, "Enterprise E"},
    {72, "Enterprise Evaluation "},
    {84, "Enterprise N Evaluation "},
    {98, "Home N"},
    {99, "Home China"},
    {100, "Home Single Language"},
    {101, "Home"},
    {121, "Education"},
    {122, "Education N"},
    {123, "IoT Core"},
    {125, "Enterprise 2015 LTSB "},
    {126, "Enterprise 2015 LTSB N"},
    {129, "Enterprise 2015 LTSB Evaluation"},
    {130, "nterprise 2015 LTSB N Evaluation"},
    {161, "Pro for Workstations"},
    {162, "Pro for Workstations N"},
};

// No type occurs twice in this table, so the order of the entries has no effect on the lookup.
const Edition kWindows6Editions[] = {
    {1, "Ultimate Edition"},
    {2, "Home Basic Edition"},
    {3, "Home Premium Edition"},
    {4, "Enterprise Edition"},
    {10, "Enterprise Edition"},
    {6, "Business Edition"},
    {7, "Standard Edition"},
    {8, "Datacenter Edition"},
    {9, "Small Business Server"},
    {11, "Starter Edition"},
    {12, "Datacenter Edition (core installation)"},
    {13, "Standard Edition (core installation)"},
    {14, "Enterprise Edition (core installation)"},
    {15, "Enterprise Edition for Itanium-based Systems"},
    {17, "Web Server Edition"},
    {18, "Cluster Server Edition"},
    {25, "Small Business Server Premium Edition"},
    {48, "Professional"},
};

template <size_t N>
const char* EditionText(const Edition (&table)[N], DWORD major, DWORD minor) {
    // No table has an entry for 0, so when no product type is obtained the edition is left empty,
    // just as for a type that is not listed.
    DWORD type = 0;
    GetProductInfo(major, minor, 0, 0, &type);
    for (const Edition& e : table)
        if (e.type == type) return e.text;
    return "";
}

std::string Windows10(const OSVERSIONINFOEXA& v, bool workstation) {
    std::string s;
    // Windows 11 still reports major version 10, so the build number decides: 19045 is Windows 10,
    // 22631 is Windows 11.
    if (v.dwMinorVersion == 0) s = workstation ? (v.dwBuildNumber < 22000 ? "Windows 10 " : "Windows 11 ")
                                               : "Windows Server 2016 ";
    return s + EditionText(kWindows10Editions, v.dwMajorVersion, v.dwMinorVersion);
}

std::string Windows6(const OSVERSIONINFOEXA& v, bool workstation) {
    static const char* const kWorkstation[] = {"Windows Vista ", "Windows 7 ", "Windows 8 ", "Windows 8.1 "};
    static const char* const kServer[] = {"Windows Server 2008 ", "Windows Server 2008 R2 ", "Windows Server 2012 ",
                                          "Windows Server 2012 R2 "};
    std::string s;
    // The minor version is the index into both lists, which have four names each. A higher one
    // gets no name, only the edition text.
    if (v.dwMinorVersion < 4) s = (workstation ? kWorkstation : kServer)[v.dwMinorVersion];
    return s + EditionText(kWindows6Editions, v.dwMajorVersion, v.dwMinorVersion);
}

std::string Server2003Edition(WORD suite, WORD architecture) {
    // Both bits can be set together; the tests below then choose Datacenter, as they ask for it
    // first.
    const bool datacenter = suite & VER_SUITE_DATACENTER, enterprise = suite & VER_SUITE_ENTERPRISE;
    if (architecture == PROCESSOR_ARCHITECTURE_IA64)
        return datacenter   ? "Datacenter Edition for Itanium-based Systems"
               : enterprise ? "Enterprise Edition for Itanium-based Systems"
                            : "";
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64)
        return datacenter ? "Datacenter x64 Edition" : enterprise ? "Enterprise x64 Edition" : "Standard x64 Edition";
    // Reached only for architectures other than Itanium and x64. The first matching test wins, so
    // a mask with both the enterprise and the blade bit gives "Enterprise Edition".
    if (suite & VER_SUITE_COMPUTE_SERVER) return "Compute Cluster Edition";
    if (datacenter) return "Datacenter Edition";
    if (enterprise) return "Enterprise Edition";
    if (suite & VER_SUITE_BLADE) return "Web Edition";
    return "Standard Edition";
}

std::string Windows5(const OSVERSIONINFOEXA& v, bool workstation, WORD architecture) {
    const WORD suite = v.wSuiteMask;
    // Version 5.2 is shared by several server products and the x64 edition of Windows XP, so
    // metrics, suite bits and product type have to tell them apart.
    if (v.dwMinorVersion == 2) {
        std::string s;
        // An R2 server with the enterprise bit on x64 becomes "Windows Server 2003 R2, Enterprise
        // x64 Edition".
        if (GetSystemMetrics(SM_SERVERR2)) s = "Windows Server 2003 R2, ";
        else if (suite & VER_SUITE_STORAGE_SERVER) s = "Windows Storage Server 2003";
        else if (suite & VER_SUITE_WH_SERVER) s = "Windows Home Server";
        else if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64) s = "Windows XP Professional x64 Edition";
        else s = "Windows Server 2003, ";
        if (!workstation) s += Server2003Edition(suite, architecture);
        return s;
    }
    if (v.dwMinorVersion == 1) return std::string("Windows XP ") + (suite & VER_SUITE_PERSONAL ? "Home Edition" : "Professional");
    if (v.dwMinorVersion == 0) {
        const char* edition = workstation                       ? "Professional"
                              : (suite & VER_SUITE_DATACENTER) ? "Datacenter Server"
                              : (suite & VER_SUITE_ENTERPRISE) ? "Advanced Server"
                                                               : "Server";
        return std::string("Windows 2000 ") + edition;
    }
    return "";
}

}  // namespace

// Writes the version text and returns 1, or returns 0 with the buffer untouched. The buffer must
// hold 256 characters. Version 6.1 on an x64 workstation, product type 48, gives "Microsoft
// Windows 7 Professional Service Pack 1 (build 7601), 64-bit" when that service pack is installed.
int DescribeWindowsVersion(char* text) {
    OSVERSIONINFOEXA v = {};
    // The size tells Windows that this is the extended structure; the product type and suite mask
    // used below exist only there.
    v.dwOSVersionInfoSize = sizeof v;
    // From Windows 8.1 on, GetVersionEx reports version 6.2 unless the program's manifest declares
    // support for the newer system, so this text depends on the manifest too.
    if (!text || !GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v))) return 0;
    SYSTEM_INFO system = {};
    // The native variant sees through WOW64: a 32-bit program on 64-bit Windows still gets the x64
    // architecture.
    GetNativeSystemInfo(&system);
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion < 5) return 0;
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    const WORD architecture = system.wProcessorArchitecture;
    std::string s = "Microsoft ";
    if (v.dwMajorVersion == 10) s += Windows10(v, workstation);
    else if (v.dwMajorVersion == 6) s += Windows6(v, workstation);
    else if (v.dwMajorVersion == 5) s += Windows5(v, workstation, architecture);
    if (v.szCSDVersion[0]) s += std::string(" ") + v.szCSDVersion;
    s += " (build " + std::to_string(int(v.dwBuildNumber)) + ")";
    // The architecture of the machine, as the native system information reports it.
    if (v.dwMajorVersion >= 6 && architecture == PROCESSOR_ARCHITECTURE_AMD64) s += ", 64-bit";
    else if (v.dwMajorVersion >= 6 && architecture == PROCESSOR_ARCHITECTURE_INTEL) s += ", 32-bit";
    // Text that is too long is cut to 255 characters and still ends in a zero.
    snprintf(text, 256, "%s", s.c_str());
    return 1;
}

std::string GetWindowsVersionText() {
    // Left uninitialised because it is read only after a return of 1, when it has been filled.
    char text[256];
    return DescribeWindowsVersion(text) ? std::string(text) : std::string("Unsupported Windows version");
}

// Writes the whole block in a fixed order: time, processor, clock rates, Windows version, rights
// and screen saver. A step that fails does not stop the following ones.
void LogSystemInformation() {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    // The single number between date and time is the day of the week, counted from 0 for Sunday.
    LogMessage(GetMainLog(), "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", unsigned(now.wDay),
               unsigned(now.wMonth), unsigned(now.wYear), unsigned(now.wDayOfWeek), unsigned(now.wHour),
               unsigned(now.wMinute), unsigned(now.wSecond));
    LogProcessor();
    LogClockRates();
    LogMessage(GetMainLog(), "%s\n", GetWindowsVersionText().c_str());
    LogMessage(GetMainLog(), "User has administrative rights: %s\n", IsAdministrator() ? "yes" : "no");
    BOOL active = FALSE;
    // A setting that cannot be read gets no line at all, so a missing line differs from "no".
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
        LogMessage(GetMainLog(), "Screensaver active: %s\n", active ? "yes" : "no");
    int timeout = 0;
    // Windows gives this timeout in seconds.
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
        LogMessage(GetMainLog(), "Screensaver timeout: %i\n", timeout);
}
