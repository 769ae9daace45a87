/*
 * Checks how a text batch measures, queues, builds and draws strings with a small font made in
 * memory. Text enters through AddText, which stores a snapped position and returns the width;
 * Build or Draw then turns the queue into four vertices for each visible character. The tests look
 * at the queue, the raw vertex bytes or the recorded device calls, depending on which stage they
 * are about. Clear empties the queue between cases, while ClearCalls empties only the record of
 * calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/ManagedBuffer.h"
#include "Engine/PackedFont.h"
#include "Engine/TextBatch.h"
#include "FontTestSupport.h"

using namespace pelagor::test;
namespace t = platform::testing;

namespace {

// Must match the batch's vertex layout byte for byte: four floats, a 32-bit colour and two floats
// make 28 bytes, the stride seen in SetStreamSource. Four of them give the 112 bytes per character
// used in the buffer size checks.
struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};

// Gives each test a loaded two-glyph font and a batch that points to it. The font is declared
// before the batch, so it is destroyed after it.
class TextBatchTest : public FontDeviceTest {
protected:
    void SetUp() override {
        FontDeviceTest::SetUp();
        FntFile f;
        // A: 10 wide, advance 12, 1 right and 2 down; V: 10 wide, advance 11; (A, V) kerns by -2.
        f.glyphs = {Glyph8('A', 10, 12, 1, 2), Glyph8('V', 10, 11)};
        f.kerning = {{'A', 'V', -2}};
        const Bytes bytes = f.Build();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a font that
        // did not load.
        ASSERT_TRUE(m_font.LoadFromMemory(bytes.data(), bytes.size()));
        m_batch.SetFont(&m_font);
    }
    // The index counts vertices, not characters: visible character n starts at 4 * n. Build or
    // Draw must have made the vertex buffer first, because the pointer is used unchecked.
    Vertex VertexAt(unsigned index) const {
        Vertex v;
        std::memcpy(&v, m_batch.GetVertexBuffer()->GetData() + index * sizeof(Vertex), sizeof v);
        return v;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test. The draws keep
    // the order in which they were recorded.
    std::vector<std::string> Draws() const {
        std::vector<std::string> draws;
        for (const std::string& c : Calls())
            if (c.rfind("DrawIndexedPrimitive(", 0) == 0) draws.push_back(c);
        return draws;
    }

    PackedFont m_font;
    TextBatch m_batch;
    const D3DXCOLOR m_white{1.f, 1.f, 1.f, 1.f};
};

// Each coordinate is stored as its floor plus one half. Rounding down rather than towards zero
// matters below zero: -0.3 becomes -0.5, where truncation would give 0.5.
TEST_F(TextBatchTest, AddTextSnapsToPixelCentresAndReturnsTheWidth) {
    struct Case {
        float x, y, storedX, storedY;
    };
    for (const Case& c : {Case{10.7f, 20.2f, 10.5f, 20.5f}, Case{-0.3f, 0.f, -0.5f, 0.5f}, Case{3.f, -2.f, 3.5f, -1.5f}}) {
        m_batch.Clear();
        EXPECT_EQ(m_batch.AddText("AV", D3DXVECTOR2(c.x, c.y), m_white, 1.f), 21);
        EXPECT_EQ(m_batch.GetQueue().back().x, c.storedX);
        EXPECT_EQ(m_batch.GetQueue().back().y, c.storedY);
    }
    // The x has no glyph and adds no width, so the sum is 33 texels, doubled to 66 by the scale.
    EXPECT_EQ(m_batch.AddText("AVAx", D3DXVECTOR2(0, 0), m_white, 2.f), 2 * (12 - 2 + 11 + 12));
    // Two characters remain from the last loop case and four come from this call; the one without
    // a glyph is counted too.
    EXPECT_EQ(m_batch.GetQueuedCharacters(), 6u);
    EXPECT_FALSE(m_batch.IsBuilt());
}

TEST_F(TextBatchTest, KerningMovesTheSecondCharacterAndCountsInTheWidth) {
    EXPECT_FLOAT_EQ(m_batch.MeasureWidth("AV", 1.f), 12.f - 2.f + 11.f);
    EXPECT_FLOAT_EQ(m_batch.MeasureWidth("VA", 1.f), 11.f + 12.f);
    EXPECT_FLOAT_EQ(m_batch.MeasureWidth("A?V", 1.5f), (12.f + 11.f) * 1.5f);  // no glyph, no pair

    m_batch.AddText("AV", D3DXVECTOR2(100.f, 50.f), D3DXCOLOR(1.f, 0.5f, 0.f, 1.f), 1.f);
    m_batch.Build();
    ASSERT_EQ(m_batch.GetVisibleCharacters(), 2u);
    // Vertices 0 to 3 belong to A and 4 to 7 to V. Within a quad, 0 is the top left corner and 2
    // the bottom right.
    const Vertex a0 = VertexAt(0), a2 = VertexAt(2), v0 = VertexAt(4);
    EXPECT_FLOAT_EQ(a0.x, 100.5f + 1.f);
    EXPECT_FLOAT_EQ(a0.y, 50.5f + 2.f);
    EXPECT_FLOAT_EQ(a2.x, 100.5f + 1.f + 10.f);
    EXPECT_FLOAT_EQ(a2.y, 50.5f + 2.f + 20.f);
    EXPECT_FLOAT_EQ(v0.x, 100.5f + 12.f - 2.f);  // two texels left of A's advance
    // The bytes are alpha, red, green, blue: green 0.5 * 255 = 127.5 rounds up to 0x80.
    EXPECT_EQ(a0.colour, 0xFFFF8000u);
    EXPECT_FLOAT_EQ(a0.u, m_font.GetGlyph('A').uv[0].u);
    EXPECT_FLOAT_EQ(a2.v, m_font.GetGlyph('A').uv[2].v);
    EXPECT_EQ(a0.rhw, 1.f);
}

// The anchor is a fraction of the text's size, subtracted before snapping. For 0.5 the position is
// 40 - 10.5 = 29.5 across and 40 - 10 = 30 down, which snap to 29.5 and 30.5.
TEST_F(TextBatchTest, AlignedTextPutsTheAnchorAtThePosition) {
    struct Case {
        float ax, ay, x, y;
    };
    // "AV" is 21 wide at scale 1; the line is 20 high.
    const Case cases[] = {{0.f, 0.f, 40.5f, 40.5f}, {0.5f, 0.5f, 29.5f, 30.5f}, {1.f, 1.f, 19.5f, 20.5f}};
    for (const Case& c : cases) {
        m_batch.Clear();
        EXPECT_EQ(m_batch.AddTextAligned("AV", D3DXVECTOR2(40.f, 40.f), D3DXVECTOR2(c.ax, c.ay), m_white, 1.f), 21);
        EXPECT_EQ(m_batch.GetQueue().back().x, c.x) << c.ax;
        EXPECT_EQ(m_batch.GetQueue().back().y, c.y) << c.ay;
    }
}

TEST_F(TextBatchTest, BuffersGrowWithHeadroomAndAreReused) {
    m_batch.AddText(std::string(1500, 'A'), D3DXVECTOR2(0, 0), m_white);
    m_batch.Draw();
    // Growth leaves room for 1000 characters beyond the 1500 needed.
    EXPECT_EQ(m_batch.GetCharacterCapacity(), 2500u);
    const auto vertices = m_batch.GetVertexBuffer();
    EXPECT_EQ(vertices->GetByteSize(), 2500u * 112u);
    EXPECT_EQ(m_batch.GetIndexBuffer()->GetByteSize(), 2500u * 12u);
    EXPECT_EQ(vertices->GetName(), "CachedText");
    EXPECT_TRUE(vertices->IsDedicated());
    EXPECT_EQ(vertices->GetFormat(), DWORD(0x144));
    EXPECT_EQ(vertices->GetUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    const WORD* indices = reinterpret_cast<const WORD*>(m_batch.GetIndexBuffer()->GetData());
    // The second quad's two triangles: the pattern 0, 1, 2, 2, 3, 0 moved on by four vertices.
    EXPECT_EQ(std::vector<WORD>(indices + 6, indices + 12), (std::vector<WORD>{4, 5, 6, 6, 7, 4}));

    m_batch.Clear();
    m_batch.AddText(std::string(2400, 'V'), D3DXVECTOR2(0, 0), m_white);
    m_batch.Draw();
    // 2400 characters fit the capacity of 2500, so the same buffer must serve again.
    EXPECT_EQ(m_batch.GetVertexBuffer(), vertices);
    // Without a Clear this adds to the 2400 already queued; 2600 no longer fit, and the new
    // capacity is 2600 + 1000.
    m_batch.AddText(std::string(200, 'V'), D3DXVECTOR2(0, 0), m_white);
    m_batch.Draw();
    EXPECT_EQ(m_batch.GetCharacterCapacity(), 3600u);
}

// An empty queue returns before any buffer is made or device call issued. Characters without
// glyphs do count as queued, but yield no quads and so no draw.
TEST_F(TextBatchTest, NothingQueuedOrNothingVisibleDrawsNothing) {
    ClearCalls();
    m_batch.Draw();
    EXPECT_EQ(m_batch.GetVertexBuffer(), nullptr);
    EXPECT_TRUE(Calls().empty());

    m_batch.AddText("x?\x01", D3DXVECTOR2(0, 0), m_white);  // codes without glyphs
    EXPECT_EQ(m_batch.GetQueuedCharacters(), 3u);
    m_batch.Draw();
    EXPECT_EQ(m_batch.GetVisibleCharacters(), 0u);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(TextBatchTest, DrawSetsItsStatesInsideAScopeAndDrawsOnce) {
    // Read before drawing, so that the values can be compared once Draw has left its state scope.
    const DWORD blendBefore = m_cache->GetRenderState(D3DRS_ALPHABLENDENABLE);
    const DWORD opBefore = m_cache->GetTextureStageState(1, D3DTSS_COLOROP);
    m_batch.AddText("AV", D3DXVECTOR2(0, 0), m_white);
    m_batch.AddText("VA", D3DXVECTOR2(0, 30), m_white);
    ClearCalls();
    m_device->BeginScene();
    m_batch.Draw();
    // Both strings share one triangle list: 4 characters give 16 vertices and 8 triangles.
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawIndexedPrimitive(4,0,0,16,0,8)"});
    for (const char* call : {"SetFVF(324)", "SetStreamSource(0,buffer,0,28)", "SetIndices(buffer)", "SetTexture(0,texture)",
                             "SetTexture(1,null)", "SetTexture(2,null)", "SetVertexShader(null)", "SetPixelShader(null)",
                             "SetRenderState(27,1)", "SetSamplerState(0,5,2)", "SetTextureStageState(0,2,0)"})
        EXPECT_TRUE(HasCall(call)) << call;
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHABLENDENABLE), blendBefore);
    EXPECT_EQ(m_cache->GetTextureStageState(1, D3DTSS_COLOROP), opBefore);

    // Built once per change of the queue; point filtering on request.
    m_batch.SetLinearFiltering(false);
    ClearCalls();
    m_batch.Draw();
    m_device->EndScene();
    EXPECT_FALSE(HasCall("SetSamplerState(0,5,2)"));
    EXPECT_EQ(CountCalls("SetStreamSource("), 1u);
    // The counter spans both Draw calls, as ClearCalls does not reset it: one draw each.
    EXPECT_EQ(t::GetDeviceCounters(m_device).draws, 2u);
}

// 16-bit indices reach 16384 characters: a longer queue continues in further draws from a later
// base vertex instead of wrapping its indices.
TEST_F(TextBatchTest, QueuesPastTheIndexReachDrawInFurtherCalls) {
    // The first draw takes 16384 characters, or 65536 vertices and 32768 triangles. The remaining
    // 3616 need 14464 vertices and 7232 triangles, and reuse the same indices from the start with
    // base vertex 65536, so the index buffer never has to exceed 16384 quads.
    m_batch.AddText(std::string(20000, 'A'), D3DXVECTOR2(0, 0), m_white);
    ClearCalls();
    m_device->BeginScene();
    m_batch.Draw();
    m_device->EndScene();
    EXPECT_EQ(m_batch.GetIndexBuffer()->GetByteSize(), 16384u * 12u);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedPrimitive(4,0,0,65536,0,32768)",
                                                 "DrawIndexedPrimitive(4,65536,0,14464,0,7232)"}));
    EXPECT_EQ(t::GetDeviceCounters(m_device).primitives, 40000u);
}

// A quad is kept or dropped whole. At x = 95 it spans 96.5 to 106.5 and crosses the inner edge at
// 100, so it survives only when an outer rectangle is set that contains it.
TEST_F(TextBatchTest, ClipRectanglesDropOrKeepQuads) {
    struct Case {
        const char* what;
        float x;
        bool outer;
        unsigned visible;
    };
    // Inner rectangle 0..100 x 0..100; A spans x+1.5 .. x+11.5, y 2.5 .. 22.5.
    const Case cases[] = {
        {"inside", 10.f, false, 1},
        {"outside", 200.f, false, 0},
        {"straddling, no outer rectangle", 95.f, false, 0},
        {"straddling, inside the outer rectangle", 95.f, true, 1},
    };
    for (const Case& c : cases) {
        // A new batch for each case keeps an outer rectangle from carrying over into the next.
        TextBatch batch;
        batch.SetFont(&m_font);
        batch.SetClipRect(0, 0, 100, 100);
        if (c.outer) batch.SetOuterClipRect(-50, -50, 150, 150);
        batch.AddText("A", D3DXVECTOR2(c.x, 0.f), m_white);
        batch.Build();
        EXPECT_EQ(batch.GetVisibleCharacters(), c.visible) << c.what;
    }
}

// A font from disk may carry any metrics: the widest advances and kerning must not overflow.
TEST_F(TextBatchTest, ExtremeMetricsNeitherOverflowNorWrap) {
    FntFile f;
    f.glyphs = {Glyph8('A', 4, INT32_MAX, INT32_MAX), Glyph8('B', 4, INT32_MIN, INT32_MIN)};
    f.kerning = {{'A', 'A', INT32_MAX}, {'B', 'B', INT32_MIN}};
    const Bytes bytes = f.Build();
    PackedFont font;
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    TextBatch batch;
    batch.SetFont(&font);
    // The width stops at the limit of the 32-bit range instead of wrapping, here at the top and
    // for BBB at the bottom.
    EXPECT_EQ(batch.AddText("AAA", D3DXVECTOR2(0, 0), m_white), INT32_MAX);
    EXPECT_EQ(batch.AddText("BBB", D3DXVECTOR2(0, 0), m_white), INT32_MIN);
    batch.Build();
    EXPECT_EQ(batch.GetVisibleCharacters(), 6u);
    Vertex third;
    // Vertex 8 is the first corner of the third character, placed after two huge advances and
    // their kerning.
    std::memcpy(&third, batch.GetVertexBuffer()->GetData() + 8 * sizeof(Vertex), sizeof third);
    EXPECT_GT(third.x, 1e9f);  // still to the right: no wrap-around
}

TEST_F(TextBatchTest, AnUnloadedFontDrawsNothing) {
    PackedFont empty;
    TextBatch batch;
    batch.SetFont(&empty);
    EXPECT_EQ(batch.AddText("AV", D3DXVECTOR2(0, 0), m_white), 0);
    ClearCalls();
    batch.Draw();
    EXPECT_EQ(batch.GetVisibleCharacters(), 0u);
    EXPECT_TRUE(Draws().empty());
}

}  // namespace
