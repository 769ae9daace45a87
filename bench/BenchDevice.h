#pragma once
// The windowless reference device the benchmarks draw on; the caller releases it.
#include "platform/Direct3D9.h"

inline IDirect3DDevice9* CreateBenchDevice(IDirect3D9* d3d, UINT width = 64, UINT height = 64, bool depth = false) {
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = TRUE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    if (depth) {
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
    }
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    return device;
}

// Waits until `from`'s picture is drawn: its top-left texel copied into the 1x1 render target
// `texel` and read back.
inline void ReadBackOneTexel(IDirect3DDevice9* device, IDirect3DSurface9* from, IDirect3DSurface9* texel) {
    const RECT corner = {0, 0, 1, 1};
    device->StretchRect(from, &corner, texel, nullptr, D3DTEXF_NONE);
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(texel->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        [[maybe_unused]] const unsigned char value = *static_cast<volatile unsigned char*>(locked.pBits);
        texel->UnlockRect();
    }
}
