// The wallpaper on Wayland: one background-layer surface per output, anchored to every edge,
// reserving no space, taking no keyboard, painted with cairo from the frames the device presents.
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/DesktopLayers.h"
#include "platform/gtk/Gtk.h"

namespace platform::gtk {
namespace {

class GtkWallpaperLayer final : public WallpaperLayer {
public:
    ~GtkWallpaperLayer() override {
        for (auto& part : m_parts) gtk_widget_destroy(part->window);
        if (m_frame) cairo_surface_destroy(m_frame);
    }

    bool Open(const char* title) override {
        if (!Start() || !gtk_layer_is_supported()) return false;
        GdkDisplay* display = gdk_display_get_default();
        const int monitors = gdk_display_get_n_monitors(display);
        for (int i = 0; i < std::max(monitors, 1); ++i) {
            GdkMonitor* monitor = monitors > 0 ? gdk_display_get_monitor(display, i) : nullptr;
            auto part = std::make_unique<Part>();
            part->owner = this;
            if (monitor) gdk_monitor_get_geometry(monitor, &part->area);
            m_parts.push_back(std::move(part));
        }
        // The frame covers every output together, as the virtual screen covers the monitors.
        m_all = m_parts.front()->area;
        for (const auto& part : m_parts) gdk_rectangle_union(&m_all, &part->area, &m_all);
        for (const auto& part : m_parts) {
            GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
            part->window = GTK_WIDGET(window);
            gtk_window_set_title(window, title);
            gtk_layer_init_for_window(window);
            gtk_layer_set_namespace(window, "wallpaper");
            gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_BACKGROUND);
            for (const auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                                    GTK_LAYER_SHELL_EDGE_BOTTOM})
                gtk_layer_set_anchor(window, edge, TRUE);
            gtk_layer_set_exclusive_zone(window, -1);  // over panels too, moving nothing aside
            gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
            const int monitors = gdk_display_get_n_monitors(display);
            if (monitors > 0 && size_t(monitors) == m_parts.size())
                gtk_layer_set_monitor(window, gdk_display_get_monitor(display, int(&part - &m_parts.front())));
            gtk_widget_set_app_paintable(part->window, TRUE);
            g_signal_connect(part->window, "draw", G_CALLBACK(&Draw), part.get());
            gtk_widget_show_all(part->window);
        }
        return true;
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
        for (auto& part : m_parts) gtk_widget_queue_draw(part->window);
    }

    // Hidden, each output's surface is unmapped (the compositor shows the desktop under it);
    // shown again, it is mapped anew with the last frame.
    void SetShown(bool shown) override {
        for (auto& part : m_parts)
            if (shown)
                gtk_widget_show_all(part->window);
            else
                gtk_widget_hide(part->window);
    }

private:
    struct Part {
        GtkWallpaperLayer* owner = nullptr;
        GtkWidget* window = nullptr;
        GdkRectangle area = {0, 0, 1, 1};  // the output's place among the others
    };

    static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
        const Part& part = *static_cast<Part*>(data);
        cairo_surface_t* frame = part.owner->m_frame;
        cairo_set_source_rgb(cr, 0, 0, 0);  // until the first frame
        cairo_paint(cr);
        if (!frame) return TRUE;
        const GdkRectangle& all = part.owner->m_all;
        const double wide = std::max(gtk_widget_get_allocated_width(widget), 1);
        const double high = std::max(gtk_widget_get_allocated_height(widget), 1);
        const double frameWide = cairo_image_surface_get_width(frame);
        const double frameHigh = cairo_image_surface_get_height(frame);
        // This output's part of the frame, stretched over the whole of it.
        cairo_scale(cr, wide / std::max(part.area.width, 1), high / std::max(part.area.height, 1));
        cairo_translate(cr, all.x - part.area.x, all.y - part.area.y);
        cairo_scale(cr, std::max(all.width, 1) / frameWide, std::max(all.height, 1) / frameHigh);
        cairo_set_source_surface(cr, frame, 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(cr);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        const bool exact = frameWide == all.width && frameHigh == all.height && wide == part.area.width &&
                           high == part.area.height;
        cairo_pattern_set_filter(pattern, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        return TRUE;
    }

    std::vector<std::unique_ptr<Part>> m_parts;
    GdkRectangle m_all = {0, 0, 1, 1};
    cairo_surface_t* m_frame = nullptr;
};

}  // namespace

void UseForDesktop() {
    SetWallpaperLayerMaker([]() -> std::unique_ptr<WallpaperLayer> { return std::make_unique<GtkWallpaperLayer>(); });
    SetDesktopPump(&Pump);
}

}  // namespace platform::gtk
