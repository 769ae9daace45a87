// The help panel for the only interactive feature, mouse look on Enter: an Enter key and a mouse
// with their texts, on the loading screen and with the frame's help message; and the label
// shown while the mouse-look camera is current. Nothing of it in wallpaper mode.
#include "Engine/DXUtil.h"
#include "Engine/StateManager.h"
#include "Engine/VideoMemory.h"
#include "Product/PelagorApp.h"
#include "ProductValues.h"
#include "Utils/Log.h"

namespace {

// The panel is laid out on an 800 x 600 grid.
constexpr float kGridWidth = 800.0f, kGridHeight = 600.0f;
// Narrower back buffers get the pictures without the text lines: DrawInteractiveHelp returns
// before the text.
constexpr UINT kTextMinWidth = 800;
// The top byte is zero because DrawInteractiveHelp ORs the alpha in: alpha 255 gives 0xFF8C8C8C.
constexpr D3DCOLOR kLoadingTextGrey = 0x8C8C8C;

// The file is tried first, then the resource; the failure text is logged only when both fail.
struct HelpSprite {
    const char* file;
    int resource;
    const char* failure;
};
// Enter opaque, Enter with alpha, mouse opaque, mouse with alpha.
const HelpSprite kHelpSprites[4] = {
    {"enter.jpg", 209, "ERROR: Can't create texture IDR_SPRITE_ENTER\n"},
    {"enter.tga", 211, "ERROR: Can't create texture IDR_SPRITE_ENTER\n"},
    {"mouse.jpg", 210, "ERROR: Can't create texture IDR_SPRITE_MOUSE\n"},
    {"mouse.tga", 212, "ERROR: Can't create texture IDR_SPRITE_MOUSE_TGA\n"},
};

struct HelpLine {
    const char* text;
    float y;  // on the grid
    float textScaleLift;  // lifted by this many text-scale units
};
const HelpLine kHelpLines[] = {
    {"- switch to/from", 491, 5},
    {"  the interactive mode", 501, 0},
    {"- look around", 561, 0},
};

// Takes a width but a bottom edge, not a height. On a 1600 x 1200 buffer kx and ky are 2, so with
// c = 1 the Enter values 584, 460, 35, 505 give left 1168, top 920, right 1238, bottom 1010. A c
// above 1 narrows the picture to keep its shape on wide monitors; only the right edge depends on
// it.
RECT PanelRect(float kx, float ky, float c, float left, float top, float width, float bottom) {
    RECT r;
    r.left = LONG(kx * left);
    r.top = LONG(ky * top);
    r.right = LONG(float(r.left) + kx * width / c);
    r.bottom = LONG(ky * bottom);
    return r;
}

// Drops the fraction and keeps the low byte, so values outside 0 to 255 wrap instead of clamping:
// 256 becomes 0 and 300 becomes 44.
DWORD LogoChannel(TuningControl& tuning, const char* key) {
    return DWORD(TruncateToInt(*tuning.GetValuePtr(key))) & 0xFF;
}

D3DCOLOR LogoColour(TuningControl& tuning, DWORD alpha) {
    return D3DCOLOR_ARGB(alpha, LogoChannel(tuning, "LogoColorR"), LogoChannel(tuning, "LogoColorG"),
                         LogoChannel(tuning, "LogoColorB"));
}

// Works on a copy, so the stored rectangle keeps its place and offsets do not add up from frame to
// frame.
RECT MovedDown(RECT r, float pixels) {
    r.top = LONG(float(r.top) + pixels);
    r.bottom = LONG(float(r.bottom) + pixels);
    return r;
}

}  // namespace

// Releases the old textures first, so it can be called again. The rectangles are in back-buffer
// pixels and are right only for the size read here.
void CPelagorApp::LoadHelpSprites() {
    ReleaseHelpSprites();
    const float kx = float(m_d3dsdBackBuffer.Width) / kGridWidth, ky = float(m_d3dsdBackBuffer.Height) / kGridHeight;
    const float c = 0.75f * GetMonitorAspectRatio();
    for (int i = 0; i < 4; ++i) {
        const HelpSprite& sprite = kHelpSprites[i];
        IDirect3DTexture9* texture = nullptr;
        // A picture beside the program replaces the built-in one.
        if (FAILED(D3DXCreateTextureFromFileA(m_pd3dDevice, sprite.file, &texture)) &&
            FAILED(D3DXCreateTextureFromResourceA(m_pd3dDevice, nullptr, MAKEINTRESOURCEA(sprite.resource), &texture))) {
            LogMessage(GetMainLog(), "%s", sprite.failure);
            texture = nullptr;
        }
        if (texture) GetStateManager()->AddLoadedTextureMemory(GetTextureMemorySize(texture));
        m_pHelpSprites[i] = texture;
        // One rectangle serves both versions of a picture, and it is set even when the texture
        // failed to load.
        if (i == 1) m_EnterRect = PanelRect(kx, ky, c, 584, 460, 35, 505);
        if (i == 3) m_MouseRect = PanelRect(kx, ky, c, 592, 533, 26, 578);
    }
}

// Clearing each pointer makes a second call harmless and lets the drawing code skip the picture.
void CPelagorApp::ReleaseHelpSprites() {
    for (IDirect3DTexture9*& texture : m_pHelpSprites) {
        if (texture) texture->Release();
        texture = nullptr;
    }
}

void CPelagorApp::DrawTitleText() {
    if (!m_bWallpaperMode) DrawInteractiveHelp(255, HelpLayout::Loading, 0);
}

// The offset is in grid units and moves pictures and text down together. A missing picture is
// skipped, while its text is still drawn.
void CPelagorApp::DrawInteractiveHelp(int alpha, HelpLayout layout, float offset) {
    if (!m_pd3dDevice) return;
    const float s = GetTextScaleBySize();
    const float kx = float(m_d3dsdBackBuffer.Width) / kGridWidth, ky = float(m_d3dsdBackBuffer.Height) / kGridHeight;
    D3DVIEWPORT9 saved{};
    // The rectangles refer to the whole back buffer, so the full viewport is needed; the caller's
    // is put back before the early return for narrow buffers.
    m_pd3dDevice->GetViewport(&saved);
    m_pd3dDevice->SetViewport(&m_FullViewport);
    const RECT enter = MovedDown(m_EnterRect, offset * ky), mouse = MovedDown(m_MouseRect, offset * ky);
    const bool interactive = layout == HelpLayout::Interactive;
    IDirect3DTexture9* enterPicture = m_pHelpSprites[interactive ? 1 : 0];
    IDirect3DTexture9* mousePicture = m_pHelpSprites[interactive ? 3 : 2];
    const DWORD a = DWORD(alpha) & 0xFF;
    if (enterPicture)
        DXUtil::DrawTexturedRectAlpha(m_pd3dDevice, enter, enterPicture, a, false, interactive, 0xFFFFFFFF);
    if (mousePicture)
        DXUtil::DrawTexturedRectAlpha(m_pd3dDevice, mouse, mousePicture, a, false, interactive, 0xFFFFFFFF);
    m_pd3dDevice->SetViewport(&saved);
    if (m_d3dsdBackBuffer.Width < kTextMinWidth) return;

    const D3DCOLOR colour = interactive ? LogoColour(m_Tuning, a) : (a << 24 | kLoadingTextGrey);
    const float x = kx * 625.0f;
    // With ky = 2 and no offset the lines stand at 982 - 5 * s, 1002 and 1122. The shadow is black
    // with the text's own alpha, so both fade together.
    for (const HelpLine& line : kHelpLines)
        DrawHelpText(Translate(line.text), D3DXVECTOR2(x, (offset + line.y) * ky - line.textScaleLift * s),
                     D3DXVECTOR2(0, 1), colour, a << 24);
}

// The shadow at the point, the text shifted up and left of it.
void CPelagorApp::DrawHelpText(const std::string& text, const D3DXVECTOR2& at, const D3DXVECTOR2& anchor,
                               D3DCOLOR colour, D3DCOLOR shadow) {
    const float dx = *m_Tuning.GetValuePtr("NamesTextShadowShiftX") * m_fScaleX;
    const float dy = *m_Tuning.GetValuePtr("NamesTextShadowShiftY") * m_fScaleY;
    m_TextBatch.AddTextAligned(text, at, anchor, D3DXCOLOR(shadow), m_fTextScale);
    m_TextBatch.AddTextAligned(text, D3DXVECTOR2(at.x - dx, at.y - dy), anchor, D3DXCOLOR(colour), m_fTextScale);
}

// Placed by m_fScaleX and m_fScaleY, not by the 800 x 600 grid of the panel.
void CPelagorApp::DrawInteractiveModeLabel() {
    if (m_bWallpaperMode) return;
    DrawHelpText(Translate("Interactive mode"), D3DXVECTOR2(1008.0f * m_fScaleX, 8.0f * m_fScaleY), D3DXVECTOR2(1, 0),
                 LogoColour(m_Tuning, 255), 0xFF000000);
}
