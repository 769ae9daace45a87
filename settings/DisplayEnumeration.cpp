// The machine's displays as the settings dialog lists them: every adapter that can run the
// renderer full screen, its modes, and its monitor with a readable name.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Settings/SettingsDlg.h"
#include "platform/Wmi.h"

namespace {

constexpr DWORD kMaxModes = 100;  // modes kept per adapter before the devices take them
constexpr UINT kMinWidth = 640;
constexpr UINT kMinHeight = 480;

// The adapter's modes of one format, at least 640 x 480, refresh rates folded together.
void CollectModes(IDirect3D9* d3d, UINT ordinal, D3DFORMAT format, std::vector<D3DDISPLAYMODE>& modes,
                  std::vector<D3DFORMAT>& formats) {
    const UINT count = d3d->GetAdapterModeCount(ordinal, format);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode = {};
        if (FAILED(d3d->EnumAdapterModes(ordinal, format, i, &mode))) continue;
        if (mode.Width < kMinWidth || mode.Height < kMinHeight) continue;
        const bool known = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
            return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
        });
        if (known || modes.size() >= kMaxModes) continue;
        modes.push_back(mode);
        if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end()) formats.push_back(mode.Format);
    }
}

// Fills the device at `device` for one type; true when it got a mode.
bool FillDevice(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, const std::vector<D3DFORMAT>& formats,
                const std::vector<D3DDISPLAYMODE>& modes, DeviceEntry& device) {
    std::memset(&device, 0, sizeof device);
    device.DeviceType = type;
    d3d->GetDeviceCaps(ordinal, type, &device.d3dCaps);
    device.strDesc = type == D3DDEVTYPE_HAL ? "HAL" : "REF";
    device.MultiSampleType = D3DMULTISAMPLE_NONE;
    struct Confirmed {
        bool ok = false;
        DWORD behavior = 0;
        D3DFORMAT depthStencil = D3DFMT_UNKNOWN;
    };
    std::vector<Confirmed> confirmed(formats.size());
    for (size_t f = 0; f < formats.size(); ++f) {
        Confirmed& c = confirmed[f];
        c.ok = SUCCEEDED(d3d->CheckDeviceType(ordinal, type, formats[f], formats[f], FALSE)) &&
               PickDepthStencilFormat(d3d, ordinal, type, formats[f], &c.depthStencil);
        c.behavior = device.d3dCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                              : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    }
    for (const D3DDISPLAYMODE& mode : modes) {
        const size_t f = size_t(std::find(formats.begin(), formats.end(), mode.Format) - formats.begin());
        if (f >= formats.size() || !confirmed[f].ok || device.dwNumModes >= std::size(device.modes)) continue;
        device.modes[device.dwNumModes++] = {mode.Width, mode.Height, mode.Format, confirmed[f].behavior,
                                             confirmed[f].depthStencil};
    }
    if (!confirmed.empty() && confirmed[0].ok) device.bCanDoWindowed = device.bWindowed = TRUE;
    return device.dwNumModes > 0;
}

void CopyText(char (&out)[128], const char* text) { std::snprintf(out, sizeof out, "%s", text); }

// The monitor entry of an adapter: its device name, or the active monitor device's name.
void FillMonitor(IDirect3D9* d3d, UINT ordinal, const AdapterEntry& adapter, MonitorEntry& entry) {
    std::memset(&entry, 0, sizeof entry);
    MONITORINFOEXA info = {};
    info.cbSize = sizeof info;
    entry.hMonitor = d3d->GetAdapterMonitor(ordinal);
    GetMonitorInfoA(entry.hMonitor, reinterpret_cast<LPMONITORINFO>(&info));
    CopyText(entry.szAdapterDesc, adapter.d3dAdapterIdentifier.Description);
    CopyText(entry.szMonitorName, info.szDevice);
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof device;
    for (DWORD i = 0; EnumDisplayDevicesA(info.szDevice, i, &device, 0); ++i) {
        if (!(device.StateFlags & DISPLAY_DEVICE_ACTIVE)) continue;
        const std::string name = GetMonitorFriendlyName(device);
        CopyText(entry.szMonitorName, name.empty() ? device.DeviceString : name.c_str());
        break;
    }
    entry.rcMonitor = info.rcMonitor;
    entry.nAdapterIndex = -1;
}

std::string ReadFriendlyName(IWbemClassObject* monitor, const std::u16string& key) {
    std::string name;
    VARIANT instance, length, characters;
    VariantInit(&instance);
    VariantInit(&length);
    VariantInit(&characters);
    if (SUCCEEDED(monitor->Get(u"InstanceName", 0, &instance, nullptr, nullptr)) && instance.vt == VT_BSTR) {
        const std::u16string id = GetSecondPathComponent(instance.bstrVal);
        if (!id.empty() && id == key &&
            SUCCEEDED(monitor->Get(u"UserFriendlyNameLength", 0, &length, nullptr, nullptr)) &&
            SUCCEEDED(monitor->Get(u"UserFriendlyName", 0, &characters, nullptr, nullptr)) &&
            (characters.vt & VT_ARRAY) && characters.parray) {
            const LONG count = length.vt == VT_NULL ? 0 : length.lVal;
            LONG lower = 0, upper = -1;
            SafeArrayGetLBound(characters.parray, 1, &lower);
            SafeArrayGetUBound(characters.parray, 1, &upper);
            for (LONG i = lower; i <= upper && i - lower < count && name.size() < 64; ++i) {
                LONG character = 0;
                if (FAILED(SafeArrayGetElement(characters.parray, &i, &character))) break;
                if ((character & 0xFF) == 0) break;
                name += char(character & 0xFF);
            }
        }
    }
    VariantClear(&instance);
    VariantClear(&length);
    VariantClear(&characters);
    return name;
}

}  // namespace

bool PickDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT* depthStencilFormat) {
    for (D3DFORMAT candidate : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16}) {
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                             candidate)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat, candidate))) {
            *depthStencilFormat = candidate;
            return true;
        }
    }
    return false;
}

std::u16string GetSecondPathComponent(const std::u16string& path) {
    int component = 0;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos) end = path.size();
        if (end > start && ++component == 2) return path.substr(start, end - start);
        start = end + 1;
    }
    return {};
}

std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& monitor) {
    // Device ids are plain ASCII.
    std::u16string deviceId;
    for (const char* c = monitor.DeviceID; *c && c < monitor.DeviceID + sizeof monitor.DeviceID; ++c)
        deviceId += char16_t(static_cast<unsigned char>(*c));
    const std::u16string key = GetSecondPathComponent(deviceId);

    std::string name;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* monitors = nullptr;
    BSTR nameSpace = SysAllocString(u"ROOT\\WMI");
    BSTR language = SysAllocString(u"WQL");
    BSTR query = SysAllocString(u"SELECT * FROM WmiMonitorID");
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<LPVOID*>(&locator))) &&
        SUCCEEDED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
        SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
        SUCCEEDED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                      &monitors)) &&
        monitors) {
        for (;;) {
            IWbemClassObject* monitorObject = nullptr;
            ULONG returned = 0;
            if (FAILED(monitors->Next(LONG(WBEM_INFINITE), 1, &monitorObject, &returned)) || returned == 0) break;
            // A later match replaces an earlier one.
            std::string found = ReadFriendlyName(monitorObject, key);
            if (!found.empty()) name = std::move(found);
            monitorObject->Release();
        }
    }
    if (monitors) monitors->Release();
    if (services) services->Release();
    if (locator) locator->Release();
    SysFreeString(nameSpace);
    SysFreeString(language);
    SysFreeString(query);
    return name;
}

HRESULT CSettingsDlg::EnumerateDisplays() {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return E_FAIL;
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_d3dCaps);
    for (UINT ordinal = 0; ordinal < d3d->GetAdapterCount() && m_dwNumAdapters < kMaxMonitors; ++ordinal) {
        AdapterEntry& adapter = m_Adapters[m_dwNumAdapters];
        std::memset(&adapter, 0, sizeof adapter);
        d3d->GetAdapterIdentifier(ordinal, 0, &adapter.d3dAdapterIdentifier);
        d3d->GetAdapterDisplayMode(ordinal, &adapter.d3ddmDesktop);

        std::vector<D3DFORMAT> formats = {adapter.d3ddmDesktop.Format};
        std::vector<D3DDISPLAYMODE> modes;
        CollectModes(d3d, ordinal, D3DFMT_X8R8G8B8, modes, formats);
        if (modes.empty()) CollectModes(d3d, ordinal, D3DFMT_R5G6B5, modes, formats);
        std::stable_sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
            if (a.Width != b.Width) return a.Width > b.Width;
            if (a.Height != b.Height) return a.Height > b.Height;
            return a.Format < b.Format;
        });

        for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF})
            if (FillDevice(d3d, ordinal, type, formats, modes, adapter.devices[adapter.dwNumDevices]))
                ++adapter.dwNumDevices;
        if (adapter.dwNumDevices == 0) continue;

        FillMonitor(d3d, ordinal, adapter, m_Monitors[m_dwNumMonitors]);
        ++m_dwNumMonitors;
        ++m_dwNumAdapters;
    }
    if (m_dwNumAdapters == 0) {
        d3d->Release();
        return E_FAIL;
    }
    d3d->Release();
    if (DWORD(m_Settings.Get("CurMonitor").AsInt()) >= m_dwNumMonitors) m_Settings.Get("CurMonitor") = Node::Value(0);
    SendSettingsPageView(*this);
    return S_OK;
}
