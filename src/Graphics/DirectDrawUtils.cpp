/*
 * Wraps DirectDraw 7 calls that read surface formats and capabilities, create, clear and lock
 * surfaces, and step the color settings of an overlay. Nothing is remembered between calls: the
 * functions work on the interfaces passed in, and most report through an HRESULT, while overlay
 * creation returns a format index. Structures handed to DirectDraw are zeroed and given their
 * dwSize first, because DirectDraw uses that field to check which structure it received. Surfaces
 * created or locked here stay the caller's to release or unlock.
 */
#include "Engine/DirectDrawUtils.h"

#include <algorithm>
#include <cstring>

#include "Utils/Log.h"

namespace {

// The position in this table is what CreateOverlaySurface returns, and the order is the order of
// preference: UYVY is tried before YUY2. The loop there counts to 2 by hand, so a new entry needs
// that bound changed too.
const DWORD kOverlayFormats[] = {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'U', 'Y', '2')};

// Derives the numbers for packing an 8-bit value into a channel: drop the loss bits, then shift
// left. The red mask 0xF800 gives shift 11, maximum 31 and loss 3, so 255 becomes 31 << 11. An
// absent channel (mask 0) gives shift 0, maximum 0 and loss 8, which reduces an 8-bit value to 0.
void DescribeChannel(DWORD mask, BYTE* shift, BYTE* maximum, BYTE* loss) {
    // The width is capped at 8 for the maximum, so a 10-bit channel reports 255; its real 1023
    // would not fit a BYTE.
    const BYTE bits = CountSetBits(mask);
    *shift = LowestSetBit(mask);
    *maximum = BYTE((1u << (bits < 8 ? bits : 8)) - 1);
    // Channels wider than 8 bits lose nothing (8 - bits would wrap to a huge shift).
    *loss = BYTE(bits < 8 ? 8 - bits : 0);
}

// Ties a control flag to its DDCOLORCONTROL field and inclusive range. The pointer to member lets
// StepOverlayColorControl read and write whichever field was chosen with the same code.
struct ColorControlLimits {
    DWORD flag;
    LONG DDCOLORCONTROL::*member;
    LONG minimum, maximum;
};

const ColorControlLimits kColorControlLimits[] = {
    {DDCOLOR_BRIGHTNESS, &DDCOLORCONTROL::lBrightness, 0, 10000},
    {DDCOLOR_CONTRAST, &DDCOLORCONTROL::lContrast, 0, 20000},
    {DDCOLOR_HUE, &DDCOLORCONTROL::lHue, -180, 180},
    {DDCOLOR_SATURATION, &DDCOLORCONTROL::lSaturation, 0, 20000},
    {DDCOLOR_SHARPNESS, &DDCOLORCONTROL::lSharpness, 0, 10},
    {DDCOLOR_GAMMA, &DDCOLORCONTROL::lGamma, 1, 500},
    {DDCOLOR_COLORENABLE, &DDCOLORCONTROL::lColorEnable, 0, 1},
};

}  // namespace

// Zero is answered separately because __builtin_ctz is undefined for it.
BYTE LowestSetBit(DWORD mask) { return mask ? BYTE(__builtin_ctz(mask)) : 0; }

BYTE CountSetBits(DWORD mask) { return BYTE(__builtin_popcount(mask)); }

// A partial overlap is not enough: 0x5 against mask 0x7 fails. An empty mask passes for any value.
bool AllBitsSet(DWORD value, DWORD mask) { return (value & mask) == mask; }

int ClampToMaximum(int value, int maximum) { return value < 0 ? 0 : value > maximum ? maximum : value; }

// The channel numbers are derived only after the query succeeded; on failure they keep their
// former contents, while the format itself has already been reset.
HRESULT GetSurfacePixelFormat(IDirectDrawSurface7* surface, SurfacePixelFormat* out) {
    if (!surface || !out) return DDERR_INVALIDPARAMS;
    std::memset(&out->format, 0, sizeof out->format);
    out->format.dwSize = sizeof out->format;
    const HRESULT hr = surface->GetPixelFormat(&out->format);
    if (FAILED(hr)) return hr;
    const DDPIXELFORMAT& f = out->format;
    DescribeChannel(f.dwRBitMask, &out->redShift, &out->redMax, &out->redLoss);
    DescribeChannel(f.dwGBitMask, &out->greenShift, &out->greenMax, &out->greenLoss);
    DescribeChannel(f.dwBBitMask, &out->blueShift, &out->blueMax, &out->blueLoss);
    DescribeChannel(f.dwRGBAlphaBitMask, &out->alphaShift, &out->alphaMax, &out->alphaLoss);
    out->bytesPerPixel = BYTE(f.dwRGBBitCount / 8);
    return DD_OK;
}

// The null second argument leaves out the software emulation's capabilities, so only what the
// hardware offers is reported.
HRESULT GetDirectDrawCaps(IDirectDraw7* directDraw, DDCAPS* caps) {
    if (!directDraw || !caps) return DDERR_INVALIDPARAMS;
    std::memset(caps, 0, sizeof *caps);
    caps->dwSize = sizeof *caps;
    return directDraw->GetCaps(caps, nullptr);
}

// The result is written only once the capabilities were read, so a failure leaves it untouched.
HRESULT GetOverlayCaps(IDirectDraw7* directDraw, OverlayCaps* out) {
    if (!out) return DDERR_INVALIDPARAMS;
    DDCAPS caps;
    const HRESULT hr = GetDirectDrawCaps(directDraw, &caps);
    if (FAILED(hr)) return hr;
    out->overlay = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
    out->overlayStretch = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    out->sourceColorKey = (caps.dwCKeyCaps & DDCKEYCAPS_SRCOVERLAY) != 0;
    out->destColorKey = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    out->colorControls = (caps.dwCaps2 & DDCAPS2_COLORCONTROLOVERLAY) != 0;
    out->fourCCCopy = (caps.dwCaps2 & DDCAPS2_COPYFOURCC) != 0;
    // DirectDraw gives stretch factors in thousandths: 1000 becomes 1.0 (no stretch), 500 becomes
    // 0.5.
    out->minStretch = float(caps.dwMinOverlayStretch) * 0.001f;
    out->maxStretch = float(caps.dwMaxOverlayStretch) * 0.001f;
    out->alignBoundarySource = (caps.dwCaps & DDCAPS_ALIGNBOUNDARYSRC) != 0;
    out->alignSizeSource = (caps.dwCaps & DDCAPS_ALIGNSIZESRC) != 0;
    out->alignBoundaryDest = (caps.dwCaps & DDCAPS_ALIGNBOUNDARYDEST) != 0;
    out->alignSizeDest = (caps.dwCaps & DDCAPS_ALIGNSIZEDEST) != 0;
    out->alignSizeDestValue = caps.dwAlignSizeDest;
    return hr;
}

HRESULT ClearSurface(IDirectDrawSurface7* surface) {
    if (!surface) return DDERR_INVALIDPARAMS;
    DDBLTFX fx;
    std::memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0;
    // Null rectangles fill the whole surface, and a color fill takes no source surface.
    return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
}

// Tries a flippable overlay with one back buffer in each format and returns the index of the first
// that DirectDraw accepts, or -1. Null arguments end in the same log line and -1. The chosen pixel
// format is copied out only on success.
int CreateOverlaySurface(IDirectDraw7* directDraw, DWORD width, DWORD height, IDirectDrawSurface7** surface,
                         DDPIXELFORMAT* format) {
    if (directDraw && surface) {
        for (int index = 0; index < 2; ++index) {
            DDSURFACEDESC2 desc;
            std::memset(&desc, 0, sizeof desc);
            desc.dwSize = sizeof desc;
            desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT;
            desc.dwHeight = height;
            desc.dwWidth = width;
            desc.dwBackBufferCount = 1;
            desc.ddsCaps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
            desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
            desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
            desc.ddpfPixelFormat.dwFourCC = kOverlayFormats[index];
            const HRESULT hr = directDraw->CreateSurface(&desc, surface, nullptr);
            if (FAILED(hr)) continue;
            // The outcome of the clear is not looked at: whether the surface is kept depends on
            // the creation result alone.
            ClearSurface(*surface);
            if (hr == DD_OK) {
                if (format) *format = desc.ddpfPixelFormat;
                return index;
            }
            // A success other than DD_OK is not taken; the next format gets a fresh pointer.
            SAFE_RELEASE(*surface);
        }
    }
    LogMessage(GetMainLog(), "Error while creating overlay no overlay formats support.\n");
    return -1;
}

// Translates the option bits into a surface description. Size and pixel format are passed on only
// where they apply, since DirectDraw reads just the fields whose DDSD flag is set.
HRESULT CreateDirectDrawSurface(IDirectDraw7* directDraw, DWORD options, DWORD width, DWORD height,
                                DWORD backBuffers, const DDPIXELFORMAT* format, IDirectDrawSurface7** surface) {
    if (!directDraw || !surface) return DDERR_INVALIDPARAMS;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    // A reference into the description, so the flags collected below land directly in what
    // CreateSurface receives.
    DWORD& caps = desc.ddsCaps.dwCaps;
    // A primary surface takes its size from the display mode, so width and height are ignored for
    // it.
    if (options & DDSO_PRIMARY) {
        caps |= DDSCAPS_PRIMARYSURFACE;
    } else {
        desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = width;
        desc.dwHeight = height;
    }
    // Overlays are made as flip chains too, so backBuffers counts for them even without
    // DDSO_BACKBUFFERS.
    if (options & (DDSO_BACKBUFFERS | DDSO_OVERLAY)) {
        desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
        desc.dwBackBufferCount = backBuffers;
        caps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    }
    if (options & DDSO_OFFSCREEN) caps |= DDSCAPS_OFFSCREENPLAIN;
    if (options & DDSO_OVERLAY) caps |= DDSCAPS_OVERLAY;
    if (options & DDSO_TEXTURE) caps |= DDSCAPS_TEXTURE;
    if (options & DDSO_MIPMAPS) caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    if (options & DDSO_3DDEVICE) caps |= DDSCAPS_3DDEVICE;
    caps |= (options & DDSO_SYSTEMMEMORY) ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY;
    // The 8-bit palette option wins over a given format. With neither, no format is requested and
    // DirectDraw picks one.
    if (options & DDSO_PALETTIZED8) {
        desc.dwFlags |= DDSD_PIXELFORMAT;
        desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
        desc.ddpfPixelFormat.dwRGBBitCount = 8;
    } else if (format) {
        desc.dwFlags |= DDSD_PIXELFORMAT;
        desc.ddpfPixelFormat = *format;
    }
    HRESULT hr = directDraw->CreateSurface(&desc, surface, nullptr);
    // The returned code may come from the clear; the surface then already exists and is still the
    // caller's.
    if (SUCCEEDED(hr) && (options & DDSO_CLEAR)) hr = ClearSurface(*surface);
    return hr;
}

// Both outputs are reset before the lock, so a caller sees a null pointer and pitch 0 after a
// failed one. Rows must be stepped by the pitch, which can be larger than the visible row.
HRESULT LockSurfaceForWriting(IDirectDrawSurface7* surface, BYTE** bits, LONG* pitch) {
    if (!surface || !bits || !pitch) return DDERR_INVALIDPARAMS;
    *bits = nullptr;
    *pitch = 0;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    // Write-only means the old pixels must not be read through the pointer. The wait flag retries
    // while the surface is busy instead of failing at once.
    const HRESULT hr = surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_NOSYSLOCK, nullptr);
    if (FAILED(hr)) return hr;
    *bits = static_cast<BYTE*>(desc.lpSurface);
    *pitch = desc.lPitch;
    return hr;
}

// Reads the current setting, adds the step, clamps and writes it back. Brightness 9900 with step
// 500 would be 10400 and is set to 10000. The new value is handed out only when the write
// succeeded.
HRESULT StepOverlayColorControl(IDirectDrawSurface7* overlay, DWORD control, LONG step, LONG* value) {
    const ColorControlLimits* limits = nullptr;
    // Compares for equality, so the control must be exactly one flag; a combination finds no entry
    // and is refused.
    for (const ColorControlLimits& l : kColorControlLimits)
        if (l.flag == control) limits = &l;
    if (!overlay || !limits) return DDERR_INVALIDPARAMS;
    IDirectDrawColorControl* colors = nullptr;
    HRESULT hr = overlay->QueryInterface(IID_IDirectDrawColorControl, reinterpret_cast<void**>(&colors));
    if (FAILED(hr) || !colors) return DDERR_UNSUPPORTED;
    DDCOLORCONTROL controls;
    std::memset(&controls, 0, sizeof controls);
    controls.dwSize = sizeof controls;
    hr = colors->GetColorControls(&controls);
    // The driver marks in dwFlags which controls it supports; the field of an unmarked one holds
    // nothing usable.
    if (SUCCEEDED(hr) && !(controls.dwFlags & control)) hr = DDERR_UNSUPPORTED;
    if (SUCCEEDED(hr)) {
        // In 64 bits, so a large step cannot wrap past the range.
        const long long wanted = (long long)(controls.*limits->member) + step;
        // Narrowed to the one flag, so the write leaves the other settings alone.
        controls.dwFlags = control;
        controls.*limits->member = LONG(std::clamp<long long>(wanted, limits->minimum, limits->maximum));
        hr = colors->SetColorControls(&controls);
        if (SUCCEEDED(hr) && value) *value = controls.*limits->member;
    }
    // Reached on success and failure alike once the interface was obtained, which keeps its
    // reference count balanced.
    colors->Release();
    return hr;
}
