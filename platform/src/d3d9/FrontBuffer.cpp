/*
 * Maintains the picture a swap chain shows, held by the back end where it can and in the front
 * buffer's memory otherwise. ResetFront sizes it, PresentFront brings in the back buffer and shows
 * it on the desktop, and CopyFront reads it out. Before memory is read or partly overwritten,
 * FetchFront must bring it up to date.
 */
#include "d3d9/FrontBuffer.h"

#include <algorithm>
#include <cstring>

#include "d3d9/Formats.h"
#include "windows/DesktopWindows.h"

namespace platform::d3d9 {
namespace {

// The back buffer's top left onto the front buffer, a texel at a time.
void CopyThroughMemory(FrontBuffer& front, Surface& back, UINT w, UINT h) {
    const uint8_t* texels = back.Texels();
    const D3DFORMAT format = back.Desc().Format;
    const bool argb = format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            // A format UnpackColor has no rule for leaves this zero, so it shows as opaque black.
            D3DCOLOR c = 0;
            const uint8_t* texel = texels + size_t(y) * back.Pitch() + x * back.Format().blockBytes;
            if (argb) std::memcpy(&c, texel, 4);  // the common case, a word at a time
            else UnpackColor(format, texel, &c);
            c |= 0xff000000u;
            std::memcpy(&front.bits[(size_t(y) * front.width + x) * 4], &c, 4);
        }
}

// Default and unlisted intervals wait for one vertical blank.
int SwapInterval(UINT presentationInterval) {
    switch (presentationInterval) {
        case D3DPRESENT_INTERVAL_IMMEDIATE: return 0;
        case D3DPRESENT_INTERVAL_TWO: return 2;
        case D3DPRESENT_INTERVAL_THREE: return 3;
        case D3DPRESENT_INTERVAL_FOUR: return 4;
        default: return 1;
    }
}

}  // namespace

// The back end is told first, while the buffer still has its old size and contents.
void ResetFront(DrawBackend& backend, FrontBuffer& front, const VirtualDisplay& display) {
    backend.ForgetFront(front);
    front.width = display.width;
    front.height = display.height;
    front.bits.assign(size_t(display.width) * display.height * 4, 0);
    front.newerInBackend = false;
}

void PresentFront(DrawBackend& backend, FrontBuffer& front, Surface& backBuffer, HWND window,
                  UINT presentationInterval, bool discards) {
    // The two sizes may differ, so only their overlap is copied and shown.
    const UINT w = std::min(backBuffer.Desc().Width, front.width);
    const UINT h = std::min(backBuffer.Desc().Height, front.height);
    EGLenum platform = 0;
    void* native = nullptr;
    const bool onDesktop = window && windows::DesktopDisplay(platform, native);
    // Off screen (tests, screenshots of a headless run) the back buffer keeps its picture.
    if (!backend.KeepFront(front, backBuffer, discards && onDesktop)) {
        backend.FetchFront(front);  // the part outside the back buffer
        CopyThroughMemory(front, backBuffer, w, h);
    }
    if (!onDesktop) return;
    if (!backend.ShowInWindow(front, window, w, h, SwapInterval(presentationInterval))) {
        backend.FetchFront(front);  // a back end without windows: through memory
        windows::ShowOnDesktop(window, reinterpret_cast<const uint32_t*>(front.bits.data()), w, h, front.width);
    }
    windows::PumpDesktopEventsAfterPresent();
}

// The destination must be an A8R8G8B8 surface in a CPU pool and exactly the front buffer's size;
// the cast also turns away null.
HRESULT CopyFront(DrawBackend& backend, FrontBuffer& front, IDirect3DSurface9* dest, bool lost) {
    auto* dst = dynamic_cast<Surface*>(dest);
    if (!dst || dst->Desc().Format != D3DFMT_A8R8G8B8 || !CpuPool(dst->Desc().Pool) ||
        dst->Desc().Width != front.width || dst->Desc().Height != front.height)
        return D3DERR_INVALIDCALL;
    // Checked after the arguments, so a bad destination reports an invalid call even on a lost
    // device.
    if (lost) return D3DERR_DEVICELOST;
    backend.FetchFront(front);
    // Goes row by row because the destination's pitch is its own, while front rows are packed.
    for (UINT y = 0; y < front.height; ++y)
        std::memcpy(dst->Bits() + size_t(y) * dst->Pitch(), &front.bits[size_t(y) * front.width * 4],
                    size_t(front.width) * 4);
    return D3D_OK;
}

}  // namespace platform::d3d9
