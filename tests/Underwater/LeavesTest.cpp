// Seaweed leaves and their manager on the counting device: adding, programs by fog kind, wind,
// order, the groups file and its tuning, the constants each draw uploads, and the failure paths.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Technique.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "SeaweedScene.h"
#include "Utils/PerlinNoise.h"

namespace pelagor::test {
namespace {

// Checks the seaweed classes through what they leave behind: live object counts, draw counters,
// uploaded constants, render states, tuning values and log lines. The fixture loads one pack with
// the kelp patch, and each test builds its own manager over that shared scene, adds leaves,
// usually selects programs for a fog and then draws or applies the constants. The managers belong
// to the test bodies, so they are gone before the fixture takes the scene down. Several tests
// change the resources, the shader versions or the device's failures first, and that has to happen
// before the programs are made.
class LeavesTest : public SeaweedSceneTest {
protected:
    void SetUp() override {
        SeaweedSceneTest::SetUp();
        if (HasFatalFailure()) return;
        LoadSeaweed(SeaweedPack(SeaweedPatch()));
    }
    // Reading the log does not empty it, since the tests count several messages one after another.
    // A text that may have been logged earlier therefore needs a count taken beforehand.
    size_t LogCount(const std::string& text) const {
        const std::string log = NewLog();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
    static FogSettings LeavesFog(int32_t mode) {
        FogSettings fog;
        fog.mode = mode;
        fog.color = 0xff204060;
        fog.density = 0.004f;
        fog.start = 20;
        fog.end = 420;
        return fog;
    }
};

TEST_F(LeavesTest, AddingTakesTheObjectFromTheDrawingButLeavesItInTheTree) {
    LeavesManager manager(m_scene.get());
    // The pointer has to be fetched before AddLeaves, because afterwards the scene no longer finds
    // the object by this name.
    GeomObject* kelp = m_scene->GetGeomObject("Kelp01");
    ASSERT_NE(kelp, nullptr);
    Leaves* leaves = manager.AddLeaves("Kelp01");
    ASSERT_NE(leaves, nullptr);
    EXPECT_EQ(leaves->GetGeomObject(), kelp);
    EXPECT_EQ(leaves->GetName(), "Kelp01");
    EXPECT_EQ(leaves->m_group, 200000);
    // FLT_MAX is the key of leaves that have not yet been sorted by a camera.
    EXPECT_EQ(leaves->GetSortKey(), FLT_MAX);
    EXPECT_EQ(m_scene->GetGeomObject("Kelp01"), nullptr);
    for (const std::string& name : RenderNames()) EXPECT_NE(name, "Kelp01");
    EXPECT_NE(kelp->GetParent(), nullptr);  // still in the tree, its transforms kept up to date

    // The second time the scene no longer knows the name.
    EXPECT_EQ(manager.AddLeaves("Kelp01"), nullptr);
    EXPECT_EQ(LogCount("Error while adding leaves. No object with name \"Kelp01\"\n"), 1u);
    EXPECT_EQ(manager.AddLeaves("Nothing"), nullptr);
    // An object without meshes stays the scene's.
    EXPECT_EQ(manager.AddLeaves("Empty01"), nullptr);
    EXPECT_EQ(LogCount("Error while initializing leaves. Leaves object contain 0 meshes. \n"), 1u);
    EXPECT_EQ(LogCount("Error while adding leaves. Failed to init leaves based on object \"Empty01\"\n"), 1u);
    // A failed start must not take the object away from the scene, so the removal may only take
    // effect once the leaves are known to be usable.
    EXPECT_NE(m_scene->GetGeomObject("Empty01"), nullptr);
    EXPECT_EQ(manager.GetCount(), 1u);
    // With one entry, index 1 is the first one out of range, and the answer is null.
    EXPECT_EQ(manager.GetLeaves(1), nullptr);

    // A later pack brings another "Kelp01": both are seaweed, and the name finds the first.
    LoadSeaweed(SeaweedPack({{"Kelp01", {0, 10, 0}}}), "More.SSS");
    Leaves* second = manager.AddLeaves("Kelp01");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, leaves);
    EXPECT_EQ(manager.FindLeaves("Kelp01"), leaves);
    EXPECT_EQ(manager.FindLeaves("Kelp02"), nullptr);
}

TEST_F(LeavesTest, EachFogKindHasItsProgramAndTheFirstLeavesPicksLitOrUnlit) {
    struct Case {
        int32_t mode;
        const char* plain;
        const char* shadow;
    };
    const Case cases[] = {
        {0, "LEAVESNOLIGHTINGFOGLINEAR.VSH", "LEAVESPROJSHADOWSFOGLINEAR.VSH"},
        {1, "LEAVESNOLIGHTINGFOGEXP.VSH", "LEAVESPROJSHADOWSFOGEXP.VSH"},
        {2, "LEAVESNOLIGHTINGFOGEXP2.VSH", "LEAVESPROJSHADOWSFOGEXP2.VSH"},
        {3, "LEAVESNOLIGHTINGFOGLINEAR.VSH", "LEAVESPROJSHADOWSFOGLINEAR.VSH"},
    };
    LeavesManager manager(m_scene.get());
    Leaves* unlit = manager.AddLeaves("Kelp01");
    Leaves* lit = manager.AddLeaves("Kelp02");
    ASSERT_TRUE(unlit && lit);
    EXPECT_EQ(unlit->GetVertexShader(), nullptr);  // nothing is made before the first selection
    // The program slot is shared by the whole manager and its first leaves decide the kind. That
    // is why the loop below expects the unlit program for both plants, although the second still
    // has its lighting on.
    unlit->SetLighting(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        manager.SelectShaders(LeavesFog(c.mode));
        EXPECT_EQ(manager.GetFogSettings().mode, c.mode);
        for (Leaves* leaves : {unlit, lit}) {
            // Comparing tokens shows which program was really made, where comparing pointers would
            // only show that there is one.
            EXPECT_EQ(ShaderTokens(leaves->GetVertexShader()), ProgramTokens(c.plain));
            EXPECT_EQ(ShaderTokens(leaves->GetShadowVertexShader()), ProgramTokens(c.shadow));
            EXPECT_NE(leaves->GetDeclaration(), nullptr);
        }
    }
    // Modes 0 and 3 share one slot: six programs in all, and they go with the manager.
    EXPECT_EQ(platform::testing::LiveObjectCount(m_device, "vertexshader"), 6u);
    // Added after the first selection: the linear pair at once.
    Leaves* late = manager.AddLeaves("Kelp03");
    ASSERT_NE(late, nullptr);
    // The newcomer gets the program already held for the current fog, mode 3, without another
    // selection. Its own lighting flag stays on, and the unlit program is used all the same.
    EXPECT_EQ(ShaderTokens(late->GetVertexShader()), ProgramTokens("LEAVESNOLIGHTINGFOGLINEAR.VSH"));
    EXPECT_TRUE(late->GetLighting());
    EXPECT_EQ(NewLog().find("leafs"), std::string::npos);
}

TEST_F(LeavesTest, ProgramsGoWithTheirManager) {
    {
        LeavesManager manager(m_scene.get());
        manager.AddLeaves("Kelp01");
        manager.SelectShaders(LeavesFog(2));
        // Only the selected fog kind is built, as one plain and one shadow program. The inner
        // block then ends the manager, so the counts after it must be back at zero.
        EXPECT_EQ(platform::testing::LiveObjectCount(m_device, "vertexshader"), 2u);
    }
    EXPECT_EQ(platform::testing::LiveObjectCount(m_device, "vertexshader"), 0u);
    EXPECT_EQ(platform::testing::LiveObjectCount(m_device, "declaration"), 0u);
}

TEST_F(LeavesTest, TheWindScalesTheDistortionBetweenItsLimits) {
    LeavesManager manager(m_scene.get());
    Leaves* leaves = manager.AddLeaves("Kelp01");
    ASSERT_NE(leaves, nullptr);
    leaves->SetWaveDistort(2, -1, 0.5f);
    struct Case {
        float frequency, minScale, maxScale, time;
    };
    const Case cases[] = {
        {0, 0.1f, 0.5f, 37.2f},    // the noise is sampled at the origin: the minimum
        {0.37f, 0.1f, 0.5f, 5.1f},
        {0.37f, 0.8f, 0.2f, 5.1f},  // a maximum below the minimum falls as the noise rises
        {1.0f, 0.3f, 0.3f, 2.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        leaves->SetWindChangeFrequency(c.frequency);
        leaves->SetWindMinScale(c.minScale);
        leaves->SetWindMaxScale(c.maxScale);
        // Works on a copy that moves on in quarter seconds until the noise reaches 0.1. Only the
        // case whose maximum lies below its minimum needs this, because a noise near zero would
        // not show the scale falling.
        float time = c.time;
        // A falling scale shows at a moment where the noise has risen.
        while (c.maxScale < c.minScale && PerlinNoise3(time * c.frequency, time * c.frequency, time * c.frequency) < 0.1f)
            time += 0.25f;
        // The wind is worked out from the timer, so the time has to be set before UpdateWindScale
        // is called.
        leaves->GetTimer().SetTime(time);
        leaves->UpdateWindScale();
        const float x = float(double(time) * double(c.frequency));
        const float noise = PerlinNoise3(x, x, x);
        // The noise runs from one limit towards the other. With limits 0.8 and 0.2, a noise of
        // 0.25 gives 0.8 - 0.15 = 0.65, and the distortions 2, -1 and 0.5 become 1.3, -0.65 and
        // 0.325. Equal limits give the same scale whatever the noise.
        const float scale = c.minScale + noise * (c.maxScale - c.minScale);
        if (c.frequency == 0) {
            EXPECT_EQ(scale, c.minScale);
        }
        if (c.maxScale < c.minScale) {
            ASSERT_GT(noise, 0.05f);  // the case needs a rising noise
            EXPECT_LT(scale, c.minScale);
        }
        // Each axis has a single amplitude, repeated in all four lanes so that it applies to each
        // of the four waves.
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_FLOAT_EQ(leaves->GetScaledDistort(0)[lane], 2 * scale);
            EXPECT_FLOAT_EQ(leaves->GetScaledDistort(1)[lane], -1 * scale);
            EXPECT_FLOAT_EQ(leaves->GetScaledDistort(2)[lane], 0.5f * scale);
        }
    }
}

TEST_F(LeavesTest, TheFarthestIsDrawnFirstAndWithoutACameraTheOrderStands) {
    LeavesManager manager(m_scene.get());
    for (const char* name : {"Kelp01", "Kelp02", "Kelp03"}) ASSERT_NE(manager.AddLeaves(name), nullptr);
    m_scene->SetCurrentCamera(nullptr);
    // Without a camera there is no distance to sort by, so the order of adding and the initial
    // keys both have to survive the call.
    manager.RenderAll();
    EXPECT_EQ(manager.GetLeaves(0)->GetName(), "Kelp01");
    EXPECT_EQ(manager.GetLeaves(2)->GetName(), "Kelp03");
    EXPECT_EQ(manager.GetLeaves(0)->GetSortKey(), FLT_MAX);

    Camera* eye = m_scene->GetCamera("Eye");
    ASSERT_NE(eye, nullptr);
    m_scene->SetCurrentCamera(eye);
    DrawFrame(manager);
    const char* farToNear[] = {"Kelp02", "Kelp03", "Kelp01"};
    for (size_t i = 0; i < 3; ++i) {
        // Drawing reorders the manager's list, so an index names a place in the current order and
        // not a fixed plant. Code that needs one particular plant should keep its pointer.
        Leaves* leaves = manager.GetLeaves(i);
        EXPECT_EQ(leaves->GetName(), farToNear[i]);
        const D3DXVECTOR3 offset = *eye->GetWorldPosition() - *leaves->GetGeomObject()->GetWorldPosition();
        // The key is the distance with its sign turned, so an ascending order draws the farthest
        // first: distances of 50 and 10 give the keys -50 and -10.
        EXPECT_FLOAT_EQ(leaves->GetSortKey(), -D3DXVec3Length(&offset));
    }
}

TEST_F(LeavesTest, TheGroupsFileNamesGroupsOfWholeGeometryNames) {
    // Patterns before any header form a group with an empty name; "[]" changes nothing; "Kelp"
    // matches no whole name; the camera is no geometry; a broken pattern is logged and skipped.
    m_folder.Write("Leaves.txt",
                   "Kelp01\r\n[]\nKelp0[2]\n\n[Tall]\nKelp03\nKelp\n(\n[Empty]\nNothing.*\n[Grass]\nGrass.*\nEye\n");
    // The constructor reads the file and adds the matching objects itself. "Kelp0[2]" contains
    // brackets but does not begin with one, so it is a pattern and not a header, and it joins
    // "Kelp01" in the unnamed group. The carriage return after "Kelp01" must not spoil the match.
    LeavesManager manager(m_scene.get(), nullptr, "Leaves", "Leaves.txt");
    const std::vector<LeavesGroup>& groups = manager.GetGroups();
    // "[Empty]" matches nothing and is left out of the list, so the groups that follow it move up
    // by one place.
    ASSERT_EQ(groups.size(), 3u);
    const auto names = [](const LeavesGroup& g) {
        std::vector<std::string> out;
        for (GeomObject* o : g.objects) out.push_back(o->GetName());
        return out;
    };
    EXPECT_EQ(groups[0].name, "");
    EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"Kelp01", "Kelp02"}));
    EXPECT_EQ(groups[1].name, "Tall");
    EXPECT_EQ(names(groups[1]), std::vector<std::string>{"Kelp03"});
    EXPECT_EQ(groups[2].name, "Grass");
    EXPECT_EQ(names(groups[2]), std::vector<std::string>{"Grass01"});
    EXPECT_EQ(manager.GetCount(), 4u);
    EXPECT_EQ(LogCount("Error while reading leaves groups. Skipped pattern \"(\""), 1u);
    // Without a holder nothing is bound.
    EXPECT_FALSE(m_tuning->Exists("Leaves.Tall.WaveFrequency"));
}

TEST_F(LeavesTest, EachGroupBindsItsKeysWithTheirDefaultsUntilTheManagerGoes) {
    m_folder.Write("Leaves.txt", "Grass01\n[Tall]\nKelp0[13]\n");
    auto manager = std::make_unique<LeavesManager>(m_scene.get(), m_tuning.get(), "Leaves", "Leaves.txt");
    // The pattern "Kelp0[13]" puts Kelp01 and Kelp03 into one group, which lets the checks below
    // tell values shared by a group from values that belong to one plant.
    Leaves* kelp = manager->FindLeaves("Kelp03");
    ASSERT_NE(kelp, nullptr);
    EXPECT_FLOAT_EQ(kelp->GetWaveFrequency(), 0.02f);
    EXPECT_FLOAT_EQ(kelp->GetWindChangeFrequency(), 1.0f);
    EXPECT_FLOAT_EQ(kelp->GetWindMaxScale(), 0.5f);
    EXPECT_FLOAT_EQ(kelp->GetWindMinScale(), 0.1f);
    EXPECT_EQ(kelp->GetWaveDistortY(), D3DXVECTOR4(1, 1, 1, 1));
    EXPECT_EQ(kelp->GetWaveDirX(), D3DXVECTOR4(-0.004f, 0.001f, 0.005f, 0.008f));
    EXPECT_EQ(kelp->GetWaveDirY(), D3DXVECTOR4(0.004f, 0.001f, 0.005f, -0.002f));
    EXPECT_EQ(kelp->GetWaveSpeed(), D3DXVECTOR4(0.3f, 0.3f, 0.3f, 0.3f));
    EXPECT_EQ(kelp->GetLightingWaveScale(), D3DXVECTOR4(0.1f, 0.1f, 0.1f, 0.1f));
    EXPECT_EQ(kelp->GetLightingScaleBias(), D3DXVECTOR4(0.5f, 0.9f, 0.4f, 0.4f));
    EXPECT_EQ(kelp->GetAmbientColor(), D3DXVECTOR4(1, 1, 1, 1));
    // The empty group's keys sit under a doubled dot.
    EXPECT_TRUE(m_tuning->Exists("Leaves..Wind.MaxScale"));
    EXPECT_TRUE(m_tuning->Exists("Leaves.Tall.LightingScaleBias.W"));
    // A change reaches the seaweed at once; the colour's fourth lane follows blue.
    const auto change = [&](const std::string& path, float value) {
        *m_tuning->GetValueAddress(path) = value;
        m_tuning->NotifyPath(path);
    };
    change("Leaves.Tall.WaveSpeed.Z", 2.5f);
    // The ambient colour is keyed by the object's name and not by its group, so this change is
    // addressed to Kelp03 alone.
    change("Ambient.Leaves.Kelp03.B", 0.25f);
    EXPECT_EQ(kelp->GetWaveSpeed(), D3DXVECTOR4(0.3f, 0.3f, 2.5f, 0.3f));
    EXPECT_EQ(kelp->GetAmbientColor(), D3DXVECTOR4(1, 1, 0.25f, 0.25f));
    // The speed was changed once for the group, so its other member must show the same value.
    EXPECT_EQ(manager->FindLeaves("Kelp01")->GetWaveSpeed(), D3DXVECTOR4(0.3f, 0.3f, 2.5f, 0.3f));
    manager.reset();
    // The tuning holder outlives the manager. A binding left behind would be called here with
    // leaves that no longer exist.
    change("Leaves.Tall.WaveSpeed.Z", 1.0f);  // nothing left to call
}

TEST_F(LeavesTest, EachDrawUploadsTheRegisterMap) {
    LeavesManager manager(m_scene.get());
    Leaves* leaves = manager.AddLeaves("Kelp01");
    ASSERT_NE(leaves, nullptr);
    leaves->SetWaveDistort(1, 2, 3);
    // Frequency 0 samples the noise at the origin, where it is 0, so the wind scale is exactly the
    // minimum of 0.5. The distortions 1, 2 and 3 must then arrive as 0.5, 1 and 1.5 in c11 to c13.
    leaves->SetWindChangeFrequency(0);
    leaves->SetWindMinScale(0.5f);
    leaves->SetWaveDirX({1, 2, 3, 4});
    leaves->SetWaveDirY({5, 6, 7, 8});
    leaves->SetWaveSpeed({0.1f, 0.2f, 0.3f, 0.4f});
    leaves->SetLightingWaveScale({0.5f, 0.6f, 0.7f, 0.8f});
    leaves->SetLightingScaleBias({0.9f, 1.0f, 1.1f, 1.2f});
    leaves->SetWaveFrequency(0.25f);
    leaves->SetAmbientColor({0.3f, 0.4f, 0.5f, 0.5f});
    leaves->GetTimer().SetTime(4.5f);
    const FogSettings fog = LeavesFog(3);
    // The selection has to precede the draw: it makes the program and hands over the fog values
    // that c20 is checked for below.
    manager.SelectShaders(fog);
    DrawFrame(manager);
    EXPECT_GT(platform::testing::GetDeviceCounters(m_device).draws, 0u);
    float c[30][4] = {};
    ASSERT_EQ(m_device->GetVertexShaderConstantF(0, &c[0][0], 30), D3D_OK);
    const auto row = [&](int r) { return D3DXVECTOR4(c[r][0], c[r][1], c[r][2], c[r][3]); };
    EXPECT_EQ(row(0), D3DXVECTOR4(0, 0.5f, 1, 2));
    EXPECT_NEAR(c[1][0], 4.5f, 1e-3f);
    EXPECT_EQ(row(8), D3DXVECTOR4(-0.16161616f, 0.0083333f, -0.00019841f, 2.7557310e-6f));
    EXPECT_EQ(row(10), D3DXVECTOR4(1.07f, 0, 0, 0));
    EXPECT_EQ(row(11), D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(row(12), D3DXVECTOR4(1, 1, 1, 1));
    EXPECT_EQ(row(13), D3DXVECTOR4(1.5f, 1.5f, 1.5f, 1.5f));
    EXPECT_EQ(row(14), D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_EQ(row(15), D3DXVECTOR4(5, 6, 7, 8));
    EXPECT_EQ(row(16), D3DXVECTOR4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(row(17), D3DXVECTOR4(4, 1.5707964f, 3.1415927f, 6.2831855f));
    EXPECT_EQ(row(18), D3DXVECTOR4(0.5f, 0.6f, 0.7f, 0.8f));
    EXPECT_EQ(row(19), D3DXVECTOR4(0.9f, 1.0f, 1.1f, 1.2f));
    // The third lane is the reciprocal of the fog range, 1 / (420 - 20), so the program can
    // multiply where it would otherwise have to divide.
    EXPECT_EQ(row(20), D3DXVECTOR4(20, 420, 1.0f / 400, 0.004f));
    EXPECT_EQ(row(25), D3DXVECTOR4(0.25f, 0.01f, 0.001f, 0.0001f));
    EXPECT_EQ(row(26), D3DXVECTOR4(0.3f, 0.4f, 0.5f, 0.5f));
    // The matrices, transposed: world x view in c21-c24, times the projection in c4-c7.
    CStateManager* cache = GetStateManager();
    const D3DXMATRIX worldView = leaves->GetGeomObject()->GetWorldMatrix() * D3DXMATRIX(*cache->GetTransformCache(D3DTS_VIEW));
    const D3DXMATRIX all = worldView * D3DXMATRIX(*cache->GetTransformCache(D3DTS_PROJECTION));
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            // Register r holds column r of the matrix, hence the swapped indices on the right.
            EXPECT_FLOAT_EQ(c[21 + r][k], worldView.m[k][r]);
            EXPECT_FLOAT_EQ(c[4 + r][k], all.m[k][r]);
        }
    // The states through the cache.
    IDirect3DVertexShader9* current = nullptr;
    m_device->GetVertexShader(&current);
    EXPECT_EQ(current, leaves->GetVertexShader());
    // GetVertexShader adds a reference for its caller. Keeping it would leave the program alive
    // after the manager has gone.
    if (current) current->Release();

    // Unlit, c18 and c19 are left as they were.
    const float sentinel[8] = {7, 7, 7, 7, 9, 9, 9, 9};
    // Written straight to the device with values no leaves here would upload, so any later write
    // to c18 or c19 shows.
    m_device->SetVertexShaderConstantF(18, sentinel, 2);
    LeavesManager unlitManager(m_scene.get());
    // The switch is set on the manager before anything is added, and new leaves take it over.
    unlitManager.SetLighting(false);
    Leaves* unlit = unlitManager.AddLeaves("Kelp02");
    ASSERT_NE(unlit, nullptr);
    EXPECT_FALSE(unlit->GetLighting());
    unlitManager.SelectShaders(fog);
    ClearCalls();
    // Called without a draw, so no other object's constants can reach the registers between the
    // marker values and the check.
    unlit->ApplyShaderConstants();
    float after[2][4] = {};
    m_device->GetVertexShaderConstantF(18, &after[0][0], 2);
    EXPECT_EQ(after[0][0], 7.0f);
    EXPECT_EQ(after[1][3], 9.0f);
    // Each stage has to read the coordinate set of its own number, because the programs write
    // their coordinates by output index.
    for (DWORD stage = 0; stage < 8; ++stage) EXPECT_EQ(cache->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX), stage);
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    EXPECT_EQ(cache->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(cache->GetRenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
}

TEST_F(LeavesTest, BelowVertexShaders11TheSeaweedIsDrawnUnwavedWithoutAWord) {
    // The shader versions have to be lowered before the selection, which is where the programs
    // would otherwise be made.
    platform::testing::SetShaderVersions(D3DVS_VERSION(1, 0), D3DPS_VERSION(1, 4));
    LeavesManager manager(m_scene.get());
    Leaves* leaves = manager.AddLeaves("Kelp01");
    ASSERT_NE(leaves, nullptr);
    manager.SelectShaders(LeavesFog(1));
    EXPECT_EQ(leaves->GetVertexShader(), nullptr);
    EXPECT_EQ(leaves->GetShadowVertexShader(), nullptr);
    // Every failure message tested in this file contains "leafs", so its absence means that this
    // fallback is not reported as an error.
    EXPECT_EQ(NewLog().find("leafs"), std::string::npos);
    const unsigned before = platform::testing::GetDeviceCounters(m_device).draws;
    DrawFrame(manager);
    EXPECT_GT(platform::testing::GetDeviceCounters(m_device).draws, before + 1);  // the floor and the kelp
    IDirect3DVertexShader9* current = nullptr;
    m_device->GetVertexShader(&current);
    EXPECT_EQ(current, nullptr);
    if (current) current->Release();
}

TEST_F(LeavesTest, AFailedProgramLogsLeavesNothingBehindAndIsTriedAgain) {
    struct Case {
        const char* what;
        // Kept as a function so that the damage is done inside the loop, after the resources have
        // been restored. Done while the table is built, it would be wiped out by the first reset.
        std::function<void()> arrange;
        const char* file;
        bool shadow;
        // Matched as part of a log line. The text for the broken program stops after the colon, so
        // whatever follows it there does not have to be repeated.
        const char* message;
    };
    const Case cases[] = {
        {"missing", [] { platform::testing::HideResource("#10", "LEAVESFOGEXP.VSH"); }, "LeavesFogExp.vsh", false,
         "Error while initializing leafs. No file with shader.\n"},
        {"missing shadow", [] { platform::testing::HideResource("#10", "LEAVESPROJSHADOWSFOGEXP.VSH"); },
         "LeavesProjShadowsFogExp.vsh", true, "Error while initializing leafs. No file with shader LeavesProjShadows.vsh.\n"},
        {"broken", [] { platform::testing::AddResource("#10", "LEAVESFOGEXP.VSH", "vs.1.1\nmov oPos, q0\n"); },
         "LeavesFogExp.vsh", false, "Error while initializing leafs. Failed to assemble shader from file 'LeavesFogExp.vsh': "},
        {"refused", [] { platform::testing::FailCall(platform::testing::D3DCall::CreateVertexShader); }, "LeavesFogExp.vsh",
         false, "Error while initializing leafs. Failed to create vertex shader.\n"},
        {"refused shadow", [] { platform::testing::FailCall(platform::testing::D3DCall::CreateVertexShader); },
         "LeavesProjShadowsFogExp.vsh", true,
         "Error while initializing leafs. Failed to create vertex shader with projection shadows.\n"},
        {"no declaration", [] { platform::testing::FailCall(platform::testing::D3DCall::CreateVertexDeclaration); },
         "LeavesFogExp.vsh", false, "Error while initializing leafs. Failed to create vertex shader.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::testing::ClearResources();
        AddSeaweedResources();
        c.arrange();
        // Made-up addresses that are never followed. Unlike null, they reveal a function that
        // clears its outputs on failure as well as one that fills them.
        auto* const untouchedShader = reinterpret_cast<IDirect3DVertexShader9*>(0x10);
        auto* const untouchedDeclaration = reinterpret_cast<IDirect3DVertexDeclaration9*>(0x20);
        IDirect3DVertexShader9* shader = untouchedShader;
        IDirect3DVertexDeclaration9* declaration = untouchedDeclaration;
        // "refused" and "no declaration" expect the same text, so only the increase tells whether
        // this case logged it.
        const size_t before = LogCount(c.message);
        const bool made = c.shadow ? CreateLeavesShadowVertexShader(&shader, &declaration, c.file)
                                   : CreateLeavesVertexShader(&shader, &declaration, c.file);
        EXPECT_FALSE(made);
        EXPECT_EQ(shader, untouchedShader);
        EXPECT_EQ(declaration, untouchedDeclaration);
        EXPECT_EQ(LogCount(c.message), before + 1);
        // When one of the two objects is refused, the other may already exist. Both counts must be
        // zero, whichever was made first.
        EXPECT_EQ(platform::testing::LiveObjectCount(m_device, "vertexshader"), 0u);
        EXPECT_EQ(platform::testing::LiveObjectCount(m_device, "declaration"), 0u);
    }
    // Through the manager: the slot stays empty, the seaweed unwaved, and the next selection
    // tries again.
    platform::testing::ClearResources();
    AddSeaweedResources();
    platform::testing::HideResource("#10", "LEAVESFOGEXP.VSH");
    LeavesManager manager(m_scene.get());
    Leaves* leaves = manager.AddLeaves("Kelp01");
    // The full stop right after "shader" keeps the shadow program's message, which names a file
    // there, out of this count.
    const size_t before = LogCount("No file with shader.\n");
    manager.SelectShaders(LeavesFog(1));
    manager.SelectShaders(LeavesFog(1));
    // Two selections of the same fog give two messages, which shows that an empty slot is tried
    // again and the failure is not remembered.
    EXPECT_EQ(LogCount("No file with shader.\n"), before + 2);
    EXPECT_EQ(leaves->GetVertexShader(), nullptr);
    // The two programs are made independently, so the shadow one is present although the plain one
    // is missing.
    EXPECT_NE(leaves->GetShadowVertexShader(), nullptr);
}

TEST_F(LeavesTest, EffectModeFeedsTheMaterialsWaveVariablesAndFogOverrides) {
    LeavesManager manager(m_scene.get());
    // Set before AddLeaves, because new leaves take the mode over from the manager.
    manager.SetEffectMode(true);
    Leaves* leaves = manager.AddLeaves("Kelp01");
    ASSERT_NE(leaves, nullptr);
    EXPECT_TRUE(leaves->GetEffectMode());
    GeomObject* kelp = leaves->GetGeomObject();
    FogSettings fog = LeavesFog(2);
    manager.SelectShaders(fog);
    EXPECT_EQ(leaves->GetVertexShader(), nullptr);  // the material's effect draws
    EXPECT_EQ(kelp->GetFogColor(), fog.color);
    Material* material = kelp->GetMesh(0)->GetMaterial();
    ASSERT_NE(material, nullptr);
    Technique* technique = material->GetReadyTechnique();
    ASSERT_NE(technique, nullptr);
    // An effect without "waveDistortx" is passed over in silence.
    leaves->ApplyEffectVariables();
    EXPECT_EQ(LogCount("Can't find variable"), 0u);
    // FindVariable only looks and answers null for an unknown name, while GetVariable, used below,
    // adds the variable. Using GetVariable here would declare "waveSpeed" by accident.
    EXPECT_EQ(technique->FindVariable("waveSpeed"), nullptr);
    // One that declares the wave variables but for "waveDiry".
    for (const char* name : {"waveDistortx", "waveDistorty", "waveDistortz", "waveDirx", "waveSpeed"})
        technique->GetVariable(name);
    technique->GetVariable("waveDirx")->SetDWORD(5);  // a variable of another kind keeps its value
    leaves->SetWaveDistort(1, 2, 3);
    leaves->SetWindChangeFrequency(0);
    leaves->SetWindMinScale(0.5f);
    leaves->SetWaveDirX({1, 2, 3, 4});
    leaves->SetWaveFrequency(0.5f);
    leaves->SetWaveSpeed({4, 3, 2, 1});
    // The wind scale has to be brought up to date first, because the distortion variables receive
    // the scaled values: 1 * 0.5 and 3 * 0.5 are expected below.
    leaves->UpdateWindScale();
    leaves->ApplyEffectVariables();
    EXPECT_EQ(technique->GetVariable("waveDistortx")->GetVector(), D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(technique->GetVariable("waveDistortz")->GetVector(), D3DXVECTOR4(1.5f, 1.5f, 1.5f, 1.5f));
    // The speed arrives just as it was set, multiplied neither by the wave frequency nor by the
    // wind scale, both of which are 0.5 here.
    EXPECT_EQ(technique->GetVariable("waveSpeed")->GetVector(), D3DXVECTOR4(4, 3, 2, 1));
    EXPECT_EQ(technique->GetVariable("waveDirx")->GetDWORD(), 5u);
    // Once "waveDistortx" is present the effect counts as one for seaweed, and a missing companion
    // variable is then reported, here exactly once.
    EXPECT_EQ(LogCount("Error: Can't find variable \"waveDiry\" in effect \""), 1u);
}

}  // namespace
}  // namespace pelagor::test
