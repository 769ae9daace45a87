// The seaweed of the shipped floor: "Leaves.txt" and its groups, each group's tuning with the
// defaults for an empty group, and the drawing's fog, read once.
#include <gtest/gtest.h>

#include "Engine/StateManager.h"
#include "ProductTestSupport.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

class SeaweedTest : public ProductTest {
protected:
    CProductProbe& StartedWithSeaweed(const std::function<void(CPelagorApp&)>& beforeLoad = {}) {
        Setting("GraphicsQuality", "2: 3");
        Setting("DisableSound", "2: 1");
        pt::SetShaderVersions(D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0));
        return Started(beforeLoad);
    }
    static std::vector<std::string> Names(const LeavesGroup& group) {
        std::vector<std::string> names;
        for (GeomObject* object : group.objects) names.push_back(object->GetName());
        return names;
    }
};

TEST_F(SeaweedTest, ShippedGroupSwaysWithTheShippedValues) {
    CProductProbe& app = StartedWithSeaweed();
    ASSERT_EQ(app.GetLeavesGroups().size(), 1u);
    EXPECT_EQ(app.GetLeavesGroups()[0].name, "Leaves");
    LeavesManager* manager = app.GetLeavesManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_GT(manager->GetCount(), 3u);
    EXPECT_EQ(manager->GetCount(), app.GetLeavesGroups()[0].objects.size());
    for (size_t i = 0; i < manager->GetCount(); ++i) {
        Leaves* leaves = manager->GetLeaves(i);
        EXPECT_EQ(leaves->GetName().rfind("Seaweed", 0), 0u);
        EXPECT_FLOAT_EQ(leaves->GetWaveFrequency(), 0.02f);
        EXPECT_FLOAT_EQ(leaves->GetWaveDirY().y, -0.119f);
        EXPECT_FLOAT_EQ(leaves->GetLightingScaleBias().y, 0.7f);
        EXPECT_FLOAT_EQ(leaves->GetWindMaxScale(), 0.5f);
    }
    // A change of the group reaches every blade at once.
    *app.m_Tuning.GetValuePtr("Leaves.Leaves.WaveFrequency") = 0.05f;
    app.OnChanged("Leaves.Leaves.WaveFrequency", 0.05f);
    EXPECT_FLOAT_EQ(manager->GetLeaves(0)->GetWaveFrequency(), 0.05f);
}

TEST_F(SeaweedTest, GroupsFileCasesAndDefaultsForAnEmptyGroup) {
    // A pattern before any group line, a group without matches, a broken pattern, and a group
    // whose keys are all missing.
    m_packs.Write("Leaves.txt", "Seaweed0[12]\n[Unused]\n[Tuned]\nSeaweed03\n(\n\n[X]\n[Bare]\nSeaweed04\n");
    CProductProbe& app = StartedWithSeaweed([](CPelagorApp& a) {
        *a.m_Tuning.GetValuePtr("Leaves.Tuned.WaveFrequency") = 0.5f;
    });
    const auto& groups = app.GetLeavesGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "");
    EXPECT_EQ(Names(groups[0]), (std::vector<std::string>{"Seaweed01", "Seaweed02"}));
    EXPECT_EQ(groups[1].name, "Tuned");
    EXPECT_EQ(Names(groups[1]), std::vector<std::string>{"Seaweed03"});
    EXPECT_EQ(groups[2].name, "Bare");
    EXPECT_NE(NewLog().find("Skipped pattern \"(\""), std::string::npos);
    LeavesManager* manager = app.GetLeavesManager();
    // The nameless group's keys have an empty component; its values and the bare group's were
    // all 0: both get the defaults, in the keys and at once in the seaweed.
    EXPECT_TRUE(app.m_Tuning.Exists("Leaves..WaveFrequency"));
    for (const char* name : {"Seaweed01", "Seaweed04"}) {
        SCOPED_TRACE(name);
        EXPECT_FLOAT_EQ(manager->FindLeaves(name)->GetWaveFrequency(), 0.02f);
        EXPECT_FLOAT_EQ(manager->FindLeaves(name)->GetWaveDirX().w, 0.048f);
    }
    EXPECT_FLOAT_EQ(*app.m_Tuning.GetValuePtr("Leaves.Bare.Wind.MinScale"), 0.1f);
    // One key set keeps the rest at 0.
    Leaves* tuned = manager->FindLeaves("Seaweed03");
    EXPECT_FLOAT_EQ(tuned->GetWaveFrequency(), 0.5f);
    EXPECT_FLOAT_EQ(tuned->GetWaveDirX().w, 0.0f);
}

TEST_F(SeaweedTest, DrawingReadsTheFogOnceAndRestoresItsStates) {
    CProductProbe& app = StartedWithSeaweed([](CPelagorApp& a) {
        *a.m_Tuning.GetValuePtr("Fog.Color.r") = 0.5f;
        *a.m_Tuning.GetValuePtr("Fog.Color.g") = 1.5f;
        *a.m_Tuning.GetValuePtr("Fog.Color.b") = -1.0f;
    });
    app.m_pd3dDevice->BeginScene();
    app.RenderScene();
    const FogSettings first = app.GetLeavesManager()->GetFogSettings();
    EXPECT_EQ(first.color, 0xFF80FF00u);
    EXPECT_EQ(first.mode, 2);
    EXPECT_FLOAT_EQ(first.density, 0.0033f);
    *app.m_Tuning.GetValuePtr("Fog.LeavesDensity") = 0.5f;
    // The drawing's states stay inside it; its clip planes are off only while it draws.
    CStateManager* states = GetStateManager();
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    app.RenderLeaves();
    app.m_pd3dDevice->EndScene();
    EXPECT_FLOAT_EQ(app.GetLeavesManager()->GetFogSettings().density, 0.0033f);
    EXPECT_EQ(states->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(states->GetRenderState(D3DRS_CLIPPLANEENABLE), 1u);
}

}  // namespace
}  // namespace pelagor::test
