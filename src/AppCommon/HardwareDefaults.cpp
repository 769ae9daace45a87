// The hardware rule: cards of the two big vendors count as capable from pixel shader 2.0,
// others from 3.0; memory is compared in whole MiB.
#include "AppCommon/HardwareDefaults.h"

#include "AppCommon/Node.h"
#include "platform/DirectDraw.h"

namespace {

constexpr DWORD kVendorNvidia = 0x10DE;
constexpr DWORD kVendorAti = 0x1002;
// The same numbers as D3DFMT_X8R8G8B8 and D3DFMT_R5G6B5, kept as int for the settings.
constexpr int kFormatX8R8G8B8 = 22;
constexpr int kFormatR5G6B5 = 23;

// Capable cards, best first: more than `aboveMiB` (and wide textures where asked) gives the row.
struct CapableRow {
    unsigned aboveMiB;
    DWORD minTextureWidth;
    int quality;
    int useDesktopRes;
};
// The order matters because the first matching row wins. The comparison is strict: exactly 256 MiB
// misses the first row and gets quality 3, as does 512 MiB with textures only 4096 wide.
constexpr CapableRow kCapableRows[] = {
    {256, 8192, 4, 1},
    {128, 0, 3, 1},
    {64, 0, 2, 0},
    {0, 0, 1, 0},
};

}  // namespace

// The minor version is in the low byte and the major in the next: 0xFFFF0200 gives 20, 0xFFFF0104
// gives 14.
int PixelShaderNumber(DWORD version) { return int((version >> 8) & 0xFF) * 10 + int(version & 0xFF); }

HardwareDefaults ChooseHardwareDefaults(const HardwareFacts& facts) {
    const UINT64 mib = facts.videoMemoryBytes >> 20;
    const int ps = facts.pixelShader;
    const bool bigVendor = facts.vendorId == kVendorNvidia || facts.vendorId == kVendorAti;
    HardwareDefaults result;
    if ((bigVendor && ps >= 20) || ps >= 30) {
        // Stays in force when no row matches, which happens when less than one whole MiB is
        // reported.
        result.graphicsQuality = 1;
        for (const CapableRow& row : kCapableRows) {
            if (mib > row.aboveMiB && facts.maxTextureWidth >= row.minTextureWidth) {
                result.graphicsQuality = row.quality;
                result.useDesktopRes = row.useDesktopRes;
                break;
            }
        }
        result.modeWidth = 1024;
        result.modeHeight = 768;
    } else {
        result.graphicsQuality = ps >= 14 && mib > 64 ? 1 : 0;
    }
    result.modeFormat = mib < 16 ? kFormatR5G6B5 : kFormatX8R8G8B8;
    return result;
}

// Get creates settings that do not exist yet, and existing values are overwritten.
void WriteHardwareDefaults(Node& settings, const HardwareDefaults& defaults) {
    settings.Get("GraphicsQuality") = Node::Value(defaults.graphicsQuality);
    settings.Get("UseDesktopRes") = Node::Value(defaults.useDesktopRes);
    settings.Get("ModeWidth") = Node::Value(defaults.modeWidth);
    settings.Get("ModeHeight") = Node::Value(defaults.modeHeight);
    settings.Get("ModeFormat") = Node::Value(defaults.modeFormat);
}

// Returns the total, not the free, video memory in bytes, or 0 when any step fails. DirectDraw is
// loaded at run time, and its object must be released before the library is unloaded.
UINT64 GetDirectDrawVideoMemory() {
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    if (!ddraw) return 0;
    UINT64 bytes = 0;
    auto create =
        reinterpret_cast<LPDIRECTDRAWCREATEEX>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    IDirectDraw7* directDraw = nullptr;
    if (create && SUCCEEDED(create(nullptr, reinterpret_cast<LPVOID*>(&directDraw), IID_IDirectDraw7, nullptr))) {
        DDSCAPS2 caps = {DDSCAPS_VIDEOMEMORY, 0, 0, 0};
        DWORD total = 0, free = 0;
        if (SUCCEEDED(directDraw->GetAvailableVidMem(&caps, &total, &free))) bytes = total;
        directDraw->Release();
    }
    FreeLibrary(ddraw);
    return bytes;
}
