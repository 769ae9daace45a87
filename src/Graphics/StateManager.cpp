/*
 * Keeps a copy of the Direct3D 9 device's states, transforms, lights and clip plane, so that state
 * changes that alter nothing are not sent and values can be read without asking the device. State
 * setters pack their arguments into one key and go through Set, which notes the old value in the
 * innermost scope, sends the new one and updates the copy. PushStates opens a scope on all three
 * state blocks together and PopStates puts the noted values back. The copy holds only while
 * changes go through this class, and SetDevice reloads it for a new or reset device.
 */
#include "Engine/StateManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "Engine/DeviceObject.h"
#include "Utils/Log.h"

namespace {

// Differences and magnitudes up to this count as zero in the near plane code.
constexpr float kEpsilon = 1.1920929e-7f;
// Render states are passed as DWORDs, so a float state such as D3DRS_POINTSIZE takes the bits of
// the float, not its converted value.
constexpr DWORD kOne = 0x3F800000;  // the bits of 1.0f
constexpr DWORD kZero = 0;

// What the cache takes a fresh device's render states to be; states not named here are read
// from the device (0 without one).
struct RenderStateDefault {
    D3DRENDERSTATETYPE state;
    DWORD value;
};
constexpr DWORD kAllColors =
    D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA;
// LoadDefaults uses each state as an index into the cached values, so an entry must lie below
// kRenderStates. A value here that differs from the device's own would make Set skip the first
// change to that value.
constexpr RenderStateDefault kRenderStateDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, kOne},
    {D3DRS_FOGEND, kOne},
    {D3DRS_FOGDENSITY, kOne},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP1, 0},
    {D3DRS_WRAP2, 0},
    {D3DRS_WRAP3, 0},
    {D3DRS_WRAP4, 0},
    {D3DRS_WRAP5, 0},
    {D3DRS_WRAP6, 0},
    {D3DRS_WRAP7, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, kOne},
    {D3DRS_POINTSIZE_MIN, kOne},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, kOne},
    {D3DRS_POINTSCALE_B, kOne},
    {D3DRS_POINTSCALE_C, kOne},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE},
    {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE},
    {D3DRS_POINTSIZE_MAX, kZero},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, kAllColors},
    {D3DRS_TWEENFACTOR, kZero},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_DEPTHBIAS, kZero},
};

}  // namespace

CStateManager::CStateManager() {
    // Level 0 is the base level that PushStates never opens, so its change flags and record count
    // have to be cleared here; PushStates clears those of the deeper levels as it opens them.
    for (auto* block : {&m_stageStates.level, &m_samplerStates.level, &m_renderStates.level}) *block = 0;
    std::memset(m_stageStates.values, 0, sizeof m_stageStates.values);
    std::memset(m_samplerStates.values, 0, sizeof m_samplerStates.values);
    std::memset(m_renderStates.values, 0, sizeof m_renderStates.values);
    std::memset(m_stageStates.changed, 0, sizeof m_stageStates.changed);
    std::memset(m_samplerStates.changed, 0, sizeof m_samplerStates.changed);
    std::memset(m_renderStates.changed, 0, sizeof m_renderStates.changed);
    std::memset(m_stageStates.recordCount, 0, sizeof m_stageStates.recordCount);
    std::memset(m_samplerStates.recordCount, 0, sizeof m_samplerStates.recordCount);
    std::memset(m_renderStates.recordCount, 0, sizeof m_renderStates.recordCount);
    std::memset(m_transforms, 0, sizeof m_transforms);
    ResetLights();
}

CStateManager::~CStateManager() = default;

// A new or reset device starts with every light off: the cache must not claim otherwise, or the
// next LightEnable(TRUE) would be skipped and the scene drawn unlit.
void CStateManager::ResetLights() {
    for (LightSlot& slot : m_lights) {
        slot.enabled = FALSE;
        std::memset(&slot.light, 0, sizeof slot.light);
        // Zero is not a valid D3DLIGHTTYPE, so the cleared light is given a real type.
        slot.light.Type = D3DLIGHT_POINT;
    }
    m_enabledLightCount = 0;
}

// --- Device ---

void CStateManager::SetDevice(IDirect3DDevice9* device) {
    // Order matters: LoadDefaults reads states from m_pDevice, so the pointer has to be in place
    // first. Nothing is written to the device here, only the cache changes.
    m_pDevice = device;
    m_videoMemory.SetDevice(device);
    LoadDefaults();
}

D3DCAPS9* CStateManager::GetDeviceCaps() {
    // Without a device the caller still gets a pointer, to whatever m_caps last held.
    if (m_pDevice) m_pDevice->GetDeviceCaps(&m_caps);
    return &m_caps;
}

void CStateManager::RegisterDeviceObject(CDeviceObject* object) { m_deviceObjects.Register(object); }

void CStateManager::UnregisterDeviceObject(CDeviceObject* object) { m_deviceObjects.Unregister(object); }

void CStateManager::NotifyDeviceObjectsLost() { m_deviceObjects.NotifyLost(); }

bool CStateManager::ResetDevice(D3DPRESENT_PARAMETERS* presentParameters) {
    // Direct3D 9 refuses a Reset while resources in D3DPOOL_DEFAULT are alive, so their owners are
    // told before the attempt. They have been told even when this returns false.
    NotifyDeviceObjectsLost();
    if (!m_pDevice) {
        LogMessage(GetMainLog(), "FAILED to reset device: %s\n", DXGetErrorStringA(D3DERR_INVALIDCALL));
        return false;
    }
    D3DDISPLAYMODE mode;
    m_pDevice->GetDisplayMode(0, &mode);
    const HRESULT hr = m_pDevice->Reset(presentParameters);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "FAILED to reset device: %s\n", DXGetErrorStringA(hr));
        // The half second blocks the calling thread, which limits a caller that retries in a loop
        // to about two attempts a second.
        Sleep(500);
        return false;
    }
    // A successful Reset puts the device's states back to their defaults, so the cache is loaded
    // again for the same device.
    SetDevice(m_pDevice);
    return true;
}

void CStateManager::LoadDefaults() {
    ResetLights();
    // The states without a default are whatever the device has (a Reset puts them back too):
    // a value kept from an earlier device would swallow the next set of that value.
    for (DWORD state = 0; state < kRenderStates; ++state) {
        DWORD value = 0;
        if (m_pDevice && FAILED(m_pDevice->GetRenderState(D3DRENDERSTATETYPE(state), &value))) value = 0;
        m_renderStates.values[state] = value;
    }
    // Laid over the values just read: a state named in the table takes the table's value whatever
    // the device reported.
    for (const RenderStateDefault& entry : kRenderStateDefaults) m_renderStates.values[entry.state] = entry.value;

    for (DWORD s = 0; s < kStages; ++s) {
        DWORD* t = &m_stageStates.values[s * kStageTypes];
        // Only stage 0 starts active, and a disabled colour operation ends the texture cascade at
        // stage 1.
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        for (auto type : {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11,
                          D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET})
            t[type] = 0;
        // Each stage starts with the coordinate set of its own number, so stage 2 reads set 2.
        t[D3DTSS_TEXCOORDINDEX] = s;
        t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (DWORD s = 0; s < kSamplers; ++s) {
        DWORD* t = &m_samplerStates.values[s * kSamplerTypes];
        t[D3DSAMP_ADDRESSU] = t[D3DSAMP_ADDRESSV] = t[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DSAMP_BORDERCOLOR] = 0;
        t[D3DSAMP_MAGFILTER] = t[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        t[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        t[D3DSAMP_MIPMAPLODBIAS] = t[D3DSAMP_MAXMIPLEVEL] = 0;
        t[D3DSAMP_MAXANISOTROPY] = kOne;
        t[D3DSAMP_SRGBTEXTURE] = t[D3DSAMP_ELEMENTINDEX] = t[D3DSAMP_DMAPOFFSET] = 0;
    }
}

// --- States ---

void CStateManager::SendToDevice(Kind kind, DWORD key, DWORD value) {
    // Without a device the change stays in the cache alone, until SetDevice loads the defaults
    // over it.
    if (!m_pDevice) return;
    switch (kind) {
        case kRender:
            m_pDevice->SetRenderState(D3DRENDERSTATETYPE(key), value);
            break;
        case kStage:
            // Undoes the packing of SetTextureStageState: the quotient is the stage and the
            // remainder the type. This is unambiguous because the setters refuse a type of
            // kStageTypes or more; samplers work the same way.
            m_pDevice->SetTextureStageState(key / kStageTypes, D3DTEXTURESTAGESTATETYPE(key % kStageTypes), value);
            break;
        case kSampler:
            m_pDevice->SetSamplerState(key / kSamplerTypes, D3DSAMPLERSTATETYPE(key % kSamplerTypes), value);
            break;
    }
}

// Callers check the key's range first, since it indexes the arrays directly. The old value is
// noted only at the first real change of a key in a scope, so a level holds at most one record per
// key and later changes cannot overwrite the value to go back to. With 5 cached, setting 7 and
// then 9 leaves one record holding 5.
template <unsigned N>
void CStateManager::Set(StateBlock<N>& block, Kind kind, DWORD key, DWORD value) {
    if (block.values[key] == value) return;
    const unsigned level = block.level;
    if (!block.changed[level][key]) {
        block.changed[level][key] = 1;
        block.records[level][block.recordCount[level]++] = {key, block.values[key]};
    }
    SendToDevice(kind, key, value);
    block.values[key] = value;
}

// Since a key appears once per level, the order of the records does not matter. Values go straight
// to the device and the cache rather than through Set, which would note the restoring itself as a
// change. The level must be above 0, which PopStates checks, or the subtraction at the end would
// wrap.
template <unsigned N>
void CStateManager::Restore(StateBlock<N>& block, Kind kind) {
    const unsigned level = block.level;
    for (unsigned i = 0; i < block.recordCount[level]; ++i) {
        const Record& r = block.records[level][i];
        // A key already back at its old value, as after 5, 7, 5, needs no device call.
        if (block.values[r.key] == r.oldValue) continue;
        SendToDevice(kind, r.key, r.oldValue);
        block.values[r.key] = r.oldValue;
    }
    block.level = level - 1;
}

void CStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // The check also keeps a bad state from indexing past the cached values.
    if (DWORD(state) >= kRenderStates) {
        LogMessage(GetMainLog(), "CStateManager: render state %u out of range\n", DWORD(state));
        return;
    }
    Set(m_renderStates, kRender, state, value);
}

void CStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= kStages || DWORD(type) >= kStageTypes) {
        LogMessage(GetMainLog(), "CStateManager: texture stage state %u of stage %u out of range\n", DWORD(type), stage);
        return;
    }
    Set(m_stageStates, kStage, stage * kStageTypes + type, value);
}

void CStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= kSamplers || DWORD(type) >= kSamplerTypes) {
        LogMessage(GetMainLog(), "CStateManager: sampler state %u of sampler %u out of range\n", DWORD(type), sampler);
        return;
    }
    Set(m_samplerStates, kSampler, sampler * kSamplerTypes + type, value);
}

DWORD CStateManager::GetRenderState(D3DRENDERSTATETYPE state) const {
    // Answers from the cache. Out of range gives 0 without a log line, so it cannot be told from a
    // state that is 0.
    return DWORD(state) < kRenderStates ? m_renderStates.values[state] : 0;
}

DWORD CStateManager::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const {
    return stage < kStages && DWORD(type) < kStageTypes ? m_stageStates.values[stage * kStageTypes + type] : 0;
}

DWORD CStateManager::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const {
    return sampler < kSamplers && DWORD(type) < kSamplerTypes ? m_samplerStates.values[sampler * kSamplerTypes + type]
                                                              : 0;
}

void CStateManager::PushStates() {
    // The render block's level stands for all three blocks, as they are opened and closed
    // together. Level 0 is the base, so kLevels - 1 scopes can be open at once.
    if (m_refusedScopes > 0 || m_renderStates.level + 1 >= kLevels) {
        // The scope's changes join the innermost open scope, and its pop is absorbed.
        LogMessage(GetMainLog(), "CStateManager: more than %u nested state scopes\n", kLevels - 1);
        ++m_refusedScopes;
        return;
    }
    auto open = [](auto& block) {
        const unsigned level = ++block.level;
        // Flags left by an earlier scope at this depth would keep Set from noting old values, and
        // the pop would then miss them.
        std::memset(block.changed[level], 0, sizeof block.changed[level]);
        block.recordCount[level] = 0;
    };
    open(m_renderStates);
    open(m_stageStates);
    open(m_samplerStates);
}

void CStateManager::PopStates() {
    // Refused scopes are the innermost ones, so their pops come first. With two refused, two pops
    // only count down and the third restores.
    if (m_refusedScopes > 0) {
        --m_refusedScopes;
        return;
    }
    if (m_renderStates.level == 0) {
        LogMessage(GetMainLog(), "CStateManager: PopStates without an open state scope\n");
        return;
    }
    Restore(m_renderStates, kRender);
    Restore(m_stageStates, kStage);
    Restore(m_samplerStates, kSampler);
}

// --- Transforms ---

unsigned CStateManager::TransformSlot(D3DTRANSFORMSTATETYPE type) const {
    // Slot 0 is shared by every type not listed, so setting one of those overwrites the cached
    // matrix of another. The texture matrices take slots 7 to 14; D3DTS_TEXTURE2, for example,
    // lands in 9.
    const DWORD t = DWORD(type);
    if (t == D3DTS_VIEW) return 1;
    if (t == 256) return 2;
    if (t == D3DTS_PROJECTION) return 3;
    if (t >= 257 && t <= 259) return 4 + (t - 257);
    if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return 7 + (t - D3DTS_TEXTURE0);
    return 0;
}

D3DMATRIX* CStateManager::GetTransformCache(D3DTRANSFORMSTATETYPE type) { return &m_transforms[TransformSlot(type)]; }

void CStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
    if (!matrix) return;
    // The cache keeps the matrix as given, never the widened one. SetNearPlaneOffset relies on
    // this: it sends the cached projection again, and offsets would pile up otherwise.
    m_transforms[TransformSlot(type)] = *matrix;
    const D3DMATRIX& m = *matrix;
    // The test on _33 keeps the division by it below sound, and sends a projection that is still
    // all zeros on unchanged.
    if (type == D3DTS_PROJECTION && m_nearPlaneOffset > kEpsilon && std::fabs(m._33) > kEpsilon) {
        // Widen the near plane of the left-handed perspective projection given.
        const float fovY = 2.0f * std::atan(1.0f / m._22);
        const float aspect = m._22 / m._11;
        // Solves the matrix for its planes, from _33 = zf / (zf - zn) and _43 = -zn * _33. With
        // near 1 and far 101, _33 is 1.01 and _43 is -1.01, which gives back 101 here and 1 below.
        // An offset of 0.5 then moves the near plane to 1.5.
        const float zf = m._43 / (1.0f - m._33);
        const float zn = (1.0f - 1.0f / m._33) * zf;
        D3DXMATRIX widened;
        D3DXMatrixPerspectiveFovLH(&widened, fovY, aspect, zn * (1.0f + m_nearPlaneOffset), zf);
        if (m_pDevice) m_pDevice->SetTransform(type, &widened);
    } else if (m_pDevice) {
        m_pDevice->SetTransform(type, matrix);
    }
    // The clip-space plane depends on both matrices, so TransformClipPlane has to work it out
    // again.
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION) m_clipPlaneDirty = true;
}

void CStateManager::SetNearPlaneOffset(float offset) {
    if (std::fabs(offset - m_nearPlaneOffset) <= kEpsilon) return;
    m_nearPlaneOffset = offset;
    // A copy, because SetTransform writes to the very slot this comes from.
    const D3DMATRIX projection = *GetTransformCache(D3DTS_PROJECTION);
    SetTransform(D3DTS_PROJECTION, &projection);
}

// --- Lights ---

HRESULT CStateManager::LightEnable(DWORD index, BOOL enable) {
    if (index >= kLights) {
        LogMessage(GetMainLog(), "CStateManager: light %u out of range\n", index);
        return D3DERR_INVALIDCALL;
    }
    LightSlot& slot = m_lights[index];
    // An unchanged light returns before the device is looked at, so this succeeds even without
    // one. It also keeps the count below from moving twice for one light.
    if (slot.enabled == enable) return S_OK;
    const HRESULT hr = m_pDevice ? m_pDevice->LightEnable(index, enable) : D3DERR_INVALIDCALL;
    // Slot and count change only after the device agreed, so a failed call can be tried again
    // instead of being skipped as already done.
    if (FAILED(hr)) return hr;
    slot.enabled = enable;
    m_enabledLightCount += enable ? 1 : -1;
    return hr;
}

HRESULT CStateManager::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (index >= kLights || !light) {
        LogMessage(GetMainLog(), "CStateManager: light %u out of range\n", index);
        return D3DERR_INVALIDCALL;
    }
    const HRESULT hr = m_pDevice ? m_pDevice->SetLight(index, light) : D3DERR_INVALIDCALL;
    if (SUCCEEDED(hr)) m_lights[index].light = *light;
    return hr;
}

HRESULT CStateManager::GetLight(DWORD index, D3DLIGHT9* light) const {
    if (index >= kLights || !light) return D3DERR_INVALIDCALL;
    *light = m_lights[index].light;
    // The light is filled in either way; E_FAIL here means that it is switched off, not that
    // nothing was copied.
    return m_lights[index].enabled ? S_OK : E_FAIL;
}

bool CStateManager::IsLightEnabled(DWORD index) const { return index < kLights && m_lights[index].enabled; }

// --- Clip plane ---

HRESULT CStateManager::SetClipPlane(DWORD index, const float plane[4]) {
    if (!plane) return D3DERR_INVALIDCALL;
    // Stored before the device is checked, so the plane is kept even when the call returns an
    // error for want of a device.
    std::memcpy(m_worldClipPlane, plane, sizeof m_worldClipPlane);
    m_clipPlaneDirty = true;
    return m_pDevice ? m_pDevice->SetClipPlane(index, plane) : D3DERR_INVALIDCALL;
}

// Bit 0 stands for plane 0, the one the methods below set. A value of 2 enables plane 1 alone and
// gives false.
bool CStateManager::IsClipPlaneEnabled() const { return (GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) != 0; }

// Brings m_clipPlane up to date and returns whether it had to be worked out. A plane goes through
// the inverse transpose of the matrix that points go through, here view times projection.
bool CStateManager::TransformClipPlane() {
    if (!m_clipPlaneDirty) return false;
    const D3DXMATRIX view(*GetTransformCache(D3DTS_VIEW)), projection(*GetTransformCache(D3DTS_PROJECTION));
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &view, &projection);
    D3DXMatrixInverse(&m, nullptr, &m);
    D3DXMatrixTranspose(&m, &m);
    const D3DXPLANE world(m_worldClipPlane);
    D3DXPLANE clip;
    D3DXPlaneTransform(&clip, &world, &m);
    std::memcpy(m_clipPlane, static_cast<const float*>(clip), sizeof m_clipPlane);
    m_clipPlaneDirty = false;
    return true;
}

// Direct3D 9 takes clip planes in world space for fixed-function vertices but in clip space under
// a vertex shader, so the form sent follows the shader now set. The result is true only when this
// call switched from the world form to the clip form.
bool CStateManager::ApplyClipPlane() {
    if (!IsClipPlaneEnabled() || !m_pDevice) return false;
    IDirect3DVertexShader9* shader = nullptr;
    m_pDevice->GetVertexShader(&shader);
    if (shader) {
        // GetVertexShader adds a reference, which would leak if it were not released; the pointer
        // is needed only for the null test.
        shader->Release();
        TransformClipPlane();
        m_pDevice->SetClipPlane(0, m_clipPlane);
        const bool wasWorld = m_clipPlaneWorldSpace;
        m_clipPlaneWorldSpace = false;
        return wasWorld;
    }
    m_pDevice->SetClipPlane(0, m_worldClipPlane);
    m_clipPlaneWorldSpace = true;
    return false;
}

void CStateManager::UseClipSpaceClipPlane() {
    if (!IsClipPlaneEnabled() || !m_pDevice) return;
    // The result can be ignored: false means that m_clipPlane is already current.
    TransformClipPlane();
    m_pDevice->SetClipPlane(0, m_clipPlane);
    m_clipPlaneWorldSpace = false;
}

void CStateManager::UseWorldSpaceClipPlane() {
    if (!IsClipPlaneEnabled() || !m_pDevice) return;
    m_pDevice->SetClipPlane(0, m_worldClipPlane);
    m_clipPlaneWorldSpace = true;
}
