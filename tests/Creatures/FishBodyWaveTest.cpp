#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CreaturesTestSupport.h"
#include "Creatures/FishBodyWave.h"

namespace {

using namespace pelagor::test;

D3DXMATRIX RotatedBind(float angle, const D3DXMATRIX& bind) {
    D3DXMATRIX rotation, out;
    D3DXMatrixRotationZ(&rotation, angle);
    return *D3DXMatrixMultiply(&out, &rotation, &bind);
}

std::vector<D3DXVECTOR3> AlongX(int count, float spacing) {
    std::vector<D3DXVECTOR3> positions;
    for (int i = 0; i < count; ++i) positions.emplace_back(float(i) * spacing, 0, 0);
    return positions;
}

class FishBodyWaveTest : public CreaturesTest {};

TEST_F(FishBodyWaveTest, DistancesRunAlongTheChain) {
    BoneChain two({{0, 0, 0}, {3, 4, 0}});
    CFishBodyWave pair;
    pair.SetBones(two.pointers);
    ASSERT_EQ(2u, pair.GetBoneCount());
    EXPECT_FLOAT_EQ(5, pair.GetBones()[0].distance);
    EXPECT_FLOAT_EQ(10, pair.GetBones()[1].distance);

    // The tail bone lies one mean spacing past the chain. It used to be d + d / n - 1, which put
    // a short chain's tail behind its neighbour (3 bones: 1.67 after 2), and a pair's tail stayed
    // at 0, behind its head.
    for (int count : {2, 3, 4, 7}) {
        SCOPED_TRACE(count);
        BoneChain chain(AlongX(count, 2));
        CFishBodyWave wave;
        wave.SetBones(chain.pointers);
        const auto& bones = wave.GetBones();
        for (int i = 0; i + 1 < count; ++i) EXPECT_FLOAT_EQ(2.0f * float(i + 1), bones[size_t(i)].distance);
        EXPECT_FLOAT_EQ(2.0f * float(count), bones.back().distance);
    }

    // A second call appends, measuring its first object from the current last bone.
    BoneChain more({{10, 0, 0}});
    pair.SetBones(more.pointers);
    ASSERT_EQ(3u, pair.GetBoneCount());
    EXPECT_EQ(two.pointers[1], pair.GetBones()[1].bone);
    EXPECT_GT(pair.GetBones()[1].distance, 0);
}

// A pair's tail used to sit at distance 0: the wave ran backwards and both bones turned by pi.
TEST_F(FishBodyWaveTest, AStraightPairStaysStraight) {
    BoneChain two(AlongX(2, 1));
    CFishBodyWave wave;
    wave.SetPosFactor(1.0f);
    wave.SetBones(two.pointers);
    wave.Advance(0.1f, 0);  // no amplitude: a straight line along x
    for (const auto& bone : wave.GetBones()) EXPECT_EQ(0, bone.angle);
}

TEST_F(FishBodyWaveTest, OneBoneTurnsByTheOffsetOnly) {
    BoneChain one({{1, 2, 3}});
    CFishBodyWave wave;
    wave.SetBones(one.pointers);
    wave.Advance(0.1f, 1);
    EXPECT_EQ(0, wave.GetBones()[0].angle);
    wave.ApplyToBones(0.3f, 5);
    EXPECT_TRUE(MatrixNear(RotatedBind(0.3f, wave.GetBones()[0].bind), one.owned[0]->GetMatrix()));
}

TEST_F(FishBodyWaveTest, AnglesFollowTheSampledCurve) {
    BoneChain chain(AlongX(5, 1));
    CFishBodyWave wave;
    wave.SetAmplitude(0.5f);
    wave.SetPosFactor(1.0f);
    wave.SetBones(chain.pointers);
    const float phase = wave.GetPhase();
    wave.Advance(0.2f, 1.5f);
    EXPECT_FLOAT_EQ(phase + 0.2f * 5 * 1.5f, wave.GetPhase());
    const auto& b = wave.GetBones();
    // The first angle is measured from the x axis; a curve going up turns negative.
    EXPECT_NEAR(-std::atan2(b[1].waveY - b[0].waveY, b[1].waveX - b[0].waveX), b[0].angle, 1e-5f);
    EXPECT_EQ(b[3].angle, b[4].angle);  // the last two share the last angle
    bool bent = false;
    for (const auto& bone : b) bent |= std::fabs(bone.angle) > 0.01f;
    EXPECT_TRUE(bent);

    wave.ApplyToBones(0.1f, 2);
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_TRUE(MatrixNear(RotatedBind(0.1f + 2 * b[i].angle, b[i].bind), chain.owned[i]->GetMatrix()));
    wave.ApplyToBones(0.25f, 0);  // a pure offset turns every bone alike
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_TRUE(MatrixNear(RotatedBind(0.25f, b[i].bind), chain.owned[i]->GetMatrix()));
}

TEST_F(FishBodyWaveTest, ScaleZeroFreezesAndFlattens) {
    BoneChain chain(AlongX(4, 1));
    CFishBodyWave wave;
    wave.SetBones(chain.pointers);
    const float phase = wave.GetPhase();
    wave.Advance(0.5f, 0);
    EXPECT_EQ(phase, wave.GetPhase());
    for (const auto& bone : wave.GetBones()) {
        EXPECT_EQ(0, bone.waveY);
        EXPECT_EQ(0, bone.angle);
    }
    wave.ApplyToBones(0.4f, 3);
    for (size_t i = 0; i < chain.owned.size(); ++i)
        EXPECT_TRUE(MatrixNear(RotatedBind(0.4f, wave.GetBones()[i].bind), chain.owned[i]->GetMatrix()));

    // Exactly flat at any spacing: an angle from acos of a normalised dot read a straight
    // segment's 0.99999994 as 3.45e-4 rad.
    for (float spacing : {0.3f, 0.7f, 1.3f, 2.9f, 41.0f}) {
        SCOPED_TRACE(spacing);
        BoneChain straight(AlongX(7, spacing));
        for (float posFactor : {0.27f, 0.3f, 1.1f}) {
            CFishBodyWave flat;
            flat.SetPosFactor(posFactor);
            flat.SetBones(straight.pointers);
            flat.Advance(0.25f, 0);
            for (const auto& bone : flat.GetBones()) EXPECT_EQ(0, bone.angle) << posFactor;
        }
    }
}

// Two bones at one place make a wave segment of no length: it used to be normalised into the
// zero vector and read as a right-angle kink; it counts as straight now.
TEST_F(FishBodyWaveTest, SegmentOfNoLengthIsStraight) {
    BoneChain chain({{2, 2, 0}, {2, 2, 0}});
    CFishBodyWave wave;
    wave.SetBones(chain.pointers);
    wave.Advance(0.1f, 1);
    for (const auto& bone : wave.GetBones()) EXPECT_EQ(0, bone.angle);
}

TEST_F(FishBodyWaveTest, WavesStartAtDifferentPhases) {
    CFishBodyWave a, b;
    EXPECT_NE(a.GetPhase(), b.GetPhase());
    for (const CFishBodyWave* wave : {&a, &b}) {
        EXPECT_GE(wave->GetPhase(), 0);
        EXPECT_LE(wave->GetPhase(), 10);
    }
}

}  // namespace
