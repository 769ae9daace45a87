/*
 * Checks how GeomObject draws, culls, clones, answers rays and measures itself on screen, using
 * fakes that record what it asks for. A test makes objects, fills in the answers m_drawing gives
 * about visibility, occlusion and ray hits, runs an operation, and compares the recorded calls
 * with an exact list. Device states, lights and transforms go through m_cache, and clones are
 * registered in m_scene. Overrides and light switches are undone by the time Render returns, so
 * they are sampled in the onRender callback, in the middle of the draw. Derived fixtures add two
 * lights and a camera with fixed matrices.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "Animation/ViewCamera.h"
#include "Engine/DebugInfo.h"
#include "Utils/ProcessWideTesting.h"
#include "GeomObjectTestSupport.h"

using namespace pelagor::test;

namespace {

// Lights and cameras under a geometry object.
class KindObject : public Object {
public:
    KindObject(const std::string& name, int type) : Object(name), m_type(type) {}
    // The type is chosen by the test, so a plain Object can pass for a light or a camera.
    int GetType() override { return m_type; }

private:
    int m_type;
};

// Spells a call the way the recorder does, since the strings are compared whole; a change of
// format there has to be made here too.
std::string StateCall(D3DRENDERSTATETYPE state, DWORD value) {
    return "SetRenderState(" + std::to_string(state) + "," + std::to_string(value) + ")";
}

// Float render states travel as a DWORD with the same bits: 0.5f is 0x3F000000. A plain cast would
// convert the value to 0 instead.
DWORD Bits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Overrides reach the device before the mesh draws and are taken back when Render ends. The
// expected list runs opposite to the order of the setters here, and the comparison covers order as
// well as content.
TEST_F(GeomObjectTest, OverridesReachTheDeviceInOrderInsideOneScope) {
    GeomObject* object = MakeObject("rock", {0, 0, 0});
    object->SetRenderState(D3DRS_LIGHTING, FALSE);
    object->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    object->SetFogDensity(0.25f);
    object->EnableAlphaBlendOverride();  // the value stays false
    object->SetDepthBias(0.5f);
    object->SetFogEnable(true);
    object->SetAlphaTest(TRUE);
    object->SetFogColor(0xff0000);
    object->SetDestBlendSourceColor();
    object->SetSourceBlendDestColor();
    object->SetAmbient(0x112233);
    object->SetZWrite(FALSE);
    // Starts from TRUE so that the override's FALSE is a real change, and so that the restored
    // value can be told from the override.
    m_cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Forgets the calls made while setting up, so that index 0 in the callback is the first call
    // made by Render.
    ClearCalls();
    std::vector<std::string> atDraw;
    m_drawing.onRender = [&](Mesh&) { atDraw = RenderStatesSince(0); };

    object->Render(m_device, 0);

    const std::vector<std::string> expected = {
        StateCall(D3DRS_ZWRITEENABLE, FALSE),     StateCall(D3DRS_AMBIENT, 0x112233),
        StateCall(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR), StateCall(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR),
        StateCall(D3DRS_FOGCOLOR, 0xff0000),      StateCall(D3DRS_ALPHATESTENABLE, TRUE),
        StateCall(D3DRS_FOGENABLE, TRUE),         StateCall(D3DRS_DEPTHBIAS, Bits(0.5f)),
        StateCall(D3DRS_ALPHABLENDENABLE, FALSE), StateCall(D3DRS_FOGDENSITY, Bits(0.25f)),
        StateCall(D3DRS_CULLMODE, D3DCULL_NONE),  StateCall(D3DRS_LIGHTING, FALSE),
    };
    EXPECT_EQ(atDraw, expected);
    // The scope closed: everything is back.
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_LIGHTING), DWORD(TRUE));
    // The world transform and the object being drawn are not undone with the states: both still
    // show this object after Render.
    EXPECT_EQ(D3DXMATRIX(*m_cache->GetTransformCache(D3DTS_WORLD)), object->GetWorldMatrix());
    EXPECT_EQ(GeomObject::GetObjectBeingDrawn(), object);
}

// Two meshes are used, so work done for mesh 0 alone would be noticed.
TEST_F(GeomObjectTest, RayTreesAndTheTriangleSortReachEveryMesh) {
    GeomObject* object = MakeObject("glass", {0, 0, 10}, {"stone", "stone"});
    object->BuildRayQuery();
    for (size_t m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        Mesh* mesh = object->GetMesh(m);
        ASSERT_TRUE(mesh->HasRayQueryData());
        D3DXVECTOR3 hit;
        ASSERT_TRUE(mesh->IntersectRay(object->GetWorldMatrix(), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), &hit, nullptr));
        // The box reaches 1 to either side of z 10, so the ray from the origin enters it at 10 - 1
        // = 9.
        EXPECT_NEAR(hit.z, 9.f, 1e-5f);
    }
    // Seen from either side of the box (from world points), its first triangle is the face nearest.
    for (const float from : {0.f, 20.f}) {
        const float point[3] = {0, 0, from};
        // The point is in world space but the positions are local. From z 0 the viewer is at local
        // z -10, nearest to the face at -1; from z 20 it is at +10, nearest to the face at +1.
        object->SortTransparentTriangles(point);
        for (size_t m = 0; m < 2; ++m) {
            std::vector<D3DXVECTOR3> positions;
            object->GetMeshPositions(m, &positions);
            // Read after the sort, since the order of the triangles lives in the index buffer. Its
            // entries are 16 bits wide.
            const auto* indices = reinterpret_cast<const WORD*>(object->GetMesh(m)->GetIndexBuffer()->GetData());
            for (int corner = 0; corner < 3; ++corner)
                EXPECT_EQ(positions[indices[corner]].z, from < 10.f ? -1.f : 1.f) << "from " << from << ", mesh " << m;
        }
    }
}

// A mesh passes the frustum test, then the occlusion test, then is drawn, and the first refusal
// ends the chain, so the log shows how far it came. An octree cull or an invisible object stops it
// before the first test.
TEST_F(GeomObjectTest, CullingDecidesWhatIsDrawn) {
    GeomObject* object = MakeObject("reef", {0, 0, 0}, {"stone", "stone"});
    Mesh* first = object->GetMesh(0);
    Mesh* second = object->GetMesh(1);
    // arrange changes the object or the fake answers, mesh is the index given to Render, and calls
    // is the exact log expected.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        unsigned mesh;
        std::vector<std::string> calls;
    } cases[] = {
        {"in view", [] {}, 0, {"IsVisible reef/0", "IsOccluded reef/0", "Render reef/0"}},
        {"outside the frustum", [&] { m_drawing.outside.insert(first); }, 0, {"IsVisible reef/0"}},
        {"occluded", [&] { m_drawing.occluded.insert(second); }, 1, {"IsVisible reef/1", "IsOccluded reef/1"}},
        {"culling switch off", [&] { object->SetMeshCulling(false); }, 0, {"Render reef/0"}},
        {"octree culled", [&] { object->SetOctreeCulled(true); }, 0, {}},
        {"octree culled, not cullable",
         [&] {
             // For an object that is not cullable the octree's verdict is ignored, yet the mesh's
             // own frustum and occlusion tests still run.
             object->SetOctreeCulled(true);
             object->SetCullable(false);
         },
         1,
         {"IsVisible reef/1", "IsOccluded reef/1", "Render reef/1"}},
        {"invisible", [&] { object->SetVisible(false, false); }, 0, {}},
    };
    for (const Case& c : cases) {
        // The cases share one object, so the log, the fake answers and the four switches are reset
        // here. This has to come before arrange, or it would wipe out what the case sets up.
        m_drawing = RecordingMeshDrawing();
        object->SetVisible(true, false);
        object->SetMeshCulling(true);
        object->SetOctreeCulled(false);
        object->SetCullable(true);
        c.arrange();
        object->Render(m_device, c.mesh);
        EXPECT_EQ(m_drawing.calls, c.calls) << c.what;
    }
}

// Visibility stops the mesh from being drawn but not the debug shapes, so a hidden object can
// still be located.
TEST_F(GeomObjectTest, AnInvisibleObjectDrawsOnlyItsDebugDisplay) {
    GeomObject* object = MakeObject("buoy", {1, 2, 3});
    object->SetVisible(false, false);
    object->ShowAllDebug();
    object->Render(m_device, 0);
    EXPECT_EQ(m_drawing.calls, std::vector<std::string>{"DrawDebugGeometry buoy/0"});
    ASSERT_EQ(m_display.lines.size(), 3u + 12u);  // three axes, twelve box edges
    // The lines come in a fixed order, axes at 0 to 2 and box edges from 3 on. An axis is 30 long
    // and starts at the object, so the first ends at x 31.
    EXPECT_EQ(m_display.lines[0].to, D3DXVECTOR3(1 + 30.f, 2, 3));
    EXPECT_EQ(m_display.lines[1].colour, D3DXCOLOR(0, 1, 0, 1));
    EXPECT_EQ(m_display.lines[3].from, D3DXVECTOR3(0, 1, 2));  // box corner 0 in the world
    EXPECT_EQ(m_display.names, std::vector<std::string>{"buoy"});
}

// In the program no display is installed: the shapes go into the debug overlay.
TEST_F(GeomObjectTest, DebugDisplayGoesToTheOverlay) {
    // Takes away the recording display, so that Render falls back to the overlay.
    SetObjectDebugDisplay(nullptr);
    // Lines left by earlier drawing would upset the counts, so the overlay is reset first and its
    // pointer fetched afterwards.
    ResetProcessWide<CDebugInfo>();
    CDebugInfo* overlay = GetDebugInfo();
    GeomObject* object = MakeObject("buoy", {1, 2, 3});
    object->Render(m_device, 0);
    EXPECT_TRUE(overlay->GetLineBatch().GetVertices().empty());  // no debug flag
    object->ShowAllDebug();
    object->Render(m_device, 0);
    const auto& lines = overlay->GetLineBatch().GetVertices();
    ASSERT_EQ(lines.size(), 2u * (3u + 12u));  // three axes, twelve box edges
    EXPECT_EQ(D3DXVECTOR3(lines[1].x, lines[1].y, lines[1].z), D3DXVECTOR3(1 + 30.f, 2, 3));
    EXPECT_EQ(D3DXVECTOR3(lines[6].x, lines[6].y, lines[6].z), D3DXVECTOR3(0, 1, 2));  // box corner 0
    // Comes after the last read through lines, which refers to the overlay's own vertices, and
    // leaves no shapes for later tests.
    ResetProcessWide<CDebugInfo>();
}

// Draws objects under two lights, the near one in slot 0 and the far one in slot 1, and notes
// which are on at the moment of the draw. A look after Render would not tell, because the lights
// are switched back on by then.
class GeomObjectLightTest : public GeomObjectTest {
protected:
    void SetUp() override {
        GeomObjectTest::SetUp();
        m_lights.lights = {&m_near, &m_far};
        m_lights.Apply(m_cache);
        // The callback belongs to m_drawing, so a test that replaces m_drawing loses it. Results
        // are kept by owner name: objects drawn together need different names, and a later draw of
        // the same object overwrites its entry.
        m_drawing.onRender = [&](Mesh& mesh) {
            m_litBy[mesh.GetOwner()->GetName()] = {m_cache->IsLightEnabled(0), m_cache->IsLightEnabled(1)};
        };
    }
    // The object's box is 2 units wide at the origin; one light touches it, one lies far away.
    TestLight m_near{D3DXVECTOR3(0, 0, 3), 5.f};
    // The near light is 2 away from the box's face at z 1, within its range of 5; this one is 99
    // away from the face at x 1.
    TestLight m_far{D3DXVECTOR3(100, 0, 0), 5.f};
    TestLightSet m_lights;
    std::map<std::string, std::vector<bool>> m_litBy;
};

TEST_F(GeomObjectLightTest, AnExcludedLightIsOffWhileTheObjectDrawsOnly) {
    GeomObject* shy = MakeObject("shy", {0, 0, 0});
    GeomObject* other = MakeObject("other", {0, 0, 0});
    // Range culling would switch the far light off as well and blur what the exclusion does by
    // itself.
    for (GeomObject* object : {shy, other}) object->SetLightRangeCulling(false);
    shy->AddExcludedLight(&m_near);
    shy->Render(m_device, 0);
    // Checked between the two draws, because the light has to be on again before an object that
    // does not exclude it.
    EXPECT_TRUE(m_cache->IsLightEnabled(0));
    other->Render(m_device, 0);
    EXPECT_EQ(m_litBy["shy"], (std::vector<bool>{false, true}));
    EXPECT_EQ(m_litBy["other"], (std::vector<bool>{true, true}));
    EXPECT_EQ(m_cache->GetEnabledLightCount(), 2);
}

TEST_F(GeomObjectLightTest, LightRangeCullingSwitchesOffLightsThatCannotReachTheBox) {
    GeomObject* object = MakeObject("ranged", {0, 0, 0});
    object->GetMesh(0)->SetMaterial(nullptr);  // meshes without a material do not hold it back
    object->Render(m_device, 0);
    EXPECT_EQ(m_litBy["ranged"], (std::vector<bool>{true, false}));
    // The far light is off for the draw alone; the cache has it on again afterwards.
    EXPECT_TRUE(m_cache->IsLightEnabled(1));

    object->SetLightRangeCulling(false);
    object->Render(m_device, 0);
    EXPECT_EQ(m_litBy["ranged"], (std::vector<bool>{true, true}));

    // A material drawing with anything but the per-light technique keeps every light.
    object->SetLightRangeCulling(true);
    object->GetMesh(0)->SetMaterial(m_scene.AddDefaultMaterial("plain"));
    object->Render(m_device, 0);
    EXPECT_EQ(m_litBy["ranged"], (std::vector<bool>{true, true}));
}

TEST_F(GeomObjectTest, CloneCopiesMaterialsOnceAndClonesOnlyGeometryChildren) {
    GeomObject* fish = MakeObject("fish", {0, 0, 0});
    GeomObject* fin = MakeObject("fin", {0, 0, 0});
    fish->Link(fin);
    // With these two, fish has three children, of which the clone may hold a copy of fin alone.
    for (int type : {Object::TypeLight, Object::TypeCamera}) {
        m_objects.emplace_back(new KindObject("kind" + std::to_string(type), type));
        fish->Link(m_objects.back().get());
    }
    Material* stone = fish->GetMesh(0)->GetMaterial();
    ASSERT_NE(stone, nullptr);

    // The four flags mean, in order: copy the materials, give the meshes their own buffers, link
    // the copy, and clone the children.
    GeomObject* first = Keep(fish->Clone("_2", &m_scene, nullptr, true, false, true, true), {0, 0, 0});
    ASSERT_EQ(first->GetChildren().size(), 1u);
    GeomObject* finClone = static_cast<GeomObject*>(first->GetChildren()[0]);
    // Clone returns plain pointers, so the child's copy is handed to the fixture just as the
    // root's is.
    Keep(finClone, {0, 0, 0});
    EXPECT_EQ(first->GetName(), "fish_2");
    EXPECT_EQ(finClone->GetName(), "fin_2");
    // The order of registration is part of the result: the child's copy comes before its parent's.
    EXPECT_EQ(m_scene.added, (std::vector<Object*>{finClone, first}));
    Material* copied = first->GetMesh(0)->GetMaterial();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetName(), "stone_2");
    EXPECT_EQ(m_scene.GetMaterial("stone_2"), copied);
    EXPECT_EQ(fish->GetMesh(0)->GetMaterial(), stone);
    EXPECT_EQ(first->GetMesh(0)->GetVertexBuffer(), fish->GetMesh(0)->GetVertexBuffer());  // shared buffers
    // Shared buffers do not mean a shared Mesh: the clone has its own, which names the clone as
    // owner.
    EXPECT_EQ(first->GetMesh(0)->GetOwner(), first);

    // The same suffix again: the material made the first time is taken.
    GeomObject* second = Keep(fish->Clone("_2", &m_scene, nullptr, true, true, false, false), {0, 0, 0});
    // The copy is found in the scene under its suffixed name, so cloning again with the same
    // suffix makes no second stone_2.
    EXPECT_EQ(second->GetMesh(0)->GetMaterial(), copied);
    EXPECT_NE(second->GetMesh(0)->GetVertexBuffer(), fish->GetMesh(0)->GetVertexBuffer());  // own buffers
    EXPECT_TRUE(second->GetChildren().empty());
    EXPECT_EQ(m_scene.added.size(), 2u);  // not linked, not registered
}

// The copies go under the copies of their parents, linked or not, and the source keeps its own
// children untouched (the source's list used to grow under the walk).
TEST_F(GeomObjectTest, CloneOfATreePutsEachCopyUnderItsParentsCopy) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link);
        // Keeps the names of the two passes apart, as both run in one fixture.
        const std::string tag = link ? "L" : "U";
        GeomObject* body = MakeObject("body" + tag, {0, 0, 0});
        GeomObject* left = MakeObject("left" + tag, {0, 0, 0});
        GeomObject* right = MakeObject("right" + tag, {0, 0, 0});
        GeomObject* tip = MakeObject("tip" + tag, {0, 0, 0});
        body->Link(left);
        body->Link(right);
        left->Link(tip);
        // A copy of the list, not a reference, so a list that grew during Clone would differ from
        // it.
        const std::vector<Object*> before = body->GetChildren();

        GeomObject* copy = Keep(body->Clone("_c", nullptr, nullptr, false, false, link, true), {0, 0, 0});

        EXPECT_EQ(body->GetChildren(), before);
        EXPECT_EQ(left->GetChildren(), (std::vector<Object*>{tip}));
        // Fatal, because the children are indexed next.
        ASSERT_EQ(copy->GetChildren().size(), 2u);
        auto* leftCopy = static_cast<GeomObject*>(copy->GetChildren()[0]);
        auto* rightCopy = static_cast<GeomObject*>(copy->GetChildren()[1]);
        EXPECT_EQ(leftCopy->GetName(), "left" + tag + "_c");
        EXPECT_EQ(rightCopy->GetName(), "right" + tag + "_c");
        ASSERT_EQ(leftCopy->GetChildren().size(), 1u);
        EXPECT_EQ(static_cast<GeomObject*>(leftCopy->GetChildren()[0])->GetName(), "tip" + tag + "_c");
        // The fixture takes the three inner copies too; the root was handed over when it was made.
        for (Object* made : {copy->GetChildren()[0], copy->GetChildren()[1], leftCopy->GetChildren()[0]})
            Keep(static_cast<GeomObject*>(made), {0, 0, 0});
    }
}

// A vertical angle of 90 degrees gives a y scale of 1 / tan 45 = 1, and the 4:3 aspect an x scale
// of 0.75. The expected pixels in the tests rest on these scales and on a 320 x 240 view.
struct FixedCamera : IViewCamera {
    D3DXMATRIX view, projection;
    FixedCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
        const D3DXVECTOR3 up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 320.f / 240.f, 2.f, 100.f);
    }
    const D3DXMATRIX& GetViewMatrix() override { return view; }
    const D3DXMATRIX& GetProjectionMatrix() override { return projection; }
    D3DXVECTOR3 GetCameraPosition() override { return {0, 0, 0}; }
};

class GeomObjectScreenTest : public GeomObjectTest {
protected:
    // Builds the box from a pack message with a single mesh in a frame at time 0. The object is
    // placed at the origin, so lo and hi are world coordinates too.
    GeomObject* BoxObject(const std::string& name, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
        ScenePack::GeomObject message;
        message.mutable_object()->set_name(name);
        ScenePack::MeshFrame* frame = message.add_meshframe();
        frame->set_time(0);
        *frame->add_mesh() = BoxMesh(lo, hi);
        return Keep(new GeomObject(message, &m_scene), {0, 0, 0});
    }
    // Returns left, top, right and bottom. The zeros are overwritten even for a box behind the
    // camera, where GetScreenRect leaves its own start values.
    std::vector<float> Rect(GeomObject* object) {
        std::vector<float> r(4);
        object->GetScreenRect(&m_camera, &r[0], &r[1], &r[2], &r[3]);
        return r;
    }
    FixedCamera m_camera{{0, 0, 0}, {0, 0, 1}};
};

TEST_F(GeomObjectScreenTest, ScreenRectsOfBoxesInsideAroundAndBehindTheCamera) {
    // Wholly inside: the eight projected corners (x scale 0.75, y scale 1, near face at z 9).
    const std::vector<float> inside = Rect(BoxObject("inside", {-1, -1, 9}, {1, 1, 11}));
    // At the near face a half width of 1 covers 0.75 / 9 x 160 = 13.33 pixels and a half height of
    // 1 covers 1 / 9 x 120 = 13.33. The face at z 11 looks smaller and adds nothing.
    const float dx = 0.75f / 9 * 0.5f * 320, dy = 1.f / 9 * 0.5f * 240;
    EXPECT_NEAR(inside[0], 160 - dx, 1e-3);
    EXPECT_NEAR(inside[1], 120 - dy, 1e-3);
    EXPECT_NEAR(inside[2], 160 + dx, 1e-3);
    EXPECT_NEAR(inside[3], 120 + dy, 1e-3);

    // The camera inside a long box: the corners behind never count, the far face does; its edges
    // cross the side planes only behind the near plane.
    const std::vector<float> around = Rect(BoxObject("around", {-1, -1, -5}, {1, 1, 10}));
    // The far face at z 10 decides: 0.75 / 10 x 160 = 12 pixels across and 1 / 10 x 120 = 12
    // pixels up and down from the middle.
    EXPECT_NEAR(around[0], 160 - 12, 1e-3);
    EXPECT_NEAR(around[1], 120 - 12, 1e-3);
    EXPECT_NEAR(around[2], 160 + 12, 1e-3);
    EXPECT_NEAR(around[3], 120 + 12, 1e-3);

    // A box wider than the view in front: its edge crossings are clamped to the viewport.
    EXPECT_EQ(Rect(BoxObject("wide", {-200, -200, 5}, {200, 200, 50})), (std::vector<float>{0, 0, 320, 240}));

    // Behind the camera: the start values stay.
    EXPECT_EQ(Rect(BoxObject("behind", {-1, -1, -11}, {1, 1, -9})), (std::vector<float>{FLT_MAX, FLT_MAX, FLT_MIN, FLT_MIN}));

    // The glow's form reads the current camera from the state cache.
    m_cache->SetTransform(D3DTS_VIEW, &m_camera.view);
    m_cache->SetTransform(D3DTS_PROJECTION, &m_camera.projection);
    std::vector<float> cached(4);
    // front() is the first object made in this test, the box named inside; an object made earlier
    // would change what is compared. This overload takes no camera, so both transforms have to be
    // set before it.
    static_cast<GeomObject*>(m_objects.front().get())->GetScreenRect(&cached[0], &cached[1], &cached[2], &cached[3]);
    EXPECT_EQ(cached, inside);
}

TEST_F(GeomObjectScreenTest, PickingCastsTheRayFromTheCameraThroughThePixel) {
    GeomObject* object = MakeObject("target", {0, 0, 0}, {"stone", "stone"});
    FixedCamera camera({0, 0, -10}, {0, 0, 0});
    // PickAtScreenPoint is given no camera and works from the transforms in the cache, so they
    // have to be set before the pick.
    m_cache->SetTransform(D3DTS_VIEW, &camera.view);
    m_cache->SetTransform(D3DTS_PROJECTION, &camera.projection);
    // Mesh 0 has the nearer hit but lies outside the frustum, so no ray may be cast at it;
    // counting it would give a distance of 9.
    m_drawing.outside.insert(object->GetMesh(0));
    m_drawing.hits[object->GetMesh(0)] = D3DXVECTOR3(0, 0, -1);
    m_drawing.hits[object->GetMesh(1)] = D3DXVECTOR3(0, 0, -2);

    float distance = 0;
    ASSERT_TRUE(object->PickAtScreenPoint(160, 120, &distance));
    EXPECT_EQ(m_drawing.calls, (std::vector<std::string>{"IsVisible target/0", "IsVisible target/1",
                                                         "IntersectRay target/1"}));
    // From the eye at z -10 to the hit at z -2 is 8.
    EXPECT_NEAR(distance, 8.f, 1e-4);
    EXPECT_NEAR(m_drawing.rayOrigin.z, -10.f, 1e-4);
    D3DXVECTOR3 direction;
    // The recorded direction need not have length 1, so it is normalised before the comparison.
    D3DXVec3Normalize(&direction, &m_drawing.rayDirection);
    EXPECT_NEAR(direction.z, 1.f, 1e-5);

    // A pixel at the right edge looks right.
    m_drawing.hits.clear();
    // With no hits the pick fails, but the ray was still cast and recorded, so its direction can
    // be checked.
    EXPECT_FALSE(object->PickAtScreenPoint(320, 120, &distance));
    EXPECT_GT(m_drawing.rayDirection.x, 0.f);

    // Of two meshes on one ray, the nearer hit counts.
    m_drawing.hits[object->GetMesh(0)] = D3DXVECTOR3(0, 0, 5);
    // Mesh 0 comes first but is farther away, so stopping at the first hit would give 5.
    m_drawing.hits[object->GetMesh(1)] = D3DXVECTOR3(0, 0, 2);
    D3DXVECTOR3 hit;
    ASSERT_TRUE(object->IntersectRay(&hit, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1)));
    EXPECT_EQ(hit, D3DXVECTOR3(0, 0, 2));
}

}  // namespace
