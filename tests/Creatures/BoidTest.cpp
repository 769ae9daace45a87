// A school fish on its own and among a few neighbours: the steering, the matrix it writes, the
// body it bends, its tuning and the faults it must not have.
#include <boost/circular_buffer.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "Creatures/Boid.h"
#include "Creatures/BoidFlock.h"
#include "CreaturesTestSupport.h"
#include "Utils/TuningControl.h"
#include "platform/CRT.h"

namespace pelagor::test {
namespace {

// Fixture for fish that swim in one flock. Each fish gets a root object of its own, and the tests
// read the matrix the fish writes from m_roots at the index in which it was added. Tests call Step
// where the centre of mass should be worked out first, and Update on a single fish where it should
// not.
class BoidTest : public CreaturesTest {
protected:
    Boid* Add(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, const std::string& type = "Boid") {
        m_roots.push_back(std::make_unique<Object>("Fish" + std::to_string(m_roots.size())));
        Boid* boid = CreateBoid(type, nullptr, m_roots.back().get(), &m_flock);
        // The constructor draws a random position and heading, so both are overwritten here to
        // start from known values.
        boid->m_position = position;
        boid->m_direction = direction;
        m_flock.AddBoid(boid);
        return boid;
    }

    BoidFlock m_flock{nullptr};
    // Held by pointer, so a root stays at its address when the vector grows; the fish keep plain
    // pointers to them.
    std::vector<std::unique_ptr<Object>> m_roots;
};

bool IsFinite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST_F(BoidTest, CreateBoidKnowsExactlyTwoNames) {
    // The match is exact: another case or a trailing space gives null, just as the empty name
    // does.
    struct Case {
        const char* name;
        bool made, fish;
    } cases[] = {{"Boid", true, false}, {"Fish", true, true},  {"fish", false, false},
                 {"BOID", false, false}, {"Fish ", false, false}, {"", false, false}};
    for (const Case& c : cases) {
        std::unique_ptr<Boid> boid(CreateBoid(c.name, nullptr, nullptr, nullptr));
        EXPECT_EQ(c.made, boid != nullptr) << c.name;
        if (boid) {
            // A non-null result alone would not tell the two kinds apart, so the cast checks that
            // "Boid" does not yield the bending fish.
            EXPECT_EQ(c.fish, dynamic_cast<BoidFish*>(boid.get()) != nullptr) << c.name;
        }
    }
}

TEST_F(BoidTest, ConstructionDrawsAUnitDirectionAndStartsAccelerating) {
    Boid boid(nullptr, nullptr, nullptr);
    EXPECT_NEAR(1, D3DXVec3Length(&boid.m_direction), 1e-5f);
    for (int axis = 0; axis < 3; ++axis) EXPECT_LE(std::fabs(boid.m_position[axis]), 1);
    EXPECT_EQ(2, boid.m_accelerationTimer);
    EXPECT_EQ(100, boid.m_speed);
}

TEST_F(BoidTest, ZeroStepOnlyRewritesTheMatrix) {
    Boid* boid = Add({10, 20, 30}, {1, 0, 0});
    Add({15, 20, 30}, {0, 1, 0});  // a neighbour that would pull and push
    boid->m_scale = 2;
    boid->Update(0);
    EXPECT_EQ(D3DXVECTOR3(10, 20, 30), boid->m_position);
    EXPECT_EQ(D3DXVECTOR3(1, 0, 0), boid->m_direction);
    EXPECT_EQ(100, boid->m_speed);
    EXPECT_EQ(2, boid->m_accelerationTimer);
    // Heading +x: the fish's own +y points backwards, its z stays up.
    const D3DXMATRIX expected(0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1);
    // The rows are the fish's own axes times the scale of 2, then its position. The second row,
    // (-2, 0, 0), is the heading +x reversed and doubled.
    EXPECT_TRUE(MatrixNear(expected, m_roots[0]->GetMatrix()));
}

TEST_F(BoidTest, ALoneBoidOnlySwimsAndDampsItsClimb) {
    Boid* boid = Add({0, 0, 0}, {0.6f, 0, 0.8f});
    // Step sets the centre to the mean position, which for one fish is its own place, so the
    // centre gives no pull.
    m_flock.Step(0.5f);
    // Nothing pulls it; only the vertical part shrinks by the damping.
    D3DXVECTOR3 expected(0.6f, 0, 0.8f * 0.98f);
    // The damped heading (0.6, 0, 0.784) has length 0.987 and becomes about (0.608, 0, 0.794) once
    // normalized.
    D3DXVec3Normalize(&expected, &expected);
    EXPECT_NEAR(expected.x, boid->m_direction.x, 1e-6f);
    EXPECT_NEAR(expected.z, boid->m_direction.z, 1e-6f);
    EXPECT_FLOAT_EQ(60, boid->m_speed);  // 100 + 5 from accelerating, clamped to the max speed
    // The move uses the speed and heading of this same step: 60 * 0.5 * 0.608 gives about 18.2,
    // where the old heading would give 18.
    EXPECT_NEAR(60 * 0.5f * expected.x, boid->m_position.x, 1e-4f);
}

TEST_F(BoidTest, NeighboursPullPushAndAlign) {
    // The fish at the origin heads +x; a neighbour close on +y (inside both radii) heads +y.
    Boid* boid = Add({0, 0, 0}, {1, 0, 0});
    Add({0, 50, 0}, {0, 1, 0});
    boid->m_collisionCheckRadius = 60;
    boid->m_flockDirectionCheckRadius = 60;
    const struct {
        float collision;
        bool towardNeighbour;
    } cases[] = {{10, false}, {0, true}};  // separation against cohesion and alignment
    for (const auto& c : cases) {
        boid->m_direction = D3DXVECTOR3(1, 0, 0);
        boid->m_collisionFactor = c.collision;
        m_flock.Step(0.1f);
        EXPECT_EQ(c.towardNeighbour, boid->m_direction.y > 0) << c.collision;
        // The step moved both fish, so they are put back to the same gap of 50 and the cases
        // differ in the collision factor.
        boid->m_position = D3DXVECTOR3(0, 0, 0);
        m_flock.m_boids[1]->m_position = D3DXVECTOR3(0, 50, 0);
    }
}

TEST_F(BoidTest, OutsideTheAreaTurnsBackAndTheBorderIsOutside) {
    // The dimension is the full width, so the border lies 50 from the area's position on each
    // axis.
    m_flock.m_areaDimension = D3DXVECTOR3(100, 100, 100);
    Boid* boid = Add({50, 0, 0}, {0, 1, 0});  // exactly on the border
    // Update does not work out the centre, as Step does. Placing it on the fish removes that pull
    // and leaves the area to turn it.
    m_flock.m_centerOfMass = boid->m_position;
    boid->Update(0.1f);
    EXPECT_LT(boid->m_direction.x, 0);
}

TEST_F(BoidTest, SpeedPhasesAlternateWithinTheBounds) {
    Boid* boid = Add({0, 0, 0}, {1, 0, 0});
    boid->m_minSpeed = 40, boid->m_maxSpeed = 75, boid->m_speed = 50;
    bool decelerated = false, reaccelerated = false;
    // 2000 steps of 0.05 make 100 seconds, long enough to go through both phases.
    for (int i = 0; i < 2000; ++i) {
        m_flock.Step(0.05f);
        EXPECT_GE(boid->m_speed, 40);
        EXPECT_LE(boid->m_speed, 75);
        if (boid->m_decelerationTimer > 0) decelerated = true;
        // The fish is born accelerating, so an acceleration counts only after a deceleration has
        // been seen.
        if (decelerated && boid->m_accelerationTimer > 0) reaccelerated = true;
    }
    EXPECT_TRUE(decelerated);
    EXPECT_TRUE(reaccelerated);
}

// The gap between two fish at one point has length zero and so no direction. Dividing by that
// length would put NaN into the heading and from there into the matrix, so both fish are checked.
TEST_F(BoidTest, CoincidingNeighboursAreSkipped) {
    Boid* a = Add({5, 5, 5}, {1, 0, 0});
    Boid* b = Add({5, 5, 5}, {0, 1, 0});
    m_flock.Step(0.1f);
    EXPECT_TRUE(IsFinite(a->m_direction));
    EXPECT_TRUE(IsFinite(b->m_direction));
    EXPECT_TRUE(IsFiniteMatrix(m_roots[0]->GetMatrix()));
}

TEST_F(BoidTest, NoiseOnAFishOfScaleZeroAddsNothing) {
    Boid* boid = Add({1, 2, 3}, {1, 0, 0});
    boid->m_noiseOn = true;
    boid->m_scale = 0;
    AdvanceSeconds(3.3);
    boid->Update(0);
    const D3DXMATRIX& m = m_roots[0]->GetMatrix();
    EXPECT_TRUE(IsFiniteMatrix(m));
    EXPECT_EQ(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(m._41, m._42, m._43));
}

TEST_F(BoidTest, NoiseMovesTheDrawnPositionOnly) {
    Boid* boid = Add({1, 2, 3}, {1, 0, 0});
    boid->m_noiseOn = true;
    boid->m_scale = 0.5f;
    boid->m_noiseScale = D3DXVECTOR3(4, 4, 4);
    boid->m_noiseFrequency = D3DXVECTOR3(0.37f, 0.53f, 0.71f);
    // The fixture sets the clock to 0 and Update(0) passes no time, so the clock is moved by hand
    // to get away from that start.
    AdvanceSeconds(3.3);
    boid->Update(0);
    const D3DXMATRIX& m = m_roots[0]->GetMatrix();
    EXPECT_NE(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(m._41, m._42, m._43));
    // The noise must stay out of m_position, because the flock averages that field for its centre.
    EXPECT_EQ(D3DXVECTOR3(1, 2, 3), boid->m_position);
}

// A fish heading straight up or down, or with a vanished or broken heading, still gets a matrix
// every step: it used to keep its last one, frozen in place while its school swam on.
TEST_F(BoidTest, AVerticalOrVanishedHeadingStillMovesTheFish) {
    const float nan = std::nanf("");
    // A vertical heading turns the snout, while a zero or NaN one leaves it on the +x of the first
    // update. A length of 3e-7 counts as vanished, so that case keeps +x although it points up.
    struct Case {
        D3DXVECTOR3 direction;
        D3DXVECTOR3 snout;  // where the root's -y points afterwards
    } cases[] = {{{0, 0, 1}, {0, 0, 1}},  {{0, 0, -1}, {0, 0, -1}}, {{0, 0, 0}, {1, 0, 0}},
                 {{nan, 0, 0}, {1, 0, 0}}, {{0, 0, 3e-7f}, {1, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction.x << " " << c.direction.y << " " << c.direction.z);
        // Fish of earlier cases stay in the flock, but a step of 0 does no steering, so they have
        // no influence here.
        Boid* boid = Add({0, 0, 0}, {1, 0, 0});
        boid->m_scale = 2;
        boid->Update(0);
        // A copy, not a reference: later updates rewrite the root's matrix, and the right axis
        // must be compared with the one from heading +x.
        const D3DXMATRIX before = m_roots.back()->GetMatrix();
        boid->m_direction = c.direction;
        boid->m_position = D3DXVECTOR3(7, 8, 9);
        // The second pass starts from the matrix the first one wrote, so the carried right axis
        // has to survive being reused.
        for (int step = 0; step < 2; ++step) {
            boid->Update(0);
            const D3DXMATRIX& m = m_roots.back()->GetMatrix();
            ASSERT_TRUE(IsFiniteMatrix(m));
            EXPECT_EQ(D3DXVECTOR3(7, 8, 9), D3DXVECTOR3(m._41, m._42, m._43));
            // The right axis carries over; the snout turns to the heading, the back square to both.
            EXPECT_TRUE(VectorNear(D3DXVECTOR3(before._11, before._12, before._13), D3DXVECTOR3(m._11, m._12, m._13)));
            EXPECT_TRUE(VectorNear(2 * c.snout, D3DXVECTOR3(-m._21, -m._22, -m._23)));
            D3DXVECTOR3 right(m._11, m._12, m._13), back(m._31, m._32, m._33);
            // These check the angle to the right axis and the length; the sign of the back is
            // pinned by the full matrix of the diver below.
            EXPECT_NEAR(0, D3DXVec3Dot(&right, &back), 1e-5f);
            EXPECT_NEAR(2, D3DXVec3Length(&back), 1e-5f);
        }
    }

    // Born heading straight down: the x axis serves as its right side until it levels out.
    Boid* diver = Add({1, 2, 3}, {0, 0, -1});
    diver->Update(0);
    const D3DXMATRIX& m = m_roots.back()->GetMatrix();
    // The second row is (0, 0, 1), so the snout, its reverse, points down; the back then faces -y.
    EXPECT_TRUE(MatrixNear(D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 1, 2, 3, 1), m));
}

class BoidFishTest : public BoidTest {
protected:
    // Gives a "Fish" its bones by hand. The fish, its wave and its trail must all be set for the
    // same chain. Call it once in a test, since a second fish would share the bones. Tuning is
    // left to the test.
    BoidFish* Fish() {
        auto* fish = static_cast<BoidFish*>(Add({0, 0, 0}, {1, 0, 0}, "Fish"));
        fish->m_bones = m_chain.pointers;
        fish->m_bodyWave.SetBones(m_chain.pointers);
        fish->m_trail.SetBoneCount(uint32_t(m_chain.pointers.size()));
        fish->m_trail.SetLength(20);
        return fish;
    }

    // Four bones 3 apart, trailing behind a fish that heads +x.
    BoneChain m_chain{{{0, 0, 0}, {-3, 0, 0}, {-6, 0, 0}, {-9, 0, 0}}};
    TuningControl m_tuning;
};

TEST_F(BoidFishTest, PathPointsAreTruncatedToAtLeastThree) {
    BoidFish* fish = Fish();
    // The fraction is dropped before the minimum applies: 1.5 becomes 1 and is raised to 3, while
    // 7.9 becomes 7. The log reports 1e12 as 1000000000, and the capacity stops at 1000.
    const std::pair<float, size_t> cases[] = {{1.5f, 3}, {7.9f, 7}, {0, 3}, {-4, 3}, {5, 5}, {1e12f, 1000}};
    for (const auto& [value, capacity] : cases) {
        // Without a sample in the trail, the check that reading the tuning empties it would prove
        // nothing.
        fish->m_trail.AddSample({1, 1, 1});
        *m_tuning.GetValue(0, "Boids.Herring01.Bend.MaxPathPoints") = value;
        fish->ReadTuning(&m_tuning, "Boids.Herring01");
        EXPECT_EQ(capacity, fish->m_trail.GetSamples().capacity()) << value;
        EXPECT_TRUE(fish->m_trail.GetSamples().empty()) << value;
    }
    EXPECT_NE(std::string::npos, NewLog().find("Boids.Herring01.Bend.MaxPathPoints 1000000000 is too large"));
}

TEST_F(BoidFishTest, TuningDefaultsAndOneKeyForBothBendRates) {
    BoidFish* fish = Fish();
    *m_tuning.GetValue(0, "Boids.S.Bend.AngleAcceleration") = 5;
    *m_tuning.GetValue(0, "Boids.S.Bend.MaxAngleSpeed") = 5;
    fish->ReadTuning(&m_tuning, "Boids.S");
    // The default is 10 degrees, held in radians as about 0.1745.
    EXPECT_NEAR(10 * kCreaturePi / 180, fish->m_waveMaxBend, 1e-6f);
    EXPECT_EQ(7u, fish->m_trail.GetSamples().capacity());
    // The test never set this key; reading the tuning created it with its default.
    EXPECT_EQ(-20, *m_tuning.GetValueAddress("Boids.S.Animation.WaveSpeed"));
    EXPECT_EQ(5, fish->m_trail.GetBendProfile().GetMaxRate());
}

TEST_F(BoidFishTest, AFishWithoutBonesIsAPlainBoid) {
    pelagor_srand(7);
    Boid* plain = Add({0, 0, 0}, {1, 0, 0});
    // The same seed again, so both constructors draw from the same point of the random sequence.
    pelagor_srand(7);
    BoidFish* fish = static_cast<BoidFish*>(Add({0, 0, 0}, {1, 0, 0}, "Fish"));
    fish->ReadTuning(&m_tuning, "Boids.S");
    // Without bones the fish does not even create its animation keys.
    EXPECT_FALSE(m_tuning.Exists("Boids.S.Animation.WaveSpeed"));
    for (int i = 0; i < 20; ++i) {
        plain->Update(0.05f);
        fish->Update(0.05f);
    }
    EXPECT_EQ(plain->m_position, fish->m_position);
    // A tolerance of 0 asks for identical matrices, not merely close ones.
    EXPECT_TRUE(MatrixNear(m_roots[0]->GetMatrix(), m_roots[1]->GetMatrix(), 0));
}

TEST_F(BoidFishTest, ATurningFishBendsAndRipples) {
    BoidFish* fish = Fish();
    fish->ReadTuning(&m_tuning, "Boids.S");
    // A box this large keeps the area from turning the fish.
    m_flock.m_areaDimension = D3DXVECTOR3(1e6f, 1e6f, 1e6f);
    const float phase = fish->m_bodyWave.GetPhase();
    float strongestBend = 0;
    for (int i = 0; i < 120; ++i) {
        // Set before every update, this overrides the fish's own steering. 0.05 radians a frame
        // for 120 frames is about 6 radians, nearly a full circle in two seconds.
        fish->m_direction = D3DXVECTOR3(std::cos(i * 0.05f), std::sin(i * 0.05f), 0);  // a steady circle
        fish->Update(1 / 60.0f);
        // The bend is signed by the side it turns to, so its size is compared.
        strongestBend = std::max(strongestBend, std::fabs(fish->m_trail.GetBend()));
        for (Object* bone : m_chain.pointers) ASSERT_TRUE(IsFiniteMatrix(bone->GetMatrix()));
    }
    EXPECT_GT(strongestBend, 0);
    EXPECT_NE(phase, fish->m_bodyWave.GetPhase());
    EXPECT_FALSE(MatrixNear(m_chain.owned[1]->GetMatrix(), Identity()));
}

TEST_F(BoidFishTest, DebugDrawingFollowsItsKeys) {
    BoidFish* fish = Fish();
    CDebugInfo* info = GetDebugInfo();
    // The debug info is shared beyond this test, so it is cleared here and again at the end.
    info->Clear();
    fish->DebugDraw(&m_tuning, "Boids.S");
    EXPECT_TRUE(info->GetLabels().empty());
    *m_tuning.GetValue(0, "Boids.S.Debug.Boid.RenderName") = 1;
    *m_tuning.GetValue(0, "Boids.S.Debug.Boid.CollisionInfo") = 1;
    // Counted after the first call, so the growth checked below comes from the drawing with the
    // keys on.
    const size_t lines = info->GetLineBatch().GetVertices().size();
    fish->DebugDraw(&m_tuning, "Boids.S");
    ASSERT_EQ(1u, info->GetLabels().size());
    // The label is the name of the root, and the first fish added gets "Fish0".
    EXPECT_EQ("Fish0", info->GetLabels()[0].name);
    EXPECT_GT(info->GetLineBatch().GetVertices().size(), lines);
    info->Clear();
}

}  // namespace
}  // namespace pelagor::test
