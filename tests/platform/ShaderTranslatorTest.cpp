// The GLSL translator of assembled shader tokens: what it makes of good code, and that broken
// streams give a reason instead of a crash (cases first found by fuzzing).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl/ShaderTranslator.h"
#include "platform/D3DX9.h"

namespace {

std::vector<DWORD> Assemble(const char* text) {
    ID3DXBuffer* code = nullptr;
    std::vector<DWORD> out;
    if (SUCCEEDED(D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr))) {
        out.resize(code->GetBufferSize() / 4);
        std::memcpy(out.data(), code->GetBufferPointer(), out.size() * 4);
        code->Release();
    }
    return out;
}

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

}  // namespace
