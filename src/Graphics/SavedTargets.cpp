/*
 * Remembers a device's render target, depth surface and viewport so that Restore can put them
 * back, while SetTextureTarget binds a texture in their place. Save first, then switch, then
 * restore.
 */
#include "SavedTargets.h"

SavedTargets::SavedTargets(IDirect3DDevice9* device) : m_pDevice(device) {
    const HRESULT depth = device->GetDepthStencilSurface(&m_pDepth);
    if (FAILED(depth)) m_pDepth = nullptr;
    // No depth surface bound is a state to put back, not a failure.
    m_saved = SUCCEEDED(device->GetRenderTarget(0, &m_pTarget)) && (SUCCEEDED(depth) || depth == D3DERR_NOTFOUND) &&
              SUCCEEDED(device->GetViewport(&m_viewport));
}

HRESULT SavedTargets::Restore() {
    if (m_restored) return D3D_OK;
    // Set before anything can fail: the references are dropped below, so a second call has nothing
    // left to restore and returns success.
    m_restored = true;
    HRESULT hr = D3D_OK;
    if (m_pTarget) hr = m_pDevice->SetRenderTarget(0, m_pTarget);
    if (m_saved) {
        const HRESULT depth = m_pDevice->SetDepthStencilSurface(m_pDepth);
        const HRESULT viewport = m_pDevice->SetViewport(&m_viewport);
        // The first failure is the one reported, though the later steps still run.
        if (SUCCEEDED(hr)) hr = FAILED(depth) ? depth : viewport;
    }
    SAFE_RELEASE(m_pTarget);
    SAFE_RELEASE(m_pDepth);
    return hr;
}

HRESULT SetTextureTarget(IDirect3DDevice9* device, IDirect3DTexture9* texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    HRESULT hr = texture->GetLevelDesc(0, &desc);
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(hr)) hr = texture->GetSurfaceLevel(0, &surface);
    if (SUCCEEDED(hr)) hr = device->SetRenderTarget(0, surface);
    SAFE_RELEASE(surface);
    if (SUCCEEDED(hr)) hr = device->SetDepthStencilSurface(nullptr);
    // If GetLevelDesc failed the size here is zero, but hr then keeps it from being used.
    const D3DVIEWPORT9 viewport = {0, 0, desc.Width, desc.Height, 0.f, 1.f};
    if (SUCCEEDED(hr)) hr = device->SetViewport(&viewport);
    return hr;
}
