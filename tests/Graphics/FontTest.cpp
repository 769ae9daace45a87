/*
 * Checks rectangle and text drawing by reading back vertex data, recorded device calls and draw
 * counters. DrawRect fills shared buffers with four corners and six indices and puts the render
 * states back afterwards. The font tests parse descriptor text into a glyph table, then load a
 * descriptor and image from a folder and draw a string long enough to need several calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/Font.h"
#include "Engine/ManagedBuffer.h"
#include "FontTestSupport.h"

using namespace pelagor::test;
namespace t = platform::testing;

namespace {

// The layout has to match the vertices DrawRect writes: four floats and a colour, 20 bytes each.
struct RectVertex {
    float x, y, z, rhw;
    DWORD colour;
};

class FontTest : public FontDeviceTest {
protected:
    static RectVertex VertexAt(unsigned i) {
        RectVertex v;
        // Copying the bytes avoids reading the raw buffer through a pointer of another type.
        std::memcpy(&v, GetFontRectBuffers().m_pVertices->GetData() + i * sizeof v, sizeof v);
        return v;
    }
};

TEST_F(FontTest, DrawRectFillsTwoTrianglesInsideAStateScope) {
    // Both states are changed by DrawRect, so they are noted here and compared after the call.
    const DWORD zBefore = m_cache->GetRenderState(D3DRS_ZENABLE);
    const DWORD cullBefore = m_cache->GetRenderState(D3DRS_CULLMODE);
    ClearCalls();
    m_device->BeginScene();
    Font::DrawRect(nullptr, 10, 20, 110, 70, 1.f, 0.5f, 0.f, 0.25f);
    m_device->EndScene();
    const CFontRectBuffers& buffers = GetFontRectBuffers();
    // Four vertices of 20 bytes make 80, and six 16-bit indices make 12.
    EXPECT_EQ(buffers.m_pVertices->GetByteSize(), 80u);
    EXPECT_EQ(buffers.m_pIndices->GetByteSize(), 12u);
    EXPECT_EQ(buffers.m_pVertices->GetName(), "Font::DrawRect");
    EXPECT_FALSE(buffers.m_pVertices->IsDedicated());
    const WORD* indices = reinterpret_cast<const WORD*>(buffers.m_pIndices->GetData());
    // The corners run top left, top right, bottom left, bottom right, so the two triangles share
    // the edge from 1 to 2.
    EXPECT_EQ(std::vector<WORD>(indices, indices + 6), (std::vector<WORD>{0, 1, 2, 1, 3, 2}));
    const float corners[4][2] = {{10, 20}, {110, 20}, {10, 70}, {110, 70}};
    for (unsigned i = 0; i < 4; ++i) {
        const RectVertex v = VertexAt(i);
        EXPECT_EQ(v.x, corners[i][0]);
        EXPECT_EQ(v.y, corners[i][1]);
        EXPECT_EQ(v.rhw, 1.f);
        // Channels are scaled by 255 and rounded: alpha 0.25 gives 63.75 and so 0x40, red 1 gives
        // 0xFF, green 0.5 gives 127.5 and so 0x80, blue 0 gives 0.
        EXPECT_EQ(v.colour, 0x40FF8000u);
    }
    // 68 is a transformed position with a diffuse colour. The render states turn depth testing and
    // culling off and blending on, and stage 0 takes its colour from the diffuse value.
    for (const char* call : {"SetFVF(68)", "SetIndices(buffer)", "SetVertexShader(null)", "SetTexture(0,null)",
                             "SetTexture(2,null)", "SetRenderState(7,0)", "SetRenderState(22,1)",
                             "SetRenderState(27,1)", "SetTextureStageState(0,1,2)", "SetTextureStageState(0,2,0)"})
        EXPECT_TRUE(HasCall(call)) << call;
    EXPECT_EQ(CountCalls("SetStreamSource(0,buffer,"), 1u);
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(4,0,0,4,"), 1u);
    EXPECT_EQ(t::GetDeviceCounters(m_device).primitives, 2u);
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ZENABLE), zBefore);
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_CULLMODE), cullBefore);
}

TEST_F(FontTest, DrawRectKeepsItsBuffersAndDrawsReversedOrClearRectangles) {
    m_device->BeginScene();
    Font::DrawRect(nullptr, 0, 0, 5, 5, 1.f, 1.f, 1.f, 1.f);
    const auto vertices = GetFontRectBuffers().m_pVertices;
    // Colours are clamped to the range 0 to 1 first, so red 2 becomes 0xFF and green -1 becomes 0.
    // The corners are kept in the order given, and with culling off the reversed rectangle is
    // still drawn.
    Font::DrawRect(m_device, 50, 40, 10, 5, 2.f, -1.f, 0.5f, 0.f);  // reversed, transparent
    m_device->EndScene();
    EXPECT_EQ(GetFontRectBuffers().m_pVertices, vertices);
    EXPECT_EQ(VertexAt(0).x, 50.f);
    EXPECT_EQ(VertexAt(3).y, 5.f);
    EXPECT_EQ(VertexAt(0).colour, 0x00FF0080u);
    EXPECT_EQ(t::GetDeviceCounters(m_device).draws, 2u);
}

TEST_F(FontTest, DrawRectWithoutADeviceDrawsNothing) {
    // A null device argument makes DrawRect use the cache's device, so clearing that one leaves
    // nothing to draw with. It is put back before teardown.
    m_cache->SetDevice(nullptr);
    m_device->BeginScene();
    Font::DrawRect(nullptr, 0, 0, 5, 5, 1.f, 1.f, 1.f, 1.f);
    m_device->EndScene();
    m_cache->SetDevice(m_device);
    EXPECT_EQ(t::GetDeviceCounters(m_device).draws, 0u);
}

TEST_F(FontTest, DescriptorLinesFillTheGlyphTable) {
    Font font;
    // Without a common line there is no scaleW or scaleH to divide glyph positions by, and parsing
    // fails.
    EXPECT_FALSE(font.ParseDescriptor("info face=x\nchar id=65 x=1 y=2 width=3 height=4 xoffset=5 yoffset=6 "
                                      "xadvance=7 page=0\n"));
    const char* text =
        "info face=\"DejaVu\" size=32\n"
        "common lineHeight=43 base=38 scaleW=256 scaleH=128 pages=1\n"
        "char id=65 x=16 y=32 width=20 height=30 xoffset=1 yoffset=9 xadvance=22 page=0\r\n"
        "char id=66 x=16 y=32 width=20\n"  // incomplete: ignored
        "char id=300 x=1 y=1 width=1 height=1 xoffset=1 yoffset=1 xadvance=99 page=0\n";
    ASSERT_TRUE(font.ParseDescriptor(text));
    EXPECT_EQ(font.GetBase(), 32u);
    EXPECT_EQ(font.GetTextHeight(), 32.f);
    const Font::Glyph& a = font.GetGlyph('A');
    EXPECT_FLOAT_EQ(a.u, 16.f / 256.f);
    EXPECT_FLOAT_EQ(a.dv, 30.f / 128.f);
    EXPECT_EQ(a.yoffset, 2);
    EXPECT_EQ(a.xadvance, 22);
    EXPECT_EQ(font.GetGlyph('B').xadvance, 0);
    // 300 & 0xFF is 44. The glyph with id 300 must be left out and not wrap round into that slot.
    EXPECT_EQ(font.GetGlyph(300 & 0xFF).xadvance, 0);
    font.SetTextHeight(64.f);
    // Two glyphs advance 22 each, and the height 64 is twice the original 32, which gives 88.
    EXPECT_FLOAT_EQ(font.GetTextWidth("AA"), 2.f * 22.f * 2.f);
}

TEST_F(FontTest, DescriptorTextDrawsItsBoxAndLongStringsInSeveralCalls) {
    TempDir dir;
    dir.Write("Old.fnt", "common lineHeight=43 base=38 scaleW=4 scaleH=4 pages=1\n"
                         "char id=65 x=0 y=0 width=2 height=2 xoffset=0 yoffset=7 xadvance=3 page=0\n");
    const Bytes tga = MakeTga(4, 4, 32, std::vector<uint32_t>(16, 0xFFFFFFFF), false, true);
    dir.Write("Old.tga", std::string(tga.begin(), tga.end()));
    Font font;
    ASSERT_TRUE(font.Init(m_device, (dir.Path() + "/Old").c_str()));
    ASSERT_NE(font.GetTexture(), nullptr);
    font.SetBackgroundColor(D3DXCOLOR(0.f, 0.f, 0.f, 0.5f));
    ClearCalls();
    m_device->BeginScene();
    font.DrawText(10.f, 10.f, std::string(450, 'A'));
    m_device->EndScene();
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(4,0,0,4,"), 1u);  // the box
    // One call holds at most 200 glyphs of four vertices. 450 glyphs split into 200, 200 and 50,
    // so 800 vertices appear twice and 200 once; with the box that makes four draws.
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(4,0,0,800,"), 2u);
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(4,0,0,200,"), 1u);
    EXPECT_EQ(t::GetDeviceCounters(m_device).draws, 4u);
    EXPECT_FALSE(Font().Init(m_device, (dir.Path() + "/Missing").c_str()));
}

}  // namespace
