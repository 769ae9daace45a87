// Pilot fish against stand-in sharks: the first update, who counts as a neighbour, host changes
// and their timing, speed matching, the pose from the heading history, the bend after a turn, noise
// at scale 0 and the tuning read.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "CreaturesTestSupport.h"
#include "Creatures/PilotFish.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Utils/TuningControl.h"
#include "platform/CRT.h"

namespace pelagor::test {
namespace {

class PilotFishTest : public CreaturesTest {
protected:
    SharkBoid* AddShark(const D3DXVECTOR3& at, const D3DXVECTOR3& heading, float speed = 50) {
        m_ownedSharks.push_back(std::make_unique<SharkBoid>(&m_sharks, nullptr, nullptr, nullptr, "Shark01"));
        SharkBoid* shark = m_ownedSharks.back().get();
        shark->m_position = at;
        shark->m_heading = heading;
        shark->m_speed = speed;
        m_sharks.m_sharks.push_back(shark);
        return shark;
    }
    // Past its first update, with the host's decision timer just restarted.
    CPilotFish* AddFish(SharkBoid* host, const D3DXVECTOR3& at, const D3DXVECTOR3& heading) {
        m_roots.push_back(std::make_unique<Object>("Pilotfish01Dummy01_" + std::to_string(m_roots.size())));
        auto* fish = new CPilotFish(&m_flock, m_roots.back().get(), nullptr, nullptr);
        m_flock.m_fish.push_back(fish);
        fish->m_pSharkFlock = &m_sharks;
        fish->SetHost(host);
        fish->m_position = at;
        fish->m_heading = heading;
        fish->m_firstUpdate = false;
        return fish;
    }

    std::vector<std::unique_ptr<Object>> m_roots;  // outlive the fish
    SharkFlock m_sharks;
    std::vector<std::unique_ptr<SharkBoid>> m_ownedSharks;
    CPilotFishFlock m_flock;
};

const D3DXVECTOR3 kPilotEast(1, 0, 0);

TEST_F(PilotFishTest, TheFirstUpdateOnlyPosesTheBody) {
    SharkBoid* host = AddShark({0, 0, 0}, kPilotEast);
    CPilotFish* fish = AddFish(host, {10, 5, 0}, kPilotEast);
    fish->m_firstUpdate = true;
    m_flock.Update(0.5f);
    EXPECT_FALSE(fish->m_firstUpdate);
    EXPECT_EQ(D3DXVECTOR3(10, 5, 0), fish->m_position);
    EXPECT_EQ(0, fish->m_hostTime);
    const D3DXMATRIX& posed = fish->m_pRoot->GetMatrix();
    EXPECT_FLOAT_EQ(10, posed._41);
    EXPECT_FLOAT_EQ(5, posed._42);
    // Its model y points back along the heading.
    EXPECT_NEAR(-1, posed._21, 1e-6f);
    m_flock.Update(0.1f);
    EXPECT_NE(D3DXVECTOR3(10, 5, 0), fish->m_position);
    EXPECT_FLOAT_EQ(0.1f, fish->m_hostTime);
}

// Separation and alignment look only at fish of the same host; the centre pull is switched off
// here so that a neighbour's mere presence changes nothing else.
TEST_F(PilotFishTest, SeparationAndAlignmentCountOnlyFishOfTheSameHost) {
    SharkBoid* host = AddShark({0, 0, 0}, kPilotEast);
    SharkBoid* other = AddShark({0, 400, 0}, kPilotEast);
    auto headingAfterStep = [&](SharkBoid* neighbourHost) {
        for (CPilotFish* fish : m_flock.m_fish) delete fish;
        m_flock.m_fish.clear();
        D3DXVECTOR3 up(0, 1, 0.2f);
        D3DXVec3Normalize(&up, &up);
        CPilotFish* fish = AddFish(host, {0, 40, 0}, kPilotEast);
        if (neighbourHost) AddFish(neighbourHost, {0, 45, 0}, up);
        for (CPilotFish* f : m_flock.m_fish) f->m_centerOfMassFactor = 0;
        m_flock.Update(0.1f);
        return fish->m_heading;
    };
    const D3DXVECTOR3 alone = headingAfterStep(nullptr);
    const D3DXVECTOR3 besideAnotherHostsFish = headingAfterStep(other);
    const D3DXVECTOR3 besideItsOwnHostsFish = headingAfterStep(host);
    EXPECT_EQ(alone, besideAnotherHostsFish);
    const D3DXVECTOR3 change = besideItsOwnHostsFish - alone;
    EXPECT_GT(D3DXVec3Length(&change), 0.01f);
}

// The host decision once its time has come: a close shark heading the same way on the fish's side
// of the host qualifies; the probability decides whether the fish moves over.
TEST_F(PilotFishTest, HostChangesTakeACloseAlikeSharkOnTheFishsSide) {
    D3DXVECTOR3 skew(1, 1.7320508f, 0);  // 60 degrees off, past the 45 of the change angle
    D3DXVec3Normalize(&skew, &skew);
    struct Case {
        const char* what;
        float probability;
        D3DXVECTOR3 candidateAt, candidateHeading;
        bool qualifies, changes;
    };
    const Case cases[] = {
        {"ahead of the host, probability 0", 0, {0, 60, 0}, kPilotEast, true, true},
        {"ahead of the host, probability 1", 1, {0, 60, 0}, kPilotEast, true, false},
        {"on the host's far side", 0, {0, -60, 0}, kPilotEast, false, false},
        {"too far", 0, {0, 200, 0}, kPilotEast, false, false},
        {"heading elsewhere", 0, {0, 60, 0}, skew, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (CPilotFish* fish : m_flock.m_fish) delete fish;
        m_flock.m_fish.clear();
        m_sharks.m_sharks.clear();
        SharkBoid* host = AddShark({0, 0, 0}, kPilotEast);
        SharkBoid* candidate = AddShark(c.candidateAt, c.candidateHeading);
        CPilotFish* fish = AddFish(host, {0, 30, 0}, kPilotEast);
        fish->m_hostChangeProbability = c.probability;
        pelagor_srand(3);  // no draw of exactly 0
        fish->m_nextHostDecision = 5;
        fish->ConsiderHostChange(4.9f);
        EXPECT_EQ(host, fish->m_pHost) << "before the decision time";
        fish->ConsiderHostChange(0.2f);
        EXPECT_EQ(c.changes ? candidate : host, fish->m_pHost);
        // A decision, with or without a change, restarts the timer; none leaves it running.
        EXPECT_FLOAT_EQ(c.qualifies ? 0 : 5.1f, fish->m_hostTime);
    }
}

TEST_F(PilotFishTest, DecisionsFallBetweenTheMinAndMaxTimes) {
    SharkBoid* host = AddShark({0, 0, 0}, kPilotEast);
    CPilotFish* fish = AddFish(host, {0, 30, 0}, kPilotEast);
    fish->m_hostChangeMinTime = 2, fish->m_hostChangeMaxTime = 3;
    float lowest = 10, highest = 0;
    for (int i = 0; i < 500; ++i) {
        fish->SetHost(host);
        lowest = std::min(lowest, fish->m_nextHostDecision);
        highest = std::max(highest, fish->m_nextHostDecision);
    }
    EXPECT_GE(lowest, 2);
    EXPECT_LT(lowest, 2.05f);
    EXPECT_LE(highest, 3);
    EXPECT_GT(highest, 2.95f);
}

// The plane through the host across its heading: ahead of it a fish slows, behind it catches up,
// within half and twice the host's speed.
TEST_F(PilotFishTest, SpeedFollowsTheDistanceAheadOfTheHost) {
    SharkBoid* host = AddShark({0, 0, 0}, kPilotEast, 50);
    struct Case {
        float ahead, target;
    };
    for (const Case& c : {Case{0, 50}, Case{100, 40}, Case{250, 25}, Case{900, 25}, Case{-250, 75}, Case{-500, 100},
                          Case{-2000, 100}}) {
        SCOPED_TRACE(c.ahead);
        for (CPilotFish* fish : m_flock.m_fish) delete fish;
        m_flock.m_fish.clear();
        CPilotFish* fish = AddFish(host, {c.ahead, 30, 0}, kPilotEast);
        fish->m_speed = 50;
        m_flock.Update(0.01f);
        EXPECT_NEAR(c.target, fish->m_targetSpeed, 1e-3f);
        // At most a step of 100 x 0.01 toward it, landing on it when closer.
        EXPECT_NEAR(std::clamp(c.target, 49.0f, 51.0f), fish->m_speed, 1e-4f);
    }
}

// The pose's rotation comes from the mean of the last seven headings, not normalised: a history
// that disagrees stretches the fish along its length by 1 / |mean|. A vertical mean leaves the
// last rotation while the fish still moves.
TEST_F(PilotFishTest, TheHeadingHistoryShapesThePose) {
    SharkBoid* host = AddShark({0, 0, 0}, kPilotEast);
    CPilotFish* fish = AddFish(host, {0, 30, 0}, kPilotEast);
    fish->m_scale = 2;
    for (int i = 0; i < 4; ++i) fish->UpdateBody(0, 1);
    fish->m_heading = -kPilotEast;
    for (int i = 0; i < 3; ++i) fish->UpdateBody(0, 1);
    auto rowLength = [&](int row) {
        const D3DXMATRIX& m = fish->m_pRoot->GetMatrix();
        const D3DXVECTOR3 r(m.m[row][0], m.m[row][1], m.m[row][2]);
        return D3DXVec3Length(&r);
    };
    EXPECT_NEAR(2 * 7, rowLength(1), 1e-3f);  // mean (1/7, 0, 0)
    EXPECT_NEAR(2, rowLength(0), 1e-5f);
    EXPECT_NEAR(2, rowLength(2), 1e-5f);
    EXPECT_EQ(7u, fish->m_headingCount);

    // Six of seven headings straight up still give a plane; the seventh leaves none.
    fish->m_heading = D3DXVECTOR3(0, 0, 1);
    for (int i = 0; i < 6; ++i) fish->UpdateBody(0, 1);
    const D3DXMATRIX before = fish->m_pRoot->GetMatrix();
    fish->m_position = D3DXVECTOR3(7, 8, 9);
    fish->UpdateBody(0, 1);
    const D3DXMATRIX& after = fish->m_pRoot->GetMatrix();
    ASSERT_TRUE(IsFiniteMatrix(after));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(before.m[r][c], after.m[r][c]);
    EXPECT_FLOAT_EQ(7, after._41);
    EXPECT_FLOAT_EQ(8, after._42);
    EXPECT_FLOAT_EQ(9, after._43);
}

// The position noise is divided by the scale: a fish scaled to nothing gets none.
TEST_F(PilotFishTest, AFishOfScaleZeroGetsNoNoise) {
    SharkBoid* host = AddShark({0, 0, 0}, kPilotEast);
    CPilotFish* fish = AddFish(host, {3, 30, 0}, kPilotEast);
    fish->m_noiseOn = true;
    fish->m_noiseScale = D3DXVECTOR3(5, 5, 5);
    fish->m_noiseFrequency = D3DXVECTOR3(0.37f, 0.37f, 0.37f);
    fish->m_scale = 0;
    fish->UpdateBody(0, 1);
    const D3DXMATRIX& m = fish->m_pRoot->GetMatrix();
    EXPECT_EQ(D3DXVECTOR3(3, 30, 0), D3DXVECTOR3(m._41, m._42, m._43));
    fish->m_scale = 1;
    fish->UpdateBody(0, 1);
    EXPECT_NE(D3DXVECTOR3(3, 30, 0), D3DXVECTOR3(m._41, m._42, m._43));
}

TEST_F(PilotFishTest, ReadingTheTuningAgainResetsSpeedsAndDrawsNewScales) {
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadControlFile());
    SharkBoid* host = AddShark({0, 0, 0}, kPilotEast);
    for (int i = 0; i < 3; ++i) AddFish(host, {0, 30.0f + 10 * i, 0}, kPilotEast);
    m_flock.ReadTuning(&tuning);
    std::vector<float> scales;
    for (CPilotFish* fish : m_flock.m_fish) {
        EXPECT_EQ(10, fish->m_speed);
        EXPECT_GE(fish->m_scale, 0.6f);
        EXPECT_LE(fish->m_scale, 0.8f);
        EXPECT_FLOAT_EQ(3.1415927f / 4, fish->m_hostChangeAngle);
        EXPECT_TRUE(fish->m_noiseOn);
        EXPECT_FLOAT_EQ(0.3f, fish->m_noiseFrequency.y);
        scales.push_back(fish->m_scale);
        fish->m_speed = 37;
    }
    m_flock.ReadTuning(&tuning);
    for (size_t i = 0; i < scales.size(); ++i) {
        EXPECT_EQ(10, m_flock.m_fish[i]->m_speed);
        EXPECT_NE(scales[i], m_flock.m_fish[i]->m_scale);
    }
}

// A pilot fish's body bends with its path, not after it: a fish that turns sharply (as one does
// when it changes host) and then swims on straight is straight again 0.2 s after its trail is. Its
// bend used to ease in at 1 rad/s and peak after the turn, so a fish swimming straight showed up
// to 0.25 rad at each of its four joints: bent into a V.
TEST_F(PilotFishTest, TheBodyStraightensSoonAfterATurn) {
    struct Case {
        float turnDegrees, turnSeconds;
    } cases[] = {{60, 0.32f}, {30, 0.2f}, {90, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turnDegrees);
        SharkBoid* host = AddShark({0, 0, 0}, kPilotEast);
        CPilotFish* fish = AddFish(host, {0, 0, 0}, kPilotEast);
        fish->m_trail.SetLength(12);  // a mesh 24 units long, as the pack's
        fish->m_trail.SetBoneCount(4);
        constexpr float kDt = 0.04f, kSpeed = 100;
        float angle = 0, largestTurning = 0;
        int straightFrames = -1;
        for (int frame = 0; frame < 100 && straightFrames < 5; ++frame) {
            const float t = float(frame) * kDt;
            if (t >= 1 && t < 1 + c.turnSeconds) angle += c.turnDegrees * kCreaturePi / 180 * kDt / c.turnSeconds;
            fish->m_heading = D3DXVECTOR3(std::cos(angle), std::sin(angle), 0);
            fish->m_position += fish->m_heading * kSpeed * kDt;
            fish->UpdateBody(kDt, 1);
            const float bend = std::fabs(fish->m_trail.GetBend());
            if (fish->m_trail.TargetBend() != 0) largestTurning = std::max(largestTurning, bend);
            if (t >= 1 + c.turnSeconds && std::fabs(fish->m_trail.TargetBend()) < 1e-4f) ++straightFrames;
            // 0.2 s after the trail is straight again.
            if (straightFrames == 5) {
                EXPECT_LT(bend, 0.05f) << "at " << t << " s";
            }
        }
        EXPECT_EQ(5, straightFrames);
        EXPECT_GT(largestTurning, 0.1f) << "the body should bend while the path turns";
        for (CPilotFish* f : m_flock.m_fish) delete f;
        m_flock.m_fish.clear();
    }
}

}  // namespace
}  // namespace pelagor::test
