// Threads on pthreads, with a park/unpark pair for SuspendThread on itself and ResumeThread.
#include <pthread.h>

#include "kernel/CrashContext.h"
#include "kernel/KernelObject.h"
#include "kernel/Process.h"
#include "platform/win32/Errors.h"

namespace platform::kernel {
namespace {

class ThreadObject : public KernelObject {
public:
    bool Ready(DWORD) override { return m_finished; }
    bool Acquire(DWORD, bool& abandoned) override {
        abandoned = false;
        return m_finished;
    }

    DWORD m_tid = 0;
    bool m_finished = false;
    bool m_terminate = false;
    DWORD m_exitCode = STILL_ACTIVE;
    // Above 0: suspended; -1: a resume came before the suspension and is kept for it.
    int m_suspendCount = 0;
    int m_priority = THREAD_PRIORITY_NORMAL;
    LPTHREAD_START_ROUTINE m_start = nullptr;
    LPVOID m_parameter = nullptr;
};

thread_local std::shared_ptr<ThreadObject> t_self;

// The record of the calling thread, made on first use for threads we did not start.
std::shared_ptr<ThreadObject> Self() {
    if (!t_self) {
        t_self = std::make_shared<ThreadObject>();
        t_self->m_tid = CurrentTid();
    }
    return t_self;
}

// Never signalled: a wait on the own process or thread only times out.
class Never : public KernelObject {
public:
    bool Ready(DWORD) override { return false; }
    bool Acquire(DWORD, bool&) override { return false; }
};

std::shared_ptr<ThreadObject> ThreadFromHandle(HANDLE h) {
    if (h == GetCurrentThread()) return Self();
    return HandleAs<ThreadObject>(h);
}

// Parks the calling thread while its count is above 0; ends it when it was terminated.
void Park(std::unique_lock<std::mutex>& lock, ThreadObject& self) {
    while (self.m_suspendCount > 0 && !self.m_terminate) StateChanged().wait(lock);
    if (self.m_terminate) {
        lock.unlock();
        pthread_exit(nullptr);  // unwinds the stack; the thread's end is recorded by its guard
    }
}

struct FinishGuard {
    std::shared_ptr<ThreadObject> thread;
    ~FinishGuard() {
        std::lock_guard<std::mutex> g(StateLock());
        thread->m_finished = true;
        NotifyChanged();
    }
};

thread_local uintptr_t t_outermostFrame = 0;

void* ThreadEntry(void* arg) {
    // The saved frame pointer and the return address into the thread library sit just above.
    t_outermostFrame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) + 2 * sizeof(void*);
    std::shared_ptr<ThreadObject> self = *static_cast<std::shared_ptr<ThreadObject>*>(arg);
    delete static_cast<std::shared_ptr<ThreadObject>*>(arg);
    t_self = self;
    EnsureSignalStack();
    FinishGuard guard{self};
    {
        std::unique_lock<std::mutex> lock(StateLock());
        self->m_tid = CurrentTid();
        NotifyChanged();
        Park(lock, *self);
    }
    const DWORD code = self->m_start(self->m_parameter);
    std::lock_guard<std::mutex> g(StateLock());
    self->m_exitCode = code;
    return nullptr;
}

}  // namespace

uintptr_t OutermostFrame() { return t_outermostFrame; }

std::shared_ptr<KernelObject> WaitTarget(HANDLE h) {
    if (h == GetCurrentThread() || h == GetCurrentProcess()) {
        static std::shared_ptr<KernelObject> never = std::make_shared<Never>();
        return never;
    }
    return FromHandle(h);
}

}  // namespace platform::kernel

using namespace platform::kernel;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD creationFlags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    thread->m_start = start;
    thread->m_parameter = parameter;
    thread->m_suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Windows rounds small stacks up; a larger request than the default is honoured.
    size_t current = 0;
    pthread_attr_getstacksize(&attr, &current);
    if (stackSize > current) pthread_attr_setstacksize(&attr, stackSize);
    pthread_t id;
    auto* arg = new std::shared_ptr<ThreadObject>(thread);
    const int rc = pthread_create(&id, &attr, ThreadEntry, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        // The id is known once the thread runs; the caller may ask for it at once.
        std::unique_lock<std::mutex> lock(StateLock());
        while (thread->m_tid == 0) StateChanged().wait(lock);
    }
    if (threadId) *threadId = thread->m_tid;
    return AddHandle(thread);
}

DWORD WINAPI SuspendThread(HANDLE h) {
    auto thread = ThreadFromHandle(h);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return DWORD(-1);
    }
    std::unique_lock<std::mutex> lock(StateLock());
    if (thread->m_tid != CurrentTid()) {
        // There is no safe way to stop another thread at an arbitrary point.
        SetLastError(ERROR_NOT_SUPPORTED);
        return DWORD(-1);
    }
    const DWORD previous = DWORD(std::max(thread->m_suspendCount, 0));
    ++thread->m_suspendCount;
    Park(lock, *thread);
    return previous;
}

DWORD WINAPI ResumeThread(HANDLE h) {
    auto thread = ThreadFromHandle(h);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return DWORD(-1);
    }
    std::lock_guard<std::mutex> g(StateLock());
    const int previous = thread->m_suspendCount;
    if (previous > -1) --thread->m_suspendCount;
    NotifyChanged();
    return DWORD(std::max(previous, 0));
}

BOOL WINAPI TerminateThread(HANDLE h, DWORD exitCode) {
    auto thread = ThreadFromHandle(h);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (thread->m_tid == CurrentTid()) ExitThread(exitCode);
    std::unique_lock<std::mutex> lock(StateLock());
    if (thread->m_finished) return TRUE;
    thread->m_terminate = true;
    thread->m_exitCode = exitCode;
    NotifyChanged();
    // A parked thread ends now; wait for it so its resources are gone when we return.
    if (thread->m_suspendCount > 0)
        StateChanged().wait_for(lock, std::chrono::seconds(5), [&] { return thread->m_finished; });
    return TRUE;
}

void WINAPI ExitThread(DWORD exitCode) {
    auto self = Self();
    {
        std::lock_guard<std::mutex> g(StateLock());
        self->m_exitCode = exitCode;
    }
    pthread_exit(nullptr);
}

BOOL WINAPI GetExitCodeThread(HANDLE h, LPDWORD exitCode) {
    if (auto thread = ThreadFromHandle(h)) {
        std::lock_guard<std::mutex> g(StateLock());
        if (exitCode) *exitCode = thread->m_finished ? thread->m_exitCode : STILL_ACTIVE;
        return TRUE;
    }
    if (auto process = HandleAs<ProcessObject>(h)) return GetExitCodeProcess(h, exitCode);
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

DWORD WINAPI GetCurrentThreadId(void) { return CurrentTid(); }

DWORD WINAPI GetThreadId(HANDLE h) {
    if (auto thread = ThreadFromHandle(h)) return thread->m_tid;
    if (auto process = HandleAs<ProcessObject>(h)) return DWORD(process->Pid());
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

BOOL WINAPI SetThreadPriority(HANDLE h, int priority) {
    auto thread = ThreadFromHandle(h);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Recorded only: normal users cannot raise priorities here, and nothing depends on it.
    std::lock_guard<std::mutex> g(StateLock());
    thread->m_priority = priority;
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE h) {
    auto thread = ThreadFromHandle(h);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0x7fffffff;  // THREAD_PRIORITY_ERROR_RETURN
    }
    std::lock_guard<std::mutex> g(StateLock());
    return thread->m_priority;
}
