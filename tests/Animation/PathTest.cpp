/*
 * Builds paths from points, lines, circles, rounds and navigation surface routes, then checks
 * their kind, length, sampled positions and failure results. A builder settles the kind of the
 * path and its length, and GetPosition then turns a distance along it into a point and the
 * direction that GetDirection reports. Since GetPosition takes its distance by pointer and may
 * write it back when looping, the tests set it again before a query at another distance. The
 * surface tests share a flat ground and also check heights and route thinning.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Animation/NavigationSurface.h"
#include "Animation/Path.h"
#include "FakeGround.h"
#include "PointDistance.h"
#include "RecordingDebugSink.h"
#include "Utils/Log.h"
#include "common/TempFolders.h"

namespace {
class PathTest : public pelagor::test::PelagorTest {};

// Preset for outputs, far from the points used here, so a test can tell a call that wrote nothing
// from one that wrote an answer.
const D3DXVECTOR3 kUntouched(-7.f, -7.f, -7.f);
constexpr float kPi = 3.14159265f;

TEST_F(PathTest, CustomPointsMakeAPolylineUpToThreeAndASmoothedPathBeyond) {
    CPath path;
    // One point and no points are both refused, and each builder logs the error under its own
    // name.
    EXPECT_FALSE(path.BuildCustomPath({{1.f, 2.f, 3.f}}));
    EXPECT_NE(std::string::npos, GetMainLog()->GetText().find(
                                     "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n"));
    EXPECT_FALSE(path.BuildCustomPathPolyline({}));
    EXPECT_NE(std::string::npos,
              GetMainLog()->GetText().find(
                  "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n"));
    // Two points stay a polyline even through the smoothing builder; the 3-4-5 triangle gives
    // length 5.
    ASSERT_TRUE(path.BuildCustomPath({{0.f, 0.f, 0.f}, {3.f, 4.f, 0.f}}));
    EXPECT_EQ(CPath::kPoints, path.GetKind());
    EXPECT_FLOAT_EQ(5.f, path.GetLength());
    const std::vector<D3DXVECTOR3> four = {{0.f, 0.f, 0.f}, {10.f, 0.f, 0.f}, {20.f, 10.f, 0.f}, {30.f, 10.f, 0.f}};
    ASSERT_TRUE(path.BuildCustomPath(four));
    EXPECT_EQ(CPath::kSmoothed, path.GetKind());
    // The straight distance between the ends is about 31.6, so even a curve that cuts both corners
    // must be longer than 30.
    EXPECT_GT(path.GetLength(), 30.f);
    float s = 0.f;
    D3DXVECTOR3 p;
    ASSERT_TRUE(path.GetPosition(&s, &p));
    EXPECT_EQ(four[0], p);
    // The same four points that were smoothed above stay straight segments here, so the builder
    // chooses the kind and not only the point count.
    ASSERT_TRUE(path.BuildCustomPathPolyline(four));
    EXPECT_EQ(CPath::kPoints, path.GetKind());
}

TEST_F(PathTest, APolylineAnswersUpToJustBelowItsLength) {
    CPath path;
    ASSERT_TRUE(path.BuildCustomPathPolyline({{0.f, 0.f, 0.f}, {4.f, 0.f, 0.f}, {4.f, 6.f, 0.f}}));
    D3DXVECTOR3 out = kUntouched;
    // The length is 4 + 6 = 10, and the end itself is outside the range: the call fails without
    // writing the output.
    float s = 10.f;
    EXPECT_FALSE(path.GetPosition(&s, &out));
    EXPECT_EQ(kUntouched, out);
    // Distance 9 uses up the first segment of 4 and goes 5 into the second, giving (4, 5, 0) and
    // that segment's unit direction.
    s = 9.f;
    ASSERT_TRUE(path.GetPosition(&s, &out));
    EXPECT_EQ(D3DXVECTOR3(4.f, 5.f, 0.f), out);
    EXPECT_EQ(D3DXVECTOR3(0.f, 1.f, 0.f), path.GetDirection());
    // Past the end the call also fails, but unlike at exactly 10 it writes the last point.
    s = 12.f;
    EXPECT_FALSE(path.GetPosition(&s, &out));
    EXPECT_EQ(D3DXVECTOR3(4.f, 6.f, 0.f), out);

    path.SetLoop(true);
    // Looping takes whole lengths off, so 25 becomes 5 and is written back to the caller; 5 is 4
    // along the first segment and 1 up the second.
    s = 25.f;
    ASSERT_TRUE(path.GetPosition(&s, &out));
    EXPECT_FLOAT_EQ(5.f, s);
    EXPECT_EQ(D3DXVECTOR3(4.f, 1.f, 0.f), out);
    // Building again drops the loop flag, so a caller who wants a loop must set it after each
    // build.
    EXPECT_TRUE(path.BuildCustomPathPolyline({{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}}));
    EXPECT_FALSE(path.GetLoop());
}

TEST_F(PathTest, ALoopingPathOfLengthZeroDoesNotWrap) {
    CPath path;
    ASSERT_TRUE(path.BuildCustomPathPolyline({{2.f, 2.f, 0.f}, {2.f, 2.f, 0.f}}));
    // With length 0 there is nothing to wrap by, so the distance stays 3 and the query behaves as
    // it does past the end: false, with the last point written.
    path.SetLoop(true);
    float s = 3.f;
    D3DXVECTOR3 out;
    EXPECT_FALSE(path.GetPosition(&s, &out));
    EXPECT_EQ(3.f, s);
    EXPECT_EQ(D3DXVECTOR3(2.f, 2.f, 0.f), out);
}

TEST_F(PathTest, LinesAndCircles) {
    CPath path;
    // The flag is set first to show that SetLine clears it, as the polyline builder does.
    path.SetLoop(true);
    ASSERT_TRUE(path.SetLine(D3DXVECTOR3(1.f, 1.f, 1.f), D3DXVECTOR3(1.f, 1.f, 1.f)));
    EXPECT_FALSE(path.GetLoop());
    // A line with equal ends can be built but has no valid distance, not even 0; its single point
    // is still written.
    for (float s : {0.f, 5.f}) {
        D3DXVECTOR3 out = kUntouched;
        EXPECT_FALSE(path.GetPosition(&s, &out));
        EXPECT_EQ(D3DXVECTOR3(1.f, 1.f, 1.f), out);
    }
    ASSERT_TRUE(path.SetLine(D3DXVECTOR3(0.f, 0.f, 0.f), D3DXVECTOR3(0.f, 8.f, 0.f)));
    D3DXVECTOR3 out;
    float s = 3.f;
    ASSERT_TRUE(path.GetPosition(&s, &out));
    EXPECT_EQ(D3DXVECTOR3(0.f, 3.f, 0.f), out);
    s = 9.f;
    EXPECT_FALSE(path.GetPosition(&s, &out));
    EXPECT_EQ(D3DXVECTOR3(0.f, 8.f, 0.f), out);

    // A start on the centre gives no radius, so the circle is refused.
    EXPECT_FALSE(path.SetCircle(D3DXVECTOR3(1.f, 1.f, 0.f), D3DXVECTOR3(1.f, 1.f, 0.f), 1, kPi));
    ASSERT_TRUE(path.SetCircle(D3DXVECTOR3(2.f, 0.f, 5.f), D3DXVECTOR3(0.f, 0.f, 5.f), 1, kPi));
    // The start lies 2 from the centre but the circle runs at radius 2.02; half a turn is
    // therefore 2.02 times pi long, and distance 0 is at x = 2.02 and not at the start point.
    EXPECT_FLOAT_EQ(2.02f * kPi, path.GetLength());
    out = kUntouched;
    s = 0.f;
    ASSERT_TRUE(path.GetPosition(&s, &out));
    EXPECT_FLOAT_EQ(2.02f, out.x);
    EXPECT_NEAR(0.f, out.y, 1e-6f);
    EXPECT_FLOAT_EQ(5.f, out.z);  // the start's height, whatever the caller held
    EXPECT_NEAR(-1.f, path.GetDirection().y, 1e-6f);
    s = 2.02f * kPi / 2.f;  // a quarter turn, angle decreasing
    ASSERT_TRUE(path.GetPosition(&s, &out));
    EXPECT_NEAR(-2.02f, out.y, 1e-5f);
    // As on a polyline, the full length is already outside the range.
    s = 2.02f * kPi;
    EXPECT_FALSE(path.GetPosition(&s, &out));
}

TEST_F(PathTest, ARoundPathHasElevenWayPointsFromStartToEnd) {
    CPath path;
    ASSERT_TRUE(path.BuildRoundPath(D3DXVECTOR3(10.f, 0.f, 0.f), D3DXVECTOR3(0.f, 0.f, 0.f), D3DXVECTOR3(0.f, 20.f, 0.f)));
    EXPECT_EQ(CPath::kSmoothed, path.GetKind());
    CSmoothPath& smooth = path.GetSmoothPath();
    // The first piece takes four way points and each later one adds a single point, so 11 points
    // make 8 pieces.
    ASSERT_EQ(11u, smooth.GetPointCount());
    EXPECT_EQ(8u, smooth.GetSegments().size());
    // Way point 5 is half way round (45 degrees) at the mean distance.
    const BezierSegment& piece = smooth.GetSegments()[2];  // pieces after the first start at way point i + 1
    // The radius goes from 10 at the start to 20 at the end, so half way it is 15, and x and y are
    // both 15 times cos 45 degrees, about 10.6.
    const float r = 15.f, c = std::cos(kPi / 4.f) * r;
    EXPECT_NEAR(c, piece.P3.x, 1e-4f);
    EXPECT_NEAR(c, piece.P3.y, 1e-4f);

    FakeGround centre = FlatGround(1.f, 1.f), end = FlatGround(1.f, 1.f);
    end.position = D3DXVECTOR3(0.f, 20.f, 0.f);
    // An end at the centre gives no direction to turn to, and a null centre object is refused as
    // well.
    EXPECT_FALSE(path.BuildRoundPathAroundObject(D3DXVECTOR3(10.f, 0.f, 0.f), &centre, &centre));
    EXPECT_FALSE(path.BuildRoundPathAroundObject(D3DXVECTOR3(10.f, 0.f, 0.f), nullptr, &end));
    EXPECT_TRUE(path.BuildRoundPathAroundObject(D3DXVECTOR3(10.f, 0.f, 0.f), &centre, &end));
}

TEST_F(PathTest, AnIntermediatePathJoinsTheNearestSampleOfTheNewPath) {
    CPath current, next;
    ASSERT_TRUE(current.BuildCustomPathPolyline({{0.f, 0.f, 0.f}, {10.f, 0.f, 0.f}}));
    ASSERT_TRUE(next.BuildCustomPath({{0.f, 5.f, 0.f}, {0.f, 10.f, 0.f}, {10.f, 10.f, 0.f}, {10.f, 5.f, 0.f}}));
    float sNew = -1.f;
    // The joining path replaces the path it is called on, so this case works on a copy and leaves
    // the original for the smoothed case below.
    CPath line = current;
    ASSERT_TRUE(line.BuildIntermediatePath(3.f, &next, &sNew, 0.f));
    EXPECT_EQ(CPath::kLine, line.GetKind());
    // With a lead of 0 the result is a straight line and the caller's distance on the new path is
    // not written.
    EXPECT_EQ(-1.f, sNew);
    D3DXVECTOR3 start, nearest;
    float s = 0.f, sNear = 0.f;
    ASSERT_TRUE(line.GetPosition(&s, &start));
    EXPECT_EQ(D3DXVECTOR3(3.f, 0.f, 0.f), start);
    ASSERT_TRUE(next.FindNearest(&nearest, &sNear, start));
    s = line.GetLength();
    // The result is not checked because only the point matters; start still holds (3, 0, 0), so
    // the comparison would fail if the end were not written.
    line.GetPosition(&s, &start);
    EXPECT_NEAR(0.f, Distance(nearest, start), 1e-4f);

    // A lead of 3 gives a curve that meets the new path 3 beyond the nearest sample, and that
    // meeting distance is handed back.
    ASSERT_TRUE(current.BuildIntermediatePath(3.f, &next, &sNew, 3.f));
    EXPECT_EQ(CPath::kSmoothed, current.GetKind());
    EXPECT_FLOAT_EQ(sNear + 3.f, sNew);
    ASSERT_EQ(1u, current.GetSmoothPath().GetSegments().size());
    // The curve leaves distance 3 of the old path by way of the point at 4, which keeps its
    // departure along the old direction.
    EXPECT_EQ(D3DXVECTOR3(4.f, 0.f, 0.f), current.GetSmoothPath().GetSegments()[0].P1);

    // The last sample of a polyline (its very end) answers false; the search still succeeds.
    CPath polyline;
    ASSERT_TRUE(polyline.BuildCustomPathPolyline({{0.f, 3.f, 0.f}, {30.f, 3.f, 0.f}}));
    ASSERT_TRUE(polyline.FindNearest(&nearest, &sNear, D3DXVECTOR3(40.f, 0.f, 0.f)));
    // The answer is a sample and not an exact projection: the end at 30 is refused, so the sample
    // at 29 wins although the end is closer.
    EXPECT_EQ(D3DXVECTOR3(29.f, 3.f, 0.f), nearest);
    EXPECT_FLOAT_EQ(29.f, sNear);
    ASSERT_TRUE(line.BuildIntermediatePath(5.f, &polyline, &sNew, 0.f));

    EXPECT_FALSE(current.BuildIntermediatePath(5.f, nullptr, &sNew, 3.f));
    EXPECT_NE(std::string::npos,
              GetMainLog()->GetText().find("Error at function CPath::BuildIntermediatePath, new path is null.\n"));
}

// Puts a path on a flat ground 10 by 10 at height 1.5. The path is given a pointer to the surface,
// so the members are declared ground, surface, path and are destroyed in the opposite order.
class PathOnSurfaceTest : public PathTest {
protected:
    void SetUp() override {
        PathTest::SetUp();
        ASSERT_TRUE(m_surface.Generate(&m_ground, 10, 10));
        m_path.SetSurface(&m_surface);
    }
    FakeGround m_ground = FlatGround(10.f, 10.f, 1.5f);
    NavigationSurface m_surface;
    CPath m_path;
};

TEST_F(PathOnSurfaceTest, AShortSurfaceRouteIsAPolylineEndingAtTheTarget) {
    const D3DXVECTOR3 start(0.5f, 0.5f, 1.5f);
    // The target's height of 9 is replaced by the ground's 1.5, as the last point shows.
    ASSERT_TRUE(m_path.AddSurfacePoint(start, D3DXVECTOR3(3.f, 0.f, 9.f)));
    ASSERT_EQ(CPath::kPoints, m_path.GetKind());
    // From the start to nodes (0, 1) .. (0, 3), thinned to both ends; the target is the last node.
    ASSERT_EQ(3u, m_path.GetPoints().size());
    EXPECT_EQ(start, m_path.GetPoints()[0].position);
    EXPECT_EQ(D3DXVECTOR3(3.f, 0.f, 1.5f), m_path.GetPoints().back().position);

    // This target is 0.4 and 0.3 away from node (0, 3), so it is added as a fourth point, 0.5
    // beyond the node.
    ASSERT_TRUE(m_path.AddSurfacePoint(start, D3DXVECTOR3(3.4f, 0.3f, 9.f)));
    ASSERT_EQ(4u, m_path.GetPoints().size());
    EXPECT_EQ(D3DXVECTOR3(3.4f, 0.3f, 1.5f), m_path.GetPoints().back().position);
    EXPECT_FLOAT_EQ(m_path.GetPoints()[2].distance + 0.5f, m_path.GetPoints()[3].distance);
}

TEST_F(PathOnSurfaceTest, ALongSurfaceRouteIsSmoothedFromTheStartToTheTargetOnTheGround) {
    // Thinning is off so that the route keeps all its nodes and their number can be checked.
    m_path.SetThin(false);
    const D3DXVECTOR3 start(0.5f, 0.5f, 4.f), target(9.3f, 0.4f, 0.f);
    ASSERT_TRUE(m_path.AddSurfacePoint(start, target));
    ASSERT_EQ(CPath::kSmoothed, m_path.GetKind());
    EXPECT_EQ(9u, m_path.GetRoute().size());  // nodes (0, 1) .. (0, 9)
    CSmoothPath& smooth = m_path.GetSmoothPath();
    ASSERT_EQ(9u, smooth.GetPointCount());  // start, route nodes 1 .. 7, target
    // The start keeps the caller's height of 4, while the target is put on the ground at 1.5.
    EXPECT_EQ(start, smooth.GetSegments().front().P0);
    EXPECT_EQ(D3DXVECTOR3(9.3f, 0.4f, 1.5f), smooth.GetSegments().back().P3);

    // Three steps between nodes stay a polyline and six are smoothed; a route from a node to
    // itself fails.
    ASSERT_TRUE(m_path.BuildFromNodes(m_surface.GetNode(0, 0), m_surface.GetNode(0, 3)));
    EXPECT_EQ(CPath::kPoints, m_path.GetKind());
    ASSERT_TRUE(m_path.BuildFromNodes(m_surface.GetNode(0, 0), m_surface.GetNode(0, 6)));
    EXPECT_EQ(CPath::kSmoothed, m_path.GetKind());
    EXPECT_FALSE(m_path.BuildFromNodes(m_surface.GetNode(0, 0), m_surface.GetNode(0, 0)));
}

TEST_F(PathOnSurfaceTest, LinesAndCirclesTakeTheGroundHeight) {
    ASSERT_TRUE(m_path.SetLine(D3DXVECTOR3(1.f, 1.f, 7.f), D3DXVECTOR3(8.f, 1.f, 7.f)));
    D3DXVECTOR3 out;
    float s = 2.f;
    ASSERT_TRUE(m_path.GetPosition(&s, &out));
    // The height of 7 given to the line is dropped in favour of the ground below the point.
    EXPECT_EQ(D3DXVECTOR3(3.f, 1.f, 1.5f), out);
    ASSERT_TRUE(m_path.SetCircle(D3DXVECTOR3(7.f, 5.f, 0.f), D3DXVECTOR3(5.f, 5.f, 0.f), 2, 2.f * kPi));
    s = 1.f;
    ASSERT_TRUE(m_path.GetPosition(&s, &out));
    EXPECT_FLOAT_EQ(1.5f, out.z);
    // Far off the ground the circle refuses the point.
    ASSERT_TRUE(m_path.SetCircle(D3DXVECTOR3(25.f, 5.f, 0.f), D3DXVECTOR3(5.f, 5.f, 0.f), 2, 2.f * kPi));
    out = kUntouched;
    s = 0.f;
    EXPECT_FALSE(m_path.GetPosition(&s, &out));
}

TEST_F(PathTest, WithoutASurfaceNothingIsRestrictedAndSurfaceBuildersFail) {
    CPath path;
    ASSERT_TRUE(path.SetLine(D3DXVECTOR3(0.f, 0.f, 4.f), D3DXVECTOR3(10.f, 0.f, 4.f)));
    D3DXVECTOR3 out;
    float s = 5.f;
    ASSERT_TRUE(path.GetPosition(&s, &out));
    // With no ground to ask, the point keeps the line's own height of 4.
    EXPECT_EQ(D3DXVECTOR3(5.f, 0.f, 4.f), out);
    ASSERT_TRUE(path.SetCircle(D3DXVECTOR3(1.f, 0.f, 0.f), D3DXVECTOR3(0.f, 0.f, 0.f), 1, 1.f));
    s = 0.5f;
    EXPECT_TRUE(path.GetPosition(&s, &out));
    NetNode node(1.f, 1.f, 0.f);
    EXPECT_FALSE(path.AddSurfacePoint(D3DXVECTOR3(0.f, 0.f, 0.f), D3DXVECTOR3(5.f, 5.f, 0.f)));
    EXPECT_FALSE(path.BuildFromPosition(D3DXVECTOR3(0.f, 0.f, 0.f), &node));
    EXPECT_FALSE(path.BuildFromNodes(&node, &node));
    // The failed surface builders do not leave the earlier circle in place: the path ends up with
    // no kind.
    EXPECT_EQ(CPath::kNone, path.GetKind());
    path.DrawDebug();  // marker size without a surface
}

TEST_F(PathTest, SamplingQueries) {
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0.f, 0.f, 0.f}, {10.f, 0.f, 0.f}, {20.f, 0.f, 0.f}, {30.f, 0.f, 0.f}}));
    D3DXVECTOR3 nearest;
    float s = 0.f;
    ASSERT_TRUE(path.FindNearest(&nearest, &s, D3DXVECTOR3(11.f, 5.f, 0.f)));
    // The answer is one of the samples along the path, so x may miss 11 by part of a sampling
    // step.
    EXPECT_NEAR(11.f, nearest.x, 0.6f);
    EXPECT_FALSE(path.HasEndWithin(10.f, 4));
    EXPECT_TRUE(path.HasEndWithin(-1.f, 4));
    EXPECT_FALSE(path.HasEndWithin(10.f, 0));
    CPath copy;
    // Two samples are too few to resample, while five become the five way points of a new smoothed
    // path.
    EXPECT_FALSE(copy.Resample(path, 2));
    ASSERT_TRUE(copy.Resample(path, 5));
    EXPECT_EQ(CPath::kSmoothed, copy.GetKind());
    EXPECT_EQ(5u, copy.GetSmoothPath().GetPointCount());
}

TEST_F(PathTest, DrawingAPolylineAndItsMarkers) {
    CPath path;
    ASSERT_TRUE(path.BuildCustomPathPolyline({{0.f, 0.f, 0.f}, {4.f, 0.f, 0.f}, {4.f, 4.f, 0.f}}));
    // The sink registers itself when constructed, so it must exist before DrawDebug.
    RecordingDebugSink sink;
    path.DrawDebug();
    // Each marker takes 7 lines, so 0 to 6 are the first marker, 7 and 8 the segments in
    // alternating colours, and 9 to 15 the last marker.
    ASSERT_EQ(16u, sink.lines.size());  // marker, two segments, marker
    const D3DXCOLOR red(255.f, 0.f, 0.f, 255.f), blue(0.f, 0.f, 255.f, 255.f);
    EXPECT_EQ(red, sink.lines[0].colour);
    EXPECT_EQ(D3DXVECTOR3(0.f, 0.f, 100.f), sink.lines[0].to);
    EXPECT_EQ(blue, sink.lines[7].colour);
    EXPECT_EQ(red, sink.lines[8].colour);
    EXPECT_EQ(D3DXVECTOR3(4.f, 4.f, 0.f), sink.lines[9].from);
    // The pin's cross sits on top: the last two lines span e = size / 4 either side.
    EXPECT_EQ(D3DXVECTOR3(29.f, 4.f, 100.f), sink.lines[14].from);
}

}  // namespace
