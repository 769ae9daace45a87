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

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

}  // namespace

// Screenshots are written while frames go on: the fastest compression, one cheap row filter.
bool EncodePng(const Bitmap& bitmap, bool alpha, std::vector<uint8_t>& out) {
    if (bitmap.width == 0 || bitmap.height == 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(bitmap.height);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    out.clear();
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, bitmap.width, bitmap.height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // ARGB words are B, G, R, A bytes in memory.
    png_set_bgr(png);
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (UINT y = 0; y < bitmap.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(bitmap.pixels.data() + size_t(y) * bitmap.width));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace platform::d3dx
