// Our windows inside another program's X11 window, each through a connection and a thread of its
// own: the child window shows the window's newest frame, and its destruction (the host's window
// went, and its children with it) closes our window. Alone in its unity batch: Xlib's macros
// clash with our names.
#include "platform/ForeignWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/DesktopLayers.h"
#include "platform/Win32.h"
#include "platform/WindowFrames.h"
#include "windows/DesktopWindows.h"
#include "windows/DisplayLoss.h"

namespace platform {
namespace {

// A frame is looked for this often (a preview's picture is still; new frames are rare).
constexpr int kLookEveryMs = 100;

// Xlib's error handler is one per process: errors on our connections are noted, not fatal (an id
// that names no window, a host window gone between two requests); others go to the handler before.
std::mutex g_errorLock;
std::vector<::Display*> g_ours;
XErrorHandler g_previous = nullptr;
std::atomic<int> g_errors{0};

int NoteError(::Display* x, XErrorEvent* e) {
    {
        std::lock_guard<std::mutex> lock(g_errorLock);
        if (std::find(g_ours.begin(), g_ours.end(), x) != g_ours.end()) {
            ++g_errors;
            return 0;
        }
    }
    return g_previous ? g_previous(x, e) : 0;
}

::Display* Open() {
    if (!ShowsWindowsOnDesktop() || !std::getenv("DISPLAY")) return nullptr;
    ::Display* x = XOpenDisplay(nullptr);
    if (!x) return nullptr;
    windows::SurviveX11Loss(x);
    std::lock_guard<std::mutex> lock(g_errorLock);
    g_ours.push_back(x);
    const XErrorHandler before = XSetErrorHandler(&NoteError);
    if (before != &NoteError) g_previous = before;
    return x;
}

void Close(::Display* x) {
    {
        std::lock_guard<std::mutex> lock(g_errorLock);
        g_ours.erase(std::find(g_ours.begin(), g_ours.end(), x));
    }
    XCloseDisplay(x);
}

// The window's attributes; false when the id names no window (the error is noted, not fatal).
bool Attributes(::Display* x, ::Window window, XWindowAttributes* out) {
    const int before = g_errors.load();
    XSync(x, False);
    const bool got = XGetWindowAttributes(x, window, out) != 0;
    XSync(x, False);
    return got && g_errors.load() == before;
}

// One 32-bit 0xXXRRGGBB frame as the child window's pixels: straight where the visual is the
// usual true-colour one, else pixel by pixel through its masks.
void PutFrame(::Display* x, ::Window child, GC gc, const XWindowAttributes& at, const WindowFrame& frame) {
    XImage* image = XCreateImage(x, at.visual, unsigned(at.depth), ZPixmap, 0, nullptr, unsigned(frame.width),
                                 unsigned(frame.height), 32, 0);
    if (!image) return;
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(frame.height)));
    if (!image->data) {
        XDestroyImage(image);
        return;
    }
    const bool native = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        at.visual->red_mask == 0xff0000 && at.visual->green_mask == 0xff00 &&
                        at.visual->blue_mask == 0xff;
    auto channel = [](uint32_t value, unsigned long mask) {
        unsigned shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        unsigned long bits = 0;
        while (mask & (1ul << bits)) ++bits;
        return (bits >= 8 ? (unsigned long)(value) << (bits - 8) : (unsigned long)(value) >> (8 - bits)) << shift;
    };
    for (int y = 0; y < frame.height; ++y) {
        const uint32_t* row = frame.pixels.data() + size_t(y) * size_t(frame.width);
        if (native) {
            std::memcpy(image->data + size_t(y) * size_t(image->bytes_per_line), row, size_t(frame.width) * 4u);
            continue;
        }
        for (int i = 0; i < frame.width; ++i) {
            const uint32_t p = row[i];
            XPutPixel(image, i, y,
                      channel((p >> 16) & 0xff, at.visual->red_mask) | channel((p >> 8) & 0xff, at.visual->green_mask) |
                          channel(p & 0xff, at.visual->blue_mask));
        }
    }
    XPutImage(x, child, gc, image, 0, 0, 0, 0, unsigned(frame.width), unsigned(frame.height));
    XDestroyImage(image);
    XFlush(x);
}

class Embedding {
public:
    Embedding(::Display* x, ::Window child, HWND window) : m_x(x), m_child(child), m_window(window) {
        m_thread = std::thread([this] { Run(); });
    }
    ~Embedding() {
        m_stop = true;
        m_thread.join();
    }
    HWND Shown() const { return m_window; }

private:
    void Run() {
        XWindowAttributes at = {};
        Attributes(m_x, m_child, &at);
        GC gc = XCreateGC(m_x, m_child, 0, nullptr);
        uint64_t shown = 0;
        bool exposed = false, gone = false;
        while (!m_stop && !gone && IsWindow(m_window)) {
            while (XPending(m_x)) {
                XEvent e;
                XNextEvent(m_x, &e);
                if (e.type == Expose && e.xexpose.count == 0) exposed = true;
                if (e.type == DestroyNotify && e.xdestroywindow.window == m_child) gone = true;
                if (e.type == ConfigureNotify && e.xconfigure.window == m_child) Attributes(m_x, m_child, &at);
            }
            if (gone) break;
            WindowFrame frame;
            if (ReadWindowFrame(m_window, &frame) && frame.width > 0 && frame.height > 0 &&
                (frame.number != shown || exposed)) {
                PutFrame(m_x, m_child, gc, at, frame);
                shown = frame.number;
                exposed = false;
            }
            pollfd p{ConnectionNumber(m_x), POLLIN, 0};
            poll(&p, 1, kLookEveryMs);
        }
        if (gone) PostMessageA(m_window, WM_CLOSE, 0, 0);
        XFreeGC(m_x, gc);
        if (!gone) XDestroyWindow(m_x, m_child);
        Close(m_x);
    }

    ::Display* m_x;
    ::Window m_child;
    HWND m_window;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Ended and joined when the process ends.
std::mutex g_embeddingsLock;
std::list<Embedding>& Embeddings() {
    static std::list<Embedding> embeddings;
    return embeddings;
}

}  // namespace

namespace windows {

bool ShownInForeignWindow(HWND window) {
    std::lock_guard<std::mutex> lock(g_embeddingsLock);
    for (const Embedding& e : Embeddings())
        if (e.Shown() == window) return true;
    return false;
}

}  // namespace windows

bool ForeignWindowSize(uint64_t id, SIZE* size) {
    ::Display* x = id && size ? Open() : nullptr;
    if (!x) return false;
    XWindowAttributes at = {};
    const bool got = Attributes(x, ::Window(id), &at);
    if (got) *size = SIZE{at.width, at.height};
    Close(x);
    return got;
}

bool ShowInForeignWindow(HWND window, uint64_t id) {
    RECT rect = {};
    if (!IsWindow(window) || !GetClientRect(window, &rect) || rect.right <= 0 || rect.bottom <= 0) return false;
    ::Display* x = Open();
    if (!x) return false;
    XWindowAttributes host = {};
    if (!Attributes(x, ::Window(id), &host)) {
        Close(x);
        return false;
    }
    const int before = g_errors.load();
    const ::Window child = XCreateSimpleWindow(x, ::Window(id), 0, 0, unsigned(rect.right), unsigned(rect.bottom), 0,
                                               BlackPixel(x, DefaultScreen(x)), BlackPixel(x, DefaultScreen(x)));
    XSelectInput(x, child, ExposureMask | StructureNotifyMask);
    XMapWindow(x, child);
    XSync(x, False);
    if (g_errors.load() != before) {
        Close(x);
        return false;
    }
    std::lock_guard<std::mutex> lock(g_embeddingsLock);
    Embeddings().emplace_back(x, child, window);
    return true;
}

}  // namespace platform
