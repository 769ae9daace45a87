// The water's geometry: the ring grid and its seams, the scene-mesh lattice, the per-frame
// vertices and the draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "Engine/ManagedBuffer.h"
#include "WaterFixture.h"

namespace pelagor::test {
namespace {

// Checks the numbers behind the water's geometry without comparing pictures. Grids built from ring
// thicknesses are judged as a whole: helpers turn the triangle list into lattice coordinates and
// directed edges, and the right signed area together with paired edges speaks for a surface
// without gaps or flipped triangles. Scene meshes are checked vertex by vertex, from their lattice
// coordinates to the values that Update writes. Tests of moving water call SetMesh, CreateSpectrum
// and Update in that order, and only then read, draw or save the vertices.
const float kWind[2] = {3.0f, 1.0f};
using Coord = CFFTWater::CGridCorrespond::Coord;

class WaterMeshTest : public WaterTest {
protected:
    void SetUp() override {
        WaterTest::SetUp();
        m_water = std::make_unique<CFFTWater>(GetStateManager(), 64);
    }
    void TearDown() override {
        m_water.reset();
        WaterTest::TearDown();
    }
    std::unique_ptr<CFFTWater> m_water;

    std::vector<Coord> TriangleCoords() const {
        std::vector<Coord> coords;
        for (int32_t n : FFTWaterTesting::Triangles(*m_water)) coords.push_back(FFTWaterTesting::Correspond(*m_water).GetCoord(n));
        return coords;
    }
    // Directed edges of the triangle list, by vertex number.
    std::map<std::pair<int32_t, int32_t>, int> Edges() const {
        std::map<std::pair<int32_t, int32_t>, int> edges;
        const std::vector<int32_t>& t = FFTWaterTesting::Triangles(*m_water);
        for (size_t i = 0; i < t.size(); i += 3)
            for (int e = 0; e < 3; ++e) ++edges[{t[i + size_t(e)], t[i + size_t((e + 1) % 3)]}];
        return edges;
    }
    // Every edge inside the grid is walked once each way (closed and consistently wound); those
    // walked once lie on the outer square of half-width `outer`.
    void ExpectClosed(int32_t outer, bool half) const {
        const auto edges = Edges();
        const auto& correspond = FFTWaterTesting::Correspond(*m_water);
        for (const auto& [edge, count] : edges) {
            ASSERT_EQ(count, 1);
            // The reverse edge must use the same two vertex numbers. Where a seam used separate
            // vertices at the same points, the edge would stay unpaired and fail the border check
            // below, even with no visible gap.
            if (edges.count({edge.second, edge.first})) continue;
            const Coord a = correspond.GetCoord(edge.first), b = correspond.GetCoord(edge.second);
            const auto onBorder = [&](const Coord& p) {
                // In half mode the grid ends at y = 0, so that line takes the place of the upper
                // border.
                return std::abs(p.first) == outer || p.second == -outer || p.second == (half ? 0 : outer);
            };
            EXPECT_TRUE(onBorder(a) && onBorder(b)) << a.first << "," << a.second << " - " << b.first << "," << b.second;
        }
    }
    // Area of the triangles in lattice units, signed: clockwise seen with y up counts positive.
    double ClockwiseArea() const {
        const std::vector<Coord> c = TriangleCoords();
        double area = 0;
        for (size_t i = 0; i < c.size(); i += 3) {
            const double ax = c[i + 1].first - c[i].first, ay = c[i + 1].second - c[i].second;
            const double bx = c[i + 2].first - c[i].first, by = c[i + 2].second - c[i].second;
            // The cross product is positive for counter-clockwise triangles, hence the
            // subtraction: (0, 0), (0, 1), (1, 1) has the cross product -1 and adds 0.5. A flipped
            // triangle lowers the sum instead of hiding in it.
            area -= 0.5 * (ax * by - ay * bx);
        }
        return area;
    }
};

TEST_F(WaterMeshTest, OneRingOfSixteen) {
    m_water->SetGridHoops({16}, false);
    EXPECT_EQ(FFTWaterTesting::Correspond(*m_water).GetSize(), 1156);
    // The 1156 numbers cover only 33 x 33 = 1089 points, so 67 of them repeat a coordinate. The
    // triangles still fill 32 x 32 cells at six indices each, which makes 6144.
    std::set<Coord> distinct;
    for (int32_t n = 0; n < 1156; ++n) distinct.insert(FFTWaterTesting::Correspond(*m_water).GetCoord(n));
    EXPECT_EQ(distinct.size(), 1089u);
    EXPECT_EQ(FFTWaterTesting::Triangles(*m_water).size(), 6144u);
    EXPECT_EQ(FFTWaterTesting::IndexCount(*m_water), 6144);
    EXPECT_EQ(FFTWaterTesting::IndexBuffer(*m_water)->GetByteSize(), 2u * 6144u);
    EXPECT_EQ(FFTWaterTesting::VertexBuffer(*m_water)->GetByteSize(), 64u * 1156u);
    EXPECT_EQ(m_water->GetFVF(), 0x112u);
    EXPECT_DOUBLE_EQ(ClockwiseArea(), 32.0 * 32.0);
    ExpectClosed(16, false);
    EXPECT_NE(NewLog().find("m_NumVertices = 1156 \n"), std::string::npos);
}

TEST_F(WaterMeshTest, TwoRingsAreThickenedToMeetAndTheSeamCloses) {
    m_water->SetGridHoops({16, 16}, false);
    // The figures fit 17 cells of one unit, a seam one unit wide that ends at 18, and 16 cells of
    // two units: 18 + 32 = 50. With 16 cells the seam would end at 17, which is no multiple of
    // two.
    EXPECT_EQ(FFTWaterTesting::Thicknesses(*m_water), (std::vector<int32_t>{17, 16}));
    int32_t outer = 0;
    for (const Coord& c : TriangleCoords()) outer = std::max({outer, std::abs(c.first), std::abs(c.second)});
    EXPECT_EQ(outer, 50);
    EXPECT_DOUBLE_EQ(ClockwiseArea(), 100.0 * 100.0);
    ExpectClosed(50, false);
}

TEST_F(WaterMeshTest, HalfModeKeepsOnlyTheLowerHalf) {
    m_water->SetGridHoops({16, 16, 8}, true);
    for (int32_t n = 0; n < FFTWaterTesting::Correspond(*m_water).GetSize(); ++n)
        ASSERT_LE(FFTWaterTesting::Correspond(*m_water).GetCoord(n).second, 0);
    const std::vector<int32_t> t = FFTWaterTesting::Thicknesses(*m_water);
    const int32_t outer = 52 + 4 * t[2];  // the third ring starts past the second seam
    EXPECT_DOUBLE_EQ(ClockwiseArea(), 2.0 * outer * outer);
    ExpectClosed(outer, true);
}

TEST_F(WaterMeshTest, ThicknessListsAreNormalised) {
    // A value of zero or less ends the list, and a list left empty becomes a single ring of one.
    // With several rings a thickness may come back one larger, as in 2, 1, 1 to 3, 1, 1. One water
    // object takes all the lists in turn, so each call must replace the former grid completely.
    const struct {
        std::vector<int32_t> given, kept;
    } cases[] = {{{3, 0, 5}, {3}}, {{}, {1}}, {{-1}, {1}}, {{7}, {7}}, {{1, 1}, {1, 2}}, {{2, 1, 1}, {3, 1, 1}}};
    for (const auto& c : cases) {
        m_water->SetGridHoops(c.given, false);
        EXPECT_EQ(FFTWaterTesting::Thicknesses(*m_water), c.kept);
        int32_t outer = 0;
        for (const Coord& p : TriangleCoords()) outer = std::max({outer, std::abs(p.first), std::abs(p.second)});
        EXPECT_DOUBLE_EQ(ClockwiseArea(), 4.0 * outer * outer);
        ExpectClosed(outer, false);
    }
}

TEST_F(WaterMeshTest, FadeRadii) {
    // Distances are in lattice units from the origin: (3, 4) is 5 away and (6, 8) is 10. At
    // distance 7 between radii 5 and 10 the fade is (10 - 7) / (10 - 5) = 0.6.
    const struct {
        float min, max;
        int32_t a, b;
        float fade;
    } cases[] = {
        {5, 10, 3, 4, 1.0f},    // exactly at the inner radius
        {5, 10, 6, 8, 0.0f},    // exactly at the outer radius
        {5, 10, 0, 20, 0.0f},   // beyond
        {5, 10, 0, -7, 0.6f},   // between, linear
        {10, 5, 0, 11, 0.0f},   // inner beyond outer: nothing outside the inner radius
        {10, 5, 0, 10, 1.0f},
        {5, 10, 1073741824, 1073741824, 0.0f},  // the farthest lattice coordinates square in 64 bits
    };
    for (const auto& c : cases) {
        m_water->SetMinStabRadius(c.min);
        m_water->SetMaxStabRadius(c.max);
        EXPECT_FLOAT_EQ(m_water->GetFade(c.a, c.b), c.fade) << c.a << "," << c.b;
    }
}

// Vertices of a scene mesh: cell length = shortest edge, lattice coordinates truncated toward
// zero, depth values below zero height, high vertices above 1.
TEST_F(WaterMeshTest, ASceneMeshIsTiedToTheLattice) {
    const std::unique_ptr<Mesh> mesh =
        MakeMesh({{-16, 0, -250}, {16, 0, -250}, {-16, 40, -250}, {100, 0, 3}, {132, 0, 0.5f}, {100, 40, 3}}, {0, 2, 1, 3, 5, 4});
    m_water->SetMesh(*mesh);
    // The shortest edge runs from x = -16 to 16. Dividing by 32 gives -0.5 and 0.5 for these two,
    // and both truncate to 0, so two vertices share lattice point (0, 0); 40 / 32 = 1.25 gives 1.
    EXPECT_EQ(m_water->GetCellLength(), 32.0f);
    EXPECT_EQ(m_water->GetFVF(), 0x160312u);
    const auto& correspond = FFTWaterTesting::Correspond(*m_water);
    const std::vector<Coord> expected = {{0, 0}, {0, 0}, {0, 1}, {3, 0}, {4, 0}, {3, 1}};
    for (int32_t n = 0; n < 6; ++n) EXPECT_EQ(correspond.GetCoord(n), expected[size_t(n)]) << n;
    // A depth is the distance below zero divided by 100, so -250 gives 2.5, and the heights above
    // zero give 0.
    const std::vector<float> depths = {2.5f, 2.5f, 2.5f, 0.0f, 0.0f, 0.0f};
    for (size_t n = 0; n < 6; ++n) EXPECT_EQ(FFTWaterTesting::Vertices(*m_water)[n].depth, depths[n]) << n;
    ASSERT_EQ(m_water->GetHighVertices().size(), 2u);
    EXPECT_EQ(m_water->GetHighVertices()[0], FFTWaterTesting::Vertices(*m_water)[3].position);
    EXPECT_EQ(m_water->GetHighVertices()[1], FFTWaterTesting::Vertices(*m_water)[5].position);
    EXPECT_EQ(FFTWaterTesting::Triangles(*m_water), (std::vector<int32_t>{0, 2, 1, 3, 5, 4}));
}

TEST_F(WaterMeshTest, ACellBelowAThousandthIsRefusedAndNothingIsDrawn) {
    const std::unique_ptr<Mesh> mesh = MakeMesh({{0, 0, 0}, {0, 0, 0}, {32, 32, 0}, {1e30f, 0, 0}}, {0, 1, 2, 0, 2, 3});
    m_water->SetMesh(*mesh);
    EXPECT_NE(NewLog().find("ERROR: Water cell length too small (0.000000)\n"), std::string::npos);
    EXPECT_EQ(FFTWaterTesting::Correspond(*m_water).GetSize(), 0);
    m_water->CreateSpectrum(0.01f, 37.0f, kWind, "nothing.bin");
    ClearCalls();
    m_water->Update();
    m_water->Render();
    for (const std::string& call : Calls()) EXPECT_EQ(call.find("DrawIndexedPrimitive"), std::string::npos) << call;
    EXPECT_EQ(NewLog().find("not init"), std::string::npos);  // refused, not missing: no fall-back grid
}

// Coordinates far beyond any drawable lattice are clamped, not converted out of range.
TEST_F(WaterMeshTest, FarVerticesStayWithinTheLatticeRange) {
    const std::unique_ptr<Mesh> mesh = MakeMesh({{0, 0, 0}, {32, 0, 0}, {3e38f, -3e38f, 0}}, {0, 1, 2});
    m_water->SetMesh(*mesh);
    // 3e38 / 32 is about 9.4e36, far outside a 32-bit integer, so the coordinate is held at 2^30
    // in either direction.
    EXPECT_EQ(FFTWaterTesting::Correspond(*m_water).GetCoord(2), Coord(1073741824, -1073741824));
    m_water->CreateSpectrum(0.01f, 37.0f, kWind, "nothing.bin");
    m_water->Update();
}

TEST_F(WaterMeshTest, EachFrameLaysTheTileOnTheMeshAndDrawsIt) {
    const std::unique_ptr<Mesh> mesh = GridMesh(128, 32.0f);
    m_water->SetMesh(*mesh);
    m_water->CreateSpectrum(0.0034f, 37.0f, kWind, "nothing.bin");
    m_water->SetHeightScale(2.0f);
    m_water->SetMinStabRadius(30);
    m_water->SetMaxStabRadius(60);
    m_water->SetChopping(0.001f);
    Tick(0.1f);
    m_water->Update();
    const CFFTWater::CSpectrum& s = *m_water->GetSpectrum();
    const auto& vertices = FFTWaterTesting::Vertices(*m_water);
    const auto& correspond = FFTWaterTesting::Correspond(*m_water);
    ASSERT_EQ(vertices.size(), 129u * 129u);
    // A step of 97 shares no factor with the row length 129, so the 172 samples spread over rows
    // and columns instead of following one column.
    for (size_t n = 0; n < vertices.size(); n += 97) {
        const Coord c = correspond.GetCoord(int32_t(n));
        const float f = m_water->GetFade(c.first, c.second);
        const CFFTWater::GridPoint& p = s.GetGridPoint(s.Wrap(c.first), s.Wrap(c.second));
        const CFFTWater::Vertex& v = vertices[n];
        // The tile is 64 cells of 32 units, 2048 in all. The comparison is exact, so the water has
        // to add the faded displacement to the tile fraction before scaling; another order of
        // operations could round differently.
        EXPECT_EQ(v.position[0], (float(c.first) / 64.0f + f * p.dx) * 2048.0f) << n;
        EXPECT_EQ(v.position[1], (float(c.second) / 64.0f + f * p.dy) * 2048.0f) << n;
        EXPECT_EQ(v.position[2], f * p.h * 2.0f) << n;
        EXPECT_GT(v.normal[2], 0.0f) << n;
        EXPECT_NEAR(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2], 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(v.u, float(c.first + 64) / 128.0f);
        EXPECT_FLOAT_EQ(v.v, float(c.second + 64) / 128.0f);
        EXPECT_GT(v.tangent[0], 0.0f);
        EXPECT_GT(v.binormal[1], 0.0f);
    }
    // Beyond the outer radius the surface is flat and regular.
    const CFFTWater::Vertex& corner = vertices[0];
    // Vertex 0 lies at (-64, -64), about 90 cells out and past the radius of 60, so its fade is 0.
    EXPECT_EQ(corner.position[2], 0.0f);
    EXPECT_EQ(corner.position[0], -2048.0f);
    EXPECT_EQ(corner.normal[2], 1.0f);
    EXPECT_EQ(corner.crest, 0.0f);
    EXPECT_EQ(std::memcmp(FFTWaterTesting::VertexBuffer(*m_water)->GetData(), vertices.data(), vertices.size() * 64), 0);

    ClearCalls();
    m_water->Render();
    const std::vector<std::string> calls = Calls();
    // The prefix stands for one triangle list with base vertex 0, lowest index 0 and 129 x 129 =
    // 16641 vertices.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("DrawIndexedPrimitive(4,0,0,16641,", 0) == 0; }),
              1);
    EXPECT_EQ(NewLog().find("not init"), std::string::npos);
}

// The tangent frame follows the displaced tile at full strength, without the fade.
TEST_F(WaterMeshTest, TangentsTakeTheDisplacementWithoutTheFade) {
    const std::unique_ptr<Mesh> mesh = GridMesh(16, 32.0f);
    m_water->SetMesh(*mesh);
    m_water->CreateSpectrum(0.0034f, 37.0f, kWind, "nothing.bin");
    m_water->SetChopping(2.0f);
    m_water->SetMinStabRadius(0);
    m_water->SetMaxStabRadius(0);  // fade 0 everywhere but the origin
    Tick(0.1f);
    m_water->Update();
    const CFFTWater::CSpectrum& s = *m_water->GetSpectrum();
    D3DXVECTOR3 tangent, binormal;
    m_water->ComputeTangent(5, -3, &tangent, &binormal);
    // Only the tile lookup wraps, -3 becoming 61. The lattice positions below keep -3, 5 and 6, so
    // that an edge over the tile's border wouldn't jump back by a whole tile.
    const CFFTWater::GridPoint &w0 = s.GetGridPoint(5, 61), &w1 = s.GetGridPoint(6, 61);
    const float g = 64 * 32.0f, x = (6 * (1.0f / 64) + w1.dx - (5 * (1.0f / 64) + w0.dx)) * g,
                y = (-3 * (1.0f / 64) + w1.dy - (-3 * (1.0f / 64) + w0.dy)) * g;
    const float length = std::sqrt(x * x + y * y);
    // If the fade were applied, the displacement would vanish and the tangent would be (1, 0).
    EXPECT_FLOAT_EQ(tangent.x, x / length);
    EXPECT_FLOAT_EQ(tangent.y, y / length);
    EXPECT_EQ(tangent.z, 0.0f);
}

TEST_F(WaterMeshTest, SaveInfoListsTheVertexPositions) {
    const std::unique_ptr<Mesh> mesh = MakeMesh({{0, 0, 0}, {0, 32, 0}, {32, 32, 0}}, {0, 1, 2});
    m_water->SetMesh(*mesh);
    m_water->CreateSpectrum(0.0f, 37.0f, kWind, "nothing.bin");
    // The fade leaves only the origin at full strength, so the other two vertices are saved at
    // their undisturbed lattice positions.
    m_water->SetMinStabRadius(0);
    m_water->SetMaxStabRadius(0);
    m_water->Update();
    m_water->SaveInfo();
    // Heights of a flat sea may be zeros of either sign.
    std::string text = ReadFileBytes("FFTWater.txt");
    // Each pass removes one minus sign, so the loop ends. A wrong value such as -0.5 becomes 0.5
    // and still fails the comparison.
    for (size_t at; (at = text.find("-0")) != std::string::npos;) text.erase(at, 1);
    EXPECT_EQ(text,
              "FFTWater information\r\nVertices: 3\r\nVertex size: 64\r\n0:(0, 0, 0)\r\n1:(0, 32, 0)\r\n2:(32, 32, 0)\r\n");
}

}  // namespace
}  // namespace pelagor::test
