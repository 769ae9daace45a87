/*
 * Builds the bytes of a DDS file in memory: the magic, the header, then the texels of each face.
 * EncodeDds runs Check first, because everything after it takes the size and level count from the
 * first face alone. Layout then gives the header's pixel-format values and the block size, which
 * also decides whether PutPixels or PutBlocks writes the levels. Each helper appends to the same
 * vector, so the order of the calls is the layout of the file.
 */
#include "Dds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "stb_dxt.h"

namespace textures {
namespace {

constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                   kMipMapCount = 0x20000, kLinearSize = 0x80000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00;

// The pixel-format values of the header, plus blockBytes, which is not written but selects the
// block path and its size formula.
struct FormatLayout {
    uint32_t flags, fourCC, bits, r, g, b, a;
    int blockBytes;  // 0 for whole pixels
};

FormatLayout Layout(DdsFormat format) {
    switch (format) {
        case DdsFormat::kA8R8G8B8: return {kPfRgb | kPfAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0};
        case DdsFormat::kX8R8G8B8: return {kPfRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0};
        case DdsFormat::kL8: return {kPfLuminance, 0, 8, 0xFF, 0, 0, 0, 0};
        case DdsFormat::kA8: return {kPfAlpha, 0, 8, 0, 0, 0, 0xFF, 0};
        case DdsFormat::kDxt1: return {kPfFourCC, 0x31545844, 0, 0, 0, 0, 0, 8};
        case DdsFormat::kDxt5: return {kPfFourCC, 0x35545844, 0, 0, 0, 0, 0, 16};
    }
    // Reached only by a value cast from outside the enumerators, since each case above returns.
    throw std::invalid_argument("unknown DDS format");
}

// Least significant byte first whatever the host's byte order: the fourCC 0x31545844 comes out as
// 44 58 54 31, the letters DXT1.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Blue goes first because the masks in Layout describe a little-endian 32-bit value: blue in the
// low byte, alpha in the high one. Block formats would add nothing here; EncodeDds sends them to
// PutBlocks.
void PutPixels(std::vector<uint8_t>& out, const Picture& p, DdsFormat format) {
    for (const Rgba& c : p.pixels) switch (format) {
            case DdsFormat::kA8R8G8B8:
            case DdsFormat::kX8R8G8B8:
                out.push_back(ToByte(c.b));
                out.push_back(ToByte(c.g));
                out.push_back(ToByte(c.r));
                out.push_back(format == DdsFormat::kA8R8G8B8 ? ToByte(c.a) : 0xFF);
                break;
            case DdsFormat::kL8: out.push_back(ToByte(c.r)); break;
            case DdsFormat::kA8: out.push_back(ToByte(c.a)); break;
            default: break;
        }
}

// 4x4 blocks; levels smaller than a block repeat their edge texels.
void PutBlocks(std::vector<uint8_t>& out, const Picture& p, DdsFormat format) {
    const bool alpha = format == DdsFormat::kDxt5;
    for (int by = 0; by < p.height; by += 4)
        for (int bx = 0; bx < p.width; bx += 4) {
            uint8_t rgba[64];
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    // Clamping also fills the last block of a level whose size is not a multiple
                    // of four: at width 6 the second block reads columns 4, 5, 5, 5.
                    const Rgba& c = p.at(std::min(bx + x, p.width - 1), std::min(by + y, p.height - 1));
                    uint8_t* t = rgba + 4 * (4 * y + x);
                    t[0] = ToByte(c.r), t[1] = ToByte(c.g), t[2] = ToByte(c.b), t[3] = alpha ? ToByte(c.a) : 0xFF;
                }
            // Sized for DXT5; a DXT1 block fills just the first 8 bytes, and only those are
            // appended.
            uint8_t block[16];
            stb_compress_dxt_block(block, rgba, alpha ? 1 : 0, STB_DXT_HIGHQUAL);
            out.insert(out.end(), block, block + (alpha ? 16 : 8));
        }
}

void Check(const DdsTexture& t) {
    // Comes first because the lines below call front(), which needs at least one face.
    if (t.faces.size() != (t.cube ? 6u : 1u)) throw std::invalid_argument("a DDS texture needs 1 face, a cube 6");
    const std::vector<Picture>& first = t.faces.front();
    if (first.empty() || first[0].width < 1 || first[0].height < 1) throw std::invalid_argument("empty DDS face");
    if (t.cube && first[0].width != first[0].height) throw std::invalid_argument("cube faces must be square");
    for (size_t level = 1; level < first.size(); ++level) {
        // Halves round down and stop at 1, so 8x2 is followed by 4x1, 2x1 and 1x1. A chain may end
        // before 1x1.
        const int w = std::max(1, first[0].width >> level), h = std::max(1, first[0].height >> level);
        if (first[level].width != w || first[level].height != h) throw std::invalid_argument("mip level of the wrong size");
    }
    // The first face goes through this loop too, so its pixel counts are checked as well;
    // Picture::at does no bounds check of its own.
    for (const std::vector<Picture>& face : t.faces) {
        if (face.size() != first.size()) throw std::invalid_argument("faces with different mip counts");
        for (size_t level = 0; level < face.size(); ++level)
            if (face[level].width != first[level].width || face[level].height != first[level].height ||
                face[level].pixels.size() != size_t(face[level].width) * size_t(face[level].height))
                throw std::invalid_argument("faces of different sizes");
    }
}

}  // namespace

uint8_t ToByte(float value) {
    // Adding a half before the floor rounds to nearest: 0.5 gives 128. A value of 1 reaches 255.5,
    // which the floor brings back to 255.
    const float v = std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f;
    return uint8_t(std::min(255.0f, std::floor(v)));
}

std::vector<uint8_t> EncodeDds(const DdsTexture& t) {
    Check(t);
    const FormatLayout f = Layout(t.format);
    const Picture& top = t.faces.front().front();
    const uint32_t levels = uint32_t(t.faces.front().size());
    const uint32_t w = uint32_t(top.width), h = uint32_t(top.height);
    const bool compressed = f.blockBytes != 0;
    // Covers the top level of one face only. Blocks round up: 256x256 in DXT5 is 64 * 64 * 16 =
    // 65536, and a width of 5 takes two blocks. Uncompressed formats store the bytes of one row.
    const uint32_t pitchOrSize = compressed ? ((w + 3) / 4) * ((h + 3) / 4) * uint32_t(f.blockBytes) : w * f.bits / 8;

    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    // The header's own size, without the four magic bytes: 31 values of 32 bits follow from here,
    // this one included, so texels start at byte 128.
    Put32(out, 124);
    Put32(out, kCaps | kHeight | kWidth | kPixelFormat | (levels > 1 ? kMipMapCount : 0) | (compressed ? kLinearSize : kPitch));
    Put32(out, h);
    Put32(out, w);
    Put32(out, pitchOrSize);
    Put32(out, 0);  // depth
    Put32(out, levels > 1 ? levels : 0);
    for (int i = 0; i < 11; ++i) Put32(out, 0);
    // Size of the pixel-format part: eight values, this one included.
    Put32(out, 32);
    Put32(out, f.flags);
    Put32(out, f.fourCC);
    Put32(out, f.bits);
    Put32(out, f.r);
    Put32(out, f.g);
    Put32(out, f.b);
    Put32(out, f.a);
    Put32(out, kCapsTexture | (levels > 1 ? kCapsMipMap | kCapsComplex : 0) | (t.cube ? kCapsComplex : 0));
    Put32(out, t.cube ? kCaps2Cube | kCaps2AllFaces : 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // A face's whole mip chain is written before the next face begins.
    for (const std::vector<Picture>& face : t.faces)
        for (const Picture& level : face) compressed ? PutBlocks(out, level, t.format) : PutPixels(out, level, t.format);
    return out;
}

}  // namespace textures
