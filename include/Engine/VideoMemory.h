#pragma once
// The renderer's size rule for its video-memory estimate, and the names of formats in log lines.
#include "platform/Direct3D9.h"

// 4 for A8R8G8B8, X8R8G8B8, D24S8, D24X8, G16R16F; 2 for R5G6B5, A1R5G5B5, A4R4G4B4, R16F; else 0.
UINT GetBytesPerPixel(D3DFORMAT format);
// One level: DXT1 (w*h/16)*8, DXT2..5 w*h, others bytes-per-pixel * w * h.
UINT GetLevelMemorySize(UINT width, UINT height, D3DFORMAT format);
UINT GetSurfaceMemorySize(const D3DSURFACE_DESC& desc);
// Sum over the levels; 0 for null.
UINT GetTextureMemorySize(IDirect3DTexture9* texture);
// 6 times the sum over the levels of a face; 0 for null.
UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture);

// "D3DFMT_A8R8G8B8" and so on; "UNKNOWN FORMAT" for a value without a name.
const char* GetFormatName(D3DFORMAT format);
