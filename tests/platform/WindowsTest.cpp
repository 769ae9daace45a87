/*
 * Exercises window classes, message queues, timers and messages between threads and processes
 * through the Win32 calls. RecordingProc appends what it receives to g_seen, and the tests search
 * that list with Got and Find, often after PumpUntil has let queued messages through. The list has
 * no lock, so windows with this procedure must be created on the test thread. One fixture stays
 * within the process; the other makes a reply window and passes its handle to a helper process,
 * whose answers arrive there as messages. Both empty the list before a test, as it outlives them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "HelperProcess.h"
#include "platform/Win32.h"

using pelagor::test::HwndText;
using pelagor::test::kPatience;
using pelagor::test::PelagorTest;
using pelagor::test::PumpUntil;
using pelagor::test::TwoProcessTest;

namespace {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> g_seen;  // what the test window procedure got, on the test thread

// A null hwnd matches a message to whichever window got it.
bool Got(HWND hwnd, UINT msg) {
    for (auto& s : g_seen)
        if (s.msg == msg && (!hwnd || s.hwnd == hwnd)) return true;
    return false;
}

// Returns the first match, or null. The pointer leads into g_seen and may dangle once another
// message is recorded, so use it before pumping or sending again.
const Seen* Find(UINT msg) {
    for (auto& s : g_seen)
        if (s.msg == msg) return &s;
    return nullptr;
}

// Records before it handles, so messages caused by the handling come later in the list. WM_USER +
// 1 gives a result the sender can check; the rest needs DefWindowProcA, which lets creation go on
// and destroys the window on WM_CLOSE.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back({hwnd, msg, wParam, lParam});
    if (msg == WM_USER + 1) return LRESULT(wParam + 100);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void RegisterRecording(const char* name) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

// The window belongs to the calling thread: its messages go to that thread's queue, and that
// thread has to destroy it.
HWND MakeWindow(const char* cls, const char* title, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr) {
    return CreateWindowExA(0, cls, title, style, 10, 20, 300, 200, parent, nullptr, nullptr, nullptr);
}

class WindowTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        g_seen.clear();
    }
    void TearDown() override {
        // Windows go before their class, since a class with open windows cannot be unregistered.
        // For one that the test has already destroyed the call just fails.
        for (HWND h : m_windows) DestroyWindow(h);
        UnregisterClassA("Direct3D Window", nullptr);
        MSG msg;
        // The tests share one thread and so one queue; a message left here would turn up in the
        // next test.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        PelagorTest::TearDown();
    }
    // Hands the window to TearDown, so it is destroyed even when an ASSERT leaves the test early.
    HWND Keep(HWND h) {
        m_windows.push_back(h);
        return h;
    }
    std::vector<HWND> m_windows;
};

// Adds a window that the helper process can answer to. Its handle goes into the helper's command
// line as text, and m_replyMessage is the message the tests look for.
class CrossProcessWindowTest : public TwoProcessTest {
protected:
    void SetUp() override {
        TwoProcessTest::SetUp();
        g_seen.clear();
        RegisterRecording("Pelagor Reply");
        m_reply = CreateWindowExA(0, "Pelagor Reply", "reply", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_TRUE(m_reply);
        // The id belongs to the name across processes, so both sides can obtain it without passing
        // the number along.
        m_replyMessage = RegisterWindowMessageA("PelagorTestReply");
    }
    void TearDown() override {
        DestroyWindow(m_reply);
        UnregisterClassA("Pelagor Reply", nullptr);
        TwoProcessTest::TearDown();
    }
    HWND m_reply = nullptr;
    UINT m_replyMessage = 0;
};

}  // namespace

TEST_F(WindowTest, WindowsGetTheirMessagesThroughTheQueue) {
    RegisterRecording("Direct3D Window");
    WNDCLASSA twice = {};
    twice.lpfnWndProc = RecordingProc;
    twice.lpszClassName = "direct3d window";
    // Class names are compared without regard to case, so the lower-case name collides with the
    // one already registered.
    EXPECT_EQ(RegisterClassA(&twice), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));

    HWND w = Keep(MakeWindow("Direct3D Window", "Pelagor"));
    ASSERT_TRUE(w);
    // Both creation messages are sent from within CreateWindowExA, so they are recorded before
    // anything is pumped.
    EXPECT_TRUE(Got(w, WM_NCCREATE));
    EXPECT_TRUE(Got(w, WM_CREATE));
    char text[64];
    // The returned length leaves out the ending zero: 7 for "Pelagor" and 15 for the class name
    // below.
    EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 7);
    EXPECT_STREQ(text, "Pelagor");
    EXPECT_EQ(GetClassNameA(w, text, sizeof text), 15);
    EXPECT_STREQ(text, "Direct3D Window");
    EXPECT_EQ(FindWindowA("Direct3D Window", nullptr), w);
    EXPECT_EQ(FindWindowA(nullptr, "pelagor"), w);
    EXPECT_TRUE(SetWindowTextA(w, "Renamed"));
    EXPECT_EQ(FindWindowA("Direct3D Window", "Renamed"), w);
    EXPECT_EQ(CreateWindowExA(0, "No class", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));

    // Posted messages wait in the queue; sent ones to the own thread run at once.
    g_seen.clear();
    EXPECT_TRUE(PostMessageA(w, WM_USER, 1, 2));
    EXPECT_TRUE(g_seen.empty());
    // The procedure runs inside this call and returns 5 + 100, while the WM_USER posted earlier is
    // still waiting.
    EXPECT_EQ(SendMessageA(w, WM_USER + 1, 5, 0), 105);
    MSG msg;
    // PM_NOREMOVE leaves the message in the queue, so GetMessageA below fetches the same one.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER));
    ASSERT_EQ(GetMessageA(&msg, w, 0, 0), TRUE);
    EXPECT_EQ(msg.hwnd, w);
    DispatchMessageA(&msg);
    ASSERT_NE(Find(WM_USER), nullptr);
    EXPECT_EQ(Find(WM_USER)->wParam, 1u);
    EXPECT_EQ(Find(WM_USER)->lParam, 2);

    // Thread messages and the quit message.
    EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP, 3, 4));
    // The quit message is held back until the posted messages have been fetched, so WM_APP comes
    // first. GetMessageA then returns FALSE, with the exit code 5 in wParam.
    PostQuitMessage(5);
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    // A thread message has no window, so DispatchMessageA would bring it to no procedure; the loop
    // itself has to look at it.
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.message, UINT(WM_APP));
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);

    // WM_CLOSE through DefWindowProc destroys the window and its children.
    HWND child = MakeWindow("Direct3D Window", "child", WS_CHILD, w);
    ASSERT_TRUE(child);
    EXPECT_EQ(GetParent(child), w);
    std::vector<HWND> children;
    // A lambda without captures converts to the plain callback type, so the vector travels through
    // the LPARAM. Returning TRUE keeps the enumeration going.
    EnumChildWindows(w, [](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    }, LPARAM(&children));
    EXPECT_EQ(children, std::vector<HWND>{child});
    g_seen.clear();
    PostMessageA(w, WM_CLOSE, 0, 0);
    // WM_CLOSE was posted, so nothing happens to the window until this thread pumps.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(w); }));
    EXPECT_TRUE(Got(w, WM_DESTROY));
    EXPECT_TRUE(Got(child, WM_DESTROY));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(FindWindowA("Direct3D Window", nullptr), nullptr);
}

namespace {
// The timer callback has no parameter for the test's own data, so its count is kept in a global.
std::atomic<int> g_threadTimerTicks{0};
void CALLBACK CountThreadTimerTick(HWND, UINT, UINT_PTR, DWORD) { ++g_threadTimerTicks; }
}  // namespace

TEST_F(WindowTest, TimersOfWindowsAndThreads) {
    RegisterRecording("Direct3D Window");
    HWND w = Keep(MakeWindow("Direct3D Window", "timers"));
    // A window's timer keeps the id it was given. Without a window the id passed in is ignored and
    // a new one is returned, which KillTimer needs later.
    EXPECT_EQ(SetTimer(w, 7, 10, nullptr), UINT_PTR(7));
    g_threadTimerTicks = 0;
    const UINT_PTR thread = SetTimer(nullptr, 0, 10, CountThreadTimerTick);
    EXPECT_NE(thread, 0u);
    // The window's ticks are counted in g_seen by their id in wParam, the thread's by the
    // callback. Waiting for two of each shows that the timers repeat.
    EXPECT_TRUE(PumpUntil([] {
        int ticks = 0;
        for (auto& s : g_seen) ticks += s.msg == WM_TIMER && s.wParam == 7;
        return ticks >= 2 && g_threadTimerTicks >= 2;
    }));
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_TRUE(KillTimer(nullptr, thread));
    EXPECT_FALSE(KillTimer(w, 7));
    MSG msg;
    // KillTimer does not take back ticks already in the queue, so they are removed before the
    // check for silence. The 50 ms that follow would hold five periods of 10 ms.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    g_seen.clear();
    Sleep(50);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(WindowTest, MessagesSentToAnotherThreadRunThereAndCanTimeOut) {
    RegisterRecording("Direct3D Window");
    std::atomic<HWND> other{nullptr};
    std::atomic<bool> pump{true};
    // Manual-reset events stay signalled, so it does not matter whether the wait or the SetEvent
    // comes first.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        WNDCLASSA wc = {};
        // Not RecordingProc, because this procedure runs on the worker and g_seen is not locked.
        // It answers with its thread id, which shows the sender where it ran.
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_USER + 2) return LRESULT(GetCurrentThreadId());
            return DefWindowProcA(h, m, wp, lp);
        };
        wc.lpszClassName = "Worker";
        RegisterClassA(&wc);
        other = MakeWindow("Worker", "worker");
        SetEvent(ready);
        WaitForSingleObject(go, INFINITE);  // not pumping yet: a sender times out
        MSG msg;
        while (pump && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        // Done on the worker, since a thread cannot destroy a window that another one created.
        DestroyWindow(other);
    });
    ASSERT_EQ(WaitForSingleObject(ready, kPatience), DWORD(WAIT_OBJECT_0));
    DWORD_PTR result = 0;
    // The worker is still blocked on go and fetches no messages, so the 50 ms run out.
    EXPECT_EQ(SendMessageTimeoutA(other, WM_USER + 2, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
    EXPECT_TRUE(SendNotifyMessageA(other, WM_NULL, 0, 0));  // does not wait
    SetEvent(go);
    const DWORD workerTid = DWORD(SendMessageA(other, WM_USER + 2, 0, 0));
    EXPECT_NE(workerTid, 0u);
    EXPECT_NE(workerTid, GetCurrentThreadId());
    EXPECT_EQ(SendMessageTimeoutA(other, WM_USER + 2, 0, 0, SMTO_NORMAL, kPatience, &result), 1);
    EXPECT_EQ(DWORD(result), workerTid);
    // The flag is cleared before the wake-up. The other way round, the worker could handle
    // WM_NULL, still see true and block in GetMessageA for good.
    pump = false;
    PostMessageA(other, WM_NULL, 0, 0);
    worker.join();
    EXPECT_FALSE(IsWindow(other));
    CloseHandle(ready);
    CloseHandle(go);
}

TEST_F(WindowTest, MessageSentToAThreadThatEndsWithoutHandlingItReturns) {
    std::atomic<HWND> other{nullptr};
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "Leaver";
        RegisterClassA(&wc);
        other = MakeWindow("Leaver", "leaver");
        SetEvent(ready);
        WaitForSingleObject(go, INFINITE);  // then ends without ever pumping
    });
    ASSERT_EQ(WaitForSingleObject(ready, kPatience), DWORD(WAIT_OBJECT_0));
    // The worker ends while the message waits in its queue (or before it is sent: then the
    // window is already gone); either way the sender is not kept until its time-out.
    std::thread releaser([&] {
        // Gives the send below time to get into the worker's queue before the worker ends.
        Sleep(100);
        SetEvent(go);
    });
    const ULONGLONG start = GetTickCount64();
    // Starts at 1, so the zero expected below must have been written by the call.
    DWORD_PTR result = 1;
    SendMessageTimeoutA(other, WM_USER + 2, 0, 0, SMTO_NORMAL, kPatience, &result);
    // Half the time-out separates a send that was let go early from one that waited to the end.
    EXPECT_LT(GetTickCount64() - start, ULONGLONG(kPatience / 2));
    EXPECT_EQ(result, 0u);
    releaser.join();
    worker.join();
    EXPECT_FALSE(IsWindow(other));
    CloseHandle(ready);
    CloseHandle(go);
}

TEST_F(WindowTest, RegisteredMessagesHaveOneIdPerName) {
    const UINT reload = RegisterWindowMessageA("QuorvaneReloadRegInfoMessage");
    // Registered messages have the range 0xC000 to 0xFFFF to themselves, above WM_USER and WM_APP,
    // so they cannot clash with a program's private numbers.
    EXPECT_GE(reload, 0xC000u);
    EXPECT_LE(reload, 0xFFFFu);
    // The name is matched without regard to case.
    EXPECT_EQ(RegisterWindowMessageA("quorvanereloadreginfomessage"), reload);
    const UINT other = RegisterWindowMessageA("TaskbarCreated");
    EXPECT_NE(other, reload);
    EXPECT_GE(other, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST_F(CrossProcessWindowTest, RegisteredMessagePostedToAnotherProcessArrivesWithItsParameters) {
    const UINT reload = RegisterWindowMessageA("QuorvaneReloadRegInfoMessage");
    // The event is set up before the helper starts, and the helper gets its name as the last
    // argument. Waiting for it matters because the search below would otherwise race with the
    // creation of the window.
    HANDLE ready = ReadyEvent("window ready");
    auto pi = Start("window \"Direct3D Window\" " + HwndText(m_reply) + " QuorvaneReloadRegInfoMessage \"window ready\"");
    WaitReady(ready, pi);

    // Found by class across processes; its handle names the helper's process.
    HWND renderer = FindWindowA("Direct3D Window", nullptr);
    ASSERT_TRUE(renderer);
    DWORD pid = 0;
    GetWindowThreadProcessId(renderer, &pid);
    EXPECT_EQ(pid, pi.dwProcessId);
    EXPECT_TRUE(IsWindow(renderer));
    char text[64];
    GetWindowTextA(renderer, text, sizeof text);
    EXPECT_STREQ(text, "helper window");
    // EnumWindows stops (and returns FALSE) when the callback meets the helper's window.
    EXPECT_FALSE(EnumWindows([](HWND h, LPARAM p) { return h == reinterpret_cast<HWND>(p) ? FALSE : TRUE; },
                             LPARAM(renderer)));

    // The negative value shows that the sign of lParam survives the way to the other process and
    // back.
    ASSERT_TRUE(PostMessageA(renderer, reload, 1234, -5678));
    // The helper's answer lands in this thread's queue, so the test has to pump to see it.
    ASSERT_TRUE(PumpUntil([&] { return Find(m_replyMessage) != nullptr; }));
    EXPECT_EQ(Find(m_replyMessage)->hwnd, m_reply);
    EXPECT_EQ(Find(m_replyMessage)->wParam, 1234u);
    EXPECT_EQ(Find(m_replyMessage)->lParam, -5678);

    // A message sent across returns the other procedure's result.
    EXPECT_EQ(SendMessageA(renderer, RegisterWindowMessageA("PelagorTestDouble"), 21, 0), 42);

    PostMessageA(renderer, WM_CLOSE, 0, 0);
    // The helper's exit is checked before the handle, so the window must be gone with its process.
    EXPECT_EQ(ExitCodeOf(pi), 0u);
    EXPECT_FALSE(IsWindow(renderer));
    EXPECT_EQ(FindWindowA("Direct3D Window", nullptr), nullptr);
    EXPECT_FALSE(PostMessageA(renderer, reload, 0, 0));
    CloseHandle(ready);
}

TEST_F(CrossProcessWindowTest, WindowOfAnotherProcessServesAsParent) {
    HANDLE ready = ReadyEvent("child ready");
    auto pi = Start("child " + HwndText(m_reply) + " \"child ready\"");
    WaitReady(ready, pi);
    std::vector<HWND> children;
    EnumChildWindows(m_reply, [](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    }, LPARAM(&children));
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(GetParent(children[0]), m_reply);
    char cls[64];
    GetClassNameA(children[0], cls, sizeof cls);
    EXPECT_STREQ(cls, "PelagorHelperChild");
    EXPECT_EQ(FindWindowExA(m_reply, nullptr, "PelagorHelperChild", nullptr), children[0]);
    // Child windows are not top-level: FindWindowA does not see it.
    EXPECT_NE(FindWindowA("PelagorHelperChild", nullptr), children[0]);

    // When the parent goes, the child in the other process goes with it (and its process ends).
    HWND top = FindWindowA("PelagorHelperChild", "helper window");
    ASSERT_TRUE(top);
    DestroyWindow(m_reply);
    // The child belongs to a thread of the other process and may go a little after DestroyWindow
    // returns here, so its end is polled up to a limit.
    const auto deadline = GetTickCount64() + kPatience;
    while (IsWindow(children[0]) && GetTickCount64() < deadline) Sleep(10);
    EXPECT_FALSE(IsWindow(children[0]));
    EXPECT_EQ(ExitCodeOf(pi), 0u);  // the helper quits when any of its windows is destroyed
    CloseHandle(ready);
}

TEST_F(CrossProcessWindowTest, BroadcastReachesEveryTopLevelWindow) {
    const UINT ping = RegisterWindowMessageA("PelagorPing");
    HANDLE ready = ReadyEvent("broadcast ready");
    auto pi = Start("window \"Pelagor Other\" " + HwndText(m_reply) + " PelagorPing \"broadcast ready\"");
    WaitReady(ready, pi);
    // Uses the class registered by SetUp, so this window records into g_seen as well. The child is
    // there to show that a broadcast passes by windows that are not top-level.
    HWND second = MakeWindow("Pelagor Reply", "second");
    HWND child = MakeWindow("Pelagor Reply", "child", WS_CHILD, second);
    ASSERT_TRUE(second && child);

    ASSERT_TRUE(PostMessageA(HWND_BROADCAST, ping, 7, 8));
    // Waits for three things that can come in any order: the message at both local windows and the
    // helper's reply.
    ASSERT_TRUE(PumpUntil([&] { return Got(m_reply, ping) && Got(second, ping) && Find(m_replyMessage); }));
    EXPECT_EQ(Find(m_replyMessage)->wParam, 7u);
    EXPECT_EQ(Find(m_replyMessage)->lParam, 8);
    EXPECT_FALSE(Got(child, ping));

    // A notification broadcast reaches this process's own windows too.
    g_seen.clear();
    // For windows of the calling thread this call runs the procedure directly, so both entries are
    // there without pumping.
    EXPECT_TRUE(SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2));
    EXPECT_TRUE(Got(m_reply, WM_SYSCOMMAND));
    EXPECT_TRUE(Got(second, WM_SYSCOMMAND));

    // The fixture destroys just m_reply. This window uses the same class and must go before
    // TearDown unregisters it; its child goes with it.
    DestroyWindow(second);
    PostMessageA(FindWindowA("Pelagor Other", nullptr), WM_CLOSE, 0, 0);
    EXPECT_EQ(ExitCodeOf(pi), 0u);
    CloseHandle(ready);
}
