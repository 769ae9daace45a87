// The machine's displays as the settings dialog lists them: every adapter that can run the
// renderer full screen with its modes largest first (true colour, else high colour), the hardware
// and the reference device, and its monitor with a readable name.
#include "AppCommon/DisplayEnumeration.h"
#include "Settings/SettingsDlg.h"

bool PickDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT* depthStencilFormat) {
    // At least 16 depth bits and no stencil: D15S1 is never tried.
    return FindDepthStencilFormat(d3d, adapter, type, adapterFormat, 16, 0, depthStencilFormat);
}

HRESULT CSettingsDlg::EnumerateDisplays() {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return E_FAIL;
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_d3dCaps);
    DisplayRules rules;
    rules.formats = DisplayRules::Formats::kTrueColourElseHigh;
    rules.order = DisplayRules::Order::kLargestFirst;
    rules.referenceDevice = true;
    rules.useDepthBuffer = true;
    rules.minDepthBits = 16;
    rules.minStencilBits = 0;
    // One monitor entry per kept adapter, so no more adapters than monitor entries.
    UINT ordinals[kMaxMonitors] = {};
    m_dwNumAdapters = EnumerateAdapters(d3d, rules, m_Adapters, kMaxMonitors, ordinals);
    for (m_dwNumMonitors = 0; m_dwNumMonitors < m_dwNumAdapters; ++m_dwNumMonitors)
        DescribeAdapterMonitor(d3d, ordinals[m_dwNumMonitors], m_Adapters[m_dwNumMonitors],
                               m_Monitors[m_dwNumMonitors]);
    d3d->Release();
    if (m_dwNumAdapters == 0) return E_FAIL;
    if (DWORD(m_Settings.Get("CurMonitor").AsInt()) >= m_dwNumMonitors) m_Settings.Get("CurMonitor") = Node::Value(0);
    SendSettingsPageView(*this);
    return S_OK;
}
