// What the common controls' kinds share in the GTK view: their style rules and the dialog's icon.
#include <set>
#include <vector>

#include "DialogViewKinds.h"
#include "platform/Win32.h"
#include "platform/win32/Gdi.h"

namespace platform::gtk {

void AddControlStyle(const char* css) {
    static std::set<const char*> added;
    if (!added.insert(css).second) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The icon's colour bitmap with its alpha, as GdkPixbuf takes it (RGBA rows, top first). An icon
// without one (the system's arrow) shows none: the desktop's own then stands.
void ShowDialogIcon(HWND dialog, GtkWindow* window) {
    // Read where the window keeps it, past the dialog's procedure: the view asks nothing of it.
    HICON icon = reinterpret_cast<HICON>(DefWindowProcA(dialog, WM_GETICON, ICON_BIG, 0));
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) {
        gtk_window_set_icon(window, nullptr);
        return;
    }
    GdkPixbuf* pixbuf = nullptr;
    BITMAP bitmap = {};
    if (info.hbmColor && GetObjectA(info.hbmColor, sizeof bitmap, &bitmap) && bitmap.bmBitsPixel == 32 &&
        bitmap.bmWidth > 0 && bitmap.bmHeight > 0) {
        const int width = int(bitmap.bmWidth), height = int(bitmap.bmHeight);
        BITMAPINFO header = {};
        header.bmiHeader.biSize = sizeof header.bmiHeader;
        header.bmiHeader.biWidth = width;
        header.bmiHeader.biHeight = -height;  // top row first
        header.bmiHeader.biPlanes = 1;
        header.bmiHeader.biBitCount = 32;
        header.bmiHeader.biCompression = BI_RGB;
        std::vector<BYTE> bgra(size_t(width) * size_t(height) * 4);
        HDC dc = CreateCompatibleDC(nullptr);
        const int rows = GetDIBits(dc, info.hbmColor, 0, UINT(height), bgra.data(), &header, DIB_RGB_COLORS);
        DeleteDC(dc);
        if (rows == height) {
            pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
            guchar* out = gdk_pixbuf_get_pixels(pixbuf);
            const int stride = gdk_pixbuf_get_rowstride(pixbuf);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const BYTE* p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
                    guchar* q = out + y * stride + x * 4;
                    q[0] = p[2];
                    q[1] = p[1];
                    q[2] = p[0];
                    q[3] = p[3];
                }
        }
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    gtk_window_set_icon(window, pixbuf);
    if (pixbuf) g_object_unref(pixbuf);
}

}  // namespace platform::gtk

namespace platform::gtk {
namespace {

// The text's own widget inside a control's widget: a label, a button's label or a list's cell.
GObject* TextOf(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return G_OBJECT(widget);
    if (GTK_IS_FRAME(widget)) return G_OBJECT(gtk_frame_get_label_widget(GTK_FRAME(widget)));
    if (GTK_IS_COMBO_BOX(widget)) {
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(widget));
        GObject* cell = cells ? G_OBJECT(cells->data) : nullptr;
        g_list_free(cells);
        return cell && GTK_IS_CELL_RENDERER_TEXT(cell) ? cell : nullptr;
    }
    if (GTK_IS_BUTTON(widget)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        return child && GTK_IS_LABEL(child) ? G_OBJECT(child) : nullptr;
    }
    return nullptr;
}

void Scale(GObject* text, double scale) {
    if (GTK_IS_CELL_RENDERER_TEXT(text)) {
        g_object_set(text, "scale", scale, "scale-set", scale != 1.0, nullptr);
        return;
    }
    PangoAttrList* attributes = pango_attr_list_new();
    if (scale != 1.0) pango_attr_list_insert(attributes, pango_attr_scale_new(scale));
    gtk_label_set_attributes(GTK_LABEL(text), attributes);
    pango_attr_list_unref(attributes);
}

// Only a text's lines can outgrow its height: a drop-down list keeps its own (its rectangle holds
// the open list), a check box's mark sets its.
bool Fits(GtkWidget* widget, int width, int height) {
    int minimum = 0, tall = 0;
    gtk_widget_get_preferred_width(widget, &minimum, nullptr);
    if (minimum > width) return false;
    if (!GTK_IS_LABEL(widget)) return true;
    gtk_widget_get_preferred_height_for_width(widget, width, &tall, nullptr);
    return tall <= height;
}

}  // namespace

void FitTexts(HWND dialog) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        GtkWidget* widget = DialogControl(c);
        GObject* text = widget ? TextOf(widget) : nullptr;
        if (!text) continue;
        RECT r = {};
        GetWindowRect(c, &r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        // A closed drop-down list is as wide as its longest item: let it measure its own item only.
        if (GTK_IS_COMBO_BOX(widget) && !Fits(widget, width, height))
            if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(widget)); view && GTK_IS_CELL_VIEW(view))
                gtk_cell_view_set_fit_model(GTK_CELL_VIEW(view), FALSE);
        double scale = 1.0;
        Scale(text, scale);
        while (!Fits(widget, width, height) && scale > 0.76) {
            scale -= 0.05;
            Scale(text, scale);
        }
    }
}

}  // namespace platform::gtk
