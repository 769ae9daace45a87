// Per-thread queues: posting, sending (to other threads and processes), retrieval and timers.
#include <unistd.h>

#include <algorithm>

#include "base/ClockEpoch.h"
#include "kernel/KernelObject.h"
#include "platform/DesktopLayers.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Time.h"
#include "windows/DesktopWindows.h"
#include "windows/WindowSystem.h"

namespace platform::windows {

// Nothing is posted here: NextMessage makes the WM_PAINT from the flag, so several invalidations
// before the next retrieval merge into one message. The wake gets a thread sleeping in
// WaitForMessage to look again.
void Invalidate(Window& w) {
    w.invalid = true;
    if (auto q = QueueOf(w.tid)) q->wake.notify_all();
}

// Takes no lock itself. The callers in this file already hold System().lock, a std::mutex that
// must not be locked twice by one thread.
void Post(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m = {hwnd, msg, wParam, lParam, GetTickCount(), {0, 0}};
    NoteInput(msg);
    q.posted.push_back(m);
    q.wake.notify_all();
}

namespace {

using Lock = std::unique_lock<std::mutex>;

// Handles the messages other threads and processes sent to this thread's windows.
void ProcessSent(Lock& lock, const std::shared_ptr<Queue>& q) {
    // The queue is tested afresh on each pass because the lock is dropped during the call, and
    // other threads may add messages meanwhile.
    while (!q->sent.empty()) {
        // Copied and removed before unlocking: a procedure that itself sends or retrieves messages
        // re-enters this function and must not find the same entry again.
        SentMessage s = q->sent.front();
        q->sent.pop_front();
        // Window procedures run without the lock, since they may call functions here that take it.
        lock.unlock();
        LRESULT r = 0;
        if (s.destroy)
            DestroyLocal(s.hwnd);
        else
            r = CallProc(s.hwnd, s.msg, s.wParam, s.lParam);
        // A sender in another process gets its answer as a packet. replyId is the key under which
        // that sender stored its Reply in pendingReplies.
        if (s.replyPid) SendPacket(s.replyPid, PacketKind::kReply, s.hwnd, s.msg, 0, 0, s.replyId, r);
        lock.lock();
        // Reply is null for notify messages, whose result is dropped. The waiter sleeps on its own
        // queue's wake in SendTo, so that is the one to signal, after done and result are set
        // under the lock.
        if (s.reply) {
            s.reply->done = true;
            s.reply->result = r;
            if (s.reply->waiter) s.reply->waiter->wake.notify_all();
        }
    }
}

// Both ends are inclusive, and 0,0 means no filtering. To select a single message, pass it as both
// min and max.
bool InRange(UINT msg, UINT min, UINT max) { return (min == 0 && max == 0) || (msg >= min && msg <= max); }

bool HwndMatches(HWND h, HWND filter) {
    // A filter of -1 selects only messages without a window, such as those from
    // PostThreadMessageA; a null filter accepts all.
    if (filter == reinterpret_cast<HWND>(intptr_t(-1))) return h == nullptr;
    return !filter || h == filter;
}

// Sent messages first, then posted ones, then WM_QUIT, then due timers.
bool NextMessage(Lock& lock, const std::shared_ptr<Queue>& q, HWND filter, UINT min, UINT max, bool remove,
                 MSG* out) {
    // Sent messages are handled here and not returned to the caller, even when it only peeks. This
    // step can release the lock, so it has to come before any queue state is examined.
    ProcessSent(lock, q);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        // Messages that fail the filter stay queued in their order for a later call.
        if (!HwndMatches(it->hwnd, filter) || !InRange(it->message, min, max)) continue;
        *out = *it;
        if (remove) q->posted.erase(it);
        return true;
    }
    // Quit is a flag rather than a queue entry, so matching posted messages are delivered first.
    // The window and range filters do not apply to it.
    if (q->quit) {
        *out = MSG{nullptr, WM_QUIT, WPARAM(q->quitCode), 0, GetTickCount(), {0, 0}};
        if (remove) q->quit = false;
        return true;
    }
    // One WM_PAINT per invalidation: taking it off the queue counts as validating, so a loop that
    // drains the queue without dispatching (or a procedure that never paints) does not spin.
    if (InRange(WM_PAINT, min, max))
        for (auto& [value, w] : System().windows)
            if (w.tid == q->tid && w.invalid && (w.style & WS_VISIBLE) && !w.destroying && HwndMatches(w.hwnd, filter)) {
                *out = MSG{w.hwnd, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
                // A peek without removal leaves the window invalid, so the next call reports the
                // same WM_PAINT again.
                if (remove) w.invalid = false;
                return true;
            }
    if (!InRange(WM_TIMER, min, max)) return false;
    const ULONGLONG now = GetTickCount64();
    const uint64_t epoch = platform::base::ClockEpoch();
    Timer* due = nullptr;
    for (Timer& t : q->timers) {
        // The clock jumped (a test's fake clock turned on or off): the timer is due at once
        // rather than waiting out the jump.
        if (t.epoch != epoch) {
            t.due = now;
            t.epoch = epoch;
        }
        // The most overdue timer wins, and a tie goes to the earlier entry. With now at 120 and
        // timers due at 100 and 90, the one due at 90 is taken.
        if (t.due <= now && HwndMatches(t.hwnd, filter) && (!due || t.due < due->due)) due = &t;
    }
    if (!due) return false;
    *out = MSG{due->hwnd, WM_TIMER, WPARAM(due->id), LPARAM(due->proc), GetTickCount(), {0, 0}};
    // The next period counts from now, so missed periods collapse into one message. With elapse 50
    // and due 1000, retrieval at 1170 gives one WM_TIMER and a new due time of 1220.
    if (remove) due->due = now + due->elapse;
    return true;
}

// Keep these window conditions in step with the WM_PAINT search in NextMessage; a window missed
// here would let the thread sleep with a paint outstanding.
bool PaintDue(const Queue& q) {
    for (auto& [value, w] : System().windows)
        if (w.tid == q.tid && w.invalid && (w.style & WS_VISIBLE) && !w.destroying) return true;
    return false;
}

void WaitForMessage(Lock& lock, const std::shared_ptr<Queue>& q) {
    // The lock stays held from these checks until the wait begins, so a message posted in between
    // cannot be missed.
    if (!q->sent.empty() || !q->posted.empty() || q->quit || PaintDue(*q)) return;
    // Waits in real time for the tick time left; under the fake clock the caller looks again.
    ULONGLONG wait = ~0ULL;
    // The wait ends at the nearest due time, or at once if one has passed. Capping it at elapse
    // keeps a due time left over from before a clock jump from causing a very long sleep.
    if (!q->timers.empty()) {
        const ULONGLONG now = GetTickCount64();
        for (const Timer& t : q->timers)
            wait = std::min(wait, t.due > now ? std::min<ULONGLONG>(t.due - now, t.elapse) : 0);
    }
    if (auto hook = q->waitHook) {
        // The toolkit's loop runs (and its windows answer) until a wake or the time is up.
        lock.unlock();
        // The hook takes an int of milliseconds: -1 stands for no time limit, and longer waits are
        // cut to the largest int. Waking early is harmless because GetMessageA loops.
        hook(wait == ~0ULL ? -1 : int(std::min<ULONGLONG>(wait, 0x7fffffff)));
        lock.lock();
        return;
    }
    if (wait == ~0ULL)
        q->wake.wait(lock);
    else
        q->wake.wait_for(lock, std::chrono::milliseconds(wait));
}

// The pointers lead into System().windows, so they may be used only while the caller holds the
// lock.
std::vector<Window*> LocalTopLevel() {
    std::vector<Window*> out;
    for (auto& [value, w] : System().windows)
        if (!w.messageOnly && !(w.style & WS_CHILD) && !w.destroying) out.push_back(&w);
    return out;
}

// Sends to one window and waits for the result; notify only queues the message.
bool SendTo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeout, LRESULT* result, bool notify) {
    *result = 0;
    WindowSystem& sys = System();
    // INFINITE needs its own case: added as a number of milliseconds, it would expire after about
    // 49.7 days.
    const auto deadline = timeout == INFINITE ? Clock::time_point::max()
                                              : Clock::now() + std::chrono::milliseconds(timeout);
    if (hwnd == HWND_BROADCAST) {
        // Only handles are kept past the lock, because a procedure run during the broadcast may
        // destroy windows. For a handle that has gone, the inner SendTo simply fails.
        std::vector<HWND> local;
        {
            Lock lock(sys.lock);
            for (Window* w : LocalTopLevel()) local.push_back(w->hwnd);
        }
        for (HWND h : local) {
            LRESULT ignored;
            // The timeout starts afresh for each window, and single failures do not stop the
            // broadcast or change its result.
            SendTo(h, msg, wParam, lParam, timeout, &ignored, notify);
        }
        // Other processes get the broadcast without waiting for their answers.
        for (pid_t pid : OtherWindowProcesses())
            SendPacket(pid, PacketKind::kNotify, HWND_BROADCAST, msg, wParam, lParam, 0, 0);
        return true;
    }
    const pid_t pid = HwndPid(hwnd);
    // Shared ownership lets the Reply outlive this call: after a timeout the target's queue may
    // still hold it and write the late result into it.
    auto reply = std::make_shared<Reply>();
    Lock lock(sys.lock);
    if (pid == getpid()) {
        Window* w = FindLocal(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // A window of the calling thread is called directly, for notify too. Queueing would not
        // help, as this same thread would have to answer. The timeout does not apply to this call.
        if (w->tid == platform::kernel::CurrentTid()) {
            lock.unlock();
            *result = CallProc(hwnd, msg, wParam, lParam);
            return true;
        }
        auto target = QueueOf(w->tid);
        if (!target) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        SentMessage s;
        s.hwnd = hwnd;
        s.msg = msg;
        s.wParam = wParam;
        s.lParam = lParam;
        // Without a reply object, ProcessSent discards the result and nobody is woken.
        if (!notify) {
            reply->waiter = CurrentQueue();
            s.reply = reply;
        }
        target->sent.push_back(s);
        target->wake.notify_all();
        if (notify) return true;
    } else {
        lock.unlock();
        if (pid <= 0 || !ForeignWindowExists(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (notify) return SendPacket(pid, PacketKind::kNotify, hwnd, msg, wParam, lParam, 0, 0);
        lock.lock();
        EnsureMailbox();
        reply->waiter = CurrentQueue();
        const uint64_t id = sys.nextReplyId++;
        // Registered before the packet goes out, since the answer may arrive before SendPacket
        // returns and must find its entry.
        sys.pendingReplies[id] = reply;
        lock.unlock();
        if (!SendPacket(pid, PacketKind::kSend, hwnd, msg, wParam, lParam, id, 0)) {
            lock.lock();
            // The send failed, so no answer will come to claim this entry.
            sys.pendingReplies.erase(id);
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        lock.lock();
    }
    // While waiting, this thread answers what is sent to it, so two threads sending to each
    // other do not deadlock.
    const auto self = reply->waiter;
    auto nextAliveCheck = Clock::now() + std::chrono::milliseconds(200);
    while (!reply->done) {
        ProcessSent(lock, self);
        // ProcessSent drops the lock while procedures run, so the answer may have come in the
        // meantime. Testing before the deadline lets an answer that arrived late still count.
        if (reply->done) break;
        const auto now = Clock::now();
        if (now >= deadline) {
            // The id is not in scope here, so the entry is found by its Reply. For a send within
            // this process there is none and the loop finds nothing.
            for (auto it = sys.pendingReplies.begin(); it != sys.pendingReplies.end(); ++it)
                if (it->second == reply) {
                    sys.pendingReplies.erase(it);
                    break;
                }
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        // A process that has ended never answers, so even an INFINITE send checks about every 200
        // ms that the target window still exists.
        if (pid != getpid() && now >= nextAliveCheck) {
            nextAliveCheck = now + std::chrono::milliseconds(200);
            lock.unlock();
            const bool gone = !ForeignWindowExists(hwnd);
            lock.lock();
            // The answer may have come while the lock was released for the check; then it counts
            // although the window is gone.
            if (gone && !reply->done) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return false;
            }
        }
        // Sleeps at most 200 ms at a time, so that the existence check above gets its turn even
        // without a deadline.
        self->wake.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(200)));
    }
    *result = reply->result;
    return true;
}

}  // namespace
}  // namespace platform::windows

using namespace platform::windows;

namespace platform {

// Acts on the calling thread's queue only. A null wait removes the hook and resets the descriptor
// to -1, after which WaitForMessage blocks on the wake object again.
void SetMessageWait(int wakeFd, void (*wait)(int timeoutMs)) {
    std::lock_guard<std::mutex> g(windows::System().lock);
    auto q = windows::CurrentQueue();
    q->waitHook = wait;
    q->wake.SetFd(wait ? wakeFd : -1);
}

}  // namespace platform

BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return PostThreadMessageA(platform::kernel::CurrentTid(), msg, wParam, lParam);
    WindowSystem& sys = System();
    if (hwnd == HWND_BROADCAST) {
        {
            std::lock_guard<std::mutex> g(sys.lock);
            // Posting runs no window procedure, so unlike the broadcast in SendTo the whole loop
            // can stay under the lock.
            for (Window* w : LocalTopLevel())
                if (auto q = QueueOf(w->tid)) Post(*q, w->hwnd, msg, wParam, lParam);
        }
        for (pid_t pid : OtherWindowProcesses())
            SendPacket(pid, PacketKind::kPost, HWND_BROADCAST, msg, wParam, lParam, 0, 0);
        return TRUE;
    }
    const pid_t pid = HwndPid(hwnd);
    if (pid == getpid()) {
        std::lock_guard<std::mutex> g(sys.lock);
        Window* w = FindLocal(hwnd);
        auto q = w ? QueueOf(w->tid) : nullptr;
        if (!q) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        Post(*q, hwnd, msg, wParam, lParam);
        return TRUE;
    }
    // The tests run in order, so the packet is sent only once the handle has a valid process id
    // and an existing window.
    if (pid <= 0 || !ForeignWindowExists(hwnd) ||
        !SendPacket(pid, PacketKind::kPost, hwnd, msg, wParam, lParam, 0, 0)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// The message carries no window, so DispatchMessageA ignores it unless it is a WM_TIMER with a
// callback; the receiving loop has to handle it itself. Fails if the thread has no queue.
BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> g(System().lock);
    auto q = QueueOf(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    Post(*q, nullptr, msg, wParam, lParam);
    return TRUE;
}

// A failed send also returns 0, so callers cannot tell it from a procedure that answered 0 without
// looking at the last error.
LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    SendTo(hwnd, msg, wParam, lParam, INFINITE, &result, false);
    return result;
}

LRESULT WINAPI SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                                   PDWORD_PTR result) {
    LRESULT r = 0;
    const bool ok = SendTo(hwnd, msg, wParam, lParam, timeout, &r, false);
    // Written on failure too, where it is 0 because SendTo clears the result first.
    if (result) *result = DWORD_PTR(r);
    return ok ? 1 : 0;
}

BOOL WINAPI SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT ignored;
    return SendTo(hwnd, msg, wParam, lParam, INFINITE, &ignored, true) ? TRUE : FALSE;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return FALSE;
    PumpDesktopEvents();
    std::unique_lock<std::mutex> lock(System().lock);
    auto q = CurrentQueue();
    return NextMessage(lock, q, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0, msg) ? TRUE : FALSE;
}

// Returns 0 for WM_QUIT, -1 for a bad argument and 1 otherwise. A loop that only tests for nonzero
// keeps running on -1.
BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    PumpDesktopEvents();
    std::unique_lock<std::mutex> lock(System().lock);
    if (hwnd && hwnd != reinterpret_cast<HWND>(intptr_t(-1)) && !FindLocal(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // A wake does not promise a matching message, so the search is repeated after every wait.
    auto q = CurrentQueue();
    while (!NextMessage(lock, q, hwnd, filterMin, filterMax, true, msg)) WaitForMessage(lock, q);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Returns after any wake or timer expiry without saying which, so the caller has to look at the
// queue itself.
BOOL WINAPI WaitMessage(void) {
    std::unique_lock<std::mutex> lock(System().lock);
    auto q = CurrentQueue();
    ProcessSent(lock, q);
    WaitForMessage(lock, q);
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    // Headless: there is no keyboard layout to make characters from; key messages still count.
    if (!msg) return FALSE;
    switch (msg->message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: return TRUE;
        default: return FALSE;
    }
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    // Tested before the window check, because a timer set without a window has a null hwnd yet
    // still has to reach its callback.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, UINT_PTR(msg->wParam), GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// A second call before WM_QUIT is retrieved replaces the exit code and does not produce another
// message.
void WINAPI PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> g(System().lock);
    auto q = CurrentQueue();
    q->quit = true;
    q->quitCode = exitCode;
    q->wake.notify_all();
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    WindowSystem& sys = System();
    std::lock_guard<std::mutex> g(sys.lock);
    std::shared_ptr<Queue> q;
    if (hwnd) {
        Window* w = FindLocal(hwnd);
        // A window's timer lives in the queue of the thread that owns the window, which need not
        // be the caller.
        q = w ? QueueOf(w->tid) : nullptr;
        if (!q) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    } else {
        q = CurrentQueue();
    }
    // An elapse of 0 becomes USER_TIMER_MINIMUM, 10 ms, so a timer cannot be due again the moment
    // it is retrieved.
    elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    // A thread timer keeps its id only when it names an existing one; otherwise a new id.
    auto existing = std::find_if(q->timers.begin(), q->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (!hwnd && existing == q->timers.end()) {
        id = sys.nextTimerId++;
        // Zero is skipped on wrap-around because a return value of 0 means failure.
        if (sys.nextTimerId == 0) sys.nextTimerId = 1;
    }
    Timer t;
    t.hwnd = hwnd;
    t.id = id;
    t.elapse = elapse;
    t.proc = proc;
    // Stored together with due, so NextMessage can tell when the due time belongs to an earlier
    // state of the clock.
    t.epoch = platform::base::ClockEpoch();
    t.due = GetTickCount64() + elapse;
    if (existing != q->timers.end())
        *existing = t;
    else
        q->timers.push_back(t);
    // A sleeping owner worked out its wait without this timer and must do so again.
    q->wake.notify_all();
    return hwnd && id == 0 ? 1 : id;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
    WindowSystem& sys = System();
    std::lock_guard<std::mutex> g(sys.lock);
    std::shared_ptr<Queue> q;
    if (hwnd) {
        Window* w = FindLocal(hwnd);
        q = w ? QueueOf(w->tid) : nullptr;
    } else {
        q = CurrentQueue();
    }
    if (q) {
        // Both window and id must match, as different windows may use the same id. NextMessage
        // makes WM_TIMER on demand, so no queued message has to be removed as well.
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it != q->timers.end()) {
            q->timers.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
