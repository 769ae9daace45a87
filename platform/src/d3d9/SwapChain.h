#pragma once
// Swap chains of the reference device. Chain 0 is a view of the device's own back buffer; the
// other heads of an adapter-group device and additional swap chains own a back buffer and a
// front buffer of their display.
#include <vector>

#include "d3d9/DrawBackend.h"
#include "d3d9/Objects.h"
#include "platform/Direct3D9.h"
#include "platform/win32/Com.h"

namespace platform::d3d9 {

class Device;

class SwapChain final : public platform::ComObject<IDirect3DSwapChain9> {
public:
    enum class Kind { Device, Head, Additional };

    SwapChain(Device* device, UINT adapter, Kind kind);
    ~SwapChain() override;
    // Builds the back buffer of a head or an additional chain (charged to the device).
    HRESULT Initialise(D3DPRESENT_PARAMETERS* parameters);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                                      const void* dirtyRegion, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9* dest) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override;

    // Shows the back buffer on the chain's own front buffer and in its window (heads present
    // with the device).
    void ShowBackBuffer(HWND window = nullptr);
    Surface* BackBuffer() const { return m_backBuffer; }
    // The device went away first: the chain lives on, unusable.
    void Orphan();

private:
    Device* m_device;
    UINT m_adapter;
    Kind m_kind;
    D3DPRESENT_PARAMETERS m_present{};
    Surface* m_backBuffer = nullptr;
    FrontBuffer m_front;
};

}  // namespace platform::d3d9
