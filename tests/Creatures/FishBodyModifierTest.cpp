#include <gtest/gtest.h>

#include <boost/circular_buffer.hpp>

#include <cmath>
#include <vector>

#include "CreaturesTestSupport.h"
#include "Creatures/FishBodyModifier.h"
#include "Creatures/TrajectoryFunctor.h"

namespace {

using namespace pelagor::test;

// Hands out prepared points, one per search, and a fixed newest direction.
class ScriptedTrajectory : public CTrajectoryFunctorInterface {
public:
    D3DXVECTOR3 PointAtDistance(float, const D3DXVECTOR3&) override {
        return next < points.size() ? points[next++] : D3DXVECTOR3(0, 0, 0);
    }
    D3DXVECTOR3 DirectionAtDistance(float) override { return direction; }
    void Rewind() override { next = 0; }

    std::vector<D3DXVECTOR3> points;
    D3DXVECTOR3 direction{1, 0, 0};
    size_t next = 0;
};

D3DXMATRIX ExpectedLocal(float bendAngle, const D3DXMATRIX& follow, const D3DXMATRIX& base) {
    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, bendAngle);
    D3DXMatrixMultiply(&m, &m, &follow);
    return *D3DXMatrixMultiply(&m, &m, &base);
}

class FishBodyModifierTest : public CreaturesTest {
protected:
    // A body of `bones` bones one unit apart behind a head at the origin, swimming along +x.
    void MakeBody(int bones) {
        std::vector<D3DXVECTOR3> positions;
        for (int i = 0; i < bones; ++i) positions.emplace_back(-float(i), 0, 0);
        m_chain = std::make_unique<BoneChain>(positions);
        for (Object* bone : m_chain->pointers) m_modifier.AddBone(bone);
    }
    // Path points every `step` units: along +x from `start` to the origin.
    void SwimStraight(float start, float step) {
        for (float x = start; x <= 1e-4f; x += step) m_trajectory.push_front(D3DXVECTOR3(x, 0, 0));
    }
    void ApplyToAll() {
        for (Object* bone : m_chain->pointers) m_modifier.Apply(bone);
    }

    CTrajectory m_trajectory{kTrajectoryCapacity};
    DolphineTrajectoryFunctor m_functor{&m_trajectory};
    CFishBodyModifier m_modifier;
    std::unique_ptr<BoneChain> m_chain;
};

TEST_F(FishBodyModifierTest, AddBoneMeasuresTheChain) {
    MakeBody(3);
    EXPECT_EQ("FishBodyModifier", m_modifier.GetName());
    const auto& bones = m_modifier.GetBones();
    ASSERT_EQ(3u, bones.size());
    EXPECT_EQ(0, bones[0].distance);
    EXPECT_FLOAT_EQ(1, bones[1].distance);
    EXPECT_FLOAT_EQ(2, bones[2].distance);
}

TEST_F(FishBodyModifierTest, WithoutATrajectoryNothingChanges) {
    MakeBody(3);
    AdvanceSeconds(0.1);
    const D3DXMATRIX before = m_chain->owned[1]->GetMatrix();
    ApplyToAll();
    EXPECT_TRUE(MatrixNear(before, m_chain->owned[1]->GetMatrix(), 0));
}

TEST_F(FishBodyModifierTest, StraightPathWithoutWaveKeepsTheBaseMatrices) {
    MakeBody(5);
    SwimStraight(-20, 0.5f);
    m_modifier.SetTrajectory(&m_functor);
    m_modifier.SetAnimationParameters(10, 0.015f, 0, 10);
    AdvanceSeconds(0.1);
    ApplyToAll();
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(MatrixNear(Identity(), m_modifier.GetBones()[i].followRotation, 0));
        EXPECT_EQ(0, m_modifier.GetBones()[i].bend);
        EXPECT_TRUE(MatrixNear(m_modifier.GetBones()[i].baseMatrix, m_chain->owned[i]->GetMatrix()));
    }
    EXPECT_NEAR(5 * 0.01f * 10, m_modifier.GetPhase(), 1e-5f);  // recomputed once, for 5 bones
    EXPECT_EQ(1, m_modifier.GetBendFactor());
    EXPECT_NEAR(0, m_modifier.GetPathCurvature(), 1e-3f);
}

TEST_F(FishBodyModifierTest, TwoBonesBendOnlyTheFirst) {
    MakeBody(2);
    SwimStraight(-20, 0.5f);
    m_modifier.SetTrajectory(&m_functor);
    AdvanceSeconds(0.1);
    ApplyToAll();
    // dt is the debug timer's 0.01 s step; the first bone sees the phase after one advance.
    const float phase = 0.01f * 10;
    const float a0 = -phase, a1 = 0.015f - phase;
    D3DXVECTOR2 out(a1 - a0, std::sin(a1) - std::sin(a0));
    D3DXVec2Normalize(&out, &out);
    const auto& bones = m_modifier.GetBones();
    EXPECT_NEAR(-std::asin(out.y) / 10, bones[0].bend, 1e-6f);
    EXPECT_EQ(0, bones[1].bend);
    EXPECT_NEAR(2 * phase, m_modifier.GetPhase(), 1e-6f);  // advanced once per bone
    EXPECT_EQ(1, m_modifier.GetBendFactor());  // fewer than 4 laid-out points
    EXPECT_TRUE(MatrixNear(ExpectedLocal(bones[0].bend, Identity(), bones[0].baseMatrix),
                           m_chain->owned[0]->GetMatrix()));
}

TEST_F(FishBodyModifierTest, AnAttenuationOfZeroKeepsTheLastOne) {
    MakeBody(2);
    SwimStraight(-20, 0.5f);
    m_modifier.SetTrajectory(&m_functor);
    m_modifier.SetAnimationParameters(10, 0.015f, 1, 4);
    m_modifier.SetAnimationParameters(10, 0.015f, 1, 0);  // would bend without bound
    AdvanceSeconds(0.1);
    ApplyToAll();
    const float phase = 0.01f * 10, a0 = -phase, a1 = 0.015f - phase;
    D3DXVECTOR2 out(a1 - a0, std::sin(a1) - std::sin(a0));
    D3DXVec2Normalize(&out, &out);
    EXPECT_NEAR(-std::asin(out.y) / 4, m_modifier.GetBones()[0].bend, 1e-6f);
}

TEST_F(FishBodyModifierTest, ShortPathStopsAtTheFirstBoneItCannotPlace) {
    MakeBody(5);
    SwimStraight(-1.5f, 0.25f);
    m_modifier.SetTrajectory(&m_functor);
    AdvanceSeconds(0.1);
    ApplyToAll();
    const auto& bones = m_modifier.GetBones();
    EXPECT_NE(0, bones[0].bend);
    EXPECT_NE(0, bones[1].bend);
    EXPECT_EQ(0, bones[2].bend);
    EXPECT_EQ(0, bones[3].bend);
    EXPECT_EQ(1, m_modifier.GetBendFactor());
    EXPECT_EQ(0, m_modifier.GetPathCurvature());
}

TEST_F(FishBodyModifierTest, SixtyDegreeTurnIsFollowedAtMostTwentyFiveDegreesPerBone) {
    MakeBody(5);
    // Heading (cos 60, sin 60) up to (-2, 0, 0), then along +x to the origin.
    const D3DXVECTOR3 before(0.5f, 0.8660254f, 0);
    for (int k = 80; k >= 1; --k) m_trajectory.push_front(D3DXVECTOR3(-2, 0, 0) - before * (0.25f * float(k)));
    SwimStraight(-2, 0.25f);
    m_modifier.SetTrajectory(&m_functor);
    AdvanceSeconds(0.1);
    ApplyToAll();
    const auto& bones = m_modifier.GetBones();
    EXPECT_TRUE(MatrixNear(Identity(), bones[0].followRotation, 1e-3f));
    EXPECT_TRUE(MatrixNear(Identity(), bones[1].followRotation, 1e-3f));
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 0.43633232f);  // capped from 60 degrees
    EXPECT_TRUE(MatrixNear(turn, bones[2].followRotation, 1e-3f));
    EXPECT_TRUE(MatrixNear(Identity(), bones[3].followRotation, 1e-3f));
    // The laid-out body bends by 60 degrees, past the 45 at which the swimming bend fades out.
    EXPECT_NEAR(3.1415927f / 3, m_modifier.GetPathCurvature(), 1e-2f);
    EXPECT_EQ(0, m_modifier.GetBendFactor());
    EXPECT_TRUE(MatrixNear(ExpectedLocal(0, turn, bones[2].baseMatrix), m_chain->owned[2]->GetMatrix(), 1e-3f));
    m_modifier.SetBendAnimationMaxAngle(90);
    AdvanceSeconds(0.1);
    ApplyToAll();
    EXPECT_NEAR(1.0f / 3, m_modifier.GetBendFactor(), 1e-2f);
}

TEST_F(FishBodyModifierTest, PausedClockRecomputesAndRewritesNothing) {
    MakeBody(4);
    SwimStraight(-20, 0.5f);
    m_modifier.SetTrajectory(&m_functor);
    ApplyToAll();  // no time has passed since the clocks started
    EXPECT_EQ(0, m_modifier.GetPhase());
    AdvanceSeconds(0.1);
    ApplyToAll();
    const float phase = m_modifier.GetPhase();
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 9, 9, 9);
    m_chain->owned[1]->SetMatrix(moved);
    ApplyToAll();  // the same frame: no second recomputation, no second write
    EXPECT_EQ(phase, m_modifier.GetPhase());
    EXPECT_TRUE(MatrixNear(moved, m_chain->owned[1]->GetMatrix(), 0));
}

// A path that folds straight back gives a turn axis of no length. The axis used to be
// normalised anyway, into a rotation about nothing; now such a bone takes no turn.
TEST_F(FishBodyModifierTest, FoldedPathTakesNoTurn) {
    MakeBody(4);
    ScriptedTrajectory scripted;
    scripted.points = {D3DXVECTOR3(-1, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(-1, 0, 0)};
    m_modifier.SetTrajectory(&scripted);
    AdvanceSeconds(0.1);
    ApplyToAll();
    for (const auto& bone : m_modifier.GetBones()) {
        EXPECT_TRUE(MatrixNear(Identity(), bone.followRotation, 0));
        EXPECT_TRUE(std::isfinite(bone.bend));
    }
    for (const auto& bone : m_chain->owned) EXPECT_TRUE(IsFiniteMatrix(bone->GetMatrix()));
}

}  // namespace
