// Creating map textures from file bytes: the top-level skip of compressed DDS files, the
// half-size retry of very large textures, alpha from brightness and each map kind's Load.
#include "Engine/MapLoaders.h"

#include <algorithm>
#include <cstring>

#include "Engine/StateManager.h"
#include "ResourceManager.h"
#include "Utils/Log.h"

namespace {

const char kMapLoaderModule[] = "src/Graphics/TexMap";
// The four-byte "DDS " mark plus the 124-byte header; the pixel data starts right after it.
constexpr UINT kDdsHeaderSize = 128;

// DDS fields are little-endian. Reading byte by byte works at any address: 00 02 00 00 gives 512.
UINT ReadU32(const BYTE* p) { return UINT(p[0]) | UINT(p[1]) << 8 | UINT(p[2]) << 16 | UINT(p[3]) << 24; }
void WriteU32(BYTE* p, UINT v) {
    for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}

// The extension as written ("" without a dot), and a case-free test of the last four characters.
std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}
bool EndsWithDdsNoCase(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".dds";
}
// The diffuse-alpha and alpha maps compute alpha from brightness for names without one of these
// lower-case extensions.
bool CarriesAlpha(const std::string& extension) {
    return extension == ".png" || extension == ".tga" || extension == ".dds";
}

// Every successful creation must pass through here, or the texture is absent from the video memory
// count and the resource manager.
IDirect3DTexture9* Counted(IDirect3DTexture9* texture, const std::string& name) {
    GetStateManager()->GetVideoMemory().AddLoadedTexture(GetTextureMemorySize(texture));
    GetResourceManager()->AddTexture(name.c_str(), texture);
    return texture;
}

HRESULT CreateAt(const void* data, UINT length, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
                 IDirect3DTexture9** texture) {
    // The managed pool lets the texture survive a device reset. The filter is the process-wide one
    // from Map::SetLoadFilter, mip levels use the default filter, and the colour key of 0 turns
    // colour keying off.
    return D3DXCreateTextureFromFileInMemoryEx(GetStateManager()->GetDevice(), data, length, width, height, mipLevels, 0,
                                               format, D3DPOOL_MANAGED, Map::GetLoadFilter(), D3DX_DEFAULT, 0, nullptr,
                                               nullptr, texture);
}

// A mask picks out a channel in the texel and the shift moves it down to bit 0. An alpha mask of 0
// means the format has no alpha.
struct PixelLayout {
    D3DFORMAT format;
    UINT bits;
    DWORD mask[4];  // alpha, red, green, blue
    UINT shift[4];
};

const PixelLayout kLayouts[] = {
    {D3DFMT_A8R8G8B8, 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, {24, 16, 8, 0}},
    {D3DFMT_X8R8G8B8, 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, {24, 16, 8, 0}},
    {D3DFMT_R5G6B5, 16, {0, 0xF800, 0x07E0, 0x001F}, {0, 11, 5, 0}},
    {D3DFMT_X1R5G5B5, 16, {0, 0x7C00, 0x03E0, 0x001F}, {0, 10, 5, 0}},
    {D3DFMT_A4R4G4B4, 16, {0xF000, 0x0F00, 0x00F0, 0x000F}, {12, 8, 4, 0}},
    {D3DFMT_A8, 8, {0xFF, 0, 0, 0}, {0, 0, 0, 0}},
    {D3DFMT_A8R3G3B2, 16, {0xFF00, 0x00E0, 0x001C, 0x0003}, {8, 5, 2, 0}},
};

// Returns null for formats outside the table, such as the DXT ones, whose texels cannot be edited
// one at a time.
const PixelLayout* FindLayout(D3DFORMAT format) {
    for (const PixelLayout& layout : kLayouts)
        if (layout.format == format) return &layout;
    return nullptr;
}

DWORD BrightnessAlpha(DWORD texel, const PixelLayout& l, bool binary) {
    const DWORD r = (texel & l.mask[1]) >> l.shift[1], g = (texel & l.mask[2]) >> l.shift[2],
                b = (texel & l.mask[3]) >> l.shift[3];
    // The average uses raw channel values. For A8R8G8B8 texel 0x00306090 it is (48 + 96 + 144) / 3
    // = 96, so the result is 0x60306090.
    DWORD a = (r + g + b) / 3;
    // In binary mode an average below 5 becomes fully transparent and anything else gets the
    // largest alpha the format can hold.
    if (binary) a = a < 5 ? 0 : l.mask[0] >> l.shift[0];
    // Colour bits stay untouched. With an alpha mask of 0, as in R5G6B5, the texel comes back
    // unchanged.
    return (texel & ~l.mask[0]) | ((a << l.shift[0]) & l.mask[0]);
}

void BrightnessToAlpha(BYTE* bits, INT pitch, UINT width, UINT height, const PixelLayout& l, bool binary) {
    for (UINT y = 0; y < height; ++y) {
        // Rows are stepped by the pitch, which can be larger than the width in bytes.
        BYTE* row = bits + size_t(y) * size_t(pitch);
        for (UINT x = 0; x < width; ++x) {
            if (l.bits == 32) {
                DWORD texel;
                std::memcpy(&texel, row + x * 4, 4);
                texel = BrightnessAlpha(texel, l, binary);
                std::memcpy(row + x * 4, &texel, 4);
            } else {
                WORD texel;
                std::memcpy(&texel, row + x * 2, 2);
                texel = WORD(BrightnessAlpha(texel, l, binary));
                std::memcpy(row + x * 2, &texel, 2);
            }
        }
    }
}

// Creates the texture in the format chosen for the name; file's own format for a DDS.
IDirect3DTexture9* LoadPicked(const void* data, UINT length, const Map::LoadInfo& info, UINT mipLevels,
                              D3DFORMAT picked, bool ownFormat) {
    return CreateMapTexture(data, length, info, mipLevels, ownFormat ? D3DFMT_UNKNOWN : picked);
}

}  // namespace

// Drops up to `levels` of the largest mip levels from a DXT file by cutting their bytes and
// correcting the header. On false, `out` is untouched and the caller goes on with the original
// data.
bool SkipDdsTopLevels(const void* data, UINT length, UINT levels, std::vector<BYTE>* out) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    if (!bytes || length < kDdsHeaderSize || std::memcmp(bytes, "DDS ", 4) != 0) return false;
    // The four-character format code sits at offset 84, so byte 87 is its digit. Other DDS formats
    // are refused because the size rule below holds for DXT data only.
    if (std::memcmp(bytes + 84, "DXT", 3) != 0) return false;
    const bool dxt1 = bytes[87] == '1';
    UINT width = ReadU32(bytes + 16), height = ReadU32(bytes + 12), mips = ReadU32(bytes + 28);
    uint64_t skipped = 0;
    // At least one level always remains. A 1024x1024 DXT1 file with 11 levels and two to skip
    // loses 524288 + 131072 bytes and becomes 256x256 with 9 levels.
    for (UINT done = 0; done < levels && mips > 1; ++done) {
        // The sizes come from the file, so the product is taken in 64 bits to keep it from
        // wrapping.
        const uint64_t area = uint64_t(width) * height;
        // DXT1 stores a 4x4 block in 8 bytes, half a byte per pixel; the other DXT formats use 16
        // bytes, one per pixel.
        skipped += dxt1 ? area / 2 : area;
        width /= 2, height /= 2, --mips;
    }
    // Nothing was skipped, or the header promises more data than the file holds; either way there
    // is no shorter file to build.
    if (skipped == 0 || kDdsHeaderSize + skipped >= length) return false;
    out->assign(bytes, bytes + kDdsHeaderSize);
    WriteU32(out->data() + 16, width);
    WriteU32(out->data() + 12, height);
    WriteU32(out->data() + 28, mips);
    out->insert(out->end(), bytes + kDdsHeaderSize + skipped, bytes + length);
    return true;
}

IDirect3DTexture9* CreateMapTexture(const void* data, UINT length, const Map::LoadInfo& info, UINT mipLevels,
                                    D3DFORMAT format) {
    // Must live until both creation attempts are done, because `data` may point into it.
    std::vector<BYTE> shortened;
    if (info.skipLevels > 0 && SkipDdsTopLevels(data, length, info.skipLevels, &shortened)) {
        data = shortened.data();
        length = UINT(shortened.size());
    }
    // A pack asks for a size; the texture is never larger than its picture (D3DX rounds that up
    // to a power of two where the device needs one), so a tiny picture cannot ask for gigabytes.
    UINT width = info.width, height = info.height;
    D3DXIMAGE_INFO picture{};
    // If the picture's header cannot be read, the requested size goes to D3DX unchanged.
    if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data, length, &picture))) {
        if (width == 0 || width == D3DX_DEFAULT || width > picture.Width) width = picture.Width;
        if (height == 0 || height == D3DX_DEFAULT || height > picture.Height) height = picture.Height;
    }
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = CreateAt(data, length, width, height, mipLevels, format, &texture);
    if (SUCCEEDED(hr)) return Counted(texture, info.name);
    LogMessage(GetMainLog(), "Error loading texture %s: %s\n", info.name.c_str(), DXGetErrorStringA(hr));
    // Only a texture with a side of 2048 or more gets a second try, at half of both sides:
    // 4096x1024 becomes 2048x512.
    if (width < 2048 && height < 2048) return nullptr;
    hr = CreateAt(data, length, width / 2, height / 2, mipLevels, format, &texture);
    LogMessage(GetMainLog(), "Trying to load half sized texture: %s\n", SUCCEEDED(hr) ? "SUCCEEDED" : "FAILED");
    if (SUCCEEDED(hr)) return Counted(texture, info.name);
    LogMessage(GetMainLog(), "Error: %s\n", DXGetErrorStringA(hr));
    return nullptr;
}

void AlphaFromBrightness(IDirect3DTexture9* texture, bool binary) {
    if (!texture) return;
    const UINT levels = texture->GetLevelCount();
    for (UINT level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        const PixelLayout* layout = FindLayout(desc.Format);
        if (!layout) {
            LogMessage(GetMainLog(), "Error in %s, line %u\n", kMapLoaderModule, unsigned(__LINE__));
            // All levels of a texture share one format, so an unknown one ends the whole job,
            // while a failed lock below skips just its own level.
            return;
        }
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) {
            LogMessage(GetMainLog(), "Error in %s, line %u\n", kMapLoaderModule, unsigned(__LINE__));
            continue;
        }
        // An A8 texture has no colour to average and keeps its alpha.
        if (layout->bits == 32 || layout->bits == 16)
            BrightnessToAlpha(static_cast<BYTE*>(locked.pBits), locked.Pitch, desc.Width, desc.Height, *layout, binary);
        texture->UnlockRect(level);
    }
}

IDirect3DBaseTexture9* DiffuseMap::Load(IDirect3DDevice9* device, const void* data, UINT length,
                                        const LoadInfo& info) {
    const std::string extension = Extension(info.name);
    // D3DFMT_UNKNOWN keeps the file's own format, so compressed data stays compressed.
    if (extension == ".dds") return CreateMapTexture(data, length, info, GetDiffuseMipLevels(), D3DFMT_UNKNOWN);
    const D3DFORMAT format =
        extension == ".png" || extension == ".tga" ? PickAlphaFormat(device) : PickColorFormat(device);
    return CreateMapTexture(data, length, info, GetDiffuseMipLevels(), format);
}

IDirect3DBaseTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9* device, const void* data, UINT length,
                                             const LoadInfo& info) {
    const bool own = EndsWithDdsNoCase(info.name);
    IDirect3DTexture9* texture = LoadPicked(data, length, info, GetDiffuseAlphaMipLevels(),
                                            own ? D3DFMT_UNKNOWN : PickDiffuseAlphaFormat(device), own);
    // Bit 0 of m_addressModes selects the all-or-nothing alpha. LoadFromPack sets that field
    // before it loads the frames.
    if (texture && !CarriesAlpha(Extension(info.name))) AlphaFromBrightness(texture, (m_addressModes & 1) != 0);
    return texture;
}

IDirect3DBaseTexture9* AlphaMap::Load(IDirect3DDevice9* device, const void* data, UINT length, const LoadInfo& info) {
    const bool own = EndsWithDdsNoCase(info.name);
    IDirect3DTexture9* texture = LoadPicked(data, length, info, GetAlphaMipLevels(),
                                            own ? D3DFMT_UNKNOWN : PickAlphaFormat(device), own);
    // Unlike DiffuseAlphaMap, this map always takes graded alpha, whatever its address modes say.
    if (texture && !CarriesAlpha(Extension(info.name))) AlphaFromBrightness(texture, false);
    return texture;
}

IDirect3DBaseTexture9* LightMap::Load(IDirect3DDevice9* device, const void* data, UINT length, const LoadInfo& info) {
    const bool own = Extension(info.name) == ".dds";
    return LoadPicked(data, length, info, GetLightMapMipLevels(), own ? D3DFMT_UNKNOWN : PickLightMapFormat(device),
                      own);
}
