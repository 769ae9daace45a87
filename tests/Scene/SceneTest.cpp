/*
 * Exercises the scene as owner and registry of objects, lights, cameras and materials, and as the
 * driver of a frame. Objects are built from messages made by a ScenePackWriter and handed to the
 * scene with AddObject, which registers them by name and by kind; the tests then look them up,
 * remove them, share light lists between scenes or render. Much of the checking is about
 * ownership: what the scene frees, what the caller must delete after RemoveObject, and which lists
 * still point at an object. Drawing is observed through the fixture's record of drawn names and
 * the recorded device calls.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Animation/Octree.h"
#include "Engine/Material.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/ObjectModifier.h"
#include "Scene/OccluderList.h"
#include "Scene/SceneLightList.h"
#include "SceneFixture.h"

using namespace pelagor::test;

namespace {

// The creatures' noise modifier as the scene sees it: it reads the camera handed over each frame.
class NoiseModifierDouble : public ObjectModifier {
public:
    // Records what the camera hand-over gives at the moment the modifier runs, so a test can
    // compare it with the scene's camera afterwards.
    void Apply(Object*) override { seen = GetModifierCamera(); }
    std::string GetName() const override { return "MaxNoiseModifier"; }
    Camera* seen = nullptr;
};

class SceneRegistryTest : public SceneFixture {
protected:
    // Builds the object through a pack message, as a loaded scene would. The caller owns the
    // result until AddObject passes it to the scene; with meshes = 0 the object has nothing to
    // draw.
    GeomObject* MakeGeom(const std::string& name, int meshes = 1, const D3DXMATRIX& m = Translation(0, 0, 0)) {
        ScenePack::GeomObject* message = m_writer.AddGeomObject(name, m);
        for (int i = 0; i < meshes; ++i) m_writer.AddMesh(message, "stone", kFvfPositionNormal, 4);
        return new GeomObject(*message, m_scene.get());
    }
    Light* MakeLight(const std::string& name) {
        return new Light(*m_writer.AddLight(name, ScenePack::Light::POINT, Translation(0, 0, 10)));
    }
    Camera* MakeCamera(const std::string& name, const D3DXMATRIX& m = Translation(0, 0, 0)) {
        return new Camera(*m_writer.AddCamera(name, m));
    }
    // Returns the device indices in the order of the given lights, so comparing with {0, 1, 2}
    // checks both the numbering and the absence of gaps.
    std::vector<int> DeviceIndices(const std::vector<Light*>& lights) const {
        std::vector<int> out;
        for (Light* light : lights) out.push_back(light->GetDeviceIndex());
        return out;
    }

    ScenePackWriter m_writer;
};

TEST_F(SceneRegistryTest, RegistryKeepsOneObjectPerNameAndFreesTheRefusedOnes) {
    GeomObject* rock = MakeGeom("Rock");
    m_scene->AddObject(rock);
    m_scene->AddObject(MakeGeom("Rock", 2));  // refused, still freed with the scene
    m_scene->AddObject(MakeCamera("Cam"));
    // A null object is ignored: the size below counts Rock and Cam alone.
    m_scene->AddObject(nullptr);

    EXPECT_EQ(Count(NewLog(), "ERROR: object \"Rock\" already exists in the scene!\n"), 1);
    EXPECT_EQ(m_scene->GetObjects().size(), 2u);
    EXPECT_EQ(m_scene->GetRenderList().size(), 1u);
    EXPECT_EQ(m_scene->FindObject("Rock"), rock);
    EXPECT_EQ(m_scene->GetGeomObject("Rock"), rock);
    // The typed lookups give null when the name exists but belongs to another kind of object.
    EXPECT_EQ(m_scene->GetGeomObject("Cam"), nullptr);
    EXPECT_EQ(m_scene->GetCamera("Rock"), nullptr);
    EXPECT_NE(m_scene->GetCamera("Cam"), nullptr);
    EXPECT_EQ(m_scene->FindObject("Nothing"), nullptr);
    EXPECT_EQ(m_scene->GetRoot()->Object::GetName(), "SceneRoot");
    EXPECT_EQ(rock->GetParent(), m_scene->GetRoot());
}

TEST_F(SceneRegistryTest, TheOctreeLetsGoOfSceneObjectsOfGeometryKindOnly) {
    GeomObject* rock = MakeGeom("Rock");
    GeomObject* reef = MakeGeom("Reef");
    Light* light = MakeLight("Sun");
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (Object* o : {static_cast<Object*>(rock), static_cast<Object*>(reef), static_cast<Object*>(light)})
        m_scene->AddObject(o);
    m_scene->BuildOctree(COctreeNode::kOctree, 2);
    COctreeManager* octree = m_scene->GetOctree();
    const size_t before = octree->GetStaticObjects().size();
    // Had Rock not been static, it would have no record in the octree and the removal below would
    // prove nothing.
    ASSERT_TRUE(rock->IsStatic());
    // Neither a light nor null has a record to drop, so both calls must leave the static list as
    // it was.
    octree->RemoveSceneObject(static_cast<Object*>(light));
    octree->RemoveSceneObject(static_cast<Object*>(nullptr));
    EXPECT_EQ(octree->GetStaticObjects().size(), before);
    octree->RemoveSceneObject(static_cast<Object*>(rock));
    EXPECT_EQ(octree->GetStaticObjects().size(), before - 1);
    for (const auto& record : octree->GetStaticObjects()) EXPECT_NE(record->m_pObject, rock);
}

TEST_F(SceneRegistryTest, NamePrefixesSetBillboardFlags) {
    // The table holds the flags expected after AddObject. bb_ turns the billboard on and ends with
    // the z axis set, bb2_ turns it on and clears the z axis, and bb3Weed matches neither prefix
    // and keeps its flags.
    struct Case {
        const char* name;
        bool billboard, zAxis;
    } cases[] = {{"bb_Weed", true, true}, {"bb2_Weed", true, false}, {"bb3Weed", false, true}, {"Weed", false, true}};
    for (const Case& c : cases) {
        GeomObject* object = MakeGeom(c.name);
        // Flags are set before AddObject because the name is examined there; these starting values
        // make a change visible.
        object->SetBillboard(false);
        object->SetBillboardZAxis(true);
        m_scene->AddObject(object);
        EXPECT_EQ(object->Object::IsBillboard(), c.billboard) << c.name;
        EXPECT_EQ(object->IsBillboardZAxis(), c.zAxis) << c.name;
    }
}

TEST_F(SceneRegistryTest, OccludersAreListedButNeitherDrawnNorOccluded) {
    // The word stands in the middle of this name and at the end of the next, so its position does
    // not matter.
    GeomObject* wall = MakeGeom("BigOccluderWall");
    GeomObject* empty = MakeGeom("EmptyOccluder", 0);
    m_scene->AddObject(wall);
    m_scene->AddObject(empty);
    EXPECT_EQ(RenderNames(), std::vector<std::string>{"BigOccluderWall"});
    // EmptyOccluder has no mesh to occlude with, so it is not taken as a source and stays visible.
    ASSERT_EQ(m_scene->GetOccluderList()->GetSources().size(), 1u);
    EXPECT_EQ(m_scene->GetOccluderList()->GetSources()[0].object, wall);
    EXPECT_FALSE(wall->IsVisible());
    EXPECT_FALSE(wall->IsOccludable());
    EXPECT_TRUE(empty->IsVisible());
}

// RemoveObject leaves nothing in the scene pointing at the object, so the caller may delete it.
TEST_F(SceneRegistryTest, RemoveObjectForgetsEveryReference) {
    GeomObject* a = MakeGeom("A");
    GeomObject* twice = MakeGeom("Twice", 2);
    GeomObject* wall = MakeGeom("WallOccluder");
    GeomObject* z = MakeGeom("Z");
    for (Object* o : {static_cast<Object*>(a), static_cast<Object*>(twice), static_cast<Object*>(wall),
                      static_cast<Object*>(z)})
        m_scene->AddObject(o);
    Light* l1 = MakeLight("L1");
    Light* l2 = MakeLight("L2");
    Light* l3 = MakeLight("L3");
    for (Light* l : {l1, l2, l3}) m_scene->AddObject(l);
    // Shares the first scene's light list, so removing a light has to work while two scenes use
    // the list.
    Scene second(m_device);
    second.SetLightList(m_scene->GetLightList());
    m_scene->BuildOctree(COctreeNode::kOctree, 2);
    ASSERT_TRUE(twice->IsStatic());
    const size_t staticBefore = m_scene->GetOctree()->GetStaticObjects().size();

    m_scene->RemoveObject(twice);
    m_scene->RemoveObject(wall);
    // Takes the middle light, so that L3 has to move up from device index 2 to 1 while the order
    // of the others is kept.
    m_scene->RemoveObject(l2);

    EXPECT_EQ(RenderNames(), (std::vector<std::string>{"A", "Z"}));
    EXPECT_EQ(m_scene->FindObject("Twice"), nullptr);
    const auto& children = m_scene->GetRoot()->GetChildren();
    EXPECT_EQ(std::count(children.begin(), children.end(), twice), 0);
    EXPECT_EQ(std::count(children.begin(), children.end(), l2), 0);
    EXPECT_TRUE(m_scene->GetOccluderList()->GetSources().empty());
    EXPECT_EQ(m_scene->GetOctree()->GetStaticObjects().size(), staticBefore - 2);  // the wall was static too
    for (const auto& record : m_scene->GetOctree()->GetStaticObjects()) EXPECT_NE(record->m_pObject, twice);
    EXPECT_EQ(m_scene->GetLights(), (std::vector<Light*>{l1, l3}));
    EXPECT_EQ(m_scene->GetLightList()->GetLights(), (std::vector<Light*>{l1, l3}));
    EXPECT_EQ(DeviceIndices({l1, l3}), (std::vector<int>{0, 1}));
    // RemoveObject hands ownership back, so the test deletes the three itself; the scene would not
    // free them any more.
    delete twice;
    delete wall;
    delete l2;
    m_scene->Render();  // nothing left dangling
}

// UnregisterObject stops the scene drawing an object it still owns and updates in its tree; the
// scene frees it once (the sanitizers would see a second free or a leak).
TEST_F(SceneRegistryTest, UnregisterObjectStopsDrawingButKeepsTheObject) {
    GeomObject* ocean = MakeGeom("Ocean", 2);
    GeomObject* rock = MakeGeom("Rock");
    Light* light = MakeLight("Sun");
    for (Object* o : {static_cast<Object*>(ocean), static_cast<Object*>(rock), static_cast<Object*>(light)})
        m_scene->AddObject(o);

    // Unlike RemoveObject, this leaves the object in the tree under the root and in the scene's
    // ownership, so the test must not delete it.
    m_scene->UnregisterObject(ocean);
    m_scene->UnregisterObject(ocean);  // twice changes nothing
    m_scene->UnregisterObject(light);
    m_scene->UnregisterObject(nullptr);

    EXPECT_EQ(RenderNames(), std::vector<std::string>{"Rock"});
    EXPECT_EQ(m_scene->FindObject("Ocean"), nullptr);
    EXPECT_TRUE(m_scene->GetLights().empty());
    EXPECT_EQ(ocean->GetParent(), m_scene->GetRoot());
    // Changes the local matrix after the object has left the registry; the world matrix can follow
    // only if Render still walks the tree to it.
    ocean->SetMatrix(Translation(0, 0, 7));
    m_scene->Render();
    EXPECT_FLOAT_EQ(ocean->GetWorldMatrix()._43, 7.0f);  // still updated with the tree
    // A new object may take the name again.
    m_scene->AddObject(MakeGeom("Ocean"));
    // The name now leads to the new object, while the old Ocean lives on unlisted until the scene
    // goes.
    EXPECT_NE(m_scene->FindObject("Ocean"), ocean);
    EXPECT_EQ(RenderNames().size(), 2u);
}

TEST_F(SceneRegistryTest, MaterialsByNameAndIndexAreOwnedByTheScene) {
    // Inserted out of order on purpose: the index follows the names, so "a" is at 0 and "c" at 2.
    for (const char* name : {"b", "a", "c"}) {
        Material* material = CreateDefaultMaterial();
        material->SetName(name);
        m_scene->SetMaterial(name, material);
    }
    Material* replacement = CreateDefaultMaterial();
    m_scene->SetMaterial("a", replacement);  // the replaced one is freed with the scene

    EXPECT_EQ(m_scene->GetMaterial("a"), replacement);
    EXPECT_EQ(m_scene->GetMaterial("d"), nullptr);
    EXPECT_EQ(m_scene->GetMaterialByIndex(0), replacement);
    EXPECT_EQ(m_scene->GetMaterialByIndex(2)->GetName(), "c");
    EXPECT_EQ(m_scene->GetMaterialByIndex(3), nullptr);
    // The largest unsigned index checks that the range test also holds at the far end.
    EXPECT_EQ(m_scene->GetMaterialByIndex(~0u), nullptr);
}

TEST_F(SceneRegistryTest, SharedLightListNumbersTheLightsOfBothScenes) {
    m_scene->AddObject(MakeLight("Sun"));
    {
        Scene second(m_device);
        Light* early = MakeLight("Early");
        // Added before the list is shared, so SetLightList has to carry this light over into the
        // shared list; the one added later must land there directly.
        second.AddObject(early);
        second.SetLightList(m_scene->GetLightList());
        Light* late = MakeLight("Late");
        second.AddObject(late);
        const auto& lights = m_scene->GetLightList()->GetLights();
        ASSERT_EQ(lights.size(), 3u);
        EXPECT_EQ(lights[1], early);
        EXPECT_EQ(lights[2], late);
        // Both scenes draw on one device, so their lights need distinct indices from a single
        // numbering.
        EXPECT_EQ(DeviceIndices(lights), (std::vector<int>{0, 1, 2}));
        EXPECT_TRUE(late->IsEnabled());
        // The second scene goes first, as the application releases it; the list stays.
        second.RemoveObject(early);
        second.RemoveObject(late);
        delete early;
        delete late;
    }
    EXPECT_EQ(m_scene->GetLightList()->GetLightCount(), 1u);
    m_scene->Render();
}

// A scene sharing another's list and destroyed with its lights still registered takes them out
// of that list, so the owner's next frame reads no freed light.
TEST_F(SceneRegistryTest, DestroyedSceneLeavesTheSharedLightList) {
    Light* sun = MakeLight("Sun");
    m_scene->AddObject(sun);
    {
        Scene units(m_device);
        units.SetLightList(m_scene->GetLightList());
        units.AddObject(MakeLight("Torch"));
        units.AddObject(MakeLight("Flare"));
        // Asserted inside the block because the second scene is destroyed at its end, with Torch
        // and Flare still registered.
        ASSERT_EQ(m_scene->GetLightList()->GetLightCount(), 3u);
    }
    ASSERT_EQ(m_scene->GetLightList()->GetLightCount(), 1u);
    EXPECT_EQ(m_scene->GetLightList()->GetLights()[0], sun);
    EXPECT_EQ(sun->GetDeviceIndex(), 0);
    m_scene->Render();
    // The enabled lights are read after a frame: Sun is the first, and asking past the last gives
    // null.
    EXPECT_EQ(m_scene->GetLightList()->GetEnabledLight(0), sun);
    EXPECT_EQ(m_scene->GetLightList()->GetEnabledLight(1), nullptr);
}

// The scene draws on the state cache's device; before the cache has one nothing is drawn and
// one line says why, until the device is there.
TEST_F(SceneRegistryTest, RenderRefusesWhileTheStateCacheHasNoDevice) {
    GeomObject* rock = MakeGeom("Rock", 1, Translation(0, 0, 20));
    m_scene->AddObject(rock);
    Camera* camera = MakeCamera("Eye");
    m_scene->AddObject(camera);
    m_scene->SetCurrentCamera(camera);
    // Takes the device away from the state cache alone; the scene's own device is untouched.
    GetStateManager()->SetDevice(nullptr);
    m_scene->Render();
    // Drawing the object directly must be refused as well. Together with the two frames around it
    // that makes three attempts for one line in the log.
    rock->Render(m_device, 0);
    m_scene->Render();
    EXPECT_TRUE(m_drawing.drawn.empty());
    EXPECT_EQ(Count(NewLog(), "Scene: nothing drawn: the state cache has no device"), 1);
    // Once the cache has a device again, the same scene draws without being set up anew.
    GetStateManager()->SetDevice(m_device);
    m_scene->Render();
    EXPECT_EQ(m_drawing.drawn, (std::vector<std::string>{"Rock"}));
}

TEST_F(SceneRegistryTest, RenderRunsItsStepsInOrder) {
    NoiseModifierDouble noise;
    GeomObject* near = MakeGeom("Near", 1, Translation(0, 0, 20));
    GeomObject* far = MakeGeom("Far", 1, Translation(0, 0, 60));
    far->AddModifier(&noise);
    // The far object is registered first, so the order Near, Far can come only from sorting by
    // distance.
    m_scene->AddObject(far);
    m_scene->AddObject(near);
    m_scene->AddObject(MakeLight("Lamp"));
    Camera* camera = MakeCamera("Eye");
    m_scene->AddObject(camera);
    m_scene->SetCurrentCamera(camera);
    platform::testing::RecordDeviceCalls(true);
    // Drops the calls made while the scene was set up, so that the positions below belong to the
    // single frame that follows.
    platform::testing::ClearDeviceCalls();

    m_scene->Render();

    EXPECT_EQ(noise.seen, camera);
    EXPECT_EQ(Camera::GetCurrentCamera(), camera);
    EXPECT_EQ(RenderNames(), (std::vector<std::string>{"Near", "Far"}));  // opaque: nearest first
    EXPECT_EQ(m_drawing.drawn, (std::vector<std::string>{"Near", "Far"}));
    const std::vector<std::string> calls = platform::testing::DeviceCalls();
    // Gives the position of the first matching call, or the number of calls when there is none.
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    // In Direct3D 9, transform state 2 is the view matrix and 256 the world matrix.
    const auto view = at("SetTransform(2)"), light = at("SetLight(0)"), world = at("SetTransform(256)");
    // A missing call would have the position calls.size(). With world below that and view < light
    // < world after it, the three checks also prove that each of the three calls was made.
    ASSERT_LT(world, std::ptrdiff_t(calls.size()));
    EXPECT_LT(view, light);   // camera before the lights
    EXPECT_LT(light, world);  // lights before the first draw
    // The last object drawn leaves its world matrix in the cache: the far one.
    EXPECT_FLOAT_EQ(GetStateManager()->GetTransformCache(D3DTS_WORLD)->_43, 60.f);
}

TEST_F(SceneRegistryTest, DormantLookupsAndWalks) {
    m_scene->AddObject(MakeGeom("Rock1"));
    m_scene->AddObject(MakeGeom("Rock2"));
    m_scene->AddObject(MakeGeom("Sand"));
    Light* lamp = MakeLight("Lamp");
    m_scene->AddObject(lamp);
    for (const char* name : {"RockMat", "SandMat"}) {
        Material* material = CreateDefaultMaterial();
        m_scene->SetMaterial(name, material);
    }

    EXPECT_EQ(m_scene->GetLight("Lamp"), lamp);
    EXPECT_EQ(m_scene->GetLight("Rock1"), nullptr);
    // TypeObject accepts an object of another kind, here a light, while TypeGeometry turns the
    // same light down.
    EXPECT_EQ(m_scene->GetObject("Lamp", Object::TypeObject), lamp);
    EXPECT_EQ(m_scene->GetObject("Lamp", Object::TypeGeometry), nullptr);
    EXPECT_EQ(m_scene->GetObject("Rock1", Object::TypeGeometry), m_scene->FindObject("Rock1"));

    std::vector<std::string> seen;
    // The pattern has to match the whole name: "Rock." fits Rock1 and Rock2. The callback runs for
    // them in that order.
    m_scene->ForEachObjectMatching("Rock.", [&](Object* o) { seen.push_back(o->GetName()); });
    // Arguments after the callback are passed on to it with each object, so Sand is recorded as
    // Sand7. The root, SceneRoot, would fit "S.*" too but is not visited.
    m_scene->ForEachObjectMatching("S.*", [&](Object* o, int n) { seen.push_back(o->GetName() + std::to_string(n)); },
                                   7);
    // A pattern that is not a valid regular expression calls nothing and leaves a line in the log.
    m_scene->ForEachObjectMatching("(", [&](Object*) { seen.push_back("bad"); });
    EXPECT_EQ(seen, (std::vector<std::string>{"Rock1", "Rock2", "Sand7"}));
    EXPECT_NE(NewLog().find("Scene: bad name pattern \"(\""), std::string::npos);
    int materials = 0;
    m_scene->ForEachMaterialMatching("Rock.*", [&](Material*) { ++materials; });
    // The data pointer leads to the counter itself, so each of the two matches doubles it: 1 after
    // the first walk, then 2, then 4.
    m_scene->ForEachMaterialMatching(".*Mat", [&](Material*, void* data) { materials += *static_cast<int*>(data); },
                                     &materials);
    EXPECT_EQ(materials, 1 + 1 + 2);

    EXPECT_FALSE(m_scene->MatchesNamePattern("Rock1"));
    // The malformed pattern must not stop the next one from being added and used.
    m_scene->AddNamePattern("[");
    m_scene->AddNamePattern("Ro.*");
    EXPECT_TRUE(m_scene->MatchesNamePattern("Rock1"));
    EXPECT_FALSE(m_scene->MatchesNamePattern("xRock1"));

    m_scene->DisableAllLights();
    EXPECT_FALSE(lamp->IsEnabled());
    // A disabled light gives up its device index, shown as -1, and gets one again when it is
    // enabled.
    EXPECT_EQ(lamp->GetDeviceIndex(), -1);
    m_scene->EnableAllLights();
    EXPECT_EQ(lamp->GetDeviceIndex(), 0);

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    m_scene->AddResource("Tex", 1, texture);
    texture->Release();  // the cache holds its own reference until the scene goes
    EXPECT_EQ(m_scene->FindResource("Tex", 1), texture);
    // The number is part of the key: the same name with another number finds nothing.
    EXPECT_EQ(m_scene->FindResource("Tex", 2), nullptr);
}

TEST_F(SceneRegistryTest, DormantOctreeAndUpdate) {
    NoiseModifierDouble noise;
    GeomObject* rock = MakeGeom("Rock");
    rock->AddModifier(&noise);
    m_scene->AddObject(rock);
    // The bb_ prefix makes this a billboard, and the octree does not take it as static, so the
    // dump below lists Rock alone.
    m_scene->AddObject(MakeGeom("bb_Weed"));
    // An exclusion for a name the scene does not hold is reported in the log.
    m_scene->AddExcludedStaticObject("Ghost");
    EXPECT_NE(NewLog().find("Error at function COctreeManager::AddExcludedStaticObject no object with name Ghost\n"),
              std::string::npos);
    m_scene->BuildOctree(COctreeNode::kQuadtree, 1);
    m_scene->DumpStaticObjects();
    EXPECT_NE(NewLog().find("= Scene static objects (1)\n"), std::string::npos);
    EXPECT_NE(NewLog().find("(   1) Static object: \"Rock\"\n"), std::string::npos);

    rock->SetOctreeCulled(true);
    EXPECT_EQ(m_scene->CountCulledStaticObjects(), 1);
    // With the octree off the count is 0, although Rock was marked as culled just before.
    m_scene->SetOctreeEnabled(false);
    EXPECT_EQ(m_scene->CountCulledStaticObjects(), 0);
    // Rock was the one static object, so its removal leaves the octree empty.
    m_scene->RemoveStaticObject(static_cast<Object*>(rock));
    EXPECT_FALSE(m_scene->GetOctree()->HasStaticObjects());

    m_scene->Update();  // without a camera: the hand-over gives null
    EXPECT_EQ(noise.seen, nullptr);
    Camera* camera = MakeCamera("Eye");
    m_scene->AddObject(camera);
    // Makes the new camera the one that the next Update hands to the modifiers.
    m_scene->UseControlledCamera(camera);
    m_scene->Update();
    EXPECT_EQ(noise.seen, camera);
    m_scene->SetOccludersEnabled(false);
    EXPECT_FALSE(m_scene->GetOccluderList()->IsEnabled());
}

}  // namespace
