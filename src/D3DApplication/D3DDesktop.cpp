// The frame's output to the desktop in wallpaper mode when its window cannot sit behind the icons:
// frames drawn into a texture, read back and shown by the desktop renderer.
#include "D3DApplication/D3DApplication.h"
#include "D3DApplication/RenderToDesktop.h"
#include "Engine/DXUtil.h"
#include "Engine/FrameworkSystem.h"
#include "Engine/ManagedTexture.h"
#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "platform/D3DX9.h"

namespace {

// Carries a rendered frame to the desktop by way of system memory. InitRenderToDesktop builds the
// frame texture, an equally sized lockable texture, the overlay target, the desktop renderer and
// an optional pixel shader, and has to run before PresentToDesktop. PresentToDesktop can first
// draw the frame through that shader into the overlay target; it then copies the current render
// target to the lockable texture and hands the locked pixels to the renderer. SetWallpaperTarget
// makes the switch to the overlay target and the switch back, and failures while presenting share
// one log-once flag.
const char* DesktopErrorName(HRESULT hr) { return DXGetErrorStringA(hr); }

// GetRenderTargetData needs source and destination of equal size and format, so a change here must
// be matched by the lockable texture in InitRenderToDesktop. Direct3D 9 requires render targets to
// be in the default pool.
CManagedTexture* NewFrameTexture(const D3DSURFACE_DESC& back) {
    return new CManagedTexture(back.Width, back.Height, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
}

// The composition switch is imported by ordinal; where dwmapi is absent nothing is switched.
void SwitchCompositionOff() {
    HMODULE dwm = LoadLibraryA("dwmapi.dll");
    if (!dwm) return;
    using Switch = HRESULT(WINAPI*)(BOOL);
    if (auto fn = reinterpret_cast<Switch>(reinterpret_cast<void*>(GetProcAddress(dwm, MAKEINTRESOURCEA(102)))))
        fn(FALSE);
    // The library is let go only after the call, because fn points into it.
    FreeLibrary(dwm);
}

// The assembler may give no message buffer at all, so null is accepted and logs nothing.
void LogShaderErrors(LPD3DXBUFFER errors) {
    if (errors && errors->GetBufferPointer())
        LogMessage(GetMainLog(), "%s\n", static_cast<const char*>(errors->GetBufferPointer()));
}

}  // namespace

void ShowDesktopWorkerLayer() {
    if (HWND progman = FindWindowA("Progman", "Program Manager")) SendMessageA(progman, 0x052C, 13, 1);
}

// Can be called again: earlier objects are freed before their replacements are stored. The ready
// flag is set first and cleared on the two failing exits. A missing shader is no failure; it only
// drops the overlay pass.
HRESULT CD3DApplication::InitRenderToDesktop() {
    m_bWallpaperReady = 1;
    delete m_pFrameTexture;
    m_pFrameTexture = NewFrameTexture(m_d3dsdBackBuffer);
    if (m_pLockableTexture) m_pLockableTexture->Release();
    m_pLockableTexture = nullptr;
    // System memory is required here, since GetRenderTargetData can copy only into a surface of
    // that pool.
    HRESULT hr = m_pd3dDevice->CreateTexture(m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, 1, 0,
                                             D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &m_pLockableTexture, nullptr);
    if (FAILED(hr)) {
        m_bWallpaperReady = 0;
        LogMessage(GetMainLog(), "Failed to create wallpaper lockable texture: %s\n", DesktopErrorName(hr));
        return hr;
    }
    delete m_pOverlayTarget;
    m_pOverlayTarget = NewFrameTexture(m_d3dsdBackBuffer);

    delete m_pRenderToDesktop;
    m_pRenderToDesktop = new RenderToDesktop;
    BOOL composition = FALSE;
    if (SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition) SwitchCompositionOff();

    m_pRenderToDesktop->SaveDesktopState();
    hr = m_pRenderToDesktop->InitOverlayRenderer(m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height);
    if (FAILED(hr)) {
        m_bWallpaperReady = 0;
        LogMessage(GetMainLog(), "Failed to initialize RenderToDesktop object: %s\n", DesktopErrorName(hr));
        return hr;
    }

    LPD3DXBUFFER code = nullptr, errors = nullptr;
    // A file on disk takes precedence over the resource built into the executable. The first
    // attempt's messages are released before the second call reuses the pointer.
    if (FAILED(D3DXAssembleShaderFromFileA("Overlay.psh", nullptr, nullptr, 0, &code, &errors))) {
        if (errors) errors->Release();
        errors = nullptr;
        if (FAILED(D3DXAssembleShaderFromResourceA(nullptr, "Overlay.psh", nullptr, nullptr, 0, &code, &errors)))
            LogShaderErrors(errors);
    }
    if (code) {
        if (m_pOverlayShader) m_pOverlayShader->Release();
        // Cleared so that a failed creation leaves null, which PresentToDesktop takes as no
        // overlay pass.
        m_pOverlayShader = nullptr;
        if (FAILED(m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                                   &m_pOverlayShader)))
            LogMessage(GetMainLog(), "Failed to create pixel shader.\n");
        code->Release();
    } else {
        LogMessage(GetMainLog(), "Failed to assemble overlay shader.\n");
        LogShaderErrors(errors);
    }
    if (errors) errors->Release();
    if (m_pOverlayShader) m_pRenderToDesktop->GetRenderer()->SetInputIsYuv(true);
    return S_OK;
}

// Hands hr back unchanged so that callers can log and return in one statement. The flag is shared
// by all messages, so a fault repeated every frame is logged once, and later faults of another
// kind stay silent too.
HRESULT CD3DApplication::LogWallpaperError(const char* text, HRESULT hr) {
    if (!m_bWallpaperErrorReported) {
        m_bWallpaperErrorReported = 1;
        LogMessage(GetMainLog(), "%s", text);
    }
    return hr;
}

// Level 0 of the texture as render target 0, with the device's depth-stencil surface.
HRESULT CD3DApplication::SetWallpaperTarget(CManagedTexture* texture, const char* noSurface, const char* notSet) {
    IDirect3DTexture9* t = texture->GetTexture();
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = t ? t->GetSurfaceLevel(0, &surface) : E_FAIL;
    if (FAILED(hr)) return LogWallpaperError(noSurface, hr);
    IDirect3DSurface9* depth = nullptr;
    // Fails when no depth-stencil surface is bound, so a bound one is a precondition for switching
    // targets.
    hr = m_pd3dDevice->GetDepthStencilSurface(&depth);
    if (FAILED(hr)) {
        surface->Release();
        return LogWallpaperError("Wallpaper render error: failed to get depth stencil surface.\n", hr);
    }
    hr = m_pd3dDevice->SetRenderTarget(0, surface);
    if (SUCCEEDED(hr)) hr = m_pd3dDevice->SetDepthStencilSurface(depth);
    // Both getters added a reference; the device holds its own on whatever is bound, so these are
    // dropped on success and failure alike.
    surface->Release();
    depth->Release();
    return FAILED(hr) ? LogWallpaperError(notSet, hr) : hr;
}

HRESULT CD3DApplication::PresentToDesktop() {
    // A lost device fails here, before any surface is touched, and the code goes back to the
    // caller.
    HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(hr)) return LogWallpaperError("Wallpaper render error: failed to test cooperative level.\n", hr);
    if (!m_pRenderToDesktop->IsReady())
        return LogWallpaperError("Wallpaper render error: render to desktop is not initialized.\n", E_FAIL);
    IDirect3DSurface9* lockable = nullptr;
    hr = m_pLockableTexture ? m_pLockableTexture->GetSurfaceLevel(0, &lockable) : E_FAIL;
    if (FAILED(hr))
        return LogWallpaperError("Wallpaper render error: failed to lock wallpaper lockable texture.\n", hr);

    // Fixed once, so that the switch away from the frame texture and the restore at the end are
    // decided by the same value.
    const bool overlayPass = m_pOverlayTarget && m_pOverlayShader;
    if (overlayPass) {
        hr = SetWallpaperTarget(m_pOverlayTarget, "Wallpaper render error: filed to get overlay render target surface.\n",
                                "Wallpaper render error: failed to set render target or set depth stencil surface.\n");
        if (SUCCEEDED(hr)) {
            CStateManager* states = GetStateManager();
            states->PushStates();
            m_pd3dDevice->BeginScene();
            m_pd3dDevice->SetPixelShader(m_pOverlayShader);
            // The frame texture is the input here, which is why the target was switched first: a
            // texture cannot be sampled reliably while it is also the render target.
            DXUtil::DrwaRect(m_pd3dDevice, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height,
                             m_pFrameTexture->GetTexture());
            m_pd3dDevice->SetPixelShader(nullptr);
            m_pd3dDevice->EndScene();
            states->PopStates();
        }
    }

    IDirect3DSurface9* target = nullptr;
    // Picks up whatever is bound: the overlay target after a successful switch, otherwise the
    // target that was current on entry.
    hr = m_pd3dDevice->GetRenderTarget(0, &target);
    if (FAILED(hr)) {
        LogWallpaperError("Wallpaper render error: failed to get render target.\n", hr);
    } else {
        hr = m_pd3dDevice->GetRenderTargetData(target, lockable);
        target->Release();
        if (FAILED(hr)) {
            LogWallpaperError("Wallpaper render error: failed to get render target data.\n", hr);
        } else {
            D3DLOCKED_RECT locked = {};
            hr = lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY);
            if (FAILED(hr)) {
                LogWallpaperError("Wallpaper render error: failed to lock rect.\n", hr);
            } else {
                // The pixels are valid only until UnlockRect, so Draw has to come before it. The
                // pitch is passed along because rows may be padded: 1366 pixels take 5464 bytes,
                // but the pitch can be larger.
                if (m_pRenderToDesktop->IsReady())
                    m_pRenderToDesktop->GetRenderer()->Draw(locked.pBits, UINT(locked.Pitch));
                lockable->UnlockRect();
                // Done once, after the first successful lock, so the overlay is not shown before a
                // frame has been read back.
                if (!m_bOverlayShown) {
                    m_bOverlayShown = 1;
                    m_pRenderToDesktop->ShowOverlay();
                }
            }
        }
    }
    lockable->Release();

    if (overlayPass) {
        const HRESULT restored = SetWallpaperTarget(
            m_pFrameTexture, "Wallpaper render error: failed to get wallpaper render texture surface.\n",
            "Wallpaper render error: failed to restore render target or depth stencil surface.\n");
        // A failed restore replaces the result, while a successful one keeps any earlier readback
        // error.
        if (FAILED(restored)) hr = restored;
    }
    return hr;
}
