// Direct3D adapters with their usable display modes, and the monitors of the desktop, by the
// frame's rules: both formats smallest first, the hardware device only, and what the application
// accepts of it.
#include "AppCommon/DisplayEnumeration.h"
#include "D3DApplication/D3DApplication.h"

// Passes the application's device requirements to the shared enumeration code and keeps the
// results in the application's own tables. EnumerateAdapters turns member settings into a rule
// set, fills m_Adapters and picks the starting adapter and mode. FindModeIndex and
// EnumerateMonitors read that table, so the adapters must be enumerated first.
bool CD3DApplication::FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                             D3DFORMAT* depthFormat) {
    return ::FindDepthStencilFormat(m_pD3D, adapter, type, adapterFormat, m_dwMinDepthBits, m_dwMinStencilBits,
                                    depthFormat);
}

DWORD CD3DApplication::FindModeIndex(UINT adapter, DWORD width, DWORD height, D3DFORMAT format) {
    // The bound is the size of the table, not the number of adapters found; an index past it gives
    // mode 0 without reading the table.
    if (adapter >= kMaxAdapters) return 0;
    return ::FindModeIndex(m_Adapters[adapter], width, height, format);
}

HRESULT CD3DApplication::EnumerateAdapters() {
    DisplayRules rules;
    rules.formats = DisplayRules::Formats::kHighAndTrueColour;
    rules.order = DisplayRules::Order::kSmallestFirst;
    rules.referenceDevice = false;
    rules.minPixelShaderVersion = m_nMinPixelShaderVersion;
    rules.hwVertexProcessingNeedsVertexShaders = m_bHwVertexProcessingNeedsVertexShaders != 0;
    rules.acceptDeviceCaps = [this](D3DCAPS9* caps, DWORD behavior, D3DFORMAT format) {
        return AcceptDeviceCaps(caps, behavior, format);
    };
    rules.useDepthBuffer = m_bUseDepthBuffer != 0;
    rules.minDepthBits = m_dwMinDepthBits;
    rules.minStencilBits = m_dwMinStencilBits;
    m_dwNumAdapters = ::EnumerateAdapters(m_pD3D, rules, m_Adapters, kMaxAdapters);
    // With no adapter found the call ends here, before entry 0 and its first device are taken as
    // the starting choice.
    if (m_dwNumAdapters == 0) return D3DAPPERR_NOCOMPATIBLEDEVICES;
    m_dwAdapter = 0;
    D3DAdapterInfo& first = m_Adapters[0];
    first.dwCurrentDevice = 0;
    D3DDeviceInfo& device = first.devices[0];
    device.dwCurrentMode = FindModeIndex(0, first.d3ddmDesktop.Width, first.d3ddmDesktop.Height,
                                         first.d3ddmDesktop.Format);
    if (device.dwCurrentMode > device.dwNumModes) device.dwCurrentMode = 0;
    m_bWindowed = 1;
    return S_OK;
}

void CD3DApplication::EnumerateMonitors() {
    m_dwNumMonitors = EnumerateDesktopMonitors(m_Adapters, m_dwNumAdapters, m_Monitors, kMaxMonitors);
}
