// A stand-in window manager on the X display given: it owns the screen's manager selection, maps
// what asks to be mapped and grants every configure request. On stdout, one line each: "ready",
// then "map <window> <full screen>" with whether the window named its full-screen state before
// mapping. Usage: pelagor_test_stand_in_wm <display>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* x = XOpenDisplay(argv[1]);
    if (!x) return 10;
    const Window root = DefaultRootWindow(x);
    const Window check = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x, XInternAtom(x, "WM_S0", False), check, CurrentTime);
    XSelectInput(x, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(x, False);
    const Atom state = XInternAtom(x, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
    auto say = [](const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    };
    say("ready");
    for (;;) {
        XEvent e;
        XNextEvent(x, &e);
        if (e.type == MapRequest) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool named = false;
            if (XGetWindowProperty(x, e.xmaprequest.window, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                                   &after, &data) == Success &&
                data && format == 32) {
                const auto* atoms = reinterpret_cast<const Atom*>(data);
                named = std::find(atoms, atoms + count, fullScreen) != atoms + count;
            }
            if (data) XFree(data);
            say("map " + std::to_string(e.xmaprequest.window) + " " + (named ? "1" : "0"));
            XMapWindow(x, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
            XWindowChanges changes = {};
            changes.x = e.xconfigurerequest.x;
            changes.y = e.xconfigurerequest.y;
            changes.width = e.xconfigurerequest.width;
            changes.height = e.xconfigurerequest.height;
            changes.border_width = e.xconfigurerequest.border_width;
            changes.sibling = e.xconfigurerequest.above;
            changes.stack_mode = e.xconfigurerequest.detail;
            XConfigureWindow(x, e.xconfigurerequest.window, unsigned(e.xconfigurerequest.value_mask), &changes);
        }
        XFlush(x);
    }
}
