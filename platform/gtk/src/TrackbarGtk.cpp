// A trackbar as a horizontal GtkScale without value text. The model's range and position show in
// it; the user's drag goes back through SlideTrackbar, so the parent hears WM_HSCROLL for every
// movement and once more when the thumb is let go.
#include <algorithm>
#include <cmath>

#include "DialogViewKinds.h"
#include "platform/Win32.h"
#include "platform/win32/Trackbar.h"

namespace platform::gtk {
namespace {

// The thumb is held by the mouse between a press and its release.
const char kHeld[] = "pelagor-trackbar-held";

bool Held(GtkWidget* scale) { return g_object_get_data(G_OBJECT(scale), kHeld) != nullptr; }

int Position(GtkRange* range) { return int(std::lround(gtk_range_get_value(range))); }

void ValueChanged(GtkRange* range, gpointer data) {
    if (ApplyingModel()) return;
    // A drag notifies as it goes and ends at the release; a key or a click on the trough ends at once.
    platform::SlideTrackbar(reinterpret_cast<HWND>(data), Position(range), !Held(GTK_WIDGET(range)));
    WakeUserWait();
}

gboolean ButtonEvent(GtkWidget* scale, GdkEventButton* event, gpointer data) {
    if (event->button != 1) return FALSE;
    const bool pressed = event->type == GDK_BUTTON_PRESS;
    g_object_set_data(G_OBJECT(scale), kHeld, pressed ? GINT_TO_POINTER(1) : nullptr);
    if (!pressed && !ApplyingModel() && IsWindow(reinterpret_cast<HWND>(data))) {
        // The end of the drag, where the thumb is now.
        platform::SlideTrackbar(reinterpret_cast<HWND>(data), Position(GTK_RANGE(scale)), true);
        WakeUserWait();
    }
    return FALSE;
}

// Marks at the model's ticks: both ends and the ticks between them, evenly spread.
void PlaceMarks(HWND hwnd, GtkScale* scale, double minimum, double maximum) {
    gtk_scale_clear_marks(scale);
    const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
    if (!(style & TBS_AUTOTICKS) || (style & TBS_NOTICKS)) return;
    const LRESULT count = SendMessageA(hwnd, TBM_GETNUMTICS, 0, 0);
    const GtkPositionType side = (style & TBS_TOP) ? GTK_POS_TOP : GTK_POS_BOTTOM;
    for (LRESULT i = 0; i < count; ++i) {
        const double at = count > 1 ? minimum + std::round(double(i) * (maximum - minimum) / double(count - 1)) : minimum;
        gtk_scale_add_mark(scale, at, side, nullptr);
    }
}

}  // namespace

GtkWidget* MakeTrackbar(HWND hwnd) {
    // A thin trough and a small thumb, so that the scale and its marks fit the trackbar's rectangle.
    AddControlStyle(
        "window.pelagor-dialog scale { padding: 0px 6px; min-height: 0px; }\n"
        "window.pelagor-dialog scale trough { min-height: 4px; }\n"
        "window.pelagor-dialog scale slider { min-width: 12px; min-height: 12px; margin: -5px; }\n"
        "window.pelagor-dialog scale.marks-before slider, window.pelagor-dialog scale.marks-after slider"
        " { min-width: 14px; min-height: 18px; margin: -7px; }\n"
        "window.pelagor-dialog scale marks.top { margin-bottom: 2px; }\n"
        "window.pelagor-dialog scale marks.bottom { margin-top: 2px; }\n"
        "window.pelagor-dialog scale mark indicator { min-height: 4px; }\n");
    GtkWidget* scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, nullptr);
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    gtk_scale_set_digits(GTK_SCALE(scale), 0);
    gtk_range_set_round_digits(GTK_RANGE(scale), 0);
    gtk_range_set_increments(GTK_RANGE(scale), double(SendMessageA(hwnd, TBM_GETLINESIZE, 0, 0)),
                             double(SendMessageA(hwnd, TBM_GETPAGESIZE, 0, 0)));
    gtk_style_context_add_class(gtk_widget_get_style_context(scale), "pelagor-trackbar");
    g_signal_connect(scale, "value-changed", G_CALLBACK(&ValueChanged), hwnd);
    g_signal_connect(scale, "button-press-event", G_CALLBACK(&ButtonEvent), hwnd);
    g_signal_connect(scale, "button-release-event", G_CALLBACK(&ButtonEvent), hwnd);
    return scale;
}

void FollowTrackbar(HWND hwnd, GtkWidget* widget, DialogChange change) {
    GtkRange* range = GTK_RANGE(widget);
    if (change == DialogChange::kItems) {
        const double minimum = double(SendMessageA(hwnd, TBM_GETRANGEMIN, 0, 0));
        // GTK wants a range that is not empty.
        const double maximum = std::max(minimum + 1e-6, double(SendMessageA(hwnd, TBM_GETRANGEMAX, 0, 0)));
        gtk_range_set_range(range, minimum, maximum);
        PlaceMarks(hwnd, GTK_SCALE(widget), minimum, double(SendMessageA(hwnd, TBM_GETRANGEMAX, 0, 0)));
    }
    if (change == DialogChange::kItems || change == DialogChange::kState)
        gtk_range_set_value(range, double(SendMessageA(hwnd, TBM_GETPOS, 0, 0)));
}

}  // namespace platform::gtk
