/*
 * Turns the numbers callers hold as handles into shared kernel objects, through a table with its
 * own mutex, separate from StateLock. AddHandle stores a reference, FromHandle copies it out so
 * the object survives a close on another thread, and CloseHandle drops the one that RemoveHandle
 * takes out. Pseudo handles and the prepared dump file are dealt with before the table is touched.
 * The process-wide locks live here too, beside the thread id and /proc helpers.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "kernel/FileObject.h"
#include "kernel/KernelObject.h"
#include "platform/win32/Errors.h"

namespace platform::kernel {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Multiples of four, as on Windows, far from the small numbers and pseudo handles.
    uintptr_t next = 0x1000;
};

HandleTable& Table() {
    // Allocated and not freed, like the lock and condition below, so threads and destructors that
    // run during process exit can still use it.
    static HandleTable* t = new HandleTable;
    return *t;
}

}  // namespace

std::mutex& StateLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::condition_variable& StateChanged() {
    static std::condition_variable* c = new std::condition_variable;
    return *c;
}

void NotifyChanged() { StateChanged().notify_all(); }

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // The first handle is 0x1000, the next 0x1004. Closing does not give a number back, so a stale
    // handle fails the lookup instead of reaching a newer object.
    const uintptr_t h = t.next;
    t.next += 4;
    t.objects.emplace(h, std::move(object));
    return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<KernelObject> FromHandle(HANDLE handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

DWORD CurrentTid() {
    static thread_local DWORD tid = DWORD(syscall(SYS_gettid));
    return tid;
}

uint64_t ProcessStartTime(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = fopen(path, "re");
    if (!f) return 0;
    char buf[1024];
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // The name in parentheses may hold blanks and parentheses: fields count from the last ')'.
    const char* p = strrchr(buf, ')');
    if (!p) return 0;
    char state = 0;
    unsigned long long start = 0;
    int field = 2;
    // For "7 (a b) S 1 ..." the scan starts behind the ')': the first blank makes field 3, the
    // state 'S', and the blank that makes field 22 stands before the start time.
    for (const char* q = p + 1; *q && field < 22; ++q) {
        if (*q != ' ') continue;
        ++field;
        if (field == 3) state = q[1];
        if (field == 22) sscanf(q + 1, "%llu", &start);
    }
    if (state == 'Z' || state == 'X') return 0;
    // 0 is kept for "no such process", so a start time that reads as 0 is returned as 1.
    return start ? start : 1;
}

bool ProcessAlive(pid_t pid, uint64_t startTime) {
    const uint64_t now = ProcessStartTime(pid);
    // With startTime 0 any live process under that pid will do; otherwise the start times must
    // match, which rules out a later process with the same pid.
    return now != 0 && (startTime == 0 || now == startTime);
}

}  // namespace platform::kernel

namespace platform::kernel {

// The object may outlive its last handle briefly (a waiter holds it); it is destroyed outside
// the table lock.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) return nullptr;
    std::shared_ptr<KernelObject> object = std::move(it->second);
    t.objects.erase(it);
    return object;
}

}  // namespace platform::kernel

BOOL WINAPI CloseHandle(HANDLE object) {
    if (object == GetCurrentProcess() || object == GetCurrentThread()) return TRUE;
    if (platform::kernel::IsPreparedFile(object)) {
        platform::kernel::ClosePreparedFile();
        return TRUE;
    }
    // Holds the reference until the function returns, when the table lock is already free; a
    // FileObject's close can therefore not stall other handle lookups.
    std::shared_ptr<platform::kernel::KernelObject> gone = platform::kernel::RemoveHandle(object);
    if (!gone) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE WINAPI GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(intptr_t(-1)); }
HANDLE WINAPI GetCurrentThread(void) { return reinterpret_cast<HANDLE>(intptr_t(-2)); }
