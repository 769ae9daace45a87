/*
 * Implements critical sections as heap-allocated recursive mutexes, and the Interlocked functions
 * as sequentially consistent compiler atomics. A section must be initialised before it is entered,
 * and no thread may hold it when it is deleted.
 */
#include "platform/win32/Sync.h"

#include <atomic>
#include <mutex>

// Recursive, because a thread may enter a section it already holds; each entry needs its own
// leave.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) { cs->Impl = new std::recursive_mutex; }
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
    InitializeCriticalSection(cs);
    return TRUE;
}
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    delete static_cast<std::recursive_mutex*>(cs->Impl);
    cs->Impl = nullptr;
}
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->Impl)->lock(); }
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    return static_cast<std::recursive_mutex*>(cs->Impl)->try_lock() ? TRUE : FALSE;
}
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->Impl)->unlock(); }

LONG WINAPI InterlockedIncrement(volatile LONG* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
LONG WINAPI InterlockedDecrement(volatile LONG* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
LONG WINAPI InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// Returns the previous value either way: on a mismatch the built-in stores the current value in
// comparand. With target 5 and comparand 3, target stays 5 and 5 is returned.
LONG WINAPI InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
