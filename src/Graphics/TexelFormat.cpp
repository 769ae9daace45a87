/*
 * Converts single texels between their stored form and four floats, and builds surface and texture
 * copies on that. The 24- and 32-bit formats are handled byte by byte, while the 16-bit ones go
 * through a table of bit fields, so a further 16-bit format needs only a table row. A texture copy
 * walks the levels both textures have, locks each pair and passes every texel through ReadTexel
 * and WriteTexel.
 */
#include "TexelFormat.h"

#include <cstdint>
#include <cstring>

#include "Utils/Log.h"

namespace {

// A field of a 16-bit texel word; 0 bits means the channel is absent.
struct Field {
    unsigned shift, bits;
};

struct WordFormat {
    D3DFORMAT format;
    Field red, green, blue, alpha;
};

// Each row gives shift and width for red, green, blue and alpha. The X formats list their spare
// bits as alpha, so reading returns those bits while writing leaves them alone.
const WordFormat kWordFormats[] = {
    {D3DFMT_R5G6B5, {11, 5}, {5, 6}, {0, 5}, {0, 0}},
    {D3DFMT_X1R5G5B5, {10, 5}, {5, 5}, {0, 5}, {15, 1}},
    {D3DFMT_A1R5G5B5, {10, 5}, {5, 5}, {0, 5}, {15, 1}},
    {D3DFMT_A4R4G4B4, {8, 4}, {4, 4}, {0, 4}, {12, 4}},
    {D3DFMT_X4R4G4B4, {8, 4}, {4, 4}, {0, 4}, {12, 4}},
    {D3DFMT_A8R3G3B2, {5, 3}, {2, 3}, {0, 2}, {8, 8}},
    // The signed formats as raw unsigned fields, so a copy between them keeps the bits.
    {D3DFMT_V8U8, {0, 8}, {8, 8}, {0, 0}, {0, 0}},
    {D3DFMT_L6V5U5, {0, 5}, {5, 5}, {10, 6}, {0, 0}},
};

const WordFormat* FindWordFormat(D3DFORMAT format) {
    for (const WordFormat& f : kWordFormats)
        if (f.format == format) return &f;
    return nullptr;
}

unsigned Max(const Field& f) { return (1u << f.bits) - 1; }

// Scales the field to 0..1 by its largest value. In R5G6B5 the word 0x8410 has green (0x8410 >> 5)
// & 63 = 32, which gives 32 / 63, about 0.508. An absent channel reads as 0 and avoids a division
// by zero.
float Decode(uint16_t word, const Field& f) {
    if (!f.bits) return 0.f;
    return float((word >> f.shift) & Max(f)) / float(Max(f));
}

// Truncation toward zero as the processor does it: out of range (and NaN) gives the lowest value,
// whose low bits are all zero.
int32_t Trunc(float v) {
    // Phrased as a negated range test because NaN fails both comparisons. Converting such a value
    // to an integer directly would be undefined.
    if (!(v > -2147483648.f && v < 2147483648.f)) return INT32_MIN;
    return int32_t(v);
}

// Replaces one field and keeps the other bits of the word. The product is truncated and masked,
// not rounded or clamped: for 5 bits, 0.5 gives 15 and 1.0 gives 31, but 2.0 gives 62 & 31 = 30.
uint16_t Encode(uint16_t word, const Field& f, float value) {
    if (!f.bits) return word;
    const unsigned mask = Max(f) << f.shift;
    const unsigned bits = (unsigned(Trunc(float(Max(f)) * value)) & Max(f)) << f.shift;
    return uint16_t((word & ~mask) | bits);
}

BYTE EncodeByte(float value) { return BYTE(unsigned(Trunc(255.f * value)) & 0xFF); }

bool IsDxt(D3DFORMAT format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

}  // namespace

bool IsTexelFormatSupported(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R8G8B8 ||
           FindWordFormat(format) != nullptr;
}

bool ReadTexel(const void* row, D3DFORMAT format, UINT index, D3DXCOLOR* value) {
    const auto* bytes = static_cast<const BYTE*>(row);
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: {
            // These formats are little-endian words, so memory holds blue, green, red and then the
            // alpha or spare byte.
            const BYTE* t = bytes + size_t(index) * 4;
            *value = D3DXCOLOR(t[2] / 255.f, t[1] / 255.f, t[0] / 255.f, t[3] / 255.f);
            return true;
        }
        case D3DFMT_R8G8B8: {
            const BYTE* t = bytes + size_t(index) * 3;
            *value = D3DXCOLOR(t[2] / 255.f, t[1] / 255.f, t[0] / 255.f, 0.f);
            return true;
        }
        default:
            break;
    }
    const WordFormat* f = FindWordFormat(format);
    if (!f) return false;
    uint16_t word;
    // Copied out with memcpy because the row pointer carries no promise of 16-bit alignment.
    std::memcpy(&word, bytes + size_t(index) * 2, 2);
    *value = D3DXCOLOR(Decode(word, f->red), Decode(word, f->green), Decode(word, f->blue), Decode(word, f->alpha));
    return true;
}

bool WriteTexel(void* row, D3DFORMAT format, UINT index, const D3DXCOLOR& value) {
    auto* bytes = static_cast<BYTE*>(row);
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R8G8B8: {
            // Only the three colour bytes are written, so the fourth byte of a 32-bit texel keeps
            // its value.
            BYTE* t = bytes + size_t(index) * (format == D3DFMT_R8G8B8 ? 3 : 4);
            t[2] = EncodeByte(value.r);
            t[1] = EncodeByte(value.g);
            t[0] = EncodeByte(value.b);
            return true;
        }
        default:
            break;
    }
    const WordFormat* f = FindWordFormat(format);
    if (!f) return false;
    BYTE* t = bytes + size_t(index) * 2;
    uint16_t word;
    // The old word is read first so that alpha and bits outside the three fields survive the
    // write.
    std::memcpy(&word, t, 2);
    word = Encode(word, f->red, value.r);
    word = Encode(word, f->green, value.g);
    word = Encode(word, f->blue, value.b);
    std::memcpy(t, &word, 2);
    return true;
}

namespace {

// Copies the common part of two locked levels; true when both locks held and the sizes match.
bool CopyLevel(IDirect3DSurface9* destination, IDirect3DSurface9* source) {
    D3DSURFACE_DESC dd, sd;
    if (FAILED(destination->GetDesc(&dd)) || FAILED(source->GetDesc(&sd))) return false;
    const UINT rows = dd.Height < sd.Height ? dd.Height : sd.Height;
    const UINT columns = dd.Width < sd.Width ? dd.Width : sd.Width;
    D3DLOCKED_RECT dl, sl;
    if (FAILED(destination->LockRect(&dl, nullptr, 0))) {
        LogMessage(GetMainLog(), "FAILED to lock destination texture!\n");
        return false;
    }
    if (FAILED(source->LockRect(&sl, nullptr, 0))) {
        LogMessage(GetMainLog(), "FAILED to lock source texture!\n");
        // The destination is already locked here and has to be released before leaving.
        destination->UnlockRect();
        return false;
    }
    for (UINT y = 0; y < rows; ++y) {
        // Rows are stepped by each surface's own pitch, which may be larger than width times texel
        // size.
        const BYTE* from = static_cast<const BYTE*>(sl.pBits) + size_t(y) * sl.Pitch;
        BYTE* to = static_cast<BYTE*>(dl.pBits) + size_t(y) * dl.Pitch;
        for (UINT x = 0; x < columns; ++x) {
            D3DXCOLOR value;
            // A texel that can't be decoded has no value to write.
            if (ReadTexel(from, sd.Format, x, &value)) WriteTexel(to, dd.Format, x, value);
        }
    }
    source->UnlockRect();
    destination->UnlockRect();
    return dd.Width == sd.Width && dd.Height == sd.Height;
}

}  // namespace

bool CopySurfaceTexels(IDirect3DSurface9* destination, IDirect3DSurface9* source) {
    if (!destination || !source) return false;
    return CopyLevel(destination, source);
}

bool CopyTextureTexels(IDirect3DTexture9* destination, IDirect3DTexture9* source) {
    if (!destination || !source) return false;
    D3DSURFACE_DESC top;
    if (FAILED(source->GetLevelDesc(0, &top))) return false;
    // All levels of a texture share one format, so checking level 0 covers the whole chain.
    if (IsDxt(top.Format)) {
        LogMessage(GetMainLog(), "FAILED to read info from DXT texture!\n");
        return false;
    }
    const DWORD destinationLevels = destination->GetLevelCount();
    const DWORD sourceLevels = source->GetLevelCount();
    // Differing level counts make the result false, but the shared levels are still copied.
    bool result = destinationLevels == sourceLevels;
    const DWORD levels = destinationLevels < sourceLevels ? destinationLevels : sourceLevels;
    for (DWORD i = 0; i < levels; ++i) {
        // Both start as null because the && below may stop after the first call, and the releases
        // run either way. GetSurfaceLevel adds a reference, so each surface must be released on
        // every turn.
        IDirect3DSurface9* to = nullptr;
        IDirect3DSurface9* from = nullptr;
        bool complete = false;
        if (SUCCEEDED(destination->GetSurfaceLevel(i, &to)) && SUCCEEDED(source->GetSurfaceLevel(i, &from)))
            complete = CopyLevel(to, from);
        SAFE_RELEASE(from);
        SAFE_RELEASE(to);
        // A failed level is remembered without stopping the levels after it.
        result = result && complete;
    }
    return result;
}
