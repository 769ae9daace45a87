// Draw calls: validated against the bound state, counted, and handed to the back end.
#include <algorithm>
#include <cstring>

#include "d3d9/Device.h"
#include "d3d9/Fvf.h"
#include "platform/DeviceWarmUp.h"

namespace platform::d3d9 {
namespace {

// Vertices (or indices) a primitive count uses; 0 for an unknown type.
UINT VerticesFor(D3DPRIMITIVETYPE type, UINT count) {
    // A strip or fan gains one primitive per extra vertex, so four strip triangles use 4 + 2 = 6
    // vertices where a list of four uses 12. The 0 for an unknown type makes ValidateDraw refuse
    // the call through its vertexCount test.
    switch (type) {
        case D3DPT_POINTLIST: return count;
        case D3DPT_LINELIST: return count * 2;
        case D3DPT_LINESTRIP: return count + 1;
        case D3DPT_TRIANGLELIST: return count * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return count + 2;
        default: return 0;
    }
}

// Takes a draw and does nothing with it, so SubmitDraw's validation and counters still run while
// nothing is rendered.
class NullBackend final : public DrawBackend {
public:
    void Draw(const DeviceState&, const DrawCall&) override {}
};

// Bytes one vertex of a stream takes under the bound declaration, or 0 when unused.
UINT DeclarationStreamSize(const VertexDeclaration& d, UINT stream) {
    UINT size = 0;
    // The furthest element end wins, so neither element order nor gaps matter: a FLOAT3 at offset
    // 0 and a D3DCOLOR at offset 12 give max(12, 16) = 16 bytes.
    for (const D3DVERTEXELEMENT9& e : d.Elements())
        if (e.Stream == stream) size = std::max<UINT>(size, e.Offset + DeclTypeSize(e.Type));
    return size;
}

}  // namespace

std::unique_ptr<DrawBackend> CreateNullBackend() { return std::make_unique<NullBackend>(); }

// Tests the scene and counts, then the vertex layout, the streams that layout reads, and last the
// indices. It changes no state, so a refused call leaves the device as it was. For the indexed
// kinds call.vertexCount is the number of indices, not of vertices.
HRESULT Device::ValidateDraw(const DrawCall& call) const {
    // primitiveCount needs its own test because a triangle strip of zero primitives still yields a
    // vertexCount of 2.
    if (!m_inScene || call.primitiveCount == 0 || call.vertexCount == 0) return D3DERR_INVALIDCALL;
    if (call.primitiveCount > GetHooks().caps.MaxPrimitiveCount) return D3DERR_INVALIDCALL;
    if (!m_state.declaration && m_state.fvf == 0) return D3DERR_INVALIDCALL;
    const bool up = call.kind == DrawCall::Kind::PrimitiveUP || call.kind == DrawCall::Kind::IndexedPrimitiveUP;
    const bool indexed = call.kind == DrawCall::Kind::IndexedPrimitive || call.kind == DrawCall::Kind::IndexedPrimitiveUP;

    // Each stream the vertex layout reads must hold every vertex the call can touch.
    for (UINT stream = 0; stream < kStreams; ++stream) {
        // A bound declaration takes precedence over the FVF, and an FVF describes stream 0 alone.
        const UINT vertexSize = m_state.declaration ? DeclarationStreamSize(*m_state.declaration, stream)
                                                    : (stream == 0 ? FvfVertexSize(m_state.fvf) : 0);
        if (vertexSize == 0) continue;
        if (up) {
            // The caller's memory stands in for stream 0, so a layout that also reads another
            // stream can't be fed by a UP draw.
            if (stream != 0 || !call.vertexData || call.vertexStride < vertexSize) return D3DERR_INVALIDCALL;
            continue;
        }
        const StreamBinding& s = m_state.streams[stream];
        if (!s.buffer || s.stride < vertexSize) return D3DERR_INVALIDCALL;
        UINT64 first = call.startVertex, count = call.vertexCount;
        if (indexed) {
            // A negative base is fine while the lowest vertex stays at 0 or above: base -10 with
            // minimum index 12 starts at vertex 2. The sum is 64-bit so it can't wrap before the
            // test.
            if (call.baseVertexIndex + INT64(call.minVertexIndex) < 0 || call.numVertices == 0) return D3DERR_INVALIDCALL;
            first = UINT64(call.baseVertexIndex + INT64(call.minVertexIndex));
            count = call.numVertices;
        }
        // An instance stream of an instanced draw holds one element per `divisor` instances instead.
        const UINT flags = D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA;
        if (call.kind == DrawCall::Kind::IndexedPrimitive && (m_state.streams[0].frequency & D3DSTREAMSOURCE_INDEXEDDATA) &&
            (s.frequency & D3DSTREAMSOURCE_INSTANCEDATA)) {
            const UINT64 instances = m_state.streams[0].frequency & ~flags, divisor = s.frequency & ~flags;
            first = 0;
            // Rounded up, so a partly used element still counts: 10 instances with divisor 4 read
            // (10 + 3) / 4 = 3 elements. A divisor of 0 is counted as a single element.
            count = divisor ? (instances + divisor - 1) / divisor : 1;
            if (count == 0) return D3DERR_INVALIDCALL;
        }
        // The last vertex needs its own bytes, not a full stride: 4 vertices of 24 bytes at stride
        // 32 need 3 * 32 + 24 = 120 bytes past the offset. count is at least 1 here, so
        // subtracting 1 can't wrap.
        if (s.offset + (first + count - 1) * s.stride + vertexSize > s.buffer->Size()) return D3DERR_INVALIDCALL;
    }

    if (call.kind == DrawCall::Kind::IndexedPrimitive) {
        const IndexBuffer* ib = m_state.indices;
        if (!ib) return D3DERR_INVALIDCALL;
        const UINT indexSize = ib->Description().Format == D3DFMT_INDEX32 ? 4 : 2;
        // Summed in 64 bits, and it has to pass before IndexRange looks at the same span of
        // indices.
        if ((UINT64(call.startIndex) + call.vertexCount) * indexSize > ib->Size()) return D3DERR_INVALIDCALL;
        // Every index must land inside the declared vertex range.
        UINT smallest = 0, largest = 0;
        ib->IndexRange(call.startIndex, call.vertexCount, smallest, largest);
        const INT64 low = INT64(call.baseVertexIndex) + call.minVertexIndex;
        const INT64 limit = low + INT64(call.numVertices);
        if (INT64(call.baseVertexIndex) + smallest < low || INT64(call.baseVertexIndex) + largest >= limit)
            return D3DERR_INVALIDCALL;
    }
    if (call.kind == DrawCall::Kind::IndexedPrimitiveUP) {
        if (!call.indexData || (call.indexFormat != D3DFMT_INDEX16 && call.indexFormat != D3DFMT_INDEX32) ||
            call.numVertices == 0)
            return D3DERR_INVALIDCALL;
        UINT smallest = 0, largest = 0;
        IndexExtent(static_cast<const uint8_t*>(call.indexData), call.vertexCount, call.indexFormat == D3DFMT_INDEX32,
                    smallest, largest);
        // The range is half-open: with minVertexIndex 4 and numVertices 8, indices 4 to 11 pass
        // and 12 fails.
        if (smallest < call.minVertexIndex || UINT64(largest) >= UINT64(call.minVertexIndex) + call.numVertices)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Common path of the four draw methods. vertexCount is derived first because ValidateDraw treats 0
// as an error, and the counters move last, so a refused call reaches neither them nor the back
// end.
HRESULT Device::SubmitDraw(DrawCall& call) {
    call.vertexCount = VerticesFor(call.primitiveType, call.primitiveCount);
    if (const HRESULT hr = ValidateDraw(call); FAILED(hr)) return hr;
    m_backend->Draw(m_state, call);
    ++m_counters.draws;
    m_counters.primitives += call.primitiveCount;
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    PELAGOR_D3D_CALL(DrawPrimitive, "%u,%u,%u", DWORD(type), startVertex, primitiveCount);
    DrawCall call{};
    call.kind = DrawCall::Kind::Primitive;
    call.primitiveType = type;
    call.primitiveCount = primitiveCount;
    call.startVertex = startVertex;
    return SubmitDraw(call);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                     UINT numVertices, UINT startIndex, UINT primitiveCount) {
    PELAGOR_D3D_CALL(DrawIndexedPrimitive, "%u,%d,%u,%u,%u,%u", DWORD(type), baseVertexIndex, minVertexIndex,
                     numVertices, startIndex, primitiveCount);
    DrawCall call{};
    call.kind = DrawCall::Kind::IndexedPrimitive;
    call.primitiveType = type;
    call.primitiveCount = primitiveCount;
    call.baseVertexIndex = baseVertexIndex;
    // This pair is the caller's claim about which vertices the indices reach; ValidateDraw holds
    // it against the indices actually stored in the bound buffer.
    call.minVertexIndex = minVertexIndex;
    call.numVertices = numVertices;
    call.startIndex = startIndex;
    return SubmitDraw(call);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) {
    PELAGOR_D3D_CALL(DrawPrimitiveUP, "%u,%u,%u", DWORD(type), primitiveCount, stride);
    DrawCall call{};
    call.kind = DrawCall::Kind::PrimitiveUP;
    call.primitiveType = type;
    call.primitiveCount = primitiveCount;
    call.vertexData = data;
    call.vertexStride = stride;
    // The result is kept because the unbinding depends on it: a refused draw leaves stream 0 as
    // the caller bound it.
    const HRESULT hr = SubmitDraw(call);
    // Documented: a UP draw leaves stream 0 unbound.
    if (SUCCEEDED(hr)) SetStreamSource(0, nullptr, 0, 0);
    return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT stride) {
    PELAGOR_D3D_CALL(DrawIndexedPrimitiveUP, "%u,%u,%u,%u,%u", DWORD(type), minVertexIndex, numVertices,
                     primitiveCount, stride);
    DrawCall call{};
    call.kind = DrawCall::Kind::IndexedPrimitiveUP;
    call.primitiveType = type;
    call.primitiveCount = primitiveCount;
    call.minVertexIndex = minVertexIndex;
    call.numVertices = numVertices;
    call.indexData = indexData;
    call.indexFormat = indexFormat;
    call.vertexData = vertexData;
    call.vertexStride = stride;
    const HRESULT hr = SubmitDraw(call);
    // Documented: stream 0 and the indices are unbound afterwards.
    if (SUCCEEDED(hr)) {
        SetStreamSource(0, nullptr, 0, 0);
        SetIndices(nullptr);
    }
    return hr;
}

}  // namespace platform::d3d9

namespace platform {

// Switches warm-up on for the lifetime of this object, and the destructor switches it off, so the
// pair covers a scope even when it is left early. If AsDevice yields null, both do nothing.
DeviceWarmUp::DeviceWarmUp(IDirect3DDevice9* device) : m_device(device) {
    if (d3d9::Device* d = d3d9::AsDevice(m_device)) d->Drawing().WarmUp(true);
}

DeviceWarmUp::~DeviceWarmUp() {
    if (d3d9::Device* d = d3d9::AsDevice(m_device)) d->Drawing().WarmUp(false);
}

}  // namespace platform
