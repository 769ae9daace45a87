// The tray icon on a private session bus: registration, properties, the menu built at the
// right-click and answered by the host's click, balloons, a restarted watcher; popup menus without
// a bus; the Run key's autostart entries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "common/PrivateSessionBus.h"
#include "common/SuiteFolders.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Win32.h"
#include "platform/testing/Kernel.h"

extern char** environ;

namespace {

using namespace pelagor::test;
using namespace std::chrono_literals;

const UINT kCallback = WM_USER + 1000;

// A program's window on its own thread: a right-click on the icon shows a menu (on a further
// thread, as the program does), whose answer comes back as WM_COMMAND. As a child window (the
// wallpaper's, inside the desktop's) it never hears broadcasts such as "TaskbarCreated".
class TrayProgram {
public:
    explicit TrayProgram(bool grayStart = true, bool child = false) : m_grayStart(grayStart), m_child(child) {
        m_thread = std::thread([this] { Run(); });
        while (!m_ready) std::this_thread::sleep_for(1ms);
    }
    ~TrayProgram() {
        Release();  // a test that stopped while holding the window's thread
        PostMessageA(m_hwnd, WM_CLOSE, 0, 0);
        m_thread.join();
    }
    HWND Window() const { return m_hwnd; }
    BOOL Added() const { return m_added; }
    std::vector<UINT> Commands() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_commands;
    }
    int RightClicks() const { return m_rightClicks; }
    // Keeps the window's thread busy (as a program loading its scene) until released.
    void Hold() {
        m_held = true;
        PostMessageA(m_hwnd, WM_APP, 0, 0);
    }
    void Release() { m_held = false; }
    int TaskbarCreated() const { return m_taskbarCreated; }

    NOTIFYICONDATAA Icon() const {
        NOTIFYICONDATAA icon = {};
        icon.cbSize = 508;
        icon.hWnd = m_hwnd;
        icon.uID = 15;
        icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        icon.uCallbackMessage = kCallback;
        icon.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));
        strcpy(icon.szTip, "Pelagor 3D Wallpaper");
        return icon;
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<TrayProgram*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && msg == kCallback && lParam == WM_RBUTTONUP) {
            ++self->m_rightClicks;
            const bool gray = self->m_grayStart;
            std::thread([hwnd, gray] {
                HMENU menu = CreatePopupMenu();
                AppendMenuA(menu, MF_STRING | (gray ? MF_GRAYED : 0), 1002, "Start");
                AppendMenuA(menu, MF_STRING, 1003, "Stop");
                AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
                AppendMenuA(menu, MF_STRING | MF_CHECKED, 1008, "Enable sounds");
                AppendMenuA(menu, MF_STRING, 1009, "Enable music");
                CheckMenuItem(menu, 1009, MF_BYCOMMAND | MF_UNCHECKED);
                const UINT id = UINT(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, hwnd, nullptr));
                PostMessageA(hwnd, WM_COMMAND, id, 0);
                DestroyMenu(menu);
            }).detach();
            return 0;
        }
        if (self && msg == WM_APP) {
            while (self->m_held) std::this_thread::sleep_for(1ms);
            return 0;
        }
        if (self && msg == WM_COMMAND) {
            std::lock_guard<std::mutex> g(self->m_lock);
            self->m_commands.push_back(UINT(wParam));
            return 0;
        }
        if (self && msg == RegisterWindowMessageA("TaskbarCreated")) {
            NOTIFYICONDATAA icon = self->Icon();
            if (!Shell_NotifyIconA(NIM_MODIFY, &icon)) Shell_NotifyIconA(NIM_ADD, &icon);
            ++self->m_taskbarCreated;  // counted once the icon is back
            return 0;
        }
        if (msg == WM_CLOSE) {
            NOTIFYICONDATAA icon = {};
            icon.hWnd = hwnd;
            icon.uID = 15;
            Shell_NotifyIconA(NIM_DELETE, &icon);
            DestroyWindow(hwnd);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

    void Run() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "TrayBusTestWindow";
        RegisterClassA(&wc);
        HWND parent = m_child ? CreateWindowExA(0, wc.lpszClassName, "desktop", 0, 0, 0, 10, 10, nullptr, nullptr,
                                                nullptr, nullptr)
                              : nullptr;
        m_hwnd = CreateWindowExA(0, wc.lpszClassName, "tray", m_child ? WS_CHILD : 0, 0, 0, 10, 10, parent, nullptr,
                                 nullptr, nullptr);
        SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, LONG_PTR(this));
        NOTIFYICONDATAA icon = Icon();
        m_added = Shell_NotifyIconA(NIM_ADD, &icon);
        m_ready = true;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        if (parent) DestroyWindow(parent);
        UnregisterClassA(wc.lpszClassName, nullptr);
    }

    bool m_grayStart, m_child;
    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    HWND m_hwnd = nullptr;
    BOOL m_added = FALSE;
    std::atomic<int> m_rightClicks{0}, m_taskbarCreated{0};
    std::atomic<bool> m_held{false};
    std::mutex m_lock;
    std::vector<UINT> m_commands;
};

std::string ItemName() { return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"; }

class TrayBusTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        platform::testing::ResetShell();
    }
    void TearDown() override {
        platform::testing::ResetShell();
        PelagorTest::TearDown();
    }
};

TEST_F(TrayBusTest, IconRegistersWithTitleAndPixmapAndItsMenuAnswersTheHostsClick) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.Running());
    DesktopServices desktop(bus);
    TrayProgram program;
    ASSERT_TRUE(program.Added());
    ASSERT_TRUE(desktop.WaitFor([](DesktopServices& d) { return d.Items().size() == 1; }));
    EXPECT_EQ(desktop.Items()[0], ItemName());

    TrayHost host(bus);
    GVariant* title = host.Property(ItemName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title");
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(g_variant_get_string(title, nullptr), "Pelagor 3D Wallpaper");
    g_variant_unref(title);
    GVariant* pixmaps = host.Property(ItemName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap");
    ASSERT_NE(pixmaps, nullptr);
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_GT(width, 0);
    EXPECT_EQ(g_variant_n_children(bytes), gsize(width) * gsize(height) * 4);
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);

    // The host asks before showing: the program builds its menu at the right-click.
    GVariant* about = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
    ASSERT_NE(about, nullptr);
    gboolean needUpdate = FALSE;
    g_variant_get(about, "(b)", &needUpdate);
    g_variant_unref(about);
    EXPECT_TRUE(needUpdate);
    EXPECT_EQ(program.RightClicks(), 1);
    const gchar* allProperties[] = {nullptr};
    GVariant* layout = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                 g_variant_new("(ii^as)", 0, -1, allProperties));
    ASSERT_NE(layout, nullptr);
    std::vector<int> ids;
    EXPECT_EQ(MenuLayoutItems(layout, &ids),
              (std::vector<std::string>{"Start (grayed)", "Stop", "-", "Enable sounds (checked)",
                                        "Enable music (unchecked)"}));
    g_variant_unref(layout);

    // A click on a grayed item does nothing; "Stop" is the answer.
    for (int id : {ids[0], ids[1]}) {
        GVariant* r = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (r) g_variant_unref(r);
    }
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return program.Commands().size() == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(program.Commands(), std::vector<UINT>{1003});
}

TEST_F(TrayBusTest, ADismissedMenuAndAReplacedMenuAnswerZero) {
    PrivateSessionBus bus;
    DesktopServices desktop(bus);
    TrayProgram program;
    ASSERT_TRUE(desktop.WaitFor([](DesktopServices& d) { return d.Items().size() == 1; }));
    TrayHost host(bus);
    // Two quick right-clicks: the first menu is replaced (0), the second is closed (0).
    for (int i = 0; i < 2; ++i) {
        GVariant* r = host.Call(ItemName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                                g_variant_new("(ii)", 0, 0));
        if (r) g_variant_unref(r);
        ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return program.RightClicks() == i + 1; }));
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return program.Commands().size() == 1; }));
    GVariant* r = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", 0, "closed", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return program.Commands().size() == 2; }));
    EXPECT_EQ(program.Commands(), (std::vector<UINT>{0, 0}));
}

// The program's standing menu: answered by the bus thread while the program's thread is busy, kept
// current as the program sets it again, its click a command to the window; a tracked menu stands
// in for it while it shows; removing the icon forgets it.
TEST_F(TrayBusTest, AStandingMenuAnswersAtOnceWhileTheProgramIsBusyAndFollowsItsStates) {
    PrivateSessionBus bus;
    DesktopServices desktop(bus);
    TrayProgram program;
    ASSERT_TRUE(desktop.WaitFor([](DesktopServices& d) { return d.Items().size() == 1; }));
    TrayHost host(bus);
    auto standing = [&](bool drawing) {
        HMENU menu = CreatePopupMenu();
        AppendMenuA(menu, MF_STRING | (drawing ? MF_GRAYED : 0), 1002, "Start");
        AppendMenuA(menu, MF_STRING | (drawing ? 0 : MF_GRAYED), 1003, "Stop");
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, 1001, "Exit");
        EXPECT_TRUE(platform::SetTrayMenu(program.Window(), 15, menu));
        DestroyMenu(menu);
    };
    auto layout = [&](std::vector<int>* ids = nullptr) { return host.MenuLayout(ItemName(), ids); };
    const std::vector<std::string> stopped = {"Start", "Stop (grayed)", "-", "Exit"};
    const std::vector<std::string> running = {"Start (grayed)", "Stop", "-", "Exit"};

    standing(false);
    program.Hold();
    GVariant* about = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
    ASSERT_NE(about, nullptr);
    g_variant_unref(about);
    EXPECT_EQ(layout(), stopped);
    standing(true);
    EXPECT_TRUE(desktop.WaitFor([&](DesktopServices&) { return layout() == running; }));
    EXPECT_EQ(program.RightClicks(), 0);
    // Grayed and separator clicks do nothing; the held program gets Exit once it runs again.
    std::vector<int> ids;
    ASSERT_EQ(layout(&ids).size(), 4u);
    for (int index : {0, 2, 3}) {
        GVariant* r = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", ids[size_t(index)], "clicked", g_variant_new_int32(0), 0u));
        if (r) g_variant_unref(r);
    }
    program.Release();
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return program.Commands().size() == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(program.Commands(), std::vector<UINT>{1001});

    // The host asks the program for its own menu: that one shows until answered, then the standing one.
    GVariant* r = host.Call(ItemName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                            g_variant_new("(ii)", 0, 0));
    if (r) g_variant_unref(r);
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return layout().size() == 5; }));
    r = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", 0, "closed", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return program.Commands().size() == 2; }));
    EXPECT_TRUE(desktop.WaitFor([&](DesktopServices&) { return layout() == running; }));

    EXPECT_EQ(platform::testing::StandingTrayMenu(program.Window(), 15).size(), 4u);
    NOTIFYICONDATAA icon = program.Icon();
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &icon));
    EXPECT_TRUE(platform::testing::StandingTrayMenu(program.Window(), 15).empty());
}

// The ids of an "ai" value.
std::vector<int> Ids(GVariant* array) {
    gsize count = 0;
    const auto* ids = static_cast<const gint32*>(g_variant_get_fixed_array(array, &count, sizeof(gint32)));
    return ids ? std::vector<int>(ids, ids + count) : std::vector<int>();
}

// Hosts built on the common menu client open the menu with AboutToShowGroup and click with
// EventGroup: both menus (the one the program builds at the right-click, and its standing one)
// answer them and take their clicks; the ids the menu does not have come back, and a group of
// nothing but those is an error.
TEST_F(TrayBusTest, TheGroupCallsOpenTheMenuAndDeliverItsClicks) {
    PrivateSessionBus bus;
    DesktopServices desktop(bus);
    TrayProgram program;
    ASSERT_TRUE(desktop.WaitFor([](DesktopServices& d) { return d.Items().size() == 1; }));
    TrayHost host(bus);
    const int kUnknown = 99;
    // (updatesNeeded, idErrors), or nothing for an error.
    auto aboutToShow = [&](std::vector<gint32> ids) -> std::optional<std::pair<std::vector<int>, std::vector<int>>> {
        GVariant* array = g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids.data(), ids.size(), sizeof(gint32));
        GVariant* reply = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "AboutToShowGroup",
                                    g_variant_new_tuple(&array, 1));
        if (!reply) return std::nullopt;
        GVariant* updates = g_variant_get_child_value(reply, 0);
        GVariant* errors = g_variant_get_child_value(reply, 1);
        auto out = std::pair{Ids(updates), Ids(errors)};
        g_variant_unref(updates);
        g_variant_unref(errors);
        g_variant_unref(reply);
        return out;
    };
    // The idErrors, or nothing for an error.
    auto eventGroup = [&](const std::vector<std::pair<int, const char*>>& events) -> std::optional<std::vector<int>> {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(isvu)"));
        for (const auto& [id, event] : events)
            g_variant_builder_add(&builder, "(isvu)", id, event, g_variant_new_int32(0), 0u);
        GVariant* reply = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "EventGroup",
                                    g_variant_new("(a(isvu))", &builder));
        if (!reply) return std::nullopt;
        GVariant* errors = g_variant_get_child_value(reply, 0);
        std::vector<int> out = Ids(errors);
        g_variant_unref(errors);
        g_variant_unref(reply);
        return out;
    };
    auto layout = [&](std::vector<int>* ids) { return host.MenuLayout(ItemName(), ids); };
    using Answer = std::pair<std::vector<int>, std::vector<int>>;

    // The program builds its menu at the host's question; the root is to be read again.
    EXPECT_EQ(aboutToShow({0, kUnknown}), (Answer{{0}, {kUnknown}}));
    EXPECT_EQ(program.RightClicks(), 1);
    std::vector<int> ids;
    ASSERT_EQ(layout(&ids).size(), 5u);
    EXPECT_EQ(eventGroup({{0, "opened"}, {ids[0], "clicked"}, {kUnknown, "clicked"}, {ids[1], "clicked"}}),
              std::vector<int>{kUnknown});
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return program.Commands().size() == 1; }));
    EXPECT_EQ(program.Commands(), std::vector<UINT>{1003});
    EXPECT_EQ(eventGroup({{kUnknown, "clicked"}, {-1, "clicked"}}), std::nullopt);
    EXPECT_EQ(eventGroup({}), std::vector<int>{});

    // The standing menu is current already: nothing to update, and its Exit reaches the window.
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 1003, "Stop");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, 1001, "Exit");
    ASSERT_TRUE(platform::SetTrayMenu(program.Window(), 15, menu));
    DestroyMenu(menu);
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return layout(nullptr).size() == 3; }));
    ids.clear();
    ASSERT_EQ(layout(&ids), (std::vector<std::string>{"Stop", "-", "Exit"}));
    EXPECT_EQ(aboutToShow({0}), (Answer{{}, {}}));
    EXPECT_EQ(aboutToShow({ids[2], -7}), (Answer{{}, {-7}}));
    EXPECT_EQ(program.RightClicks(), 1);
    EXPECT_EQ(eventGroup({{0, "opened"}, {ids[2], "clicked"}, {0, "closed"}}), std::vector<int>{});
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return program.Commands().size() == 2; }));
    EXPECT_EQ(program.Commands(), (std::vector<UINT>{1003, 1001}));
}

TEST_F(TrayBusTest, ABalloonIsOneNotificationAndANewWatcherBringsTheIconBack) {
    PrivateSessionBus bus;
    auto desktop = std::make_unique<DesktopServices>(bus);
    TrayProgram program;
    ASSERT_TRUE(desktop->WaitFor([](DesktopServices& d) { return d.Items().size() == 1; }));
    NOTIFYICONDATAA balloon = program.Icon();
    balloon.uFlags = NIF_INFO;
    balloon.uTimeout = 3000;
    strcpy(balloon.szInfoTitle, "Pelagor 3D Wallpaper");
    strcpy(balloon.szInfo, "Wallpaper has been stopped.");
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &balloon));
    ASSERT_TRUE(desktop->WaitFor([](DesktopServices& d) { return d.Notifications().size() == 1; }));
    EXPECT_EQ(desktop->Notifications()[0].summary, "Pelagor 3D Wallpaper");
    EXPECT_EQ(desktop->Notifications()[0].body, "Wallpaper has been stopped.");
    EXPECT_EQ(desktop->Notifications()[0].timeout, 3000);

    // The desktop's tray restarts: the program hears "TaskbarCreated" and its icon registers again.
    desktop.reset();
    desktop = std::make_unique<DesktopServices>(bus);
    ASSERT_TRUE(desktop->WaitFor([](DesktopServices& d) { return d.Items().size() == 1; }));
    EXPECT_EQ(desktop->Items()[0], ItemName());
    EXPECT_TRUE(desktop->WaitFor([&](DesktopServices&) { return program.TaskbarCreated() == 1; }));
}

// The wallpaper's tray menu: Start (grayed), Stop, a separator, Exit.
void SetStartStopExitMenu(HWND window) {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING | MF_GRAYED, 1002, "Start");
    AppendMenuA(menu, MF_STRING, 1003, "Stop");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, 1001, "Exit");
    ASSERT_TRUE(platform::SetTrayMenu(window, 15, menu));
    DestroyMenu(menu);
}

// The icon's balloon becomes a notification, and the icon is the one item on the bus (registered
// once, whether or not a top-level window heard "TaskbarCreated" and added it again).
void ExpectABalloonBesideTheOneItem(DesktopServices& desktop, TrayProgram& program, bool child) {
    NOTIFYICONDATAA balloon = program.Icon();
    balloon.uFlags = NIF_INFO;
    strcpy(balloon.szInfo, "Wallpaper has been stopped.");
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &balloon));
    ASSERT_TRUE(desktop.WaitFor([](DesktopServices& d) { return d.Notifications().size() == 1; }));
    EXPECT_EQ(desktop.Items(), std::vector<std::string>{ItemName()});
    EXPECT_EQ(program.TaskbarCreated(), child ? 0 : 1);
}

// The standing menu answers the host's click (Exit), and the host's right-click still reaches
// the window, whose menu answers the click (Stop).
void ExpectBothMenusAnswer(DesktopServices& desktop, TrayHost& host, TrayProgram& program) {
    std::vector<int> ids;
    ASSERT_EQ(host.MenuLayout(ItemName(), &ids), (std::vector<std::string>{"Start (grayed)", "Stop", "-", "Exit"}));
    GVariant* r = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", ids[3], "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return program.Commands().size() == 1; }));
    EXPECT_EQ(program.Commands(), std::vector<UINT>{1001});
    r = host.Call(ItemName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                  g_variant_new("(ii)", 0, 0));
    if (r) g_variant_unref(r);
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return host.MenuLayout(ItemName()).size() == 5; }));
    ids.clear();
    ASSERT_EQ(host.MenuLayout(ItemName(), &ids).size(), 5u);
    r = host.Call(ItemName(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", ids[1], "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
    ASSERT_TRUE(desktop.WaitFor([&](DesktopServices&) { return program.Commands().size() == 2; }));
    EXPECT_EQ(program.Commands(), (std::vector<UINT>{1001, 1003}));
}

// The panel restarts (its watcher's name goes, and a new watcher takes it): the icon shown
// registers with the new watcher once, whether or not the program's window hears "TaskbarCreated"
// and adds its icon again, and its menus answer the new host as before.
TEST_F(TrayBusTest, TheIconRegistersOnceWithAWatcherThatTakesTheNameAgainAndItsMenusStillAnswer) {
    for (const bool child : {false, true}) {
        SCOPED_TRACE(child ? "a child window, as the wallpaper's" : "a top-level window");
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.Running());
        auto desktop = std::make_unique<DesktopServices>(bus);
        TrayProgram program(/*grayStart=*/true, child);
        ASSERT_TRUE(program.Added());
        ASSERT_TRUE(desktop->WaitFor([](DesktopServices& d) { return d.Items().size() == 1; }));
        ASSERT_NO_FATAL_FAILURE(SetStartStopExitMenu(program.Window()));

        desktop.reset();
        desktop = std::make_unique<DesktopServices>(bus);
        ASSERT_TRUE(desktop->WaitFor([](DesktopServices& d) { return !d.Items().empty(); }));
        // Whatever the program does on the broadcast reaches the watcher before this balloon.
        if (!child) {
            ASSERT_TRUE(desktop->WaitFor([&](DesktopServices&) { return program.TaskbarCreated() == 1; }));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectABalloonBesideTheOneItem(*desktop, program, child));
        TrayHost host(bus);
        ASSERT_NO_FATAL_FAILURE(ExpectBothMenusAnswer(*desktop, host, program));
        EXPECT_EQ(program.RightClicks(), 1);
    }
}

// A program started at log-on before the panel: no icon is added while there is no watcher, and
// the first watcher to come shows it with its standing menu at once, while the program is busy
// and whether or not the window hears "TaskbarCreated"; the calls that follow find it, and the
// host's right-click menu answers. An icon deleted before a watcher comes never shows.
TEST_F(TrayBusTest, AnIconRefusedBeforeTheFirstWatcherShowsWhenOneComes) {
    const struct {
        const char* name;
        bool child, deletedFirst;
    } cases[] = {{"a top-level window", false, false},
                 {"a child window, as the wallpaper's", true, false},
                 {"deleted before the watcher comes", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.Running());
        std::optional<DesktopServices> desktop;
        desktop.emplace(bus, /*withWatcher=*/false);
        TrayProgram program(/*grayStart=*/true, c.child);
        EXPECT_FALSE(program.Added());
        EXPECT_TRUE(platform::testing::TrayIcons().empty());
        NOTIFYICONDATAA icon = program.Icon();
        EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &icon)) << "an icon not added cannot change";
        ASSERT_NO_FATAL_FAILURE(SetStartStopExitMenu(program.Window()));
        // One icon per process shows on the bus, the first that waits; deleted, it waits no more.
        NOTIFYICONDATAA other = program.Icon();
        other.uID = 16;
        strcpy(other.szTip, "Another icon");
        if (c.deletedFirst) {
            EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &icon)) << "it was never added";
            EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &other));
        }

        // The panel starts while the program is busy (a top-level window hears "TaskbarCreated"
        // only when it runs again): its watcher takes the name.
        program.Hold();
        desktop.reset();
        desktop.emplace(bus);
        TrayHost host(bus);
        ASSERT_TRUE(desktop->WaitFor([](DesktopServices& d) { return !d.Items().empty(); }))
            << "the icon shows when the watcher comes, not when the busy program hears of it";
        GVariant* title = host.Property(ItemName(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title");
        ASSERT_NE(title, nullptr);
        EXPECT_STREQ(g_variant_get_string(title, nullptr), c.deletedFirst ? "Another icon" : "Pelagor 3D Wallpaper");
        g_variant_unref(title);
        program.Release();
        if (c.deletedFirst) {
            const std::vector<NOTIFYICONDATAA> icons = platform::testing::TrayIcons();
            ASSERT_EQ(icons.size(), 1u);
            EXPECT_EQ(icons[0].uID, 16u);
            EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &other));
            EXPECT_EQ(desktop->Items(), std::vector<std::string>{ItemName()});
            continue;
        }
        // A window that hears the broadcast adds its icon again; it finds the icon there.
        if (!c.child) {
            ASSERT_TRUE(desktop->WaitFor([&](DesktopServices&) { return program.TaskbarCreated() == 1; }));
        }
        EXPECT_EQ(platform::testing::TrayIcons().size(), 1u);
        ASSERT_NO_FATAL_FAILURE(ExpectABalloonBesideTheOneItem(*desktop, program, c.child));
        ASSERT_NO_FATAL_FAILURE(ExpectBothMenusAnswer(*desktop, host, program));
        EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &icon));
        EXPECT_TRUE(platform::testing::TrayIcons().empty());
    }
}

// A bus that takes the connection and never says a word: the icon goes to the in-memory tray
// after a bounded wait, and the program goes on; so do the icons after it.
TEST_F(TrayBusTest, ABusThatNeverAnswersDoesNotHoldTheProgram) {
    TempDir dir;
    const std::string path = dir.Path() + "/silent-bus";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    std::atomic<bool> added{false}, done{false};
    std::thread start([&] {
        TrayProgram program;
        added = program.Added() != FALSE;
        done = true;
    });
    for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(done) << "the program is still waiting for the bus";
    if (done) start.join();
    else start.detach();
    EXPECT_TRUE(added);
    // The attempt given up on ends soon after (cancelled); the icons after it stay without a bus.
    std::this_thread::sleep_for(200ms);
    {
        TrayProgram again;
        EXPECT_TRUE(again.Added()) << "a connection given up on came back as a bus that refuses icons";
    }
    platform::testing::ResetShell();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    close(listener);
}

// An address where no bus can be reached is no bus: the icon goes to the in-memory tray.
TEST_F(TrayBusTest, AnAddressWithoutABusKeepsTheIconInTheMemoryTray) {
    TempDir dir;
    for (const std::string& address : {std::string("disabled:"), "unix:path=" + dir.Path() + "/no-bus"}) {
        SCOPED_TRACE(address);
        const char* before = getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string kept = before ? before : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        {
            TrayProgram program;
            EXPECT_TRUE(program.Added());
            EXPECT_EQ(platform::testing::TrayIcons().size(), 1u);
        }
        platform::testing::ResetShell();
        if (before) setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

TEST_F(TrayBusTest, WithoutABusMenusAnswerWhatTheTestScriptedThenZero) {
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING | MF_GRAYED, 1002, "Start"));
    ASSERT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING | MF_CHECKED, 1006, "Run at Windows startup"));
    EXPECT_FALSE(AppendMenuA(menu, MF_POPUP, 1, "sub"));
    // Checking gives the previous state; an item that is not there (or a separator) gives -1.
    EXPECT_EQ(CheckMenuItem(menu, 1006, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(menu, 2, MF_BYPOSITION | MF_CHECKED), DWORD(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(menu, 1, MF_BYPOSITION | MF_CHECKED), DWORD(-1));
    EXPECT_EQ(CheckMenuItem(menu, 1234, MF_BYCOMMAND | MF_CHECKED), DWORD(-1));
    platform::testing::ScriptMenuAnswers({1006});
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 1006);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0);
    const auto shown = platform::testing::ShownMenus();
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown[0].size(), 3u);
    EXPECT_TRUE(shown[0][0].grayed);
    EXPECT_TRUE(shown[0][1].separator);
    EXPECT_TRUE(shown[0][2].checked);
    EXPECT_TRUE(shown[0][2].checkable);
    EXPECT_FALSE(shown[0][0].checkable);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_FALSE(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr));
}

// What the desktop starts for an autostart entry: GLib reads and launches it (it refuses an entry
// whose program it does not find); the helper records its program and arguments.
std::vector<std::string> LaunchedByTheDesktop(const std::string& entryFile, const std::string& record) {
    GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(entryFile.c_str());
    if (!app) return {"refused"};
    GAppLaunchContext* context = g_app_launch_context_new();
    g_app_launch_context_setenv(context, "PELAGOR_HELPER_ARGS_FILE", record.c_str());
    const bool launched = g_app_info_launch(G_APP_INFO(app), nullptr, context, nullptr);
    g_object_unref(context);
    g_object_unref(app);
    if (!launched) return {"not launched"};
    // The command line, the program, then each argument.
    std::vector<std::string> lines;
    for (int i = 0; i < 6000 && lines.size() < 3; ++i) {
        std::this_thread::sleep_for(10ms);
        lines.clear();
        std::string text = ReadFileBytes(record), line;
        for (char c : text)
            if (c == '\n') lines.push_back(std::exchange(line, ""));
            else line += c;
    }
    unlink(record.c_str());
    if (lines.size() < 3) return {"nothing started"};
    return std::vector<std::string>(lines.begin() + 1, lines.end());
}

// A program anywhere, whatever its folder's name holds, writes an entry that starts that very
// program with its switch, a file of UTF-8 lines without control characters; a line break or a
// name that is not UTF-8, which the entry cannot hold, writes none (and takes an earlier entry
// away) with a line that says so, and the program can ask why.
TEST_F(TrayBusTest, TheAutostartEntryStartsTheProgramWhateverItsPathHolds) {
    namespace fs = std::filesystem;
    const std::string entry = Home() + "/config/autostart/QuorvaneAnimatedWallpaper.desktop";
    const char* const kLineBreak = "its command holds a line break";
    const struct {
        const char* folder;
        const char* refusal;  // null: written
    } cases[] = {{"plain", nullptr},
                 {"with blanks", nullptr},
                 {"quote \" in it", nullptr},
                 {"back\\slash", nullptr},
                 {"100% sure", nullptr},
                 {"%u and %%f", nullptr},
                 {"$HOME and `x` $(y)", nullptr},
                 {"all of \" \\ % $ them\\", nullptr},
                 {"tab\there", nullptr},
                 {"tab \\\t and \\t", nullptr},
                 {"line\nbreak", kLineBreak},
                 {"carriage\rreturn", kLineBreak},
                 {"not \xff\xfe UTF-8", "its command is not UTF-8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        pelagor::test::TempDir place;
        const std::string program = place.Path() + "/" + c.folder + "/Pelagor 3D Screensaver.exe";
        fs::create_directories(fs::path(program).parent_path());
        fs::copy_file(pelagor::test::TestHelperProgram(), program);
        const std::string errors = place.Path() + "/errors.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("autostart"),
                        const_cast<char*>("QuorvaneAnimatedWallpaper"), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string said = ReadFileBytes(errors);
        if (c.refusal) {
            EXPECT_NE(access(entry.c_str(), F_OK), 0) << ReadFileBytes(entry);
            EXPECT_NE(said.find(std::string("autostart: \"QuorvaneAnimatedWallpaper\" not written: ") + c.refusal +
                                "\n"),
                      std::string::npos)
                << said;
            continue;
        }
        EXPECT_EQ(said, "");
        const std::string text = ReadFileBytes(entry);
        EXPECT_TRUE(g_utf8_validate(text.data(), gssize(text.size()), nullptr)) << text;
        EXPECT_EQ(std::count_if(text.begin(), text.end(),
                                [](char ch) { return ch != '\n' && static_cast<unsigned char>(ch) < 0x20; }),
                  0)
            << text;
        EXPECT_EQ(LaunchedByTheDesktop(entry, place.Path() + "/started.txt"),
                  (std::vector<std::string>{platform::ToWindowsPath(program), "/w"}))
            << ReadFileBytes(entry);
    }
}

// The user's Run values are log-on entries: written, rewritten, removed when emptied or deleted;
// other keys and the machine's Run key are not.
TEST_F(TrayBusTest, RunValuesBecomeAutostartEntries) {
    const std::string entry = Home() + "/config/autostart/QuorvaneAnimatedWallpaper.desktop";
    HKEY run = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &run, nullptr),
              ERROR_SUCCESS);
    const std::string command = "\"C:\\Program Files\\Pelagor\\Pelagor 3D Screensaver.exe\" /w";
    ASSERT_EQ(RegSetValueExA(run, "QuorvaneAnimatedWallpaper", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(command.c_str()), DWORD(command.size() + 1)),
              ERROR_SUCCESS);
    const std::string text = ReadFileBytes(entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    const std::string program = platform::MapPath("C:\\Program Files\\Pelagor\\Pelagor 3D Screensaver.exe");
    EXPECT_NE(text.find("Exec=\"" + program + "\" \"/w\"\n"), std::string::npos) << text;

    // A name that tries to leave the folder stays in it; a hostile command stays one argument.
    const std::string hostile = "\"C:\\a$(touch x)`b`\\p.exe\" /w";
    ASSERT_EQ(RegSetValueExA(run, "../../evil", 0, REG_SZ, reinterpret_cast<const BYTE*>(hostile.c_str()),
                             DWORD(hostile.size() + 1)),
              ERROR_SUCCESS);
    const std::string evil = ReadFileBytes(Home() + "/config/autostart/run.._.._evil.desktop");
    EXPECT_NE(evil.find("\\\\$(touch x)\\\\`b\\\\`"), std::string::npos) << evil;

    std::string refusal = "?";
    EXPECT_TRUE(platform::AutostartEntryInPlace("QuorvaneAnimatedWallpaper", &refusal));
    EXPECT_EQ(refusal, "");
    // A command the entry cannot hold: no entry, and the program is told why.
    const std::string broken = "\"C:\\Line\nBreak\\p.exe\" /w";
    ASSERT_EQ(RegSetValueExA(run, "QuorvaneAnimatedWallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(broken.c_str()),
                             DWORD(broken.size() + 1)),
              ERROR_SUCCESS);
    EXPECT_FALSE(platform::AutostartEntryInPlace("QuorvaneAnimatedWallpaper", &refusal));
    EXPECT_EQ(refusal, "its command holds a line break");

    ASSERT_EQ(RegSetValueExA(run, "QuorvaneAnimatedWallpaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1),
              ERROR_SUCCESS);
    EXPECT_NE(access(entry.c_str(), F_OK), 0);
    EXPECT_FALSE(platform::AutostartEntryInPlace("QuorvaneAnimatedWallpaper", &refusal));
    EXPECT_EQ(refusal, "");
    ASSERT_EQ(RegSetValueExA(run, "QuorvaneAnimatedWallpaper", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(command.c_str()), DWORD(command.size() + 1)),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(run, "QuorvaneAnimatedWallpaper"), ERROR_SUCCESS);
    EXPECT_NE(access(entry.c_str(), F_OK), 0);
    RegCloseKey(run);

    HKEY machineRun = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &machineRun, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(machineRun, "QuorvaneAnimatedWallpaper", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(command.c_str()), DWORD(command.size() + 1)),
              ERROR_SUCCESS);
    EXPECT_NE(access(entry.c_str(), F_OK), 0);
    RegCloseKey(machineRun);
}

}  // namespace
