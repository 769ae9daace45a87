/*
 * Checks the debug overlay from the geometry it collects to the device calls it makes. Shapes
 * become vertices in line or triangle batches and texts become queue entries; the tests read these
 * back directly, or call Render and look at the recorded draws. The font is looked for when the
 * overlay is constructed, so a test that needs one has to write the file first. Clear empties the
 * frame but leaves timed messages, graphs and buffers in place, which is why several tests run
 * more than one frame on the same object.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "Engine/DebugInfo.h"
#include "Engine/ManagedBuffer.h"
#include "FontTestSupport.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

using namespace pelagor::test;

namespace {

using V = D3DXVECTOR3;

// Each test runs in a folder of its own, where the overlay looks for its font.
class DebugInfoTest : public FontDeviceTest {
protected:
    // The old working directory is saved before the change so that TearDown can return to it. The
    // overlay then finds just the font files that the test itself wrote into the temporary folder.
    void SetUp() override {
        FontDeviceTest::SetUp();
        ASSERT_NE(getcwd(m_previous, sizeof m_previous), nullptr);
        ASSERT_EQ(chdir(m_folder.Path().c_str()), 0);
        SetDebugTimerMode(1);
        GetGlobalTimer()->SetSpeed(0.3f);  // the debug timer's step: every frame delta is 0.3 s
    }
    // The overlay goes first, while the device that its buffers came from still exists. The
    // working directory is restored before m_folder is destroyed, so the process does not stay in
    // a temporary folder.
    void TearDown() override {
        m_info.reset();
        SetDebugTimerMode(0);
        EXPECT_EQ(chdir(m_previous), 0);
        FontDeviceTest::TearDown();
    }
    // A font whose every letter used here is 10 wide with advance 12.
    void WriteFont(const char* name) const {
        // Only the lowercase letters get glyphs, so texts whose width or draw size is checked are
        // built from these. Widths follow the advance, not the glyph width: "abc" measures 3 * 12
        // = 36.
        FntFile f;
        for (char c : std::string("abcdefghijklmnopqrstuvwxyz")) f.glyphs.push_back(Glyph8(uint8_t(c), 10, 12));
        const Bytes bytes = f.Build();
        m_folder.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    // The returned reference is good until the next Make or until TearDown resets m_info.
    CDebugInfo& Make() {
        m_info = std::make_unique<CDebugInfo>();
        return *m_info;
    }
    // The file has to be there before the constructor runs, since a font added later would not be
    // picked up.
    CDebugInfo& MakeWithFont() {
        WriteFont("SmallFont.fnt");
        return Make();
    }
    // Copies the texts in queue order, so comparing the result checks the order as well as the
    // content.
    static std::vector<std::string> Texts(const TextBatch& batch) {
        std::vector<std::string> texts;
        for (const TextBatch::Entry& e : batch.GetQueue()) texts.push_back(e.text);
        return texts;
    }
    // A camera at the origin looking along +z.
    void LookAlongZ() const {
        D3DXMATRIX view, projection;
        D3DXMatrixIdentity(&view);
        // A field of view of 90 degrees and the back buffer's 4:3 shape. A point on the z axis
        // projects to the middle of the 320 x 240 viewport.
        D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 320.f / 240.f, 1.f, 100.f);
        m_cache->SetTransform(D3DTS_VIEW, &view);
        m_cache->SetTransform(D3DTS_PROJECTION, &projection);
    }

    TempDir m_folder;
    char m_previous[4096] = {};
    std::unique_ptr<CDebugInfo> m_info;
};

// Line i of a batch occupies vertices 2 * i and 2 * i + 1. The index is not checked, so callers
// assert the size first or rely on a shape known to have been added.
V VertexAt(const std::vector<SimpleColourVertex>& vertices, size_t i) {
    return V(vertices[i].x, vertices[i].y, vertices[i].z);
}

// The tolerance absorbs the rounding of single-precision sines and cosines, which do not return
// exactly to the start after a full turn.
void ExpectNear(const V& actual, const V& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST_F(DebugInfoTest, CircleHasFortySegmentsOnTheAxesOfItsNormal) {
    CDebugInfo& info = MakeWithFont();
    const V centre(1, 2, 3);
    info.AddCircle(2.f, centre, V(0, 0, 1), D3DXCOLOR(1, 0.5f, 0, 1));
    const auto& vertices = info.GetLineBatch().GetVertices();
    const auto& indices = info.GetLineBatch().GetIndices();
    // Forty segments of two vertices each. These are assertions because the indexing below would
    // run past a shorter batch.
    ASSERT_EQ(vertices.size(), 80u);
    ASSERT_EQ(indices.size(), 80u);
    for (UINT i = 0; i < 80; ++i) EXPECT_EQ(indices[i], i);  // no vertex is shared
    // The channels are packed as alpha, red, green, blue. Green 0.5 is 127.5 of 255 and rounds up
    // to 0x80.
    EXPECT_EQ(vertices[0].colour, 0xFFFF8000u);
    // u = (-1, 0, 0) at angle 0, v = (0, -1, 0) a quarter turn on, and the ring closes at 2 pi.
    ExpectNear(VertexAt(vertices, 0), centre + V(-2, 0, 0));
    // Vertex 20 starts segment 10 of 40, a quarter turn; vertex 40 starts segment 20, half a turn.
    ExpectNear(VertexAt(vertices, 20), centre + V(0, -2, 0));
    ExpectNear(VertexAt(vertices, 40), centre + V(2, 0, 0));
    ExpectNear(VertexAt(vertices, 79), VertexAt(vertices, 0));
    // Each segment must begin where the one before it ended. The last segment has no successor, so
    // its end is compared with vertex 0 above.
    for (UINT k = 0; k + 1 < 40; ++k) ExpectNear(VertexAt(vertices, 2 * k + 1), VertexAt(vertices, 2 * k + 2));

    // Any other normal crosses (0, 0, 1): the x normal turns the ring into the yz plane.
    info.Clear();
    info.AddCircle(1.f, V(0, 0, 0), V(1, 0, 0), D3DXCOLOR(1, 1, 1, 1));
    // Crossing (1, 0, 0) with (0, 0, 1) gives (0, -1, 0), the direction at angle 0. Crossing the
    // normal with that gives (0, 0, -1), the direction a quarter turn on.
    ExpectNear(VertexAt(info.GetLineBatch().GetVertices(), 0), V(0, -1, 0));
    ExpectNear(VertexAt(info.GetLineBatch().GetVertices(), 20), V(0, 0, -1));
}

TEST_F(DebugInfoTest, ShapesAddTheirLinesAndTriangles) {
    CDebugInfo& info = MakeWithFont();
    const D3DXCOLOR c(1, 1, 1, 1);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 1.5707964f);
    // The counts are primitives, not vertices: a line is checked as two vertices and a triangle as
    // three.
    struct Case {
        const char* what;
        std::function<void()> add;
        size_t lines, triangles;
    };
    const V p(1, 2, 3);
    // A grid of 2 by 3 cells needs 3 + 4 = 7 lines, but a count of zero adds nothing, not the 5
    // lines the same sum would give. The sphere has as many lines as three 40-segment circles, and
    // the spokes add 160 lines to the cylinder.
    const Case cases[] = {
        {"box", [&] { info.AddBox(2, 4, p, 6, c); }, 12, 0},
        {"oriented box", [&] { info.AddOrientedBox(p, V(2, 4, 6), turn, c); }, 12, 0},
        {"sphere", [&] { info.AddSphere(1, p, c); }, 120, 0},
        {"diamond", [&] { info.AddDiamond(2, p, c); }, 12, 0},
        {"cone", [&] { info.AddCone(p, c); }, 41, 0},
        {"arrow", [&] { info.AddArrow(p, p + V(0, 0, 5), c); }, 0, 6},
        {"grid", [&] { info.AddGrid(p, 2, 3, c, 4, 6); }, 7, 0},
        {"empty grid", [&] { info.AddGrid(p, 0, 3, c, 4, 6); }, 0, 0},
        {"cylinder", [&] { info.AddCylinder(p, 1, 2, c); }, 240, 0},
        {"cylinder with spokes", [&] { info.AddCylinder(p, 1, 2, c, true); }, 400, 0},
    };
    for (const Case& k : cases) {
        // Without this the counts of the earlier shapes would add up.
        info.Clear();
        k.add();
        // Both batches are checked for each shape, so geometry that lands in the wrong one is
        // noticed too.
        EXPECT_EQ(info.GetLineBatch().GetVertices().size(), 2 * k.lines) << k.what;
        EXPECT_EQ(info.GetTriangleBatch().GetVertices().size(), 3 * k.triangles) << k.what;
    }
}

TEST_F(DebugInfoTest, BoxEdgesRunAlongTheAxesAndShapesSitWhereAsked) {
    CDebugInfo& info = MakeWithFont();
    const V centre(1, 2, 3);
    // The third extent comes after the centre: this box is 2 wide in x, 4 in y and 6 in z.
    info.AddBox(2, 4, centre, 6, D3DXCOLOR(1, 1, 1, 1));
    const auto& v = info.GetLineBatch().GetVertices();
    // Indexed by edge length, the longest being 6.
    int lengths[7] = {};
    for (size_t i = 0; i < v.size(); i += 2) {
        const V a = VertexAt(v, i), b = VertexAt(v, i + 1), d = b - a, off = a - centre;
        // Exact comparison works here because the half extents and corner positions are small
        // whole numbers, which floats hold exactly.
        EXPECT_EQ(std::fabs(off.x), 1.f);
        EXPECT_EQ(std::fabs(off.y), 2.f);
        EXPECT_EQ(std::fabs(off.z), 3.f);
        // An edge may differ along one axis only; a diagonal would change two or three. That also
        // makes the sum of the absolute differences below the edge's length.
        EXPECT_EQ((d.x != 0) + (d.y != 0) + (d.z != 0), 1);
        ++lengths[int(std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z))];
    }
    // The twelve edges fall into three groups of four, one group for each axis.
    EXPECT_EQ(lengths[2], 4);
    EXPECT_EQ(lengths[4], 4);
    EXPECT_EQ(lengths[6], 4);

    // A quarter turn about z swaps the box's x and y extents.
    info.Clear();
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 1.5707964f);
    info.AddOrientedBox(centre, V(2, 4, 6), turn, D3DXCOLOR(1, 1, 1, 1));
    for (const SimpleColourVertex& corner : info.GetLineBatch().GetVertices()) {
        // After the turn the y extent of 4 lies along x, giving a half extent of 2, and the x
        // extent of 2 lies along y, giving 1.
        EXPECT_NEAR(std::fabs(corner.x - centre.x), 2.f, 1e-5f);
        EXPECT_NEAR(std::fabs(corner.y - centre.y), 1.f, 1e-5f);
    }

    // The arrow's head ends one unit past its end; the cone's apex is one unit above its point.
    info.Clear();
    info.AddArrow(V(0, 0, 0), V(3, 0, 0), D3DXCOLOR(1, 1, 1, 1));
    // The third vertex of the batch is the tip of the head: the end at 3 plus one unit.
    ExpectNear(VertexAt(info.GetTriangleBatch().GetVertices(), 2), V(4, 0, 0));
    // The arrow went into the triangle batch alone, so the line batch is still empty and its first
    // two vertices belong to the cone.
    info.AddCone(centre, D3DXCOLOR(1, 1, 1, 1));
    ExpectNear(VertexAt(info.GetLineBatch().GetVertices(), 0), centre + V(0, 0, 1));
    // The first side runs from the apex down to a ring of radius 0.1 around the point itself.
    ExpectNear(VertexAt(info.GetLineBatch().GetVertices(), 1), centre + V(-0.1f, 0, 0));
}

TEST_F(DebugInfoTest, FormattedTextsKeepAtMost2046Characters) {
    CDebugInfo& info = MakeWithFont();
    const std::string long3000(3000, 'x');
    info.Printf("%s", long3000.c_str());
    // A short text after the cut one shows that nothing of the long text is left behind in the
    // result.
    info.Printf("%d-%s", 5, "ab");
    info.AddTimedMessage(1.f, "%s", long3000.c_str());
    // Timed messages are kept apart from printed lines, so three calls leave two lines here.
    ASSERT_EQ(info.GetMessageLines().size(), 2u);
    EXPECT_EQ(info.GetMessageLines()[0], std::string(2046, 'x'));
    EXPECT_EQ(info.GetMessageLines()[1], "5-ab");
    EXPECT_EQ(info.GetTimedMessages().at(0).text, std::string(2046, 'x'));
}

TEST_F(DebugInfoTest, TimedMessagesRunOutAndAreRemovedUndrawn) {
    CDebugInfo& info = MakeWithFont();
    info.SetMessageArea(500, 20, 9);
    info.AddTimedMessage(0.5f, "short");
    info.AddTimedMessage(2.f, "long");
    info.Printf("printed");

    info.Render();  // 0.2 and 1.7 seconds left: both drawn as message lines
    ASSERT_EQ(info.GetTimedMessages().size(), 2u);
    EXPECT_NEAR(info.GetTimedMessages()[0].remaining, 0.2f, 1e-6f);
    EXPECT_EQ(Texts(info.GetQueuedText()), (std::vector<std::string>{"short", "long"}));  // Printf lines are not
    // The second line sits one line height below the top: 20 + 9, plus the half pixel that text
    // positions carry.
    EXPECT_EQ(info.GetQueuedText().GetQueue()[1].y, 29.5f);
    // Two lines of 9 below the top at 20.
    EXPECT_EQ(info.GetMessageArea().nextLineY, 38);
    EXPECT_EQ(info.GetMessageArea().width, 60);  // the wider line, five letters of 12

    // Clear moves the next line back to the top. Without it this frame's message would be placed
    // from 38 on.
    info.Clear();
    info.Render();  // -0.1: removed in this Render without being drawn
    ASSERT_EQ(info.GetTimedMessages().size(), 1u);
    EXPECT_EQ(info.GetTimedMessages()[0].text, "long");
    EXPECT_EQ(Texts(info.GetQueuedText()), std::vector<std::string>{"long"});
    // The expired message took up no line, so the remaining one moves up to the first position.
    EXPECT_EQ(info.GetQueuedText().GetQueue()[0].y, 20.5f);
}

TEST_F(DebugInfoTest, LabelsSplitIntoLinesAndThoseBehindTheCameraAreSkipped) {
    CDebugInfo& info = MakeWithFont();
    // Only the line height matters to labels; their position comes from the projected point, not
    // from this area.
    info.SetMessageArea(0, 0, 9);
    LookAlongZ();
    info.AddLabel(V(0, 0, 10), "top\nbottom", D3DXCOLOR(1, 0, 0, 1), 2.f);
    // The point projects to the same screen position as the first label, so only its depth can
    // rule it out.
    info.AddLabel(V(0, 0, -10), "behind", D3DXCOLOR(1, 1, 1, 1));
    info.Render();
    const auto& queue = info.GetLabelText().GetQueue();
    ASSERT_EQ(Texts(info.GetLabelText()), (std::vector<std::string>{"top", "bottom"}));
    EXPECT_EQ(queue[0].x, 160.5f);  // the viewport centre
    EXPECT_EQ(queue[0].y, 120.5f);
    // The step is the plain line height of 9, from 120.5 to 129.5; the label's scale of 2 does not
    // enlarge it.
    EXPECT_EQ(queue[1].y, 129.5f);  // one line height below
    EXPECT_EQ(queue[1].scale, 2.f);
}

TEST_F(DebugInfoTest, BatchBuffersGrowByAFifthAndAreKeptByClear) {
    CDebugInfo& info = MakeWithFont();
    // A thousand lines make 2000 vertices and 2000 indices, and a fifth on top gives the capacity
    // of 2400.
    for (int i = 0; i < 1000; ++i) info.AddLine(V(0, 0, float(i)), V(1, 0, float(i)), D3DXCOLOR(1, 1, 1, 1));
    info.Render();
    const SimpleMesh<SimpleColourVertex>& lines = info.GetLineBatch();
    EXPECT_EQ(lines.GetVertexCapacity(), 2400u);
    EXPECT_EQ(lines.GetIndexCapacity(), 2400u);
    // Holding these references keeps the first buffers alive, so a buffer made later cannot reuse
    // their address and pass for the same one below.
    const std::shared_ptr<CManagedBuffer> vertices = lines.GetVertexBuffer(), indices = lines.GetIndexBuffer();
    // A vertex takes 16 bytes: three floats and a four-byte colour.
    EXPECT_EQ(vertices->GetByteSize(), 2400u * 16);
    EXPECT_EQ(vertices->GetFormat(), DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    EXPECT_TRUE(vertices->IsDedicated());
    EXPECT_EQ(vertices->GetName(), "SimpleMesh");
    EXPECT_EQ(indices->GetByteSize(), 2400u * 4);
    // For an index buffer the format is the index type; for the vertex buffer above it is the
    // vertex layout flags.
    EXPECT_EQ(indices->GetFormat(), DWORD(D3DFMT_INDEX32));
    EXPECT_FALSE(indices->IsDedicated());
    // Primitive type 2 is a line list. The draw covers the 2000 vertices in use, not the capacity.
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(2,0,0,2000,"), 1u);

    // Within the capacity the buffers stay; past it they are made again, a fifth larger.
    info.Clear();
    EXPECT_EQ(lines.GetVertexBuffer(), vertices);
    // 2200 vertices still fit into 2400, so no new buffer is needed.
    for (int i = 0; i < 1100; ++i) info.AddLine(V(0, 0, 0), V(1, 0, 0), D3DXCOLOR(1, 1, 1, 1));
    info.Render();
    EXPECT_EQ(lines.GetVertexBuffer(), vertices);
    info.Clear();
    // 3000 vertices exceed 2400. The new capacity is taken from the need, 3000 * 1.2 = 3600, not
    // from the old capacity.
    for (int i = 0; i < 1500; ++i) info.AddLine(V(0, 0, 0), V(1, 0, 0), D3DXCOLOR(1, 1, 1, 1));
    info.Render();
    EXPECT_EQ(lines.GetVertexCapacity(), 3600u);
    EXPECT_NE(lines.GetVertexBuffer(), vertices);
}

TEST_F(DebugInfoTest, RenderDrawsEachBatchInsideAScopeAndClearEmptiesTheFrame) {
    CDebugInfo& info = MakeWithFont();
    // The label below is drawn only if its point lies in front of the camera.
    LookAlongZ();
    const DWORD cull = m_cache->GetRenderState(D3DRS_CULLMODE), lighting = m_cache->GetRenderState(D3DRS_LIGHTING);
    info.AddLine(V(0, 0, 0), V(1, 1, 1), D3DXCOLOR(1, 0, 0, 1));
    info.AddScreenLine(D3DXVECTOR2(0, 0), D3DXVECTOR2(10, 10), D3DXCOLOR(0, 1, 0, 1));
    info.AddTriangle(V(0, 0, 5), V(1, 0, 5), V(0, 1, 5), D3DXCOLOR(0, 0, 1, 0.5f));
    info.AddText(10, 10, "queued", D3DXCOLOR(1, 1, 1, 1));
    info.AddLabel(V(0, 0, 10), "label", D3DXCOLOR(1, 1, 1, 1));
    info.AddTimedMessage(5.f, "timed");
    info.AddGraphValue("fps", 60.f);
    info.Render();

    // The comma after the vertex count matters: it keeps a two-vertex draw apart from counts that
    // merely start with 2.
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(2,0,0,2,"), 2u);  // 3-D and screen lines
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(4,0,0,3,"), 1u);      // triangles
    EXPECT_EQ(CountCalls("DrawPrimitiveUP(4,2,28)"), 1u);            // the message background
    // 66 is D3DFVF_XYZ with a diffuse colour, for lines in the world. 68 has D3DFVF_XYZRHW
    // instead, for lines already in screen coordinates.
    EXPECT_TRUE(HasCall("SetFVF(66)"));
    EXPECT_TRUE(HasCall("SetFVF(68)"));
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(4,0,0,"), 3u);  // triangles, labels, messages and text
    // The batches change these states while drawing, and the values from before Render must be
    // back afterwards.
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_CULLMODE), cull);
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_LIGHTING), lighting);

    info.Clear();
    EXPECT_TRUE(info.GetLineBatch().GetVertices().empty());
    EXPECT_TRUE(info.GetScreenLineBatch().GetIndices().empty());
    EXPECT_TRUE(info.GetTriangleBatch().GetVertices().empty());
    EXPECT_TRUE(info.GetQueuedText().GetQueue().empty());
    EXPECT_TRUE(info.GetLabels().empty());
    EXPECT_EQ(info.GetMessageArea().nextLineY, info.GetMessageArea().topY);
    // Messages and graphs span frames, so Clear leaves them alone, as it does the batch's buffer.
    EXPECT_EQ(info.GetTimedMessages().size(), 1u);
    ASSERT_NE(info.GetGraph("fps"), nullptr);
    EXPECT_NE(info.GetLineBatch().GetVertexBuffer(), nullptr);

    // An empty frame draws nothing of its own.
    ClearCalls();
    info.Render();
    // Only line draws are counted, because the timed message is still alive and goes on drawing
    // its text.
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(2,"), 0u);
}

TEST_F(DebugInfoTest, ImmediateTextIsDrawnAtOnceAndQueuedTextWaits) {
    CDebugInfo& info = MakeWithFont();
    ClearCalls();
    info.AddText(5, 5, "now", D3DXCOLOR(1, 1, 1, 1), true);
    // Three letters need four vertices and two triangles each: 12 vertices and 6 triangles.
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(4,0,0,12,0,6)"), 1u);
    info.AddTextAligned(100, 50, 1, 0, "later", D3DXCOLOR(1, 1, 1, 1));
    // The count is still the one from the immediate text, so the aligned text has only been
    // queued.
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive("), 1u);
    ASSERT_EQ(info.GetQueuedText().GetQueue().size(), 1u);
    EXPECT_EQ(info.GetQueuedText().GetQueue()[0].x, 100.5f - 60.f);  // right-aligned: five letters of 12
    EXPECT_EQ(info.GetTextWidth("abc"), 36);
}

TEST_F(DebugInfoTest, WithoutAFontTextIsSkipped) {
    CDebugInfo& info = Make();
    EXPECT_FALSE(info.HasFont());
    const std::string failed = "CDebugInfo: FAILED to find any fonts\n";
    // Searching from the start of the test's log works because the constructor writes the line
    // after the fixture noted the log's length.
    EXPECT_NE(NewLog().find(failed), std::string::npos);
    LookAlongZ();
    ClearCalls();
    info.AddText(5, 5, "now", D3DXCOLOR(1, 1, 1, 1), true);
    info.AddText(5, 5, "later", D3DXCOLOR(1, 1, 1, 1));
    info.AddTextAligned(5, 5, 0.5f, 0.5f, "aligned", D3DXCOLOR(1, 1, 1, 1), true);
    info.AddLabel(V(0, 0, 10), "label", D3DXCOLOR(1, 1, 1, 1));
    info.AddTimedMessage(5.f, "timed");
    info.DrawGraph(0, 0, 10, 10, "graph", 1.f, D3DXCOLOR(1, 1, 1, 1), D3DXCOLOR(1, 1, 1, 1));
    EXPECT_EQ(info.GetTextWidth("abc"), 0);
    info.Render();
    EXPECT_TRUE(info.GetQueuedText().GetQueue().empty());
    EXPECT_TRUE(info.GetLabelText().GetQueue().empty());
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(4,"), 0u);  // no text
    // The frame is four lines, so eight vertices.
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive(2,0,0,8,"), 1u);  // the graph's frame still draws
    EXPECT_EQ(CountCalls("DrawPrimitiveUP("), 0u);  // no lines were placed: no background
    // The message cannot be shown, yet its time still runs: 5 - 0.3 = 4.7.
    EXPECT_NEAR(info.GetTimedMessages().at(0).remaining, 4.7f, 1e-5f);
    // The first and last occurrence being the same means the line was logged once, however many
    // text calls followed.
    EXPECT_EQ(NewLog().find(failed), NewLog().rfind(failed));  // once, at construction
}

TEST_F(DebugInfoTest, SecondFontFileIsTheFallbackAndTuningSetsTheMessageArea) {
    // SmallFont.fnt is left out on purpose, so that only the other name can supply the font.
    WriteFont("NewFont.fnt");
    CDebugInfo& info = Make();
    EXPECT_TRUE(info.HasFont());
    EXPECT_EQ(NewLog().find("FAILED"), std::string::npos);

    TuningControl tuning;
    DebugInfoTuningBindings(&info, &tuning);
    // These are the values in place once the bindings exist; the test sets no message area itself.
    EXPECT_EQ(info.GetMessageArea().x, 500);
    EXPECT_EQ(info.GetMessageArea().topY, 20);
    EXPECT_EQ(info.GetMessageArea().lineHeight, 9);
    *tuning.GetValuePtr("Debug.Console.LineHeight") = 12.7f;
    tuning.NotifyPath("Debug.Console.LineHeight");
    // The fraction is cut off, not rounded: 12.7 becomes 12.
    EXPECT_EQ(info.GetMessageArea().lineHeight, 12);
    *tuning.GetValuePtr("Debug.Console.x") = 1e30f;  // an absurd value is held, not overflowed
    tuning.NotifyPath("Debug.Console.x");
    // The limit is 2 to the power of 24, up to which a float holds every whole number. Converting
    // 1e30 to int directly would be undefined.
    EXPECT_EQ(info.GetMessageArea().x, 16777216);
}

}  // namespace
