// JPEG files through libjpeg. Corrupt or truncated data is an error, not a warning: a damaged
// file must not load as a partly grey picture.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "d3dx/image/Image.h"

namespace platform::d3dx {
namespace {

// Decodes and encodes JPEG through libjpeg, whose errors arrive by longjmp instead of return
// codes. ReadScanlines and WriteScanlines each set the jump target, and on an error destroy the
// libjpeg object and return false. The vectors they fill belong to their callers, outside the
// frames that are jumped out of. DecodeJpeg and EncodeJpeg convert between those packed samples
// and ARGB pixels.
struct ErrorManager {
    // Must stay first: libjpeg keeps a pointer to this member, and OnError casts it back to the
    // whole struct.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The 1 makes setjmp return non-zero, which
// selects the cleanup branch.
[[noreturn]] void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

void OnMessage(j_common_ptr info, int level) {
    // Negative levels are warnings and end the decode; zero and above are trace messages and are
    // dropped.
    if (level < 0) OnError(info);  // corrupt-data warnings
}

// Replaces the default handler, which prints to stderr.
void Quiet(j_common_ptr) {}

void InstallErrors(ErrorManager& errors) {
    // Fills in every handler, so the overrides have to come after it.
    jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    errors.base.output_message = Quiet;
}

// The libjpeg calls of one decode; no C++ object lives in this frame, so the jump is safe.
bool ReadScanlines(const uint8_t* data, size_t size, std::vector<uint8_t>& rgb, UINT& width, UINT& height,
                   bool& grey) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = &errors.base;
    InstallErrors(errors);
    // Set before the first libjpeg call, since creating the object can already raise an error.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // libjpeg does not convert CMYK or YCCK to RGB, so both are refused. The size limits are
    // applied before any pixel memory is allocated.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK || info.image_width == 0 ||
        info.image_height == 0 || info.image_width > kMaxImageEdge || info.image_height > kMaxImageEdge ||
        uint64_t(info.image_width) * info.image_height > kMaxImagePixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // Has to sit between reading the header, which sets a default, and starting decompression,
    // which fixes the output layout.
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    width = info.output_width;
    height = info.output_height;
    const size_t stride = size_t(width) * info.output_components;
    rgb.resize(stride * height);
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline itself, so the row address follows it. Rows are packed
        // without padding.
        JSAMPROW row = rgb.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Compressed bytes go straight into a vector, so an error part-way leaves nothing to free twice.
struct VectorDestination {
    // First for the same reason as in ErrorManager: the callbacks cast info->dest back to this
    // struct.
    jpeg_destination_mgr base;
    std::vector<uint8_t>* out;
};

// Run by jpeg_start_compress. Until TermVector the vector's size is the buffer's capacity, not the
// number of bytes written.
void InitVector(j_compress_ptr info) {
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    d->out->resize(65536);
    d->base.next_output_byte = d->out->data();
    d->base.free_in_buffer = d->out->size();
}

// Called when the buffer is full, so the whole old size counts as used: 65536 grows to 131072 and
// writing resumes at 65536. The pointer is rebuilt because resize may move the data; TRUE tells
// libjpeg to carry on.
boolean GrowVector(j_compress_ptr info) {
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    const size_t used = d->out->size();
    d->out->resize(used * 2);
    d->base.next_output_byte = d->out->data() + used;
    d->base.free_in_buffer = d->out->size() - used;
    return TRUE;
}

void TermVector(j_compress_ptr info) {
    auto* d = reinterpret_cast<VectorDestination*>(info->dest);
    // Trims the unused tail: 131072 bytes with 31072 free leaves 100000.
    d->out->resize(d->out->size() - d->base.free_in_buffer);
}

bool WriteScanlines(const std::vector<uint8_t>& rgb, UINT width, UINT height, int quality, std::vector<uint8_t>& out) {
    jpeg_compress_struct info;
    ErrorManager errors;
    VectorDestination dest;
    dest.base.init_destination = InitVector;
    dest.base.empty_output_buffer = GrowVector;
    dest.base.term_destination = TermVector;
    dest.out = &out;
    info.err = &errors.base;
    InstallErrors(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        out.clear();
        return false;
    }
    jpeg_create_compress(&info);
    // Set after creation, which clears the struct apart from a few members such as `err`.
    info.dest = &dest.base;
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, and they include a quality, so the caller's quality
    // must be set afterwards.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // JSAMPROW is not const, but the compressor only reads the row.
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(width) * 3 * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Image& out) {
    std::vector<uint8_t> samples;
    UINT width = 0, height = 0;
    bool grey = false;
    if (!ReadScanlines(data, size, samples, width, height, grey)) return false;
    Bitmap bitmap(width, height);
    for (size_t i = 0; i < bitmap.pixels.size(); ++i) {
        const uint8_t* s = samples.data() + i * (grey ? 1 : 3);
        // Multiplying by 0x010101 copies the grey level into all three channels: 0x80 becomes
        // 0x808080.
        bitmap.pixels[i] = grey ? 0xFF000000u | uint32_t(s[0]) * 0x010101u
                                : 0xFF000000u | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
    }
    ImageFromBitmap(std::move(bitmap), grey ? D3DFMT_L8 : D3DFMT_X8R8G8B8, D3DXIFF_JPG, out);
    return true;
}

bool EncodeJpeg(const Bitmap& bitmap, int quality, std::vector<uint8_t>& out) {
    // 65500 is libjpeg's own limit on either dimension.
    if (!bitmap.width || !bitmap.height || bitmap.width > 65500 || bitmap.height > 65500) return false;
    std::vector<uint8_t> rgb(bitmap.pixels.size() * 3);
    for (size_t i = 0; i < bitmap.pixels.size(); ++i) {
        const uint32_t p = bitmap.pixels[i];
        // Alpha is dropped, as the JPEG is written with three channels.
        rgb[3 * i] = uint8_t(p >> 16), rgb[3 * i + 1] = uint8_t(p >> 8), rgb[3 * i + 2] = uint8_t(p);
    }
    return WriteScanlines(rgb, bitmap.width, bitmap.height, quality, out);
}

}  // namespace platform::d3dx
