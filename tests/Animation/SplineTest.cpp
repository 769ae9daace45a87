/*
 * Checks curves by distance travelled: CSpline turns points into Catmull-Rom segments, finds a
 * position from a distance along them and keeps the direction of the latest query. The tests cover
 * lookups at segment borders and outside the curve, even walking, straight-line distance searches,
 * copying and debug drawing. HermiteSegment is checked alone at the end. Expected values come
 * mostly from straight lines along an axis, where distance and coordinate are the same number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Animation/HermiteSegment.h"
#include "Animation/Spline.h"
#include "PointDistance.h"
#include "RecordingDebugSink.h"
#include "Utils/Log.h"
#include "common/TempFolders.h"

namespace {
class SplineTest : public pelagor::test::PelagorTest {};

TEST_F(SplineTest, TwoPointsGiveOneStraightSegmentWithItsMidpoint) {
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    // No Build call comes first, so asking for the length has to make the segments itself.
    EXPECT_NEAR(10.f, spline.GetLength(), 1e-4f);
    EXPECT_EQ(1u, spline.GetSegmentCount());
    D3DXVECTOR3 mid;
    ASSERT_TRUE(spline.GetPointAtDistance(spline.GetLength() / 2, &mid));
    EXPECT_NEAR(5.f, mid.x, 1e-5f);
    EXPECT_FLOAT_EQ(0.f, mid.y);
    // GetDirection takes no position: it answers for the latest successful query, so it must
    // follow GetPointAtDistance.
    EXPECT_NEAR(1.f, spline.GetDirection().x, 1e-5f);
}

TEST_F(SplineTest, BoundaryQueryTakesTheEarlierSegment) {
    const D3DXVECTOR3 p0(0, 0, 0), p1(10, 0, 0), p2(10, 10, 0);
    CSpline spline;
    for (const D3DXVECTOR3& p : {p0, p1, p2}) spline.AddPoint(p);
    spline.Build();
    // A point's distance is its length along the curve from the start, read here after Build has
    // run.
    const float boundary = spline.GetPoint(1)->distance;

    CatmullRomSegment first, second;
    // A curve end has no outer neighbour, so the end point is passed twice: p0, p0, p1, p2 for the
    // first segment and p0, p1, p2, p2 for the last.
    first.Set(p0, p0, p1, p2);
    second.Set(p0, p1, p2, p2);
    D3DXVECTOR3 ignored;
    // Evaluate is called for the direction it leaves behind at the shared point p1; the position
    // itself is not needed.
    first.Evaluate(1.f, &ignored);
    second.Evaluate(0.f, &ignored);
    // If both segments had the same direction at p1, the last check could not tell which of them
    // answered.
    ASSERT_NE(first.GetDirection(), second.GetDirection());

    D3DXVECTOR3 point;
    ASSERT_TRUE(spline.GetPointAtDistance(boundary, &point));
    EXPECT_NEAR(0.f, Distance(point, p1), 1e-4f);
    EXPECT_EQ(first.GetDirection(), spline.GetDirection());
}

TEST_F(SplineTest, QueriesOutsideTheCurveFailAndLeaveTheOutput) {
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(0, 4, 0));
    const D3DXVECTOR3 marker(7, 7, 7);
    // NaN compares false with everything, so a check written as "fail if below zero or above the
    // length" would let it through.
    for (float s : {-0.001f, spline.GetLength() + 0.01f, std::nanf("")}) {
        D3DXVECTOR3 out = marker;
        EXPECT_FALSE(spline.GetPointAtDistance(s, &out)) << s;
        EXPECT_EQ(marker, out);
    }
}

TEST_F(SplineTest, OnePointLogsTheBuildErrorAndHasNoLength) {
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(1, 2, 3));
    EXPECT_FLOAT_EQ(0.f, spline.GetLength());
    EXPECT_NE(std::string::npos, GetMainLog()->GetText().find("Error: spline must have more than one point!"));
    D3DXVECTOR3 out;
    EXPECT_FALSE(spline.GetPointAtDistance(0.f, &out));
}

TEST_F(SplineTest, WalkingByDistanceKeepsEvenSteps) {
    CSpline spline;
    for (int i = 0; i <= 8; ++i) {
        // Neighbouring points are 0.4 radians apart on a circle of radius 50 and rise by 3, so
        // each span is about 20 units long and the walk takes many steps inside each segment.
        const float a = float(i) * 0.4f;
        spline.AddPoint(D3DXVECTOR3(50 * std::cos(a), 50 * std::sin(a), float(i) * 3));
    }
    const float length = spline.GetLength();
    const float step = 1.f;
    D3DXVECTOR3 previous;
    ASSERT_TRUE(spline.GetPointAtDistance(0.f, &previous));
    EXPECT_NEAR(0.f, Distance(previous, spline.GetPoint(0)->position), 1e-4f);
    for (float s = step; s <= length; s += step) {
        D3DXVECTOR3 point;
        ASSERT_TRUE(spline.GetPointAtDistance(s, &point)) << s;
        const float chord = Distance(point, previous);
        EXPECT_GT(chord, 0.95f * step) << s;  // the 10-sample table keeps the walk near even
        EXPECT_LT(chord, 1.05f * step) << s;
        previous = point;
    }
    D3DXVECTOR3 end;
    ASSERT_TRUE(spline.GetPointAtDistance(length, &end));
    EXPECT_NEAR(0.f, Distance(end, spline.GetPoint(8)->position), 1e-3f);
}

TEST_F(SplineTest, PointOnChordAtDistance) {
    D3DXVECTOR3 out;
    // The arguments are two line ends, each followed by its distance from C, then C and the wanted
    // distance R.
    PointOnChordAtDistance(&out, D3DXVECTOR3(0, 0, 0), 0.f, D3DXVECTOR3(10, 0, 0), 10.f, D3DXVECTOR3(0, 0, 0), 3.f);
    EXPECT_EQ(D3DXVECTOR3(3, 0, 0), out);
    PointOnChordAtDistance(&out, D3DXVECTOR3(1, 0, 0), 1.f, D3DXVECTOR3(5, 0, 0), 5.f, D3DXVECTOR3(0, 0, 0), 3.f);
    EXPECT_NEAR(3.f, out.x, 1e-5f);
    // A line passing beside C: the point lies at distance R from C.
    PointOnChordAtDistance(&out, D3DXVECTOR3(0, 1, 0), 1.f, D3DXVECTOR3(4, 1, 0), std::sqrt(17.f),
                           D3DXVECTOR3(0, 0, 0), 2.f);
    // Blending by distance alone would give x = 4 * (2 - 1) / (4.123 - 1), about 1.28, which is
    // only 1.62 from C. The right answer is x = sqrt(3), as 3 + 1 = 2 * 2.
    EXPECT_NEAR(2.f, D3DXVec3Length(&out), 1e-4f);
    EXPECT_FLOAT_EQ(1.f, out.y);
}

TEST_F(SplineTest, ChordWalkFindsTheCrossingOrTheLastPoint) {
    CSpline spline;
    for (int i = 0; i <= 10; ++i) spline.AddPoint(D3DXVECTOR3(float(i) * 10, 0, 0));
    D3DXVECTOR3 out;
    // The first number is a distance along the curve and the second a straight-line distance from
    // that place: 10 and 5 give x = 15. Below, 95 + 10 would be 105, past the end at 100, so the
    // last point is returned.
    spline.GetPointAtChordDistance(10.f, 5.f, &out);
    EXPECT_NEAR(15.f, out.x, 1e-2f);
    spline.GetPointAtChordDistance(95.f, 10.f, &out);
    EXPECT_EQ(D3DXVECTOR3(100, 0, 0), out);
    spline.GetPointAtChordDistance(10.f, -1.f, &out);  // walks backwards off the curve and stops
    EXPECT_EQ(D3DXVECTOR3(100, 0, 0), out);
}

TEST_F(SplineTest, CopiesShareSegmentsAndChangesRebuild) {
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    spline.Build();
    CSpline copy = spline;
    // A copy made after Build arrives already built.
    EXPECT_FALSE(copy.IsDirty());
    EXPECT_NEAR(10.f, copy.GetLength(), 1e-4f);
    // Changing the copy must not reach the segments of the source, whose length is read again two
    // lines below.
    copy.AddPoint(D3DXVECTOR3(20, 0, 0));
    EXPECT_NEAR(20.f, copy.GetLength(), 1e-3f);
    EXPECT_NEAR(10.f, spline.GetLength(), 1e-4f);
    // The points at 10 and 20 remain, so the length drops from 20 to 10.
    copy.RemovePoint(0);
    EXPECT_NEAR(10.f, copy.GetLength(), 1e-4f);
}

TEST_F(SplineTest, DebugDrawingFollowsTheCurve) {
    // The sink is never handed to the spline: it has to exist before DrawDebug runs to collect the
    // lines and cubes.
    RecordingDebugSink sink;
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(10, 0, 0));
    spline.DrawDebug(D3DXCOLOR(255, 0, 0, 255));
    EXPECT_EQ(1000u, sink.lines.size());
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), sink.lines.front().from);
    EXPECT_EQ(2u, sink.cubes.size());
}

TEST_F(SplineTest, HermiteSegmentWalksItsLength) {
    HermiteSegment segment(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 0, 0),
                           D3DXVECTOR3(10, 0, 0), 0.5f);
    EXPECT_NEAR(10.f, segment.GetLength(), 1e-3f);
    D3DXVECTOR3 out;
    segment.Evaluate(0.5f, &out);
    EXPECT_NEAR(5.f, out.x, 1e-3f);
    EXPECT_NEAR(1.f, segment.GetDirection().x, 1e-5f);
    segment.Evaluate(2.f, &out);  // clamped to the end
    EXPECT_NEAR(10.f, out.x, 1e-3f);
    segment.Evaluate(0.1f, &out);  // found again after wrapping round
    EXPECT_NEAR(1.f, out.x, 1e-3f);
}
}  // namespace
