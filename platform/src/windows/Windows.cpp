// Window classes, windows and their properties.
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "controls/Controls.h"
#include "kernel/KernelObject.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Resources.h"
#include "windows/DesktopWindows.h"
#include "windows/Surfaces.h"
#include "windows/WindowSystem.h"

namespace platform::windows {

// Keeps the classes and windows of the process in one table behind one lock and implements the
// window calls on it. CreateWindowExA finds the class, stores a Window and sends WM_NCCREATE and
// WM_CREATE; DestroyLocal sends WM_DESTROY and WM_NCDESTROY, and DropWindow then erases the entry.
// Changes to what other processes can see are made under the lock and followed by Publish. Window
// procedures run with the lock released, because they call back into these functions and the mutex
// is not recursive. The table is never freed, so threads that end late can still clean up in it.
WindowSystem& System() {
    static WindowSystem* s = new WindowSystem;
    return *s;
}

// The pointer leads into the map, so it holds only while the lock is kept and the entry exists. A
// window that is being destroyed is still found. The process id comes out of the handle: process
// 5, index 3 is 5 * 1024 + 3 = 5123, and 5123 >> 10 is 5 again. Null and the desktop give process
// 0 and find nothing.
Window* FindLocal(HWND hwnd) {
    if (HwndPid(hwnd) != getpid()) return nullptr;
    auto it = System().windows.find(HwndValue(hwnd));
    return it == System().windows.end() ? nullptr : &it->second;
}

// Makes no queue, unlike CurrentQueue: null means the thread has none. The shared pointer keeps a
// queue alive for its holder even after the thread's guard has erased it from the table.
std::shared_ptr<Queue> QueueOf(DWORD tid) {
    auto it = System().queues.find(tid);
    return it == System().queues.end() ? nullptr : it->second;
}

namespace {

void DropWindow(WindowSystem& sys, uint32_t value);

// A thread that ends takes its queue and its windows with it. Messages sent to it and not yet
// handled are answered with 0, so their senders do not wait for a thread that is gone.
struct QueueGuard {
    // Stays 0 until CurrentQueue makes a queue for the thread; a thread without one has nothing to
    // clean up.
    DWORD tid = 0;
    ~QueueGuard() {
        if (!tid) return;
        WindowSystem& sys = System();
        std::vector<SentMessage> unanswered;
        {
            std::lock_guard<std::mutex> g(sys.lock);
            if (auto q = QueueOf(tid)) {
                // Copied out so that senders in other processes can be answered after the lock is
                // released. Senders in this process are marked and woken right here, under it.
                unanswered.assign(q->sent.begin(), q->sent.end());
                q->sent.clear();
                for (SentMessage& s : unanswered)
                    if (s.reply) {
                        s.reply->done = true;
                        s.reply->result = 0;
                        if (s.reply->waiter) s.reply->waiter->wake.notify_all();
                    }
            }
            // The queue goes first, so DropWindow finds none for these windows and has no messages
            // or timers to filter. The windows get no WM_DESTROY, as their thread can no longer
            // run a procedure.
            sys.queues.erase(tid);
            // The values are gathered first because DropWindow erases from the map that this loop
            // walks.
            std::vector<uint32_t> mine;
            for (auto& [value, w] : sys.windows)
                if (w.tid == tid) mine.push_back(value);
            for (uint32_t v : mine) DropWindow(sys, v);
            if (!mine.empty()) Publish();
        }
        for (const SentMessage& s : unanswered)
            if (s.replyPid) SendPacket(s.replyPid, PacketKind::kReply, s.hwnd, s.msg, 0, 0, s.replyId, 0);
    }
};
// CurrentQueue's write to tid brings the guard to life in its thread; the destructor then runs
// when that thread ends.
thread_local QueueGuard t_queueGuard;

// Needs the lock held. Removes the window's posted messages and timers with it, so that none of
// them reaches a later window that NewHandle gives the same handle. Sends no messages itself; an
// unknown value is ignored.
void DropWindow(WindowSystem& sys, uint32_t value) {
    auto it = sys.windows.find(value);
    if (it == sys.windows.end()) return;
    const HWND hwnd = it->second.hwnd;
    if (auto q = QueueOf(it->second.tid)) {
        auto& posted = q->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                     posted.end());
        auto& timers = q->timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                     timers.end());
    }
    sys.windows.erase(it);
    // Runs with the system's lock held, so ForgetSurface must not take that lock. The handle was
    // copied above because the iterator is invalid after the erase.
    ForgetSurface(hwnd);
}

// Nanoseconds of the wall clock, which the processes share, so windows of different processes can
// be ordered by it. Values strictly rise within a process even if the clock stands still or goes
// back: after 1000, a reading of 1000 or 990 gives 1001. The lock must be held, as it guards the
// static value.
uint64_t CreationOrder() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    static uint64_t last = 0;
    uint64_t v = uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    if (v <= last) v = last + 1;
    return last = v;
}

// Needs the lock held. The pointer stays valid when other classes are added, since map nodes do
// not move, and ends with the erase of the class. The name may be an atom, which finds a class
// already in the table but does not make a system class.
WindowClass* FindClass(LPCSTR name) {
    WindowSystem& sys = System();
    if (IS_INTRESOURCE(name)) {
        for (auto& [key, c] : sys.classes)
            if (c.atom == ATOM(uintptr_t(name))) return &c;
        return nullptr;
    }
    auto it = sys.classes.find(Lower(name));
    if (it != sys.classes.end()) return &it->second;
    // The system's classes ("Button", "Static", the dialog class, ...) exist without being
    // registered; each is made when first used.
    const platform::controls::ControlClass* system = platform::controls::FindControlClass(name);
    if (!system) return nullptr;
    WindowClass c;
    c.name = system->name;
    c.atom = sys.nextAtom++;
    c.proc = system->proc;
    c.wndExtra = system->extraBytes;
    return &(sys.classes[Lower(name)] = c);
}

// Both register calls end here. The key is the lower-case name, so "Panel" and "PANEL" are the
// same class, while c.name keeps the caller's spelling. Returns the new atom, or 0 with the last
// error set.
ATOM AddClass(UINT style, WNDPROC proc, int wndExtra, HINSTANCE instance, LPCSTR name, HICON icon, HICON smallIcon,
              HBRUSH background) {
    if (!name || IS_INTRESOURCE(name) || !*name || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WindowSystem& sys = System();
    std::lock_guard<std::mutex> g(sys.lock);
    if (FindClass(name)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    WindowClass c;
    c.name = name;
    c.atom = sys.nextAtom++;
    c.proc = proc;
    c.style = style;
    // A negative count would turn into a huge size when CreateWindowExA casts it to size_t for the
    // extra bytes.
    c.wndExtra = std::max(wndExtra, 0);
    c.instance = instance;
    c.icon = icon;
    c.smallIcon = smallIcon;
    c.background = background;
    sys.classes[Lower(name)] = c;
    return c.atom;
}

// With the lock held: a free index, round-robin so a closed handle is not reused soon.
HWND NewHandle(WindowSystem& sys) {
    // Tries an index at most once per call; null means that all 1022 are in use.
    for (uint32_t tries = 0; tries < kMaxIndex; ++tries) {
        const uint32_t index = sys.nextIndex;
        // Steps through 1 to 1022 and round again: 1021 % 1022 + 1 = 1022, and 1022 % 1022 + 1 =
        // 1. Index 0 is never given out.
        sys.nextIndex = sys.nextIndex % kMaxIndex + 1;
        const HWND h = MakeHwnd(getpid(), index);
        if (!sys.windows.count(HwndValue(h))) return h;
    }
    return nullptr;
}

bool ValidParent(HWND parent) {
    // These three are no entries in any window table, so they are accepted without a look-up.
    if (!parent || parent == HWND_MESSAGE || IsDesktop(parent)) return true;
    {
        // The block ends the lock before ForeignWindowExists, which is to be called without it.
        std::lock_guard<std::mutex> g(System().lock);
        if (HwndPid(parent) == getpid()) return FindLocal(parent) != nullptr;
    }
    return ForeignWindowExists(parent);
}

}  // namespace

// Copies the procedure under the lock and calls it after the release, so the procedure may use any
// window call. It is read anew for each message, so a procedure set by SetWindowLongPtrA takes
// effect from the next one. Gives 0 when the window is not in this process's table.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> g(System().lock);
        if (Window* w = FindLocal(hwnd)) proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Needs the lock held. The look-up inserts an empty pointer for a new thread, which is filled at
// once. Setting the guard's tid is what ties the queue and the thread's windows to the end of the
// thread.
std::shared_ptr<Queue> CurrentQueue() {
    const DWORD tid = platform::kernel::CurrentTid();
    WindowSystem& sys = System();
    auto& q = sys.queues[tid];
    if (!q) {
        q = std::make_shared<Queue>();
        q->tid = tid;
        t_queueGuard.tid = tid;
    }
    return q;
}

// Needs the lock held, but the records are copies and can be used after its release. They come in
// the order of the handle values, not of creation; a caller that wants z order must sort by the
// order field.
std::vector<WindowRecord> LocalRecords() {
    std::vector<WindowRecord> out;
    for (auto& [value, w] : System().windows) {
        // A window leaves the records as soon as its destruction starts, although FindLocal still
        // finds it for its last messages.
        if (w.destroying) continue;
        WindowRecord r;
        r.hwnd = w.hwnd;
        r.parent = w.parent;
        r.messageOnly = w.messageOnly;
        r.style = w.style;
        r.exStyle = w.exStyle;
        r.tid = w.tid;
        r.rect = w.rect;
        r.order = w.order;
        r.className = w.className;
        r.title = w.title;
        out.push_back(std::move(r));
    }
    return out;
}

// Destroys a window of the calling thread and its descendants: WM_DESTROY parent first,
// WM_NCDESTROY children first.
bool DestroyLocal(HWND hwnd) {
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> g(System().lock);
        Window* w = FindLocal(hwnd);
        if (!w || w->destroying) return false;
        // Set before any message goes out: a procedure that destroys its window again from
        // WM_DESTROY gets false above instead of a second round.
        w->destroying = true;
        // The parent field is also the owner of a top-level window, so owned windows are destroyed
        // along with the children. Handles are kept rather than pointers, because the procedures
        // run below may erase entries.
        for (auto& [value, c] : System().windows)
            if (c.parent == hwnd && !c.destroying) children.push_back(c.hwnd);
        Publish();
    }
    CallProc(hwnd, WM_DESTROY, 0, 0);
    // For a parent P with one child C the order is WM_DESTROY to P, WM_DESTROY to C, WM_NCDESTROY
    // to C, WM_NCDESTROY to P. A child that P's handler has already destroyed is no longer found
    // and is passed over.
    for (HWND c : children) DestroyLocal(c);
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> g(System().lock);
    DropWindow(System(), HwndValue(hwnd));
    Publish();
    return true;
}

// Decides from the state at this moment, under the lock. A window of another process is not in the
// table and so counts as gone; the thread is checked before the styles, so a window of another
// thread is reported as such even when hidden.
WindowOfItsOwn ShowsOnItsOwn(HWND hwnd) {
    std::lock_guard<std::mutex> g(System().lock);
    const Window* w = FindLocal(hwnd);
    if (!w || w->destroying) return WindowOfItsOwn::kGone;
    if (w->tid != platform::kernel::CurrentTid()) return WindowOfItsOwn::kOtherThread;
    // Dialogs show through the dialog view; children, message-only, hidden and minimised windows
    // nowhere.
    const bool shows = !w->messageOnly && !(w->style & (WS_CHILD | WS_MINIMIZE)) && (w->style & WS_VISIBLE) &&
                       strcasecmp(w->className.c_str(), "#32770") != 0;
    return shows ? WindowOfItsOwn::kYes : WindowOfItsOwn::kNo;
}

}  // namespace platform::windows

using namespace platform::windows;

ATOM WINAPI RegisterClassA(const WNDCLASSA* c) {
    if (!c) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // WNDCLASSA has no small icon, so GetClassLongPtrA gives 0 for GCLP_HICONSM on such a class.
    return AddClass(c->style, c->lpfnWndProc, c->cbWndExtra, c->hInstance, c->lpszClassName, c->hIcon, nullptr,
                    c->hbrBackground);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* c) {
    // cbSize tells which layout the caller filled in; a different size is refused before the other
    // fields are read.
    if (!c || c->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return AddClass(c->style, c->lpfnWndProc, c->cbWndExtra, c->hInstance, c->lpszClassName, c->hIcon, c->hIconSm,
                    c->hbrBackground);
}

BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WindowSystem& sys = System();
    std::lock_guard<std::mutex> g(sys.lock);
    WindowClass* c = FindClass(name);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A window that is being destroyed still counts, because it stays in the table until its
    // WM_NCDESTROY has been handled.
    for (auto& [value, w] : sys.windows)
        if (Lower(w.className) == Lower(c->name)) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    sys.classes.erase(Lower(c->name));
    return TRUE;
}

// Stores and publishes the window under the lock, then sends the creation messages without it. The
// window can therefore already be found, also by other threads, while its procedure handles
// WM_NCCREATE. On failure the result is null and the last error says why.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // From here on null stands for the desktop, so such a window is stored as a top-level one
    // without an owner.
    if (IsDesktop(parent)) parent = nullptr;
    if ((style & WS_CHILD) && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // Checked before the lock is taken, since ValidParent takes it itself.
    if (!ValidParent(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND hwnd = nullptr;
    WindowSystem& sys = System();
    {
        std::lock_guard<std::mutex> g(sys.lock);
        WindowClass* c = FindClass(className);
        if (!c) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        hwnd = NewHandle(sys);
        if (!hwnd) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        Window w;
        w.hwnd = hwnd;
        w.className = c->name;
        // The window has its own copy, so replacing its procedure later leaves the class and its
        // other windows alone.
        w.proc = c->proc;
        w.messageOnly = parent == HWND_MESSAGE;
        w.parent = w.messageOnly ? nullptr : parent;
        w.style = style;
        w.exStyle = exStyle;
        w.tid = platform::kernel::CurrentTid();
        const int left = x == CW_USEDEFAULT ? 0 : x, top = y == CW_USEDEFAULT ? 0 : y;
        // With CW_USEDEFAULT for position and size the window gets RECT{0, 0, 640, 480}; x = 100
        // with width = 200 gives left 100 and right 300.
        const int cx = width == CW_USEDEFAULT ? 640 : width, cy = height == CW_USEDEFAULT ? 480 : height;
        w.rect = RECT{left, top, left + cx, top + cy};
        // For a child the menu argument carries the control's id instead of a menu.
        w.id = (style & WS_CHILD) ? LONG_PTR(menu) : 0;
        w.instance = instance;
        w.extra.assign(size_t(c->wndExtra), 0);
        w.order = CreationOrder();
        // A window made visible owes its first WM_PAINT from the start; a hidden one gets the mark
        // when it is shown.
        w.invalid = (style & WS_VISIBLE) != 0;
        sys.windows[HwndValue(hwnd)] = w;
        // Called for its effect: the thread now has a queue for its messages and a guard that
        // drops the window when the thread ends.
        CurrentQueue();
        EnsureMailbox();
        Publish();
    }
    // Hands on the caller's values, so x, y, width and height can still be CW_USEDEFAULT here; the
    // resolved numbers are in the window's rect.
    CREATESTRUCTA cs = {param,      instance, menu,  parent, height,       width,    y,
                        x,          LONG(style), windowName, className, exStyle};
    if (!CallProc(hwnd, WM_NCCREATE, 0, LPARAM(&cs))) {
        std::lock_guard<std::mutex> g(sys.lock);
        sys.windows.erase(HwndValue(hwnd));
        Publish();
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // With -1 the procedure refuses the window after WM_NCCREATE has succeeded, so it is taken
    // down in full and sees WM_DESTROY and WM_NCDESTROY. The error is set after that, because the
    // handlers may change it.
    if (CallProc(hwnd, WM_CREATE, 0, LPARAM(&cs)) == -1) {
        DestroyLocal(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Clears whatever error the procedure's own calls left behind.
    SetLastError(ERROR_SUCCESS);
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    ForgetDesktopWindow(hwnd);
    {
        std::lock_guard<std::mutex> g(System().lock);
        Window* w = FindLocal(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Only the thread that made the window may destroy it, since its procedure is called
        // directly on this thread. A window of another process has already failed above as an
        // invalid handle.
        if (w->tid != platform::kernel::CurrentTid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    return DestroyLocal(hwnd) ? TRUE : FALSE;
}

// Calls the given procedure, not the window's current one. That lets a replacement procedure pass
// a message on to the one it replaced without ending up in itself.
LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Besides default answers this is where the title is kept: WM_NCCREATE and WM_SETTEXT store it,
// WM_GETTEXT and WM_GETTEXTLENGTH read it. A procedure that does not pass the first two on leaves
// the title unchanged. Takes the lock in the cases that touch the window, so it must be called
// without it.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            if (cs && cs->lpszName) {
                std::lock_guard<std::mutex> g(System().lock);
                if (Window* w = FindLocal(hwnd)) {
                    w->title = cs->lpszName;
                    Publish();
                }
            }
            // Must not be 0, which CreateWindowExA takes as a refusal of the window.
            return TRUE;
        }
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SETTEXT: {
            std::lock_guard<std::mutex> g(System().lock);
            Window* w = FindLocal(hwnd);
            if (!w) return FALSE;
            w->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
            Publish();
            return TRUE;
        }
        case WM_GETTEXT: {
            std::lock_guard<std::mutex> g(System().lock);
            Window* w = FindLocal(hwnd);
            char* out = reinterpret_cast<char*>(lParam);
            if (!w || !out || wParam == 0) return 0;
            // wParam counts the closing zero too: "Hello" with wParam 4 copies "Hel" and returns
            // 3. The check for 0 above keeps the subtraction from wrapping round.
            const size_t n = std::min(w->title.size(), size_t(wParam) - 1);
            memcpy(out, w->title.data(), n);
            out[n] = 0;
            return LRESULT(n);
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard<std::mutex> g(System().lock);
            Window* w = FindLocal(hwnd);
            return w ? LRESULT(w->title.size()) : 0;
        }
        case WM_SYSCOMMAND:
            // The system uses the low four bits of wParam itself, so they are masked off before
            // the comparison.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_SETICON:
        case WM_GETICON: {
            // The window keeps the handles (a view shows them); the caller keeps the icons.
            if (wParam != ICON_SMALL && wParam != ICON_BIG) return 0;
            std::lock_guard<std::mutex> g(System().lock);
            Window* w = FindLocal(hwnd);
            if (!w) return 0;
            // The check above leaves ICON_SMALL (0) and ICON_BIG (1), both within the array.
            // WM_SETICON returns the handle it replaces, so that the caller, who owns it, can free
            // it.
            HICON& icon = w->icons[wParam];
            return LRESULT(msg == WM_SETICON ? std::exchange(icon, reinterpret_cast<HICON>(lParam)) : icon);
        }
        case WM_NCHITTEST: return 1;  // HTCLIENT
        case WM_PAINT: {  // nothing to draw: the window is valid again
            std::lock_guard<std::mutex> g(System().lock);
            if (Window* w = FindLocal(hwnd)) w->invalid = false;
            return 0;
        }
        default: return 0;
    }
}

// A window stops being one as soon as its destruction starts, even while its procedure still gets
// the last messages. The desktop always counts as a window.
BOOL WINAPI IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    if (IsDesktop(hwnd)) return TRUE;
    if (HwndPid(hwnd) == getpid()) {
        std::lock_guard<std::mutex> g(System().lock);
        Window* w = FindLocal(hwnd);
        return w && !w->destroying;
    }
    return ForeignWindowExists(hwnd) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
    WindowRecord r;
    return FindRecord(hwnd, &r) && (r.style & WS_VISIBLE) ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND hwnd) {
    WindowRecord r;
    if (!FindRecord(hwnd, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Null is also the right answer for a window without parent or owner; the cleared error tells
    // that apart from a bad handle.
    SetLastError(ERROR_SUCCESS);
    return r.parent;
}

HWND WINAPI GetDesktopWindow(void) { return reinterpret_cast<HWND>(uintptr_t(kDesktop)); }

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    WindowRecord r;
    if (!FindRecord(hwnd, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The process id is part of the handle; the record was needed to know that the window exists
    // and which thread it belongs to.
    if (processId) *processId = DWORD(HwndPid(hwnd));
    return r.tid;
}

namespace {

// A null class or window name matches every window. An atom is turned into a name through this
// process's classes, and the names are then compared without regard to case. Takes the lock for
// that, so callers must not hold it.
bool Matches(const WindowRecord& r, LPCSTR className, LPCSTR windowName) {
    if (className) {
        if (IS_INTRESOURCE(className)) {
            std::lock_guard<std::mutex> g(System().lock);
            WindowClass* c = FindClass(className);
            if (!c || strcasecmp(c->name.c_str(), r.className.c_str()) != 0) return false;
        } else if (strcasecmp(className, r.className.c_str()) != 0) {
            return false;
        }
    }
    return !windowName || strcasecmp(windowName, r.title.c_str()) == 0;
}

}  // namespace

HWND WINAPI FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    if (IsDesktop(parent)) parent = nullptr;
    // With childAfter given, candidates are skipped up to and including it: for 3, 2, 1 and
    // childAfter 3 the search starts at 2. If childAfter is not among the candidates, nothing is
    // found.
    bool passed = childAfter == nullptr;
    for (const WindowRecord& r : AllWindows()) {
        const bool candidate = parent == HWND_MESSAGE ? r.messageOnly
                               : parent              ? (!r.messageOnly && r.parent == parent && (r.style & WS_CHILD))
                                                     : r.TopLevel();
        if (!candidate) continue;
        if (!passed) {
            passed = r.hwnd == childAfter;
            continue;
        }
        if (Matches(r, className, windowName)) return r.hwnd;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
    HWND found = FindWindowExA(nullptr, nullptr, className, windowName);
    // The desktop shell appears when a program first looks for it.
    if (!found && className && !IS_INTRESOURCE(className) && strcasecmp(className, "Progman") == 0 &&
        platform::windows::EnsureSimulatedShell())
        found = FindWindowExA(nullptr, nullptr, className, windowName);
    return found;
}

BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    // The loop runs over a copy with no lock held, so proc may create or destroy windows. One
    // destroyed during the walk can still be handed to proc, and a new one is not seen.
    for (const WindowRecord& r : AllWindows())
        if (r.TopLevel() && !proc(r.hwnd, lParam)) return FALSE;
    return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!parent || IsDesktop(parent)) return EnumWindows(proc, lParam);
    if (!proc) return FALSE;
    // One copy serves the whole walk, so all levels see the same set of windows.
    const auto all = AllWindows();
    // Depth first: each child, then its own descendants.
    std::function<bool(HWND)> walk = [&](HWND p) {
        for (const WindowRecord& r : all) {
            // An owned top-level window has its owner in the same parent field; the WS_CHILD test
            // keeps it out of the children.
            if (r.messageOnly || r.parent != p || !(r.style & WS_CHILD)) continue;
            if (!proc(r.hwnd, lParam)) return false;
            // A false from proc travels up through every level and ends the whole walk, not just
            // this branch.
            if (!walk(r.hwnd)) return false;
        }
        return true;
    };
    walk(parent);
    return TRUE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    if (!text || maxCount <= 0) return 0;
    WindowRecord r;
    if (!FindRecord(hwnd, &r)) {
        text[0] = 0;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Takes the title from the record and sends no WM_GETTEXT, so it also works for a window of
    // another process. One place is kept for the closing zero: maxCount 4 leaves room for three
    // characters.
    const size_t n = std::min(r.title.size(), size_t(maxCount) - 1);
    memcpy(text, r.title.data(), n);
    text[n] = 0;
    return int(n);
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
    WindowRecord r;
    return FindRecord(hwnd, &r) ? int(r.title.size()) : 0;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (HwndPid(hwnd) != getpid()) {
        // The text would have to travel with the message; only the owner may rename a window.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Goes through the window's procedure, so a control can react to its new text. The stored
    // title changes when the message reaches DefWindowProcA.
    return SendMessageA(hwnd, WM_SETTEXT, 0, LPARAM(text)) ? TRUE : FALSE;
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR className, int maxCount) {
    if (!className || maxCount <= 0) return 0;
    std::string name;
    WindowRecord r;
    // The desktop handle belongs to process 0 and has no entry in a window table, so its class
    // name is given here.
    if (IsDesktop(hwnd)) {
        name = "#32769";
    } else if (FindRecord(hwnd, &r)) {
        name = r.className;
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const size_t n = std::min(name.size(), size_t(maxCount) - 1);
    memcpy(className, name.data(), n);
    className[n] = 0;
    return int(n);
}

ULONG_PTR WINAPI GetClassLongPtrA(HWND hwnd, int index) {
    std::lock_guard<std::mutex> g(System().lock);
    Window* w = FindLocal(hwnd);
    // Windows store the name of their class, not a pointer, so the class is looked up again on
    // each call.
    WindowClass* c = w ? FindClass(w->className.c_str()) : nullptr;
    if (!c) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GCLP_HICON: return ULONG_PTR(c->icon);
        case GCLP_HICONSM: return ULONG_PTR(c->smallIcon);
        case GCLP_HBRBACKGROUND: return ULONG_PTR(c->background);
        default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
}

// Returns whether the window was visible before, not whether the call worked: showing a hidden
// window gives FALSE.
BOOL WINAPI ShowWindow(HWND hwnd, int command) {
    bool was = false, appears = false;
    // A minimised window stays visible but is no window on the desktop; SW_SHOW and SW_SHOWNA
    // leave it minimised, the other commands that show it restore it.
    const bool minimise = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
    {
        std::lock_guard<std::mutex> g(System().lock);
        Window* w = FindLocal(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        was = (w->style & WS_VISIBLE) != 0;
        if (command == SW_HIDE) {
            w->style &= ~DWORD(WS_VISIBLE);
        } else {
            w->style |= WS_VISIBLE;
            if (minimise)
                w->style |= WS_MINIMIZE;
            else if (command != SW_SHOW && command != SW_SHOWNA)
                w->style &= ~DWORD(WS_MINIMIZE);
            // Only the step from hidden to visible asks for a paint; showing a visible window
            // again does not.
            if (!was) Invalidate(*w);
        }
        // Visible and not minimised. SW_MINIMIZE on a hidden window sets both bits, so it becomes
        // visible without appearing; SW_RESTORE then clears WS_MINIMIZE and it appears.
        appears = (w->style & (WS_VISIBLE | WS_MINIMIZE)) == WS_VISIBLE;
        Publish();
    }
    if (appears) NoteWindowShown(hwnd);
    // Its window on the desktop follows (the desktop's lock is taken before the system's).
    ShowDesktopWindow(hwnd, appears);
    return was ? TRUE : FALSE;
}

// Sends WM_PAINT at once instead of leaving it to the message loop, and only if the window is both
// invalid and visible.
BOOL WINAPI UpdateWindow(HWND hwnd) {
    bool local = false, due = false;
    {
        std::lock_guard<std::mutex> g(System().lock);
        if (Window* w = FindLocal(hwnd)) {
            local = true;
            due = w->invalid && (w->style & WS_VISIBLE);
        }
    }
    // A window of another process is not painted from here; the result just says whether it
    // exists.
    if (!local) return IsWindow(hwnd);
    // Sent after the lock is released, because the handler takes it again, as DefWindowProcA does
    // to clear the mark.
    if (due) SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
    WindowRecord r;
    if (!rect || !FindRecord(hwnd, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = r.rect;
    return TRUE;
}

// The client area is the whole window, with nothing taken off for a border or title bar: {10, 20,
// 110, 70} gives {0, 0, 100, 50}.
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
    RECT r;
    if (!rect || !GetWindowRect(hwnd, &r)) return FALSE;
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    {
        std::lock_guard<std::mutex> g(System().lock);
        Window* w = FindLocal(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        RECT& r = w->rect;
        // The move keeps the size, and the resize then works from the new corner. From {10, 20,
        // 110, 70}, a move to 30, 40 gives {30, 40, 130, 90}; a size of 50 by 60 then makes it
        // {30, 40, 80, 100}.
        if (!(flags & SWP_NOMOVE)) {
            const LONG width = r.right - r.left, height = r.bottom - r.top;
            r = RECT{x, y, x + width, y + height};
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + cx;
            r.bottom = r.top + cy;
        }
        if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
            w->style |= WS_VISIBLE;
            Invalidate(*w);
        }
        // Comes after the showing, so with both flags set the window ends up hidden; the test
        // below follows the same rule.
        if (flags & SWP_HIDEWINDOW) w->style &= ~DWORD(WS_VISIBLE);
        Publish();
    }
    if ((flags & SWP_SHOWWINDOW) && !(flags & SWP_HIDEWINDOW)) NoteWindowShown(hwnd);
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
    std::lock_guard<std::mutex> g(System().lock);
    Window* w = FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
        case GWLP_WNDPROC: return LONG_PTR(w->proc);
        case GWLP_HINSTANCE: return LONG_PTR(w->instance);
        case GWLP_HWNDPARENT: return LONG_PTR(w->parent);
        case GWLP_ID: return w->id;
        case GWL_STYLE: return LONG_PTR(w->style);
        case GWL_EXSTYLE: return LONG_PTR(w->exStyle);
        case GWLP_USERDATA: return w->userData;
        default:
            // The named indices are negative; from 0 up the index is a byte offset into the extra
            // bytes. The whole value must fit: with 16 bytes and an 8-byte LONG_PTR, offset 8 is
            // the last that passes, as 9 + 8 = 17. The offset need not be aligned, hence memcpy.
            if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
                LONG_PTR v;
                memcpy(&v, &w->extra[size_t(index)], sizeof v);
                return v;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> g(System().lock);
    Window* w = FindLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
        case GWLP_WNDPROC:
            // The caller keeps the old procedure to pass messages on to it through
            // CallWindowProcA.
            old = LONG_PTR(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_HINSTANCE:
            old = LONG_PTR(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        case GWLP_ID: old = w->id; w->id = value; break;
        case GWL_STYLE: old = LONG_PTR(w->style); w->style = DWORD(value); break;
        case GWL_EXSTYLE: old = LONG_PTR(w->exStyle); w->exStyle = DWORD(value); break;
        case GWLP_USERDATA: old = w->userData; w->userData = value; break;
        default:
            if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
                memcpy(&old, &w->extra[size_t(index)], sizeof old);
                memcpy(&w->extra[size_t(index)], &value, sizeof value);
                break;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
    // The old value may well be 0, so the cleared error is what tells success from failure.
    SetLastError(ERROR_SUCCESS);
    // Of the values that can be set here, a WindowRecord holds just the two styles; the others are
    // of no concern to other processes.
    if (index == GWL_STYLE || index == GWL_EXSTYLE) Publish();
    return old;
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) { return LONG(GetWindowLongPtrA(hwnd, index)); }
LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) { return LONG(SetWindowLongPtrA(hwnd, index, value)); }
