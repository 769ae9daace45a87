#include "Engine/VideoMemory.h"

#include "Engine/StateManager.h"
#include "Utils/Log.h"

UINT GetBytesPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_G16R16F:
            return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_R16F:
            return 2;
        default:
            return 0;
    }
}

UINT GetLevelMemorySize(UINT width, UINT height, D3DFORMAT format) {
    if (format == D3DFMT_DXT1) return (width * height / 16) * 8;
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
        return width * height;
    return GetBytesPerPixel(format) * width * height;
}

UINT GetSurfaceMemorySize(const D3DSURFACE_DESC& desc) { return GetLevelMemorySize(desc.Width, desc.Height, desc.Format); }

UINT GetTextureMemorySize(IDirect3DTexture9* texture) {
    if (!texture) return 0;
    UINT total = 0;
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc))) total += GetSurfaceMemorySize(desc);
    }
    return total;
}

UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture) {
    if (!texture) return 0;
    UINT face = 0;
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc))) face += GetSurfaceMemorySize(desc);
    }
    return 6 * face;
}

// --- Tallies of the state cache ---

void CStateManager::AddLoadedTextureMemory(UINT bytes) {
    m_videoMemoryTotal += bytes;
    m_loadedTextureMemory += bytes;
}

void CStateManager::AddCreatedTextureMemory(UINT bytes) {
    m_videoMemoryTotal += bytes;
    m_createdTextureMemory += bytes;
}

void CStateManager::AddVertexBufferMemory(UINT bytes) {
    m_videoMemoryTotal += bytes;
    m_vertexBufferMemory += bytes;
}

void CStateManager::AddIndexBufferMemory(UINT bytes) {
    m_videoMemoryTotal += bytes;
    m_indexBufferMemory += bytes;
}

void CStateManager::SubtractVideoMemory(UINT bytes) {
    m_vertexBufferMemory -= bytes;
    m_videoMemoryTotal -= bytes;
}

void CStateManager::SubtractIndexMemory(UINT bytes) {
    m_indexBufferMemory -= bytes;
    m_videoMemoryTotal -= bytes;
}

void CStateManager::LogVideoMemory() const {
    const double mib = 1.0 / (1 << 20);
    LogMessage(GetMainLog(), "Total video memory used: %.1f\n", m_videoMemoryTotal * mib);
    LogMessage(GetMainLog(), " vertex buffers: %.1f\n", m_vertexBufferMemory * mib);
    LogMessage(GetMainLog(), " index buffers: %.1f\n", m_indexBufferMemory * mib);
    LogMessage(GetMainLog(), " created textures: %.1f\n", m_createdTextureMemory * mib);
    LogMessage(GetMainLog(), " loaded textures: %.1f\n", m_loadedTextureMemory * mib);
}

// --- Creation wrappers ---

HRESULT CStateManager::CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format,
                                                 IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                                texture, nullptr);
    if (SUCCEEDED(hr) && *texture) AddCreatedTextureMemory(GetTextureMemorySize(*texture));
    return hr;
}

HRESULT CStateManager::CreateRenderTargetTextureD3DX(UINT width, UINT height, D3DFORMAT format,
                                                     IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    const HRESULT hr =
        D3DXCreateTexture(m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, texture);
    if (SUCCEEDED(hr) && *texture) AddCreatedTextureMemory(GetTextureMemorySize(*texture));
    return hr;
}

HRESULT CStateManager::CreateCubeTexture(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateCubeTexture(m_pDevice, edge, 1, 0, format, D3DPOOL_MANAGED, texture);
    if (SUCCEEDED(hr) && *texture) AddCreatedTextureMemory(GetCubeTextureMemorySize(*texture));
    return hr;
}

HRESULT CStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                 IDirect3DSurface9** surface) {
    if (!m_pDevice || !surface) return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                            surface, nullptr);
    if (SUCCEEDED(hr) && *surface) {
        D3DSURFACE_DESC desc;
        (*surface)->GetDesc(&desc);
        AddCreatedTextureMemory(GetSurfaceMemorySize(desc));
    }
    return hr;
}

HRESULT CStateManager::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                          IDirect3DVertexBuffer9** buffer) {
    if (!m_pDevice || !buffer) return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
    if (SUCCEEDED(hr) && *buffer) {
        AddVertexBufferMemory(length);
        AddCreatedVertexBuffer(*buffer);
    }
    return hr;
}

HRESULT CStateManager::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DIndexBuffer9** buffer) {
    if (!m_pDevice || !buffer) return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
    if (SUCCEEDED(hr) && *buffer) {
        AddIndexBufferMemory(length);
        AddCreatedIndexBuffer(*buffer);
    }
    return hr;
}

// --- Loading wrappers ---

namespace {

HRESULT CountLoaded(CStateManager* cache, HRESULT hr, IDirect3DTexture9** texture) {
    if (SUCCEEDED(hr) && *texture) cache->AddLoadedTextureMemory(GetTextureMemorySize(*texture));
    return hr;
}

}  // namespace

HRESULT CStateManager::CreateTextureFromFileEx(LPCSTR file, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    return CountLoaded(this,
                       D3DXCreateTextureFromFileExA(m_pDevice, file, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                                    D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr,
                                                    texture),
                       texture);
}

HRESULT CStateManager::CreateTextureFromResourceEx(LPCSTR resource, D3DXIMAGE_INFO* info,
                                                   IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    return CountLoaded(this,
                       D3DXCreateTextureFromResourceExA(m_pDevice, nullptr, resource, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                        info, nullptr, texture),
                       texture);
}

HRESULT CStateManager::CreateTextureFromFileInMemoryEx(LPCVOID data, UINT size, UINT width, UINT height,
                                                       UINT mipLevels, D3DFORMAT format, DWORD filter, DWORD mipFilter,
                                                       D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    return CountLoaded(this,
                       D3DXCreateTextureFromFileInMemoryEx(m_pDevice, data, size, width, height, mipLevels, 0, format,
                                                           D3DPOOL_MANAGED, filter, mipFilter, 0, info, nullptr,
                                                           texture),
                       texture);
}

HRESULT CStateManager::CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    return CountLoaded(this, D3DXCreateTextureFromFileInMemory(m_pDevice, data, size, texture), texture);
}

HRESULT CStateManager::CreateTextureFromFile(LPCSTR file, IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    return CountLoaded(this, D3DXCreateTextureFromFileA(m_pDevice, file, texture), texture);
}

HRESULT CStateManager::CreateTextureFromResource(LPCSTR resource, IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    return CountLoaded(this, D3DXCreateTextureFromResourceA(m_pDevice, nullptr, resource, texture), texture);
}

HRESULT CStateManager::CreateCubeTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DCubeTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(m_pDevice, data, size, texture);
    if (SUCCEEDED(hr) && *texture) AddLoadedTextureMemory(GetCubeTextureMemorySize(*texture));
    return hr;
}
