/*
 * Feeds way points into a smooth path and checks the chain of cubic Bezier pieces it makes and the
 * spline sampled from that chain. The fourth point makes the first piece and each further one adds
 * a piece that starts half way along the one before. Bezier queries read the chain, while
 * GetPoint, GetDirection and GetLength answer for the smoothed path as a whole. GetDirection
 * belongs to the latest GetPoint, so the two are called in that order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Animation/SmoothPath.h"
#include "PointDistance.h"
#include "common/TempFolders.h"

namespace {
class SmoothPathTest : public pelagor::test::PelagorTest {};

TEST_F(SmoothPathTest, FourPointsMakeOnePieceSampledIntoTheSpline) {
    CSmoothPath path;
    const D3DXVECTOR3 points[] = {{0, 0, 0}, {10, 0, 0}, {20, 10, 0}, {30, 10, 0}};
    for (const D3DXVECTOR3& p : points) path.AddPoint(p);
    ASSERT_EQ(1u, path.GetSegments().size());
    EXPECT_FLOAT_EQ(0.f, path.GetSegments()[0].start);
    EXPECT_FLOAT_EQ(path.GetBezierLength(), path.GetSegments()[0].end);
    // Samples the pieces into the spline, whose points are read directly below.
    path.Rebuild();
    CSpline& spline = path.GetSpline();
    ASSERT_GE(spline.GetPointCount(), 3u);
    ASSERT_LE(spline.GetPointCount(), 4u);
    EXPECT_EQ(points[0], spline.GetPoint(0)->position);
    EXPECT_EQ(points[3], spline.GetPoint(spline.GetPointCount() - 1)->position);
    D3DXVECTOR3 third;
    // The spline is sampled every third of the chain's length, so its second point must match the
    // curve there exactly.
    ASSERT_TRUE(path.GetBezierPoint(path.GetBezierLength() / 3, &third));
    EXPECT_EQ(third, spline.GetPoint(1)->position);
    // Sampling so coarsely changes the length a little, and 2 percent is allowed for that.
    EXPECT_NEAR(path.GetBezierLength(), path.GetLength(), 0.02f * path.GetBezierLength());
}

TEST_F(SmoothPathTest, AFifthPointStartsAtTheMiddleOfThePreviousPiece) {
    CSmoothPath path;
    const D3DXVECTOR3 points[] = {{0, 0, 0}, {10, 0, 0}, {20, 10, 0}, {30, 10, 0}, {40, 0, 0}};
    for (const D3DXVECTOR3& p : points) path.AddPoint(p);
    ASSERT_EQ(2u, path.GetSegments().size());
    const BezierSegment& first = path.GetSegments()[0];
    const BezierSegment& second = path.GetSegments()[1];
    // The weights 1, 3, 3, 1 over 8 are a cubic Bezier curve at its half-way parameter.
    const D3DXVECTOR3 middle = (first.P0 + first.P1 * 3.f + first.P2 * 3.f + first.P3) / 8.f;
    EXPECT_NEAR(0.f, Distance(middle, second.P0), 1e-5f);
    // The pieces overlap: the second begins at half the first one's end distance, so the rest of
    // the first is no longer used.
    EXPECT_FLOAT_EQ(first.end / 2, second.start);
    EXPECT_EQ(points[4], second.P3);
    // Beyond the middle of the first piece the newer piece answers.
    D3DXVECTOR3 atStart;
    ASSERT_TRUE(path.GetBezierPoint(second.start, &atStart));
    EXPECT_NEAR(0.f, Distance(middle, atStart), 1e-4f);
}

TEST_F(SmoothPathTest, RightAngleIsRoundedInsideTheCorner) {
    CSmoothPath path;
    const D3DXVECTOR3 corner(20, 0, 0);
    for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), corner, D3DXVECTOR3(20, 10, 0),
                                 D3DXVECTOR3(20, 20, 0)})
        path.AddPoint(p);
    const float length = path.GetLength();
    ASSERT_GT(length, 20.f);
    // Round the corner the way is 20 + 20 = 40, and straight across it is about 28.3.
    ASSERT_LT(length, 40.f);  // shorter than going round the corner
    D3DXVECTOR3 point, previousDirection(1, 0, 0);
    float nearest = 1e9f;
    for (float s = 0; s <= length; s += 0.5f) {
        ASSERT_TRUE(path.GetPoint(s, &point)) << s;
        EXPECT_GE(point.x, -1e-3f);
        EXPECT_LE(point.x, 20.001f);
        EXPECT_GE(point.y, -1e-3f);
        EXPECT_LE(point.y, 20.001f);
        nearest = std::fmin(nearest, Distance(point, corner));
        const D3DXVECTOR3 direction = path.GetDirection();
        // A dot product above 0.9 allows a turn of less than about 26 degrees in half a unit.
        EXPECT_GT(D3DXVec3Dot(&direction, &previousDirection), 0.9f) << s;  // no kinks
        previousDirection = direction;
    }
    EXPECT_GT(nearest, 1.f);  // the curve cuts the corner
    // Moves the query back to the start, so that the direction read next is the one there and not
    // the one left by the loop.
    path.GetPoint(0.f, &point);
    EXPECT_NEAR(1.f, path.GetDirection().x, 1e-2f);
    path.GetPoint(length, &point);
    EXPECT_NEAR(1.f, path.GetDirection().y, 2e-2f);
    EXPECT_NEAR(0.f, Distance(point, D3DXVECTOR3(20, 20, 0)), 1e-3f);
}

TEST_F(SmoothPathTest, BezierQueriesOutsideTheChainFail) {
    CSmoothPath path;
    for (int i = 0; i < 4; ++i) path.AddPoint(D3DXVECTOR3(float(i) * 10, 0, 0));
    D3DXVECTOR3 out;
    EXPECT_FALSE(path.GetBezierPoint(-1.f, &out));
    EXPECT_FALSE(path.GetBezierPoint(path.GetBezierLength() + 1.f, &out));
    // Comparisons with NaN are false, so a check that only looks for too small or too large would
    // let it through.
    EXPECT_FALSE(path.GetBezierPoint(std::nanf(""), &out));
    // The end of the chain is included, unlike the length of a CPath polyline.
    EXPECT_TRUE(path.GetBezierPoint(path.GetBezierLength(), &out));
}

TEST_F(SmoothPathTest, ClearedPathsWithTooFewOrNoPoints) {
    CSmoothPath path;
    for (int i = 0; i < 5; ++i) path.AddPoint(D3DXVECTOR3(float(i) * 10, float(i % 2), 0));
    EXPECT_GT(path.GetLength(), 0.f);
    path.Clear();
    // Three points are too few for a piece. The length is 0 and the spline has a single point,
    // which also shows that nothing of the five earlier points survived Clear.
    for (int i = 0; i < 3; ++i) path.AddPoint(D3DXVECTOR3(float(i), 0, 0));
    EXPECT_FLOAT_EQ(0.f, path.GetLength());
    EXPECT_EQ(1u, path.GetSpline().GetPointCount());

    // No way points at all: the spline stays empty instead of reading past the list.
    path.Clear();
    path.Rebuild();
    EXPECT_EQ(0u, path.GetSpline().GetPointCount());
    D3DXVECTOR3 out;
    EXPECT_FALSE(path.GetPoint(0.f, &out));
    // Changing the sample count with no way points leaves the spline empty too, even for a count
    // of 0.
    path.SetSplineSamples(0);
    EXPECT_EQ(0u, path.GetSpline().GetPointCount());
}
}  // namespace
