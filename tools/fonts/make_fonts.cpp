// Renders the renderer's two packed bitmap fonts ("fnt0", version 0) from a DejaVu face:
// NEWFONT.FNT in code page 1252 and RUSFONT.FNT in 1251, each with the 159 glyphs of the codes
// 32 to 126 and 192 to 255 (printable ASCII and the code page's accented or Cyrillic letters).
//
//     make_fonts <folder>            write both files into the folder
//     make_fonts --check <folder>    exit 1 when the files there differ from what would be written
//     --face <path>                  another face (default: DejaVu Sans from fonts-dejavu-core)
//
// Every glyph cell spans the whole line (43 texels, y offset 0) and at least the glyph's advance,
// so a plain letter has x offset 0 and width = advance; ink that overhangs widens the cell.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kLineHeight = 43;
constexpr int kImageSize = 512;
constexpr int kGap = 2;  // empty texels between cells, so filtering never bleeds a neighbour in
constexpr unsigned char kPadding = 0xCC;
const char* const kDefaultFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Glyph {
    unsigned char code;
    uint16_t unicode;
    FT_UInt index;
    int xoffset, width, xadvance;
    int x = 0, y = 0;
    std::vector<unsigned char> coverage;  // width x kLineHeight
};

struct Kerning {
    uint16_t first, second;
    int32_t amount;
};

// The Unicode character of a byte of the code page, 0 where the code page leaves it undefined.
uint16_t ToUnicode(const char* codePage, unsigned char byte) {
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    if (cd == iconv_t(-1)) return 0;
    char in = char(byte), out[4];
    char* pin = &in;
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const bool ok = iconv(cd, &pin, &inLeft, &pout, &outLeft) != size_t(-1) && outLeft == 2;
    iconv_close(cd);
    return ok ? uint16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8) : 0;
}

// Renders one character into a cell of the full line height; false when the face lacks it.
bool RenderGlyph(FT_Face face, int baseline, Glyph& g) {
    g.index = FT_Get_Char_Index(face, g.unicode);
    if (!g.index || FT_Load_Glyph(face, g.index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    g.xadvance = int((slot->advance.x + 32) >> 6);
    const int left = slot->bitmap_left, right = left + int(bitmap.width);
    g.xoffset = std::min(0, left);
    g.width = std::max(g.xadvance, right) - g.xoffset;
    g.coverage.assign(size_t(g.width) * kLineHeight, 0);
    const int top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = top + int(row);
        if (y < 0 || y >= kLineHeight) continue;
        for (unsigned col = 0; col < bitmap.width; ++col)
            g.coverage[size_t(y) * g.width + (left - g.xoffset) + col] = bitmap.buffer[row * bitmap.pitch + col];
    }
    return true;
}

// Places the cells in rows, left to right; false when they do not fit the image.
bool Pack(std::vector<Glyph>& glyphs) {
    int x = kGap, y = kGap;
    for (Glyph& g : glyphs) {
        if (x + g.width + kGap > kImageSize) {
            x = kGap;
            y += kLineHeight + kGap;
        }
        if (y + kLineHeight + kGap > kImageSize) return false;
        g.x = x;
        g.y = y;
        x += g.width + kGap;
    }
    return true;
}

// Uncompressed 32-bit TGA, top-left origin: white texels whose alpha is the coverage.
std::vector<unsigned char> MakeTga(const std::vector<Glyph>& glyphs) {
    std::vector<unsigned char> tga(18 + size_t(kImageSize) * kImageSize * 4, 0);
    tga[2] = 2;  // true colour, raw
    tga[12] = kImageSize & 0xFF;
    tga[13] = kImageSize >> 8;
    tga[14] = kImageSize & 0xFF;
    tga[15] = kImageSize >> 8;
    tga[16] = 32;
    tga[17] = 0x28;  // 8 alpha bits, rows from the top
    unsigned char* texels = tga.data() + 18;
    for (int i = 0; i < kImageSize * kImageSize; ++i) std::memset(texels + 4 * i, 0xFF, 3);
    for (const Glyph& g : glyphs)
        for (int row = 0; row < kLineHeight; ++row)
            for (int col = 0; col < g.width; ++col)
                texels[(size_t(g.y + row) * kImageSize + g.x + col) * 4 + 3] = g.coverage[size_t(row) * g.width + col];
    return tga;
}

void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}
void Put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
}

std::vector<unsigned char> MakeFont(const std::vector<Glyph>& glyphs, const std::vector<Kerning>& kerning) {
    const std::vector<unsigned char> image = MakeTga(glyphs);
    std::vector<unsigned char> out = {'f', 'n', 't', '0', '0', kPadding, kPadding, kPadding};
    Put32(out, kLineHeight);
    Put32(out, kImageSize);
    Put32(out, kImageSize);
    Put32(out, uint32_t(image.size()));
    Put32(out, uint32_t(glyphs.size()));
    Put32(out, uint32_t(kerning.size()));
    for (const Glyph& g : glyphs) {
        out.insert(out.end(), {g.code, kPadding, kPadding, kPadding});
        for (int v : {g.xoffset, 0, g.x, g.y, g.width, kLineHeight, g.xadvance}) Put32(out, uint32_t(v));
    }
    for (const Kerning& k : kerning) {
        Put16(out, k.first);
        Put16(out, k.second);
        Put32(out, uint32_t(k.amount));
    }
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// The face's kerning between every two glyphs of the font, in whole texels (zero pairs left out).
std::vector<Kerning> ReadKerning(FT_Face face, const std::vector<Glyph>& glyphs) {
    std::vector<Kerning> pairs;
    if (!FT_HAS_KERNING(face)) return pairs;
    for (const Glyph& a : glyphs)
        for (const Glyph& b : glyphs) {
            FT_Vector delta;
            if (FT_Get_Kerning(face, a.index, b.index, FT_KERNING_DEFAULT, &delta)) continue;
            const int amount = int(delta.x >> 6);
            if (amount) pairs.push_back({a.unicode, b.unicode, amount});
        }
    return pairs;
}

bool BuildFont(FT_Face face, const char* codePage, std::vector<unsigned char>& out) {
    // The pixel size at which the face's ascender and descender span exactly one line.
    const double span = double(face->ascender - face->descender);
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::floor(kLineHeight * face->units_per_EM / span)));
    const int baseline = int(std::lround(double(face->ascender) * face->size->metrics.y_ppem / face->units_per_EM));
    std::vector<Glyph> glyphs;
    for (int code = 32; code <= 255; ++code) {
        if (code > 126 && code < 192) continue;
        Glyph g{};
        g.code = (unsigned char)code;
        g.unicode = ToUnicode(codePage, g.code);
        if (!g.unicode || !RenderGlyph(face, baseline, g)) {
            fprintf(stderr, "make_fonts: the face has no glyph for %s code %d\n", codePage, code);
            return false;
        }
        glyphs.push_back(std::move(g));
    }
    if (!Pack(glyphs)) {
        fprintf(stderr, "make_fonts: the %s glyphs do not fit a %dx%d image\n", codePage, kImageSize, kImageSize);
        return false;
    }
    out = MakeFont(glyphs, ReadKerning(face, glyphs));
    printf("%s: %zu glyphs\n", codePage, glyphs.size());
    return true;
}

// The library and its one face, released on every way out.
class FreeType {
public:
    FreeType() {
        if (FT_Init_FreeType(&m_library)) m_library = nullptr;
    }
    ~FreeType() {
        if (m_face) FT_Done_Face(m_face);
        if (m_library) FT_Done_FreeType(m_library);
    }
    FT_Face Open(const std::string& path) {
        if (!m_library || FT_New_Face(m_library, path.c_str(), 0, &m_face)) m_face = nullptr;
        return m_face;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    std::string folder, facePath = kDefaultFace;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check") check = true;
        else if (arg == "--face" && i + 1 < argc) facePath = argv[++i];
        else folder = arg;
    }
    if (folder.empty()) {
        fprintf(stderr, "usage: make_fonts [--check] [--face <path>] <folder>\n");
        return 2;
    }
    FreeType ft;
    FT_Face face = ft.Open(facePath);
    if (!face) {
        fprintf(stderr, "make_fonts: cannot open the face %s\n", facePath.c_str());
        return 2;
    }
    const struct {
        const char* codePage;
        const char* file;
    } kFonts[] = {{"CP1252", "NEWFONT.FNT"}, {"CP1251", "RUSFONT.FNT"}};
    int status = 0;
    for (const auto& f : kFonts) {
        std::vector<unsigned char> bytes;
        if (!BuildFont(face, f.codePage, bytes)) return 2;
        const std::string path = folder + "/" + f.file;
        if (check) {
            if (ReadFile(path) != bytes) {
                fprintf(stderr, "%s is out of date: run make_fonts %s\n", path.c_str(), folder.c_str());
                status = 1;
            }
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            fprintf(stderr, "make_fonts: cannot write %s\n", path.c_str());
            return 2;
        }
    }
    return status;
}
