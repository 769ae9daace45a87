/*
 * Declares critical sections and interlocked operations on 32-bit and pointer-sized values under
 * their Windows names and signatures. A section must be initialized before a thread enters it and
 * deleted after the last thread has left.
 */
#pragma once
// In-process locks and atomics.
#include "platform/win32/Types.h"

// Recursive, like the Windows object; the lock itself lives behind the pointer.
typedef struct _CRITICAL_SECTION {
    void* Impl;
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION;

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs);

LONG WINAPI InterlockedIncrement(volatile LONG* target);
LONG WINAPI InterlockedDecrement(volatile LONG* target);
LONG WINAPI InterlockedExchange(volatile LONG* target, LONG value);
// The new value comes before the expected one. The result is the old value, so the swap took place
// when it equals comparand.
LONG WINAPI InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand);
