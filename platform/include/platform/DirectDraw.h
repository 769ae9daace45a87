#pragma once
// DirectDraw 7, the subset the engine uses: the driver object of the primary display
// (DirectDrawCreateEx, reached through LoadLibraryA("ddraw.dll")), its capabilities and video
// memory, surfaces in memory (primary, off-screen, overlay flipping chains in YUV formats) with
// their pixel formats, colour-fill blits and locks; and the enumeration of the display drivers with
// their monitors. The driver's overlay abilities come from a description tests may change
// (platform/testing/DirectDraw.h).
#include "platform/Win32.h"

#define DD_ROP_SPACE 8
#define DDENUM_ATTACHEDSECONDARYDEVICES 0x00000001L

#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, 0x876, code)
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(100)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_NOOVERLAYHW MAKE_DDHRESULT(180)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
#define DDERR_NODIRECTDRAWHW MAKE_DDHRESULT(565)
#define DDERR_NOTFLIPPABLE MAKE_DDHRESULT(582)
#define DDERR_NOTAOVERLAYSURFACE MAKE_DDHRESULT(580)
#define DDERR_NOCOLORKEYHW MAKE_DDHRESULT(330)

// Driver capabilities (DDCAPS dwCaps, dwCaps2, dwCKeyCaps).
#define DDCAPS_ALIGNBOUNDARYDEST 0x00000002L
#define DDCAPS_ALIGNSIZEDEST 0x00000004L
#define DDCAPS_ALIGNBOUNDARYSRC 0x00000008L
#define DDCAPS_ALIGNSIZESRC 0x00000010L
#define DDCAPS_BLT 0x00000040L
#define DDCAPS_BLTFOURCC 0x00000100L
#define DDCAPS_OVERLAY 0x00000800L
#define DDCAPS_OVERLAYFOURCC 0x00002000L
#define DDCAPS_OVERLAYSTRETCH 0x00004000L
#define DDCAPS_BLTCOLORFILL 0x04000000L
#define DDCAPS2_COLORCONTROLOVERLAY 0x00000040L
#define DDCAPS2_COPYFOURCC 0x00008000L
#define DDCKEYCAPS_DESTOVERLAY 0x00000010L
#define DDCKEYCAPS_SRCOVERLAY 0x00002000L

// Surface capabilities (DDSCAPS2 dwCaps).
#define DDSCAPS_BACKBUFFER 0x00000004L
#define DDSCAPS_COMPLEX 0x00000008L
#define DDSCAPS_FLIP 0x00000010L
#define DDSCAPS_OFFSCREENPLAIN 0x00000040L
#define DDSCAPS_OVERLAY 0x00000080L
#define DDSCAPS_PALETTE 0x00000100L
#define DDSCAPS_PRIMARYSURFACE 0x00000200L
#define DDSCAPS_SYSTEMMEMORY 0x00000800L
#define DDSCAPS_TEXTURE 0x00001000L
#define DDSCAPS_3DDEVICE 0x00002000L
#define DDSCAPS_VIDEOMEMORY 0x00004000L
#define DDSCAPS_MIPMAP 0x00400000L
#define DDSCAPS_LOCALVIDMEM 0x10000000L

// Surface description fields (DDSURFACEDESC2 dwFlags).
#define DDSD_CAPS 0x00000001L
#define DDSD_HEIGHT 0x00000002L
#define DDSD_WIDTH 0x00000004L
#define DDSD_PITCH 0x00000008L
#define DDSD_BACKBUFFERCOUNT 0x00000020L
#define DDSD_LPSURFACE 0x00000800L
#define DDSD_PIXELFORMAT 0x00001000L
#define DDSD_MIPMAPCOUNT 0x00020000L

// Pixel format flags.
#define DDPF_ALPHAPIXELS 0x00000001L
#define DDPF_FOURCC 0x00000004L
#define DDPF_PALETTEINDEXED8 0x00000020L
#define DDPF_RGB 0x00000040L

#define DDSCL_NORMAL 0x00000008L
#define DDBLT_COLORFILL 0x00000400L
#define DDBLT_WAIT 0x01000000L
#define DDLOCK_WAIT 0x00000001L
#define DDLOCK_WRITEONLY 0x00000020L
#define DDLOCK_NOSYSLOCK 0x00000800L
#define DDFLIP_WAIT 0x00000001L
#define DDOVER_HIDE 0x00000200L
#define DDOVER_KEYDESTOVERRIDE 0x00000800L
#define DDOVER_SHOW 0x00004000L

#ifndef MAKEFOURCC
#define MAKEFOURCC(a, b, c, d) ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))
#endif

typedef struct _DDSCAPS {
    DWORD dwCaps;
} DDSCAPS;

typedef struct _DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
} DDSCAPS2, *LPDDSCAPS2;

typedef struct _DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
} DDCOLORKEY;

typedef struct _DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount;
        DWORD dwAlphaBitDepth;
    };
    union {
        DWORD dwRBitMask;
        DWORD dwYBitMask;
    };
    union {
        DWORD dwGBitMask;
        DWORD dwUBitMask;
    };
    union {
        DWORD dwBBitMask;
        DWORD dwVBitMask;
    };
    union {
        DWORD dwRGBAlphaBitMask;
        DWORD dwYUVAlphaBitMask;
    };
} DDPIXELFORMAT, *LPDDPIXELFORMAT;
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT is 32 bytes");

// The DirectX 7 capability record.
typedef struct _DDCAPS_DX7 {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwFXAlphaCaps;
    DWORD dwPalCaps;
    DWORD dwSVCaps;
    DWORD dwAlphaBltConstBitDepths;
    DWORD dwAlphaBltPixelBitDepths;
    DWORD dwAlphaBltSurfaceBitDepths;
    DWORD dwAlphaOverlayConstBitDepths;
    DWORD dwAlphaOverlayPixelBitDepths;
    DWORD dwAlphaOverlaySurfaceBitDepths;
    DWORD dwZBufferBitDepths;
    DWORD dwVidMemTotal;
    DWORD dwVidMemFree;
    DWORD dwMaxVisibleOverlays;
    DWORD dwCurrVisibleOverlays;
    DWORD dwNumFourCCCodes;
    DWORD dwAlignBoundarySrc;
    DWORD dwAlignSizeSrc;
    DWORD dwAlignBoundaryDest;
    DWORD dwAlignSizeDest;
    DWORD dwAlignStrideAlign;
    DWORD dwRops[DD_ROP_SPACE];
    DDSCAPS ddsOldCaps;
    DWORD dwMinOverlayStretch;  // thousandths: 1000 is no stretch
    DWORD dwMaxOverlayStretch;
    DWORD dwMinLiveVideoStretch;
    DWORD dwMaxLiveVideoStretch;
    DWORD dwMinHwCodecStretch;
    DWORD dwMaxHwCodecStretch;
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwReserved3;
    DWORD dwSVBCaps;
    DWORD dwSVBCKeyCaps;
    DWORD dwSVBFXCaps;
    DWORD dwSVBRops[DD_ROP_SPACE];
    DWORD dwVSBCaps;
    DWORD dwVSBCKeyCaps;
    DWORD dwVSBFXCaps;
    DWORD dwVSBRops[DD_ROP_SPACE];
    DWORD dwSSBCaps;
    DWORD dwSSBCKeyCaps;
    DWORD dwSSBFXCaps;
    DWORD dwSSBRops[DD_ROP_SPACE];
    DWORD dwMaxVideoPorts;
    DWORD dwCurrVideoPorts;
    DWORD dwSVBCaps2;
    DWORD dwNLVBCaps;
    DWORD dwNLVBCaps2;
    DWORD dwNLVBCKeyCaps;
    DWORD dwNLVBFXCaps;
    DWORD dwNLVBRops[DD_ROP_SPACE];
    DDSCAPS2 ddsCaps;
} DDCAPS_DX7, DDCAPS, *LPDDCAPS;
static_assert(sizeof(DDCAPS) == 380, "DDCAPS is 380 bytes");

struct IDirectDrawSurface7;
typedef IDirectDrawSurface7* LPDIRECTDRAWSURFACE7;

// 124 bytes in a 32-bit program; a 64-bit one has a wider surface pointer (dwSize = sizeof).
typedef struct _DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    union {
        LONG lPitch;
        DWORD dwLinearSize;
    };
    union {
        DWORD dwBackBufferCount;
        DWORD dwDepth;
    };
    union {
        DWORD dwMipMapCount;
        DWORD dwRefreshRate;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
} DDSURFACEDESC2, *LPDDSURFACEDESC2;

// 100 bytes in a 32-bit program (the surface members are pointers).
typedef struct _DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    union {
        DWORD dwZDestConst;
        LPDIRECTDRAWSURFACE7 lpDDSZBufferDest;
    };
    DWORD dwZSrcConstBitDepth;
    union {
        DWORD dwZSrcConst;
        LPDIRECTDRAWSURFACE7 lpDDSZBufferSrc;
    };
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    union {
        DWORD dwAlphaDestConst;
        LPDIRECTDRAWSURFACE7 lpDDSAlphaDest;
    };
    DWORD dwAlphaSrcConstBitDepth;
    union {
        DWORD dwAlphaSrcConst;
        LPDIRECTDRAWSURFACE7 lpDDSAlphaSrc;
    };
    union {
        DWORD dwFillColor;
        DWORD dwFillDepth;
        DWORD dwFillPixel;
        LPDIRECTDRAWSURFACE7 lpDDSPattern;
    };
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
} DDBLTFX, *LPDDBLTFX;

typedef struct _DDOVERLAYFX {
    DWORD dwSize;
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    union {
        DWORD dwAlphaDestConst;
        LPDIRECTDRAWSURFACE7 lpDDSAlphaDest;
    };
    DWORD dwAlphaSrcConstBitDepth;
    union {
        DWORD dwAlphaSrcConst;
        LPDIRECTDRAWSURFACE7 lpDDSAlphaSrc;
    };
    DDCOLORKEY dckDestColorkey;
    DDCOLORKEY dckSrcColorkey;
    DWORD dwDDFX;
    DWORD dwFlags;
} DDOVERLAYFX, *LPDDOVERLAYFX;

// Colour controls of an overlay surface (QueryInterface of IID_IDirectDrawColorControl on a surface
// of a driver with DDCAPS2_COLORCONTROLOVERLAY). Ranges: brightness 0..10000 (750), contrast and
// saturation 0..20000 (10000), hue -180..180 (0), sharpness 0..10 (5), gamma 1..500 (1), colour
// enable 0 or 1 (1); the defaults in brackets.
#define DDCOLOR_BRIGHTNESS 0x00000001L
#define DDCOLOR_CONTRAST 0x00000002L
#define DDCOLOR_HUE 0x00000004L
#define DDCOLOR_SATURATION 0x00000008L
#define DDCOLOR_SHARPNESS 0x00000010L
#define DDCOLOR_GAMMA 0x00000020L
#define DDCOLOR_COLORENABLE 0x00000040L

typedef struct _DDCOLORCONTROL {
    DWORD dwSize;
    DWORD dwFlags;  // the members that hold values (on reading: the controls the driver has)
    LONG lBrightness;
    LONG lContrast;
    LONG lHue;
    LONG lSaturation;
    LONG lSharpness;
    LONG lGamma;
    LONG lColorEnable;
    DWORD dwReserved1;
} DDCOLORCONTROL, *LPDDCOLORCONTROL;
static_assert(sizeof(DDCOLORCONTROL) == 40, "DDCOLORCONTROL is 40 bytes");

extern const IID IID_IDirectDraw7;
extern const IID IID_IDirectDrawColorControl;
extern const IID IID_IDirectDrawSurface7;

struct IDirectDrawSurface7 : public IUnknown {
    STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT format) PURE;
    STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC2 desc) PURE;
    // Colour fill only (DDBLT_COLORFILL), over the destination rectangle or the whole surface.
    STDMETHOD(Blt)(LPRECT destRect, LPDIRECTDRAWSURFACE7 source, LPRECT sourceRect, DWORD flags, LPDDBLTFX fx) PURE;
    STDMETHOD(Lock)(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE event) PURE;
    STDMETHOD(Unlock)(LPRECT rect) PURE;
    // The back buffer of a flipping chain (DDSCAPS_BACKBUFFER is not needed: the one attached).
    STDMETHOD(GetAttachedSurface)(LPDDSCAPS2 caps, LPDIRECTDRAWSURFACE7* surface) PURE;
    // The front of a flipping chain trades contents with its back buffer.
    STDMETHOD(Flip)(LPDIRECTDRAWSURFACE7 target, DWORD flags) PURE;
    // An overlay surface shown over the primary surface where the primary has the destination key.
    STDMETHOD(UpdateOverlay)(LPRECT sourceRect, LPDIRECTDRAWSURFACE7 dest, LPRECT destRect, DWORD flags,
                             LPDDOVERLAYFX fx) PURE;
    // DDERR_SURFACELOST once the display took the surface's memory back; Restore gives it memory again
    // (the contents are undefined, an overlay is hidden until shown again).
    STDMETHOD(IsLost)() PURE;
    STDMETHOD(Restore)() PURE;
};

struct IDirectDrawColorControl : public IUnknown {
    STDMETHOD(GetColorControls)(LPDDCOLORCONTROL controls) PURE;
    // Takes the flagged members; a value outside its range fails with DDERR_INVALIDPARAMS and
    // changes nothing.
    STDMETHOD(SetColorControls)(LPDDCOLORCONTROL controls) PURE;
};

struct IDirectDraw7 : public IUnknown {
    STDMETHOD(GetCaps)(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) PURE;
    STDMETHOD(SetCooperativeLevel)(HWND hwnd, DWORD flags) PURE;
    STDMETHOD(CreateSurface)(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* surface, IUnknown* outer) PURE;
    STDMETHOD(GetAvailableVidMem)(LPDDSCAPS2 caps, LPDWORD total, LPDWORD free) PURE;
};
typedef IDirectDraw7* LPDIRECTDRAW7;

// The exports of "ddraw.dll" (GetProcAddress finds them by these names).
typedef BOOL(WINAPI* LPDDENUMCALLBACKEXA)(GUID* guid, LPSTR driverDescription, LPSTR driverName, LPVOID context,
                                          HMONITOR monitor);
HRESULT WINAPI DirectDrawCreateEx(GUID* guid, LPVOID* directDraw, REFIID iid, IUnknown* outer);
// The primary display driver first (null GUID, no monitor); with DDENUM_ATTACHEDSECONDARYDEVICES
// also every display device attached to the desktop, named "\\.\DISPLAYn", with its monitor.
HRESULT WINAPI DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags);
typedef HRESULT(WINAPI* LPDIRECTDRAWCREATEEX)(GUID*, LPVOID*, REFIID, IUnknown*);
typedef HRESULT(WINAPI* LPDIRECTDRAWENUMERATEEXA)(LPDDENUMCALLBACKEXA, LPVOID, DWORD);
