// A shark's body set-up: the bones it finds for a prototype and a clone, the sharksucker
// attachments, the eyes, the fin noises, the tail bend, and the parts a unit may lack.
#include <type_traits>

#include "CreaturesTestSupport.h"
#include "Creatures/SharkBoid.h"
#include "SharkTestSupport.h"

namespace pelagor::test {
namespace {

// Fixture for tests that build one shark's body at a time on a generated skeleton. The skeleton
// goes into the shared scene, and bones are looked up there by full name, so a test that builds
// several sharks gives each its own name or suffix.
class SharkBodyTest : public SharkSceneTest {
protected:
    // A clone below 0 means the prototype, whose bones carry no suffix; clone 0 gives "_0". The
    // names in omit leave out the unit's name. The skeleton must be in the scene before FindBones
    // searches it, and the modifiers are set up on the bones that search found.
    std::unique_ptr<SharkBoid> MakeShark(const std::string& name, int clone, const std::set<std::string>& omit = {}) {
        const std::string suffix = clone < 0 ? "" : "_" + std::to_string(clone);
        Object* dummy = AddSkeleton(name, suffix, omit);
        auto shark = std::make_unique<SharkBoid>(nullptr, dummy, nullptr, nullptr, name);
        shark->FindBones(&m_tuning, m_scene.get(), clone);
        shark->SetupBodyModifiers(&m_tuning, m_scene.get(), 0);
        return shark;
    }
};

// An index past the end gives a record with radius 0 and no bone instead of failing. Since callers
// share that record, a write through the reference would change what later callers read, so the
// return type is checked at compile time.
static_assert(std::is_same_v<decltype(std::declval<const SharkBoid&>().GetObstacleBone(0)),
                             const SharkBoid::ObstacleBone&>,
              "the shared zero record must not be writable");

TEST_F(SharkBodyTest, APrototypeAndItsCloneFindTheirOwnBones) {
    struct Case {
        int clone;
        const char* suffix;
    };
    for (const Case& c : {Case{-1, ""}, Case{0, "_0"}}) {
        SCOPED_TRACE(c.suffix);
        const std::string s = c.suffix;
        auto shark = MakeShark("Shark01", c.clone);
        // A missing bone becomes the text "(null)", so the comparison fails with a readable
        // message instead of dereferencing null.
        auto name = [](const Object* o) { return o ? o->GetName() : std::string("(null)"); };
        ASSERT_EQ(5u, shark->m_bodyBones.size());
        EXPECT_EQ("Shark01Bone_Body01" + s, name(shark->m_bodyBones[0]));
        EXPECT_EQ("Shark01Bone_Body05" + s, name(shark->m_bodyBones[4]));
        EXPECT_EQ("Shark01Bone_Head01" + s, name(shark->m_pHeadBone1));
        EXPECT_EQ("Shark01Bone_Head02" + s, name(shark->m_pHeadBone2));
        EXPECT_EQ("Shark01Bone_LHand01" + s, name(shark->m_pLeftFinBone));
        EXPECT_EQ("Shark01Bone_RHand01" + s, name(shark->m_pRightFinBone));
        EXPECT_EQ("Shark01Bone_Spin01" + s, name(shark->m_pUpperFinBone));
        EXPECT_EQ("Shark01Bone_Jaw01" + s, name(shark->m_pLowerJawBone));
        // The upper jaw has no bone of its own: it is Head02, so a unit without Head02 has no
        // upper jaw either.
        EXPECT_EQ(shark->m_pHeadBone2, shark->m_pUpperJawBone);
        // The jaw is turned relative to this stored rest matrix, so it must be the bone's matrix
        // from before any turn.
        EXPECT_TRUE(MatrixNear(shark->m_pLowerJawBone->GetMatrix(), shark->m_lowerJawBase));
        const char* obstacles[] = {"Bone_Body05", "Bone_Body03",  "Bone_Body02",  "Bone_Body01", "Bone_Head02",
                                   "Bone_Spin02", "Bone_RHand02", "Bone_LHand02", "Bone_UTale03"};
        ASSERT_EQ(9u, shark->m_obstacleBones.size());
        for (size_t i = 0; i < 9; ++i) EXPECT_EQ("Shark01" + std::string(obstacles[i]) + s, name(shark->m_obstacleBones[i].bone));
        ASSERT_EQ(3u, shark->m_tailBones.size());
        EXPECT_EQ("Shark01Bone_UTale03" + s, name(shark->m_tailBones[2].bone));
        EXPECT_EQ("Shark01Bone_DTale01" + s, name(shark->m_lowerTailLobe.bone));
        EXPECT_TRUE(shark->m_pLeftEyeModifier && shark->m_pRightEyeModifier);
        // Four points; only those on inner chain members (Head01, Body02) are attachments.
        ASSERT_EQ(4u, shark->m_sharksuckerPoints.size());
        ASSERT_EQ(2u, shark->m_sharksuckerAttachments.size());
        // The chain runs from the head toward the tail: Head02, Head01, Body01, Body02. An
        // attachment needs a neighbour on both sides, previous toward the head and next toward the
        // tail, which is why points on the chain's ends give none.
        const SharkBoid::SharksuckerAttachment& head = shark->m_sharksuckerAttachments[0];
        EXPECT_EQ("Shark01Bone_Head01" + s, name(head.bone));
        EXPECT_EQ("Shark01Bone_Body01" + s, name(head.nextBone));
        EXPECT_EQ("Shark01Bone_Head02" + s, name(head.previousBone));
        EXPECT_NEAR(4, head.offset.y, 1e-4f);
        EXPECT_NEAR(-7, head.offset.z, 1e-4f);
        EXPECT_EQ("Shark01Bone_Body02" + s, name(shark->m_sharksuckerAttachments[1].bone));
        EXPECT_EQ(std::string::npos, NewLog().find("left out")) << NewLog();
        // Start position on the area plane: no flock, no area.
        EXPECT_EQ(0, shark->m_position.z);
    }
}

TEST_F(SharkBodyTest, EyesMoveOnlyWhenBothArePresent) {
    // Each eye is left out in turn, and the one still present must get no modifier either. The
    // missing eye's name is part of the unit's name, so the second shark can't find the first
    // one's bones.
    for (const char* missing : {"EyeLeft01", "EyeRight01"}) {
        auto shark = MakeShark(std::string("Shark") + missing, -1, {missing});
        EXPECT_FALSE(shark->m_pLeftEyeModifier) << missing;
        EXPECT_FALSE(shark->m_pRightEyeModifier) << missing;
    }
    EXPECT_EQ(std::string::npos, NewLog().find("left out"));
    auto both = MakeShark("SharkBoth", -1);
    EXPECT_EQ(1, m_scene->FindObject("SharkBothEyeLeft01")->GetModifierCount());
    EXPECT_NE(nullptr, m_tuning.FindOrCreate("Sharkss.Parts.EyeRotation.AngleLim.z"));
    EXPECT_FLOAT_EQ(0.33f, *m_tuning.GetValuePtr("Sharkss.Parts.EyeRotation.AngleLim.y"));
}

TEST_F(SharkBodyTest, BothLowerFinsReadOneSetOfKeysButStartAtTheirOwnPhases) {
    auto shark = MakeShark("Shark01", -1);
    for (const char* axis : {"x", "y", "z"}) {
        *m_tuning.GetValuePtr(std::string("Sharkss.Parts.PlavnikDown.Strength.") + axis) = 0.3f;
        // Writing through the pointer only changes the stored number; NotifyPath is what tells the
        // noises that follow this key.
        m_tuning.NotifyPath(std::string("Sharkss.Parts.PlavnikDown.Strength.") + axis);
        *m_tuning.GetValuePtr(std::string("Sharkss.Parts.PlavnikDown.Frequency.") + axis) = 0.3f;
        m_tuning.NotifyPath(std::string("Sharkss.Parts.PlavnikDown.Frequency.") + axis);
    }
    AdvanceSeconds(1);
    const D3DXVECTOR3 left = shark->m_leftFinNoise.Evaluate();
    const D3DXVECTOR3 right = shark->m_rightFinNoise.Evaluate();
    // Both fins share strength and frequency, so only their phases can make the two values differ
    // at the same moment.
    EXPECT_NE(left, right);
    EXPECT_GT(D3DXVec3Length(&left), 0);
    // The upper fin follows its own keys, still zero.
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), shark->m_upperFinNoise.Evaluate());
    // An edit takes effect at once: no strength, no motion.
    for (const char* axis : {"x", "y", "z"}) {
        *m_tuning.GetValuePtr(std::string("Sharkss.Parts.PlavnikDown.Strength.") + axis) = 0;
        m_tuning.NotifyPath(std::string("Sharkss.Parts.PlavnikDown.Strength.") + axis);
    }
    AdvanceSeconds(0.5);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), shark->m_leftFinNoise.Evaluate());
    EXPECT_EQ(1, shark->m_pLeftFinBone->GetModifierCount());
    EXPECT_EQ(1, shark->m_pUpperFinBone->GetModifierCount());
}

// Bends the body along a straight path so the swimming wave gives the records a bend.
// The path runs from the first body bone back along the body, newest point first.
void SwimStraight(SharkBoid* shark) {
    shark->m_pBodyModifier->SetAnimationParameters(3, 0.1f, 8, 1);
    // 400 points half a unit apart, from y = 24 to y = 223.5. They are appended in order, so the
    // front one is the newest, and with no curve in the path any bend comes from the wave alone.
    for (int i = 0; i < 400; ++i) shark->m_trajectory.push_back(D3DXVECTOR3(0, 24 + float(i) * 0.5f, 0));
}

TEST_F(SharkBodyTest, TheUpperTailLobeSwingsHarderTowardItsTipAndTheLowerTheOtherWay) {
    auto shark = MakeShark("Shark01", -1);
    SwimStraight(shark.get());
    AdvanceSeconds(0.3);
    // The bends must be computed first, because BendTail takes the tail's turn from the body's
    // records.
    shark->m_pBodyModifier->UpdateBends();
    shark->m_animationSpeedFactor = 1.3f;
    shark->BendTail();
    const auto& records = shark->m_pBodyModifier->GetBones();
    const float b = records[records.size() - 2].bend;
    // With a bend of 0 every turn would be the identity, and the checks below would pass without
    // testing anything.
    ASSERT_NE(0, b);
    const float d = float(1.3 * -0.2 * double(shark->m_pBodyModifier->GetBendFactor()));
    // These are 1.2 to the powers 1, 2 and 4. With a bend factor of 1, d is -0.26, so a bend of
    // 0.1 turns the three bones by about -0.031, -0.037 and -0.054 radians, and the lower lobe by
    // +0.026.
    const float factors[] = {1.2f, 1.44f, 2.0736f};
    for (size_t i = 0; i < 3; ++i) {
        const SharkBoid::TailBone& tail = shark->m_tailBones[i];
        D3DXMATRIX turn, expected;
        D3DXMatrixRotationY(&turn, d * b * factors[i]);
        // The turn comes first in the product, so an upper bone turns about its own origin and
        // keeps its place.
        D3DXMatrixMultiply(&expected, &turn, &tail.baseMatrix);
        EXPECT_TRUE(MatrixNear(expected, tail.bone->GetMatrix())) << i;
    }
    D3DXMATRIX turn, expected;
    D3DXMatrixRotationY(&turn, -b * d);
    // Here the turn comes after the base matrix, so it also swings the lobe's offset around the
    // parent's origin. Swapping the factors would change the result whenever that offset lies off
    // the Y axis.
    D3DXMatrixMultiply(&expected, &shark->m_lowerTailLobe.baseMatrix, &turn);
    EXPECT_TRUE(MatrixNear(expected, shark->m_lowerTailLobe.bone->GetMatrix()));
}

TEST_F(SharkBodyTest, TwoBodyBonesGiveNoTailBend) {
    auto shark = MakeShark("Shark01", -1, {"Bone_Body03", "Bone_Body04", "Bone_Body05", "Bone_UTale01", "Bone_UTale02",
                                           "Bone_UTale03", "Bone_DTale01"});
    EXPECT_EQ(2u, shark->m_bodyBones.size());
    // A nonzero speed factor makes sure that the missing bones, not a zero speed, are what stops
    // the bend.
    shark->m_animationSpeedFactor = 1;
    shark->BendTail();  // nothing to bend, nothing to write
    for (const SharkBoid::TailBone& tail : shark->m_tailBones) EXPECT_EQ(nullptr, tail.bone);
}

// A unit without some named bone: each is logged once and its part left out, and the shark still
// swims with finite matrices.
TEST_F(SharkBodyTest, MissingBonesAreLoggedOnceAndTheirPartsLeftOut) {
    auto shark = MakeShark("Shark07", -1, {"Bone_Jaw01", "Bone_LHand01", "Bone_LHand02", "Bone_UTale02", "Bone_UTale03",
                                           "Bone_Head02", "Bone_Spin01", "Bone_Spin02"});
    const std::string log = NewLog();
    for (const char* bone : {"Bone_Jaw01", "Bone_LHand01", "Bone_LHand02", "Bone_UTale02", "Bone_Head02", "Bone_Spin01"}) {
        // The closing quote belongs to the searched text, so a longer bone name can't match by its
        // beginning.
        const std::string line = "Shark \"Shark07\": no bone \"Shark07" + std::string(bone) + "\"";
        const size_t at = log.find(line);
        EXPECT_NE(std::string::npos, at) << bone << "\n" << log;
        // The second search starts just past the first hit. If there was no hit, at + 1 wraps to 0
        // and this search finds nothing either, so only the check above fails.
        EXPECT_EQ(std::string::npos, log.find(line, at + 1)) << bone << " twice";
    }
    EXPECT_EQ(nullptr, shark->m_pLowerJawBone);
    EXPECT_EQ(nullptr, shark->m_pUpperJawBone);
    EXPECT_EQ(nullptr, shark->m_pLeftFinBone);
    // Body05, Body03, Body02, Body01, RHand02 remain.
    EXPECT_EQ(5u, shark->m_obstacleBones.size());
    // Missing obstacle bones are dropped and the list closes up, so an index no longer stands for
    // a fixed bone. The tail bones below keep their places instead, with null where a bone is
    // missing.
    for (const auto& bone : shark->m_obstacleBones) EXPECT_NE(nullptr, bone.bone);
    EXPECT_EQ(nullptr, shark->m_tailBones[1].bone);
    EXPECT_EQ(nullptr, shark->m_tailBones[2].bone);
    // The attachments' chain skips the missing Head02: Head01 is now first.
    for (const auto& attachment : shark->m_sharksuckerAttachments) EXPECT_NE(nullptr, attachment.previousBone);
    // Update needs the tuning values and a path to lay the body along, so both are supplied before
    // the first step.
    shark->ReadTuning(&m_tuning);
    SwimStraight(shark.get());
    for (int i = 0; i < 50; ++i) {
        // The clock and the step passed to Update move on together, 50 times 0.01 s, so motion
        // read from the clock stays in pace with the swimming.
        AdvanceSeconds(0.01);
        shark->Update(0.01f, true, 1);
    }
    for (const SharkRestBone& rest : kSharkSkeleton) {
        // The omitted bones aren't in the scene, so the lookup gives null and they are skipped.
        if (Object* bone = m_scene->FindObject("Shark07" + std::string(rest.name))) {
            EXPECT_TRUE(IsFiniteMatrix(bone->GetWorldMatrix())) << rest.name;
        }
    }
    EXPECT_EQ(0, shark->GetObstacleBone(99).obstacleRadius);
    // Five bones remain at indices 0 to 4, so 5 is the first index that falls back to the zero
    // record.
    EXPECT_EQ(nullptr, shark->GetObstacleBone(5).bone);
}

}  // namespace
}  // namespace pelagor::test
