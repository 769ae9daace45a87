// Textured screen rectangles.
#include <cstring>
#include <memory>

#include "DXUtilState.h"
#include "Engine/BufferManager.h"
#include "Engine/DXUtil.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/StateManager.h"
#include "Utils/ProcessWide.h"

namespace {

struct RectVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
// The vertices go to the device as raw bytes, so size and field order must match the vertex format
// below: 16 bytes of position, 4 of colour, 8 of texture coordinates.
static_assert(sizeof(RectVertex) == 28);
constexpr DWORD kRectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct FrameVertex {
    float x, y, z, rhw;
    float u, v;
};
static_assert(sizeof(FrameVertex) == 24);
constexpr DWORD kFrameFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
const char kFrameRectName[] = "DXUtil::DrwaRect";

// Sets the texture stages for DrawTexturedRect. Stage 0 alpha is the texture's alpha times the
// constant alpha in both cases. With DESTCOLOR and SRCCOLOR the blend yields src * dest + dest *
// src, twice the product; alpha has no part in that blend, so the fade has to be worked into the
// colour. alpha must fit in 8 bits because it is shifted to the top byte.
void SetRectStages(CStateManager* sm, DWORD alpha, D3DBLEND src, D3DBLEND dest) {
    const bool doublingMultiply = src == D3DBLEND_DESTCOLOR && dest == D3DBLEND_SRCCOLOR;
    sm->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    sm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    sm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    sm->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    if (doublingMultiply) {
        // Where the texture is transparent the result is middle grey, which the multiply leaves alone.
        sm->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha << 24) + 0x7F7F7F);
        sm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        sm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        sm->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        // Stage 1 mixes the tinted texture with the constant's grey by the alpha of stage 0. At
        // alpha 0 the result is 127/255, about 0.498, and doubling keeps 0.996 of the destination.
        sm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
        sm->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        sm->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        sm->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    } else {
        // The colour is the texture's alone here, so the caller's vertexColor has no effect; alpha
        // acts only through the blend factors.
        sm->SetRenderState(D3DRS_TEXTUREFACTOR, alpha << 24);
        sm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        sm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        sm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
}

}  // namespace

namespace DXUtil {

void DrawTexturedRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, DWORD alpha,
                      D3DBLEND sourceBlend, D3DBLEND destBlend, BOOL blending, D3DCOLOR vertexColor) {
    if (!device) return;
    // right and bottom are exclusive: with the half-pixel shift a rectangle from 0 to 100 spans
    // -0.5 to 99.5 and covers pixels 0 to 99.
    const float l = float(rect.left) - 0.5f, t = float(rect.top) - 0.5f;
    const float r = float(rect.right) - 0.5f, b = float(rect.bottom) - 0.5f;
    const RectVertex v[6] = {
        {l, t, 0, 1, vertexColor, 0, 0}, {r, t, 0, 1, vertexColor, 1, 0}, {r, b, 0, 1, vertexColor, 1, 1},
        {l, t, 0, 1, vertexColor, 0, 0}, {r, b, 0, 1, vertexColor, 1, 1}, {l, b, 0, 1, vertexColor, 0, 1},
    };
    CStateManager* sm = GetStateManager();
    sm->PushStates();
    sm->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    sm->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    sm->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    sm->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    sm->SetRenderState(D3DRS_DEPTHBIAS, 0);
    sm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    sm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    sm->SetRenderState(D3DRS_ALPHABLENDENABLE, blending);
    sm->SetRenderState(D3DRS_SRCBLEND, sourceBlend);
    sm->SetRenderState(D3DRS_DESTBLEND, destBlend);
    sm->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    SetRectStages(sm, alpha & 0xFF, sourceBlend, destBlend);
    device->SetTexture(0, texture);
    device->SetFVF(kRectFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(RectVertex));
    sm->PopStates();
}

// The picture, weighted by its alpha, is either added to the destination, which can only brighten
// it, or mixed with it so that the two weights sum to 1.
void DrawTexturedRectAlpha(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, DWORD alpha,
                           bool additive, BOOL blending, D3DCOLOR vertexColor) {
    DrawTexturedRect(device, rect, texture, alpha, D3DBLEND_SRCALPHA, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA,
                     blending, vertexColor);
}

// Covers width by height pixels from the top left corner, blended by the texture's own alpha.
// Unlike DrawTexturedRect it does not push and pop the states, so those set here are left in force
// after the call.
void DrwaRect(IDirect3DDevice9* device, UINT width, UINT height, IDirect3DBaseTexture9* texture) {
    if (!device) return;
    FrameRectBuffers& buffers = ProcessWide<FrameRectBuffers>::Get();
    // Both handles are created on the first call and kept. The vertices are rewritten on each call
    // because width and height can change, while the indices are written once and come back from
    // the handle's copy when the device buffer is rebuilt.
    if (!buffers.vertices) {
        buffers.vertices = GetVertexBufferManager()->CreateVertexBuffer(
            4 * sizeof(FrameVertex), kFrameFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
            kFrameRectName);
        buffers.indices = GetIndexBufferManager()->CreateIndexBuffer(6 * sizeof(WORD), D3DFMT_INDEX16,
                                                                     D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                                                                     kFrameRectName);
        if (BYTE* p = buffers.indices->Lock()) {
            // Corners run top left, top right, bottom left, bottom right; the two triangles share
            // the edge from 1 to 2.
            const WORD indices[6] = {0, 1, 2, 1, 3, 2};
            std::memcpy(p, indices, sizeof indices);
            buffers.indices->Unlock();
        }
    }
    const float w = float(width) - 0.5f, h = float(height) - 0.5f;
    if (BYTE* p = buffers.vertices->Lock()) {
        const FrameVertex v[4] = {
            {-0.5f, -0.5f, 0, 1, 0, 0}, {w, -0.5f, 0, 1, 1, 0}, {-0.5f, h, 0, 1, 0, 1}, {w, h, 0, 1, 1, 1}};
        std::memcpy(p, v, sizeof v);
        buffers.vertices->Unlock();
    }
    // Prepare comes before the buffer and offset are read, because an update may replace the
    // buffer or move the handle within it.
    buffers.vertices->Prepare();
    buffers.indices->Prepare();
    // The stream offset finds the four vertices inside a shared buffer, so the draw call can use
    // base vertex 0.
    device->SetStreamSource(0, buffers.vertices->GetVertexBuffer(), buffers.vertices->GetOffset(),
                            sizeof(FrameVertex));
    device->SetIndices(buffers.indices->GetIndexBuffer());
    device->SetFVF(kFrameFvf);
    // The pixel shader is left as the caller set it; the stage operations below take effect only
    // when none is active.
    device->SetVertexShader(nullptr);
    device->SetTexture(0, texture);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    CStateManager* sm = GetStateManager();
    sm->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    sm->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    sm->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    sm->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    sm->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    sm->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    sm->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    sm->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    sm->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    sm->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    sm->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    sm->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    sm->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    sm->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    sm->SetRenderState(D3DRS_FOGENABLE, FALSE);
    sm->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    sm->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
}

}  // namespace DXUtil
