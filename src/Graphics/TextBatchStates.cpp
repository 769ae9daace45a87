/*
 * Applies the fixed set of stage, sampler and render states for drawing text, from two tables and
 * a filter choice. Everything goes through the state manager passed in, and nothing is restored
 * here, so the caller has to push the states before and pop them after.
 */
#include "TextBatchStates.h"

#include "Engine/StateManager.h"

namespace {

struct TextRenderState {
    D3DRENDERSTATETYPE state;
    DWORD value;
};
const TextRenderState kTextRenderStates[] = {
    {D3DRS_LIGHTING, FALSE},          {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_ALPHATESTENABLE, TRUE},
    {D3DRS_FOGENABLE, FALSE},         {D3DRS_COLORVERTEX, TRUE},      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
};

struct StageStateValue {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
};
// Stage 0 multiplies texture by vertex colour, alpha included: a texel alpha of 0.5 under a colour
// alpha of 0.5 blends at 0.25. Stages 1 and 2 are switched off so that no earlier multitexture
// setup adds to the result.
const StageStateValue kTextStageStates[] = {
    {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {0, D3DTSS_COLORARG2, D3DTA_TEXTURE},
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {0, D3DTSS_TEXCOORDINDEX, 0},
    {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    {2, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

}  // namespace

void SetTextDrawStates(CStateManager* cache, bool linearFiltering) {
    for (const StageStateValue& s : kTextStageStates) cache->SetTextureStageState(s.stage, s.type, s.value);
    const DWORD filter = linearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    cache->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    cache->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    cache->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    for (const TextRenderState& r : kTextRenderStates) cache->SetRenderState(r.state, r.value);
}
