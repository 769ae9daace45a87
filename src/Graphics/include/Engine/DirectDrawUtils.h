#pragma once
// DirectDraw 7 helpers of the overlay desktop output: the pixel format of a surface with its
// channel shifts, maxima and losses, the overlay abilities of the driver, a YUV overlay flipping
// chain, colour fills and write locks; plus small bit helpers and a 24-bit bitmap file writer.
#include "platform/DirectDraw.h"

struct SurfacePixelFormat {
    DDPIXELFORMAT format;
    BYTE redShift, greenShift, blueShift, alphaShift;  // lowest set bit of each mask, 0 when empty
    BYTE redMax, greenMax, blueMax, alphaMax;          // 2^bits - 1 in 8 bits
    BYTE redLoss, greenLoss, blueLoss, alphaLoss;      // 8 - bits, never below 0
    BYTE bytesPerPixel;
};

struct OverlayCaps {
    bool overlay;
    bool overlayStretch;
    bool sourceColorKey;
    bool destColorKey;
    bool colorControls;
    bool fourCCCopy;
    float minStretch;  // factors: 1.0 is no stretch
    float maxStretch;
    bool alignBoundarySource;
    bool alignSizeSource;
    bool alignBoundaryDest;
    bool alignSizeDest;
    DWORD alignSizeDestValue;
};

HRESULT GetSurfacePixelFormat(IDirectDrawSurface7* surface, SurfacePixelFormat* out);
HRESULT GetOverlayCaps(IDirectDraw7* directDraw, OverlayCaps* out);
// A flipping overlay chain with one back buffer in "UYVY", else "YUY2": the index of the format
// used (0 or 1), or -1 (logged) when the driver takes neither.
int CreateOverlaySurface(IDirectDraw7* directDraw, DWORD width, DWORD height, IDirectDrawSurface7** surface,
                         DDPIXELFORMAT* format = nullptr);
// Fills the whole surface with colour 0.
HRESULT ClearSurface(IDirectDrawSurface7* surface);

// The driver's capabilities (no emulation capabilities).
HRESULT GetDirectDrawCaps(IDirectDraw7* directDraw, DDCAPS* caps);

// What CreateDirectDrawSurface makes.
enum DirectDrawSurfaceOptions : DWORD {
    DDSO_PRIMARY = 0x0001,        // the primary surface (width and height ignored)
    DDSO_BACKBUFFERS = 0x0002,    // with a flipping chain of backBuffers
    DDSO_OFFSCREEN = 0x0004,      // an off-screen plain surface
    DDSO_OVERLAY = 0x0008,        // an overlay flipping chain (in the format given)
    DDSO_TEXTURE = 0x0010,        // a texture, with DDSO_MIPMAPS a mipmap chain
    DDSO_MIPMAPS = 0x0020,
    DDSO_3DDEVICE = 0x0040,       // usable as a 3D render target
    DDSO_SYSTEMMEMORY = 0x0080,   // in system memory instead of video memory
    DDSO_PALETTIZED8 = 0x0100,    // 8-bit palette-indexed format
    DDSO_CLEAR = 0x0200,          // filled with colour 0 after creation
};
HRESULT CreateDirectDrawSurface(IDirectDraw7* directDraw, DWORD options, DWORD width, DWORD height,
                                DWORD backBuffers, const DDPIXELFORMAT* format, IDirectDrawSurface7** surface);
// Locks the whole surface for writing: its memory and pitch (null and 0 on failure).
HRESULT LockSurfaceForWriting(IDirectDrawSurface7* surface, BYTE** bits, LONG* pitch);

// Moves one colour control of an overlay surface (a single DDCOLOR_ flag) by step, held within the
// control's range; the value it now has through *value. DDERR_UNSUPPORTED (and *value untouched)
// when the surface or its driver has no such control.
HRESULT StepOverlayColorControl(IDirectDrawSurface7* overlay, DWORD control, LONG step, LONG* value = nullptr);

// Bit helpers over 32-bit masks.
BYTE LowestSetBit(DWORD mask);   // 0 for an empty mask
BYTE CountSetBits(DWORD mask);
bool AllBitsSet(DWORD value, DWORD mask);
int ClampToMaximum(int value, int maximum);  // into [0, maximum]

// Writes the bitmap as an uncompressed 24-bit bottom-up BMP file; E_FAIL (and no file) on failure.
HRESULT WriteBitmap24(const char* fileName, HBITMAP bitmap);
