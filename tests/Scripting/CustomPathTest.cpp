// The manager's named custom paths (pending points, the four builders, refusals and rebuilds) and
// its node collections, with and without a navigation surface.
#include "Animation/FakeGround.h"
#include "Animation/NavigationSurface.h"
#include "Animation/Path.h"
#include "UnitFixture.h"

namespace pelagor::test {
namespace {

// Exercises the manager's custom path calls and node collections by adding points, asking for a
// build by name and type, and reading back the path, its length, the pending count and the log.
// Pending points outlive a single call, so each test has to account for what the call before it
// left there. MarkLog goes right before the calls whose messages are counted, since Logged is
// matched against exact counts. Tests that need a navigation surface call UseSurface first; the
// others run with none set.
class CustomPathTest : public UnitFixture {
protected:
    void Add(std::initializer_list<D3DXVECTOR3> points) {
        for (const D3DXVECTOR3& p : points) m_manager->AddCustomPathPoint(p);
    }
    // Three sides of 10 and no point back at the start, so a polyline through it measures 30, not
    // 40.
    void AddSquare() { Add({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}); }
    size_t Pending() const { return m_manager->GetPendingPathPoints().size(); }
    void UseSurface(FakeGround ground) {
        m_ground = std::make_unique<FakeGround>(std::move(ground));
        // A failed ASSERT returns from this helper only, so the manager is not given a surface
        // that did not generate, but the calling test carries on.
        ASSERT_TRUE(m_surface.Generate(m_ground.get(), 10, 10));
        m_manager->SetSurface(&m_surface);
    }

    // Declared before m_surface and so destroyed after it, because Generate is given a raw pointer
    // to this ground.
    std::unique_ptr<FakeGround> m_ground;
    NavigationSurface m_surface;
};

TEST_F(CustomPathTest, ABadTypeKeepsThePointsForTheNextBuild) {
    AddSquare();
    MarkLog();
    m_manager->BuildCustomPath("reef", "points");  // type names are case-sensitive
    EXPECT_EQ(Count(Logged(), "UnitManager::BuildCustomPath failed to build new path, bad path type."), 1);
    // The four points must still be pending here, because the second build adds none of its own.
    EXPECT_EQ(Pending(), 4u);
    EXPECT_EQ(m_manager->GetCustomPath("reef"), nullptr);
    m_manager->BuildCustomPath("reef", "Points");
    ASSERT_NE(m_manager->GetCustomPath("reef"), nullptr);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_GT(m_manager->GetCustomPathLength("reef"), 10.f);
}

TEST_F(CustomPathTest, ATakenNameIsRefusedAndARebuildReusesThePath) {
    AddSquare();
    m_manager->BuildCustomPath("reef", "Polyline");
    CPath* path = m_manager->GetCustomPath("reef");
    ASSERT_NE(path, nullptr);
    EXPECT_FLOAT_EQ(m_manager->GetCustomPathLength("reef"), 30.f);

    Add({{0, 0, 0}, {5, 0, 0}});
    MarkLog();
    m_manager->BuildCustomPath("reef", "Polyline");
    EXPECT_EQ(Count(Logged(), "failed to build new path, path with name reef already exist."), 1);
    // Unlike a bad type, a taken name uses the points up, so the next step has to add them again.
    EXPECT_EQ(Pending(), 0u);

    Add({{0, 0, 0}, {5, 0, 0}});
    m_manager->RebuildCustomPath("reef", "Polyline");
    // The same object is refilled, so a pointer taken before a successful rebuild still holds. The
    // length of 5 shows that the new points replace the old ones instead of following them.
    EXPECT_EQ(m_manager->GetCustomPath("reef"), path);
    EXPECT_FLOAT_EQ(m_manager->GetCustomPathLength("reef"), 5.f);
    // An unused name is built as new.
    Add({{0, 0, 0}, {0, 7, 0}});
    m_manager->RebuildCustomPath("kelp", "Polyline");
    EXPECT_FLOAT_EQ(m_manager->GetCustomPathLength("kelp"), 7.f);
}

TEST_F(CustomPathTest, RefusalsAndWhichOfThemClearThePoints) {
    struct Case {
        std::vector<D3DXVECTOR3> points;
        const char* name;
        const char* type;
        bool rebuild;
        const char* line;
        // Either 0 or the number of points the row added: a missing surface, a wrong fillet count
        // and a bad type keep them, the other refusals clear them.
        size_t pendingAfter;
    } const cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, "", "Points", false, "BuildCustomPath failed to build new path, path name is empty", 0},
        {{{0, 0, 0}, {1, 0, 0}}, "", "Points", true, "RebuildCustomPath failed to build new path, path name is empty", 0},
        {{}, "reef", "Points", false, "BuildCustomPath failed to build new path, no added path points.", 0},
        {{{0, 0, 0}}, "reef", "Points", false, "UnitManager::BuildCustomPathPoints failed to build new path.", 0},
        {{{0, 0, 0}}, "reef", "PointsSurface", false, "no navigation surface", 1},
        {{{0, 0, 0}, {1, 0, 0}}, "reef", "FilletRect", false, "number of points for fillet rect path must be 3", 2},
        {{{0, 0, 0}, {1, 0, 0}}, "reef", "Ring", true, "RebuildCustomPath failed to build new path, bad path type.", 2},
    };
    for (const Case& c : cases) {
        for (const D3DXVECTOR3& p : c.points) m_manager->AddCustomPathPoint(p);
        MarkLog();
        if (c.rebuild) m_manager->RebuildCustomPath(c.name, c.type);
        else m_manager->BuildCustomPath(c.name, c.type);
        EXPECT_EQ(Count(Logged(), c.line), 1) << c.line << "\n" << Logged();
        EXPECT_EQ(Pending(), c.pendingAfter) << c.line;
        EXPECT_EQ(m_manager->GetCustomPath(c.name), nullptr) << c.line;
        // Without this reset the rows would run together: the one point kept by the PointsSurface
        // row plus the two of the FilletRect row make 3, which is the count that builder asks for,
        // and the expected refusal would not come.
        m_manager->RebuildCustomPath("", "Points");  // empties the pending points
    }
    MarkLog();
    EXPECT_EQ(m_manager->GetCustomPathLength("reef"), 0.f);
    EXPECT_EQ(Count(Logged(), "UnitManager::GetCustomPathLength no path with name reef"), 1);
}

TEST_F(CustomPathTest, AFailedRebuildLeavesNoEntryBehind) {
    AddSquare();
    m_manager->BuildCustomPath("reef", "Points");
    ASSERT_NE(m_manager->GetCustomPath("reef"), nullptr);
    // One point is too few for the Points builder, so the rebuild fails after the name was already
    // in use.
    Add({{1, 1, 1}});
    m_manager->RebuildCustomPath("reef", "Points");
    EXPECT_EQ(m_manager->GetCustomPath("reef"), nullptr);
    // Neither call has a result to compare; they must simply cope with a name whose path is gone.
    m_manager->SetPathLoop("reef", true);
    m_manager->DrawCustomPaths();
    // The name is free again.
    AddSquare();
    m_manager->BuildCustomPath("reef", "Polyline");
    EXPECT_NE(m_manager->GetCustomPath("reef"), nullptr);
}

TEST_F(CustomPathTest, AFilletRectIsAClosedRacetrack) {
    struct Case {
        float segments;
        unsigned points;
    } const cases[] = {{5, 24}, {6, 29}, {2, 24}};  // fewer than 5 segments become 5
    for (const Case& c : cases) {
        // The third point is no position: x is the radius 2 and y the segment count. Going from 5
        // to 6 segments raises the expected count from 24 to 29, and 2 gives 24 again because it
        // is raised to 5.
        Add({{0, 0, 0}, {10, 0, 0}, {2, c.segments, 99}});
        // Rebuild, because "track" exists from the second pass on and BuildCustomPath would refuse
        // the name.
        m_manager->RebuildCustomPath("track", "FilletRect");
        CPath* path = m_manager->GetCustomPath("track");
        ASSERT_NE(path, nullptr) << c.segments;
        EXPECT_EQ(path->GetSmoothPath().GetPointCount(), c.points) << c.segments;
        EXPECT_EQ(Pending(), 0u);
        // Two half circles of radius 2 (as chords) and two sides of 10.
        EXPECT_NEAR(path->GetLength(), 20.f + 4.f * float(D3DX_PI), 1.5f) << c.segments;
        // GetPosition takes the distance by pointer, hence the locals. Distance 0 and the full
        // length must give the same place if the track is closed.
        float start = 0.f, end = path->GetLength();
        D3DXVECTOR3 first, last;
        ASSERT_TRUE(path->GetPosition(&start, &first));
        ASSERT_TRUE(path->GetPosition(&end, &last));
        EXPECT_NEAR(first.x, 5.f, 1e-3f);
        EXPECT_NEAR(first.y, 2.f, 1e-3f);  // the middle of the left side, seen along +x
        EXPECT_NEAR(last.x, first.x, 1e-2f);
        EXPECT_NEAR(last.y, first.y, 1e-2f);
    }
}

TEST_F(CustomPathTest, WithoutASurfaceTheSurfaceOperationsOnlyLog) {
    AddSquare();
    MarkLog();
    m_manager->BuildCustomPath("reef", "PointsSurface");
    m_manager->AddNodesToCollectionByPosition("Feeding", D3DXVECTOR3(0, 0, 0), 5.f);
    m_manager->AddNodesToCollectionByBoundingBox("Feeding", "Fish01");
    m_manager->AddNodesToCollectionByBoundingBox("Feeding", "Whale");
    const std::string log = Logged();
    // Three, not four: the Whale call stops at the unknown object and never reports the surface.
    EXPECT_EQ(Count(log, "no navigation surface"), 3) << log;
    EXPECT_EQ(Count(log, "no geom object with name Whale"), 1) << log;
    EXPECT_EQ(m_manager->GetCustomPath("reef"), nullptr);
}

TEST_F(CustomPathTest, AClosedRouteOverTheNetStaysClosed) {
    UseSurface(FlatGround(10.f, 10.f));
    // The last point repeats the first, which is what closes the route. Its straight legs are 7, 7
    // and about 9.9, some 23.9 in all, so the bound of 20 below leaves room.
    Add({{1, 1, 0}, {8, 1, 0}, {8, 8, 0}, {1, 1, 0}});
    m_manager->BuildCustomPath("patrol", "PointsSurface");
    CPath* path = m_manager->GetCustomPath("patrol");
    ASSERT_NE(path, nullptr) << Logged();
    float start = 0.f, end = path->GetLength();
    D3DXVECTOR3 first, last;
    ASSERT_TRUE(path->GetPosition(&start, &first));
    ASSERT_TRUE(path->GetPosition(&end, &last));
    const D3DXVECTOR3 gap = last - first;
    EXPECT_NEAR(D3DXVec3Length(&gap), 0.f, 1e-2f);
    EXPECT_GT(path->GetLength(), 20.f);
}

TEST_F(CustomPathTest, AFailedLegRegistersNothingAndClearsThePoints) {
    // A trench across x 4 to 6 splits the ground in two.
    UseSurface(FakeGround(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 10, 0), [](float x, float, float* z) {
        *z = 0.f;
        // Of the whole x values, 4, 5 and 6 have no ground while 3 and 7 do.
        return x < 3.5f || x > 6.5f;
    }));
    // The first leg stays left of the trench and only the second has to cross it, so the build
    // fails with one leg possible.
    Add({{1, 5, 0}, {2, 2, 0}, {9, 5, 0}});
    MarkLog();
    m_manager->BuildCustomPath("crossing", "PointsSurface");
    EXPECT_EQ(Count(Logged(), "UnitManager::BuildCustomPathPointsSurface failed to build one of paths."), 1)
        << Logged();
    EXPECT_EQ(m_manager->GetCustomPath("crossing"), nullptr);
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(CustomPathTest, CollectionsGrowOnTheSurfacesNet) {
    UseSurface(FlatGround(10.f, 10.f));
    m_manager->AddNodesToCollectionByPosition("Feeding", D3DXVECTOR3(5, 5, 0), 1.5f);
    // The pick is random, so it is repeated. An empty collection would fail too, since its answer,
    // the origin, lies about 7 away from the centre.
    for (int i = 0; i < 20; ++i) {
        const D3DXVECTOR3 p = m_manager->GetRandomCollectionPosition("Feeding");
        const D3DXVECTOR3 off = p - D3DXVECTOR3(5, 5, 0);
        EXPECT_LE(D3DXVec3Length(&off), 1.5f);
    }
    EXPECT_EQ(m_manager->GetRandomCollectionPosition("Resting"), D3DXVECTOR3(0, 0, 0));
    MarkLog();
    m_manager->AddNodesToCollectionByBoundingBox("Resting", "Fish01");
    EXPECT_EQ(Count(Logged(), "not implemented"), 1);
    // The collection is created even though no node is added, so a random position from it is
    // still the origin.
    EXPECT_NE(m_surface.GetNet().FindCollection("Resting"), nullptr);
    EXPECT_EQ(m_manager->GetRandomCollectionPosition("Resting"), D3DXVECTOR3(0, 0, 0));
}

}  // namespace
}  // namespace pelagor::test
