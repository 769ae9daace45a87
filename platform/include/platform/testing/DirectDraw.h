#pragma once
// Test hooks for DirectDraw. Tests only.
#include <vector>

#include "platform/DirectDraw.h"

namespace platform::testing {

// What the DirectDraw driver of the primary display offers. The defaults: an overlay that
// stretches and takes source and destination colour keys, in "UYVY" and "YUY2".
struct DirectDrawDescription {
    bool available = true;  // false: DirectDrawCreateEx fails with DDERR_NODIRECTDRAWHW
    DWORD caps = DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_OVERLAY | DDCAPS_OVERLAYFOURCC | DDCAPS_OVERLAYSTRETCH |
                 DDCAPS_ALIGNSIZEDEST;
    DWORD caps2 = DDCAPS2_COLORCONTROLOVERLAY;
    DWORD colorKeyCaps = DDCKEYCAPS_DESTOVERLAY | DDCKEYCAPS_SRCOVERLAY;
    DWORD minOverlayStretch = 1000, maxOverlayStretch = 16000;
    DWORD alignSizeDest = 2;
    // FourCC codes an overlay surface may be created in.
    std::vector<DWORD> overlayFormats = {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'U', 'Y', '2')};
};
void SetDirectDraw(const DirectDrawDescription& description);
void ResetDirectDraw();
// The surface descriptions CreateSurface was given, in call order (cleared by ResetDirectDraw).
std::vector<DDSURFACEDESC2> DirectDrawSurfaceRequests();

// Every surface alive now reports DDERR_SURFACELOST; with restoreFails their Restore fails too.
void LoseDirectDrawSurfaces(bool restoreFails = false);
// The overlay the display shows: its front surface's bytes (rows of pitch bytes), size and
// format, and the destination key; shown is false while none is shown.
struct ShownOverlay {
    bool shown = false;
    DWORD width = 0, height = 0, pitch = 0, fourCC = 0;
    DWORD destKey = 0;
    std::vector<BYTE> bytes;
};
ShownOverlay DirectDrawShownOverlay();

}  // namespace platform::testing
