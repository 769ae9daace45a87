/*
 * Checks the geometry helpers with values that can be worked out by hand: rays and spheres against
 * boxes, directions turned into heading and pitch and back, interpolation, and the sorting of
 * floats into classes. Many cases sit exactly on a limit or just beside it, so a changed
 * comparison or tolerance shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/GeometryHelpers.h"
#include "common/TempFolders.h"

namespace {
class GeometryHelpersTest : public pelagor::test::PelagorTest {};

// The cube shared by the ray and sphere tests; its faces lie one unit from the origin.
const D3DXVECTOR3 kMin(-1.f, -1.f, -1.f), kMax(1.f, 1.f, 1.f);

TEST_F(GeometryHelpersTest, RayAgainstBox) {
    struct Case {
        D3DXVECTOR3 origin, direction;
        bool hits;
    };
    // With a y step of 1e-5, the ray starting at y = -2 needs t = 100000 to reach the slab at y =
    // -1, but it has left the x slab at t = 6. The diagonal ray is inside both the x and z slabs
    // from t = 4 to 6.
    const Case cases[] = {
        {{-5, 0, 0}, {1, 0, 0}, true},            // straight through
        {{0, 0, 0}, {0.3f, 0.2f, 0.9f}, true},    // starts inside, leaves through a face
        {{5, 0, 0}, {1, 0, 0}, false},            // box behind the origin
        {{-5, 2, 0}, {1, 0, 0}, false},           // parallel to y, outside its slab
        {{-5, 0.5f, 0}, {1, 9e-6f, 0}, true},     // y within 1e-5: parallel, inside the slab
        {{-5, 1.5f, 0}, {1, 9e-6f, 0}, false},    // parallel and outside
        {{-5, 0, 0}, {1, 1e-5f, 0}, true},        // exactly 1e-5 is not parallel
        {{-5, -2, 0}, {1, 1e-5f, 0}, false},      // ... so below the slab moving too slowly misses
        {{-5, 0, 5}, {1, 0, -1}, true},           // diagonal through the edge region
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hits, RayIntersectsBox(c.origin, c.direction, kMin, kMax))
            << c.origin.x << "," << c.origin.y << "," << c.origin.z;
}

TEST_F(GeometryHelpersTest, DirectionToAnglesExamples) {
    const float pi = 3.1415927f;
    struct Case {
        D3DXVECTOR3 direction;
        float heading, pitch;
    };
    // Heading is measured from +x towards +y, and pitch is negative for directions pointing up.
    const Case cases[] = {
        {{0, 0, 1}, 0.f, -pi / 2},  // vertical: heading NaN becomes 0
        {{-1, 0, 0}, pi, 0.f},
        {{0, -1, 0}, -pi / 2, 0.f},
        {{1, 1, 0}, pi / 4, 0.f},
        {{0, 0, 0}, 0.f, 0.f},
    };
    for (const Case& c : cases) {
        // Neither start value is a possible answer, so an output left unwritten fails the test.
        float heading = 99.f, pitch = 99.f;
        DirectionToAngles(c.direction, &heading, &pitch);
        EXPECT_NEAR(c.heading, heading, 1e-6f);
        EXPECT_NEAR(c.pitch, pitch, 1e-6f);
    }
    float heading = 5.f;
    DirectionToAngles(D3DXVECTOR3(0, 1, 0), &heading, nullptr);  // either output may be absent
    EXPECT_NEAR(pi / 2, heading, 1e-6f);
}

TEST_F(GeometryHelpersTest, AnglesRoundTripAndInterpolation) {
    // All have length 1, because angles carry no length and could not give another one back.
    const D3DXVECTOR3 directions[] = {{1, 0, 0}, {-0.6f, 0.8f, 0}, {0.48f, -0.64f, 0.6f}};
    for (const D3DXVECTOR3& d : directions) {
        float h, p;
        DirectionToAngles(d, &h, &p);
        D3DXVECTOR3 back;
        AnglesToDirection(&back, h, p);
        EXPECT_NEAR(d.x, back.x, 1e-5f);
        EXPECT_NEAR(d.y, back.y, 1e-5f);
        EXPECT_NEAR(d.z, back.z, 1e-5f);
    }
    // 3 and -3 are only about 0.28 apart across pi; a plain average would give 0, the opposite
    // direction.
    EXPECT_FLOAT_EQ(3.1415927f, LerpAngle(3.f, -3.f, 0.5f));  // the short way through pi
    EXPECT_FLOAT_EQ(0.5f, LerpAngle(0.f, 1.f, 0.5f));
    D3DXVECTOR3 mid;
    // The lengths 2 and 3 must not pull the result: it lies at 45 degrees with length 1, while the
    // average (1, 1.5) would lean towards y.
    LerpDirection(&mid, D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 3, 0), 0.5f);
    EXPECT_NEAR(std::sqrt(0.5f), mid.x, 1e-5f);
    EXPECT_NEAR(std::sqrt(0.5f), mid.y, 1e-5f);
}

TEST_F(GeometryHelpersTest, SphereAgainstPlainAndTransformedBox) {
    EXPECT_TRUE(SphereIntersectsBox(kMin, kMax, 1.f, D3DXVECTOR3(2, 0, 0)));  // just touching
    EXPECT_FALSE(SphereIntersectsBox(kMin, kMax, 0.99f, D3DXVECTOR3(2, 0, 0)));
    // The nearest point is on the edge at (1, 1), about 1.41 away, although each axis alone is
    // within the radius.
    EXPECT_FALSE(SphereIntersectsBox(kMin, kMax, 1.f, D3DXVECTOR3(2, 2, 0)));

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXVECTOR3 centres[] = {{2, 0, 0}, {2, 2, 0}, {0, 0, 0}, {1.5f, 1.5f, 0}};
    // Under the identity both functions must agree on touching a face, missing an edge, a centre
    // inside and an edge 0.71 away.
    for (const D3DXVECTOR3& c : centres)
        EXPECT_EQ(SphereIntersectsBox(kMin, kMax, 1.f, c), SphereIntersectsTransformedBox(kMin, kMax, 1.f, identity, c));

    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 10, 0, 0);
    // The moved box spans x from 9 to 11, so a sphere at 12 just touches it.
    EXPECT_TRUE(SphereIntersectsTransformedBox(kMin, kMax, 1.f, moved, D3DXVECTOR3(12, 0, 0)));
    EXPECT_FALSE(SphereIntersectsTransformedBox(kMin, kMax, 1.f, moved, D3DXVECTOR3(2, 0, 0)));
    // The radius is carried along world z: a box squashed in z sees a larger sphere.
    D3DXMATRIX squashed;
    D3DXMatrixScaling(&squashed, 1, 1, 0.5f);
    // In the box's own space the radius 0.6 becomes 0.6 / 0.5 = 1.2, which covers the gap of 1;
    // unscaled it would miss.
    EXPECT_TRUE(SphereIntersectsTransformedBox(kMin, kMax, 0.6f, squashed, D3DXVECTOR3(2, 0, 0)));
    D3DXMATRIX zero = {};
    // A zero matrix has no inverse to bring the centre into box space, so the answer is false even
    // at the origin.
    EXPECT_FALSE(SphereIntersectsTransformedBox(kMin, kMax, 1.f, zero, D3DXVECTOR3(0, 0, 0)));
}

TEST_F(GeometryHelpersTest, FloatClassesAndSmallHelpers) {
    EXPECT_EQ(_FPCLASS_PZ, FloatClass(0.f));
    EXPECT_EQ(_FPCLASS_NZ, FloatClass(-0.f));
    EXPECT_EQ(_FPCLASS_PN, FloatClass(1.f));
    EXPECT_EQ(_FPCLASS_NN, FloatClass(-1.0));
    EXPECT_EQ(_FPCLASS_PD, FloatClass(std::numeric_limits<double>::denorm_min()));
    // This value would be a normal number as a double, so widening the argument first would give
    // the wrong class.
    EXPECT_EQ(_FPCLASS_PD, FloatClass(std::numeric_limits<float>::denorm_min()));  // classed as a float
    EXPECT_EQ(_FPCLASS_ND, FloatClass(-std::numeric_limits<float>::min() / 2));
    EXPECT_EQ(_FPCLASS_PN, FloatClass(std::numeric_limits<float>::min()));
    // Converting a signalling NaN between float and double makes it quiet, so each type has to be
    // classed from its own bits.
    EXPECT_EQ(_FPCLASS_SNAN, FloatClass(std::numeric_limits<float>::signaling_NaN()));
    EXPECT_EQ(_FPCLASS_QNAN, FloatClass(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(_FPCLASS_NINF, FloatClass(-std::numeric_limits<double>::infinity()));
    EXPECT_EQ(_FPCLASS_PINF, FloatClass(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(_FPCLASS_QNAN, FloatClass(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(_FPCLASS_SNAN, FloatClass(std::numeric_limits<double>::signaling_NaN()));
    EXPECT_TRUE(IsNaN(std::nanf("")));
    EXPECT_FALSE(IsNaN(1.0));
    EXPECT_FLOAT_EQ(6.f, CrossLength(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 3, 0)));
    EXPECT_TRUE(IsNearlyZero(9.9e-6f));
    // The limit itself no longer counts as zero.
    EXPECT_FALSE(IsNearlyZero(1e-5f));
}
}  // namespace
