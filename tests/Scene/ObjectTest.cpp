/*
 * Exercises Object as a node in a scene tree: linking, world matrices, modifiers, billboards and
 * the debug display. A typical test links a few objects under a root, sets local matrices and
 * calls Update, which composes world matrices downwards and runs modifiers and billboard turning
 * on the way, then reads the world matrix or a recorded log. The billboard camera, the debug
 * display and the debug overlay are shared by the whole process, so tests that set them also clear
 * them again.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "SceneTestSupport.h"
#include "Engine/DebugInfo.h"
#include "Utils/ProcessWideTesting.h"
#include "Scene/Object.h"
#include "Scene/ObjectDebugDisplay.h"
#include "Scene/ObjectModifier.h"
#include "Packs/ScenePackWriter.h"

using namespace pelagor::test;
using namespace pelagor::packs;

namespace {

class ObjectTest : public SceneTest {
protected:
    // Tests hand over the address of a local camera. Clearing it here also covers a test that
    // returned early, so no later test meets a camera that is gone.
    void TearDown() override {
        SetBillboardCamera(nullptr);
        SceneTest::TearDown();
    }
};

// Writes its name to a log on each Apply, so the log shows which modifiers ran and in what order.
// Several instances may share one log, which the test owns and must keep alive as long as they
// run.
class RecordingModifier : public ObjectModifier {
public:
    RecordingModifier(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_pLog(log) {}
    void Apply(Object* object) override {
        m_pLog->push_back(m_name);
        // The exchange empties the field before the call, so the pending modifier is queued once
        // however often Apply runs. It is queued while the object is going through its modifiers,
        // which is the case the pending list has to handle.
        if (m_pPending) object->AddPendingModifier(std::exchange(m_pPending, nullptr));
    }
    std::string GetName() const override { return m_name; }
    // Not owned; the tests point it at a modifier on the stack.
    ObjectModifier* m_pPending = nullptr;

private:
    std::string m_name;
    std::vector<std::string>* m_pLog;
};

BillboardCamera CameraAt(float x, float y, float z) {
    BillboardCamera camera;
    camera.world = Translation(x, y, z);
    // The view stays identity wherever the camera stands, so the position is found only in the
    // world matrix.
    D3DXMatrixIdentity(&camera.view);
    camera.up = D3DXVECTOR3(0, 0, 1);
    return camera;
}

// Rows 0 to 2 of a Direct3D world matrix are the object's local x, y and z axes in world space,
// with their length giving the scale.
D3DXVECTOR3 Row(const D3DXMATRIX& m, int row) { return D3DXVECTOR3(m.m[row][0], m.m[row][1], m.m[row][2]); }

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

}  // namespace

TEST_F(ObjectTest, IsSixteenByteAligned) {
    for (int i = 0; i < 8; ++i) {
        std::unique_ptr<Object> object(new Object("o"));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object.get()) % 16, 0u);
        // The matrix is checked as well as the object, because its offset inside the object must
        // also be a multiple of 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&object->GetMatrix()) % 16, 0u);
    }
}

TEST_F(ObjectTest, LinkMovesChildrenAndRefusesCycles) {
    Object root("Root"), a("A"), b("B"), c("C");
    root.Link(&a);
    a.Link(&b);
    b.Link(&c);
    // C is already a descendant of A, so this link would close a loop. A refused link returns
    // false, is logged, and leaves A under its old parent.
    EXPECT_FALSE(c.Link(&a));
    EXPECT_FALSE(a.Link(&a));
    EXPECT_NE(NewLog().find("Object A cannot be linked under C"), std::string::npos);
    EXPECT_EQ(a.GetParent(), &root);

    EXPECT_EQ(b.GetChildCount(), 1);
    // An object has one place in the tree: linking C under the root also takes it out of B's
    // children and lowers B's count.
    root.Link(&c);  // moves it
    EXPECT_EQ(b.GetChildren().size(), 0u);
    EXPECT_EQ(b.GetChildCount(), 0);
    EXPECT_EQ(root.GetChildCount(), 2);
    EXPECT_FALSE(b.HasChildren());
    EXPECT_EQ(c.GetParentName(), "Root");
    root.Unlink(&c);
    EXPECT_EQ(c.GetParent(), &root);  // unlinking leaves the parent field
    EXPECT_EQ(root.GetChildCount(), 1);

    std::vector<std::string> order;
    Object d("D");
    a.Link(&d);
    root.ForEachDescendant([&](Object* o) { order.push_back(o->GetName()); });
    // Each parent comes before its children, and the starting object is not visited. C is missing
    // because it was unlinked above.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "D"}));
}

// One long parent chain, linked from the top down and from the bottom up: linking stays
// linear, the walks use no recursion, and the cycle test still refuses the bottom as a parent.
TEST_F(ObjectTest, LongChainsLinkAndWalkWithoutRecursion) {
    // Deep enough that a walk using one call frame per level would risk running out of stack.
    constexpr size_t kDepth = 100000;
    for (const bool topDown : {true, false}) {
        SCOPED_TRACE(topDown);
        std::vector<std::unique_ptr<Object>> chain;
        for (size_t i = 0; i < kDepth; ++i) chain.push_back(std::make_unique<Object>("o" + std::to_string(i)));
        for (size_t n = 1; n < kDepth; ++n) {
            // Top down, i runs from 1 up and each new child is a bare object; bottom up, it runs
            // from 99999 down and each child brings its whole subtree. A cycle test that climbed
            // from the parent every time would need about 5 billion steps in the first order, and
            // one that searched the child's subtree as many in the second.
            const size_t i = topDown ? n : kDepth - n;
            ASSERT_TRUE(chain[i - 1]->Link(chain[i].get()));
        }
        EXPECT_FALSE(chain.back()->Link(chain.front().get()));
        EXPECT_EQ(chain.front()->GetParent(), nullptr);

        // The offset sits one level below the top, so the last object reads x = 1 only if the
        // update carried it through the whole chain.
        chain[1]->SetMatrix(Translation(1, 0, 0));
        chain.front()->Update();
        ExpectNear(*chain.back()->GetWorldPosition(), D3DXVECTOR3(1, 0, 0), "bottom");
        for (auto& object : chain) object->SetStatic(true);
        chain.front()->ClearStaticFlag();
        EXPECT_FALSE(chain.back()->IsStatic());
        size_t visited = 0;
        chain.front()->ForEachDescendant([&](Object*) { ++visited; });
        EXPECT_EQ(visited, kDepth - 1);
    }
}

TEST_F(ObjectTest, UpdateComposesWorldMatrices) {
    Object root("Root"), arm("Arm"), hand("Hand");
    root.Link(&arm);
    arm.Link(&hand);
    arm.SetMatrix(Translation(1, 0, 0));
    hand.SetMatrix(Translation(0, 2, 0));
    root.Update();
    ExpectNear(*hand.GetWorldPosition(), D3DXVECTOR3(1, 2, 0), "world");
    arm.SetStatic(true);
    hand.SetStatic(true);
    arm.SetMatrix(Translation(5, 0, 0));  // a static object's new matrix unfreezes its subtree
    EXPECT_FALSE(hand.IsStatic());
    // The hand's own matrix did not change. It reaches (5, 2, 0) only because its static flag was
    // cleared along with the arm's; a stale result would still be (1, 2, 0).
    root.Update();
    ExpectNear(*hand.GetWorldPosition(), D3DXVECTOR3(5, 2, 0), "after move");
}

TEST_F(ObjectTest, ModifiersRunInOrderAndPendingOnesJoinNextUpdate) {
    std::vector<std::string> log;
    RecordingModifier first("Bend", &log), second("Noise", &log), third("Bend", &log), late("Late", &log);
    // Queued by "Bend" during the first update, "Late" is absent from that log and runs last in
    // the second.
    first.m_pPending = &late;
    Object object("Fish");
    object.AddModifier(&first);
    object.AddModifier(&second);
    object.AddModifier(&third);
    object.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"Bend", "Noise", "Bend"}));
    log.clear();
    object.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"Bend", "Noise", "Bend", "Late"}));
    // The number counts matches of the name from zero, so 1 means the second "Bend" and 2 finds
    // nothing. GetModifier takes a plain position instead: with four modifiers attached, 4 is the
    // first index out of range and gives null.
    EXPECT_EQ(object.FindModifier("Bend", 1), &third);
    EXPECT_EQ(object.FindModifier("Bend", 2), nullptr);
    EXPECT_EQ(object.GetModifier(4), nullptr);
    EXPECT_EQ(object.GetModifier(-1), nullptr);
    // Removal closes the gap, so the third modifier moves to index 1.
    object.RemoveModifier(&second);
    EXPECT_EQ(object.GetModifier(1), &third);
    EXPECT_EQ(ObjectModifier().GetName(), "Undefined");
}

TEST_F(ObjectTest, CopyKeepsPendingModifiersButNotModifiersOrChildren) {
    std::vector<std::string> log;
    RecordingModifier modifier("M", &log), pending("P", &log);
    Object root("Root"), source("Fish"), child("Fin");
    root.Link(&source);
    source.Link(&child);
    source.AddModifier(&modifier);
    source.AddPendingModifier(&pending);
    // The copy joins the source's parent as its last child, without any call to Link.
    Object copy(source, "Fish2");
    EXPECT_EQ(copy.GetName(), "Fish2");
    EXPECT_EQ(copy.GetModifierCount(), 0);
    EXPECT_TRUE(copy.GetChildren().empty());
    EXPECT_EQ(copy.GetParent(), &root);
    EXPECT_EQ(root.GetChildren().back(), &copy);
    // The pending modifier came along with the copy and is attached by this update, which raises
    // the count from 0 to 1.
    copy.Update();
    EXPECT_EQ(copy.GetModifierCount(), 1);
}

TEST_F(ObjectTest, BillboardsTurnTowardsTheCamera) {
    const BillboardCamera camera = CameraAt(10, 0, 0);
    // The camera has to be set before Update, where the turning takes place.
    SetBillboardCamera(&camera);
    Object root("Root");

    // "bb_": about local z only, +y towards the camera.
    ScenePack::ObjectProperties weed;
    weed.set_name("bb_Weed");
    AddMatrixFrame(&weed, 0, Translation(0, 0, 0));
    Object zAxis(weed);
    zAxis.SetBillboard(true);
    root.Link(&zAxis);
    // Full facing: +y at the camera, +z along the camera's up.
    Object facing("bb2_Plant");
    facing.SetBillboard(true);
    D3DXMATRIX scale;
    facing.SetMatrix(*D3DXMatrixScaling(&scale, 2, 2, 2));
    root.Link(&facing);
    root.Update();

    ExpectNear(Row(zAxis.GetWorldMatrix(), 1), D3DXVECTOR3(1, 0, 0), "bb_ +y");
    ExpectNear(Row(zAxis.GetWorldMatrix(), 2), D3DXVECTOR3(0, 0, 1), "bb_ +z");
    // The direction to the camera is (1, 0, 0); the scale of 2 must survive the turn, so the row
    // has length 2.
    ExpectNear(Row(facing.GetWorldMatrix(), 1), D3DXVECTOR3(2, 0, 0), "bb2_ +y, scale kept");
    ExpectNear(Row(facing.GetWorldMatrix(), 2), D3DXVECTOR3(0, 0, 2), "bb2_ +z");
}

// "bb3": the object rolls so that its local -y follows the camera's up direction.
TEST_F(ObjectTest, CameraRollBillboardFollowsTheCameraUp) {
    const BillboardCamera camera = CameraAt(0, 0, -10);
    SetBillboardCamera(&camera);
    ScenePack::ObjectProperties properties;
    properties.set_name("bb3Ray");
    AddMatrixFrame(&properties, 0, Translation(0, 0, 0));
    Object root("Root"), ray(properties);
    root.Link(&ray);
    root.Update();
    // An unturned object would have its -y at (0, -1, 0), so this expects a half turn about z,
    // which leaves +z alone. The direction matches the y axis of the identity view, not the
    // camera's up field, which is (0, 0, 1).
    ExpectNear(-Row(ray.GetWorldMatrix(), 1), D3DXVECTOR3(0, 1, 0), "bb3 -y");
    ExpectNear(Row(ray.GetWorldMatrix(), 2), D3DXVECTOR3(0, 0, 1), "bb3 +z");
}

// A fish at (1, 0, 0) under the root, with keys at (1, 0, 0) and (2, 0, 0).
static void LinkKeyedFish(Object& root, Object& fish) {
    root.Link(&fish);
    fish.AddKey(0, Translation(1, 0, 0));
    fish.AddKey(100, Translation(2, 0, 0));
    fish.SetMatrix(Translation(1, 0, 0));
    // Brings the world matrices up to date, since the tests then update the fish alone.
    root.Update();
}

// With no display of its own the program draws into the debug overlay.
TEST_F(ObjectTest, DebugDisplayGoesToTheOverlay) {
    // Starts from a new overlay so that the vertex counts below come from this test only; the
    // reset at the end keeps its lines from reaching later tests.
    ResetProcessWide<CDebugInfo>();
    CDebugInfo* overlay = GetDebugInfo();
    Object root("Root"), fish("Fish");
    LinkKeyedFish(root, fish);
    fish.Update();
    EXPECT_TRUE(overlay->GetTriangleBatch().GetVertices().empty());  // the flag is off
    fish.SetShowDebugInfo(true);
    fish.Update();
    const auto& triangles = overlay->GetTriangleBatch().GetVertices();
    const auto& lines = overlay->GetLineBatch().GetVertices();
    EXPECT_EQ(triangles.size(), 3u * 6u * 3u);  // three arrows of six triangles
    ASSERT_EQ(lines.size(), 2u * 2u);           // the key path: two lines
    // Vertex 3 is the end of the second line, where the second key lies.
    EXPECT_EQ(D3DXVECTOR3(lines[3].x, lines[3].y, lines[3].z), D3DXVECTOR3(2, 0, 0));
    ResetProcessWide<CDebugInfo>();
}

TEST_F(ObjectTest, DebugDisplayShowsAxesNameAndKeyPath) {
    // Keeps the end point of each arrow and line and drops the start and colour.
    struct Recorder : IObjectDebugDisplay {
        void AddArrow(const D3DXVECTOR3&, const D3DXVECTOR3& to, const D3DXCOLOR&) override { arrows.push_back(to); }
        void AddLine(const D3DXVECTOR3&, const D3DXVECTOR3& to, const D3DXCOLOR&) override { path.push_back(to); }
        void AddObjectName(const std::string& text, const D3DXVECTOR3&, unsigned) override { name = text; }
        std::vector<D3DXVECTOR3> arrows, path;
        std::string name;
    } recorder;
    SetObjectDebugDisplay(&recorder);
    Object root("Root"), fish("Fish");
    LinkKeyedFish(root, fish);
    EXPECT_TRUE(fish.SetShowDebugInfo(true));
    fish.Update();
    // Detached before the assertions, because a failed ASSERT leaves the function and the recorder
    // is a local.
    SetObjectDebugDisplay(nullptr);
    ASSERT_EQ(recorder.arrows.size(), 3u);
    // The fish stands at (1, 0, 0) and the arrow is 10 units long, so its tip is at (1, 10, 0).
    ExpectNear(recorder.arrows[1], D3DXVECTOR3(1, 10, 0), "y arrow");
    EXPECT_EQ(recorder.name, "Fish");
    ASSERT_EQ(recorder.path.size(), 2u);
    ExpectNear(recorder.path[1], D3DXVECTOR3(2, 0, 0), "second key");
}

TEST_F(ObjectTest, PackNamesSetBillboardFlags) {
    ScenePack::ObjectProperties properties;
    AddMatrixFrame(&properties, 0, Translation(1, 2, 3));
    properties.set_name("bb3Sunray");
    Object roll(properties);
    EXPECT_TRUE(roll.IsBillboard());
    EXPECT_TRUE(roll.IsBillboardCameraRoll());
    properties.set_name("Rock");
    Object rock(properties);
    EXPECT_FALSE(rock.IsBillboard());
    // The z-axis flag is set even on an object that is no billboard, so it must not be read as
    // meaning that the object turns.
    EXPECT_TRUE(rock.IsBillboardZAxis());
    ExpectNear(*rock.GetLocalPosition(), D3DXVECTOR3(1, 2, 3), "first key");
}

TEST_F(ObjectTest, DistanceUsesTheTableSquareRoot) {
    Object object("o");
    object.SetLocalPosition(3, 4, 0);
    EXPECT_EQ(object.GetLocalDistanceTo(3, 4, 0), 0.0f);
    for (float d : {1e-3f, 0.5f, 5.0f, 123.0f, 4096.0f}) {
        object.SetLocalPosition(d, 0, 0);
        // The root is approximate, so the tolerance grows with the distance: 0.0005 at 5 and about
        // 0.41 at 4096. A distance of zero must still come out exact, as checked above.
        EXPECT_NEAR(object.GetLocalDistanceTo(0, 0, 0), d, d * 1e-4f) << d;
    }
}

TEST_F(ObjectTest, FloatHelpers) {
    // The first argument is the weight of the second one: 1 gives 5 and 0 gives 3. BlendMatrices
    // weights its first matrix in the same way, 0.25 * 4 + 0.75 * 0 = 1.
    EXPECT_EQ(Lerp(1, 5, 3), 5.0f);
    EXPECT_EQ(Lerp(0, 5, 3), 3.0f);
    EXPECT_EQ(Sign(-0.5f), -1.0f);
    EXPECT_EQ(Sign(0), 1.0f);
    // The second vector has length 2, so the angle must not depend on the lengths.
    EXPECT_FLOAT_EQ(AngleBetween(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, -2, 0)), D3DX_PI / 2);
    const D3DXMATRIX blended = BlendMatrices(Translation(4, 0, 0), Translation(0, 0, 0), 0.25f);
    EXPECT_EQ(blended._41, 1.0f);
}
