/*
 * Answers size and capability questions about Direct3D formats and converts single pixels and DXT
 * blocks between stored bits and 8-bit ARGB. One constant table drives the layout side: FindFormat
 * looks an entry up, and RowPitch, RowCount and LevelBytes compute from the entry they are given.
 * The pixel side is a switch per direction, where a format without a case returns false and writes
 * nothing. DXT decoding runs from DecodeBlocks through DecodeBlock to BlockPalette, which turns a
 * block's two end colours into its four entries. No state changes between calls, and callers own
 * the buffers.
 */
#include "d3d9/Formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::d3d9 {
namespace {

using K = FormatKind;
// Columns follow FormatInfo: block bytes, block width, block height, stencil. Packed YUV stores
// two pixels in one 4-byte block, so its byte count is not per pixel. A format left out of this
// table is unknown to FindFormat and so to IsDepthFormat.
const FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, K::Color, 3, 1, 1, false},
    {D3DFMT_A8R8G8B8, K::Color, 4, 1, 1, false},
    {D3DFMT_X8R8G8B8, K::Color, 4, 1, 1, false},
    {D3DFMT_R5G6B5, K::Color, 2, 1, 1, false},
    {D3DFMT_X1R5G5B5, K::Color, 2, 1, 1, false},
    {D3DFMT_A1R5G5B5, K::Color, 2, 1, 1, false},
    {D3DFMT_A4R4G4B4, K::Color, 2, 1, 1, false},
    {D3DFMT_R3G3B2, K::Color, 1, 1, 1, false},
    {D3DFMT_A8, K::Color, 1, 1, 1, false},
    {D3DFMT_A8R3G3B2, K::Color, 2, 1, 1, false},
    {D3DFMT_X4R4G4B4, K::Color, 2, 1, 1, false},
    {D3DFMT_A2B10G10R10, K::Color, 4, 1, 1, false},
    {D3DFMT_A8B8G8R8, K::Color, 4, 1, 1, false},
    {D3DFMT_X8B8G8R8, K::Color, 4, 1, 1, false},
    {D3DFMT_G16R16, K::Color, 4, 1, 1, false},
    {D3DFMT_A2R10G10B10, K::Color, 4, 1, 1, false},
    {D3DFMT_A16B16G16R16, K::Color, 8, 1, 1, false},
    {D3DFMT_A8P8, K::Palette, 2, 1, 1, false},
    {D3DFMT_P8, K::Palette, 1, 1, 1, false},
    {D3DFMT_L8, K::Luminance, 1, 1, 1, false},
    {D3DFMT_A8L8, K::Luminance, 2, 1, 1, false},
    {D3DFMT_A4L4, K::Luminance, 1, 1, 1, false},
    {D3DFMT_L16, K::Luminance, 2, 1, 1, false},
    {D3DFMT_V8U8, K::Bump, 2, 1, 1, false},
    {D3DFMT_L6V5U5, K::Bump, 2, 1, 1, false},
    {D3DFMT_X8L8V8U8, K::Bump, 4, 1, 1, false},
    {D3DFMT_Q8W8V8U8, K::Bump, 4, 1, 1, false},
    {D3DFMT_V16U16, K::Bump, 4, 1, 1, false},
    {D3DFMT_A2W10V10U10, K::Bump, 4, 1, 1, false},
    {D3DFMT_Q16W16V16U16, K::Bump, 8, 1, 1, false},
    {D3DFMT_CxV8U8, K::Bump, 2, 1, 1, false},
    {D3DFMT_UYVY, K::Video, 4, 2, 1, false},
    {D3DFMT_YUY2, K::Video, 4, 2, 1, false},
    {D3DFMT_R8G8_B8G8, K::Video, 4, 2, 1, false},
    {D3DFMT_G8R8_G8B8, K::Video, 4, 2, 1, false},
    {D3DFMT_DXT1, K::Compressed, 8, 4, 4, false},
    {D3DFMT_DXT2, K::Compressed, 16, 4, 4, false},
    {D3DFMT_DXT3, K::Compressed, 16, 4, 4, false},
    {D3DFMT_DXT4, K::Compressed, 16, 4, 4, false},
    {D3DFMT_DXT5, K::Compressed, 16, 4, 4, false},
    {D3DFMT_D16_LOCKABLE, K::Depth, 2, 1, 1, false},
    {D3DFMT_D32, K::Depth, 4, 1, 1, false},
    {D3DFMT_D15S1, K::Depth, 2, 1, 1, true},
    {D3DFMT_D24S8, K::Depth, 4, 1, 1, true},
    {D3DFMT_D24X8, K::Depth, 4, 1, 1, false},
    {D3DFMT_D24X4S4, K::Depth, 4, 1, 1, true},
    {D3DFMT_D16, K::Depth, 2, 1, 1, false},
    {D3DFMT_D32F_LOCKABLE, K::Depth, 4, 1, 1, false},
    {D3DFMT_D24FS8, K::Depth, 4, 1, 1, true},
    {D3DFMT_D32_LOCKABLE, K::Depth, 4, 1, 1, false},
    {D3DFMT_S8_LOCKABLE, K::Depth, 1, 1, 1, true},
    {D3DFMT_R16F, K::Float, 2, 1, 1, false},
    {D3DFMT_G16R16F, K::Float, 4, 1, 1, false},
    {D3DFMT_A16B16G16R16F, K::Float, 8, 1, 1, false},
    {D3DFMT_R32F, K::Float, 4, 1, 1, false},
    {D3DFMT_G32R32F, K::Float, 8, 1, 1, false},
    {D3DFMT_A32B32G32R32F, K::Float, 16, 1, 1, false},
    {D3DFMT_INDEX16, K::Index, 2, 1, 1, false},
    {D3DFMT_INDEX32, K::Index, 4, 1, 1, false},
    {D3DFMT_VERTEXDATA, K::Vertex, 1, 1, 1, false},
};

// Rebiases the exponent from 127 to 15 and keeps the top 10 mantissa bits: 1.0f has exponent field
// 127, which becomes 15, giving 0x3c00.
uint16_t FloatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    const int exponent = int((x >> 23) & 0xff) - 127 + 15;
    const uint32_t mantissa = x & 0x7fffff;
    // Values too small for a normal half become a signed zero; no denormals are made. PackColor's
    // smallest non-zero input, 1/255, has exponent 7 here and stays clear of this.
    if (exponent <= 0) return uint16_t(sign);
    if (exponent >= 31) return uint16_t(sign | 0x7c00);
    // The low 13 mantissa bits are cut off, not rounded.
    return uint16_t(sign | (uint32_t(exponent) << 10) | (mantissa >> 13));
}

// Scales 0..255 to the given number of bits, rounding to nearest: 128 in 5 bits is (128 * 31 +
// 127) / 255 = 16.
uint32_t Bits(uint32_t value8, int bits) { return (value8 * ((1u << bits) - 1) + 127) / 255; }
// The way back from Bits, also rounded: 16 in 5 bits gives (16 * 255 + 15) / 31 = 132, so 128 does
// not survive a round trip exactly, while 0 and 255 do. Zero bits means a missing channel and
// reads as 255, which also avoids dividing by zero.
uint32_t Expand(uint32_t value, int bits) { return bits == 0 ? 255 : (value * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1); }

}  // namespace

// The pointer leads into the constant table, so it stays valid and must not be freed.
const FormatInfo* FindFormat(D3DFORMAT format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

// Partial blocks count as whole ones: DXT1 at width 5 takes 2 blocks, 16 bytes. R8G8B8 at width 5
// needs 15 bytes and is padded to 16. DXT rows need no padding, being multiples of 8 bytes
// already.
UINT RowPitch(const FormatInfo& info, UINT width) {
    const UINT blocks = (width + info.blockWidth - 1) / info.blockWidth;
    const UINT bytes = blocks * info.blockBytes;
    return info.kind == FormatKind::Compressed ? bytes : (bytes + 3) & ~3u;
}

// A DXT level 1 or 2 pixels high still has one block row, since (2 + 3) / 4 = 1; loops over a
// level's memory must count these rows, not pixels.
UINT RowCount(const FormatInfo& info, UINT height) { return (height + info.blockHeight - 1) / info.blockHeight; }

// One factor is widened before multiplying, so the product is formed in 64 bits. A 5 x 5 DXT1
// level is 16 bytes by 2 rows, 32 bytes.
UINT64 LevelBytes(const FormatInfo& info, UINT width, UINT height) {
    return UINT64(RowPitch(info, width)) * RowCount(info, height);
}

// The largest dimension decides, because smaller ones stay at 1 once they get there: 256 x 64
// halves eight times and has 9 levels. The 1u in the maximum gives a size of zero one level.
UINT FullMipCount(UINT width, UINT height, UINT depth) {
    UINT size = std::max({width, height, depth, 1u});
    UINT levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// Being listed here does not promise a PackColor rule: G16R16 is accepted, yet PackColor returns
// false for it, so its result has to be checked separately.
bool IsRenderTargetFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_G16R16:
        case D3DFMT_A16B16G16R16:
        case D3DFMT_R16F:
        case D3DFMT_G16R16F:
        case D3DFMT_A16B16G16R16F:
        case D3DFMT_R32F:
        case D3DFMT_G32R32F:
        case D3DFMT_A32B32G32R32F:
            return true;
        default:
            return false;
    }
}

// Goes by the table's kind, so S8_LOCKABLE counts although it holds stencil alone, and an unknown
// format is simply not a depth format.
bool IsDepthFormat(D3DFORMAT format) {
    const FormatInfo* f = FindFormat(format);
    return f && f->kind == FormatKind::Depth;
}

bool IsDisplayFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
           format == D3DFMT_A2R10G10B10;
}

// Writes exactly the format's blockBytes, through memcpy or single bytes, so the pixel needs no
// alignment.
bool PackColor(D3DFORMAT format, D3DCOLOR c, uint8_t* p) {
    const uint32_t a = c >> 24, r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
    auto put16 = [p](uint32_t v) { const uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); };
    auto put32 = [p](uint32_t v) { std::memcpy(p, &v, 4); };
    switch (format) {
        case D3DFMT_A8R8G8B8: put32(c); return true;
        // Unused X bits are set to ones, here and in the other X formats below, so the same bits
        // read as their alpha twin come out opaque.
        case D3DFMT_X8R8G8B8: put32(c | 0xff000000u); return true;
        case D3DFMT_A8B8G8R8: put32((a << 24) | (b << 16) | (g << 8) | r); return true;
        case D3DFMT_X8B8G8R8: put32(0xff000000u | (b << 16) | (g << 8) | r); return true;
        // Three-byte pixels lie in memory blue first, matching the byte order of a little-endian
        // 32-bit ARGB word.
        case D3DFMT_R8G8B8: p[0] = uint8_t(b); p[1] = uint8_t(g); p[2] = uint8_t(r); return true;
        case D3DFMT_R5G6B5: put16((Bits(r, 5) << 11) | (Bits(g, 6) << 5) | Bits(b, 5)); return true;
        case D3DFMT_X1R5G5B5: put16(0x8000 | (Bits(r, 5) << 10) | (Bits(g, 5) << 5) | Bits(b, 5)); return true;
        case D3DFMT_A1R5G5B5:
            // The single alpha bit is a threshold: 127 becomes 0 and 128 becomes 1.
            put16(((a >= 128) << 15) | (Bits(r, 5) << 10) | (Bits(g, 5) << 5) | Bits(b, 5));
            return true;
        case D3DFMT_A4R4G4B4: put16((Bits(a, 4) << 12) | (Bits(r, 4) << 8) | (Bits(g, 4) << 4) | Bits(b, 4)); return true;
        case D3DFMT_X4R4G4B4: put16(0xf000 | (Bits(r, 4) << 8) | (Bits(g, 4) << 4) | Bits(b, 4)); return true;
        case D3DFMT_R3G3B2: p[0] = uint8_t((Bits(r, 3) << 5) | (Bits(g, 3) << 2) | Bits(b, 2)); return true;
        case D3DFMT_A8R3G3B2: put16((a << 8) | (Bits(r, 3) << 5) | (Bits(g, 3) << 2) | Bits(b, 2)); return true;
        case D3DFMT_A8: p[0] = uint8_t(a); return true;
        // Luminance is the red channel alone; green and blue are not weighed in.
        case D3DFMT_L8: p[0] = uint8_t(r); return true;
        case D3DFMT_A8L8: p[0] = uint8_t(r); p[1] = uint8_t(a); return true;
        case D3DFMT_R16F: put16(FloatToHalf(float(r) / 255.f)); return true;
        // Red takes the low half and so comes first in memory, as in the wider float formats
        // below.
        case D3DFMT_G16R16F: put32((uint32_t(FloatToHalf(float(g) / 255.f)) << 16) | FloatToHalf(float(r) / 255.f)); return true;
        case D3DFMT_A16B16G16R16F: {
            const uint16_t h[4] = {FloatToHalf(float(r) / 255.f), FloatToHalf(float(g) / 255.f),
                                   FloatToHalf(float(b) / 255.f), FloatToHalf(float(a) / 255.f)};
            std::memcpy(p, h, 8);
            return true;
        }
        case D3DFMT_R32F: { const float f = float(r) / 255.f; std::memcpy(p, &f, 4); return true; }
        case D3DFMT_A32B32G32R32F: {
            const float f[4] = {float(r) / 255.f, float(g) / 255.f, float(b) / 255.f, float(a) / 255.f};
            std::memcpy(p, f, 16);
            return true;
        }
        default:
            return false;
    }
}

// Covers the integer formats PackColor writes; the float formats have no case here and return
// false.
bool UnpackColor(D3DFORMAT format, const uint8_t* p, D3DCOLOR* out) {
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    // One-byte formats load a single byte, since a second would run past the end of the buffer at
    // its last pixel. The upper half of v16 then stays zero.
    std::memcpy(&v16, p, format == D3DFMT_A8 || format == D3DFMT_L8 || format == D3DFMT_R3G3B2 ? 1 : 2);
    switch (format) {
        case D3DFMT_A8R8G8B8: std::memcpy(&v32, p, 4); *out = v32; return true;
        case D3DFMT_X8R8G8B8: std::memcpy(&v32, p, 4); *out = v32 | 0xff000000u; return true;
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
            // Red and blue trade places while green and alpha stay put: a stored 0x80112233 reads
            // as 0x80332211.
            std::memcpy(&v32, p, 4);
            *out = (format == D3DFMT_X8B8G8R8 ? 0xff000000u : (v32 & 0xff000000u)) | ((v32 & 0xff) << 16) |
                   (v32 & 0xff00) | ((v32 >> 16) & 0xff);
            return true;
        case D3DFMT_R8G8B8: *out = 0xff000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]; return true;
        case D3DFMT_R5G6B5:
            *out = 0xff000000u | (Expand(v16 >> 11, 5) << 16) | (Expand((v16 >> 5) & 63, 6) << 8) | Expand(v16 & 31, 5);
            return true;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            *out = ((format == D3DFMT_X1R5G5B5 || (v16 & 0x8000)) ? 0xff000000u : 0) |
                   (Expand((v16 >> 10) & 31, 5) << 16) | (Expand((v16 >> 5) & 31, 5) << 8) | Expand(v16 & 31, 5);
            return true;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            *out = ((format == D3DFMT_X4R4G4B4 ? 255u : Expand(v16 >> 12, 4)) << 24) | (Expand((v16 >> 8) & 15, 4) << 16) |
                   (Expand((v16 >> 4) & 15, 4) << 8) | Expand(v16 & 15, 4);
            return true;
        case D3DFMT_A8: *out = uint32_t(p[0]) << 24; return true;
        // The multiplication copies the byte into all three channels: 0x40 becomes 0x404040.
        case D3DFMT_L8: *out = 0xff000000u | (uint32_t(p[0]) * 0x010101u); return true;
        case D3DFMT_A8L8: *out = (uint32_t(p[1]) << 24) | (uint32_t(p[0]) * 0x010101u); return true;
        // Both formats keep their colour in the low byte, so they share the shifts; only the
        // source of alpha differs.
        case D3DFMT_R3G3B2:
        case D3DFMT_A8R3G3B2:
            *out = (format == D3DFMT_R3G3B2 ? 0xff000000u : uint32_t(v16 >> 8) << 24) | (Expand((v16 >> 5) & 7, 3) << 16) |
                   (Expand((v16 >> 2) & 7, 3) << 8) | Expand(v16 & 3, 2);
            return true;
        default:
            return false;
    }
}

// Depth and stencil can share a word, so the packed formats read the pixel, replace the chosen
// part and write it back. True means the format is known, not that something was written: a
// stencil write to D16 changes nothing and still returns true.
bool PackDepthStencil(D3DFORMAT format, float z, DWORD stencil, bool writeDepth, bool writeStencil, uint8_t* p) {
    // Keeps the scaled depths below within their integer ranges.
    z = std::clamp(z, 0.f, 1.f);
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    switch (format) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
            if (writeDepth) {
                v16 = uint16_t(std::lround(z * 65535.f));
                std::memcpy(p, &v16, 2);
            }
            return true;
        case D3DFMT_D15S1:
            std::memcpy(&v16, p, 2);
            // Depth fills the upper 15 bits and stencil bit 0: z = 0.5 rounds to 16384, which is
            // stored as 0x8000 with the old stencil bit kept.
            if (writeDepth) v16 = uint16_t((v16 & 1) | (uint16_t(std::lround(z * 32767.f)) << 1));
            if (writeStencil) v16 = uint16_t((v16 & ~1u) | (stencil & 1));
            std::memcpy(p, &v16, 2);
            return true;
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
        case D3DFMT_D24FS8: {
            std::memcpy(&v32, p, 4);
            if (writeDepth) {
                uint32_t depth;
                if (format == D3DFMT_D24FS8) {
                    std::memcpy(&depth, &z, 4);
                    depth >>= 8;
                } else {
                    // Double keeps the product exact before rounding, which a float's 24-bit
                    // significand could not: 0.5 gives 8388607.5, rounded to 0x800000.
                    depth = uint32_t(std::llround(double(z) * 16777215.0));
                }
                v32 = (v32 & 0xff) | (depth << 8);
            }
            // D24X4S4 has four stencil bits, so the narrower mask leaves its four unused bits as
            // they were. D24X8 ignores stencil writes.
            const uint32_t mask = format == D3DFMT_D24X4S4 ? 0x0f : 0xff;
            if (writeStencil && format != D3DFMT_D24X8) v32 = (v32 & ~mask) | (stencil & mask);
            std::memcpy(p, &v32, 4);
            return true;
        }
        case D3DFMT_D32:
        case D3DFMT_D32_LOCKABLE:
            if (writeDepth) {
                // In float the factor would round up to 2^32, and z = 1 would wrap to 0 instead of
                // giving 0xFFFFFFFF.
                v32 = uint32_t(std::llround(double(z) * 4294967295.0));
                std::memcpy(p, &v32, 4);
            }
            return true;
        case D3DFMT_D32F_LOCKABLE:
            if (writeDepth) std::memcpy(p, &z, 4);
            return true;
        case D3DFMT_S8_LOCKABLE:
            if (writeStencil) p[0] = uint8_t(stencil);
            return true;
        default:
            return false;
    }
}

namespace {

// Divides without rounding, unlike Expand: a 5-bit 16 becomes 131 here and 132 there, so the two
// are not interchangeable.
void Decode565(uint16_t c, int rgb[3]) {
    rgb[0] = ((c >> 11) & 31) * 255 / 31;
    rgb[1] = ((c >> 5) & 63) * 255 / 63;
    rgb[2] = (c & 31) * 255 / 31;
}

// The colour half of a block: 16 ARGB values with alpha 255 (or 0 for DXT1's transparent index).
void DecodeColorBlock(const uint8_t* b, bool dxt1, uint32_t out[16]) {
    const uint16_t c0 = uint16_t(b[0] | b[1] << 8), c1 = uint16_t(b[2] | b[3] << 8);
    // In DXT1 the order of the end colours picks the mode: c0 > c1 means four colours, otherwise
    // three plus a transparent index. The other formats use four whatever the order.
    const bool four = !dxt1 || c0 > c1;
    int p[4][3];
    BlockPalette(c0, c1, four, p);
    const uint32_t indices = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    for (int t = 0; t < 16; ++t) {
        // Texel 0 sits in the lowest two bits: a first index byte of 0xE4 gives the top row
        // entries 0, 1, 2, 3.
        const int k = (indices >> (2 * t)) & 3;
        const uint32_t a = (!four && k == 3) ? 0 : 255;
        out[t] = a << 24 | uint32_t(p[k][0]) << 16 | uint32_t(p[k][1]) << 8 | uint32_t(p[k][2]);
    }
}

}  // namespace

bool IsBlockFormat(D3DFORMAT f) {
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// With channel ends 255 and 0, four-colour mode adds 170 and 85; three-colour mode adds 127 and
// then 0.
void BlockPalette(uint16_t c0, uint16_t c1, bool four, int p[4][3]) {
    Decode565(c0, p[0]);
    Decode565(c1, p[1]);
    for (int i = 0; i < 3; ++i) {
        p[2][i] = four ? (2 * p[0][i] + p[1][i]) / 3 : (p[0][i] + p[1][i]) / 2;
        p[3][i] = four ? (p[0][i] + 2 * p[1][i]) / 3 : 0;
    }
}

// Any format other than DXT1, DXT2 and DXT3 is taken as having interpolated alpha, so callers must
// pass a block format. DXT2 and DXT4 colours come out as stored, with alpha not divided out.
void DecodeBlock(D3DFORMAT format, const uint8_t* b, uint32_t out[16]) {
    if (format == D3DFMT_DXT1) return DecodeColorBlock(b, true, out);
    // In 16-byte blocks the alpha half comes first and the colour half starts at byte 8.
    DecodeColorBlock(b + 8, false, out);
    uint8_t alpha[16];
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        // Each texel has 4 bits, the even one in the low half of its byte; times 17 spreads 0..15
        // over 0..255 exactly.
        for (int t = 0; t < 16; ++t) alpha[t] = uint8_t(((b[t / 2] >> (4 * (t & 1))) & 15) * 17);
    } else {
        // The order of the two ends picks the ramp. 255 then 0 gives six steps in sevenths,
        // starting at 218; 0 then 255 gives four steps in fifths, starting at 51, followed by
        // fixed 0 and 255.
        int a[8] = {b[0], b[1]};
        for (int i = 2; i < 8; ++i)
            a[i] = a[0] > a[1] ? ((8 - i) * a[0] + (i - 1) * a[1]) / 7
                 : i < 6       ? ((6 - i) * a[0] + (i - 1) * a[1]) / 5
                 : i == 6      ? 0
                               : 255;
        // The 3-bit indices cross byte borders (texel 2 uses bits 6 to 8), so all 48 bits are
        // gathered into one word first.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
        for (int t = 0; t < 16; ++t) alpha[t] = uint8_t(a[(bits >> (3 * t)) & 7]);
    }
    for (int t = 0; t < 16; ++t) out[t] = (out[t] & 0x00FFFFFFu) | uint32_t(alpha[t]) << 24;
}

// The format must be in the table, as the lookup is dereferenced directly. Output rows are packed
// with no padding, so `out` needs width * height entries.
void DecodeBlocks(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT width, UINT height, uint32_t* out) {
    const UINT blockBytes = FindFormat(format)->blockBytes;
    uint32_t block[16];
    for (UINT by = 0; by < (height + 3) / 4; ++by)
        for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
            // DecodeBlock writes all 16 texels, so it goes to a temporary first; edge blocks would
            // otherwise spill outside the level.
            DecodeBlock(format, bits + size_t(by) * pitch + size_t(bx) * blockBytes, block);
            // A level under 4 texels keeps only the block's first rows and columns.
            for (UINT t = 0; t < 16; ++t) {
                // A 2 x 2 level keeps texels 0, 1, 4 and 5; a level 6 wide keeps two columns of
                // its second block.
                const UINT x = bx * 4 + t % 4, y = by * 4 + t / 4;
                if (x < width && y < height) out[size_t(y) * width + x] = block[t];
            }
        }
}

}  // namespace platform::d3d9
