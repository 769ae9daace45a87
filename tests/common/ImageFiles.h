#pragma once
// Tiny image files built in memory for loader tests: BMP, TGA and DDS.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Testing.h"

namespace pelagor::test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// 24-bit bottom-up bitmap of ARGB pixels (rows top to bottom).
inline Bytes MakeBmp24(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
    const uint32_t stride = (width * 3 + 3) & ~3u;
    Bytes b{'B', 'M'};
    Put32(b, 54 + stride * height), Put32(b, 0), Put32(b, 54);
    Put32(b, 40), Put32(b, width), Put32(b, height), Put16(b, 1), Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (uint32_t y = height; y-- > 0;) {
        const size_t start = b.size();
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[y * width + x];
            b.insert(b.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        }
        b.resize(start + stride, 0);
    }
    return b;
}

// 8-bit palette bitmap, top-down (negative height).
inline Bytes MakeBmp8(uint32_t width, uint32_t height, const std::vector<uint32_t>& palette,
                      const std::vector<uint8_t>& indices) {
    const uint32_t stride = (width + 3) & ~3u, offset = 54 + 4 * uint32_t(palette.size());
    Bytes b{'B', 'M'};
    Put32(b, offset + stride * height), Put32(b, 0), Put32(b, offset);
    Put32(b, 40), Put32(b, width), Put32(b, uint32_t(-int32_t(height))), Put16(b, 1), Put16(b, 8);
    Put32(b, 0), Put32(b, 0), Put32(b, 0), Put32(b, 0), Put32(b, uint32_t(palette.size())), Put32(b, 0);
    for (uint32_t c : palette) Put32(b, c & 0xFFFFFF);
    for (uint32_t y = 0; y < height; ++y) {
        const size_t start = b.size();
        b.insert(b.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
        b.resize(start + stride, 0);
    }
    return b;
}

// True-colour TGA (24 or 32 bits), raw or run-length encoded (every pixel its own packet, plus
// one repeat packet when a row starts with two equal pixels), origin top-left or bottom-left.
inline Bytes MakeTga(uint32_t width, uint32_t height, int bits, const std::vector<uint32_t>& pixels, bool rle,
                     bool topLeft) {
    Bytes b{0, 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, width), Put16(b, height);
    b.push_back(uint8_t(bits));
    b.push_back(uint8_t((bits == 32 ? 8 : 0) | (topLeft ? 0x20 : 0)));
    auto put = [&](uint32_t p) {
        b.insert(b.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        if (bits == 32) b.push_back(uint8_t(p >> 24));
    };
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = topLeft ? row : height - 1 - row;
        const uint32_t* line = &pixels[y * width];
        uint32_t x = 0;
        if (rle && width >= 2 && line[0] == line[1]) {
            b.push_back(0x81);
            put(line[0]);
            x = 2;
        }
        for (; x < width; ++x) {
            if (rle) b.push_back(0);
            put(line[x]);
        }
    }
    return b;
}

// DDS header for width x height; `fourCC` nonzero, or an uncompressed layout by masks.
struct DdsFormat {
    uint32_t fourCC = 0, flags = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
};
inline DdsFormat DdsArgb() { return {0, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}; }
inline DdsFormat DdsFourCC(const char* code) {
    DdsFormat f;
    std::memcpy(&f.fourCC, code, 4);
    f.flags = 0x4;
    return f;
}

inline Bytes MakeDdsHeader(uint32_t width, uint32_t height, uint32_t mips, const DdsFormat& f, bool cube) {
    Bytes b{'D', 'D', 'S', ' '};
    Put32(b, 124), Put32(b, 0x1007 | (mips > 1 ? 0x20000 : 0)), Put32(b, height), Put32(b, width);
    Put32(b, 0), Put32(b, 0), Put32(b, mips);
    for (int i = 0; i < 11; ++i) Put32(b, 0);
    Put32(b, 32), Put32(b, f.flags), Put32(b, f.fourCC), Put32(b, f.bits);
    Put32(b, f.r), Put32(b, f.g), Put32(b, f.b), Put32(b, f.a);
    Put32(b, 0x1000 | (mips > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0)), Put32(b, cube ? 0xFE00 : 0);
    Put32(b, 0), Put32(b, 0), Put32(b, 0);
    return b;
}

// A DDS file of A8R8G8B8 levels (faces x levels, face-major), each level one flat colour.
inline Bytes MakeDdsArgb(uint32_t size, uint32_t mips, const std::vector<uint32_t>& colours, bool cube) {
    Bytes b = MakeDdsHeader(size, size, mips, DdsArgb(), cube);
    size_t next = 0;
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
        for (uint32_t level = 0; level < mips; ++level) {
            const uint32_t edge = size >> level ? size >> level : 1;
            for (uint32_t i = 0; i < edge * edge; ++i) Put32(b, colours[next]);
            ++next;
        }
    return b;
}

// A 4x4 32-bit TGA added as RCDATA resource 104 (tests only; cleared with the fixture).
inline void AddImageResource104() {
    std::vector<uint32_t> grey;
    for (uint32_t i = 0; i < 16; ++i) grey.push_back(0xFF000000u | i * 0x101010u);
    const Bytes tga = MakeTga(4, 4, 32, grey, false, true);
    platform::testing::AddResource("#10", "#104", std::string(tga.begin(), tga.end()));
}

}  // namespace pelagor::test
