// PNG files through libpng's simplified reader: every colour type, converted to 8-bit ARGB.
#include <png.h>

#include <cstring>

#include "d3dx/image/Image.h"

namespace platform::d3dx {
namespace {

// The reader stops after the pixels; a file cut short before its end chunk is still refused.
bool HasEndChunk(const uint8_t* data, size_t size) {
    size_t offset = 8;
    while (size - offset >= 12) {
        const size_t length = size_t(data[offset]) << 24 | size_t(data[offset + 1]) << 16 |
                              size_t(data[offset + 2]) << 8 | data[offset + 3];
        if (std::memcmp(data + offset + 4, "IEND", 4) == 0) return true;
        if (length > size - offset - 12) return false;
        offset += 12 + length;
    }
    return false;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Image& out) {
    if (size < 8 || !HasEndChunk(data, size)) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    const png_uint_32 fileFormat = image.format;
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageEdge || image.height > kMaxImageEdge ||
        uint64_t(image.width) * image.height > kMaxImagePixels) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: a D3DCOLOR in memory
    Bitmap bitmap(image.width, image.height);
    if (!png_image_finish_read(&image, nullptr, bitmap.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    const bool alpha = fileFormat & PNG_FORMAT_FLAG_ALPHA, color = fileFormat & PNG_FORMAT_FLAG_COLOR;
    D3DFORMAT format = color ? (alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8) : (alpha ? D3DFMT_A8L8 : D3DFMT_L8);
    if (fileFormat & PNG_FORMAT_FLAG_COLORMAP) format = D3DFMT_P8;
    ImageFromBitmap(std::move(bitmap), format, D3DXIFF_PNG, out);
    return true;
}

}  // namespace platform::d3dx
