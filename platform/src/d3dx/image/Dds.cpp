// DirectDraw surface files: block-compressed and uncompressed formats, mip chains, cube maps and
// volumes. Levels are stored with tightly packed rows, as the file has them.
#include <cstring>

#include "d3d9/Formats.h"
#include "d3dx/image/Image.h"

namespace platform::d3dx {
namespace {

// Loads DDS files without converting pixels: the bits are copied as stored and labelled with the
// format found in the header. The header is validated first, with its pixel-format block matched
// to a D3DFORMAT, and that format's block size then gives the length of each level. One running
// offset walks the data face by face and level by level, so a wrong size for one surface would
// misplace those after it.
constexpr DWORD kHeaderBytes = 128;  // "DDS " and the 124-byte header
constexpr DWORD kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000,
                kPfBumpDuDv = 0x80000;
constexpr DWORD kCaps2Cubemap = 0x200, kCaps2Volume = 0x200000;

DWORD ReadDword(const uint8_t* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// For luminance and bump rows the colour masks hold whatever channels exist, with the rest zero.
// `a` is compared only when the flags include an alpha bit.
struct MaskFormat {
    DWORD flags, bits, r, g, b, a;
    D3DFORMAT format;
};

// Uncompressed layouts by their pixel-format flags, bit count and masks.
const MaskFormat kMaskFormats[] = {
    {kPfRgb | kPfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_A8R8G8B8},
    {kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
    {kPfRgb | kPfAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, D3DFMT_A8B8G8R8},
    {kPfRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0, D3DFMT_X8B8G8R8},
    {kPfRgb, 32, 0xFFFF, 0xFFFF0000, 0, 0, D3DFMT_G16R16},
    {kPfRgb | kPfAlphaPixels, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, D3DFMT_A2B10G10R10},
    {kPfRgb | kPfAlphaPixels, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, D3DFMT_A2R10G10B10},
    {kPfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8},
    {kPfRgb, 16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
    {kPfRgb | kPfAlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},
    {kPfRgb, 16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5},
    {kPfRgb | kPfAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4},
    {kPfRgb, 16, 0xF00, 0xF0, 0xF, 0, D3DFMT_X4R4G4B4},
    {kPfRgb | kPfAlphaPixels, 16, 0xE0, 0x1C, 0x3, 0xFF00, D3DFMT_A8R3G3B2},
    {kPfRgb, 8, 0xE0, 0x1C, 0x3, 0, D3DFMT_R3G3B2},
    {kPfLuminance, 8, 0xFF, 0, 0, 0, D3DFMT_L8},
    {kPfLuminance | kPfAlphaPixels, 16, 0xFF, 0, 0, 0xFF00, D3DFMT_A8L8},
    {kPfLuminance, 16, 0xFFFF, 0, 0, 0, D3DFMT_L16},
    {kPfAlpha, 8, 0, 0, 0, 0xFF, D3DFMT_A8},
    {kPfBumpDuDv, 16, 0xFF, 0xFF00, 0, 0, D3DFMT_V8U8},
    {kPfBumpDuDv, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, D3DFMT_Q8W8V8U8},
    {kPfBumpDuDv, 32, 0xFFFF, 0xFFFF0000, 0, 0, D3DFMT_V16U16},
};

// `pf` points at the 32-byte pixel-format block, all of which must be readable. Its flags are at
// 4, the four-character code at 8, the bit count at 12 and the masks from 16 to 31.
D3DFORMAT PixelFormat(const uint8_t* pf) {
    const DWORD flags = ReadDword(pf + 4), fourCC = ReadDword(pf + 8), bits = ReadDword(pf + 12);
    if (flags & kPfFourCC) {
        // D3DFORMAT values of the DXT formats are their four-character codes, while the float and
        // 16-bit-per-channel formats are stored in this field as plain enum numbers. Either way
        // the accepted value can be cast directly.
        switch (fourCC) {
            case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
            case D3DFMT_R16F: case D3DFMT_G16R16F: case D3DFMT_A16B16G16R16F:
            case D3DFMT_R32F: case D3DFMT_G32R32F: case D3DFMT_A32B32G32R32F:
            case D3DFMT_A16B16G16R16: case D3DFMT_Q16W16V16U16: case D3DFMT_CxV8U8:
                return D3DFORMAT(fourCC);
            default:
                return D3DFMT_UNKNOWN;
        }
    }
    const DWORD kinds = kPfRgb | kPfLuminance | kPfAlpha | kPfBumpDuDv;
    for (const MaskFormat& m : kMaskFormats) {
        // Flags outside these kinds are ignored, but the kinds must match exactly: a header marked
        // both RGB and luminance fits no row.
        if ((flags & (kinds | kPfAlphaPixels)) != m.flags || bits != m.bits) continue;
        const bool alphaOnly = m.flags == kPfAlpha;
        // Alpha-only files are matched without looking at their colour masks.
        if (!alphaOnly && (ReadDword(pf + 16) != m.r || ReadDword(pf + 20) != m.g || ReadDword(pf + 24) != m.b)) continue;
        // Without an alpha flag the alpha mask is not compared, so a stray value there does not
        // stop a match with X8R8G8B8.
        if ((m.flags & (kPfAlphaPixels | kPfAlpha)) && ReadDword(pf + 28) != m.a) continue;
        return m.format;
    }
    return D3DFMT_UNKNOWN;
}

// Tight file layout: rows of whole pixels (or 4x4 blocks) without padding.
UINT FilePitch(const d3d9::FormatInfo& f, UINT width) { return (width + f.blockWidth - 1) / f.blockWidth * f.blockBytes; }

}  // namespace

bool DecodeDds(const uint8_t* data, size_t size, Image& out) {
    if (size < kHeaderBytes || std::memcmp(data, "DDS ", 4) != 0 || ReadDword(data + 4) != 124) return false;
    const UINT height = ReadDword(data + 12), width = ReadDword(data + 16);
    const DWORD depthField = ReadDword(data + 24), mipField = ReadDword(data + 28);
    const DWORD caps2 = ReadDword(data + 112);
    if (ReadDword(data + 76) != 32) return false;  // pixel format size
    const D3DFORMAT format = PixelFormat(data + 76);
    const d3d9::FormatInfo* info = d3d9::FindFormat(format);
    if (!info || width == 0 || height == 0 || width > kMaxImageEdge || height > kMaxImageEdge) return false;
    const bool cube = caps2 & kCaps2Cubemap, volume = caps2 & kCaps2Volume;
    // The depth field counts only when the volume flag is set; a volume that declares zero depth
    // is rejected on the next line.
    const UINT depth = volume ? depthField : 1;
    if (depth == 0 || depth > kMaxImageEdge) return false;
    // A partial cube keeps only the faces present, in order; loaders insist on all six.
    UINT faces = 1;
    if (cube) {
        faces = 0;
        // Bits 0x400 to 0x8000 are the six face flags. Only their number is kept: 0x400 and 0x800
        // together give two faces, with no record of which ones.
        for (DWORD bit = 0x400; bit <= 0x8000; bit <<= 1) faces += (caps2 & bit) ? 1 : 0;
        if (faces == 0) return false;
    }
    // A zero mip field means the top level alone.
    const UINT levels = mipField ? mipField : 1;
    if (levels > d3d9::FullMipCount(width, height, depth)) return false;

    // `out` is untouched by a bad header, but truncated data found later leaves it partly filled,
    // so it is usable only after true is returned.
    out = Image();
    out.format = format;
    out.faces = faces;
    out.levels = levels;
    size_t offset = kHeaderBytes;
    // Faces are the outer loop because Image::Surface indexes by face * levels + level.
    for (UINT face = 0; face < faces; ++face)
        for (UINT level = 0; level < levels; ++level) {
            ImageSurface s;
            s.width = d3d9::MipSize(width, level);
            s.height = d3d9::MipSize(height, level);
            // Partial blocks are rounded up: a DXT1 level 5 pixels wide needs 2 blocks of 8 bytes,
            // a pitch of 16.
            s.pitch = FilePitch(*info, s.width);
            const size_t slice = size_t(s.pitch) * d3d9::RowCount(*info, s.height);
            const size_t bytes = slice * d3d9::MipSize(depth, level);
            // `offset` never passes `size`, since each advance was checked here first, so the
            // subtraction cannot wrap.
            if (size - offset < bytes) return false;
            // Of a volume only the first slice of each level is kept (2-D loads use it).
            s.bits.assign(data + offset, data + offset + slice);
            // Advances over all slices, not just the one copied, to reach the next level of a
            // volume.
            offset += bytes;
            out.surfaces.push_back(std::move(s));
        }
    out.info.Width = width;
    out.info.Height = height;
    out.info.Depth = depth;
    out.info.MipLevels = levels;
    out.info.Format = format;
    // Volume wins if both flags are set. Depth above still reports the file's full depth although
    // one slice per level is stored.
    out.info.ResourceType = volume ? D3DRTYPE_VOLUMETEXTURE : cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    out.info.ImageFileFormat = D3DXIFF_DDS;
    return true;
}

}  // namespace platform::d3dx
