/*
 * Plays keyed animations of Object from pack data through to the pose they give. Track puts key i
 * at x = i, so the matrix's _41 shows where playback stands: 1.5 is halfway between keys 1 and 2.
 * The timed tests keep one order: start the animation, advance the fixture's clock, evaluate, then
 * read the matrix. Key times and window bounds go in as milliseconds, while the key times read
 * back, the blend length and the event times are in seconds.
 */
#include <nlohmann/json.hpp>

#include "SceneTestSupport.h"
#include "Scene/Object.h"
#include "Packs/ScenePackWriter.h"

using namespace pelagor::test;
using namespace pelagor::packs;

namespace {

class ObjectAnimationTest : public SceneTest {
protected:
    // An object whose key i sits at x = i, at the given times.
    static ScenePack::ObjectProperties Track(const std::vector<int32_t>& timesMs, int32_t animTimeEnd) {
        ScenePack::ObjectProperties properties;
        // The bad-metadata test searches the log for this name, as "Object Fin".
        properties.set_name("Fin");
        // The track end is independent of the last key's time, so a test can place it far past the
        // keys or leave it at 0.
        properties.set_animtimeend(animTimeEnd);
        for (size_t i = 0; i < timesMs.size(); ++i) AddMatrixFrame(&properties, timesMs[i], Translation(float(i), 0, 0));
        return properties;
    }
};

}  // namespace

// A single key leaves no interval to play: the slot step stays 0 and a start over a 100 ms window
// is ignored.
TEST_F(ObjectAnimationTest, OneFrameIsOneKeyThatNeverStarts) {
    Object object(Track({0}, 0));
    EXPECT_EQ(object.GetKeyCount(), 1);
    EXPECT_EQ(object.GetSlotTable(), std::vector<int32_t>{0});
    EXPECT_EQ(object.GetSlotStep(), 0.0f);
    EXPECT_FLOAT_EQ(object.GetFrameTime(), 1.0f / 30.0f);
    object.StartAnimation(0, 100, 1, -1, false, false, 0);
    EXPECT_FALSE(object.IsAnimationStarted(false));
}

TEST_F(ObjectAnimationTest, ThirtyHertzFramesGetTheThirtyHertzSlotStep) {
    Object object(Track({0, 33, 66, 100}, 100));
    EXPECT_EQ(object.GetSlotStep(), 33.333332f);
    EXPECT_EQ(object.GetSlotTable(), (std::vector<int32_t>{0, 1, 2, 3}));
    const std::vector<float> expected = {0, 0.033f, 0.067f, 0.1f};
    ASSERT_EQ(object.GetKeyTimes().size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(object.GetKeyTimes()[i], expected[i]) << i;

    // 0.050 s lies in slot 1, halfway from key 1 to key 2.
    object.StartAnimation(0, 100, 1, -1, false, false, 0);
    // With keys at 0.033 s and 0.067 s the blend weight is (0.050 - 0.033) / 0.034 = 0.5, which
    // added to key 1's x gives 1.5.
    AdvanceSeconds(0.050);
    object.EvaluateAnimation();
    EXPECT_NEAR(object.GetMatrix()._41, 1.5f, 1e-3f);
}

TEST_F(ObjectAnimationTest, SlotStepFollowsTheTrackEnd) {
    Object object(Track({0, 100}, 100));
    // The only gap is 100 ms, so one step spans the whole track and two slots are enough.
    EXPECT_EQ(object.GetSlotStep(), 100.0f);
    EXPECT_EQ(object.GetSlotTable(), (std::vector<int32_t>{0, 1}));
    EXPECT_FLOAT_EQ(object.GetKeyTimes()[1], 0.1f);
}

TEST_F(ObjectAnimationTest, BrokenKeyTimesDropTheAnimation) {
    const struct {
        const char* what;
        std::vector<int32_t> times;
        const char* logged;
    } cases[] = {
        {"repeated time", {0, 33, 33, 66}, "key-frame times do not increase"},
        {"falling time", {0, 66, 33}, "key-frame times do not increase"},
        {"tiny gap before a huge one", {0, 1, 2000000000}, "needs more than"},
    };
    // Bad times are not fatal. The object keeps one key and one slot, logs the reason, and then
    // ignores a start just as a one-key object does. In the last case a 1 ms gap in a track of
    // 2,000,000,000 ms would call for about two billion slots.
    for (const auto& c : cases) {
        Object object(Track(c.times, 100));
        EXPECT_EQ(object.GetKeyCount(), 1) << c.what;
        EXPECT_EQ(object.GetSlotTable().size(), 1u) << c.what;
        EXPECT_NE(NewLog().find(c.logged), std::string::npos) << c.what;
        object.StartAnimation(0, 100, 1, -1, false, false, 0);
        EXPECT_FALSE(object.IsAnimationStarted(false)) << c.what;
    }
}

TEST_F(ObjectAnimationTest, TimesPastTheSlotTableShowTheLastKey) {
    // The end lies far past the last key's slot.
    Object object(Track({0, 33, 66}, 1000));
    ASSERT_EQ(object.GetSlotTable().size(), 3u);
    object.StartAnimation(0, 900, 1, -1, false, false, 0);
    // The window reaches 900 ms but the table has only three slots, so the lookup at 500 ms falls
    // beyond it and must hold the last key.
    AdvanceSeconds(0.5);
    object.EvaluateAnimation();
    EXPECT_EQ(object.GetMatrix()._41, 2.0f);
}

TEST_F(ObjectAnimationTest, ZeroSlotStepIsClamped) {
    // A smallest gap of 34 ms with no track end gives a slot step of 0.
    Object object(Track({0, 34, 68}, 0));
    EXPECT_EQ(object.GetSlotStep(), 0.0f);
    object.SetAnimTimeEnd(1000);
    object.StartAnimation(0, 68, 1, -1, false, false, 0);
    // Blending by time would give 20 / 34 = 0.59 here. With a step of 0 the time cannot be turned
    // into a slot, so the lookup ends at the last key, x = 2.
    AdvanceSeconds(0.02);
    object.EvaluateAnimation();
    EXPECT_EQ(object.GetMatrix()._41, 2.0f);
}

TEST_F(ObjectAnimationTest, FiniteLoopsStopAtTheWindowStartOrEnd) {
    for (bool rewind : {true, false}) {
        Object object(Track({0, 33, 66, 100}, 100));
        object.StartAnimation(0, 100, 1, 1, false, rewind, 0);
        // 150 ms is past the single 100 ms pass, so playback has stopped by itself. The rewind
        // flag alone picks the pose left behind: key 0 when set, key 3 when not.
        AdvanceSeconds(0.150);
        object.EvaluateAnimation();
        EXPECT_FALSE(object.IsAnimationStarted(false)) << rewind;
        EXPECT_NEAR(object.GetMatrix()._41, rewind ? 0.0f : 3.0f, 1e-4f) << rewind;
    }
}

TEST_F(ObjectAnimationTest, EventsFireOncePerPass) {
    Object object(Track({0, 33, 66, 100}, 100));
    std::vector<int> fired;
    // The callback gets back the value registered with it, 7, together with the object that is
    // playing.
    object.AddAnimationEvent(0.05f, [&](int value, Object* source, float) {
        EXPECT_EQ(source, &object);
        fired.push_back(value);
    }, 7);
    object.AddAnimationEvent(0.5f, [&](int, Object*, float) { fired.push_back(-1); }, 0);  // outside the window
    object.StartAnimation(0, 100, 1, -1, false, false, 0);
    // Two passes in 10 ms steps: the event lies between steps and is crossed once each pass.
    for (int step = 0; step < 20; ++step) {
        // The event at 50 ms is crossed between 40.4 and 50.5 ms, and in the second pass between
        // 141.4 and 151.5 ms. The 20 steps end at 202 ms, too early for a third crossing.
        AdvanceSeconds(0.0101);
        object.EvaluateAnimation();
    }
    EXPECT_EQ(fired, (std::vector<int>{7, 7}));
}

TEST_F(ObjectAnimationTest, ReversedKeysRunBackwards) {
    Object object(Track({0, 33, 66, 100}, 100));
    object.SetReversed(true);
    EXPECT_TRUE(object.IsReversed());
    EXPECT_EQ(object.GetKeyMatrices().front()._41, 3.0f);
    // Times are mirrored about the track end as the order flips, so they still rise: old key 2 at
    // 0.067 s becomes key 1 at 0.033 s.
    EXPECT_FLOAT_EQ(object.GetKeyTimes()[1], 0.1f - 0.067f);
    EXPECT_FLOAT_EQ(object.GetKeyTimes()[3], 0.1f);
}

TEST_F(ObjectAnimationTest, CopiesShareKeysUntilMadeUnique) {
    Object root("Root");
    Object source(Track({0, 33}, 33));
    root.Link(&source);
    Object copy(source, "Fin2");
    // Adding through the copy raises the source's count from 2 to 3, which shows that both use one
    // set of keys. After MakeAnimationUnique, clearing the copy leaves the source's three in
    // place.
    copy.AddKey(66, Translation(9, 0, 0));
    EXPECT_EQ(source.GetKeyCount(), 3);
    copy.MakeAnimationUnique();
    copy.ClearKeys();
    EXPECT_EQ(source.GetKeyCount(), 3);
    EXPECT_EQ(copy.GetKeyCount(), 0);
    EXPECT_EQ(copy.GetInitialMatrix()->matrix._41, 0.0f);
    EXPECT_EQ(source.GetInitialMatrix()->matrix._41, 0.0f);
}

TEST_F(ObjectAnimationTest, MetadataIsReadAndBadMetadataTolerated) {
    ScenePack::ObjectProperties properties = Track({0}, 0);
    properties.set_metadata(R"({"glow": 2.5, "tags": ["a"]})");
    Object good(properties);
    EXPECT_EQ(good.GetUserProperties()["glow"].get<double>(), 2.5);

    // Truncated JSON, a leading comment and a byte that is not valid UTF-8 each leave the user
    // properties null, while the key frame still loads.
    for (const char* bad : {"{\"glow\": ", "// comment\n{}", "\xff"}) {
        properties.set_metadata(bad);
        Object object(properties);
        EXPECT_TRUE(object.GetUserProperties().is_null()) << bad;
        EXPECT_EQ(object.GetKeyCount(), 1) << bad;
    }
    EXPECT_NE(NewLog().find("Object Fin: metadata is not valid JSON"), std::string::npos);
}

TEST_F(ObjectAnimationTest, BlendedStartMovesFromTheCurrentPoseThenPlays) {
    Object object(Track({0, 33, 66, 100}, 100));
    object.SetMatrix(Translation(10, 0, 0));
    object.StartAnimationBlended(0, 100, 1, 0.1f, -1, false, false, 0);
    AdvanceSeconds(0.05);
    object.EvaluateAnimation();
    EXPECT_NEAR(object.GetMatrix()._41, 5.5f, 1e-3f);  // halfway from the pose to key 1
    // The track starts from its beginning when the blend ends, so 0.05 s later x is 1.5, as in a
    // plain start. Had it gone on from key 1, it would stand at 0.083 s, near x = 2.5.
    AdvanceSeconds(0.1);                                // the blend ended 0.05 s ago
    object.EvaluateAnimation();
    EXPECT_NEAR(object.GetMatrix()._41, 1.5f, 1e-3f);
}

TEST_F(ObjectAnimationTest, StartAboveEndPlaysToTheTrackEnd) {
    Object object(Track({0, 33, 66, 100}, 100));
    object.StartAnimation(50, 20, 1, -1, false, false, 0);  // window 0.05 s + (0.1 - 0.03) s
    AdvanceSeconds(0.02);
    object.EvaluateAnimation();
    EXPECT_NEAR(object.GetMatrix()._41, 2.0f + 0.003f / 0.033f, 1e-3f);  // keys at 0.067 and 0.1 s
    EXPECT_NEAR(double(object.GetAnimationTime()), 70.0, 1.0);  // whole milliseconds, truncated
    // 60 ms after a start at 50 ms the time is 110 ms. It is not wrapped to the front of the
    // track: the last key is held.
    AdvanceSeconds(0.04);  // animation time 0.11 s: past the track end
    object.EvaluateAnimation();
    EXPECT_EQ(object.GetMatrix()._41, 3.0f);
}
