// Linked into a test program, this replaces malloc and its family, and new and delete.
#include "LockedAllocator.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>

// Not instrumented: the sanitizer's first allocations come before its shadow memory exists.
#define UNCHECKED __attribute__((no_sanitize("address", "undefined")))

namespace allocator {

// A futex of its own: the sanitizer's mutex functions are not ready for its first allocations.
int g_lock = 0;
void (*g_fault)(volatile int*) = nullptr;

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
        if (g_fault) g_fault(nullptr);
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

void FaultInsideTheAllocator(void (*fault)(volatile int*)) {
    allocator::g_fault = fault;
    free(malloc(16));
}

