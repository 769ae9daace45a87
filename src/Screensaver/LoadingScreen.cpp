// The loading screen (logo, progress text and bar, the list of keys), the key help shown over the
// running scene, and the monitor's aspect ratio.
#include <algorithm>

#include "Screensaver/OnScreenMessages.h"
#include "Screensaver/ScreensaverApp.h"
#include "Engine/DXUtil.h"
#include "Engine/RenderToTexture.h"
#include "Engine/StateManager.h"
#include "Utils/Log.h"

namespace {

// The loading screen is laid out on this grid, scaled to the back buffer.
constexpr float kGridWidth = 800.0f, kGridHeight = 600.0f;
// Seconds. Below full percent this holds the loading picture to at most 20 redraws a second,
// however often the loader reports a step.
constexpr float kRedrawInterval = 0.05f;
constexpr unsigned kFullPercent = 100;
// Seconds, for the first help line. It is also the age past which ShowHelpLines queues a new set
// of lines.
constexpr float kHelpDuration = 7.0f;
constexpr float kHelpLineDelay = 0.1f;
constexpr float kHelpLineShortening = 0.25f;

// Width limits of m_TextScaleBySize's entries; wider back buffers use 1.
const UINT kTextScaleWidths[] = {640, 800, 1024, 1280};

// The order and sizes of the members must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE, set in
// DrawProgressBar. Positions are already back buffer pixels, so no transform applies to them.
struct BarVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// Ties a colour of the loading screen to its tuning prefix, to which "R", "G" or "B" is added. The
// one fallback serves all three channels, so the default colours are greys.
struct LoadingColour {
    D3DCOLOR CScreensaverApp::LoadingScreenState::*member;
    const char* prefix;
    float fallback;
};
const LoadingColour kLoadingColours[] = {
    {&CScreensaverApp::LoadingScreenState::help, "LoadingColors.Help.", 0.549f},
    {&CScreensaverApp::LoadingScreenState::progressText, "LoadingColors.ProgressText.", 0.431f},
    {&CScreensaverApp::LoadingScreenState::barBackground, "LoadingColors.ProgressLineBackground.", 0.549f},
    {&CScreensaverApp::LoadingScreenState::barForeground, "LoadingColors.ProgressLineForeground.", 1.0f},
};

// Clamping keeps a tuned value outside 0 to 1 from spilling into the neighbouring channel of the
// packed colour. Adding 0.5 rounds to the nearest: 0.549 gives 140.495, cut to 140.
DWORD ColourChannel(float c) { return DWORD(int(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f)); }

// The progress text with the percentage put in by hand: the translation comes from a table that
// may be read from a file beside the program, so it is never used as a format.
std::string ProgressText(const std::string& pattern, int percent) {
    // With 42 percent, "Loading... %.1i%%" becomes "Loading... 42%".
    std::string text;
    bool numberPlaced = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            text += pattern[i];
        } else if (pattern.compare(i, 2, "%%") == 0) {
            text += '%';
            ++i;
        } else if (!numberPlaced && pattern.compare(i, 4, "%.1i") == 0) {
            text += std::to_string(percent);
            numberPlaced = true;
            i += 3;
        } else {
            // A lone '%', an unknown specifier and a second "%.1i" are copied as they stand.
            // compare stops at the end of the pattern, so a trailing '%' ends up here too.
            text += '%';
        }
    }
    return text;
}

}  // namespace

// Takes the first limit that the back buffer fits in, so the limits must stay in ascending order:
// a width of 1024 gives the third entry, 1100 the fourth, 1920 gives 1.
float CScreensaverApp::GetTextScaleBySize() const {
    for (size_t i = 0; i < std::size(kTextScaleWidths); ++i)
        if (m_d3dsdBackBuffer.Width <= kTextScaleWidths[i]) return m_TextScaleBySize[i];
    return 1.0f;
}

float CScreensaverApp::GetMonitorAspectRatio() {
    // A setting that is missing or not an integer counts as 0, which means 5:4.
    const int setting = m_Settings.HasValue("MonitorAspectRatio", Node::Value::TypeInt)
                            ? m_Settings.Get("MonitorAspectRatio").AsInt()
                            : 0;
    switch (setting) {
    case 0: return 1.25f;
    case 1: return 4.0f / 3.0f;
    case 2: return 16.0f / 9.0f;
    case 3: return 1.6f;
    case 4:
        // Measures the current monitor's desktop rectangle. An index outside the monitor list or a
        // rectangle without height falls back to m_fAspectRatio; the sign is tested before the
        // cast to DWORD.
        if (m_nCurMonitor >= 0 && DWORD(m_nCurMonitor) < m_dwNumMonitors) {
            const RECT& r = m_Monitors[m_nCurMonitor].rcDesktop;
            if (r.bottom > r.top) return float(r.right - r.left) / float(r.bottom - r.top);
        }
        return m_fAspectRatio;
    case 5: return 7.0f / 3.0f;
    default: return m_fAspectRatio;
    }
}

void CScreensaverApp::ReadLoadingColours() {
    // Set so that the colours are looked up at the first picture drawn and not again at each
    // redraw.
    m_LoadingScreen.coloursRead = true;
    for (const LoadingColour& c : kLoadingColours) {
        const std::string prefix = c.prefix;
        const DWORD r = ColourChannel(*m_Tuning.GetValue(c.fallback, prefix + "R"));
        const DWORD g = ColourChannel(*m_Tuning.GetValue(c.fallback, prefix + "G"));
        const DWORD b = ColourChannel(*m_Tuning.GetValue(c.fallback, prefix + "B"));
        m_LoadingScreen.*c.member = D3DCOLOR_ARGB(255, r, g, b);
    }
}

// Adds the step to the progress and redraws the picture when that is worth it: at full percent, or
// when the percentage has changed and the redraw interval has passed. The loader calls it through
// OnLoadingProgressStep with a step of 1, so most of the cost must be avoided by the early
// returns.
void CScreensaverApp::DrawLoadingScreen(unsigned step) {
    if (!m_pd3dDevice) {
        // Loading without a device (nothing to show it on) still counts.
        m_nLoadingDone += step;
        return;
    }
    const HRESULT state = m_pd3dDevice->TestCooperativeLevel();
    // The lost device can be reset now, and the picture is then drawn in this same call. While it
    // is still lost, the failure is logged and nothing is drawn.
    if (state == D3DERR_DEVICENOTRESET) {
        LogMessage(GetMainLog(), "DrawLoadingScreen: RestoreDeviceObjects\n");
        ResetDevice();
    } else if (FAILED(state)) {
        LogMessage(GetMainLog(), "DrawLoadingScreen FAILED: %s\n", DXGetErrorStringA(state));
        return;
    }
    // The back buffer, not the window: a full-screen window covers its monitor while the picture
    // keeps the mode's size and is stretched over it.
    const float sx = float(m_d3dsdBackBuffer.Width) / kGridWidth;
    const float sy = float(m_d3dsdBackBuffer.Height) / kGridHeight;

    m_nLoadingDone += step;
    LoadingScreenState& ls = m_LoadingScreen;
    // No estimate at all counts as done.
    int percent = m_nLoadingTotal ? int(float(m_nLoadingDone) / float(m_nLoadingTotal) * 100.0f) : int(kFullPercent);
    // The total is an estimate and may be overrun. With a total of 100 and a count going from 99
    // to 103, the percentage is held at 100 and drawn once; the next call finds 100 already drawn,
    // lets the logo go and draws nothing.
    if (m_nLoadingDone > m_nLoadingTotal) {
        if (ls.lastPercent >= kFullPercent) {
            ReleaseLogo();
            return;
        }
        percent = kFullPercent;
    }
    const float now = float(timeGetTime()) / 1000.0f;
    if (!ls.timeKnown) {
        ls.timeKnown = true;
        // Dating the last drawing a second back lets the first call pass the interval test.
        ls.lastDrawTime = now - 1.0f;
    }
    const bool due = now - ls.lastDrawTime > kRedrawInterval && percent != ls.lastPercent;
    if (percent != int(kFullPercent) && !due) return;
    ls.lastDrawTime = now;
    ls.lastPercent = BYTE(percent);
    if (!ls.coloursRead) ReadLoadingColours();

    // The full-percent picture goes into m_pSplash when it can, and is then not presented here.
    // BeginRender stands last in the chain, so EndRender below runs exactly when it succeeded.
    const bool intoSplash =
        percent == int(kFullPercent) && m_pSplash && m_pSplash->IsInitialized() && SUCCEEDED(m_pSplash->BeginRender(false));
    if (!ls.logoTried) PlaceLogo(sy);

    m_pStateManager = GetStateManager();
    // All four channels are open for the clear, which asks for alpha 255. Mask 7 then leaves red,
    // green and blue writable and shuts alpha out.
    m_pStateManager->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    m_pStateManager->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    m_pd3dDevice->BeginScene();
    if (ls.logo) DXUtil::DrawTexturedRectAlpha(m_pd3dDevice, ls.logoRect, ls.logo, 255, false, FALSE, 0xFFFFFFFF);

    m_TextBatch.Clear();
    // Text is only queued here; m_TextBatch.Draw puts it on the picture after the bar is drawn.
    m_TextBatch.AddTextAligned(ProgressText(Translate("Loading... %.1i%%"), percent),
                               D3DXVECTOR2(400.0f * sx, 470.0f * sy), D3DXVECTOR2(0.5f, 0.5f),
                               D3DXCOLOR(ls.progressText), m_fTextScale * 1.5f);
    // These positions are scaled by m_fScaleX and m_fScaleY, not by the 800 by 600 grid, so 645 is
    // not a grid row.
    if (!m_bWallpaperMode) DrawKeyBindings(ls.help, 37, 645, 15);

    // Paired with PopStates at the end, around the states the progress bar changes. A return added
    // in between would leave them pushed.
    m_pStateManager->PushStates();
    DrawProgressBar(percent, sx, sy);
    DrawTitleText();
    m_TextBatch.Draw();
    m_pd3dDevice->EndScene();
    if (intoSplash) {
        m_pSplash->EndRender();
    } else if (!(m_bWallpaperMode && m_bWallpaperReady && m_pRenderToDesktop)) {
        // Desktop output presents its own way once it exists; the main window otherwise.
        if (m_bMultiHead) CopyToOtherHeads();
        // Each timeBeginPeriod needs a timeEndPeriod with the same value, so the finer timer lasts
        // only for the Present call.
        timeBeginPeriod(m_dwTimerResolution);
        m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
        timeEndPeriod(m_dwTimerResolution);
    }
    m_pStateManager->PopStates();
}

// Tries the file first and the built-in resource second. logoTried is set before either, so when
// both fail the screen goes on without a logo and does not try again at each redraw.
void CScreensaverApp::PlaceLogo(float sy) {
    LoadingScreenState& ls = m_LoadingScreen;
    ls.logoTried = true;
    D3DXIMAGE_INFO info = {};
    CStateManager* states = GetStateManager();
    if (FAILED(states->CreateTextureFromFileEx("logo.jpg", &info, &ls.logo)) &&
        FAILED(states->CreateTextureFromResourceEx(MAKEINTRESOURCEA(104), &info, &ls.logo))) {
        ls.logo = nullptr;
        return;
    }
    const float width = float(m_d3dsdBackBuffer.Width), height = float(m_d3dsdBackBuffer.Height);
    // The logo's pixel size is meant for a 1920 by 1080 picture. On a 960 by 540 back buffer the
    // scale is 0.5, so a 600 by 200 logo becomes 300 by 100, centred at left 330 and top 220.
    const float scale = m_fAspectRatio > 1.0f ? height / 1080.0f : width / 1920.0f;
    const int w = int(float(info.Width) * scale), h = int(float(info.Height) * scale);
    RECT& r = ls.logoRect;
    r.left = LONG((width - float(w)) * 0.5f);
    r.right = r.left + w;
    r.top = LONG((height - float(h)) * 0.5f);
    r.bottom = r.top + h;
    // The limit is worked out once and kept. Grid row 450 lies 20 units above the centre of the
    // progress text at 470.
    if (!ls.lowestBottomFixed) {
        ls.lowestBottomFixed = true;
        ls.lowestLogoBottom = sy * 450.0f;
    }
    // The logo keeps clear of the progress text below it.
    if (float(r.bottom) > ls.lowestLogoBottom) {
        // Both edges move, so the logo keeps its height: with a limit of 900, one ending at 950
        // goes up by 50.
        r.bottom = LONG(ls.lowestLogoBottom);
        r.top = r.bottom - h;
    }
}

// Clearing the pointer makes a repeated call do nothing; the destructor calls this too. logoTried
// stays set, so the logo is not loaded again.
void CScreensaverApp::ReleaseLogo() {
    if (m_LoadingScreen.logo) {
        m_LoadingScreen.logo->Release();
        m_LoadingScreen.logo = nullptr;
    }
}

// Draws two flat quads with the same left, top and bottom edges: the full-width background, then
// the part done over it. The bar spans grid columns 330 to 470, centred under the text at 400.
void CScreensaverApp::DrawProgressBar(int percent, float sx, float sy) {
    const float top = 499.0f * sy, bottom = top + float(m_d3dsdBackBuffer.Height) * 0.002f;
    const float left = 330.0f * sx;
    CStateManager* states = m_pStateManager;
    m_pd3dDevice->SetTexture(0, nullptr);
    m_pd3dDevice->SetTexture(1, nullptr);
    // Without depth test or blending the second quad simply covers the first. The stages below
    // pass the vertex colour through untextured.
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    const auto quad = [&](float right, D3DCOLOR colour) {
        const BarVertex v[4] = {{left, top, 0, 1, colour},
                                {right, top, 0, 1, colour},
                                {right, bottom, 0, 1, colour},
                                {left, bottom, 0, 1, colour}};
        m_pd3dDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, v,
                                             sizeof(BarVertex));
    };
    quad(470.0f * sx, m_LoadingScreen.barBackground);
    // At 50 percent the right edge is at grid column 330 + 70 = 400.
    quad(left + float(percent) / 100.0f * 140.0f * sx, m_LoadingScreen.barForeground);
}

// Queues a key name and its help text for each binding and returns the line step in pixels; the
// caller must draw m_TextBatch afterwards.
int CScreensaverApp::DrawKeyBindings(D3DCOLOR colour, float x, float y, float lineHeight) {
    const float s = GetTextScaleBySize();
    const int keyX = int(x * m_fScaleX);
    const int helpX = int(m_fScaleX * 20.0f + float(keyX));
    int lineY = int(y * m_fScaleY);
    const int step = int(lineHeight * m_fScaleY + 2.0f * s);
    const D3DXCOLOR c(colour);
    for (const KeyBinding& binding : m_KeyBindings) {
        // A binding without a name or help text is left out and takes up no line.
        if (binding.keyName.empty() || binding.helpText.empty()) continue;
        m_TextBatch.AddTextAligned(binding.keyName, D3DXVECTOR2(float(keyX), float(lineY)), D3DXVECTOR2(0, 1), c,
                                   m_fTextScale);
        m_TextBatch.AddTextAligned(binding.helpText, D3DXVECTOR2(float(helpX), float(lineY)), D3DXVECTOR2(0, 1), c,
                                   m_fTextScale);
        lineY += step;
    }
    return step;
}

// The first call, or one more than 7 s after the last set was queued, queues the help lines. A
// call while they are fully shown sends them off early, and at other times it changes nothing.
void CScreensaverApp::ShowHelpLines() {
    HelpLinesState& help = m_HelpLines;
    OnScreenMessages& messages = OnScreenMessages::Get();
    const float t = float(help.timer.GetTime());
    if (help.neverShown || t > kHelpDuration) {
        const float s = GetTextScaleBySize();
        const int keyX = int(37.0f * m_fScaleX);
        const int helpX = int(20.0f * m_fScaleX + float(keyX));
        int lineY = int(float(m_nHelpOffsetY + 100) * m_fScaleY);
        const int step = int(15.0f * m_fScaleY + 2.0f * s);
        // These tuning values run from 0 to 255, unlike the 0 to 1 fractions of the loading
        // colours.
        const auto channel = [&](const char* key) { return BYTE(int(*m_Tuning.GetValue(0.0f, key))); };
        const D3DXCOLOR colour(D3DCOLOR_ARGB(255, channel("LogoColorR"), channel("LogoColorG"), channel("LogoColorB")));
        float delay = 0, duration = kHelpDuration;
        for (const KeyBinding& binding : m_KeyBindings) {
            if (binding.keyName.empty() || binding.helpText.empty()) continue;
            messages.Add(binding.keyName, float(keyX), float(lineY), colour, m_fTextScale, delay, duration);
            messages.Add(binding.helpText, float(helpX), float(lineY), colour, m_fTextScale, delay, duration);
            // Each line starts a little after the one above it and ends a little before it.
            delay += kHelpLineDelay;
            lineY += step;
            duration -= kHelpLineShortening;
        }
        // Both values are one step past the last line queued: ten lines leave a total delay of 1.0
        // and a duration of 4.5, while the tenth has 0.9 and 4.75.
        help.totalDelay = delay;
        help.lastDuration = duration;
        help.timer.SetTime(0);
        help.neverShown = false;
        return;
    }
    const float fadeIn = messages.GetFadeIn(), fadeOut = messages.GetFadeOut();
    const float shownFrom = fadeIn + help.totalDelay;
    if (t > shownFrom && t < help.lastDuration + help.totalDelay - fadeOut) {
        // Every line jumps to its fade-out.
        const float cut = help.lastDuration - (t - shownFrom) - fadeOut;
        for (OnScreenMessages::Message& m : messages.GetMessages()) m.startTime -= cut;
        help.timer.SetTime(t + cut);
    }
}

// The alpha, 0 to 255, that the first queued message had when OnScreenMessages::Draw last showed
// it; 0 when none is queued.
int CScreensaverApp::GetOnScreenMessage() {
    const auto& queued = OnScreenMessages::Get().GetMessages();
    return queued.empty() ? 0 : queued.front().alpha;
}
