#pragma once
// A window manager on a private Xvfb and what the tests read of the X server. Include it last:
// Xlib's macros would rename pieces of the headers above.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/ChildProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pelagor::test {

// The window manager of the private display, started and ended by the test (and with the test
// process, however that ends). Without openbox installed there is none: X11ManagerRuns says so.
class X11WindowManager {
public:
    X11WindowManager() {
        if (FindProgram("openbox").empty()) return;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            EndWithParent(parent);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~X11WindowManager() { EndChild(m_pid); }
    X11WindowManager(const X11WindowManager&) = delete;
    X11WindowManager& operator=(const X11WindowManager&) = delete;

private:
    pid_t m_pid = -1;
};

// A property of 32-bit items (windows, atoms, cardinals).
inline std::vector<unsigned long> X11WindowList(Display* x, Window window, const char* property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(x, window, XInternAtom(x, property, False), 0, 1024, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

// Waits up to `seconds` for the condition, syncing with the server between looks.
template <class Condition>
bool X11WaitFor(Display* x, Condition condition, int seconds = 10) {
    for (int i = 0; i < seconds * 20; ++i) {
        XSync(x, False);
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Whether the window manager runs on the display (it names its check window on the root). False
// at once where openbox is not installed (the test skips); one that is installed and does not come
// up fails the test.
inline bool X11ManagerRuns(Display* x) {
    if (FindProgram("openbox").empty()) return false;
    const bool runs = X11WaitFor(x, [&] {
        return !X11WindowList(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
    }, int(kHelperStartLimit.count()));
    if (!runs) HelperFailed("openbox did not take the display within " + std::to_string(kHelperStartLimit.count()) + " s");
    return runs;
}

// While it lives, an X error is passed over instead of ending the process (Xlib's default): a
// window listed a moment ago may be gone when the test looks at it (BadWindow), and the call that
// looked then just fails. Install it before the test's first look at the display.
class X11ErrorTrap {
public:
    X11ErrorTrap() : m_previous(XSetErrorHandler(&X11ErrorTrap::PassOver)) {}
    ~X11ErrorTrap() { XSetErrorHandler(m_previous); }
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

private:
    static int PassOver(Display*, XErrorEvent*) { return 0; }
    XErrorHandler m_previous;
};

}  // namespace pelagor::test
