/*
 * Holds the description of a texture and creates the Direct3D object on the first GetTexture,
 * keeping the HRESULT in m_lastResult.
 */
#include "Engine/ManagedTexture.h"

#include "Engine/StateManager.h"

CManagedTexture::CManagedTexture(UINT width, UINT height, UINT, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : m_width(width),
      m_height(height),
      m_format(format),
      m_usage(usage),
      m_pool(pool),
      m_managed(pool == D3DPOOL_MANAGED) {}

CManagedTexture::~CManagedTexture() { SAFE_RELEASE(m_pTexture); }

IDirect3DTexture9* CManagedTexture::GetTexture() {
    if (m_pTexture) return m_pTexture;
    IDirect3DDevice9* device = GetStateManager()->GetDevice();
    if (!device) {
        m_lastResult = D3DERR_INVALIDCALL;
        return nullptr;
    }
    m_lastResult = device->CreateTexture(m_width, m_height, m_levels, m_usage, m_format, m_pool, &m_pTexture, nullptr);
    if (FAILED(m_lastResult)) m_pTexture = nullptr;
    return m_pTexture;
}

void CManagedTexture::OnLostDevice() {
    // Direct3D cannot reset a device while default-pool textures exist, so they go here and the
    // next GetTexture creates an empty one. Managed textures survive the reset and keep their
    // content.
    if (!m_managed) SAFE_RELEASE(m_pTexture);
}
