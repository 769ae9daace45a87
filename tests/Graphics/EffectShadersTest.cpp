/*
 * Tests how shader elements of an effect file become Direct 3D 9 shaders, vertex declarations and
 * match variables, and how compiler errors are turned into readable messages. One group calls the
 * error formatter directly with literal reports. The rest build small XML effects from string
 * helpers, load them through an EffectReader owned by the fixture, then compare the resulting
 * passes, the reader's leftover state and its collected messages. Element order in the XML matters
 * throughout, because links, matches, declarations and constants affect what is read after them.
 */
#include "Graphics/EffectShaderReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "Engine/Effect.h"
#include "Graphics/EffectReader.h"
#include "Graphics/EffectReaderTesting.h"

namespace pelagor::test {
namespace {

// ---------------------------------------------------------------------------------------------
// Compiler reports

struct ReportCase {
    // Shown through SCOPED_TRACE when a case fails, so it says which rule the case covers.
    const char* name;
    const char* errors;
    // The complete output, compared exactly; a report line that carries no usable position must
    // leave no trace here.
    const char* expected;
};

// The formatter looks for "(line,column):" in each report line, echoes that line, then adds the
// source line and a caret. The column is used directly as the number of spaces before the caret:
// column 5 gives five spaces, column 0 none.
TEST(FormatShaderErrorsTest, EachPositionedLineGetsItsSourceLineAndACaret) {
    const std::string source = "vs_1_1\r\ndcl_position v0\r\nmov oPos, v9\r\n";
    const ReportCase cases[] = {
        {"line 3 column 5", "memory(3,5): error X5000: bad register\n",
         "memory(3,5): error X5000: bad register\nmov oPos, v9\n     ^\n"},
        {"lines split at CR too; unpositioned lines dropped", "warning\r\nm(1,0): error X1: a\rnote: b\n",
         "m(1,0): error X1: a\nvs_1_1\n^\n"},
        {"the last position of a line counts", "f(1,1): error X2: see (2,3): here\n",
         "f(1,1): error X2: see (2,3): here\ndcl_position v0\n   ^\n"},
        {"no position at all", "error: something\n(1,x): no\n(,1): no\n(1,2) no colon\n", ""},
        {"line 0 has no source line", "m(0,4): error X3: zero\n", "m(0,4): error X3: zero\n"},
        {"line past the end has no source line", "m(5,1): error X4: past\n", "m(5,1): error X4: past\n"},
        {"empty last line exists", "m(4,3): error X4: end\n", "m(4,3): error X4: end\n\n   ^\n"},
        {"a column at or past the line's end", "m(1,6): a\nm(1,9): b\n",
         "m(1,6): a\nvs_1_1\n      ^\nm(1,9): b\nvs_1_1\n         ^\n"},
        {"huge numbers stay inside the source", "m(99999999999999999999,1): a\nm(2,99999999999999999999): b\n",
         "m(99999999999999999999,1): a\nm(2,99999999999999999999): b\ndcl_position v0\n               ^\n"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, FormatShaderErrors(source, c.errors));
    }
    // An empty source still has one empty line, so position (1,7) gets a blank source line and a
    // caret after seven spaces. The report there has no final newline, and the output gains one.
    EXPECT_EQ("", FormatShaderErrors("", ""));
    EXPECT_EQ("m(1,7): e\n\n       ^\n", FormatShaderErrors("", "m(1,7): e"));
}

// ---------------------------------------------------------------------------------------------
// Shader elements read by the effect reader

const char* const kVertexCode = "<Code><![CDATA[vs_1_1\ndcl_position v0\nmov oPos, v0\n]]></Code>";
// Reads only constant c0 and no inputs, so it compiles without any declaration.
const char* const kPixelCode = "<Code><![CDATA[ps_2_0\nmov oC0, c0\n]]></Code>";
// Two Float3 registers in one stream: the position at offset 0 and the normal at offset 12. Tests
// below rely on that offset and on the Position and Normal usage flags.
const char* const kDeclaration =
    "<Declaration><Stream>"
    "<Register Number='0' Type='Float3' Semantics='Position'/>"
    "<Register Number='1' Type='Float3' Semantics='Normal'/>"
    "</Stream></Declaration>";

std::string Technique(const std::string& passes) { return "<Technique>" + passes + "</Technique>"; }
std::string PassOf(const std::string& elements) { return "<Pass>" + elements + "</Pass>"; }

// Each test gets a fresh fixture, so names, declarations and messages cannot leak between tests;
// within one test they carry over from technique to technique.
class EffectShadersTest : public DeviceTest {
protected:
    // Wraps the techniques in an effect named E, the name that appears in messages such as "Effect
    // E: Failed to ...". A true result means that the document loaded; rejected elements or
    // dropped techniques show up in Messages() instead.
    bool Read(const std::string& techniques) {
        const std::string text = "<Effect><Name>E</Name>" + techniques + "</Effect>";
        return m_reader.LoadFromText(text.data(), text.size(), &m_effect);
    }
    // Joins the messages in the order they were reported, with no separator, so comparing the
    // result with one string checks wording, order and the absence of extra messages together.
    std::string Messages() const {
        std::string all;
        for (const std::string& message : m_reader.GetMessages()) all += message;
        return all;
    }
    // Returns a reference into m_effect, so it holds only while the effect stays unchanged. Check
    // the technique count first where a technique may have been dropped.
    const Pass& PassAt(size_t technique, size_t pass) { return m_effect.GetTechnique(technique).GetPass(pass); }

    EffectReader m_reader;
    Effect m_effect;
};

// Compares field by field, since D3DVERTEXELEMENT9 has no equality operator.
bool SameElement(const D3DVERTEXELEMENT9& a, const D3DVERTEXELEMENT9& b) {
    return a.Stream == b.Stream && a.Offset == b.Offset && a.Type == b.Type && a.Method == b.Method &&
           a.Usage == b.Usage && a.UsageIndex == b.UsageIndex;
}

// A usage index counts earlier registers with the same semantic across all streams, while offsets
// restart at 0 in each stream. Rejected registers take no space, yet those with a bad type or an
// unknown semantic still advance a usage counter.
TEST_F(EffectShadersTest, DeclarationElementsTakeOffsetsAndUsageIndices) {
    ASSERT_TRUE(Read(Technique(PassOf(
        "<VertexShader><Declaration>"
        "<Stream>"
        "<Register Number='0' Type='Float3' Semantics='Position'/>"
        "<Register Number='2' Type='Float2' Semantics='TexCoord'/>"
        "<Register Number='3' Type='Bogus' Semantics='TexCoord'/>"  // rejected, counts a TEXCOORD
        "<Register Number='4' Type='Color' Semantics='Nonsense'/>"  // rejected, counts a POSITION
        "<Register Number='5' Type='Color'/>"
        "<Register Number='x' Type='Color' Semantics='Color'/>"
        "<Register Number='-1' Type='Color' Semantics='Color'/>"
        "<Register Number='0x10' Type='ubyte4' Semantics='blendindices'/>"
        "</Stream>"
        "<Ignored/>"
        "<STREAM><Register Number='0' Type='Float2' Semantics='TexCoord'/><Register Number='1' Type='Float1' "
        "Semantics='Position'/></STREAM>"
        "</Declaration></VertexShader>"))));
    // The element list is no part of the loaded effect, so it is read from the reader's own state
    // after the load.
    const EffectShaderReader::State& state = EffectReaderTesting::ShaderState(m_reader);
    // In stream 0 the Float2 follows the 12-byte Float3 at offset 12, and the UBYTE4 follows at 12
    // + 8 = 20, the rejected registers between them adding nothing. In stream 1 TexCoord has index
    // 2, after the accepted one and the Bogus one; Position has index 2, after the first one and
    // Nonsense. The Ignored element does not use up a stream number.
    const D3DVERTEXELEMENT9 expected[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 20, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
        {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 2},
        {1, 8, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_POSITION, 2},
        D3DDECL_END(),
    };
    // Must stop the test on a mismatch, because the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(std::size(expected), state.vertexElements.size());
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_TRUE(SameElement(expected[i], state.vertexElements[i])) << "element " << i;
    // Semantics keep the spelling of the file and include the two rejected for type or name.
    // Registers with an empty semantic or a bad number leave no entry.
    EXPECT_EQ((std::vector<std::string>{"Position", "TexCoord", "TexCoord", "Nonsense", "blendindices", "TexCoord",
                                        "Position"}),
              state.semantics);
    const std::string messages = Messages();
    EXPECT_NE(std::string::npos, messages.find("Error in Declaration->Stream->Register->Type: Find Bogus; Expected one "
                                               "of: COLOR, FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4\n"));
    EXPECT_NE(std::string::npos, messages.find("Error in Declaration->Stream->Register->Semantic: Find Nonsense; "
                                               "Expected one of: BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, "));
    EXPECT_NE(std::string::npos, messages.find("Error in Declaration->Stream->Register->Semantics: empty value\n"));
    // Hexadecimal 0x10 is accepted as a register number, but a negative number is reported just
    // like text that is no number.
    EXPECT_NE(std::string::npos, messages.find("Error in Declaration->Stream->Register->Number: Find x; Expected "
                                               "Integer\nError in Declaration->Stream->Register->Number: Find -1; "
                                               "Expected Integer\n"));
    // Nothing was compiled, so the pass has no shader.
    EXPECT_TRUE(PassAt(0, 0).GetVertexShaders().empty());
}

// Links are resolved while reading, so the first one fails: BumpVS gets its name only in the next
// element. Names outlive their technique, which lets the second technique reach both shaders. A
// failed link costs a message but keeps the pass.
TEST_F(EffectShadersTest, LinksReachShadersNamedEarlierInTheFile) {
    ASSERT_TRUE(Read(Technique(PassOf(std::string("<VertexShader Link='BumpVS'/>") + "<VertexShader Name='BumpVS'>" +
                                      kDeclaration + kVertexCode + "</VertexShader><PixelShader Name='BumpPS'>" +
                                      kPixelCode + "</PixelShader>")) +
                     Technique(PassOf("<VertexShader Link='BumpVS'/><PixelShader Link='BumpPS'/>"
                                      "<PixelShader Link='Nowhere'/>"))));
    EXPECT_EQ("Can't find link to vertex shader BumpVS\nCan't find link to pixel shader Nowhere\n", Messages());
    ASSERT_EQ(2u, m_effect.GetTechniqueCount());
    const Pass& named = PassAt(0, 0);
    const Pass& linked = PassAt(1, 0);
    ASSERT_EQ(1u, named.GetVertexShaders().size());
    ASSERT_EQ(1u, linked.GetVertexShaders().size());
    ASSERT_EQ(1u, linked.GetPixelShaders().size());
    // Pointer equality shows that a link shares the existing shader and declaration objects rather
    // than creating them again.
    EXPECT_EQ(named.GetVertexShaders()[0].shader.Get(), linked.GetVertexShaders()[0].shader.Get());
    EXPECT_EQ(named.GetVertexShaders()[0].declaration.Get(), linked.GetVertexShaders()[0].declaration.Get());
    EXPECT_NE(nullptr, linked.GetVertexShaders()[0].declaration.Get());
    EXPECT_EQ(named.GetPixelShaders()[0].shader.Get(), linked.GetPixelShaders()[0].shader.Get());
    // A linked shader also brings its declaration's usages into the pass, though the linking pass
    // contains no Declaration itself.
    EXPECT_EQ(unsigned(Pass::UsagePosition | Pass::UsageNormal), linked.GetVertexUsage());
}

// Eight shaders match the values 3 to 10 against one variable, and only the first gives a default.
// That default turns a still undefined variable into a DWORD holding 3.
TEST_F(EffectShadersTest, EightMatchedPixelShadersShareTheirVariable) {
    std::string shaders;
    for (int value = 3; value <= 10; ++value)
        shaders += "<PixelShader><Match Value='Variable:Select' Equal='" + std::to_string(value) + "'" +
                   (value == 3 ? " Default='3'" : "") + "/>" + kPixelCode + "</PixelShader>";
    // The second technique's variable is already an array: the default leaves it alone.
    ASSERT_TRUE(Read(Technique(PassOf(shaders)) +
                     Technique(PassOf("<PixelShaderConstant Type='Float4Array' Value='Variable:Select'/>" + shaders))));
    EXPECT_EQ("", Messages());
    ASSERT_EQ(2u, m_effect.GetTechniqueCount());
    // Both techniques are checked after the whole file is read. Select has a different kind in
    // each, so the name must stand for a separate variable per technique.
    for (size_t technique = 0; technique < 2; ++technique) {
        SCOPED_TRACE(technique);
        const std::vector<Pass::PixelShaderEntry>& entries = PassAt(technique, 0).GetPixelShaders();
        ASSERT_EQ(8u, entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // Entries keep document order, so entry 0 matches 3 and entry 7 matches 10.
            EXPECT_EQ(DWORD(3 + i), entries[i].matchValue);
            ASSERT_NE(nullptr, entries[i].variable);
            EXPECT_EQ(entries[0].variable, entries[i].variable);
        }
        EXPECT_EQ("Select", entries[0].variable->GetName());
        if (technique == 0) {
            EXPECT_EQ(TVDWORD, entries[0].variable->GetKind());
            EXPECT_EQ(3u, entries[0].variable->GetDWORD());
        } else {
            EXPECT_EQ(TVVectorArray, entries[0].variable->GetKind());
        }
    }
}

// The five entries are the named shader, the code before the Match, the link, the code after a
// rejected Match, and the code after two Matches. The link comes after the code of its own element
// because it is added once the children have been read, which is also why it sees the Match.
TEST_F(EffectShadersTest, MatchGovernsOnlyTheCodeAfterIt) {
    ASSERT_TRUE(Read(Technique(PassOf(
        std::string("<PixelShader Name='P'>") + kPixelCode + "</PixelShader>" +
        // Code before Match: no match; the Match (without a usable default) serves the Link.
        "<PixelShader Link='P'>" + kPixelCode + "<Match Value='Variable:Late' Equal='7' Default='-1'/></PixelShader>" +
        "<PixelShader><Match Value='Late' Equal='1'/>" + kPixelCode + "</PixelShader>" +
        "<PixelShader><Match Value='Variable:Kept' Equal='4'/><Match Value='Variable:Kept' Equal='x'/>" + kPixelCode +
        "</PixelShader>"))));
    // The first message comes from Value='Late', which lacks the "Variable:" prefix, and the
    // second from Equal='x'. The unusable Default='-1' is passed over silently.
    EXPECT_EQ("Expected variable in 'Value' attribute\nExpected integer in 'Equal' attribute\n", Messages());
    const std::vector<Pass::PixelShaderEntry>& entries = PassAt(0, 0).GetPixelShaders();
    ASSERT_EQ(5u, entries.size());
    EXPECT_EQ(nullptr, entries[1].variable);
    EXPECT_EQ(0u, entries[1].matchValue);
    ASSERT_NE(nullptr, entries[2].variable);  // the Link
    EXPECT_EQ("Late", entries[2].variable->GetName());
    EXPECT_EQ(7u, entries[2].matchValue);
    // The variable exists because the Match named it, but with no usable default it has neither a
    // kind nor a value.
    EXPECT_EQ(TVUndefined, entries[2].variable->GetKind());
    EXPECT_EQ(nullptr, entries[3].variable);
    ASSERT_NE(nullptr, entries[4].variable);  // a bad Equal keeps the variable and the earlier value
    EXPECT_EQ(4u, entries[4].matchValue);
}

// The second shader has no Declaration of its own and takes the element list left by the first,
// even though that belongs to another technique.
TEST_F(EffectShadersTest, DeclarationLivesOnIntoLaterShadersOfTheFile) {
    ASSERT_TRUE(Read(Technique(PassOf(std::string("<VertexShader>") + kDeclaration + kVertexCode + "</VertexShader>")) +
                     Technique(PassOf(std::string("<VertexShader>") + kVertexCode + "</VertexShader>"))));
    EXPECT_EQ("", Messages());
    ASSERT_EQ(2u, m_effect.GetTechniqueCount());
    const Pass::VertexShaderEntry& later = PassAt(1, 0).GetVertexShaders().at(0);
    ASSERT_NE(nullptr, later.declaration.Get());
    // Leaves room for the longest declaration plus its end marker.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = MAXD3DDECLLENGTH + 1;
    ASSERT_EQ(D3D_OK, later.declaration.Get()->GetDeclaration(elements, &count));
    // Position, Normal and the end marker, which GetDeclaration counts as an element.
    ASSERT_EQ(3u, count);
    EXPECT_TRUE(SameElement({0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0}, elements[1]));
    EXPECT_EQ(unsigned(Pass::UsagePosition | Pass::UsageNormal), PassAt(1, 0).GetVertexUsage());
}

// When the device refuses to create an object, the whole technique is dropped, whereas a compile
// error leaves it in place. Loading still succeeds and the techniques that follow are kept.
TEST_F(EffectShadersTest, RefusedObjectsDropTheTechnique) {
    // Before any Declaration the element list is empty, which the device refuses.
    ASSERT_TRUE(Read(Technique("<Name>NoDeclaration</Name>" +
                               PassOf(std::string("<VertexShader>") + kVertexCode + "</VertexShader>")) +
                     Technique("<Name>Kept</Name>" + PassOf(std::string("<VertexShader>") + kDeclaration +
                                                            kVertexCode + "</VertexShader>"))));
    EXPECT_EQ("Effect E: Failed to create vertex declaration: D3DERR_INVALIDCALL\n", Messages());
    ASSERT_EQ(1u, m_effect.GetTechniqueCount());
    EXPECT_EQ("Kept", m_effect.GetTechnique(0).GetName());

    // Carries its own declaration, so that creating the vertex shader is the step that fails, not
    // creating the declaration.
    const std::string vertex = std::string("<VertexShader>") + kDeclaration + kVertexCode + "</VertexShader>";
    const std::string pixel = std::string("<PixelShader>") + kPixelCode + "</PixelShader>";
    const struct {
        platform::testing::D3DCall call;
        std::string pass;
        const char* message;
    } refusals[] = {
        {platform::testing::D3DCall::CreateVertexShader, vertex,
         "Effect E: Failed to create vertex shader: D3DERR_INVALIDCALL\n"},
        {platform::testing::D3DCall::CreatePixelShader, pixel,
         "Effect E: Failed to create pixel shader: D3DERR_OUTOFVIDEOMEMORY\n"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        // The two calls fail with different codes, which shows that the message names the code the
        // device returned.
        platform::testing::FailCall(refusal.call, refusal.call == platform::testing::D3DCall::CreatePixelShader
                                                      ? D3DERR_OUTOFVIDEOMEMORY
                                                      : D3DERR_INVALIDCALL);
        // A new reader and effect for each refusal keep earlier messages and techniques out of the
        // counts below.
        EffectReader reader;
        Effect effect;
        // The same pass appears twice but the injected failure hits one creation, so one technique
        // is dropped with one message and the other survives.
        const std::string text = "<Effect><Name>E</Name>" + Technique(PassOf(refusal.pass)) +
                                 Technique(PassOf(refusal.pass)) + "</Effect>";
        ASSERT_TRUE(reader.LoadFromText(text.data(), text.size(), &effect));
        ASSERT_EQ(1u, reader.GetMessages().size());
        EXPECT_EQ(refusal.message, reader.GetMessages()[0]);
        EXPECT_EQ(1u, effect.GetTechniqueCount());
    }
}

TEST_F(EffectShadersTest, CompileErrorsAreReportedAndThePassGoesOn) {
    ASSERT_TRUE(Read(Technique(PassOf(
        std::string("<VertexShader>") + kDeclaration +
        "<Code><![CDATA[vs_1_1\ndcl_position v0\nfrobnicate oPos, v0\n]]></Code>" + kVertexCode + "</VertexShader>" +
        "<PixelShader><Code><![CDATA[ps_2_0\nmov oC0, c0, c1\n]]></Code><Code/></PixelShader>"))));
    const std::string messages = Messages();
    // Position 0 requires the vertex shader error to be the first message. The error number after
    // X is left open.
    EXPECT_EQ(0u, messages.find("Error in vertex shader: memory(3,1): error X")) << messages;
    EXPECT_NE(std::string::npos, messages.find("\nfrobnicate oPos, v0\n"));
    EXPECT_NE(std::string::npos, messages.find("Error in pixel shader: \nmemory(2,")) << messages;
    EXPECT_NE(std::string::npos, messages.find("\nmov oC0, c0, c1\n"));
    ASSERT_EQ(1u, m_effect.GetTechniqueCount());
    EXPECT_EQ(1u, PassAt(0, 0).GetVertexShaders().size());
    EXPECT_TRUE(PassAt(0, 0).GetPixelShaders().empty());
}

// Constants without a Register attribute are numbered in document order, each advancing by the
// registers it fills. The matrix takes c0 to c3, ten 4x3 matrices take c4 to c33, and the literal
// Float4 takes c34 without a line, having no variable name. Lights therefore starts at c35 and
// Frames at c37.
TEST_F(EffectShadersTest, HlslSeesThePassDeclarationsBeforeIt) {
    ASSERT_TRUE(Read(Technique(PassOf(
        "<VertexShaderConstant Type='Matrix' Value='Variable:WorldViewProjectionMatrix'/>"
        "<VertexShaderConstant Type='matrixarray4x3' Value='Variable:Bones' ArraySize='10'/>"
        "<VertexShaderConstant Type='Float4' Value='(1, 2, 3, 4)'/>"
        "<VertexShaderConstant Type='Float4Array' Value='Variable:Lights' ArraySize='2'/>"
        "<VertexShaderConstant Type='MatrixArray' Value='Variable:Frames' ArraySize='1'/>"
        "<Stage><Texture Value='Variable:Diffuse'/></Stage><Stage/><Stage><Texture Value='Variable:Bump'/></Stage>"
        "<PixelShaderConstant Type='Float4' Value='Variable:Tint' Register='2'/>"))));
    // An array of size 1 is declared without brackets, as Frames shows.
    EXPECT_EQ("float4x4 WorldViewProjectionMatrix : register(c0);\n"
              "float4x3 Bones[10] : register(c4);\n"
              "float4 Lights[2] : register(c35);\n"
              "float4x4 Frames : register(c37);\n"
              "code",
              MakeVertexHlslHeader(EffectReaderTesting::Declarations(m_reader), "code"));
    // The sampler number is the stage's position, so the empty middle stage leaves s1 unused and
    // Bump gets s2. Tint uses its explicit register. In the pixel header an empty line follows the
    // samplers and another the constants.
    EXPECT_EQ("sampler Diffuse : register(s0);\nsampler Bump : register(s2);\n\nfloat4 Tint : register(c2);\n\ncode",
              MakePixelHlslHeader(EffectReaderTesting::Declarations(m_reader), "code"));
}

// The code uses Diffuse without declaring it, so it compiles only if the sampler line generated
// from the Stage is put in front. No Entry or Profile is given, so the defaults must fit a
// function called main.
TEST_F(EffectShadersTest, HlslPixelShaderGetsItsSamplerLine) {
    const char* const code = "float4 Tint;\n"
                             "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(Diffuse, uv) * Tint; }\n";
    ASSERT_TRUE(Read(Technique(PassOf(std::string("<Stage><Texture Value='Variable:Diffuse'/></Stage>"
                                                  "<PixelShader Name='Lit'><Code Type='hlsl'><![CDATA[") +
                                      code + "]]></Code></PixelShader>"))));
    const std::string header = MakePixelHlslHeader(EffectReaderTesting::Declarations(m_reader), code);
    EXPECT_EQ(0u, header.find("sampler Diffuse : register(s0);\n\n"));
    EXPECT_EQ("", Messages());
    ASSERT_EQ(1u, m_effect.GetTechniqueCount());
    ASSERT_EQ(1u, PassAt(0, 0).GetPixelShaders().size());
    EXPECT_NE(nullptr, PassAt(0, 0).GetPixelShaders()[0].shader.Get());
    // A named HLSL shader is registered for links in the same way as an assembled one.
    EXPECT_EQ(1u, EffectReaderTesting::ShaderState(m_reader).pixelLinks.count("Lit"));
}

// Error positions refer to the generated text, so the echoed line must be looked up there and not
// in the Code element.
TEST_F(EffectShadersTest, HlslErrorsCountTheGeneratedLines) {
    // A sampler line, an empty line, two constants and another empty line come first: the
    // code's second line is line 7 of the text compiled.
    ASSERT_TRUE(Read(Technique(PassOf(
        "<Stage><Texture Value='Variable:Diffuse'/></Stage>"
        "<PixelShaderConstant Type='Float4' Value='Variable:A'/><PixelShaderConstant Type='Float4' Value='Variable:B'/>"
        "<PixelShader><Code Type='HLSL' Entry='Shade' Profile='ps_2_0'><![CDATA["
        "float4 Shade() : COLOR {\n  return A +* B;\n}\n]]></Code></PixelShader>"))));
    const std::string messages = Messages();
    EXPECT_EQ(0u, messages.find("Error in pixel shader: \n")) << messages;
    // Column 13 is the asterisk in "  return A +* B;", counting from 1 with the two leading spaces
    // included.
    EXPECT_NE(std::string::npos, messages.find("memory(7,13): error X")) << messages;
    EXPECT_NE(std::string::npos, messages.find("\n  return A +* B;\n")) << messages;
    ASSERT_EQ(1u, m_effect.GetTechniqueCount());
    EXPECT_TRUE(PassAt(0, 0).GetPixelShaders().empty());
}

}  // namespace
}  // namespace pelagor::test
