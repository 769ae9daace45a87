// Materials: slot rules, copies, effect and technique selection, OmniPass, frame variables,
// colour mix and compiled meta effects, tuning-bound variables, the shipped effect set.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <memory>

#include "Graphics/EffectManager.h"
#include "EffectTestSupport.h"
#include "Engine/Material.h"
#include "Engine/SceneLink.h"
#include "Graphics/MaterialEffect.h"
#include "Graphics/LuaMetaText.h"
#include "MapTestSupport.h"
#include "Utils/DiskStorage.h"
#include "Utils/MainStorage.h"
#include "Utils/MetaStorage.h"
#include "Utils/ProcessWideTesting.h"
#include "Utils/TuningControl.h"

namespace pelagor::test {
namespace {

// Counts overlapping matches too, as the search resumes one character after each hit: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct TestLight : ILight {
    D3DLIGHT9 light{};
    float range = 10, smooth = 2;
    D3DXVECTOR4 position{0, 0, 0, 1};
    const D3DLIGHT9& GetD3DLight() const override { return light; }
    float GetShaderRange() const override { return range; }
    float GetShaderAttenuationSmooth() const override { return smooth; }
    D3DXVECTOR4 GetWorldPosition4() const override { return position; }
    D3DXVECTOR3 GetDirection() const override { return {0, 0, 1}; }
};

struct TestLightSet : ILightSet {
    std::vector<const ILight*> lights;
    size_t GetEnabledLightCount() const override { return lights.size(); }
    const ILight* GetEnabledLight(size_t index) const override { return lights[index]; }
};

struct TestObject : ISceneObjectName {
    const char* GetObjectName() const override { return "Reef"; }
};

// Fixture for tests that build materials from small packs. Pack writes the pack entry, Make turns
// it into a Material that finds its textures in m_images and its device in m_scene, and
// UseTestEffects adds effect files of the test's own.
class MaterialTest : public EffectDeviceTest {
protected:
    void SetUp() override {
        EffectDeviceTest::SetUp();
        m_scene = std::make_unique<CTestMapScene>(m_device);
        m_images.Add("a.tga", FlatTga(4, 0xFF336699));
        m_images.Add("b.tga", FlatTga(4, 0x80FFFFFF));
    }
    // The scene link and the light set may still point at objects local to the test body, so both
    // are cleared first. The scene releases its textures before the base class takes down the
    // device, and the effect manager goes while m_storage, which it was given, still exists.
    void TearDown() override {
        GetSceneLink() = SceneLink();
        m_cache->SetCurrentLightSet(nullptr);
        m_scene.reset();
        ResetProcessWide<EffectManager>();
        EffectDeviceTest::TearDown();
    }
    // The first type gets a.tga and the address modes, each later one b.tga and none. The entry is
    // added before the size is read, so the size is 1 during the first round.
    ScenePack::Material Pack(std::initializer_list<const char*> types, int firstAddressModes = 0) {
        ScenePack::Material pack;
        pack.set_name("Rock");
        pack.set_power(4);
        for (const char* type : types) {
            ScenePack::TextureMap& map = *pack.add_texturemap();
            map = MakePackMap({pack.texturemap_size() == 1 ? "a.tga" : "b.tga"}, pack.texturemap_size() == 1 ? firstAddressModes : 0);
            // Replaces the "Diffuse" that MakePackMap writes into every entry.
            map.set_typename_(type);
        }
        return pack;
    }
    std::unique_ptr<Material> Make(std::initializer_list<const char*> types, int firstAddressModes = 0) {
        return std::make_unique<Material>(Pack(types, firstAddressModes), m_images.ByName(), m_scene.get());
    }
    // Binds the effect manager to the shipped effects and test files written to Home().
    void UseTestEffects(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, text] : files) {
            FILE* file = std::fopen((Home() + "/" + name).c_str(), "wb");
            // A failed ASSERT returns from this helper only, not from the test that called it.
            ASSERT_NE(nullptr, file);
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        m_disk.SetRoot(Home().c_str());
        m_storage.AddStorage(&m_disk, false);
        m_storage.AddStorage(GetMainStorage(), false);
        // The manager is handed the address of the member storage, so it must be reset before the
        // fixture is destroyed; TearDown does that.
        EffectManager::GetInstance(&m_storage);
    }

    std::unique_ptr<CTestMapScene> m_scene;
    CPackImages m_images;
    Storage::CDiskStorage m_disk;
    Storage::CMetaStorage m_storage;
};

TEST_F(MaterialTest, PackSlotRulesAndDefaults) {
    // Address modes of 2 on the Diffuse entry let the following Alpha entry merge with it into the
    // single DiffuseAlpha slot. With 1, as in withoutBit below, the two stay in slots of their
    // own.
    auto combined = Make({"Diffuse", "Alpha"}, 2);
    EXPECT_EQ(1u << MapDiffuseAlpha, combined->GetPresentSlotMask());
    EXPECT_TRUE(combined->HasAlphaMap());
    EXPECT_FALSE(combined->IsTwoSided());  // a pack material without twoSided is culled

    auto reversed = Make({"Alpha", "Diffuse"}, 0);
    // the Alpha entry comes first, so it cannot combine with a Diffuse loaded after it
    EXPECT_EQ((1u << MapAlpha) | (1u << MapDiffuse), reversed->GetPresentSlotMask());

    auto withoutBit = Make({"Diffuse", "Alpha"}, 1);
    EXPECT_EQ((1u << MapAlpha) | (1u << MapDiffuse), withoutBit->GetPresentSlotMask());

    // Type names are matched with their case, so "diffuse" and "ENVALPHA" are as unknown as a name
    // with no pack slot. Such an entry is logged and skipped, and the material is still built.
    for (const char* type : {"Projection", "Specular", "diffuse", "ENVALPHA"}) {
        // Messages of earlier rounds remain in the log, so the check is for one more than before,
        // not for exactly one.
        const size_t before = Count(NewLog(), "unknown map id");
        auto material = Make({type});
        EXPECT_EQ(0u, material->GetPresentSlotMask()) << type;
        EXPECT_EQ(before + 1, Count(NewLog(), "unknown map id")) << type;
        EXPECT_NE(std::string::npos, NewLog().find(std::string("ERROR: material Rock, unknown map id ") + type + "\n"));
    }

    // A material built without a pack differs from a pack one: it is two-sided and its diffuse red
    // is 1. The one from CreateDefaultMaterial has a zeroed record, sampled here by one component
    // of each colour and the power.
    Material bare;
    EXPECT_TRUE(bare.IsTwoSided());
    EXPECT_EQ(1.0f, bare.GetD3DMaterial().Diffuse.r);
    std::unique_ptr<Material> zero(CreateDefaultMaterial());
    const D3DMATERIAL9& record = zero->GetD3DMaterial();
    EXPECT_EQ(0.0f, record.Diffuse.r + record.Ambient.g + record.Specular.b + record.Emissive.a + record.Power);
}

TEST_F(MaterialTest, CopyHasItsOwnMapsAndName) {
    auto source = Make({"Diffuse"});
    Material copy(*source, "RockCopy");
    EXPECT_EQ("RockCopy", copy.GetName());
    EXPECT_TRUE(copy.IsSlotPresent(MapDiffuse));
    EXPECT_NE(source->GetMap(MapDiffuse), copy.GetMap(MapDiffuse));
    copy.GetMap(MapDiffuse)->SetTexCoordIndex(3);
    // The 1 is the channel MakePackMap gave the entry; it would read 3 if the copy shared its map
    // with the source.
    EXPECT_EQ(1u, source->GetMap(MapDiffuse)->GetTexCoordIndex());
    copy.SetAlphaRef(9);
    EXPECT_EQ(0u, source->GetAlphaRef());
}

TEST_F(MaterialTest, SelectionByMapSetAndFailureMessages) {
    // Diffuse with Bump selects the multi-pass omni effect; adding a Light map to the same set
    // must lead to a different one.
    auto bumped = Make({"Diffuse", "Bump"});
    bumped->EnsureTechnique();
    ASSERT_TRUE(bumped->IsReady());
    EXPECT_EQ("BasicDiffuseBumpOmni", bumped->GetEffectState()->GetName());
    EXPECT_TRUE(bumped->IsOmniPass());

    auto lit = Make({"Diffuse", "Bump", "Light"});
    lit->EnsureTechnique();
    EXPECT_NE("BasicDiffuseBumpOmni", lit->GetEffectState()->GetName());

    // Every map set a pack can hold has a shipped effect; a Projection map only code can add.
    auto none = Make({"Diffuse2", "Diffuse3", "EnvAlpha"});
    none->SetSlotPresent(MapProjection, true);
    none->EnsureTechnique();
    EXPECT_FALSE(none->IsReady());
    // The message lists slot names, not pack type names: the entry "EnvAlpha" appears as
    // EnvironmentAlpha.
    EXPECT_EQ(1u, Count(NewLog(), "Rock: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse2 Diffuse3 "
                                  "EnvironmentAlpha Projection\n"));
    TestObject object;
    GetSceneLink().currentObject = &object;
    // Each apply fails, but the message naming the current object is logged once, so a material
    // drawn every frame does not flood the log.
    EXPECT_EQ(E_FAIL, none->ApplyPass(m_device, 0));
    EXPECT_EQ(E_FAIL, none->ApplyPass(m_device, 0));
    EXPECT_EQ(1u, Count(NewLog(), "Reef: FAILED to find suitable effect"));
}

TEST_F(MaterialTest, TrialRunLeavesTheDeviceAsItWas) {
    std::vector<DWORD> before;
    // Takes every render state as the cache reports it, to compare one by one after a technique
    // has been chosen.
    for (DWORD state = 0; state < CStateManager::kRenderStates; ++state)
        before.push_back(m_cache->GetRenderState(D3DRENDERSTATETYPE(state)));
    auto material = Make({"Diffuse", "Alpha"});
    material->EnsureTechnique();
    ASSERT_TRUE(material->IsReady());
    for (DWORD state = 0; state < CStateManager::kRenderStates; ++state)
        EXPECT_EQ(before[state], m_cache->GetRenderState(D3DRENDERSTATETYPE(state))) << state;
    // The maps use texture coordinate channel 1, so a leftover from them would show as 1; 0 is the
    // Direct3D default for stage 0.
    EXPECT_EQ(0u, m_cache->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX));
}

TEST_F(MaterialTest, OmniPassCountsPassesAndMapsLightSlots) {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    // The enabled slots have gaps between them, so a pass number cannot be mistaken for a light
    // slot number.
    for (DWORD slot : {1u, 3u, 6u}) {
        m_cache->SetLight(slot, &light);
        m_cache->LightEnable(slot, TRUE);
    }
    auto material = Make({"Diffuse", "Bump"});
    material->EnsureTechnique();
    ASSERT_TRUE(material->IsOmniPass());
    EXPECT_EQ(1u, material->GetAmbientTechnique()->GetPassCount());
    // One ambient pass plus one for each of the three enabled lights.
    EXPECT_EQ(4u, material->GetPassCount());
    const MaterialEffect& effect = *material->GetEffectState();
    // Pass 0 is the ambient pass and has no light. Pass n takes the n-th enabled slot in rising
    // order, so pass 2 gets slot 3, and a pass beyond the last light gives -1 again.
    EXPECT_EQ(-1, effect.OmniPassLightSlot(0));
    EXPECT_EQ(1, effect.OmniPassLightSlot(1));
    EXPECT_EQ(3, effect.OmniPassLightSlot(2));
    EXPECT_EQ(6, effect.OmniPassLightSlot(3));
    EXPECT_EQ(-1, effect.OmniPassLightSlot(4));

    SetMultipassDepthBias(-0.5f);
    // Keeps the depth states set by the two passes from outliving the checks; PopStates below
    // brings back the earlier ones.
    m_cache->PushStates();
    // The ambient pass lays down depth without a bias. The light passes draw the same surface
    // again, so they leave depth writing off and use the multipass bias.
    ASSERT_EQ(S_OK, material->ApplyPass(m_device, 0));
    EXPECT_EQ(DWORD(TRUE), m_cache->GetRenderState(D3DRS_ZWRITEENABLE));
    EXPECT_EQ(0u, m_cache->GetRenderState(D3DRS_DEPTHBIAS));
    ASSERT_EQ(S_OK, material->ApplyPass(m_device, 1));
    EXPECT_EQ(DWORD(FALSE), m_cache->GetRenderState(D3DRS_ZWRITEENABLE));
    // Direct3D 9 carries the float bias as raw bits in a DWORD, so it has to be reinterpreted, not
    // converted.
    EXPECT_EQ(-0.5f, DwordAsFloat(m_cache->GetRenderState(D3DRS_DEPTHBIAS)));
    m_cache->PopStates();
    // The bias is set through a free function and is not part of the material, so it is set again
    // here for whatever runs next.
    SetMultipassDepthBias(0.001f);
}

TEST_F(MaterialTest, OmniPassNameIsCaseSensitive) {
    Material material;
    Technique technique;
    technique.SetName("omnipass");
    technique.AddPass(Pass());
    UseTechnique(material, technique);
    // Shows that the technique was accepted, so the negative result below comes from its name and
    // not from a material without a technique.
    EXPECT_TRUE(material.IsReady());
    EXPECT_FALSE(material.IsOmniPass());
}

TEST_F(MaterialTest, EffectUpdateReachesOnlyItsOwnEffect) {
    auto material = Make({"Diffuse"});
    material->EnsureTechnique();
    ASSERT_FALSE(material->IsDirty());
    auto other = std::make_shared<Effect>();
    other->SetName("BasicLight");
    // Observers go by the effect's name, not by its address: this one is ignored, while the
    // second, also a newly made object, marks the material dirty because it bears the name of the
    // effect in use.
    ProcessWide<EffectManager>::Get().NotifyObservers(other);
    EXPECT_FALSE(material->IsDirty());
    auto own = std::make_shared<Effect>();
    own->SetName(material->GetEffectState()->GetName());
    ProcessWide<EffectManager>::Get().NotifyObservers(own);
    EXPECT_TRUE(material->IsDirty());
}

TEST_F(MaterialTest, FrameVariables) {
    Material material;
    Technique technique;
    for (const char* name : {"EyePosition", "FogLinearParameters", "LightPosition", "LightRange", "DepthBias"})
        technique.DeclareVariable(name, 0);
    technique.GetVariable("LightPosition")->SetDeclaredArraySize(4);
    // Starts the variable as an empty array; the frame update must fill it up to the declared four
    // elements although only two lights are enabled.
    technique.GetVariable("LightPosition")->SetFloat4Array(nullptr, 0);
    technique.AddPass(Pass());
    TestLight first, second;
    first.position = {1, 2, 3, 1};
    second.position = {4, 5, 6, 1};
    TestLightSet lights;
    lights.lights = {&first, &second};
    m_cache->SetCurrentLightSet(static_cast<ILightSet*>(&lights));
    const float start = 10, end = 110;
    // Fog distances are floats handed over as their raw bits, as Direct3D 9 expects for these
    // render states.
    m_cache->SetRenderState(D3DRS_FOGSTART, *reinterpret_cast<const DWORD*>(&start));
    m_cache->SetRenderState(D3DRS_FOGEND, *reinterpret_cast<const DWORD*>(&end));
    UseTechnique(material, technique);
    Technique& own = *material.GetTechnique();
    material.GetEffectState()->UpdateFrameVariables(1);

    const D3DXVECTOR4 eye = own.GetVariable("EyePosition")->GetVector();
    EXPECT_EQ(0.0f, eye.x + eye.y + eye.z + eye.w);
    const D3DXVECTOR4 fog = own.GetVariable("FogLinearParameters")->GetVector();
    // The x component is the slope 1 / (end - start) = 1 / (110 - 10) = 0.01, and y is the fog
    // end.
    EXPECT_FLOAT_EQ(0.01f, fog.x);
    EXPECT_EQ(110.0f, fog.y);
    EXPECT_EQ(0.0f, fog.z + fog.w);
    const EffectVariable& positions = *own.GetVariable("LightPosition");
    ASSERT_EQ(4u, positions.GetFloat4Count());
    // Elements follow the order of the light set, so index 1 is the second light. Elements past
    // the last light get FLT_MAX in x, y and z, which puts them out of reach, and 0 in w.
    EXPECT_EQ(4.0f, positions.GetFloat4Array()[1].x);
    EXPECT_EQ(FLT_MAX, positions.GetFloat4Array()[2].x);
    EXPECT_EQ(FLT_MAX, positions.GetFloat4Array()[3].z);
    EXPECT_EQ(0.0f, positions.GetFloat4Array()[3].w);
    EXPECT_EQ(10.0f, own.GetVariable("LightRange")->GetVector().w);  // the slot light (index 1)

    // Equal fog start and end give an infinite slope, and no trap.
    m_cache->SetRenderState(D3DRS_FOGEND, *reinterpret_cast<const DWORD*>(&start));
    material.GetEffectState()->UpdateFrameVariables(0);
    EXPECT_TRUE(std::isinf(own.GetVariable("FogLinearParameters")->GetVector().x));
}

TEST_F(MaterialTest, MaterialVariablesDirtyOnlyWhenStatic) {
    Material material;
    // Settles the material first, so that a dirty flag seen later can only come from the setters.
    material.EnsureTechnique();
    material.SetMaterialVariable("Plain", 3);
    // The value does change, from 3 to 4, but a variable that is not static leaves the chosen
    // technique valid.
    material.SetMaterialVariable("Plain", 4);
    EXPECT_FALSE(material.IsDirty());
    material.GetMaterialVariables()["Fixed"].isStatic = true;
    // The entry was only just created by operator[] and already holds 0, so this is no change; the
    // 2 that follows is one, and for a static variable that means the technique must be chosen
    // anew.
    material.SetMaterialVariable("Fixed", 0);
    EXPECT_FALSE(material.IsDirty());
    material.SetMaterialVariable("Fixed", 2);
    EXPECT_TRUE(material.IsDirty());
    EXPECT_NE(nullptr, material.GetMaterialVariables()["Fixed"].variable);
}

TEST_F(MaterialTest, TuningSetterWritesOneComponent) {
    Material material;
    Technique technique;
    // The fourth argument ties the y component to the tuning value TintGreen, so the vector 1, 2,
    // 3, 4 becomes 1, 7, 3, 4 below.
    technique.DeclareVariable("Tint", 0, "", "TintGreen");
    technique.DeclareVariable("Frame", 0, "FrameRed");
    technique.AddPass(Pass());
    UseTechnique(material, technique);
    Technique& own = *material.GetTechnique();
    own.GetVariable("Tint")->SetVector({1, 2, 3, 4});
    TuningControl control;
    *control.GetValue(0, "Materials.Rock.TintGreen") = 7.0f;
    *control.GetValue(0, "Materials.Rock.FrameRed") = 5.0f;
    // Makes Frame a matrix before the setter runs, although its x component is tied to FrameRed;
    // the setter must leave it alone and not turn it into a vector.
    own.GetVariable("Frame")->SetMatrix(D3DXMATRIX(*m_cache->GetTransformCache(D3DTS_WORLD)));
    // The prefix is put in front of each declared name, giving keys such as
    // Materials.Rock.TintGreen, the one written above.
    MakeMaterialVariableSetter(&own, &material, &control, "Materials.Rock.");  // runs the setters once
    const D3DXVECTOR4 tint = own.GetVariable("Tint")->GetVector();
    EXPECT_EQ(1.0f, tint.x);
    EXPECT_EQ(7.0f, tint.y);
    EXPECT_EQ(3.0f, tint.z);
    EXPECT_EQ(4.0f, tint.w);
    EXPECT_EQ(TVMatrix, own.GetVariable("Frame")->GetKind());  // a matrix takes no component
}

// Builds materials with two diffuse maps whose pack metadata, a JSON text, asks for a colour mix.
// A valid request leads to a compiled meta effect, an unusable one to the plain effect for the
// same maps.
class MaterialColorMixTest : public MaterialTest {
protected:
    std::unique_ptr<Material> MakeMixed(const std::string& metadata) {
        ScenePack::Material pack = Pack({"Diffuse", "Diffuse2"});
        pack.set_metadata(metadata);
        return std::make_unique<Material>(pack, m_images.ByName(), m_scene.get());
    }
    // Reading through operator[] inserts a missing name, so use count() to test whether a variable
    // exists.
    static int32_t Value(Material& material, const char* name) { return material.GetMaterialVariables()[name].value; }
};

TEST_F(MaterialColorMixTest, ScreenWithIndexOneCompilesOnceForTwoMaterials) {
    auto first = MakeMixed(R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 1})");
    first->EnsureTechnique();
    ASSERT_TRUE(first->IsReady());
    EXPECT_EQ("MatDiffMixDiffuseDiffuse2", first->GetEffectState()->GetName());
    // The mode name reaches the effect as a number, 5 for SCREEN, in a material variable beside
    // the index.
    EXPECT_EQ(5, Value(*first, "MatDiffMixType"));
    EXPECT_EQ(1, Value(*first, "MatDiffMixIndex"));
    EXPECT_TRUE(first->GetMaterialVariables()["SpecularPow"].isStatic);
    EXPECT_EQ(std::string::npos, NewLog().find("Error")) << NewLog();
    EXPECT_EQ(std::string::npos, NewLog().find("Messages on load")) << NewLog();

    // The index 1.7 is cut to 1, so this material asks for the same variant as the first and can
    // take the cached compile.
    auto second = MakeMixed(R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 1.7})");
    second->EnsureTechnique();
    ASSERT_TRUE(second->IsReady());
    // The cached compile is copied: its shaders are the first material's.
    EXPECT_EQ(first->GetTechnique()->GetPass(0).GetPixelShaders()[0].shader.Get(),
              second->GetTechnique()->GetPass(0).GetPixelShaders()[0].shader.Get());
}

TEST_F(MaterialColorMixTest, WrongCaseAndBadMetadata) {
    auto wrongCase = MakeMixed(R"({"diffuseMixMode": "screen"})");
    wrongCase->EnsureTechnique();
    // A mode that is a string but unknown, here through its case, still mixes: it falls back to
    // type 1 and logs an error.
    EXPECT_EQ(1, Value(*wrongCase, "MatDiffMixType"));
    EXPECT_EQ(1u, Count(NewLog(), "Error: Unknown color mix mode: screen in material Rock.\n"));

    // In turn: broken JSON, a mode that is no string, an index that is no number, and an index
    // without a mode. Each drops the whole mix, even where the mode alone would be valid.
    for (const char* metadata : {"{not json", R"({"diffuseMixMode": 3})", R"({"diffuseMixMode": "ADD", "diffuseMixIndex": "x"})",
                                 R"({"diffuseMixIndex": 1})"}) {
        auto material = MakeMixed(metadata);
        material->EnsureTechnique();
        EXPECT_EQ("BasicDiffuseDiffuse2", material->GetEffectState()->GetName()) << metadata;
        EXPECT_EQ(0u, material->GetMaterialVariables().count("MatDiffMixType")) << metadata;
    }
}

TEST_F(MaterialColorMixTest, TexCoordChangeRecompilesOnce) {
    auto material = MakeMixed(R"({"diffuseMixMode": "ADD"})");
    material->EnsureTechnique();
    ASSERT_TRUE(material->IsReady());
    // The pack gave the map index 1, and that value was compiled into the effect as a meta
    // variable.
    material->GetMap(MapDiffuse)->SetTexCoordIndex(0);
    // The apply still succeeds with the old technique; it notices the changed index and marks the
    // material dirty, leaving the recompile to the next EnsureTechnique.
    ASSERT_EQ(S_OK, material->ApplyPass(m_device, 0));
    EXPECT_TRUE(material->IsDirty());
    material->EnsureTechnique();
    EXPECT_EQ(0, *material->GetMetaVariables()["DiffuseTexCoordIndex"]);
    ASSERT_EQ(S_OK, material->ApplyPass(m_device, 0));
    // The new compile matches the map's index of 0, so a further apply finds no difference and no
    // second recompile is due.
    EXPECT_FALSE(material->IsDirty());
}

TEST_F(MaterialTest, CompileThatNeverSettlesIsLeftOut) {
    // The script waits until the clock has moved and then reads a variable named after the time,
    // so every run asks for a name not seen before. Compiling again with the new variable
    // therefore never ends by itself, and the material must give up, log it and stay not ready.
    UseTestEffects({{"Restless.xml",
                     "<Effect>\n<Name>BasicRestless</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n<lua>\n"
                     "local t = os.clock() while os.clock() == t do end\n"
                     "print(Variable['V' .. string.format('%.9f', os.clock())])\n</lua>\n</Effect>\n"}});
    auto material = Make({"Diffuse"});
    // Narrows selection to the test's own effect, so that a shipped diffuse effect cannot stand in
    // when it is left out.
    material->SetEffectPattern("BasicRestless");
    material->EnsureTechnique();
    EXPECT_FALSE(material->IsReady());
    EXPECT_EQ(1u, Count(NewLog(), "still asks for new variables"));
}

// A combined diffuse-and-alpha map shows to effect selection as "Diffuse", so it takes the plain
// diffuse effect: that effect blends by the map's alpha, yet writes depth, which the glow's alpha
// occluder (a material with only that slot) needs to hide what lies behind it. A plain diffuse map
// stays opaque.
TEST_F(MaterialTest, ACombinedDiffuseAlphaMapBlendsAndStillWritesDepth) {
    EffectManager::GetInstance(GetMainStorage());
    std::unique_ptr<Material> combined = Make({"DiffuseAlpha"});
    std::unique_ptr<Material> plain = Make({"Diffuse"});
    std::unique_ptr<Material> occluder(CreateDefaultMaterial());
    occluder->SetSlotPresent(MapDiffuseAlpha, true);
    // Puts the plain material's texture in the occluder's only slot, so the two differ in the slot
    // used and not in the image.
    occluder->GetMap(MapDiffuseAlpha)->AddTexture(plain->GetMap(MapDiffuse)->GetTextures().front());
    const struct {
        const char* name;
        Material* material;
        DWORD blend;
    } cases[] = {{"combined", combined.get(), TRUE}, {"glow occluder", occluder.get(), TRUE}, {"plain", plain.get(), FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both states start as the opposite of what is expected, so the checks pass only if the
        // pass itself sets them.
        m_cache->SetRenderState(D3DRS_ALPHABLENDENABLE, !c.blend);
        m_cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        // No EnsureTechnique was called, so this apply also chooses the effect; its name can be
        // read only afterwards.
        ASSERT_EQ(c.material->ApplyPass(m_device, 0), S_OK);
        EXPECT_EQ(c.material->GetEffectState()->GetName(), "BasicDiffuse");
        EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHABLENDENABLE), c.blend);
        EXPECT_EQ(m_cache->GetRenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
        EXPECT_EQ(m_cache->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
        EXPECT_EQ(m_cache->GetRenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    }
}

TEST_F(MaterialTest, ShippedEffectsLoadWithoutMessages) {
    EffectManager* manager = EffectManager::GetInstance(GetMainStorage());
    // The result is ignored; the lookup runs before the entries are walked, as each of them must
    // then hold its effect.
    manager->FindEffect({}, "none");
    size_t plain = 0;
    for (const auto& entry : manager->GetEntries()) {
        const std::shared_ptr<Effect>& effect = entry->GetEffect();
        ASSERT_NE(nullptr, effect) << entry->GetFileName();
        if (effect->IsMeta()) continue;  // compiled through materials above
        EXPECT_GT(effect->GetTechniqueCount(), 0u) << entry->GetFileName();
        ++plain;
    }
    // A lower bound, so that an empty or mostly missing effect set cannot pass by giving the loop
    // nothing to check.
    EXPECT_GE(plain, 20u);
    EXPECT_EQ(std::string::npos, NewLog().find("Error")) << NewLog();
    EXPECT_EQ(std::string::npos, NewLog().find("Messages")) << NewLog();
}

}  // namespace
}  // namespace pelagor::test
