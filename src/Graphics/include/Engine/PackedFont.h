#pragma once
// The bitmap font of all overlay text: one "fnt0" file holds the glyph metrics, the kerning pairs
// and the font image, loaded into a 256-entry glyph table (by 8-bit code) and a managed texture.
#include <map>
#include <vector>

#include "platform/Direct3D9.h"

struct PackedGlyph {
    struct TexCoord {
        float u, v;
    };
    std::map<unsigned char, INT> kerning;  // following character -> texels added to the advance
    bool valid = false;
    std::vector<TexCoord> uv;  // four per record: top-left, top-right, bottom-right, bottom-left
    INT width = 0, height = 0;
    float du = 0.f, dv = 0.f;
    INT xoffset = 0, yoffset = 0, xadvance = 0;
};

// One kerning record of the file, as read.
struct PackedKerning {
    WORD first, second;
    INT amount;
};

class PackedFont {
public:
    static constexpr size_t kHeaderSize = 32;
    static constexpr size_t kGlyphRecordSize = 32;
    static constexpr size_t kKerningRecordSize = 8;

    PackedFont();
    ~PackedFont();
    PackedFont(const PackedFont&) = delete;
    PackedFont& operator=(const PackedFont&) = delete;

    // True when the texture was created. Data whose header counts run past its end is refused.
    bool LoadFromMemory(const void* data, size_t size);
    // A plain path (relative to the current folder); false when the file cannot be opened.
    bool LoadFromFile(const char* path);
    // An RT_RCDATA resource of the program; true whenever its bytes were obtained.
    bool LoadFromResource(const char* name);

    // The entry of the low 8 bits of the code (an unloaded font has 256 invalid entries).
    PackedGlyph& GetGlyph(unsigned code) { return m_glyphs[code & 0xFF]; }
    const PackedGlyph& GetGlyph(unsigned code) const { return m_glyphs[code & 0xFF]; }
    UINT GetLineHeight() const { return m_lineHeight; }
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }
    const std::vector<PackedKerning>& GetKerning() const { return m_kerning; }

private:
    IDirect3DTexture9* m_pTexture = nullptr;
    std::vector<PackedGlyph> m_glyphs;
    std::vector<PackedKerning> m_kerning;
    UINT m_lineHeight = 0;
};
