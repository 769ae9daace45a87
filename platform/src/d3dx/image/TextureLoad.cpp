// D3DX texture and surface loading from image files, files on disk and resources, and saving.
#include <algorithm>
#include <cstring>

#include "d3d9/Objects.h"
#include "d3dx/image/Image.h"
#include "platform/CRT.h"
#include "platform/win32/Resources.h"

namespace platform::d3dx {
namespace {

// Bigger files are not images this renderer loads.
constexpr long kMaxFileBytes = 256L << 20;

// Rounds up, so 300 gives 512, 256 stays 256 and 0 gives 1. The second condition stops at the top
// bit, since one more shift would give 0 and the loop would never end.
UINT NextPowerOfTwo(UINT v) {
    UINT p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// Zero and D3DX_DEFAULT round the file's size up to a power of two, so 300 becomes 512. The two
// other special values keep 300, and a plain number is taken as given.
UINT ResolveSize(UINT requested, UINT fileSize) {
    if (requested == 0 || requested == D3DX_DEFAULT) return NextPowerOfTwo(fileSize);
    if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE) return fileSize;
    return requested;
}

// Zero asks CreateTexture for the full chain down to 1 x 1, and D3DX_DEFAULT is mapped to it.
// D3DX_FROM_FILE takes only as many levels as the file holds.
UINT ResolveLevels(UINT requested, const Image& image) {
    if (requested == D3DX_FROM_FILE) return image.levels;
    return requested == D3DX_DEFAULT ? 0 : requested;
}

// Looks at the pixels, not just the format: the answer is true only if some alpha byte differs
// from 0xFF. Alpha is the fourth byte of each pixel in memory, hence the start at 3 and the step
// of 4.
bool HasAlpha(const Image& image) {
    if (image.format != D3DFMT_A8R8G8B8) return false;
    for (const ImageSurface& s : image.surfaces)
        for (size_t i = 3; i < s.bits.size(); i += 4)
            if (s.bits[i] != 0xFF) return true;
    return false;
}

// The texture format that keeps a file's own pixels.
D3DFORMAT FileTextureFormat(const Image& image) {
    // For DDS the format of the decoded surfaces is used. The other file types go by the format
    // recorded in info, which can differ from the one the surfaces are held in.
    if (image.info.ImageFileFormat == D3DXIFF_DDS) return image.format;
    switch (image.info.Format) {
        // 24-bit files get a 32-bit texture with an unused fourth byte.
        case D3DFMT_R8G8B8: return D3DFMT_X8R8G8B8;
        // Palette images become 32-bit textures, with an alpha channel only if some pixel needs
        // it.
        case D3DFMT_P8: return HasAlpha(image) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        default: return image.info.Format;
    }
}

// Both special values mean the file's own format. Another value is passed on as it is, and
// D3DXCheckTextureRequirements may still replace it.
D3DFORMAT ResolveFormat(D3DFORMAT requested, const Image& image) {
    return requested == D3DFMT_UNKNOWN || requested == D3DFMT_FROM_FILE ? FileTextureFormat(image) : requested;
}

// The reference device's memory behind a surface; null for a surface of another implementation.
d3d9::Surface* Internal(IDirect3DSurface9* surface) { return dynamic_cast<d3d9::Surface*>(surface); }

// The key is applied after the conversion, so callers give it as 8-bit ARGB whatever format the
// file uses. On failure out may already have been replaced.
bool ReadImageSurface(const Image& image, const ImageSurface& s, D3DCOLOR key, Bitmap& out) {
    if (!ReadPixels(image.format, s.bits.data(), s.pitch, s.width, s.height, out)) return false;
    ApplyColorKey(out, key);
    return true;
}

void CopyRows(const ImageSurface& source, d3d9::Surface& target) {
    // RowCount turns the height into stored rows, which for block formats are rows of blocks and
    // not of pixels.
    const UINT rows = d3d9::RowCount(target.Format(), target.Desc().Height);
    // The two pitches may differ, so each row is copied on its own and only as far as both sides
    // reach. The caller must have checked that format and size match.
    const UINT bytes = std::min(source.pitch, target.Pitch());
    for (UINT y = 0; y < rows; ++y)
        std::memcpy(target.Bits() + size_t(y) * target.Pitch(), source.bits.data() + size_t(y) * source.pitch, bytes);
}

// Fills the levels of one face: levels of the file's size are taken from the file (copied when the
// format matches), the top level is scaled with `filter` otherwise, and the rest are made from the
// level above with `mipFilter`.
HRESULT FillChain(const Image& image, UINT face, const std::vector<d3d9::Surface*>& levels, DWORD filter,
                  DWORD mipFilter, D3DCOLOR key) {
    // The default must be replaced here, because Resample would read D3DX_DEFAULT as the triangle
    // filter.
    if (mipFilter == D3DX_DEFAULT) mipFilter = D3DX_FILTER_BOX;
    // With no filter Resample would only copy the corner of the level above. A smaller level still
    // has to show the whole picture, so point sampling stands in.
    if ((mipFilter & 0xFF) == D3DX_FILTER_NONE) mipFilter = D3DX_FILTER_POINT;
    // Holds the previous level as ARGB, but only while haveCurrent is true.
    Bitmap current;
    bool haveCurrent = false;
    for (UINT i = 0; i < levels.size(); ++i) {
        d3d9::Surface& target = *levels[i];
        const D3DSURFACE_DESC& desc = target.Desc();
        // Levels beyond those in the file have no source and are always made from the level above.
        const ImageSurface* source = i < image.levels ? &image.Surface(face, i) : nullptr;
        // A 300 x 200 file loaded as 512 x 256 matches at no level: level 0 is scaled up from the
        // file, level 1 is then filtered down to 256 x 128, and the file's own 150 x 100 level is
        // not used.
        const bool sameSize = source && source->width == desc.Width && source->height == desc.Height;
        // A raw copy keeps the stored data exactly, with no decoding and compressing again. It
        // cannot apply a colour key, so a key forces the slower path.
        if (sameSize && key == 0 && image.format == desc.Format) {
            CopyRows(*source, target);
            // The copy skipped the bitmap, so current still holds an older level and must not be
            // used for the next one.
            haveCurrent = false;
            continue;
        }
        // The size fits, but the format differs or a key is set, so the file's level is converted
        // without scaling.
        if (sameSize) {
            if (!ReadImageSurface(image, *source, key, current)) return D3DERR_NOTAVAILABLE;
        } else if (i == 0) {
            // Only level 0 uses the caller's filter. The file's top level is the source even if a
            // smaller one would be closer in size.
            Bitmap top;
            if (!ReadImageSurface(image, image.Surface(face, 0), key, top)) return D3DERR_NOTAVAILABLE;
            current = Resample(top, desc.Width, desc.Height, filter);
        } else {
            // The level above came straight from the file: read it back to filter it down.
            if (!haveCurrent && !ReadImageSurface(image, image.Surface(face, i - 1), key, current))
                return D3DERR_NOTAVAILABLE;
            // Works from the bitmap and not from the written target, so the losses of a compressed
            // or narrow format do not add up from level to level.
            current = Resample(current, desc.Width, desc.Height, mipFilter);
        }
        haveCurrent = true;
        if (!WritePixels(current, desc.Format, target.Bits(), target.Pitch())) return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
}

// Collects the surfaces of one face through getLevel, which hides whether they come from a flat or
// a cube texture, and gives them to FillChain. Each surface obtained is released before returning,
// on success and on failure.
template <class GetLevel>
HRESULT FillLevels(UINT count, GetLevel getLevel, const Image& image, UINT face, DWORD filter, DWORD mipFilter,
                   D3DCOLOR key) {
    std::vector<IDirect3DSurface9*> held;
    std::vector<d3d9::Surface*> levels;
    HRESULT hr = D3D_OK;
    for (UINT i = 0; i < count && SUCCEEDED(hr); ++i) {
        IDirect3DSurface9* surface = nullptr;
        hr = getLevel(i, &surface);
        if (FAILED(hr)) break;
        // Stored before the checks below, so a refused surface is released as well.
        held.push_back(surface);
        d3d9::Surface* internal = Internal(surface);
        // The pixels are written straight into the surface's memory, which needs this library's
        // own Surface class and no lock held by someone else.
        if (!internal || internal->Locked()) hr = D3DERR_INVALIDCALL;
        // This may store a null pointer, but hr has failed by then and FillChain is not called.
        levels.push_back(internal);
    }
    if (SUCCEEDED(hr)) hr = FillChain(image, face, levels, filter, mipFilter, key);
    for (IDirect3DSurface9* s : held) s->Release();
    return hr;
}

HRESULT CreateTexture(IDirect3DDevice9* device, const Image& image, UINT width, UINT height, UINT mipLevels,
                      DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR key,
                      IDirect3DTexture9** texture) {
    // The request is settled in steps: special values are resolved against the file, the device
    // check adjusts the results in place, and only then is the texture created.
    UINT w = ResolveSize(width, image.info.Width), h = ResolveSize(height, image.info.Height);
    UINT levels = ResolveLevels(mipLevels, image);
    D3DFORMAT f = ResolveFormat(format, image);
    // Size, level count and format may all come back changed. FillChain therefore compares the
    // file with each surface's real description and not with the request.
    if (const HRESULT hr = D3DXCheckTextureRequirements(device, &w, &h, &levels, usage, &f, pool); FAILED(hr)) return hr;
    IDirect3DTexture9* created = nullptr;
    if (const HRESULT hr = device->CreateTexture(w, h, levels, usage, f, pool, &created, nullptr); FAILED(hr)) return hr;
    // The count is asked from the new texture because levels may still be 0, meaning a full chain.
    const HRESULT hr = FillLevels(
        created->GetLevelCount(), [created](UINT i, IDirect3DSurface9** s) { return created->GetSurfaceLevel(i, s); },
        image, 0, filter, mipFilter, key);
    // A texture that is only partly filled is never handed out, and the caller's pointer is
    // written on success alone.
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    *texture = created;
    return D3D_OK;
}

// Returns true for an empty file, with out empty, so callers check for that themselves. After a
// short read out may hold partial data, which must not be used.
bool ReadWholeFile(LPCSTR path, std::vector<uint8_t>& out) {
    if (!path) return false;
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    // A failed seek is turned into length -1, the value ftell itself gives on error, so one range
    // check covers both.
    const long length = ok ? std::ftell(file) : -1;
    // The limit is tested before the resize, so a huge file costs no memory. The seek back is
    // needed because the length was measured at the end.
    ok = ok && length >= 0 && length <= kMaxFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(size_t(length));
        ok = std::fread(out.data(), 1, out.size(), file) == out.size();
    }
    std::fclose(file);
    return ok;
}

// Opening with "wb" empties an existing file at once, so callers should have all bytes ready
// before they call.
bool WriteWholeFile(LPCSTR path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the condition so that the file is closed even after a failed write.
    return std::fclose(file) == 0 && written;
}

// Finds resources of type RT_RCDATA only. The data is neither copied nor freed here: the caller
// gets a pointer to the resource's own memory.
bool ResourceBytes(HMODULE module, LPCSTR name, const void** data, UINT* size) {
    HRSRC resource = FindResourceA(module, name, RT_RCDATA);
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    *data = loaded ? LockResource(loaded) : nullptr;
    *size = SizeofResource(module, resource);
    return *data != nullptr;
}

// A rectangle inside width x height; null means all of it.
bool ResolveRect(const RECT* rect, UINT width, UINT height, RECT& out) {
    out = rect ? *rect : RECT{0, 0, LONG(width), LONG(height)};
    // Right and bottom are exclusive, and an empty rectangle is refused. The signed tests come
    // first: they prove right and bottom positive, which makes the casts to UINT below sound.
    return out.left >= 0 && out.top >= 0 && out.left < out.right && out.top < out.bottom &&
           UINT(out.right) <= width && UINT(out.bottom) <= height;
}

// The rectangle must already lie inside the source, since nothing is checked here. Both callers
// make sure of that through ResolveRect.
Bitmap Crop(const Bitmap& source, const RECT& r) {
    if (r.left == 0 && r.top == 0 && UINT(r.right) == source.width && UINT(r.bottom) == source.height) return source;
    Bitmap out(UINT(r.right - r.left), UINT(r.bottom - r.top));
    for (UINT y = 0; y < out.height; ++y)
        for (UINT x = 0; x < out.width; ++x) out.At(x, y) = source.At(UINT(r.left) + x, UINT(r.top) + y);
    return out;
}

// Scales a bitmap into a rectangle of a surface and converts it to the surface's format.
HRESULT WriteToSurface(IDirect3DSurface9* surface, const RECT* destRect, const Bitmap& bitmap, DWORD filter) {
    // Both the library's own surface class and an unlocked state are required, because the pixels
    // are written directly to memory.
    d3d9::Surface* target = Internal(surface);
    if (!target || target->Locked()) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& desc = target->Desc();
    const d3d9::FormatInfo& f = target->Format();
    RECT r;
    if (!ResolveRect(destRect, desc.Width, desc.Height, r)) return D3DERR_INVALIDCALL;
    // Block formats take whole blocks, or blocks cut by the surface's edge.
    const LONG bw = LONG(f.blockWidth), bh = LONG(f.blockHeight);
    // With 4 x 4 blocks on a surface 10 wide, a right edge of 8 or 10 is accepted and 6 is
    // refused. Writing part of a block would overwrite its other pixels.
    if (r.left % bw || r.top % bh || (r.right % bw && UINT(r.right) != desc.Width) ||
        (r.bottom % bh && UINT(r.bottom) != desc.Height))
        return D3DERR_INVALIDCALL;
    // Asked before the scaling, so a format that cannot be written costs no work.
    if (!CanWritePixels(desc.Format)) return D3DERR_NOTAVAILABLE;
    const Bitmap scaled = Resample(bitmap, UINT(r.right - r.left), UINT(r.bottom - r.top), filter);
    // Offsets count in blocks: in DXT1, with 8 bytes per block, left 8 is block 2 and starts 16
    // bytes into the row.
    uint8_t* bits = target->Bits() + size_t(r.top / bh) * target->Pitch() + size_t(r.left / bw) * f.blockBytes;
    return WritePixels(scaled, desc.Format, bits, target->Pitch()) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

}  // namespace
}  // namespace platform::d3dx

using namespace platform::d3dx;

// Uses the same DecodeImage call as the loaders, so it accepts the same files as they can decode.
// On failure the caller's structure is not touched.
HRESULT WINAPI D3DXGetImageInfoFromFileInMemory(LPCVOID srcData, UINT srcDataSize, D3DXIMAGE_INFO* srcInfo) {
    if (!srcData || !srcDataSize || !srcInfo) return D3DERR_INVALIDCALL;
    Image image;
    if (!DecodeImage(srcData, srcDataSize, image)) return D3DXERR_INVALIDDATA;
    *srcInfo = image.info;
    return D3D_OK;
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 device, LPCVOID srcData, UINT srcDataSize,
                                                   UINT width, UINT height, UINT mipLevels, DWORD usage,
                                                   D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                   D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                                   LPDIRECT3DTEXTURE9* texture) {
    // Arguments are checked before the output pointer is cleared. From then on the caller finds
    // null there after any failure.
    if (!device || !srcData || !srcDataSize || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    Image image;
    if (!DecodeImage(srcData, srcDataSize, image)) return D3DXERR_INVALIDDATA;
    const HRESULT hr =
        CreateTexture(device, image, width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, texture);
    // Reports the file's own values, not the texture's: a 300 x 200 file says 300 x 200 even if
    // the texture became 512 x 256. It is filled only on success.
    if (SUCCEEDED(hr) && srcInfo) *srcInfo = image.info;
    return hr;
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 device, LPCVOID srcData, UINT srcDataSize,
                                                 LPDIRECT3DTEXTURE9* texture) {
    // The defaults mean sizes rounded up to powers of two, a full mip chain, the file's format,
    // the managed pool and no colour key.
    return D3DXCreateTextureFromFileInMemoryEx(device, srcData, srcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                               0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, texture);
}

HRESULT WINAPI D3DXCreateTextureFromFileExA(LPDIRECT3DDEVICE9 device, LPCSTR srcFile, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            LPDIRECT3DTEXTURE9* texture) {
    if (!device || !srcFile || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    std::vector<uint8_t> bytes;
    // A file that is absent, unreadable, empty or above the size limit gives the same error as one
    // that cannot be decoded.
    if (!ReadWholeFile(srcFile, bytes) || bytes.empty()) return D3DXERR_INVALIDDATA;
    // The cast to UINT loses nothing, because ReadWholeFile refuses files above kMaxFileBytes. The
    // bytes need to live only until this call returns.
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), width, height, mipLevels,
                                               usage, format, pool, filter, mipFilter, colorKey, srcInfo, palette,
                                               texture);
}

HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 device, LPCSTR srcFile, LPDIRECT3DTEXTURE9* texture) {
    // Passes the same defaults as the variant that loads from memory.
    return D3DXCreateTextureFromFileExA(device, srcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

HRESULT WINAPI D3DXCreateTextureFromResourceExA(LPDIRECT3DDEVICE9 device, HMODULE srcModule, LPCSTR srcResource,
                                                UINT width, UINT height, UINT mipLevels, DWORD usage,
                                                D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                                LPDIRECT3DTEXTURE9* texture) {
    if (!device || !srcResource || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const void* data = nullptr;
    UINT size = 0;
    // The resource is decoded in place without a copy. One that is absent or empty counts as
    // invalid data.
    if (!ResourceBytes(srcModule, srcResource, &data, &size) || size == 0) return D3DXERR_INVALIDDATA;
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, width, height, mipLevels, usage, format, pool,
                                               filter, mipFilter, colorKey, srcInfo, palette, texture);
}

HRESULT WINAPI D3DXCreateTextureFromResourceA(LPDIRECT3DDEVICE9 device, HMODULE srcModule, LPCSTR srcResource,
                                              LPDIRECT3DTEXTURE9* texture) {
    // Passes the same defaults as the file and memory variants.
    return D3DXCreateTextureFromResourceExA(device, srcModule, srcResource, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                            0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                            nullptr, nullptr, texture);
}

HRESULT WINAPI D3DXCreateCubeTextureFromFileInMemory(LPDIRECT3DDEVICE9 device, LPCVOID srcData, UINT srcDataSize,
                                                     LPDIRECT3DCUBETEXTURE9* cubeTexture) {
    if (!device || !srcData || !srcDataSize || !cubeTexture) return D3DERR_INVALIDCALL;
    *cubeTexture = nullptr;
    Image image;
    // A cube needs exactly six square faces, so an ordinary picture is refused even if it decodes
    // well.
    if (!DecodeImage(srcData, srcDataSize, image) || image.faces != 6 || image.info.Width != image.info.Height)
        return D3DXERR_INVALIDDATA;
    // The size is rounded up as for flat textures, and level count 0 asks for the full chain.
    UINT size = NextPowerOfTwo(image.info.Width), levels = 0;
    D3DFORMAT format = FileTextureFormat(image);
    // May change size, level count and format in place, so the creation below must use these
    // variables and not the file's values.
    if (const HRESULT hr = D3DXCheckCubeTextureRequirements(device, &size, &levels, 0, &format, D3DPOOL_MANAGED);
        FAILED(hr))
        return hr;
    IDirect3DCubeTexture9* cube = nullptr;
    if (const HRESULT hr = device->CreateCubeTexture(size, levels, 0, format, D3DPOOL_MANAGED, &cube, nullptr);
        FAILED(hr))
        return hr;
    // The loop counter serves both as the face index in the file and as the D3DCUBEMAP_FACES
    // value, so the image must hold its faces in that order, from positive X to negative Z.
    for (UINT face = 0; face < 6; ++face) {
        const HRESULT hr = FillLevels(
            cube->GetLevelCount(),
            [cube, face](UINT i, IDirect3DSurface9** s) { return cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), i, s); },
            image, face, D3DX_DEFAULT, D3DX_DEFAULT, 0);
        if (FAILED(hr)) {
            // One failed face gives up the whole cube, and the caller's pointer stays null.
            cube->Release();
            return hr;
        }
    }
    *cubeTexture = cube;
    return D3D_OK;
}

HRESULT WINAPI D3DXLoadSurfaceFromFileInMemory(LPDIRECT3DSURFACE9 destSurface, const PALETTEENTRY*,
                                               const RECT* destRect, LPCVOID srcData, UINT srcDataSize,
                                               const RECT* srcRect, DWORD filter, D3DCOLOR colorKey,
                                               D3DXIMAGE_INFO* srcInfo) {
    if (!destSurface || !srcData || !srcDataSize) return D3DERR_INVALIDCALL;
    Image image;
    if (!DecodeImage(srcData, srcDataSize, image)) return D3DXERR_INVALIDDATA;
    // Only the first face's top level is used, and srcRect is measured against it.
    const ImageSurface& top = image.Surface(0, 0);
    RECT r;
    if (!ResolveRect(srcRect, top.width, top.height, r)) return D3DERR_INVALIDCALL;
    Bitmap bitmap;
    if (!ReadImageSurface(image, top, colorKey, bitmap)) return D3DERR_NOTAVAILABLE;
    // The cut comes before the scaling, so pixels outside srcRect cannot blend in at the edges.
    // The key was applied earlier still, so a filter mixes keyed pixels in as transparent black.
    const HRESULT hr = WriteToSurface(destSurface, destRect, Crop(bitmap, r), filter);
    if (SUCCEEDED(hr) && srcInfo) *srcInfo = image.info;
    return hr;
}

HRESULT WINAPI D3DXLoadSurfaceFromMemory(LPDIRECT3DSURFACE9 destSurface, const PALETTEENTRY*, const RECT* destRect,
                                         LPCVOID srcMemory, D3DFORMAT srcFormat, UINT srcPitch, const PALETTEENTRY*,
                                         const RECT* srcRect, DWORD filter, D3DCOLOR colorKey) {
    // srcRect is required here, because raw memory carries no size of its own.
    if (!destSurface || !srcMemory || !srcRect) return D3DERR_INVALIDCALL;
    const platform::d3d9::FormatInfo* f = platform::d3d9::FindFormat(srcFormat);
    const RECT& r = *srcRect;
    // Only the order and the lower bounds can be tested. The caller must make sure that the memory
    // covers the rectangle at the given pitch.
    if (!f || r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom) return D3DERR_INVALIDCALL;
    // Left and top must fall on a block boundary, as reading starts at a whole block. Right and
    // bottom may end inside one.
    if (r.left % LONG(f->blockWidth) || r.top % LONG(f->blockHeight)) return D3DERR_INVALIDCALL;
    // For DXT1 with pitch 32, left 8 and top 4 give one row of blocks and two blocks: 32 + 2 * 8 =
    // 48 bytes.
    const auto* start = static_cast<const uint8_t*>(srcMemory) + size_t(r.top / LONG(f->blockHeight)) * srcPitch +
                        size_t(r.left / LONG(f->blockWidth)) * f->blockBytes;
    Bitmap bitmap;
    if (!ReadPixels(srcFormat, start, srcPitch, UINT(r.right - r.left), UINT(r.bottom - r.top), bitmap))
        return D3DERR_NOTAVAILABLE;
    // Applied before the scaling, while the pixels still have their exact source colours and can
    // match the key.
    ApplyColorKey(bitmap, colorKey);
    return WriteToSurface(destSurface, destRect, bitmap, filter);
}

HRESULT WINAPI D3DXSaveSurfaceToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT destFormat, LPDIRECT3DSURFACE9 srcSurface,
                                      const PALETTEENTRY*, const RECT* srcRect) {
    // Only the three formats with an encoder below are accepted, which lets the final choice treat
    // whatever is left as JPEG.
    if (!destFile || !srcSurface || (destFormat != D3DXIFF_BMP && destFormat != D3DXIFF_JPG && destFormat != D3DXIFF_PNG))
        return D3DERR_INVALIDCALL;
    platform::d3d9::Surface* source = Internal(srcSurface);
    if (!source || source->Locked()) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& desc = source->Desc();
    const platform::d3d9::FormatInfo& f = source->Format();
    RECT r;
    if (!ResolveRect(srcRect, desc.Width, desc.Height, r)) return D3DERR_INVALIDCALL;
    // Read whole blocks from the block holding the corner, then cut the rectangle out.
    const LONG bw = LONG(f.blockWidth), bh = LONG(f.blockHeight);
    // Dividing and multiplying again rounds down to a block start. With 4 x 4 blocks, left 6 and
    // right 10 become 4 and 10, so six columns are read.
    const RECT aligned{r.left / bw * bw, r.top / bh * bh, r.right, r.bottom};
    Bitmap bitmap;
    const uint8_t* start = source->Texels() + size_t(aligned.top / bh) * source->Pitch() + size_t(aligned.left / bw) * f.blockBytes;
    if (!ReadPixels(desc.Format, start, source->Pitch(), UINT(aligned.right - aligned.left),
                    UINT(aligned.bottom - aligned.top), bitmap))
        return D3DERR_NOTAVAILABLE;
    // The rectangle is moved to the bitmap's own origin: in that example columns 2 to 6 are kept,
    // which are surface columns 6 to 10.
    bitmap = Crop(bitmap, RECT{r.left - aligned.left, r.top - aligned.top, r.right - aligned.left, r.bottom - aligned.top});
    std::vector<uint8_t> bytes;
    // One pixel that is not opaque is enough to store alpha. A fully opaque picture is saved
    // without it, even if the surface format has an alpha channel.
    bool alpha = false;
    for (uint32_t p : bitmap.pixels) alpha = alpha || (p >> 24) != 0xFF;
    const bool encoded = destFormat == D3DXIFF_BMP   ? EncodeBmp(bitmap, alpha, bytes)
                         : destFormat == D3DXIFF_PNG ? EncodePng(bitmap, alpha, bytes)
                                                     : EncodeJpeg(bitmap, 90, bytes);
    // The whole file is built in memory first, so a failed encoding leaves an existing file on
    // disk as it was.
    if (!encoded) return D3DERR_INVALIDCALL;
    return WriteWholeFile(destFile, bytes) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT WINAPI D3DXSaveTextureToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT destFormat,
                                      LPDIRECT3DBASETEXTURE9 srcTexture, const PALETTEENTRY* srcPalette) {
    if (!destFile || !srcTexture) return D3DERR_INVALIDCALL;
    IDirect3DSurface9* surface = nullptr;
    // This value stays for other texture types, such as volume textures, which are refused.
    HRESULT hr = D3DERR_INVALIDCALL;
    // Just one picture is saved: the top level, and for a cube only its positive X face.
    if (srcTexture->GetType() == D3DRTYPE_TEXTURE)
        hr = static_cast<IDirect3DTexture9*>(srcTexture)->GetSurfaceLevel(0, &surface);
    else if (srcTexture->GetType() == D3DRTYPE_CUBETEXTURE)
        hr = static_cast<IDirect3DCubeTexture9*>(srcTexture)->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &surface);
    if (FAILED(hr)) return hr;
    hr = D3DXSaveSurfaceToFileA(destFile, destFormat, surface, srcPalette, nullptr);
    // Getting the surface added a reference, which is given back whether or not the saving worked.
    surface->Release();
    return hr;
}
