#pragma once
// The window system of one process: classes, windows, per-thread queues, and the link to the
// windows of other processes (a directory file and a mailbox per process in the runtime folder).
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Text.h"
#include "platform/win32/Windows.h"

namespace platform::windows {

using Clock = std::chrono::steady_clock;

// HWND = (process id << 10) | index, index 1..1022: meaningful in every process, fits 32 bits
// (process ids stay below 2^22) and never equals HWND_BROADCAST or the pseudo handles.
constexpr uint32_t kIndexBits = 10;
constexpr uint32_t kMaxIndex = 1022;
constexpr uint32_t kDesktop = 0x3f0;  // process 0: never a real window
inline uint32_t HwndValue(HWND h) { return uint32_t(uintptr_t(h)); }
inline pid_t HwndPid(HWND h) { return pid_t(HwndValue(h) >> kIndexBits); }
inline HWND MakeHwnd(pid_t pid, uint32_t index) {
    return reinterpret_cast<HWND>(uintptr_t((uint32_t(pid) << kIndexBits) | index));
}
inline bool IsDesktop(HWND h) { return HwndValue(h) == kDesktop; }

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    WNDPROC proc = nullptr;
    UINT style = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr, smallIcon = nullptr;  // not owned
    HBRUSH background = nullptr;                // not owned
};

struct Window {
    HWND hwnd = nullptr;
    std::string className;
    std::string title;
    WNDPROC proc = nullptr;
    HWND parent = nullptr;  // parent of a child, owner of a top-level window
    bool messageOnly = false;
    DWORD style = 0, exStyle = 0;
    DWORD tid = 0;
    RECT rect = {};
    LONG_PTR userData = 0, id = 0;
    HINSTANCE instance = nullptr;
    std::vector<BYTE> extra;
    uint64_t order = 0;  // creation time: newer windows come first in enumerations
    bool destroying = false;
    bool invalid = false;  // WM_PAINT is due
    HICON icons[2] = {};   // WM_SETICON's ICON_SMALL and ICON_BIG; not owned
};

// A window as every process sees it (from the owner's table or its directory file).
struct WindowRecord {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    bool messageOnly = false;
    DWORD style = 0, exStyle = 0;
    DWORD tid = 0;
    RECT rect = {};
    uint64_t order = 0;
    std::string className, title;
    bool TopLevel() const { return !messageOnly && !(style & WS_CHILD); }
};

struct Reply;
struct Queue;

// A message sent to a window of another thread, handled by that thread in its message calls.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<Reply> reply;  // local sender waiting
    pid_t replyPid = 0;            // remote sender waiting (0: none)
    uint64_t replyId = 0;
    bool destroy = false;          // internal: destroy the window (its parent went away)
};

struct Reply {
    bool done = false;
    LRESULT result = 0;
    std::shared_ptr<Queue> waiter;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    ULONGLONG due = 0;  // GetTickCount64 time, so a test's fake clock drives timers
    uint64_t epoch = 0;  // the clock's epoch when `due` was set
};

// Wakes the thread waiting for its messages: on the condition variable, or where the thread
// runs a desktop toolkit's loop while it waits (SetMessageWait), through that loop's eventfd.
class QueueWake {
public:
    void notify_all() {
        m_cv.notify_all();
        if (const int fd = m_fd.load(); fd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
        }
    }
    template <class Lock>
    void wait(Lock& lock) { m_cv.wait(lock); }
    template <class Lock, class Duration>
    void wait_for(Lock& lock, const Duration& d) { m_cv.wait_for(lock, d); }
    template <class Lock, class Time>
    void wait_until(Lock& lock, const Time& t) { m_cv.wait_until(lock, t); }
    void SetFd(int fd) { m_fd.store(fd); }

private:
    std::condition_variable m_cv;
    std::atomic<int> m_fd{-1};
};

struct Queue {
    DWORD tid = 0;
    std::deque<MSG> posted;
    std::deque<SentMessage> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    QueueWake wake;
    // Runs the toolkit's loop once, for at most that many milliseconds (-1: no limit).
    void (*waitHook)(int timeoutMs) = nullptr;
};

struct WindowSystem {
    std::mutex lock;
    std::map<std::string, WindowClass> classes;  // by lower-case name
    std::map<uint32_t, Window> windows;          // by HWND value
    std::map<DWORD, std::shared_ptr<Queue>> queues;
    std::map<uint64_t, std::shared_ptr<Reply>> pendingReplies;
    uint32_t nextIndex = 1;
    ATOM nextAtom = 0xC000;
    UINT_PTR nextTimerId = 1;
    uint64_t nextReplyId = 1;
};

WindowSystem& System();

// All with System().lock held.
Window* FindLocal(HWND hwnd);
std::shared_ptr<Queue> QueueOf(DWORD tid);
std::shared_ptr<Queue> CurrentQueue();  // made on first use
void Post(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
std::vector<WindowRecord> LocalRecords();
// Writes this process's directory file; call after every change of a window.
void Publish();
// Marks the window for WM_PAINT and wakes its thread.
void Invalidate(Window& w);

// Without the lock.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool DestroyLocal(HWND hwnd);  // a window of the calling thread
std::vector<WindowRecord> AllWindows();  // every process, newest first
bool FindRecord(HWND hwnd, WindowRecord* out);
bool ForeignWindowExists(HWND hwnd);

// Remembers the time of a keyboard or mouse message (Desktop.cpp, for GetLastInputInfo).
void NoteInput(UINT msg);

// Mailbox (Mailbox.cpp). Packets to another process; false when it cannot be reached.
// kSurface: a child window has published a frame (hwnd: the child, wParam: its parent).
enum class PacketKind : uint32_t { kPost = 1, kSend = 2, kNotify = 3, kReply = 4, kSurface = 5 };
bool SendPacket(pid_t pid, PacketKind kind, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, uint64_t replyId,
                LRESULT result);
// Every other process that has windows (has a directory file and is alive).
std::vector<pid_t> OtherWindowProcesses();
// Opens this process's mailbox (and its reader thread) in the current runtime folder.
void EnsureMailbox();
// The simulated desktop shell (SimulatedShell.cpp): made when wanted and absent; true when made.
bool EnsureSimulatedShell();

}  // namespace platform::windows
