#pragma once
// Single texels of the uncompressed 8-, 16- and 32-bit surface formats as four floats, and copies
// between textures of different formats texel by texel. Meant for set-up time, not per frame.
#include "platform/D3DX9.h"

// Whether the format is one ReadTexel and WriteTexel handle.
bool IsTexelFormatSupported(D3DFORMAT format);
// Decodes texel `index` of a row; false, and the value unchanged, for a format outside the table.
bool ReadTexel(const void* row, D3DFORMAT format, UINT index, D3DXCOLOR* value);
// Encodes red, green and blue into texel `index` of a row, keeping its other bits; false, and the
// texel unchanged, for a format outside the table.
bool WriteTexel(void* row, D3DFORMAT format, UINT index, const D3DXCOLOR& value);

// Copies every level's common top-left part, converting formats. True when both textures have
// the same level count and equal sizes and every level was copied whole. DXT sources are refused.
bool CopyTextureTexels(IDirect3DTexture9* destination, IDirect3DTexture9* source);
// The same for one pair of surfaces.
bool CopySurfaceTexels(IDirect3DSurface9* destination, IDirect3DSurface9* source);
