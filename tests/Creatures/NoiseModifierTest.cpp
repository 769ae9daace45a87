#include <gtest/gtest.h>

#include "CreaturesTestSupport.h"
#include "Creatures/NoiseModifiers.h"
#include "Utils/NoiseCoord.h"
#include "Utils/PerlinNoise.h"

namespace {

using namespace pelagor::test;

class NoiseModifierTest : public CreaturesTest {};

TEST_F(NoiseModifierTest, AxesReadTheNoiseAlongTheirOwnLines) {
    CNoiseCoord noise;
    noise.SetOffset(0.3f, 0.4f, 0.5f);  // before the first evaluation: taken over by it
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), noise.Evaluate());  // every axis off until it has a strength
    noise.SetStrength(2, 3, 4);
    AdvanceSeconds(0.25);
    const D3DXVECTOR3 v = noise.Evaluate();
    EXPECT_NEAR(PerlinNoise3(0, 0, 0.25f + 0.3f) * 2, v.x, 1e-5f);
    EXPECT_NEAR(PerlinNoise3(0, 0.25f + 0.4f, 0) * 3, v.y, 1e-5f);
    EXPECT_NEAR(PerlinNoise3(0.25f + 0.5f, 0, 0) * 4, v.z, 1e-5f);

    noise.SetOffset(9, 9, 9);  // after the first evaluation: no effect
    noise.SetStrength(0, 3, 1e-7f);  // axes once on stay on, even at strength 0
    const D3DXVECTOR3 w = noise.Evaluate();
    EXPECT_EQ(0, w.x);
    EXPECT_EQ(v.y, w.y);
    EXPECT_NEAR(v.z / 4 * 1e-7f, w.z, 1e-12f);

    CNoiseCoord other;
    other.SetStrength(0, 0, 1e-7f);  // at or below 1e-6 an axis is not turned on
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), other.Evaluate());
    EXPECT_EQ(&noise.Evaluate(), &other.Evaluate());  // one result vector for the process
}

TEST_F(NoiseModifierTest, FrequencyChangeContinuesWithoutAJump) {
    CNoiseCoord noise;
    noise.SetStrength(1, 1, 1);
    AdvanceSeconds(0.5);
    const D3DXVECTOR3 before = noise.Evaluate();
    noise.SetFrequency(D3DXVECTOR3(4, 2, 0));
    EXPECT_EQ(before, noise.Evaluate());
    AdvanceSeconds(0.1);  // x runs 0.4 s further, y 0.2 s, z stands still
    const D3DXVECTOR3 after = noise.Evaluate();
    EXPECT_NEAR(PerlinNoise3(0, 0, 0.9f), after.x, 1e-5f);
    EXPECT_NEAR(PerlinNoise3(0, 0.7f, 0), after.y, 1e-5f);
    EXPECT_FLOAT_EQ(before.z, after.z);
    EXPECT_EQ(after, noise.Evaluate());  // a paused clock: the same values again
}

TEST_F(NoiseModifierTest, RotationTurnsInTheOwnFrameAndKeepsThePosition) {
    Object object("fin");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    object.SetWorldMatrix(world);
    CNoiseRotation rotation;
    EXPECT_EQ("NoiseRotation", rotation.GetName());
    rotation.Apply(&object);  // no strength: v = 0 leaves the world transform alone
    EXPECT_TRUE(MatrixNear(world, object.GetWorldMatrix(), 0));

    rotation.SetStrength(1, 1, 1);
    AdvanceSeconds(0.37);
    rotation.Apply(&object);
    const D3DXVECTOR3 v(PerlinNoise3(0, 0, 0.37f), PerlinNoise3(0, 0.37f, 0), PerlinNoise3(0.37f, 0, 0));
    D3DXMATRIX rx, ry, rz, expected;
    D3DXMatrixRotationX(&rx, v.x);
    D3DXMatrixRotationY(&ry, v.y);
    D3DXMatrixRotationZ(&rz, v.z);
    D3DXMatrixMultiply(&expected, &ry, &rx);
    D3DXMatrixMultiply(&expected, &expected, &rz);
    D3DXMatrixMultiply(&expected, &expected, &world);
    EXPECT_TRUE(MatrixNear(expected, object.GetWorldMatrix()));
    EXPECT_EQ(D3DXVECTOR3(1, 2, 3), *object.GetWorldPosition());
}

TEST_F(NoiseModifierTest, TranslationShiftsAlongWorldAxesAndReleasesStaticObjects) {
    Object object("camera"), child("lens");
    object.Link(&child);
    D3DXMATRIX stored;
    D3DXMatrixRotationZ(&stored, 1.0f);
    stored._41 = 10;
    object.SetWorldMatrix(stored);
    object.SetStatic(true);
    child.SetStatic(true);
    CNoiseTranslation translation;
    EXPECT_EQ("NoiseTranslation", translation.GetName());
    translation.SetStrength(1, 2, 3);
    AdvanceSeconds(0.6);
    translation.Apply(&object);
    const D3DXVECTOR3 v(PerlinNoise3(0, 0, 0.6f), PerlinNoise3(0, 0.6f, 0) * 2, PerlinNoise3(0.6f, 0, 0) * 3);
    // On the stored transform: the orientation stays, the position moves by v.
    const D3DXMATRIX& after = object.GetWorldMatrix();
    EXPECT_NEAR(10 + v.x, after._41, 1e-5f);
    EXPECT_NEAR(v.y, after._42, 1e-5f);
    EXPECT_NEAR(v.z, after._43, 1e-5f);
    EXPECT_EQ(stored._11, after._11);
    EXPECT_EQ(stored._12, after._12);
    EXPECT_FALSE(object.IsStatic());
    EXPECT_FALSE(child.IsStatic());
}

}  // namespace
