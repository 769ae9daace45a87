// The programs' dialogs and message boxes as GTK windows on a private X server: what the user sees
// (screenshots, checked by the model's state and coarse pixels) and what a click or a choice made
// in GTK does to the model.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "DesktopSupport.h"
#include "AppCommon/RegistryUtils.h"
#include "Reporting/CrashReport.h"
#include "Settings/RendererLauncher.h"
#include "Settings/SettingsDlg.h"
#include "common/SuiteFolders.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/gtk/Gtk.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;
namespace gt = platform::gtk::testing;

TEST_F(DialogWindowTest, TheMissingRendererBoxIsAGtkDialogThatAClickCloses) {
    bool shown = false;
    std::string title;
    double darkText = 0;
    gt::OnShown([&](HWND dialog, GtkWindow* window) {
        shown = true;
        LogStart("message box");
        EXPECT_EQ(dialog, nullptr);
        ASSERT_TRUE(GTK_IS_MESSAGE_DIALOG(window));
        title = gtk_window_get_title(window);
        auto shot = TakeShot(GTK_WIDGET(window), "missing-renderer-box");
        darkText = shot->DarkShare(0, 0, shot->Width(), shot->Height());
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), IDOK);
        ASSERT_NE(ok, nullptr);
        ClickWidget(ok);
    });
    EXPECT_EQ(RunRenderer(), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, "Error!");
    // Text on a light background: some dark pixels, most of them light.
    EXPECT_GT(darkText, 0.002);
    EXPECT_LT(darkText, 0.5);
    const auto boxes = pt::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't find the main file! Please reinstall screensaver.");
    EXPECT_EQ(boxes[0].answer, IDOK);
}

// What the controls dialog's procedure heard from its buttons.
std::vector<std::pair<int, int>> g_clicks;  // control id, notification

INT_PTR CALLBACK ControlsProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND) g_clicks.emplace_back(LOWORD(wParam), HIWORD(wParam));
    return msg == WM_INITDIALOG;
}

bool Active(HWND dialog, int id) {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(gt::ControlWidget(GetDlgItem(dialog, id)))) != FALSE;
}

TEST_F(DialogWindowTest, ButtonsAndTextsFollowTheModelBothWaysAndOnlyTheUsersClicksNotify) {
    g_clicks.clear();
    HWND dialog = CreateDialogParamA(nullptr, "CONTROLS", nullptr, ControlsProc, 0);
    ASSERT_NE(dialog, nullptr);
    GtkWidget* window = gtk_widget_get_toplevel(gt::ControlWidget(GetDlgItem(dialog, IDOK)));
    ASSERT_TRUE(GTK_IS_WINDOW(window));
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(window) != FALSE; }));
    LogStart("controls dialog");

    // The program's changes show, and notify nobody. The text comes in the ANSI code page.
    CheckDlgButton(dialog, 301, BST_CHECKED);
    CheckDlgButton(dialog, 303, BST_CHECKED);
    CheckDlgButton(dialog, 304, BST_INDETERMINATE);
    SetDlgItemTextA(dialog, 305, "\xC4nderungen gelten beim n\xE4" "chsten Start.");
    EXPECT_TRUE(Active(dialog, 301));
    EXPECT_FALSE(Active(dialog, 302));
    EXPECT_TRUE(Active(dialog, 303));
    EXPECT_TRUE(gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(gt::ControlWidget(GetDlgItem(dialog, 304)))));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gt::ControlWidget(GetDlgItem(dialog, 305)))),
                 "\u00c4nderungen gelten beim n\u00e4chsten Start.");
    EXPECT_TRUE(g_clicks.empty());

    // The user's clicks, through the X server, reach the model and the procedure.
    ClickWidget(gt::ControlWidget(GetDlgItem(dialog, 302)));
    ASSERT_TRUE(RunUntil([] { return !g_clicks.empty(); }));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 302), UINT(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 301), UINT(BST_UNCHECKED));
    EXPECT_FALSE(Active(dialog, 301));
    ClickWidget(gt::ControlWidget(GetDlgItem(dialog, 303)));
    ASSERT_TRUE(RunUntil([] { return g_clicks.size() >= 2; }));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 303), UINT(BST_UNCHECKED));
    const std::vector<std::pair<int, int>> clicks = {{302, BN_CLICKED}, {303, BN_CLICKED}};
    EXPECT_EQ(g_clicks, clicks);

    // Disabled by the program: greyed, and a click does nothing.
    EnableWindow(GetDlgItem(dialog, 304), FALSE);
    EXPECT_FALSE(gtk_widget_get_sensitive(gt::ControlWidget(GetDlgItem(dialog, 304))));
    ClickWidget(gt::ControlWidget(GetDlgItem(dialog, 304)));
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(g_clicks, clicks);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 304), UINT(BST_INDETERMINATE));

    RunUntil([] { return false; }, 200);
    auto shot = TakeShot(window, "controls");
    EXPECT_GT(shot->DarkShare(0, 0, shot->Width(), shot->Height()), 0.005);
    DestroyWindow(dialog);
    EXPECT_EQ(gt::ControlWidget(GetDlgItem(dialog, IDOK)), nullptr);
}

// A window of the test's thread that hears one message and then answers the box with OK.
std::atomic<bool> g_heardPost{false};
GtkWidget* g_shownBox = nullptr;

LRESULT CALLBACK PostedToProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_APP + 7) {
        g_heardPost = true;
        // The post is what this test checks; OK is pressed in-process, since a click simulated
        // through the X server can be lost (a crossing event between its press and release).
        if (g_shownBox) gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(g_shownBox), IDOK)));
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(DialogWindowTest, APostFromAnotherThreadIsDispatchedWhileAMessageBoxWaits) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PostedToProc;
    wc.lpszClassName = "PostedTo";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND target = CreateWindowExA(0, "PostedTo", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(target, nullptr);
    g_heardPost = false;
    std::thread poster;
    bool drawn = false;
    gt::OnShown([&](HWND, GtkWindow* window) {
        drawn = true;
        g_shownBox = GTK_WIDGET(window);
        // Nothing else happens on the desktop: only the post can wake the box's wait.
        poster = std::thread([target] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            PostMessageA(target, WM_APP + 7, 0, 0);
        });
    });
    const auto seconds = std::chrono::seconds(60);
    ModalLimit limit(seconds);
    const int answer = MessageBoxA(nullptr, "Waiting for a post", "Post", MB_OKCANCEL);
    const bool answered = limit.Stop();
    if (poster.joinable()) poster.join();
    g_shownBox = nullptr;
    EXPECT_TRUE(answered) << "the box waited " << seconds.count() << " s for "
                          << (!drawn         ? "its first frame (no post was sent)"
                              : !g_heardPost ? "the post to reach the window"
                                             : "the click on OK that the post made");
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(g_heardPost);
    DestroyWindow(target);
    UnregisterClassA("PostedTo", nullptr);
}

TEST_F(DialogWindowTest, TheSettingsProgramShowsItsBoxOnTheDesktopAndWaitsForTheUser) {
    TempDir folder;
    ASSERT_TRUE(platform::gtk::Start());
    GdkWindow* root = gdk_get_default_root_window();
    const int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    const PROCESS_INFORMATION process = StartSettingsProgramCopy(folder, "/s");
    ASSERT_NE(process.hProcess, nullptr);
    // The box appears in the middle of the empty (black) screen.
    const bool appeared = MiddleTurnsLight(300, 60);
    if (appeared) {
        LogStart("the settings program's box");
        RunUntil([] { return false; }, 300);
        Shot whole;
        whole.pixels = gdk_pixbuf_get_from_window(root, width / 2 - 300, height / 2 - 100, 600, 200);
        gdk_pixbuf_save(whole.pixels, (ShotFolder() + "/settings-program-box.png").c_str(), "png", nullptr, nullptr);
    }
    EXPECT_TRUE(appeared);
    // It waits for an answer: the program is still running.
    ExpectWaitingThenEnd(process);
}

// What the error-report dialog's procedure hears, passed on to the real one.
std::vector<std::pair<UINT, WPARAM>> g_heard;

INT_PTR CALLBACK ListeningReportProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) g_heard.emplace_back(msg, msg == WM_COMMAND ? wParam : 0);
    return ErrorReportDlgProc(dialog, msg, wParam, lParam);
}

TEST_F(DialogWindowTest, TheErrorReportDialogAnsweredThroughGtkEndsAsTheHeadlessScriptSays) {
    const struct {
        const char* script;  // the headless answer
        guint key;           // the answer on the desktop: a key, or 0 for a click on "Don't send"
        INT_PTR result;
    } cases[] = {
        {"199 click 200", 0, 200},
        {"199 key escape", GDK_KEY_Escape, 200},
        {"199 key enter", GDK_KEY_Return, 202},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Headless, answered by a script.
        const std::string script = Home() + "/answers.txt";
        std::ofstream(script) << c.script << "\n";
        setenv("PELAGOR_DIALOG_SCRIPT", script.c_str(), 1);
        pt::ResetDialogs();
        platform::SetDialogView(nullptr);
        g_heard.clear();
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(199), nullptr, ListeningReportProc, 0), c.result);
        const auto scripted = g_heard;
        unsetenv("PELAGOR_DIALOG_SCRIPT");
        pt::ResetDialogs();

        // On the desktop, answered through the X server.
        ASSERT_TRUE(platform::gtk::InstallDialogView());
        g_heard.clear();
        bool shown = false;
        double darkText = 1, darkButtons = 1;
        gt::OnShown([&](HWND dialog, GtkWindow* window) {
            shown = true;
            ASSERT_NE(dialog, nullptr);
            EXPECT_STREQ(gtk_window_get_title(window), "Error");
            GtkWidget* dontSend = gt::ControlWidget(GetDlgItem(dialog, 200));
            ASSERT_NE(dontSend, nullptr);
            EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(dontSend)), "Don't send");
            if (c.key) {
                PressKey(GTK_WIDGET(window), c.key);
                return;
            }
            LogStart("dialog 199");
            auto shot = TakeShot(GTK_WIDGET(window), "error-report-199");
            // The texts fill the upper part, the buttons the lower right.
            darkText = shot->DarkShare(0, 0, shot->Width(), shot->Height() * 2 / 3);
            darkButtons =
                shot->DarkShare(shot->Width() / 3, shot->Height() * 3 / 4, shot->Width() * 2 / 3, shot->Height() / 4);
            ClickWidget(dontSend);
        });
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(199), nullptr, ListeningReportProc, 0), c.result);
        EXPECT_TRUE(shown);
        EXPECT_GT(darkText, 0.005);
        EXPECT_GT(darkButtons, 0.002);
        EXPECT_EQ(g_heard, scripted);
        EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), std::make_pair(UINT(WM_INITDIALOG), WPARAM(0))),
                  g_heard.end());
    }
}

// The display lists' test dialog: what its procedure heard from the monitor list.
struct ListChoice {
    int code;
    LRESULT data;
};
std::vector<ListChoice> g_choices;

INT_PTR CALLBACK DisplayListsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* settings = reinterpret_cast<CSettingsDlg*>(lParam);
        settings->m_hWnd = dialog;
        settings->FillMonitorCombo();
        settings->FillVideoModeCombo();
        settings->FillAspectRatioCombo(GetDlgItem(dialog, kAspectRatioList));
        // Away from the screen's edge, so that the open list has room above and below.
        SetWindowPos(dialog, nullptr, 300, 250, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == kMonitorList) {
        HWND list = reinterpret_cast<HWND>(lParam);
        const LRESULT at = SendMessageA(list, CB_GETCURSEL, 0, 0);
        g_choices.push_back({HIWORD(wParam), SendMessageA(list, CB_GETITEMDATA, WPARAM(at), 0)});
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) EndDialog(dialog, IDOK);
    return FALSE;
}

// The GtkMenu a drop-down list shows while open, or null.
GtkWidget* OpenMenu() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWidget* top = GTK_WIDGET(l->data);
        if (!gtk_widget_get_mapped(top) || gtk_window_get_window_type(GTK_WINDOW(top)) != GTK_WINDOW_POPUP) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
        if (child && GTK_IS_MENU(child)) found = child;
    }
    g_list_free(all);
    return found;
}

TEST_F(DialogWindowTest, AMultiMonitorItemChosenInTheGtkListReachesTheProcedureWithItsMaster) {
    pt::ResetDirect3D();
    GetSettingsAnalyticsClient().reset();
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane", "DisableAnalytics", "1", true), S_OK);
    ASSERT_TRUE(pt::SetDisplays("1920x1080=Left;1920x1080=Right"));
    pt::SetAdapterGroup(true);
    auto settings = std::make_unique<CSettingsDlg>();
    settings->m_Settings.Get("CurMonitor") = Node::Value(1);
    settings->m_Settings.Get("EnableMultiMonitorMode") = Node::Value(1);
    ASSERT_EQ(settings->EnumerateDisplays(), S_OK);
    g_choices.clear();
    bool opened = false;
    std::string shownText;
    double covered = 0;
    gt::OnShown([&](HWND dialog, GtkWindow* window) {
        LogStart("display lists");
        GtkWidget* monitors = gt::ControlWidget(GetDlgItem(dialog, kMonitorList));
        ASSERT_TRUE(monitors && GTK_IS_COMBO_BOX_TEXT(monitors));
        gchar* active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(monitors));
        shownText = active ? active : "";
        g_free(active);
        GtkAllocation a;
        gtk_widget_get_allocation(monitors, &a);
        auto closed = TakeShot(GTK_WIDGET(window), "display-lists", 100);
        ClickWidget(monitors);
        ASSERT_TRUE(RunUntil([] { return OpenMenu() != nullptr; }));
        GtkWidget* menu = OpenMenu();
        ASSERT_TRUE(RunUntil([&] { return gtk_widget_is_drawable(menu); }));
        RunUntil([] { return false; }, 300);  // the menu's first frame
        opened = SendMessageA(GetDlgItem(dialog, kMonitorList), CB_GETDROPPEDSTATE, 0, 0) != 0;
        auto open = TakeShot(GTK_WIDGET(window), "display-lists-open", 100);
        covered = open->ChangedShare(*closed, a.x + 100, a.y + 100 - 40, a.width, a.height + 80);
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        ASSERT_EQ(g_list_length(items), 4u);
        GtkWidget* leftMaster = GTK_WIDGET(g_list_nth_data(items, 2));
        g_list_free(items);
        // The pointer over "Multi-monitor: Left master", and Enter.
        PressKey(leftMaster, GDK_KEY_Return);
        ASSERT_TRUE(RunUntil([] { return !g_choices.empty() && !OpenMenu(); }));
        ClickWidget(gt::ControlWidget(GetDlgItem(dialog, IDOK)));
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, "DISPLAYLISTS", nullptr, DisplayListsProc, LPARAM(settings.get())), IDOK);
    EXPECT_EQ(shownText, "Multi-monitor: Right master");
    EXPECT_TRUE(opened);
    // The open list covers the closed one and what lies below it with its items.
    EXPECT_GT(covered, 0.1);
    // GTK reports the choice as the list closes: the change and its end together.
    ASSERT_EQ(g_choices.size(), 2u);
    EXPECT_EQ(g_choices[0].code, CBN_SELCHANGE);
    EXPECT_EQ(g_choices[1].code, CBN_SELENDOK);
    EXPECT_EQ(g_choices[1].data, 1000);
    pt::ResetDirect3D();
}

}  // namespace
}  // namespace pelagor::test
