/*
 * Creates Direct3D 9 resources and keeps running byte counts of them by kind. Each creation method
 * checks its device and output pointer, calls Direct3D or D3DX, and on success adds the size to
 * the total and to one tally; the result code goes back to the caller unchanged. Texture and
 * surface sizes are worked out from the level descriptions of the finished object, buffer sizes
 * from the requested length. The byte counts are computed estimates, not figures reported by the
 * driver.
 */
#include "Engine/VideoMemory.h"

#include "Utils/Log.h"

// A format not listed gives 0, so its surfaces add nothing to the tallies until it gets a case
// here.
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
    // DXT1 packs each 4x4 block into 8 bytes: 256x256 gives 4096 blocks, or 32768 bytes.
    if (format == D3DFMT_DXT1) return (width * height / 16) * 8;
    // These formats use 16 bytes for a block of 16 texels, which makes one byte per texel.
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
        return width * height;
    return GetBytesPerPixel(format) * width * height;
}

UINT GetSurfaceMemorySize(const D3DSURFACE_DESC& desc) { return GetLevelMemorySize(desc.Width, desc.Height, desc.Format); }

// Sums the mip levels: 256x256 at 4 bytes with a 128x128 second level gives 262144 + 65536 =
// 327680. Null counts as 0, and a level whose description cannot be read is left out.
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
    // A level description covers one face, and the six faces are equal: edge 128 with one 4-byte
    // level is 65536 per face, 393216 in all.
    return 6 * face;
}

// --- Tallies ---

void CVideoMemory::AddLoadedTexture(UINT bytes) {
    // Each tally method changes the total and one category by the same amount, which keeps the
    // total equal to the sum of the categories.
    m_total += bytes;
    m_loadedTextures += bytes;
}

void CVideoMemory::AddCreatedTexture(UINT bytes) {
    m_total += bytes;
    m_createdTextures += bytes;
}

void CVideoMemory::AddVertexBuffer(UINT bytes) {
    m_total += bytes;
    m_vertexBuffers += bytes;
}

void CVideoMemory::AddIndexBuffer(UINT bytes) {
    m_total += bytes;
    m_indexBuffers += bytes;
}

// Expects the byte count that was added for the buffer, which for CreateVertexBuffer is the
// requested length; another value would make the tally drift.
void CVideoMemory::SubtractVertexBuffer(UINT bytes) {
    m_vertexBuffers -= bytes;
    m_total -= bytes;
}

void CVideoMemory::SubtractIndexBuffer(UINT bytes) {
    m_indexBuffers -= bytes;
    m_total -= bytes;
}

void CVideoMemory::Log() const {
    // Converts bytes to units of 2^20, so 1572864 bytes are logged as 1.5.
    const double mib = 1.0 / (1 << 20);
    LogMessage(GetMainLog(), "Total video memory used: %.1f\n", m_total * mib);
    LogMessage(GetMainLog(), " vertex buffers: %.1f\n", m_vertexBuffers * mib);
    LogMessage(GetMainLog(), " index buffers: %.1f\n", m_indexBuffers * mib);
    LogMessage(GetMainLog(), " created textures: %.1f\n", m_createdTextures * mib);
    LogMessage(GetMainLog(), " loaded textures: %.1f\n", m_loadedTextures * mib);
}

// --- Creation wrappers ---

HRESULT CVideoMemory::CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format,
                                                IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    // Render targets must live in the default pool, so the texture has to be released before a
    // device reset and made again afterwards.
    const HRESULT hr = m_pDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                                texture, nullptr);
    if (SUCCEEDED(hr) && *texture) AddCreatedTexture(GetTextureMemorySize(*texture));
    return hr;
}

HRESULT CVideoMemory::CreateRenderTargetTextureD3DX(UINT width, UINT height, D3DFORMAT format,
                                                    IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    // D3DX may adjust the size or format to what the device supports, so the tally measures the
    // finished texture instead of using the arguments.
    const HRESULT hr =
        D3DXCreateTexture(m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, texture);
    if (SUCCEEDED(hr) && *texture) AddCreatedTexture(GetTextureMemorySize(*texture));
    return hr;
}

HRESULT CVideoMemory::CreateCubeTexture(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    // One level in the managed pool, so Direct3D restores the contents after a device reset.
    const HRESULT hr = D3DXCreateCubeTexture(m_pDevice, edge, 1, 0, format, D3DPOOL_MANAGED, texture);
    if (SUCCEEDED(hr) && *texture) AddCreatedTexture(GetCubeTextureMemorySize(*texture));
    return hr;
}

HRESULT CVideoMemory::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                IDirect3DSurface9** surface) {
    if (!m_pDevice || !surface) return D3DERR_INVALIDCALL;
    // Without multisampling the surface fits only render targets that have none either. TRUE
    // allows the depth contents to be discarded when another depth surface is set.
    const HRESULT hr = m_pDevice->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                            surface, nullptr);
    if (SUCCEEDED(hr) && *surface) {
        D3DSURFACE_DESC desc;
        (*surface)->GetDesc(&desc);
        // Depth surfaces are counted with the created textures: 1024x768 in D24S8 adds 3145728
        // bytes.
        AddCreatedTexture(GetSurfaceMemorySize(desc));
    }
    return hr;
}

HRESULT CVideoMemory::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                         IDirect3DVertexBuffer9** buffer) {
    if (!m_pDevice || !buffer) return D3DERR_INVALIDCALL;
    const HRESULT hr = m_pDevice->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
    if (SUCCEEDED(hr) && *buffer) {
        // Counting and registering happen only on success, so a failed call leaves both untouched.
        AddVertexBuffer(length);
        AddCreatedVertexBuffer(*buffer);
    }
    return hr;
}

HRESULT CVideoMemory::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DIndexBuffer9** buffer) {
    if (!m_pDevice || !buffer) return D3DERR_INVALIDCALL;
    // The length is in bytes, not indices: 300 indices of 16 bits need 600.
    const HRESULT hr = m_pDevice->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
    if (SUCCEEDED(hr) && *buffer) {
        AddIndexBuffer(length);
        AddCreatedIndexBuffer(*buffer);
    }
    return hr;
}

// --- Loading wrappers ---

HRESULT CVideoMemory::CountLoaded(HRESULT hr, IDirect3DTexture9** texture) {
    if (SUCCEEDED(hr) && *texture) AddLoadedTexture(GetTextureMemorySize(*texture));
    return hr;
}

HRESULT CVideoMemory::CreateTextureFromFileEx(LPCSTR file, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    // Size and format come from the file, with the size rounded up to powers of two: a 300x200
    // picture becomes 512x256, while info reports the picture's own size. Only one mip level is
    // made.
    const HRESULT hr = D3DXCreateTextureFromFileExA(m_pDevice, file, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                                    D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr,
                                                    texture);
    return CountLoaded(hr, texture);
}

HRESULT CVideoMemory::CreateTextureFromResourceEx(LPCSTR resource, D3DXIMAGE_INFO* info,
                                                  IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    // The null module makes D3DX look for the resource in the executable of the process.
    const HRESULT hr =
        D3DXCreateTextureFromResourceExA(m_pDevice, nullptr, resource, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr, texture);
    return CountLoaded(hr, texture);
}

HRESULT CVideoMemory::CreateTextureFromFileInMemoryEx(LPCVOID data, UINT size, UINT width, UINT height,
                                                     UINT mipLevels, D3DFORMAT format, DWORD filter, DWORD mipFilter,
                                                     D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    // Usage and colour key stay at 0, so no colour is turned transparent; size, levels, format and
    // filters are the caller's choice.
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_pDevice, data, size, width, height, mipLevels, 0, format,
                                                           D3DPOOL_MANAGED, filter, mipFilter, 0, info, nullptr,
                                                           texture);
    return CountLoaded(hr, texture);
}

HRESULT CVideoMemory::CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    // The load runs before CountLoaded is entered, so the texture pointer is already filled in
    // when it is read there.
    return CountLoaded(D3DXCreateTextureFromFileInMemory(m_pDevice, data, size, texture), texture);
}

HRESULT CVideoMemory::CreateTextureFromFile(LPCSTR file, IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    // Unlike the Ex variant, this D3DX call builds a full mip chain, which adds about a third to
    // the counted size.
    return CountLoaded(D3DXCreateTextureFromFileA(m_pDevice, file, texture), texture);
}

HRESULT CVideoMemory::CreateTextureFromResource(LPCSTR resource, IDirect3DTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    return CountLoaded(D3DXCreateTextureFromResourceA(m_pDevice, nullptr, resource, texture), texture);
}

HRESULT CVideoMemory::CreateCubeTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DCubeTexture9** texture) {
    if (!m_pDevice || !texture) return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(m_pDevice, data, size, texture);
    // CountLoaded accepts only 2D textures, so the same success check is repeated here with the
    // six-face size.
    if (SUCCEEDED(hr) && *texture) AddLoadedTexture(GetCubeTextureMemorySize(*texture));
    return hr;
}
