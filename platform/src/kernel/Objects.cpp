// Events, mutexes and the waits on every kind of object.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "kernel/KernelObject.h"
#include "platform/Paths.h"
#include "platform/win32/Errors.h"

namespace platform::kernel {
namespace {

using Clock = std::chrono::steady_clock;

// An unnamed event keeps its state in m_signaled; a named one keeps it in the SharedObject, and
// m_signaled is then not consulted.
class EventObject : public KernelObject {
public:
    EventObject(bool manualReset, bool signaled, std::shared_ptr<SharedObject> shared)
        : m_manual(manualReset), m_signaled(signaled), m_shared(std::move(shared)) {
        // The existing object's kind wins over the caller's argument: OpenEventA passes false
        // without knowing it, and CreateEventA may name an event that another process made with
        // the other kind.
        if (m_shared) m_manual = m_shared->ManualReset();
    }
    bool Ready(DWORD) override { return m_shared ? m_shared->Signaled() : m_signaled; }
    bool Acquire(DWORD, bool& abandoned) override {
        abandoned = false;
        if (m_shared) return m_shared->Consume(m_manual);
        if (!m_signaled) return false;
        // An auto-reset event lets one wait through per signal; a manual-reset event stays set for
        // all waiters until ResetEvent.
        if (!m_manual) m_signaled = false;
        return true;
    }
    void Undo(DWORD) override {
        // Acquire changed nothing on a manual-reset event, so there is nothing to give back. An
        // auto-reset event is set again, which also wakes other waiters that may have found it
        // reset meanwhile.
        if (!m_manual) Set(true);
    }
    SharedObject* Shared() override { return m_shared.get(); }
    bool Polled() const override { return m_shared != nullptr; }
    void Set(bool signaled) {
        if (m_shared)
            m_shared->SetSignaled(signaled);
        else
            m_signaled = signaled;
        // Resetting cannot satisfy a wait, so it wakes no one.
        if (signaled) NotifyChanged();
    }

private:
    bool m_manual;
    bool m_signaled;
    std::shared_ptr<SharedObject> m_shared;
};

class MutexObject;

// Mutexes the calling thread owns: a thread that ends while owning one abandons it.
struct OwnedMutexes {
    // Weak, so that this list does not keep a mutex alive once its handles are closed.
    std::vector<std::weak_ptr<MutexObject>> mutexes;
    ~OwnedMutexes();
};
thread_local OwnedMutexes t_owned;

// Ownership has two levels: m_owner and m_count say which thread of this process has the mutex and
// how often, while the SharedObject of a named mutex says which process has it. The shared side is
// taken once on the first Acquire and given up on the last Release, however deep the recursion. An
// m_owner of 0 means that no thread here owns it.
class MutexObject : public KernelObject, public std::enable_shared_from_this<MutexObject> {
public:
    explicit MutexObject(std::shared_ptr<SharedObject> shared) : m_shared(std::move(shared)) {}
    bool Ready(DWORD tid) override {
        if (m_owner == tid) return true;
        return m_owner == 0 && (!m_shared || m_shared->CanOwn());
    }
    bool Acquire(DWORD tid, bool& abandoned) override {
        abandoned = false;
        if (m_owner == tid) {
            ++m_count;
            return true;
        }
        // Another thread of this process is ruled out before the shared side is asked, because
        // ownership there belongs to the process and does not tell its threads apart.
        if (m_owner != 0) return false;
        bool sharedAbandoned = false;
        if (m_shared && !m_shared->TryOwn(&sharedAbandoned)) return false;
        m_owner = tid;
        m_count = 1;
        // Abandonment comes from a process that died (shared side) or a thread that ended here
        // (m_abandoned). The flag is cleared below, so one successful wait reports it and the next
        // does not.
        abandoned = sharedAbandoned || m_abandoned;
        m_abandoned = false;
        // t_owned is the calling thread's own list, so the mutex may be entered only when the
        // caller is the new owner.
        if (tid == CurrentTid()) t_owned.mutexes.push_back(weak_from_this());
        return true;
    }
    void Undo(DWORD tid) override { Release(tid); }
    SharedObject* Shared() override { return m_shared.get(); }
    bool Polled() const override { return m_shared != nullptr; }

    bool Release(DWORD tid) {
        if (m_owner != tid || m_count == 0) return false;
        // A thread that acquired three times must release three times: the counts 2 and 1 return
        // here with the mutex still owned, and 0 goes on to free it.
        if (--m_count > 0) return true;
        m_owner = 0;
        if (m_shared) m_shared->Disown(false);
        Forget();
        NotifyChanged();
        return true;
    }
    // Drops every level of recursion at once. It does not call Forget, because ~OwnedMutexes is
    // walking the very vector that Forget would erase from.
    void Abandon(DWORD tid) {
        if (m_owner != tid) return;
        m_owner = 0;
        m_count = 0;
        m_abandoned = true;
        if (m_shared) m_shared->Disown(true);
        NotifyChanged();
    }

private:
    void Forget() {
        auto& v = t_owned.mutexes;
        v.erase(std::remove_if(v.begin(), v.end(),
                               [this](const std::weak_ptr<MutexObject>& w) {
                                   auto p = w.lock();
                                   // Also clears out entries whose mutex has since been destroyed.
                                   return !p || p.get() == this;
                               }),
                v.end());
    }

    DWORD m_owner = 0;
    int m_count = 0;
    bool m_abandoned = false;
    std::shared_ptr<SharedObject> m_shared;
};

// Runs when the thread's thread_local data is destroyed. It takes StateLock itself, so a thread
// must not end while holding that lock.
OwnedMutexes::~OwnedMutexes() {
    std::lock_guard<std::mutex> g(StateLock());
    const DWORD tid = CurrentTid();
    for (auto& w : mutexes)
        if (auto m = w.lock()) m->Abandon(tid);
}

// Named objects open in this process, so every handle to one name shares its state.
struct NamedObjects {
    // Weak entries: the map finds a live object but does not keep the name open after the last
    // handle is closed.
    std::map<std::string, std::weak_ptr<KernelObject>> objects;
};
NamedObjects& Named() {
    static NamedObjects* n = new NamedObjects;
    return *n;
}

std::string ObjectName(LPCSTR name) {
    std::string n(name);
    // "Global\X", "Local\X" and "X" all become "X", so they name the same object. One prefix at
    // most is removed: "Global\Local\X" becomes "Local\X".
    for (const char* prefix : {"Global\\", "Local\\"})
        if (n.compare(0, strlen(prefix), prefix) == 0) return n.substr(strlen(prefix));
    return n;
}

// Finds or opens a named object; with StateLock held.
template <class T>
HANDLE OpenNamed(LPCSTR rawName, SharedObject::Kind kind, bool create, bool manual, bool initial, bool* existed,
                 const std::function<std::shared_ptr<T>(std::shared_ptr<SharedObject>)>& make) {
    *existed = false;
    const std::string name = ObjectName(rawName);
    // The runtime folder is part of the key, so the same name under a different folder is a
    // different object.
    const std::string key = platform::RuntimeFolder() + '\n' + name;
    NamedObjects& named = Named();
    auto it = named.objects.find(key);
    if (it != named.objects.end()) {
        if (auto live = it->second.lock()) {
            auto typed = std::dynamic_pointer_cast<T>(live);
            // Events and mutexes share one set of names: asking for an event under the name of a
            // live mutex fails here.
            if (!typed) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            *existed = true;
            // A new handle to the same object, so owner, count and state are common to all handles
            // of the name in this process.
            return AddHandle(typed);
        }
        // The last handle was closed and the object is gone; the name has to be opened afresh, as
        // other processes may have changed or removed it.
        named.objects.erase(it);
    }
    DWORD error = 0;
    auto shared = SharedObject::Open(name, kind, create, manual, initial, existed, &error);
    if (!shared) {
        SetLastError(error);
        return nullptr;
    }
    std::shared_ptr<T> object = make(std::move(shared));
    named.objects[key] = object;
    return AddHandle(object);
}

// A null or empty name makes an unnamed object in the Create calls and is an error in the Open
// calls.
bool ValidName(LPCSTR name) { return name && *name; }

}  // namespace
}  // namespace platform::kernel

using namespace platform::kernel;

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    std::lock_guard<std::mutex> g(StateLock());
    if (!ValidName(name)) {
        SetLastError(ERROR_SUCCESS);
        return AddHandle(std::make_shared<EventObject>(manualReset != 0, initialState != 0, nullptr));
    }
    bool existed = false;
    HANDLE h = OpenNamed<EventObject>(name, SharedObject::kEvent, true, manualReset != 0, initialState != 0, &existed,
                                      [&](std::shared_ptr<SharedObject> s) {
                                          // The false is no loss of initialState: that went to
                                          // SharedObject::Open through OpenNamed, and a named
                                          // event does not use its local flag.
                                          return std::make_shared<EventObject>(manualReset != 0, false, std::move(s));
                                      });
    if (h) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR name) {
    if (!ValidName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(StateLock());
    bool existed = false;
    HANDLE h = OpenNamed<EventObject>(name, SharedObject::kEvent, false, false, false, &existed,
                                      [](std::shared_ptr<SharedObject> s) {
                                          return std::make_shared<EventObject>(false, false, std::move(s));
                                      });
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

namespace {

BOOL SetEventState(HANDLE event, bool signalled) {
    // The lookup takes and releases the table lock before StateLock is taken. The Create and Open
    // calls take the table lock inside StateLock, so holding them here in the opposite order could
    // deadlock.
    auto e = HandleAs<EventObject>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(StateLock());
    e->Set(signalled);
    return TRUE;
}

}  // namespace

BOOL WINAPI SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL WINAPI ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    std::lock_guard<std::mutex> g(StateLock());
    std::shared_ptr<MutexObject> mutex;
    HANDLE h = nullptr;
    bool existed = false;
    if (!ValidName(name)) {
        mutex = std::make_shared<MutexObject>(nullptr);
        h = AddHandle(mutex);
    } else {
        h = OpenNamed<MutexObject>(name, SharedObject::kMutex, true, false, false, &existed,
                                   [&](std::shared_ptr<SharedObject> s) {
                                       // Runs only when this process had no live object for the
                                       // name. Otherwise mutex stays null, and the ownership step
                                       // below is skipped.
                                       mutex = std::make_shared<MutexObject>(std::move(s));
                                       return mutex;
                                   });
        if (!h) return nullptr;
    }
    // An existing mutex is opened, never taken: the initial ownership counts only for a new one.
    if (initialOwner && !existed && mutex) {
        bool abandoned = false;
        mutex->Acquire(CurrentTid(), abandoned);
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR name) {
    if (!ValidName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(StateLock());
    bool existed = false;
    HANDLE h = OpenNamed<MutexObject>(name, SharedObject::kMutex, false, false, false, &existed,
                                      [](std::shared_ptr<SharedObject> s) {
                                          return std::make_shared<MutexObject>(std::move(s));
                                      });
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
    auto m = HandleAs<MutexObject>(mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(StateLock());
    // Fails for a thread that is not the owner as well as for a mutex nobody owns.
    if (!m->Release(CurrentTid())) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

namespace platform::kernel {

std::shared_ptr<KernelObject> WaitTarget(HANDLE h);  // Threads.cpp: pseudo handles too

namespace {

// One attempt without blocking, with StateLock held; WAIT_TIMEOUT means "not yet". For a wait on
// any object the lowest index that can be acquired wins, and the later ones are left untouched.
DWORD TryWait(const std::vector<std::shared_ptr<KernelObject>>& objects, bool all, DWORD tid) {
    bool abandoned = false;
    if (!all) {
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i]->Acquire(tid, abandoned)) return DWORD(i) + (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0);
        return WAIT_TIMEOUT;
    }
    // Tests all before taking one, so that an incomplete set normally consumes nothing.
    for (auto& o : objects)
        if (!o->Ready(tid)) return WAIT_TIMEOUT;
    DWORD result = WAIT_OBJECT_0;
    for (size_t i = 0; i < objects.size(); ++i) {
        bool a = false;
        // Can fail although Ready said yes: another process may have taken a shared object in
        // between, or one auto-reset event may be listed twice, the first Acquire using up its
        // signal. What was taken is given back in reverse order.
        if (!objects[i]->Acquire(tid, a)) {
            while (i-- > 0) objects[i]->Undo(tid);
            return WAIT_TIMEOUT;
        }
        // The first abandoned mutex sets the result, e.g. WAIT_ABANDONED_0 + 2 for index 2; the
        // remaining objects are still acquired.
        if (a && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + DWORD(i);
    }
    return result;
}

}  // namespace

// Resolves the handles once, then alternates between TryWait and sleeping until it succeeds or the
// deadline passes. The attempt comes before the deadline check, so 0 milliseconds still tries
// once.
DWORD Wait(DWORD count, const HANDLE* handles, bool all, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto o = WaitTarget(handles[i]);
        if (!o || !o->Waitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // These references keep the objects alive during the wait even if another thread closes
        // the handles.
        objects.push_back(std::move(o));
    }
    const DWORD tid = CurrentTid();
    const bool forever = milliseconds == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    bool polled = false;
    for (auto& o : objects) polled |= o->Polled();
    // The futex covers one object, so a wait on several falls back to the condition variable with
    // polling.
    SharedObject* single = count == 1 ? objects[0]->Shared() : nullptr;
    auto pollStep = std::chrono::milliseconds(1);

    std::unique_lock<std::mutex> lock(StateLock());
    for (;;) {
        // Must be read before TryWait: if the state changes after the attempt, the counter no
        // longer equals seen and WaitForChange returns at once instead of missing the change.
        const uint32_t seen = single ? single->Generation() : 0;
        const DWORD r = TryWait(objects, all, tid);
        if (r != WAIT_TIMEOUT) return r;
        const auto now = Clock::now();
        if (!forever && now >= deadline) return WAIT_TIMEOUT;
        // The cast cuts off fractions, so 1 ms is added: with 0.4 ms left the slice is 1 ms, not
        // 0, which would spin until the deadline.
        auto slice = forever ? std::chrono::milliseconds(100)
                             : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                   std::chrono::milliseconds(1);
        if (single) {
            // Another process wakes the futex; a holder that died does not, hence the slices.
            slice = std::min(slice, std::chrono::milliseconds(100));
            // Threads of this process need StateLock to signal the object, so it must not be held
            // while sleeping on the futex.
            lock.unlock();
            single->WaitForChange(seen, DWORD(slice.count()));
            lock.lock();
            continue;
        }
        if (polled) {
            // Polling slows down from 1 ms through 2, 4 and 8 to 10 ms, so a short wait reacts
            // fast and a long one costs little. Notices from this process still wake it earlier.
            slice = std::min(slice, pollStep);
            pollStep = std::min(pollStep * 2, std::chrono::milliseconds(10));
        }
        // Without polled objects each change is announced by NotifyChanged, so an endless wait
        // needs no time limit. Spurious wakeups do no harm, as the loop tries again.
        if (forever && !polled)
            StateChanged().wait(lock);
        else
            StateChanged().wait_for(lock, slice);
    }
}

}  // namespace platform::kernel

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return platform::kernel::Wait(1, &object, false, milliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
    return platform::kernel::Wait(count, objects, waitAll != 0, milliseconds);
}
