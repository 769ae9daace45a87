// A shark's hunt for the fish schools and its jaws, on sharks without bodies and with the shipped
// tuning: which school it picks, the chase in weighted time, and how far the jaws open.
#include <cmath>
#include <memory>

#include "Creatures/BoidFlock.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "CreaturesTestSupport.h"
#include "Utils/TuningControl.h"
#include "platform/CRT.h"

namespace pelagor::test {
namespace {

// Fixture with one shark that has no body, in a flock that passes it the shipped tuning. The hunt
// needs only a position, a heading, the timers and the schools' centres, so tests set these
// directly.
class SharkHuntTest : public CreaturesTest {
protected:
    void SetUp() override {
        CreaturesTest::SetUp();
        ASSERT_TRUE(m_tuning.LoadControlFile());
        m_flock.m_sharks.push_back(&m_shark);
        m_flock.m_activeCount = 1;
        // The shark must already be in the list and counted as active, and the control file
        // loaded, or the flock would have no shark to pass the values to.
        m_flock.ReadTuning(&m_tuning, 0);
        m_shark.m_position = D3DXVECTOR3(0, 0, 0);
        m_shark.m_heading = D3DXVECTOR3(1, 0, 0);
        // No wait is left, so a school in reach is chased on the first call.
        m_shark.m_waitTimer = 0;
    }
    BoidFlock* School(const D3DXVECTOR3& centre) {
        m_schools.push_back(std::make_unique<BoidFlock>(nullptr));
        m_schools.back()->m_centerOfMass = centre;
        // The shark keeps a plain pointer. The school itself is held by unique_ptr, so its address
        // stays the same when m_schools grows.
        m_shark.m_prey.push_back(m_schools.back().get());
        return m_schools.back().get();
    }

    TuningControl m_tuning;
    SharkFlock m_flock;
    // Declared after m_flock because it is constructed with the flock's address.
    SharkBoid m_shark{&m_flock, nullptr, nullptr, nullptr, "Shark01"};
    std::vector<std::unique_ptr<BoidFlock>> m_schools;
};

TEST_F(SharkHuntTest, TheSchoolMustBeNearAndAhead) {
    const struct {
        D3DXVECTOR3 centre;
        bool chased;
    } cases[] = {
        {{50, 0, 0}, false},   // exactly at the shipped catch distance
        {{49, 0, 0}, true},    // straight ahead
        {{-20, 0, 0}, false},  // behind
        {{20, 15, 0}, false},  // 37 degrees off, outside the 30 degree cone
        {{20, 10, 0}, true},   // 27 degrees off
        {{0, 0, 0}, true},     // on the shark: no direction, no angle
    };
    for (const auto& c : cases) {
        // Each case starts afresh: a school left in the list could be picked before the new one,
        // and a target or wait left over would keep the shark from choosing at all.
        m_shark.m_prey.clear();
        m_shark.m_pTarget = nullptr;
        m_shark.m_waitTimer = 0;
        BoidFlock* school = School(c.centre);
        m_shark.CatchBoidCorrection(0.01f);
        // The heading is +x, so the cone's limit is a cosine of 0.866. The school at (20, 15)
        // gives 20 / 25 = 0.8 and is refused; the one at (20, 10) gives 20 / 22.4 = 0.894 and is
        // taken.
        EXPECT_EQ(c.chased ? school : nullptr, m_shark.m_pTarget) << c.centre.x << "," << c.centre.y;
    }
}

TEST_F(SharkHuntTest, AChaseStartsStepsInTheSameCallAndEnds) {
    School({-20, 0, 0});                    // behind: skipped
    // It wins by its place in the list, not by distance: the school added after it is nearer.
    BoidFlock* first = School({30, 0, 0});  // the first that qualifies wins
    School({20, 0, 0});
    // The first call takes 0.01 off and leaves 0.04; the next, with 0.1, uses up the rest and
    // starts the chase at once.
    m_shark.m_waitTimer = 0.05f;
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), m_shark.CatchBoidCorrection(0.01f));  // still waiting
    EXPECT_EQ(nullptr, m_shark.m_pTarget);
    const float w = 0.1f;
    pelagor_srand(5);
    const D3DXVECTOR3 c = m_shark.CatchBoidCorrection(w);
    ASSERT_EQ(first, m_shark.m_pTarget);
    // The same seed replays the chase's first random draw, so t can be computed here, between 2
    // and 3. This holds only while the chase's length is the first number drawn in the call.
    pelagor_srand(5);
    const float t = 2 + (float(pelagor_rand()) / 32767) * 1;
    // The call that starts the chase also steps it, so w is already gone from this timer while the
    // acceleration and open timers still hold all of t.
    EXPECT_FLOAT_EQ(t - w, m_shark.m_chaseTimer);
    EXPECT_EQ(t, m_shark.m_accelerationTimer);
    EXPECT_EQ(0, m_shark.m_decelerationTimer);
    EXPECT_EQ(t, m_shark.m_openTimer);
    EXPECT_EQ(0, m_shark.m_closedTimer);
    const float lower = m_shark.m_attackLowerProfile.GetTarget(), upper = m_shark.m_attackUpperProfile.GetTarget();
    EXPECT_TRUE(lower >= 3 && lower <= 5 && upper >= 3 && upper <= 5) << lower << " " << upper;
    EXPECT_NEAR(w * 1, c.x, 1e-6f);  // toward the school, by w times the correction factor
    // The chase runs out in weighted time and the shark waits again with its bite closing.
    for (int i = 0; i < 100 && m_shark.m_pTarget; ++i) m_shark.CatchBoidCorrection(w);
    // At 0.1 a call, 100 calls cover 10 units of time, well beyond the longest chase of 3. The
    // loop stops at the call that drops the target, so the new wait hasn't begun to run down.
    EXPECT_EQ(nullptr, m_shark.m_pTarget);
    EXPECT_GE(m_shark.m_waitTimer, 15);
    EXPECT_LE(m_shark.m_waitTimer, 25);
    EXPECT_EQ(0, m_shark.m_attackLowerProfile.GetTarget());
    EXPECT_EQ(0, m_shark.m_attackUpperProfile.GetTarget());
    EXPECT_EQ(0, m_shark.m_openTimer);
    EXPECT_GE(m_shark.m_closedTimer, 4);
}

TEST_F(SharkHuntTest, TheUpperJawKeepsPaceUnlessTheLowerMaxAngleIsZero) {
    EXPECT_EQ(30, m_shark.m_attackLowerProfile.GetMaxRate());
    EXPECT_EQ(30, m_shark.m_attackUpperProfile.GetMaxRate());  // ratio 5 / 5
    *m_tuning.GetValueAddress("Sharkss.CatchFish.AttackJaw2MaxAngle") = 10;
    *m_tuning.GetValueAddress("Sharkss.Parts.Mouth.UpperJawMaxAngle") = 1.5f;
    // The profiles keep the rates from the last reading, so an edited value reaches them only
    // through another ReadTuning.
    m_flock.ReadTuning(&m_tuning, 0);
    // The upper jaw's rate is the lower's times the ratio of their largest angles: 30 * 10 / 5 =
    // 60. Both jaws then need the same time to open fully.
    EXPECT_EQ(60, m_shark.m_attackUpperProfile.GetMaxRate());
    EXPECT_EQ(60, m_shark.m_attackUpperProfile.GetDeceleration());
    EXPECT_EQ(1.5f, m_shark.m_mouthUpperProfile.GetMaxRate());
    *m_tuning.GetValueAddress("Sharkss.CatchFish.AttackJawMaxAngle") = 0;
    m_flock.ReadTuning(&m_tuning, 0);
    // A lower angle of 0 would make that ratio a division by zero, so the upper jaw takes the
    // lower's rate unscaled.
    EXPECT_EQ(30, m_shark.m_attackUpperProfile.GetMaxRate());
    EXPECT_EQ(30, m_shark.m_attackUpperProfile.GetAcceleration());
}

TEST_F(SharkHuntTest, JawsTurnOppositeWaysOnTheirBaseMatrices) {
    Object lowerJaw("Jaw"), upperJaw("Head");
    m_shark.m_pLowerJawBone = &lowerJaw;
    m_shark.m_pUpperJawBone = &upperJaw;
    D3DXMatrixTranslation(&m_shark.m_lowerJawBase, 1, 2, 3);
    // The two bases differ, so a jaw placed on the other's base would be noticed.
    D3DXMatrixTranslation(&m_shark.m_upperJawBase, 4, 5, 6);
    m_shark.m_openTimer = m_shark.m_closedTimer = 0;  // idle mouth
    // The lower jaw is driven by its attack profile and the upper by its mouth profile, which
    // shows that either kind can move a jaw.
    m_shark.m_attackLowerProfile.SetTarget(4);
    m_shark.m_mouthUpperProfile.SetTarget(2);
    for (int i = 0; i < 100; ++i) m_shark.UpdateJaws(0.05f);
    D3DXMATRIX rotation, expected;
    // The expected matrices use the values actually reached, so the small distance left to 4 and 2
    // degrees doesn't blur the comparison.
    const float lower = m_shark.m_attackLowerProfile.GetValue(), upper = m_shark.m_mouthUpperProfile.GetValue();
    EXPECT_NEAR(4, lower, 0.01f);
    EXPECT_NEAR(2, upper, 0.01f);
    D3DXMatrixRotationX(&rotation, lower * kCreaturePi / 180);
    D3DXMatrixMultiply(&expected, &rotation, &m_shark.m_lowerJawBase);
    EXPECT_TRUE(MatrixNear(expected, lowerJaw.GetMatrix()));
    // The upper jaw turns by the negative angle, so positive values in both profiles open the
    // mouth: about +4 degrees below and -2 above.
    D3DXMatrixRotationX(&rotation, -upper * kCreaturePi / 180);
    D3DXMatrixMultiply(&expected, &rotation, &m_shark.m_upperJawBase);
    EXPECT_TRUE(MatrixNear(expected, upperJaw.GetMatrix()));
}

// The school ahead, the shark stepped by its flock for two minutes at 100 Hz.
TEST_F(SharkHuntTest, WithTheShippedValuesHuntsComeAndGoAndTheJawsStayWithinFiveDegrees) {
    Object lowerJaw("Jaw"), upperJaw("Head");
    m_shark.m_pLowerJawBone = &lowerJaw;
    m_shark.m_pUpperJawBone = &upperJaw;
    BoidFlock* school = School({30, 0, m_shark.m_position.z});
    int chases = 0, ended = 0, mouthOpenings = 0;
    float widest = 0, widestInChase = 0;
    bool chasing = false, open = false;
    for (int step = 0; step < 12000; ++step) {
        // The school keeps just ahead of the shark.
        school->m_centerOfMass = m_shark.m_position + 30 * m_shark.m_heading;
        // The school was just put 30 units straight ahead, inside both the distance and the cone,
        // so only the timers decide when a hunt begins.
        m_flock.Update(0.01f, false, 0);
        // Starts and ends are found by comparing with the previous step, so chasing may be updated
        // only after both checks.
        if (m_shark.m_pTarget && !chasing) ++chases;
        if (!m_shark.m_pTarget && chasing) ++ended;
        chasing = m_shark.m_pTarget != nullptr;
        if (m_shark.m_mouthLowerProfile.GetTarget() > 0 && !open) ++mouthOpenings;
        open = m_shark.m_mouthLowerProfile.GetTarget() > 0;
        const float a = std::max(m_shark.m_mouthLowerProfile.GetValue(), m_shark.m_attackLowerProfile.GetValue());
        const float b = std::max(m_shark.m_mouthUpperProfile.GetValue(), m_shark.m_attackUpperProfile.GetValue());
        widest = std::max({widest, a, b});
        // Only the attack profile counts here, since the ordinary mouth movement could open the
        // jaw as well.
        if (chasing) widestInChase = std::max(widestInChase, m_shark.m_attackLowerProfile.GetValue());
        ASSERT_TRUE(IsFiniteMatrix(lowerJaw.GetMatrix()));
    }
    EXPECT_GE(chases, 2);
    EXPECT_GE(ended, 2);
    EXPECT_GT(mouthOpenings, 0);
    // An attack aims at 3 degrees or more, so 2.9 leaves a little room for a jaw that hasn't quite
    // arrived.
    EXPECT_GE(widestInChase, 2.9f);
    EXPECT_LE(widest, 5.0001f);
}

}  // namespace
}  // namespace pelagor::test
