/*
 * Carries a window's frames from the process that paints it to another through a file both map.
 * The writer makes the file on its first frame and again on each size change. The header's
 * `latest` word then passes slots between the sides by atomic exchange: each exchange hands over
 * one slot and takes another. The reader opens the same path on first use and again once `retired`
 * is set. Writer and reader objects keep their slot index without a lock, so calls on one object
 * must not overlap.
 */
#include "windows/SharedSurface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "kernel/KernelObject.h"
#include "platform/Paths.h"
#include "windows/RuntimeFiles.h"

namespace platform::windows {
namespace {

constexpr uint32_t kMagic = 0x46525350;  // "PSRF"
// Slot numbers take the low two bits and the flag sits above them: slot 2, fresh, is stored as 6,
// and 6 & 3 gives 2 back.
constexpr uint32_t kFresh = 4;            // in `latest`: the newest slot has not been taken yet
constexpr int kMaxEdge = 16384;

struct Header {
    uint32_t magic;
    uint32_t width, height;
    std::atomic<uint32_t> latest;   // slot of the newest frame, | kFresh while not taken
    std::atomic<uint32_t> retired;  // 1: a newer file (another size) replaced this one
    uint32_t reserved;
    std::atomic<uint64_t> frames[3];  // frame number of each slot
};
// An atomic that needs a lock may keep it in the process's own memory, where the other process
// would not see it.
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the shared header needs lock-free atomics");
constexpr size_t kHeaderSize = 64;
static_assert(sizeof(Header) <= kHeaderSize);

size_t SlotBytes(const Header* h) { return size_t(h->width) * h->height * 4; }
Header* HeaderOf(void* map) { return static_cast<Header*>(map); }
// At 800 x 600 a slot takes 1,920,000 bytes, so slot 1 starts at byte 64 + 1,920,000 = 1,920,064.
uint32_t* Slot(void* map, uint32_t index) {
    const Header* h = HeaderOf(map);
    return reinterpret_cast<uint32_t*>(static_cast<char*>(map) + kHeaderSize + SlotBytes(h) * index);
}

}  // namespace

std::string SharedSurfacePath(HWND hwnd) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x", unsigned(uintptr_t(hwnd)));
    return RuntimeFolder() + "/surfaces/" + name;
}

SharedSurfaceWriter::~SharedSurfaceWriter() { Unmap(); }

void SharedSurfaceWriter::Unmap() {
    if (m_map) munmap(m_map, m_size);
    m_map = nullptr;
}

// Members change only once the new file is in place, so after a failure the old mapping is still
// in use.
bool SharedSurfaceWriter::Open(int width, int height) {
    const std::string path = SharedSurfacePath(m_hwnd);
    if (!MakeFolders(RuntimeFolder() + "/surfaces", 0700)) return false;
    // A new file under a temporary name, renamed over the old one: a reader never maps a file
    // whose header is half written.
    const std::string temp = path + ".new";
    const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const size_t size = kHeaderSize + size_t(width) * size_t(height) * 4 * 3;
    void* map = MAP_FAILED;
    DWORD error = 0;
    if (kernel::ReserveFileSpace(fd, off_t(size), &error))
        map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        unlink(temp.c_str());
        return false;
    }
    Header* h = HeaderOf(map);
    h->width = uint32_t(width);
    h->height = uint32_t(height);
    h->latest.store(1);  // slot 0 is the writer's, 2 the reader's
    h->magic = kMagic;
    if (rename(temp.c_str(), path.c_str()) != 0) {
        munmap(map, size);
        unlink(temp.c_str());
        return false;
    }
    NoteRuntimeFile(path);
    // After the rename, because a reader that sees `retired` reopens the path and must find the
    // new file there; before Unmap, because the flag lives in the old mapping.
    if (m_map) HeaderOf(m_map)->retired.store(1);
    Unmap();
    m_map = map;
    m_size = size;
    m_width = width;
    m_height = height;
    m_back = 0;
    return true;
}

bool SharedSurfaceWriter::Write(const uint32_t* pixels, int width, int height, int pitch) {
    if (width <= 0 || height <= 0 || width > kMaxEdge || height > kMaxEdge) return false;
    if ((!m_map || width != m_width || height != m_height) && !Open(width, height)) return false;
    uint32_t* slot = Slot(m_map, m_back);
    if (pitch == width)
        std::memcpy(slot, pixels, size_t(width) * size_t(height) * 4);
    else
        for (int y = 0; y < height; ++y) std::memcpy(slot + size_t(y) * width, pixels + size_t(y) * pitch, size_t(width) * 4);
    Header* h = HeaderOf(m_map);
    // The count goes on across size changes and starts at 1, so 0 marks a slot not yet written.
    h->frames[m_back].store(++m_frames, std::memory_order_relaxed);
    // Release makes pixels and number visible before the slot is offered; acquire orders the
    // reader's use of the returned slot before its reuse. On the first write slot 0 goes out as 4,
    // the 1 stored by Open comes back, and the next frame fills slot 1.
    m_back = h->latest.exchange(m_back | kFresh, std::memory_order_acq_rel) & 3;
    return true;
}

// A reader that still maps the file sees `retired`, and its reopening fails once the name is gone.
// The destructor only unmaps and leaves the file.
void SharedSurfaceWriter::Remove() {
    if (m_map) HeaderOf(m_map)->retired.store(1);
    Unmap();
    unlink(SharedSurfacePath(m_hwnd).c_str());
    ForgetRuntimeFile(SharedSurfacePath(m_hwnd));
}

SharedSurfaceReader::~SharedSurfaceReader() { Unmap(); }

void SharedSurfaceReader::Unmap() {
    if (m_map) munmap(m_map, m_size);
    m_map = nullptr;
}

bool SharedSurfaceReader::Open() {
    Unmap();
    // Opened for writing too, as taking a frame exchanges `latest` in the mapping.
    const int fd = open(SharedSurfacePath(m_hwnd).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && size_t(st.st_size) >= kHeaderSize)
        map = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return false;
    const Header* h = HeaderOf(map);
    // The file is the writer's: check that its header describes it before trusting the slots.
    if (h->magic != kMagic || h->width == 0 || h->height == 0 || h->width > uint32_t(kMaxEdge) ||
        h->height > uint32_t(kMaxEdge) || kHeaderSize + SlotBytes(h) * 3 != size_t(st.st_size)) {
        munmap(map, size_t(st.st_size));
        return false;
    }
    m_map = map;
    m_size = size_t(st.st_size);
    m_front = 2;
    return true;
}

const uint32_t* SharedSurfaceReader::Peek(int* width, int* height, uint64_t* frame) {
    if ((!m_map || HeaderOf(m_map)->retired.load()) && !Open()) return nullptr;
    Header* h = HeaderOf(m_map);
    // With nothing fresh the reader keeps its slot, since an exchange would swap it for an older
    // one. After the first write `latest` is 4: the reader leaves its 2 there and gets slot 0.
    if (h->latest.load(std::memory_order_acquire) & kFresh)
        m_front = h->latest.exchange(m_front, std::memory_order_acq_rel) & 3;
    if (m_front > 2) return nullptr;  // a foreign writer broke the protocol
    const uint64_t number = h->frames[m_front].load(std::memory_order_relaxed);
    if (number == 0) return nullptr;
    *width = int(h->width);
    *height = int(h->height);
    *frame = number;
    return Slot(m_map, m_front);
}

bool SharedSurfaceReader::Read(SurfaceFrame* out) {
    int width = 0, height = 0;
    uint64_t frame = 0;
    const uint32_t* pixels = Peek(&width, &height, &frame);
    if (!pixels) return false;
    out->width = width;
    out->height = height;
    out->frame = frame;
    out->pixels.assign(pixels, pixels + size_t(width) * size_t(height));
    return true;
}

}  // namespace platform::windows
