#pragma once
// The device's drawing interface. The reference device validates and counts draws and hands each
// accepted one here; the null back end produces no pixels. A rasterising back end replaces it
// without any change above this line: the state it needs is all in DeviceState.
#include <memory>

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

class DrawBackend {
public:
    virtual ~DrawBackend() = default;
    virtual void Draw(const DeviceState& state, const DrawCall& call) = 0;
    // Called after the device has cleared its render target and depth surface in memory.
    virtual void Cleared(const DeviceState&) {}
    virtual void Present(const DeviceState&, Surface* /*backBuffer*/) {}
};

std::unique_ptr<DrawBackend> CreateNullBackend();

}  // namespace platform::d3d9
