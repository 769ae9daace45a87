// Truevision TGA files: true-colour (15/16, 24, 32-bit) and grey (8-bit), raw or run-length
// encoded, with either origin.
#include "d3dx/image/Image.h"

namespace platform::d3dx {
namespace {

// Decodes a TGA picture held in memory into a 32-bit bitmap and passes it on with the format its
// pixels had in the file. DecodeTga checks the 18-byte header before it allocates, then walks the
// packets in file order, widens each pixel to ARGB through Pixel and stores it where the origin
// bits want it. A raw picture takes the same path as one long packet. The result is written only
// at the end, so a false return leaves out untouched.
enum : uint8_t { kTrueColor = 2, kGrey = 3, kRleTrueColor = 10, kRleGrey = 11 };

uint32_t Pixel(const uint8_t* p, UINT bytes, bool alpha16) {
    switch (bytes) {
        case 1: return 0xFF000000u | uint32_t(p[0]) * 0x010101u;
        case 2: {
            const uint32_t v = p[0] | uint32_t(p[1]) << 8;
            // Widens 5 bits to 8 with rounding: 0 stays 0, 16 gives 4095 / 31 = 132 and 31 gives
            // 7920 / 31 = 255.
            auto five = [](uint32_t c) { return (c * 255 + 15) / 31; };
            const uint32_t a = !alpha16 || (v & 0x8000) ? 255 : 0;
            return a << 24 | five((v >> 10) & 31) << 16 | five((v >> 5) & 31) << 8 | five(v & 31);
        }
        case 3: return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        default: return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
}

}  // namespace

bool DecodeTga(const uint8_t* data, size_t size, Image& out) {
    if (size < 18) return false;
    const uint8_t idLength = data[0], mapType = data[1], type = data[2], bpp = data[16], descriptor = data[17];
    const UINT mapLength = data[5] | data[6] << 8, mapBits = data[7];
    const UINT width = data[12] | data[13] << 8, height = data[14] | data[15] << 8;
    const bool grey = type == kGrey || type == kRleGrey, rle = type == kRleTrueColor || type == kRleGrey;
    if (!grey && type != kTrueColor && type != kRleTrueColor) return false;
    if (mapType > 1 || width == 0 || height == 0 || (descriptor & 0xC0)) return false;
    if (width > kMaxImageEdge || height > kMaxImageEdge || uint64_t(width) * height > kMaxImagePixels) return false;
    if (grey ? bpp != 8 : (bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32)) return false;
    const UINT bytes = (bpp + 7) / 8;
    const UINT alphaBits = descriptor & 15;
    // A true-colour file may carry a colour map too; it is stepped over. Entry sizes round up to
    // whole bytes, so 256 entries of 15 bits add 512.
    size_t offset = 18 + size_t(idLength) + (mapType ? size_t(mapLength) * ((mapBits + 7) / 8) : 0);
    if (offset > size) return false;

    // Pixels in file order, each placed at once by the origin bits (big pictures are common, so
    // no second copy of the whole picture).
    const size_t count = size_t(width) * height;
    Bitmap bitmap(width, height);
    const bool rightToLeft = descriptor & 0x10, topDown = descriptor & 0x20;
    const bool alpha16 = bytes == 2 && alphaBits == 1;
    UINT x = 0, y = 0;
    uint32_t* row = &bitmap.At(0, topDown ? 0 : height - 1);
    auto place = [&](uint32_t value) {
        row[rightToLeft ? width - 1 - x : x] = value;
        // x and y carry over between packets, so a run may cross the end of a row. After the last
        // pixel y equals height and row is left alone.
        if (++x == width && ++y < height) {
            x = 0;
            row = &bitmap.At(0, topDown ? y : height - 1 - y);
        }
    };
    size_t done = 0;
    while (done < count) {
        size_t run = 1;
        bool repeat = false;
        if (rle) {
            if (offset >= size) return false;
            const uint8_t header = data[offset++];
            // The low seven bits hold the run length less one: 0x83 is one pixel repeated 4 times,
            // 0x03 is 4 separate pixels.
            run = (header & 0x7F) + 1u;
            repeat = header & 0x80;
            if (run > count - done) return false;
        } else {
            run = count;  // a raw picture is one run
        }
        const size_t need = repeat ? bytes : run * bytes;
        // offset never exceeds size here, so the subtraction cannot wrap.
        if (size - offset < need) return false;
        if (repeat) {
            const uint32_t value = Pixel(data + offset, bytes, alpha16);
            for (size_t i = 0; i < run; ++i) place(value);
        } else {
            for (size_t i = 0; i < run; ++i) place(Pixel(data + offset + i * bytes, bytes, alpha16));
        }
        offset += need;
        done += run;
    }

    D3DFORMAT format = D3DFMT_L8;
    if (bytes == 2) format = alpha16 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    if (bytes == 3) format = D3DFMT_R8G8B8;
    if (bytes == 4) format = D3DFMT_A8R8G8B8;  // the alpha bytes are kept whatever the descriptor says
    ImageFromBitmap(std::move(bitmap), format, D3DXIFF_TGA, out);
    return true;
}

}  // namespace platform::d3dx
