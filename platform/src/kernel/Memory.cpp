/*
 * Provides the Local and Global memory calls on top of malloc and free. Local blocks are bare heap
 * pointers with no bookkeeping. Global blocks are registered under one mutex: a fixed block by its
 * address and size, a movable one by the address of a record that points to the data. GlobalFree,
 * GlobalLock, GlobalUnlock and GlobalSize look a handle up in these registers first, which tells
 * them its kind.
 */
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "platform/win32/Errors.h"
#include "platform/win32/Kernel.h"

// Local memory is plain heap memory: a movable block never moves, so locking returns it as is.
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    // A request for 0 bytes takes 1, so that null can mean nothing but failure.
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

namespace {

// A movable global block: the handle is this record, never the memory itself, so a caller that
// skips GlobalLock fails loudly rather than working by accident.
struct GlobalBlock {
    uint32_t magic = 0x424c4f47;  // "GOLB"
    void* data = nullptr;
    SIZE_T size = 0;
    LONG locks = 0;
};

std::mutex& GlobalTableLock() {
    static auto* m = new std::mutex;
    return *m;
}

std::set<void*>& MovableBlocks() {
    static auto* s = new std::set<void*>;
    return *s;
}

GlobalBlock* Movable(HGLOBAL memory) {
    std::lock_guard<std::mutex> g(GlobalTableLock());
    // Looks the address up before it is used as a GlobalBlock, so a fixed or foreign pointer is
    // not read through.
    return MovableBlocks().count(memory) ? static_cast<GlobalBlock*>(memory) : nullptr;
}

std::map<void*, SIZE_T>& FixedSizes() {
    static auto* m = new std::map<void*, SIZE_T>;
    return *m;
}

}  // namespace

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    void* p = (flags & GMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(GlobalTableLock());
    if (!(flags & GMEM_MOVEABLE)) {
        // Keeps the size asked for, not the 1 byte allocated in place of 0, so GlobalSize returns
        // 0 for an empty block.
        FixedSizes()[p] = bytes;
        return p;
    }
    auto* block = new GlobalBlock;
    block->data = p;
    block->size = bytes;
    MovableBlocks().insert(block);
    return block;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    std::lock_guard<std::mutex> g(GlobalTableLock());
    // The result of erase both identifies the kind and ends the registration, so a second free of
    // the same handle falls through to the error and gets the handle back, the sign of failure.
    // The lock count is not looked at.
    if (MovableBlocks().erase(memory)) {
        auto* block = static_cast<GlobalBlock*>(memory);
        free(block->data);
        delete block;
        return nullptr;
    }
    if (FixedSizes().erase(memory)) {
        free(memory);
        return nullptr;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
    if (GlobalBlock* block = Movable(memory)) {
        ++block->locks;
        return block->data;
    }
    if (!memory) SetLastError(ERROR_INVALID_HANDLE);
    // A fixed block's handle is already its address, so it is returned as is and no lock is
    // counted.
    return memory;
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
    GlobalBlock* block = Movable(memory);
    // After two GlobalLock calls the first unlock returns TRUE, the second FALSE with
    // ERROR_SUCCESS (now unlocked), and a third FALSE with ERROR_NOT_LOCKED. Handles that are not
    // movable blocks get FALSE with ERROR_SUCCESS.
    if (!block || block->locks == 0) {
        SetLastError(block ? ERROR_NOT_LOCKED : ERROR_SUCCESS);
        return FALSE;
    }
    if (--block->locks > 0) return TRUE;
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
    // Movable has released the table lock by the time it returns; std::mutex is not recursive, so
    // the lock below must not be taken while it is held.
    if (GlobalBlock* block = Movable(memory)) return block->size;
    std::lock_guard<std::mutex> g(GlobalTableLock());
    auto it = FixedSizes().find(memory);
    return it == FixedSizes().end() ? 0 : it->second;
}
