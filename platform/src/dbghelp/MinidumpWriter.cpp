// MiniDumpWriteDump: the dump is laid out in a buffer reserved up front and written with one
// system call, so it works from the crash handler while the crashing thread holds locks.
#include <cpuid.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "dbghelp/MinidumpFormat.h"
#include "dbghelp/ProcessImage.h"
#include "kernel/CrashContext.h"
#include "kernel/FileObject.h"
#include "platform/DbgHelp.h"

// Where the main thread's stack stood when the program began: above it lie only the arguments,
// the environment and the auxiliary vector.
extern "C" void* __libc_stack_end;

namespace platform::dbghelp {
namespace {

constexpr size_t kDumpBytes = 4 << 20;
// The part of the stack a normal dump keeps at most: enough for a backtrace through the crash.
// It ends at the thread's outermost frame: what lies above (the arguments and the environment on
// the main thread, the thread's own blocks on others) is private and never leaves.
constexpr uintptr_t kStackBytes = 256 * 1024;
constexpr uintptr_t kRedZone = 128;
// Code around the instruction pointer, for disassembly.
constexpr uintptr_t kCodeBytes = 256;
constexpr uint32_t kStreamCount = 7;

// A bump writer over the reserved buffer; an overflow fails the dump instead of cutting it.
class Layout {
public:
    Layout(uint8_t* base, size_t capacity) : m_base(base), m_capacity(capacity) {}

    uint32_t Reserve(size_t bytes, size_t align = 4) {
        const size_t at = (m_size + align - 1) & ~(align - 1);
        if (at + bytes > m_capacity) {
            m_full = true;
            return 0;
        }
        memset(m_base + m_size, 0, at + bytes - m_size);
        m_size = at + bytes;
        return uint32_t(at);
    }
    template <class T>
    T* At(uint32_t rva) {
        return reinterpret_cast<T*>(m_base + rva);
    }
    // Shrinks the last reservation to what was filled.
    void Trim(uint32_t rva, size_t used) { m_size = rva + used; }
    bool Full() const { return m_full; }
    size_t Size() const { return m_size; }

private:
    uint8_t* m_base;
    size_t m_capacity;
    size_t m_size = 0;
    bool m_full = false;
};

struct Reserved {
    alignas(16) uint8_t dump[kDumpBytes];
    ProcessImage image;
    CONTEXT ownContext;
    ucontext_t machine;
};
Reserved g_reserved;
std::atomic<bool> g_busy{false};

// A length-prefixed UTF-16 string, zero-terminated, from UTF-8 text.
uint32_t WriteString(Layout& out, const char* text) {
    size_t units = 0;
    uint16_t buffer[1024];
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p && units < 1022;) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3Fu >> more;
        for (; more && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            buffer[units++] = uint16_t(0xD800 + (c >> 10));
            buffer[units++] = uint16_t(0xDC00 + (c & 0x3FF));
        } else {
            buffer[units++] = uint16_t(c);
        }
    }
    const uint32_t rva = out.Reserve(4 + (units + 1) * 2);
    if (out.Full()) return 0;
    const auto bytes = uint32_t(units * 2);
    memcpy(out.At<uint8_t>(rva), &bytes, 4);
    memcpy(out.At<uint8_t>(rva + 4), buffer, units * 2);
    return rva;
}

// Copies [start, end) of this process into the dump; the location of what could be read.
Location WriteMemory(Layout& out, uintptr_t start, uintptr_t end) {
    const uint32_t rva = out.Reserve(end - start, 16);
    if (out.Full()) return {};
    const size_t got = ReadOwnMemory(start, out.At<uint8_t>(rva), end - start);
    out.Trim(rva, got);
    return {uint32_t(got), rva};
}

// The range around an address within its mapping: below by `below`, above by `above`.
bool RangeAround(const ProcessImage& image, uintptr_t address, uintptr_t below, uintptr_t above, uintptr_t& start,
                 uintptr_t& end) {
    const Mapping* m = image.Near(address, 64 * 1024);
    if (!m) return false;
    start = address > below && address - below > m->start ? address - below : m->start;
    end = m->end - address > above ? address + above : m->end;
    return start < end;
}

void WriteSystemInfo(Layout& out, Directory& entry) {
    const uint32_t rva = out.Reserve(sizeof(SystemInfo));
    if (out.Full()) return;
    SystemInfo info = {};
    info.ProcessorArchitecture = kArchitectureAmd64;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);
    info.VendorId[0] = b;
    info.VendorId[1] = d;
    info.VendorId[2] = c;
    __cpuid(1, a, b, c, d);
    info.VersionInformation = a;
    info.FeatureInformation = d;
    const unsigned family = (a >> 8) & 0xF, model = (a >> 4) & 0xF;
    info.ProcessorLevel = uint16_t(family == 0xF ? family + ((a >> 20) & 0xFF) : family);
    info.ProcessorRevision =
        uint16_t((((family == 6 || family == 0xF) ? (((a >> 16) & 0xF) << 4) | model : model) << 8) | (a & 0xF));
    if (__get_cpuid(0x80000001, &a, &b, &c, &d)) info.AMDExtendedCpuFeatures = d;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (syscall(SYS_sched_getaffinity, 0, sizeof cpus, &cpus) > 0) info.NumberOfProcessors = uint8_t(CPU_COUNT(&cpus));
    info.ProductType = 1;  // a workstation
    info.PlatformId = kPlatformLinux;
    struct utsname names;
    if (syscall(SYS_uname, &names) == 0) {
        const char* p = names.release;
        uint32_t* numbers[] = {&info.MajorVersion, &info.MinorVersion, &info.BuildNumber};
        for (uint32_t* part : numbers) {
            while (*p >= '0' && *p <= '9') *part = *part * 10 + uint32_t(*p++ - '0');
            if (*p == '.') ++p;
        }
        // The full description, as the service-pack text.
        char text[sizeof names.release + sizeof names.version + sizeof names.machine + 8] = "Linux ";
        const char* parts[] = {names.release, " ", names.version, " ", names.machine};
        for (const char* part : parts)
            strncat(text, part, sizeof text - strlen(text) - 1);
        info.CSDVersionRva = WriteString(out, text);
    }
    memcpy(out.At<uint8_t>(rva), &info, sizeof info);
    entry = {kSystemInfoStream, {sizeof info, rva}};
}

void WriteModules(Layout& out, const ProcessImage& image, Directory& entry) {
    const size_t count = image.ModuleCount();
    const uint32_t rva = out.Reserve(4 + count * sizeof(Module));
    if (out.Full()) return;
    const auto n = uint32_t(count);
    memcpy(out.At<uint8_t>(rva), &n, 4);
    for (size_t i = 0; i < count; ++i) {
        const ElfModule& elf = image.ModuleAt(i);
        Module module = {};
        module.BaseOfImage = elf.base;
        module.SizeOfImage = uint32_t(elf.end - elf.base);
        module.ModuleNameRva = WriteString(out, elf.path);
        if (elf.buildIdSize) {
            const uint32_t cv = out.Reserve(4 + elf.buildIdSize);
            if (out.Full()) return;
            memcpy(out.At<uint8_t>(cv), &kCvElfBuildId, 4);
            memcpy(out.At<uint8_t>(cv + 4), elf.buildId, elf.buildIdSize);
            module.CvRecord = {4 + elf.buildIdSize, cv};
        }
        memcpy(out.At<uint8_t>(rva + 4 + uint32_t(i * sizeof(Module))), &module, sizeof module);
    }
    entry = {kModuleListStream, {uint32_t(4 + count * sizeof(Module)), rva}};
}

// Readers of Linux dumps take the exception code for the signal that ended the process; the
// parameters keep the access kind and address.
uint32_t SignalOf(uint32_t code) {
    switch (code) {
        case uint32_t(EXCEPTION_ACCESS_VIOLATION):
        case uint32_t(EXCEPTION_STACK_OVERFLOW): return SIGSEGV;
        case uint32_t(EXCEPTION_IN_PAGE_ERROR):
        case uint32_t(EXCEPTION_DATATYPE_MISALIGNMENT): return SIGBUS;
        case uint32_t(EXCEPTION_ILLEGAL_INSTRUCTION):
        case uint32_t(EXCEPTION_PRIV_INSTRUCTION): return SIGILL;
        case uint32_t(STATUS_FATAL_APP_EXIT): return SIGABRT;
        default: break;
    }
    // The integer and floating-point faults.
    return (code >= uint32_t(EXCEPTION_FLT_DENORMAL_OPERAND) && code <= uint32_t(EXCEPTION_INT_OVERFLOW)) ? SIGFPE
                                                                                                           : code;
}

// Just above the outermost frame of the thread, or 0 when it is not known.
uintptr_t FramesTop(DWORD threadId) {
    if (threadId == DWORD(getpid())) return reinterpret_cast<uintptr_t>(__libc_stack_end);
    if (threadId == DWORD(syscall(SYS_gettid))) return platform::kernel::OutermostFrame();
    return 0;
}

bool PointsIntoModuleOrStack(const ProcessImage& image, uint64_t value, uintptr_t stackStart, uintptr_t stackEnd) {
    if (value >= stackStart && value < stackEnd) return true;
    for (size_t i = 0; i < image.ModuleCount(); ++i)
        if (value >= image.ModuleAt(i).base && value < image.ModuleAt(i).end) return true;
    return false;
}

// A stack whose frames' end is not known keeps only the words that point into a module or into
// the stack itself (return addresses, frame links): every other value is zeroed.
void SanitiseStack(Layout& out, const ProcessImage& image, const MemoryDescriptor& stack, uintptr_t mappingEnd) {
    uint8_t* bytes = out.At<uint8_t>(stack.Memory.Rva);
    for (size_t at = 0; at + 8 <= stack.Memory.DataSize; at += 8) {
        uint64_t word;
        memcpy(&word, bytes + at, 8);
        if (!PointsIntoModuleOrStack(image, word, uintptr_t(stack.StartOfMemoryRange), mappingEnd))
            memset(bytes + at, 0, 8);
    }
    memset(bytes + (stack.Memory.DataSize & ~size_t(7)), 0, stack.Memory.DataSize & 7);
}

// Code is kept only from a module's file: memory the program made executable is its own data.
bool InModuleFile(const ProcessImage& image, uintptr_t address) {
    const Mapping* m = image.Near(address, 0);
    return m && m->start <= address && m->path && m->path[0] == '/';
}

bool BuildDump(Layout& out, const CONTEXT& context, DWORD threadId, const EXCEPTION_RECORD* record) {
    ProcessImage& image = g_reserved.image;
    if (!image.Load()) return false;
    const uint32_t headerRva = out.Reserve(sizeof(Header));
    const uint32_t directoryRva = out.Reserve(kStreamCount * sizeof(Directory));
    Directory streams[kStreamCount] = {};

    // The thread's registers, then its stack and the code it ran.
    const uint32_t contextRva = out.Reserve(sizeof(CONTEXT), 16);
    if (out.Full()) return false;
    memcpy(out.At<uint8_t>(contextRva), &context, sizeof context);
    const Location contextAt = {sizeof(CONTEXT), contextRva};
    MemoryDescriptor memory[2] = {};
    uint32_t memoryCount = 0;
    uintptr_t start = 0, end = 0;
    if (RangeAround(image, context.Rsp, kRedZone, kStackBytes, start, end)) {
        const uintptr_t mappingEnd = image.Near(context.Rsp, 64 * 1024)->end;
        const uintptr_t top = FramesTop(threadId);
        const bool known = top > start && top <= mappingEnd;
        if (known && top < end) end = top;
        memory[memoryCount++] = {start, WriteMemory(out, start, end)};
        if (!known) SanitiseStack(out, image, memory[0], mappingEnd);
    }
    const MemoryDescriptor stack = memory[0];
    if (InModuleFile(image, context.Rip) &&
        RangeAround(image, context.Rip, kCodeBytes / 2, kCodeBytes / 2, start, end))
        memory[memoryCount++] = {start, WriteMemory(out, start, end)};

    const uint32_t threadsRva = out.Reserve(4 + sizeof(Thread));
    if (out.Full()) return false;
    Thread thread = {};
    thread.ThreadId = threadId;
    thread.PriorityClass = 0x20;  // normal
    thread.Stack = stack;
    thread.ThreadContext = contextAt;
    const uint32_t one = 1;
    memcpy(out.At<uint8_t>(threadsRva), &one, 4);
    memcpy(out.At<uint8_t>(threadsRva + 4), &thread, sizeof thread);
    streams[0] = {kThreadListStream, {4 + sizeof(Thread), threadsRva}};

    WriteModules(out, image, streams[1]);

    const uint32_t memoryRva = out.Reserve(4 + memoryCount * sizeof(MemoryDescriptor));
    if (out.Full()) return false;
    memcpy(out.At<uint8_t>(memoryRva), &memoryCount, 4);
    memcpy(out.At<uint8_t>(memoryRva + 4), memory, memoryCount * sizeof(MemoryDescriptor));
    streams[2] = {kMemoryListStream, {uint32_t(4 + memoryCount * sizeof(MemoryDescriptor)), memoryRva}};

    if (record) {
        const uint32_t rva = out.Reserve(sizeof(ExceptionStream));
        if (out.Full()) return false;
        ExceptionStream exception = {};
        exception.ThreadId = threadId;
        exception.ExceptionCode = SignalOf(record->ExceptionCode);
        exception.ExceptionFlags = record->ExceptionFlags;
        exception.ExceptionAddress = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
        exception.NumberParameters = record->NumberParameters < 15 ? record->NumberParameters : 15;
        for (uint32_t i = 0; i < exception.NumberParameters; ++i)
            exception.ExceptionInformation[i] = record->ExceptionInformation[i];
        exception.ThreadContext = contextAt;
        memcpy(out.At<uint8_t>(rva), &exception, sizeof exception);
        streams[3] = {kExceptionStream, {sizeof exception, rva}};
    }

    WriteSystemInfo(out, streams[4]);

    const uint32_t miscRva = out.Reserve(sizeof(MiscInfo));
    if (out.Full()) return false;
    const MiscInfo misc = {sizeof(MiscInfo), kMiscProcessId, uint32_t(getpid()), 0, 0, 0};
    memcpy(out.At<uint8_t>(miscRva), &misc, sizeof misc);
    streams[5] = {kMiscInfoStream, {sizeof misc, miscRva}};

    const uint32_t mapsRva = out.Reserve(image.MapsSize(), 1);
    if (out.Full()) return false;
    memcpy(out.At<uint8_t>(mapsRva), image.MapsText(), image.MapsSize());
    streams[6] = {kLinuxMapsStream, {uint32_t(image.MapsSize()), mapsRva}};

    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const Header header = {kSignature, kVersion, kStreamCount, directoryRva, 0, uint32_t(now.tv_sec), 0};
    memcpy(out.At<uint8_t>(headerRva), &header, sizeof header);
    memcpy(out.At<uint8_t>(directoryRva), streams, sizeof streams);
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace
}  // namespace platform::dbghelp

BOOL WINAPI MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE,
                              PMINIDUMP_EXCEPTION_INFORMATION exceptionParam, PMINIDUMP_USER_STREAM_INFORMATION,
                              PMINIDUMP_CALLBACK_INFORMATION) {
    using namespace platform::dbghelp;
    const int fd = platform::kernel::FileDescriptor(file);
    if (!process || processId != DWORD(getpid()) || fd < 0) {
        SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (g_busy.exchange(true)) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    const CONTEXT* context = nullptr;
    const EXCEPTION_RECORD* record = nullptr;
    DWORD threadId = DWORD(syscall(SYS_gettid));
    if (exceptionParam && exceptionParam->ExceptionPointers && exceptionParam->ExceptionPointers->ContextRecord) {
        context = exceptionParam->ExceptionPointers->ContextRecord;
        record = exceptionParam->ExceptionPointers->ExceptionRecord;
        threadId = exceptionParam->ThreadId;
    } else {
        getcontext(&g_reserved.machine);
        platform::kernel::ContextFromMachine(g_reserved.machine, &g_reserved.ownContext);
        context = &g_reserved.ownContext;
    }
    Layout out(g_reserved.dump, sizeof g_reserved.dump);
    bool ok = BuildDump(out, *context, threadId, record);
    if (ok) ok = WriteAll(fd, g_reserved.dump, out.Size());
    g_busy = false;
    if (!ok) SetLastError(ERROR_WRITE_FAULT);
    return ok ? TRUE : FALSE;
}
