// The fish schools end to end on the generated packs: a school of 41 herring with the shipped
// tuning swimming for a minute round a shark, and a generated shark hunting a school ahead of it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Creatures/Obstacle.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "CreaturesTestSupport.h"
#include "HerringSchoolSupport.h"

namespace pelagor::test {
namespace {

constexpr float kDegrees = kCreaturePi / 180;

using HerringSchoolTest = HerringSceneTest;

// The lower jaw's opening in degrees: its local matrix is a turn about x before its base matrix.
float LowerJawDegrees(const SharkBoid& shark) {
    D3DXMATRIX inverse, turn;
    D3DXMatrixInverse(&inverse, nullptr, &shark.m_lowerJawBase);
    D3DXMatrixMultiply(&turn, &shark.m_pLowerJawBone->GetMatrix(), &inverse);
    return std::atan2(turn._23, turn._22) / kDegrees;
}

// 60 s at 60 Hz in the shipped box. The fish start in a ball, each heading its own way, so the
// school first scatters and gathers within ten seconds; from then on it keeps together. Every
// 10 s a shark stands in its way: the fish swim round it, none inside. Fish that leave the box
// come back within seconds, every fish swims snout first and its bones stay finite.
TEST_F(HerringSchoolTest, FortyOneHerringSwimAMinuteAndKeepOutOfASharksWay) {
    pelagor_srand(3);
    ASSERT_TRUE(m_herring.Build(m_scene.get(), &m_tuning, 40));
    BoidFlock& school = *m_herring.school;
    ASSERT_EQ(41u, school.m_boids.size());
    for (const Boid* boid : school.m_boids) {
        ASSERT_EQ(4u, static_cast<const BoidFish*>(boid)->m_bones.size());
        EXPECT_GE(boid->m_scale, 0.6f);
        EXPECT_LE(boid->m_scale, 0.8f);
    }
    EXPECT_EQ(D3DXVECTOR3(800, 800, 60), school.m_areaDimension);
    SphereObstacle* shark = school.AddSphereObstacle(m_scene->GetGeomObject("Shark01"));
    ASSERT_GT(shark->GetRadius(), 30);
    shark->BindTuning(&m_tuning);
    // 250 units ahead of the school's centre, at its depth.
    auto placeShark = [&] {
        D3DXVECTOR3 heading(0, 0, 0), centre(0, 0, 0);
        for (const Boid* fish : school.m_boids) heading += fish->m_direction, centre += fish->m_position;
        centre /= float(school.m_boids.size());
        heading.z = 0;
        D3DXVec3Normalize(&heading, &heading);
        D3DXMATRIX at;
        D3DXMatrixTranslation(&at, centre.x + 250 * heading.x, centre.y + 250 * heading.y, centre.z);
        m_scene->FindObject("Shark01Dummy01")->SetMatrix(at);
        m_scene->GetRoot()->Update();
    };
    const D3DXVECTOR3 half = school.m_areaDimension / 2;
    int insideShark = 0, snoutAstray = 0, samples = 0, longestOut = 0, encounters = 0;
    float gatheredSpread = 0, meanSpread = 0, farthestOut = 0, nearestThisTime = 1e9f;
    std::vector<int> outFor(school.m_boids.size(), 0);
    std::vector<D3DXVECTOR3> before(school.m_boids.size());
    for (int frame = 0; frame < 3600; ++frame) {
        for (size_t i = 0; i < before.size(); ++i) before[i] = school.m_boids[i]->m_position;
        if (frame % 600 == 300 && frame > 600) {
            encounters += nearestThisTime < 80;  // within the fish's obstacle check distance
            nearestThisTime = 1e9f;
            placeShark();
        }
        AdvanceSeconds(1 / 60.0);
        school.Update(1 / 60.0f);
        const float spread = m_herring.Spread();
        if (frame >= 600) gatheredSpread = std::max(gatheredSpread, spread);
        meanSpread += spread / 3600;
        for (size_t i = 0; i < before.size(); ++i) {
            const Boid& fish = *school.m_boids[i];
            ASSERT_TRUE(std::isfinite(fish.m_position.x + fish.m_position.y + fish.m_position.z)) << frame;
            const D3DXVECTOR3 out = fish.m_position - school.m_areaPosition;
            const float beyond = std::max({std::fabs(out.x) - half.x, std::fabs(out.y) - half.y, std::fabs(out.z) - half.z});
            farthestOut = std::max(farthestOut, beyond);
            outFor[i] = beyond > 0 ? outFor[i] + 1 : 0;
            longestOut = std::max(longestOut, outFor[i]);
            if (frame > 900) {
                nearestThisTime = std::min(nearestThisTime, shark->Distance(fish.m_position));
                insideShark += shark->IsInside(fish.m_position);
            }
            // The snout (the root's -y) points where the fish went.
            if (frame % 60 == 59) {
                const D3DXMATRIX& m = fish.m_pRoot->GetMatrix();
                D3DXVECTOR3 snout(-m._21, -m._22, -m._23), moved = fish.m_position - before[i];
                D3DXVec3Normalize(&snout, &snout);
                D3DXVec3Normalize(&moved, &moved);
                ++samples;
                snoutAstray += D3DXVec3Dot(&snout, &moved) < std::cos(5 * kDegrees);
            }
        }
        if (frame % 600 == 599) {
            m_scene->GetRoot()->Update();
            ASSERT_TRUE(m_herring.BonesFinite()) << "at frame " << frame;
        }
    }
    encounters += nearestThisTime < 80;
    EXPECT_LT(gatheredSpread, 90);
    EXPECT_LT(meanSpread, 60);
    EXPECT_LT(farthestOut, 100);
    EXPECT_LT(longestOut, 5 * 60);
    EXPECT_GE(encounters, 3);
    EXPECT_EQ(0, insideShark);
    EXPECT_EQ(0, snoutAstray) << "of " << samples;
}

// The school as the program sets it up (two spheres round the shark, the wider one 1.2 times its
// size) and as a person sees it: once gathered, over 400 steps most fish are drawn heading within
// 30 degrees of their neighbours, and no fish's matrix stays behind while it swims. A fish heading
// straight up or down used to keep its last matrix, frozen while its school swam on.
TEST_F(HerringSchoolTest, TheSchoolSwimsOneWayAndNoFishFreezes) {
    pelagor_srand(11);
    ASSERT_TRUE(m_herring.Build(m_scene.get(), &m_tuning, 40));
    BoidFlock& school = *m_herring.school;
    GeomObject* sharkMesh = m_scene->GetGeomObject("Shark01");
    ASSERT_NE(nullptr, sharkMesh);
    SphereObstacle* shark = school.AddSphereObstacle(sharkMesh);
    shark->BindTuning(&m_tuning);
    SphereObstacle* wide = school.AddSphereObstacle(sharkMesh);
    wide->SetRadius(wide->GetRadius() * 1.2f);
    wide->BindTuning(&m_tuning);
    // Where the school will be after its first ten seconds.
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, school.m_areaPosition.x + 150, school.m_areaPosition.y, school.m_areaPosition.z);
    m_scene->FindObject("Shark01Dummy01")->SetMatrix(place);
    m_scene->GetRoot()->Update();
    const auto snout = [](const Boid& fish) {
        const D3DXMATRIX& m = fish.m_pRoot->GetMatrix();
        D3DXVECTOR3 v(-m._21, -m._22, -m._23);
        return *D3DXVec3Normalize(&v, &v);
    };
    int stale = 0, aligned = 0, judged = 0, inside = 0;
    for (int frame = 0; frame < 1000; ++frame) {
        AdvanceSeconds(1 / 60.0);
        school.Update(1 / 60.0f);
        for (const Boid* fish : school.m_boids) {
            const D3DXMATRIX& m = fish->m_pRoot->GetMatrix();
            ASSERT_TRUE(IsFiniteMatrix(m)) << frame;
            const D3DXVECTOR3 drawn(m._41, m._42, m._43), gap = drawn - fish->m_position;
            stale += D3DXVec3Length(&gap) > 1e-3f;
            inside += shark->IsInside(fish->m_position);
        }
        if (frame < 600) continue;
        for (const Boid* fish : school.m_boids) {
            D3DXVECTOR3 around(0, 0, 0);
            for (const Boid* other : school.m_boids) {
                const D3DXVECTOR3 gap = other->m_position - fish->m_position;
                if (other != fish && D3DXVec3Length(&gap) <= fish->m_flockDirectionCheckRadius) around += snout(*other);
            }
            if (D3DXVec3Length(&around) == 0) continue;
            D3DXVec3Normalize(&around, &around);
            const D3DXVECTOR3 own = snout(*fish);
            ++judged;
            aligned += D3DXVec3Dot(&own, &around) > std::cos(30 * kDegrees);
        }
    }
    EXPECT_EQ(0, stale);
    EXPECT_EQ(0, inside);
    EXPECT_GT(judged, 400 * 41 / 2);
    EXPECT_GT(float(aligned), 0.8f * float(judged)) << aligned << " of " << judged;
}

// The schools' set-up hands back after every clone it makes and after each school, so that a
// close asked for while it runs ends it there rather than after both schools: at each hand-back,
// the schools built so far and the clones of the one being built.
TEST_F(HerringSchoolTest, TheSchoolsSetUpHandsBackAfterEachCloneAndSchool) {
    SeaCreatures sea(&m_tuning);
    sea.SetScenes(m_scene.get(), nullptr);
    const auto clonesOf = [this](const char* name) {
        int n = 0;
        while (m_scene->FindObject(name + FormatString("_%d", n))) ++n;
        return n;
    };
    std::vector<std::pair<size_t, int>> seen;
    sea.InitBoids(0, [&] {
        const size_t built = sea.GetSchools().size();
        seen.emplace_back(built, built == 0 ? clonesOf("Herring01") : clonesOf("Scomber01"));
    });
    std::vector<std::pair<size_t, int>> expected;
    for (int clone = 1; clone <= 20; ++clone) expected.emplace_back(0, clone);
    expected.emplace_back(1, 0);
    for (int clone = 1; clone <= 20; ++clone) expected.emplace_back(1, clone);
    expected.emplace_back(2, 20);
    EXPECT_EQ(expected, seen);
}

// A generated shark cruising at its level with a school swimming ahead of it: once its wait is
// over it chases the school with its jaws opening to the attack angle, turns toward the school,
// then gives up, closes its jaws and waits again.
TEST_F(HerringSchoolTest, AGeneratedSharkChasesASchoolAheadAndGivesUp) {
    pelagor_srand(7);
    SharkFlock sharks;
    SharkBoid* hunter = SharkBehindASchool(sharks, 20, 0);
    ASSERT_NE(nullptr, hunter);
    SharkBoid& shark = *hunter;
    BoidFlock& school = *m_herring.school;
    ASSERT_NE(nullptr, shark.m_pLowerJawBone);
    ASSERT_NE(nullptr, shark.m_pUpperJawBone);

    bool chased = false, ended = false;
    float widestJaw = 0, jawAtEnd = 0, endWait = 0, worstOffAngle = 0;
    int chaseSteps = 0;
    for (int step = 0; step < 1200 && !ended; ++step) {
        AdvanceSeconds(0.01);
        sharks.Update(0.01f, step % 4 == 0, 0);
        school.Update(0.01f);
        widestJaw = std::max(widestJaw, LowerJawDegrees(shark));
        if (shark.m_pTarget) {
            ASSERT_EQ(&school, shark.m_pTarget);
            chased = true;
            ++chaseSteps;
            // After the first half second it heads at the school within the cone.
            D3DXVECTOR3 toSchool = school.m_centerOfMass - shark.m_position;
            D3DXVec3Normalize(&toSchool, &toSchool);
            if (chaseSteps > 50) worstOffAngle = std::max(worstOffAngle, std::acos(std::min(1.0f, D3DXVec3Dot(&toSchool, &shark.m_heading))));
        } else if (chased) {
            ended = true;
            jawAtEnd = LowerJawDegrees(shark);
            endWait = shark.m_waitTimer;
        }
    }
    ASSERT_TRUE(chased);
    ASSERT_TRUE(ended);
    EXPECT_GE(chaseSteps, 150);  // 2 to 3 weighted seconds, weighted by at most 1.3
    EXPECT_LT(worstOffAngle, 30 * kDegrees);
    EXPECT_GT(widestJaw, 2.5f);
    EXPECT_LE(widestJaw, 5.0f + 1e-3f);
    EXPECT_GE(endWait, 14.9f);
    EXPECT_LE(endWait, 25.0f);
    // The bite eases shut after the chase.
    for (int step = 0; step < 300; ++step) {
        AdvanceSeconds(0.01);
        sharks.Update(0.01f, step % 4 == 0, 0);
    }
    EXPECT_NEAR(0, shark.m_attackLowerProfile.GetValue(), 0.01f);
    EXPECT_LE(LowerJawDegrees(shark), 3.0f + 1e-3f) << "at the chase's end " << jawAtEnd;
    EXPECT_EQ(nullptr, shark.m_pTarget);
}

}  // namespace
}  // namespace pelagor::test
