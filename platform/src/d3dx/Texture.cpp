/*
 * Fits a requested texture size, mip count and format to what the device reports, then creates 2D
 * and cube textures from the result. Both check functions lead into Check, which reads the caps,
 * settles the size, picks a format and counts mip levels last, because the count depends on the
 * final size. The create functions hand their by-value arguments to the matching check by address,
 * so the device receives the adjusted request. Check writes its outputs on success alone; after a
 * failure the caller's values are unchanged.
 */
#include "platform/d3dx9/Texture.h"

#include <algorithm>

namespace {

// Rounds up: 300 gives 512, and 0 or 1 gives 1. The bound at the top bit keeps the shift from
// reaching zero and looping forever.
UINT NextPow2(UINT v) {
    UINT p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// Counts halvings of the longer side down to 1: 256x64 has 9 levels.
UINT FullLevels(UINT w, UINT h) {
    UINT levels = 1;
    for (UINT size = std::max(w, h); size > 1; size >>= 1) ++levels;
    return levels;
}

// Picks the first format the device accepts, starting from the request and widening to 32 bits.
D3DFORMAT FitFormat(IDirect3D9* d3d, UINT adapter, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type,
                    D3DFORMAT requested) {
    const D3DFORMAT fallbacks[] = {requested, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    for (D3DFORMAT f : fallbacks)
        if (f != D3DFMT_UNKNOWN && SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, adapterFormat, usage, type, f)))
            return f;
    return D3DFMT_UNKNOWN;
}

HRESULT Check(IDirect3DDevice9* device, UINT* width, UINT* height, UINT* levels, DWORD usage, D3DFORMAT* format,
              D3DPOOL pool, D3DRESOURCETYPE type) {
    if (!device) return D3DERR_INVALIDCALL;
    (void)pool;
    D3DCAPS9 caps;
    D3DDEVICE_CREATION_PARAMETERS creation;
    D3DDISPLAYMODE mode;
    if (FAILED(device->GetDeviceCaps(&caps)) || FAILED(device->GetCreationParameters(&creation)) ||
        FAILED(device->GetDisplayMode(0, &mode)))
        return D3DERR_INVALIDCALL;

    UINT w = width && *width != D3DX_DEFAULT && *width ? *width : 256;
    UINT h = height && *height != D3DX_DEFAULT && *height ? *height : 256;
    // A side left at D3DX_DEFAULT copies the other side, so default by 64 becomes 64x64. A zero
    // side is not copied; it stays 256.
    if (width && *width == D3DX_DEFAULT && height && *height != D3DX_DEFAULT && *height) w = h;
    if (height && *height == D3DX_DEFAULT && width && *width != D3DX_DEFAULT && *width) h = w;
    const DWORD pow2 = type == D3DRTYPE_CUBETEXTURE ? D3DPTEXTURECAPS_CUBEMAP_POW2 : D3DPTEXTURECAPS_POW2;
    const bool wantsChain = !levels || *levels != 1;
    // Conditional support exempts only 2D textures with exactly one level: 300x200 stays as it is
    // then, but becomes 512x256 when a chain is wanted.
    if ((caps.TextureCaps & pow2) &&
        (!(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || wantsChain || type != D3DRTYPE_TEXTURE)) {
        w = NextPow2(w);
        h = NextPow2(h);
    }
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = std::max(w, h);
    w = std::min<UINT>(w, caps.MaxTextureWidth);
    h = std::min<UINT>(h, caps.MaxTextureHeight);

    D3DFORMAT f = format && *format != D3DFMT_UNKNOWN ? *format : D3DFMT_A8R8G8B8;
    IDirect3D9* d3d = nullptr;
    device->GetDirect3D(&d3d);
    f = FitFormat(d3d, creation.AdapterOrdinal, mode.Format, usage, type, f);
    d3d->Release();
    if (f == D3DFMT_UNKNOWN) return D3DERR_NOTAVAILABLE;
    // These formats store 4x4 blocks, so each side rounds up to a multiple of four: 5 becomes 8, 8
    // stays.
    if (f >= D3DFMT_DXT1 && f <= D3DFMT_DXT5 && f != D3DFMT_FORCE_DWORD) {
        w = (w + 3) & ~3u;
        h = (h + 3) & ~3u;
    }

    UINT l = levels ? *levels : 0;
    const UINT full = FullLevels(w, h);
    // Zero, D3DX_DEFAULT and excessive requests all mean the full chain.
    if (l == 0 || l == D3DX_DEFAULT || l > full) l = full;
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)) l = 1;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) l = 1;

    if (width) *width = w;
    if (height) *height = h;
    if (levels) *levels = l;
    if (format) *format = f;
    return D3D_OK;
}

}  // namespace

HRESULT WINAPI D3DXCheckTextureRequirements(IDirect3DDevice9* device, UINT* width, UINT* height, UINT* numMipLevels,
                                            DWORD usage, D3DFORMAT* format, D3DPOOL pool) {
    return Check(device, width, height, numMipLevels, usage, format, pool, D3DRTYPE_TEXTURE);
}

HRESULT WINAPI D3DXCheckCubeTextureRequirements(IDirect3DDevice9* device, UINT* size, UINT* numMipLevels, DWORD usage,
                                                D3DFORMAT* format, D3DPOOL pool) {
    // Check works on two sides, so the size goes in twice and both copies start equal.
    UINT height = size ? *size : D3DX_DEFAULT;
    const HRESULT hr = Check(device, size, &height, numMipLevels, usage, format, pool, D3DRTYPE_CUBETEXTURE);
    if (SUCCEEDED(hr) && size) *size = std::max(*size, height);
    return hr;
}

HRESULT WINAPI D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                 D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (const HRESULT hr = D3DXCheckTextureRequirements(device, &width, &height, &mipLevels, usage, &format, pool);
        FAILED(hr))
        return hr;
    return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT WINAPI D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage,
                                     D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (const HRESULT hr = D3DXCheckCubeTextureRequirements(device, &size, &mipLevels, usage, &format, pool);
        FAILED(hr))
        return hr;
    return device->CreateCubeTexture(size, mipLevels, usage, format, pool, texture, nullptr);
}
