// The X11 desktop: whether a window manager runs and keeps desktop-type windows below, whether a
// full-screen window places itself, window states named before mapping, and the wallpaper that
// lowers itself where no manager does.
#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "windows/DisplayLoss.h"
#include "windows/SdlDesktop.h"

namespace platform::windows::desktop {

// Whether a window manager runs on the X11 screen: one owns the screen's "WM_Sn" selection, or
// names its check window (a child of the root) on the root, as the desktop conventions ask.
bool X11ManagerRuns(::Display* x) {
    const int screen = DefaultScreen(x);
    const std::string selection = "WM_S" + std::to_string(screen);
    if (XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None) return true;
    const ::Window root = RootWindow(x, screen);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window check = None;
    if (XGetWindowProperty(x, root, XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        check = ::Window(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    if (check == None) return false;
    // A manager that ended leaves the property behind, but not its window.
    ::Window rootOut = None, parent = None, *children = nullptr;
    unsigned childCount = 0;
    bool alive = false;
    if (XQueryTree(x, root, &rootOut, &parent, &children, &childCount))
        alive = std::find(children, children + childCount, check) != children + childCount;
    if (children) XFree(children);
    return alive;
}

namespace {

// Whether the running window manager lists `atom` in the root's _NET_SUPPORTED.
bool ManagerSupports(::Display* x, Atom atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool listed = false;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_SUPPORTED", False), 0, 1 << 16, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        listed = std::find(atoms, atoms + count, atom) != atoms + count;
    }
    if (data) XFree(data);
    return listed;
}

}  // namespace

// Whether the X11 display's window manager keeps desktop-type windows below the others: one runs
// and lists the type in the root's _NET_SUPPORTED (a manager without the type, or without
// _NET_WM_WINDOW_TYPE at all, stacks the window as any other).
bool X11KeepsDesktopWindowsBelow() {
    if (!std::getenv("DISPLAY")) return false;
    ::Display* x = XOpenDisplay(nullptr);
    if (!x) return false;
    SurviveX11Loss(x);
    const Atom desktop = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", True);
    const bool listed = desktop != None && X11ManagerRuns(x) && ManagerSupports(x, desktop);
    XCloseDisplay(x);
    return listed;
}

// Whether a full-screen window places itself over its monitor and stays out of any manager's hands
// (override-redirect), as X11 screen savers do: where no window manager runs (nothing would honour
// the full-screen state), and on several monitors where XWayland's manager cannot be told a
// window's monitor (no _NET_WM_FULLSCREEN_MONITORS in _NET_SUPPORTED): sway's puts every window
// full screen on the focused output, wherever the window stands. There the primary monitor's
// window stays the manager's, so that the program has the keyboard (the manager takes back any
// focus an override-redirect window takes): it goes to the focused output, the primary one unless
// the user worked on another last (then the window of that output covers the primary one instead).
bool X11FullScreenPlacesItself(::Display* x, bool managerPicksMonitor, bool primary) {
    return !X11ManagerRuns(x) || (!primary && managerPicksMonitor);
}

// Whether XWayland's manager, not the window, picks the monitor a managed full-screen window covers.
bool X11ManagerPicksMonitor(::Display* x, bool throughXWayland, int monitors) {
    return throughXWayland && monitors > 1 && !ManagerSupports(x, XInternAtom(x, "_NET_WM_FULLSCREEN_MONITORS", False));
}

// Whether the window has the keyboard focus within `limitMs`: sway's manager gives it to a window
// it placed (one with a picture), so by then it stands on the output it goes full screen on.
bool X11WaitForFocus(::Display* x, ::Window window, int limitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (DisplayGone()) return false;  // no request goes to a server that went
        ::Window focus = None;
        int revert = 0;
        XGetInputFocus(x, &focus, &revert);
        if (focus == window) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The window's rectangle on the root; empty if the server does not say.
RECT X11WindowRect(::Display* x, ::Window window) {
    RECT at = {0, 0, 0, 0};
    ::Window root = None, child = None;
    int left = 0, top = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(x, window, &root, &left, &top, &width, &height, &border, &depth) &&
        XTranslateCoordinates(x, window, root, 0, 0, &left, &top, &child))
        at = {left, top, LONG(left + int(width)), LONG(top + int(height))};
    return at;
}

// Adds a state to the X11 window's _NET_WM_STATE, as a client names its states before it maps.
void AddX11WindowState(::Display* x, ::Window window, const char* state) {
    const Atom property = XInternAtom(x, "_NET_WM_STATE", False), wanted = XInternAtom(x, state, False);
    std::vector<Atom> states;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32)
        states.assign(reinterpret_cast<const Atom*>(data), reinterpret_cast<const Atom*>(data) + count);
    if (data) XFree(data);
    if (std::find(states.begin(), states.end(), wanted) != states.end()) return;
    states.push_back(wanted);
    XChangeProperty(x, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
}

void IgnoreX11RootProperties(::Display* x) {
    const ::Window root = DefaultRootWindow(x);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, root, &attributes) || !(attributes.your_event_mask & PropertyChangeMask)) return;
    XSelectInput(x, root, attributes.your_event_mask & ~PropertyChangeMask);
    XFlush(x);
}

void DropX11Events(::Display* x, ::Window window) {
    XSync(x, False);
    XEvent e;
    auto of = [](::Display*, XEvent* event, XPointer w) -> int {
        return event->xany.window == *reinterpret_cast<::Window*>(w);
    };
    while (XCheckIfEvent(x, &e, of, reinterpret_cast<XPointer>(&window))) {
    }
}

// Nothing but a window manager keeps a desktop-type window below the others: without one the
// wallpaper lowers itself when it maps and whenever a restacking leaves another window below it.
void DesktopWindows::KeepBelow(Shown& s) {
    auto* x = static_cast<::Display*>(m_native);
    s.keepBelow = true;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    const ::Window root = DefaultRootWindow(x);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, root, &attributes))
        XSelectInput(x, root, attributes.your_event_mask | SubstructureNotifyMask);
    XLowerWindow(x, s.x11Window);
    XFlush(x);
}

// The window at the bottom of a restacking has nothing below it (`above` None in its configure
// event); a lowered wallpaper hears of itself so, which ends the exchange.
void DesktopWindows::KeepWallpapersBelow(const XEvent& e) {
    for (auto& [hwnd, s] : m_shown) {
        if (!s.keepBelow) continue;
        const ::Window w = s.x11Window;
        bool lower = false;
        if (e.type == MapNotify)
            lower = e.xmap.window == w;
        else if (e.type == ConfigureNotify)
            lower = e.xconfigure.window == w ? e.xconfigure.above != None : e.xconfigure.above == None;
        else if (e.type == CirculateNotify)
            lower = e.xcirculate.window == w ? e.xcirculate.place == PlaceOnTop : e.xcirculate.place == PlaceOnBottom;
        if (lower) XLowerWindow(static_cast<::Display*>(m_native), w);
    }
}

}  // namespace platform::windows::desktop
