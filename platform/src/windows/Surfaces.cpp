// Window surfaces, painting and the frames shared with parents in other processes.
#include "windows/Surfaces.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/testing/Surfaces.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Gdi.h"
#include "windows/WindowSystem.h"

namespace platform::windows {
namespace {

// Owned jointly by the window's table entry and its open paint contexts, so a paint in progress
// keeps its pixels when ForgetSurface drops the window.
struct WindowSurface {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint64_t frames = 0;                          // frames ended with EndPaint
    std::unique_ptr<SharedSurfaceWriter> shared;  // while the window shows in another process
};

// `lock` guards the maps and `nextDC`. The listener and the counter are atomic instead, so
// NoteSurfaceUpdate runs without the lock.
struct SurfaceTable {
    std::mutex lock;
    std::map<uint32_t, std::shared_ptr<WindowSurface>> surfaces;  // by window handle
    std::map<uintptr_t, std::shared_ptr<WindowSurface>> paintDCs;  // open BeginPaint contexts
    // Counts up and is not reused, so the handle of an ended paint finds no entry in `paintDCs`.
    uintptr_t nextDC = 0xDC1000;
    std::map<uint32_t, std::unique_ptr<SharedSurfaceReader>> readers;  // other processes' windows
    std::atomic<SurfaceListener> listener{nullptr};
    std::atomic<uint64_t> updates{0};
};

SurfaceTable& Surfaces() {
    static auto* t = new SurfaceTable;
    return *t;
}

// The nearest ancestor that lives in another process, or null.
HWND ForeignAncestor(HWND hwnd) {
    std::lock_guard<std::mutex> g(System().lock);
    // The limit ends the walk even if the parent links form a loop.
    for (int depth = 0; depth < 64; ++depth) {
        Window* w = FindLocal(hwnd);
        if (!w || !w->parent || IsDesktop(w->parent)) return nullptr;
        if (HwndPid(w->parent) != getpid()) return w->parent;
        hwnd = w->parent;
    }
    return nullptr;
}

void SetValid(HWND hwnd) {
    std::lock_guard<std::mutex> g(System().lock);
    if (Window* w = FindLocal(hwnd)) w->invalid = false;
}

// Readers of other processes' windows that are gone go, mapping and all: a long-lived host would
// otherwise keep every window it ever showed. Asked outside the table's lock (it reads files).
void DropGoneSurfaceReaders(SurfaceTable& t) {
    std::vector<uint32_t> held;
    {
        std::lock_guard<std::mutex> g(t.lock);
        for (const auto& entry : t.readers) held.push_back(entry.first);
    }
    for (uint32_t value : held) {
        if (ForeignWindowExists(reinterpret_cast<HWND>(uintptr_t(value)))) continue;
        // The lock was free during the check, so another thread may have erased the entry already;
        // erasing by key then does nothing.
        std::lock_guard<std::mutex> g(t.lock);
        t.readers.erase(value);
    }
}

}  // namespace

// The table's lock is released on return, so it does not guard the pixels while the caller draws.
// The pointer goes stale when a BeginPaint on the same window finds a new size and refills the
// vector.
bool LockPaintSurface(HDC dc, SurfaceLock* out) {
    SurfaceTable& t = Surfaces();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.paintDCs.find(uintptr_t(dc));
    if (it == t.paintDCs.end()) return false;
    WindowSurface& s = *it->second;
    *out = SurfaceLock{s.pixels.data(), s.width, s.height, s.width};
    return true;
}

void ForgetSurface(HWND hwnd) {
    std::shared_ptr<WindowSurface> gone;
    {
        SurfaceTable& t = Surfaces();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.surfaces.find(HwndValue(hwnd));
        if (it == t.surfaces.end()) return;
        // Keeps the surface alive past the erase, so the shared file is removed after the table's
        // lock is released.
        gone = it->second;
        t.surfaces.erase(it);
    }
    if (gone->shared) gone->shared->Remove();
}

bool ReadSurface(HWND hwnd, SurfaceFrame* out) {
    SurfaceTable& t = Surfaces();
    // Before the lock below, which this call takes itself and which is not recursive.
    DropGoneSurfaceReaders(t);
    std::lock_guard<std::mutex> g(t.lock);
    if (HwndPid(hwnd) == getpid()) {
        auto it = t.surfaces.find(HwndValue(hwnd));
        // A surface exists from the first BeginPaint, but counts as readable only after an
        // EndPaint.
        if (it == t.surfaces.end() || it->second->frames == 0) return false;
        const WindowSurface& s = *it->second;
        *out = SurfaceFrame{s.width, s.height, s.frames, s.pixels};
        return true;
    }
    auto& reader = t.readers[HwndValue(hwnd)];
    if (!reader) reader = std::make_unique<SharedSurfaceReader>(hwnd);
    if (reader->Read(out)) return true;
    // The lookup above added an entry; without this, a window with no file or frame would leave a
    // reader behind.
    t.readers.erase(HwndValue(hwnd));
    return false;
}

void SetSurfaceListener(SurfaceListener listener) { Surfaces().listener.store(listener); }

void NoteSurfaceUpdate(HWND child, HWND parent) {
    Surfaces().updates.fetch_add(1);
    // Loaded once, so a concurrent reset cannot make it null between test and call. No table lock
    // is held, so the listener may call ReadSurface.
    if (SurfaceListener listener = Surfaces().listener.load()) listener(child, parent);
}

uint64_t SurfaceUpdateCount() { return Surfaces().updates.load(); }

}  // namespace platform::windows

using namespace platform::windows;

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    RECT client;
    if (!paint || !GetClientRect(hwnd, &client)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Cleared before the painting starts: EndPaint leaves the mark alone, so an invalidation that
    // arrives meanwhile is kept.
    SetValid(hwnd);
    const int width = std::max<int>(0, client.right), height = std::max<int>(0, client.bottom);
    SurfaceTable& t = Surfaces();
    std::lock_guard<std::mutex> g(t.lock);
    auto& s = t.surfaces[HwndValue(hwnd)];
    if (!s) s = std::make_shared<WindowSurface>();
    // At an unchanged size the previous pixels stay and the program paints over them. A new size
    // discards them, and every pixel restarts as 0xFF000000.
    if (s->width != width || s->height != height) {
        s->width = width;
        s->height = height;
        s->pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
    }
    const uintptr_t dc = t.nextDC++;
    t.paintDCs[dc] = s;
    *paint = PAINTSTRUCT{};
    paint->hdc = reinterpret_cast<HDC>(dc);
    paint->rcPaint = client;
    return paint->hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    std::shared_ptr<WindowSurface> s;
    {
        SurfaceTable& t = Surfaces();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.paintDCs.find(uintptr_t(paint->hdc));
        if (it == t.paintDCs.end()) return FALSE;
        s = it->second;
        // A second EndPaint with the same context finds nothing and returns FALSE without counting
        // a frame.
        t.paintDCs.erase(it);
        ++s->frames;
    }
    // Walked between the two locked sections, so the window system's lock is not taken inside the
    // table's.
    const HWND parent = ForeignAncestor(hwnd);
    if (!parent || s->width == 0 || s->height == 0) return TRUE;
    {
        std::lock_guard<std::mutex> g(Surfaces().lock);
        // Made at the first frame that has a parent elsewhere, with its own frame count: a window
        // painted three times before that has local frame 4 and shared frame 1.
        if (!s->shared) s->shared = std::make_unique<SharedSurfaceWriter>(hwnd);
        // The painting itself succeeded, so a failed share still returns TRUE; only the packet to
        // the parent is left out.
        if (!s->shared->Write(s->pixels.data(), s->width, s->height, s->width)) return TRUE;
    }
    // The parent's process shows the frame when it reads it; tell it one is there.
    SendPacket(HwndPid(parent), PacketKind::kSurface, hwnd, 0, WPARAM(parent), 0, 0, 0);
    return TRUE;
}

namespace platform::testing {

bool ReadWindowSurface(HWND hwnd, WindowSurface* out) {
    platform::windows::SurfaceFrame frame;
    // On failure `out` keeps its old contents.
    if (!out || !platform::windows::ReadSurface(hwnd, &frame)) return false;
    *out = WindowSurface{frame.width, frame.height, frame.frame, std::move(frame.pixels)};
    return true;
}

uint64_t SurfaceUpdatesReceived() { return platform::windows::SurfaceUpdateCount(); }

}  // namespace platform::testing
