#pragma once
// A texture the renderer draws into, with an optional depth buffer. Both live in the default pool:
// they are dropped at a device reset and made again at the next BeginRender or GetTexture.
// Targets of equal size and depth format share one depth surface through a process-wide cache.
#include "Engine/DeviceObject.h"
#include "platform/D3DX9.h"

class CRenderToTexture : public CDeviceObject {
public:
    CRenderToTexture();
    ~CRenderToTexture() override;

    // Width or height 0 takes the size of the device's current render target.
    HRESULT Init(IDirect3DDevice9* device, bool useDepthBuffer, UINT width, UINT height);
    HRESULT CreateTexture();
    // Hands out a cached surface of equal size and format (one more reference) or creates one.
    HRESULT CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface);
    HRESULT BeginRender(bool clear);
    HRESULT EndRender();
    HRESULT Clear();
    // Made when absent (texture from the target size, depth from the remembered parameters).
    IDirect3DTexture9* GetTexture();
    IDirect3DSurface9* GetDepthBuffer();
    // For a texture made at its exact non-power-of-two size: clamp addressing, no mip filter.
    void SetSamplerForNonPow2(DWORD sampler);

    void OnLostDevice() override;

    bool IsInitialized() const { return m_initialized; }
    bool GetShareDepth() const { return m_shareDepth; }
    void SetShareDepth(bool share) { m_shareDepth = share; }
    bool GetKeepDepth() const { return m_keepDepth; }
    void SetKeepDepth(bool keep) { m_keepDepth = keep; }
    // Ask for the exact size where the device allows non-power-of-two targets.
    void SetExactSizeRequest(bool exact) { m_exactSize = exact; }
    bool IsNonPow2Texture() const { return m_nonPow2Texture; }
    const float* GetClearColor() const { return m_clearColor; }
    void SetClearColor(float r, float g, float b, float a);
    const D3DVIEWPORT9& GetViewport() const { return m_viewport; }
    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    D3DFORMAT GetFormat() const { return m_format; }

    // Depth surfaces the cache holds now.
    static size_t GetDepthCacheSize();

private:
    HRESULT CreateTextureOnce(UINT width, UINT height);
    HRESULT CreateExactTexture();
    void ReleaseOwnDepth();
    void RestoreSaved();
    HRESULT Fail(HRESULT hr, unsigned line);

    bool m_initialized = false;
    bool m_useDepthBuffer = false;
    bool m_depthHasStencil = false;
    bool m_capsRead = false;
    bool m_pow2Only = false;
    bool m_squareOnly = false;
    bool m_nonPow2Conditional = false;
    bool m_nonPow2Texture = false;
    bool m_exactSize = false;
    UINT m_width = 0;
    UINT m_height = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC m_targetDesc{};
    bool m_keepDepth = false;
    IDirect3DTexture9* m_pTexture = nullptr;
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    IDirect3DSurface9* m_pDepth = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    bool m_depthKnown = false;
    UINT m_depthWidth = 0;
    UINT m_depthHeight = 0;
    D3DFORMAT m_depthFormat = D3DFMT_UNKNOWN;
    D3DVIEWPORT9 m_savedViewport{};
    D3DVIEWPORT9 m_viewport{};
    bool m_shareDepth = false;
    float m_clearColor[4] = {0.f, 0.f, 0.f, 1.f};
};
