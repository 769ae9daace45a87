// Texture formats for the maps: what the device accepts on the current desktop, picked from
// short lists of preference (16-bit desktops prefer small formats).
#include <vector>

#include "Engine/MapLoaders.h"
#include "Utils/ProcessWide.h"

namespace {

// The Direct3D object and desktop mode read once for the format checks.
struct CFormatCheck {
    // GetDirect3D adds a reference for its caller, and this gives back the one still held.
    ~CFormatCheck() {
        if (pD3D) pD3D->Release();
    }
    IDirect3D9* pD3D = nullptr;
    D3DDISPLAYMODE mode{};
};

struct FormatLists {
    std::vector<D3DFORMAT> desktop16;
    std::vector<D3DFORMAT> other;
    // When set, the first check on a 16-bit desktop reads the Direct3D object and desktop mode
    // again instead of using the kept ones.
    bool refreshFirst16;
};

const FormatLists kAlpha = {{D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8},
                            {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4}, false};
const FormatLists kDiffuseAlpha = {{D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2},
                                   {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, false};
const FormatLists kColor = {{D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
                            {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
                            true};
const FormatLists kLightMap = {
    {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
    {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8},
    true};

D3DFORMAT Pick(IDirect3DDevice9* device, const FormatLists& lists) {
    D3DDISPLAYMODE mode{};
    if (!device || FAILED(device->GetDisplayMode(0, &mode))) return D3DFMT_UNKNOWN;
    // R5G6B5 alone counts as a 16-bit desktop; every other mode takes the second list.
    const bool desktop16 = mode.Format == D3DFMT_R5G6B5;
    const std::vector<D3DFORMAT>& list = desktop16 ? lists.desktop16 : lists.other;
    // The first supported format wins, so the order in the lists is the preference. For kAlpha on
    // a 32-bit desktop, A4R4G4B4 is chosen only if A8R8G8B8 and A8R3G3B2 are both refused.
    for (size_t i = 0; i < list.size(); ++i) {
        const bool refresh = desktop16 && lists.refreshFirst16 && i == 0;
        if (IsTextureFormatSupported(device, list[i], refresh)) return list[i];
    }
    // The loaders pass this value on to D3DX, which then takes the format from the file.
    return D3DFMT_UNKNOWN;
}

}  // namespace

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh) {
    CFormatCheck& check = ProcessWide<CFormatCheck>::Get();
    // The object is fetched on first use or on request and then serves later calls, even those
    // with a null device.
    if ((!check.pD3D || refresh) && device) {
        IDirect3D9* d3d = nullptr;
        if (SUCCEEDED(device->GetDirect3D(&d3d)) && d3d) {
            // The old object is released only after the new one has arrived, so a failed refresh
            // keeps the previous object and mode.
            if (check.pD3D) check.pD3D->Release();
            check.pD3D = d3d;
            check.pD3D->GetAdapterDisplayMode(0, &check.mode);
        }
    }
    if (!check.pD3D) return false;
    // Asks for plain texture use on the hardware device; the answer depends on the desktop format
    // as well as on the texture format.
    return SUCCEEDED(check.pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, check.mode.Format, 0, D3DRTYPE_TEXTURE, format));
}

D3DFORMAT PickAlphaFormat(IDirect3DDevice9* device) { return Pick(device, kAlpha); }
D3DFORMAT PickDiffuseAlphaFormat(IDirect3DDevice9* device) { return Pick(device, kDiffuseAlpha); }
D3DFORMAT PickColorFormat(IDirect3DDevice9* device) { return Pick(device, kColor); }
D3DFORMAT PickLightMapFormat(IDirect3DDevice9* device) { return Pick(device, kLightMap); }
