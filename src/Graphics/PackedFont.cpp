/*
 * Loads a bitmap font packed into one block: a header, glyph records, kerning records, then the
 * image of the glyph sheet. LoadFromFile and LoadFromResource only fetch the bytes; LoadFromMemory
 * checks and parses them. One read pointer walks the sections in file order, so each loop must
 * leave it exactly at the start of the next section. Glyphs land in a 256-entry table indexed by
 * an 8-bit character code, with 16-bit codes first reduced to the system's ANSI code page. The
 * texture comes last, and the object holds the one reference to it that its destructor releases.
 */
#include "Engine/PackedFont.h"

#include <cstring>
#include <memory>

#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "platform/CRT.h"
#include "platform/D3DX9.h"
#include "platform/Win32.h"

namespace {

// One entry for each value of an unsigned char, so indexing m_glyphs with a reduced code needs no
// range check.
constexpr size_t kTableSize = 256;

struct Header {
    char magic[4];
    char version;
    UINT lineHeight;
    INT scaleW, scaleH;
    UINT imageSize, glyphCount, kerningCount;
};

// The file's glyph record with its code already reduced to 8 bits.
struct GlyphRecord {
    unsigned char code;
    INT xoffset, yoffset, x, y, width, height, xadvance;
};

// Builds the value byte by byte, lowest first, so p needs no alignment: 2C 01 00 00 gives 300.
UINT ReadFontU32(const BYTE* p) { return UINT(p[0]) | UINT(p[1]) << 8 | UINT(p[2]) << 16 | UINT(p[3]) << 24; }
// The cast keeps the bit pattern, so FF FF FF FF reads as -1; offsets and kerning amounts may be
// negative.
INT ReadI32(const BYTE* p) { return INT(ReadFontU32(p)); }
WORD ReadU16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

Header ReadHeader(const BYTE* p) {
    Header h;
    std::memcpy(h.magic, p, 4);
    h.version = char(p[4]);
    // The numeric fields start at offset 8; the three bytes after the version are skipped.
    h.lineHeight = ReadFontU32(p + 8);
    h.scaleW = ReadI32(p + 12);
    h.scaleH = ReadI32(p + 16);
    h.imageSize = ReadFontU32(p + 20);
    h.glyphCount = ReadFontU32(p + 24);
    h.kerningCount = ReadFontU32(p + 28);
    return h;
}

// One UTF-16 code unit as one byte of the system's ANSI code page ("?"-style default when absent).
unsigned char ToAnsi(WORD code) {
    const WCHAR wide = WCHAR(code);
    char byte = 0;
    // The one-byte buffer makes the call fail for a character that needs two bytes in a multi-byte
    // code page, and that character becomes '?' too.
    if (WideCharToMultiByte(CP_ACP, 0, &wide, 1, &byte, 1, nullptr, nullptr) != 1) return '?';
    return static_cast<unsigned char>(byte);
}

GlyphRecord ReadGlyph(const BYTE* p, bool wideCodes) {
    GlyphRecord g;
    g.code = wideCodes ? ToAnsi(ReadU16(p)) : p[0];
    g.xoffset = ReadI32(p + 4);
    g.yoffset = ReadI32(p + 8);
    g.x = ReadI32(p + 12);
    g.y = ReadI32(p + 16);
    g.width = ReadI32(p + 20);
    g.height = ReadI32(p + 24);
    g.xadvance = ReadI32(p + 28);
    return g;
}

// A zero image size in the header gives zero coordinates rather than infinities.
float Ratio(INT value, INT scale) { return scale ? float(value) / float(scale) : 0.f; }

void FillGlyph(PackedGlyph& glyph, const GlyphRecord& r, const Header& h) {
    // With a 256-wide sheet, a glyph at x 64 and 32 wide gets u 0.25 and du 0.125, so its right
    // edge is at 0.375.
    const float u = Ratio(r.x, h.scaleW), v = Ratio(r.y, h.scaleH);
    const float du = Ratio(r.width, h.scaleW), dv = Ratio(r.height, h.scaleH);
    // The corners run top left, top right, bottom right, bottom left. They are appended, so the
    // glyph must come in with an empty uv list.
    glyph.uv.push_back({u, v});
    glyph.uv.push_back({u + du, v});
    glyph.uv.push_back({u + du, v + dv});
    glyph.uv.push_back({u, v + dv});
    glyph.width = r.width;
    glyph.height = r.height;
    glyph.du = du;
    glyph.dv = dv;
    glyph.xoffset = r.xoffset;
    glyph.yoffset = r.yoffset;
    glyph.xadvance = r.xadvance;
    glyph.valid = true;
}

}  // namespace

PackedFont::PackedFont() : m_glyphs(kTableSize) {}

PackedFont::~PackedFont() {
    if (m_pTexture) m_pTexture->Release();
}

bool PackedFont::LoadFromMemory(const void* data, size_t size) {
    // ReadHeader does no bounds check of its own, so the size must be tested before it runs.
    if (!data || size < kHeaderSize) return false;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    const Header h = ReadHeader(bytes);
    if (std::memcmp(h.magic, "fnt0", 4) != 0) return false;
    // The counts come from the file: everything they name must lie inside the data.
    const unsigned long long needed = kHeaderSize + kGlyphRecordSize * (unsigned long long)h.glyphCount +
                                      kKerningRecordSize * (unsigned long long)h.kerningCount + h.imageSize;
    // The sum is done in 64 bits, because a large count times its record size would wrap in 32
    // bits and pass this test. Bytes beyond the needed size are allowed.
    if (needed > size) {
        LogMessage(GetMainLog(), "PackedFont: the header names %llu bytes but the font has %llu\n", needed,
                   (unsigned long long)size);
        return false;
    }
    // The version is compared as the character '1', not the number 1. It selects 16-bit glyph
    // codes; with another version the first byte of a record is the code.
    const bool wideCodes = h.version == '1';
    m_lineHeight = h.lineHeight;

    std::vector<GlyphRecord> records;
    records.reserve(h.glyphCount);
    const BYTE* p = bytes + kHeaderSize;
    for (UINT i = 0; i < h.glyphCount; ++i, p += kGlyphRecordSize) records.push_back(ReadGlyph(p, wideCodes));

    // The whole table is replaced rather than overwritten, since FillGlyph appends corners and
    // characters missing from the new font must become invalid again.
    m_glyphs.assign(kTableSize, PackedGlyph());
    for (const GlyphRecord& r : records) FillGlyph(m_glyphs[r.code], r, h);

    m_kerning.clear();
    m_kerning.reserve(h.kerningCount);
    for (UINT i = 0; i < h.kerningCount; ++i, p += kKerningRecordSize) {
        const PackedKerning k{ReadU16(p), ReadU16(p + 2), ReadI32(p + 4)};
        m_kerning.push_back(k);
        // The list keeps the codes as stored, while this per-glyph lookup uses the reduced ones.
        // If two pairs reduce to the same bytes, the later amount wins.
        m_glyphs[ToAnsi(k.first)].kerning[ToAnsi(k.second)] = k.amount;
    }

    if (m_pTexture) {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    IDirect3DTexture9* texture = nullptr;
    // By now p stands at the image. D3DX_DEFAULT takes the size from the image, rounded up to a
    // power of two; the corners are fractions of the sheet, so such scaling doesn't move them.
    const HRESULT hr = GetStateManager()->CreateTextureFromFileInMemoryEx(
        p, h.imageSize, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER,
        D3DX_FILTER_BOX, nullptr, &texture);
    // On this failure the glyphs, kerning and line height are already the new font's, and
    // m_pTexture is null.
    if (FAILED(hr) || !texture) return false;
    m_pTexture = texture;
    return true;
}

bool PackedFont::LoadFromFile(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    std::vector<BYTE> bytes;
    // Stays -1 when seeking fails. A failed or empty read then leaves the vector empty, and
    // LoadFromMemory rejects it.
    long length = -1;
    if (fseek(file, 0, SEEK_END) == 0) length = ftell(file);
    if (length > 0 && fseek(file, 0, SEEK_SET) == 0) {
        bytes.resize(size_t(length));
        // Shrinks to what was really read, so a short read is judged by its true size.
        bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    }
    fclose(file);
    return LoadFromMemory(bytes.data(), bytes.size());
}

bool PackedFont::LoadFromResource(const char* name) {
    // The null module means the executable that started the process, not a DLL this code may be
    // linked into.
    HRSRC resource = FindResourceA(nullptr, name, RT_RCDATA);
    if (!resource) return false;
    const DWORD size = SizeofResource(nullptr, resource);
    HGLOBAL handle = LoadResource(nullptr, resource);
    const void* data = handle ? LockResource(handle) : nullptr;
    if (!data) return false;
    LoadFromMemory(data, size);
    FreeResource(handle);
    return true;
}
