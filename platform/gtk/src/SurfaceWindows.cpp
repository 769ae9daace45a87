// The process's top-level windows as GTK windows: a drawing area of the window's client size,
// painted with cairo from the frames the windows painted (BeginPaint/EndPaint), the window's own
// first and its visible child windows over it, a child of another process from its shared file.
#include "platform/gtk/SurfaceWindows.h"

#include <gtk/gtk.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/DesktopLayers.h"
#include "platform/Win32.h"
#include "platform/WindowFrames.h"
#include "platform/gtk/Gtk.h"
#include "FramePicture.h"

namespace platform::gtk {
namespace {

// While GTK windows show, the thread's message loop turns at least this often, so that the
// desktop's events (exposure, closing) are handled while the program waits for its messages.
constexpr UINT kTickMs = 20;
// The windows, their sizes and their own frames are looked at this often; a frame of another
// process's child window is shown as soon as word of it arrives.
constexpr gint64 kLookEveryUs = 100 * 1000;

// A window's newest frame at the window's place in the top-level window's client area.
struct Layer {
    HWND hwnd = nullptr;
    int x = 0, y = 0, width = 0, height = 0;  // the window's rectangle
    uint64_t number = 0;                      // the frame in `picture`
    cairo_surface_t* picture = nullptr;
};

struct Shown {
    HWND hwnd = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    int width = -1, height = -1;
    std::string title;
    bool visible = false;
    std::vector<Layer> layers;  // the window itself, then its children bottom to top
};

void Free(std::vector<Layer>& layers) {
    for (Layer& layer : layers)
        if (layer.picture) cairo_surface_destroy(layer.picture);
    layers.clear();
}

// Dialogs have a view of their own; the desktop shell's windows are no program's windows.
bool Ordinary(HWND hwnd) {
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return strcasecmp(name, "#32770") != 0 && strcasecmp(name, "Progman") != 0 && strcasecmp(name, "WorkerW") != 0;
}

// The thread's ordinary top-level windows.
std::vector<HWND> TopLevelWindows(DWORD thread) {
    struct Found {
        DWORD thread;
        std::vector<HWND> windows;
    } found{thread, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM p) -> BOOL {
            auto& f = *reinterpret_cast<Found*>(p);
            DWORD pid = 0;
            if (GetWindowThreadProcessId(hwnd, &pid) == f.thread && pid == DWORD(getpid()) && Ordinary(hwnd))
                f.windows.push_back(hwnd);
            return TRUE;
        },
        LPARAM(&found));
    return found.windows;
}

// The window and its visible descendants with their places in its client area, each after its
// parent and older siblings (newer windows lie on top).
std::vector<Layer> LayersOf(HWND top, int width, int height) {
    struct Child {
        HWND hwnd, parent;
    };
    std::vector<Child> all;
    EnumChildWindows(
        top,
        [](HWND hwnd, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<Child>*>(p)->push_back({hwnd, GetParent(hwnd)});
            return TRUE;
        },
        LPARAM(&all));
    std::vector<Layer> layers{Layer{top, 0, 0, width, height}};
    auto add = [&](auto&& self, HWND parent, int x, int y) -> void {
        // Enumerations list the newest first.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            RECT r;
            if (it->parent != parent || !IsWindowVisible(it->hwnd) || !GetWindowRect(it->hwnd, &r)) continue;
            layers.push_back(Layer{it->hwnd, x + r.left, y + r.top, r.right - r.left, r.bottom - r.top});
            self(self, it->hwnd, x + r.left, y + r.top);
        }
    };
    add(add, top, 0, 0);
    return layers;
}

// Takes the window's newest frame into the layer; true when it changed what shows.
bool Refresh(Layer& layer) { return TakeNewestFrame(layer.hwnd, layer.picture, layer.number); }

class SurfaceWindows {
public:
    explicit SurfaceWindows(DWORD thread) : m_thread(thread) {}

    // Brings the GTK windows in line with the thread's windows and their newest frames.
    void Look() {
        const std::vector<HWND> windows = TopLevelWindows(m_thread);
        for (auto it = m_shown.begin(); it != m_shown.end();) {
            if (std::find(windows.begin(), windows.end(), it->first) != windows.end()) {
                ++it;
                continue;
            }
            gtk_widget_destroy(it->second->window);
            Free(it->second->layers);
            it = m_shown.erase(it);
        }
        for (HWND hwnd : windows) {
            auto& shown = m_shown[hwnd];
            if (!shown) shown = Open(hwnd);
            Update(*shown);
        }
        // A thread timer keeps the loop turning, and so GTK pumped, while windows show.
        if (!m_shown.empty() && !m_tick) m_tick = SetTimer(nullptr, 0, kTickMs, nullptr);
        if (m_shown.empty() && m_tick) {
            KillTimer(nullptr, m_tick);
            m_tick = 0;
        }
    }

private:
    std::unique_ptr<Shown> Open(HWND hwnd) {
        auto shown = std::make_unique<Shown>();
        shown->hwnd = hwnd;
        GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        shown->window = GTK_WIDGET(window);
        // The window keeps the size its program gives it; a caption is decorated, a popup is not.
        gtk_window_set_resizable(window, FALSE);
        gtk_window_set_decorated(window, (GetWindowLongA(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION);
        RECT at;
        if (GetWindowRect(hwnd, &at)) gtk_window_move(window, at.left, at.top);
        shown->area = gtk_drawing_area_new();
        gtk_container_add(GTK_CONTAINER(window), shown->area);
        g_signal_connect(shown->area, "draw", G_CALLBACK(&Draw), shown.get());
        g_signal_connect(window, "delete-event", G_CALLBACK(&Close), shown.get());
        return shown;
    }

    static void Update(Shown& shown) {
        RECT client = {0, 0, 0, 0};
        GetClientRect(shown.hwnd, &client);
        const int width = std::max<int>(client.right, 1), height = std::max<int>(client.bottom, 1);
        if (width != shown.width || height != shown.height) {
            shown.width = width;
            shown.height = height;
            gtk_widget_set_size_request(shown.area, width, height);
        }
        char title[256] = {};
        GetWindowTextA(shown.hwnd, title, sizeof title);
        if (shown.title != title || !gtk_window_get_title(GTK_WINDOW(shown.window))) {
            shown.title = title;
            gtk_window_set_title(GTK_WINDOW(shown.window), title[0] ? title : "Pelagor");
        }
        // The layers as the windows stand now, each keeping the frame it had.
        std::vector<Layer> layers = LayersOf(shown.hwnd, width, height);
        bool changed = layers.size() != shown.layers.size();
        for (size_t i = 0; i < layers.size(); ++i) {
            Layer& layer = layers[i];
            for (Layer& old : shown.layers)
                if (old.hwnd == layer.hwnd && old.picture) {
                    std::swap(layer.picture, old.picture);
                    layer.number = old.number;
                }
            if (i >= shown.layers.size() || shown.layers[i].hwnd != layer.hwnd || shown.layers[i].x != layer.x ||
                shown.layers[i].y != layer.y || shown.layers[i].width != layer.width ||
                shown.layers[i].height != layer.height)
                changed = true;
            changed |= Refresh(layer);
        }
        Free(shown.layers);
        shown.layers = std::move(layers);
        const bool visible = IsWindowVisible(shown.hwnd);
        if (visible != shown.visible) {
            shown.visible = visible;
            if (visible)
                gtk_widget_show_all(shown.window);
            else
                gtk_widget_hide(shown.window);
        }
        if (changed && visible) gtk_widget_queue_draw(shown.area);
    }

    static gboolean Draw(GtkWidget*, cairo_t* cr, gpointer data) {
        const Shown& shown = *static_cast<Shown*>(data);
        cairo_set_source_rgb(cr, 0, 0, 0);  // until the window paints
        cairo_paint(cr);
        for (const Layer& layer : shown.layers) {
            if (!layer.picture) continue;
            // A frame shows unscaled, cut to its window's rectangle, as a window's pixels do.
            cairo_save(cr);
            cairo_rectangle(cr, layer.x, layer.y, layer.width, layer.height);
            cairo_clip(cr);
            cairo_set_source_surface(cr, layer.picture, layer.x, layer.y);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        return TRUE;
    }

    // The desktop's close button asks the window, as its system menu would; the window decides.
    static gboolean Close(GtkWidget*, GdkEvent*, gpointer data) {
        PostMessageA(static_cast<Shown*>(data)->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    }

    DWORD m_thread;
    std::map<HWND, std::unique_ptr<Shown>> m_shown;
    UINT_PTR m_tick = 0;
};

SurfaceWindows* g_view = nullptr;
std::atomic<bool> g_frameArrived{false};
gint64 g_nextLook = 0;

// A GLib source in GTK's thread: it looks at the windows whenever GTK is pumped and either word
// of a new frame came or the time for a look has come.
gboolean Due(GSource* source, gint* timeout) {
    const gint64 now = g_source_get_time(source);
    if (g_frameArrived.load() || now >= g_nextLook) {
        *timeout = 0;
        return TRUE;
    }
    *timeout = gint((g_nextLook - now + 999) / 1000);
    return FALSE;
}

gboolean Prepare(GSource* source, gint* timeout) { return Due(source, timeout); }

gboolean Check(GSource* source) {
    gint timeout = 0;
    return Due(source, &timeout);
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    g_frameArrived.store(false);
    g_nextLook = g_source_get_time(source) + kLookEveryUs;
    g_view->Look();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_lookFuncs = {&Prepare, &Check, &Dispatch, nullptr, nullptr, nullptr};

// On the mailbox's thread: the window's loop wakes (the posted WM_NULL does nothing) and pumps GTK.
void FrameArrived(HWND, HWND parent) {
    g_frameArrived.store(true);
    PostMessageA(parent, WM_NULL, 0, 0);
}

}  // namespace

bool InstallSurfaceWindows() {
    if (!ShowsWindowsOnDesktop()) return false;
    if (!Start()) return false;
    if (g_view) return true;
    g_view = new SurfaceWindows(GetCurrentThreadId());
    GSource* source = g_source_new(&g_lookFuncs, sizeof(GSource));
    g_source_attach(source, nullptr);
    g_source_unref(source);
    SetWindowFrameListener(&FrameArrived);
    SetDesktopPump(&Pump);
    return true;
}

}  // namespace platform::gtk
