#pragma once
// The device's render target 0, depth-stencil surface and viewport, taken at construction and
// put back by Restore (or at destruction), for passes that draw into targets of their own.
#include "platform/Direct3D9.h"

class SavedTargets {
public:
    explicit SavedTargets(IDirect3DDevice9* device);
    ~SavedTargets() { Restore(); }
    SavedTargets(const SavedTargets&) = delete;
    SavedTargets& operator=(const SavedTargets&) = delete;

    // False when the targets could not be read at construction.
    bool IsSaved() const { return m_saved; }
    HRESULT Restore();

private:
    IDirect3DDevice9* m_pDevice;
    IDirect3DSurface9* m_pTarget = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    D3DVIEWPORT9 m_viewport{};
    bool m_saved = false;
    bool m_restored = false;
};

// Makes `texture`'s top level render target 0 with no depth surface and a viewport over it.
HRESULT SetTextureTarget(IDirect3DDevice9* device, IDirect3DTexture9* texture);
