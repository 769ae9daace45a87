// OleLoadPicture: a JPEG, PNG or BMP read from a stream, decoded with the image code of the D3DX
// layer, and drawn stretched into a paint device context.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "d3dx/image/Image.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Ole.h"
#include "windows/Surfaces.h"

// This is the published COM identifier of IPicture; with any changed byte, QueryInterface would
// refuse callers who ask for that interface.
const IID IID_IPicture = {0x7bf80980, 0xbf32, 0x101a, {0x8b, 0xbb, 0x00, 0xaa, 0x00, 0x30, 0x0c, 0xab}};

namespace {

// HIMETRIC units are 0.01 mm, 2540 to the inch. Pictures are taken as 96 pixels per inch, whatever
// resolution the file itself states.
constexpr LONG kHimetricPerInch = 2540, kPixelsPerInch = 96;
// 64 MiB, applied both to a size given by the caller and to a stream read to its end.
constexpr LONG kMaxStreamBytes = 64 << 20;

// Rounds to the nearest unit: 96 pixels give 2540, and 100 pixels give 2645.83, so 2646.
LONG ToHimetric(UINT pixels) { return LONG(std::lround(double(pixels) * kHimetricPerInch / kPixelsPerInch)); }

// Owns the decoded pixels, so the stream is not needed once loading is done.
class Picture : public platform::ComObject<IPicture> {
public:
    explicit Picture(platform::d3dx::Bitmap bitmap) : m_bitmap(std::move(bitmap)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPicture) {
            *object = static_cast<IPicture*>(this);
            // Each pointer handed out carries its own reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* width) override {
        if (!width) return E_POINTER;
        *width = ToHimetric(m_bitmap.width);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* height) override {
        if (!height) return E_POINTER;
        *height = ToHimetric(m_bitmap.height);
        return S_OK;
    }

    // Nearest-pixel stretch. Source y runs up from the picture's bottom edge in HIMETRIC; each
    // destination pixel takes the source pixel under its centre, clipped to the surface.
    HRESULT STDMETHODCALLTYPE Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                                     OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                                     LPCRECT) override {
        platform::windows::SurfaceLock surface;
        if (!platform::windows::LockPaintSurface(dc, &surface)) return E_INVALIDARG;
        // Zero sizes would divide by zero below. Negative ones are allowed and mirror the picture
        // or, for cySrc, set the direction of reading.
        if (cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0 || m_bitmap.width == 0 || m_bitmap.height == 0)
            return E_INVALIDARG;
        // Dividing by the rounded HIMETRIC size makes the full reported width map back to exactly
        // the bitmap's width.
        const double pixelsPerHimetricX = double(m_bitmap.width) / ToHimetric(m_bitmap.width);
        const double pixelsPerHimetricY = double(m_bitmap.height) / ToHimetric(m_bitmap.height);
        // Min and max put the edges in order when cx is negative, then clip them. With x -10, cx
        // 50 and a surface 30 wide, columns 0 to 29 are drawn.
        const LONG x0 = std::max<LONG>(0, std::min(x, x + cx)), x1 = std::min<LONG>(surface.width, std::max(x, x + cx));
        const LONG y0 = std::max<LONG>(0, std::min(y, y + cy)), y1 = std::min<LONG>(surface.height, std::max(y, y + cy));
        const LONG top = ToHimetric(m_bitmap.height);
        for (LONG dy = y0; dy < y1; ++dy) {
            // For a picture 96 pixels high drawn at y 0 with cy 96, ySrc 2540 and cySrc -2540, row
            // 0 gives hy of about 2526.8. That is 13.2 units below the top, or 0.5 pixels, so
            // source row 0.
            const double hy = ySrc + (double(dy - y) + 0.5) / cy * cySrc;  // HIMETRIC, up from the bottom
            const LONG sy = LONG(std::floor((top - hy) * pixelsPerHimetricY));
            // Destination pixels whose source lies outside the picture keep their old contents.
            if (sy < 0 || sy >= LONG(m_bitmap.height)) continue;
            // The pitch counts 32-bit pixels, not bytes, because it is added to a uint32_t
            // pointer.
            uint32_t* row = surface.pixels + size_t(dy) * size_t(surface.pitch);
            for (LONG dx = x0; dx < x1; ++dx) {
                const double hx = xSrc + (double(dx - x) + 0.5) / cx * cxSrc;
                const LONG sx = LONG(std::floor(hx * pixelsPerHimetricX));
                if (sx < 0 || sx >= LONG(m_bitmap.width)) continue;
                // Alpha is forced to opaque, so transparency in the picture is ignored and nothing
                // is blended.
                row[dx] = m_bitmap.At(UINT(sx), UINT(sy)) | 0xFF000000u;
            }
        }
        return S_OK;
    }

private:
    platform::d3dx::Bitmap m_bitmap;
};

// OleLoadPicture reads pictures, not textures: DDS and TGA are not among its formats.
bool IsPictureFile(const std::vector<uint8_t>& bytes) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The PNG comparison reads eight bytes, so anything shorter is refused first.
    if (bytes.size() < 8) return false;
    return (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) || (bytes[0] == 'B' && bytes[1] == 'M') ||
           std::memcmp(bytes.data(), kPng, 8) == 0;
}

}  // namespace

HRESULT WINAPI OleLoadPicture(LPSTREAM stream, LONG size, BOOL, REFIID iid, LPVOID* picture) {
    if (!picture) return E_POINTER;
    *picture = nullptr;
    // A size of 0 is valid and means the stream is read to its end.
    if (!stream || size < 0 || size > kMaxStreamBytes) return E_INVALIDARG;
    std::vector<uint8_t> bytes;
    if (size > 0) {
        bytes.resize(size_t(size));
        ULONG read = 0;
        if (FAILED(stream->Read(bytes.data(), ULONG(size), &read))) return CTL_E_INVALIDPICTURE;
        // Read may deliver fewer bytes than asked; shrinking keeps the zero filling out of the
        // decoder's input.
        bytes.resize(read);
    } else {
        uint8_t chunk[65536];
        ULONG read = 0;
        // A failed read ends the loop just as the end of the stream does, and the bytes gathered
        // so far are then tried as a picture.
        while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &read)) && read > 0) {
            bytes.insert(bytes.end(), chunk, chunk + read);
            if (bytes.size() > size_t(kMaxStreamBytes)) return CTL_E_INVALIDPICTURE;
        }
    }
    platform::d3dx::Image image;
    platform::d3dx::Bitmap bitmap;
    if (!IsPictureFile(bytes) || !platform::d3dx::DecodeImage(bytes.data(), bytes.size(), image) ||
        image.surfaces.empty())
        return CTL_E_INVALIDPICTURE;
    const platform::d3dx::ImageSurface& top = image.Surface(0, 0);
    if (!platform::d3dx::ReadPixels(image.format, top.bits.data(), top.pitch, top.width, top.height, bitmap))
        return CTL_E_INVALIDPICTURE;
    auto* object = new Picture(std::move(bitmap));
    // QueryInterface adds the caller's reference and Release drops the one from creation. If iid
    // is not supported, that Release is the last and frees the object.
    const HRESULT hr = object->QueryInterface(iid, picture);
    object->Release();
    return hr;
}
