// Direct3D adapters with their usable display modes, and the monitors of the desktop.
#include <algorithm>
#include <cstring>
#include <vector>

#include "D3DApplication/D3DApplication.h"
#include "Utils/Log.h"
#include "platform/d3dx9/ShaderTokens.h"

namespace {

constexpr DWORD kMaxCollectedModes = 100;
constexpr DWORD kMaxFormats = 20;
const D3DFORMAT kModeFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};

struct DepthFormatCandidate {
    D3DFORMAT format;
    DWORD maxDepth;    // tried when the wanted depth bits are at most this
    DWORD maxStencil;  // and the wanted stencil bits at most this
};
const DepthFormatCandidate kDepthFormatCandidates[] = {
    {D3DFMT_D32, 32, 0},   {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
    {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0}, {D3DFMT_D15S1, 15, 1},
};

// Every mode of at least 640 x 480 once per size and format, refresh rates merged.
std::vector<D3DDISPLAYMODE> CollectModes(IDirect3D9* d3d, UINT adapter, std::vector<D3DFORMAT>& formats) {
    std::vector<D3DDISPLAYMODE> modes;
    for (D3DFORMAT format : kModeFormats) {
        const UINT count = d3d->GetAdapterModeCount(adapter, format);
        for (UINT i = 0; i < count; ++i) {
            D3DDISPLAYMODE m;
            if (FAILED(d3d->EnumAdapterModes(adapter, format, i, &m)) || m.Width < 640 || m.Height < 480) continue;
            const bool known = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& o) {
                return o.Width == m.Width && o.Height == m.Height && o.Format == m.Format;
            });
            if (known || modes.size() >= kMaxCollectedModes) continue;
            modes.push_back(m);
            if (std::find(formats.begin(), formats.end(), m.Format) == formats.end() && formats.size() < kMaxFormats)
                formats.push_back(m.Format);
        }
    }
    std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        if (a.Width != b.Width) return a.Width < b.Width;
        if (a.Height != b.Height) return a.Height < b.Height;
        return a.Format > b.Format;
    });
    return modes;
}

}  // namespace

bool CD3DApplication::FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                             D3DFORMAT* depthFormat) {
    for (const DepthFormatCandidate& c : kDepthFormatCandidates) {
        if (m_dwMinDepthBits > c.maxDepth || m_dwMinStencilBits > c.maxStencil) continue;
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                c.format)) &&
            SUCCEEDED(m_pD3D->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat, c.format))) {
            *depthFormat = c.format;
            return true;
        }
    }
    return false;
}

DWORD CD3DApplication::FindModeIndex(UINT adapter, DWORD width, DWORD height, D3DFORMAT format) {
    if (adapter >= kMaxAdapters) return 0;
    const D3DAdapterInfo& a = m_Adapters[adapter];
    for (DWORD d = 0; d < a.dwNumDevices; ++d)
        for (DWORD m = 0; m < a.devices[d].dwNumModes; ++m) {
            const D3DModeInfo& mode = a.devices[d].modes[m];
            if (mode.Width == width && mode.Height == height && mode.Format == format) return m;
        }
    return 0;
}

HRESULT CD3DApplication::EnumerateAdapters() {
    m_dwNumAdapters = 0;
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapterCount && m_dwNumAdapters < kMaxAdapters; ++ordinal) {
        D3DAdapterInfo& adapter = m_Adapters[m_dwNumAdapters];
        std::memset(&adapter, 0, sizeof adapter);
        m_pD3D->GetAdapterIdentifier(ordinal, 0, &adapter.d3dAdapterIdentifier);
        m_pD3D->GetAdapterDisplayMode(ordinal, &adapter.d3ddmDesktop);

        std::vector<D3DFORMAT> formats = {adapter.d3ddmDesktop.Format};
        const std::vector<D3DDISPLAYMODE> modes = CollectModes(m_pD3D, ordinal, formats);

        D3DDeviceInfo& device = adapter.devices[0];
        device.DeviceType = D3DDEVTYPE_HAL;
        device.strDesc = "HAL";
        m_pD3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.d3dCaps);
        const D3DCAPS9& caps = device.d3dCaps;
        const int psVersion = int(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion) * 10 +
                                  D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion));
        if (psVersion >= m_nMinPixelShaderVersion) {
            std::vector<bool> usable(formats.size(), false);
            std::vector<DWORD> behavior(formats.size(), 0);
            std::vector<D3DFORMAT> depth(formats.size(), D3DFMT_UNKNOWN);
            for (size_t f = 0; f < formats.size(); ++f) {
                if (FAILED(m_pD3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, formats[f], formats[f], FALSE))) continue;
                D3DCAPS9 candidate = caps;
                const bool tryHardware = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                                         (!m_bHwVertexProcessingNeedsVertexShaders ||
                                          D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion) > 0);
                if (tryHardware && AcceptDeviceCaps(&candidate, D3DCREATE_HARDWARE_VERTEXPROCESSING, formats[f]) >= 0) {
                    behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                    usable[f] = true;
                } else if (AcceptDeviceCaps(&candidate, D3DCREATE_SOFTWARE_VERTEXPROCESSING, formats[f]) >= 0) {
                    behavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                    usable[f] = true;
                }
                if (usable[f] && m_bUseDepthBuffer)
                    usable[f] = FindDepthStencilFormat(ordinal, D3DDEVTYPE_HAL, formats[f], &depth[f]);
            }
            for (const D3DDISPLAYMODE& m : modes)
                for (size_t f = 0; f < formats.size() && device.dwNumModes < D3DDeviceInfo::kMaxModes; ++f) {
                    if (!usable[f] || formats[f] != m.Format) continue;
                    device.modes[device.dwNumModes++] = {m.Width, m.Height, m.Format, behavior[f], depth[f]};
                }
            if (usable[0]) {
                device.bCanDoWindowed = TRUE;
                device.bWindowed = TRUE;
            }
        }
        if (device.dwNumModes > 0) {
            adapter.dwNumDevices = 1;
            ++m_dwNumAdapters;
        }
    }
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
    m_dwNumMonitors = 0;
    DISPLAY_DEVICEA display;
    display.cb = sizeof display;
    for (DWORD number = 0; m_dwNumMonitors < kMaxMonitors && EnumDisplayDevicesA(nullptr, number, &display, 0);
         ++number, display.cb = sizeof display) {
        if (display.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
        DISPLAY_DEVICEA monitor;
        std::memset(&monitor, 0, sizeof monitor);
        monitor.cb = sizeof monitor;
        EnumDisplayDevicesA(display.DeviceName, 0, &monitor, 0);

        D3DMonitorInfo& info = m_Monitors[m_dwNumMonitors];
        std::memset(&info, 0, sizeof info);
        snprintf(info.szAdapterDesc, sizeof info.szAdapterDesc, "%s", display.DeviceString);
        snprintf(info.szMonitorDesc, sizeof info.szMonitorDesc, "%s", monitor.DeviceString);
        info.nAdapterOrdinal = -1;
        for (DWORD a = 0; a < m_dwNumAdapters; ++a)
            if (std::strcmp(m_Adapters[a].d3dAdapterIdentifier.DeviceName, display.DeviceName) == 0) {
                info.nAdapterOrdinal = int(a);
                break;
            }
        if (!(display.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;

        DEVMODEA mode;
        std::memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        EnumDisplaySettingsA(display.DeviceName, ENUM_CURRENT_SETTINGS, &mode);
        const bool primary = (display.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
        const LONG x = primary ? 0 : mode.dmPosition.x, y = primary ? 0 : mode.dmPosition.y;
        info.rcDesktop = {x, y, x + LONG(mode.dmPelsWidth), y + LONG(mode.dmPelsHeight)};
        info.hMonitor = MonitorFromRect(&info.rcDesktop, MONITOR_DEFAULTTONULL);
        info.dwRefreshRate = mode.dmDisplayFrequency;
        LogMessage(GetMainLog(), "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", unsigned(m_dwNumMonitors),
                   int(info.rcDesktop.left), int(info.rcDesktop.right), int(info.rcDesktop.top),
                   int(info.rcDesktop.bottom), unsigned(info.dwRefreshRate));
        ++m_dwNumMonitors;
    }
}
