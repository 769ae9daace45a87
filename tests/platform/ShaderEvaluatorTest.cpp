/*
 * Runs small assembled vertex programs through VertexShaderEvaluator and compares the outputs with
 * values worked out by hand. A test loads the tokens, sets constants and any inputs the program
 * reads, then runs it into an Outputs struct. The evaluator keeps its program, constants and
 * inputs between runs, so a second run needs only the input that changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssembleShader.h"
#include "platform/ShaderEvaluator.h"
#include "platform/Win32.h"
#include "platform/d3dx9/Shader.h"

using platform::VertexShaderEvaluator;

namespace {

// The checks are non-fatal, so one wrong component does not hide the others. A failure is reported
// at the line in here, not at the caller's.
void ExpectVector(const VertexShaderEvaluator::Vector& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v[0], x);
    EXPECT_FLOAT_EQ(v[1], y);
    EXPECT_FLOAT_EQ(v[2], z);
    EXPECT_FLOAT_EQ(v[3], w);
}

}  // namespace

TEST(ShaderEvaluator, TransformAndLinearFogProgram) {
    const std::vector<DWORD> tokens = AssembleOrFail(
        "vs_1_1\n"
        "dcl_position v0\n"
        "dcl_color v1\n"
        "dcl_texcoord v2\n"
        "def c9, 1.6, 0, 1, 0\n"
        "m4x4 oPos, v0, c0          ; clip space\n"
        "m4x4 r0, v0, c4            ; view space\n"
        "add r1.x, c8.y, -r0.z      ; fog end - depth\n"
        "mul r1.x, r1.x, c8.z       ; / (end - start)\n"
        "max r1.x, r1.x, c9.y\n"
        "min oFog.x, r1.x, c9.z\n"
        "mov oD0, v1\n"
        "mov oT0.xy, v2\n"
        "mov a0.x, c9.x             ; 1.6 rounds to 2\n"
        "mov oT1, c[a0.x + 10]\n"
        "rcp oT2.x, c8.z\n"
        "expp oT3, c10.w\n");
    VertexShaderEvaluator vs;
    std::string error;
    ASSERT_TRUE(vs.Load(tokens.data(), tokens.size(), &error)) << error;
    // Four floats per register, 13 registers in all; the count passed to SetConstantF must follow
    // if a row is added. The 99s in c9 would spoil the fog clamp and the a0.x index if they won
    // over the program's def.
    const float constants[] = {
        2, 0, 0, 1,  0, 3, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1,   // c0-c3: world-view-projection rows
        1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 5,  0, 0, 0, 1,   // c4-c7: world-view rows
        2, 12, 0.1f, 0,                                      // c8: fog start, end, 1 / (end - start)
        99, 99, 99, 99,                                      // c9: replaced by the program's def
        0, 0, 0, 2.5f,                                       // c10
        0, 0, 0, 0,  7, 8, 9, 10,                            // c11, c12
    };
    vs.SetConstantF(0, constants, 13);
    vs.SetInput(0, {1, 2, 3, 1});
    vs.SetInput(1, {0.25f, 0.5f, 0.75f, 1});
    vs.SetInput(2, {0.125f, 0.625f, 0, 0});

    VertexShaderEvaluator::Outputs out;
    ASSERT_TRUE(vs.Run(out, &error)) << error;
    // Each component is a dot product of v0 = (1, 2, 3, 1) with one row: x = 2*1 + 1 = 3, y = 3*2
    // = 6.
    ExpectVector(out.position, 3, 6, 3, 1);
    // View depth is 3 + 5 = 8, so the factor is (12 - 8) * 0.1 = 0.4.
    EXPECT_FLOAT_EQ(out.fog, 0.4f);  // depth 8 between 2 and 12
    ExpectVector(out.diffuse, 0.25f, 0.5f, 0.75f, 1);
    EXPECT_FLOAT_EQ(out.texcoord[0][0], 0.125f);
    EXPECT_FLOAT_EQ(out.texcoord[0][1], 0.625f);
    EXPECT_FLOAT_EQ(out.texcoord[0][2], 0.0f);  // masked off
    ExpectVector(out.texcoord[1], 7, 8, 9, 10);  // c[2 + 10]
    EXPECT_FLOAT_EQ(out.texcoord[2][0], 10.0f);
    ExpectVector(out.texcoord[3], 4, 0.5f, 5.656854f, 1);  // 2^floor, fraction, 2^2.5, 1

    // Beyond the fog end the factor clamps to zero.
    vs.SetInput(0, {0, 0, 20, 1});
    // Depth is now 20 + 5 = 25, giving (12 - 25) * 0.1 = -1.3 before the max with 0.
    ASSERT_TRUE(vs.Run(out, &error)) << error;
    EXPECT_FLOAT_EQ(out.fog, 0.0f);
}

TEST(ShaderEvaluator, Vs20FlowControlAndAddressing) {
    const std::vector<DWORD> tokens = AssembleOrFail(
        "vs_2_0\n"
        "defi i0, 3, 0, 0, 0\n"
        "defi i1, 4, 2, 1, 0\n"
        "defb b0, true\n"
        "dcl_position v0\n"
        "mov r0, c0\n"
        "rep i0\n"
        "  add r0.x, r0.x, c1.x\n"
        "endrep\n"
        "loop aL, i1\n"
        "  add r0.y, r0.y, c[aL].y\n"
        "endloop\n"
        "if b0\n"
        "  call l0\n"
        "else\n"
        "  mov r0.w, -c1.x\n"
        "endif\n"
        "mova a0.x, c1.x\n"
        "add r0.w, r0.w, c[a0.x + 5].y\n"
        "mov oPos, r0\n"
        "ret\n"
        "label l0\n"
        "  add r0.z, r0.z, c1.y\n"
        "ret\n");
    VertexShaderEvaluator vs;
    std::string error;
    ASSERT_TRUE(vs.Load(tokens.data(), tokens.size(), &error)) << error;
    // c0 to c6. The y values of c2 to c5 are 1, 2, 3, 4 for the loop to sum, and c6.y = 100 is
    // reached only through a0.x.
    const float constants[] = {0, 0, 0, 0,  1, 10, 0, 0,  0, 1, 0, 0,  0, 2, 0, 0,  0, 3, 0, 0,  0, 4, 0, 0,  0, 100, 0, 0};
    vs.SetConstantF(0, constants, 7);
    VertexShaderEvaluator::Outputs out;
    ASSERT_TRUE(vs.Run(out, &error)) << error;
    // x: three rep passes add 1 each. y: aL runs 2 to 5, so 1 + 2 + 3 + 4 = 10. z: the subroutine
    // adds c1.y = 10. w: a0.x = 1 picks c[6].y = 100; taking the else branch would give 99.
    ExpectVector(out.position, 3, 10, 10, 100);

    // Pixel programs and broken streams are refused.
    const std::vector<DWORD> pixel = AssembleOrFail("ps_2_0\nmov oC0, c0\n");
    EXPECT_FALSE(vs.Load(pixel.data(), pixel.size(), &error));
    // A mov with its destination but no source and no end token, so a reader that trusted the
    // stream would run past the array.
    const DWORD truncated[] = {D3DVS_VERSION(1, 1), 0x00000001, 0xC00F0000};
    EXPECT_FALSE(vs.Load(truncated, 3, &error));
    // The program loaded at the start of the test must not survive the refused loads.
    EXPECT_FALSE(vs.Run(out, &error));
}
