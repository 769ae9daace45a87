#pragma once
// Memory layout of the Direct3D formats: block size, pitch and surface size rules.
#include <cstdint>

#include "platform/Direct3D9.h"

namespace platform::d3d9 {

enum class FormatKind { Color, Luminance, Bump, Depth, Compressed, Float, Index, Vertex, Video, Palette };

struct FormatInfo {
    D3DFORMAT format;
    FormatKind kind;
    UINT blockBytes;   // bytes of one pixel, or of one block for block formats
    UINT blockWidth;   // 1, or 4 for DXT, 2 for packed YUV
    UINT blockHeight;  // 1, or 4 for DXT
    bool stencil;      // depth format with stencil bits
};

// Null for a format the device does not know.
const FormatInfo* FindFormat(D3DFORMAT format);

// Bytes from one row (of pixels, or of blocks) to the next: rows start on 4-byte boundaries.
UINT RowPitch(const FormatInfo& info, UINT width);
// Rows of a level (block rows for block formats).
UINT RowCount(const FormatInfo& info, UINT height);
UINT64 LevelBytes(const FormatInfo& info, UINT width, UINT height);
// Levels of a full mip chain down to 1x1.
UINT FullMipCount(UINT width, UINT height, UINT depth = 1);
inline UINT MipSize(UINT size, UINT level) { return (size >> level) ? (size >> level) : 1; }

bool IsRenderTargetFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
bool IsDisplayFormat(D3DFORMAT format);

// Writes an ARGB colour as one pixel of the format; false for a format without a colour rule.
bool PackColor(D3DFORMAT format, D3DCOLOR color, uint8_t* pixel);
// Writes depth and/or stencil into one depth pixel; false for a format without a rule.
bool PackDepthStencil(D3DFORMAT format, float z, DWORD stencil, bool writeDepth, bool writeStencil,
                      uint8_t* pixel);
// Reads one pixel of a colour format as ARGB; false for a format without a rule.
bool UnpackColor(D3DFORMAT format, const uint8_t* pixel, D3DCOLOR* color);

bool IsBlockFormat(D3DFORMAT format);
// A block's four colours (`four`) or three and black, from its 5:6:5 end colours, as 8-bit RGB.
void BlockPalette(uint16_t c0, uint16_t c1, bool four, int p[4][3]);
// One DXT1..DXT5 block as 16 ARGB texels, row by row (DXT1's transparent index: alpha 0).
void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]);
// A level of a block format as width x height ARGB texels; block rows `pitch` bytes apart.
void DecodeBlocks(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT width, UINT height, uint32_t* out);

}  // namespace platform::d3d9
