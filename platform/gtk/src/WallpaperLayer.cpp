// The wallpaper on Wayland: one background-layer surface on the output of the monitor it covers,
// anchored to every edge, reserving no space, taking no keyboard, painted with cairo from the
// frames the device presents.
#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/DesktopLayers.h"
#include "platform/gtk/Gtk.h"

namespace platform::gtk {
namespace {

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(data) = true;
}
void OnGlobalGone(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalGone};

// Whether GTK's Wayland display offers layer-shell, asked on a queue of our own: the library's
// own probe warns on the terminal where it is missing, and then the wallpaper still has another way.
bool OffersLayerShell() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_WAYLAND_DISPLAY(display)) return false;
    wl_display* wayland = gdk_wayland_display_get_wl_display(display);
    wl_event_queue* queue = wl_display_create_queue(wayland);
    if (!queue) return false;
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(wayland));
    bool offered = false;
    if (wrapper) {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
        wl_registry* registry = wl_display_get_registry(wrapper);
        wl_registry_add_listener(registry, &kRegistryListener, &offered);
        wl_display_roundtrip_queue(wayland, queue);
        wl_registry_destroy(registry);
        wl_proxy_wrapper_destroy(wrapper);
    }
    wl_event_queue_destroy(queue);
    return offered;
}

class GtkWallpaperLayer final : public WallpaperLayer {
public:
    ~GtkWallpaperLayer() override {
        if (m_window) gtk_widget_destroy(m_window);
        if (m_frame) cairo_surface_destroy(m_frame);
    }

    bool Open(const char* title) override {
        if (!Start() || !OffersLayerShell() || !gtk_layer_is_supported()) return false;
        m_title = title ? title : "";
        return true;
    }

    // The surface goes on the output that holds most of the monitor's rectangle, as a window on
    // X11 covers that monitor only.
    void Cover(int x, int y, int width, int height) override {
        if (m_window) return;
        GdkDisplay* display = gdk_display_get_default();
        const GdkRectangle wanted = {x, y, std::max(width, 1), std::max(height, 1)};
        GdkMonitor* chosen = nullptr;
        long best = -1;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area, shared;
            gdk_monitor_get_geometry(monitor, &area);
            const long overlap =
                gdk_rectangle_intersect(&area, &wanted, &shared) ? long(shared.width) * long(shared.height) : 0;
            if (overlap > best) {
                best = overlap;
                chosen = monitor;
            }
        }
        GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        m_window = GTK_WIDGET(window);
        gtk_window_set_title(window, m_title.c_str());
        gtk_layer_init_for_window(window);
        gtk_layer_set_namespace(window, "wallpaper");
        gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_BACKGROUND);
        for (const auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                                GTK_LAYER_SHELL_EDGE_BOTTOM})
            gtk_layer_set_anchor(window, edge, TRUE);
        gtk_layer_set_exclusive_zone(window, -1);  // over panels too, moving nothing aside
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
        if (chosen) gtk_layer_set_monitor(window, chosen);
        gtk_widget_set_app_paintable(m_window, TRUE);
        g_signal_connect(m_window, "draw", G_CALLBACK(&Draw), this);
        if (m_shown) gtk_widget_show_all(m_window);
    }

    void Show(const uint32_t* argb, unsigned width, unsigned height, unsigned stride) override {
        if (!argb || width == 0 || height == 0) return;
        if (m_frame && (unsigned(cairo_image_surface_get_width(m_frame)) != width ||
                        unsigned(cairo_image_surface_get_height(m_frame)) != height)) {
            cairo_surface_destroy(m_frame);
            m_frame = nullptr;
        }
        if (!m_frame) m_frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height));
        if (cairo_surface_status(m_frame) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(m_frame);
            m_frame = nullptr;
            return;
        }
        // Cairo's RGB24 is the frame's own layout: a native-endian 0xXXRRGGBB word per pixel.
        cairo_surface_flush(m_frame);
        unsigned char* rows = cairo_image_surface_get_data(m_frame);
        const size_t pitch = size_t(cairo_image_surface_get_stride(m_frame));
        for (unsigned y = 0; y < height; ++y) std::memcpy(rows + y * pitch, argb + size_t(y) * stride, width * 4u);
        cairo_surface_mark_dirty(m_frame);
        if (m_window) gtk_widget_queue_draw(m_window);
    }

    // Hidden, the surface is unmapped (the compositor shows the desktop under it); shown again,
    // it is mapped anew with the last frame.
    void SetShown(bool shown) override {
        m_shown = shown;
        if (!m_window) return;
        if (shown)
            gtk_widget_show_all(m_window);
        else
            gtk_widget_hide(m_window);
    }

private:
    static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
        cairo_surface_t* frame = static_cast<GtkWallpaperLayer*>(data)->m_frame;
        cairo_set_source_rgb(cr, 0, 0, 0);  // until the first frame
        cairo_paint(cr);
        if (!frame) return TRUE;
        // The frame has the monitor's size: it fills the output as it is (scaled only where the
        // device's size differs).
        const int wide = std::max(gtk_widget_get_allocated_width(widget), 1);
        const int high = std::max(gtk_widget_get_allocated_height(widget), 1);
        const int frameWide = cairo_image_surface_get_width(frame), frameHigh = cairo_image_surface_get_height(frame);
        cairo_scale(cr, double(wide) / frameWide, double(high) / frameHigh);
        cairo_set_source_surface(cr, frame, 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern,
                                 frameWide == wide && frameHigh == high ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        return TRUE;
    }

    std::string m_title;
    GtkWidget* m_window = nullptr;
    bool m_shown = true;
    cairo_surface_t* m_frame = nullptr;
};

}  // namespace

void UseForDesktop() {
    SetWallpaperLayerMaker([]() -> std::unique_ptr<WallpaperLayer> { return std::make_unique<GtkWallpaperLayer>(); });
    SetDesktopPump(&Pump);
}

}  // namespace platform::gtk
