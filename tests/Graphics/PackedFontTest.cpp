/*
 * Tests loading a font from a packed binary file: a header, glyph records, kerning pairs and an
 * image that becomes the texture. Most tests describe a file in an FntFile, turn it into bytes
 * with Build and load these from memory; others go through a file or a resource, including the two
 * shipped fonts. The loaded font is a table of 256 entries, and the tests check which entry a
 * glyph code lands in and what is kept when data is missing, repeated or too short.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/PackedFont.h"
#include "FontTestSupport.h"

using namespace pelagor::test;
namespace t = platform::testing;

namespace {

class PackedFontTest : public FontDeviceTest {
protected:
    void TearDown() override {
        // The code page is set for the whole test platform, so a page chosen by one test must not
        // carry over into the next.
        t::SetAnsiCodePage(0);
        FontDeviceTest::TearDown();
    }
    static bool Load(PackedFont& font, const Bytes& bytes) { return font.LoadFromMemory(bytes.data(), bytes.size()); }
    static FntFile AllCodesFrom32() {
        FntFile f;
        // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
        for (int c = 32; c <= 255; ++c) f.glyphs.push_back(Glyph8(uint8_t(c), 6, 7));
        return f;
    }
};

TEST_F(PackedFontTest, VersionZeroWithPaddingLoadsCodes32To255) {
    const UINT loadedBefore = m_cache->GetVideoMemory().GetLoadedTextureBytes();
    PackedFont font;
    ASSERT_TRUE(Load(font, AllCodesFrom32().Build()));
    ASSERT_NE(font.GetTexture(), nullptr);
    // The image is 4 x 4 texels of 4 bytes, 64 bytes in all.
    EXPECT_EQ(m_cache->GetVideoMemory().GetLoadedTextureBytes() - loadedBefore, 4u * 4u * 4u);
    EXPECT_EQ(font.GetLineHeight(), 20u);
    for (unsigned c = 0; c < 256; ++c) EXPECT_EQ(font.GetGlyph(c).valid, c >= 32) << c;
    // 'A' + 256 is 321, and its low 8 bits are 65, 'A' again.
    const PackedGlyph& g = font.GetGlyph('A' + 256);  // the low 8 bits choose the entry
    ASSERT_EQ(g.uv.size(), 4u);
    // Corners run from left top (0) over right top and right bottom (2) to left bottom (3). The
    // cell starts at 8, 4 and is 6 wide and 20 high, so it ends at 14, 24. The divisors 64 and 32
    // aren't the size of the 4 x 4 image.
    EXPECT_FLOAT_EQ(g.uv[0].u, 8.f / 64.f);
    EXPECT_FLOAT_EQ(g.uv[0].v, 4.f / 32.f);
    EXPECT_FLOAT_EQ(g.uv[2].u, 14.f / 64.f);
    EXPECT_FLOAT_EQ(g.uv[2].v, 24.f / 32.f);
    EXPECT_FLOAT_EQ(g.uv[3].u, 8.f / 64.f);
    EXPECT_FLOAT_EQ(g.du, 6.f / 64.f);
    EXPECT_EQ(g.xadvance, 7);
}

TEST_F(PackedFontTest, GlyphCodesFollowTheVersionAndTheAnsiCodePage) {
    struct Case {
        char version;
        UINT codePage;
        uint16_t code;
        unsigned entry;
    };
    // With version '1' the code is converted through the ANSI code page, so 0x0416 gives 0xC6
    // under 1251 but '?' under 1252. With the other versions here the page plays no part and
    // 0x0416 is cut to 0x16.
    const Case cases[] = {
        {'1', 1251, 0x0416, 0xC6},  // Cyrillic Zhe
        {'1', 1252, 0x00C6, 0xC6},  // AE
        {'1', 1251, 0x4E00, '?'},   // not in the code page: its default character
        {'1', 1252, 0x0416, '?'},
        {'2', 1251, 0x0416, 0x16},  // any other version: the low byte as it stands
        {'x', 1251, 0x0416, 0x16},
    };
    for (const Case& c : cases) {
        t::SetAnsiCodePage(c.codePage);
        FntFile f;
        f.version = c.version;
        f.glyphs = {{c.code, 0, 0, 0, 0, 5, 5, 5}};
        PackedFont font;
        ASSERT_TRUE(Load(font, f.Build()));
        // Goes through the whole table, so a glyph that also landed in a second entry would be
        // caught.
        for (unsigned e = 0; e < 256; ++e)
            EXPECT_EQ(font.GetGlyph(e).valid, e == c.entry) << c.version << " " << c.codePage << " " << e;
    }
}

TEST_F(PackedFontTest, KerningFillsTheFirstCodesEntryEvenWithoutAGlyph) {
    FntFile f;
    f.glyphs = {Glyph8('A', 5, 6), Glyph8('V', 5, 6)};
    f.kerning = {{'Q', 'A', -3}, {'A', 'V', -1}, {'A', 'V', -2}};  // a later pair replaces an earlier one
    PackedFont font;
    ASSERT_TRUE(Load(font, f.Build()));
    // Q has kerning but no glyph, so an entry with content isn't necessarily one that can be
    // drawn; valid decides.
    EXPECT_FALSE(font.GetGlyph('Q').valid);
    EXPECT_EQ(font.GetGlyph('Q').kerning.at('A'), -3);
    EXPECT_EQ(font.GetGlyph('A').kerning.at('V'), -2);
    // The font's own list keeps all three pairs as read; only the map inside each entry merges the
    // repeated one.
    EXPECT_EQ(font.GetKerning().size(), 3u);
}

TEST_F(PackedFontTest, DuplicateCodeKeepsTheLaterMetricsBehindTheEarlierCoordinates) {
    FntFile f;
    f.glyphs = {Glyph8('A', 5, 6), Glyph8('A', 9, 11)};
    PackedFont font;
    ASSERT_TRUE(Load(font, f.Build()));
    EXPECT_EQ(font.GetGlyph('A').xadvance, 11);
    // Each record appends its four corners but overwrites the metrics. The right edge in uv[1] is
    // 8 + 5 = 13, from the first record's width, while the advance of 11 comes from the second.
    EXPECT_EQ(font.GetGlyph('A').uv.size(), 8u);
    EXPECT_FLOAT_EQ(font.GetGlyph('A').uv[1].u, 13.f / 64.f);
}

TEST_F(PackedFontTest, EmptyFileParsesButFailsAtTheTexture) {
    FntFile f;
    f.image.clear();
    const Bytes bytes = f.Build();
    // 32 bytes is the bare header. It is enough to set the line height, but with no image there is
    // no texture, and that makes the load fail.
    ASSERT_EQ(bytes.size(), 32u);
    PackedFont font;
    EXPECT_FALSE(Load(font, bytes));
    EXPECT_EQ(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetLineHeight(), 20u);
}

TEST_F(PackedFontTest, ShortOrForeignDataChangesNothing) {
    PackedFont font;
    ASSERT_TRUE(Load(font, AllCodesFrom32().Build()));
    Bytes wrongMagic = AllCodesFrom32().Build();
    wrongMagic[3] = '1';
    EXPECT_FALSE(font.LoadFromMemory(nullptr, 100));
    // One byte short of the 32-byte header.
    EXPECT_FALSE(font.LoadFromMemory(wrongMagic.data(), 31));
    EXPECT_FALSE(Load(font, wrongMagic));
    // The font loaded at the start is intact: a refused load neither clears the glyphs nor drops
    // the texture.
    EXPECT_TRUE(font.GetGlyph('A').valid);
    EXPECT_NE(font.GetTexture(), nullptr);
}

// The header's counts come from the file: counts that run past its end are refused, even where
// 32-bit arithmetic would wrap them back inside.
TEST_F(PackedFontTest, CountsPastTheEndAreRefused) {
    struct Case {
        const char* what;
        // Signed 64-bit, so that -1, which leaves the built file's own count in place, stays
        // distinct from 0xFFFFFFFF, a value the 32-bit header field can hold.
        int64_t glyphCount, kerningCount, imageSize;
    };
    const Case cases[] = {
        {"one glyph too many", 3, -1, -1},
        {"kerning past the end", -1, 1000, -1},
        {"image one byte longer", -1, -1, 4 * 4 * 4 + 18 + 1},
        {"glyphs wrapping 32 bits", 0x08000000, -1, -1},
        {"kerning wrapping 32 bits", -1, 0x20000000, -1},
        {"image size at the top", -1, -1, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        FntFile f;
        f.glyphs = {Glyph8('A', 5, 6), Glyph8('B', 5, 6)};
        f.glyphCount = c.glyphCount;
        f.kerningCount = c.kerningCount;
        f.imageSize = c.imageSize;
        PackedFont font;
        // The search below starts here; otherwise the message from the first case would satisfy
        // all the later ones.
        const size_t logBefore = NewLog().size();
        EXPECT_FALSE(Load(font, f.Build())) << c.what;
        EXPECT_FALSE(font.GetGlyph('A').valid) << c.what;
        // Still 0, so the counts are checked before anything from the header is taken over.
        EXPECT_EQ(font.GetLineHeight(), 0u) << c.what;
        EXPECT_NE(NewLog().find("PackedFont: the header names", logBefore), std::string::npos) << c.what;
    }
}

TEST_F(PackedFontTest, FilesAndResources) {
    TempDir dir;
    // Both Build results live until the end of this statement, so the string has copied the bytes
    // before they are freed.
    const std::string path = dir.Write("Tiny.fnt", std::string(reinterpret_cast<const char*>(AllCodesFrom32().Build().data()),
                                                              AllCodesFrom32().Build().size()));
    PackedFont fromFile, missing, fromResource, broken, absent;
    EXPECT_TRUE(fromFile.LoadFromFile(path.c_str()));
    EXPECT_TRUE(fromFile.GetGlyph('z').valid);
    EXPECT_FALSE(missing.LoadFromFile((dir.Path() + "/NoSuchFont.fnt").c_str()));

    const Bytes tiny = AllCodesFrom32().Build();
    t::AddResource("#10", "TINY.FNT", std::string(tiny.begin(), tiny.end()));
    t::AddResource("#10", "BROKEN.FNT", "fnt0 but nothing else");
    // The name is found whatever its case: it was added as TINY.FNT.
    EXPECT_TRUE(fromResource.LoadFromResource("tiny.fnt"));
    EXPECT_NE(fromResource.GetTexture(), nullptr);
    // Found but unusable: still true; the texture tells.
    EXPECT_TRUE(broken.LoadFromResource("BROKEN.FNT"));
    EXPECT_EQ(broken.GetTexture(), nullptr);
    EXPECT_FALSE(absent.LoadFromResource("NOSUCH.FNT"));
}

TEST_F(PackedFontTest, ShippedFontsMeetTheirStatistics) {
    for (const char* name : {"newfont.fnt", "RUSFONT.FNT"}) {
        PackedFont font;
        ASSERT_TRUE(font.LoadFromResource(name)) << name;
        ASSERT_NE(font.GetTexture(), nullptr) << name;
        EXPECT_EQ(font.GetLineHeight(), 43u) << name;
        unsigned valid = 0;
        for (unsigned c = 0; c < 256; ++c) valid += font.GetGlyph(c).valid;
        EXPECT_EQ(valid, 159u) << name;
        EXPECT_FALSE(font.GetGlyph(31).valid) << name;
        EXPECT_FALSE(font.GetGlyph(0x80).valid) << name;
        EXPECT_TRUE(font.GetGlyph(0xFF).valid) << name;
        const PackedGlyph& a = font.GetGlyph('A');
        EXPECT_EQ(a.xoffset, 0) << name;
        EXPECT_EQ(a.yoffset, 0) << name;
        EXPECT_EQ(a.height, 43) << name;
        // The advance equals the width, so these glyphs follow each other without extra spacing.
        EXPECT_EQ(a.xadvance, a.width) << name;
        EXPECT_FALSE(font.GetKerning().empty()) << name;

        D3DSURFACE_DESC desc{};
        font.GetTexture()->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 512u);
        EXPECT_EQ(desc.Height, 512u);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(font.GetTexture()->GetLevelCount(), 1u);
    }
}

// The image is white with the glyph's coverage in alpha, rows from the top: the ink of "A" lies
// inside its cell and the space's cell is empty.
TEST_F(PackedFontTest, ShippedImageHoldsTheGlyphsWhereTheTableSays) {
    PackedFont font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(font.GetTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto inkOf = [&](unsigned code) {
        const PackedGlyph& g = font.GetGlyph(code);
        // Multiplying by the texture size undoes the division made at load, and the added 0.5
        // rounds to the nearest texel, so that 13.9999 becomes 14 and not 13.
        const int x0 = int(g.uv[0].u * 512.f + 0.5f), y0 = int(g.uv[0].v * 512.f + 0.5f);
        unsigned ink = 0;
        for (int y = y0; y < y0 + g.height; ++y)
            for (int x = x0; x < x0 + g.width; ++x)
                ink += static_cast<const BYTE*>(locked.pBits)[y * locked.Pitch + x * 4 + 3];
        return ink;
    };
    // Ink is a sum of alpha values, so 10000 corresponds to about 40 fully opaque texels.
    EXPECT_GT(inkOf('A'), 10000u);
    EXPECT_EQ(inkOf(' '), 0u);
    // inkOf reads through locked.pBits, so it must not be called after this.
    font.GetTexture()->UnlockRect(0);
    EXPECT_EQ(font.GetGlyph('A').kerning.at('V'), -2);
}

TEST_F(PackedFontTest, AnUnloadedFontHasInvalidEntries) {
    PackedFont font;
    EXPECT_FALSE(font.GetGlyph('A').valid);
    EXPECT_EQ(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetLineHeight(), 0u);
}

}  // namespace
