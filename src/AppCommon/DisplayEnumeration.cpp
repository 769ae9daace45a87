// The display tables of both programs: adapters, their devices and modes, and the monitors.
#include "AppCommon/DisplayEnumeration.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "AppCommon/HardwareDefaults.h"
#include "Utils/Log.h"
#include "platform/Wmi.h"

namespace {

// The cap covers both formats together, because CollectAdapterModes appends to one list and counts
// the whole list against it.
constexpr DWORD kMaxAdapterModes = 100;  // distinct modes kept per adapter before the devices take them
constexpr size_t kMaxAdapterFormats = 20;
constexpr UINT kMinModeWidth = 640;
constexpr UINT kMinModeHeight = 480;

// The table is searched from the top, so an earlier row wins whenever the device supports it, even
// if a later row fits the wanted bits more closely.
struct DepthStencilCandidate {
    D3DFORMAT format;
    DWORD maxDepth;    // tried when the wanted depth bits are at most this
    DWORD maxStencil;  // and the wanted stencil bits at most this
};
const DepthStencilCandidate kDepthStencilCandidates[] = {
    {D3DFMT_D32, 32, 0},     {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
    {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},
};

// The adapter's modes of one format, at least 640 x 480, refresh rates folded together; each new
// format met is added to `formats`.
void CollectAdapterModes(IDirect3D9* d3d, UINT ordinal, D3DFORMAT format, std::vector<D3DDISPLAYMODE>& modes,
                         std::vector<D3DFORMAT>& formats) {
    const UINT count = d3d->GetAdapterModeCount(ordinal, format);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode = {};
        if (FAILED(d3d->EnumAdapterModes(ordinal, format, i, &mode))) continue;
        if (mode.Width < kMinModeWidth || mode.Height < kMinModeHeight) continue;
        // The refresh rate is left out of the comparison, so the first rate met for a size and
        // format stands for all the others. ProbeDevice does not copy the rate into the device's
        // mode list.
        const bool known = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
            return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
        });
        // Past the cap a mode is dropped before its format is looked at, so a format seen only in
        // dropped modes is not added to `formats`.
        if (known || modes.size() >= kMaxAdapterModes) continue;
        modes.push_back(mode);
        if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end() &&
            formats.size() < kMaxAdapterFormats)
            formats.push_back(mode.Format);
    }
}

// Builds the mode list that all device types of the adapter share, in the order the rules ask for.
// `formats` comes in holding the desktop's format and keeps it at index 0, since new formats are
// only appended.
std::vector<D3DDISPLAYMODE> SortedAdapterModes(IDirect3D9* d3d, UINT ordinal, const DisplayRules& rules,
                                               std::vector<D3DFORMAT>& formats) {
    std::vector<D3DDISPLAYMODE> modes;
    if (rules.formats == DisplayRules::Formats::kHighAndTrueColour) {
        CollectAdapterModes(d3d, ordinal, D3DFMT_R5G6B5, modes, formats);
        CollectAdapterModes(d3d, ordinal, D3DFMT_X8R8G8B8, modes, formats);
    } else {
        CollectAdapterModes(d3d, ordinal, D3DFMT_X8R8G8B8, modes, formats);
        // The 16-bit modes are a fallback here: they are listed only when not a single 32-bit mode
        // of sufficient size was found.
        if (modes.empty()) CollectAdapterModes(d3d, ordinal, D3DFMT_R5G6B5, modes, formats);
    }
    // Size and format tell the modes apart, so one order is the exact reverse of the other.
    std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        if (a.Width != b.Width) return a.Width < b.Width;
        if (a.Height != b.Height) return a.Height < b.Height;
        // D3DFMT_R5G6B5 is 23 and D3DFMT_X8R8G8B8 is 22, so at equal size the 16-bit mode comes
        // first: 800x600 in 565, then 800x600 in 8888. The reversal for kLargestFirst puts the
        // 32-bit one ahead.
        return a.Format > b.Format;
    });
    if (rules.order == DisplayRules::Order::kLargestFirst) std::reverse(modes.begin(), modes.end());
    return modes;
}

// Fills `device` for one device type; true when it got a mode.
bool ProbeDevice(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, const DisplayRules& rules,
                 const std::vector<D3DFORMAT>& formats, const std::vector<D3DDISPLAYMODE>& modes,
                 DeviceEntry& device) {
    // The slot may hold the remains of a device type that was rejected just before, because
    // ProbeAdapter reuses it. Clearing it also starts dwNumModes and the windowed flags at zero.
    std::memset(&device, 0, sizeof device);
    device.DeviceType = type;
    device.strDesc = type == D3DDEVTYPE_HAL ? "HAL" : "REF";
    device.MultiSampleType = D3DMULTISAMPLE_NONE;
    d3d->GetDeviceCaps(ordinal, type, &device.d3dCaps);
    const D3DCAPS9& caps = device.d3dCaps;
    // PixelShaderNumber gives major times ten plus minor, so ps_2_0 compares as 20 and ps_1_4 as
    // 14. The caps were zeroed above, so a failed query counts as version 0.
    if (PixelShaderNumber(caps.PixelShaderVersion) < rules.minPixelShaderVersion) return false;

    // Without a callback every combination is accepted. With one, a negative result refuses it, in
    // the manner of an HRESULT.
    auto accepts = [&](D3DCAPS9* candidate, DWORD behavior, D3DFORMAT format) {
        return !rules.acceptDeviceCaps || rules.acceptDeviceCaps(candidate, behavior, format) >= 0;
    };
    // What was settled for one format. The vector below runs parallel to `formats`, so the same
    // index serves both.
    struct Usable {
        bool ok = false;
        DWORD behavior = 0;
        D3DFORMAT depthStencil = D3DFMT_UNKNOWN;
    };
    std::vector<Usable> usable(formats.size());
    for (size_t f = 0; f < formats.size(); ++f) {
        Usable& u = usable[f];
        if (FAILED(d3d->CheckDeviceType(ordinal, type, formats[f], formats[f], FALSE))) continue;
        // The callback receives a pointer to this copy, so whatever it changes does not reach the
        // caps stored in the device entry. The hardware and software attempts for one format share
        // the copy.
        D3DCAPS9 candidate = caps;
        const bool tryHardware = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                                 (!rules.hwVertexProcessingNeedsVertexShaders ||
                                  D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion) > 0);
        // Hardware vertex processing is preferred. Software is tried both when the card lacks
        // hardware transform and when the callback refuses the hardware variant.
        if (tryHardware && accepts(&candidate, D3DCREATE_HARDWARE_VERTEXPROCESSING, formats[f])) {
            u.behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            u.ok = true;
        } else if (accepts(&candidate, D3DCREATE_SOFTWARE_VERTEXPROCESSING, formats[f])) {
            u.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            u.ok = true;
        }
        // An accepted format is lost again when no depth-stencil format goes with it. Without a
        // depth buffer in the rules, depthStencil stays D3DFMT_UNKNOWN.
        if (u.ok && rules.useDepthBuffer)
            u.ok = FindDepthStencilFormat(d3d, ordinal, type, formats[f], rules.minDepthBits, rules.minStencilBits,
                                          &u.depthStencil);
    }
    for (const D3DDISPLAYMODE& mode : modes) {
        const size_t f = size_t(std::find(formats.begin(), formats.end(), mode.Format) - formats.begin());
        // A format that did not fit into `formats` gives an index equal to its size, so the range
        // test has to come before usable[f] is read. Modes beyond kMaxModes are dropped from the
        // end of the sorted order.
        if (f >= formats.size() || !usable[f].ok || device.dwNumModes >= DeviceEntry::kMaxModes) continue;
        device.modes[device.dwNumModes++] = {mode.Width, mode.Height, mode.Format, usable[f].behavior,
                                             usable[f].depthStencil};
    }
    // The desktop's format is the first: the device can draw into a window on the desktop.
    if (!usable.empty() && usable[0].ok) device.bCanDoWindowed = device.bWindowed = TRUE;
    // Being able to draw in a window is not enough to keep the device: it also needs at least one
    // listed mode.
    return device.dwNumModes > 0;
}

// Cut to 127 characters. A plain copy: formatting a longer source into the record draws a
// truncation warning, though the cut is meant.
void CopyMonitorText(char (&out)[128], const char* text) {
    // The length stops at 127, which leaves room for the terminator in the 128-byte field. Bytes
    // after the terminator are left as they were.
    const size_t length = strnlen(text, sizeof out - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Returns the friendly name when this WMI object describes the monitor identified by `key`, and an
// empty string when it is another monitor or a property can't be read.
std::string ReadWmiFriendlyName(IWbemClassObject* monitor, const std::u16string& key) {
    std::string name;
    VARIANT instance, length, characters;
    // All three are initialised up front because the conditions below may stop before filling some
    // of them, while VariantClear runs on each at the end.
    VariantInit(&instance);
    VariantInit(&length);
    VariantInit(&characters);
    if (SUCCEEDED(monitor->Get(u"InstanceName", 0, &instance, nullptr, nullptr)) && instance.vt == VT_BSTR) {
        const std::u16string id = GetSecondPathComponent(instance.bstrVal);
        // The test for an empty id matters: without it an empty key would match every instance
        // name that has no second component.
        if (!id.empty() && id == key &&
            SUCCEEDED(monitor->Get(u"UserFriendlyNameLength", 0, &length, nullptr, nullptr)) &&
            SUCCEEDED(monitor->Get(u"UserFriendlyName", 0, &characters, nullptr, nullptr)) &&
            (characters.vt & VT_ARRAY) && characters.parray) {
            const LONG count = length.vt == VT_NULL ? 0 : length.lVal;
            LONG lower = 0, upper = -1;
            SafeArrayGetLBound(characters.parray, 1, &lower);
            SafeArrayGetUBound(characters.parray, 1, &upper);
            // SafeArray bounds are inclusive, so the initial 0 and -1 describe an empty array. The
            // reported length counts from the lower bound, and 64 characters is the limit whatever
            // that length says.
            for (LONG i = lower; i <= upper && i - lower < count && name.size() < 64; ++i) {
                // Set to zero first because the call writes only as many bytes as an array element
                // has. The low byte is then taken as the character, and a zero ends the name
                // before the reported length.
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

// Returns the first table row that is large enough and that the device supports with this adapter
// format. On false *depthFormat is not written.
bool FindDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            DWORD minDepthBits, DWORD minStencilBits, D3DFORMAT* depthFormat) {
    for (const DepthStencilCandidate& c : kDepthStencilCandidates) {
        // Asking for 24 depth and 8 stencil bits leaves only D24S8: D32, D24X8 and D16 allow no
        // stencil, D24X4S4 allows 4 bits, and D15S1 fails on both. Asking for 16 and 0 skips only
        // D15S1.
        if (minDepthBits > c.maxDepth || minStencilBits > c.maxStencil) continue;
        // Two separate questions: whether the format can be a depth-stencil surface at all, and
        // whether it can be used together with a render target of the adapter's format.
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                             c.format)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat, c.format))) {
            *depthFormat = c.format;
            return true;
        }
    }
    return false;
}

// Fills one adapter record and tells whether any device in it is usable. Entries of `devices` from
// dwNumDevices on may hold remains of a rejected type and must not be read.
bool ProbeAdapter(IDirect3D9* d3d, UINT ordinal, const DisplayRules& rules, AdapterEntry& adapter) {
    std::memset(&adapter, 0, sizeof adapter);
    d3d->GetAdapterIdentifier(ordinal, 0, &adapter.d3dAdapterIdentifier);
    d3d->GetAdapterDisplayMode(ordinal, &adapter.d3ddmDesktop);
    // The desktop's format has to be the first element, because ProbeDevice decides on windowed
    // drawing from index 0.
    std::vector<D3DFORMAT> formats = {adapter.d3ddmDesktop.Format};
    const std::vector<D3DDISPLAYMODE> modes = SortedAdapterModes(d3d, ordinal, rules, formats);
    // The hardware device is probed first, so it is device 0 whenever it is usable. The reference
    // device follows only if the rules ask for it.
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        if (type == D3DDEVTYPE_REF && !rules.referenceDevice) break;
        // A device without modes leaves its place to the next type.
        if (ProbeDevice(d3d, ordinal, type, rules, formats, modes, adapter.devices[adapter.dwNumDevices]))
            ++adapter.dwNumDevices;
    }
    return adapter.dwNumDevices > 0;
}

// Packs the usable adapters together, so an index into `adapters` can differ from the Direct3D
// ordinal. If ordinal 0 is rejected and ordinal 1 is kept, adapters[0] describes ordinal 1 and
// ordinals[0] is 1. `ordinals` may be null.
DWORD EnumerateAdapters(IDirect3D9* d3d, const DisplayRules& rules, AdapterEntry* adapters, DWORD maxAdapters,
                        UINT* ordinals) {
    DWORD kept = 0;
    for (UINT ordinal = 0; ordinal < d3d->GetAdapterCount() && kept < maxAdapters; ++ordinal) {
        // `kept` does not advance on a rejection, so the next adapter overwrites the record.
        if (!ProbeAdapter(d3d, ordinal, rules, adapters[kept])) continue;
        if (ordinals) ordinals[kept] = ordinal;
        ++kept;
    }
    return kept;
}

// Searches the devices in order and reports the mode's position within the device that has it.
// Without a match *index is not written, and the callers rely on this to keep their default of 0.
bool FindListedMode(const AdapterEntry& adapter, DWORD width, DWORD height, D3DFORMAT format, DWORD* index) {
    for (DWORD d = 0; d < adapter.dwNumDevices; ++d) {
        const DeviceEntry& device = adapter.devices[d];
        for (DWORD m = 0; m < device.dwNumModes; ++m) {
            const ModeEntry& mode = device.modes[m];
            if (mode.Width == width && mode.Height == height && mode.Format == format) {
                *index = m;
                return true;
            }
        }
    }
    return false;
}

// Tries the wanted mode, then the desktop's current mode, then settles for index 0. *listed tells
// only about the first attempt, so it stays false when the desktop mode is found instead.
DWORD ChooseFullScreenMode(const AdapterEntry& adapter, DWORD width, DWORD height, D3DFORMAT format, bool* listed) {
    DWORD index = 0;
    *listed = FindListedMode(adapter, width, height, format, &index);
    if (!*listed) {
        const D3DDISPLAYMODE& desktop = adapter.d3ddmDesktop;
        FindListedMode(adapter, desktop.Width, desktop.Height, desktop.Format, &index);
    }
    return index;
}

// A result of 0 can mean the first mode or no match; ChooseFullScreenMode reports the difference
// through `listed`.
DWORD FindModeIndex(const AdapterEntry& adapter, DWORD width, DWORD height, D3DFORMAT format) {
    DWORD index = 0;
    FindListedMode(adapter, width, height, format, &index);
    return index;
}

DWORD EnumerateDesktopMonitors(const AdapterEntry* adapters, DWORD numAdapters, MonitorEntry* monitors,
                               DWORD maxMonitors) {
    DWORD found = 0;
    DISPLAY_DEVICEA display;
    display.cb = sizeof display;
    // The size field has to be set before each call, so the loop step sets it again, and this also
    // happens after a `continue`.
    for (DWORD number = 0; found < maxMonitors && EnumDisplayDevicesA(nullptr, number, &display, 0);
         ++number, display.cb = sizeof display) {
        if (display.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) continue;
        DISPLAY_DEVICEA monitor;
        // Zeroed so that a display without a monitor gives an empty description, as the result of
        // the call below is not checked.
        std::memset(&monitor, 0, sizeof monitor);
        monitor.cb = sizeof monitor;
        EnumDisplayDevicesA(display.DeviceName, 0, &monitor, 0);

        // A device not on the desktop leaves its record to the next one.
        MonitorEntry& info = monitors[found];
        std::memset(&info, 0, sizeof info);
        CopyMonitorText(info.szAdapterDesc, display.DeviceString);
        CopyMonitorText(info.szMonitorDesc, monitor.DeviceString);
        info.nAdapterOrdinal = -1;
        // Matches by device name, such as \\.\DISPLAY1. The number stored is the position in
        // `adapters`, not the Direct3D ordinal, and it stays -1 when no kept adapter drives this
        // display.
        for (DWORD a = 0; a < numAdapters; ++a)
            if (std::strcmp(adapters[a].d3dAdapterIdentifier.DeviceName, display.DeviceName) == 0) {
                info.nAdapterOrdinal = int(a);
                break;
            }
        if (!(display.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;

        DEVMODEA mode;
        std::memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        EnumDisplaySettingsA(display.DeviceName, ENUM_CURRENT_SETTINGS, &mode);
        const bool primary = (display.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
        // Desktop coordinates have their origin at the primary monitor's top left corner. A
        // 1280x1024 monitor placed right of a 1920 wide primary gets left 1920 and right 3200.
        const LONG x = primary ? 0 : mode.dmPosition.x, y = primary ? 0 : mode.dmPosition.y;
        info.rcDesktop = {x, y, x + LONG(mode.dmPelsWidth), y + LONG(mode.dmPelsHeight)};
        // Looked up from the rectangle just computed; the handle is null when no monitor
        // intersects it.
        info.hMonitor = MonitorFromRect(&info.rcDesktop, MONITOR_DEFAULTTONULL);
        info.dwRefreshRate = mode.dmDisplayFrequency;
        LogMessage(GetMainLog(), "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", unsigned(found),
                   int(info.rcDesktop.left), int(info.rcDesktop.right), int(info.rcDesktop.top),
                   int(info.rcDesktop.bottom), unsigned(info.dwRefreshRate));
        ++found;
    }
    return found;
}

// Describes the monitor of one adapter, starting from the Direct3D ordinal rather than from the
// desktop's display devices. The description begins as the display's device name and is replaced
// once an active monitor is found on it.
void DescribeAdapterMonitor(IDirect3D9* d3d, UINT ordinal, const AdapterEntry& adapter, MonitorEntry& entry) {
    std::memset(&entry, 0, sizeof entry);
    MONITORINFOEXA info = {};
    // The size tells GetMonitorInfoA that this is the extended structure, and only then does it
    // fill szDevice, which the loop below needs.
    info.cbSize = sizeof info;
    entry.hMonitor = d3d->GetAdapterMonitor(ordinal);
    GetMonitorInfoA(entry.hMonitor, reinterpret_cast<LPMONITORINFO>(&info));
    CopyMonitorText(entry.szAdapterDesc, adapter.d3dAdapterIdentifier.Description);
    CopyMonitorText(entry.szMonitorDesc, info.szDevice);
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof device;
    for (DWORD i = 0; EnumDisplayDevicesA(info.szDevice, i, &device, 0); ++i) {
        if (!(device.StateFlags & DISPLAY_DEVICE_ACTIVE)) continue;
        const std::string name = GetMonitorFriendlyName(device);
        // The name from WMI is preferred; the driver's description string stands in when WMI
        // yields nothing.
        CopyMonitorText(entry.szMonitorDesc, name.empty() ? device.DeviceString : name.c_str());
        break;
    }
    entry.rcDesktop = info.rcMonitor;
    entry.nAdapterOrdinal = -1;
}

// Returns the part between the first and second separators of a device path:
// "MONITOR\ABC1234\0001" gives "ABC1234". The result is empty when there are fewer than two parts.
std::u16string GetSecondPathComponent(const std::u16string& path) {
    int component = 0;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos) end = path.size();
        // The length test comes first, so empty parts from leading or doubled backslashes are not
        // counted.
        if (end > start && ++component == 2) return path.substr(start, end - start);
        start = end + 1;
    }
    return {};
}

// Asks WMI for the name the monitor reports about itself, matching the second part of the device
// id with that of the WMI instance name. COM must already be initialised on the calling thread.
// Any failure gives an empty string.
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
    // The WMI calls take BSTRs, which carry their length in front of the text, so plain literals
    // won't do. All three are freed at the end on every path.
    BSTR nameSpace = SysAllocString(u"ROOT\\WMI");
    BSTR language = SysAllocString(u"WQL");
    BSTR query = SysAllocString(u"SELECT * FROM WmiMonitorID");
    // Each step needs the pointer obtained by the one before. The chain stops at the first failure
    // and leaves the later pointers null, which is why the releases below test them.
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
            // Reaching the end is a success code for Next, so FAILED alone would not end the loop;
            // the count of zero does.
            if (FAILED(monitors->Next(LONG(WBEM_INFINITE), 1, &monitorObject, &returned)) || returned == 0) break;
            // A later match replaces an earlier one.
            std::string found = ReadWmiFriendlyName(monitorObject, key);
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
