/*
 * Answers Direct3D 9 adapter, mode and format queries from a copy of the virtual displays, and
 * creates devices on them. The constructor takes that copy once, so an adapter ordinal is a
 * position in m_displays, and m_displayIndex leads back to the display set. Queries check the
 * ordinal through Display first, then consult the format helpers or the hook settings. Modes
 * builds the list behind both the mode count and the enumeration. Direct3DCreate9 is the entry
 * point, and the D3DPERF functions at the end share one atomic depth counter.
 */
#include "d3d9/Direct3D.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "d3d9/Device.h"
#include "d3d9/Formats.h"

// Interface identifiers of the Direct3D 9 objects.
const IID IID_IDirect3D9 = {0x81bdcbca, 0x64d4, 0x426d, {0xae, 0x8d, 0xad, 0x01, 0x47, 0xf4, 0x27, 0x5c}};
const IID IID_IDirect3DDevice9 = {0xd0223b96, 0xbf7a, 0x43fd, {0x92, 0xbd, 0xa4, 0x3b, 0x0d, 0x82, 0xb9, 0xeb}};
const IID IID_IDirect3DResource9 = {0x05eec05d, 0x8f7d, 0x4362, {0xb9, 0x99, 0xd1, 0xba, 0xf3, 0x57, 0xc7, 0x04}};
const IID IID_IDirect3DBaseTexture9 = {0x580ca87e, 0x1d3c, 0x4d54, {0x99, 0x1d, 0xb7, 0xd3, 0xe3, 0xc2, 0x98, 0xce}};
const IID IID_IDirect3DTexture9 = {0x85c31227, 0x3de5, 0x4f00, {0x9b, 0x3a, 0xf1, 0x1a, 0xc3, 0x8c, 0x18, 0xb5}};
const IID IID_IDirect3DCubeTexture9 = {0xfff32f81, 0xd953, 0x473a, {0x92, 0x23, 0x93, 0xd6, 0x52, 0xab, 0xa9, 0x3f}};
const IID IID_IDirect3DVolumeTexture9 = {0x2518526c, 0xe789, 0x4111, {0xa7, 0xb9, 0x47, 0xef, 0x32, 0x8d, 0x13, 0xe6}};
const IID IID_IDirect3DSurface9 = {0x0cfbaf3a, 0x9ff6, 0x429a, {0x99, 0xb3, 0xa2, 0x79, 0x6a, 0xf8, 0xb8, 0x9b}};
const IID IID_IDirect3DVertexBuffer9 = {0xb64bb1b5, 0xfd70, 0x4df6, {0xbf, 0x91, 0x19, 0xd0, 0xa1, 0x24, 0x55, 0xe3}};
const IID IID_IDirect3DIndexBuffer9 = {0x7c9dd65e, 0xd3f7, 0x4529, {0xac, 0xee, 0x78, 0x58, 0x30, 0xac, 0xde, 0x35}};
const IID IID_IDirect3DVertexShader9 = {0xefc5557e, 0x6265, 0x4613, {0x8a, 0x94, 0x43, 0x85, 0x78, 0x89, 0xeb, 0x36}};
const IID IID_IDirect3DPixelShader9 = {0x6d3bdbdc, 0x5b02, 0x4415, {0xb8, 0x52, 0xce, 0x5e, 0x8b, 0xcc, 0xb2, 0x89}};
const IID IID_IDirect3DSwapChain9 = {0x794950f2, 0xadfc, 0x458a, {0x90, 0x5e, 0x10, 0xa1, 0x0b, 0x0b, 0x50, 0x3b}};
const IID IID_IDirect3DVertexDeclaration9 = {0xdd13c59c, 0x36fa, 0x4098, {0xa8, 0xfb, 0xc7, 0xed, 0x39, 0xdc, 0x85, 0x46}};

namespace platform::d3d9 {
namespace {

// Display modes every virtual monitor offers besides its own.
const UINT kStandardModes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                                  {1600, 900}, {1920, 1080}, {2560, 1440}};

bool ValidAdapter(const Direct3D& d3d, UINT adapter) { return d3d.Display(adapter) != nullptr; }
// HAL and REF are accepted alike; the callers turn any other device type into D3DERR_INVALIDCALL.
bool ValidType(D3DDEVTYPE type) { return type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF; }

}  // namespace

// Display devices outside the desktop and mirroring drivers are no adapters.
Direct3D::Direct3D() {
    const std::vector<VirtualDisplay>& all = GetVirtualDisplays();
    for (UINT i = 0; i < all.size(); ++i)
        if (all[i].HasAdapter()) {
            // The two vectors grow together, so the same ordinal indexes both. If display 1 of
            // three has no adapter, ordinals 0 and 1 map to display indices 0 and 2.
            m_displays.push_back(all[i]);
            m_displayIndex.push_back(i);
        }
}

HRESULT Direct3D::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3D9) {
        *object = static_cast<IDirect3D9*>(this);
        // The pointer handed out carries its own reference, which the caller must release.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) {
    const VirtualDisplay* d = Display(adapter);
    if (!d || !id) return D3DERR_INVALIDCALL;
    // Clearing first leaves every field not set below at zero.
    std::memset(id, 0, sizeof *id);
    std::snprintf(id->Driver, sizeof id->Driver, "pelagor_d3d9.drv");
    std::snprintf(id->Description, sizeof id->Description, "%s", d->description.c_str());
    // The name counts from 1 and follows the display set, not the ordinal: ordinal 1 sitting at
    // display index 2 becomes DISPLAY3.
    std::snprintf(id->DeviceName, sizeof id->DeviceName, "\\\\.\\DISPLAY%u", m_displayIndex[adapter] + 1);
    id->DriverVersion.QuadPart = d->driverVersion;
    id->VendorId = d->vendorId;
    id->DeviceId = d->deviceId;
    id->SubSysId = d->subSysId;
    id->Revision = d->revision;
    // The ordinal goes into the third GUID field, so two otherwise equal adapters still get
    // different identifiers: adapter 0 has 0x5200 there, adapter 1 has 0x5201.
    id->DeviceIdentifier = {0x50454c41, 0x474f, WORD(0x5200 + adapter), {0x8e, 0x3d, 0, 0, 0, 0, 0, 1}};
    id->WHQLLevel = 1;
    return D3D_OK;
}

// Returns an empty list for an unknown adapter or a format other than X8R8G8B8 and R5G6B5. A
// display with its own mode list is filtered by bit depth and keeps that list's order; otherwise
// the list is made from the display's size and the standard modes.
std::vector<D3DDISPLAYMODE> Direct3D::Modes(UINT adapter, D3DFORMAT format) const {
    std::vector<D3DDISPLAYMODE> modes;
    const VirtualDisplay* d = Display(adapter);
    if (!d || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_R5G6B5)) return modes;
    if (d->modes) {
        const UINT bits = format == D3DFMT_R5G6B5 ? 16 : 32;
        for (const VirtualDisplay::Mode& m : *d->modes)
            if (m.bitsPerPixel == bits) modes.push_back({m.width, m.height, m.refreshRate, format});
        return modes;
    }
    modes.push_back({d->width, d->height, d->refreshRate, format});
    // A standard mode must fit in both directions, and the display's own size is not added twice.
    // A 1280x1024 display gains 640x480, 800x600, 1024x768 and 1280x720, while 1600x900 is too
    // wide.
    for (const auto& m : kStandardModes)
        if (m[0] <= d->width && m[1] <= d->height && !(m[0] == d->width && m[1] == d->height))
            modes.push_back({m[0], m[1], d->refreshRate, format});
    // Sorted by width, then height. As nothing added is larger than the display in either
    // direction, its own size ends up last.
    std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        return a.Width != b.Width ? a.Width < b.Width : a.Height < b.Height;
    });
    return modes;
}

// Builds the same list as EnumAdapterModes, so indices below this count are valid there for the
// same adapter and format.
UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) { return UINT(Modes(adapter, format).size()); }

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
    if (!ValidAdapter(*this, adapter) || !out) return D3DERR_INVALIDCALL;
    const std::vector<D3DDISPLAYMODE> modes = Modes(adapter, format);
    // An unsupported format gives an empty list, so any index fails here.
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *out = modes[mode];
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    const VirtualDisplay* d = Display(adapter);
    if (!d || !mode) return D3DERR_INVALIDCALL;
    // m_fullScreen stays empty until SetFullScreenMode first runs, hence the size check before
    // indexing.
    if (adapter < m_fullScreen.size() && m_fullScreen[adapter]) {
        *mode = *m_fullScreen[adapter];
        return D3D_OK;
    }
    *mode = {d->width, d->height, d->refreshRate, DisplayFormat(*d)};
    return D3D_OK;
}

void Direct3D::SetFullScreenMode(UINT adapter, const D3DDISPLAYMODE* mode) {
    if (adapter >= m_displays.size()) return;
    // The first call grows the vector with empty entries; later calls leave the size as it is,
    // because m_displays does not change after construction.
    m_fullScreen.resize(m_displays.size());
    m_fullScreen[adapter] = mode ? std::optional<D3DDISPLAYMODE>(*mode) : std::nullopt;
}

// A windowed device cannot change the display mode, so its adapter format must equal the display's
// own format. That comes from the display's bit depth, not from a full-screen mode currently held
// on the adapter.
HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                  BOOL windowed) {
    const VirtualDisplay* d = Display(adapter);
    if (!d || !ValidType(type)) return D3DERR_INVALIDCALL;
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    if (windowed && adapterFormat != DisplayFormat(*d)) return D3DERR_NOTAVAILABLE;
    // An unknown back buffer format means "same as the display", and only in windowed mode. It
    // must be replaced before the render target check below.
    if (backBufferFormat == D3DFMT_UNKNOWN && windowed) backBufferFormat = adapterFormat;
    if (!IsRenderTargetFormat(backBufferFormat) || FormatRefused(backBufferFormat)) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// Tests the usage flags first, then whether the format's kind suits the resource type. A format
// that is not in the table or is refused by the hooks fails for every type.
bool Direct3D::FormatUsable(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type) {
    const FormatInfo* f = FindFormat(format);
    if (!f || FormatRefused(format)) return false;
    if (usage & D3DUSAGE_RENDERTARGET && !IsRenderTargetFormat(format)) return false;
    if (usage & D3DUSAGE_DEPTHSTENCIL && f->kind != FormatKind::Depth) return false;
    switch (type) {
        // A depth format passes for a plain 2D texture but not for a cube or volume texture.
        case D3DRTYPE_TEXTURE:
        case D3DRTYPE_CUBETEXTURE:
        case D3DRTYPE_VOLUMETEXTURE:
            // Depth textures and palettes are not offered; video formats only as surfaces.
            return f->kind != FormatKind::Index && f->kind != FormatKind::Vertex && f->kind != FormatKind::Video &&
                   f->kind != FormatKind::Palette && (f->kind != FormatKind::Depth || type == D3DRTYPE_TEXTURE);
        // Surfaces are the widest case: video, palette and depth kinds pass here, and only index
        // and vertex data are kept out.
        case D3DRTYPE_SURFACE:
            return f->kind != FormatKind::Index && f->kind != FormatKind::Vertex;
        case D3DRTYPE_VERTEXBUFFER:
            return format == D3DFMT_VERTEXDATA;
        case D3DRTYPE_INDEXBUFFER:
            return f->kind == FormatKind::Index;
        default:
            return false;
    }
}

// The adapter format only has to be a display format; it does not otherwise affect the answer,
// which comes from FormatUsable.
HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    if (!ValidAdapter(*this, adapter) || !ValidType(type)) return D3DERR_INVALIDCALL;
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    return FormatUsable(checkFormat, usage, resourceType) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) {
    if (!ValidAdapter(*this, adapter) || !ValidType(type)) return D3DERR_INVALIDCALL;
    if (!FindFormat(format) || FormatRefused(format)) return D3DERR_NOTAVAILABLE;
    // The reference device draws no pixels, so it offers no multisampling.
    if (qualityLevels) *qualityLevels = multiSample == D3DMULTISAMPLE_NONE ? 1 : 0;
    // The level count above is written even when the type is refused, so a caller reads 0 levels
    // along with D3DERR_NOTAVAILABLE. The earlier returns leave it untouched.
    return multiSample == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) {
    if (!ValidAdapter(*this, adapter) || !ValidType(type)) return D3DERR_INVALIDCALL;
    if (!IsDisplayFormat(adapterFormat) || !IsRenderTargetFormat(renderTargetFormat)) return D3DERR_NOTAVAILABLE;
    // A back buffer drawn in its window tests depth in the window's buffer, 24 bits deep: a deeper
    // format would keep its frames off screen. Off-screen targets take them all the same.
    const bool deeper = depthFormat == D3DFMT_D32 || depthFormat == D3DFMT_D32_LOCKABLE ||
                        depthFormat == D3DFMT_D32F_LOCKABLE || depthFormat == D3DFMT_D24FS8;
    // With an X8R8G8B8 target, D32 is refused here, while D24S8 goes on to the check below.
    if (deeper && IsDisplayFormat(renderTargetFormat)) return D3DERR_NOTAVAILABLE;
    return IsDepthFormat(depthFormat) && !FormatRefused(depthFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Finds out by trying: one zero colour is packed into the target format and one pixel is unpacked
// as the source format. Only the success of the calls counts, and the values are dropped. Equal
// formats need no unpacking, but the target must still be packable.
HRESULT Direct3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) {
    if (!ValidAdapter(*this, adapter) || !ValidType(type)) return D3DERR_INVALIDCALL;
    D3DCOLOR probe = 0;
    uint8_t pixel[16] = {};
    return PackColor(target, 0, pixel) && (UnpackColor(source, pixel, &probe) || source == target)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    if (!ValidAdapter(*this, adapter) || !ValidType(type) || !caps) return D3DERR_INVALIDCALL;
    *caps = GetHooks().caps;
    // The hook settings supply one set of caps for all adapters, so the fields that depend on the
    // request are overwritten in the copy.
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    caps->MasterAdapterOrdinal = adapter;
    // As a group, adapter 0 is the master and reports the full count, the others report 0. Three
    // adapters give 3, 0 and 0.
    if (GetHooks().adapterGroup) {
        caps->MasterAdapterOrdinal = 0;
        caps->AdapterOrdinalInGroup = adapter;
        caps->NumberOfAdaptersInGroup = adapter == 0 ? GetAdapterCount() : 0;
    }
    return D3D_OK;
}

// Goes from monitor to display index to ordinal. An unknown monitor yields display -1, which
// matches no stored index, so the result is -1 too.
int Direct3D::AdapterOfMonitor(HMONITOR monitor) const {
    const int display = VirtualDisplayIndex(monitor);
    for (size_t a = 0; a < m_displayIndex.size(); ++a)
        if (int(m_displayIndex[a]) == display) return int(a);
    return -1;
}

// The reverse of AdapterOfMonitor; an ordinal out of range gives null.
HMONITOR Direct3D::GetAdapterMonitor(UINT adapter) {
    return ValidAdapter(*this, adapter) ? VirtualDisplayMonitor(m_displayIndex[adapter]) : nullptr;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!ValidAdapter(*this, adapter) || !ValidType(type) || !parameters) return D3DERR_INVALIDCALL;
    // Exactly one vertex processing flag must be set. Clearing the lowest set bit leaves zero only
    // for a single flag: hardware alone is 0x40 & 0x3F = 0, but hardware with software is 0x60 &
    // 0x5F = 0x40 and is rejected.
    const DWORD processing = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                         D3DCREATE_MIXED_VERTEXPROCESSING);
    if (processing == 0 || (processing & (processing - 1)) != 0) return D3DERR_INVALIDCALL;
    // Comes after the argument checks and before anything is allocated, so an injected failure
    // needs no cleanup.
    if (const HRESULT hr = Injected(D3DCall::CreateDevice); FAILED(hr)) return hr;
    // An adapter-group device takes one parameter block per adapter of the group, all full screen.
    UINT heads = 1;
    if (behavior & D3DCREATE_ADAPTERGROUP_DEVICE) {
        D3DCAPS9 caps;
        // The arguments were checked above, so this call fills caps. The adapter must be its
        // group's master, since the heads are counted from there.
        GetDeviceCaps(adapter, type, &caps);
        heads = caps.NumberOfAdaptersInGroup;
        if (heads == 0 || caps.MasterAdapterOrdinal != adapter || parameters[0].Windowed) return D3DERR_INVALIDCALL;
    }
    Device* created = new Device(this, adapter, type, focus, behavior);
    HRESULT hr = created->Initialise(parameters);
    // The first block went to Initialise and the rest go to AddHeads: three heads use
    // parameters[1] and parameters[2] here.
    if (SUCCEEDED(hr) && heads > 1) hr = created->AddHeads(parameters + 1, heads - 1);
    if (FAILED(hr)) {
        // The device is reference counted, so a half-built one is given up with Release, and the
        // caller's pointer stays null.
        created->Release();
        return hr;
    }
    *device = created;
    return D3D_OK;
}

}  // namespace platform::d3d9

IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
    // A caller built against a different SDK version gets null instead of an object.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new platform::d3d9::Direct3D();
}

namespace {
// Open performance events: nothing records them, but begin and end must pair up as documented.
std::atomic<int> g_perfEventDepth{0};
}  // namespace

// The level the new event starts at (0 for the outermost).
int WINAPI D3DPERF_BeginEvent(D3DCOLOR, LPCWSTR) { return g_perfEventDepth++; }
// The level the event ends at, or -1 when no event is open.
int WINAPI D3DPERF_EndEvent() {
    // A failed exchange reloads depth, so the loop tests it again before each try and the counter
    // cannot drop below zero when ends outnumber begins. From depth 2 it stores 1 and returns 1;
    // from 0 it returns -1.
    int depth = g_perfEventDepth.load();
    while (depth > 0 && !g_perfEventDepth.compare_exchange_weak(depth, depth - 1)) {
    }
    return depth > 0 ? depth - 1 : -1;
}

namespace platform::testing {
// Lets tests see whether begins and ends balanced: the depth is back at its earlier value if they
// did.
int PerfEventDepth() { return g_perfEventDepth.load(); }
}  // namespace platform::testing
void WINAPI D3DPERF_SetMarker(D3DCOLOR, LPCWSTR) {}
// Zero tells the program that no profiling tool is listening.
DWORD WINAPI D3DPERF_GetStatus() { return 0; }
