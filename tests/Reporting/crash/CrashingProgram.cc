// A program that crashes as asked, with the renderer's filter installed:
//   pelagor_crashing_program <null|abort|throw|overflow|divide|in-allocator|holding-folders>
//                            [hook marker file]
// With a marker file, the crash hook writes "hook" into it and ends the process with 1.
// "in-allocator" faults inside malloc with the allocator's lock held; "holding-folders" faults
// while the platform's lock of the folder locations is held.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "Reporting/ReportingServices.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace {

const char* g_marker = nullptr;

void LeaveMarker() {
    const int fd = open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = write(fd, "hook", 4);
        close(fd);
    }
    // Not _exit: the sanitizers' leak check there allocates, and the crash may hold the allocator.
    syscall(SYS_exit_group, 1);
}

}  // namespace

// Named, and kept out of line, so that a debugger's backtrace shows them; the undefined-behaviour
// checks would end the program before the fault it is here for.
extern "C" __attribute__((noinline, no_sanitize_undefined)) void CrashThroughNullPointer(volatile int* target) {
    *target = 42;
}

extern "C" __attribute__((noinline)) int RecurseWithoutEnd(int depth) {
    volatile char frame[512];
    frame[depth % 512] = char(depth);
    if (depth < 0) return 0;
    return RecurseWithoutEnd(depth + 1) + frame[0];
}

extern "C" __attribute__((noinline, no_sanitize_undefined)) int DivideByZero(int divisor) {
    volatile int by = divisor;
    return 100 / by;
}

// Every allocation of the program goes through one lock in front of the C library's allocator
// (or the sanitizer's), so that a fault inside it leaves the lock held as a real one would.
// Not instrumented: the sanitizer's first allocations come before its shadow memory exists.
#define UNCHECKED __attribute__((no_sanitize("address", "undefined")))

namespace allocator {

// A futex of its own: the sanitizer's mutex functions are not ready for its first allocations.
int g_lock = 0;
bool g_faultInside = false;

using Malloc = void* (*)(size_t);
using Free = void (*)(void*);
using Calloc = void* (*)(size_t, size_t);
using Realloc = void* (*)(void*, size_t);
Malloc g_malloc;
Free g_free;
Calloc g_calloc;
Realloc g_realloc;

// What the lookup of the real functions itself allocates comes from here and is never freed.
alignas(16) char g_early[64 * 1024];
size_t g_earlyUsed = 0;
bool g_resolving = false;

UNCHECKED bool IsEarly(void* p) { return p >= g_early && p < g_early + sizeof g_early; }

UNCHECKED void* Early(size_t n) {
    const size_t at = (g_earlyUsed + 15) & ~size_t(15);
    if (at + n > sizeof g_early) return nullptr;
    g_earlyUsed = at + n;
    return g_early + at;
}

UNCHECKED bool Resolve() {
    if (g_realloc) return true;
    if (g_resolving) return false;
    g_resolving = true;
    g_malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
    g_free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
    g_calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
    g_realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    g_resolving = false;
    return true;
}

struct Locked {
    UNCHECKED Locked() {
        while (__atomic_exchange_n(&g_lock, 1, __ATOMIC_ACQUIRE)) syscall(SYS_futex, &g_lock, FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
        if (g_faultInside) CrashThroughNullPointer(nullptr);
    }
    UNCHECKED ~Locked() {
        __atomic_store_n(&g_lock, 0, __ATOMIC_RELEASE);
        syscall(SYS_futex, &g_lock, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
};

}  // namespace allocator

extern "C" UNCHECKED void* malloc(size_t n) {
    if (!allocator::Resolve()) return allocator::Early(n);
    allocator::Locked held;
    return allocator::g_malloc(n);
}

extern "C" UNCHECKED void free(void* p) {
    if (!p || allocator::IsEarly(p)) return;
    allocator::Resolve();
    allocator::Locked held;
    allocator::g_free(p);
}

extern "C" UNCHECKED void* calloc(size_t count, size_t size) {
    if (!allocator::Resolve()) {
        return allocator::Early(count * size);  // never handed out before: still zero
    }
    allocator::Locked held;
    return allocator::g_calloc(count, size);
}

extern "C" UNCHECKED void* realloc(void* p, size_t n) {
    if (allocator::IsEarly(p)) {
        void* moved = malloc(n);
        const size_t left = size_t(allocator::g_early + sizeof allocator::g_early - static_cast<char*>(p));
        if (moved) memcpy(moved, p, n < left ? n : left);
        return moved;
    }
    if (!allocator::Resolve()) return allocator::Early(n);
    allocator::Locked held;
    return allocator::g_realloc(p, n);
}

// The sanitizer's own new and delete would pass the lock by.
void* operator new(size_t n) {
    if (void* p = malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

void FaultInsideTheAllocator() {
    allocator::g_faultInside = true;
    free(malloc(16));
}

void FaultWithTheFoldersHeld() { CrashThroughNullPointer(nullptr); }

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (argc > 2) g_marker = argv[2];
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    PrepareCrashDump();
    SetUnhandledExceptionFilter(WriteCrashDump);
    if (g_marker) CrashHook = LeaveMarker;
    const char* mode = argv[1];
    if (!strcmp(mode, "null")) CrashThroughNullPointer(nullptr);
    if (!strcmp(mode, "abort")) abort();
    if (!strcmp(mode, "throw")) throw std::runtime_error("nobody catches this");
    if (!strcmp(mode, "overflow")) return RecurseWithoutEnd(0);
    if (!strcmp(mode, "divide")) return DivideByZero(0);
    if (!strcmp(mode, "in-allocator")) FaultInsideTheAllocator();
    if (!strcmp(mode, "holding-folders")) platform::testing::WhileHoldingFolderLock(FaultWithTheFoldersHeld);
    return 3;
}
