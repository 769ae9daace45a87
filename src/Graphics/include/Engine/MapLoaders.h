#pragma once
// Turning the bytes of one texture file into a managed texture for the texture maps: format
// pickers checked against the device, dropping the top levels of compressed DDS files, the
// half-size retry of very large textures and alpha made from brightness.
#include <vector>

#include "Engine/Map.h"

// True when the device's Direct3D object accepts the format as a texture on the desktop format
// of adapter 0. Both are read once and kept; `refresh` reads them again first.
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh = false);

// The first supported format of each list (one list for a 16-bit desktop, one for others);
// D3DFMT_UNKNOWN (0) when none is.
D3DFORMAT PickAlphaFormat(IDirect3DDevice9* device);
D3DFORMAT PickDiffuseAlphaFormat(IDirect3DDevice9* device);
D3DFORMAT PickColorFormat(IDirect3DDevice9* device);
D3DFORMAT PickLightMapFormat(IDirect3DDevice9* device);

// A DXT DDS image without its top `levels` mip levels, in `out`; false (and `out` untouched)
// when the input is left as it is (not a DXT DDS, too short, nothing to skip).
bool SkipDdsTopLevels(const void* data, UINT length, UINT levels, std::vector<BYTE>* out);

// Creates a managed texture from file bytes at the requested size, counting and registering it.
IDirect3DTexture9* CreateMapTexture(const void* data, UINT length, const Map::LoadInfo& info, UINT mipLevels,
                                    D3DFORMAT format);

// Writes the mean of red, green and blue into the alpha bits of every level (0 or full when
// binary: below 5 is transparent).
void AlphaFromBrightness(IDirect3DTexture9* texture, bool binary);

// The number of top levels to drop when the pack's size is larger than the requested one:
// floor(log2(packWidth / width)) for a quotient of 2 or more, else 0.
UINT ComputeSkipLevels(UINT packWidth, UINT width);
