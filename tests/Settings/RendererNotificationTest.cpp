// The reload notice reaches a renderer in another process: its window under the desktop, or every
// top-level window when there is none.
#include "SettingsTestSupport.h"
#include "platform/HelperProcess.h"
#include "platform/testing/Desktop.h"

namespace pelagor::test {
namespace {

// Registered in SetUp; while it is 0, ReplyProc counts nothing.
UINT g_replyMessage = 0;
int g_replies = 0;

// Counts the helper's answers. The check for a nonzero number matters because message 0 is
// WM_NULL, which would otherwise count as a reply.
LRESULT CALLBACK ReplyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == g_replyMessage && g_replyMessage) {
        ++g_replies;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Tests a round trip: NotifyRenderer reaches a window of the helper process, the helper answers to
// m_reply, and PumpUntil dispatches that answer to ReplyProc.
class RendererNotificationTest : public TwoProcessTest {
protected:
    void SetUp() override {
        TwoProcessTest::SetUp();
        g_replies = 0;
        // Registering the same string gives the same number in both processes.
        g_replyMessage = RegisterWindowMessageA("PelagorTestReply");
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ReplyProc;
        wc.lpszClassName = "Pelagor Notice Reply";
        RegisterClassA(&wc);
        m_reply = CreateWindowExA(0, wc.lpszClassName, "reply", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_TRUE(m_reply);
    }
    void TearDown() override {
        // The window goes before its class, since a class with a living window cannot be
        // unregistered.
        DestroyWindow(m_reply);
        UnregisterClassA("Pelagor Notice Reply", nullptr);
        platform::testing::ResetShellWindows();
        TwoProcessTest::TearDown();
    }
    // A helper window of another process that answers the notice; the arguments name the event
    // "notice listener ready".
    void StartListener(const std::string& arguments) {
        // Made before the process starts; waiting for it ensures that the listener is ready before
        // a test sends the notice.
        HANDLE ready = ReadyEvent("notice listener ready");
        const PROCESS_INFORMATION pi = Start(arguments);
        WaitReady(ready, pi);
        CloseHandle(ready);
    }
    HWND m_reply = nullptr;
};

TEST_F(RendererNotificationTest, WithoutARendererTheNoticeIsBroadcast) {
    StartListener("window \"Some Other Window\" " + HwndText(m_reply) +
                  " QuorvaneReloadRegInfoMessage \"notice listener ready\"");
    HWND desktop = nullptr, view = nullptr, list = nullptr, renderer = nullptr;
    // The listener has a top-level window with another name, so no renderer is found and the
    // notice has to go out as a broadcast.
    FindRendererWindow(&desktop, &view, &list, &renderer);
    EXPECT_EQ(renderer, nullptr);
    NotifyRenderer();
    EXPECT_TRUE(PumpUntil([] { return g_replies == 1; }));
}

TEST_F(RendererNotificationTest, TheWallpapersWindowUnderTheDesktopGetsTheNotice) {
    const HWND progman = FindWindowA("Progman", nullptr);
    ASSERT_TRUE(progman);
    // Progman's handle travels as text on the command line, and the helper puts its "Direct3D
    // Window" under it, where FindRendererWindow looks.
    StartListener("child " + HwndText(progman) + " \"notice listener ready\" \"Direct3D Window\" " +
                  HwndText(m_reply) + " QuorvaneReloadRegInfoMessage");
    const HWND wallpaper = FindWindowExA(progman, nullptr, "Direct3D Window", nullptr);
    ASSERT_TRUE(wallpaper);
    HWND desktop = nullptr, view = nullptr, list = nullptr, renderer = nullptr;
    FindRendererWindow(&desktop, &view, &list, &renderer);
    EXPECT_EQ(desktop, progman);
    EXPECT_EQ(renderer, wallpaper);
    NotifyRenderer();
    EXPECT_TRUE(PumpUntil([] { return g_replies == 1; }));
}

}  // namespace
}  // namespace pelagor::test
