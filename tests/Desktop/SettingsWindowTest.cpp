// The settings program's "/c" on a private X server: the settings dialog and the playlist dialog as
// GTK windows, driven through the X server as a person would (clicks, a drag, the file chooser),
// and what reaches the registry and a renderer's window.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DesktopSupport.h"
#include "AppCommon/RegistryUtils.h"
#include "Settings/SettingsDlg.h"
#include "Settings/SettingsLanguageTable.h"
#include "Settings/SettingsProgram.h"
#include "common/SuiteFolders.h"
#include "platform/CommonDialogs.h"
#include "platform/FileChooser.h"
#include "platform/Paths.h"
#include "platform/gtk/Gtk.h"
#include "platform/Testing.h"
#include "platform/testing/ModuleFile.h"
#include "platform/win32/ListView.h"
#include "platform/win32/Trackbar.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;
namespace gt = platform::gtk::testing;

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The dialogs of the program as they appear: the settings dialog and the playlist dialog.
struct ShownDialog {
    HWND dialog = nullptr;
    GtkWindow* window = nullptr;
};

// A person's steps, each waiting until its moment (a window shown, a list filled) and then acting,
// run from GLib's loop while the program's modal dialogs wait.
class Scenario {
public:
    Scenario& Then(std::string what, std::function<bool()> ready, std::function<void()> act) {
        m_steps.push_back({std::move(what), std::move(ready), std::move(act)});
        return *this;
    }
    // Runs the program's "/c" while the steps play; true when every step ran.
    bool Run(int patienceMs = 240000) {
        m_deadline = g_get_monotonic_time() + gint64(patienceMs) * 1000;
        const guint source = g_timeout_add(30, &Scenario::Tick, this);
        pt::SetCommandLine("\"C:\\Windows\\System32\\Pelagor 3D Screensaver.scr\" /c");
        EXPECT_EQ(RunSettingsProgram(GetModuleHandleA(nullptr)), 0);
        pt::SetCommandLine("");
        g_source_remove(source);
        if (m_next < m_steps.size() && !m_givingUp) ADD_FAILURE() << "the program ended before: " << m_steps[m_next].what;
        return m_next == m_steps.size() && !m_givingUp;
    }

private:
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    static gboolean Tick(gpointer data) {
        auto* self = static_cast<Scenario*>(data);
        if (self->m_busy) return G_SOURCE_CONTINUE;  // a step's act may run the loop itself
        if (self->m_givingUp) {
            self->CloseActive();
            return G_SOURCE_CONTINUE;
        }
        if (self->m_next < self->m_steps.size()) {
            Step& step = self->m_steps[self->m_next];
            if (g_get_monotonic_time() > self->m_deadline) {
                ADD_FAILURE() << "timed out waiting for: " << step.what;
                self->GiveUp();
                return G_SOURCE_CONTINUE;
            }
            if (!step.ready()) return G_SOURCE_CONTINUE;
            ++self->m_next;
            self->m_busy = true;
            step.act();
            self->m_busy = false;
        }
        return G_SOURCE_CONTINUE;
    }
    // Closes whatever is open, one window a tick, so that the program ends and the test can report.
    void GiveUp() { m_givingUp = true; }
    void CloseActive() {
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
                gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
        g_list_free(all);
        if (HWND dialog = GetActiveWindow()) PostMessageA(dialog, WM_CLOSE, 0, 0);
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    bool m_busy = false;
    bool m_givingUp = false;
    gint64 m_deadline = 0;
};

// What fault the widget of each control shows: outside its dialog-unit rectangle, or with text cut.
std::vector<std::string> LayoutFaults(HWND dialog, GtkWindow* window) {
    std::vector<std::string> faults;
    GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(window));
    auto labelCut = [&](GtkWidget* label, int id) {
        if (!label || !GTK_IS_LABEL(label) || !gtk_widget_get_visible(label)) return;
        int width = 0, height = 0;
        pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &width, &height);
        GtkAllocation a;
        gtk_widget_get_allocation(label, &a);
        if (width > a.width + 1 || height > a.height + 1 || pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label))))
            faults.push_back("text of " + std::to_string(id) + " cut: \"" + gtk_label_get_text(GTK_LABEL(label)) + "\" needs " +
                             std::to_string(width) + "x" + std::to_string(height) + ", has " + std::to_string(a.width) + "x" +
                             std::to_string(a.height));
    };
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(c);
        GtkWidget* widget = gt::ControlWidget(c);
        if (!widget) {
            faults.push_back("control " + std::to_string(id) + " has no widget");
            continue;
        }
        RECT r = {};
        GetWindowRect(c, &r);
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(widget, fixed, 0, 0, &x, &y);
        char className[64] = {};
        GetClassNameA(c, className, sizeof className);
        // A drop-down list's rectangle holds its open list: it is as tall as GTK makes it.
        const bool ownHeight = std::string(className) == "ComboBox";
        if (x < r.left || y < r.top || x + a.width > r.right + 1 || (!ownHeight && y + a.height > r.bottom + 1) ||
            (ownHeight && y + a.height > r.top + (r.bottom - r.top)))
            faults.push_back("control " + std::to_string(id) + " at " + std::to_string(x) + "," + std::to_string(y) + " " +
                             std::to_string(a.width) + "x" + std::to_string(a.height) + " outside " +
                             std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
                             std::to_string(r.bottom));
        if (GTK_IS_LABEL(widget)) labelCut(widget, id);
        if (GTK_IS_FRAME(widget)) labelCut(gtk_frame_get_label_widget(GTK_FRAME(widget)), id);
        if (GTK_IS_BUTTON(widget)) labelCut(gtk_bin_get_child(GTK_BIN(widget)), id);
    }
    return faults;
}

// A picture of the screen's part that holds the windows (and a margin).
void ShootScreen(const std::vector<GtkWindow*>& windows, const std::string& name) {
    int left = 1 << 20, top = 1 << 20, right = 0, bottom = 0;
    for (GtkWindow* w : windows) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        if (!gdk) continue;
        int x = 0, y = 0;
        gdk_window_get_origin(gdk, &x, &y);
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + gdk_window_get_width(gdk));
        bottom = std::max(bottom, y + gdk_window_get_height(gdk));
    }
    GdkWindow* root = gdk_get_default_root_window();
    left = std::max(left - 20, 0);
    top = std::max(top - 20, 0);
    right = std::min(right + 20, gdk_window_get_width(root));
    bottom = std::min(bottom + 20, gdk_window_get_height(root));
    if (right <= left || bottom <= top) return;
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(root, left, top, right - left, bottom - top);
    const std::string path = ShotFolder() + "/" + name + ".png";
    if (pixels) {
        gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(pixels);
    }
    std::printf("screenshot: %s\n", path.c_str());
}

// The pointer through the X server's test extension: moves, presses and releases as a mouse does.
void PointerTo(GtkWidget* widget, int x, int y) {
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    int rootX = 0, rootY = 0, inX = 0, inY = 0;
    gdk_window_get_origin(window, &rootX, &rootY);
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), x, y, &inX, &inY);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XTestFakeMotionEvent(display, -1, rootX + inX, rootY + inY, 0);
    XFlush(display);
}

void PointerButton(bool down) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XTestFakeButtonEvent(display, 1, down ? True : False, 0);
    XFlush(display);
}

void Settle(int ms) { RunUntil([] { return false; }, ms); }

// How long a step waits for what it did to show: long, as a loaded machine may need it.
constexpr int kPatienceMs = 30000;

// The widget is on the screen: drawn in a toplevel window that the X server shows.
bool Viewable(GtkWidget* widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    return gtk_widget_is_drawable(widget) && a.width > 1 && a.height > 1 && window && gdk_window_is_viewable(window);
}

// Waits until the widget's window has drawn a frame more: what changed before is laid out and
// shown, so a click lands where the picture says.
bool NextFrameDrawn(GtkWidget* widget) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock) return false;
    const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
    gtk_widget_queue_draw(widget);
    return RunUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > frame; }, kPatienceMs);
}

// Clicks the widget once it is on the screen and takes clicks: a click that comes earlier is lost.
void ClickWhenReady(GtkWidget* widget) {
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(RunUntil([&] { return Viewable(widget) && gtk_widget_is_sensitive(widget); }, kPatienceMs))
        << "not ready for a click: " << G_OBJECT_TYPE_NAME(widget);
    ClickWidget(widget);
}

// Everything the X server had to tell this process, up to now, has been handled.
void SyncWithServer() {
    gdk_display_sync(gdk_display_get_default());
    RunUntil([] { return !g_main_context_pending(nullptr); }, kPatienceMs);
}

// A click on a row of a tree view through the X server, with modifier keys held.
void ClickRow(GtkTreeView* tree, int row, GdkModifierType modifiers) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(tree, path, gtk_tree_view_get_column(tree, 0), &cell);
    gtk_tree_path_free(path);
    int x = 0, y = 0, inX = 0, inY = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(tree, cell.x + 20, cell.y + cell.height / 2, &x, &y);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(tree));
    gtk_widget_translate_coordinates(GTK_WIDGET(tree), top, x, y, &inX, &inY);
    GdkWindow* window = gtk_widget_get_window(top);
    gdk_test_simulate_button(window, inX, inY, 1, modifiers, GDK_BUTTON_PRESS);
    gdk_test_simulate_button(window, inX, inY, 1, modifiers, GDK_BUTTON_RELEASE);
}

// The mapped file chooser's window, or null.
GtkWidget* OpenFileChooser() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// A window of the renderer's class, counting the settings' reload notices it gets.
int g_reloads = 0;
UINT g_reloadMessage = 0;
LRESULT CALLBACK RendererProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g_reloadMessage && msg == g_reloadMessage) {
        ++g_reloads;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class SettingsWindowTest : public DialogWindowTest {
protected:
    void SetUp() override {
        DialogWindowTest::SetUp();
        if (IsSkipped()) return;
        pt::ResetDialogs();
        pt::ResetDirect3D();
        GetSettingsAnalyticsClient().reset();
        Store("Software\\Quorvane", "DisableAnalytics", "1");
        gt::OnShown([this](HWND dialog, GtkWindow* window) {
            if (!dialog) return;
            if (GetDlgItem(dialog, 1047)) m_settings = {dialog, window};
            if (GetDlgItem(dialog, 1053)) m_playlist = {dialog, window};
        });
    }
    void TearDown() override {
        platform::SetFileChooser(nullptr);
        GetSettingsAnalyticsClient().reset();
        GetSettingsLanguageTable().SetLanguage("en");
        pt::ResetDirect3D();
        pt::ResetDialogs();
        DialogWindowTest::TearDown();
    }
    static void Store(const char* key, const char* name, const std::string& text) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, text, true), S_OK);
    }
    static std::optional<std::string> Stored(HKEY root, const char* key, const char* name) {
        std::string text;
        if (FAILED(ReadRegistryString(root, key, name, text, true))) return std::nullopt;
        return text;
    }
    GtkWidget* Control(const ShownDialog& shown, int id) { return gt::ControlWidget(GetDlgItem(shown.dialog, id)); }
    std::string Label(int id) {
        GtkWidget* label = Control(m_settings, id);
        return label && GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "";
    }

    ShownDialog m_settings, m_playlist;
};

TEST_F(SettingsWindowTest, ConfigureShowsTheDialogWithItsIconEveryControlInItsRectangleAndOkNotifiesTheRenderer) {
    g_reloadMessage = RegisterWindowMessageA("QuorvaneReloadRegInfoMessage");
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RendererProc;
    wc.lpszClassName = "Direct3D Window";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND renderer = CreateWindowExA(0, wc.lpszClassName, "Pelagor", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(renderer, nullptr);
    const struct {
        const char* language;  // the stored "Language", or none
        const char* shot;
        const char* caption;
        const char* cancel;
    } cases[] = {
        {nullptr, "settings-dialog-en", "Pelagor 3D Screensaver 1.1 Configuration", "Cancel"},
        {"3: de", "settings-dialog-de", nullptr, nullptr},
    };
    std::string englishCaption;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        if (c.language) Store(kSettingsKey, "Language", c.language);
        m_settings = {};
        g_reloads = 0;
        std::string caption, cancel;
        GdkPixbuf* icon = nullptr;
        std::vector<std::string> faults;
        Scenario scenario;
        scenario.Then("the settings dialog", [&] { return m_settings.window != nullptr; },
                      [&] {
                          Settle(200);
                          caption = gtk_window_get_title(m_settings.window);
                          if (GtkWidget* b = Control(m_settings, IDCANCEL)) cancel = gtk_button_get_label(GTK_BUTTON(b));
                          icon = gtk_window_get_icon(m_settings.window);
                          if (icon) g_object_ref(icon);
                          faults = LayoutFaults(m_settings.dialog, m_settings.window);
                          ShootScreen({m_settings.window}, c.shot);
                          ClickWidget(Control(m_settings, IDOK));
                      });
        ASSERT_TRUE(scenario.Run());
        // The icon is the program's own, with its pixels.
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
        g_object_unref(icon);
        for (const std::string& fault : faults) ADD_FAILURE() << fault;
        if (c.caption) {
            EXPECT_EQ(caption, c.caption);
            EXPECT_EQ(cancel, c.cancel);
            englishCaption = caption;
        } else {
            // Translated: neither the caption nor the buttons stay English.
            EXPECT_NE(caption, englishCaption);
            EXPECT_NE(cancel, "Cancel");
            EXPECT_NE(caption.find("Pelagor 3D Screensaver 1.1"), std::string::npos);
        }
        // OK wrote the settings and told the renderer.
        EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, kSettingsKey, "SoundsVolumePercentage"), "2: 80");
        EXPECT_TRUE(RunUntil([] {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            return g_reloads > 0;
        }));
    }
    DestroyWindow(renderer);
    UnregisterClassA(wc.lpszClassName, nullptr);
}

TEST_F(SettingsWindowTest, TheSoundsSliderDraggedThroughGtkUpdatesItsLabelAsItMoves) {
    std::vector<std::string> labels;  // the label while the thumb is held, after each movement
    std::string released;
    LRESULT position = -1;
    Scenario scenario;
    scenario.Then("the settings dialog", [&] { return m_settings.window != nullptr; },
                  [&] {
                      GtkWidget* slider = Control(m_settings, 1047);
                      ASSERT_TRUE(slider && GTK_IS_SCALE(slider));
                      EXPECT_TRUE(RunUntil([&] { return Viewable(slider); }, kPatienceMs)) << "the slider never showed";
                      HWND trackbar = GetDlgItem(m_settings.dialog, 1047);
                      // The thumb has left `from` and the label shows where it is now: the
                      // movement went all the way through GTK and the dialog.
                      auto movedFrom = [&](LRESULT from) {
                          return RunUntil(
                              [&] {
                                  const LRESULT at = SendMessageA(trackbar, TBM_GETPOS, 0, 0);
                                  return at != from && Label(1046) == "Sounds volume: " + std::to_string(at) + "%";
                              },
                              kPatienceMs);
                      };
                      GtkAllocation a;
                      gtk_widget_get_allocation(slider, &a);
                      const int y = a.height / 2;
                      // Pressed on the trough beside the thumb, the thumb jumps under the pointer.
                      LRESULT at = SendMessageA(trackbar, TBM_GETPOS, 0, 0);
                      PointerTo(slider, a.width * 9 / 10, y);
                      PointerButton(true);
                      EXPECT_TRUE(movedFrom(at)) << "the press did not take the thumb";
                      for (int step = 8; step >= 2; step -= 2) {
                          at = SendMessageA(trackbar, TBM_GETPOS, 0, 0);
                          PointerTo(slider, a.width * step / 10, y);
                          EXPECT_TRUE(movedFrom(at)) << "the thumb did not follow to " << step << "/10";
                          labels.push_back(Label(1046));
                      }
                      PointerButton(false);
                      SyncWithServer();
                      released = Label(1046);
                      position = SendMessageA(trackbar, TBM_GETPOS, 0, 0);
                      ShootScreen({m_settings.window}, "settings-sounds-dragged");
                      ClickWidget(Control(m_settings, IDOK));
                  });
    ASSERT_TRUE(scenario.Run());
    // Each movement showed a new value at once, falling as the thumb went left.
    ASSERT_EQ(labels.size(), 4u);
    for (size_t i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]) << i;
    EXPECT_GT(position, 5);
    EXPECT_LT(position, 40);
    EXPECT_EQ(released, "Sounds volume: " + std::to_string(position) + "%");
    EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, kSettingsKey, "SoundsVolumePercentage"), "2: " + std::to_string(position));
}

TEST_F(SettingsWindowTest, ThePlaylistDialogAddsFilesFromTheChooserRemovesTheRowsSelectedInGtkAndOkWritesTheRest) {
    Store(kSettingsKey, "UsePlaylist", "2: 1");
    TempDir music;
    std::vector<std::string> files;
    // Windows matches the filters' patterns in any case; a file no filter offers is not shown.
    for (const char* name : {"first song.mp3", "second song.ogg", "THIRD SONG.WAV"}) {
        files.push_back(music.Path() + "/" + name);
        std::ofstream(files.back()) << "not really music";
    }
    std::ofstream(music.Path() + "/notes.txt") << "not music at all";
    GtkWindow* parentOfPlaylist = nullptr;
    std::vector<std::string> rows;
    std::vector<std::string> filterNames;
    bool selectedFirstAndLast = false, listFocused = false;
    int shownAfterRemove = -1;
    Scenario scenario;
    scenario
        .Then("the settings dialog", [&] { return m_settings.window != nullptr; },
              [&] {
                  Settle(200);
                  ClickWhenReady(Control(m_settings, 4));
              })
        .Then("the playlist dialog", [&] { return m_playlist.window != nullptr; },
              [&] {
                  Settle(200);
                  parentOfPlaylist = gtk_window_get_transient_for(m_playlist.window);
                  ShootScreen({m_settings.window, m_playlist.window}, "playlist-over-settings");
                  for (const std::string& fault : LayoutFaults(m_playlist.dialog, m_playlist.window)) ADD_FAILURE() << fault;
                  ClickWhenReady(Control(m_playlist, 1054));
              })
        .Then("the file chooser", [&] { return OpenFileChooser() != nullptr; },
              [&] {
                  GtkWidget* chooser = OpenFileChooser();
                  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
                  for (GSList* f = filters; f; f = f->next) filterNames.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
                  g_slist_free(filters);
                  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), music.Path().c_str());
              })
        // All that the first filter shows, chosen at once, once the folder has loaded (it takes
        // its time on a busy machine).
        .Then("the three files chosen",
              [&] {
                  GtkWidget* chooser = OpenFileChooser();
                  if (!chooser) return false;
                  gtk_file_chooser_select_all(GTK_FILE_CHOOSER(chooser));
                  GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
                  const guint count = g_slist_length(chosen);
                  g_slist_free_full(chosen, g_free);
                  return count == 3;
              },
              [&] {
                  GtkWidget* chooser = OpenFileChooser();
                  Settle(200);
                  ShootScreen({GTK_WINDOW(chooser)}, "playlist-file-chooser");
                  ClickWhenReady(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT));
              })
        .Then("three rows", [&] { return !OpenFileChooser() && SendMessageA(GetDlgItem(m_playlist.dialog, 1053), LVM_GETITEMCOUNT, 0, 0) == 3; },
              [&] {
                  GtkWidget* list = Control(m_playlist, 1053);
                  GtkTreeView* tree = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(list)));
                  GtkTreeModel* model = gtk_tree_view_get_model(tree);
                  // The rows are clicked where GTK shows them, once it has laid all three out and
                  // the dialog takes clicks again (the chooser disabled it).
                  EXPECT_TRUE(RunUntil(
                      [&] {
                          if (!Viewable(GTK_WIDGET(tree)) || !gtk_widget_is_sensitive(GTK_WIDGET(tree)) ||
                              gtk_tree_model_iter_n_children(model, nullptr) != 3)
                              return false;
                          GtkTreePath* last = gtk_tree_path_new_from_indices(2, -1);
                          GdkRectangle cell = {};
                          gtk_tree_view_get_cell_area(tree, last, gtk_tree_view_get_column(tree, 0), &cell);
                          gtk_tree_path_free(last);
                          return cell.height > 0;
                      },
                      kPatienceMs))
                      << "the list never showed three rows";
                  EXPECT_TRUE(NextFrameDrawn(GTK_WIDGET(tree))) << "the list was never drawn with its rows";
                  GtkTreeIter iter;
                  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
                      gchar* text = nullptr;
                      gtk_tree_model_get(model, &iter, 0, &text, -1);
                      rows.push_back(text ? text : "");
                      g_free(text);
                  }
                  ShootScreen({m_settings.window, m_playlist.window}, "playlist-three-rows");
                  // The first row clicked, the last one added with Ctrl: the model hears both.
                  HWND rowsList = GetDlgItem(m_playlist.dialog, 1053);
                  ClickRow(tree, 0, GdkModifierType(0));
                  EXPECT_TRUE(RunUntil(
                      [&] {
                          return SendMessageA(rowsList, LVM_GETSELECTEDCOUNT, 0, 0) == 1 &&
                                 SendMessageA(rowsList, LVM_GETITEMSTATE, 0, LVIS_SELECTED);
                      },
                      kPatienceMs))
                      << "the first row's click was not heard: " << SendMessageA(rowsList, LVM_GETSELECTEDCOUNT, 0, 0)
                      << " selected, states " << SendMessageA(rowsList, LVM_GETITEMSTATE, 0, 0xFF) << " "
                      << SendMessageA(rowsList, LVM_GETITEMSTATE, 1, 0xFF) << " " << SendMessageA(rowsList, LVM_GETITEMSTATE, 2, 0xFF)
                      << ", GTK selected " << gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(tree));
                  ClickRow(tree, 2, GDK_CONTROL_MASK);
              })
        .Then("two rows selected", [&] { return SendMessageA(GetDlgItem(m_playlist.dialog, 1053), LVM_GETSELECTEDCOUNT, 0, 0) == 2; },
              [&] {
                  HWND list = GetDlgItem(m_playlist.dialog, 1053);
                  listFocused = GetFocus() == list;
                  selectedFirstAndLast = SendMessageA(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED) &&
                                         !SendMessageA(list, LVM_GETITEMSTATE, 1, LVIS_SELECTED) &&
                                         SendMessageA(list, LVM_GETITEMSTATE, 2, LVIS_SELECTED | LVIS_FOCUSED) ==
                                             (LVIS_SELECTED | LVIS_FOCUSED);
                  ClickWhenReady(Control(m_playlist, 1055));
              })
        .Then("one row left", [&] { return SendMessageA(GetDlgItem(m_playlist.dialog, 1053), LVM_GETITEMCOUNT, 0, 0) == 1; },
              [&] {
                  GtkWidget* list = Control(m_playlist, 1053);
                  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(list))));
                  RunUntil([&] { return gtk_tree_model_iter_n_children(model, nullptr) == 1; }, kPatienceMs);
                  shownAfterRemove = gtk_tree_model_iter_n_children(model, nullptr);
                  ClickWhenReady(Control(m_playlist, IDOK));
              })
        .Then("the settings dialog again", [&] { return !IsWindow(m_playlist.dialog); },
              [&] { ClickWhenReady(Control(m_settings, IDCANCEL)); });
    ASSERT_TRUE(scenario.Run());
    EXPECT_EQ(parentOfPlaylist, m_settings.window);
    ASSERT_EQ(filterNames.size(), 10u);
    EXPECT_EQ(filterNames[0], "All supported files (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)");
    EXPECT_EQ(filterNames[9], "MIDI File (*.mid)");
    std::vector<std::string> expected;
    for (const std::string& file : files) expected.push_back(platform::ToWindowsPath(file));
    EXPECT_TRUE(selectedFirstAndLast);
    EXPECT_TRUE(listFocused);
    EXPECT_EQ(shownAfterRemove, 1);
    // The rows came in the chooser's order; OK wrote the middle one, left by Remove.
    ASSERT_EQ(rows.size(), 3u);
    const std::string stored = rows[1] + "\n";
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, kSettingsKey, "PlayList"), stored);
}

TEST_F(SettingsWindowTest, CheckingRunAtWindowsStartupWritesTheRunValueAndItsAutostartEntry) {
    Store(kSettingsKey, "AppPath", "C:\\Saver");
    Scenario scenario;
    std::optional<std::string> written;
    scenario
        .Then("the settings dialog", [&] { return m_settings.window != nullptr; },
              [&] {
                  Settle(200);
                  ClickWidget(Control(m_settings, 1072));
              })
        .Then("the box checked", [&] { return IsDlgButtonChecked(m_settings.dialog, 1072) == BST_CHECKED; },
              [&] {
                  written = Stored(HKEY_CURRENT_USER, kRunKey, "QuorvaneAnimatedWallpaper");
                  ClickWidget(Control(m_settings, IDCANCEL));
              });
    ASSERT_TRUE(scenario.Run());
    // Written at once: Cancel keeps it.
    const std::string command = "\"C:\\Saver\\Pelagor 3D Screensaver.exe\" /w";
    EXPECT_EQ(written, command);
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, kRunKey, "QuorvaneAnimatedWallpaper"), command);
    const char* config = getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    std::ifstream entry(std::string(config) + "/autostart/QuorvaneAnimatedWallpaper.desktop");
    EXPECT_TRUE(entry.good());
}

}  // namespace
}  // namespace pelagor::test

namespace pelagor::test {
namespace {

TEST_F(SettingsWindowTest, TheBuiltProgramsConfigureModeShowsTheDialogOnTheDesktopAndEndsOnSigterm) {
    TempDir folder;
    ASSERT_TRUE(platform::gtk::Start());
    GdkWindow* root = gdk_get_default_root_window();
    const int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    // The program reads the private display's screen as its monitor, so the dialog centres on it.
    // It ends by returning from main: fontconfig's caches, which GTK keeps to the end, are no leak
    // of ours.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::optional<std::string> saved = sanitizer ? std::optional<std::string>(sanitizer) : std::nullopt;
    setenv("ASAN_OPTIONS", (saved.value_or("") + ":detect_leaks=0").c_str(), 1);
    const PROCESS_INFORMATION process = StartSettingsProgramCopy(folder, "/c");
    if (saved)
        setenv("ASAN_OPTIONS", saved->c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_NE(process.hProcess, nullptr);
    // The dialog appears in the middle of the empty (black) screen, mostly light.
    const bool appeared = MiddleTurnsLight(200, 200);
    EXPECT_TRUE(appeared);
    if (appeared) {
        RunUntil([] { return false; }, 500);
        Shot whole;
        whole.pixels = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
        gdk_pixbuf_save(whole.pixels, (ShotFolder() + "/settings-program-configure.png").c_str(), "png", nullptr, nullptr);
    }
    // It waits for the user; SIGTERM closes the dialog as its close box does.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), DWORD(WAIT_TIMEOUT));
    ASSERT_EQ(kill(pid_t(process.dwProcessId), SIGTERM), 0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), DWORD(WAIT_OBJECT_0));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    if (code == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace pelagor::test

namespace pelagor::test {
namespace {

TEST_F(SettingsWindowTest, AnOpenFileDialogOfAnotherThreadThanGtksIsCancelledWithoutTheChooser) {
    ASSERT_TRUE(platform::gtk::Start());
    BOOL chosen = TRUE;
    DWORD error = 1;
    std::thread other([&] {
        char file[MAX_PATH] = {};
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrFilter = "MP3 (*.mp3)\0*.mp3\0";
        chosen = GetOpenFileNameA(&ofn);
        error = CommDlgExtendedError();
    });
    other.join();
    EXPECT_FALSE(chosen);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(OpenFileChooser(), nullptr);
}

}  // namespace
}  // namespace pelagor::test
