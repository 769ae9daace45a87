#pragma once
// Process-local side of kernel objects: the handle table, the one lock that guards every
// object's state, and the condition that wakes waiters when a state changes.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/Kernel.h"

namespace platform::kernel {

class SharedObject;

std::mutex& StateLock();
// Wakes every waiter in this process; call with StateLock held.
void NotifyChanged();
std::condition_variable& StateChanged();

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // All of these run with StateLock held and never block.
    virtual bool Waitable() const { return true; }
    // Would Acquire succeed now (without consuming anything)?
    virtual bool Ready(DWORD tid) = 0;
    // Satisfies a wait: takes a mutex, consumes an auto-reset event.
    virtual bool Acquire(DWORD tid, bool& abandoned) = 0;
    // Gives back what Acquire took (a wait for all objects that could not complete).
    virtual void Undo(DWORD) {}
    // Cross-process state that can wake a waiter directly (futex on shared memory).
    virtual SharedObject* Shared() { return nullptr; }
    // The state may change without any notice in this process (it must be polled).
    virtual bool Polled() const { return false; }
};

HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FromHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> HandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FromHandle(handle));
}

// Linux thread id of the caller (what GetCurrentThreadId returns).
DWORD CurrentTid();
// "starttime" of /proc/<pid>/stat, 0 when the process does not exist: tells a pid from its reuse.
uint64_t ProcessStartTime(pid_t pid);
// A process that exists and is not a zombie.
bool ProcessAlive(pid_t pid, uint64_t startTime = 0);

// Open-file-description locks on single bytes of a file (shared between processes, owned by the
// open file, not the process): take or drop one, and whether another open file holds one.
bool LockFileByte(int fd, short type, off_t at, bool wait);
bool FileByteHeld(int fd, off_t at);
// The open file is still the one that path names (no one removed or replaced it).
bool IsFileAt(int fd, const std::string& path);

// Gives the file its first `size` bytes on the disk now. A shared file's pages are mapped: a page
// the file system cannot back would fault (SIGBUS) when first touched, so a full disk must show
// here instead. On failure *error is the Win32 error (ERROR_DISK_FULL when no space is left).
bool ReserveFileSpace(int fd, off_t size, DWORD* error);

// Cross-process state of a named mutex or event: a file in the runtime folder's "objects"
// folder, its first page mapped, with open-file-description locks on single bytes behind it:
//   guard    (exclusive, short) serialises open and close of the name,
//   presence (shared) is held by every process that has the object open,
//   owner    (exclusive) is held by the process whose thread owns the mutex; the kernel drops it
//            when that process dies, and the state word still set then marks the mutex abandoned.
class SharedObject {
public:
    enum Kind : uint32_t { kMutex = 1, kEvent = 2 };

    // Opens (and with create, makes) the named object. existed: some process had it open.
    // Null with *error set on failure (ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE, ...).
    static std::shared_ptr<SharedObject> Open(const std::string& name, Kind kind, bool create, bool manualReset,
                                              bool initialState, bool* existed, DWORD* error);
    ~SharedObject();
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    bool ManualReset() const;
    // Events.
    bool Signaled() const;
    bool Consume(bool manualReset);  // true when signalled; an auto-reset event is reset
    void SetSignaled(bool signaled);
    // Mutexes.
    bool CanOwn() const;
    bool TryOwn(bool* abandoned);
    void Disown(bool abandoned);
    // Futex on the change counter: waits until it differs from seen, up to ms.
    uint32_t Generation() const;
    void WaitForChange(uint32_t seen, DWORD ms) const;

    // At the end of the process: each object this process opened is closed as by its last handle
    // (a mutex still owned is abandoned; a name nobody else has open goes).
    static void ReleaseAllAtExit();

private:
    SharedObject() = default;
    void Bump();
    // The process's share of the name: given up once, by the last handle or at exit.
    void Release();

    struct Header;
    int m_fd = -1;
    Header* m_header = nullptr;
    std::string m_path;
    bool m_owning = false;
    std::atomic<bool> m_released{false};
    pid_t m_opener = 0;  // a child forked from the opener shares its locks and must not give them up
};

}  // namespace platform::kernel
