// Fog and ambient colour from the tuning tree, and the material variable setters with their
// switch and the effect-update observer that writes everything again.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Material.h"
#include "Engine/StateManager.h"
#include "Engine/Technique.h"
#include "ProductTestSupport.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

namespace pelagor::test {
namespace {

float FogFloat(D3DRENDERSTATETYPE state) {
    const DWORD bits = GetStateManager()->GetRenderState(state);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

using FogAndMaterialsTest = ProductTest;

TEST_F(FogAndMaterialsTest, FogModesWriteTheirOwnStates) {
    struct Case {
        float mode;
        DWORD enable;
        bool linear;
    } cases[] = {{0, FALSE, false}, {2, TRUE, false}, {3, TRUE, true}};
    CProductProbe& app = MakeApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Values the fog does not write this time stay as the cache holds them.
        for (D3DRENDERSTATETYPE s : {D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY})
            GetStateManager()->SetRenderState(s, 0);
        const std::pair<const char*, float> keys[] = {{"Fog.ColorR", 1.0f},     {"Fog.ColorG", 1.5f},
                                                      {"Fog.ColorB", 0.36f},    {"Fog.Mode", c.mode},
                                                      {"Fog.Density", 0.003f},  {"Fog.LinearStart", 100},
                                                      {"Fog.LinearEnd", 600}};
        for (const auto& [key, value] : keys) *app.m_Tuning.GetValuePtr(key) = value;
        app.ApplyFog("Fog.");
        CStateManager* states = GetStateManager();
        EXPECT_EQ(states->GetRenderState(D3DRS_FOGENABLE), c.enable);
        // 1.0 is full red; 1.5 wraps: truncate(382.5) = 382 = 0x17E.
        EXPECT_EQ(states->GetRenderState(D3DRS_FOGCOLOR), 0xFFFF7E5Bu);
        EXPECT_EQ(states->GetRenderState(D3DRS_FOGVERTEXMODE), DWORD(c.mode));
        EXPECT_EQ(FogFloat(D3DRS_FOGSTART), c.linear ? 100.0f : 0.0f);
        EXPECT_EQ(FogFloat(D3DRS_FOGEND), c.linear ? 600.0f : 0.0f);
        EXPECT_EQ(FogFloat(D3DRS_FOGDENSITY), c.linear ? 0.0f : 0.003f);
    }
}

TEST_F(FogAndMaterialsTest, AmbientWrapsForTheDeviceAndClampsForTheUnits) {
    WritePacks();
    CProductProbe& app = Started([](CPelagorApp& a) {
        *a.m_Tuning.GetValuePtr("Ambient.r") = 1.5f;
        *a.m_Tuning.GetValuePtr("Ambient.g") = 0.5f;
        *a.m_Tuning.GetValuePtr("Ambient.b") = -0.25f;
    });
    // Device: 382 & 0xFF, 127, -63 & 0xFF. Units' objects: clamped and rounded.
    EXPECT_EQ(app.GetAmbientColor(), 0xFF7E7FC1u);
    GeomObject* fish = app.GetUnitsScene()->GetGeomObject("Fish01");
    ASSERT_NE(fish, nullptr);
    EXPECT_TRUE(fish->HasAmbient());
    EXPECT_EQ(fish->GetAmbient(), 0xFFFF8000u);
    EXPECT_FALSE(app.m_pMainScene->GetGeomObject("Rock01")->HasAmbient());
    // A change reaches both at once.
    *app.m_Tuning.GetValuePtr("Ambient.r") = 0.0f;
    app.m_Tuning.NotifyPath("Ambient.r");
    EXPECT_EQ(app.GetAmbientColor(), 0xFF007FC1u);
    EXPECT_EQ(fish->GetAmbient(), 0xFF008000u);
}

TEST_F(FogAndMaterialsTest, SettersHonourTheSwitchAndEffectUpdatesWriteAgain) {
    WritePacks();
    CProductProbe& app = Started();
    Material* skin = app.GetUnitsScene()->GetMaterial("Skin");
    ASSERT_NE(skin, nullptr);
    Technique* technique = skin->GetReadyTechnique();
    ASSERT_NE(technique, nullptr) << NewLog();
    technique->GetVariable("SpecularPower");  // a variable the effect declares, still untyped
    const auto value = [&] { return technique->FindVariable("SpecularPower")->variable->GetVector(); };

    SetMaterialScalar(skin, "SpecularPower", 20);
    EXPECT_EQ(value(), D3DXVECTOR4(20, 20, 20, 20));
    SetMaterialLocalVector(skin, "SpecularPower", 1, 2, 3, 4);
    EXPECT_EQ(value(), D3DXVECTOR4(1, 2, 3, 4));
    // A name the technique lacks: nothing made, nothing said.
    const size_t logLength = NewLog().size();
    SetMaterialVector(skin, "NoSuchVariable", 1, 1, 1, 1);
    EXPECT_EQ(technique->FindVariable("NoSuchVariable"), nullptr);
    EXPECT_EQ(NewLog().size(), logLength);

    // Bound to a tuning value, written while the switch is off: kept back until the next
    // effect update, which also runs the set-up steps' callbacks.
    app.m_Tuning.BindChange("Test.Power", [skin](float v) { SetMaterialScalar(skin, "SpecularPower", v); });
    EXPECT_EQ(value(), D3DXVECTOR4(0, 0, 0, 0));  // applied at once
    int callbacks = 0;
    app.GetMaterialEffectUpdate()->m_Callbacks.push_back([&] { ++callbacks; });
    SetMaterialVariableUpdates(false);
    *app.m_Tuning.GetValuePtr("Test.Power") = 7.0f;
    app.m_Tuning.NotifyPath("Test.Power");
    EXPECT_EQ(value(), D3DXVECTOR4(0, 0, 0, 0));
    SetMaterialVariableUpdates(true);
    GetEffectUpdateManager().NotifyObservers(nullptr);
    EXPECT_EQ(value(), D3DXVECTOR4(7, 7, 7, 7));
    EXPECT_EQ(callbacks, 1);
}

}  // namespace
}  // namespace pelagor::test
