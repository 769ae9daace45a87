/*
 * Tests the functions that turn the names and values of effect text into Direct3D numbers and
 * supply the lists of accepted words for messages. A value is read in two steps: the state name is
 * looked up in its table, and the resulting number then decides how the value text is parsed. The
 * functions are called directly, without a device or fixture, so the cases do not depend on one
 * another.
 */
#include "Graphics/EffectNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Selects which of the three families of lookup and parse functions a case goes through.
enum class Table { Stage, Sampler, Render };

// One state and value pair as it would stand in an effect. A case ends either in a number or in
// the text naming what would have been accepted, never in both.
struct ValueCase {
    Table table;
    const char* state;
    const char* value;
    DWORD number;    // expected state number
    bool parsed;
    DWORD expected;  // value when parsed, else ignored
    const char* expectedText;  // the message's expected text when not parsed
};

// Returns whether the name is known and writes its number to state. Render is handled by the
// default branch, so a new table needs a case of its own here and in Parse.
bool Lookup(Table table, const std::string& text, DWORD& state) {
    switch (table) {
    case Table::Stage: return LookupTextureStageState(text, state);
    case Table::Sampler: return LookupSamplerState(text, state);
    default: return LookupRenderState(text, state);
    }
}

// Needs the state number from Lookup in the same table, because equal numbers mean different
// states in different tables: 7 is ZENABLE for Render but ADDRESSU does not exist there.
bool Parse(Table table, DWORD state, const std::string& text, DWORD& value, std::string& expected) {
    switch (table) {
    case Table::Stage: return ParseTextureStageValue(state, text, value, expected);
    case Table::Sampler: return ParseSamplerValue(state, text, value, expected);
    default: return ParseRenderStateValue(state, text, value, expected);
    }
}

TEST(EffectNamesTest, StatesAndTheirValuesByKind) {
    // Names match without regard to case but must be whole: "TRUE " with a trailing blank fails.
    // Numbers are looser, as " 12 trailing" gives 12 and "010" is octal, giving 8. Float states
    // keep the bits of the float, so 0.5 becomes 0x3F000000. Combined flags are one word without
    // blanks: Count2|Projected is 2 + 256 = 258.
    const ValueCase cases[] = {
        {Table::Render, "cullmode", "ccw", 22, true, 3, ""},
        {Table::Render, "CullMode", "Back", 22, false, 0, "CCW, CW, NONE"},
        {Table::Render, "AlphaBlendEnable", "yes", 27, false, 0, "TRUE or FALSE"},
        {Table::Render, "AlphaBlendEnable", "True", 27, true, 1, ""},
        {Table::Render, "ZEnable", "UseW", 7, true, 2, ""},
        {Table::Render, "ZWriteEnable", "false", 14, true, 0, ""},
        {Table::Render, "ZWriteEnable", "TRUE ", 14, false, 0, "TRUE or FALSE"},
        {Table::Render, "FogColor", "0x00FF8040", 34, true, 0x00FF8040, ""},
        {Table::Render, "ColorWriteEnable", "0xFFFFFFFF", 168, true, 0xFFFFFFFF, ""},
        {Table::Render, "AlphaRef", "010", 24, true, 8, ""},
        {Table::Render, "AlphaRef", " 12 trailing", 24, true, 12, ""},
        {Table::Render, "AlphaRef", "none", 24, false, 0, "dec or hex number"},
        {Table::Render, "FogDensity", "0.5", 38, true, 0x3F000000, ""},
        {Table::Render, "FogDensity", "dense", 38, false, 0, "float number"},
        {Table::Render, "PointSizeMin", "1", 155, true, 0x3F800000, ""},
        {Table::Render, "VertexBlend", "0Weights", 151, true, 256, ""},
        {Table::Render, "DepthBias", "0", 195, true, 0, ""},
        {Table::Render, "BlendOp", "RevSubtract", 171, true, 3, ""},
        {Table::Stage, "TexCoordIndex", "CameraSpaceNormal", 11, true, 0x10000, ""},
        {Table::Stage, "TexCoordIndex", "2", 11, true, 2, ""},
        {Table::Stage, "TexCoordIndex", "Sphere", 11, false, 0,
         "Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR"},
        {Table::Stage, "TextureTransformFlags", "Count2|Projected", 24, true, 258, ""},
        {Table::Stage, "TextureTransformFlags", "Count2 | Projected", 24, false, 0,
         "COUNT1, COUNT1|PROJECTED, COUNT2, COUNT2|PROJECTED, COUNT3, COUNT3|PROJECTED, COUNT4, "
         "COUNT4|PROJECTED, DISABLE, PROJECTED"},
        {Table::Stage, "ColorOp", "ModulateAlphaAddColor", 1, true, 18, ""},
        {Table::Stage, "AlphaArg0", "selectmask", 27, true, 15, ""},
        {Table::Stage, "ColorArg1", "Texture|Complement", 2, false, 0,
         "CURRENT, DIFFUSE, SELECTMASK, SPECULAR, TEMP, TEXTURE, TFACTOR"},
        {Table::Stage, "BumpEnvLOffset", "-1", 23, true, 0xBF800000, ""},
        {Table::Sampler, "MipMapLodBias", "-0.5", 8, true, 0xBF000000, ""},
        {Table::Sampler, "AddressW", "MirrorOnce", 3, true, 5, ""},
        {Table::Sampler, "MinFilter", "Anisotropic", 6, true, 3, ""},
        {Table::Sampler, "MaxAnisotropy", "0x10", 10, true, 16, ""},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " = " + c.value);
        DWORD state = 0;
        // An assertion, since parsing with a state number that was not found would say nothing
        // about the value.
        ASSERT_TRUE(Lookup(c.table, c.state, state));
        EXPECT_EQ(c.number, state);
        // A value no case expects, so a parser that reports success without writing a result is
        // caught.
        DWORD value = 0xDEADBEEF;
        std::string expected;
        EXPECT_EQ(c.parsed, Parse(c.table, state, c.value, value, expected));
        // After a failure the value is not looked at, and after a success the expected text is
        // not.
        if (c.parsed) EXPECT_EQ(c.expected, value);
        else EXPECT_EQ(c.expectedText, expected);
    }
}

TEST(EffectNamesTest, StateNamesAreWholeAndListedInByteOrder) {
    DWORD state = 0;
    // The start of a longer name, a leading blank and an added underscore each make a name
    // unknown.
    EXPECT_FALSE(LookupRenderState("CULL", state));
    EXPECT_FALSE(LookupRenderState(" CULLMODE", state));
    EXPECT_FALSE(LookupRenderState("POINTSIZE_MIN", state));
    EXPECT_FALSE(LookupTransform("World", state));
    EXPECT_TRUE(LookupTransform("texture7", state));
    // The texture transforms are numbered from 16, so TEXTURE7 is 16 + 7 = 23.
    EXPECT_EQ(23u, state);
    EXPECT_EQ("PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, "
              "TEXTURE7, VIEW",
              TransformNames());
    EXPECT_EQ("ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, MAXANISOTROPY, MAXMIPLEVEL, "
              "MINFILTER, MIPFILTER, MIPMAPLODBIAS",
              SamplerStateNames());
    EXPECT_EQ(69u, GetRenderStateCount());
    const std::string& renderStates = RenderStateNames();
    EXPECT_EQ(0u, renderStates.find("ALPHABLENDENABLE, ALPHAFUNC, ALPHAREF, ALPHATESTENABLE, AMBIENT"));
    EXPECT_NE(std::string::npos, renderStates.find("WRAP6, WRAP7, ZENABLE, ZFUNC, ZWRITEENABLE"));
    // The commas stand between names, so 69 states give 68 of them.
    EXPECT_EQ(68, std::count(renderStates.begin(), renderStates.end(), ','));
    // Begin and end come from separate calls, which works because the function hands out the same
    // string both times. The 16 commas mean 17 names.
    EXPECT_EQ(16, std::count(TextureStageStateNames().begin(), TextureStageStateNames().end(), ','));
}

TEST(EffectNamesTest, VariableReferencesAndLiterals) {
    std::string name = "unchanged";
    // The prefix matches in any case, while the name after the colon is kept exactly as written.
    EXPECT_TRUE(ParseVariableReference("Variable:Diffuse", name));
    EXPECT_EQ("Diffuse", name);
    EXPECT_TRUE(ParseVariableReference("VARIABLE:mixedCase", name));
    EXPECT_EQ("mixedCase", name);
    // The prefix alone is still a reference, with an empty name. Without the colon, or with a
    // blank in front, it is none.
    EXPECT_TRUE(ParseVariableReference("variable:", name));
    EXPECT_EQ("", name);
    EXPECT_FALSE(ParseVariableReference("Variable", name));
    EXPECT_FALSE(ParseVariableReference(" Variable:X", name));
    EXPECT_FALSE(ParseVariableReference(nullptr, name));

    float v[4] = {};
    // Blanks may follow a comma but may not stand before one or before the opening parenthesis, as
    // the failing cases below show. Four numbers are required.
    EXPECT_TRUE(ParseFloat4Values("(0.5, 0.5,0.5,   0.25)", v));
    EXPECT_EQ(0.25f, v[3]);
    EXPECT_TRUE(ParseFloat4Values("(1, 2, 3, 4", v));  // the closing parenthesis is not checked
    EXPECT_FALSE(ParseFloat4Values(" (1, 2, 3, 4)", v));
    EXPECT_FALSE(ParseFloat4Values("(1 , 2, 3, 4)", v));
    EXPECT_FALSE(ParseFloat4Values("(1, 2, 3)", v));
    EXPECT_FALSE(ParseFloat4Values(nullptr, v));

    // The result -1 means absent or not a number. Other negative numbers come through unchanged,
    // so the caller has to check the range.
    EXPECT_EQ(-1, ParseOptionalInt(nullptr));
    EXPECT_EQ(-1, ParseOptionalInt("abc"));
    EXPECT_EQ(20, ParseOptionalInt("20"));
    EXPECT_EQ(16, ParseOptionalInt("0x10"));
    EXPECT_EQ(-5, ParseOptionalInt("-5"));
}

TEST(EffectNamesTest, ConstantTypesAndDeclarationNames) {
    // Type names must be whole but may be in any case. An unknown or null name gives -1, which is
    // none of the constants.
    EXPECT_EQ(kConstantFloat4, ParseConstantType("float4"));
    EXPECT_EQ(kConstantMatrix, ParseConstantType("Matrix"));
    EXPECT_EQ(kConstantMatrixArray, ParseConstantType("MATRIXARRAY"));
    EXPECT_EQ(kConstantMatrixArray4x3, ParseConstantType("MatrixArray4x3"));
    EXPECT_EQ(kConstantFloat4Array, ParseConstantType("Float4Array"));
    EXPECT_EQ(-1, ParseConstantType("Float3"));
    EXPECT_EQ(-1, ParseConstantType(nullptr));

    // Both start at a number no declaration uses, so the zeros checked after a failure must have
    // been written by the parser.
    BYTE type = 99, usage = 99;
    std::string expected;
    EXPECT_TRUE(ParseDeclType("Float3", type, expected));
    EXPECT_EQ(2, type);
    // The size is in bytes: three floats of 4 make 12, and four shorts of 2 make 8.
    EXPECT_EQ(12u, DeclTypeSize(type));
    EXPECT_TRUE(ParseDeclType("short4", type, expected));
    EXPECT_EQ(8u, DeclTypeSize(type));
    EXPECT_FALSE(ParseDeclType("Float5", type, expected));
    // A failure resets the output to 0, which is also the number of FLOAT1, and for usages that of
    // POSITION. The return value alone tells the two apart.
    EXPECT_EQ(0, type);
    EXPECT_EQ("COLOR, FLOAT1, FLOAT2, FLOAT3, FLOAT4, SHORT2, SHORT4, UBYTE4", expected);
    EXPECT_TRUE(ParseDeclUsage("TexCoord", usage, expected));
    EXPECT_EQ(5, usage);
    EXPECT_TRUE(ParseDeclUsage("Color", usage, expected));
    EXPECT_EQ(10, usage);
    EXPECT_FALSE(ParseDeclUsage("Fog", usage, expected));
    EXPECT_EQ(0, usage);
    EXPECT_EQ("BINORMAL, BLENDINDICES, BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD", expected);
}

}  // namespace
