/*
 * Checks two scene helpers: the collection of an object's subtree into a list, and the drawing of
 * a texture placed by tuning values. The first runs on a small hand-linked tree; the second runs
 * on a test device whose recorded calls show what was drawn and with which states.
 */
#include "D3DApplication/SceneUtils.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Graphics/DeviceFixture.h"
#include "Scene/Object.h"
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
    // The result is the list's whole length, not the number added: Other plus the seven objects of
    // the tree make 8.
    EXPECT_EQ(CollectSubtree(&root, &objects), 8u);
    std::vector<std::string> names;
    for (Object* o : objects) names.push_back(o->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Other", "Root", "A", "B", "A1", "A2", "B1", "A11"}));
    // A null root adds nothing and still returns the current length.
    EXPECT_EQ(CollectSubtree(nullptr, &objects), 8u);
    std::vector<Object*> leaf;
    EXPECT_EQ(CollectSubtree(&a11, &leaf), 1u);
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
    // The trailing dot makes no difference: the same Logo values are used.
    DrawTunedTexture(tuning, texture, "Logo.");
    EXPECT_EQ(platform::testing::DeviceCallCount("DrawPrimitiveUP"), 1u);
    const std::pair<const char*, float> made[] = {{"Logo.X", 200}, {"Logo.Y", 10}, {"Logo.Width", 300}, {"Logo.Height", 300}};
    for (const auto& [name, value] : made) {
        ASSERT_TRUE(tuning.Exists(name)) << name;
        EXPECT_EQ(*tuning.GetValueAddress(name), value) << name;
    }
    const auto calls = Calls();
    // 400 is held to 255, the 0xFF in the top byte; cut to its low byte it would be 0x90.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState(60," + std::to_string(0xFF000000u) + ")"), calls.end());
    texture->Release();
}

}  // namespace
