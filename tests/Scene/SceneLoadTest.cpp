/*
 * Loads small packs built in memory and checks what the scene then holds and logs. Tests with two
 * packs depend on the order of loading, since the second pack meets the names, materials and
 * cameras the first one left. Where a frame is rendered, the results come from the recorder's
 * drawn and lit lists, except in the last test, which removes the recorder and counts device
 * calls. A load that fails returns normally, so its outcome is read from the log and from the
 * scene's contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "ScenePack/Scene.pb.h"
#include "SceneFixture.h"

using namespace pelagor::test;

namespace {

// The application's loading screen as the loader sees it.
class ProgressRecorder : public Scene::CLoadingProgressHandler {
public:
    // Both values are kept for each call, so a test can compare whole sequences and notice a
    // skipped, repeated or reordered item.
    void OnProgress(int index, unsigned total) override {
        indices.push_back(index);
        totals.push_back(total);
    }
    std::vector<int> indices;
    std::vector<unsigned> totals;
};

class SceneLoadTest : public SceneFixture {
protected:
    // "Stone" is only a name here: a test that cares about the material adds it to the pack
    // itself, and the others load their objects without it.
    static void AddMeshObject(ScenePackWriter& writer, const std::string& name, const std::string& parent = "Scene Root") {
        writer.AddMesh(writer.AddGeomObject(name, Translation(0, 0, 0), parent), "Stone", kFvfPositionNormal, 4);
    }
    GeomObject* Geom(const std::string& name) { return m_scene->GetGeomObject(name); }
    // The object must exist, as the result of the lookup is used unchecked.
    Object* Parent(const std::string& name) { return m_scene->FindObject(name)->GetParent(); }
};

TEST_F(SceneLoadTest, PacksFillTheRegistryAndRefuseDuplicateNames) {
    ScenePackWriter first, second;
    first.AddMaterial("Stone");
    AddMeshObject(first, "Rock");
    AddMeshObject(first, "Rock");  // twice in one pack
    AddMeshObject(second, "Rock");
    second.AddMaterial("Stone");  // replaces the first pack's material, which the scene keeps
    AddMeshObject(second, "Sand");
    Load("First.SSS", first);
    // Taken between the two loads, because afterwards the name leads to the second pack's material
    // and this one could no longer be looked up.
    Material* firstStone = m_scene->GetMaterial("Stone");
    Load("Second.SSS", second);

    // Rock is offered three times and the first one wins: one refusal comes from the first pack's
    // repeat and one from the second pack. Rock and Sand remain, with one mesh each in the render
    // list.
    EXPECT_EQ(Count(NewLog(), "ERROR: object \"Rock\" already exists in the scene!\n"), 2);
    EXPECT_EQ(m_scene->GetObjects().size(), 2u);
    EXPECT_EQ(m_scene->GetRenderList().size(), 2u);
    ASSERT_NE(m_scene->GetMaterial("Stone"), nullptr);
    EXPECT_NE(m_scene->GetMaterial("Stone"), firstStone);
    // Replacing a material under its name does not touch meshes already built with the old one.
    EXPECT_EQ(Geom("Rock")->GetMesh(0)->GetMaterial(), firstStone);
    EXPECT_EQ(m_scene->GetLastPackName(), "Second.SSS");
    EXPECT_EQ(m_scene->GetFirstPackName(), "First.SSS");
}

TEST_F(SceneLoadTest, AmbientGoesToEveryObjectButTheExcluded) {
    ScenePackWriter lit, unlit;
    lit.SetAmbient(0.5f, 2.0f, -1.0f, 0.25f);  // alpha is always full
    lit.Pack().mutable_environment()->add_ambientexcludedobject("Dark");
    AddMeshObject(lit, "Bright");
    AddMeshObject(lit, "Dark");
    unlit.Pack().mutable_environment()->add_ambientexcludedobject("Plain");
    AddMeshObject(unlit, "Plain");
    AddMeshObject(unlit, "Other");
    Load("Lit.SSS", lit);
    Load("Unlit.SSS", unlit);

    // 0.5 becomes 0x80 (127.5 rounded up), 2.0 is capped at 0xFF, -1.0 is raised to 0 and the
    // alpha of 0.25 is ignored. The second pack sets no ambient, so the scene keeps the first
    // one's color.
    EXPECT_EQ(m_scene->GetAmbientColor(), D3DCOLOR(0xFF80FF00));
    EXPECT_TRUE(Geom("Bright")->HasAmbient());
    EXPECT_EQ(Geom("Bright")->GetAmbient(), D3DCOLOR(0xFF80FF00));
    EXPECT_FALSE(Geom("Dark")->HasAmbient());
    EXPECT_FALSE(Geom("Plain")->HasAmbient());
    // Other is on no exclusion list, yet gets nothing: objects take the ambient of their own pack,
    // not the color the scene kept from an earlier one.
    EXPECT_FALSE(Geom("Other")->HasAmbient());
    EXPECT_EQ(PackColor(1, 1, 1, 1), D3DCOLOR(0xFFFFFFFF));
}

TEST_F(SceneLoadTest, LightsExcludeOnlyObjectsOfTheirOwnPack) {
    ScenePackWriter first, second;
    ScenePack::Light* lamp = first.AddLight("Lamp", ScenePack::Light::POINT, Translation(0, 0, 5));
    lamp->set_range(1000.f);
    lamp->add_excludedobject("Shadowed");
    // No object of this pack has that name. The second pack brings one, and it must stay lit.
    lamp->add_excludedobject("Later");
    AddMeshObject(first, "Shadowed");
    AddMeshObject(first, "Lit");
    AddMeshObject(second, "Later");
    Load("First.SSS", first);
    Load("Second.SSS", second);
    EXPECT_TRUE(m_scene->GetLight("Lamp")->IsEnabled());
    EXPECT_EQ(m_scene->GetLights().size(), 1u);

    m_scene->Render();  // an excluded light is off while its object draws
    // Sorted because the order of drawing is not what is tested here.
    std::sort(m_drawing.lit.begin(), m_drawing.lit.end());
    EXPECT_EQ(m_drawing.drawn.size(), 3u);
    EXPECT_EQ(m_drawing.lit, (std::vector<std::string>{"Later", "Lit"}));
}

TEST_F(SceneLoadTest, ParentsAreFoundInThePackThenTheSceneElseTheRoot) {
    ScenePackWriter first, second;
    AddMeshObject(first, "Base");
    AddMeshObject(second, "Leg", "Hip");  // child before its parent
    AddMeshObject(second, "Hip", "Base");  // parent from the earlier pack
    AddMeshObject(second, "Loose");        // "Scene Root" names nothing
    AddMeshObject(second, "Self", "Self");
    AddMeshObject(second, "CycleA", "CycleB");
    AddMeshObject(second, "CycleB", "CycleA");
    Load("First.SSS", first);
    Load("Second.SSS", second);

    EXPECT_EQ(Parent("Hip"), m_scene->FindObject("Base"));
    EXPECT_EQ(Parent("Leg"), m_scene->FindObject("Hip"));
    EXPECT_EQ(Parent("Loose"), m_scene->GetRoot());
    // The unknown name is not kept: the object reports the root's own name, which has no space.
    EXPECT_EQ(m_scene->FindObject("Loose")->GetParentName(), "SceneRoot");
    // A parent that would close a cycle is refused at linking: the object goes under the root.
    EXPECT_EQ(Parent("Self"), m_scene->GetRoot());
    // CycleA gets its parent first, which is still allowed, so the link that would close the
    // circle is CycleB's. With Self that makes the two refusals counted below.
    EXPECT_EQ(Parent("CycleA"), m_scene->FindObject("CycleB"));
    EXPECT_EQ(Parent("CycleB"), m_scene->GetRoot());
    EXPECT_EQ(Count(NewLog(), "cannot be linked under"), 2);
    m_scene->Render();  // the tree can be walked
}

// One long parent chain, linked from the top down or (names sorting the other way) from the
// bottom up: loading and the first frame walk it without recursion and link it in linear time.
TEST_F(SceneLoadTest, ALongParentChainLoadsAndDraws) {
    constexpr int kDepth = 50000;
    const auto name = [](int i) {
        char text[16];
        // Five digits with leading zeros make the names sort like their numbers, so o00009 comes
        // before o00010 and the sorted order runs straight along the chain.
        std::snprintf(text, sizeof text, "o%05d", i);
        return std::string(text);
    };
    for (const bool topDown : {true, false}) {
        SCOPED_TRACE(topDown);
        ScenePackWriter writer;
        for (int i = 0; i < kDepth; ++i) {
            // Going down, object 0 gets parent -1; going up, object 49999 gets parent 50000. Both
            // lie outside the chain, and that one object hangs under the root.
            const int parent = topDown ? i - 1 : i + 1;
            writer.AddGeomObject(name(i), Translation(0, 0, 1), parent < 0 || parent == kDepth ? "Scene Root" : name(parent));
        }
        // Both rounds use the same names, so in the old scene the second pack's objects would be
        // refused as duplicates.
        m_scene = std::make_unique<Scene>(m_device);
        Load("Chain.SSS", writer);
        // The deepest object is o49999 under o49998 in the first round, and o00000 under o00001 in
        // the second.
        const int bottom = topDown ? kDepth - 1 : 0;
        ASSERT_NE(m_scene->FindObject(name(bottom)), nullptr);
        EXPECT_EQ(Parent(name(bottom))->GetName(), name(topDown ? bottom - 1 : bottom + 1));
        m_scene->Render();
    }
}

TEST_F(SceneLoadTest, FirstCameraOfTheSceneBecomesCurrent) {
    ScenePackWriter first, second;
    first.AddCamera("Main", Translation(0, 0, 0));
    first.AddCamera("Spare", Translation(0, 0, 5));
    second.AddCamera("Later", Translation(0, 0, 9));
    Load("First.SSS", first);
    Load("Second.SSS", second);

    // Neither a second camera in the same pack nor one from a later pack takes over; they can only
    // be found by name.
    EXPECT_EQ(m_scene->GetCurrentCamera(), m_scene->GetCamera("Main"));
    EXPECT_NE(m_scene->GetCamera("Spare"), nullptr);
    EXPECT_NE(m_scene->GetCamera("Later"), nullptr);
    EXPECT_EQ(Parent("Spare"), m_scene->GetRoot());
}

TEST_F(SceneLoadTest, APackWithoutACameraSaysSoOnceAndStillRenders) {
    ScenePackWriter writer;
    writer.AddMaterial("Stone");
    AddMeshObject(writer, "Rock");
    Load("Blind.SSS", writer);
    m_scene->Render();
    m_scene->Render();
    // Two frames are rendered but the line appears once, so a scene without a camera does not fill
    // the log.
    EXPECT_EQ(Count(NewLog(), "Scene: no camera\n"), 1);
    EXPECT_EQ(m_drawing.drawn, (std::vector<std::string>{"Rock", "Rock"}));  // the steps are unchanged
}

TEST_F(SceneLoadTest, ProgressCountsEveryBuiltItemOnce) {
    ScenePackWriter writer;
    writer.AddTextureImage("a.dds", "x");
    writer.AddTextureImage("b.dds", "y");
    writer.AddMaterial("Stone");
    writer.AddLight("Lamp", ScenePack::Light::DIRECTIONAL, Translation(0, 0, 0));
    AddMeshObject(writer, "Rock");
    writer.AddGeomObject("Bone", Translation(0, 0, 0));
    writer.AddCamera("Eye", Translation(0, 0, 0));
    Write("Items.SSS", writer);
    // Two textures, one material, one light, two objects and one camera make 7. A pack that can't
    // be read counts as 0.
    EXPECT_EQ(m_scene->ParseScenePack("Items.SSS"), 7u);
    EXPECT_EQ(m_scene->ParseScenePack("Missing.SSS"), 0u);
    EXPECT_EQ(m_scene->ParseScenePack("Items.SSS"), 7u);  // parsed again, replacing the cached one
    std::vector<std::string> phases;
    // The pattern matches Stone and Rock but not Bone, Lamp or Eye. Each match calls back twice,
    // first with 1 and then with 0, which gives the four phases expected below.
    m_scene->RegisterLoadCallback("Ro.*|Stone", [&](int phase) { phases.push_back(std::to_string(phase)); });
    ProgressRecorder progress;
    m_scene->LoadScene("Items.SSS", &progress);

    EXPECT_EQ(progress.indices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(progress.totals, std::vector<unsigned>(7, 7u));
    EXPECT_EQ(phases, (std::vector<std::string>{"1", "0", "1", "0"}));
    // Lamp, Rock, Bone and Eye are scene objects; textures and the material count for progress but
    // are not in this list.
    EXPECT_EQ(m_scene->GetObjects().size(), 4u);
}

TEST_F(SceneLoadTest, TextureFolderIsSearchedDuringItsLoadOnly) {
    m_packs.Write("Reef.textures/loose.dds", "bytes");
    ScenePackWriter writer;
    writer.AddMaterial("Stone");
    Write("Reef.SSS", writer);
    bool foundDuringLoad = false;
    // The callback runs in the middle of the load, which is the only time the pack's texture
    // folder can be seen to be searched.
    m_scene->RegisterLoadCallback("Stone", [&](int) {
        Storage::IStorageFile* file = GetMainStorage()->Open("loose.dds");
        foundDuringLoad = file != nullptr;
        GetMainStorage()->Close(file);
    });
    m_scene->LoadScene("Reef.SSS", nullptr);
    EXPECT_TRUE(foundDuringLoad);
    EXPECT_EQ(GetMainStorage()->Open("loose.dds"), nullptr);

    // Only the folder exists, not the pack, so this load fails. The folder must not stay in the
    // search after a failure either.
    m_packs.Write("Missing.textures/loose.dds", "bytes");
    m_scene->LoadScene("Missing.SSS", nullptr);
    EXPECT_EQ(Count(NewLog(), "FAILED to load scene file: Missing.SSS\n"), 1);
    EXPECT_EQ(GetMainStorage()->Open("loose.dds"), nullptr);
    // The name is recorded even though the load failed.
    EXPECT_EQ(m_scene->GetLastPackName(), "Missing.SSS");
}

TEST_F(SceneLoadTest, BrokenPacksAreRefusedOrLoseOnlyTheirBadItems) {
    WriteBytes("Garbage.SSS", std::string("\x0A\xFF\xFF\xFF\xFF\x0F", 6));
    ScenePackWriter partial;
    AddMeshObject(partial, "Good");
    ScenePack::Mesh* bad = partial.AddMesh(partial.AddGeomObject("Bad", Translation(0, 0, 0)), "Stone",
                                           kFvfPositionNormal, 4);
    bad->mutable_vertices()->resize(10);  // shorter than four vertices
    Load("Partial.SSS", partial);
    // Loaded last, so the checks on Good also show that a pack that can't be parsed leaves the
    // objects already in the scene alone.
    m_scene->LoadScene("Garbage.SSS", nullptr);

    // Fetched once and kept, since two different lines are looked for in it.
    const std::string log = NewLog();
    EXPECT_NE(log.find("FAILED to parse scene file: Garbage.SSS\n"), std::string::npos);
    EXPECT_NE(m_scene->GetGeomObject("Good"), nullptr);
    EXPECT_EQ(m_scene->GetGeomObject("Good")->GetMeshCount(), 1u);
    // The bad mesh is dropped with a log line; its object stays as a node without it.
    ASSERT_NE(m_scene->GetGeomObject("Bad"), nullptr);
    EXPECT_EQ(m_scene->GetGeomObject("Bad")->GetMeshCount(), 0u);
    EXPECT_NE(log.find("Scene file Partial.SSS: mesh 0 of frame 0 of object Bad skipped"), std::string::npos);
    EXPECT_EQ(m_scene->GetRenderList().size(), 1u);
}

}  // namespace

// The meshes' own culling and pass loop, not the recorder: only what the camera sees is drawn.
TEST_F(SceneLoadTest, LoadedSceneDrawsWhatTheCameraSees) {
    // The recorder calls every mesh visible and would let both objects through.
    SetMeshDrawingForTesting(nullptr);
    ScenePackWriter writer;
    writer.AddMaterial("Stone");
    writer.AddCamera("Eye", Translation(0, 0, 0));
    AddMeshObject(writer, "Ahead");
    AddMeshObject(writer, "Behind");
    // Value 14 is the z translation: -20 puts Ahead in front of the camera at the origin, and +20
    // below puts Behind at its back. The indices follow the order in which the objects were added.
    writer.Pack().mutable_geomobject(0)->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->set_values(14, -20.f);  // the camera looks along its -z
    writer.Pack().mutable_geomobject(1)->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->set_values(14, 20.f);
    Load("View.SSS", writer);
    ASSERT_EQ(m_scene->GetCurrentCamera(), m_scene->GetCamera("Eye"));
    platform::testing::RecordDeviceCalls(true);
    // Cleared right before the frame, so that no call made earlier is counted as a draw.
    platform::testing::ClearDeviceCalls();

    m_scene->Render();

    const std::vector<std::string> calls = platform::testing::DeviceCalls();
    const auto draws = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
        // Searching backwards from position 0 can only match at the start, so this tests the
        // call's name and ignores what follows it.
        return call.rfind("DrawIndexedPrimitive", 0) == 0;
    });
    EXPECT_EQ(draws, 1) << NewLog();
    // The single draw could have been the wrong mesh, so each mesh is also asked for its
    // visibility.
    EXPECT_TRUE(Geom("Ahead")->GetMesh(0)->IsVisible(false));
    EXPECT_FALSE(Geom("Behind")->GetMesh(0)->IsVisible(false));
}
