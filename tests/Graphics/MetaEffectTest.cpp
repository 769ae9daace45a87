/*
 * Checks an effect whose XML text holds Lua blocks, first as loaded and then as compiled. Loading
 * only scans the text for a name and a condition; compiling runs the blocks, puts what they print
 * in their place and reads the effect from the result. Most checks compare the log as well as the
 * effect, because malformed input is reported there while the load still succeeds. The compile
 * tests add a storage to the Lua context so that scripts can pull in modules.
 */
#include <gtest/gtest.h>

#include "EffectTestSupport.h"
#include "Engine/Effect.h"
#include "Graphics/LuaMetaText.h"
#include "LuaTestContext.h"
#include "Utils/MainStorage.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

class MetaEffectTest : public LuaContextTest {
protected:
    // Loads a text into the effect; the effect runs its blocks in the test's context.
    bool Load(const std::string& text) {
        // The blocks run in this context, so it is set before a compile can follow the load.
        m_effect.GetMetaText().SetContext(&m_context);
        return m_effect.LoadMetaText(text.data(), text.size());
    }
    // Takes only the text from m_logStart on and strips the times, so that tests can compare whole
    // log lines exactly.
    std::string Log() const { return WithoutTimePrefixes(GetMainLog()->GetText().substr(m_logStart)); }
    std::vector<std::string> ConditionNames() const {
        std::vector<std::string> names;
        m_effect.GetConditionTextures(names);
        return names;
    }

    Effect m_effect;
};

// An opening lua tag without its closing tag makes no block, so the load is refused. The refusal
// comes before the name is touched: "Kept" survives although the text has a Name of its own.
TEST_F(MetaEffectTest, TextWithoutLuaBlocksIsAPlainEffect) {
    m_effect.SetName("Kept");
    const std::string text = "<Effect><Name>Plain</Name><lua>unclosed</Effect>";
    EXPECT_FALSE(Load(text));
    EXPECT_FALSE(m_effect.IsMeta());
    EXPECT_FALSE(m_effect.IsCompiled());
    EXPECT_EQ(m_effect.GetName(), "Kept");
    EXPECT_FALSE(m_effect.LoadMetaText(nullptr, 0));
}

TEST_F(MetaEffectTest, FirstSingleLineNameAndConditionAreReadAtLoad) {
    // Leftovers from before the load: the checks below show that the technique is dropped and
    // "Old" is replaced, not added to.
    m_effect.AddTechnique(Technique());
    m_effect.AddConditionTexture("Old", "");
    const std::string text =
        "<Effect>\r\n"
        "  <Name>BumpMeta</Name>\r\n"
        "  <Condition><Texture Type=\"Normal\">Bump</Texture><texture>Diffuse</texture><Other>x</Other></Condition>\r\n"
        "  <Technique><Name>Main</Name><lua>print('<Pass/>')</lua></Technique>\r\n"
        "</Effect>\r\n";
    EXPECT_TRUE(Load(text));
    EXPECT_TRUE(m_effect.IsMeta());
    EXPECT_FALSE(m_effect.IsCompiled());
    EXPECT_EQ(m_effect.GetName(), "BumpMeta");  // the technique's Name further down is silent
    // Each pair is the texture's name, then its Type, empty when the attribute is missing. The
    // lower-case texture tag counts too, while Other is passed over.
    EXPECT_EQ(m_effect.GetCondition(), (Effect::Condition{{"Bump", "Normal"}, {"Diffuse", ""}}));
    EXPECT_EQ(m_effect.GetTechniqueCount(), 0u);
    EXPECT_EQ(Log(), "");
}

TEST_F(MetaEffectTest, ConditionOverSeveralLinesIsNotFoundAndASecondOneIsReported) {
    // The Condition opens on one line and closes on another, so the scan at load doesn't see it,
    // and that isn't logged as an error.
    EXPECT_TRUE(Load("<Effect><Name>Multi</Name>\n<Condition>\n  <Texture>Diffuse</Texture>\n</Condition>\n"
                     "<lua>print(1)</lua></Effect>"));
    EXPECT_TRUE(m_effect.GetCondition().empty());
    EXPECT_EQ(Log(), "");

    EXPECT_TRUE(Load("<Effect><Condition><Texture>Diffuse</Texture></Condition>\n"
                     "<lua>print(1)</lua><Condition><Texture>Bump</Texture></Condition></Effect>"));
    EXPECT_EQ(ConditionNames(), std::vector<std::string>{"Diffuse"});
    EXPECT_EQ(Log(), "Error: second Condition block in meta effect \n");

    // An open tag on a very long line without its close tag is passed over.
    EXPECT_TRUE(Load("<Effect><Name>" + std::string(200000, 'x') + "</Nam>\n<Name>Deep</Name>\n<lua>print(1)</lua>"));
    EXPECT_EQ(m_effect.GetName(), "Deep");
}

// Technique doesn't occur in this text, so asking for it logs nothing. Description does occur but
// isn't a block the loader handles, and only that combination is reported.
TEST_F(MetaEffectTest, UnknownBlockNamesAreReportedOnlyWhenTheBlockExists) {
    ASSERT_TRUE(Load("<Effect><Description>Shiny</Description><lua>print(1)</lua></Effect>"));
    m_effect.LoadMetaEffectBlocks("Technique");
    EXPECT_EQ(Log(), "");
    m_effect.LoadMetaEffectBlocks("Description");
    EXPECT_EQ(Log(), "Error: unknown block name 'Description' in meta effect \n");
}

TEST_F(MetaEffectTest, BlockThatIsNotWellFormedXmlIsIgnoredWithALogLine) {
    // The load still returns true because the text has a complete lua block; the faulty Name and
    // Condition are each dropped with their own log entry.
    EXPECT_TRUE(Load("<Effect><Name>Broken<</Name>\n"
                     "<Condition><Texture>Diffuse</Condition>\n<lua>print(1)</lua></Effect>"));
    EXPECT_EQ(m_effect.GetName(), "");
    EXPECT_TRUE(m_effect.GetCondition().empty());
    const std::string log = Log();
    EXPECT_NE(log.find("Error: Name block of meta effect is not well-formed XML"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: Condition block of meta effect is not well-formed XML"), std::string::npos) << log;
    EXPECT_NE(log.find("<Condition><Texture>Diffuse</Condition>"), std::string::npos) << log;

    std::string deep;
    // 200000 nested opening tags: the parser has to stop at a depth limit, and its log entry gives
    // the nesting as the reason.
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    EXPECT_TRUE(Load("<Effect><Name>" + deep + "</Name>\n<lua>print(1)</lua></Effect>"));
    EXPECT_EQ(m_effect.GetName(), "");
    EXPECT_NE(Log().find("Error: Name block of meta effect is not well-formed XML (elements nest too deeply)"),
              std::string::npos);
}

class MetaEffectCompileTest : public MetaEffectTest {
protected:
    void SetUp() override {
        MetaEffectTest::SetUp();
        // The script asks for 'Conditions', and this entry is the one found, in spite of its upper
        // case and extension.
        platform::testing::AddResource("#10", "CONDITIONS.LUA",
                                       "function Texture(name) return '<Texture>' .. name .. '</Texture>' end");
        m_context.SetStorage(&m_storage);
    }
    Storage::CMainStorage m_storage;
};

TEST_F(MetaEffectCompileTest, BlocksPrintTheEffectTextWithModulesFromTheStorage) {
    const std::string text =
        "<Effect>\n<Name>Mix</Name>\n<lua>\nrequire('Conditions')\n"
        "print('<Condition>', Texture('Diffuse'))\n"
        "if Variable.UseBump ~= 0 then print(Texture('Bump')) end\n"
        "if Variable.UseLight ~= 0 then print(Texture('Light')) end\n"
        "print('</Condition>')\n</lua>\n</Effect>\n";
    ASSERT_TRUE(Load(text));
    // The table holds the address of the value, not the value, so useBump must live until the
    // compile is done.
    const DWORD useBump = 1;
    const MetaVariableTable values = {{"UseBump", &useBump}};
    MakeMetaEffectWithoutStaticVariables(&m_effect, &values);
    EXPECT_TRUE(m_effect.IsCompiled());
    // The printed pieces replace the block with nothing between them, neither tabs between
    // arguments nor line breaks between calls. UseBump is 1, so Bump is printed; UseLight isn't in
    // the table and reads as 0, so Light isn't.
    EXPECT_EQ(m_effect.GetMetaText().GetResult(),
              "<Effect>\n<Name>Mix</Name>\n<Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>\n"
              "</Effect>\n");
    EXPECT_EQ(m_effect.GetName(), "Mix");
    EXPECT_EQ(ConditionNames(), (std::vector<std::string>{"Diffuse", "Bump"}));
    // UseLight was read but not given.
    EXPECT_EQ(Log(), "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");

    // Run and read once; a new compile starts from a cleared run.
    MakeMetaEffectWithoutStaticVariables(&m_effect, nullptr);
    // Without values UseBump would read as 0 and Bump would vanish. Both names are still there,
    // which proves that the second call didn't run the blocks again; only ClearResult makes that
    // happen.
    EXPECT_EQ(ConditionNames().size(), 2u);
    m_effect.GetMetaText().ClearResult();
    MakeMetaEffectWithoutStaticVariables(&m_effect, nullptr);
    EXPECT_EQ(ConditionNames(), std::vector<std::string>{"Diffuse"});

    // A null effect and an effect that never had a meta text are both passed over.
    MakeMetaEffectWithoutStaticVariables(nullptr, nullptr);
    Effect plain;
    MakeMetaEffectWithoutStaticVariables(&plain, nullptr);
    EXPECT_FALSE(plain.IsCompiled());
}

TEST_F(MetaEffectCompileTest, LuaErrorIsLoggedWithItsPlaceAndLeavesTheEffectOut) {
    const std::string text =
        "<Effect>\n<Name>Faulty</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
        "<lua>print('<Technique>') error('no shader')</lua>\n</Effect>\n";
    ASSERT_TRUE(Load(text));
    // This name labels the Lua error and the block's place in the log, while the closing message
    // uses the effect's own name, "Faulty".
    m_context.SetCurrentMetaEffectName("Faulty.xml");
    MakeMetaEffectWithoutStaticVariables(&m_effect, nullptr);
    // A failed run still counts as compiled. The Diffuse condition, which sits on a single line
    // that the load can read, is gone as well, so nothing of the effect remains usable.
    EXPECT_TRUE(m_effect.IsCompiled());
    EXPECT_EQ(m_effect.GetTechniqueCount(), 0u);
    EXPECT_TRUE(m_effect.GetCondition().empty());
    const std::string log = Log();
    EXPECT_NE(log.find("Error message: Faulty.xml:4: no shader\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Block 0 of 'Faulty.xml' at line 4, column 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: Lua errors in meta effect Faulty; the effect is left out\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace pelagor::test
