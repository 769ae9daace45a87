#pragma once
// The device's drawing interface. The reference device validates and counts draws and hands each
// accepted one here; the null back end produces no pixels. A rasterising back end replaces it
// without any change above this line: the state it needs is all in DeviceState.
#include <memory>
#include <vector>

#include "d3d9/DeviceState.h"

namespace platform::d3d9 {

struct DrawCall {
    enum class Kind { Primitive, IndexedPrimitive, PrimitiveUP, IndexedPrimitiveUP } kind;
    D3DPRIMITIVETYPE primitiveType;
    UINT primitiveCount;
    UINT vertexCount;      // vertices (or index count for indexed draws) the primitives use
    UINT startVertex;      // DrawPrimitive
    INT baseVertexIndex;   // DrawIndexedPrimitive
    UINT minVertexIndex;
    UINT numVertices;
    UINT startIndex;
    const void* vertexData = nullptr;  // UP draws
    UINT vertexStride = 0;
    const void* indexData = nullptr;
    D3DFORMAT indexFormat = D3DFMT_UNKNOWN;
};

// A swap chain's front buffer: rows of X8R8G8B8 the size of its display, the back buffer shown at
// the top left. A back end may hold the newest picture itself; `bits` is then stale until FetchFront.
struct FrontBuffer {
    std::vector<uint8_t> bits;
    UINT width = 0, height = 0;
    bool newerInBackend = false;
};

class DrawBackend {
public:
    virtual ~DrawBackend() = default;
    virtual void Draw(const DeviceState& state, const DrawCall& call) = 0;
    // Clears the bound target and depth surface in the given rectangles itself; false leaves the
    // clear to the device's memory.
    virtual bool Clear(const DeviceState&, const std::vector<RECT>& /*pieces*/, DWORD /*flags*/, D3DCOLOR,
                       float /*z*/, DWORD /*stencil*/) {
        return false;
    }
    // Copies with scaling and filtering itself; false leaves the copy to the device's memory.
    virtual bool StretchRect(Surface&, const RECT&, Surface&, const RECT&, D3DTEXTUREFILTERTYPE) { return false; }
    virtual bool DrawsPixels() const { return false; }
    // Warming up (platform/DeviceWarmUp.h): while on, a draw of a kind already drawn since it came
    // on is left out, its buffers and textures still made ready; off forgets the kinds.
    virtual void WarmUp(bool /*on*/) {}
    // Draws left out while warming up, over the back end's life.
    virtual unsigned DrawsLeftOut() const { return 0; }

    // Copies the back buffer's top left onto the front buffer itself; false leaves it to memory.
    // With `flip` the back end may instead hand the back buffer's picture over whole and give the
    // back buffer the old front one (the back buffer's contents after a discarding present are
    // undefined), saving a copy of the frame.
    virtual bool KeepFront(FrontBuffer&, Surface& /*backBuffer*/, bool /*flip*/) { return false; }
    // Brings the front buffer's memory up to the picture the back end holds.
    virtual void FetchFront(FrontBuffer&) {}
    // The front buffer goes away or changes its size.
    virtual void ForgetFront(FrontBuffer&) {}
    // Shows the front buffer's top left (width x height) in hwnd's desktop window and swaps,
    // waiting for `interval` vertical blanks (0: none); false when it shows no windows.
    virtual bool ShowInWindow(FrontBuffer&, HWND, UINT /*width*/, UINT /*height*/, int /*interval*/) { return false; }
};

// The counting back end: draws nothing (the device counts).
std::unique_ptr<DrawBackend> CreateNullBackend();
// The back end chosen by the test hook or $PELAGOR_DRAW_BACKEND ("counting" or "gl", default gl);
// falls back to the counting one, with one log line, where no GL context can be made.
std::unique_ptr<DrawBackend> CreateDrawBackend();
// True when that choice is OpenGL.
bool GlBackendChosen();

}  // namespace platform::d3d9
