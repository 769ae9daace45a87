// The real monitors of the desktop: XRandR's monitors on X11, the outputs on Wayland. Alone in
// its unity batch: Xlib's global names and macros clash with ours.
#include "windows/DesktopMonitors.h"
#include "windows/DisplayLoss.h"

#include "platform/DesktopLayers.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <wayland-client.h>

#include "xdg-output-client.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::windows {
namespace {

// Asks the display server where its monitors stand and turns the answer into the platform's
// displays. ReadDesktopMonitors tries Wayland first and falls back to X11; both readers open a
// connection of their own, fill plain MonitorPlace values and close it again. On Wayland the facts
// arrive as events, so the listeners write them into WaylandOutput records that WaylandMonitors
// reads only after its round trips. The places are then sorted and shifted so that the first one's
// corner becomes (0, 0).
struct MonitorPlace {
    int x = 0, y = 0, width = 0, height = 0, refresh = 60;
    bool primary = false;
};

// Rounds to whole hertz, so 59.94 gives 60 and 143.86 gives 144. A rate outside 1 to 1000, such as
// the 0 of an unknown mode, becomes 60.
UINT RefreshOr60(double hz) { return hz >= 1 && hz <= 1000 ? UINT(std::lround(hz)) : 60; }

// The refresh rate of the mode an X11 output shows now.
UINT X11OutputRate(::Display* x, XRRScreenResources* resources, RROutput output) {
    double hz = 0;
    if (XRROutputInfo* info = XRRGetOutputInfo(x, resources, output)) {
        // An output that is switched off has no CRTC (0), which leaves hz at 0 and so yields 60.
        if (XRRCrtcInfo* crtc = info->crtc ? XRRGetCrtcInfo(x, resources, info->crtc) : nullptr) {
            for (int i = 0; i < resources->nmode; ++i) {
                const XRRModeInfo& mode = resources->modes[i];
                // Pixel clock over the pixels of a whole frame, blanking included: 148500000 /
                // (2200 * 1125) = 60. Modes with a zero total are passed over, as they would
                // divide by zero.
                if (mode.id == crtc->mode && mode.hTotal && mode.vTotal)
                    hz = double(mode.dotClock) / (double(mode.hTotal) * double(mode.vTotal));
            }
            XRRFreeCrtcInfo(crtc);
        }
        XRRFreeOutputInfo(info);
    }
    return RefreshOr60(hz);
}

std::vector<MonitorPlace> X11Monitors() {
    std::vector<MonitorPlace> places;
    ::Display* x = XOpenDisplay(nullptr);
    if (!x) return places;
    SurviveX11Loss(x);
    const ::Window root = DefaultRootWindow(x);
    int event = 0, error = 0, major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5 on the server; an older one is left to the single-screen
    // fallback below.
    if (XRRQueryExtension(x, &event, &error) && XRRQueryVersion(x, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        // The "Current" call returns what the server already knows, without the slow probing of
        // the hardware that XRRGetScreenResources may start.
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root);
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(x, root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& m = monitors[i];
                if (m.width <= 0 || m.height <= 0) continue;
                MonitorPlace p{m.x, m.y, m.width, m.height, 60, m.primary != 0};
                // A monitor can span several outputs; the first one's rate stands for all of them.
                // Without resources or outputs the 60 set above stays.
                if (resources && m.noutput > 0) p.refresh = int(X11OutputRate(x, resources, m.outputs[0]));
                places.push_back(p);
            }
            XRRFreeMonitors(monitors);
        }
        if (resources) XRRFreeScreenResources(resources);
    }
    // Without RandR's monitors: the screen is one monitor.
    if (places.empty()) {
        const int screen = DefaultScreen(x);
        places.push_back({0, 0, DisplayWidth(x, screen), DisplayHeight(x, screen), 60, true});
    }
    XCloseDisplay(x);
    return places;
}

// What one output has told so far. The listeners hold its address as their data, so it lives on
// the heap and must not move until its proxies are destroyed.
struct WaylandOutput {
    MonitorPlace place;
    int transform = 0, scale = 1;
    wl_output* output = nullptr;
    // The place and size in the desktop's layout, where the compositor tells them (wl_output's
    // own position is 0, 0 on many compositors).
    zxdg_output_v1* logical = nullptr;
    // Kept apart from the values because (0, 0) is a valid logical position: only the flag shows
    // that the event came.
    bool placed = false, sized = false;
    int logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;
};

// The registry listener's data; WaylandMonitors frees the outputs and the manager collected here.
struct WaylandGlobals {
    std::vector<WaylandOutput*> outputs;
    zxdg_output_manager_v1* manager = nullptr;
};

void OnOutputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                      int32_t transform) {
    auto* o = static_cast<WaylandOutput*>(data);
    o->place.x = x;
    o->place.y = y;
    o->transform = transform;
}
void OnOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t refresh) {
    // A compositor may list other modes too; only the one in use gives the size and rate.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto* o = static_cast<WaylandOutput*>(data);
    o->place.width = width;
    o->place.height = height;
    // Wayland counts in millihertz: 59940 becomes 59.94 and then 60, while 0 (unknown) becomes 60.
    o->place.refresh = int(RefreshOr60(refresh / 1000.0));
}
// Needs no work, as the round trip marks the end of the events, but libwayland aborts on an event
// whose handler is null.
void OnOutputDone(void*, wl_output*) {}
void OnOutputScale(void* data, wl_output*, int32_t factor) {
    // Keeps the scale at 1 or more, since the sizes are divided by it later.
    if (factor > 0) static_cast<WaylandOutput*>(data)->scale = factor;
}
// The last two handlers may be null because outputs are bound at version 2 at most, and the name
// and description events start with version 4.
const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone, OnOutputScale, nullptr,
                                            nullptr};

void OnLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<WaylandOutput*>(data);
    o->logicalX = x;
    o->logicalY = y;
    o->placed = true;
}
void OnLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* o = static_cast<WaylandOutput*>(data);
    o->logicalWidth = width;
    o->logicalHeight = height;
    o->sized = true;
}
void OnLogicalDone(void*, zxdg_output_v1*) {}
void OnLogicalName(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kLogicalListener = {OnLogicalPosition, OnLogicalSize, OnLogicalDone, OnLogicalName,
                                                  OnLogicalName};

void OnRegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* globals = static_cast<WaylandGlobals*>(data);
    if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !globals->manager) {
        // Binding above the announced version is a protocol error, and above 2 could bring events
        // that the listener does not expect.
        globals->manager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
        return;
    }
    if (std::strcmp(interface, wl_output_interface.name) != 0) return;
    auto* o = new WaylandOutput;
    o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
    // Attached before the next dispatch, or the output's first events would be lost.
    wl_output_add_listener(o->output, &kOutputListener, o);
    globals->outputs.push_back(o);
}
void OnRegistryRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnRegistryGlobal, OnRegistryRemove};

std::vector<MonitorPlace> WaylandMonitors() {
    std::vector<MonitorPlace> places;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return places;
    WaylandGlobals globals;
    std::vector<WaylandOutput*>& outputs = globals.outputs;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // The first round trip announces the outputs, the second their geometry, modes and places.
    bool told = wl_display_roundtrip(display) >= 0;
    // Asked for only now because the manager may be announced after some of the outputs.
    if (told && globals.manager)
        for (WaylandOutput* o : outputs) {
            o->logical = zxdg_output_manager_v1_get_xdg_output(globals.manager, o->output);
            zxdg_output_v1_add_listener(o->logical, &kLogicalListener, o);
        }
    if (told && wl_display_roundtrip(display) >= 0) {
        for (WaylandOutput* o : outputs) {
            MonitorPlace p = o->place;
            // The mode's size is that of the unturned panel; the odd transforms are the quarter
            // turns, flipped or not. A 3840x2160 mode with transform 1 and scale 2 becomes
            // 2160x3840, then 1080x1920.
            if (o->transform % 2 == 1) std::swap(p.width, p.height);  // turned a quarter
            p.width /= o->scale;
            p.height /= o->scale;
            if (o->placed) {
                p.x = o->logicalX;
                p.y = o->logicalY;
            }
            // The logical size already includes turn and scale, fractional scales too, so it
            // replaces the computed one instead of being adjusted.
            if (o->sized) {
                p.width = o->logicalWidth;
                p.height = o->logicalHeight;
            }
            // An output that told no current mode and no logical size still has 0 here and is left
            // out.
            if (p.width > 0 && p.height > 0) places.push_back(p);
        }
    }
    // Runs after a failed round trip too. The proxies must go before the connection they belong
    // to.
    for (WaylandOutput* o : outputs) {
        if (o->logical) zxdg_output_v1_destroy(o->logical);
        wl_output_destroy(o->output);
        delete o;
    }
    if (globals.manager) zxdg_output_manager_v1_destroy(globals.manager);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    // Wayland names no primary output: the one at the layout's corner, else the first.
    if (!places.empty()) {
        // Compares |x| + |y|; on a tie min_element keeps the output announced first.
        auto corner = std::min_element(places.begin(), places.end(), [](const MonitorPlace& a, const MonitorPlace& b) {
            return std::abs(a.x) + std::abs(a.y) < std::abs(b.x) + std::abs(b.y);
        });
        corner->primary = true;
    }
    return places;
}

}  // namespace

bool CompositorOffersSeat() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return true;  // SDL finds no compositor either, and says so
    bool seat = false;
    static const wl_registry_listener kSeatListener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kSeatListener, &seat);
    const bool told = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    // A failed round trip proves nothing about seats, so it counts as an offer.
    return seat || !told;
}

bool DesktopWanted() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
    const char* headless = std::getenv("PELAGOR_HEADLESS");
    // An empty value counts as unset.
    return !headless || !*headless || std::strcmp(headless, "dialogs") == 0;
}

std::vector<VirtualDisplay> ReadDesktopMonitors(POINT* origin) {
    std::vector<MonitorPlace> places;
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) places = WaylandMonitors();
    // Also the way out when a Wayland compositor is named but gave no usable output.
    if (places.empty() && std::getenv("DISPLAY")) places = X11Monitors();
    std::vector<VirtualDisplay> displays;
    // *origin stays untouched in this case.
    if (places.empty()) return displays;
    DesktopReached();
    // The primary monitor first, the others from left to right, then top to bottom.
    std::stable_sort(places.begin(), places.end(), [](const MonitorPlace& a, const MonitorPlace& b) {
        if (a.primary != b.primary) return a.primary;
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    // With no primary among X11's monitors this is the leftmost one, and it takes the place at (0,
    // 0).
    const POINT corner = {places[0].x, places[0].y};
    for (const MonitorPlace& p : places) {
        VirtualDisplay d;
        d.width = UINT(std::min(p.width, 16384));
        d.height = UINT(std::min(p.height, 16384));
        d.refreshRate = UINT(p.refresh);
        // Monitors left of or above the first get negative coordinates: with the first at (1920,
        // 0), a 1920x1080 one at (0, 0) gets the area (-1920, 0, 0, 1080). The far edges use the
        // capped size.
        d.area = {p.x - corner.x, p.y - corner.y, p.x - corner.x + LONG(d.width), p.y - corner.y + LONG(d.height)};
        displays.push_back(d);
    }
    if (origin) *origin = corner;
    return displays;
}

}  // namespace platform::windows

namespace platform {

bool ShowsWindowsOnDesktop() { return windows::DesktopWanted(); }

}  // namespace platform
