// The programs' dialogs and message boxes as GTK windows on a private X server: what the user sees
// (screenshots, checked by the model's state and coarse pixels) and what a click or a choice made
// in GTK does to the model.
#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

#include "DesktopSupport.h"
#include "D3DApplication/SystemUtils.h"
#include "Reporting/CrashReport.h"
#include "Settings/RendererLauncher.h"
#include "Settings/SettingsDlg.h"
#include "platform/Testing.h"

// fontconfig keeps its configuration for the life of the process; not ours. Mesa, SDL and the
// bus as in the other suites.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:_dri.so\nleak:libLLVM\nleak:libdbus\n";
}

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

// What the error-report dialog's procedure hears, passed on to the real one.
std::vector<std::pair<UINT, WPARAM>> g_heard;

INT_PTR CALLBACK ListeningReportProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) g_heard.emplace_back(msg, msg == WM_COMMAND ? wParam : 0);
    return ErrorReportDlgProc(dialog, msg, wParam, lParam);
}

TEST_F(DialogWindowTest, DontSendClickedInTheErrorReportDialogGives200AsTheScriptDoes) {
    // Headless, answered by a script.
    const std::string script = Home() + "/answers.txt";
    std::ofstream(script) << "199 click 200\n";
    setenv("PELAGOR_DIALOG_SCRIPT", script.c_str(), 1);
    pt::ResetDialogs();
    platform::SetDialogView(nullptr);
    g_heard.clear();
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(199), nullptr, ListeningReportProc, 0), 200);
    const auto scripted = g_heard;
    unsetenv("PELAGOR_DIALOG_SCRIPT");
    pt::ResetDialogs();

    // On the desktop, answered by a click through the X server.
    ASSERT_TRUE(platform::gtk::InstallDialogView());
    g_heard.clear();
    bool shown = false;
    double darkText = 0, darkButtons = 0;
    HWND seen = nullptr;
    gt::OnShown([&](HWND dialog, GtkWindow* window) {
        shown = true;
        seen = dialog;
        LogStart("dialog 199");
        EXPECT_STREQ(gtk_window_get_title(window), "Error");
        auto shot = TakeShot(GTK_WIDGET(window), "error-report-199");
        // The texts fill the upper part, the buttons the lower right.
        darkText = shot->DarkShare(0, 0, shot->Width(), shot->Height() * 2 / 3);
        darkButtons = shot->DarkShare(shot->Width() / 3, shot->Height() * 3 / 4, shot->Width() * 2 / 3, shot->Height() / 4);
        GtkWidget* dontSend = gt::ControlWidget(GetDlgItem(dialog, 200));
        ASSERT_NE(dontSend, nullptr);
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(dontSend)), "Don't send");
        ClickWidget(dontSend);
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(199), nullptr, ListeningReportProc, 0), 200);
    EXPECT_TRUE(shown);
    EXPECT_NE(seen, nullptr);
    EXPECT_GT(darkText, 0.005);
    EXPECT_GT(darkButtons, 0.002);
    EXPECT_EQ(g_heard, scripted);
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), std::make_pair(UINT(WM_INITDIALOG), WPARAM(0))), g_heard.end());
    EXPECT_NE(std::find(g_heard.begin(), g_heard.end(), std::make_pair(UINT(WM_COMMAND), WPARAM(200))), g_heard.end());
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
