/*
 * Checks the navigation surface from start to finish: rays dropped on a FakeGround become a grid
 * of nodes, which is saved to a cache file, loaded again and asked for heights, nearby nodes and
 * routes. Save takes a full path, while Load finds bare names through the main storage, so the
 * fixture registers a temporary folder there for each test. Refused files are told apart by their
 * log lines, read from a mark set in SetUp. The fingerprint of the ground's meshes ties a cache
 * file to the ground it was made from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "Animation/NavigationSurface.h"
#include "Animation/Spline.h"
#include "FakeGround.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "common/TempFolders.h"

namespace {
// These are compared character by character with the end of the log, so the space before the line
// break counts.
const char* const kBadFormat = "Error while loading surface, bad surface format. \n";
const char* const kBadVersion = "Error while loading surface, bad surface file header version. \n";
const char* const kOtherObject =
    "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n";

// A 4 x 4 cell ground over [0, 8] x [0, 8], a slope z = x / 2.
FakeGround Slope() {
    return FakeGround(D3DXVECTOR3(0.f, 0.f, 0.f), D3DXVECTOR3(8.f, 8.f, 4.f), [](float x, float, float* z) {
        *z = x / 2.f;
        return true;
    });
}

class NavigationSurfaceTest : public pelagor::test::PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        m_disk.SetRoot(m_folder.Path().c_str());
        // Lets Load find "ground.bin" in this test's folder.
        GetMainStorage()->AddStorage(&m_disk, true);
        // The log is process-wide: a line an earlier test left open (the spline's error has no
        // line break) ends here, so this test's lines start with their time prefix.
        if (!GetMainLog()->m_atLineStart) LogMessage(GetMainLog(), "\n");
        m_logStart = GetMainLog()->GetText().size();
    }
    void TearDown() override {
        // The storage is a member of the fixture, so it must be unregistered before the fixture is
        // destroyed.
        GetMainStorage()->RemoveStorage(&m_disk);
        PelagorTest::TearDown();
    }
    std::string PathOf(const std::string& name) const { return m_folder.Path() + "/" + name; }
    // Returns only what was logged since the mark; a test may move the mark forward to look at one
    // step alone.
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }
    std::string Bytes(const std::string& name) const { return pelagor::test::ReadFileBytes(PathOf(name)); }
    void WriteBytes(const std::string& name, const std::string& bytes) const { m_folder.Write(name, bytes); }

    // Declared before m_disk, so it is destroyed after the storage that reads from it.
    pelagor::test::TempDir m_folder;
    Storage::CDiskStorage m_disk;
    size_t m_logStart = 0;
};

// Overwrites four bytes in the machine's byte order; the string must already reach at + 4.
void PutWord(std::string& bytes, size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); }

TEST_F(NavigationSurfaceTest, GenerationDropsARayAtEveryCrossingAndKeepsTheGround) {
    FakeGround ground = Slope();
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&ground, 4, 4));
    // 4 x 4 cells have 5 x 5 crossings, with one ray for each.
    EXPECT_EQ(25, ground.rays);
    RegularNet& net = surface.GetNet();
    EXPECT_FLOAT_EQ(2.f, net.GetCellWidth());
    EXPECT_EQ(25u, net.GetNodeCount());
    // Nodes are addressed by row, then column: column 3 lies at x = 6, where the slope is 3 high.
    EXPECT_FLOAT_EQ(3.f, surface.GetNode(1, 3)->GetHeight());
    EXPECT_FLOAT_EQ(0.f, surface.GetMinHeight());
    EXPECT_FLOAT_EQ(4.f, surface.GetMaxHeight());
    EXPECT_FLOAT_EQ(8.f, surface.GetMaxX());

    NavigationSurface none;
    EXPECT_FALSE(none.Generate(nullptr, 4, 4));
    EXPECT_NE(std::string::npos,
              NewLog().find("Error while generating surface. Object to generate surface does not exist.\n"));
    // The failed Generate left the surface uninitialised, so there is nothing to save.
    EXPECT_FALSE(none.Save(PathOf("x.bin").c_str()));
    EXPECT_NE(std::string::npos, NewLog().find("Error while saving surface. Trying to save uninitialized surface.\n"));
}

TEST_F(NavigationSurfaceTest, TheCacheFileRoundTripsItsNodes) {
    FakeGround ground(D3DXVECTOR3(-4.f, 2.f, 0.f), D3DXVECTOR3(4.f, 8.f, 3.f), [](float x, float y, float* z) {
        *z = std::sin(x) + y / 4.f;
        return !(x > -1.f && x < 1.f && y > 4.f && y < 6.f);  // a hole
    });
    // Gives the ground a fingerprint of its own; without meshes it would have the empty one.
    ground.meshes = {{{1.f, 2.f, 3.f}, {4.f, 5.f, 6.f}}};
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&ground, 8, 6));
    const unsigned nodes = surface.GetNet().GetNodeCount();
    // The grid has 9 x 7 = 63 crossings. The hole excludes its border, so it swallows only the
    // crossing at (0, 5), and this makes sure that the file really has a gap to carry.
    ASSERT_LT(nodes, 63u);
    ASSERT_TRUE(surface.Save(PathOf("ground.bin").c_str()));
    // A header of 52 bytes, then 20 bytes for each node.
    EXPECT_EQ(52u + 20u * nodes, Bytes("ground.bin").size());

    NavigationSurface loaded;
    ASSERT_TRUE(loaded.Load("ground.bin", &ground, 8, 6));
    EXPECT_EQ(&ground, loaded.GetSource());
    EXPECT_EQ(nodes, loaded.GetNet().GetNodeCount());
    // Both ends are included, as 8 x 6 cells have 9 x 7 crossings.
    for (int r = 0; r <= 6; ++r)
        for (int c = 0; c <= 8; ++c) {
            const NetNode *a = surface.GetNode(r, c), *b = loaded.GetNode(r, c);
            ASSERT_EQ(a == nullptr, b == nullptr) << r << "," << c;
            if (a) {
                EXPECT_EQ(a->GetPosition(), b->GetPosition());
                // The neighbours of the hole have fewer links, and they must come back with the
                // same number.
                EXPECT_EQ(a->GetLinkCount(), b->GetLinkCount());
            }
        }
    // Wanted intervals of 0 accept any grid.
    NavigationSurface any;
    EXPECT_TRUE(any.Load("ground.bin", &ground, 0, 0));
    EXPECT_FALSE(NavigationSurface().Load("missing.bin", &ground, 0, 0));
    // A missing file is an ordinary answer of false and logs nothing, unlike a broken one.
    EXPECT_EQ("", NewLog());
}

TEST_F(NavigationSurfaceTest, ABrokenOrForeignCacheFileIsRefusedWithItsLine) {
    FakeGround ground = Slope();
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&ground, 4, 4));
    ASSERT_TRUE(surface.Save(PathOf("good.bin").c_str()));
    const std::string good = Bytes("good.bin");
    struct Case {
        const char* what;
        std::string bytes;
        int wantedX;
        const char* line;
    };
    // Copies the good file with one header word replaced. The offsets used below are 0 for the
    // format, 4 for the version, 8 for the start of the fingerprint, 44 for the columns and 48 for
    // the rows.
    auto with = [&](size_t at, int32_t value) {
        std::string b = good;
        PutWord(b, at, value);
        return b;
    };
    // Each case changes one thing, so its line names the check that refused it. The file holds 4
    // columns, so wanting 5 is refused like a foreign ground; 51 bytes is one short of the header.
    const Case cases[] = {
        {"format 1, version right", with(0, 1), 0, kBadFormat},
        {"version 2", with(4, 2), 0, kBadVersion},
        {"fingerprint", with(8, 12345), 0, kOtherObject},
        {"other interval count wanted", good, 5, kOtherObject},
        {"shorter than the header", good.substr(0, 51), 0, kBadFormat},
        {"empty", "", 0, kBadFormat},
        {"no columns", with(44, 0), 0, kBadFormat},
        {"negative rows", with(48, -3), 0, kBadFormat},
        {"too many columns", with(44, 4097), 0, kBadFormat},
        {"too many rows", with(48, 0x7fffffff), 0, kBadFormat},
    };
    for (const Case& c : cases) {
        WriteBytes("bad.bin", c.bytes);
        // Moves the mark so that the line count below covers this case alone.
        m_logStart = GetMainLog()->GetText().size();
        NavigationSurface loaded;
        EXPECT_FALSE(loaded.Load("bad.bin", &ground, c.wantedX, 0)) << c.what;
        const std::string log = NewLog();
        // The log must end with the expected line and hold a single line break, so one refusal
        // gives exactly one message. Only the end is compared because a time prefix stands before
        // it.
        EXPECT_TRUE(log.size() > strlen(c.line) && log.compare(log.size() - strlen(c.line), std::string::npos, c.line) == 0 &&
                    std::count(log.begin(), log.end(), '\n') == 1)
            << c.what << ": " << log;
        // A refused file must leave neither a usable surface nor a partly filled net.
        EXPECT_FALSE(loaded.IsInitialised()) << c.what;
        EXPECT_EQ(0u, loaded.GetNet().GetNodeCount()) << c.what;
    }
}

TEST_F(NavigationSurfaceTest, RecordsOutsideTheGridRepeatedOrCutShortAreSkipped) {
    FakeGround ground = Slope();
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&ground, 1, 1));
    ASSERT_TRUE(surface.Save(PathOf("small.bin").c_str()));
    std::string bytes = Bytes("small.bin");
    ASSERT_EQ(52u + 4u * 20u, bytes.size());
    // One node record: row at 0, column at 4 and height at 16.
    std::string extra(20, '\0');
    PutWord(extra, 0, 1);  // row 1, column 1 again, height 9
    PutWord(extra, 4, 1);
    const float nine = 9.f;
    std::memcpy(&extra[16], &nine, 4);
    std::string outside = extra;
    PutWord(outside, 0, 5000);
    // Four bytes are too few for a record of 20, so the tail must be ignored rather than read as a
    // node.
    WriteBytes("small.bin", bytes + extra + outside + "tail");
    NavigationSurface loaded;
    ASSERT_TRUE(loaded.Load("small.bin", &ground, 1, 1));
    EXPECT_EQ(4u, loaded.GetNet().GetNodeCount());
    // The repeated record does not add a node, but its height replaces the earlier one.
    EXPECT_FLOAT_EQ(9.f, loaded.GetNode(1, 1)->GetHeight());
    // In a single cell each node links to the other three, the diagonal one included; the repeat
    // must not add links twice.
    EXPECT_EQ(3u, loaded.GetNode(1, 1)->GetLinkCount());
}

TEST_F(NavigationSurfaceTest, SavingReportsAFailedOpenOrWrite) {
    FakeGround ground = Slope();
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&ground, 2, 2));
    EXPECT_FALSE(surface.Save(PathOf("no/such/folder/g.bin").c_str()));
    EXPECT_NE(std::string::npos, NewLog().find("Error while saving surface. Can't open file"));
    // This Linux device opens normally but refuses written data as if the disk were full. Where it
    // does not exist, the check is left out.
    if (std::ifstream("/dev/full")) {
        EXPECT_FALSE(surface.Save("/dev/full"));
        EXPECT_NE(std::string::npos, NewLog().find("Error while saving surface. Can't write file /dev/full"));
    }
}

TEST_F(NavigationSurfaceTest, FingerprintsFoldEveryMesh) {
    const std::vector<D3DXVECTOR3> a = {{1.f, 2.f, 3.f}, {-4.f, 0.5f, 6.f}}, b = {{7.f, 8.f, 9.f}};
    FakeGround one = Slope(), same = Slope(), two = Slope(), other = Slope(), twins = Slope();
    one.meshes = {a};
    same.meshes = {a};
    two.meshes = {a, b};
    other.meshes = {b, a};
    // Two equal meshes, which would cancel out to zero if their fingerprints were simply combined
    // by exclusive or.
    twins.meshes = {a, a};
    const GeometryHash empty;
    EXPECT_EQ(empty, GeometryHash::FromObject(nullptr));
    FakeGround bare = Slope();
    EXPECT_EQ(empty, GeometryHash::FromObject(&bare));
    GeometryHash expected = empty;
    // Folds the positions by hand: for a single mesh, the object's fingerprint is just that of the
    // mesh.
    for (const D3DXVECTOR3& p : a) expected ^= p;
    EXPECT_EQ(expected, GeometryHash::FromObject(&one));
    EXPECT_EQ(GeometryHash::FromObject(&one), GeometryHash::FromObject(&same));
    EXPECT_EQ(expected, GeometryHash::FromMesh(&two, 0));
    const GeometryHash zero(0, 0, 0), h2 = GeometryHash::FromObject(&two);
    EXPECT_FALSE(h2 == zero);
    // The same two meshes in another order must give another fingerprint.
    EXPECT_FALSE(h2 == GeometryHash::FromObject(&other));
    EXPECT_FALSE(h2 == expected);
    EXPECT_FALSE(GeometryHash::FromObject(&twins) == empty);
    EXPECT_FALSE(GeometryHash::FromObject(&twins) == zero);

    // A cache file made for one two-mesh ground is refused for another.
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&two, 2, 2));
    ASSERT_TRUE(surface.Save(PathOf("two.bin").c_str()));
    // Both grounds have the same shape and accept any grid, so only the fingerprint can refuse
    // this file.
    EXPECT_FALSE(NavigationSurface().Load("two.bin", &other, 0, 0));
    EXPECT_TRUE(NavigationSurface().Load("two.bin", &two, 0, 0));
}

TEST_F(NavigationSurfaceTest, HeightsComeFromTheCellsTriangles) {
    // One cell whose far corner is raised, so its two triangles lie in different planes.
    FakeGround ground(D3DXVECTOR3(0.f, 0.f, 0.f), D3DXVECTOR3(2.f, 2.f, 4.f), [](float x, float y, float* z) {
        *z = x / 2.f + y + (x > 1.f && y > 1.f ? 1.f : 0.f);
        return true;
    });
    NavigationSurface surface;
    // Odd start values, to show whether a call wrote to the output.
    D3DXVECTOR3 out(7.f, 7.f, 7.f);
    EXPECT_TRUE(surface.GetHeightAt(1.f, 1.f, &out));  // no grid: no restriction, output untouched
    EXPECT_TRUE(surface.IsValidPosition(1.f, 1.f, &out));
    EXPECT_EQ(D3DXVECTOR3(7.f, 7.f, 7.f), out);
    EXPECT_EQ(nullptr, surface.FindNodeNear(1.f, 1.f));

    ASSERT_TRUE(surface.Generate(&ground, 1, 1));  // A (0,0) = 0, B (2,0) = 1, C (2,2) = 4, D (0,2) = 2
    // Just inside the right edge of the cell, so the height is almost that of B.
    ASSERT_TRUE(surface.GetHeightAt(2.f - 1e-6f, 0.f, &out));
    EXPECT_NEAR(1.f, out.z, 1e-5f);
    ASSERT_TRUE(surface.GetHeightAt(0.f, 0.f, &out));
    EXPECT_FLOAT_EQ(0.f, out.z);
    // On the diagonal the triangle A, B, C holds the point: z = 2 at the middle.
    ASSERT_TRUE(surface.GetHeightAt(1.f, 1.f, &out));
    EXPECT_FLOAT_EQ(2.f, out.z);
    // Below the diagonal A, B, C: z = x / 2 + 1.5 y; above it A, C, D: z = x + y.
    ASSERT_TRUE(surface.GetHeightAt(1.5f, 0.5f, &out));
    EXPECT_FLOAT_EQ(1.5f, out.z);
    ASSERT_TRUE(surface.GetHeightAt(0.5f, 1.2f, &out));
    EXPECT_NEAR(1.7f, out.z, 1e-6f);
    EXPECT_FLOAT_EQ(0.5f, out.x);
    EXPECT_FLOAT_EQ(1.2f, out.y);
    EXPECT_FALSE(surface.GetHeightAt(5.f, 5.f, &out));
}

TEST_F(NavigationSurfaceTest, ValidityNearAndAwayFromTheNet) {
    FakeGround ground = FlatGround(4.f, 4.f, 1.f);
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&ground, 4, 4));
    D3DXVECTOR3 p(2.5f, 2.5f, 9.f);
    EXPECT_TRUE(surface.IsValidPosition(2.5f, 2.5f, &p));
    // The height of 9 passed in is replaced by that of the ground.
    EXPECT_FLOAT_EQ(1.f, p.z);
    D3DXVECTOR3 beside(4.5f, 2.f, 1.f);  // one cell outside: near enough
    EXPECT_TRUE(surface.IsValidPosition(4.5f, 2.f, &beside));
    // Five cells past the edge, too far for any nearby node to vouch for it.
    D3DXVECTOR3 far(9.f, 2.f, 1.f);
    EXPECT_FALSE(surface.IsValidPosition(9.f, 2.f, &far));

    // A grid without a single node answers false without a node to measure from.
    FakeGround nothing(D3DXVECTOR3(0.f, 0.f, 0.f), D3DXVECTOR3(4.f, 4.f, 0.f), [](float, float, float*) { return false; });
    NavigationSurface bare;
    // Generate succeeds even when no ray hits, leaving a grid with no nodes.
    ASSERT_TRUE(bare.Generate(&nothing, 2, 2));
    D3DXVECTOR3 q(1.f, 1.f, 0.f);
    EXPECT_FALSE(bare.IsValidPosition(1.f, 1.f, &q));
    EXPECT_EQ(nullptr, bare.FindNodeNear(1.f, 1.f));
}

TEST_F(NavigationSurfaceTest, ObstaclesRemoveNodesExceptOnTheLastRowAndColumn) {
    FakeGround ground = FlatGround(4.f, 4.f);
    // A block over the top-right corner, nodes (3..4, 3..4).
    FakeGround block(D3DXVECTOR3(2.5f, 2.5f, 0.f), D3DXVECTOR3(4.f, 4.f, 2.f), [](float, float, float* z) {
        *z = 2.f;
        return true;
    });
    NavigationSurface surface;
    // Obstacles have to be added before Generate, which leaves out the nodes they cover. A null
    // one is accepted and changes nothing.
    surface.AddObstacle(&block);
    surface.AddObstacle(nullptr);
    ASSERT_TRUE(surface.Generate(&ground, 4, 4));
    EXPECT_EQ(nullptr, surface.GetNode(3, 3));
    EXPECT_NE(nullptr, surface.GetNode(4, 3));  // last row
    EXPECT_NE(nullptr, surface.GetNode(3, 4));  // last column
    EXPECT_NE(nullptr, surface.GetNode(4, 4));
    // Of the four crossings under the block only (3, 3) goes, so 25 - 1 nodes remain.
    EXPECT_EQ(24u, surface.GetNet().GetNodeCount());
}

TEST_F(NavigationSurfaceTest, FindNodeNearLooksAtNineCellsInOrder) {
    FakeGround ground = FlatGround(4.f, 4.f);
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&ground, 4, 4));
    // Row -1 (a full cell below; nearer rows truncate to 0): (r + 1, c) is row 0's node.
    EXPECT_EQ(surface.GetNode(0, 2), surface.FindNodeNear(2.2f, -1.5f));
    EXPECT_EQ(surface.GetNode(2, 2), surface.FindNodeNear(2.5f, 2.5f));
    surface.GetNet().RemoveNode(2, 2);
    // The point is equally far from the four corners of its cell, so the order of the search
    // decides: after (2, 2) comes the next row in the same column.
    EXPECT_EQ(surface.GetNode(3, 2), surface.FindNodeNear(2.5f, 2.5f));
    EXPECT_EQ(nullptr, surface.FindNodeNear(20.f, 20.f));
}

TEST_F(NavigationSurfaceTest, GeneratingOrLoadingAgainReplacesTheWholeNet) {
    FakeGround big = FlatGround(8.f, 8.f), small = FlatGround(2.f, 2.f, 3.f);
    NavigationSurface surface;
    ASSERT_TRUE(surface.Generate(&big, 8, 8));
    // The radius takes in the whole net, so the collection refers to nodes that the next Generate
    // replaces.
    surface.GetNet().AddNodesToCollectionByPosition("all", 100.f, D3DXVECTOR3(0.f, 0.f, 0.f));
    ASSERT_TRUE(surface.Generate(&small, 1, 1));
    EXPECT_EQ(4u, surface.GetNet().GetNodeCount());
    // The collection itself survives under its name, but must not keep nodes of the old net.
    EXPECT_TRUE(surface.GetNet().FindCollection("all")->GetNodes().empty());
    EXPECT_FLOAT_EQ(3.f, surface.GetMinHeight());
    ASSERT_TRUE(surface.Save(PathOf("small.bin").c_str()));
    ASSERT_TRUE(surface.Generate(&big, 8, 8));
    ASSERT_TRUE(surface.Load("small.bin", &small, 1, 1));
    EXPECT_EQ(4u, surface.GetNet().GetNodeCount());
    // This node existed in the 9 x 9 net, but lies outside the loaded 2 x 2 one.
    EXPECT_EQ(nullptr, surface.GetNode(2, 2));
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(3u, surface.GetNet().GetNodeByIndex(i)->GetLinkCount());
}

TEST_F(NavigationSurfaceTest, RoutesAndRandomNodesThroughTheSurface) {
    FakeGround ground = FlatGround(6.f, 6.f);
    NavigationSurface surface;
    std::vector<NetNode*> list;
    EXPECT_FALSE(surface.BuildPathFromPosition(D3DXVECTOR3(0.f, 0.f, 0.f), nullptr, &list, true));
    EXPECT_EQ(nullptr, surface.GetRandomNode());
    ASSERT_TRUE(surface.Generate(&ground, 6, 6));
    NetNode *a = surface.GetNode(0, 0), *b = surface.GetNode(6, 6);
    // A route from a node to itself is refused rather than returned with one node.
    EXPECT_FALSE(surface.FindPath(a, a, &list, true));
    ASSERT_TRUE(surface.FindPath(a, b, &list, false));
    // Six diagonal steps lead from corner to corner, which makes 7 nodes with both ends counted.
    EXPECT_EQ(7u, list.size());
    CSpline spline;
    ASSERT_TRUE(surface.FindPathToSpline(a, b, &spline, false));
    // The spline gets one point for each node of the route.
    EXPECT_EQ(7u, spline.GetPointCount());
    // The start need not lie on a node; the route still has to end at the target node itself.
    ASSERT_TRUE(surface.BuildPathFromPosition(D3DXVECTOR3(0.2f, 0.2f, 0.f), b, &list, false));
    EXPECT_EQ(b, list.back());
    EXPECT_NE(nullptr, surface.GetRandomNode());
}

}  // namespace
