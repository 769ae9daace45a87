/*
 * Runs assembly text through the D3DX assembler and compares the whole result: HRESULT, token
 * stream and error text. The in-memory tests go through AssembleText, the file and resource test
 * calls the D3DX entry points itself, and both hand the returned buffers to Take, which copies
 * them into an Assembled and releases them. A table of short snippets with their expected tokens
 * covers encoding. The other tests cover comments and macros, the position and wording of errors,
 * limits on macro expansion, and loading with an include.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "platform/d3dx9/Shader.h"

using pelagor::test::PelagorTest;
using pelagor::test::TempDir;

namespace {

// Owns copies, so it stays valid after the D3DX buffers are gone. hr starts as a failure so that
// an unfilled result never passes for success.
struct Assembled {
    HRESULT hr = E_FAIL;
    std::vector<DWORD> tokens;
    std::string errors;
};

// Takes over both buffers: each non-null one is copied and released, so the caller must not touch
// it afterwards. A null buffer leaves its field empty, which is how the tests see that no code was
// produced.
Assembled Take(HRESULT hr, LPD3DXBUFFER code, LPD3DXBUFFER errors) {
    Assembled a;
    a.hr = hr;
    if (code) {
        const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
        // GetBufferSize counts bytes while the pointer steps in DWORDs, so 24 bytes become 6
        // tokens.
        a.tokens.assign(p, p + code->GetBufferSize() / sizeof(DWORD));
        code->Release();
    }
    if (errors) {
        // Read up to the terminating zero, so the zero itself does not end up in the string.
        a.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return a;
}

// Assembles from memory with no include handler. Errors from this route name their source as
// "memory", which the expected texts below rely on.
Assembled AssembleText(const std::string& text, DWORD flags = 0, const D3DXMACRO* defines = nullptr) {
    // Start as null so that Take skips a buffer the call does not hand out.
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), defines, nullptr, flags,
                                          &code, &errors);
    return Take(hr, code, errors);
}

// Encodings worked out from the documented token layout: opcode, length field (2.0 and up),
// register type split over bits 28-30 and 11-12, write mask, swizzle, modifiers.
struct Encoding {
    // Also the first line of the assembled text; VersionToken reads it by character position, so
    // it must keep the form "vs_1_1".
    const char* version;
    const char* text;
    std::vector<DWORD> tokens;  // between the version token and the end token
};

// In "mov oPos, v0", 0xC00F0000 has bit 31 set, register type 4 in bits 28-30, write mask F (xyzw)
// and register number 0; E4 in 0x90E40000 is the unchanged swizzle xyzw. A type above 7 spills
// into bit 11: sampler s0 is type 10, so 2 goes into bits 28-30 and the 8 becomes 0x0800, giving
// 0xA00F0800. From 2.0 on, bits 24-27 count the tokens that follow: "mov r0, c[a0.y + 2]" has 3,
// as the address register takes its own token, while vs_1_1 only sets bit 13.
const Encoding kEncodings[] = {
    {"vs_1_1", "mov oPos, v0", {0x00000001, 0xC00F0000, 0x90E40000}},
    {"vs_1_1", "dp4 oPos.x, v0, c0", {0x00000009, 0xC0010000, 0x90E40000, 0xA0E40000}},
    {"vs_1_1", "mad r0.xyz, v1.xyzz, c[a0.x + 4], -r1.w", {0x00000004, 0x80070000, 0x90A40001, 0xA0E42004, 0x81FF0001}},
    {"vs_1_1", "mov a0.x, r0.y", {0x00000001, 0xB0010000, 0x80550000}},
    {"vs_1_1", "dcl_texcoord1 v3", {0x0000001F, 0x80010005, 0x900F0003}},
    {"vs_1_1", "def c5, 1.0, -0.5, 0, 2", {0x00000051, 0xA00F0005, 0x3F800000, 0xBF000000, 0x00000000, 0x40000000}},
    {"vs_1_1", "m4x4 oPos, v0, c0", {0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000}},
    {"vs_1_1", "expp r1, r0.w", {0x0000004E, 0x800F0001, 0x80FF0000}},
    {"vs_1_1", "mov oFog.x, r0.x", {0x00000001, 0xC0010001, 0x80000000}},
    {"vs_1_1", "mov oD0, v1", {0x00000001, 0xD00F0000, 0x90E40001}},
    {"vs_1_1", "mov oT1.xy, v2", {0x00000001, 0xE0030001, 0x90E40002}},
    {"vs_1_1", "sub r0, v0, c1", {0x00000003, 0x800F0000, 0x90E40000, 0xA0E40001}},
    {"vs_2_0", "mov r0, c[a0.y + 2]", {0x03000001, 0x800F0000, 0xA0E42002, 0xB0550000}},
    {"vs_2_0", "mova a0.x, r1.x", {0x0200002E, 0xB0010000, 0x80000001}},
    {"vs_2_0", "defi i0, 3, 0, 1, -1", {0x05000030, 0xF00F0000, 3, 0, 1, 0xFFFFFFFF}},
    {"vs_2_0", "defb b1, true", {0x0200002F, 0xE00F0801, 1}},
    {"vs_2_0", "rep i0\nendrep", {0x01000026, 0xF0E40000, 0x00000027}},
    {"vs_2_0", "if b0\nelse\nendif", {0x01000028, 0xE0E40800, 0x0000002A, 0x0000002B}},
    {"vs_2_0", "loop aL, i1\nendloop", {0x0200001B, 0xF0E40800, 0xF0E40001, 0x0000001D}},
    {"vs_2_0", "dcl_position v0", {0x0200001F, 0x80000000, 0x900F0000}},
    {"vs_2_0", "sincos r0.xy, r1.x, c0, c1", {0x04000025, 0x80030000, 0x80000001, 0xA0E40000, 0xA0E40001}},
    {"vs_2_0", "call l3\nret\nlabel l3\nret", {0x01000019, 0xA0E41003, 0x0000001C, 0x0100001E, 0xA0E41003, 0x0000001C}},
    {"vs_2_x", "rep i0\nif_lt r0.x, c0.x\nbreak\nendif\nendrep",
     {0x01000026, 0xF0E40000, 0x02040029, 0x80000000, 0xA0000000, 0x0000002C, 0x0000002B, 0x00000027}},
    {"vs_3_0", "dcl_texcoord2 o3.xy", {0x0200001F, 0x80020005, 0xE0030003}},
    {"vs_3_0", "mov o0, v0", {0x02000001, 0xE00F0000, 0x90E40000}},
    {"vs_3_0", "dcl_2d s0", {0x0200001F, 0x90000000, 0xA00F0800}},
    {"vs_3_0", "texldl r0, v1, s0", {0x0300005F, 0x800F0000, 0x90E40001, 0xA0E40800}},
    {"vs_3_0", "mov_sat r0, -r1_abs", {0x02000001, 0x801F0000, 0x8CE40001}},
    {"vs_3_0", "mov r0, c[aL + 1]", {0x03000001, 0x800F0000, 0xA0E42001, 0xF0000800}},
    {"ps_1_1", "tex t0", {0x00000042, 0xB00F0000}},
    {"ps_1_1", "mul r0, t0, v0", {0x00000005, 0x800F0000, 0xB0E40000, 0x90E40000}},
    {"ps_1_1", "mul r0.rgb, t0, v0\n+add r0.a, t0, 1-v0",
     {0x00000005, 0x80070000, 0xB0E40000, 0x90E40000, 0x40000002, 0x80080000, 0xB0E40000, 0x96E40000}},
    {"ps_1_1", "mad_x2 r0, t0_bx2, v0_bias, c0", {0x00000004, 0x810F0000, 0xB4E40000, 0x92E40000, 0xA0E40000}},
    {"ps_1_1", "mul_d2_sat r0, -t0_bias, c0.a", {0x00000005, 0x8F1F0000, 0xB3E40000, 0xA0FF0000}},
    {"ps_1_1", "texm3x3pad t1, t0_bx2", {0x00000049, 0xB00F0001, 0xB4E40000}},
    {"ps_1_1", "cnd r0, r0.a, t0, t1", {0x00000050, 0x800F0000, 0x80FF0000, 0xB0E40000, 0xB0E40001}},
    {"ps_1_1", "texkill t0", {0x00000041, 0xB00F0000}},
    {"ps_1_1", "def c0, 0.5, 0.5, 0.5, 1", {0x00000051, 0xA00F0000, 0x3F000000, 0x3F000000, 0x3F000000, 0x3F800000}},
    {"ps_1_3", "texm3x2depth t2, t1", {0x00000054, 0xB00F0002, 0xB0E40001}},
    {"ps_1_4", "texld r0, t0", {0x00000042, 0x800F0000, 0xB0E40000}},
    {"ps_1_4", "texcrd r1.rgb, t1", {0x00000040, 0x80070001, 0xB0E40001}},
    {"ps_1_4", "texld r2, t2_dw", {0x00000042, 0x800F0002, 0xBAE40002}},
    {"ps_1_4", "phase", {0x0000FFFD}},
    {"ps_1_4", "bem r1.rg, c0, r0", {0x00000059, 0x80030001, 0xA0E40000, 0x80E40000}},
    {"ps_1_4", "mul_x8 r0, r0_x2, c1", {0x00000005, 0x830F0000, 0x87E40000, 0xA0E40001}},
    {"ps_2_0", "dcl_2d s0", {0x0200001F, 0x90000000, 0xA00F0800}},
    {"ps_2_0", "dcl_cube s1", {0x0200001F, 0x98000000, 0xA00F0801}},
    {"ps_2_0", "dcl_volume s2", {0x0200001F, 0xA0000000, 0xA00F0802}},
    {"ps_2_0", "dcl t0.xy", {0x0200001F, 0x80000000, 0xB0030000}},
    {"ps_2_0", "texld r0, t0, s0", {0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
    {"ps_2_0", "texldp_pp r1, t1, s2", {0x03010042, 0x802F0001, 0xB0E40001, 0xA0E40802}},
    {"ps_2_0", "texldb r1, t1, s2", {0x03020042, 0x800F0001, 0xB0E40001, 0xA0E40802}},
    {"ps_2_0", "mov oC0, r0", {0x02000001, 0x800F0800, 0x80E40000}},
    {"ps_2_0", "mov oDepth, r0.x", {0x02000001, 0x900F0800, 0x80000000}},
    {"ps_2_0", "dp2add r0.x, r1, r2, c0.z", {0x0400005A, 0x80010000, 0x80E40001, 0x80E40002, 0xA0AA0000}},
    {"ps_2_0", "def c3, 1, 2, 3, 4", {0x05000051, 0xA00F0003, 0x3F800000, 0x40000000, 0x40400000, 0x40800000}},
    {"ps_2_x", "dsx r0, v0", {0x0200005B, 0x800F0000, 0x90E40000}},
    {"ps_3_0", "dcl_texcoord0 v0.xy", {0x0200001F, 0x80000005, 0x90030000}},
    {"ps_3_0", "dcl_color1 v1", {0x0200001F, 0x8001000A, 0x900F0001}},
    {"ps_3_0", "dcl vPos.xy", {0x0200001F, 0x80000000, 0x90031000}},
    {"ps_3_0", "mov r0, c[aL + 2]", {0x03000001, 0x800F0000, 0xA0E42002, 0xF0000800}},
};

// Takes the major digit from index 3 and the minor from index 5, with 'x' standing for minor 1:
// "ps_2_x" gives D3DPS_VERSION(2, 1). Only single digits work.
DWORD VersionToken(const std::string& v) {
    const DWORD major = v[3] - '0', minor = v[5] == 'x' ? 1 : v[5] - '0';
    return v[0] == 'v' ? D3DVS_VERSION(major, minor) : D3DPS_VERSION(major, minor);
}

}  // namespace

TEST(ShaderAssembler, EncodesInstructionsOfEveryVersion) {
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(std::string(e.version) + ": " + e.text);
        const Assembled a = AssembleText(std::string(e.version) + "\n" + e.text + "\n");
        // Stops the whole loop at the first snippet that fails to assemble, whereas a token
        // mismatch below lets the remaining ones run.
        ASSERT_EQ(a.hr, D3D_OK) << a.errors;
        std::vector<DWORD> expected{VersionToken(e.version)};
        expected.insert(expected.end(), e.tokens.begin(), e.tokens.end());
        // The end token closes the stream. The first table entry thus expects 0xFFFE0101, its
        // three tokens, then 0x0000FFFF.
        expected.push_back(0x0000FFFF);
        EXPECT_EQ(a.tokens, expected);
    }
}

// One source mixes the three comment styles, the dotted "vs.1.1" spelling, an uppercase mnemonic,
// a macro defined in the text (POS) and one passed by the caller (SCALE, which turns into c4 and
// so 0xA0E40004).
TEST(ShaderAssembler, CommentsMacrosAndSizes) {
    // The pair of null pointers marks the end of the array.
    const D3DXMACRO defines[] = {{"SCALE", "c4"}, {nullptr, nullptr}};
    const Assembled a = AssembleText("; leading comment\nvs.1.1 // version\n#define POS v0\n"
                                 "/* block\n comment */ MUL r0, POS, SCALE ; trailing\n",
                                 0, defines);
    ASSERT_EQ(a.hr, D3D_OK) << a.errors;
    EXPECT_EQ(a.tokens, (std::vector<DWORD>{0xFFFE0101, 0x00000005, 0x800F0000, 0x90E40000, 0xA0E40004, 0x0000FFFF}));
    EXPECT_EQ(D3DXGetShaderVersion(a.tokens.data()), D3DVS_VERSION(1, 1));
    // The size is in bytes and includes the version and end tokens: 6 tokens make 24.
    EXPECT_EQ(D3DXGetShaderSize(a.tokens.data()), a.tokens.size() * sizeof(DWORD));
    EXPECT_EQ(D3DXGetShaderVersion(nullptr), 0u);
    LPD3DXCONSTANTTABLE table = nullptr;
    // The stream asserted above holds no constant table, so asking for one is an error.
    EXPECT_EQ(D3DXGetShaderConstantTable(a.tokens.data(), &table), D3DXERR_INVALIDDATA);
}

TEST(ShaderAssembler, ReportsErrorsWithLineAndColumn) {
    struct Case {
        const char* text;
        // Only the start of the error text has to match; entries that stop after the code leave
        // the wording open.
        const char* firstError;
    };
    const Case cases[] = {
        {"vs_1_1\n  mov r0, q5\n", "memory(2,11): error X5005: invalid register 'q5'"},
        {"vs_1_1\n\tfoo r0, r1\n", "memory(2,2): error X5002: unknown instruction 'foo'"},
        {"mov r0, r1\n", "memory(1,1): error X5001: "},
        {"vs_1_1\nmova a0.x, r0.x\n", "memory(2,1): error X5003: instruction 'mova' is not supported in vs_1_1"},
        {"ps_1_1\nmov r0, t7\n", "memory(2,9): error X5007: "},
        {"vs_2_0\nmov r0.yx, r1\n", "memory(2,5): error X5008: invalid write mask '.yx'"},
        {"vs_1_1 // c\n/* x */ mov r0, bogus ; y\n", "memory(2,17): error X5005: "},
        {"vs_2_0\ndefi i0, 1, 0, 0, 0\n  rep i0\nmov r0, c0\n", "memory(3,3): error X5013: 'rep' is never closed"},
        {"vs_1_1\nadd r0, r1\n", "memory(2,1): error X5004: 'add' expects 3 operand(s), found 2"},
        {"vs_1_1\nmov r0, r1\n+mov r1, r0\n", "memory(3,1): error X5014: "},
        {"ps_2_0\ndef c0, 1, 2, x, 4\n", "memory(2,15): error X5011: number expected, found 'x'"},
        {"ps_2_0\ndcl s0\n", "memory(2,1): error X5015: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Assembled a = AssembleText(c.text);
        EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA);
        EXPECT_TRUE(a.tokens.empty());
        // rfind from position 0 can only match at the very start, which makes this a prefix test.
        EXPECT_EQ(a.errors.rfind(c.firstError, 0), 0u) << a.errors;
    }
    // Every bad line is reported, not only the first.
    const Assembled many = AssembleText("vs_1_1\nmov r0, q1\nmov r0, r1\nfoo\n");
    // Compared whole: one line per error in source order, and nothing for the valid third line.
    EXPECT_EQ(many.errors, "memory(2,9): error X5005: invalid register 'q1'\n"
                           "memory(4,1): error X5002: unknown instruction 'foo'\n");
    // Skipping validation lets a register beyond the version's range through.
    EXPECT_EQ(AssembleText("ps_1_1\nmov r0, t7\n", D3DXSHADER_SKIPVALIDATION).hr, D3D_OK);
}

// A macro is not expanded inside its own expansion, and a line that still grows too long is an
// error: a 50-byte text once took gigabytes.
TEST(ShaderAssembler, MacrosNeverExpandInsideThemselves) {
    const Assembled self = AssembleText("#define A A A A A A A A A A A A A A A A A A A A A\nvs_1_1\nA\n");
    EXPECT_EQ(self.hr, D3DXERR_INVALIDDATA);
    // A stays as written once its own expansion is reached, so it is read as an instruction name,
    // reported in lower case at the place where the macro was used.
    EXPECT_EQ(self.errors.rfind("memory(3,1): error X5002: unknown instruction 'a'", 0), 0u) << self.errors;

    const Assembled mutual = AssembleText("#define P Q\n#define Q P\nvs_1_1\nmov r0, P\n");
    // P becomes Q, which becomes P again and stops there, leaving a register name without a
    // number.
    EXPECT_EQ(mutual.errors.rfind("memory(4,9): error X5005: register number expected after 'P'", 0), 0u) << mutual.errors;

    // M0 holds 8 registers and each further macro uses the previous one 8 times, so M7 would
    // expand to 8^8, or 16777216, registers. No macro contains itself here, so only the length
    // limit can stop it.
    std::string chain = "#define M0 c0 c0 c0 c0 c0 c0 c0 c0\n";
    for (int i = 1; i < 8; ++i) {
        chain += "#define M" + std::to_string(i);
        for (int k = 0; k < 8; ++k) chain += " M" + std::to_string(i - 1);
        chain += "\n";
    }
    const Assembled wide = AssembleText(chain + "vs_1_1\nmov r0, M7\n");
    EXPECT_EQ(wide.hr, D3DXERR_INVALIDDATA);
    EXPECT_NE(wide.errors.find("memory(10,1): error X1501: macro expansion exceeds 16384 characters"), std::string::npos)
        << wide.errors.substr(0, 300);

    // Different macros still expand inside each other: S becomes "R, c1" and then "r0, c1", so a
    // single name supplies both operands.
    const Assembled nested = AssembleText("#define R r0\n#define S R, c1\nvs_1_1\nmov S\n");
    EXPECT_EQ(nested.hr, D3D_OK) << nested.errors;
}

class ShaderAssemblerFiles : public PelagorTest {};

TEST_F(ShaderAssemblerFiles, FromFileWithIncludeAndFromResource) {
    TempDir dir;
    // The include names just "common.inc" and no include handler is passed, so it has to be found
    // in the folder of the shader that includes it.
    dir.Write("shaders/common.inc", "#define WVP c0\n");
    const std::string path = dir.Write("shaders/good.vsh", "vs_1_1\n#include \"common.inc\"\nm4x4 oPos, v0, WVP\n");
    const std::string bad = dir.Write("shaders/bad.vsh", "vs_1_1\n\nmov oPos, v0, v1\n");
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    HRESULT hr = D3DXAssembleShaderFromFileA(path.c_str(), nullptr, nullptr, 0, &code, &errors);
    Assembled a = Take(hr, code, errors);
    ASSERT_EQ(a.hr, D3D_OK) << a.errors;
    EXPECT_EQ(a.tokens, (std::vector<DWORD>{0xFFFE0101, 0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000, 0x0000FFFF}));

    hr = D3DXAssembleShaderFromFileA(bad.c_str(), nullptr, nullptr, 0, &code, &errors);
    a = Take(hr, code, errors);
    EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA);
    // Errors from a file start with the path as given instead of "memory". The empty second line
    // counts, and the surplus operand itself is pointed at, in column 15.
    EXPECT_EQ(a.errors.rfind(bad + "(3,15): error X5004: ", 0), 0u) << a.errors;

    platform::testing::AddResource("#10", "WATER.VSH", "vs_1_1\nmov oD0, v1\n");
    // The name differs in case from the registered one, so the lookup must ignore case.
    hr = D3DXAssembleShaderFromResourceA(nullptr, "water.vsh", nullptr, nullptr, 0, &code, &errors);
    a = Take(hr, code, errors);
    EXPECT_EQ(a.hr, D3D_OK) << a.errors;
    // The version token, three for the mov and the end token.
    EXPECT_EQ(a.tokens.size(), 5u);
    EXPECT_EQ(D3DXAssembleShaderFromResourceA(nullptr, "missing.vsh", nullptr, nullptr, 0, &code, &errors),
              D3DXERR_INVALIDDATA);
    // Registered resources outlast the test body, so they are removed for the tests that follow.
    platform::testing::ClearResources();
}
