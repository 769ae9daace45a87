// DirectDraw 7 over the virtual display set: surfaces live in memory and are charged against the
// primary adapter's video memory; the overlay abilities come from the test description.
#include "platform/DirectDraw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "ddraw/ColorControl.h"
#include "platform/Displays.h"
#include "platform/testing/DirectDraw.h"

// Implements DirectDraw 7 objects whose surfaces are plain byte vectors. DirectDrawCreateEx picks
// a display and makes a DirectDraw for it; CreateSurface completes the description, checks it
// against the free video memory and builds the Surface, which charges its bytes to its owner and
// refunds them when destroyed. One mutex-guarded State holds the test description, the surface
// requests and the list of living surfaces, through which the testing functions lose surfaces or
// find the shown overlay. The mutex is not recursive, so Description and surface construction or
// destruction must stay outside it.
const IID IID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
const IID IID_IDirectDrawSurface7 = {0x06675a80, 0x3b9b, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

namespace platform::ddraw {
namespace {

class Surface;

// The surface pointers hold no references. A Surface enters itself at the end of its constructor
// and leaves at the start of its destructor, both under the lock, so a walk under the lock meets
// only living ones.
struct State {
    std::mutex lock;
    testing::DirectDrawDescription description;
    std::vector<DDSURFACEDESC2> requests;
    std::vector<Surface*> surfaces;  // alive, for loss and the shown overlay
    bool restoreFails = false;
};

// Never destroyed, so a surface released during static destruction still finds a valid lock and
// list.
State& GetState() {
    static State* s = new State;
    return *s;
}

// Returns a copy, so callers can use the formats and caps after the lock is gone. It takes the
// lock itself and would deadlock if called with the lock held.
testing::DirectDrawDescription Description() {
    std::lock_guard<std::mutex> g(GetState().lock);
    return GetState().description;
}

const VirtualDisplay* PrimaryDisplay() {
    for (const VirtualDisplay& d : GetVirtualDisplays())
        if (d.HasAdapter()) return &d;
    return nullptr;
}

// The desktop format of the primary display.
DDPIXELFORMAT DesktopFormat(const VirtualDisplay& d) {
    DDPIXELFORMAT f = {};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_RGB;
    // 16 bits means 5-6-5: five bits of red, six of green, five of blue. Any other depth is given
    // as 32 bits with eight per colour.
    if (d.bitsPerPixel == 16) {
        f.dwRGBBitCount = 16;
        f.dwRBitMask = 0xF800;
        f.dwGBitMask = 0x07E0;
        f.dwBBitMask = 0x001F;
    } else {
        f.dwRGBBitCount = 32;
        f.dwRBitMask = 0x00FF0000;
        f.dwGBitMask = 0x0000FF00;
        f.dwBBitMask = 0x000000FF;
    }
    return f;
}

// A FOURCC format counts as 16 bits whatever its dwRGBBitCount says, so an overlay 320 pixels wide
// has a pitch of 640 bytes.
DWORD BitsPerPixel(const DDPIXELFORMAT& f) { return (f.dwFlags & DDPF_FOURCC) ? 16 : f.dwRGBBitCount; }

class DirectDraw;

// One surface with its pixels and its lost, locked and shown flags. It holds a reference on its
// DirectDraw, so the owner that accounts for its memory outlives it. m_lost and m_shown are
// changed under the state lock, because the testing functions reach them through the surface list.
class Surface : public ComObject<IDirectDrawSurface7> {
public:
    Surface(DirectDraw* owner, const DDSURFACEDESC2& desc);
    ~Surface() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirectDrawSurface7) {
            *object = static_cast<IDirectDrawSurface7*>(this);
            AddRef();
            return S_OK;
        }
        // Only an overlay of a driver that has colour controls offers them.
        if (riid == IID_IDirectDrawColorControl && IsOverlay() &&
            (Description().caps2 & DDCAPS2_COLORCONTROLOVERLAY)) {
            // Made on the first query and kept, so later queries return the same object. The
            // AddRef below counts on the surface, which is also where the control's own Release
            // goes.
            if (!m_colorControl) m_colorControl = std::make_unique<OverlayColorControl>(this);
            *object = static_cast<IDirectDrawColorControl*>(m_colorControl.get());
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(LPDDPIXELFORMAT format) override {
        if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
        *format = m_desc.ddpfPixelFormat;
        return DD_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC2 desc) override {
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
        *desc = m_desc;
        // The pixel pointer is handed out by Lock alone; here the field and its flag are cleared.
        desc->lpSurface = nullptr;
        desc->dwFlags &= ~DWORD(DDSD_LPSURFACE);
        return DD_OK;
    }
    HRESULT STDMETHODCALLTYPE Blt(LPRECT dest, LPDIRECTDRAWSURFACE7, LPRECT, DWORD flags, LPDDBLTFX fx) override {
        if (!(flags & DDBLT_COLORFILL)) return DDERR_UNSUPPORTED;
        if (!fx || fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
        // Right and bottom are exclusive. A null dest fills the whole surface, and an empty
        // rectangle inside it succeeds without writing a pixel.
        RECT r = {0, 0, LONG(m_desc.dwWidth), LONG(m_desc.dwHeight)};
        if (dest) {
            if (dest->left < 0 || dest->top < 0 || dest->right > r.right || dest->bottom > r.bottom ||
                dest->left > dest->right || dest->top > dest->bottom)
                return DDERR_INVALIDPARAMS;
            r = *dest;
        }
        // The low bytes of dwFillColor are written per pixel: two at 16 bits, three at 24. Rows
        // advance by the pitch, which can be wider than the pixels because of its padding.
        const DWORD bytes = BitsPerPixel(m_desc.ddpfPixelFormat) / 8;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                std::memcpy(&m_pixels[size_t(y) * m_desc.lPitch + size_t(x) * bytes], &fx->dwFillColor, bytes);
        return DD_OK;
    }
    HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD, HANDLE) override {
        // Only the whole surface can be locked; a rectangle is refused.
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2) || rect) return DDERR_INVALIDPARAMS;
        if (m_lost) return DDERR_SURFACELOST;
        if (m_locked) return DDERR_SURFACEBUSY;
        m_locked = true;
        *desc = m_desc;
        desc->lpSurface = m_pixels.data();
        desc->dwFlags |= DDSD_LPSURFACE;
        return DD_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock(LPRECT) override {
        // Being lost is not checked here, so a lock taken before the loss can still be given back.
        if (!m_locked) return DDERR_NOTLOCKED;
        m_locked = false;
        return DD_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttachedSurface(LPDDSCAPS2 caps, LPDIRECTDRAWSURFACE7* surface) override {
        if (!caps || !surface) return DDERR_INVALIDPARAMS;
        *surface = m_back;
        if (!m_back) return DDERR_NOTFOUND;
        // The caller gets a reference of its own, separate from the one the chain gives up in the
        // destructor.
        m_back->AddRef();
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE Flip(LPDIRECTDRAWSURFACE7 target, DWORD) override {
        // A null target means the attached back buffer; naming any other surface is refused.
        if (!m_back || (target && target != m_back)) return DDERR_NOTFLIPPABLE;
        if (m_lost || m_back->m_lost) return DDERR_SURFACELOST;
        // Lock has handed out a pointer into the vector. Swapping now would leave the caller
        // writing into the other surface.
        if (m_locked || m_back->m_locked) return DDERR_SURFACEBUSY;
        // Describe reads the pixels under the same lock, so a test sees the picture from before or
        // after the flip, not a half-done swap.
        std::lock_guard<std::mutex> g(GetState().lock);
        m_pixels.swap(m_back->m_pixels);
        return DD_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateOverlay(LPRECT source, LPDIRECTDRAWSURFACE7 dest, LPRECT destRect, DWORD flags,
                                            LPDDOVERLAYFX fx) override;
    HRESULT STDMETHODCALLTYPE IsLost() override { return m_lost ? DDERR_SURFACELOST : DD_OK; }
    HRESULT STDMETHODCALLTYPE Restore() override {
        std::lock_guard<std::mutex> g(GetState().lock);
        // Each surface has its own lost flag, so both ends of a chain must be restored before Flip
        // works again. Restoring does not show an overlay again: that takes another UpdateOverlay
        // with DDOVER_SHOW.
        if (!m_lost) return DD_OK;
        if (GetState().restoreFails) return DDERR_SURFACELOST;
        m_lost = false;
        return DD_OK;
    }

    // Takes over the pointer without AddRef; the destructor releases it once.
    void AttachBackBuffer(Surface* back) { m_back = back; }
    size_t Bytes() const { return m_pixels.size(); }
    bool IsOverlay() const { return m_desc.ddsCaps.dwCaps & DDSCAPS_OVERLAY; }
    bool IsPrimary() const { return m_desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE; }

    // Under the state lock.
    void Lose() {
        m_lost = true;
        m_shown = false;
    }
    // Called under the state lock, like Lose.
    void Describe(testing::ShownOverlay* out) const {
        out->shown = true;
        out->width = m_desc.dwWidth;
        out->height = m_desc.dwHeight;
        out->pitch = DWORD(m_desc.lPitch);
        out->fourCC = m_desc.ddpfPixelFormat.dwFourCC;
        out->destKey = m_destKey;
        out->bytes = m_pixels;
    }
    bool Shown() const { return m_shown; }

private:
    DirectDraw* m_owner;
    DDSURFACEDESC2 m_desc;
    std::vector<BYTE> m_pixels;
    bool m_locked = false;
    bool m_lost = false;
    // True for at most one surface in the State list, since showing one clears the flag on the
    // others first.
    bool m_shown = false;
    DWORD m_destKey = 0;
    Surface* m_back = nullptr;  // owned: a flipping chain lives and dies together
    std::unique_ptr<OverlayColorControl> m_colorControl;
};

// One driver object for one display. It keeps the count of video memory in use, which surfaces
// raise and lower through Charge and Refund.
class DirectDraw : public ComObject<IDirectDraw7> {
public:
    explicit DirectDraw(const VirtualDisplay& display) : m_display(display) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirectDraw7) {
            *object = static_cast<IDirectDraw7*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driver, LPDDCAPS emulation) override {
        // Either pointer may be null, but not both, and both sizes are checked before anything is
        // written.
        if ((!driver && !emulation) || (driver && driver->dwSize != sizeof(DDCAPS)) ||
            (emulation && emulation->dwSize != sizeof(DDCAPS)))
            return DDERR_INVALIDPARAMS;
        const testing::DirectDrawDescription d = Description();
        if (driver) {
            std::memset(driver, 0, sizeof *driver);
            driver->dwSize = sizeof *driver;
            driver->dwCaps = d.caps;
            driver->dwCaps2 = d.caps2;
            driver->dwCKeyCaps = d.colorKeyCaps;
            driver->dwVidMemTotal = TotalMemory();
            driver->dwVidMemFree = FreeMemory();
            // One, because UpdateOverlay hides every other surface when it shows one.
            driver->dwMaxVisibleOverlays = (d.caps & DDCAPS_OVERLAY) ? 1 : 0;
            driver->dwNumFourCCCodes = DWORD(d.overlayFormats.size());
            driver->dwAlignSizeDest = d.alignSizeDest;
            driver->dwMinOverlayStretch = d.minOverlayStretch;
            driver->dwMaxOverlayStretch = d.maxOverlayStretch;
            driver->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP |
                                     DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY | DDSCAPS_LOCALVIDMEM |
                                     ((d.caps & DDCAPS_OVERLAY) ? DDSCAPS_OVERLAY : 0);
        }
        if (emulation) {
            std::memset(emulation, 0, sizeof *emulation);
            emulation->dwSize = sizeof *emulation;
            emulation->dwCaps = DDCAPS_BLT | DDCAPS_BLTCOLORFILL;
        }
        return DD_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* out, IUnknown* outer) override {
        if (!desc || !out || outer || desc->dwSize != sizeof(DDSURFACEDESC2) || !(desc->dwFlags & DDSD_CAPS))
            return DDERR_INVALIDPARAMS;
        *out = nullptr;
        {
            // Recorded as the caller passed it, before Complete can refuse it, so tests also see
            // refused requests. The block releases the lock early because Complete may call
            // Description and the Surface constructor locks too.
            std::lock_guard<std::mutex> g(GetState().lock);
            GetState().requests.push_back(*desc);
        }
        // Completion works on a copy; the caller's description stays unchanged.
        DDSURFACEDESC2 d = *desc;
        if (HRESULT hr = Complete(&d); FAILED(hr)) return hr;
        const DWORD chain = (d.ddsCaps.dwCaps & DDSCAPS_FLIP) && (d.dwFlags & DDSD_BACKBUFFERCOUNT)
                                ? 1 + d.dwBackBufferCount
                                : 1;
        // The whole chain must fit. 640 by 480 at 32 bits with one back buffer needs 2560 * 480 *
        // 2 = 2457600 bytes. The product is formed in 64 bits so that large surfaces do not wrap.
        const UINT64 bytes = UINT64(d.lPitch) * d.dwHeight * chain;
        if ((d.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) && bytes > FreeMemory()) return DDERR_OUTOFVIDEOMEMORY;
        Surface* front = new Surface(this, d);
        if (chain > 1) front->AttachBackBuffer(new Surface(this, d));
        *out = front;
        return DD_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAvailableVidMem(LPDDSCAPS2 caps, LPDWORD total, LPDWORD free) override {
        if (!caps || (!total && !free)) return DDERR_INVALIDPARAMS;
        if (total) *total = TotalMemory();
        if (free) *free = FreeMemory();
        return DD_OK;
    }

    void Charge(size_t bytes) { m_used += bytes; }
    // Clamped so that the unsigned count stops at zero instead of wrapping.
    void Refund(size_t bytes) { m_used -= std::min(m_used, bytes); }

private:
    DWORD TotalMemory() const {
        // Widened before the shift and capped to what a DWORD holds: 4096 MiB would be 0x100000000
        // bytes and is reported as 0xFFFFFFFF.
        return DWORD(std::min<UINT64>(UINT64(m_display.videoMemoryMiB) << 20, 0xFFFFFFFFull));
    }
    // Use beyond the total reads as no free memory, not as a huge number.
    DWORD FreeMemory() const { return TotalMemory() - DWORD(std::min<UINT64>(m_used, TotalMemory())); }

    // Fills in what the caller left to the driver: the size of a primary surface, the pixel format
    // and the pitch; refuses formats the driver does not know.
    HRESULT Complete(DDSURFACEDESC2* d) const {
        const DWORD caps = d->ddsCaps.dwCaps;
        if (caps & DDSCAPS_PRIMARYSURFACE) {
            // A primary surface takes its size and format from the display, so a caller may not
            // give them.
            if (d->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
            d->dwWidth = m_display.width;
            d->dwHeight = m_display.height;
            d->dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
        } else if ((d->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || d->dwWidth == 0 ||
                   d->dwHeight == 0 || d->dwWidth > 16384 || d->dwHeight > 16384) {
            return DDERR_INVALIDPARAMS;
        }
        // An overlay without a format also gets the RGB desktop format here and is then refused
        // below, as overlays need a FOURCC.
        if (!(d->dwFlags & DDSD_PIXELFORMAT)) d->ddpfPixelFormat = DesktopFormat(m_display);
        d->dwFlags |= DDSD_PIXELFORMAT | DDSD_PITCH;
        const DDPIXELFORMAT& f = d->ddpfPixelFormat;
        if (f.dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPIXELFORMAT;
        if (caps & DDSCAPS_OVERLAY) {
            const testing::DirectDrawDescription desc = Description();
            if (!(desc.caps & DDCAPS_OVERLAY)) return DDERR_NOOVERLAYHW;
            const auto& formats = desc.overlayFormats;
            // The FOURCC must be one of those the test description lists; an empty list refuses
            // every overlay.
            if (!(f.dwFlags & DDPF_FOURCC) || std::find(formats.begin(), formats.end(), f.dwFourCC) == formats.end())
                return DDERR_INVALIDPIXELFORMAT;
        } else if (f.dwFlags & DDPF_FOURCC) {
            return DDERR_INVALIDPIXELFORMAT;
        } else if (f.dwRGBBitCount != 8 && f.dwRGBBitCount != 16 && f.dwRGBBitCount != 24 && f.dwRGBBitCount != 32) {
            return DDERR_INVALIDPIXELFORMAT;
        }
        // Rows are rounded up to 4 bytes: 5 pixels at 24 bits take 15 bytes and get a pitch of 16.
        d->lPitch = LONG((d->dwWidth * BitsPerPixel(f) / 8 + 3) & ~3u);
        return DD_OK;
    }

    // A copy, so later changes to the display set do not reach an existing object.
    VirtualDisplay m_display;
    size_t m_used = 0;
};

// Defined down here because it calls into DirectDraw, which has to be complete by then. The vector
// starts zeroed, and only surfaces asked for in video memory are charged.
Surface::Surface(DirectDraw* owner, const DDSURFACEDESC2& desc)
    : m_owner(owner), m_desc(desc), m_pixels(size_t(desc.lPitch) * desc.dwHeight) {
    m_desc.lpSurface = nullptr;
    if (m_desc.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) m_owner->Charge(m_pixels.size());
    m_owner->AddRef();
    std::lock_guard<std::mutex> g(GetState().lock);
    GetState().surfaces.push_back(this);
}

HRESULT Surface::UpdateOverlay(LPRECT source, LPDIRECTDRAWSURFACE7 dest, LPRECT, DWORD flags, LPDDOVERLAYFX fx) {
    if (!IsOverlay()) return DDERR_NOTAOVERLAYSURFACE;
    // The cast assumes that dest was made by this implementation; IsPrimary then tells whether it
    // is the desktop surface.
    auto* primary = static_cast<Surface*>(dest);
    if (!primary || !primary->IsPrimary()) return DDERR_INVALIDPARAMS;
    if (source && (source->left < 0 || source->top < 0 || source->right > LONG(m_desc.dwWidth) ||
                   source->bottom > LONG(m_desc.dwHeight) || source->left >= source->right ||
                   source->top >= source->bottom))
        return DDERR_INVALIDPARAMS;
    if (m_lost || primary->m_lost) return DDERR_SURFACELOST;
    if ((flags & DDOVER_KEYDESTOVERRIDE) && (!fx || fx->dwSize != sizeof(DDOVERLAYFX))) return DDERR_INVALIDPARAMS;
    // Description locks the state, so this check has to come before the guard below.
    if ((flags & DDOVER_KEYDESTOVERRIDE) && !(Description().colorKeyCaps & DDCKEYCAPS_DESTOVERLAY))
        return DDERR_NOCOLORKEYHW;
    std::lock_guard<std::mutex> g(GetState().lock);
    // Hide is handled before show, so a call with both flags ends with the overlay shown.
    if (flags & DDOVER_HIDE) m_shown = false;
    if (flags & DDOVER_SHOW) {
        for (Surface* other : GetState().surfaces) other->m_shown = false;
        m_shown = true;
    }
    // Without the flag the key from an earlier call stays in force.
    if (flags & DDOVER_KEYDESTOVERRIDE) m_destKey = fx->dckDestColorkey.dwColorSpaceLowValue;
    return DD_OK;
}

Surface::~Surface() {
    {
        // Unlisted first, so no testing function can reach a half-destroyed surface. The block
        // ends before the back buffer is released, since its destructor takes the same lock.
        std::lock_guard<std::mutex> g(GetState().lock);
        auto& all = GetState().surfaces;
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    if (m_back) m_back->Release();
    // The refund comes before the Release, which may destroy the owner.
    if (m_desc.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) m_owner->Refund(m_pixels.size());
    m_owner->Release();
}

// Stable driver identities for the enumeration.
GUID DriverGuid(UINT index) { return {0x50454c44, 0x4444, WORD(0x7000 + index), {0x8e, 0x3d, 0, 0, 0, 0, 0, 7}}; }

}  // namespace
}  // namespace platform::ddraw

using namespace platform::ddraw;

HRESULT WINAPI DirectDrawCreateEx(GUID* guid, LPVOID* out, REFIID iid, IUnknown* outer) {
    if (!out || outer) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (iid != IID_IDirectDraw7) return DDERR_INVALIDPARAMS;
    if (!Description().available) return DDERR_NODIRECTDRAWHW;
    const auto& displays = platform::GetVirtualDisplays();
    const platform::VirtualDisplay* display = PrimaryDisplay();
    if (guid) {
        // A given GUID must match a display with an adapter; there is no falling back to the
        // primary. The index is the one the enumeration used, so display 1 is found by the GUID
        // with 0x7001 in its third field.
        display = nullptr;
        for (UINT i = 0; i < displays.size(); ++i)
            if (displays[i].HasAdapter() && DriverGuid(i) == *guid) display = &displays[i];
    }
    if (!display) return DDERR_INVALIDPARAMS;
    *out = static_cast<IDirectDraw7*>(new DirectDraw(*display));
    return DD_OK;
}

HRESULT WINAPI DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags) {
    if (!callback) return DDERR_INVALIDPARAMS;
    char description[] = "Primary Display Driver";
    char name[] = "display";
    // The primary driver comes first, with a null GUID and no monitor. A callback that returns
    // zero ends the enumeration, which still counts as success.
    if (!callback(nullptr, description, name, context, nullptr)) return DD_OK;
    if (!(flags & DDENUM_ATTACHEDSECONDARYDEVICES)) return DD_OK;
    const auto& displays = platform::GetVirtualDisplays();
    for (UINT i = 0; i < displays.size(); ++i) {
        // Displays without an adapter are passed over but keep their index, so the GUIDs and
        // device numbers of the others do not shift. Index 0 is named DISPLAY1.
        if (!displays[i].HasAdapter()) continue;
        GUID guid = DriverGuid(i);
        // The callback takes pointers to writable text, so it gets a terminated copy and not the
        // display's own string.
        std::vector<char> text(displays[i].description.begin(), displays[i].description.end());
        text.push_back('\0');
        char device[32];
        std::snprintf(device, sizeof device, "\\\\.\\DISPLAY%u", i + 1);
        if (!callback(&guid, text.data(), device, context, platform::VirtualDisplayMonitor(i))) break;
    }
    return DD_OK;
}

namespace platform::testing {

// Existing objects notice the change too, since caps, overlay and colour control checks read the
// description at each call.
void SetDirectDraw(const DirectDrawDescription& description) {
    std::lock_guard<std::mutex> g(GetState().lock);
    GetState().description = description;
}

// Surfaces still alive stay listed, and those already lost stay lost until they are restored.
void ResetDirectDraw() {
    std::lock_guard<std::mutex> g(GetState().lock);
    GetState().description = DirectDrawDescription();
    GetState().requests.clear();
    GetState().restoreFails = false;
}

void LoseDirectDrawSurfaces(bool restoreFails) {
    std::lock_guard<std::mutex> g(GetState().lock);
    // Stays in force until the next call or a reset, so Restore keeps failing for as long as a
    // test wants.
    GetState().restoreFails = restoreFails;
    for (Surface* s : GetState().surfaces) s->Lose();
}

ShownOverlay DirectDrawShownOverlay() {
    std::lock_guard<std::mutex> g(GetState().lock);
    // Returned as constructed when no overlay is shown.
    ShownOverlay shown;
    for (const Surface* s : GetState().surfaces)
        if (s->Shown()) s->Describe(&shown);
    return shown;
}

std::vector<DDSURFACEDESC2> DirectDrawSurfaceRequests() {
    std::lock_guard<std::mutex> g(GetState().lock);
    return GetState().requests;
}

}  // namespace platform::testing
