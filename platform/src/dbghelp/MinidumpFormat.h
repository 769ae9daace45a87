#pragma once
// The minidump file layout as documented: little-endian records packed to four bytes, found
// through a stream directory by relative offsets (RVAs) from the start of the file.
#include <cstdint>

namespace platform::dbghelp {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kMemoryListStream = 5;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
constexpr uint32_t kMiscInfoStream = 15;
// The extension readers of Linux dumps use for the process's memory map (the text of its maps).
constexpr uint32_t kLinuxMapsStream = 0x47670009;
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kMiscProcessId = 0x1;
// A module's code-view record holding an ELF build id: this signature, then the id's bytes.
constexpr uint32_t kCvElfBuildId = 0x4270454C;  // "BpEL"

#pragma pack(push, 4)
struct Location {
    uint32_t DataSize;
    uint32_t Rva;
};
struct Header {
    uint32_t Signature;
    uint32_t Version;
    uint32_t NumberOfStreams;
    uint32_t StreamDirectoryRva;
    uint32_t CheckSum;
    uint32_t TimeDateStamp;
    uint64_t Flags;
};
struct Directory {
    uint32_t StreamType;
    Location Where;
};
struct MemoryDescriptor {
    uint64_t StartOfMemoryRange;
    Location Memory;
};
struct Thread {
    uint32_t ThreadId;
    uint32_t SuspendCount;
    uint32_t PriorityClass;
    uint32_t Priority;
    uint64_t Teb;
    MemoryDescriptor Stack;
    Location ThreadContext;
};
struct Module {
    uint64_t BaseOfImage;
    uint32_t SizeOfImage;
    uint32_t CheckSum;
    uint32_t TimeDateStamp;
    uint32_t ModuleNameRva;
    uint32_t VersionInfo[13];
    Location CvRecord;
    Location MiscRecord;
    uint64_t Reserved0;
    uint64_t Reserved1;
};
struct ExceptionStream {
    uint32_t ThreadId;
    uint32_t Alignment;
    uint32_t ExceptionCode;
    uint32_t ExceptionFlags;
    uint64_t ExceptionRecord;
    uint64_t ExceptionAddress;
    uint32_t NumberParameters;
    uint32_t UnusedAlignment;
    uint64_t ExceptionInformation[15];
    Location ThreadContext;
};
struct SystemInfo {
    uint16_t ProcessorArchitecture;
    uint16_t ProcessorLevel;
    uint16_t ProcessorRevision;
    uint8_t NumberOfProcessors;
    uint8_t ProductType;
    uint32_t MajorVersion;
    uint32_t MinorVersion;
    uint32_t BuildNumber;
    uint32_t PlatformId;
    uint32_t CSDVersionRva;
    uint16_t SuiteMask;
    uint16_t Reserved2;
    uint32_t VendorId[3];
    uint32_t VersionInformation;
    uint32_t FeatureInformation;
    uint32_t AMDExtendedCpuFeatures;
};
struct MiscInfo {
    uint32_t SizeOfInfo;
    uint32_t Flags1;
    uint32_t ProcessId;
    uint32_t ProcessCreateTime;
    uint32_t ProcessUserTime;
    uint32_t ProcessKernelTime;
};
#pragma pack(pop)

static_assert(sizeof(Header) == 32 && sizeof(Directory) == 12 && sizeof(MemoryDescriptor) == 16);
static_assert(sizeof(Thread) == 48 && sizeof(Module) == 108 && sizeof(ExceptionStream) == 168);
static_assert(sizeof(SystemInfo) == 56 && sizeof(MiscInfo) == 24);

}  // namespace platform::dbghelp
