// GDI bitmaps and icons in memory.
#include "platform/win32/Gdi.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/Errors.h"

namespace {

// Keeps bitmaps and icons as heap objects in one process-wide table, keyed by the object's own
// address, which doubles as the handle. Readers go through Copy, which snapshots a bitmap under
// the table's lock, so its pixels can be read after the lock is released even if another thread
// deletes the handle. Icons hold private copies of their bitmaps: CreateIconIndirect copies them
// in, GetIconInfo copies them out and DestroyIcon deletes them. An icon handle the table lacks
// reads as the system arrow.
struct GdiBitmap {
    int width = 0, height = 0;
    UINT bits = 32;
    std::vector<BYTE> rows;  // top row first, rows padded to 16 bits
    // Rounds the row up to whole 16-bit words: 33 pixels of 1 bit give (33 + 15) / 16 = 3 words,
    // so 6 bytes.
    LONG Stride() const { return LONG(((width * LONG(bits) + 15) / 16) * 2); }
};

struct Icon {
    ICONINFO info;  // its own bitmaps
};

struct GdiTable {
    std::mutex lock;
    std::map<void*, std::unique_ptr<GdiBitmap>> bitmaps;
    std::map<void*, std::unique_ptr<Icon>> icons;
};

// Allocated once and not freed, so a call made while statics are being destroyed still finds the
// table.
GdiTable& GetTable() {
    static GdiTable* t = new GdiTable;
    return *t;
}

// Gives null for a handle the table lacks. It takes the lock, which is not recursive, so a caller
// must not hold it already.
std::shared_ptr<GdiBitmap> Copy(HBITMAP handle) {
    std::lock_guard<std::mutex> g(GetTable().lock);
    auto it = GetTable().bitmaps.find(handle);
    return it == GetTable().bitmaps.end() ? nullptr : std::make_shared<GdiBitmap>(*it->second);
}

HBITMAP Add(std::unique_ptr<GdiBitmap> b) {
    // Read before the move, which empties b; the object itself stays at this address while the map
    // owns it.
    HBITMAP handle = reinterpret_cast<HBITMAP>(b.get());
    std::lock_guard<std::mutex> g(GetTable().lock);
    GetTable().bitmaps[handle] = std::move(b);
    return handle;
}

HBITMAP CopyBitmap(HBITMAP handle) {
    auto b = Copy(handle);
    return b ? Add(std::make_unique<GdiBitmap>(*b)) : nullptr;
}

// The arrow of the system's icons and cursors: AND mask (transparent outside) above XOR mask.
HBITMAP SystemArrow() {
    auto b = std::make_unique<GdiBitmap>();
    b->width = 32;
    // Two 32-row masks in one bitmap, the form an icon without a colour bitmap uses.
    b->height = 64;
    b->bits = 1;
    b->rows.assign(size_t(b->Stride()) * 64, 0xFF);
    std::memset(b->rows.data() + b->Stride() * 32, 0, size_t(b->Stride()) * 32);
    // Row y covers columns 0 to y / 2, so row 19 is 10 pixels wide. Clearing the AND bit and
    // setting the XOR bit makes a pixel opaque white; elsewhere AND 1 with XOR 0 keeps the
    // background.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x <= y / 2; ++x) {
            b->rows[size_t(y * b->Stride() + x / 8)] &= BYTE(~(0x80 >> (x % 8)));
            b->rows[size_t((32 + y) * b->Stride() + x / 8)] |= BYTE(0x80 >> (x % 8));
        }
    return Add(std::move(b));
}

// x and y must lie inside the bitmap, y counted from the top. What is not 1-bit is read as 32-bit,
// the one other depth CreateBitmap accepts.
DWORD Pixel(const GdiBitmap& b, int x, int y) {
    const BYTE* row = b.rows.data() + size_t(y) * b.Stride();
    if (b.bits == 1) return (row[x / 8] & (0x80 >> (x % 8))) ? 0x00FFFFFF : 0;
    DWORD v;
    std::memcpy(&v, row + 4 * x, 4);
    return v;
}

}  // namespace

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || planes != 1 ||
        (bitCount != 1 && bitCount != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_unique<GdiBitmap>();
    b->width = width;
    b->height = height;
    b->bits = bitCount;
    b->rows.assign(size_t(b->Stride()) * size_t(height), 0);
    // The caller's buffer must hold Stride() * height bytes, its rows padded to 16 bits as here;
    // without one the bitmap starts zeroed.
    if (bits) std::memcpy(b->rows.data(), bits, b->rows.size());
    return Add(std::move(b));
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    std::lock_guard<std::mutex> g(GetTable().lock);
    GetTable().bitmaps.erase(static_cast<void*>(object));
    return object ? TRUE : FALSE;
}

int WINAPI GetObjectA(HANDLE object, int size, LPVOID out) {
    auto b = Copy(static_cast<HBITMAP>(object));
    if (!b) return 0;
    if (!out) return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP))) return 0;
    BITMAP info = {0, b->width, b->height, b->Stride(), 1, WORD(b->bits), nullptr};
    std::memcpy(out, &info, sizeof info);
    return int(sizeof info);
}

// Device contexts carry no state here: any non-null token will do.
HDC WINAPI GetDC(HWND) { return reinterpret_cast<HDC>(uintptr_t(0xDC0001)); }
int WINAPI ReleaseDC(HWND, HDC dc) { return dc ? 1 : 0; }
HDC WINAPI CreateCompatibleDC(HDC) { return reinterpret_cast<HDC>(uintptr_t(0xDC0002)); }
BOOL WINAPI DeleteDC(HDC dc) { return dc ? TRUE : FALSE; }

int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT) {
    auto b = Copy(bitmap);
    if (!dc || !b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // Without a buffer the call is a query that describes the bitmap. A bit count already in the
    // header is kept, so biSizeImage is worked out for that depth.
    if (!bits) {
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        if (h.biBitCount == 0) h.biBitCount = WORD(b->bits == 1 ? 1 : 32);
        h.biCompression = BI_RGB;
        h.biSizeImage = DWORD(((b->width * h.biBitCount + 31) / 32) * 4 * b->height);
        return b->height;
    }
    if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB || h.biWidth != b->width) return 0;
    const bool bottomUp = h.biHeight > 0;
    const UINT bytes = h.biBitCount / 8u;
    // Output rows are padded to 32 bits, unlike the stored ones: 5 pixels of 3 bytes take 15
    // bytes, rounded up to 16.
    const size_t stride = ((size_t(b->width) * bytes + 3) / 4) * 4;
    UINT done = 0;
    for (UINT i = 0; i < lines && start + i < UINT(b->height); ++i, ++done) {
        const UINT scan = start + i;  // scan lines count from the bottom for bottom-up output
        const int y = bottomUp ? b->height - 1 - int(scan) : int(scan);
        BYTE* out = static_cast<BYTE*>(bits) + stride * i;
        for (int x = 0; x < b->width; ++x) {
            const DWORD p = Pixel(*b, x, y);
            // At 24 bits this copies the low three bytes (blue, green, red) and drops the fourth.
            std::memcpy(out + size_t(x) * bytes, &p, bytes);
        }
    }
    return int(done);
}

BOOL WINAPI GetIconInfo(HICON icon, PICONINFO info) {
    if (!icon || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ICONINFO stored;
    {
        std::lock_guard<std::mutex> g(GetTable().lock);
        auto it = GetTable().icons.find(icon);
        if (it == GetTable().icons.end()) {
            stored = {FALSE, 0, 0, nullptr, nullptr};
        } else {
            stored = it->second->info;
        }
    }
    if (!stored.hbmMask) {  // one of the system's own
        *info = {FALSE, 0, 0, SystemArrow(), nullptr};
        return TRUE;
    }
    *info = stored;
    // The caller gets copies of its own to delete, so deleting them leaves the icon intact. They
    // are made after the lock is released because CopyBitmap takes it again.
    info->hbmMask = CopyBitmap(stored.hbmMask);
    info->hbmColor = stored.hbmColor ? CopyBitmap(stored.hbmColor) : nullptr;
    return TRUE;
}

// The mask is required and the colour bitmap optional. The caller keeps its own bitmaps and may
// delete them straight after, as IconFromPng does.
HICON WINAPI CreateIconIndirect(PICONINFO info) {
    if (!info || !Copy(info->hbmMask) || (info->hbmColor && !Copy(info->hbmColor))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto icon = std::make_unique<Icon>();
    icon->info = *info;
    icon->info.hbmMask = CopyBitmap(info->hbmMask);
    icon->info.hbmColor = info->hbmColor ? CopyBitmap(info->hbmColor) : nullptr;
    HICON handle = reinterpret_cast<HICON>(icon.get());
    std::lock_guard<std::mutex> g(GetTable().lock);
    GetTable().icons[handle] = std::move(icon);
    return handle;
}

BOOL WINAPI DestroyIcon(HICON icon) {
    // Taken out of the table under the lock and finished after it, since DeleteObject takes the
    // same lock and would deadlock inside.
    std::unique_ptr<Icon> gone;
    {
        std::lock_guard<std::mutex> g(GetTable().lock);
        auto it = GetTable().icons.find(icon);
        if (it == GetTable().icons.end()) return FALSE;
        gone = std::move(it->second);
        GetTable().icons.erase(it);
    }
    DeleteObject(gone->info.hbmMask);
    if (gone->info.hbmColor) DeleteObject(gone->info.hbmColor);
    return TRUE;
}
