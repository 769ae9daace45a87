/*
 * Tests the reader that turns effect XML into an Effect with techniques, passes and their states,
 * and collects messages for what it cannot use. Most tests feed text through Read or ReadPass into
 * m_effect, then inspect the passes and the reader's messages. The reader keeps the messages and
 * shader declarations of its latest work, so they must be checked before the next load. The cases
 * cover disabled and misspelt elements, the numbering of stages, passes and registers, broken or
 * deeply nested documents, and loading from files.
 */
#include "Graphics/EffectReader.h"
#include "Graphics/EffectReaderTesting.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Graphics/EffectNames.h"
#include "common/TempFolders.h"

namespace pelagor::test {
namespace {

// Holds one reader and one effect per test, so a test that loads several times sees what the
// reader carries from one document to the next.
class EffectReaderTest : public PelagorTest {
protected:
    bool Read(const std::string& text) { return m_reader.LoadFromText(text.data(), text.size(), &m_effect); }
    // Reads the elements as the only pass of the only technique.
    void ReadPass(const std::string& elements) {
        // The fatal assertions need a function returning void, so the pass is fetched through
        // FirstPass instead of being returned. A failure here leaves this helper only, and the
        // calling test goes on.
        ASSERT_TRUE(Read("<Effect><Name>E</Name><Technique><Pass>" + elements + "</Pass></Technique></Effect>"));
        ASSERT_EQ(1u, m_effect.GetTechniqueCount());
        ASSERT_EQ(1u, m_effect.GetTechnique(0).GetPassCount());
    }
    // Needs a successful read with a technique and a pass in it. The reference points into
    // m_effect and must not outlive the next change to it.
    const Pass& FirstPass() { return m_effect.GetTechnique(0).GetPass(0); }

    // Also keeps the declarations of the last pass it read, which EffectReaderTesting opens up to
    // the tests.
    EffectReader m_reader;
    Effect m_effect;
};

// Two Effect elements side by side that are to end up in one effect. Element names vary in case,
// the first Name comes after its technique, and Disabled appears in a stage, a pass and a
// technique, both before and after other elements.
const char* const kTwoEffects = R"(<?xml version="1.0" encoding="windows-1251"?>
<!-- comments and text between elements are ignored -->
<Effect Version="2">
  <Description>first part</Description>
  <Condition><Texture Type="2D">Diffuse</Texture><Texture/><TEXTURE>Bump</TEXTURE></Condition>
  <Technique>
    <Name>Early</Name>
    <Pass>
      <RenderState State="CullMode" Value="ccw"/>
      <Unknown State="CullMode" Value="cw"/>
    </Pass>
  </Technique>
  <Name>Late</Name>
</Effect>
<effect>
  <TECHNIQUE>
    <Name>OmniPass</Name>
    <Pass>
      <STAGE><Disabled/><Texture Value="Variable:Never"/></STAGE>
      <stage>
        <TextureStageState State="TexCoordIndex" Value="CameraSpaceNormal"/>
        <SamplerState State="MipMapLodBias" Value="-0.5"/>
        <Texture Value="Variable:Diffuse"/>
        <Disabled/>
        <TextureStageState State="ColorOp" Value="Modulate"/>
      </stage>
    </Pass>
    <Pass>
      <Disabled/>
      <RenderState State="ZEnable" Value="Variable:Dropped"/>
    </Pass>
    <Pass>
      <RenderState State="FogColor" Value="Variable:FogColour"/>
      <Transform State="Texture1" Value="Variable:BumpMatrix"/>
    </Pass>
  </TECHNIQUE>
  <Technique><Name>Switched off</Name><Pass/><Disabled/></Technique>
</effect>)";

TEST_F(EffectReaderTest, ReadsEveryEffectElementIntoOneEffect) {
    ASSERT_TRUE(Read(kTwoEffects));
    // The Unknown element, the loose text and the comment are passed over without a message.
    EXPECT_TRUE(m_reader.GetMessages().empty());
    EXPECT_EQ("Late", m_effect.GetName());
    // The Texture element without text adds no entry, so three elements give two. The order is
    // kept, and a missing Type gives an empty one.
    const Effect::Condition condition = {{"Diffuse", "2D"}, {"Bump", ""}};
    EXPECT_EQ(condition, m_effect.GetCondition());
    // Three techniques stand in the document. The last is dropped although its Disabled comes
    // after a complete Pass.
    ASSERT_EQ(2u, m_effect.GetTechniqueCount());

    // The first technique was read before the Name came, then added under the name of that time.
    Technique& early = m_effect.GetTechnique(0);
    EXPECT_EQ("Early", early.GetName());
    ASSERT_EQ(1u, early.GetPassCount());
    ASSERT_EQ(1u, early.GetPass(0).GetRenderStates().size());
    EXPECT_EQ(D3DRS_CULLMODE, early.GetPass(0).GetRenderStates()[0].state);
    // The number of CCW. The Unknown element after it, with the same attributes and the value cw,
    // changes nothing.
    EXPECT_EQ(3u, early.GetPass(0).GetRenderStates()[0].variable->GetDWORD());
    EXPECT_EQ("LocalRenderState", early.GetPass(0).GetRenderStates()[0].variable->GetName());

    Technique& omni = m_effect.GetTechnique(1);
    EXPECT_EQ("OmniPass", omni.GetName());
    // Of the three Pass elements, the disabled one is left out.
    ASSERT_EQ(2u, omni.GetPassCount());
    const Pass& stages = omni.GetPass(0);
    // The first stage stops at once; the second is stage 1 and stops at its Disabled.
    ASSERT_EQ(1u, stages.GetTextureStageStates().size());
    // A disabled stage still takes its number, unlike a disabled pass. The first stage uses up 0
    // although it contributes nothing.
    EXPECT_EQ(1u, stages.GetTextureStageStates()[0].stage);
    EXPECT_EQ(D3DTSS_TEXCOORDINDEX, stages.GetTextureStageStates()[0].type);
    // The camera space normal flag. The ColorOp of the same stage is missing from the list because
    // it follows Disabled.
    EXPECT_EQ(0x10000u, stages.GetTextureStageStates()[0].variable->GetDWORD());
    ASSERT_EQ(1u, stages.GetSamplerStates().size());
    EXPECT_EQ(0xBF000000u, stages.GetSamplerStates()[0].variable->GetDWORD());
    ASSERT_EQ(1u, stages.GetTextures().size());
    EXPECT_EQ(1u, stages.GetTextures()[0].stage);
    // A reference by name leads to the variable the technique holds, so the pass and the technique
    // share one object.
    EXPECT_EQ(omni.GetVariable("Diffuse"), stages.GetTextures()[0].variable);
    // What follows a Disabled is not read, so its variables are not even registered with the
    // technique.
    EXPECT_FALSE(omni.IsVariableUsed("Never"));
    EXPECT_FALSE(omni.IsVariableUsed("Dropped"));

    // The disabled pass took no number: the third Pass is pass 1.
    const Pass& last = omni.GetPass(1);
    // Use is recorded per pass: Diffuse belongs to pass 0, and FogColour to pass 1 alone.
    EXPECT_TRUE(omni.IsVariableUsedInPass(0, "Diffuse"));
    EXPECT_TRUE(omni.IsVariableUsedInPass(1, "FogColour"));
    EXPECT_FALSE(omni.IsVariableUsedInPass(0, "FogColour"));
    ASSERT_EQ(1u, last.GetTransforms().size());
    EXPECT_EQ(D3DTS_TEXTURE1, last.GetTransforms()[0].state);
    EXPECT_EQ(omni.GetVariable("BumpMatrix"), last.GetTransforms()[0].variable);
    EXPECT_EQ(omni.GetVariable("FogColour"), last.GetRenderStates()[0].variable);
    // The second Effect element has no Name, so the name from the first one is still in force when
    // this technique is added.
    EXPECT_EQ("Late", omni.GetEffectName());
}

TEST_F(EffectReaderTest, ConstantsTakeAutomaticRegistersPerShaderKindAndPass) {
    // The constants mix both shader kinds, automatic and given registers, and variables and
    // literal vectors, so that one read covers how they influence each other.
    ReadPass(R"xml(
        <VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
        <VertexShaderConstant Type="matrix" Value="Variable:WorldMatrix"/>
        <PixelShaderConstant Type="Float4" Value="(0.5, 0.5, 0.5, 0.25)"/>
        <VertexShaderConstant Type="Float4" Value="Variable:EyePosition" Params="Eye" ParamW="EyeW"/>
        <VertexShaderConstant Type="Float4" Value="(1, 2, 3, 4)"/>
        <VertexShaderConstant Type="MatrixArray4x3" Register="20" ArraySize="10" Value="Variable:Bones"/>
        <VertexShaderConstant Type="Float4Array" Value="Variable:Lights" ArraySize="3"/>
        <PixelShaderConstant Type="MatrixArray" ArraySize="2" Value="Variable:Palette"/>)xml");
    EXPECT_TRUE(m_reader.GetMessages().empty());
    const Pass& pass = FirstPass();
    const auto& vertex = pass.GetVertexShaderConstants();
    ASSERT_EQ(6u, vertex.size());
    // The two matrices take 0 to 3 and 4 to 7, and the two vectors take 8 and 9. Bones is placed
    // at 20 and needs 10 * 3 = 30 registers, up to 49, so the next automatic one is 50. Counting
    // goes on from a given register and does not return to the gap before it.
    const UINT registers[] = {0, 4, 8, 9, 20, 50};
    for (size_t i = 0; i < vertex.size(); ++i) EXPECT_EQ(registers[i], vertex[i].firstRegister) << i;
    EXPECT_EQ(Pass::ConstantMatrix, vertex[1].type);
    EXPECT_EQ("LocalVertexShaderConstant", vertex[3].variable->GetName());
    EXPECT_EQ(TVVector, vertex[3].variable->GetKind());
    EXPECT_EQ(4.0f, vertex[3].variable->GetVector().w);
    // Types that are not arrays have a declared size of 0.
    EXPECT_EQ(0, vertex[3].declaredArraySize);
    // A 4x3 array is counted in rows: ArraySize 10 becomes 30. The variable gets the same number,
    // so both agree on the size.
    EXPECT_EQ(30, vertex[4].declaredArraySize);
    EXPECT_EQ(30u, vertex[4].variable->GetDeclaredArraySize());
    EXPECT_EQ(TVVectorArray, vertex[4].variable->GetKind());
    // The size is only declared so far. No vectors have been put into the variable.
    EXPECT_EQ(0u, vertex[4].variable->GetFloat4Count());
    EXPECT_EQ(3, vertex[5].declaredArraySize);

    const auto& pixel = pass.GetPixelShaderConstants();
    ASSERT_EQ(2u, pixel.size());
    // Pixel constants count their registers on their own, starting at 0 whatever the vertex
    // constants used. The vector takes 0 and the palette starts at 1.
    EXPECT_EQ(0u, pixel[0].firstRegister);
    EXPECT_EQ("LocalPixelShaderConstant", pixel[0].variable->GetName());
    EXPECT_EQ(1u, pixel[1].firstRegister);
    EXPECT_EQ(TVMatrixArray, pixel[1].variable->GetKind());
    EXPECT_EQ(2u, pixel[1].variable->GetDeclaredArraySize());

    const TechniqueVariable* eye = m_effect.GetTechnique(0).FindVariable("EyePosition");
    ASSERT_NE(nullptr, eye);
    EXPECT_EQ("Eye", eye->params[0]);
    // Params fills the first components with one name, and ParamW gives the fourth its own.
    EXPECT_EQ("Eye", eye->params[2]);
    EXPECT_EQ("EyeW", eye->params[3]);

    // What HLSL code of the pass would see declared, in order.
    const auto& declarations = EffectReaderTesting::Declarations(m_reader).vertexConstants;
    // Six constants give five declarations, because the literal vector has no variable name to
    // declare. Bones is therefore at index 3 here but at index 4 among the constants.
    ASSERT_EQ(5u, declarations.size());
    EXPECT_EQ("matrix", declarations[1].type);
    EXPECT_EQ("Bones", declarations[3].variable);
    EXPECT_EQ(30, declarations[3].elementCount);
    // Only the palette is declared, since the other pixel constant is a literal.
    EXPECT_EQ(1u, EffectReaderTesting::Declarations(m_reader).pixelConstants.size());
}

TEST_F(EffectReaderTest, RegistersRestartInEveryPass) {
    // The first pass uses four registers and a texture, so anything carried over into the second
    // would show.
    ASSERT_TRUE(Read(R"(<Effect><Technique>
        <Pass><VertexShaderConstant Type="Matrix" Value="Variable:A"/><Stage><Texture Value="Variable:T"/></Stage></Pass>
        <Pass><VertexShaderConstant Type="Float4" Value="Variable:B"/></Pass>
        </Technique></Effect>)"));
    const Technique& technique = m_effect.GetTechnique(0);
    ASSERT_EQ(2u, technique.GetPassCount());
    // Were the count to run on, B would be at register 4 after the matrix A.
    EXPECT_EQ(0u, technique.GetPass(1).GetVertexShaderConstants()[0].firstRegister);
    // The declarations are those of the last pass only.
    ASSERT_EQ(1u, EffectReaderTesting::Declarations(m_reader).vertexConstants.size());
    EXPECT_EQ("B", EffectReaderTesting::Declarations(m_reader).vertexConstants[0].variable);
    // The texture of the first pass must not leave a sampler behind for the second.
    EXPECT_TRUE(EffectReaderTesting::Declarations(m_reader).samplers.empty());
}

// Elements for one pass, with the exact messages they must produce in order.
struct BadSnippet {
    const char* elements;
    std::vector<std::string> messages;
};

TEST_F(EffectReaderTest, EachBadElementGivesItsMessageAndIsSkipped) {
    // Shared by a row below, where the list of transform names is part of the message.
    const std::string transforms =
        "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW";
    // The texts are compared exactly, including the differing punctuation and the line feed that
    // ends some of them. A wrong word is answered with the accepted ones. Attribute names are
    // matched by case, so "state" counts as missing, although element names are not. A given
    // register must be a number that is not negative, and the blank before a vector makes it
    // unreadable.
    const BadSnippet cases[] = {
        {R"(<RenderState State="AlphaBlendEnable" Value="yes"/>)", {"Error: Find: yes; expected: TRUE or FALSE."}},
        {R"(<RenderState State="CullMode" Value="Back"/>)", {"Error: Find: Back; expected: CCW, CW, NONE."}},
        {R"(<RenderState State="FogStart" Value="near"/>)", {"Error: Find: near; expected: float number."}},
        {R"(<RenderState State="AlphaRef" Value="half"/>)", {"Error: Find: half; expected: dec or hex number."}},
        {R"(<RenderState State="Cull" Value="CW"/>)",
         {"Error: Find: Cull; expected: " + RenderStateNames() + "."}},
        {R"(<Stage><SamplerState State="Filter" Value="Linear"/></Stage>)",
         {"Error: Find: Filter; expected: ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, "
          "MAXMIPLEVEL, MINFILTER, MIPFILTER, MIPMAPLODBIAS."}},
        {R"(<Stage><TextureStageState State="TexCoordIndex" Value="Sphere"/></Stage>)",
         {"Error: Find: Sphere; expected: Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, "
          "CAMERASPACEREFLECTIONVECTOR."}},
        {R"(<Stage><Texture Value="Diffuse"/></Stage>)", {"Warning: Texture value is not a variable(\"Diffuse\")."}},
        {R"(<Transform State="World" Value="Variable:W"/>)", {"Error: Find World; Expected: " + transforms + "\n"}},
        {R"(<Transform State="View" Value="Identity"/>)", {"Transformation value must be variable\n"}},
        {R"(<Transform State="View"/>)", {"Transformation value must be variable\n"}},
        {R"(<VertexShaderConstant Type="Float3" Value="Variable:X"/>)",
         {"Error in VertexShaderConstant->Type: Find Float3; Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
          "\"MatrixArray4x3\" or \"Float4Array\"\n"}},
        {R"(<PixelShaderConstant Type="Float4" Register="c1" Value="Variable:X"/>)",
         {"Error in PixelShaderConstant->Register: Find c1; Expected Integer\n"}},
        {R"(<VertexShaderConstant Type="Float4" Register="-4" Value="Variable:X"/>)",
         {"Error in VertexShaderConstant->Register: Find -4; Expected Integer\n"}},
        {R"xml(<PixelShaderConstant Type="Float4" Value=" (1, 2, 3, 4)"/>)xml",
         {"Error in PixelShaderConstant->Value: Find  (1, 2, 3, 4); Expected variable or vector\n"}},
        // Missing required attributes are reported and the element skipped.
        {R"(<RenderState Value="TRUE"/>)", {"Error: RenderState without the State attribute; skipped."}},
        {R"(<RenderState state="Lighting" Value="TRUE"/>)", {"Error: RenderState without the State attribute; skipped."}},
        {R"(<Stage><TextureStageState State="ColorOp"/></Stage>)",
         {"Error: TextureStageState without the Value attribute; skipped."}},
        {R"(<Stage><Texture/></Stage>)", {"Error: Texture without the Value attribute; skipped."}},
        {R"(<Transform Value="Variable:V"/>)", {"Error: Transform without the State attribute; skipped."}},
        {R"(<PixelShaderConstant Value="Variable:V"/>)", {"Error: PixelShaderConstant without the Type attribute; skipped."}},
        {R"(<VertexShaderConstant Type="Float4"/>)", {"Error: VertexShaderConstant without the Value attribute; skipped."}},
    };
    for (const BadSnippet& c : cases) {
        SCOPED_TRACE(c.elements);
        // A new effect for each row, so nothing read for one row can reach the checks of the next.
        m_effect = Effect();
        // The good element at the end shows that reading goes on after the bad one.
        ReadPass(std::string(c.elements) + R"(<RenderState State="Lighting" Value="FALSE"/>)");
        EXPECT_EQ(c.messages, m_reader.GetMessages());
        // Only the good element after the bad one is in the pass.
        const Pass& pass = FirstPass();
        EXPECT_EQ(1u, pass.GetRenderStates().size());
        // The remaining lists must be empty, so a bad element may not leave a half-filled entry in
        // the pass.
        EXPECT_TRUE(pass.GetTextureStageStates().empty() && pass.GetSamplerStates().empty() &&
                    pass.GetTextures().empty() && pass.GetTransforms().empty() &&
                    pass.GetVertexShaderConstants().empty() && pass.GetPixelShaderConstants().empty());
    }
}

TEST_F(EffectReaderTest, ABadConstantValueStillAdvancesTheRegisterABadTypeDoesNot) {
    // The first matrix has an unusable value but a known type, so it still moves the count from 0
    // to 4. The unknown type has no size and moves nothing, which puts C at 4 and Huge at 5.
    ReadPass(R"(
        <VertexShaderConstant Type="Matrix" Value="nothing"/>
        <VertexShaderConstant Type="Vector" Value="Variable:B"/>
        <VertexShaderConstant Type="Float4" Value="Variable:C"/>
        <VertexShaderConstant Type="MatrixArray" ArraySize="2000000000" Value="Variable:Huge"/>
        <VertexShaderConstant Type="Float4" Value="Variable:After"/>)");
    // One message for the bad value and one for the bad type. The huge array gives none.
    EXPECT_EQ(2u, m_reader.GetMessages().size());
    ASSERT_EQ(3u, FirstPass().GetVertexShaderConstants().size());
    EXPECT_EQ(4u, FirstPass().GetVertexShaderConstants()[0].firstRegister);
    EXPECT_EQ(5u, FirstPass().GetVertexShaderConstants()[1].firstRegister);
    // Two billion matrices of four registers exceed an int, so the count stops at its largest
    // value instead of wrapping round to a negative register.
    EXPECT_EQ(2147483647u, FirstPass().GetVertexShaderConstants()[2].firstRegister);
}

TEST_F(EffectReaderTest, DocumentsWithoutEffectsAndMessagesOfEarlierDocuments) {
    // Leaves a message behind on purpose, so the checks below can show that the next load drops
    // it.
    ReadPass(R"(<RenderState State="Lighting" Value="maybe"/>)");
    EXPECT_EQ(1u, m_reader.GetMessages().size());

    Effect untouched;
    untouched.SetName("Kept");
    // Only Effect elements at the top of the document count, not one inside another element. The
    // 30 is the length of the text.
    EXPECT_FALSE(m_reader.LoadFromText("<Material><Effect/></Material>", 30, &untouched));
    // Even a load that finds nothing starts with an empty message list, and it leaves the target
    // effect as it was.
    EXPECT_TRUE(m_reader.GetMessages().empty());
    EXPECT_EQ("Kept", untouched.GetName());
    EXPECT_FALSE(m_reader.LoadFromText(nullptr, 0, &untouched));
    // The parser's error state is not consulted: an unfinished Effect element is still one.
    EXPECT_TRUE(m_reader.LoadFromText("<Effect", 7, &untouched));
    EXPECT_EQ(0u, untouched.GetTechniqueCount());

    // A broken document is read as far as the parser got.
    const std::string broken = "<Effect><Name>Half</Name><Technique><Pass></Effect>";
    // The closing tag does not match the open Pass, yet the load succeeds and keeps the Name read
    // before that point.
    EXPECT_TRUE(m_reader.LoadFromText(broken.data(), broken.size(), &untouched));
    EXPECT_EQ("Half", untouched.GetName());

    // Nesting deep enough to exhaust the parser is refused unparsed; '<' inside CDATA opens nothing.
    std::string deep = "<Effect><Name>Deep</Name>", tags;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    // This shorter run serves further down, once inside a comment and once inside CDATA, where it
    // must not count as nesting.
    for (int i = 0; i < 300; ++i) tags += "<a>";
    // The refusal comes before parsing, so the Name at the start of the text does not reach the
    // effect either.
    EXPECT_FALSE(m_reader.LoadFromText(deep.data(), deep.size(), &untouched));
    EXPECT_EQ(std::vector<std::string>{"Error: elements nest too deeply; the text is not read."},
              m_reader.GetMessages());
    // A '>' inside a quoted value ends no tag: each of these opens an element.
    std::string quoted = "<Effect><Name>Deep</Name>";
    // The quoted value holds the very characters that close an empty element. A scan that ignored
    // quotes would take each tag as closed and miss the depth.
    for (int i = 0; i < 40000; ++i) quoted += "<a b=\"/>\">";
    EXPECT_FALSE(m_reader.LoadFromText(quoted.data(), quoted.size(), &untouched));
    EXPECT_EQ(std::vector<std::string>{"Error: elements nest too deeply; the text is not read."},
              m_reader.GetMessages());
    // Still the name from the broken document, so neither refused text changed the effect.
    EXPECT_EQ("Half", untouched.GetName());
    const std::string cdata = "<Effect><!-- " + tags + " --><Name><![CDATA[" + tags + "]]></Name></Effect>";
    EXPECT_TRUE(m_reader.LoadFromText(cdata.data(), cdata.size(), &untouched));
    // The content of CDATA is plain text, and the tags arrive in the name unchanged.
    EXPECT_EQ(tags, untouched.GetName());
}

TEST_F(EffectReaderTest, NameAndConditionFromTextAndFromAFile) {
    // The two fragment readers take the element itself, with no Effect element around it.
    EXPECT_TRUE(m_reader.ReadNameFromText("<Name>Plain</Name>", &m_effect));
    EXPECT_EQ("Plain", m_effect.GetName());
    // Other elements inside the condition are skipped without failing the read, and an element
    // name in lower case still counts.
    EXPECT_TRUE(m_reader.ReadConditionFromText(
        "<Condition><Texture>Diffuse</Texture><Other>x</Other><texture Type='Cube'>Environment</texture></Condition>",
        &m_effect));
    const Effect::Condition condition = {{"Diffuse", ""}, {"Environment", "Cube"}};
    EXPECT_EQ(condition, m_effect.GetCondition());

    TempDir dir;
    const std::string path = dir.Write("file.xml", "<Effect><Name>FromDisk</Name></Effect>");
    Effect fromFile;
    EXPECT_TRUE(m_reader.LoadFromFile(path.c_str(), &fromFile));
    EXPECT_EQ("FromDisk", fromFile.GetName());
    // A file that cannot be opened fails the load.
    EXPECT_FALSE(m_reader.LoadFromFile((dir.Path() + "/missing.xml").c_str(), &fromFile));

    // A file is held to the same nesting limit as a text, and a parse error fails the load.
    std::string nested = "<Effect><Name>Deep</Name>";
    for (int i = 0; i < 200000; ++i) nested += "<a>";
    EXPECT_FALSE(m_reader.LoadFromFile(dir.Write("nested.xml", nested).c_str(), &fromFile));
    EXPECT_EQ(std::vector<std::string>{"Error: elements nest too deeply; the text is not read."},
              m_reader.GetMessages());
    // The same unclosed Effect element would pass as a text, where the reader takes what the
    // parser reached. From a file it is refused.
    EXPECT_FALSE(m_reader.LoadFromFile(dir.Write("broken.xml", "<Effect><Name>Half</Name>").c_str(), &fromFile));
}

}  // namespace
}  // namespace pelagor::test
