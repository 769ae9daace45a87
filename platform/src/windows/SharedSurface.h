#pragma once
// A window's frames shared with another process: one file per window in the runtime folder
// ("surfaces/<handle in hex>"), mapped by both sides. Three slots and one atomic word make a
// lock-free triple buffer: the writer fills its back slot and swaps it in as the newest; the
// reader swaps the newest for its front slot only when a fresh one is there. So neither side
// waits, and the reader always sees a whole frame. Each slot carries its frame number.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace platform::windows {

std::string SharedSurfacePath(HWND hwnd);

class SharedSurfaceWriter {
public:
    explicit SharedSurfaceWriter(HWND hwnd) : m_hwnd(hwnd) {}
    ~SharedSurfaceWriter();
    SharedSurfaceWriter(const SharedSurfaceWriter&) = delete;
    SharedSurfaceWriter& operator=(const SharedSurfaceWriter&) = delete;

    // Publishes one frame of width x height pixels (rows top to bottom, `pitch` pixels apart).
    // A new size makes a new file, which replaces the old one whole.
    bool Write(const uint32_t* pixels, int width, int height, int pitch);
    // Removes the file (the window is gone).
    void Remove();
    uint64_t Frames() const { return m_frames; }

private:
    bool Open(int width, int height);
    void Unmap();

    HWND m_hwnd;
    void* m_map = nullptr;
    size_t m_size = 0;
    int m_width = 0, m_height = 0;
    uint32_t m_back = 0;
    uint64_t m_frames = 0;
};

struct SurfaceFrame {
    int width = 0, height = 0;
    uint64_t frame = 0;  // 0: nothing published yet
    std::vector<uint32_t> pixels;
};

class SharedSurfaceReader {
public:
    explicit SharedSurfaceReader(HWND hwnd) : m_hwnd(hwnd) {}
    ~SharedSurfaceReader();
    SharedSurfaceReader(const SharedSurfaceReader&) = delete;
    SharedSurfaceReader& operator=(const SharedSurfaceReader&) = delete;

    // The newest whole frame; false when the window has no file or nothing was published.
    bool Read(SurfaceFrame* out);
    // The newest frame's pixels without copying; valid until the next call. Null when none.
    const uint32_t* Peek(int* width, int* height, uint64_t* frame);

private:
    bool Open();
    void Unmap();

    HWND m_hwnd;
    void* m_map = nullptr;
    size_t m_size = 0;
    uint32_t m_front = 2;
};

}  // namespace platform::windows
