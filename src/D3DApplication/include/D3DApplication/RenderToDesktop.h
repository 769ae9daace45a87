#pragma once
// Frames put on the desktop without a window behind the icons: each frame is read back and shown
// through an overlay surface that the display keys to the desktop's background colour, while the
// wallpaper points at a plain picture. RenderToDesktop saves the user's desktop settings first and
// gives them back when wallpaper mode ends.
#include <string>

#include "Engine/DirectDrawUtils.h"
#include "platform/DirectDraw.h"
#include "platform/Win32.h"

class DesktopRenderer {
public:
    virtual ~DesktopRenderer() = default;
    // One frame: 32-bit pixels (blue in the low byte), rows of the frame width, pitch bytes apart.
    virtual HRESULT Draw(const void* pixels, UINT pitch) = 0;
    virtual HRESULT SetColorKey(COLORREF) { return 0; }
    virtual bool IsReady() { return m_bReady != 0; }
    // The frame already holds Y in red, V in green and U in blue.
    virtual void SetInputIsYuv(bool yuv) { m_bInputIsYuv = yuv; }

protected:
    BYTE m_bReady = 0;
    BYTE m_bInputIsYuv = 0;
};

class OverlayRenderer : public DesktopRenderer {
public:
    ~OverlayRenderer() override;
    HRESULT Init(UINT width, UINT height);
    HRESULT Draw(const void* pixels, UINT pitch) override;
    HRESULT SetColorKey(COLORREF key) override;

    // One row in the overlay's packing: U, Y0, V, Y1 per pair of pixels; an odd last pixel pairs
    // with itself.
    static void PackRow(const DWORD* source, UINT width, bool inputIsYuv, BYTE* dest);

private:
    HRESULT InitDirectDraw();
    HRESULT CreateOverlay();
    HRESULT RestoreLostSurfaces();

    UINT m_nWidth = 0, m_nHeight = 0;
    int m_nScreenWidth = 0, m_nScreenHeight = 0;
    HMODULE m_hDirectDraw = nullptr;
    IDirectDraw7* m_pDirectDraw = nullptr;
    IDirectDrawSurface7* m_pPrimary = nullptr;
    IDirectDrawSurface7* m_pOverlay = nullptr;
    IDirectDrawSurface7* m_pBackBuffer = nullptr;
    SurfacePixelFormat m_PrimaryFormat = {};
    BYTE m_bCanOverlay = 0, m_bCanStretch = 0, m_bCanDestKey = 0;
    float m_fMinStretch = 0, m_fMaxStretch = 0;  // 1 is no stretch
    DDPIXELFORMAT m_OverlayFormat = {};
    float m_fScale = 1.0f;
    COLORREF m_KeyColor = 0;
};

class RenderToDesktop {
public:
    static constexpr COLORREF kKeyColor = 0x100010;  // RGB(16, 0, 16)

    RenderToDesktop();
    ~RenderToDesktop();
    RenderToDesktop(const RenderToDesktop&) = delete;
    RenderToDesktop& operator=(const RenderToDesktop&) = delete;

    HRESULT SaveDesktopState();
    HRESULT RestoreDesktopState();
    HRESULT ApplyBackground();
    HRESULT ShowOverlay();
    // True unless the wallpaper style is still the one ApplyBackground wrote.
    bool WallpaperStyleChanged();
    // A new overlay renderer of the frame size becomes the current one.
    HRESULT InitOverlayRenderer(UINT width, UINT height);

    DesktopRenderer* GetRenderer() const { return m_pRenderer; }
    bool IsReady() const { return m_bReady != 0; }
    const std::string& GetBackgroundPath() const { return m_strBackgroundPath; }

private:
    BYTE m_bReady = 0;
    DesktopRenderer* m_pRenderer = nullptr;
    OverlayRenderer* m_pOverlayRenderer = nullptr;
    DesktopRenderer* m_pGdiRenderer = nullptr;  // never filled
    BYTE m_bSaved = 0;
    BYTE m_bColorSaved = 0;
    COLORREF m_SavedColor = 0;
    std::string m_strSavedWallpaper;
    std::string m_strSavedStyle;
    std::string m_strBackgroundPath;
    COLORREF m_KeyColor = 0;
    BYTE m_bOverlay = 0;
};
