// Every frame's drawing around the product's scene (clears, viewports, the tuning panel, the
// frame rate, the on-screen messages, statistics) and the release of everything at the end.
#include <algorithm>

#include "Screensaver/OnScreenMessages.h"
#include "D3DApplication/RenderToDesktop.h"
#include "Screensaver/ScreensaverApp.h"
#include "AppCommon/RegistryUtils.h"
#include "Engine/BufferManager.h"
#include "Engine/EffectUpdate.h"
#include "Engine/StateManager.h"
#include "Engine/TuningDrawing.h"
#include "Sound/DirectSoundDevice.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Log.h"

namespace {

// A factor to multiply bytes by: 52428800 bytes times this gives 50.0 for the log.
constexpr float kMegabyte = 1.0f / 1048576.0f;

// The fraction is dropped and only the low byte is kept, so the value has to lie within 0 to 255:
// 127.9 gives 127.
BYTE ColourByte(float value) { return BYTE(int(value)); }

}  // namespace

// Runs inside BeginScene, before anything is drawn. It leaves the viewport on the scene's area
// when that is smaller than the screen, and RenderScene draws with what is set here.
void CScreensaverApp::ClearFrame() {
    const bool emulated = m_bWidescreenEmulation || m_bUltraWide;
    m_pStateManager->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // Direct3D fails the whole Clear when asked for a stencil the depth buffer does not have, so
    // the flag is added only when stencil bits are required.
    const DWORD clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (m_dwMinStencilBits ? DWORD(D3DCLEAR_STENCIL) : 0);
    // With a clear colour of 0 the bars and the scene's background are the same, so the single
    // clear in the other branch is enough.
    if (emulated && m_dwClearColor) {
        // Transparent black bars around the scene's own colour.
        m_pd3dDevice->Clear(0, nullptr, clearFlags, 0, 1.0f, 0);
        m_pd3dDevice->SetViewport(&m_EmulatedViewport);
        // Clear is clipped to the viewport, which is how this second pass colours only the scene's
        // area.
        m_pd3dDevice->Clear(0, nullptr, clearFlags, m_dwClearColor, 1.0f, 0);
        m_pd3dDevice->SetViewport(&m_FullViewport);
    } else {
        m_pd3dDevice->Clear(0, nullptr, clearFlags, m_dwClearColor, 1.0f, 0);
    }
    // The mask bits are red 1, green 2, blue 4 and alpha 8. From here on 7 keeps drawing away from
    // the target's alpha.
    m_pStateManager->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    if (emulated) m_pd3dDevice->SetViewport(&m_EmulatedViewport);
}

// Draws one frame in a fixed order: clear, scene, sounds, then the overlays on top, with all text
// collected in one batch. If BeginScene fails, nothing is drawn or counted, but the wallpaper
// check at the end still runs and the result is still S_OK.
HRESULT CScreensaverApp::Render() {
    // DeleteResources measures the average frame rate from this moment, so loading time does not
    // pull it down.
    if (m_bFirstRender) m_fFirstFrameTime = float(m_Timer.GetTime());
    if (!m_bOverlayKeysRead) ReadOverlayKeys();
    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
        ClearFrame();
        // The mouse origin is taken just before the flag is set. Until then the key and mouse
        // handlers swallow their input, so no move is compared with an origin that was not taken.
        if (!m_bFirstFrameDrawn) TakeMouseOrigin();
        m_bFirstFrameDrawn = 1;
        RenderScene();
        // An ultra-wide display keeps its overlays inside the scene's area.
        if (m_bWidescreenEmulation) m_pd3dDevice->SetViewport(&m_FullViewport);
        if (m_bSoundReady) UpdateSounds();
        if (m_bTuningPanelEnabled && m_bTuningPanelAllowed) {
            // The scene may leave its last pixel shader bound, and the panel would then be drawn
            // through it.
            m_pd3dDevice->SetPixelShader(nullptr);
            Tuning::CPanelParameters panel = Tuning::ReadPanelParameters(m_Tuning);
            panel.fontScale *= m_fTextScale;
            Tuning::DrawPanel(m_Tuning, m_TextBatch, panel);
        }
        // This only queues text in the batch; nothing shows until the batch is drawn below.
        DrawFPSText();
        OnScreenMessages& messages = OnScreenMessages::Get();
        messages.SetShadowOffset(m_fShadowShiftX * m_fScaleX, m_fShadowShiftY * m_fScaleY);
        messages.Draw(m_TextBatch);
        m_TextBatch.Draw();
        // Without this the queued texts would be drawn again in the next frame, on top of the new
        // ones.
        m_TextBatch.Clear();
        m_pd3dDevice->EndScene();

        ++m_nFrameCount;
        // A rate of 1 or less is left out of the statistics, so a value from before the first
        // measurement cannot become the lowest.
        if (m_fFPS > 1.0f) {
            // The first sample sets both ends. Readings of 60, 55 and 70 then give a lowest of 55
            // and a highest of 70.
            if (m_bFirstFPSSample) {
                m_bFirstFPSSample = false;
                m_fLowestFPS = m_fHighestFPS = m_fFPS;
            }
            m_fLowestFPS = std::min(m_fLowestFPS, m_fFPS);
            m_fHighestFPS = std::max(m_fHighestFPS, m_fFPS);
        }
    }
    if (m_bFirstRender) {
        m_bFirstRender = false;
        // Logged after the first frame, so buffers and textures created while drawing it are
        // included.
        const CVideoMemory& memory = m_pStateManager->GetVideoMemory();
        LogMessage(GetMainLog(), "Total video memory used: %.1f\n", double(float(memory.GetTotal()) * kMegabyte));
        LogMessage(GetMainLog(), " vertex buffers: %.1f\n", double(float(memory.GetVertexBufferBytes()) * kMegabyte));
        LogMessage(GetMainLog(), " index buffers: %.1f\n", double(float(memory.GetIndexBufferBytes()) * kMegabyte));
        LogMessage(GetMainLog(), " created textures: %.1f\n",
                   double(float(memory.GetCreatedTextureBytes()) * kMegabyte));
        LogMessage(GetMainLog(), " loaded textures: %.1f\n", double(float(memory.GetLoadedTextureBytes()) * kMegabyte));
    }
    if (m_bWallpaperMode && WallpaperChanged() && m_bDeviceObjectsInited) {
        StopWallpaper();
        ShowBalloon(3.0f, "Wallpaper has been stopped.");
    }
    return S_OK;
}

// Reads the overlay values once and sets the flag first. Later edits on the panel do not change
// these copies while the flag stays set.
void CScreensaverApp::ReadOverlayKeys() {
    m_bOverlayKeysRead = true;
    m_bTuningPanelEnabled =
        *m_Tuning.GetValue(0.0f, "Tuning.EnableDraw") > 0.5f && *m_Tuning.GetValue(0.0f, "EnableControl") > 0.5f;
    m_fShadowShiftX = *m_Tuning.GetValue(0.0f, "NamesTextShadowShiftX");
    m_fShadowShiftY = *m_Tuning.GetValue(0.0f, "NamesTextShadowShiftY");
    // The three tuning values are on a scale of 0 to 255, not 0 to 1, and the colour is fully
    // opaque.
    m_LogoColor = D3DCOLOR_ARGB(255, ColourByte(*m_Tuning.GetValue(0.0f, "LogoColorR")),
                                ColourByte(*m_Tuning.GetValue(0.0f, "LogoColorG")),
                                ColourByte(*m_Tuning.GetValue(0.0f, "LogoColorB")));
}

// The black copy is queued first and the coloured one after it, so the latter lies on top. With
// scales of 1 and a shift of 1 the shadow is at (8, 8) and the text at (7, 7): the shift moves the
// text, not the shadow.
void CScreensaverApp::DrawFPSText() {
    if (m_nShowFPS) {
        const std::string text = FormatString("FPS: %4.1f", double(m_fFPS));
        const float x = 8.0f * m_fScaleX, y = 8.0f * m_fScaleY;
        m_TextBatch.AddText(text, D3DXVECTOR2(x, y), D3DXCOLOR(0, 0, 0, 1), m_fTextScale);
        m_TextBatch.AddText(text, D3DXVECTOR2(x - m_fShadowShiftX * m_fScaleX, y - m_fShadowShiftY * m_fScaleY),
                            D3DXCOLOR(m_LogoColor), m_fTextScale);
    }
    const D3DXCOLOR indicator(m_TextColor[0], m_TextColor[1], m_TextColor[2], m_TextColor[3]);
    if (m_nDebugIndicator) m_TextBatch.AddText("F", D3DXVECTOR2(300, 5), indicator, m_fTextScale);
    if (m_bDebugMode) m_TextBatch.AddText("R", D3DXVECTOR2(320, 5), indicator, m_fTextScale);
}

// Tears down in dependency order: the music stops first, the statistics and toggles are saved
// while their data is intact, then the scene goes, then sound, and the managers last.
int CScreensaverApp::DeleteResources() {
    if (m_pMusicPlayer) m_pMusicPlayer->Stop(false);
    if (m_nFrameCount > 0 && float(m_Timer.GetTime()) > m_fFirstFrameTime) {
        // 6000 frames, with the first at 5 s and the end at 105 s, make 6000 / 100 = 60.0.
        const float seconds = float(m_pAppTimer->GetTime()) - m_fFirstFrameTime;
        LogMessage(GetMainLog(), "\n");
        LogMessage(GetMainLog(), "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n",
                   double(float(m_nFrameCount) / seconds), double(m_fLowestFPS), double(m_fHighestFPS));
        LogMessage(GetMainLog(), "\n");
    }
    const std::string productKey = "Software\\Quorvane\\" + m_strFullName;
    // A failed write only loses the toggle.
    if (m_bShowFPSChanged)
        WriteRegistryString(HKEY_LOCAL_MACHINE, productKey, "ShowFPS", FormatString("2: %u", unsigned(m_nShowFPS != 0)),
                            true);
    // Written only when the key was used in this run, so an untouched setting is not overwritten.
    // The text for "on" is "2: 1".
    if (m_bWidescreenChanged)
        WriteRegistryString(HKEY_LOCAL_MACHINE, productKey, "WidescreenMode",
                            FormatString("2: %u", unsigned(m_bWidescreenEmulation)), true);

    LogMessage(GetMainLog(), "Deleting resources...\n");
    // The scene is released before it is deleted, and both happen before the buffer managers go,
    // since its objects may still refer to them.
    ReleaseScene();
    LogMessage(GetMainLog(), "Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;
    LogMessage(GetMainLog(), "Delete sounds\n");
    FreeSoundLibraries();
    LogMessage(GetMainLog(), "Releasing DirectSound\n");
    ReleaseDirectSound();
    LogMessage(GetMainLog(), "Releasing managers\n");
    ProcessWide<CVertexBufferManager>::Delete();
    ProcessWide<CIndexBufferManager>::Delete();
    DeleteEffectManager();
    GetStateManager()->NotifyDeviceObjectsLost();

    LogMessage(GetMainLog(), "Deleting resources completed\n");
    m_strWindowTitle.clear();
    // The events exist only in some modes, so null ones are skipped. Closed ones are set to null,
    // which lets a second call pass over them instead of closing a handle twice.
    for (HANDLE* handle : {&m_hQuitEvent, &m_hPauseEvent, &m_hWallpaperWatchEvent})
        if (*handle) {
            CloseHandle(*handle);
            *handle = nullptr;
        }
    if (m_hDesktopKey) {
        RegCloseKey(m_hDesktopKey);
        m_hDesktopKey = nullptr;
    }
    return 0;
}

void CScreensaverApp::ReleaseShellPresence() {
    // The window handle doubles as the mark that an icon was added: SetUpWallpaperWatch fills it
    // in, and clearing it here keeps the icon from being deleted twice.
    if (m_TrayIcon.hWnd) {
        Shell_NotifyIconA(NIM_DELETE, &m_TrayIcon);
        m_TrayIcon.hWnd = nullptr;
    }
    if (m_bWallpaperMode) RestoreDesktop();
}

void CScreensaverApp::ApplyDesktopBackground() {
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsReady()) m_pRenderToDesktop->ApplyBackground();
}

void CScreensaverApp::RestoreDesktop() {
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsReady()) m_pRenderToDesktop->RestoreDesktopState();
    // Starts as TRUE and is acted on only when the query succeeds, so composition is switched on
    // again just when Windows has reported it off.
    BOOL composition = TRUE;
    if (SUCCEEDED(DwmIsCompositionEnabled(&composition)) && !composition)
        DwmEnableComposition(DWM_EC_ENABLECOMPOSITION);
}
