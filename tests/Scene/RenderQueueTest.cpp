/*
 * Checks the order in which the render queue draws and what a part sets when it is drawn. The
 * comparison is tried first on bare parts with fixed values, then on parts of real objects. For
 * those, UpdateSortKey must run before sorting: it takes the distance from the scene's current
 * camera and fills in the key and, for opaque parts, the group. The sort then compares group
 * before key, and Render sets the blend states and draws the mesh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "GeomObjectTestSupport.h"
#include "Scene/RenderQueue.h"

using namespace pelagor::test;

namespace {

// Holds a fixed group and key. The empty overrides let the comparison be tested without an object,
// camera or device.
struct Part : RenderQueueObjectPart {
    Part(int32_t group, float key) {
        m_group = group;
        m_key = key;
    }
    void Render() override {}
    void UpdateSortKey() override {}
};

TEST(RenderQueueLessTest, GroupsFirstThenKeysAndNaNNeverOrders) {
    // Each comparison with NaN is false, so it is tried on both sides: neither part may come out
    // as less.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Part a, b;
        bool less;
    } cases[] = {
        {{100000, 50.f}, {200000, -90.f}, true},   // opaque before transparent, whatever the keys
        {{100001, 1.f}, {100000, 2.f}, false},     // buffer batches in their order
        {{-5, 0.f}, {3, 0.f}, true},               // groups compare signed
        {{100000, 1.f}, {100000, 1.0001f}, true},  // mesh 0 before mesh 1 at one distance
        {{200000, -10.f}, {200000, -5.f}, true},   // transparent: far before near
        {{100000, nan}, {100000, 1.f}, false},
        {{100000, 1.f}, {100000, nan}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(RenderQueueLess(&c.a, &c.b), c.less) << c.a.m_group << " " << c.a.m_key;
    // The unsigned ordering puts negative groups and keys last.
    const Part negative(-1, 0.f), positive(1, 0.f);
    // Read as unsigned, -1 becomes 4294967295 and so is not less than 1.
    EXPECT_FALSE(RenderQueueLessUnsigned(&negative, &positive));
    EXPECT_TRUE(FloatGreater(2.f, 1.f));
}

class RenderQueueTest : public GeomObjectTest {
protected:
    void SetUp() override {
        GeomObjectTest::SetUp();
        // UpdateSortKey measures from this camera. It is a member so that it outlives the test
        // body that uses it through the scene link.
        GetSceneLink().currentCamera = &m_camera;
    }
    GeomObjectPart* PartOf(GeomObject* object, unsigned index) {
        // The cast is unchecked and holds because the objects made here hand out GeomObjectPart
        // parts.
        return static_cast<GeomObjectPart*>(object->GetPart(index));
    }
    TestCamera m_camera;
};

TEST_F(RenderQueueTest, KeysAreDistancesPlusIndexStepAndTransparentPartsSortFarToNear) {
    GeomObject* near = MakeObject("near", {0, 0, 5}, {"stone", "stone"});
    GeomObject* far = MakeObject("far", {0, 0, 10});
    GeomObject* glassNear = MakeObject("glassNear", {0, 5, 0});
    GeomObject* glassFar = MakeObject("glassFar", {0, 10, 0});
    for (GeomObject* glass : {glassNear, glassFar}) glass->GetMesh(0)->SetTransparent(true);

    std::vector<RenderQueueObjectPart*> list;
    // Collected in an order that differs from the expected one, so the sort has work to do.
    for (GeomObject* object : {glassNear, far, near, glassFar})
        for (int i = 0; i < object->GetPartCount(); ++i) list.push_back(object->GetPart(unsigned(i)));
    EXPECT_EQ(PartOf(near, 1)->GetMeshIndex(), 1u);
    // Transparent parts have their group before any key is computed, unlike opaque ones, which get
    // theirs in UpdateSortKey.
    EXPECT_EQ(PartOf(glassFar, 0)->GetGroup(), GeomObjectPart::kTransparentGroup);
    for (RenderQueueObjectPart* part : list) part->UpdateSortKey();
    std::stable_sort(list.begin(), list.end(), RenderQueueLess);

    // The opaque keys are 5, 5.0001 and 10, in a lower group than the transparent ones. Those are
    // negated distances, so -10 sorts before -5 and the farther glass is drawn first.
    const std::vector<RenderQueueObjectPart*> expected = {PartOf(near, 0), PartOf(near, 1), PartOf(far, 0),
                                                          PartOf(glassFar, 0), PartOf(glassNear, 0)};
    EXPECT_EQ(list, expected);
    EXPECT_FLOAT_EQ(PartOf(near, 1)->m_key, 5.f + 0.0001f);
    EXPECT_FLOAT_EQ(PartOf(glassFar, 0)->m_key, -10.f);
    EXPECT_EQ(PartOf(glassFar, 0)->GetGroup(), GeomObjectPart::kTransparentGroup);
    EXPECT_FALSE(PartOf(glassFar, 0)->IsGroupAssigned());
}

TEST_F(RenderQueueTest, OpaqueGroupsFollowTheVertexBufferAndStayFixed) {
    GeomObject* a = MakeObject("a", {0, 0, 1});
    GeomObject* b = MakeObject("b", {0, 0, 2});
    // The last argument keeps this object out of the buffer that a and b share, as the next
    // assertion confirms.
    GeomObject* c = MakeObject("c", {0, 0, 3}, {"stone"}, false);
    ASSERT_NE(c->GetMesh(0)->GetD3DVertexBuffer(), a->GetMesh(0)->GetD3DVertexBuffer());
    for (GeomObject* object : {a, b, c}) object->GetPart(0)->UpdateSortKey();

    const int32_t shared = GeomObjectPart::kOpaqueGroup + GetVertexBufferGroup(a->GetMesh(0)->GetD3DVertexBuffer());
    EXPECT_EQ(PartOf(a, 0)->GetGroup(), shared);
    EXPECT_EQ(PartOf(b, 0)->GetGroup(), shared);  // one shared buffer, one batch
    EXPECT_NE(PartOf(c, 0)->GetGroup(), shared);
    EXPECT_EQ(PartOf(c, 0)->GetGroup(),
              GeomObjectPart::kOpaqueGroup + GetVertexBufferGroup(c->GetMesh(0)->GetD3DVertexBuffer()));
    EXPECT_TRUE(PartOf(a, 0)->IsGroupAssigned());

    // A camera at the origin of the object: only the index term is left.
    m_camera.position = D3DXVECTOR3(0, 0, 1);
    // Once an opaque part has a group, UpdateSortKey refreshes only the key, so a group set by
    // hand stays. Distance 0 and mesh index 0 make the key exactly 0.
    PartOf(a, 0)->SetGroup(123);
    a->GetPart(0)->UpdateSortKey();
    EXPECT_EQ(PartOf(a, 0)->GetGroup(), 123);
    EXPECT_EQ(PartOf(a, 0)->m_key, 0.f);
}

TEST_F(RenderQueueTest, PartsSetTheirBlendStatesAndDrawTheirMesh) {
    GeomObject* glass = MakeObject("glass", {0, 0, 5}, {"stone", "stone"});
    glass->GetMesh(1)->SetTransparent(true);
    glass->GetPart(0);
    // Puts in a different factor first, so that finding SRCALPHA afterwards proves that Render
    // wrote it.
    m_cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    glass->GetPart(1)->Render();
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));

    // Opaque parts leave the blend factors as they are.
    glass->GetPart(0)->Render();
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    // The transparent part was rendered first, so mesh 1 comes before mesh 0. Other recorded calls
    // are filtered out by their prefix.
    const std::vector<std::string> renders = {"Render glass/1", "Render glass/0"};
    std::vector<std::string> drawn;
    for (const std::string& call : m_drawing.calls)
        if (call.rfind("Render", 0) == 0) drawn.push_back(call);
    EXPECT_EQ(drawn, renders);
}

}  // namespace
