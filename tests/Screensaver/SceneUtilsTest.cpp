/*
 * Checks free functions that work on scene objects and one that draws a texture placed by tuning
 * values. The tree helpers start at the object given and go down through its links, while the
 * material helper changes one map slot of one part. Bad input must leave everything as it was. The
 * drawing test reads the recorded device calls, so it clears that record before the first draw it
 * judges.
 */
#include "Screensaver/SceneUtils.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/DeviceFixture.h"
#include "Scene/GeomObjectTestSupport.h"
#include "Scene/Object.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"

namespace {

using pelagor::test::PelagorTest;

TEST_F(PelagorTest, SubtreesAreCollectedBreadthFirstAfterWhatIsThere) {
    Object root("Root"), a("A"), b("B"), a1("A1"), a2("A2"), b1("B1"), a11("A11"), other("Other");
    root.Link(&a);
    root.Link(&b);
    a.Link(&a1);
    a.Link(&a2);
    b.Link(&b1);
    a1.Link(&a11);
    std::vector<Object*> objects{&other};
    // The result is the length of the whole list, not the number added: "Other" plus the seven
    // objects under Root make 8. That is why a null root also returns 8 below.
    EXPECT_EQ(CollectSubtree(&root, &objects), 8u);
    std::vector<std::string> names;
    for (Object* o : objects) names.push_back(o->GetName());
    // A11 comes last because each level is finished before the next; depth first would put it
    // straight after A1.
    EXPECT_EQ(names, (std::vector<std::string>{"Other", "Root", "A", "B", "A1", "A2", "B1", "A11"}));
    EXPECT_EQ(CollectSubtree(nullptr, &objects), 8u);
    std::vector<Object*> leaf;
    EXPECT_EQ(CollectSubtree(&a11, &leaf), 1u);
}

using ObjectFlagTest = pelagor::test::GeomObjectTest;

TEST_F(ObjectFlagTest, VisibilityDebugBitsAndPartMaterialMaps) {
    GeomObject* fish = MakeObject("fish", {0, 0, 0}, {"skin", "fin"});
    GeomObject* fin = MakeObject("fin", {0, 0, 0});
    Object light("lamp");
    fish->Link(fin);
    // A plain Object among the children, so the walk meets something that is not a GeomObject.
    fish->Link(&light);
    ShowGeomObjectTree(fish, false);
    EXPECT_FALSE(fish->IsVisible());
    EXPECT_FALSE(fin->IsVisible());
    // Showing a child must not reach up to its hidden parent.
    ShowGeomObjectTree(fin, true);
    EXPECT_FALSE(fish->IsVisible());
    EXPECT_TRUE(fin->IsVisible());
    fish->Unlink(&light);

    fish->SetDebugFlags(0x3F);
    ClearGeomObjectFlags(fish, GeomObject::kDebugBox | GeomObject::kDebugNameAtEdge);
    // Only the named bits go: 0x3F without 0x12 leaves 0x2D.
    EXPECT_EQ(fish->GetDebugFlags(), 0x3Fu & ~DWORD(0x12));

    // The second part's material only.
    Material* skin = fish->GetMesh(0)->GetMaterial();
    Material* finMaterial = fish->GetMesh(1)->GetMaterial();
    // With one shared material the check that skin stays untouched would mean nothing.
    ASSERT_TRUE(skin && finMaterial && skin != finMaterial);
    EXPECT_TRUE(SetPartMaterialFlag(fish, 1, MapSpecular, true));
    EXPECT_TRUE(finMaterial->IsSlotPresent(MapSpecular));
    EXPECT_TRUE(finMaterial->IsDirty());
    EXPECT_FALSE(skin->IsSlotPresent(MapSpecular));
    EXPECT_TRUE(SetPartMaterialFlag(fish, 1, MapSpecular, false));
    EXPECT_FALSE(finMaterial->IsSlotPresent(MapSpecular));

    // No such part, slot or object: refused with a line in the log, nothing touched.
    const size_t logStart = GetMainLog()->GetText().size();
    EXPECT_FALSE(SetPartMaterialFlag(fish, 2, MapSpecular, true));
    EXPECT_FALSE(SetPartMaterialFlag(fish, 0, MapSlotCount, true));
    EXPECT_FALSE(SetPartMaterialFlag(fish, 0, -1, true));
    EXPECT_FALSE(SetPartMaterialFlag(nullptr, 0, MapSpecular, true));
    // Searching from logStart keeps an earlier line from satisfying this.
    EXPECT_NE(GetMainLog()->GetText().find("No material map 10 on part 2 of \"fish\".\n", logStart), std::string::npos);
    ShowGeomObjectTree(nullptr, true);
    ClearGeomObjectFlags(nullptr, 1);
}

using TunedTextureTest = pelagor::test::DeviceTest;

TEST_F(TunedTextureTest, DrawsWhereTheTuningSaysOnlyWhileEnabled) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    TuningControl tuning;
    ClearCalls();
    DrawTunedTexture(tuning, texture, "Logo");  // no Enable: nothing drawn, nothing made
    *tuning.GetValue(0, "Logo.Enable") = 0;
    DrawTunedTexture(tuning, texture, "Logo");
    EXPECT_EQ(platform::testing::DeviceCallCount("DrawPrimitiveUP"), 0u);
    EXPECT_FALSE(tuning.Exists("Logo.X"));

    *tuning.GetValue(0, "Logo.Enable") = 1;
    *tuning.GetValue(0, "Logo.Alpha") = 400;  // held to a byte
    // The trailing dot must lead to the same "Logo.X" names as the prefix without it.
    DrawTunedTexture(tuning, texture, "Logo.");
    EXPECT_EQ(platform::testing::DeviceCallCount("DrawPrimitiveUP"), 1u);
    // Nobody set these four, so the draw itself made them with its defaults.
    const std::pair<const char*, float> made[] = {{"Logo.X", 200}, {"Logo.Y", 10}, {"Logo.Width", 300}, {"Logo.Height", 300}};
    for (const auto& [name, value] : made) {
        ASSERT_TRUE(tuning.Exists(name)) << name;
        EXPECT_EQ(*tuning.GetValueAddress(name), value) << name;
    }
    const auto calls = Calls();
    // Alpha 400 is 0x190; held to 255 it fills the top byte with 0xFF, where a bare shift would
    // leave 0x90.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState(60," + std::to_string(0xFF000000u) + ")"), calls.end());
    texture->Release();
}

}  // namespace
