// Light, colour and glow of the shipped scene: depth fog, bump parameters, the projected
// caustics, the rocks' effect, the light colours and the glow, over the real main packs and a
// small units pack of shark and mackerel materials.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "Packs/ScenePackWriter.h"
#include "ProductTestSupport.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "Scene/SceneLightList.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// A bump skin with the maps the bump effect asks for but the caustic film, which the caustic
// set-up adds; `bump` false gives a plain diffuse skin.
void AddSkin(packs::ScenePackWriter& writer, const std::string& name, bool bump) {
    ScenePack::Material* material = writer.AddMaterial(name);
    const auto map = [material](const char* role, const char* texture) {
        ScenePack::TextureMap* m = material->add_texturemap();
        m->set_typename_(role);
        m->set_texcoordchannel(1);
        m->set_addressmodes(0);
        m->add_texture(texture);
    };
    map("Diffuse", "Bump1.dds");
    if (!bump) return;
    map("Bump", "Bump2.dds");
    map("Environment", "Environment.dds");
    map("EnvAlpha", "Bump3.dds");
}

void AddPlate(packs::ScenePackWriter& writer, const std::string& object, const std::string& material, float z) {
    const float v[] = {-5, -5, z, 0, 0, 1, 0, 0, 5, -5, z, 0, 0, 1, 1, 0, -5, 5, z, 0, 0, 1, 0, 1, 5, 5, z, 0, 0, 1, 1, 1};
    writer.AddMesh(writer.AddGeomObject(object, packs::Translation(0, 0, 0)), material, packs::kFvfPositionNormalTex1, 4,
                   std::string(reinterpret_cast<const char*>(v), sizeof v), {0, 1, 2, 1, 3, 2});
}

class LightAndColourTest : public ProductTest {
protected:
    // The units scene: sharks and mackerel named to probe the patterns; the main scene is the
    // shipped one unless `floorNames` replaces its floor with materials of those names.
    void WriteUnits(const std::vector<std::string>& floorNames = {}) {
        packs::ScenePackWriter shark;
        for (const char* name : {"Shark01_Skin", "TigerShark_Body", "Shark", "MyShark01", "shark01"}) AddSkin(shark, name, true);
        AddSkin(shark, "SharkTeeth", false);
        AddPlate(shark, "Shark01", "Shark01_Skin", -150);
        AddPlate(shark, "TigerShark01", "TigerShark_Body", -150);
        shark.AddGeomObject("Shark01_Dummy", packs::Translation(0, 0, -150));
        shark.WriteFile(m_packs.Path() + "/Pelagor_Shark.SSS");
        packs::ScenePackWriter units;
        AddSkin(units, "Scomber01_Skin", true);
        AddPlate(units, "Scomber01", "Scomber01_Skin", -120);
        units.WriteFile(m_packs.Path() + "/Units.SSS");
        if (floorNames.empty()) return;
        packs::ScenePackWriter floor;
        for (const std::string& name : floorNames) {
            ScenePack::Material* m = floor.AddMaterial(name);
            ScenePack::TextureMap* map = m->add_texturemap();
            map->set_typename_("Diffuse");
            map->set_texcoordchannel(1);
            map->set_addressmodes(0);
            map->add_texture("Bump1.dds");
            AddPlate(floor, name + "_Object", name, -300);
        }
        floor.WriteFile(m_packs.Path() + "/Ocean_floor.SSS");
    }
    CProductProbe& StartedAt(const char* quality, DWORD pixelShader = D3DPS_VERSION(3, 0)) {
        Setting("GraphicsQuality", quality);
        Setting("DisableSound", "2: 1");
        pt::SetShaderVersions(D3DVS_VERSION(3, 0), pixelShader);
        return Started();
    }
    Material* UnitsMaterial(CPelagorApp& app, const char* name) { return app.GetUnitsScene()->GetMaterial(name); }
};

// The vector a material's technique holds for the variable; NaN when it has none.
D3DXVECTOR4 VectorOf(Material* material, const char* name) {
    const float nan = std::nanf("");
    Technique* technique = material ? material->GetReadyTechnique() : nullptr;
    const TechniqueVariable* variable = technique ? technique->FindVariable(name) : nullptr;
    if (!variable || !variable->variable || variable->variable->GetKind() != TVVector) return {nan, nan, nan, nan};
    return variable->variable->GetVector();
}

std::string EffectOf(Material* material) {
    Technique* technique = material ? material->GetReadyTechnique() : nullptr;
    return technique ? technique->GetEffectName() : std::string();
}

// Four floats of a variable, with the call's line in a failure.
void ExpectVector(const D3DXVECTOR4& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}
#define EXPECT_VECTOR(actual, x, y, z, w)    \
    do {                                     \
        SCOPED_TRACE(#actual);               \
        ExpectVector((actual), x, y, z, w);  \
    } while (0)

TEST_F(LightAndColourTest, ShippedValuesReachCreaturesRocksAndFloorAtHighDetail) {
    WriteUnits();
    CProductProbe& app = StartedAt("2: 4");
    Material* skin = UnitsMaterial(app, "Shark01_Skin");
    Material* mackerel = UnitsMaterial(app, "Scomber01_Skin");
    Material* rock = app.m_pMainScene->GetMaterial("Rocks01");
    Material* sand = app.m_pMainScene->GetMaterial("Plane_Sand");
    ASSERT_TRUE(skin && mackerel && rock && sand);
    // Bump skins take the shader-model-2.0 effect, the rest the caustic effects.
    EXPECT_EQ(EffectOf(skin), "BasicDiffuseBumpEnvAlphaProjection2.0");
    EXPECT_EQ(EffectOf(UnitsMaterial(app, "SharkTeeth")), "BasicCaustic");
    EXPECT_EQ(EffectOf(rock), "RockCaustic");
    EXPECT_EQ(EffectOf(sand), "RockCaustic");
    // Depth fog, end value first.
    for (Material* m : {skin, mackerel, rock, sand}) {
        EXPECT_VECTOR(VectorOf(m, "FogDepths"), -2000, 0, 0, 0);
        EXPECT_VECTOR(VectorOf(m, "FogFactorValues"), 1, 1, 0, 0);
        EXPECT_VECTOR(VectorOf(m, "CausticProjectionParameters"), 1 / 150.0f, 1 / 150.0f, 0, 0);
    }
    // The mackerel use the sharks' caustic keys, the floor the rocks'.
    EXPECT_VECTOR(VectorOf(skin, "CausticBrightnessHeights"), -1000, 0.001f, 0, 0);
    EXPECT_VECTOR(VectorOf(mackerel, "CausticBrightnessHeights"), -1000, 0.001f, 0, 0);
    EXPECT_VECTOR(VectorOf(rock, "CausticBrightnessHeights"), -350, 1 / 350.0f, 0, 0);
    EXPECT_VECTOR(VectorOf(sand, "CausticBrightnessHeights"), -350, 1 / 350.0f, 0, 0);
    // Bump parameters by family, delivered by the caustic set-up's notification.
    EXPECT_VECTOR(VectorOf(skin, "SpecularPower"), 2, 2, 2, 2);
    EXPECT_VECTOR(VectorOf(skin, "DiffuseLevel"), 15, 15, 15, 15);
    EXPECT_VECTOR(VectorOf(mackerel, "SpecularPower"), 5, 5, 5, 5);
    EXPECT_VECTOR(VectorOf(mackerel, "DiffuseLevel"), 40, 40, 40, 40);
    // The Fresnel key is not shipped: created with 0 for the skins with an environment map.
    ASSERT_TRUE(app.m_Tuning.Exists("Effects.Shark.FresnelPower"));
    EXPECT_EQ(*app.m_Tuning.GetValuePtr("Effects.Shark.FresnelPower"), 0.0f);
    EXPECT_VECTOR(VectorOf(skin, "FresnelPower"), 0, 0, 0, 0);
    // The caustic film: the frames of "Ray 01", at 30 per second.
    const auto& frames = app.m_pMainScene->GetMaterial("Ray 01")->GetMap(MapDiffuse)->GetTextures();
    EXPECT_EQ(frames.size(), 32u);
    for (Material* m : {skin, rock}) {
        EXPECT_TRUE(m->IsSlotPresent(MapProjection));
        EXPECT_EQ(m->GetMap(MapProjection)->GetTextures(), frames);
    }
    Map* film = rock->GetMap(MapProjection);
    film->SetFrameTime(-5.5f / 30.0f);  // the film's clock at 5.5 frames of 1/30 s
    EXPECT_EQ(film->CurrentFrameIndex(), 5);
    // The projector's view matrix, transposed, and again after an effect update.
    Camera* projector = app.m_pMainScene->GetCamera("Camera_caustic_projection01");
    const auto matrixOf = [](Material* m) {
        return m->GetReadyTechnique()->FindVariable("CausticViewMatrix")->variable->GetMatrix();
    };
    EXPECT_FLOAT_EQ(matrixOf(rock)._12, projector->GetView()._21);
    EXPECT_FLOAT_EQ(matrixOf(rock)._41, projector->GetView()._14);
    app.GetMaterialEffectUpdate()->OnEffectUpdate(nullptr);
    EXPECT_FLOAT_EQ(matrixOf(skin)._43, projector->GetView()._34);
    // An edit reaches every bound material at once.
    *app.m_Tuning.GetValuePtr("Fog.Depth.EndDepth") = -900;
    app.m_Tuning.NotifyPath("Fog.Depth.EndDepth");
    EXPECT_VECTOR(VectorOf(mackerel, "FogDepths"), -900, 0, 0, 0);
    EXPECT_VECTOR(VectorOf(sand, "FogDepths"), -900, 0, 0, 0);
    // The bump set-up's own bindings write nothing while it runs; the next notification does.
    skin->GetReadyTechnique()->SetVector("SpecularPower", D3DXVECTOR4(99, 99, 99, 99));
    app.InitEffectParameters({app.GetUnitsScene()});
    EXPECT_TRUE(GetMaterialVariableUpdates());
    EXPECT_NE(VectorOf(skin, "SpecularPower").x, 2.0f);
    app.m_Tuning.NotifyAll();
    EXPECT_VECTOR(VectorOf(skin, "SpecularPower"), 2, 2, 2, 2);
}

TEST_F(LightAndColourTest, NameMatchingOfFogBumpAndRockPatterns) {
    WriteUnits({"Rocks", "rocks01", "MyRocks", "Plane_01"});
    CProductProbe& app = StartedAt("2: 4");
    struct Case {
        const char* name;
        bool unitsScene, depthFog, bump, rockEffect;
    } cases[] = {
        {"Shark", true, true, true, false},          {"MyShark01", true, false, true, false},
        {"shark01", true, false, false, false},      {"TigerShark_Body", true, false, true, false},
        {"Rocks", false, true, false, true},         {"rocks01", false, false, false, false},
        {"MyRocks", false, false, false, false},     {"Plane_01", false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material* m = (c.unitsScene ? app.GetUnitsScene() : app.m_pMainScene)->GetMaterial(c.name);
        ASSERT_NE(m, nullptr);
        // Outside the caustic patterns a skin has no caustic film, which the bump effect needs:
        // give it one, and the family's bindings write into it.
        if (c.unitsScene) {
            m->SetSlotPresent(MapProjection, true);
            app.m_Tuning.NotifyPath("Effects.Shark.BumpSpecularPow");
        }
        EXPECT_EQ(!std::isnan(VectorOf(m, "FogDepths").x), c.depthFog);
        EXPECT_EQ(!std::isnan(VectorOf(m, "SpecularPower").x), c.bump);
        EXPECT_EQ(EffectOf(m) == "RockCaustic", c.rockEffect);
    }
}

TEST_F(LightAndColourTest, BelowHighDetailTheCausticsUseTheirOwnKeysAndNoGlow) {
    WriteUnits();
    CProductProbe& app = StartedAt("2: 2");
    for (const char* key : {"Caustic.Shark.WithoutBump_MaxBrightnessHeight", "Caustic.Rock.WithoutBump_MinBrightnessHeight"})
        EXPECT_TRUE(app.m_Tuning.Exists(key)) << key;
    EXPECT_EQ(*app.m_Tuning.GetValuePtr("Caustic.Shark.WithoutBump_MaxBrightnessHeight"), -30.0f);
    // No bump maps below high detail: every shark skin is a caustic one.
    Material* skin = UnitsMaterial(app, "Shark01_Skin");
    EXPECT_EQ(EffectOf(skin), "BasicCaustic");
    EXPECT_VECTOR(VectorOf(skin, "CausticBrightnessHeights"), -170, 1 / 140.0f, 0, 0);
    EXPECT_VECTOR(VectorOf(skin, "CausticProjectionParameters"), 1 / 150.0f, 1 / 150.0f, 0, 0);
    EXPECT_TRUE(std::isnan(VectorOf(skin, "SpecularPower").x));
    EXPECT_FALSE(app.IsGlowReady());
    EXPECT_EQ(app.GetGlow(), nullptr);
}

TEST_F(LightAndColourTest, DivisionsByZeroKeepThePreviousCausticValues) {
    WriteUnits();
    CProductProbe& app = StartedAt("2: 4");
    Material* rock = app.m_pMainScene->GetMaterial("Rocks01");
    // A zero width, and a lowest height equal to the highest (0).
    for (const char* key : {"Caustic.ProjectionWidth", "Caustic.Rock.MinBrightnessHeight"}) {
        *app.m_Tuning.GetValuePtr(key) = 0.0f;
        app.m_Tuning.NotifyPath(key);
    }
    EXPECT_VECTOR(VectorOf(rock, "CausticProjectionParameters"), 1 / 150.0f, 1 / 150.0f, 0, 0);
    EXPECT_VECTOR(VectorOf(rock, "CausticBrightnessHeights"), -350, 1 / 350.0f, 0, 0);
    // A material without a technique is skipped, without a message or a fault.
    std::unique_ptr<Material> bare(CreateDefaultMaterial());
    bare->SetEffectPattern("NoSuchEffect");
    SetCausticViewMatrix(bare.get(), app.m_pMainScene->GetCamera("Camera_caustic_projection01"));
    EXPECT_EQ(NewLog().find("CausticViewMatrix"), std::string::npos);
}

TEST_F(LightAndColourTest, WithoutTheCausticFilmOrProjectorTheSetUpIsSkippedOnce) {
    WritePacks();  // no "Ray 01", no projector camera
    CProductProbe& app = StartedAt("2: 4");
    const std::string log = NewLog();
    const std::string line = "no caustic set-up without the material \"Ray 01\"";
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line));
    EXPECT_FALSE(app.m_Tuning.Exists("Caustic.Shark.MaxBrightnessHeight") &&
                 *app.m_Tuning.GetValuePtr("Caustic.Shark.MaxBrightnessHeight") == -30.0f);
    app.RenderScene();
}

TEST_F(LightAndColourTest, LightColoursFollowTheTreeWithOneBindingPairPerLight) {
    WriteUnits();
    CProductProbe& app = StartedAt("2: 3");
    Light* direct = nullptr;
    for (Light* light : app.m_pMainScene->GetLightList()->GetLights())
        if (light->GetName() == "Direct01") direct = light;
    ASSERT_NE(direct, nullptr);
    const auto expectColour = [&](float r, float g, float b) {
        const D3DLIGHT9& l = direct->GetLight();
        EXPECT_VECTOR(D3DXVECTOR4(l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a), r, g, b, 1);
        EXPECT_VECTOR(D3DXVECTOR4(l.Specular.r, l.Specular.g, l.Specular.b, l.Specular.a), r, g, b, 1);
    };
    expectColour(0.1f, 0.1f, 0.1f);
    // Every edit of the group sets the lights up again.
    for (int edit = 0; edit < 3; ++edit) {
        *app.m_Tuning.GetValuePtr("Light.Direct01.Color.g") = 0.5f;
        app.OnChanged("Light.Direct01.Color.g", 0.5f);
    }
    expectColour(0.1f, 0.5f, 0.1f);
    // Releasing the scene takes the current pair away; none of the earlier ones is left behind.
    app.ReleaseScene();
    direct->SetDiffuse(D3DXCOLOR(0.25f, 0.25f, 0.25f, 1));
    *app.m_Tuning.GetValuePtr("Light.Direct01.Color.g") = 0.75f;
    app.m_Tuning.NotifyPath("Light.Direct01.Color.g");
    EXPECT_FLOAT_EQ(direct->GetLight().Diffuse.g, 0.25f);
}

TEST_F(LightAndColourTest, GlowByQualityPassesAndSize) {
    struct Case {
        const char* quality;
        float numAdds, width;
        bool ready;
        UINT targetWidth;
    } cases[] = {{"2: 3", 1, 1024, false, 0}, {"2: 4", 0, 1024, false, 0}, {"2: 4", 1, 800.9f, true, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quality << " adds " << c.numAdds);
        WriteUnits();
        Setting("GraphicsQuality", c.quality);
        Setting("DisableSound", "2: 1");
        pt::SetShaderVersions(D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0));
        CProductProbe& glowApp = Started([&](CPelagorApp& a) {
            *a.m_Tuning.GetValuePtr("Glow.NumAdds") = c.numAdds;
            *a.m_Tuning.GetValuePtr("Glow.Width") = c.width;
        });
        EXPECT_EQ(glowApp.IsGlowReady(), c.ready);
        if (c.ready) {
            Glow* glow = glowApp.GetGlow();
            EXPECT_EQ(glow->GetSource().GetWidth(), c.targetWidth);
            EXPECT_EQ(glow->GetSource().GetHeight(), 1024u);
            // Sharks with meshes cut the glow; the dummy is refused.
            IGlowGeomObject* shark = glowApp.GetUnitsScene()->GetGeomObject("Shark01");
            EXPECT_EQ(glow->GetOccluders(), std::vector<IGlowGeomObject*>{shark});
            EXPECT_EQ(glow->GetOpaqueOccluderMaterial(), glowApp.GetBlackSkinMaterial());
            EXPECT_EQ(EffectOf(glowApp.GetBlackSkinMaterial()), "BlackSkin");
            glowApp.RenderScene();
        }
        TearDown();
        SetUp();
    }
}

#undef EXPECT_VECTOR

}  // namespace
}  // namespace pelagor::test
