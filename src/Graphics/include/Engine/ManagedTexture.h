#pragma once
// A plain texture described once and made on first use. Unless it lives in the managed pool it is
// dropped at a device reset and made again at the next GetTexture. Held by reference count.
#include "Engine/DeviceObject.h"
#include "Engine/RefCounter.h"
#include "platform/Direct3D9.h"

class CManagedTexture : public CDeviceObject, public RefCounter {
public:
    // Always one level: the levels argument is not used.
    CManagedTexture(UINT width, UINT height, UINT levels, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    ~CManagedTexture() override;

    // Made on the state cache's device when absent; null when that failed (tried again next call).
    IDirect3DTexture9* GetTexture();
    HRESULT GetLastResult() const { return m_lastResult; }
    void OnLostDevice() override;

    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    D3DFORMAT GetFormat() const { return m_format; }
    DWORD GetUsage() const { return m_usage; }
    D3DPOOL GetPool() const { return m_pool; }

private:
    IDirect3DTexture9* m_pTexture = nullptr;
    UINT m_width;
    UINT m_height;
    UINT m_levels = 1;
    D3DFORMAT m_format;
    DWORD m_usage;
    D3DPOOL m_pool;
    bool m_managed;
    HRESULT m_lastResult = 0;
};
