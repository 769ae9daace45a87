/*
 * Fills a DeviceState with the Direct3D 9 starting values. LoadDefaultStates is the entry point
 * and passes the render, stage and sampler tables to one loader each. A loader zeroes its table
 * before writing the other defaults, so a state it doesn't name reads as 0. Bound objects, stream
 * settings, the viewport and the scissor are left alone, so the caller has to set those itself.
 */
#include "d3d9/DeviceState.h"

#include <cstring>

namespace platform::d3d9 {
namespace {

// Direct3D passes float render states as raw bits in a DWORD, so 1.f is stored as 0x3F800000, not
// as the integer 1. Copying the bytes avoids reading a float through a DWORD pointer.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

void LoadRenderStates(DWORD* rs, bool autoDepthStencil) {
    std::memset(rs, 0, sizeof(DWORD) * kRenderStates);
    // The one default that depends on the caller: depth testing starts enabled when the device
    // creates its own depth buffer.
    rs[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGSTART] = FloatBits(0.f);
    rs[D3DRS_FOGEND] = FloatBits(1.f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = FloatBits(1.f);
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.f);
    rs[D3DRS_POINTSCALE_A] = FloatBits(1.f);
    rs[D3DRS_POINTSCALE_B] = FloatBits(0.f);
    rs[D3DRS_POINTSCALE_C] = FloatBits(0.f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_DEBUGMONITORTOKEN] = 0xBAADCAFE;
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.f);
    // One bit per colour channel, all four on. DeviceState::WritesNoColour turns true once these
    // bits are cleared.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_TWEENFACTOR] = FloatBits(0.f);
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
    rs[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
    rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.f);
    rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.f);
    rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.f);
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] = rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
}

void LoadStageStates(DWORD (*ss)[kStageStates]) {
    for (UINT s = 0; s < kTextureStages; ++s) {
        DWORD* t = ss[s];
        std::memset(t, 0, sizeof(DWORD) * kStageStates);
        // Stage 0 starts active and the later ones disabled, so by default a single texture is
        // combined with the vertex colour.
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number, so stage 3 reads
        // set 3.
        t[D3DTSS_TEXCOORDINDEX] = s;
        t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
}

void LoadSamplerStates(DWORD (*ss)[kSamplerStates]) {
    for (UINT s = 0; s < kSamplers; ++s) {
        DWORD* t = ss[s];
        std::memset(t, 0, sizeof(DWORD) * kSamplerStates);
        t[D3DSAMP_ADDRESSU] = t[D3DSAMP_ADDRESSV] = t[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DSAMP_MAGFILTER] = t[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        // No mip filter means sampling stays on one level until the program asks for mipmapping.
        t[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        t[D3DSAMP_MAXANISOTROPY] = 1;
        t[D3DSAMP_DMAPOFFSET] = 256;
    }
}

}  // namespace

void LoadDefaultStates(DeviceState& state, bool autoDepthStencil) {
    LoadRenderStates(state.renderStates, autoDepthStencil);
    LoadStageStates(state.stageStates);
    LoadSamplerStates(state.samplerStates);
    // Identity goes into all 512 entries, including the gaps that SetTransform refuses. The
    // zeroing must come before the diagonal is written.
    for (D3DMATRIX& m : state.transforms) {
        std::memset(&m, 0, sizeof m);
        m._11 = m._22 = m._33 = m._44 = 1.f;
    }
    // Removes the slots themselves, so GetLight and GetLightEnable fail for an index until it is
    // set or enabled again.
    state.lights.clear();
    std::memset(&state.material, 0, sizeof state.material);
    std::memset(state.clipPlanes, 0, sizeof state.clipPlanes);
    // The declaration isn't touched here, so whether a draw has a vertex layout afterwards depends
    // on what the device does with that binding.
    state.fvf = 0;
    std::memset(state.vertexConstantsF, 0, sizeof state.vertexConstantsF);
    std::memset(state.vertexConstantsI, 0, sizeof state.vertexConstantsI);
    std::memset(state.vertexConstantsB, 0, sizeof state.vertexConstantsB);
    std::memset(state.pixelConstantsF, 0, sizeof state.pixelConstantsF);
    std::memset(state.pixelConstantsI, 0, sizeof state.pixelConstantsI);
    std::memset(state.pixelConstantsB, 0, sizeof state.pixelConstantsB);
}

}  // namespace platform::d3d9
