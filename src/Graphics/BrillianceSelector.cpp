/*
 * Draws a source picture into its own render target with fixed-function texture stages, keeping
 * the bright texels and turning the rest black. Render is the entry point: it checks the device,
 * fetches the threshold texture and the target, switches targets, lets SetStages turn the table of
 * stages into device state, draws one quad and puts states and targets back. The threshold reaches
 * the stages as a one-texel texture, refilled only after its colour or its texture object has
 * changed.
 */
#include "Engine/BlurRender.h"

#include <cstring>

#include "Engine/StateManager.h"
#include "SavedTargets.h"
#include "Utils/Log.h"
#include "platform/Win32.h"

namespace {

struct StageSetup {
    DWORD colorOp, colorArg1, colorArg2;
    bool source;  // samples the source picture
};

// (source + diffuse - threshold), its channels summed by the dot product, scaled by 4^4 so the
// result is nearly black or white, then times the source. The dot product works on signed values
// ((c - 0.5) * 2 per channel), so with a black threshold and no diffuse a texel passes when its
// channels add up to more than 1.5.
const StageSetup kStageSetups[CBrillianceSelector::kStages] = {
    {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, true},
    {D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEXTURE, false},
    {D3DTOP_DOTPRODUCT3, D3DTA_CURRENT, D3DTA_TFACTOR, false},
    {D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR, false},
    {D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR, false},
    {D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR, false},
    {D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR, false},
    {D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE, true},
};
// Row of the table whose D3DTA_TEXTURE means the threshold texture. It has to follow that row if
// the table is reordered, or SetStages binds the threshold to a stage that does not read it.
constexpr DWORD kThresholdStage = 1;

struct QuadVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Both limits count: the last stage samples the source again, so a device must offer that many
// texture slots as well as blend stages.
bool HasStages(IDirect3DDevice9* device) {
    D3DCAPS9 caps{};
    return SUCCEEDED(device->GetDeviceCaps(&caps)) && caps.MaxTextureBlendStages >= CBrillianceSelector::kStages &&
           caps.MaxSimultaneousTextures >= CBrillianceSelector::kStages;
}

}  // namespace

CBrillianceSelector::CBrillianceSelector(UINT width, UINT height, D3DFORMAT format)
    : m_pTarget(new CManagedTexture(width, height, 1, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT)),
      m_pThreshold(new CManagedTexture(1, 1, 1, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED)),
      m_width(width),
      m_height(height) {}

CBrillianceSelector::~CBrillianceSelector() = default;

void CBrillianceSelector::SetThreshold(D3DCOLOR threshold) {
    if (threshold != m_threshold) m_pFilledThreshold = nullptr;
    m_threshold = threshold;
}

IDirect3DTexture9* CBrillianceSelector::GetThresholdTexture() {
    IDirect3DTexture9* texture = m_pThreshold->GetTexture();
    // The remembered pointer tells which texture object holds the current colour, so a different
    // object gets filled too. A failed lock leaves it unchanged, and the next call tries again.
    if (!texture || texture == m_pFilledThreshold) return texture;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return nullptr;
    std::memcpy(locked.pBits, &m_threshold, sizeof m_threshold);
    texture->UnlockRect(0);
    m_pFilledThreshold = texture;
    return texture;
}

IDirect3DTexture9* CBrillianceSelector::Render(IDirect3DDevice9* device, IDirect3DTexture9* source) {
    if (!device || !source) return nullptr;
    if (!HasStages(device)) {
        LogMessage(GetMainLog(), "CBrillianceSelector::Render: the device has fewer than %u texture stages.\n",
                   unsigned(kStages));
        return nullptr;
    }
    IDirect3DTexture9* threshold = GetThresholdTexture();
    IDirect3DTexture9* target = m_pTarget->GetTexture();
    SavedTargets saved(device);
    const HRESULT hr = target ? SetTextureTarget(device, target) : m_pTarget->GetLastResult();
    if (FAILED(hr) || !threshold) {
        LogMessage(GetMainLog(), "Failed to set render target in %s: %s\n", "CBrillianceSelector::Render",
                   DXGetErrorStringA(FAILED(hr) ? hr : E_FAIL));
        return nullptr;
    }
    CStateManager* cache = GetStateManager();
    cache->PushStates();
    SetStages(cache, device, source, threshold);
    // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines texels up
    // with pixels. A width of 256 gives edges at -0.5 and 255.5.
    const float r = float(m_width) - 0.5f, b = float(m_height) - 0.5f;
    const QuadVertex quad[6] = {
        {-0.5f, -0.5f, 0, 1, m_diffuse, 0, 0}, {r, -0.5f, 0, 1, m_diffuse, 1, 0}, {r, b, 0, 1, m_diffuse, 1, 1},
        {-0.5f, -0.5f, 0, 1, m_diffuse, 0, 0}, {r, b, 0, 1, m_diffuse, 1, 1},    {-0.5f, b, 0, 1, m_diffuse, 0, 1},
    };
    const HRESULT drawn = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(QuadVertex));
    // The textures were bound directly on the device, not through the state cache, so they are
    // unbound by hand before the states and targets go back.
    for (DWORD stage = 0; stage < kStages; ++stage) device->SetTexture(stage, nullptr);
    cache->PopStates();
    if (FAILED(saved.Restore()) || FAILED(drawn)) return nullptr;
    return target;
}

void CBrillianceSelector::SetStages(CStateManager* cache, IDirect3DDevice9* device, IDirect3DTexture9* source,
                                    IDirect3DTexture9* threshold) const {
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_LIGHTING, FALSE);
    // White makes each TFACTOR argument 1: the dot product becomes 2 * (r + g + b - 1.5) and each
    // MODULATE4X a plain times four. Grey 0.6 gives 0.6, which the first scaling already saturates
    // to 1; grey 0.4 gives a negative value, which ends up black.
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    for (DWORD stage = 0; stage < kStages; ++stage) {
        const StageSetup& s = kStageSetups[stage];
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, s.colorOp);
        cache->SetTextureStageState(stage, D3DTSS_COLORARG1, s.colorArg1);
        cache->SetTextureStageState(stage, D3DTSS_COLORARG2, s.colorArg2);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAARG1, stage == 0 ? D3DTA_TEXTURE : D3DTA_CURRENT);
        // The quad carries one coordinate set, so later stages must be pointed at set 0 instead of
        // their own index.
        cache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
        cache->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        cache->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        IDirect3DTexture9* texture = s.source ? source : stage == kThresholdStage ? threshold : nullptr;
        device->SetTexture(stage, texture);
    }
    device->SetFVF(kQuadFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}
