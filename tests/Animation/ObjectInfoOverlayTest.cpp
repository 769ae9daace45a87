/*
 * Drives the process-wide overlay through picking, visibility toggling, object lifetime and text
 * output, with fake objects in place of scene ones. A FakeInfo enters the overlay's list when
 * constructed and leaves it when destroyed, so declaration order in a test is also list order.
 * Each test starts from a reset overlay, then feeds OnInput an action and a screen point and looks
 * at the selection and at the state the overlay wrote back into the fakes. The last test compares
 * the description text line by line.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Animation/ObjectInfoOverlay.h"
#include "Animation/ObjectInformation.h"
#include "FakeCamera.h"
#include "RecordingDebugSink.h"
#include "Utils/ProcessWideTesting.h"
#include "common/TempFolders.h"

namespace {
struct FakeInfo : CObjectInformation {
    explicit FakeInfo(std::string n, float d = -1.f, bool geometry = true) : name(std::move(n)), distance(d), geom(geometry) {}
    std::string GetName() override { return name; }
    unsigned GetVertexCount() override { return 0; }
    unsigned GetFaceCount() override { return 0; }
    const float* GetWorldPosition() override { return &position.x; }
    // A negative distance means the object is never hit, and x of 100 or more misses whatever the
    // distance; y plays no part. A point such as (500, 500) therefore misses every fake. On a
    // miss, out is left unwritten.
    bool PickAtScreenPoint(int x, int, float* out) override {
        if (distance < 0 || x >= 100) return false;
        *out = distance;
        return true;
    }
    bool IsVisible() override { return visible; }
    bool IsGeomObject() override { return geom; }
    DWORD GetDebugFlags() override { return flags; }
    void SetDebugFlags(DWORD f) override { flags = f; }
    // Keeps the children argument too, so a test can tell that the overlay asked for the whole
    // subtree.
    void SetVisible(bool v, bool children) override {
        visible = v;
        withChildren = children;
    }
    void Describe(CObjectInfoDescription* d) override {
        d->name = name;
        d->position = position;
    }

    std::string name;
    float distance;
    bool geom;
    D3DXVECTOR3 position = D3DXVECTOR3(1, 2, 3);
    bool visible = true, withChildren = false;
    DWORD flags = 0x100;
};

class ObjectInfoOverlayTest : public pelagor::test::PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        // The list counts and the cycle index checked below hold only if nothing is left over from
        // an earlier test.
        ResetProcessWide<ObjectInfoOverlay>();
    }
    ObjectInfoOverlay& Overlay() { return *GetObjectInfoOverlay(); }
};

TEST_F(ObjectInfoOverlayTest, RepeatedPicksStepFromNearToFarAndRound) {
    // far is created before the near ones, so creation order alone would give the wrong sequence.
    // nearA and nearB tie at 2, and the tie falls back to creation order.
    FakeInfo missed("missed"), far("far", 5.f), nearA("nearA", 2.f), nearB("nearB", 2.f);
    FakeInfo hidden("hidden", 1.f);
    // At distance 1 this one would be picked first. It stays in the list, hence the count of 5,
    // but picks pass over it.
    hidden.SetPickable(false);
    ASSERT_EQ(5u, Overlay().GetObjects().size());
    const FakeInfo* expected[] = {&nearA, &nearB, &far, &nearA};
    for (const FakeInfo* object : expected) {
        Overlay().OnInput(0, 10, 10);
        EXPECT_EQ(object, Overlay().GetSelected()) << object->name;
        // The fake starts with 0x100; selecting it adds the bits 0x3f and keeps the old one,
        // giving 0x13f.
        EXPECT_EQ(0x13fu, object->flags);
    }
    EXPECT_EQ(0x100u, far.flags);  // the previous selection's debug bits are cleared
    EXPECT_EQ(0x100u, nearB.flags);

    // The loop ended on nearA in its second round, so the same point moves on to nearB.
    Overlay().OnInput(0, 10, 10);
    EXPECT_EQ(&nearB, Overlay().GetSelected());
    Overlay().OnInput(0, 20, 20);  // a new point starts again with the nearest
    EXPECT_EQ(&nearA, Overlay().GetSelected());

    Overlay().OnInput(0, 500, 500);  // nothing hit: the selection stays, the cycle restarts
    EXPECT_EQ(&nearA, Overlay().GetSelected());
    EXPECT_EQ(-1, Overlay().GetCycleIndex());
}

TEST_F(ObjectInfoOverlayTest, OneObjectUnderThePointAlternatesAndNonGeometryIsNotSelected) {
    FakeInfo only("only", 3.f);
    Overlay().OnInput(0, 1, 1);
    EXPECT_EQ(&only, Overlay().GetSelected());
    // With a single hit, the second pick at the same point clears the selection, and the third
    // selects the object again.
    Overlay().OnInput(0, 1, 1);
    EXPECT_EQ(nullptr, Overlay().GetSelected());
    EXPECT_EQ(0x100u, only.flags);
    Overlay().OnInput(0, 1, 1);
    EXPECT_EQ(&only, Overlay().GetSelected());

    // Now only the light can be hit. Hitting a non-geometry object clears the selection, whereas
    // hitting nothing at all keeps it.
    only.distance = -1.f;
    FakeInfo light("light", 1.f, false);
    Overlay().OnInput(0, 2, 2);
    EXPECT_EQ(nullptr, Overlay().GetSelected());
    EXPECT_EQ(0x100u, only.flags);
}

TEST_F(ObjectInfoOverlayTest, VisibilityToggleAndCamera) {
    FakeInfo object("object", 1.f);
    Overlay().OnInput(1, 0, 0);  // nothing selected: nothing happens
    EXPECT_TRUE(object.visible);
    Overlay().SetSelected(&object);
    Overlay().OnInput(1, 0, 0);
    EXPECT_FALSE(object.visible);
    EXPECT_TRUE(object.withChildren);
    Overlay().OnInput(1, 0, 0);
    EXPECT_TRUE(object.visible);
    // The first argument chooses the action: 0 picks, 1 toggles visibility, and 7 leaves the
    // object as it is.
    Overlay().OnInput(7, 0, 0);
    EXPECT_TRUE(object.visible);

    FakeCamera camera;
    Overlay().SetCamera(&camera);
    // Passing null does not detach the camera; the earlier one stays set.
    Overlay().SetCamera(nullptr);
    EXPECT_EQ(&camera, Overlay().GetCamera());
}

TEST_F(ObjectInfoOverlayTest, DestroyedObjectsLeaveOnlyTheirOwnEntryAndTheSelection) {
    FakeInfo first("first", 1.f);
    auto doomed = std::make_unique<FakeInfo>("doomed", 2.f);
    FakeInfo last("last", 3.f);
    Overlay().SetSelected(doomed.get());
    doomed.reset();
    ASSERT_EQ(2u, Overlay().GetObjects().size());
    EXPECT_EQ(&first, Overlay().GetObjects()[0]);
    EXPECT_EQ(&last, Overlay().GetObjects()[1]);
    EXPECT_EQ(nullptr, Overlay().GetSelected());
    // Both calls work on the selection, so they would reach the destroyed object if its pointer
    // had been kept.
    Overlay().OnInput(1, 0, 0);
    Overlay().Draw();
}

// Objects leave in any order (a scene frees its objects in name order, not in the order they
// came): the others keep the order they were added in, and picks step through them in it.
TEST_F(ObjectInfoOverlayTest, ObjectsLeavingInAnyOrderKeepTheOthersInTheirOrder) {
    std::vector<std::unique_ptr<FakeInfo>> objects;
    for (int i = 0; i < 1000; ++i) objects.push_back(std::make_unique<FakeInfo>(std::to_string(i), 2.f));
    // Frees 143 of the 1000 objects in scattered order: i = 0, 7, 14 gives indices 0, 723, 446.
    // 389 shares no factor with 1000, so no index comes up twice. reset() leaves a null slot, so
    // size() stays 1000 throughout.
    for (size_t i = 0; i < objects.size(); i += 7) objects[(i * 389) % objects.size()].reset();
    std::vector<CObjectInformation*> expected;
    for (const auto& object : objects)
        if (object) expected.push_back(object.get());
    EXPECT_EQ(Overlay().GetObjects(), expected);
    // Equal distances: the picks go in the order the objects were added.
    for (size_t i = 0; i < 3; ++i) {
        Overlay().OnInput(0, 0, 0);
        EXPECT_EQ(Overlay().GetSelected(), expected[i]);
    }
    // This also destroys the object selected by the last pick, so the selection must end up null.
    objects.clear();
    EXPECT_TRUE(Overlay().GetObjects().empty());
    EXPECT_EQ(Overlay().GetSelected(), nullptr);
}

TEST_F(ObjectInfoOverlayTest, DescriptionLines) {
    CObjectInfoDescription d;
    d.name = "Rock01";
    // This point is 5 units from the origin (9 + 16 = 25), matching the camera distance expected
    // below.
    d.position = D3DXVECTOR3(3, 4, 0);
    d.animationRunning = true;
    d.animationTime = 2.5;
    d.animationLength = 1.0;
    // The expected 750 agrees with 2.5 + 0.25 = 2.75, wrapped by the length 1.0 to 0.75 and
    // printed in thousandths.
    d.animationStart = 0.25;
    d.hasParent = true;
    d.parentName = "SceneRoot";
    CObjectInfoMesh plain;
    plain.faces = 12;
    plain.vertices = 8;
    // Two texture sets, with the size given for set 1 only; set 0 keeps the default of two
    // components, hence TEXCOORD0(2) and TEXCOORD1(3).
    plain.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1);
    CObjectInfoMesh dressed = plain;
    // This format has no texture set, so the TEXCOORD0(3) in the expected second stream does not
    // come from it.
    dressed.fvf = D3DFVF_XYZB2 | D3DFVF_DIFFUSE;
    dressed.hasBones = true;
    dressed.hasMaterial = true;
    dressed.materialName = "Stone";
    dressed.effectName = "BasicDiffuse";
    dressed.filledMaps = (1u << 0) | (1u << 3) | (1u << 7);
    dressed.diffuse = {1, 0.5f, 0, 1};
    dressed.hasMetadata = true;
    dressed.metadataJson = "{\"a\":1}";
    d.meshes = {plain, dressed};
    FakeCamera camera;
    const std::vector<std::string> expected = {
        "Object: Rock01",
        "Position: 3.000000, 4.000000, 0.000000",
        "Animation time: 750.000000",
        "Distance from camera: 5.000000",
        "Parent: SceneRoot",
        "Visible: true",
        "Mesh 0: [faces: 12   vertices: 8",
        "   format: S: POSITION NORMAL TEXCOORD0(2) TEXCOORD1(3) \n",
        "Mesh 0: [faces: 12   vertices: 8]",
        "Mesh 1: [faces: 12   vertices: 8   material: Stone   maps: DBDa",
        "   effect: BasicDiffuse",
        "   format: S: POSITION_B2 COLOR0  S: TEXCOORD0(3) BLENDINDICES \n",
        "   material props: (D 1.00 0.50 0.00 1.00, A 0.00 0.00 0.00 0.00, S 0.00 0.00 0.00 0.00)",
        "   metadata: {\"a\":1}]",
    };
    EXPECT_EQ(expected, ObjectInfoOverlay::Describe(d, &camera));

    RecordingDebugSink sink;
    FakeInfo object("Picked", 1.f);
    Overlay().SetSelected(&object);
    Overlay().Draw();
    // FakeInfo::Describe fills in just the name and position, so far fewer lines are printed than
    // the 14 above.
    ASSERT_EQ(4u, sink.printed.size());
    EXPECT_EQ("Object: Picked", sink.printed[0]);
}
}  // namespace
