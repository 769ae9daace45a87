// Sharksuckers on stand-in sharks: the count rules, dealing to the points that have attachment
// records, the riders left over, the re-deal while a shark is out of view, and the bend a rider
// takes from the shark's body at its point.
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "CreaturesTestSupport.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Creatures/Sharksucker.h"
#include "Scene/GeomObject.h"
#include "SharkTestSupport.h"
#include "platform/CRT.h"

namespace pelagor::test {
namespace {

class SharksuckerTest : public SharkSceneTest {
protected:
    SharkBoid* AddShark(int clone) {
        const std::string suffix = clone < 0 ? "" : "_" + std::to_string(clone);
        Object* dummy = AddSkeleton("Shark01", suffix);
        m_ownedSharks.push_back(std::make_unique<SharkBoid>(&m_sharks, dummy, nullptr, nullptr, "Shark01"));
        SharkBoid* shark = m_ownedSharks.back().get();
        shark->FindBones(&m_tuning, m_scene.get(), clone);
        m_sharks.m_sharks.push_back(shark);
        return shark;
    }
    // A dummy holding the mesh (which holds a fin of its own) and a chain of three bones along +y.
    CSharksucker* AddRider() {
        const std::string suffix = "_" + std::to_string(m_group.m_suckers.size());
        auto* root = new Object("Sharksucker01Dummy01" + suffix);
        auto* mesh = new GeomObject("Sharksucker01" + suffix);
        auto* fin = new GeomObject("Sharksucker01Fin" + suffix);
        root->Link(mesh);
        mesh->Link(fin);
        std::vector<Object*> bones;
        Object* parent = root;
        for (int i = 1; i <= 3; ++i) {
            auto* bone = new Object("Sharksucker01Bone_Body0" + std::to_string(i) + suffix);
            D3DXMATRIX local;
            D3DXMatrixTranslation(&local, 0, i == 1 ? 0 : 10, 0);
            bone->SetMatrix(local);
            parent->Link(bone);
            bones.push_back(bone);
            parent = bone;
        }
        for (Object* object : {root, static_cast<Object*>(mesh), static_cast<Object*>(fin)}) m_scene->AddObject(object);
        for (Object* bone : bones) m_scene->AddObject(bone);
        root->Update();
        auto* rider = new CSharksucker(&m_group, root, mesh, mesh, "Sharksucker01", m_scene.get());
        rider->m_bones = bones;
        rider->m_bodyWave.SetBones(bones);
        mesh->SetVisible(false, true);
        m_group.m_suckers.push_back(rider);
        return rider;
    }
    void SetCounts(float min, float max) {
        *m_tuning.GetValue(0, "SharkFish.Sharksucker01.Num.min") = min;
        *m_tuning.GetValue(0, "SharkFish.Sharksucker01.Num.max") = max;
        m_group.ReadTuning(&m_tuning);
    }
    static bool Shown(const CSharksucker& rider) {
        return rider.m_pMesh->IsVisible() && rider.m_pMesh->GetChildren().front()->IsVisible();
    }
    // Who rides where, and at what scale.
    std::set<std::tuple<const CSharksucker*, int32_t, float>> RidersOf(const SharkBoid* shark) const {
        std::set<std::tuple<const CSharksucker*, int32_t, float>> riders;
        for (const CSharksucker* rider : m_group.m_suckers)
            if (rider->m_pShark == shark) riders.insert({rider, rider->m_point, rider->m_scale});
        return riders;
    }

    SharkFlock m_sharks;
    std::vector<std::unique_ptr<SharkBoid>> m_ownedSharks;
    CSharksuckerGroup m_group;
};

TEST_F(SharksuckerTest, TheCountsNeverGoBelowZeroAndTheMaximumStaysAboveTheMinimum) {
    struct Case {
        float min, max;
        int32_t countMin, countMax;
    };
    for (const Case& c : {Case{0, 1, 0, 1}, Case{-1, 3, 0, 3}, Case{-2.5f, -1, 0, 1}, Case{2, 2, 2, 3},
                          Case{3, 1, 3, 4}, Case{1.9f, 4.7f, 1, 4}}) {
        SCOPED_TRACE(testing::Message() << c.min << " " << c.max);
        SetCounts(c.min, c.max);
        EXPECT_EQ(c.countMin, m_group.m_countMin);
        EXPECT_EQ(c.countMax, m_group.m_countMax);
    }
}

// The test shark has four points; only the first (on Head01) and the fourth (on Body02) hang on
// inner members of the body chain and have records. Riders go only there, two to a shark, and of
// six riders on two sharks two stay free, hidden under the scene's root.
TEST_F(SharksuckerTest, RidersGoOnlyToPointsWithRecordsAndTheRestStayHidden) {
    SharkBoid* first = AddShark(-1);
    SharkBoid* second = AddShark(0);
    ASSERT_EQ(2u, first->m_sharksuckerAttachments.size());
    EXPECT_EQ(0, first->m_sharksuckerAttachments[0].point);
    EXPECT_EQ(3, first->m_sharksuckerAttachments[1].point);
    EXPECT_EQ(nullptr, first->FindSharksuckerAttachment(1));
    for (int i = 0; i < 6; ++i) AddRider();
    SetCounts(2, 2);  // two or three a shark, more than the two points with records
    m_group.m_pSharkFlock = &m_sharks;
    for (int deal = 0; deal < 30; ++deal) {
        for (CSharksucker* rider : m_group.m_suckers) rider->Detach();
        for (SharkBoid* shark : m_sharks.m_sharks) m_group.AttachToShark(shark);
        for (const SharkBoid* shark : {first, second}) {
            std::set<int32_t> points;
            for (const auto& [rider, point, scale] : RidersOf(shark)) {
                points.insert(point);
                EXPECT_EQ(shark->m_sharksuckerPoints[size_t(point)], rider->m_pRoot->GetParent());
                EXPECT_TRUE(Shown(*rider));
                EXPECT_GE(scale, 0.3f);
                EXPECT_LE(scale, 1.0f);
            }
            ASSERT_EQ((std::set<int32_t>{0, 3}), points);
        }
        for (int i = 4; i < 6; ++i) {
            const CSharksucker& free = *m_group.m_suckers[size_t(i)];
            EXPECT_EQ(nullptr, free.m_pShark);
            EXPECT_EQ(-1, free.m_point);
            EXPECT_FALSE(Shown(free));
            EXPECT_EQ(m_scene->GetRoot(), free.m_pRoot->GetParent());
        }
    }
    EXPECT_TRUE(MatrixNear(Identity(), m_group.m_suckers[0]->m_pRoot->GetMatrix()));
}

// A shark always in view keeps its riders; one out of view past the switch time gets a new set
// once, and again only after it was wholly in view in between.
TEST_F(SharksuckerTest, RidersAreReDealtOncePerSpellOutOfView) {
    SharkBoid* seen = AddShark(-1);
    SharkBoid* hidden = AddShark(0);
    for (int i = 0; i < 6; ++i) AddRider();
    SetCounts(1, 1);
    m_group.m_switchTime = 2.05f;  // clear of the float sums of 0.1
    m_group.m_pSharkFlock = &m_sharks;
    for (SharkBoid* shark : m_sharks.m_sharks) m_group.AttachToShark(shark);
    const auto seenRiders = RidersOf(seen);
    auto hiddenRiders = RidersOf(hidden);
    int redeals = 0;
    auto step = [&](bool outOfView) {
        hidden->m_hiddenTime = outOfView ? hidden->m_hiddenTime + 0.1f : 0;
        m_group.Update(0.1f);
        const auto now = RidersOf(hidden);
        if (now != hiddenRiders) ++redeals;
        hiddenRiders = now;
        EXPECT_EQ(seenRiders, RidersOf(seen));
    };
    for (int i = 0; i < 20; ++i) step(true);  // 2 s: not past the switch time yet
    EXPECT_EQ(0, redeals);
    step(true);
    EXPECT_EQ(1, redeals);
    EXPECT_EQ(-1, m_group.m_switchTimers[1]);
    for (int i = 0; i < 50; ++i) step(true);
    EXPECT_EQ(1, redeals) << "still the same spell out of view";
    step(false);
    EXPECT_EQ(0, m_group.m_switchTimers[1]);
    for (int i = 0; i < 21; ++i) step(true);
    EXPECT_EQ(2, redeals);
    EXPECT_EQ(0, m_group.m_switchTimers[0]);
}

// The rider's bend follows the turn between its point's bone and the bone before it, spread over
// its three bones, and turns about the point's own z.
TEST_F(SharksuckerTest, ARiderBendsWithTheSharksBodyAtItsPoint) {
    SharkBoid* shark = AddShark(-1);
    CSharksucker* rider = AddRider();
    *m_tuning.GetValue(0, "SharkFish.Sharksucker01.Animation.Amplitude") = 0;
    *m_tuning.GetValue(0, "SharkFish.Sharksucker01.Animation.AmplitudePosFactor") = 0;
    m_group.ReadTuning(&m_tuning);
    rider->Update(1);  // free: nothing moves
    EXPECT_EQ(0, rider->m_bend.GetValue());
    // The point on Body02 faces the shark's flank: its z turned onto the shark's x.
    Object* point = shark->m_sharksuckerPoints[3];
    D3DXMATRIX facing;
    D3DXMatrixRotationY(&facing, -kCreaturePi / 2);
    facing._41 = point->GetMatrix()._41, facing._42 = point->GetMatrix()._42, facing._43 = point->GetMatrix()._43;
    point->SetMatrix(facing);
    rider->AttachTo(shark, 3);
    rider->m_scale = 0.6f;
    Object* bone = shark->m_sharksuckerAttachments[1].bone;
    const D3DXMATRIX rest = bone->GetMatrix();
    for (float turn : {0.3f, -0.3f}) {
        SCOPED_TRACE(turn);
        D3DXMATRIX turned;
        D3DXMatrixRotationZ(&turned, turn);
        D3DXMatrixMultiply(&turned, &turned, &rest);
        bone->SetMatrix(turned);
        for (int i = 0; i < 40; ++i) rider->Update(0.1f);
        EXPECT_NEAR(turn / 3, rider->m_bend.GetValue(), 0.01f);
        // bind x P x RotationZ(bend) x P^-1 with the wave flat, P the point's rotation.
        D3DXMATRIX p = point->GetMatrix(), inverse, bend, expected;
        p._41 = p._42 = p._43 = 0;
        D3DXMatrixInverse(&inverse, nullptr, &p);
        D3DXMatrixRotationZ(&bend, rider->m_bend.GetValue());
        D3DXMatrixMultiply(&expected, &rider->m_bodyWave.GetBones()[1].bind, &p);
        D3DXMatrixMultiply(&expected, &expected, &bend);
        D3DXMatrixMultiply(&expected, &expected, &inverse);
        EXPECT_TRUE(MatrixNear(expected, rider->m_bones[1]->GetMatrix()));
    }
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, 0.6f, 0.6f, 0.6f);
    EXPECT_TRUE(MatrixNear(scaling, rider->m_pRoot->GetMatrix()));
}

}  // namespace
}  // namespace pelagor::test
