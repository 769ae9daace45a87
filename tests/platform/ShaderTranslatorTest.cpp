// The GLSL translator of assembled shader tokens: what it makes of good code, and that broken
// streams give a reason instead of a crash (cases first found by fuzzing).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl/ShaderTranslator.h"
#include "AssembleShader.h"
#include "platform/D3DX9.h"

namespace {

TEST(ShaderTranslatorTest, AssembledProgramsBecomeGlsl) {
    const auto vs = platform::gl::TranslateVertexShader(
        Assemble("vs_1_1\ndcl_position v0\ndcl_texcoord3 v7\nmov a0.x, c0.x\nm4x4 oPos, v0, c[a0.x + 4]\nmov oT1, v7\n"));
    ASSERT_EQ(vs.error, "");
    EXPECT_NE(vs.source.find("layout(location = 7) in vec4 v7;"), std::string::npos);  // TEXCOORD3
    EXPECT_NE(vs.source.find("vc[clamp(4 + a0.x"), std::string::npos);
    EXPECT_NE(vs.source.find("gl_Position"), std::string::npos);
    platform::gl::PixelTail tail;
    tail.alphaFunc = D3DCMP_GREATER;
    const auto ps = platform::gl::TranslatePixelShader(Assemble("ps_1_1\ntex t0\nmul r0, t0, v0\n"), tail);
    ASSERT_EQ(ps.error, "");
    EXPECT_NE(ps.source.find("texture(s0, vT0.xy)"), std::string::npos);
    EXPECT_NE(ps.source.find("discard"), std::string::npos);
}

TEST(ShaderTranslatorTest, BrokenStreamsGiveAReason) {
    platform::gl::PixelTail tail;
    const std::vector<std::vector<DWORD>> cases = {
        {},
        {0xFFFE0200u, 0x0000FFFFu + 0},  // a vertex version given as a pixel shader below
        {0xFFFF0101u, 0x00000042u, 0x800F07D0u, 0x0000FFFFu},  // tex t2000
        {0xFFFF0200u, 0x00000042u, 0x0000FFFFu},               // texld without operands
        {0xFFFF0200u, 0x01000001u, 0x0000FFFFu},               // mov without operands
    };
    for (const auto& tokens : cases) {
        const auto ps = platform::gl::TranslatePixelShader(tokens, tail);
        EXPECT_FALSE(ps.error.empty());
        EXPECT_TRUE(ps.source.empty());
    }
    EXPECT_FALSE(platform::gl::TranslateVertexShader({0xFFFF0200u, 0x0000FFFFu}).error.empty());
}

// Flow the translator cannot express gives a reason; the assembler refuses malformed predicates.
TEST(ShaderTranslatorTest, UnexpressibleFlowGivesAReason) {
    platform::gl::PixelTail tail;
    const char* const programs[] = {
        "ps_3_0\ncall l3\nmov oC0, c0\nret\n",                        // a label never defined
        "ps_3_0\nmov oC0, c0\nret\nlabel l1\nret\nlabel l1\nret\n",  // defined twice
        "ps_3_0\ndefi i0, 2, 0, 1, 0\nrep i0\nret\nendrep\nmov oC0, c0\n",  // ret inside a block of main
        "ps_2_x\nsetp_lt p0, c0, c1\n(p0) texkill r0\nmov oC0, c0\n",
    };
    for (const char* program : programs) {
        const std::vector<DWORD> tokens = Assemble(program);
        ASSERT_FALSE(tokens.empty()) << program;
        const auto ps = platform::gl::TranslatePixelShader(tokens, tail);
        EXPECT_FALSE(ps.error.empty()) << program;
        EXPECT_TRUE(ps.source.empty()) << program;
    }
    EXPECT_TRUE(Assemble("ps_3_0\nsetp p0, c0, c1\nmov oC0, c0\n").empty());       // no comparison
    EXPECT_TRUE(Assemble("ps_3_0\n(r0) mov r1, c0\nmov oC0, r1\n").empty());        // not p0
    EXPECT_TRUE(Assemble("vs_2_0\nsetp_gt p0, c0, c1\nmov oPos, c0\n").empty());   // no predicate in 2_0
}

}  // namespace
