// A plain X11 client standing in for a screen-saver host of the desktop: it makes a window of
// 200 x 150 pixels on $DISPLAY (grey, so that it differs from any picture shown in it), writes its
// id in decimal and a newline on stdout, destroys the window when a line comes on stdin and ends
// at the end of stdin. Usage: pelagor_test_x11_host
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main() {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 10;
    const int screen = DefaultScreen(x);
    const Window window =
        XCreateSimpleWindow(x, RootWindow(x, screen), 30, 40, 200, 150, 0, 0, 0x808080);
    XStoreName(x, window, "Host");
    XMapWindow(x, window);
    XSync(x, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);
    char c = 0;
    bool destroyed = false;
    while (true) {
        // The server's events are read so that the connection never backs up.
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
        }
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t got = read(0, &c, 1);
        if (got <= 0) break;
        if (c == '\n' && !destroyed) {
            XDestroyWindow(x, window);
            XSync(x, False);
            destroyed = true;
        }
    }
    XCloseDisplay(x);
    return 0;
}
