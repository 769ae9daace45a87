#pragma once
// Image files as D3DX reads and writes them: decoded surfaces in their file's format, 8-bit ARGB
// bitmaps for conversion and filtering, and the codecs.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/Texture.h"

namespace platform::d3dx {

// Largest edge and pixel count a file may declare; larger ones are treated as bad data.
constexpr UINT kMaxImageEdge = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 26;

// 8-bit ARGB pixels (D3DCOLOR values), rows top to bottom.
struct Bitmap {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;

    Bitmap() = default;
    Bitmap(UINT w, UINT h) : width(w), height(h), pixels(size_t(w) * h) {}
    uint32_t& At(UINT x, UINT y) { return pixels[size_t(y) * width + x]; }
    uint32_t At(UINT x, UINT y) const { return pixels[size_t(y) * width + x]; }
};

// One level of one face, rows (block rows for DXT) `pitch` bytes apart in the image's format.
struct ImageSurface {
    UINT width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> bits;
};

struct Image {
    D3DXIMAGE_INFO info{};
    D3DFORMAT format = D3DFMT_UNKNOWN;  // format of the stored bits
    UINT faces = 1, levels = 1;
    std::vector<ImageSurface> surfaces;  // face-major

    const ImageSurface& Surface(UINT face, UINT level) const { return surfaces[size_t(face) * levels + level]; }
};

// Decodes any supported file; false for data that is not a whole, supported image.
bool DecodeImage(const void* data, size_t size, Image& out);
bool DecodeDds(const uint8_t* data, size_t size, Image& out);
bool DecodeBmp(const uint8_t* data, size_t size, Image& out);
bool DecodeTga(const uint8_t* data, size_t size, Image& out);
bool DecodePng(const uint8_t* data, size_t size, Image& out);
bool DecodeJpeg(const uint8_t* data, size_t size, Image& out);
// A single-level A8R8G8B8 image of a bitmap, with the file facts filled in.
void ImageFromBitmap(Bitmap&& bitmap, D3DFORMAT infoFormat, D3DXIMAGE_FILEFORMAT fileFormat, Image& out);

bool EncodeBmp(const Bitmap& bitmap, bool alpha, std::vector<uint8_t>& out);
bool EncodeJpeg(const Bitmap& bitmap, int quality, std::vector<uint8_t>& out);
bool EncodePng(const Bitmap& bitmap, bool alpha, std::vector<uint8_t>& out);

// Reads width x height pixels of a surface in `format`; false for a format without a rule.
bool ReadPixels(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT width, UINT height, Bitmap& out);
// Writes the whole bitmap at `bits` in `format` (whole blocks for DXT, edges repeated).
bool WritePixels(const Bitmap& bitmap, D3DFORMAT format, uint8_t* bits, UINT pitch);
bool CanWritePixels(D3DFORMAT format);
// Scales to width x height with a D3DX_FILTER_* type (low byte; D3DX_DEFAULT means triangle).
Bitmap Resample(const Bitmap& source, UINT width, UINT height, DWORD filter);
// Pixels equal to the key become transparent black; nothing for key 0.
void ApplyColorKey(Bitmap& bitmap, D3DCOLOR key);

}  // namespace platform::d3dx
