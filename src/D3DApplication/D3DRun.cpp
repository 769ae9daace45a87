// The run loop: message dispatch, idle turns, the frame step, pacing and presentation.
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "D3DApplication/D3DApplication.h"
#include "Reporting/ReportingServices.h"
#include "Engine/DXUtil.h"
#include "Engine/ManagedTexture.h"
#include "Engine/RenderToTexture.h"
#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace {

// Drives the application from start to exit, either as an interactive loop or as a fixed series of
// screenshots. Run dispatches waiting messages first and uses idle turns to advance power
// handling, step a frame and present it. FrameStep checks the device, updates, renders and lays
// the fade over the scene, leaving the result for PresentFrame, which shows it on the main output
// and the other heads. Cleanup releases the device and must come before the window is destroyed.
constexpr float kFadeEnd = 254.0f / 255.0f;
// Turns the delays of the screenshot series into a number of frames, so their length does not
// depend on how fast frames are drawn.
constexpr int kTestingFramesPerSecond = 25;
// The run's results when a quit cuts the series short (whatever the quit's code: the series did
// not finish) and when a shot of the series was not written.
constexpr int kScreenshotSeriesCutShort = 1;
constexpr int kScreenshotSeriesFailed = 2;

// A failed screenshot series is run from a terminal: the reason goes there as well as to the log.
void ReportSeriesFailure(const std::string& line) {
    LogMessage(GetMainLog(), "%s", line.c_str());
    std::fprintf(stderr, "pelagor: %s", line.c_str());
    std::fflush(stderr);
}

// Clamps to 0..255 and rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
DWORD FadeChannel(float c) {
    if (c >= 1.0f) return 255;
    if (c <= 0.0f) return 0;
    return DWORD(c * 255.0f + 0.5f);
}

// The field order is the layout that D3DFVF_XYZRHW | D3DFVF_DIFFUSE describes, four position
// floats and then the colour; changing one means changing the other.
struct FadeVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

}  // namespace

// Takes one message or one idle turn per pass, so a waiting message goes before drawing. The
// result is the code carried by the quit message, or that of the screenshot series in testing
// mode.
int CD3DApplication::Run() {
    if (m_bTestingMode) return TakeScreenshotSeries();
    MSG msg = {};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // The peek above may have copied a waiting message, even a quit. Clearing it makes sure the
    // loop is entered, where the message is then properly removed.
    msg.message = WM_NULL;
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            PollInstanceEvents();
            CheckMonitorPower();
            if (m_pAnalytics)
                SendPeriodicAnalytics(*m_pAnalytics, *m_pAppTimer, m_AnalyticsScreenName, m_fLastAnalyticsTime);
            SuspendCountdown();
            if (m_bDeviceObjectsInited && m_bActive) {
                MonitorPowerCountdown();
                // A new frame is made only after the last one was presented. While pacing or
                // CanPresent holds a frame back, it stays ready and the scene does not advance
                // unseen. A failed step stops drawing and asks the window to close.
                if (m_bPresentedLastTurn && FAILED(FrameStep())) {
                    m_bDeviceObjectsInited = 0;
                    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
                }
                const bool paced = (m_bVSync && m_PresentParams.PresentationInterval != D3DPRESENT_INTERVAL_ONE) ||
                                   WaitForNextFrame();
                if (paced && CanPresent()) {
                    PresentFrame();
                    m_bPresentedLastTurn = true;
                } else {
                    Sleep(1);
                    m_bPresentedLastTurn = false;
                }
            } else {
                Sleep(100);
            }
        }
        // The suspend countdown sleeps itself while it runs.
        if (m_bMonitorsPoweredOff && !m_nSystemIdleTimeout) Sleep(500);
    }
    return int(msg.wParam);
}

bool CD3DApplication::WaitForNextFrame() {
    if (!m_pPacingTimer) m_pPacingTimer = std::make_unique<CMultimediaTimer>();
    const float t = float(m_pPacingTimer->GetTime());
    const float interval = 1.0f / m_fTargetFrameRate;
    if (t < interval) return false;
    // Keep the remainder so the average rate is the target, without drift.
    m_pPacingTimer->SetTime(std::fmod(t, interval));
    return true;
}

// A failure result makes Run close the window. A lost device and one waiting for a reset therefore
// return S_OK, and the state is tested again on a later step.
HRESULT CD3DApplication::FrameStep() {
    HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST) {
        m_pGlobalTimer->Pause();
        // Nothing can be drawn while the device is lost, so the wait keeps the repeated test from
        // taking a whole processor.
        Sleep(100);
        return S_OK;
    }
    if (hr == D3DERR_DEVICENOTRESET) {
        ResetDevice();
        return S_OK;
    }
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "TestCooperativeLevel FAILED: %s\n", DXGetErrorStringA(hr));
        return hr;
    }
    m_pGlobalTimer->Update();
    if (m_bUpdateEveryFrame || m_bUpdateOnce) {
        if (FAILED(hr = UpdateFrame())) return hr;
        // Cleared only after UpdateFrame has succeeded, so a failed update does not use up the
        // request.
        m_bUpdateOnce = 0;
    }
    // The target must be switched before Render, so that the scene lands in the texture that
    // wallpaper mode presents from. DrawFade follows Render because it blends over the finished
    // picture.
    if (m_bWallpaperMode && m_bWallpaperReady && m_pRenderToDesktop) DrawIntoFrameTexture();
    if (FAILED(hr = Render())) return hr;
    DrawFade();
    CountFrame();
    // The clocks start only once a first frame has been rendered, so the time spent preparing it
    // does not count as running time.
    if (m_bFirstFrame) {
        m_bFirstFrame = false;
        m_pGlobalTimer->Resume();
        m_pAppTimer->SetTime(0);
    }
    return S_OK;
}

// Makes the frame texture the render target and sets the current depth surface again after it.
// Each step runs only if the one before succeeded, and a missing texture counts as failure.
void CD3DApplication::DrawIntoFrameTexture() {
    IDirect3DTexture9* texture = m_pFrameTexture ? m_pFrameTexture->GetTexture() : nullptr;
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* depth = nullptr;
    HRESULT hr = texture ? texture->GetSurfaceLevel(0, &surface) : E_FAIL;
    if (SUCCEEDED(hr)) hr = m_pd3dDevice->GetDepthStencilSurface(&depth);
    if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetRenderTarget(0, surface);
    if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetDepthStencilSurface(depth);
    // Both getters added a reference that is given back here, on success and failure alike; the
    // device holds its own on surfaces that are set.
    if (surface) surface->Release();
    if (depth) depth->Release();
    if (FAILED(hr)) {
        // With this flag cleared, later frames skip the texture and PresentFrame takes the
        // ordinary way to the screen.
        m_bWallpaperReady = 0;
        LogMessage(GetMainLog(), "Failed to set render target: %s\n", DXGetErrorStringA(hr));
    }
}

void CD3DApplication::DrawFade() {
    // Below the limit an overlay is drawn with the opposite of the progress: at 0.25 the alpha is
    // 0.75, which the splash branch passes as 191. From 254/255 on, at most one step of 255 would
    // remain, so nothing is drawn.
    if (m_fFadeProgress < kFadeEnd) {
        m_FadeColor[3] = 1.0f - m_fFadeProgress;
        if (m_pSplash && m_pSplash->IsInitialized()) {
            // The loading screen's last frame dissolves into the scene.
            const RECT whole = {0, 0, LONG(m_d3dsdBackBuffer.Width), LONG(m_d3dsdBackBuffer.Height)};
            m_pd3dDevice->BeginScene();
            DXUtil::DrawTexturedRectAlpha(m_pd3dDevice, whole, m_pSplash->GetTexture(),
                                          DWORD(255.0f * (1.0f - m_fFadeProgress)), false, TRUE, 0xFFFFFFFF);
            m_pd3dDevice->EndScene();
        } else {
            DrawFadeQuad(m_pd3dDevice, m_FadeColor[0], m_FadeColor[1], m_FadeColor[2], m_FadeColor[3],
                         m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height);
        }
    } else if (m_pSplash) {
        LogMessage(GetMainLog(), "Deleting splash screen\n");
        // The splash texture is drawn throughout the fade, so it may go only when the fade has
        // ended. The null pointer keeps later frames from deleting it again.
        delete m_pSplash;
        m_pSplash = nullptr;
    }
}

// Averages over periods just longer than a second: 45 frames in 1.5 seconds give 30. Between such
// points m_fFPS keeps its last value.
void CD3DApplication::CountFrame() {
    if (!m_pFpsTimer) m_pFpsTimer = std::make_unique<CMultimediaTimer>();
    ++m_dwFramesCounted;
    const float now = float(m_pFpsTimer->GetTime());
    if (now - m_fLastFpsTime > 1.0f) {
        m_fFPS = float(m_dwFramesCounted) / (now - m_fLastFpsTime);
        m_fLastFpsTime = now;
        m_dwFramesCounted = 0;
    }
}

void CD3DApplication::DrawFadeQuad(IDirect3DDevice9* device, float r, float g, float b, float a, UINT width,
                                   UINT height) {
    CStateManager* states = GetStateManager();
    // Paired with PopStates at the end, so the render and texture stage states changed through the
    // manager do not leak into the next frame. A new early return would have to keep the pair.
    states->PushStates();
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Source alpha against its inverse: alpha 1 covers the scene with the fade colour, and alpha 0
    // leaves it unchanged.
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const D3DVIEWPORT9 viewport = {0, 0, width, height, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);

    device->BeginScene();
    device->SetTexture(0, nullptr);
    // Stage 0 passes the vertex colour and alpha straight through, as no texture is set; the later
    // stages are switched off so that leftovers from the scene cannot alter them.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);

    // Packed as alpha, red, green, blue from the top byte down: a half transparent pure red
    // becomes 0x80FF0000.
    const D3DCOLOR color = (FadeChannel(a) << 24) | (FadeChannel(r) << 16) | (FadeChannel(g) << 8) | FadeChannel(b);
    const float w = float(width), h = float(height);
    // Coordinates are already in screen pixels, so no transform applies. Direct3D 9 puts pixel
    // centres on whole numbers, and starting at -1 makes sure the first row and column are
    // covered.
    const FadeVertex vertices[4] = {
        {-1, -1, 0, 1, color}, {w, -1, 0, 1, color}, {w, h, 0, 1, color}, {-1, h, 0, 1, color}};
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, sizeof(FadeVertex));
    device->EndScene();
    states->PopStates();
}

void CD3DApplication::PresentInBracket() {
    // Raises the timer resolution for the length of the present only; timeEndPeriod must be given
    // the same value to undo it.
    timeBeginPeriod(m_dwTimerResolution);
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    timeEndPeriod(m_dwTimerResolution);
}

HRESULT CD3DApplication::PresentFrame() {
    if (m_bWallpaperMode && m_bWallpaperReady && m_pRenderToDesktop) {
        PresentToDesktop();
        return S_OK;
    }
    // The copy reads the back buffer, whose content need not survive a present, so it has to come
    // first.
    if (m_bMultiHead) CopyToOtherHeads();
    // The result of the present is not passed on; a lost device shows up in the cooperative level
    // test of the next FrameStep.
    PresentInBracket();
    return S_OK;
}

HRESULT CD3DApplication::CopyToHead(IDirect3DSurface9* source, const D3DSURFACE_DESC& sourceDesc,
                                    IDirect3DSwapChain9* chain) {
    IDirect3DSurface9* target = nullptr;
    HRESULT hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "pSwapChain->GetBackBuffer FAILED: \n");
        return hr;
    }
    D3DSURFACE_DESC desc = {};
    target->GetDesc(&desc);
    // Keep the source aspect: pillar-box or letter-box inside the head.
    RECT rect = {0, 0, LONG(desc.Width), LONG(desc.Height)};
    // The width the picture would have at the head's full height. An 800x600 source on a 1920x1200
    // head gives 1600, so it is centred from 160 to 1760. A 1600x800 source on an 800x600 head
    // gives 1200, too wide, so the height is fitted instead: 400 rows, from 100 to 500.
    const float fitWidth = float(desc.Height) / float(sourceDesc.Height) * float(sourceDesc.Width);
    if (fitWidth < float(desc.Width)) {
        rect.left = LONG((float(desc.Width) - fitWidth) / 2);
        rect.right = rect.left + LONG(fitWidth);
    } else {
        const float fitHeight = float(desc.Width) / float(sourceDesc.Width) * float(sourceDesc.Height);
        rect.top = LONG((float(desc.Height) - fitHeight) / 2);
        rect.bottom = rect.top + LONG(fitHeight);
    }
    const DWORD linear = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
    const D3DTEXTUREFILTERTYPE filter = (m_Caps.StretchRectFilterCaps & linear) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    hr = m_pd3dDevice->StretchRect(source, nullptr, target, &rect, filter);
    if (FAILED(hr)) LogMessage(GetMainLog(), "m_pd3dDevice->StretchRect FAILED: \n");
    target->Release();
    return hr;
}

// Copies the main back buffer to the other heads in one of two setups: separately created swap
// chains, where the main one is chain 0, or one device spanning an adapter group, where chains are
// numbered by head.
HRESULT CD3DApplication::CopyToOtherHeads() {
    IDirect3DSwapChain9* mainChain = nullptr;
    HRESULT hr = m_pd3dDevice->GetSwapChain(m_nAdditionalSwapChains ? 0 : UINT(m_nCurMonitor), &mainChain);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "m_pd3dDevice->GetSwapChain FAILED: \n");
        return hr;
    }
    IDirect3DSurface9* source = nullptr;
    hr = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &source);
    mainChain->Release();
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "pMainSwapChain->GetBackBuffer FAILED: \n");
        return hr;
    }
    D3DSURFACE_DESC sourceDesc = {};
    source->GetDesc(&sourceDesc);
    const UINT heads = m_nAdditionalSwapChains ? m_pD3D->GetAdapterCount() : m_Caps.NumberOfAdaptersInGroup;
    WORD nextAdditional = 0;
    for (UINT head = 0; head < heads; ++head) {
        if (int(head) == m_nCurMonitor) continue;
        IDirect3DSwapChain9* chain = nullptr;
        if (m_nAdditionalSwapChains) {
            // Additional chains are packed without a gap for the main monitor, so they need their
            // own counter: with monitor 1 as main, heads 0 and 2 use entries 0 and 1.
            if (nextAdditional >= m_nAdditionalSwapChains) break;
            chain = m_pAdditionalSwapChains[nextAdditional++];
            // Balances the Release at the end of the pass, which is also needed for chains
            // obtained from GetSwapChain; the stored pointer keeps its own reference.
            chain->AddRef();
        } else if (FAILED(hr = m_pd3dDevice->GetSwapChain(head, &chain))) {
            LogMessage(GetMainLog(), "m_pd3dDevice->GetSwapChain FAILED: \n");
            continue;
        }
        hr = CopyToHead(source, sourceDesc, chain);
        // An additional chain is not covered by the device's own present, so it is shown here.
        if (m_nAdditionalSwapChains) chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        chain->Release();
    }
    source->Release();
    return hr;
}

int CD3DApplication::TakeScreenshotSeries() {
    m_pGlobalTimer->SetSpeed(0.04f);
    int failed = 0;
    for (int shot = 1; shot <= m_nScreenshotCount; ++shot) {
        const long long seconds = shot == 1 ? m_nFirstScreenshotDelay : m_nScreenshotDelay;
        // Computed in long long, so long delays do not overflow an int: 10 seconds make 250
        // frames.
        const long long frames = seconds * kTestingFramesPerSecond;
        for (long long frame = 0; frame < frames; ++frame) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // Cleanup is not called on this way out. Closing the window has already run it
                // through CloseSteps, and leaving here keeps FrameStep from using the released
                // device.
                if (msg.message == WM_QUIT) return kScreenshotSeriesCutShort;
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            // A series is a renderer too: another one starting asks it to quit.
            PollInstanceEvents();
            FrameStep();
            PresentFrame();
        }
        PresentFrame();
        PresentFrame();
        // The shot number is padded to two digits, so the third file ends in 03.jpg.
        const std::string name = FormatString("%s%.2i.jpg", GetAppName().c_str(), shot);
        try {
            TakeScreenshot(UINT(m_nCurMonitor), m_bMultiHead != 0, 0, m_pd3dDevice, nullptr, name);
        } catch (const std::exception& e) {
            // A failed shot is logged; the series goes on with the next one and fails at the end.
            ReportSeriesFailure(FormatString("Screenshot %s failed: %s\n", name.c_str(), e.what()));
            ++failed;
        }
    }
    Cleanup();
    if (failed == 0) return 0;
    ReportSeriesFailure(
        FormatString("Screenshot series FAILED: %d of %d shots not written\n", failed, m_nScreenshotCount));
    return kScreenshotSeriesFailed;
}

// Device work happens only while a device exists, so a second call skips it, though FinalCleanup
// runs again. The application's own objects go first, then the additional chains, then the device.
void CD3DApplication::Cleanup() {
    GetMainLog()->SetLinesLimit(-1);
    m_bDeviceObjectsInited = 0;
    m_bActive = 0;
    if (m_pd3dDevice) {
        OnReleaseDevice();
        DeleteResources();
        if (m_bRestoreBeforeRelease) m_pd3dDevice->Reset(&m_PresentParams);
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
        ReleaseAdditionalSwapChains();
        // The state manager is detached before the release, so it is not left pointing at a device
        // that is gone.
        GetStateManager()->SetDevice(nullptr);
        LogMessage(GetMainLog(), "Release m_pd3dDevice\n");
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
        LogMessage(GetMainLog(), "Release m_pD3D\n");
        if (m_pD3D) m_pD3D->Release();
        m_pD3D = nullptr;
    }
    LogMessage(GetMainLog(), "FinalCleanup\n");
    FinalCleanup();
}
