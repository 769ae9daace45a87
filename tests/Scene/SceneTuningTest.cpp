/*
 * Binds a scene's lights and materials to a TuningControl and checks that a changed key reaches
 * the bound object. A test loads a small pack through the fixture, binds it under a prefix such as
 * "Scene.", writes a key's float and notifies its path, then reads the result back from the light
 * or material. Values put into the tuning before the binding win over the pack's; keys without one
 * start from the pack. The scene and the tuning live apart, so the bindings have to go with the
 * scene while the keys stay.
 */
#include <gtest/gtest.h>

#include "Engine/Effect.h"
#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "Graphics/MaterialEffect.h"
#include "Scene/Light.h"
#include "ScenePack/Scene.pb.h"
#include "SceneFixture.h"
#include "Utils/TuningControl.h"

using namespace pelagor::test;

namespace {

class SceneTuningTest : public SceneFixture {
protected:
    // The float is written through a raw pointer, so telling the control is a separate step. It
    // comes second, for the bound callbacks to be given the new value.
    void Set(const std::string& path, float value) {
        *m_tuning.GetValueAddress(path) = value;
        m_tuning.NotifyPath(path);
    }
    float Value(const std::string& path) { return *m_tuning.GetValueAddress(path); }
    // An effect with one tunable variable "Shine", as a loaded effect file would give it.
    static void GiveShineTechnique(Material* material) {
        material->EnsureTechnique();
        Technique technique;
        technique.DeclareVariable("Shine", 0, "Shine");
        technique.AddPass(Pass());
        Effect effect;
        effect.SetName("Handmade");
        effect.AddTechnique(technique);
        MaterialEffect& state = *material->GetEffectState();
        state.CopyEffect(effect);
        state.m_effectFound = true;
        // The choice comes last because it works on the effect copied into the state just before.
        state.ChooseTechnique();
    }
    // A tuned float arrives in the x component of the variable's vector.
    float Shine(const std::string& material) {
        return m_scene->GetMaterial(material)->GetTechnique()->GetVariable("Shine")->GetVector().x;
    }
    // The technique is given after loading and before a test calls BindTuning, since the material
    // keys are made from the technique's variables.
    void LoadMaterials(const std::vector<std::string>& names) {
        ScenePackWriter writer;
        for (const std::string& name : names) writer.AddMaterial(name);
        Load("Materials.SSS", writer);
        for (const std::string& name : names) GiveShineTechnique(m_scene->GetMaterial(name));
    }
    Light* LoadLight(const std::string& name) {
        ScenePackWriter writer;
        ScenePack::Light* light = writer.AddLight(name, ScenePack::Light::POINT, Translation(0, 0, 10));
        SetColor(light->mutable_diffuse(), 0.2f, 0.4f, 0.6f, 1.f);
        light->set_attenconst(1.f);
        light->set_attenlinear(0.5f);
        light->set_attenquad(0.25f);
        light->set_range(40.f);
        Load("Light.SSS", writer);
        return m_scene->GetLight(name);
    }

    TuningControl m_tuning;
};

TEST_F(SceneTuningTest, LightKeysStartFromThePackAndDriveTheLight) {
    *m_tuning.GetValue(0, "Scene.Sun_light_1.Enable") = 0.f;  // from the tuning text
    // The space and the dot of the name both become underscores in the key, as a dot there
    // separates levels: "Sun light.1" gives "Scene.Sun_light_1".
    Light* light = LoadLight("Sun light.1");
    m_scene->BindTuning(&m_tuning, "Scene.");

    EXPECT_FALSE(light->IsEnabled());
    EXPECT_FLOAT_EQ(Value("Scene.Sun_light_1.AttenuationLinear"), 0.5f);
    EXPECT_FLOAT_EQ(Value("Scene.Sun_light_1.Range"), 40.f);
    EXPECT_FLOAT_EQ(Value("Scene.Sun_light_1.Color.b"), 0.6f);
    EXPECT_TRUE(m_tuning.Exists("Scene.Sun_light_1.ShaderAttenuationSmooth"));

    // The switch is a float with its threshold above 0.5: exactly 0.5 is still off, 0.51 is on.
    for (auto [value, on] : {std::pair{0.5f, false}, {0.51f, true}, {0.f, false}, {1.f, true}}) {
        Set("Scene.Sun_light_1.Enable", value);
        EXPECT_EQ(light->IsEnabled(), on) << value;
    }
    Set("Scene.Sun_light_1.AttenuationQuadratic", 0.75f);
    EXPECT_FLOAT_EQ(light->GetD3DLight().Attenuation2, 0.75f);
    EXPECT_FLOAT_EQ(light->GetD3DLight().Attenuation1, 0.5f);
    // The Range key sets the tuned range alone; the D3D light keeps the pack's 40.
    Set("Scene.Sun_light_1.Range", 25.f);
    EXPECT_FLOAT_EQ(light->GetTunedRange(), 25.f);
    EXPECT_FLOAT_EQ(light->GetD3DLight().Range, 40.f);
    Set("Scene.Sun_light_1.ShaderAttenuationSmooth", 0.3f);
    EXPECT_FLOAT_EQ(light->GetShaderAttenuationSmooth(), 0.3f);
    // One changed channel writes the whole colour to both diffuse and specular: the pack gave a
    // diffuse colour only, yet specular must show its 0.4 green too.
    Set("Scene.Sun_light_1.Color.r", 1.f);
    const D3DLIGHT9& d3d = light->GetD3DLight();
    for (const D3DCOLORVALUE& c : {d3d.Diffuse, d3d.Specular}) {
        EXPECT_FLOAT_EQ(c.r, 1.f);
        EXPECT_FLOAT_EQ(c.g, 0.4f);
        EXPECT_FLOAT_EQ(c.a, 1.f);
    }
}

// The bindings point into the scene's lights and materials: they go when the scene goes. An alias
// moves every binding of the keys it matches to new keys, which it makes: with the scene gone it
// finds none to move.
TEST_F(SceneTuningTest, BindingsAreRemovedWithTheScene) {
    LoadLight("Lamp");
    LoadMaterials({"Rock"});
    m_scene->BindTuning(&m_tuning, "Scene.");
    m_scene.reset();
    m_tuning.BindAlias("Scene\\.(.*)", "Moved.\\1");
    for (const char* key : {"Moved.Lamp.Enable", "Moved.Lamp.Range", "Moved.Materials.Rock.Shine"})
        EXPECT_FALSE(m_tuning.Exists(key)) << key;
    // The keys outlive the scene. A binding left behind would be called here with a light or
    // material that is gone.
    Set("Scene.Lamp.Enable", 0.f);
    Set("Scene.Lamp.Color.r", 0.5f);
    Set("Scene.Materials.Rock.Shine", 2.f);
    m_tuning.NotifyAll();
}

TEST_F(SceneTuningTest, MaterialKeysAndTheBumpAlias) {
    // The word after "bump_" names the group, and the prefix matches in either case: "bump_rock_a"
    // and "Bump_rock_b" share "BumpMaterials.rock".
    LoadMaterials({"bump_rock_a", "Bump_rock_b", "bump_sand_c", "Plain one"});
    *m_tuning.GetValue(0, "Scene.Materials.Plain_one.Shine") = 4.f;
    m_scene->BindTuning(&m_tuning, "Scene.");

    EXPECT_FLOAT_EQ(Shine("Plain one"), 4.f);  // the tuning text wins at binding
    Set("Scene.Materials.Plain_one.Shine", 5.f);
    EXPECT_FLOAT_EQ(Shine("Plain one"), 5.f);
    // One key drives the variable of every bump material of the group.
    Set("BumpMaterials.rock.Shine", 3.f);
    EXPECT_FLOAT_EQ(Shine("bump_rock_a"), 3.f);
    EXPECT_FLOAT_EQ(Shine("Bump_rock_b"), 3.f);
    EXPECT_FLOAT_EQ(Shine("bump_sand_c"), 0.f);
    Set("BumpMaterials.sand.Shine", 6.f);
    EXPECT_FLOAT_EQ(Shine("bump_sand_c"), 6.f);
}

TEST_F(SceneTuningTest, EffectReloadRebindsMaterialsUnderScene) {
    LoadMaterials({"Rock"});
    m_scene->BindTuning(&m_tuning, "Creatures.");
    EXPECT_TRUE(m_tuning.Exists("Creatures.Materials.Rock.Shine"));
    EXPECT_FALSE(m_tuning.Exists("Scene.Materials.Rock.Shine"));
    // The reload binds under "Scene." although this scene was bound under "Creatures.".
    GetEffectUpdateManager().NotifyObservers(std::make_shared<Effect>());
    EXPECT_TRUE(m_tuning.Exists("Scene.Materials.Rock.Shine"));
    Set("Scene.Materials.Rock.Shine", 7.f);
    EXPECT_FLOAT_EQ(Shine("Rock"), 7.f);
}

// The product binds the caustic keys to the projection maps of its materials.
TEST_F(SceneTuningTest, MoveMapTexCoordsRestartsTheMovement) {
    ProjectionMap map;
    *m_tuning.GetValue(0, "Caustic.TexCoordMove.x") = 0.25f;
    m_tuning.BindChange2("Caustic.TexCoordMove.x", "Caustic.TexCoordMove.y",
                         [&map](float u, float v) { MoveMapTexCoords(&map, u, v); });
    // Binding calls the callback at once, with 0.25 for x and 0 for the unset y; they land in the
    // fourth and fifth values.
    EXPECT_EQ(map.GetTransformAnimation(), (Map::TransformAnimation{0, 0, 0, 0.25f, 0, 1, 1}));
    Set("Caustic.TexCoordMove.y", -0.5f);
    // A change of one key passes both values again, so x keeps its 0.25.
    EXPECT_EQ(map.GetTransformAnimation(), (Map::TransformAnimation{0, 0, 0, 0.25f, -0.5f, 1, 1}));
    MoveMapTexCoords(nullptr, 1, 1);
}

}  // namespace
