/*
 * Checks how a technique keeps named variables, passes and usage records, and how they behave once
 * applied to a device. MakeTechnique builds a shared starting point whose pixel shader depends on
 * a variable, and the tests then copy, assign, reset or apply it. Results are read from three
 * places: the getters, the device's recorded calls and the log. Later tests put techniques into an
 * Effect, which renames them, copies them and picks one the device accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "EffectTestSupport.h"
#include "Engine/Effect.h"

namespace pelagor::test {
namespace {

using CallList = std::vector<std::string>;
namespace t = platform::testing;

class EffectTechniqueTest : public EffectDeviceTest {
protected:
    // A technique as the reader builds it: "Diffuse" on stage 0, a constant colour, and a
    // pixel shader chosen by "Mode".
    Technique MakeTechnique() {
        // Both variables are declared before the pass is built, because the pass takes the
        // pointers that GetVariable returns. Declaring also records usage in pass 0, which a
        // variable made by GetVariable alone would lack.
        Technique technique;
        technique.SetName("Main");
        technique.SetEffectName("Bump");
        technique.DeclareVariable("Diffuse", 0);
        technique.DeclareVariable("Mode", 0);
        // Mode equals the selector value 1 given to AddPixelShader below, so applying the pass
        // binds m_shader. With Mode at 0 the pass binds no pixel shader.
        technique.GetVariable("Mode")->SetDWORD(1);
        Pass pass;
        pass.AddTexture(0, technique.GetVariable("Diffuse"));
        // This variable is built in place and never enters the technique's table, so a copied
        // technique has no counterpart to point its pass at and shares it with the source.
        pass.AddPixelShaderConstant(0, Pass::ConstantFloat4, EffectVariable("LocalPixelShaderConstant"));
        pass.AddPixelShader(m_shader, 1, technique.GetVariable("Mode"));
        technique.AddPass(pass);
        return technique;
    }
    void SetUp() override {
        // The base class goes first, since NewPixelShader creates the shader through m_device.
        EffectDeviceTest::SetUp();
        m_shader = NewPixelShader();
    }
    // Borrowed: the reference belongs to m_objects and is released in the base TearDown.
    IDirect3DPixelShader9* m_shader = nullptr;
};

TEST_F(EffectTechniqueTest, CopyHasVariablesOfItsOwnAndKeepsTheShaders) {
    Technique source = MakeTechnique();
    Technique copy(source);
    IDirect3DTexture9* texture = NewTexture();
    copy.SetTexture("Diffuse", texture);
    EXPECT_EQ(source.GetVariable("Diffuse")->GetTexture(), nullptr);
    EXPECT_NE(copy.GetVariable("Diffuse"), source.GetVariable("Diffuse"));
    EXPECT_EQ(copy.GetVariable("Mode")->GetDWORD(), 1u);  // values come along

    // The copy's pass reads the copy's variables; private constants stay shared.
    const Pass& copied = copy.GetPass(0);
    EXPECT_EQ(copied.GetTextures()[0].variable, copy.GetVariable("Diffuse"));
    EXPECT_EQ(copied.GetPixelShaders()[0].variable, copy.GetVariable("Mode"));
    EXPECT_EQ(copied.GetPixelShaderConstants()[0].variable, source.GetPass(0).GetPixelShaderConstants()[0].variable);

    // Clearing the record limits the counts below to the two ApplyPass calls. The copy holds a
    // texture and the source holds none, so stage 0 receives one texture and then one null.
    ClearCalls();
    copy.ApplyPass(0);
    EXPECT_EQ(BoundPixelShader(), m_shader);
    source.ApplyPass(0);
    EXPECT_EQ(BoundPixelShader(), m_shader);
    const CallList calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetTexture(0,texture)"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetTexture(0,null)"), 1);

    // The copy's selector switches only the copy's shader off.
    copy.SetDWORD("Mode", 0);
    // Mode 0 no longer matches the pass's value 1, so the shader is unbound. The source still has
    // Mode 1 and binds it again on the next call.
    copy.ApplyPass(0);
    EXPECT_EQ(BoundPixelShader(), nullptr);
    source.ApplyPass(0);
    EXPECT_EQ(BoundPixelShader(), m_shader);
    // The device keeps references to whatever is bound, so the shader and texture are unbound
    // before the fixture releases its own references.
    m_device->SetPixelShader(nullptr);
    m_device->SetTexture(0, nullptr);
}

TEST_F(EffectTechniqueTest, EveryTechniqueObjectCarriesItsOwnSerial) {
    Technique source = MakeTechnique();
    Technique first(source), second(source);
    std::vector<unsigned> serials = {source.GetSerial(), first.GetSerial(), second.GetSerial()};
    const unsigned before = first.GetSerial();
    const Technique& self = first;
    first = self;  // assignment to itself does nothing
    EXPECT_EQ(first.GetSerial(), before);
    first = second;
    // Assignment gives the target a fresh serial instead of the one held by second, and Reset
    // renews the serial too. That makes five values in the list, and all must differ.
    serials.push_back(first.GetSerial());
    second.Reset();
    serials.push_back(second.GetSerial());
    std::sort(serials.begin(), serials.end());
    // Sorting puts equal serials side by side, so std::unique returns the end only when there is
    // no repeat.
    EXPECT_EQ(std::unique(serials.begin(), serials.end()), serials.end());
    EXPECT_TRUE(second.GetVariables().empty());
    EXPECT_EQ(second.GetPassCount(), 0u);
    EXPECT_EQ(second.GetName(), "");
}

TEST_F(EffectTechniqueTest, UnknownNamesAreCreatedByGetVariableAndRefusedBySetters) {
    Technique technique = MakeTechnique();
    technique.SetVector("Specular", D3DXVECTOR4(1.f, 1.f, 1.f, 1.f));
    technique.SetDWORD("Missing", 1);
    EXPECT_EQ(technique.FindVariable("Specular"), nullptr);
    EXPECT_EQ(PlainLog(), "Error: Can't find variable \"Specular\" in effect \"Bump\"\n"
                          "Error: Can't find variable \"Missing\" in effect \"Bump\"\n");

    // GetVariable adds the missing entry with an undefined kind and returns a reference to the
    // slot in the table. A second lookup must give the same slot, and the name is then known to
    // SetVector, whose write shows through this reference.
    EffectVariablePtr& created = technique.GetVariable("Specular");
    EXPECT_EQ(created->GetKind(), TVUndefined);
    EXPECT_EQ(created->GetEffectName(), "Bump");
    EXPECT_EQ(&technique.GetVariable("Specular"), &created);
    EXPECT_FALSE(technique.IsVariableUsed("Specular"));  // code-made variables have no usage
    technique.SetVector("Specular", D3DXVECTOR4(0.5f, 0.f, 0.f, 1.f));
    EXPECT_EQ(created->GetVector().x, 0.5f);
}

TEST_F(EffectTechniqueTest, DeclaringTwiceKeepsTheFirstRecordAndGathersThePasses) {
    Technique technique;
    technique.DeclareVariable("Ambient", 0, "AmbientR", "", "", "");
    // Held by value, so the comparison below would notice if the second declaration put another
    // variable in the slot.
    const EffectVariablePtr first = technique.GetVariable("Ambient");
    technique.DeclareVariable("Ambient", 2, "Other", "G", "B", "A");
    EXPECT_EQ(technique.GetVariables().size(), 1u);
    EXPECT_EQ(technique.GetVariable("Ambient"), first);
    const TechniqueVariable* record = technique.FindVariable("Ambient");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->params[0], "AmbientR");
    EXPECT_EQ(record->params[1], "");
    // The second argument of DeclareVariable is a pass number. Declaring for 0 and then 2 gathers
    // {0, 2}, while the texts \"Other\", \"G\", \"B\" and \"A\" of the second call are dropped.
    EXPECT_EQ(technique.GetUsage().at("Ambient"), (std::set<int>{0, 2}));
    EXPECT_TRUE(technique.IsVariableUsedInPass(2, "Ambient"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(1, "Ambient"));
    // The copy keeps the parameter texts and the usage.
    const Technique copy(technique);
    EXPECT_EQ(copy.FindVariable("Ambient")->params[0], "AmbientR");
    EXPECT_TRUE(copy.IsVariableUsedInPass(0, "Ambient"));
}

TEST_F(EffectTechniqueTest, TableWalksInFnv1aOrder) {
    EXPECT_EQ(Fnv1aHash(""), 0x811C9DC5u);
    EXPECT_EQ(Fnv1aHash("a"), 0xE40C292Cu);
    EXPECT_EQ(Fnv1aHash("foobar"), 0xBF9CF968u);
    Technique technique;
    const std::vector<std::string> names = {"WorldMatrix", "Diffuse", "LightColor", "Time", "a", "Bump"};
    for (const std::string& name : names) technique.DeclareVariable(name, 0);
    std::vector<uint32_t> hashes;
    // The hashes are taken in the order the table is walked, so a sorted list means iteration goes
    // by hash and not by name or by order of declaration. The size check above it in importance is
    // that no name was lost.
    for (const auto& [name, record] : technique.GetVariables()) hashes.push_back(Fnv1aHash(name));
    EXPECT_EQ(hashes.size(), names.size());
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
}

TEST_F(EffectTechniqueTest, EffectNamesItsTechniquesAndTheirVariables) {
    Effect effect;
    effect.SetName("Water");
    effect.AddTechnique(MakeTechnique());
    ASSERT_EQ(effect.GetTechniqueCount(), 1u);
    Technique& added = effect.GetTechnique(0);
    // MakeTechnique named the effect \"Bump\"; AddTechnique replaces that with \"Water\" in the
    // technique and in its variables.
    EXPECT_EQ(added.GetEffectName(), "Water");
    EXPECT_EQ(added.GetVariable("Diffuse")->GetEffectName(), "Water");

    effect.AddConditionTexture("Diffuse", "");
    effect.AddConditionTexture("Bump", "Normal");
    std::vector<std::string> names;
    effect.GetConditionTextures(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Diffuse", "Bump"}));
    // The order of the names does not matter, but a missing \"Bump\" or a different letter case
    // makes the match fail.
    EXPECT_TRUE(effect.MatchesCondition({"Bump", "Diffuse"}));
    EXPECT_FALSE(effect.MatchesCondition({"Diffuse"}));
    EXPECT_FALSE(effect.MatchesCondition({"Diffuse", "bump"}));

    // An effect copy has its own variables too.
    Effect copy(effect);
    copy.GetTechnique(0).SetDWORD("Mode", 7);
    EXPECT_EQ(effect.GetTechnique(0).GetVariable("Mode")->GetDWORD(), 1u);
}

TEST_F(EffectTechniqueTest, PrePassCallbackRunsBeforeEveryPassApplication) {
    Technique technique = MakeTechnique();
    std::vector<int> calls;
    // The callback runs before the pass index is checked, so the indices 5 and -1 are recorded as
    // well. Each entry is 1, the technique's pass count.
    technique.SetPrePassCallback([&](Technique& t) { calls.push_back(int(t.GetPassCount())); });
    technique.ApplyPass(0);
    technique.ApplyPass(5);  // out of range: only the callback
    technique.ApplyPass(-1);
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 1}));
    m_device->SetPixelShader(nullptr);
}

TEST_F(EffectTechniqueTest, DumpVariablesListsTheTable) {
    Technique technique;
    technique.DeclareVariable("Index", 0);
    technique.SetDWORD("Index", 3);
    technique.DumpVariables();
    EXPECT_EQ(PlainLog(), "Variables========================= \n>>> Index >>>TVDWORD:3\n================================== \n");
}

TEST_F(EffectTechniqueTest, FindValidTechniqueSkipsWhatTheDeviceRefusesAndRestoresStates) {
    t::SetMaxTextureStages(2);
    Technique tooManyStages, fitting;
    tooManyStages.SetName("ThreeStages");
    fitting.SetName("TwoStages");
    Pass three, two;
    // Stages 0 to 2 are one more than the limit of 2 set above, so this pass is refused. The other
    // pass uses stage 1, the highest that still fits.
    for (DWORD stage = 0; stage < 3; ++stage) three.AddTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    two.AddTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    tooManyStages.AddPass(three);
    fitting.AddPass(two);
    Effect effect;
    effect.SetName("Stages");
    effect.AddTechnique(tooManyStages);
    effect.AddTechnique(fitting);
    EXPECT_EQ(effect.FindValidTechnique().GetName(), "TwoStages");
    EXPECT_EQ(m_cache->GetTextureStageState(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));  // scope closed

    Effect refused;
    refused.SetName("Refused");
    refused.AddTechnique(tooManyStages);
    // With no usable technique the call still returns a reference, here to a technique without
    // passes, and logs an error.
    Technique& none = refused.FindValidTechnique();
    EXPECT_EQ(none.GetPassCount(), 0u);
    EXPECT_NE(PlainLog().find("Error: Can't find valid technique in effect Refused\n"), std::string::npos);

    Effect empty;
    empty.AddTechnique(Technique());  // no passes: valid at once
    // Comparing addresses shows that the effect's own technique is returned and not a copy.
    EXPECT_EQ(&empty.FindValidTechnique(), &empty.GetTechnique(0));
}

}  // namespace
}  // namespace pelagor::test
