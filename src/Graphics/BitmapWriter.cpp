// 24-bit BMP files from GDI bitmaps.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Engine/DirectDrawUtils.h"

namespace {

bool WriteAll(FILE* file, const void* data, size_t bytes) { return fwrite(data, 1, bytes, file) == bytes; }

}  // namespace

HRESULT WriteBitmap24(const char* fileName, HBITMAP bitmap) {
    BITMAP info;
    // GetObjectA returns the number of bytes it stored, so a handle that is not a bitmap fails the
    // size test. Empty bitmaps are refused too.
    if (!fileName || !bitmap || GetObjectA(bitmap, sizeof info, &info) != int(sizeof info) || info.bmWidth <= 0 ||
        info.bmHeight <= 0)
        return E_FAIL;
    BITMAPINFO header;
    std::memset(&header, 0, sizeof header);
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = info.bmWidth;
    header.bmiHeader.biHeight = info.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    header.bmiHeader.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const size_t stride = (size_t(info.bmWidth) * 3 + 3) & ~size_t(3);
    const size_t imageBytes = stride * size_t(info.bmHeight);
    // 54 is the 14-byte file header plus the 40-byte info header; the limit keeps bfSize from
    // wrapping.
    if (imageBytes > 0x7FFFFFFF - 54) return E_FAIL;
    header.bmiHeader.biSizeImage = DWORD(imageBytes);
    std::vector<BYTE> pixels(imageBytes);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return E_FAIL;
    // The positive biHeight asks for the bottom row first, the order a BMP file stores, so the
    // buffer is written out unchanged.
    const int lines = GetDIBits(dc, bitmap, 0, UINT(info.bmHeight), pixels.data(), &header, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (lines != info.bmHeight) return E_FAIL;

    BITMAPFILEHEADER file;
    std::memset(&file, 0, sizeof file);
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header.bmiHeader;
    file.bfSize = DWORD(file.bfOffBits + imageBytes);
    FILE* out = fopen(fileName, "wb");
    if (!out) return E_FAIL;
    bool ok = WriteAll(out, &file, sizeof file) && WriteAll(out, &header.bmiHeader, sizeof header.bmiHeader) &&
              WriteAll(out, pixels.data(), pixels.size());
    // fclose stands first so that it runs even after a failed write; its own failure counts, as
    // buffered data may reach the disk only here.
    ok = fclose(out) == 0 && ok;
    // A half-written file is worse than none.
    if (!ok) _unlink(fileName);
    return ok ? S_OK : E_FAIL;
}
