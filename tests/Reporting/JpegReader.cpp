/*
 * Decodes a JPEG file into packed RGB bytes with libjpeg and compares colours within a tolerance.
 * ReadJpeg opens the file and hands it to Decode, where a fatal libjpeg error jumps back to the
 * setjmp through the buffer kept beside the error manager. At then picks single pixels out of the
 * bytes.
 */
#include "JpegReader.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace pelagor::test {
namespace {

// base must stay the first member, because Bail casts libjpeg's pointer to it back to Errors.
struct Errors {
    jpeg_error_mgr base;
    jmp_buf jump;
};

[[noreturn]] void Bail(j_common_ptr info) { std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1); }

// No C++ object with a destructor lives in this frame, so the jump is safe.
bool Decode(FILE* file, int& width, int& height, std::vector<uint8_t>& rgb) {
    jpeg_decompress_struct info;
    Errors errors;
    info.err = jpeg_std_error(&errors.base);
    // The default error_exit ends the process, and with it the whole test run.
    errors.base.error_exit = Bail;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = int(info.output_width);
    height = int(info.output_height);
    rgb.resize(size_t(width) * size_t(height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + size_t(info.output_scanline) * size_t(width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

D3DCOLOR DecodedJpeg::At(int x, int y) const {
    // x and y must lie inside the picture, since nothing checks them here.
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return 0xff000000u | DWORD(p[0]) << 16 | DWORD(p[1]) << 8 | DWORD(p[2]);
}

DecodedJpeg ReadJpeg(const std::string& posixPath) {
    DecodedJpeg image;
    FILE* file = fopen(posixPath.c_str(), "rb");
    if (!file) return image;
    // A late failure may come after the size was set, so the whole image is reset.
    if (!Decode(file, image.width, image.height, image.rgb)) image = DecodedJpeg();
    fclose(file);
    return image;
}

bool NearColor(D3DCOLOR a, D3DCOLOR b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    return true;
}

}  // namespace pelagor::test
