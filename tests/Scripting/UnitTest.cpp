// A unit's own behaviour: the animation set, the root matrix from position, direction and scale,
// turning, the bounding box a clone keeps, and frustum culling of its geometry and skin.
#include <cmath>

#include "Engine/SceneLink.h"
#include "Scripting/SkeletalAnimationModifierSSE.h"
#include "UnitFixture.h"

namespace pelagor::test {
namespace {

constexpr float kPi = float(D3DX_PI);

// Gives each test a fish unit of its own, with key frames on its middle bone. The frustum planes
// and the global timer are reached through global accessors, not through the fixture, so a test
// that changes them changes state other tests can see.
class UnitTest : public UnitFixture {
protected:
    void SetUp() override {
        UnitFixture::SetUp();
        m_fish = CreateFish();
        ASSERT_NE(m_fish, nullptr);
        // A second of key frames on the middle bone, so matrix animations play.
        Object* bone = Get("Fish01Bone1");
        bone->AddKey(0, Translation(0, 1.2f, 0));
        bone->AddKey(1000, Translation(0.5f, 1.2f, 0));
    }
    void TearDown() override {
        // The culling test overwrites these shared planes, so they go back to zero here, or the
        // next test would start with its view.
        for (D3DXPLANE& plane : GetSceneLink().frustumPlanes) plane = D3DXPLANE(0, 0, 0, 0);
        UnitFixture::TearDown();
    }
    // Advances the global clock by one frame step of `seconds`.
    static void Frame(float seconds) {
        // The timer's speed gets the same number as the clock's advance, because the turning tests
        // expect a step of 0.1 times the rotation rate after Frame(0.1f).
        GetGlobalTimer()->SetSpeed(seconds);
        AdvanceSeconds(seconds);
    }
    // With one plane in every slot, visibility depends on a single half-space, so a test needs
    // only one plane equation to put the unit in or out of view.
    static void SetPlanes(const D3DXPLANE& plane) {
        for (D3DXPLANE& p : GetSceneLink().frustumPlanes) p = plane;
    }

    CUnit* m_fish = nullptr;
};

TEST_F(UnitTest, ASetAnimationWithoutParametersGetsZeroesAndStandsStill) {
    m_fish->controller->AddMatrixAnimation("swim", Get("Fish01Bone1"), 0, 30);
    m_fish->useAnimationSet = true;
    m_fish->animationSet = {"swim"};
    m_fish->UpdateAnimationSet();
    EXPECT_TRUE(m_fish->setAnimationPlaying);
    EXPECT_TRUE(m_fish->controller->IsAnimationStarted("swim"));
    // The count is checked before the value, since operator[] would itself insert a zero pair and
    // hide a missing entry.
    ASSERT_EQ(m_fish->setParameters.count("swim"), 1u);
    EXPECT_EQ(m_fish->setParameters["swim"], std::make_pair(0.f, 0.f));
    EXPECT_EQ(m_fish->speed, 0.f);
    // With parameters the speed follows the progress from a to b.
    m_fish->setParameters["swim"] = {2.f, 4.f};
    Frame(0.25f);
    m_fish->UpdateAnimationSet();
    // Thirty frames last about one second, so 0.25 s is a quarter of the way: 2 + (4 - 2) * 0.25 =
    // 2.5. The tolerance leaves room for the exact start of the animation.
    EXPECT_NEAR(m_fish->speed, 2.5f, 0.05f);
}

TEST_F(UnitTest, WithoutLoopTheSetEmptiesAfterOnePassAndWithLoopItWraps) {
    // Three frames last about 0.1 s, so one pass over both animations takes about 0.2 s. The
    // twelve steps of 0.04 s below cover 0.48 s, enough for a looping set to reach "dart" a second
    // time.
    m_fish->controller->AddMatrixAnimation("dart", Get("Fish01Bone1"), 0, 3);
    m_fish->controller->AddMatrixAnimation("glide", Get("Fish01Bone1"), 3, 6);
    for (bool loop : {false, true}) {
        m_fish->useAnimationSet = true;
        m_fish->setLoop = loop;
        // Both rounds use the same fish, so the cursor and the playing flag left by the first
        // round must be cleared before the set is filled again.
        m_fish->setCursor = 0;
        m_fish->setAnimationPlaying = false;
        m_fish->animationSet = {"dart", "glide"};
        std::vector<std::string> played;
        for (int i = 0; i < 12; ++i) {
            Frame(0.04f);
            m_fish->UpdateAnimationSet();
            const std::string current = m_fish->CurrentSetAnimation();
            // Only changes are recorded, so an animation that spans several steps appears once.
            // The empty name, which the finished set gives, is skipped.
            if (!current.empty() && (played.empty() || played.back() != current)) played.push_back(current);
        }
        if (!loop) {
            EXPECT_TRUE(m_fish->animationSet.empty());
            EXPECT_EQ(played, (std::vector<std::string>{"dart", "glide"}));
        } else {
            EXPECT_EQ(m_fish->animationSet.size(), 2u);
            // This has to be an ASSERT, because the next line reads the third element.
            ASSERT_GE(played.size(), 3u);
            EXPECT_EQ(played[2], "dart");
        }
    }
}

TEST_F(UnitTest, SpeedDependentAnimationsFollowTheSpeedAndTheScale) {
    m_fish->controller->AddMatrixAnimation("swim", Get("Fish01Bone1"), 0, 30);
    m_fish->controller->AddMatrixAnimation("rest", Get("Fish01Bone1"), 0, 30);
    AnimationController::Animation* swim = m_fish->controller->FindAnimation("swim");
    AnimationController::Animation* rest = m_fish->controller->FindAnimation("rest");
    m_fish->speedDependentAnimations = {{swim, 5.f}, {rest, 2.f}};
    m_fish->speed = 10.f;
    m_fish->scale = 2.f;
    ASSERT_TRUE(m_fish->controller->Start(0.f, "swim", -1, false, false));
    m_fish->Update(nullptr);
    // The rate is the unit's speed divided by the animation's reference speed times the scale: 10
    // / (5 * 2) = 1 for "swim" and 10 / (2 * 2) = 2.5 for "rest", which gets its rate although it
    // was not started.
    EXPECT_FLOAT_EQ(swim->speed, 1.f);
    EXPECT_FLOAT_EQ(rest->speed, 2.5f);
    // Only the playing one reaches its object at once.
    EXPECT_FLOAT_EQ(Get("Fish01Bone1")->GetAnimationSpeed(), 1.f);
    m_fish->speed = 20.f;
    m_fish->Update(nullptr);
    EXPECT_FLOAT_EQ(Get("Fish01Bone1")->GetAnimationSpeed(), 2.f);
}

TEST_F(UnitTest, TheRootMatrixFacesTheDirectionWithMinusY) {
    // Without this, ApplyTransform could turn only part of the way from the previous case's
    // heading.
    m_fish->smoothRotation = false;
    struct Case {
        D3DXVECTOR3 direction;
        float heading;
    } const cases[] = {
        {{0, 0, 3}, kPi / 2}, {{0, -1, 0}, 0}, {{1, 0, 0}, kPi / 2}, {{0, 1, 0}, kPi}, {{-1, 0, 0}, 3 * kPi / 2},
    };
    m_fish->position = D3DXVECTOR3(5, 6, 7);
    m_fish->scale = 2.f;
    for (const Case& c : cases) {
        m_fish->direction = c.direction;
        m_fish->ApplyTransform(0.f);
        EXPECT_NEAR(m_fish->heading, c.heading, 1e-5f);
        if (c.direction.x == 0 && c.direction.y == 0) continue;
        // The nose, one unit down -y, ends two units along the direction from the position.
        D3DXVECTOR3 nose;
        const D3DXVECTOR3 forward(0, -1, 0);
        D3DXVec3TransformCoord(&nose, &forward, &m_fish->rootObject->GetMatrix());
        // For direction (1, 0, 0) the nose lands at (5 + 2 * 1, 6, 7) = (7, 6, 7), which checks
        // translation, scale and rotation together.
        EXPECT_NEAR(nose.x, 5 + 2 * c.direction.x, 1e-5f);
        EXPECT_NEAR(nose.y, 6 + 2 * c.direction.y, 1e-5f);
        EXPECT_NEAR(nose.z, 7, 1e-5f);
    }
}

TEST_F(UnitTest, TurningByExactlyPiGoesThroughZero) {
    Frame(0.1f);
    const float s = 0.1f * m_fish->rotationSpeed;
    struct Case {
        float heading, target, expected;
    } const cases[] = {
        {kPi, 0.f, kPi + s},  // larger than the target: grows through 2 pi
        {0.f, kPi, -s},       // smaller: shrinks through 0
        {1.f, 1.5f, 1.f + s},
        {1.f, 1.f + s / 2, 1.f + s / 2},  // never beyond the target
    };
    for (const Case& c : cases) {
        m_fish->heading = c.heading;
        // The result is not wrapped into 0 to 2 pi: from 0 towards pi the step returns -s, a
        // negative heading.
        EXPECT_NEAR(m_fish->TurnStep(c.target), c.expected, 1e-6f) << c.heading << " to " << c.target;
    }
    // Without smooth rotation the heading jumps.
    m_fish->smoothRotation = false;
    EXPECT_EQ(m_fish->TurnStep(2.f), 2.f);
}

TEST_F(UnitTest, SpeedAndRotationAccelerationTurnByTheSpeedsRange) {
    Frame(0.1f);
    m_fish->useAcceleration = m_fish->useRotationAcceleration = true;
    m_fish->minRotationSpeed = 1.f;
    m_fish->maxRotationSpeed = 3.f;
    struct Case {
        float minSpeed, maxSpeed, speed, rate;
    } const cases[] = {
        {2.f, 6.f, 4.f, 2.f},  // half way between the speeds
        {5.f, 5.f, 5.f, 3.f},  // one speed: at its top, not 0 / 0
        {5.f, 5.f, 0.f, 1.f},
    };
    for (const Case& c : cases) {
        m_fish->minSpeed = c.minSpeed;
        m_fish->maxSpeed = c.maxSpeed;
        m_fish->speed = c.speed;
        m_fish->heading = 1.f;
        // The rate is interpolated between the rotation speeds: speed 4 in 2..6 gives 1 + (3 - 1)
        // * 0.5 = 2, so the heading goes from 1 to 1.2. The target is a full radian away and the
        // largest step is 0.3, so no case is cut off at the target.
        EXPECT_NEAR(m_fish->TurnStep(2.f), 1.f + 0.1f * c.rate, 1e-6f) << c.minSpeed << ".." << c.maxSpeed;
    }
}

TEST_F(UnitTest, AnAcceleratedTurnStartsAtTheMinimumRotationSpeed) {
    Frame(0.1f);
    m_fish->useRotationAcceleration = true;
    m_fish->heading = 0.f;
    // The start direction -y is heading 0, equal to the current heading, so progress towards pi /
    // 2 is zero and the minimum rate applies.
    m_fish->turnStartDirection = D3DXVECTOR3(0, -1, 0);
    EXPECT_NEAR(m_fish->TurnStepAccelerated(kPi / 2), 0.1f * m_fish->minRotationSpeed, 1e-6f);
    // Half way through it turns at the maximum.
    m_fish->heading = kPi / 4;
    EXPECT_NEAR(m_fish->TurnStepAccelerated(kPi / 2), kPi / 4 + 0.1f * m_fish->maxRotationSpeed, 1e-5f);
}

TEST_F(UnitTest, TurnToFacesAPoint) {
    m_fish->position = D3DXVECTOR3(1, 2, 3);
    m_fish->direction = D3DXVECTOR3(0, -1, 0);
    m_fish->heading = 0.5f;
    const D3DXMATRIX before = m_fish->rootObject->GetMatrix();
    // A target equal to the position gives no direction, so the turn counts as finished and
    // heading, direction and matrix stay untouched.
    EXPECT_TRUE(m_fish->TurnTo(D3DXVECTOR3(1, 2, 3)));
    EXPECT_EQ(m_fish->heading, 0.5f);
    EXPECT_EQ(m_fish->direction, D3DXVECTOR3(0, -1, 0));
    EXPECT_EQ(m_fish->rootObject->GetMatrix(), before);

    // A slow turn takes several calls and remembers where it began.
    Frame(0.1f);
    m_fish->heading = 0.f;
    EXPECT_FALSE(m_fish->TurnTo(D3DXVECTOR3(11, 2, 9)));
    // The offset to the target is (10, 0, 6). Its z part is dropped and the rest normalized,
    // giving (1, 0, 0) at once, while the heading follows step by step.
    EXPECT_EQ(m_fish->direction, D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(m_fish->turnStartDirection, D3DXVECTOR3(0, -1, 0));
    // A quarter turn at pi/2 a second takes ten steps of 0.1 s (give or take rounding).
    int calls = 1;
    while (!m_fish->TurnTo(D3DXVECTOR3(11, 2, 9)) && calls < 100) ++calls;
    // Only unfinished calls are counted: 9 if the tenth call completes the turn, 10 if rounding
    // leaves a sliver for an eleventh. The limit of 100 keeps a turn that never ends from hanging
    // the test.
    EXPECT_GE(calls, 9);
    EXPECT_LE(calls, 10);
    EXPECT_NEAR(m_fish->heading, kPi / 2, 1e-6f);
    // A finished turn clears its remembered start.
    EXPECT_EQ(m_fish->turnStartDirection.x, CUnit::kUnset);
}

TEST_F(UnitTest, ACloneKeepsTheBoxOfScaleOne) {
    const std::vector<D3DXVECTOR3> unscaled(m_fish->boxCorners, m_fish->boxCorners + 8);
    m_fish->boxScale = 2.f;
    m_fish->UpdateBoundingBox();
    // If scaling had not moved the corners, the comparison with the clone below would prove
    // nothing.
    ASSERT_NE(m_fish->boxCorners[0], unscaled[0]);
    CUnit* clone = m_manager->CloneUnit("Fish01", "_0");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->boxScale, 2.f);
    // The clone takes over the scale of 2 but holds the corners from before scaling, so the two do
    // not match right after cloning.
    EXPECT_EQ(std::vector<D3DXVECTOR3>(clone->boxCorners, clone->boxCorners + 8), unscaled);
}

TEST_F(UnitTest, FrustumCullingHidesTheGeometryTreeAndStopsTheSkin) {
    m_fish->controller->AddSkeletalAnimation("swim", 0, 30, m_scene.get(), "Fish01Bone0", "Fish01");
    ASSERT_EQ(m_fish->controller->GetSkinnings().size(), 1u);
    const SkeletalAnimationModifierSSE& skin = *m_fish->controller->GetSkinnings()[0]->modifier;
    GeomObject* body = m_scene->GetGeomObject("Fish01");
    GeomObject* eye = m_scene->GetGeomObject("Fish01Eye");
    m_fish->SetFrustumCulling(true);

    // The plane's value at a point is x - 1000, which is negative for the whole fish.
    SetPlanes(D3DXPLANE(1, 0, 0, -1000));  // only x beyond 1000 is in view
    m_fish->Update(nullptr);
    EXPECT_FALSE(m_fish->inFrustum);
    EXPECT_FALSE(body->IsVisible());
    EXPECT_FALSE(eye->IsVisible());
    EXPECT_FALSE(skin.IsEnabled());

    SetPlanes(D3DXPLANE(1, 0, 0, 1.5f));  // the box reaches x -0.4: in view
    // The value is now x + 1.5, so the box's edge at -0.4 gives 1.1, which is positive.
    m_fish->Update(nullptr);
    EXPECT_TRUE(m_fish->inFrustum);
    EXPECT_TRUE(body->IsVisible());
    EXPECT_TRUE(eye->IsVisible());
    EXPECT_TRUE(skin.IsEnabled());

    SetPlanes(D3DXPLANE(1, 0, 0, -1000));
    m_fish->Update(nullptr);
    // The unit was hidden by the update just before. Switching culling off must show it again by
    // itself, as no further Update follows.
    m_fish->SetFrustumCulling(false);
    EXPECT_TRUE(body->IsVisible());
    EXPECT_TRUE(eye->IsVisible());
    EXPECT_TRUE(skin.IsEnabled());
}

}  // namespace
}  // namespace pelagor::test
