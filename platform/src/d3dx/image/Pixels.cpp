// Conversion between surface formats and 8-bit ARGB, block compression, and scaling filters.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d9/Formats.h"
#include "d3dx/image/Image.h"

namespace platform::d3dx {
namespace {

// Converts surfaces to and from a Bitmap of 32-bit ARGB words, the one form in which the filters
// and the colour key work. ReadPixels unpacks a surface into it, ApplyColorKey and Resample change
// it, and WritePixels packs it into a target format. Block formats are compressed here four by
// four pixels at a time, float formats are decoded here, and the rest goes pixel by pixel through
// the d3d9 helpers. Resample builds its weights once per axis and then runs a horizontal and a
// vertical pass. Nothing is kept between calls.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// --- Block compression (DXT1 to DXT5) ---

uint16_t Encode565(const int rgb[3]) {
    // Adding 127 before the division rounds to the nearest step: red 128 gives (128 * 31 + 127) /
    // 255 = 16. Channels must lie in 0 to 255, or they would spill into their neighbours' bits.
    return uint16_t(((rgb[0] * 31 + 127) / 255) << 11 | ((rgb[1] * 63 + 127) / 255) << 5 | ((rgb[2] * 31 + 127) / 255));
}

// The squared distance is enough to rank palette entries, so no root is taken. Its largest value,
// 3 * 255 * 255 = 195075, fits an int.
int Distance(const int a[3], const int b[3]) {
    const int d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Endpoints from the colour bounding box, indices by nearest palette entry.
void EncodeColorBlock(const uint32_t px[16], bool dxt1, uint8_t* b) {
    // The box starts inside out, so the first counted texel sets both corners.
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    bool transparent = false;
    for (int t = 0; t < 16; ++t) {
        // In DXT1 a texel below half alpha becomes fully transparent, so its colour must not
        // stretch the box of the visible ones.
        if (dxt1 && (px[t] >> 24) < 128) {
            transparent = true;
            continue;
        }
        const int c[3] = {int((px[t] >> 16) & 255), int((px[t] >> 8) & 255), int(px[t] & 255)};
        for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
    }
    // Still inside out means that every texel was transparent. Both endpoints become black, and
    // each texel gets index 3 below.
    if (lo[0] > hi[0]) std::fill(lo, lo + 3, 0), std::fill(hi, hi + 3, 0);
    uint16_t c0 = Encode565(hi), c1 = Encode565(lo);
    // Four colours need c0 > c1, three colours and transparency c0 <= c1.
    if (transparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
    // Equal endpoints, as in a block of one colour, also select the three-colour mode.
    const bool four = c0 > c1;
    int p[4][3];
    d3d9::BlockPalette(c0, c1, four, p);
    uint32_t indices = 0;
    for (int t = 0; t < 16; ++t) {
        int best = 0;
        // Index 3 means transparent in the three-colour mode of DXT1, which the endpoint order
        // above has selected.
        if (transparent && (px[t] >> 24) < 128) {
            best = 3;
        } else {
            const int c[3] = {int((px[t] >> 16) & 255), int((px[t] >> 8) & 255), int(px[t] & 255)};
            // With three colours entry 3 is left out of the search, or an opaque dark texel could
            // pick it and vanish. The strict comparison keeps the lowest index on a tie.
            const int candidates = four ? 4 : 3;
            for (int k = 1; k < candidates; ++k)
                if (Distance(c, p[k]) < Distance(c, p[best])) best = k;
        }
        // Texel 0 takes the lowest two bits, so texel 5 lands in bits 10 and 11.
        indices |= uint32_t(best) << (2 * t);
    }
    const uint8_t bytes[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
                              uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
    std::memcpy(b, bytes, 8);
}

// DXT1 fills 8 bytes. The other formats fill 16, with alpha in the first half and colour in the
// second, so b must have room for the format's whole block.
void EncodeBlock(D3DFORMAT format, const uint32_t px[16], uint8_t* b) {
    if (format == D3DFMT_DXT1) return EncodeColorBlock(px, true, b);
    EncodeColorBlock(px, false, b + 8);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        // The loop below ORs two texels into each byte, so the bytes must start at zero.
        std::memset(b, 0, 8);
        // Alpha is rounded to four bits, 128 giving 8. Even texels take the low half of the byte
        // and odd ones the high half.
        for (int t = 0; t < 16; ++t) b[t / 2] |= uint8_t((((px[t] >> 24) * 15 + 127) / 255) << (4 * (t & 1)));
        return;
    }
    int a0 = 0, a1 = 255;
    for (int t = 0; t < 16; ++t) a0 = std::max(a0, int(px[t] >> 24)), a1 = std::min(a1, int(px[t] >> 24));
    b[0] = uint8_t(a0);
    b[1] = uint8_t(a1);
    uint64_t bits = 0;
    // The larger alpha stored first selects the mode with six steps in between. When all alphas
    // are equal, the indices stay 0 and each texel reads the first endpoint exactly.
    if (a0 > a1) {
        int a[8] = {a0, a1};
        // For endpoints 255 and 0, entry 2 is 6 * 255 / 7 = 218 and entry 7 is 255 / 7 = 36, the
        // same order in which a decoder numbers them.
        for (int i = 2; i < 8; ++i) a[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
        for (int t = 0; t < 16; ++t) {
            const int v = int(px[t] >> 24);
            int best = 0;
            for (int k = 1; k < 8; ++k)
                if (std::abs(v - a[k]) < std::abs(v - a[best])) best = k;
            bits |= uint64_t(best) << (3 * t);
        }
    }
    // Sixteen indices of three bits make 48 bits, written lowest byte first.
    for (int i = 0; i < 6; ++i) b[2 + i] = uint8_t(bits >> (8 * i));
}

// --- Floating-point formats ---

float HalfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const int exponent = (h >> 10) & 31;
    const uint32_t mantissa = h & 1023;
    float f;
    if (exponent == 0) {
        // Zero and the subnormal numbers have no implied leading bit, so the mantissa counts in
        // steps of 2 to the power -24.
        f = std::ldexp(float(mantissa), -24);
    } else if (exponent == 31) {
        // NaN becomes 0 and infinity the largest finite half, so the result is always finite.
        f = mantissa ? 0.f : 65504.f;
    } else {
        // The implied bit is added: 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 =
        // 1.
        f = std::ldexp(float(mantissa | 1024), exponent - 25);
    }
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    bits |= sign;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t Unit(float v) {
    // Written as a negated test so that NaN, which fails every comparison, also gives 0.
    if (!(v > 0.f)) return 0;
    return v >= 1.f ? 255 : uint32_t(std::lround(v * 255.f));
}

// Channels r, g, b, a of a float format; absent colour channels and alpha read as 1.
bool ReadFloatPixel(D3DFORMAT format, const uint8_t* p, uint32_t* out) {
    // R16F with red 0.5 therefore comes out as alpha 255, red 128, green 255 and blue 255.
    float c[4] = {1.f, 1.f, 1.f, 1.f};
    int count = 0;
    bool half = false;
    switch (format) {
        case D3DFMT_R16F: count = 1, half = true; break;
        case D3DFMT_G16R16F: count = 2, half = true; break;
        case D3DFMT_A16B16G16R16F: count = 4, half = true; break;
        case D3DFMT_R32F: count = 1; break;
        case D3DFMT_G32R32F: count = 2; break;
        case D3DFMT_A32B32G32R32F: count = 4; break;
        // False tells ReadPixels that this is no float format, and out is left unwritten.
        default: return false;
    }
    for (int i = 0; i < count; ++i) {
        if (half) {
            uint16_t h;
            std::memcpy(&h, p + 2 * i, 2);
            c[i] = HalfToFloat(h);
        } else {
            std::memcpy(&c[i], p + 4 * i, 4);
        }
    }
    *out = Argb(Unit(c[3]), Unit(c[0]), Unit(c[1]), Unit(c[2]));
    return true;
}

// --- Filters ---

// One output sample along an axis: source indices and weights.
struct Tap {
    // Weight k belongs to source index first + k. Taps keeps that index below the source size, so
    // Resample reads without a check of its own.
    UINT first = 0;
    std::vector<float> weights;
};

// Area average when shrinking, linear interpolation between pixel centres when growing.
std::vector<Tap> Taps(UINT source, UINT target, bool point) {
    std::vector<Tap> taps(target);
    const double scale = double(source) / target;
    for (UINT i = 0; i < target; ++i) {
        Tap& tap = taps[i];
        if (point) {
            // Takes the source pixel under the centre of the output pixel: going from 4 to 2,
            // outputs 0 and 1 read pixels 1 and 3.
            tap.first = std::min<UINT>(UINT((i + 0.5) * scale), source - 1);
            tap.weights = {1.f};
        } else if (target <= source) {
            // Each source pixel weighs as much as its overlap with the output pixel. From 5 to 2
            // the scale is 2.5, so output 0 covers 0 to 2.5 with weights 0.4, 0.4 and 0.2.
            const double begin = i * scale, end = (i + 1) * scale;
            tap.first = UINT(begin);
            const UINT last = std::min<UINT>(UINT(std::ceil(end)) - 1, source - 1);
            for (UINT s = tap.first; s <= last; ++s)
                tap.weights.push_back(float((std::min(end, double(s + 1)) - std::max(begin, double(s))) / scale));
        } else {
            // From 2 to 4, output 1 has its centre at 0.25 and mixes 0.75 of pixel 0 with 0.25 of
            // pixel 1. The clamp makes the outermost outputs repeat the edge pixel.
            const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(source - 1));
            tap.first = UINT(centre);
            const float f = float(centre - tap.first);
            tap.weights = {1.f - f};
            // On the last source pixel f is 0, so leaving out the second weight loses nothing and
            // avoids an index past the end.
            if (tap.first + 1 < source) tap.weights.push_back(f);
        }
    }
    return taps;
}

}  // namespace

bool CanWritePixels(D3DFORMAT format) {
    // Packing one zero colour into scratch memory shows whether PackColor knows the format.
    uint8_t scratch[16];
    return d3d9::IsBlockFormat(format) || d3d9::PackColor(format, 0, scratch);
}

bool ReadPixels(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT width, UINT height, Bitmap& out) {
    const d3d9::FormatInfo* info = d3d9::FindFormat(format);
    if (!info) return false;
    // The caller's bitmap is replaced here, so it is already changed when a later format check
    // fails.
    out = Bitmap(width, height);
    if (d3d9::IsBlockFormat(format)) {
        d3d9::DecodeBlocks(format, bits, pitch, width, height, out.pixels.data());
        return true;
    }
    if (info->blockWidth != 1 || info->blockHeight != 1) return false;
    uint32_t probe;
    // The first pixel is decoded once as a trial to choose the decoder, so bits must hold at least
    // one pixel.
    const bool isFloat = ReadFloatPixel(format, bits, &probe);
    D3DCOLOR color;
    if (!isFloat && !d3d9::UnpackColor(format, bits, &color)) return false;
    for (UINT y = 0; y < height; ++y) {
        const uint8_t* row = bits + size_t(y) * pitch;
        for (UINT x = 0; x < width; ++x) {
            const uint8_t* p = row + size_t(x) * info->blockBytes;
            if (isFloat) ReadFloatPixel(format, p, &out.At(x, y));
            else d3d9::UnpackColor(format, p, &out.At(x, y));
        }
    }
    return true;
}

bool WritePixels(const Bitmap& bitmap, D3DFORMAT format, uint8_t* bits, UINT pitch) {
    const d3d9::FormatInfo* info = d3d9::FindFormat(format);
    if (!info || !CanWritePixels(format)) return false;
    if (d3d9::IsBlockFormat(format)) {
        uint32_t block[16];
        for (UINT by = 0; by < (bitmap.height + 3) / 4; ++by)
            for (UINT bx = 0; bx < (bitmap.width + 3) / 4; ++bx) {
                // Blocks that reach over the edge repeat the last column or row. With width 5, the
                // second block reads column 4 four times.
                for (UINT t = 0; t < 16; ++t)
                    block[t] = bitmap.At(std::min(bx * 4 + t % 4, bitmap.width - 1),
                                         std::min(by * 4 + t / 4, bitmap.height - 1));
                EncodeBlock(format, block, bits + size_t(by) * pitch + size_t(bx) * info->blockBytes);
            }
        return true;
    }
    for (UINT y = 0; y < bitmap.height; ++y) {
        uint8_t* row = bits + size_t(y) * pitch;
        for (UINT x = 0; x < bitmap.width; ++x) d3d9::PackColor(format, bitmap.At(x, y), row + size_t(x) * info->blockBytes);
    }
    return true;
}

Bitmap Resample(const Bitmap& source, UINT width, UINT height, DWORD filter) {
    // An equal size returns a plain copy, whatever the filter.
    if (source.width == width && source.height == height) return source;
    // D3DX_DEFAULT must be tested before the mask, which would cut it down to 0xFF. The upper bits
    // hold options that are dropped here.
    const DWORD type = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : (filter & 0xFF);
    Bitmap out(width, height);
    if (type == D3DX_FILTER_NONE) {
        // No scaling: the source's corner is copied, the rest stays transparent black.
        for (UINT y = 0; y < std::min(height, source.height); ++y)
            for (UINT x = 0; x < std::min(width, source.width); ++x) out.At(x, y) = source.At(x, y);
        return out;
    }
    // Other types than none and point share the same averaging or interpolation.
    const bool point = type == D3DX_FILTER_POINT;
    if (!point && width * 2 == source.width && height * 2 == source.height) {
        // The usual mip step: the same area average without the float passes.
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const uint32_t p[4] = {source.At(2 * x, 2 * y), source.At(2 * x + 1, 2 * y),
                                       source.At(2 * x, 2 * y + 1), source.At(2 * x + 1, 2 * y + 1)};
                uint32_t v = 0;
                // Each byte is averaged on its own, with 2 added for rounding: 10, 11, 11, 11
                // gives 45 / 4 = 11.
                for (int c = 0; c < 32; c += 8)
                    v |= (((p[0] >> c & 255) + (p[1] >> c & 255) + (p[2] >> c & 255) + (p[3] >> c & 255) + 2) / 4) << c;
                out.At(x, y) = v;
            }
        return out;
    }
    const std::vector<Tap> across = Taps(source.width, width, point), down = Taps(source.height, height, point);
    // Horizontal pass into floats, then the vertical pass.
    std::vector<float> rows(size_t(width) * source.height * 4);
    for (UINT y = 0; y < source.height; ++y)
        for (UINT x = 0; x < width; ++x) {
            float* acc = &rows[(size_t(y) * width + x) * 4];
            const Tap& tap = across[x];
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                const uint32_t p = source.At(tap.first + UINT(k), y);
                for (int c = 0; c < 4; ++c) acc[c] += tap.weights[k] * float((p >> (8 * c)) & 255);
            }
        }
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            float acc[4] = {};
            const Tap& tap = down[y];
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                const float* p = &rows[(size_t(tap.first + k) * width + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += tap.weights[k] * p[c];
            }
            uint32_t v = 0;
            // Rounding comes before the clamp, so small float errors cannot carry into the next
            // channel.
            for (int c = 0; c < 4; ++c) v |= uint32_t(std::clamp(std::lround(acc[c]), 0L, 255L)) << (8 * c);
            out.At(x, y) = v;
        }
    return out;
}

void ApplyColorKey(Bitmap& bitmap, D3DCOLOR key) {
    // Zero means that no key is set. Otherwise all 32 bits must match, alpha included, so key
    // 0xFFFF00FF leaves a pixel 0x00FF00FF alone.
    if (key == 0) return;
    for (uint32_t& p : bitmap.pixels)
        if (p == key) p = 0;
}

}  // namespace platform::d3dx
