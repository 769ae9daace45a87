#include <gtest/gtest.h>

#include "Animation/Octree.h"
#include "Engine/Occluders.h"
#include "OctreeFakes.h"
#include "RecordingDebugSink.h"
#include "Utils/Log.h"
#include "common/TempFolders.h"

namespace {
class OctreeTest : public pelagor::test::PelagorTest {
protected:
    // Eight unit boxes, one in each octant of the root box.
    void AddCorners() {
        for (int i = 0; i < 8; ++i)
            corners[i] = scene.AddBox("box" + std::to_string(i),
                                      D3DXVECTOR3(i & 1 ? 5.f : -5.f, i & 2 ? 5.f : -5.f, i & 4 ? 5.f : -5.f));
    }
    FakeScene scene;
    COctreeManager manager{&scene};
    FakeGeomObject* corners[8] = {};
};

TEST_F(OctreeTest, BuildAndFrustumMarking) {
    AddCorners();
    FakeGeomObject* straddling = scene.Add("straddling", D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1));
    manager.Build(COctreeNode::kOctree, 1);
    ASSERT_EQ(9u, manager.GetStaticObjects().size());
    COctreeNode* root = manager.GetRoot();
    EXPECT_EQ(D3DXVECTOR3(5.5f, 5.5f, 5.5f), root->GetBoxMax());
    EXPECT_EQ(D3DXVECTOR3(-5.5f, -5.5f, -5.5f), root->GetBoxMin());
    ASSERT_EQ(8u, root->GetChildren().size());
    for (const auto& child : root->GetChildren()) EXPECT_EQ(1u, child->GetObjects().size());

    // Everything left of x = 0 goes; the children's boxes end exactly on that plane, which
    // counts as outside. The straddling box lives in the root only and stays.
    D3DXPLANE planes[6];
    HalfSpaceFrustum(planes, 0.f);
    manager.Cull(planes);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(!(i & 1), corners[i]->culled) << i;
    EXPECT_FALSE(straddling->culled);
    EXPECT_EQ(4, manager.CountCulled());
    EXPECT_TRUE(root->IsVisible());
    EXPECT_FALSE(root->IsFullyInside());

    // A frustum holding everything clears the marks at the root.
    HalfSpaceFrustum(planes, -100.f);
    manager.Cull(planes);
    EXPECT_EQ(0, manager.CountCulled());
    EXPECT_TRUE(root->IsFullyInside());
    // One wholly past everything hides all at the root.
    HalfSpaceFrustum(planes, 100.f);
    manager.Cull(planes);
    EXPECT_EQ(9, manager.CountCulled());

    manager.SetEnabled(false);  // nothing stays hidden, and the cull no longer runs
    EXPECT_EQ(0, manager.CountCulled());
    manager.Cull(planes);
    EXPECT_EQ(0, manager.CountCulled());
}

TEST_F(OctreeTest, DepthZeroQuadtreeAndSplitBoundaries) {
    AddCorners();
    manager.Build(COctreeNode::kOctree, 0);
    EXPECT_TRUE(manager.GetRoot()->GetChildren().empty());
    EXPECT_EQ(8u, manager.GetRoot()->GetObjects().size());
    EXPECT_EQ(D3DXVECTOR3(-5.5f, -5.5f, -5.5f), manager.GetRoot()->GetCorner(0));
    EXPECT_EQ(D3DXVECTOR3(5.5f, -5.5f, 5.5f), manager.GetRoot()->GetCorner(4));

    // A box ending exactly on the split plane still lies in its half.
    scene.Add("edge", D3DXVECTOR3(-5.5f, 1, -1), D3DXVECTOR3(0, 2, 1));
    manager.Build(COctreeNode::kQuadtree, 1);
    const auto& children = manager.GetRoot()->GetChildren();
    ASSERT_EQ(4u, children.size());
    for (const auto& child : children) {
        EXPECT_FLOAT_EQ(-5.5f, child->GetBoxMin().z);  // the full z range
        EXPECT_FLOAT_EQ(5.5f, child->GetBoxMax().z);
    }
    EXPECT_EQ(3u, children[0]->GetObjects().size());
    for (int k = 1; k < 4; ++k) EXPECT_EQ(2u, children[k]->GetObjects().size()) << k;
    EXPECT_EQ(D3DXVECTOR3(0, 5.5f, 5.5f), children[0]->GetBoxMax());  // child 0: lower x, upper y
    D3DXVECTOR3 unchangedMax(7, 7, 7), unchangedMin(7, 7, 7);
    manager.GetRoot()->SplitBox(3, 0, &unchangedMax, &unchangedMin);
    EXPECT_EQ(D3DXVECTOR3(7, 7, 7), unchangedMax);
    EXPECT_EQ(0, COctreeNode::GetChildCount(5));
}

TEST_F(OctreeTest, RemovingObjects) {
    AddCorners();
    FakeGeomObject* moving = scene.AddBox("moving", D3DXVECTOR3(0, 0, 0));
    moving->bones = {"nothing"};
    manager.Build(COctreeNode::kOctree, 2);
    D3DXPLANE planes[6];
    HalfSpaceFrustum(planes, 0.f);
    manager.Cull(planes);
    ASSERT_TRUE(corners[0]->culled);

    moving->culled = true;  // not static: removing it changes nothing, not even its mark
    manager.RemoveObject(moving);
    EXPECT_TRUE(moving->culled);
    EXPECT_EQ(8u, manager.GetStaticObjects().size());

    corners[0]->ClearStaticFlag();  // a static object that moves leaves for good
    EXPECT_FALSE(corners[0]->culled);
    EXPECT_FALSE(corners[0]->isStatic);
    EXPECT_EQ(7u, manager.GetStaticObjects().size());
    EXPECT_EQ(7u, manager.GetRoot()->GetObjects().size());
    for (const auto& child : manager.GetRoot()->GetChildren())
        for (const COctreeObject* record : child->GetObjects()) EXPECT_NE(corners[0], record->m_pObject);
    manager.Cull(planes);
    EXPECT_EQ(3, manager.CountCulled());
}

TEST_F(OctreeTest, CollectionRulesAndSecondCollection) {
    AddCorners();
    FakeGeomObject* skinned = scene.AddBox("skinned", D3DXVECTOR3(0, 0, 0));
    FakeGeomObject* arm = scene.AddBox("arm", D3DXVECTOR3(1, 1, 1));
    FakeGeomObject* light = scene.AddBox("a_light", D3DXVECTOR3(2, 2, 2));
    light->geometry = false;
    // "a_light" is no geometry object: it must not make the next object in name order ("arm") a bone.
    skinned->bones = {"a_light", "arm"};
    FakeGeomObject* lamp = scene.AddBox("lamp", D3DXVECTOR3(3, 3, 3));
    lamp->bones = {"a_light"};
    FakeGeomObject* billboard = scene.AddBox("bb_sprite", D3DXVECTOR3(4, 4, 4));
    FakeGeomObject* empty = scene.AddBox("empty", D3DXVECTOR3(4, 4, 4));
    empty->meshes = false;
    FakeGeomObject* excluded = scene.AddBox("excluded", D3DXVECTOR3(4, 4, 4));
    manager.AddExcludedStaticObject("excluded");
    manager.AddExcludedStaticObject("a_light");
    EXPECT_NE(std::string::npos, GetMainLog()->GetText().find(
                                     "Error at function COctreeManager::AddExcludedStaticObject no object with name a_light\n"));
    // A moving top-level object takes its static children with it.
    FakeGeomObject* mover = scene.AddBox("mover", D3DXVECTOR3(-4, 0, 0));
    mover->bones = {"x"};
    FakeGeomObject* rider = scene.Add("rider", D3DXVECTOR3(-4, 1, 0), D3DXVECTOR3(-3, 2, 1), false);
    mover->children = {rider};

    manager.CollectStaticObjects();
    EXPECT_FALSE(arm->isStatic);  // a real bone object
    EXPECT_FALSE(skinned->isStatic);
    EXPECT_FALSE(lamp->isStatic);
    EXPECT_FALSE(billboard->isStatic);
    EXPECT_FALSE(empty->isStatic);
    EXPECT_FALSE(excluded->isStatic);
    EXPECT_FALSE(rider->isStatic);
    EXPECT_EQ(&manager, rider->manager);
    EXPECT_EQ(8u, manager.GetStaticObjects().size());
    for (FakeGeomObject* box : corners) EXPECT_TRUE(box->isStatic);

    // Collecting again starts afresh: no duplicates, and a newly excluded object is freed.
    manager.BuildFromCollected(COctreeNode::kOctree, 1);
    manager.AddExcludedObject(corners[3]);
    manager.Build(COctreeNode::kOctree, 1);
    EXPECT_EQ(7u, manager.GetStaticObjects().size());
    EXPECT_EQ(7u, manager.GetRoot()->GetObjects().size());
    EXPECT_FALSE(corners[3]->isStatic);
    manager.SetMeshCulling(true);
    EXPECT_TRUE(corners[0]->meshCulling);
    EXPECT_FALSE(corners[3]->meshCulling);
}

TEST_F(OctreeTest, BoundsDrawingStatisticsAndLog) {
    AddCorners();
    FakeGeomObject* lost = scene.AddBox("lost", D3DXVECTOR3(1, 1, 1));
    manager.Build(COctreeNode::kOctree, 1);
    lost->meshes = false;  // lost its meshes after the collection
    manager.BuildFromCollected(COctreeNode::kOctree, 1);
    EXPECT_NE(std::string::npos,
              GetMainLog()->GetText().find(
                  "Error while updating bounding points for static object lost, object doesn't contain meshes.\n"));

    RecordingDebugSink sink;
    D3DXPLANE planes[6];
    HalfSpaceFrustum(planes, 0.f);
    manager.Cull(planes);
    manager.DrawDebug();
    ASSERT_EQ(2u, sink.texts.size());
    EXPECT_EQ("200,100:Total object count: 9", sink.texts[0]);
    // The zeroed box sits on the origin, inside every octant, so an outside octant hides it too.
    EXPECT_EQ("200,120:Cctree occluded count: 5", sink.texts[1]);
    // No empty leaf (each octant holds a box): only the 9 record boxes, 12 edges each.
    ASSERT_EQ(9u * 12u, sink.lines.size());
    EXPECT_EQ(D3DXCOLOR(1, 1, 1, 1), sink.lines[0].colour);
    EXPECT_EQ(D3DXVECTOR3(-5.5f, -4.5f, -5.5f), sink.lines[0].from);  // the y = max face first
    EXPECT_EQ(D3DXVECTOR3(-4.5f, -4.5f, -5.5f), sink.lines[0].to);

    manager.LogStaticObjects();
    const std::string log = GetMainLog()->GetText();
    EXPECT_NE(std::string::npos, log.find("= Scene static objects (9)\n"));
    EXPECT_NE(std::string::npos, log.find("(   1) Static object: \"box0\"\n"));
}

TEST_F(OctreeTest, OccludersHideWhatLiesBehindAllFivePlanes) {
    // Behind the plane z = 10 and within |x|, |y| < 5 (planes facing out of the hidden volume).
    const COccluder occluder = {{{0, 0, -1, 10}, {1, 0, 0, -5}, {-1, 0, 0, -5}, {0, 1, 0, -5}, {0, -1, 0, -5}}};
    manager.GetOccluders().push_back(occluder);
    const D3DXVECTOR3 hidden[2] = {{0, 0, 20}, {4, 4, 15}};
    const D3DXVECTOR3 peeking[2] = {{0, 0, 20}, {6, 0, 15}};
    EXPECT_TRUE(IsHiddenByOccluders(manager.GetOccluders(), hidden, 2));
    EXPECT_FALSE(IsHiddenByOccluders(manager.GetOccluders(), peeking, 2));
    EXPECT_FALSE(IsHiddenByOccluders(COccluderList(), hidden, 2));
}
}  // namespace
