// Display modes, the device's filters and fixed states, device resets and the text font.
#include <algorithm>

#include "Screensaver/ScreensaverApp.h"
#include "Engine/StateManager.h"
#include "Engine/VideoMemory.h"
#include "Utils/Log.h"

namespace {

// First adapters whose linear mip filtering is not used (point filtering instead).
const DWORD kNoLinearMipDeviceIds[] = {0x0020, 0x0028, 0x0029, 0x002C, 0x002D, 0x00A0};

// The fixed states every device gets after its creation and each reset, in this order.
const std::pair<D3DRENDERSTATETYPE, DWORD> kFixedRenderStates[] = {
    {D3DRS_NORMALIZENORMALS, TRUE},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_ZENABLE, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_RANGEFOGENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, TRUE},
    {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
    {D3DRS_ALPHAREF, 0},
};

// The best of anisotropic (when allowed), linear and point that the caps offer; 0 for none.
DWORD ChooseFilter(DWORD caps, bool anisotropic, DWORD anisotropicCap, DWORD linearCap, DWORD pointCap) {
    // The tests run from best to plainest, so the first supported filter wins: caps with linear
    // and point but no anisotropic bit give linear even when anisotropic is allowed. A result of 0
    // tells ApplyTextureFiltering to leave that filter state alone.
    if (anisotropic && (caps & anisotropicCap)) return D3DTEXF_ANISOTROPIC;
    if (caps & linearCap) return D3DTEXF_LINEAR;
    if (caps & pointCap) return D3DTEXF_POINT;
    return 0;
}

}  // namespace

// Settles the mode for one adapter and stores it as an index into the mode list of its device 0.
// It does not touch the Direct3D device; what it leaves behind is the index and the log lines. An
// adapter number past the list, or a missing Direct3D object, is ignored.
void CScreensaverApp::ChooseDisplayModes(UINT adapter) {
    if (!m_pD3D || adapter >= m_dwNumAdapters) return;
    D3DAdapterInfo& info = m_Adapters[adapter];
    info.dwCurrentDevice = 0;
    auto setting = [&](const char* name) {
        // For adapter 1 and "ModeWidth" this asks for "ModeWidth1" and gives plain "ModeWidth" as
        // the fallback, so one setting can serve several adapters.
        return m_Settings.GetWithFallback(FormatString("%s%i", name, int(adapter)), name).AsInt();
    };
    const int useDesktop = setting("UseDesktopRes");
    D3DDISPLAYMODE mode = {UINT(setting("ModeWidth")), UINT(setting("ModeHeight")), 0,
                           D3DFORMAT(setting("ModeFormat"))};
    // The desktop's mode replaces the one from the settings, and a wallpaper always takes it
    // because it shares the desktop.
    if (useDesktop || m_bWallpaperMode) m_pD3D->GetAdapterDisplayMode(adapter, &mode);
    bool listed = false;
    const DWORD index = ChooseFullScreenMode(info, mode.Width, mode.Height, mode.Format, &listed);

    const char* monitor = "";
    for (DWORD m = 0; m < m_dwNumMonitors; ++m)
        if (m_Monitors[m].nAdapterOrdinal == int(adapter)) {
            monitor = m_Monitors[m].szMonitorDesc;
            break;
        }
    LogMessage(GetMainLog(), "Monitor %s:\n", monitor);
    LogMessage(GetMainLog(), useDesktop ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n",
               mode.Width, mode.Height, GetFormatName(mode.Format));
    // The requested mode has been logged by now. It is overwritten with the entry in use because
    // the format lists below must be those of the mode that will run, not of the one asked for.
    if (!listed) {
        const ModeEntry& used = info.devices[0].modes[index];
        mode = {UINT(used.Width), UINT(used.Height), 0, used.Format};
        LogMessage(GetMainLog(), "The monitor does not offer this mode; using %ux%ux%s instead\n", mode.Width,
                   mode.Height, GetFormatName(mode.Format));
    }
    info.devices[0].dwCurrentMode = index;
    const char* format = GetFormatName(mode.Format);
    LogMessage(GetMainLog(), "Supported texture formats for %s:\n", format);
    LogSupportedTextureFormats(0, mode.Format);
    LogMessage(GetMainLog(), "Supported depth/stencil buffer formats for %s:\n", format);
    LogSupportedDepthFormats(mode.Format);
    LogMessage(GetMainLog(), "Supported render target texture formats for %s:\n", format);
    LogSupportedTextureFormats(D3DUSAGE_RENDERTARGET, mode.Format);
    LogMessage(GetMainLog(), "\n");
}

// A Direct3D 9 reset returns sampler and render states to their defaults, so both reset methods
// call this afterwards, and OneTimeInit calls it for the first time. It needs m_Caps and the
// adapter list to be filled.
void CScreensaverApp::ApplyTextureFiltering() {
    CStateManager* states = GetStateManager();
    const DWORD caps = m_Caps.TextureFilterCaps;
    const bool anisotropic = !m_Settings.Get("DisableAnisotropicFiltering").AsBool();
    const DWORD mag = ChooseFilter(caps, anisotropic, D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR,
                                   D3DPTFILTERCAPS_MAGFPOINT);
    const DWORD min = ChooseFilter(caps, anisotropic, D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR,
                                   D3DPTFILTERCAPS_MINFPOINT);
    // Stays 0 on a device without mipmaps. A refused adapter falls through to point filtering, and
    // only if the caps offer it.
    DWORD mip = 0;
    if (m_Caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) {
        const DWORD deviceId = m_Adapters[0].d3dAdapterIdentifier.DeviceId;
        const bool linearRefused = std::find(std::begin(kNoLinearMipDeviceIds), std::end(kNoLinearMipDeviceIds),
                                             deviceId) != std::end(kNoLinearMipDeviceIds);
        if ((caps & D3DPTFILTERCAPS_MIPFLINEAR) && !linearRefused)
            mip = D3DTEXF_LINEAR;
        else if (caps & D3DPTFILTERCAPS_MIPFPOINT)
            mip = D3DTEXF_POINT;
    }
    for (DWORD sampler = 0; sampler < CStateManager::kSamplers; ++sampler) {
        if (mag) states->SetSamplerState(sampler, D3DSAMP_MAGFILTER, mag);
        if (min) states->SetSamplerState(sampler, D3DSAMP_MINFILTER, min);
    }
    if (mip)
        for (DWORD sampler = 0; sampler < CStateManager::kSamplers; ++sampler)
            states->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mip);
    // With the alpha test GREATER and a reference of 0, a pixel of alpha 0 is dropped before it
    // can write depth, while alpha 1 of 255 still passes and is blended.
    for (const auto& [state, value] : kFixedRenderStates) states->SetRenderState(state, value);
    // The fraction is cut off, so a tuned 3.7 means 3 levels.
    const float levels = m_Tuning.FindOrCreate("MipMapNumber")->GetFirstValuePtr()[0];
    Map::SetMipMapNumber(UINT(int(levels)));
}

// Returns S_OK even when the reset fails, so a caller cannot learn of the failure from the result.
HRESULT CScreensaverApp::ResetDevice() {
    // A failed reset keeps the clock paused; the frame step tries again while the device is lost.
    if (GetStateManager()->ResetDevice(&m_PresentParams)) m_pGlobalTimer->Resume();
    ApplyTextureFiltering();
    return S_OK;
}

void CScreensaverApp::ResetDeviceToWindow() {
    if (!m_pd3dDevice) return;
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    // Only a window follows its client area: an area of 800 by 600 gives a back buffer of 800 by
    // 600. In full screen the stored size is the display mode's and must stay.
    if (m_bWindowed) {
        m_PresentParams.BackBufferWidth = UINT(client.right - client.left);
        m_PresentParams.BackBufferHeight = UINT(client.bottom - client.top);
    }
    GetStateManager()->ResetDevice(&m_PresentParams);
    ApplyTextureFiltering();
}

// Picks the font by language, then derives the text scale from its line height. The scale is read
// by the frame rate text and the tuning panel, so this runs before the first frame.
void CScreensaverApp::LoadTextFont() {
    bool loaded;
    if (GetLanguage() == "ru")
        loaded = m_TextFont.LoadFromResource("rusfont.fnt");
    else
        loaded = m_TextFont.LoadFromFile("newfont.fnt") || m_TextFont.LoadFromResource("newfont.fnt");
    const float factor = GetTextScaleBySize();
    const UINT lineHeight = m_TextFont.GetLineHeight();
    if (loaded && lineHeight > 0) {
        // A line comes out 15 units high, times the vertical screen scale and the size factor,
        // whatever height the font was drawn at. With a line height of 30, m_fScaleY of 2 and a
        // factor of 1, the scale is 2 * 15 / 30 = 1. The check above keeps a height of 0 out of
        // the division.
        m_fTextScale = m_fScaleY * 15.0f / float(lineHeight) * factor;
    } else {
        // Without a font the texts cannot be measured: keep them unscaled.
        LogMessage(GetMainLog(), "ERROR: Can't load the text font\n");
        m_fTextScale = 1.0f;
    }
    const float grey = 110.0f / 255.0f;
    m_TextColor[0] = m_TextColor[1] = m_TextColor[2] = grey;
    m_TextColor[3] = 1.0f;
    m_TextBatch.SetFont(&m_TextFont);
}
