// SIGINT, SIGTERM and SIGHUP end a program the way its user would: the windows the user sees are
// asked to close (WM_CLOSE, as the close box asks), so each mode ends through its own clean path.
// The handler only writes the signal to a pipe; a thread of its own turns it into messages. The
// end of the session (the desktop's display going away) takes the same way, but it is no signal
// from the user: beside it a signal never cuts the program's ending short.
#include <SDL_hints.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <thread>
#include <vector>

#include "platform/WinMain.h"
#include "platform/testing/Kernel.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Windows.h"

namespace platform {
namespace {

int g_signalPipe[2] = {-1, -1};
DWORD g_mainThread = 0;

// What the pipe carries besides signal numbers: the end of the session, and a test's mark that
// everything before it was answered.
constexpr unsigned char kSessionEnds = 0;
constexpr unsigned char kAnsweredMark = 0xFF;
std::mutex g_marksLock;
std::condition_variable g_markAnswered;
unsigned g_marksAnswered = 0;

void OnTerminationSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &number, 1);
    errno = saved;
}

bool IsShellWindow(HWND hwnd) {
    char name[32] = {};
    if (!GetClassNameA(hwnd, name, sizeof name)) return false;
    return strcasecmp(name, "Progman") == 0 || strcasecmp(name, "WorkerW") == 0 ||
           strcasecmp(name, "SHELLDLL_DefView") == 0 || strcasecmp(name, "SysListView32") == 0;
}

struct EndTargets {
    DWORD process = GetCurrentProcessId();
    std::vector<HWND> windows;
    bool Ours(HWND hwnd) const {
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        return owner == process && IsWindowVisible(hwnd);
    }
};

// The process's wallpaper: its window in the shell's desktop layer.
BOOL CALLBACK CollectWallpaper(HWND hwnd, LPARAM targets) {
    auto* t = reinterpret_cast<EndTargets*>(targets);
    if (t->Ours(hwnd) && !IsShellWindow(hwnd) && IsShellWindow(GetParent(hwnd))) t->windows.push_back(hwnd);
    return TRUE;
}

// The process's own visible top-level windows that take input (a modal dialog's owner does not).
BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM targets) {
    auto* t = reinterpret_cast<EndTargets*>(targets);
    if (IsShellWindow(hwnd))
        EnumChildWindows(hwnd, CollectWallpaper, targets);
    else if (t->Ours(hwnd) && IsWindowEnabled(hwnd))
        t->windows.push_back(hwnd);
    return TRUE;
}

void AskToEnd() {
    EndTargets targets;
    EnumWindows(CollectTopLevel, LPARAM(&targets));
    for (HWND hwnd : targets.windows) PostMessageA(hwnd, WM_CLOSE, 0, 0);
    // Nothing shown yet (or any more): the main thread's loop ends.
    if (targets.windows.empty()) PostThreadMessageA(g_mainThread, WM_QUIT, 0, 0);
}

void WatchTerminationSignals() {
    unsigned char number = 0;
    int signals = 0;
    bool sessionEnded = false, asked = false;
    while (true) {
        const ssize_t n = read(g_signalPipe[0], &number, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return;
        if (number == kAnsweredMark) {
            std::lock_guard<std::mutex> lock(g_marksLock);
            ++g_marksAnswered;
            g_markAnswered.notify_all();
            continue;
        }
        // The user's second signal while the first is still being answered ends the process at
        // once. Once the session ended, signals come from its end as well (a log-out ends the
        // display and signals every process, SIGTERM and then SIGHUP where the session manager
        // stops the session's processes): the program keeps to its own ending. A hang-up is the
        // session's end itself.
        if (number == kSessionEnds || number == SIGHUP)
            sessionEnded = true;
        else if (++signals > 1 && !sessionEnded) {
            signal(number, SIG_DFL);
            raise(number);
            return;
        }
        if (!asked) AskToEnd();
        asked = true;
    }
}

}  // namespace

// The desktop's display going away is the end of the session.
void EndWithTheSession() {
    static std::atomic<bool> asked{false};
    if (g_signalPipe[1] < 0 || asked.exchange(true)) return;
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &kSessionEnds, 1);
}

void EndOnTerminationSignals() {
    if (g_signalPipe[0] >= 0 || pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
    fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    g_mainThread = GetCurrentThreadId();
    // A thread's queue is made at its first look at it: until then the quit that a signal posts
    // to it would be lost, and an early signal would leave the program running.
    MSG none;
    PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE);
    // SDL would take SIGINT and SIGTERM for an event nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::thread(WatchTerminationSignals).detach();
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    // A write to a display server (or any peer) that went is an error to handle, not the end of
    // the process: the GL driver's presenting writes to the X server's socket without asking.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform

namespace platform::testing {

bool TerminationSignalsAnswered(DWORD timeoutMs) {
    if (g_signalPipe[1] < 0) return true;
    std::unique_lock<std::mutex> lock(g_marksLock);
    const unsigned wanted = g_marksAnswered + 1;
    if (write(g_signalPipe[1], &kAnsweredMark, 1) != 1) return false;
    return g_markAnswered.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return g_marksAnswered >= wanted; });
}

}  // namespace platform::testing
