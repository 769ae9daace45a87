// Recognises an image file by its signature; TGA, which has none, is tried last.
#include "d3dx/image/Image.h"

#include <cstring>

namespace platform::d3dx {

// Picks a decoder from the leading bytes and supplies the final step for decoders that produce an
// ARGB bitmap, packing it into one A8R8G8B8 surface. The format in `info` describes the file and
// may differ from that of the stored bits.
void ImageFromBitmap(Bitmap&& bitmap, D3DFORMAT infoFormat, D3DXIMAGE_FILEFORMAT fileFormat, Image& out) {
    out = Image();
    out.format = D3DFMT_A8R8G8B8;
    ImageSurface s;
    s.width = bitmap.width;
    s.height = bitmap.height;
    s.pitch = bitmap.width * 4;
    s.bits.resize(bitmap.pixels.size() * 4);
    std::memcpy(s.bits.data(), bitmap.pixels.data(), s.bits.size());
    out.surfaces.push_back(std::move(s));
    out.info.Width = bitmap.width;
    out.info.Height = bitmap.height;
    out.info.Depth = 1;
    out.info.MipLevels = 1;
    out.info.Format = infoFormat;
    out.info.ResourceType = D3DRTYPE_TEXTURE;
    out.info.ImageFileFormat = fileFormat;
}

bool DecodeImage(const void* data, size_t size, Image& out) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Four bytes are the most that the unguarded comparisons below read; PNG checks for its own
    // eight.
    if (!bytes || size < 4) return false;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A matching signature is final: if that decoder fails, no other is tried.
    if (std::memcmp(bytes, "DDS ", 4) == 0) return DecodeDds(bytes, size, out);
    if (bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, size, out);
    if (size >= 8 && std::memcmp(bytes, kPng, 8) == 0) return DecodePng(bytes, size, out);
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return DecodeJpeg(bytes, size, out);
    return DecodeTga(bytes, size, out);
}

}  // namespace platform::d3dx
