// Windows bitmap files: 1, 4 and 8-bit palettes, 16, 24 and 32-bit pixels with or without masks,
// bottom-up and top-down. Written as 24-bit, or 32-bit with an alpha mask.
#include <cstring>

#include "d3dx/image/Image.h"

namespace platform::d3dx {
namespace {

// Converts between BMP bytes and 8-bit ARGB bitmaps. Decoding checks the header, then prepares
// either bit masks or a palette, and only then walks the rows, so each pixel is a lookup or a
// masked read; the result goes to ImageFromBitmap. Encoding appends header fields and rows to a
// byte vector in file order. Numbers are read and written byte by byte, so neither alignment nor
// host byte order matters.
constexpr DWORD kRgb = 0, kBitfields = 3, kAlphaBitfields = 6;

// Low byte first. There is no bounds check here or in Read32, so callers compare against the file
// size beforehand.
DWORD Read16(const uint8_t* p) { return DWORD(p[0]) | DWORD(p[1]) << 8; }
DWORD Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

// One channel of a masked pixel scaled to 8 bits; 255 for an empty mask when `full`.
struct Channel {
    DWORD mask = 0;
    int shift = 0, bits = 0;
    // Finds the lowest set bit and the length of the run above it: 0x7E0 gives shift 5, bits 6. A
    // zero mask must return early because the shift loop would never meet a set bit.
    explicit Channel(DWORD m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    }
    uint32_t Get(DWORD value, uint32_t empty) const {
        if (!mask) return empty;
        // 64 bits are needed because a 32-bit mask makes both v * 255 and 1 << bits overflow a
        // DWORD. Adding max / 2 rounds to nearest: a 5-bit 16 becomes (4080 + 15) / 31 = 132, and
        // 31 becomes 255.
        const uint64_t v = (value & mask) >> shift, max = (uint64_t(1) << bits) - 1;
        return uint32_t((v * 255 + max / 2) / max);
    }
};

void Put16(std::vector<uint8_t>& out, DWORD v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(std::vector<uint8_t>& out, DWORD v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, Image& out) {
    // 26 bytes cover the 14-byte file header and the smallest, 12-byte, info header, which also
    // keeps size - 14 below from wrapping.
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
    const DWORD pixelOffset = Read32(data + 10), headerSize = Read32(data + 14);
    if (headerSize < 12 || headerSize > size - 14) return false;
    const uint8_t* h = data + 14;
    int64_t width, height;
    DWORD bpp, compression = kRgb, colorsUsed = 0;
    if (headerSize == 12) {
        // The 12-byte header has 16-bit dimensions; the cast restores the sign of the height.
        width = Read16(h + 4), height = int16_t(Read16(h + 6)), bpp = Read16(h + 10);
    } else {
        if (headerSize < 40) return false;
        width = int32_t(Read32(h + 4)), height = int32_t(Read32(h + 8)), bpp = Read16(h + 14);
        compression = Read32(h + 16), colorsUsed = Read32(h + 32);
    }
    const bool topDown = height < 0;
    // The height is held in 64 bits, so even -2147483648 can be negated.
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width > kMaxImageEdge || height > kMaxImageEdge ||
        uint64_t(width) * uint64_t(height) > kMaxImagePixels)
        return false;

    Channel r, g, b, a;
    if (compression == kBitfields || compression == kAlphaBitfields) {
        if (bpp != 16 && bpp != 32) return false;
        // Masks follow a 40-byte header, or sit inside a larger one.
        const size_t count = compression == kAlphaBitfields || headerSize >= 56 ? 4 : 3;
        if (14 + 40 + count * 4 > size) return false;
        r = Channel(Read32(h + 40)), g = Channel(Read32(h + 44)), b = Channel(Read32(h + 48));
        if (count == 4) a = Channel(Read32(h + 52));
    } else if (compression == kRgb) {
        // Fixed layouts for files without masks. Alpha stays empty, so Get returns 255 and the top
        // byte of a 32-bit pixel is ignored.
        if (bpp == 16) r = Channel(0x7C00), g = Channel(0x3E0), b = Channel(0x1F);
        if (bpp == 24 || bpp == 32) r = Channel(0xFF0000), g = Channel(0xFF00), b = Channel(0xFF);
    } else {
        return false;  // run-length and embedded JPEG/PNG bitmaps are not read
    }
    if (!r.mask && bpp > 8) return false;

    std::vector<uint32_t> palette;
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        // Zero colours used means a full table, such as 16 entries at 4 bits.
        const size_t entries = colorsUsed ? colorsUsed : size_t(1) << bpp;
        const size_t entryBytes = headerSize == 12 ? 3 : 4;
        const size_t start = 14 + size_t(headerSize);
        // The 256 limit is tested first, which keeps the size product small.
        if (entries > 256 || start + entries * entryBytes > size) return false;
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = data + start + i * entryBytes;
            // Entries are stored blue, green, red; a fourth byte, if present, is skipped and the
            // colour made opaque.
            palette.push_back(0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
        }
    } else if (bpp != 16 && bpp != 24 && bpp != 32) {
        return false;
    }

    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, so (120 + 31) / 32 * 4 = 16
    // bytes.
    const size_t stride = (size_t(width) * bpp + 31) / 32 * 4;
    // Dividing the remaining bytes by the stride avoids an overflowing product; the stride is at
    // least 4 because width is positive.
    if (pixelOffset > size || (size - pixelOffset) / stride < size_t(height)) return false;
    Bitmap bitmap{UINT(width), UINT(height)};
    for (UINT y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = data + pixelOffset + stride * (topDown ? y : bitmap.height - 1 - y);
        for (UINT x = 0; x < bitmap.width; ++x) {
            uint32_t& p = bitmap.At(x, y);
            if (bpp <= 8) {
                const DWORD bit = x * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0; at 1 bit, x = 10 reads byte 1 shifted by 5.
                const DWORD index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A short palette can leave indices without an entry; they become opaque black.
                p = index < palette.size() ? palette[index] : 0xFF000000u;
                continue;
            }
            DWORD v = 0;
            for (DWORD i = 0; i < bpp / 8; ++i) v |= DWORD(row[x * (bpp / 8) + i]) << (8 * i);
            p = a.Get(v, 255) << 24 | r.Get(v, 0) << 16 | g.Get(v, 0) << 8 | b.Get(v, 0);
        }
    }
    // This only describes the file, as the pixels are ARGB by now. All palette depths are reported
    // as P8.
    D3DFORMAT format = D3DFMT_P8;
    if (bpp == 16) format = g.bits == 6 ? D3DFMT_R5G6B5 : a.mask ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    if (bpp == 24) format = D3DFMT_R8G8B8;
    if (bpp == 32) format = a.mask ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    ImageFromBitmap(std::move(bitmap), format, D3DXIFF_BMP, out);
    return true;
}

bool EncodeBmp(const Bitmap& bitmap, bool alpha, std::vector<uint8_t>& out) {
    const DWORD bpp = alpha ? 32 : 24, headerSize = alpha ? 108 : 40;
    const size_t stride = (size_t(bitmap.width) * bpp + 31) / 32 * 4;
    const uint64_t total = 14 + uint64_t(headerSize) + uint64_t(stride) * bitmap.height;
    // The total is computed in 64 bits so that this test sees the true size. On failure `out` is
    // left as it was.
    if (!bitmap.width || !bitmap.height || total > 0x7FFFFFFF) return false;
    out.clear();
    out.reserve(size_t(total));
    out.insert(out.end(), {'B', 'M'});
    Put32(out, DWORD(total));
    Put32(out, 0);
    Put32(out, 14 + headerSize);
    Put32(out, headerSize);
    Put32(out, bitmap.width);
    Put32(out, bitmap.height);  // bottom-up
    Put16(out, 1);
    Put16(out, bpp);
    Put32(out, alpha ? kBitfields : kRgb);
    Put32(out, DWORD(stride * bitmap.height));
    Put32(out, 2835), Put32(out, 2835);  // 72 dpi
    Put32(out, 0), Put32(out, 0);
    // These fields extend the 40 bytes above to the declared 108: 16 for masks, 4 for the colour
    // space and 48 of zeros.
    if (alpha) {
        for (DWORD mask : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) Put32(out, mask);
        Put32(out, 0x73524742);  // 'sRGB'
        out.resize(out.size() + 48, 0);  // end points and gamma, unused for sRGB
    }
    // The decrement inside the test lets an unsigned y run from height - 1 down to 0, which gives
    // the bottom-up order.
    for (UINT y = bitmap.height; y-- > 0;) {
        const size_t start = out.size();
        for (UINT x = 0; x < bitmap.width; ++x) {
            const uint32_t p = bitmap.At(x, y);
            out.insert(out.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
            if (alpha) out.push_back(uint8_t(p >> 24));
        }
        // Pads with zeros up to the stride: 5 pixels at 24 bits take 15 bytes and one of padding.
        out.resize(start + stride, 0);
    }
    return true;
}

}  // namespace platform::d3dx
