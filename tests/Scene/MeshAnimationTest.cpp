/*
 * Checks mesh animation first in the bare state and then on whole objects. The state test sets the
 * fields by hand and asks GetFrames which pair of frames a time falls between and how far along it
 * is. The object tests build mesh frames from pack messages, start the animation, set its timer
 * and call UpdateAnimation, then look at the blended vertices or the events that fired. Frame
 * times in packs and the arguments of StartMeshAnimation are in milliseconds, while the timer and
 * the mesh events use seconds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/SoftwareMesh.h"
#include "GeomObjectTestSupport.h"
#include "Scene/MeshAnimation.h"
#include "SceneTestSupport.h"

using namespace pelagor::test;

namespace {

class MeshAnimationStateTest : public SceneTest {};

TEST_F(MeshAnimationStateTest, GetFramesFindsTheFramePairAndEndsFiniteLoops) {
    // `t` is the timer's time, and `time` is where that falls inside the window: 1000.25 in a
    // window of length 1 gives 0.25. `frame` is the first of the pair, so the last of three frames
    // can appear as frame 1 with blend 1. For frames at 0.1 and 2, a time of 1.5 blends by (1.5 -
    // 0.1) / (2 - 0.1).
    struct Case {
        std::vector<float> times;
        float start, length;
        int loops;
        bool holdAtStart;
        float t;
        int frame;
        float blend, time;
        bool active;
    } cases[] = {
        {{0, 1, 2}, 0, 2, -1, false, 0.5f, 0, 0.5f, 0.5f, true},
        {{0, 1, 2}, 0, 2, 1, false, 2.f, 1, 1.f, 2.f, false},         // the window's end is the last frame
        {{0, 1, 2}, 0, 1, 2, true, 2.5f, 0, 0.f, 0.f, false},         // two passes done: held at the start
        {{0, 1, 2}, 0, 1, 2, false, 2.5f, 1, 0.f, 1.f, false},        // ... or at the end
        {{0, 1, 2}, 0, 1, -1, false, 1000.25f, 0, 0.25f, 0.25f, true},  // endless
        {{0, 0.1f, 2}, 0, 2, -1, false, 1.5f, 1, 1.4f / 1.9f, 1.5f, true},  // the guess walks up
        {{0, 1.9f, 1.95f, 2}, 0, 2, -1, false, 1.f, 0, 1.f / 1.9f, 1.f, true},  // ... and down
        {{1, 2, 3}, 0, 2, -1, false, 0.5f, 0, 0.f, 0.5f, true},       // before the first frame
        {{1, 1, 1}, 0, 2, -1, false, 1.f, 0, 0.f, 1.f, true},         // one time for all frames
    };
    for (const Case& c : cases) {
        MeshAnimationState state;
        state.m_frameTimes = c.times;
        state.m_start = c.start;
        state.m_length = c.length;
        state.m_loops = c.loops;
        state.m_holdAtStart = c.holdAtStart;
        // GetFrames looks for a frame pair only in an active state; the idle state below shows
        // what it writes otherwise.
        state.m_active = true;
        state.m_timer.SetTime(c.t);
        // None of the cases expects -1, so an output that is never written fails the comparison.
        int frame = -1;
        float blend = -1, time = -1;
        state.GetFrames(&frame, &blend, &time);
        EXPECT_EQ(frame, c.frame) << c.t;
        EXPECT_NEAR(blend, c.blend, 1e-5) << c.t;
        EXPECT_NEAR(time, c.time, 1e-4) << c.t;
        // GetFrames is more than a query: it clears the active flag itself once the last loop has
        // run out.
        EXPECT_EQ(state.m_active, c.active) << c.t;
    }
    MeshAnimationState idle;
    // Start values differ from anything GetFrames would write, and null is accepted for an output
    // the caller does not want.
    int frame = 7;
    float blend = 9;
    idle.GetFrames(&frame, &blend, nullptr);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(blend, 9.f);  // inactive: only the frame is written
}

class MeshAnimationTest : public GeomObjectTest {
protected:
    // One position-and-normal triangle mesh per entry, each vertex at (x, 0, 0).
    static ScenePack::Mesh Triangle(float x) {
        std::vector<float> floats;
        // Six floats per vertex, position then normal; only y tells the three vertices apart.
        for (int v = 0; v < 3; ++v) floats.insert(floats.end(), {x, float(v), 0, 0, 0, 1});
        return PackMesh(D3DFVF_XYZ | D3DFVF_NORMAL, floats, 3, {0, 1, 2});
    }
    // Frames at the given times (ms) with the given mesh counts; frame f's meshes sit at x = f.
    GeomObject* Animated(const std::vector<int>& timesMs, const std::vector<int>& meshCounts) {
        ScenePack::GeomObject message;
        message.mutable_object()->set_name("kelp");
        // The two lists run in parallel, so `meshCounts` needs an entry for every time.
        for (size_t f = 0; f < timesMs.size(); ++f) {
            ScenePack::MeshFrame* frame = message.add_meshframe();
            frame->set_time(timesMs[f]);
            for (int m = 0; m < meshCounts[f]; ++m) *frame->add_mesh() = Triangle(float(f));
        }
        return Keep(new GeomObject(message, &m_scene), {0, 0, 0});
    }
    // Position comes first in the vertex, so the first float is x. As frame f sits at x = f, the
    // value reads as a frame number: 0.5 is halfway from frame 0 to frame 1.
    static float FirstX(Mesh* mesh) { return reinterpret_cast<const float*>(mesh->GetVertexBuffer()->GetData())[0]; }
    // `t` is an absolute time, not a step from the current one.
    static void AdvanceTo(GeomObject* object, float t) { object->GetMeshAnimation().m_timer.SetTime(t); }
};

TEST_F(MeshAnimationTest, StartingNeedsTwoFramesAndAWindowAndUnfreezesTheObject) {
    GeomObject* single = Animated({0}, {1});
    // Kept to show that a refused start leaves the vertex buffer's usage alone.
    const DWORD usage = single->GetMesh(0)->GetVertexBufferUsage();
    single->StartMeshAnimation(0, 1000, 0, 1.f, -1, false);
    EXPECT_FALSE(single->IsMeshAnimationActive());
    EXPECT_EQ(single->GetMesh(0)->GetVertexBufferUsage(), usage);

    GeomObject* kelp = Animated({0, 1000, 2000}, {1, 1, 1});
    // Start and end are equal, so the window is empty and the start is refused.
    kelp->StartMeshAnimation(500, 500, 0, 1.f, -1, false);
    EXPECT_FALSE(kelp->IsMeshAnimationActive());
    EXPECT_EQ(kelp->GetMesh(0)->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC, 0u);

    kelp->SetStatic(true);
    kelp->StartMeshAnimation(0, 2000, 500, 1.f, -1, false);
    EXPECT_TRUE(kelp->IsMeshAnimationActive());
    // The qualified call reads the base class's answer directly, past any override in GeomObject.
    EXPECT_FALSE(kelp->Object::IsStatic());
    // Blending rewrites the vertices as the animation runs, so a successful start turns the buffer
    // dynamic.
    EXPECT_NE(kelp->GetMesh(0)->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC, 0u);
    EXPECT_EQ(kelp->GetFirstMeshFrameTimeMs(), 0u);
    EXPECT_EQ(kelp->GetLastMeshFrameTimeMs(), 2000u);

    kelp->UpdateAnimation();  // offset 0.5 s: halfway from frame 0 to frame 1
    EXPECT_FLOAT_EQ(FirstX(kelp->GetMesh(0)), 0.5f);
    AdvanceTo(kelp, 1.75f);
    kelp->UpdateAnimation();
    EXPECT_FLOAT_EQ(FirstX(kelp->GetMesh(0)), 1.75f);
}

TEST_F(MeshAnimationTest, MeshEventsFireWhenTheTimeReachesOrWrapsPastThem) {
    GeomObject* kelp = Animated({0, 1000, 2000}, {1, 1, 1});
    std::vector<std::pair<int, float>> fired;
    // The time handed over is the animation's current time, not the event's own: the event at 1.5
    // reports 1.75 when the step lands there.
    auto record = [&](int value, GeomObject* object, float time) {
        EXPECT_EQ(object, kelp);
        fired.push_back({value, time});
    };
    kelp->AddMeshEvent(0.5f, record, 1);
    kelp->AddMeshEvent(1.5f, record, 2);
    kelp->AddMeshEvent(5.f, record, 3);  // outside the window: never
    kelp->StartMeshAnimation(0, 2000, 0, 1.f, -1, false);
    // The steps depend on their order, since each covers the span from the previous time. Going
    // from 1.75 to 2.5 runs to the window's end at 2 and on to 0.5, which passes event 1 but not
    // event 2.
    struct Step {
        float t;
        std::vector<std::pair<int, float>> fired;
    } steps[] = {
        {0.25f, {}},
        {0.5f, {{1, 0.5f}}},           // reached exactly
        {1.75f, {{2, 1.75f}}},         // crossed
        {2.5f, {{1, 0.5f}}},           // wrapped to 0.5: the end of the window and its start
        {3.75f, {{2, 1.75f}}},
    };
    for (const Step& step : steps) {
        fired.clear();
        AdvanceTo(kelp, step.t);
        kelp->UpdateAnimation();
        EXPECT_EQ(fired, step.fired) << step.t;
    }
}

TEST_F(MeshAnimationTest, FramesWithDifferentMeshCountsBlendOnlyTheMeshesAllHave) {
    // The object has one mesh; the second frame has three.
    GeomObject* kelp = Animated({0, 1000}, {1, 3});
    // The object takes its mesh count from the first frame, so two meshes of the second frame have
    // nothing to blend into.
    ASSERT_EQ(kelp->GetMeshCount(), 1u);
    ASSERT_EQ(kelp->GetMeshFrame(1)->meshes.size(), 3u);
    kelp->StartMeshAnimation(0, 1000, 250, 1.f, -1, false);
    kelp->UpdateAnimation();
    // The 250 ms offset is a quarter of the way from x = 0 to x = 1.
    EXPECT_FLOAT_EQ(FirstX(kelp->GetMesh(0)), 0.25f);
}

TEST_F(MeshAnimationTest, FramesThatShareOneTimeDoNotDivideByZero) {
    // The window of 1000 ms is valid, but the distance between any two frames is zero.
    GeomObject* kelp = Animated({500, 500, 500}, {1, 1, 1});
    kelp->StartMeshAnimation(0, 1000, 500, 1.f, -1, false);
    kelp->UpdateAnimation();
    int frame = -1;
    float blend = -1;
    kelp->GetMeshAnimation().GetFrames(&frame, &blend, nullptr);
    EXPECT_EQ(frame, 0);
    // An inactive state would leave the -1 in place, so the zero also shows that the animation was
    // started.
    EXPECT_EQ(blend, 0.f);
    // A blend of zero divided by zero would reach the vertices as NaN.
    EXPECT_TRUE(std::isfinite(FirstX(kelp->GetMesh(0))));
}

}  // namespace
