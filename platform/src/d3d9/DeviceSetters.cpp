// Pipeline state: render, stage and sampler states, transforms, lights, bindings and constants.
#include <cstring>

#include "d3d9/Device.h"

namespace platform::d3d9 {
namespace {

// Accepted values index m_state.transforms directly, so the upper bound is the array size. 256 is
// D3DTS_WORLD, which makes 256 to 511 the world matrices; the gaps between the named groups are
// refused although they would fit the array.
bool ValidTransform(DWORD t) {
    return t == D3DTS_VIEW || t == D3DTS_PROJECTION || (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) ||
           (t >= 256 && t < kTransforms);
}

// The stage state enumeration has holes, so each run of defined values is tested on its own. The
// largest accepted value, D3DTSS_CONSTANT, is 32 and lands in the last of the kStageStates = 33
// columns.
bool ValidStageType(DWORD t) {
    return (t >= D3DTSS_COLOROP && t <= D3DTSS_TEXCOORDINDEX) || (t >= D3DTSS_BUMPENVLSCALE && t <= D3DTSS_TEXTURETRANSFORMFLAGS) ||
           (t >= D3DTSS_COLORARG0 && t <= D3DTSS_RESULTARG) || t == D3DTSS_CONSTANT;
}

// Row i of a times column j of b. The product is built in a local, so a caller may assign the
// result over one of the operands, as MultiplyTransform does.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

template <class T, size_t N>
bool InRange(UINT start, UINT count, T (&)[N]) {
    // Testing start first keeps N - start from wrapping, and start + count is never formed, so a
    // huge count can't overflow past the check. With N = 256 and start = 250, a count of 6 passes
    // and 7 fails.
    return start <= N && count <= N - start;
}

}  // namespace

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    PELAGOR_D3D_CALL(SetRenderState, "%u,%u", DWORD(state), value);
    // This bound protects the array; numbers below it that name no render state are stored like
    // the rest, and the value itself isn't checked.
    if (DWORD(state) >= kRenderStates) return D3DERR_INVALIDCALL;
    m_state.renderStates[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || DWORD(state) >= kRenderStates) return D3DERR_INVALIDCALL;
    *value = m_state.renderStates[state];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    PELAGOR_D3D_CALL(SetTextureStageState, "%u,%u,%u", stage, DWORD(type), value);
    // Both indices are checked before the write, since they address the two-dimensional table
    // directly.
    if (stage >= kTextureStages || !ValidStageType(type)) return D3DERR_INVALIDCALL;
    m_state.stageStates[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= kTextureStages || !ValidStageType(type)) return D3DERR_INVALIDCALL;
    *value = m_state.stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    PELAGOR_D3D_CALL(SetSamplerState, "%u,%u,%u", sampler, DWORD(type), value);
    // SamplerSlot folds the sparse sampler numbers into a dense index: D3DVERTEXTEXTURESAMPLER0 is
    // 257 and becomes 16 + (257 - 256) = 17. An invalid number comes back as kSamplers, which the
    // next test catches.
    const UINT slot = SamplerSlot(sampler);
    if (slot >= kSamplers || DWORD(type) < D3DSAMP_ADDRESSU || DWORD(type) >= kSamplerStates)
        return D3DERR_INVALIDCALL;
    m_state.samplerStates[slot][type] = value;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    const UINT slot = SamplerSlot(sampler);
    // The same limits as the setter, so whatever can be read here could also have been set.
    // Sampler state types start at D3DSAMP_ADDRESSU, so column 0 of the table is out of reach.
    if (!value || slot >= kSamplers || DWORD(type) < D3DSAMP_ADDRESSU || DWORD(type) >= kSamplerStates)
        return D3DERR_INVALIDCALL;
    *value = m_state.samplerStates[slot][type];
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    PELAGOR_D3D_CALL(SetTransform, "%u", DWORD(state));
    if (!matrix || !ValidTransform(state)) return D3DERR_INVALIDCALL;
    // The matrix is copied, so the caller may reuse its own at once.
    m_state.transforms[state] = *matrix;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix || !ValidTransform(state)) return D3DERR_INVALIDCALL;
    *matrix = m_state.transforms[state];
    return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    PELAGOR_D3D_CALL(MultiplyTransform, "%u", DWORD(state));
    if (!matrix || !ValidTransform(state)) return D3DERR_INVALIDCALL;
    // The new matrix goes on the left. With Direct3D's row vectors it therefore acts on a vertex
    // before the transform that was already stored; swapping the operands would reverse that
    // order.
    m_state.transforms[state] = Multiply(*matrix, m_state.transforms[state]);
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    // The call arguments read through the pointer, so a null viewport has to bypass them and is
    // refused just below.
    if (viewport) {
        PELAGOR_D3D_CALL(SetViewport, "%u,%u,%u,%u", viewport->X, viewport->Y, viewport->Width, viewport->Height);
    }
    if (!viewport) return D3DERR_INVALIDCALL;
    // A failure supplied by Injected is returned before the values are checked, and the stored
    // viewport stays as it was.
    if (const HRESULT hr = Injected(D3DCall::SetViewport); FAILED(hr)) return hr;
    const Surface* rt = m_state.renderTargets[0];
    if (viewport->Width == 0 || viewport->Height == 0 || viewport->MinZ < 0.f || viewport->MaxZ > 1.f ||
        viewport->MinZ > viewport->MaxZ)
        return D3DERR_INVALIDCALL;
    // Widened to 64 bits because X + Width can wrap: X = 0xFFFFFFFF with Width = 2 would give 1 in
    // 32 bits and pass. Without a target 0 there is no size to compare with, so this test is
    // skipped.
    if (rt && (UINT64(viewport->X) + viewport->Width > rt->Desc().Width ||
               UINT64(viewport->Y) + viewport->Height > rt->Desc().Height))
        return D3DERR_INVALIDCALL;
    m_state.viewport = *viewport;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = m_state.viewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    PELAGOR_D3D_CALL(SetMaterial, "%s", "");
    if (!material) return D3DERR_INVALIDCALL;
    m_state.material = *material;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = m_state.material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    PELAGOR_D3D_CALL(SetLight, "%u", index);
    if (!light) return D3DERR_INVALIDCALL;
    // Returns ahead of the map access below, so an injected failure creates no light entry.
    if (const HRESULT hr = Injected(D3DCall::SetLight); FAILED(hr)) return hr;
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL || light->Range < 0.f) return D3DERR_INVALIDCALL;
    // Indexing the map creates the slot on first use with enabled FALSE. For an existing slot just
    // the light description is replaced, so a light that was on stays on.
    m_state.lights[index].light = *light;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    // Uses find rather than indexing, so asking about a light that was never set fails without
    // creating it.
    const auto it = m_state.lights.find(index);
    if (!light || it == m_state.lights.end()) return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    PELAGOR_D3D_CALL(LightEnable, "%u,%d", index, enable ? 1 : 0);
    if (const HRESULT hr = Injected(D3DCall::LightEnable); FAILED(hr)) return hr;
    // The slot is created for a disable as well as an enable, so after either one GetLight
    // succeeds for this index.
    auto it = m_state.lights.find(index);
    if (it == m_state.lights.end()) {
        // Enabling a light never set gives it the documented default: a white directional light.
        LightSlot slot;
        // LightSlot gives no initial value to its D3DLIGHT9, so the fields not assigned below,
        // such as Specular, Ambient and Range, get their zeros here.
        std::memset(&slot.light, 0, sizeof slot.light);
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1.f, 1.f, 1.f, 0.f};
        slot.light.Direction = {0.f, 0.f, 1.f};
        it = m_state.lights.emplace(index, slot).first;
    }
    // Stored as plain TRUE or FALSE whatever non-zero value came in; GetLightEnable turns it into
    // the value callers see.
    it->second.enabled = enable ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    const auto it = m_state.lights.find(index);
    if (!enable || it == m_state.lights.end()) return D3DERR_INVALIDCALL;
    // Documented: an enabled light reads as 128 (any non-zero value), a disabled one as 0.
    *enable = it->second.enabled ? 128 : 0;
    return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
    PELAGOR_D3D_CALL(SetClipPlane, "%u", index);
    // Two limits apply: the caps say what the device reports, and kClipPlanes is what the array
    // can hold should the caps report more.
    if (!plane || index >= GetHooks().caps.MaxUserClipPlanes || index >= kClipPlanes) return D3DERR_INVALIDCALL;
    std::memcpy(m_state.clipPlanes[index], plane, sizeof(float) * 4);
    return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
    if (!plane || index >= kClipPlanes) return D3DERR_INVALIDCALL;
    std::memcpy(plane, m_state.clipPlanes[index], sizeof(float) * 4);
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* numPasses) {
    if (!numPasses) return D3DERR_INVALIDCALL;
    *numPasses = 1;
    const D3DCAPS9 caps = GetHooks().caps;
    // Looks for an active stage beyond the reported limit: with MaxTextureBlendStages at 4, a
    // COLOROP other than DISABLE on stage 5 fails. The scan goes on past disabled stages.
    for (UINT s = 0; s < kTextureStages; ++s)
        if (m_state.stageStates[s][D3DTSS_COLOROP] != D3DTOP_DISABLE && s >= caps.MaxTextureBlendStages)
            return D3DERR_TOOMANYOPERATIONS;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    PELAGOR_D3D_CALL(SetScissorRect, "%s", "");
    // A rectangle with equal edges is accepted; Clear then finds no overlap with it and clears
    // nothing while the scissor test is on. The size of the render target isn't consulted here.
    if (!rect || rect->left > rect->right || rect->top > rect->bottom) return D3DERR_INVALIDCALL;
    m_state.scissor = *rect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
    if (!rect) return D3DERR_INVALIDCALL;
    *rect = m_state.scissor;
    return D3D_OK;
}

// --- Bindings ---

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    PELAGOR_D3D_CALL(SetTexture, "%u,%s", stage, texture ? "texture" : "null");
    // Textures share the sampler numbering, so one slot index finds both a texture and its sampler
    // states.
    const UINT slot = SamplerSlot(stage);
    if (slot >= kSamplers) return D3DERR_INVALIDCALL;
    Bind(m_state.textures[slot], texture);
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    // Goes through the same slot mapping as SetTexture, so vertex and displacement samplers are
    // read back by their public numbers.
    const UINT slot = SamplerSlot(stage);
    if (!texture || slot >= kSamplers) return D3DERR_INVALIDCALL;
    return HandOut(m_state.textures[slot], texture);
}

// All checks come before the first write, so a refused call leaves the old binding whole. A null
// buffer unbinds the stream but still stores offset and stride, and the stream's frequency stays
// untouched.
HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    PELAGOR_D3D_CALL(SetStreamSource, "%u,%s,%u,%u", stream, buffer ? "buffer" : "null", offset, stride);
    if (stream >= kStreams) return D3DERR_INVALIDCALL;
    auto* vb = dynamic_cast<VertexBuffer*>(buffer);
    // The cast gives null both for a null argument and for a buffer of another class; testing the
    // original pointer tells an unbind from a foreign object.
    if (buffer && !vb) return D3DERR_INVALIDCALL;
    const D3DCAPS9& caps = GetHooks().caps;
    // A non-zero offset needs the matching capability bit, and even then it must be a multiple of
    // 4: 8 passes, 6 doesn't.
    if (offset && !(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)) return D3DERR_INVALIDCALL;
    if (offset % 4 || stride > caps.MaxStreamStride) return D3DERR_INVALIDCALL;
    StreamBinding& s = m_state.streams[stream];
    Bind(s.buffer, vb);
    s.offset = offset;
    s.stride = stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
    if (stream >= kStreams || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
    const StreamBinding& s = m_state.streams[stream];
    *buffer = s.buffer;
    // The caller receives its own reference and has to release it. An unbound stream isn't an
    // error: it yields a null buffer and D3D_OK.
    if (*buffer) (*buffer)->AddRef();
    *offset = s.offset;
    *stride = s.stride;
    return D3D_OK;
}

// Stores the raw setting, flags and count together; ValidateDraw separates them. For example,
// stream 0 with INDEXEDDATA | 10 and stream 1 with INSTANCEDATA | 1 make an indexed draw need 10
// elements of stream 1. Zero is refused, and 1 is the initial value of a binding.
HRESULT Device::SetStreamSourceFreq(UINT stream, UINT setting) {
    if (stream >= kStreams || setting == 0) return D3DERR_INVALIDCALL;
    m_state.streams[stream].frequency = setting;
    return D3D_OK;
}

HRESULT Device::GetStreamSourceFreq(UINT stream, UINT* setting) {
    if (stream >= kStreams || !setting) return D3DERR_INVALIDCALL;
    *setting = m_state.streams[stream].frequency;
    return D3D_OK;
}

// Null unbinds the indices, after which DrawIndexedPrimitive is refused; DrawIndexedPrimitiveUP
// relies on this to clear the binding after a successful draw.
HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
    PELAGOR_D3D_CALL(SetIndices, "%s", indices ? "buffer" : "null");
    auto* ib = dynamic_cast<IndexBuffer*>(indices);
    if (indices && !ib) return D3DERR_INVALIDCALL;
    Bind(m_state.indices, ib);
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices) {
    if (!indices) return D3DERR_INVALIDCALL;
    return HandOut(m_state.indices, indices);
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    PELAGOR_D3D_CALL(SetVertexDeclaration, "%s", declaration ? "declaration" : "null");
    auto* d = dynamic_cast<VertexDeclaration*>(declaration);
    if (declaration && !d) return D3DERR_INVALIDCALL;
    Bind(m_state.declaration, d);
    // A declaration and an FVF exclude each other, so setting one drops the other. Passing null
    // therefore leaves no layout at all, and ValidateDraw refuses draws until one is set.
    m_state.fvf = 0;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
    if (!declaration) return D3DERR_INVALIDCALL;
    return HandOut(m_state.declaration, declaration);
}

HRESULT Device::SetFVF(DWORD fvf) {
    PELAGOR_D3D_CALL(SetFVF, "%u", fvf);
    // The counterpart of SetVertexDeclaration. Without this, ValidateDraw would go on using the
    // old declaration, since it prefers one over the FVF.
    Bind(m_state.declaration, static_cast<VertexDeclaration*>(nullptr));
    m_state.fvf = fvf;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    // Reads 0 after SetVertexDeclaration, because the FVF is not derived from the declaration.
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = m_state.fvf;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    PELAGOR_D3D_CALL(SetVertexShader, "%s", shader ? "shader" : "null");
    auto* s = dynamic_cast<VertexShader*>(shader);
    // Null is a valid argument and removes the shader; an object that isn't this device layer's
    // VertexShader class is refused.
    if (shader && !s) return D3DERR_INVALIDCALL;
    Bind(m_state.vertexShader, s);
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
    PELAGOR_D3D_CALL(GetVertexShader, "%s", "");
    if (!shader) return D3DERR_INVALIDCALL;
    return HandOut(m_state.vertexShader, shader);
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    PELAGOR_D3D_CALL(SetPixelShader, "%s", shader ? "shader" : "null");
    auto* s = dynamic_cast<PixelShader*>(shader);
    if (shader && !s) return D3DERR_INVALIDCALL;
    Bind(m_state.pixelShader, s);
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    return HandOut(m_state.pixelShader, shader);
}

// --- Shader constants ---

#define PELAGOR_CONSTANTS(Name, array, Type, width)                                                   \
    HRESULT Device::Set##Name(UINT start, const Type* data, UINT count) {                            \
        PELAGOR_D3D_CALL(Set##Name, "%u,%u", start, count);                                          \
        if (!data || !InRange(start, count, m_state.array)) return D3DERR_INVALIDCALL;               \
        std::memcpy(&m_state.array[start], data, sizeof(Type) * (width) * count);                    \
        return D3D_OK;                                                                               \
    }                                                                                                \
    HRESULT Device::Get##Name(UINT start, Type* data, UINT count) {                                  \
        if (!data || !InRange(start, count, m_state.array)) return D3DERR_INVALIDCALL;               \
        std::memcpy(data, &m_state.array[start], sizeof(Type) * (width) * count);                    \
        return D3D_OK;                                                                               \
    }
// start and count are in registers, and width is the number of components in each. Setting 3 float
// registers from register 10 copies 3 * 4 * 4 = 48 bytes into registers 10 to 12. The limit comes
// from the array's first dimension, so a pixel shader write of 5 registers at 220 is refused: 224
// - 220 leaves room for 4.
PELAGOR_CONSTANTS(VertexShaderConstantF, vertexConstantsF, float, 4)
PELAGOR_CONSTANTS(VertexShaderConstantI, vertexConstantsI, int, 4)
PELAGOR_CONSTANTS(VertexShaderConstantB, vertexConstantsB, BOOL, 1)
PELAGOR_CONSTANTS(PixelShaderConstantF, pixelConstantsF, float, 4)
PELAGOR_CONSTANTS(PixelShaderConstantI, pixelConstantsI, int, 4)
PELAGOR_CONSTANTS(PixelShaderConstantB, pixelConstantsB, BOOL, 1)
#undef PELAGOR_CONSTANTS

}  // namespace platform::d3d9
