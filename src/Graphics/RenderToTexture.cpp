/*
 * Lets the device draw into a texture and afterwards puts its own target, depth surface and
 * viewport back. Init picks the format and size and creates the texture and, if asked, a depth
 * surface; BeginRender saves the device's state and binds the texture, and EndRender restores it,
 * so the two must be paired. Depth surfaces are shared between targets of equal size and format
 * through a process-wide cache with references of its own. After OnLostDevice the surfaces are
 * gone but the target stays initialized, and BeginRender or the getters create them again on
 * demand.
 */
#include "Engine/RenderToTexture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/StateManager.h"
#include "Engine/VideoMemory.h"
#include "ResourceManager.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

// Depth surfaces made by any target, each with a reference of the cache's own, so a surface is
// never handed out after its last target let it go. Emptied at every device loss and when the
// last target is destroyed.
struct DepthSurfaces {
    std::vector<IDirect3DSurface9*> cache;
    unsigned liveTargets = 0;
};

std::vector<IDirect3DSurface9*>& DepthCache() { return ProcessWide<DepthSurfaces>::Get().cache; }
unsigned& LiveTargets() { return ProcessWide<DepthSurfaces>::Get().liveTargets; }

// Gives up just the cache's references; a surface that a target still holds lives on until that
// target releases it.
void EmptyDepthCache() {
    for (IDirect3DSurface9* surface : DepthCache()) surface->Release();
    DepthCache().clear();
}

// 2^floor(log2 v) or the next power, whichever is nearer on the log scale.
UINT NearestPow2(UINT value, bool* isPow2 = nullptr) {
    // Zero counts as 1, as its logarithm would be minus infinity.
    const float n = std::log2(float(value ? value : 1));
    const float whole = std::floor(n);
    const float f = n - whole;
    // The tolerance absorbs rounding in log2, so an exact power still counts as one.
    if (isPow2) *isPow2 = f < 1e-6f;
    // The switch lies at a factor of about 1.414: 1280 has log2 10.32 and gives 1024, while 1600
    // has 10.64 and gives 2048.
    return UINT(1) << unsigned(f < 0.5f ? whole : whole + 1);
}

BYTE ColorByte(float c) {
    // Clamped first, because converting a float outside 0 to 255 to a byte is undefined. The added
    // half rounds to nearest: 0.5 becomes 128.
    c = std::min(1.f, std::max(0.f, c));
    return BYTE(c * 255.f + 0.5f);
}

}  // namespace

CRenderToTexture::CRenderToTexture() { ++LiveTargets(); }

CRenderToTexture::~CRenderToTexture() {
    SAFE_RELEASE(m_pTexture);
    ReleaseOwnDepth();
    SAFE_RELEASE(m_pSavedTarget);
    SAFE_RELEASE(m_pSavedDepth);
    SAFE_RELEASE(m_pDevice);
    // Comes after ReleaseOwnDepth, which still searches the cache. The constructor's increment
    // pairs with this decrement.
    if (--LiveTargets() == 0) EmptyDepthCache();
}

size_t CRenderToTexture::GetDepthCacheSize() { return DepthCache().size(); }

void CRenderToTexture::SetClearColor(float r, float g, float b, float a) {
    m_clearColor[0] = r;
    m_clearColor[1] = g;
    m_clearColor[2] = b;
    m_clearColor[3] = a;
}

// The line is a parameter so that the log names the failing caller. The target then refuses to
// render until Init succeeds again.
HRESULT CRenderToTexture::Fail(HRESULT hr, unsigned line) {
    LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, line);
    m_initialized = false;
    RestoreSaved();
    return hr;
}

// Puts the device's own target, depth surface and viewport back after a failed BeginRender.
void CRenderToTexture::RestoreSaved() {
    if (m_pSavedTarget && m_pDevice) {
        m_pDevice->SetRenderTarget(0, m_pSavedTarget);
        m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
        // Comes last because SetRenderTarget resets the viewport to the full size of the new
        // target.
        m_pDevice->SetViewport(&m_savedViewport);
    }
    SAFE_RELEASE(m_pSavedTarget);
    SAFE_RELEASE(m_pSavedDepth);
}

// Drops this target's reference; a cached surface that only the cache still holds goes too.
void CRenderToTexture::ReleaseOwnDepth() {
    if (!m_pDepth) return;
    IDirect3DSurface9* surface = m_pDepth;
    m_pDepth = nullptr;
    // A cached surface used by one target has two references, so this Release returns 1 and the
    // cache's own is dropped below. With a second target it returns 2 and the surface stays
    // cached.
    if (surface->Release() != 1) return;
    std::vector<IDirect3DSurface9*>& cache = DepthCache();
    const auto it = std::find(cache.begin(), cache.end(), surface);
    // A count of 1 can also belong to a surface the cache doesn't hold, such as the device's own
    // depth surface taken over in BeginRender. The remaining reference is then someone else's and
    // must not be released.
    if (it == cache.end()) return;
    cache.erase(it);
    surface->Release();
}

// A width or height of 0 takes that of the device's current render target, whose format is used as
// well. An early return leaves the target uninitialized, and BeginRender then fails.
HRESULT CRenderToTexture::Init(IDirect3DDevice9* device, bool useDepthBuffer, UINT width, UINT height) {
    m_initialized = false;
    m_capsRead = m_pow2Only = m_squareOnly = m_nonPow2Conditional = false;
    // Cleared on every Init, so the texture created below doesn't take the exact-size path, and a
    // setting made earlier doesn't survive.
    m_nonPow2Texture = m_exactSize = false;
    m_keepDepth = false;
    m_depthHasStencil = false;
    if (!device) return D3DERR_INVALIDCALL;

    D3DCAPS9 caps;
    if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
        // If the caps can't be read this stays false, and CreateTexture neither rounds the size
        // beforehand nor tries an exact one.
        m_capsRead = true;
        m_pow2Only = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
        m_squareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
        m_nonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    }
    m_useDepthBuffer = useDepthBuffer;
    // A second Init starts over: what the first made is dropped.
    SAFE_RELEASE(m_pTexture);
    ReleaseOwnDepth();
    // Taken before the old pointer is released, so passing the same device again can't drop its
    // last reference in between.
    device->AddRef();
    SAFE_RELEASE(m_pDevice);
    m_pDevice = device;

    HRESULT hr = device->GetViewport(&m_savedViewport);
    if (FAILED(hr)) return hr;
    IDirect3DSurface9* target = nullptr;
    hr = device->GetRenderTarget(0, &target);
    if (FAILED(hr)) return hr;
    hr = target->GetDesc(&m_targetDesc);
    target->Release();
    if (FAILED(hr)) return hr;
    m_format = m_targetDesc.Format;
    // A device without a depth-stencil surface can't host a target.
    IDirect3DSurface9* deviceDepth = nullptr;
    hr = device->GetDepthStencilSurface(&deviceDepth);
    if (FAILED(hr)) return hr;

    m_width = width ? width : m_targetDesc.Width;
    m_height = height ? height : m_targetDesc.Height;
    // Must run before the depth buffer is made: it may change m_width and m_height, and Direct3D
    // needs a depth surface at least as large as the target.
    hr = CreateTexture();
    if (FAILED(hr)) {
        deviceDepth->Release();
        return hr;
    }
    if (m_useDepthBuffer) {
        D3DSURFACE_DESC depthDesc{};
        deviceDepth->GetDesc(&depthDesc);
        hr = CreateDepthBuffer(m_width, m_height, depthDesc.Format, &m_pDepth);
        // The second try also replaces the format remembered by CreateDepthBuffer, so a later
        // re-creation asks for D16 at once.
        if (FAILED(hr)) hr = CreateDepthBuffer(m_width, m_height, D3DFMT_D16, &m_pDepth);
        if (FAILED(hr)) {
            m_initialized = false;
            LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, unsigned(__LINE__));
            deviceDepth->Release();
            SAFE_RELEASE(m_pTexture);
            return hr;
        }
        D3DSURFACE_DESC own{};
        m_pDepth->GetDesc(&own);
        // Read from the surface actually made, since D16 has no stencil and a Clear that asks for
        // a missing stencil buffer fails as a whole.
        m_depthHasStencil =
            own.Format == D3DFMT_D24S8 || own.Format == D3DFMT_D24FS8 || own.Format == D3DFMT_D24X4S4;
    }
    deviceDepth->Release();
    m_viewport = {0, 0, m_width, m_height, 0.f, 1.f};
    m_initialized = true;
    return S_OK;
}

HRESULT CRenderToTexture::CreateTextureOnce(UINT width, UINT height) {
    return GetStateManager()->CreateRenderTargetTextureD3DX(width, height, m_format, &m_pTexture);
}

// The exact size where the device takes non-power-of-two targets; fails quietly otherwise.
HRESULT CRenderToTexture::CreateExactTexture() {
    const HRESULT hr = GetStateManager()->CreateRenderTargetTexture(m_width, m_height, m_format, &m_pTexture);
    if (FAILED(hr)) return hr;
    m_nonPow2Texture = true;
    LogMessage(GetMainLog(), " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ",
               m_width, m_height, GetFormatName(m_format));
    return hr;
}

// Creates the texture and settles the final size: round to powers of two if the device demands it,
// try the exact size if that is enabled, else create normally, then read back what was made and
// retry once if it doesn't fit. m_width and m_height end up as the real size.
HRESULT CRenderToTexture::CreateTexture() {
    SAFE_RELEASE(m_pTexture);
    bool widthPow2 = false, heightPow2 = false;
    UINT nearWidth = NearestPow2(m_width, &widthPow2);
    UINT nearHeight = NearestPow2(m_height, &heightPow2);
    if (m_capsRead && m_pow2Only && (!widthPow2 || !heightPow2)) {
        // On a power-of-two device, 800 x 600 becomes 1024 x 512, since 600 is nearer to 512 on
        // the log scale. A side that is already a power of two stays the same.
        m_width = nearWidth;
        m_height = nearHeight;
    }

    // Starting as a failure sends the code into the ordinary path when the exact size isn't tried
    // at all.
    HRESULT hr = E_FAIL;
    if (m_exactSize && m_capsRead && !m_pow2Only && (!widthPow2 || !heightPow2)) hr = CreateExactTexture();
    if (FAILED(hr)) {
        m_nonPow2Texture = false;
        LogMessage(GetMainLog(), " RenderToTexture: Creating render target %u x %u x %s... ", m_width, m_height,
                   GetFormatName(m_format));
        hr = CreateTextureOnce(m_width, m_height);
        if (FAILED(hr)) {
            m_initialized = false;
            LogMessage(GetMainLog(), "error %x - %s\n", unsigned(hr), DXGetErrorStringA(hr));
            LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, unsigned(__LINE__));
            return hr;
        }
    }
    D3DSURFACE_DESC desc{};
    m_pTexture->GetLevelDesc(0, &desc);
    LogMessage(GetMainLog(), "real params %u x %u\n", desc.Width, desc.Height);

    nearWidth = NearestPow2(m_width);
    nearHeight = NearestPow2(m_height);
    // A side is accepted as asked or at its nearest power of two: for 800, both 800 and 1024 pass,
    // but 832 leads to a second attempt at 1024.
    const bool widthFits = desc.Width == m_width || desc.Width == nearWidth;
    const bool heightFits = desc.Height == m_height || desc.Height == nearHeight;
    if (!widthFits || !heightFits) {
        m_width = nearWidth;
        m_height = nearHeight;
        // The pointer is about to be overwritten, so the unsuitable texture has to be released
        // first.
        SAFE_RELEASE(m_pTexture);
        m_nonPow2Texture = false;
        LogMessage(GetMainLog(), " RenderToTexture:  adjusting params to %u x %u x %s... ", m_width, m_height,
                   GetFormatName(m_format));
        hr = CreateTextureOnce(m_width, m_height);
        if (FAILED(hr)) {
            m_initialized = false;
            LogMessage(GetMainLog(), "error %x\n", unsigned(hr));
            LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, unsigned(__LINE__));
            return hr;
        }
        // The second result is taken at whatever size it has; there is no third attempt.
        m_pTexture->GetLevelDesc(0, &desc);
        LogMessage(GetMainLog(), "real params %u x %u\n", desc.Width, desc.Height);
    }
    m_width = desc.Width;
    m_height = desc.Height;
    GetResourceManager()->AddTexture(FormatString("Render texture %ux%u", m_width, m_height).c_str(), m_pTexture);
    return S_OK;
}

// Finds or creates a surface and hands the caller a reference of its own, which ReleaseOwnDepth
// later gives back.
HRESULT CRenderToTexture::CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    LogMessage(GetMainLog(), " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
               GetFormatName(format));
    // Remembered before the attempt, so BeginRender and GetDepthBuffer can ask for the same
    // surface after a device loss.
    m_depthKnown = true;
    m_depthWidth = width;
    m_depthHeight = height;
    m_depthFormat = format;

    // Only an exact match counts. Two 512 x 512 targets of one depth format share a surface and so
    // also its contents.
    for (IDirect3DSurface9* cached : DepthCache()) {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(cached->GetDesc(&desc)) && desc.Width == width && desc.Height == height &&
            desc.Format == format) {
            cached->AddRef();
            *surface = cached;
            LogMessage(GetMainLog(), "found in cache\n");
            return S_OK;
        }
    }

    // Falls back to the state manager's device when Init hasn't stored one.
    IDirect3DDevice9* device = m_pDevice ? m_pDevice : GetStateManager()->GetDevice();
    IDirect3DSurface9* created = nullptr;
    const HRESULT hr = device ? device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                                  &created, nullptr)
                              : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !created) {
        LogMessage(GetMainLog(), "error %x\n", unsigned(hr));
        // A success code without a surface is turned into a failure, because callers test only the
        // result before using the pointer.
        return FAILED(hr) ? hr : E_FAIL;
    }
    D3DSURFACE_DESC desc{};
    created->GetDesc(&desc);
    // Cache hits return earlier, so each surface is counted once however many targets share it.
    GetStateManager()->AddCreatedTextureMemory(GetSurfaceMemorySize(desc));
    LogMessage(GetMainLog(), "real params %u x %u\n", desc.Width, desc.Height);
    created->AddRef();  // the cache's own
    DepthCache().push_back(created);
    *surface = created;
    return S_OK;
}

// Saves the device's state, then binds the texture, the depth surface and the viewport, and
// optionally clears. From the first save on, a failing step goes through Fail, which puts back
// what was saved.
HRESULT CRenderToTexture::BeginRender(bool clear) {
    if (!m_initialized) {
        LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, unsigned(__LINE__));
        return E_FAIL;
    }
    if (!m_pTexture) {
        // A target without its texture can't be drawn into; CreateTexture has logged why.
        if (const HRESULT hr = CreateTexture(); FAILED(hr)) return hr;
    }
    // A Begin without its End: the previous saved surfaces are the device's real ones.
    if (m_pSavedTarget) RestoreSaved();

    HRESULT hr = m_pDevice->GetViewport(&m_savedViewport);
    if (FAILED(hr)) return Fail(hr, __LINE__);
    hr = m_pDevice->GetRenderTarget(0, &m_pSavedTarget);
    if (FAILED(hr)) return Fail(hr, __LINE__);
    hr = m_pDevice->GetDepthStencilSurface(&m_pSavedDepth);
    if (FAILED(hr)) return Fail(hr, __LINE__);

    IDirect3DSurface9* level = nullptr;
    hr = m_pTexture->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return Fail(hr, __LINE__);
    if (m_useDepthBuffer && !m_pDepth) {
        // The borrowed surface gets its own reference, so m_pDepth can be released the same way
        // whether it was shared or created.
        if (m_shareDepth) {
            m_pDepth = m_pSavedDepth;
            m_pDepth->AddRef();
        } else {
            // Reached when the depth surface was dropped, for example by OnLostDevice; size and
            // format are those last remembered.
            hr = CreateDepthBuffer(m_depthWidth, m_depthHeight, m_depthFormat, &m_pDepth);
            if (FAILED(hr)) {
                level->Release();
                return Fail(hr, __LINE__);
            }
        }
    }
    hr = m_pDevice->SetRenderTarget(0, level);
    // The device keeps its own reference to a bound target, so this one can go whether or not
    // binding worked.
    level->Release();
    if (FAILED(hr)) return Fail(hr, __LINE__);
    // Without a depth buffer, null is bound explicitly; the device's own surface would otherwise
    // stay attached and could be smaller than the target.
    hr = m_pDevice->SetDepthStencilSurface(m_useDepthBuffer ? m_pDepth : nullptr);
    if (FAILED(hr)) return Fail(hr, __LINE__);
    hr = m_pDevice->SetViewport(&m_viewport);
    if (FAILED(hr)) return Fail(hr, __LINE__);

    if (clear) {
        DWORD flags = D3DCLEAR_TARGET;
        // With m_keepDepth set, the depth values already in the surface stay and go on hiding what
        // is drawn behind them.
        if (m_useDepthBuffer && !m_keepDepth) flags |= D3DCLEAR_ZBUFFER;
        if (m_depthHasStencil) flags |= D3DCLEAR_STENCIL;
        // The array is in r, g, b, a order but the macro wants alpha first: (1, 0.5, 0, 1) becomes
        // 0xFFFF8000.
        const D3DCOLOR color = D3DCOLOR_ARGB(ColorByte(m_clearColor[3]), ColorByte(m_clearColor[0]),
                                             ColorByte(m_clearColor[1]), ColorByte(m_clearColor[2]));
        m_pDevice->Clear(0, nullptr, flags, color, 1.0f, 0);
    }
    return S_OK;
}

// Needs a BeginRender before it. Without one the saved target is null, which Direct3D rejects for
// target 0, and the target then stays unusable until the next Init.
HRESULT CRenderToTexture::EndRender() {
    if (!m_initialized) return E_FAIL;
    HRESULT hr = m_pDevice->SetRenderTarget(0, m_pSavedTarget);
    if (SUCCEEDED(hr)) hr = m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    // The saved references are ours either way; keeping them after a failure would leak them.
    SAFE_RELEASE(m_pSavedTarget);
    SAFE_RELEASE(m_pSavedDepth);
    // The viewport follows the target for the same reason as in RestoreSaved: binding a target
    // resets it.
    if (SUCCEEDED(hr)) hr = m_pDevice->SetViewport(&m_savedViewport);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, unsigned(__LINE__));
        m_initialized = false;
        return hr;
    }
    return S_OK;
}

// Clears whatever the device has bound, so it belongs between BeginRender and EndRender. The
// colour is zero in all four channels, not m_clearColor, and stencil isn't touched.
HRESULT CRenderToTexture::Clear() {
    if (!m_initialized) return E_FAIL;
    DWORD flags = D3DCLEAR_TARGET;
    if (m_useDepthBuffer && !m_keepDepth) flags |= D3DCLEAR_ZBUFFER;
    return m_pDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
}

// Creates the texture again if a device loss dropped it, and returns null if that fails. No
// reference is added for the caller, so the pointer is valid only while this target keeps the
// texture.
IDirect3DTexture9* CRenderToTexture::GetTexture() {
    if (!m_pTexture && m_pDevice) CreateTexture();
    return m_pTexture;
}

IDirect3DSurface9* CRenderToTexture::GetDepthBuffer() {
    // Works only after an earlier CreateDepthBuffer has recorded a size and format; before that
    // the result is null.
    if (!m_pDepth && m_depthKnown) CreateDepthBuffer(m_depthWidth, m_depthHeight, m_depthFormat, &m_pDepth);
    return m_pDepth;
}

void CRenderToTexture::SetSamplerForNonPow2(DWORD sampler) {
    // The cache keeps eight samplers; WRAP0 + 8 would name another render state.
    if (!m_nonPow2Texture || sampler >= CStateManager::kSamplers) return;
    CStateManager* cache = GetStateManager();
    // Devices with conditional non-power-of-two support accept such textures only with clamped
    // addressing, no mipmapping and no texture wrapping, so all of these are set together.
    cache->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    cache->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    cache->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    cache->SetSamplerState(sampler, D3DSAMP_MINFILTER, 0);
    cache->SetSamplerState(sampler, D3DSAMP_MIPFILTER, 0);
    cache->SetRenderState(D3DRENDERSTATETYPE(D3DRS_WRAP0 + sampler), 0);
}

// Surfaces in the default pool must be gone before the device can be reset. Each target has to get
// this call, since emptying the cache doesn't drop the references held by other targets.
void CRenderToTexture::OnLostDevice() {
    SAFE_RELEASE(m_pTexture);
    ReleaseOwnDepth();
    EmptyDepthCache();
}
