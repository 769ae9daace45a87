#include <cstdlib>

#include "platform/win32/Errors.h"
#include "platform/win32/Kernel.h"

// Local memory is plain heap memory: a movable block never moves, so locking returns it as is.
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    void* p = (flags & LMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
    free(memory);
    return nullptr;
}

LPVOID WINAPI LocalLock(HLOCAL memory) { return memory; }

BOOL WINAPI LocalUnlock(HLOCAL) { return FALSE; }  // FALSE with no error: the block is unlocked
