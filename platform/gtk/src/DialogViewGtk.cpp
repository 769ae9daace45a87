// Dialogs and message boxes as GTK windows. A dialog is a GtkWindow holding a GtkFixed; each control
// is a widget at its rectangle, made and kept in step with the model by its class's entry in
// kKinds. What the user does goes back through the window calls (BM_CLICK, ChooseComboItem, keys
// posted to the dialog's queue); changes the program makes come back through IDialogView, under a
// guard so that GTK's signals for them are not taken for the user's.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DialogWindows.h"
#include "FramePicture.h"
#include "platform/DesktopLayers.h"
#include "platform/DialogView.h"
#include "platform/Shell.h"
#include "platform/Win32.h"
#include "platform/gtk/DialogView.h"
#include "platform/gtk/Gtk.h"
#include "platform/gtk/testing/DialogView.h"
#include "DialogViewKinds.h"

namespace platform::gtk {
namespace {

// Dialog units are measured from the dialogs' font, DejaVu Sans at the 8 points the templates were
// laid out for; the paddings are cut so that controls fit their rectangles.
const char kCss[] =
    "window.pelagor-dialog, window.pelagor-dialog * { font-family: \"DejaVu Sans\"; font-size: 8pt; }\n"
    "window.pelagor-dialog button { padding: 0px 4px; min-height: 0px; min-width: 0px; }\n"
    "window.pelagor-dialog checkbutton, window.pelagor-dialog radiobutton { padding: 0px; min-height: 0px; }\n"
    "window.pelagor-dialog check, window.pelagor-dialog radio { min-width: 12px; min-height: 12px;"
    " margin: 0px 4px 0px 0px; }\n"
    "window.pelagor-dialog combobox button { padding: 0px 4px; min-height: 0px; }\n"
    "window.pelagor-dialog combobox arrow { min-width: 12px; min-height: 12px; }\n"
    "window.pelagor-dialog frame > label { margin: 0px 2px; }\n"
    "window.pelagor-message, window.pelagor-message * { font-family: \"DejaVu Sans\"; }\n";

std::function<void(HWND, GtkWindow*)> g_shownHook;

// While dialogs show, they look this often for child windows of other processes and their frames.
constexpr guint kLookForForeignChildrenMs = 100;

// The model's texts are UTF-8, but code-page text (a translation in the system's code page) may
// reach a window too: what is not valid UTF-8 is read in the ANSI code page.
std::string ToUtf8(const std::string& text) {
    if (g_utf8_validate(text.c_str(), gssize(text.size()), nullptr)) return text;
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::vector<WCHAR> units(size_t(wide) + 1);
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), units.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthA(hwnd);
    std::string text(size_t(length) + 1, '\0');
    GetWindowTextA(hwnd, text.data(), length + 1);
    text.resize(strlen(text.c_str()));
    return ToUtf8(text);
}

// "&x" marks a mnemonic, "&&" is an ampersand; GTK writes those "_x" and "&", and "__" for "_".
std::string Mnemonic(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += "__";
        } else if (text[i] == '&' && i + 1 < text.size()) {
            out += text[i + 1] == '&' ? "&" : "_";
            if (text[i + 1] == '&') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

DWORD Style(HWND hwnd) { return DWORD(GetWindowLongPtrA(hwnd, GWL_STYLE)); }

std::string ClassName(HWND hwnd) {
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

class GtkDialogView;

// One class of control: how its widget is made and how it follows a change of the model. A new
// control (a trackbar as a GtkScale, a list view as a GtkTreeView) is one more entry of kKinds.
struct ControlKind {
    const char* className;
    GtkWidget* (*make)(HWND control);
    void (*follow)(HWND control, GtkWidget* widget, DialogChange change);
    // The widget keeps its own height (a drop-down list's rectangle includes its open list).
    bool ownHeight;
};

struct Shown {
    GtkWidget* widget = nullptr;  // the control's widget, or the dialog's window
    GtkWidget* fixed = nullptr;   // a dialog's children go here
    HWND dialog = nullptr;        // the dialog a control belongs to
    const ControlKind* kind = nullptr;
    std::map<HWND, GtkWidget*> radioGroups;  // a dialog's hidden "none" radio button per group
    GList* focusChain = nullptr;             // a dialog's controls in template order (Tab's order)
};

// Set while the view applies the model's own changes: GTK's signals then are not the user's.
int g_applying = 0;
struct Applying {
    Applying() { ++g_applying; }
    ~Applying() { --g_applying; }
};

// After the user acted, the thread's message wait returns, so a modal loop sees its dialog end.
void WakeQueue() { PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0); }

HWND HwndOf(gpointer data) { return reinterpret_cast<HWND>(data); }
gpointer DataOf(HWND hwnd) { return reinterpret_cast<gpointer>(hwnd); }

// --- Buttons -----------------------------------------------------------------------------------

DWORD ButtonType(HWND hwnd) { return Style(hwnd) & BS_TYPEMASK; }
bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool IsCheck(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

GtkWidget* RadioGroupHolder(HWND control);  // the view's hidden radio button of the control's group

void FollowButton(HWND hwnd, GtkWidget* widget, DialogChange change) {
    const DWORD type = ButtonType(hwnd);
    Applying applying;
    if (change == DialogChange::kText) {
        const std::string text = Mnemonic(WindowText(hwnd));
        if (GTK_IS_FRAME(widget))
            gtk_frame_set_label(GTK_FRAME(widget), text.empty() ? nullptr : text.c_str());
        else
            gtk_button_set_label(GTK_BUTTON(widget), text.c_str());
    } else if (change == DialogChange::kState && (IsCheck(type) || IsRadio(type))) {
        const LRESULT check = SendMessageA(hwnd, BM_GETCHECK, 0, 0);
        if (IsRadio(type)) {
            if (check == BST_CHECKED)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), TRUE);
            else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)))
                if (GtkWidget* none = RadioGroupHolder(hwnd)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(none), TRUE);
        } else {
            gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(widget), check == BST_INDETERMINATE);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), check == BST_CHECKED);
        }
    }
}

void ButtonClicked(GtkButton* button, gpointer data) {
    if (g_applying) return;
    const HWND hwnd = HwndOf(data);
    // GTK clears the other radio buttons of a group with a "clicked" each: not the user's.
    if (IsRadio(ButtonType(hwnd)) && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
    SendMessageA(hwnd, BM_CLICK, 0, 0);
    // The model decides the check (a plain check box keeps it until the program sets it).
    if (IsWindow(hwnd)) FollowButton(hwnd, GTK_WIDGET(button), DialogChange::kState);
    WakeQueue();
}

GtkWidget* MakeButton(HWND hwnd) {
    const DWORD type = ButtonType(hwnd);
    const std::string text = Mnemonic(WindowText(hwnd));
    GtkWidget* widget;
    if (type == BS_GROUPBOX) {
        widget = gtk_frame_new(text.empty() ? nullptr : text.c_str());
        gtk_frame_set_label_align(GTK_FRAME(widget), 0.02f, 0.5f);
        return widget;
    }
    if (IsRadio(type))
        widget = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(RadioGroupHolder(hwnd)), text.c_str());
    else if (IsCheck(type))
        widget = gtk_check_button_new_with_mnemonic(text.c_str());
    else
        widget = gtk_button_new_with_mnemonic(text.c_str());
    if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget)); label && GTK_IS_LABEL(label) && (IsRadio(type) || IsCheck(type))) {
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_NONE);
    }
    if (type == BS_DEFPUSHBUTTON) {
        gtk_widget_set_can_default(widget, TRUE);
        gtk_style_context_add_class(gtk_widget_get_style_context(widget), "default");
    }
    g_signal_connect(widget, "clicked", G_CALLBACK(&ButtonClicked), DataOf(hwnd));
    return widget;
}

// --- Texts -------------------------------------------------------------------------------------

GtkWidget* MakeStatic(HWND hwnd) {
    GtkWidget* label = gtk_label_new(nullptr);
    const DWORD style = Style(hwnd);
    const DWORD type = style & 0x1F;
    gtk_label_set_xalign(GTK_LABEL(label), type == SS_CENTER ? 0.5f : type == SS_RIGHT ? 1.0f : 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_justify(GTK_LABEL(label), type == SS_CENTER ? GTK_JUSTIFY_CENTER
                                            : type == SS_RIGHT ? GTK_JUSTIFY_RIGHT
                                                               : GTK_JUSTIFY_LEFT);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    return label;
}

// A wrapping label is as wide as its rectangle, in the characters GTK counts its width in: its
// height is then measured at that width (not at one word per line), and a long line wraps there.
void FitLabel(GtkWidget* label, int width) {
    PangoContext* context = gtk_widget_get_pango_context(label);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(context, pango_context_get_font_description(context), pango_context_get_language(context));
    const int charWidth = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                   pango_font_metrics_get_approximate_digit_width(metrics));
    pango_font_metrics_unref(metrics);
    const int chars = charWidth > 0 ? std::max(1, width * PANGO_SCALE / charWidth) : 1;
    gtk_label_set_width_chars(GTK_LABEL(label), chars);
    gtk_label_set_max_width_chars(GTK_LABEL(label), chars);
}

void FollowStatic(HWND hwnd, GtkWidget* widget, DialogChange change) {
    if (change != DialogChange::kText) return;
    const DWORD type = Style(hwnd) & 0x1F;
    if (type == SS_ICON || type == SS_BITMAP) return;
    const std::string text = WindowText(hwnd);
    if (Style(hwnd) & SS_NOPREFIX)
        gtk_label_set_text(GTK_LABEL(widget), text.c_str());
    else
        gtk_label_set_text_with_mnemonic(GTK_LABEL(widget), Mnemonic(text).c_str());
}

// --- Drop-down lists ---------------------------------------------------------------------------

void ComboChanged(GtkComboBox* box, gpointer data) {
    if (g_applying) return;
    const HWND hwnd = HwndOf(data);
    const int index = gtk_combo_box_get_active(box);
    if (index >= 0) platform::ChooseComboItem(hwnd, index);
    WakeQueue();
}

void ComboPopupShown(GObject* box, GParamSpec*, gpointer data) {
    if (g_applying) return;
    gboolean shown = FALSE;
    g_object_get(box, "popup-shown", &shown, nullptr);
    SendMessageA(HwndOf(data), CB_SHOWDROPDOWN, shown ? TRUE : FALSE, 0);
}

GtkWidget* MakeComboBox(HWND hwnd) {
    GtkWidget* box = gtk_combo_box_text_new();
    g_signal_connect(box, "changed", G_CALLBACK(&ComboChanged), DataOf(hwnd));
    g_signal_connect(box, "notify::popup-shown", G_CALLBACK(&ComboPopupShown), DataOf(hwnd));
    return box;
}

void FollowComboBox(HWND hwnd, GtkWidget* widget, DialogChange change) {
    Applying applying;
    GtkComboBox* box = GTK_COMBO_BOX(widget);
    if (change == DialogChange::kItems) {
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(widget));
        const LRESULT count = SendMessageA(hwnd, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const LRESULT length = SendMessageA(hwnd, CB_GETLBTEXTLEN, WPARAM(i), 0);
            std::string text(size_t(std::max<LRESULT>(length, 0)) + 1, '\0');
            SendMessageA(hwnd, CB_GETLBTEXT, WPARAM(i), LPARAM(text.data()));
            text.resize(strlen(text.c_str()));
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(widget), ToUtf8(text).c_str());
        }
    }
    if (change == DialogChange::kItems || change == DialogChange::kState) {
        const int selected = int(SendMessageA(hwnd, CB_GETCURSEL, 0, 0));
        if (gtk_combo_box_get_active(box) != selected) gtk_combo_box_set_active(box, selected);
        gboolean shown = FALSE;
        g_object_get(box, "popup-shown", &shown, nullptr);
        const bool dropped = SendMessageA(hwnd, CB_GETDROPPEDSTATE, 0, 0) != 0;
        if (dropped && !shown && gtk_widget_get_mapped(widget)) gtk_combo_box_popup(box);
        if (!dropped && shown) gtk_combo_box_popdown(box);
    }
}

const ControlKind kKinds[] = {
    {"Button", &MakeButton, &FollowButton, false},
    {"Static", &MakeStatic, &FollowStatic, false},
    {"ComboBox", &MakeComboBox, &FollowComboBox, true},
    {"msctls_trackbar32", &MakeTrackbar, &FollowTrackbar, false},
    {"SysListView32", &MakeListView, &FollowListView, false},
};

const ControlKind* KindOf(HWND hwnd) {
    const std::string name = ClassName(hwnd);
    for (const ControlKind& kind : kKinds)
        if (strcasecmp(kind.className, name.c_str()) == 0) return &kind;
    return nullptr;
}

// --- The view ----------------------------------------------------------------------------------

class GtkDialogView final : public IDialogView {
public:
    bool CanShow() const override { return const_cast<GtkDialogView*>(this)->Ready(); }

    SIZE BaseUnits() override { return Ready() ? m_base : SIZE{6, 13}; }

    void OnCreate(HWND hwnd) override {
        if (!Ready() || m_shown.count(hwnd)) return;
        if (ClassName(hwnd) == "#32770") {
            MakeDialog(hwnd);
            return;
        }
        const HWND parent = GetParent(hwnd);
        auto dialog = m_shown.find(parent);
        const ControlKind* kind = KindOf(hwnd);
        if (dialog == m_shown.end() || !dialog->second.fixed || !kind) return;
        Shown shown;
        shown.dialog = parent;
        shown.kind = kind;
        m_shown[hwnd] = shown;  // before the widget: a radio button finds its dialog's groups
        GtkWidget* widget = kind->make(hwnd);
        m_shown[hwnd].widget = widget;
        RECT r = {};
        GetWindowRect(hwnd, &r);
        gtk_widget_set_size_request(widget, std::max<int>(r.right - r.left, 1),
                                    kind->ownHeight ? -1 : std::max<int>(r.bottom - r.top, 1));
        Shown& owner = m_shown[parent];
        gtk_fixed_put(GTK_FIXED(owner.fixed), widget, r.left, r.top);
        owner.focusChain = g_list_append(owner.focusChain, widget);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_container_set_focus_chain(GTK_CONTAINER(owner.fixed), owner.focusChain);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (GTK_IS_LABEL(widget)) FitLabel(widget, std::max<int>(r.right - r.left, 1));
        g_signal_connect(widget, "focus-in-event", G_CALLBACK(&FocusIn), DataOf(hwnd));
        for (DialogChange change : {DialogChange::kText, DialogChange::kItems, DialogChange::kState,
                                    DialogChange::kEnabled, DialogChange::kVisible})
            OnChange(hwnd, change);
        if (ButtonType(hwnd) == BS_DEFPUSHBUTTON && kind == &kKinds[0]) gtk_widget_grab_default(widget);
    }

    void OnChange(HWND hwnd, DialogChange change) override {
        auto it = m_shown.find(hwnd);
        if (it == m_shown.end()) return;
        Shown& shown = it->second;
        Applying applying;
        if (change == DialogChange::kEnabled) {
            gtk_widget_set_sensitive(shown.fixed ? shown.fixed : shown.widget, IsWindowEnabled(hwnd));
            return;
        }
        if (!shown.kind) {  // a dialog
            if (change == DialogChange::kText) gtk_window_set_title(GTK_WINDOW(shown.widget), WindowText(hwnd).c_str());
            if (change == DialogChange::kVisible) ShowDialog(hwnd, shown);
            return;
        }
        if (change == DialogChange::kVisible) {
            gtk_widget_set_visible(shown.widget, (Style(hwnd) & WS_VISIBLE) != 0);
            return;
        }
        shown.kind->follow(hwnd, shown.widget, change);
    }

    void OnDestroy(HWND hwnd) override {
        auto it = m_shown.find(hwnd);
        if (it == m_shown.end()) return;
        Applying applying;
        if (!it->second.kind) {
            // The window takes its controls' widgets with it.
            for (auto c = m_shown.begin(); c != m_shown.end();)
                c = c->second.dialog == hwnd ? m_shown.erase(c) : std::next(c);
            for (auto& [start, none] : it->second.radioGroups) g_object_unref(none);
            g_list_free(it->second.focusChain);
            gtk_widget_destroy(it->second.widget);
        } else {
            if (auto dialog = m_shown.find(it->second.dialog); dialog != m_shown.end()) {
                Shown& owner = dialog->second;
                owner.focusChain = g_list_remove(owner.focusChain, it->second.widget);
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                gtk_container_set_focus_chain(GTK_CONTAINER(owner.fixed), owner.focusChain);
                G_GNUC_END_IGNORE_DEPRECATIONS
            }
            gtk_widget_destroy(it->second.widget);
        }
        m_shown.erase(hwnd);
    }

    int MessageBox(HWND owner, const char* text, const char* caption, UINT type) override {
        if (!Ready()) return 0;
        const UINT icon = type & 0xF0;
        const GtkMessageType kind = icon == MB_ICONERROR ? GTK_MESSAGE_ERROR
                                    : icon == MB_ICONQUESTION ? GTK_MESSAGE_QUESTION
                                    : icon == MB_ICONWARNING ? GTK_MESSAGE_WARNING
                                    : icon == MB_ICONINFORMATION ? GTK_MESSAGE_INFO
                                                                 : GTK_MESSAGE_OTHER;
        auto found = m_shown.find(owner);
        GtkWindow* parent = found != m_shown.end() && !found->second.kind ? GTK_WINDOW(found->second.widget) : nullptr;
        GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s",
                                                ToUtf8(text ? text : "").c_str());
        gtk_window_set_title(GTK_WINDOW(box), ToUtf8(caption ? caption : "").c_str());
        gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
        gtk_style_context_add_class(gtk_widget_get_style_context(box), "pelagor-message");
        // The buttons of each MB_ type, in order; MB_DEFBUTTONn picks the default.
        static const int kButtons[][3] = {
            {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
            {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
        };
        const UINT set = (type & 0xF) < 7 ? (type & 0xF) : 0;
        bool cancels = false;
        for (int id : kButtons[set]) {
            if (!id) continue;
            gtk_dialog_add_button(GTK_DIALOG(box), ButtonLabel(id), id);
            cancels = cancels || id == IDCANCEL;
        }
        const UINT pick = (type >> 8) & 0xF;
        const int defaultId = pick < 3 && kButtons[set][pick] ? kButtons[set][pick] : kButtons[set][0];
        gtk_dialog_set_default_response(GTK_DIALOG(box), defaultId);
        // The close box and Escape answer as Cancel, or OK where OK is alone; otherwise they do nothing.
        const int closeAnswer = cancels ? IDCANCEL : set == 0 ? IDOK : 0;
        gtk_window_set_deletable(GTK_WINDOW(box), closeAnswer != 0);
        struct Answer {
            int id = 0;
            int closeAnswer = 0;
        } answer{0, closeAnswer};
        g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                             auto* a = static_cast<Answer*>(data);
                             a->id = response > 0 ? response : a->closeAnswer;
                             if (a->id) WakeQueue();
                         }),
                         &answer);
        g_signal_connect(box, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) { return TRUE; }),
                         nullptr);
        WatchFirstDraw(nullptr, box);
        gtk_widget_show_all(box);
        RunMessagesUntilAnswered(answer.id);
        gtk_widget_destroy(box);
        return answer.id ? answer.id : defaultId;
    }

    GtkWidget* WidgetOf(HWND hwnd) {
        auto it = m_shown.find(hwnd);
        return it == m_shown.end() ? nullptr : it->second.widget;
    }

    GtkWidget* FixedOf(HWND dialog) {
        auto it = m_shown.find(dialog);
        return it == m_shown.end() ? nullptr : it->second.fixed;
    }

    GtkWidget* GroupHolder(HWND control) {
        auto it = m_shown.find(control);
        if (it == m_shown.end()) return nullptr;
        const HWND dialog = it->second.dialog;
        // The group starts at the nearest sibling at or before the control with WS_GROUP.
        HWND start = nullptr;
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!start || (Style(c) & WS_GROUP)) start = c;
            if (c == control) break;
        }
        auto& groups = m_shown[dialog].radioGroups;
        GtkWidget*& none = groups[start];
        if (!none) none = GTK_WIDGET(g_object_ref_sink(gtk_radio_button_new(nullptr)));
        return none;
    }

private:
    // GTK runs in the thread that started it: dialogs of other threads stay headless.
    bool Ready() {
        if (!Start()) return false;
        if (m_ready) return true;
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        m_base = MeasureBaseUnits();
        // Posts and sends to this thread wake GLib's loop while the thread waits in it.
        m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wakeFd >= 0) {
            g_unix_fd_add(m_wakeFd, G_IO_IN, &DrainWake, nullptr);
            s_wakeFd = m_wakeFd;
            SetMessageWait(m_wakeFd, &WaitInLoop);
        }
        SetDesktopPump(&Pump);
        g_timeout_add(kLookForForeignChildrenMs, &LookForForeignChildren, this);
        m_ready = true;
        return true;
    }

    // Child windows of other processes (a screen saver's preview in the dialog) show their newest
    // frames at their places in the dialog, over its controls, until they go.
    struct ForeignChild {
        HWND dialog = nullptr;
        GtkWidget* area = nullptr;
        RECT at = {};
        cairo_surface_t* picture = nullptr;
        uint64_t number = 0;
    };

    static gboolean LookForForeignChildren(gpointer data) {
        static_cast<GtkDialogView*>(data)->FollowForeignChildren();
        return G_SOURCE_CONTINUE;
    }

    void FollowForeignChildren() {
        std::vector<HWND> present;
        for (auto& [dialog, shown] : m_shown) {
            if (shown.kind || !shown.fixed) continue;
            struct Found {
                HWND dialog;
                std::vector<HWND> children;
            } found{dialog, {}};
            EnumChildWindows(
                dialog,
                [](HWND child, LPARAM p) -> BOOL {
                    auto& f = *reinterpret_cast<Found*>(p);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(child, &pid);
                    if (GetParent(child) == f.dialog && pid != DWORD(getpid()) && IsWindowVisible(child))
                        f.children.push_back(child);
                    return TRUE;
                },
                LPARAM(&found));
            for (HWND child : found.children) {
                present.push_back(child);
                std::unique_ptr<ForeignChild>& shownChild = m_foreign[child];
                if (!shownChild) {
                    shownChild = std::make_unique<ForeignChild>();
                    shownChild->dialog = dialog;
                    shownChild->area = gtk_drawing_area_new();
                    g_signal_connect(shownChild->area, "draw", G_CALLBACK(&DrawForeignChild), shownChild.get());
                    gtk_fixed_put(GTK_FIXED(shown.fixed), shownChild->area, 0, 0);
                    gtk_widget_show(shownChild->area);
                }
                ForeignChild& c = *shownChild;
                RECT at = {};
                GetWindowRect(child, &at);
                if (std::memcmp(&at, &c.at, sizeof at) != 0) {
                    c.at = at;
                    gtk_fixed_move(GTK_FIXED(shown.fixed), c.area, at.left, at.top);
                    gtk_widget_set_size_request(c.area, std::max<int>(at.right - at.left, 1),
                                                std::max<int>(at.bottom - at.top, 1));
                }
                if (TakeNewestFrame(child, c.picture, c.number)) gtk_widget_queue_draw(c.area);
            }
        }
        for (auto it = m_foreign.begin(); it != m_foreign.end();) {
            if (std::find(present.begin(), present.end(), it->first) != present.end()) {
                ++it;
                continue;
            }
            if (m_shown.count(it->second->dialog)) gtk_widget_destroy(it->second->area);
            if (it->second->picture) cairo_surface_destroy(it->second->picture);
            it = m_foreign.erase(it);
        }
    }

    // A frame shows unscaled, as a window's pixels do; black until the first one.
    static gboolean DrawForeignChild(GtkWidget*, cairo_t* cr, gpointer data) {
        const ForeignChild& c = *static_cast<ForeignChild*>(data);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        if (c.picture) {
            cairo_set_source_surface(cr, c.picture, 0, 0);
            cairo_paint(cr);
        }
        return TRUE;
    }

    static gboolean DrainWake(gint fd, GIOCondition, gpointer) {
        uint64_t count;
        while (read(fd, &count, sizeof count) == sizeof count) {
        }
        return G_SOURCE_CONTINUE;
    }

    static void WaitInLoop(int timeoutMs) {
        if (DisplayGone()) {
            // GTK's loop stays still (Gtk.cpp): the wait is for a wake alone, or the time.
            pollfd wake = {s_wakeFd, POLLIN, 0};
            if (poll(&wake, 1, timeoutMs) == 1) DrainWake(s_wakeFd, G_IO_IN, nullptr);
            return;
        }
        GSource* timer = nullptr;
        if (timeoutMs >= 0) {
            timer = g_timeout_source_new(guint(timeoutMs));
            g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(timer, nullptr);
        }
        g_main_context_iteration(nullptr, TRUE);
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
    }

    // The average width of the letters and the line height of the dialogs' font.
    SIZE MeasureBaseUnits() {
        GtkWidget* window = gtk_offscreen_window_new();
        gtk_style_context_add_class(gtk_widget_get_style_context(window), "pelagor-dialog");
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_container_add(GTK_CONTAINER(window), label);
        PangoLayout* layout =
            gtk_widget_create_pango_layout(label, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        g_object_unref(layout);
        gtk_widget_destroy(window);
        if (width <= 0 || height <= 0) return SIZE{6, 13};
        return SIZE{(width / 26 + 1) / 2, height};
    }

    static const char* ButtonLabel(int id) {
        switch (id) {
            case IDOK: return "_OK";
            case IDCANCEL: return "_Cancel";
            case IDABORT: return "_Abort";
            case IDRETRY: return "_Retry";
            case IDIGNORE: return "_Ignore";
            case IDYES: return "_Yes";
            case IDNO: return "_No";
            case IDTRYAGAIN: return "_Try Again";
            case IDCONTINUE: return "C_ontinue";
            default: return "?";
        }
    }

    void MakeDialog(HWND hwnd) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_style_context_add_class(gtk_widget_get_style_context(window), "pelagor-dialog");
        gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
        gtk_window_set_title(GTK_WINDOW(window), WindowText(hwnd).c_str());
        GtkWidget* fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(window), fixed);
        gtk_widget_show(fixed);
        if (auto owner = m_shown.find(GetParent(hwnd)); owner != m_shown.end() && !owner->second.kind)
            gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner->second.widget));
        g_signal_connect(window, "delete-event", G_CALLBACK(&CloseBox), DataOf(hwnd));
        g_signal_connect(window, "key-press-event", G_CALLBACK(&KeyPressed), DataOf(hwnd));
        Shown shown;
        shown.widget = window;
        shown.fixed = fixed;
        m_shown[hwnd] = shown;
        Place(hwnd, m_shown[hwnd]);
    }

    void Place(HWND hwnd, Shown& shown) {
        RECT r = {};
        GetWindowRect(hwnd, &r);
        gtk_widget_set_size_request(shown.fixed, std::max<int>(r.right - r.left, 1), std::max<int>(r.bottom - r.top, 1));
        gtk_window_move(GTK_WINDOW(shown.widget), r.left, r.top);
    }

    void ShowDialog(HWND hwnd, Shown& shown) {
        const bool visible = (Style(hwnd) & WS_VISIBLE) != 0;
        if (visible == gtk_widget_get_visible(shown.widget)) return;
        if (!visible) {
            gtk_widget_hide(shown.widget);
            return;
        }
        // Never shown on a display that went: the program's ending follows.
        if (DisplayLostNow()) return;
        Place(hwnd, shown);
        ShowDialogIcon(hwnd, GTK_WINDOW(shown.widget));
        FitTexts(hwnd);
        WatchFirstDraw(hwnd, shown.widget);
        CallWatchingDisplay([&] {
            gtk_widget_show(shown.widget);
            gtk_window_present(GTK_WINDOW(shown.widget));
        });
        // GTK's focus starts where the model's is (the first tab stop, or the procedure's choice).
        if (GtkWidget* focus = WidgetOf(GetFocus())) gtk_widget_grab_focus(focus);
    }

    // Calls the test hook once the window has drawn its first frame.
    static void WatchFirstDraw(HWND hwnd, GtkWidget* window) {
        if (!g_shownHook) return;
        struct Watch {
            HWND hwnd;
            GtkWidget* window;
            gulong handler;
        };
        auto* watch = new Watch{hwnd, window, 0};
        watch->handler = g_signal_connect_after(
            window, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) {
                auto* w = static_cast<Watch*>(data);
                g_signal_handler_disconnect(widget, w->handler);
                g_idle_add(
                    [](gpointer data) -> gboolean {
                        auto* w = static_cast<Watch*>(data);
                        if (g_shownHook) g_shownHook(w->hwnd, GTK_WINDOW(w->window));
                        g_object_unref(w->window);
                        delete w;
                        return G_SOURCE_REMOVE;
                    },
                    w);
                return FALSE;
            }),
            watch);
        g_object_ref(window);
    }

    static gboolean CloseBox(GtkWidget*, GdkEvent*, gpointer data) {
        SendMessageA(HwndOf(data), WM_SYSCOMMAND, SC_CLOSE, 0);
        WakeQueue();
        return TRUE;
    }

    // Enter and Escape go to the dialog's loop as keys of its focused control (IsDialogMessageA
    // presses the default button or cancels); Tab and the rest stay GTK's.
    static gboolean KeyPressed(GtkWidget*, GdkEventKey* event, gpointer data) {
        int key = 0;
        switch (event->keyval) {
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter: key = VK_RETURN; break;
            case GDK_KEY_Escape: key = VK_ESCAPE; break;
            default: return FALSE;
        }
        const HWND dialog = HwndOf(data);
        HWND focus = GetFocus();
        if (!focus || (focus != dialog && GetParent(focus) != dialog)) focus = dialog;
        PostMessageA(focus, WM_KEYDOWN, WPARAM(key), 1);
        PostMessageA(focus, WM_KEYUP, WPARAM(key), LPARAM(1 | (1u << 30) | (1u << 31)));
        return TRUE;
    }

    // GTK's focus moves the model's, so Enter presses the focused button.
    static gboolean FocusIn(GtkWidget*, GdkEvent*, gpointer data) {
        if (!g_applying && IsWindow(HwndOf(data))) SetFocus(HwndOf(data));
        return FALSE;
    }

    bool m_ready = false;
    SIZE m_base = {6, 13};
    int m_wakeFd = -1;
    static inline int s_wakeFd = -1;  // the view's, for WaitInLoop
    std::map<HWND, Shown> m_shown;
    std::map<HWND, std::unique_ptr<ForeignChild>> m_foreign;
};

GtkDialogView& View() {
    static GtkDialogView* view = new GtkDialogView;
    return *view;
}

GtkWidget* RadioGroupHolder(HWND control) { return View().GroupHolder(control); }

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = getenv(name); v && *v) return true;
    return false;
}

}  // namespace

GtkWidget* DialogWindow(HWND dialog) { return View().FixedOf(dialog) ? View().WidgetOf(dialog) : nullptr; }

GtkWidget* DialogControls(HWND dialog) { return View().FixedOf(dialog); }

GtkWidget* DialogControl(HWND control) { return View().FixedOf(control) ? nullptr : View().WidgetOf(control); }

bool ApplyingModel() { return g_applying != 0; }
void WakeUserWait() { WakeQueue(); }

void RunMessagesUntilAnswered(const int& answer) {
    MSG msg;
    while (!answer) {
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
            PostQuitMessage(int(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
std::string GtkText(const std::string& text) { return ToUtf8(text); }

bool InstallDialogView() {
    if (const char* headless = getenv("PELAGOR_HEADLESS"); headless && *headless) return false;
    if (!HasDisplay()) return false;
    SetDialogView(&View());
    SetFileChooser(&DesktopFileChooser());
    return true;
}

namespace testing {

void OnShown(std::function<void(HWND dialog, GtkWindow* window)> hook) { g_shownHook = std::move(hook); }

GtkWidget* ControlWidget(HWND control) { return DialogControl(control); }

}  // namespace testing

}  // namespace platform::gtk
