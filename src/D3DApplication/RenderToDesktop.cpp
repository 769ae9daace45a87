// The wallpaper drawn through an overlay keyed to the desktop's background colour.
#include "D3DApplication/RenderToDesktop.h"

#include <algorithm>
#include <cstring>

#include "AppCommon/RegistryUtils.h"
#include "AppCommon/ProcessUtils.h"
#include "Engine/DirectDrawUtils.h"
#include "Engine/FrameworkSystem.h"
#include "Utils/Log.h"
#include "platform/Power.h"

namespace {

// Read by SaveDesktopState and WallpaperStyleChanged, and written by ApplyBackground and
// RestoreDesktopState, each time under HKEY_CURRENT_USER.
const char kDesktopKey[] = "Control Panel\\Desktop";

// Takes the pointer by reference and nulls it after the release, so a second call on the same
// member does nothing.
template <class T>
void ReleaseCom(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The integer conversion: every product shifted right by 7 before the sum.
inline int Y(int r, int g, int b) { return (r * 32 >> 7) + (b * 13 >> 7) + (g * 65 >> 7) + 16; }

// An empty string stands both for a failed query and for a desktop without a wallpaper.
std::string CurrentWallpaper() {
    char path[MAX_PATH] = {};
    if (!SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0)) return std::string();
    return path;
}

}  // namespace

// --- OverlayRenderer ---

OverlayRenderer::~OverlayRenderer() {
    // The surfaces go before the DirectDraw object that made them, and the library goes last,
    // because the code behind each Release lives in it.
    ReleaseCom(m_pBackBuffer);
    ReleaseCom(m_pOverlay);
    ReleaseCom(m_pPrimary);
    ReleaseCom(m_pDirectDraw);
    if (m_hDirectDraw) FreeLibrary(m_hDirectDraw);
}

// CreateOverlay needs the DirectDraw object from InitDirectDraw, hence the order. m_bReady turns 1
// only when both succeed. A failure leaves what was already created in the members, for the
// destructor to release.
HRESULT OverlayRenderer::Init(UINT width, UINT height) {
    LogMessage(GetMainLog(), "Initializing overlay desktop renderer.\n");
    m_nWidth = width;
    m_nHeight = height;
    m_nScreenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    m_nScreenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    m_bReady = 0;
    HRESULT hr = InitDirectDraw();
    if (FAILED(hr)) return hr;
    LogMessage(GetMainLog(), "Direct draw initialized correctly.\n");
    hr = CreateOverlay();
    if (FAILED(hr)) return hr;
    LogMessage(GetMainLog(), "Overlay initialized correctly.\n");
    m_bReady = 1;
    return hr;
}

HRESULT OverlayRenderer::InitDirectDraw() {
    // Loading at run time turns a missing library into an E_FAIL that the caller can handle.
    m_hDirectDraw = LoadLibraryA("DDRAW.DLL");
    if (!m_hDirectDraw) {
        LogMessage(GetMainLog(), "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    auto create = reinterpret_cast<LPDIRECTDRAWCREATEEX>(
        reinterpret_cast<void*>(GetProcAddress(m_hDirectDraw, "DirectDrawCreateEx")));
    if (!create) {
        LogMessage(GetMainLog(), "Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }
    HRESULT hr = create(nullptr, reinterpret_cast<LPVOID*>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "Error failed to creat IID_IDirectDraw7.\n");
        return hr;
    }
    hr = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return hr;
    }
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    hr = m_pDirectDraw->CreateSurface(&desc, &m_pPrimary, nullptr);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "Failed to creat surface.\n");
        return hr;
    }
    // A failure here is returned as well as logged, so Init stops before CreateOverlay.
    hr = GetSurfacePixelFormat(m_pPrimary, &m_PrimaryFormat);
    if (FAILED(hr)) LogMessage(GetMainLog(), "Failed to get pixel format from surface.\n");
    return hr;
}

// Overlay support, stretching and a destination colour key are all required, since SetColorKey
// scales the picture to the whole primary surface and lets it show only on the key colour. If one
// is missing, all three are logged.
HRESULT OverlayRenderer::CreateOverlay() {
    OverlayCaps caps = {};
    HRESULT hr = GetOverlayCaps(m_pDirectDraw, &caps);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "Failed to get overlay caps.\n");
        return hr;
    }
    m_bCanOverlay = caps.overlay;
    m_bCanStretch = caps.overlayStretch;
    m_bCanDestKey = caps.destColorKey;
    m_fMinStretch = caps.minStretch;
    m_fMaxStretch = caps.maxStretch;
    if (!m_bCanOverlay || !m_bCanStretch || !m_bCanDestKey) {
        auto text = [](BYTE on) { return on ? "true" : "false"; };
        LogMessage(GetMainLog(), "Bad overlay caps.\n");
        LogMessage(GetMainLog(), "Overlay.Enabled (%s).\n", text(m_bCanOverlay));
        LogMessage(GetMainLog(), "Overlay.Stretch(%s).\n", text(m_bCanStretch));
        LogMessage(GetMainLog(), "Overlay.DestCKey(%s).\n", text(m_bCanDestKey));
        return E_FAIL;
    }
    // Logs its own line when the driver takes neither YUV format.
    if (CreateOverlaySurface(m_pDirectDraw, m_nWidth, m_nHeight, &m_pOverlay, &m_OverlayFormat) < 0) {
        LogMessage(GetMainLog(), "Failed to create overaly.\n");
        return E_FAIL;
    }
    // The back buffer belongs to the overlay's flip chain and is looked up, not created.
    // GetAttachedSurface adds a reference, which the destructor gives back.
    DDSCAPS2 back = {DDSCAPS_BACKBUFFER, 0, 0, 0};
    return m_pOverlay->GetAttachedSurface(&back, &m_pBackBuffer);
}

// Also makes the overlay visible. Low and high bounds are equal, so a single colour matches; the
// null rectangle means the whole primary surface, and DDOVER_KEYDESTOVERRIDE takes the key from
// fx.
HRESULT OverlayRenderer::SetColorKey(COLORREF key) {
    if (!m_pOverlay || !m_pPrimary) return E_FAIL;
    DDOVERLAYFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dckDestColorkey.dwColorSpaceLowValue = key;
    fx.dckDestColorkey.dwColorSpaceHighValue = key;
    RECT source = {0, 0, LONG(m_nWidth), LONG(m_nHeight)};
    const HRESULT hr =
        m_pOverlay->UpdateOverlay(&source, m_pPrimary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
    // Kept even when UpdateOverlay fails, so RestoreLostSurfaces applies the latest key.
    m_KeyColor = key;
    return hr;
}

HRESULT OverlayRenderer::RestoreLostSurfaces() {
    bool restored = false;
    for (IDirectDrawSurface7* s : {m_pPrimary, m_pOverlay, m_pBackBuffer}) {
        if (!s || s->IsLost() != DDERR_SURFACELOST) continue;
        if (FAILED(s->Restore())) return E_FAIL;
        restored = true;
    }
    // Restore brings back a surface's memory but not the overlay's display, so UpdateOverlay has
    // to run again. The lost pixels need no care here, because Draw writes a new frame straight
    // afterwards.
    if (restored) SetColorKey(m_KeyColor);
    return S_OK;
}

// Turns each pair of 32-bit pixels into four bytes, in the order shared U, first Y, shared V,
// second Y, which makes two bytes a pixel.
void OverlayRenderer::PackRow(const DWORD* source, UINT width, bool inputIsYuv, BYTE* dest) {
    for (UINT x = 0; x < width; x += 2) {
        // With an odd width the last pixel is paired with itself: at width 5, x = 4 reads
        // source[4] twice and still writes four bytes, 8 to 11.
        const DWORD p0 = source[x], p1 = source[x + 1 < width ? x + 1 : x];
        const int b0 = int(p0 & 0xFF), g0 = int(p0 >> 8 & 0xFF), r0 = int(p0 >> 16 & 0xFF);
        const int b1 = int(p1 & 0xFF), g1 = int(p1 >> 8 & 0xFF), r1 = int(p1 >> 16 & 0xFF);
        BYTE* out = dest + size_t(x) * 2;
        // Converted input carries Y in the red byte, U in the blue and V in the green, so only the
        // two chroma values need averaging.
        if (inputIsYuv) {
            out[0] = BYTE((b0 + b1) / 2);
            out[1] = BYTE(r0);
            out[2] = BYTE((g0 + g1) / 2);
            out[3] = BYTE(r1);
            continue;
        }
        // Adding 256 before halving centres the average on 128 and keeps it positive. Two white
        // pixels give (111 + 111 - 37 - 37 - 73 - 73 + 256) / 2 = 129, and two pure blue ones 478
        // / 2 = 239, so no clamp is needed.
        out[0] = BYTE(((b0 * 56 >> 7) + (b1 * 56 >> 7) - (r0 * 19 >> 7) - (r1 * 19 >> 7) - (g0 * 37 >> 7) -
                       (g1 * 37 >> 7) + 256) / 2);
        // White gives 63 + 25 + 129 + 16 = 233 and black 16, the two ends of the range.
        out[1] = BYTE(Y(r0, g0, b0));
        out[2] = BYTE(((r0 * 56 >> 7) + (r1 * 56 >> 7) - (g0 * 47 >> 7) - (g1 * 47 >> 7) - (b0 * 9 >> 7) -
                       (b1 * 9 >> 7) + 256) / 2);
        out[3] = BYTE(Y(r1, g1, b1));
    }
}

// pitch is the length of a source row in bytes, and the pixels are four bytes each. The rows go to
// the back buffer, which the flip then brings to the screen.
HRESULT OverlayRenderer::Draw(const void* pixels, UINT pitch) {
    if (!pixels || !m_pBackBuffer) return E_FAIL;
    if (FAILED(RestoreLostSurfaces())) return E_FAIL;
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof desc;
    if (FAILED(m_pBackBuffer->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) return E_FAIL;
    if (!desc.lpSurface) {
        // The lock succeeded, so it has to be undone on this path too.
        m_pBackBuffer->Unlock(nullptr);
        return E_FAIL;
    }
    // Never past the locked surface: its rows hold (width + 1) / 2 pairs of four bytes.
    const UINT width = std::min<UINT>({m_nWidth, desc.dwWidth, UINT(desc.lPitch / 2) & ~1u, pitch / 4});
    const UINT height = std::min<UINT>(m_nHeight, desc.dwHeight);
    const BYTE* row = static_cast<const BYTE*>(pixels);
    BYTE* out = static_cast<BYTE*>(desc.lpSurface);
    for (UINT y = 0; y < height; ++y, row += pitch, out += desc.lPitch)
        PackRow(reinterpret_cast<const DWORD*>(row), width, m_bInputIsYuv != 0, out);
    // Unlock comes first because a locked surface can't be flipped. DDFLIP_WAIT keeps trying while
    // the hardware is still busy with an earlier flip.
    m_pBackBuffer->Unlock(nullptr);
    return m_pOverlay->Flip(nullptr, DDFLIP_WAIT);
}

// --- RenderToDesktop ---

RenderToDesktop::RenderToDesktop() : m_strBackgroundPath(GetModuleFolder() + "Background.bmp") {}

// m_pRenderer only points to the same object, so it is not deleted.
RenderToDesktop::~RenderToDesktop() { delete m_pOverlayRenderer; }

HRESULT RenderToDesktop::InitOverlayRenderer(UINT width, UINT height) {
    m_bReady = 0;
    delete m_pOverlayRenderer;
    m_pOverlayRenderer = new OverlayRenderer;
    // Cleared before Init, so that after a failure ShowOverlay finds null and not the deleted
    // renderer.
    m_pRenderer = nullptr;
    const HRESULT hr = m_pOverlayRenderer->Init(width, height);
    // Set whatever Init returned; a null m_pRenderer is what marks the failure.
    m_bOverlay = 1;
    if (FAILED(hr)) {
        delete m_pOverlayRenderer;
        m_pOverlayRenderer = nullptr;
        return hr;
    }
    m_pRenderer = m_pOverlayRenderer;
    m_bReady = 1;
    return hr;
}

HRESULT RenderToDesktop::SaveDesktopState() {
    m_bSaved = 0;
    // ReadRegistryString leaves its output alone on failure, so without this a style from an
    // earlier save could survive.
    m_strSavedStyle.clear();
    ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", m_strSavedStyle, false);
    m_strSavedWallpaper = CurrentWallpaper();
    m_bSaved = 1;
    if (m_bOverlay) {
        m_SavedColor = GetSysColor(COLOR_BACKGROUND);
        m_bColorSaved = 1;
    }
    return 0;
}

// The style is written first because Windows reads it from the registry when the wallpaper is set.
HRESULT RenderToDesktop::ApplyBackground() {
    WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", "2", false);
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(m_strBackgroundPath.c_str()), SPIF_SENDCHANGE);
    InvalidateRect(nullptr, nullptr, TRUE);
    return 0;
}

// Compares with the "2" that ApplyBackground writes; a missing value reads as empty and counts as
// changed.
bool RenderToDesktop::WallpaperStyleChanged() {
    std::string style;
    ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", style, false);
    return style != "2";
}

HRESULT RenderToDesktop::RestoreDesktopState() {
    if (!m_bSaved) return E_FAIL;
    // Must be asked before the style is written back, since that write changes the answer. Style,
    // wallpaper and colour are each restored only if they still hold what was set here. If the
    // user chose another wallpaper but the style is still "2", that wallpaper is set again so that
    // the old style takes effect.
    const bool styleOurs = !WallpaperStyleChanged();
    if (styleOurs) WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", m_strSavedStyle, false);
    const std::string current = CurrentWallpaper();
    if (current == m_strBackgroundPath)
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(m_strSavedWallpaper.c_str()),
                              SPIF_SENDCHANGE);
    else if (styleOurs)
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(current.c_str()), SPIF_SENDCHANGE);
    // Only a colour that was saved goes back: an unsaved one would paint the desktop black.
    if (m_bOverlay && m_bColorSaved && GetSysColor(COLOR_BACKGROUND) == m_KeyColor) {
        const INT element = COLOR_BACKGROUND;
        if (!SetSysColors(1, &element, &m_SavedColor)) return E_FAIL;
    }
    return 0;
}

HRESULT RenderToDesktop::ShowOverlay() {
    if (!m_pRenderer || !m_pRenderer->IsReady()) return E_FAIL;
    m_KeyColor = kKeyColor;
    const HRESULT hr = m_pRenderer->SetColorKey(kKeyColor);
    // The desktop is painted in the key colour only after the overlay has accepted the key.
    if (hr != 0 || !m_bOverlay) return hr;
    // The user's colour is saved just before the key replaces it, so leaving can give it back.
    if (const COLORREF current = GetSysColor(COLOR_BACKGROUND); current != kKeyColor) {
        // Skipped when the desktop already shows the key, so a second call doesn't overwrite the
        // user's colour with it.
        m_SavedColor = current;
        m_bColorSaved = 1;
    }
    const INT element = COLOR_BACKGROUND;
    const COLORREF key = kKeyColor;
    return SetSysColors(1, &element, &key) ? hr : E_FAIL;
}
