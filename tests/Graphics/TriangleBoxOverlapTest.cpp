#include <gtest/gtest.h>

#include "Engine/TriangleBoxOverlap.h"

namespace {

using V = D3DXVECTOR3;

TEST(TriangleBoxOverlap, OutcodesOfFacesEdgesAndCorners) {
    struct Case {
        V p;
        uint32_t face, edge, corner;
    };
    const Case cases[] = {
        {V(0, 0, 0), 0, 0, 0},
        {V(0.5f, -0.5f, 0.5f), 0, 0, 0},  // on the faces still counts as inside
        {V(0.6f, 0, 0), 0x01, 0, 0},
        {V(-0.6f, 0.7f, 0), 0x02 | 0x04, 0x004, 0},
        {V(1, 1, 1), 0x01 | 0x04 | 0x10, 0x001 | 0x010 | 0x100, 0x01},
        {V(-1, -1, -1), 0x02 | 0x08 | 0x20, 0x008 | 0x080 | 0x800, 0x80},
        {V(0.9f, -0.9f, 0), 0x01 | 0x08, 0x002, 0x04 | 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z);
        EXPECT_EQ(FacePlaneOutcode(c.p), c.face);
        EXPECT_EQ(EdgeBevelOutcode(c.p), c.edge);
        EXPECT_EQ(CornerBevelOutcode(c.p), c.corner);
    }
}

TEST(TriangleBoxOverlap, SegmentsAreClippedAgainstTheFaces) {
    // (1, 0, 0) lies beyond the x face only: masked without that face's bit it is inside.
    EXPECT_EQ(CheckPointOnLine(V(0, 0, 0), V(2, 0, 0), 0.5f, 0x3e), 0u);
    EXPECT_EQ(CheckPointOnLine(V(0, 0, 0), V(2, 0, 0), 0.5f, 0x3f), 0x01u);
    // Through the cube from -x to +x, and past it above the y face.
    EXPECT_EQ(CheckLine(V(-2, 0, 0), V(2, 0, 0.1f), 0x03), 0);
    EXPECT_EQ(CheckLine(V(-2, 0.8f, 0), V(2, 0.8f, 0), 0x03), 1);
    // Past a corner: each face crossing lies beyond another face.
    EXPECT_EQ(CheckLine(V(-1, 2.5f, 0), V(2.5f, -1, 0), 0x02 | 0x04 | 0x01 | 0x08), 1);
}

TEST(TriangleBoxOverlap, PointInTriangle) {
    const V a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        V p;
        int expected;
    };
    const Case cases[] = {
        {V(0.2f, 0.2f, 0), 0},
        {V(0, 0, 0), 0},         // a vertex
        {V(0.5f, 0.5f, 0), 0},   // on the long edge
        {V(0.9f, 0.9f, 0), 1},   // inside the bounds, outside the triangle (the z = 0 plane's
                                 // x and y components are all zero and must not decide)
        {V(1.5f, 0.2f, 0), 1},   // beyond the bounds
        {V(0.2f, 0.2f, 1), 1},   // off the plane, beyond the bounds in z
    };
    for (const Case& k : cases) EXPECT_EQ(PointInTriangle(k.p, a, b, c), k.expected) << k.p.x << "," << k.p.y;
}

TEST(TriangleBoxOverlap, TrianglesAgainstTheUnitCube) {
    struct Case {
        const char* what;
        V a, b, c;
        int expected;
    };
    const Case cases[] = {
        {"vertex at the centre", V(0, 0, 0), V(5, 5, 5), V(5, 6, 5), 0},
        {"vertex exactly on a face", V(0.5f, 0, 0), V(3, 0, 0), V(3, 1, 0), 0},
        {"all beyond x = 0.5", V(0.6f, 0, 0), V(0.7f, 1, 0), V(0.8f, 0, 1), 1},
        {"thin triangle past an edge (edge bevel)", V(1.2f, -0.1f, -5), V(-0.1f, 1.2f, -5), V(0.6f, 0.6f, 5), 1},
        {"past a corner (corner bevel)", V(1.4f, 0.4f, 0.4f), V(0.4f, 1.4f, 0.4f), V(0.4f, 0.4f, 1.4f), 1},
        {"an edge through the cube", V(-2, 0, 0), V(2, 0, 0.1f), V(2, 0, 3), 0},
        {"large, vertices far outside (diagonal)", V(-10, -10, 0), V(10, -10, 0), V(0, 10, 0), 0},
        {"large, plane beside the cube", V(-10, -10, 0.6f), V(10, -10, 0.6f), V(0, 10, 0.6f), 1},
        // The plane x = y holds two diagonals (denominator 0): the other two decide.
        {"plane holding a diagonal, through", V(-10, -10, 5), V(10, 10, 5), V(0, 0, -10), 0},
        {"plane holding a diagonal, beside", V(-7, -10, 5), V(13, 10, 5), V(3, 0, -10), 1},
        // In the z = 0 plane, past the corner (-0.5, -0.5) along 2x + y = -1.6, which no face or
        // bevel separates; its bounds hold the centre the diagonals meet.
        {"axis-plane triangle beside a corner", V(-2, 2.4f, 0), V(1, -3.6f, 0), V(-3, -4, 0), 1},
        {"axis-plane triangle over the centre", V(-2, 2.4f, 0), V(1, -3.6f, 0), V(3, 3, 0), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TriangleIntersectsUnitCube(c.a, c.b, c.c), c.expected) << c.what;
    // The thin triangle is settled by a bevel every vertex lies beyond.
    EXPECT_TRUE(EdgeBevelOutcode(V(1.2f, -0.1f, -5)) & EdgeBevelOutcode(V(-0.1f, 1.2f, -5)) &
                EdgeBevelOutcode(V(0.6f, 0.6f, 5)) & 0x001);
}

TEST(TriangleBoxOverlap, BoxFormsMapOntoTheUnitCube) {
    const V lo(10, 20, 30), hi(12, 24, 38);
    struct Case {
        V a, b, c;
        bool expected;
    };
    const Case cases[] = {
        {V(11, 22, 34), V(50, 50, 50), V(50, 60, 50), true},   // a vertex at the centre
        {V(12.1f, 0, 0), V(13, 50, 0), V(14, 0, 80), false},   // all beyond the +x face
        {V(0, 0, 34), V(30, 0, 34), V(0, 60, 34), true},       // large, across the middle
        {V(0, 0, 38.5f), V(30, 0, 38.5f), V(0, 60, 38.5f), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TriangleIntersectsBox(lo, hi, c.a, c.b, c.c), c.expected) << c.a.x << "," << c.a.z;
        const float nine[9] = {c.a.x, c.a.y, c.a.z, c.b.x, c.b.y, c.b.z, c.c.x, c.c.y, c.c.z};
        EXPECT_EQ(TriangleIntersectsBox(lo, hi, nine), c.expected);
    }
}

}  // namespace
