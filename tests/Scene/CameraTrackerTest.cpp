/*
 * Drives a CameraTracker with hand-placed candidates and fixed time steps, and checks its turning,
 * fading, swapping, zooming and choice of target. The fixture seeds the random generator, fills in
 * the shipped tuning and attaches a camera. A test then overrides single tuning keys, calls
 * LoadParameters, which draws the random times, and usually hands over the candidates through
 * Start or SetCandidates. After that it steps Update and reads the result from the tracker's
 * getters or from the camera's look point and field of view. Tuning has to be changed before
 * LoadParameters, and an extra rand() call before it would shift the expected draws.
 */
#include "Scene/CameraTracker.h"

#include <cmath>
#include <vector>

#include "CameraTrackerSupport.h"
#include "ControlledCameraSupport.h"
#include "Scene/Camera.h"
#include "Utils/TuningControl.h"
#include "platform/CRT.h"

using namespace pelagor::test;

namespace {

constexpr float kTrackDeg = 3.14159265f / 180.0f;
constexpr float kTrackDt = 1.0f / 60.0f;

// Plain creature records: the identity is the record's address.
struct TrackedCreature {
    D3DXVECTOR3 position;
};

// The identity is an address inside the vector, so growing the vector can change the identity of
// every record. Tests therefore fill it before SetCandidates and afterwards move creatures by
// writing their position in place.
class TrackedCreatureView : public ITrackCandidates {
public:
    std::vector<TrackedCreature> creatures;
    size_t GetCount() const override { return creatures.size(); }
    const void* GetIdentity(size_t i) const override { return &creatures[i]; }
    D3DXVECTOR3 GetPosition(size_t i) const override { return creatures[i].position; }
};

// With the camera at the origin looking along +x, the degrees given here are directly the angle
// between the view direction and the point.
D3DXVECTOR3 TrackOnCircle(float radius, float degrees) {
    return D3DXVECTOR3(radius * std::cos(degrees * kTrackDeg), radius * std::sin(degrees * kTrackDeg), 0);
}

// The result is in radians; divide by kTrackDeg to compare it with tuning values, which are in
// degrees.
float TrackAngle(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return AngleBetween(a, b); }

class CameraTrackerTest : public ControlledCameraTest {
protected:
    void SetUp() override {
        ControlledCameraTest::SetUp();
        // Seed 1 makes the draws of the first LoadParameters match kTrackRand from its first entry
        // on. The parameters are not loaded here, so that each test can change the tuning first.
        srand(1);
        SetShippedCameraTuning(tuning);
        tracker.SetCamera(&camera);
    }
    // Candidates set, then the camera made to look along +x from the origin.
    void Start(std::vector<D3DXVECTOR3> positions) {
        // Positions are appended, so a test that calls Start a second time has to clear the view
        // first.
        for (const D3DXVECTOR3& p : positions) view.creatures.push_back({p});
        tracker.SetCandidates(&view);
        camera.SetTargetPoint(200, 0, 0);
    }
    // Returns a copy, so a value taken before Update still holds the old look point afterwards.
    D3DXVECTOR3 Look() { return *camera.GetTargetPosition(); }

    TuningControl tuning;
    Camera camera{"tracked"};
    CameraTracker tracker;
    TrackedCreatureView view;

};

// The Windows generator's first values after srand(1).
constexpr int kTrackRand[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};

// Maps the n-th generator value linearly onto lo..hi, with 32767 as the largest value. For
// example, TrackDraw(1, 3, 5) is 3 + 2 * 18467 / 32767, about 4.127. n must stay within
// kTrackRand.
float TrackDraw(int n, float lo, float hi) { return lo + (hi - lo) * (float(kTrackRand[n]) / 32767.0f); }

}  // namespace

TEST_F(CameraTrackerTest, LoadParametersReadsShippedValuesAndDrawsInOrder) {
    tracker.LoadParameters(&tuning);
    const float normal = camera.GetFov();
    // The draws are checked in the order LoadParameters makes them: zoom fraction, zoom time,
    // unzoomed wait, track time, swing time. Moving or adding a draw there shifts all later
    // values. The zoom is drawn as a fraction of the normal field of view, here about 0.2503 of
    // it.
    EXPECT_FLOAT_EQ(normal * TrackDraw(0, 0.25f, 0.5f), tracker.GetZoomFov());
    EXPECT_FLOAT_EQ(TrackDraw(1, 3, 5), tracker.GetTransitionDuration());
    EXPECT_FLOAT_EQ(TrackDraw(2, 7, 9), tracker.GetUnzoomedWaitLeft());
    EXPECT_FLOAT_EQ(TrackDraw(3, 5, 11), tracker.GetTrackTimeLeft());
    EXPECT_FLOAT_EQ(TrackDraw(4, 2.5f, 3.499999f), tracker.GetChangeDuration());
    EXPECT_EQ(kTrackRand[5], rand());  // exactly five draws
    // Angles are tuned in degrees but kept in radians by the tracker.
    EXPECT_FLOAT_EQ(37 * kTrackDeg, tracker.GetMaxAngleSpeed());
    EXPECT_FLOAT_EQ(6 * kTrackDeg, tracker.GetSlowDownAngle());
    EXPECT_FLOAT_EQ(normal, tracker.GetCurrentFov());
    EXPECT_FALSE(tracker.IsZoomed());
}

TEST_F(CameraTrackerTest, TurnSlowsNearTheTargetAndIsCappedFarFromIt) {
    tracker.LoadParameters(&tuning);
    struct Case {
        float offDegrees, lowest, highest;
    } cases[] = {
        // Inside the slow-down angle: 3/6 of the speed (the look point moves along the chord,
        // so the turn matches the arc to within a per cent).
        {3, 0.99f * 3 / 6 * 37 * kTrackDt, 1.01f * 3 / 6 * 37 * kTrackDt},
        // Far off: never beyond the limit (the chord makes it slower, not faster).
        {90, 0.5f * 37 * kTrackDt, 37 * kTrackDt},
    };
    // At 37 degrees a second the limit for one frame is about 0.617 degrees. Three degrees off,
    // half the slow-down angle of 6, the expected turn is half of that, about 0.308.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offDegrees);
        view.creatures.clear();
        Start({TrackOnCircle(200, c.offDegrees)});
        const D3DXVECTOR3 before = Look();
        tracker.Update(kTrackDt);
        const float turn = TrackAngle(before, Look()) / kTrackDeg;
        EXPECT_GE(turn, c.lowest);
        EXPECT_LE(turn, c.highest);
    }
    // Near the target the approach is exponential and never passes it.
    float last = TrackAngle(Look(), TrackOnCircle(200, 90));
    ASSERT_LT(last, 90 * kTrackDeg);
    // The record is moved in place, so the tracker sees the new position without another
    // SetCandidates.
    view.creatures[0].position = TrackOnCircle(200, 3);
    camera.SetTargetPoint(200, 0, 0);
    last = 3 * kTrackDeg;
    // Inside the slow-down angle each frame removes about 37 / 6 / 60 of the remaining angle,
    // roughly a tenth, so 3 degrees shrink to about 1 after ten frames. Four seconds are long
    // enough to show any overshoot.
    for (int i = 0; i < 240; ++i) {
        tracker.Update(kTrackDt);
        const float now = TrackAngle(Look(), TrackOnCircle(200, 3));
        EXPECT_LE(now, last);
        EXPECT_GE(Look().y, 0);
        EXPECT_LE(Look().y / Look().x, std::tan(3 * kTrackDeg) + 1e-6f);
        last = now;
    }
}

TEST_F(CameraTrackerTest, FadesInFromBlackAndAcrossASwap) {
    // A quarter second and steps of 0.125 are exact in binary, so the fade reaches exactly 0 and 1
    // and can be compared with EXPECT_EQ.
    SetCameraTuning(tuning, "Camera.ControlledCamera.TimeToSwap", 0.25f);
    tracker.LoadParameters(&tuning);
    Start({TrackOnCircle(200, 0)});
    EXPECT_EQ(0, tracker.GetFadeFactor());
    tracker.StartSwap();  // ignored during the fade from black
    // Twelve steps of 0.125 make up the shipped black time of 1.5 seconds. Had the early StartSwap
    // been remembered, the fade or the active camera would give it away below.
    for (int i = 0; i < 12; ++i) tracker.Update(0.125f);
    EXPECT_EQ(1, tracker.GetFadeFactor());
    EXPECT_FALSE(tracker.IsStaticCameraActive());

    tracker.StartSwap();
    EXPECT_EQ(1, tracker.GetFadeFactor());
    tracker.Update(0.125f);
    EXPECT_FLOAT_EQ(0.5f, tracker.GetFadeFactor());
    tracker.Update(0.125f);
    EXPECT_EQ(0, tracker.GetFadeFactor());  // the flip
    EXPECT_TRUE(tracker.IsStaticCameraActive());
    EXPECT_EQ(StaticControlledCamera::GetInstance(), tracker.GetActiveCamera());
    tracker.StartSwap();  // ignored until the fade back has run
    tracker.Update(0.125f);
    tracker.Update(0.125f);
    EXPECT_EQ(1, tracker.GetFadeFactor());
    // One step beyond the fade back shows that the ignored StartSwap was not queued: the picture
    // stays fully visible and the static camera stays active.
    tracker.Update(0.125f);
    EXPECT_EQ(1, tracker.GetFadeFactor());
    EXPECT_TRUE(tracker.IsStaticCameraActive());
}

TEST_F(CameraTrackerTest, SwapTimeOfZeroOrLessMeansNoFade) {
    for (float swap : {0.0f, -1.0f}) {
        CameraTracker t;
        SetCameraTuning(tuning, "Camera.ControlledCamera.TimeToSwap", swap);
        SetCameraTuning(tuning, "Camera.BlackTime", 0.5f);
        t.LoadParameters(&tuning);
        // One second runs past the black time of 0.5, because a swap requested during the fade
        // from black would be ignored. This tracker has neither camera nor candidates, and Update
        // has to cope with that.
        t.Update(1);
        t.StartSwap();
        t.Update(0.1f);
        EXPECT_EQ(1, t.GetFadeFactor()) << swap;
    }
}

TEST_F(CameraTrackerTest, SwapFlipResetsTheMouseLookWithAndWithoutFixedObject) {
    // Without a black time the first StartSwap is accepted at once.
    SetCameraTuning(tuning, "Camera.BlackTime", 0);
    tracker.LoadParameters(&tuning);
    Start({TrackOnCircle(200, 0)});
    Object fixed("fixed");
    for (Object* fixedObject : {static_cast<Object*>(nullptr), &fixed}) {
        tracker.SetFixedObject(fixedObject);
        StaticControlledCamera* look = StaticControlledCamera::GetInstance();
        // The mouse is moved first so that yaw is not zero; otherwise the reset at the flip could
        // not be told from a look that never turned.
        platform::testing::MoveMouse(500, 0);
        Tick();
        float pitch, yaw;
        look->GetAngles(&pitch, &yaw);
        ASSERT_NE(0, yaw);
        // The previous pass ends just after a flip, with its fade back still to run, and StartSwap
        // is ignored until that is over.
        tracker.Update(1);  // past any previous swap
        tracker.StartSwap();
        // Half a second exceeds the shipped swap time of 0.3, so this single step reaches the
        // flip.
        tracker.Update(0.5f);
        ASSERT_TRUE(tracker.IsStaticCameraActive());
        look->GetAngles(&pitch, &yaw);
        EXPECT_EQ(0, yaw);
        EXPECT_EQ(0, pitch);
        tracker.Update(0.5f);  // the fade back
        tracker.StartSwap();
        tracker.Update(0.5f);
        EXPECT_FALSE(tracker.IsStaticCameraActive());
        EXPECT_EQ(fixedObject ? fixedObject : static_cast<Object*>(&camera), tracker.GetActiveCamera());
    }
    // With a fixed object the camera is not steered.
    const D3DXVECTOR3 before = Look();
    // The loop's last pass left the fixed object set. A steered camera would start turning towards
    // a target 45 degrees off within this one frame.
    view.creatures[0].position = TrackOnCircle(200, 45);
    tracker.Update(kTrackDt);
    EXPECT_EQ(before, Look());
}

TEST_F(CameraTrackerTest, ZoomEqualToNormalStartsNoTransitionAndHoldsAtOnce) {
    // Equal minimum and maximum make every drawn time certain, whatever the generator returns: 1
    // second unzoomed, 2 zoomed and 1 for the transition.
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.UnzoomedTimeMin", 1);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.UnzoomedTimeMax", 1);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.ZoomedTimeMin", 2);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.ZoomedTimeMax", 2);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.ZoomTimeMin", 1);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.ZoomTimeMax", 1);
    struct Case {
        float fraction, holdAfterThirdFrame;
        bool fovMoves;
    } cases[] = {{1, 1.25f, false}, {0.5f, 1.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        SetCameraTuning(tuning, "Camera.Parameters.Zoom.ZoomFOVMin", c.fraction);
        SetCameraTuning(tuning, "Camera.Parameters.Zoom.ZoomFOVMax", c.fraction);
        CameraTracker t;
        t.SetCamera(&camera);
        t.LoadParameters(&tuning);
        const float normal = t.GetNormalFov();
        t.Update(0.5f);
        EXPECT_FALSE(t.IsZoomed());
        t.Update(0.5f);
        EXPECT_TRUE(t.IsZoomed());
        // The frame that ends the unzoomed wait also counts against the hold: 2 - 0.5 = 1.5.
        EXPECT_FLOAT_EQ(1.5f, t.GetZoomedHoldLeft());
        t.Update(0.25f);
        // With fraction 1 there is no transition, so the hold runs on from 1.5 to 1.25. With 0.5
        // the transition is under way and the hold stands still at 1.5.
        EXPECT_FLOAT_EQ(c.holdAfterThirdFrame, t.GetZoomedHoldLeft());
        EXPECT_EQ(c.fovMoves, t.GetCurrentFov() != normal);
        EXPECT_EQ(t.GetCurrentFov(), camera.GetFov());
    }
}

TEST_F(CameraTrackerTest, ChooseTargetTakesOnlyEligibleOthers) {
    EXPECT_EQ(CameraTracker::kNoTarget, tracker.ChooseTarget());  // before the tuning is read
    tracker.LoadParameters(&tuning);
    // Five creatures at the same point; SetCandidates picks the first target itself, and the test
    // works with whichever index that is.
    Start(std::vector<D3DXVECTOR3>(5));
    const size_t current = tracker.GetCurrentTarget();
    // In order: nearer than the minimum of 150, farther than the maximum of 390, wider than the 20
    // degrees allowed, and one that meets all three limits.
    ASSERT_LT(current, 5u);
    // The current target sits perfectly in view; of the others only one is in range and angle.
    const D3DXVECTOR3 others[] = {TrackOnCircle(100, 0), TrackOnCircle(400, 0), TrackOnCircle(200, 25), TrackOnCircle(200, -15)};
    size_t expected = 0, k = 0;
    for (size_t i = 0; i < 5; ++i) {
        if (i == current) {
            view.creatures[i].position = TrackOnCircle(200, 0);
            continue;
        }
        // k counts only the creatures that are not the current target, so the fourth of them gets
        // the eligible position.
        if (k == 3) expected = i;
        view.creatures[i].position = others[k++];
    }
    for (int round = 0; round < 4; ++round) EXPECT_EQ(expected, tracker.ChooseTarget());

    // With none eligible the search repeats every frame until one is.
    view.creatures[expected].position = TrackOnCircle(200, 40);
    // 665 frames are a little over 11 seconds, the longest track time that can be drawn, so the
    // time has surely run out. It then stays at 0 instead of going negative.
    for (int i = 0; i < 11 * 60 + 5; ++i) tracker.Update(kTrackDt);
    EXPECT_EQ(current, tracker.GetCurrentTarget());
    EXPECT_EQ(0, tracker.GetTrackTimeLeft());
    view.creatures[expected].position = TrackOnCircle(200, 1);
    tracker.Update(kTrackDt);
    EXPECT_EQ(expected, tracker.GetCurrentTarget());
    EXPECT_EQ(current, tracker.GetPreviousTarget());
    // A swing lasts at least the shipped 2.5 seconds, so this much time left means it has only
    // just begun.
    EXPECT_GT(tracker.GetChangeTimeLeft(), 2.5f - 1e-4f);
}

TEST_F(CameraTrackerTest, EmptyCandidateListKeepsNoTarget) {
    tracker.LoadParameters(&tuning);
    camera.SetTargetPoint(200, 0, 0);
    tracker.SetCandidates(&view);
    EXPECT_EQ(CameraTracker::kNoTarget, tracker.GetCurrentTarget());
    EXPECT_EQ(kTrackRand[5], rand());  // nothing drawn
    // Twelve seconds outlast the longest track time, so the search for a new target also runs on
    // the empty list and must leave the look point untouched.
    for (int i = 0; i < 60 * 12; ++i) tracker.Update(kTrackDt);
    EXPECT_EQ(D3DXVECTOR3(200, 0, 0), Look());
    EXPECT_EQ(CameraTracker::kNoTarget, tracker.GetCurrentTarget());
}

TEST_F(CameraTrackerTest, NoiseTuningAppliesAtOnceAndOnChange) {
    const std::string prefix = "Camera.Noise.";
    for (const char* axis : {"x", "y", "z"}) {
        SetCameraTuning(tuning, (prefix + "Frequency." + axis).c_str(), 1);
        SetCameraTuning(tuning, (prefix + "Strength." + axis).c_str(), 0);
    }
    SetCameraTuning(tuning, (prefix + "Strength.y").c_str(), 1);
    BindNoiseCoordTuning(tracker, tuning, prefix);
    CNoiseCoord& noise = tracker.GetTargetNoise();
    AdvanceSeconds(0.37);
    D3DXVECTOR3 v = noise.Evaluate();
    EXPECT_EQ(0, v.x);
    EXPECT_NE(0, v.y);
    SetCameraTuning(tuning, (prefix + "Strength.x").c_str(), 1);
    // SetCameraTuning only writes the value; this call tells the binding that it changed. The z
    // strength stays 0 as a check that other axes are not affected.
    tuning.NotifyPath(prefix + "Strength.x");
    AdvanceSeconds(0.37);
    v = noise.Evaluate();
    EXPECT_NE(0, v.x);
    EXPECT_EQ(0, v.z);
}

TEST(CameraTrackerEase, EasesAtBothEnds) {
    EXPECT_FLOAT_EQ(2, EaseLerp(2, 6, 0));
    EXPECT_FLOAT_EQ(4, EaseLerp(2, 6, 0.5f));
    EXPECT_NEAR(6, EaseLerp(2, 6, 1), 1e-6f);
    // A linear blend would give exactly 0.1 here, so the smaller result shows the easing.
    EXPECT_LT(EaseLerp(0, 1, 0.1f), 0.1f);  // slow start
    const D3DXVECTOR3 m = EaseLerpVector(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 4, 6), 0.5f);
    EXPECT_NEAR(3, m.z, 1e-6f);
}

TEST_F(CameraTrackerTest, TenSecondsOfCirclingCandidates) {
    // A track time and a swing take at most 2 + 1 seconds together, and a full zoom cycle at most
    // 1 + 0.5 + 1 + 0.5. Ten seconds therefore leave room for the three changes and three zooms
    // expected at the end.
    SetCameraTuning(tuning, "Camera.Tracking.TrackTimeMin", 1.5f);
    SetCameraTuning(tuning, "Camera.Tracking.TrackTimeMax", 2);
    SetCameraTuning(tuning, "Camera.Tracking.ChangeTargetTimeMin", 0.5f);
    SetCameraTuning(tuning, "Camera.Tracking.ChangeTargetTimeMax", 1);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.UnzoomedTimeMin", 0.5f);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.UnzoomedTimeMax", 1);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.ZoomedTimeMin", 0.5f);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.ZoomedTimeMax", 1);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.ZoomTimeMin", 0.25f);
    SetCameraTuning(tuning, "Camera.Parameters.Zoom.ZoomTimeMax", 0.5f);
    tracker.LoadParameters(&tuning);
    // Six creatures circling a point ahead of the camera, all within range and angle.
    auto circling = [](int i, float seconds) {
        const float phase = i * 60.0f + seconds * 40.0f;
        return D3DXVECTOR3(250, 0, 0) + D3DXVECTOR3(50 * std::cos(phase * kTrackDeg), 50 * std::sin(phase * kTrackDeg),
                                                    10.0f * i - 25);
    };
    for (int i = 0; i < 6; ++i) view.creatures.push_back({circling(i, 0)});
    tracker.SetCandidates(&view);
    const float normal = tracker.GetNormalFov();
    int changes = 0, zooms = 0;
    size_t target = tracker.GetCurrentTarget();
    bool zoomed = false;
    float lowestFov = normal;
    for (int frame = 1; frame <= 600; ++frame) {
        for (int i = 0; i < 6; ++i) view.creatures[i].position = circling(i, frame * kTrackDt);
        const D3DXVECTOR3 before = Look();
        tracker.Update(kTrackDt);
        // The speed limit must hold in every frame, also while swinging between targets; the
        // factor 1.0001 only absorbs rounding.
        ASSERT_LE(TrackAngle(before, Look()), 37 * kTrackDeg * kTrackDt * 1.0001f) << frame;
        changes += tracker.GetCurrentTarget() != target;
        target = tracker.GetCurrentTarget();
        // Counts only the frames in which the tracker becomes zoomed, not each frame it stays so.
        zooms += tracker.IsZoomed() && !zoomed;
        zoomed = tracker.IsZoomed();
        lowestFov = std::min(lowestFov, camera.GetFov());
    }
    EXPECT_GE(changes, 3);
    EXPECT_GE(zooms, 3);
    // Zooms are drawn between 0.25 and 0.5 of the normal field of view. Falling below 0.6 shows
    // that a zoom really went in, and the next check that none went past the smallest fraction.
    EXPECT_LT(lowestFov, normal * 0.6f);
    EXPECT_GE(lowestFov, normal * 0.25f - 1e-5f);
}
