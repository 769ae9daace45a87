#pragma once
// IDirect3D9 over the virtual display set: one adapter ordinal per monitor.
#include <optional>
#include <vector>

#include "d3d9/Hooks.h"
#include "platform/Direct3D9.h"

namespace platform::d3d9 {

class Direct3D final : public platform::ComObject<IDirect3D9> {
public:
    Direct3D();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return UINT(m_displays.size()); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                              D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                                D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                                         BOOL windowed, D3DMULTISAMPLE_TYPE multiSample,
                                                         DWORD* qualityLevels) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                     D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                                          D3DFORMAT target) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                           D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override;

    const VirtualDisplay* Display(UINT adapter) const {
        return adapter < m_displays.size() ? &m_displays[adapter] : nullptr;
    }
    static D3DFORMAT DisplayFormat(const VirtualDisplay& d) {
        return d.bitsPerPixel == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    }
    // The adapter that drives a monitor, or -1.
    int AdapterOfMonitor(HMONITOR monitor) const;
    // The display modes an adapter offers in a format (its own size first).
    std::vector<D3DDISPLAYMODE> Modes(UINT adapter, D3DFORMAT format) const;
    // Whether a resource in `format` with `usage` can be created.
    static bool FormatUsable(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type);
    // A full-screen device's mode is the adapter's display mode while that device holds it (the
    // display set itself keeps the desktop's); null gives the desktop's back.
    void SetFullScreenMode(UINT adapter, const D3DDISPLAYMODE* mode);

private:
    std::vector<VirtualDisplay> m_displays;  // fixed at creation, as adapters are
    std::vector<UINT> m_displayIndex;        // adapter -> index in the display set
    std::vector<std::optional<D3DDISPLAYMODE>> m_fullScreen;  // adapter -> a full-screen device's mode
};

}  // namespace platform::d3d9
