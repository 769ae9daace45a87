// Windows the program shows that no device presents to: they appear filled with their class's
// background (X11 paints it; on Wayland a buffer of ours in shared memory).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/win32/Desktop.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Windows.h"
#include "windows/DesktopMonitors.h"
#include "windows/SdlDesktop.h"

namespace platform::windows::desktop {

// A brush's colour as 0xRRGGBB: the stock brushes' own, black for any other.
uint32_t BrushColour(HBRUSH brush) {
    const std::pair<int, uint32_t> stock[] = {
        {WHITE_BRUSH, 0xFFFFFF}, {1, 0xC0C0C0}, {2, 0x808080}, {3, 0x404040}, {BLACK_BRUSH, 0}};
    for (const auto& [object, colour] : stock)
        if (brush && HGDIOBJ(brush) == GetStockObject(object)) return colour;
    return 0;
}

void OnShmGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto** shm = static_cast<wl_shm**>(data);
    if (!*shm && std::strcmp(interface, wl_shm_interface.name) == 0)
        *shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
void OnShmGlobalGone(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kShmRegistryListener = {OnShmGlobal, OnShmGlobalGone};

// A buffer of one colour from shared memory, its events on `queue` (SDL's dispatch never sees them).
wl_buffer* OneColourBuffer(wl_display* display, wl_event_queue* queue, int width, int height, uint32_t xrgb) {
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!wrapper) return nullptr;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_shm* shm = nullptr;
    wl_registry_add_listener(registry, &kShmRegistryListener, &shm);
    wl_display_roundtrip_queue(display, queue);
    wl_buffer* buffer = nullptr;
    const size_t stride = size_t(width) * 4, size = stride * size_t(height);
    const int fd = shm ? memfd_create("pelagor-window", MFD_CLOEXEC) : -1;
    if (fd >= 0 && ftruncate(fd, off_t(size)) == 0) {
        void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels != MAP_FAILED) {
            std::fill_n(static_cast<uint32_t*>(pixels), size / 4, xrgb);
            munmap(pixels, size);
            wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(size));
            buffer = wl_shm_pool_create_buffer(pool, 0, width, height, int32_t(stride), WL_SHM_FORMAT_XRGB8888);
            wl_shm_pool_destroy(pool);
        }
    }
    if (fd >= 0) close(fd);
    if (shm) wl_shm_destroy(shm);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    return buffer;
}

// SDL draws nothing into a window of its own: X11 paints the window's background itself, Wayland
// shows a window only once it has a buffer.
void DesktopWindows::Fill(Shown& s) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!s.window || !SDL_GetWindowWMInfo(s.window, &info)) return;
    if (info.subsystem == SDL_SYSWM_X11) {
        ::Display* x = info.info.x11.display;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x, s.x11Window, &attributes) && attributes.visual) {
            // Each channel's 8 bits placed in its mask, as a true-colour visual has them.
            auto channel = [](uint32_t value, unsigned long mask) {
                unsigned shift = 0, bits = 0;
                while (mask && !(mask & 1)) {
                    mask >>= 1;
                    ++shift;
                }
                while (mask & (1ul << bits)) ++bits;
                const unsigned long v = bits >= 8 ? (unsigned long)value << (bits - 8) : value >> (8 - bits);
                return v << shift;
            };
            const Visual* v = attributes.visual;
            XSetWindowBackground(x, s.x11Window, channel((s.background >> 16) & 0xff, v->red_mask) |
                                                     channel((s.background >> 8) & 0xff, v->green_mask) |
                                                     channel(s.background & 0xff, v->blue_mask));
        }
        XClearWindow(x, s.x11Window);
        XFlush(x);
    } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
        int wide = 0, high = 0;  // the surface's own size (the buffer's scale is 1)
        SDL_GetWindowSize(s.window, &wide, &high);
        if (wide <= 0 || high <= 0) return;
        DropFill(s);
        s.fillQueue = wl_display_create_queue(info.info.wl.display);
        s.fill = s.fillQueue ? OneColourBuffer(info.info.wl.display, s.fillQueue, wide, high, s.background) : nullptr;
        if (!s.fill) {
            std::fprintf(stderr, "pelagor: no buffer to fill the desktop window with\n");
            DropFill(s);
            return;
        }
        wl_surface_attach(info.info.wl.surface, s.fill, 0, 0);
        wl_surface_damage(info.info.wl.surface, 0, 0, wide, high);
        wl_surface_commit(info.info.wl.surface);
        wl_display_flush(info.info.wl.display);
    }
}

// The windows the program showed appear where no device presents to them (and go when hidden).
bool DesktopWindows::TakeWindowsToShow() {
    // Windows of other threads wait for their own thread's pump; the rest that would not appear
    // (children, dialogs, hidden, already open, inside another program's window) go.
    std::vector<HWND> waiting;
    bool mine = false;
    for (HWND hwnd : m_toShow) {
        const WindowOfItsOwn own = ShowsOnItsOwn(hwnd);
        if (own == WindowOfItsOwn::kOtherThread) waiting.push_back(hwnd);
        if (own != WindowOfItsOwn::kYes || m_shown.count(hwnd) || ShownInForeignWindow(hwnd)) continue;
        waiting.push_back(hwnd);
        mine = true;
    }
    m_toShow.swap(waiting);
    return mine;
}

void DesktopWindows::ShowShownWindows() {
    std::vector<HWND> waiting;
    for (HWND hwnd : m_toShow) {
        const WindowOfItsOwn own = ShowsOnItsOwn(hwnd);
        if (own == WindowOfItsOwn::kOtherThread) waiting.push_back(hwnd);
        if (own != WindowOfItsOwn::kYes || m_shown.count(hwnd) || ShownInForeignWindow(hwnd)) continue;
        RECT at = {};
        if (!GetWindowRect(hwnd, &at) || at.right <= at.left || at.bottom <= at.top) continue;
        Shown* s = Open(hwnd, UINT(at.right - at.left), UINT(at.bottom - at.top));
        if (!s || s->layer) continue;
        s->blank = true;
        s->background = BrushColour(reinterpret_cast<HBRUSH>(GetClassLongPtrA(hwnd, GCLP_HBRBACKGROUND)));
        Fill(*s);
    }
    m_toShow.swap(waiting);
}
void DesktopWindows::NoteShown(HWND hwnd) {
    if (!DesktopWanted()) return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (std::find(m_toShow.begin(), m_toShow.end(), hwnd) == m_toShow.end()) m_toShow.push_back(hwnd);
}

}  // namespace platform::windows::desktop
