#pragma once
// The older bitmap font read from a text descriptor ("char id=... x=..." lines), and the static
// DrawRect that fills a screen rectangle with one translucent colour (the tuning panel's boxes).
#include <memory>
#include <string_view>

#include "platform/D3DX9.h"

class CManagedBuffer;

class Font {
public:
    struct Glyph {
        float u = 0.f, v = 0.f, du = 0.f, dv = 0.f;
        INT width = 0, height = 0, xoffset = 0, yoffset = 0, xadvance = 0;
    };
    static constexpr UINT kCapacity = 200;  // characters per draw call

    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Reads "<name>.fnt" and the image "<name>.tga" (plain paths).
    bool Init(IDirect3DDevice9* device, const char* name);
    // The same from two numbered RT_RCDATA resources.
    bool InitFromResources(IDirect3DDevice9* device, WORD descriptorId, WORD imageId);
    // Reads the descriptor text; false unless a complete "common" line was found.
    bool ParseDescriptor(std::string_view text);

    void SetTextColor(const D3DXCOLOR& colour) { m_textColor = colour; }
    void SetBackgroundColor(const D3DXCOLOR& colour) { m_backgroundColor = colour; }
    void SetTextHeight(float height) { m_textHeight = height; }
    float GetTextHeight() const { return m_textHeight; }
    float GetTextWidth(std::string_view text) const;
    // Draws the text with its top-left corner at (x, y), over a box in the background colour.
    void DrawText(float x, float y, std::string_view text);

    const Glyph& GetGlyph(unsigned char code) const { return m_glyphs[code]; }
    UINT GetBase() const { return m_base; }
    UINT GetScaleW() const { return m_scaleW; }
    UINT GetScaleH() const { return m_scaleH; }
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }

    // Device null: the state cache's device; nothing is drawn without one.
    static void DrawRect(IDirect3DDevice9* device, INT left, INT top, INT right, INT bottom, float r, float g, float b,
                         float a);

private:
    bool ParseCharLine(const char* line);
    bool ParseCommonLine(const char* line);
    bool CreateTexture(const void* image, UINT size);
    float Scale() const { return m_base ? m_textHeight / float(m_base) : 1.f; }

    D3DXCOLOR m_textColor{1.f, 1.f, 1.f, 1.f};
    D3DXCOLOR m_backgroundColor{0.f, 0.f, 0.f, 0.f};
    UINT m_scaleW = 0, m_scaleH = 0, m_base = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
    std::shared_ptr<CManagedBuffer> m_pVertexBuffer, m_pIndexBuffer;
    Glyph m_glyphs[256];
    float m_textHeight = 0.f;
};
