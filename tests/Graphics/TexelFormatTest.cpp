/*
 * Checks the reading and writing of single texels in a table of formats, the copying of whole
 * textures built on such formats, and the offsets worked out from a vertex format. The texel tests
 * run on plain byte rows without a device; the copy tests create managed textures, fill them
 * through locks and read them back the same way. The vertex layout test needs no device either.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceFixture.h"
#include "Engine/FrameworkUtils.h"
#include "Graphics/TexelFormat.h"

using pelagor::test::DeviceTest;

namespace {

// Gives the offset of texel 1 in the rows below. The final 2 is right only for the 16-bit formats
// of these tables; a new format of another size has to be added here.
UINT TexelBytes(D3DFORMAT format) {
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) return 4;
    return format == D3DFMT_R8G8B8 ? 3 : 2;
}

struct ReadCase {
    D3DFORMAT format;
    uint32_t bits;  // texel 1 of the row, little-endian
    float r, g, b, a;
};

TEST(TexelFormatTest, ReadsEveryFormatOfTheTable) {
    // Each field is divided by its largest value: 0x33 is 51, and 51 / 255 = 0.2. In 0x40E7 the
    // low byte is 111 001 11 in binary, giving red 7/7, green 1/7 and blue 3/3, and the high byte
    // gives alpha 64/255. The bump formats are read as unsigned, with U in red and V in green.
    // Where a format has no bits for alpha, 0 is expected.
    const ReadCase cases[] = {
        {D3DFMT_R5G6B5, 0xF800, 1, 0, 0, 0},
        {D3DFMT_R5G6B5, 0x07E0, 0, 1, 0, 0},
        {D3DFMT_A8R8G8B8, 0x80FF0033, 1, 0, 0.2f, 128 / 255.f},
        {D3DFMT_X8R8G8B8, 0x80FF0033, 1, 0, 0.2f, 128 / 255.f},  // the fourth byte read as alpha all the same
        {D3DFMT_R8G8B8, 0x00FF0033, 1, 0, 0.2f, 0},
        {D3DFMT_A1R5G5B5, 0x8000 | (31 << 10) | 1, 1, 0, 1 / 31.f, 1},
        {D3DFMT_X1R5G5B5, 15 << 5, 0, 15 / 31.f, 0, 0},
        {D3DFMT_A4R4G4B4, 0xF50A, 5 / 15.f, 0, 10 / 15.f, 1},
        {D3DFMT_X4R4G4B4, 0x3F00, 1, 0, 0, 3 / 15.f},
        {D3DFMT_A8R3G3B2, 0x40E7, 1, 1 / 7.f, 1, 64 / 255.f},
        {D3DFMT_V8U8, 0x8040, 64 / 255.f, 128 / 255.f, 0, 0},
        {D3DFMT_L6V5U5, (63u << 10) | (2 << 5) | 1, 1 / 31.f, 2 / 31.f, 1, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " bits " << std::hex << c.bits);
        // Eight bytes are just enough: with 4-byte texels, texel 1 starts at 4 and the four copied
        // bytes end at 8. Texel 1 is used instead of 0 so that a wrong step between texels is
        // noticed.
        BYTE row[8] = {};
        std::memcpy(row + TexelBytes(c.format), &c.bits, 4);
        // No channel can read as 9, so one that ReadTexel leaves unset fails the comparison.
        D3DXCOLOR v(9, 9, 9, 9);
        ASSERT_TRUE(ReadTexel(row, c.format, 1, &v));
        EXPECT_FLOAT_EQ(v.r, c.r);
        EXPECT_FLOAT_EQ(v.g, c.g);
        EXPECT_FLOAT_EQ(v.b, c.b);
        EXPECT_FLOAT_EQ(v.a, c.a);
    }
}

// Both patterns are four bytes long, so for 2-byte and 3-byte formats they also cover the start of
// the next texel.
struct WriteCase {
    D3DFORMAT format;
    uint32_t before;  // texel 1 and what follows it
    D3DXCOLOR value;
    uint32_t after;
};

TEST(TexelFormatTest, WritesColourFieldsTruncatedAndKeepsTheOtherBits) {
    // A channel is multiplied by the field's largest value and cut off: 0.5 * 255 = 127.5 gives
    // 0x7F, 0.999 * 255 = 254.7 gives 0xFE. For A4R4G4B4, 0.5 * 15 = 7.5 gives 7 while the alpha
    // digit A stays, so 0xA000 becomes 0xAF70. Alpha in the value given is not written in any of
    // these cases.
    const WriteCase cases[] = {
        {D3DFMT_A8R8G8B8, 0x44332211, D3DXCOLOR(1, 0, 0, 0), 0x44FF0000},  // alpha byte untouched
        {D3DFMT_X8R8G8B8, 0x12000000, D3DXCOLOR(0.5f, 0.999f, 0.2f, 1), 0x127FFE33},
        {D3DFMT_R8G8B8, 0xAB000000, D3DXCOLOR(0, 0, 1, 0), 0xAB0000FF},  // the next texel's byte stays
        {D3DFMT_X1R5G5B5, 0x8000, D3DXCOLOR(0.999f, 0, 0, 0), 0x8000 | (30 << 10)},  // 0.999 -> 30, not 31
        {D3DFMT_R5G6B5, 0xBEEF0000, D3DXCOLOR(1, 0.5f, 0.999f, 1), 0xBEEF0000 | (31u << 11) | (31 << 5) | 30},
        {D3DFMT_A4R4G4B4, 0xA000, D3DXCOLOR(1, 0.5f, 0, 0), 0xAF70},
        {D3DFMT_A8R3G3B2, 0x5500, D3DXCOLOR(1, 0.5f, 1, 0), 0x55EF},
        {D3DFMT_V8U8, 0x0000, D3DXCOLOR(0.5f, 1, 1, 1), 0xFF7F},
        {D3DFMT_L6V5U5, 0x0000, D3DXCOLOR(1, 0, 1, 0), (63u << 10) | 31},
        // Out of range values keep only the field's low bits (-62 & 31 = 2); nothing undefined happens.
        {D3DFMT_R5G6B5, 0x0000, D3DXCOLOR(-2.f, 0, 1e30f, 0), 2u << 11},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " expected " << std::hex << c.after);
        BYTE row[8] = {};
        std::memcpy(row + TexelBytes(c.format), &c.before, 4);
        ASSERT_TRUE(WriteTexel(row, c.format, 1, c.value));
        uint32_t after;
        // Comparing all four bytes also catches a write that runs over into the neighbouring
        // texel.
        std::memcpy(&after, row + TexelBytes(c.format), 4);
        EXPECT_EQ(after, c.after);
    }
}

TEST(TexelFormatTest, FormatsOutsideTheTableAreNeitherReadNorWritten) {
    for (D3DFORMAT format : {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_DXT1, D3DFMT_A16B16G16R16F, D3DFMT_UNKNOWN}) {
        EXPECT_FALSE(IsTexelFormatSupported(format));
        BYTE row[16] = {1, 2, 3, 4, 5, 6, 7, 8};
        // Preset values show that a refused read leaves the colour alone, as the row bytes do for
        // a refused write.
        D3DXCOLOR v(0.25f, 0.5f, 0.75f, 1);
        EXPECT_FALSE(ReadTexel(row, format, 0, &v));
        EXPECT_EQ(v.r, 0.25f);
        EXPECT_FALSE(WriteTexel(row, format, 0, D3DXCOLOR(1, 1, 1, 1)));
        EXPECT_EQ(row[0], 1);
        EXPECT_EQ(row[1], 2);
    }
}

// --- Texture copies ---

class TextureCopyTest : public DeviceTest {
protected:
    // The managed pool lets the processor lock the texture. The caller owns the returned reference
    // and has to release it.
    IDirect3DTexture9* Make(UINT size, UINT levels, D3DFORMAT format) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(size, size, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        return texture;
    }
    // Every 32-bit texel of every level set to value.
    static void Fill32(IDirect3DTexture9* texture, uint32_t value) {
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc;
            texture->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT lr;
            ASSERT_EQ(texture->LockRect(level, &lr, nullptr, 0), D3D_OK);
            // Rows are stepped by Pitch because it may be larger than width * 4. The texture must
            // have 32-bit texels; with smaller ones the writes would run past the row.
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x)
                    std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &value, 4);
            texture->UnlockRect(level);
        }
    }
    static std::vector<BYTE> Bytes(IDirect3DTexture9* texture, UINT level) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT lr;
        // EXPECT is used here because a fatal ASSERT works only in functions that return void.
        EXPECT_EQ(texture->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        const BYTE* bits = static_cast<const BYTE*>(lr.pBits);
        // DXT5 stores blocks of 4x4 texels and Pitch is the size of one row of blocks, so a height
        // of 8 gives (8 + 3) / 4 = 2 rows. Rounding up keeps one row for levels lower than 4.
        const UINT rows = desc.Format == D3DFMT_DXT5 ? (desc.Height + 3) / 4 : desc.Height;
        std::vector<BYTE> bytes(bits, bits + size_t(lr.Pitch) * rows);
        texture->UnlockRect(level);
        return bytes;
    }
    static uint32_t Texel32(IDirect3DTexture9* texture, UINT level, UINT x, UINT y) {
        D3DLOCKED_RECT lr;
        EXPECT_EQ(texture->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint32_t v;
        std::memcpy(&v, static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
        texture->UnlockRect(level);
        return v;
    }
};

// The source has no alpha, so full red must arrive as FF0000 beside the destination's own 7F.
TEST_F(TextureCopyTest, CopyKeepsDestinationAlphaAndConvertsFormats) {
    IDirect3DTexture9* source = Make(8, 1, D3DFMT_R5G6B5);
    IDirect3DTexture9* destination = Make(8, 1, D3DFMT_A8R8G8B8);
    Fill32(destination, 0x7F000000);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(source->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            const uint16_t red = 0xF800;
            std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 2, &red, 2);
        }
    source->UnlockRect(0);

    EXPECT_TRUE(CopyTextureTexels(destination, source));
    EXPECT_EQ(Texel32(destination, 0, 7, 7), 0x7FFF0000u);

    // Equal formats follow the same rule: the 0x10 stays although the source has alpha 0x7F, so a
    // plain memory copy of the rows would not do.
    IDirect3DTexture9* same = Make(8, 1, D3DFMT_A8R8G8B8);
    Fill32(same, 0x10203040);
    EXPECT_TRUE(CopyTextureTexels(same, destination));
    EXPECT_EQ(Texel32(same, 0, 3, 3), 0x10FF0000u);
    same->Release();
    source->Release();
    destination->Release();
}

// The result does not tell whether texels were written. A DXT source gives false, but a DXT
// destination or an L8 source gives true with nothing copied, so the tests compare the bytes as
// well.
TEST_F(TextureCopyTest, DxtAndUnknownFormatsWriteNothing) {
    IDirect3DTexture9* dxt = Make(8, 1, D3DFMT_DXT5);
    IDirect3DTexture9* argb = Make(8, 1, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* luminance = Make(8, 1, D3DFMT_L8);
    Fill32(argb, 0x11223344);
    const std::vector<BYTE> argbBefore = Bytes(argb, 0);
    const std::vector<BYTE> dxtBefore = Bytes(dxt, 0);

    EXPECT_FALSE(CopyTextureTexels(argb, dxt));
    EXPECT_NE(NewLog().find("FAILED to read info from DXT texture!\n"), std::string::npos);
    EXPECT_EQ(Bytes(argb, 0), argbBefore);

    EXPECT_TRUE(CopyTextureTexels(dxt, argb));  // same levels and sizes; the DXT texels stay as they were
    EXPECT_EQ(Bytes(dxt, 0), dxtBefore);

    // A source nothing can be decoded from leaves the destination as it was.
    EXPECT_TRUE(CopyTextureTexels(argb, luminance));
    EXPECT_EQ(Bytes(argb, 0), argbBefore);
    dxt->Release();
    argb->Release();
    luminance->Release();
}

// Levels are paired by number, not by size: level 0 copies a 128x128 part of the 256x256 source,
// and level 7 a single texel out of 2x2. The result is false because the textures differ, even
// though the common part has been copied.
TEST_F(TextureCopyTest, DifferentSizesCopyTheCommonPartOfTheCommonLevels) {
    IDirect3DTexture9* source = Make(256, 9, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* destination = Make(128, 8, D3DFMT_X8R8G8B8);
    ASSERT_EQ(source->GetLevelCount(), 9u);
    ASSERT_EQ(destination->GetLevelCount(), 8u);
    Fill32(source, 0x00ABCDEF);
    Fill32(destination, 0x01000000);

    EXPECT_FALSE(CopyTextureTexels(destination, source));
    for (UINT level = 0; level < 8; ++level) {
        // The last row and column of the destination level, 127 at level 0 and 0 at level 7; it is
        // the texel missed first if the common size comes out too small.
        const UINT last = (128 >> level) - 1;
        EXPECT_EQ(Texel32(destination, level, last, last), 0x01ABCDEFu) << level;
    }

    IDirect3DTexture9* fewer = Make(256, 8, D3DFMT_A8R8G8B8);
    EXPECT_FALSE(CopyTextureTexels(fewer, source));  // sizes equal but one level short
    source->Release();
    destination->Release();
    fewer->Release();
}

// --- Vertex layouts ---

struct LayoutCase {
    DWORD fvf;
    FVFLayout expected;
};

TEST(FVFLayoutTest, LayoutsOfTheMeshFormats) {
    // Offsets add up the parts in front: position 12, normal 12, diffuse 4 and specular 4 put the
    // texture coordinates at 32. An absent part adds nothing, so its own offset equals that of the
    // part after it.
    const LayoutCase cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, {true, 12, false, 24, 1, 24}},
        {0x144, {false, 12, true, 12, 1, 16}},  // XYZRHW | DIFFUSE | TEX1: position still taken as 12 bytes
        {0x44, {false, 12, false, 12, 0, 12}},  // no texture coordinates: no colour reported
        {0x42, {false, 12, false, 12, 0, 12}},
        {D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1, {true, 12, false, 24, 1, 24}},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0),
         {true, 12, true, 24, 2, 32}},
        {D3DFVF_XYZ | D3DFVF_SPECULAR | D3DFVF_TEX1, {false, 12, false, 12, 1, 16}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "fvf 0x" << std::hex << c.fvf);
        FVFLayout layout;
        // Filled with a nonzero pattern so that a field GetFVFLayout forgets to set does not pass
        // as 0 or false.
        std::memset(&layout, 0xCD, sizeof layout);
        GetFVFLayout(&layout, c.fvf);
        EXPECT_EQ(layout.hasNormal, c.expected.hasNormal);
        EXPECT_EQ(layout.normalOffset, c.expected.normalOffset);
        EXPECT_EQ(layout.hasDiffuse, c.expected.hasDiffuse);
        EXPECT_EQ(layout.diffuseOffset, c.expected.diffuseOffset);
        EXPECT_EQ(layout.texCoordSets, c.expected.texCoordSets);
        EXPECT_EQ(layout.texCoordOffset, c.expected.texCoordOffset);
    }
}

}  // namespace
