/*
 * Compiles small HLSL texts through D3DXCompileShader and checks what comes back: the shader blob,
 * the registers given to constants and samplers, the wording of errors, and what is kept in the
 * on-disk cache. Compile runs the compiler and copies its results into a Compiled, and RegisterOf
 * turns one entry of the constant table into a value that can be compared and printed. The first
 * tests need no fixture. The last two use one derived from PelagorTest because they count the
 * files that a compile leaves in the data folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/ShaderIsolation.h"
#include "platform/Win32.h"
#include "platform/d3dx9/Shader.h"

namespace {

// Holds the outcome of one compile and owns one reference to the constant table, released in the
// destructor. Pass it by reference: a copy would hold the same table pointer and release it a
// second time.
struct Compiled {
    HRESULT hr = E_FAIL;
    std::vector<DWORD> code;
    std::string errors;
    LPD3DXCONSTANTTABLE table = nullptr;
    ~Compiled() { SAFE_RELEASE(table); }
};

// Use a fresh Compiled for each call, as the table pointer is written without releasing an earlier
// one. The code and error buffers are copied and released here, so only the table outlives the
// call as a COM object. After a failed compile the code stays empty unless the compiler returned a
// buffer.
void Compile(Compiled& out, const std::string& text, const char* profile, const char* entry = "main") {
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    out.hr = D3DXCompileShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, entry, profile, 0,
                               &code, &errors, &out.table);
    if (code) {
        const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
        // The buffer size is in bytes, so it is divided by four to get the end of the DWORD range.
        out.code.assign(p, p + code->GetBufferSize() / sizeof(DWORD));
        code->Release();
    }
    if (errors) {
        out.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
}

struct Register {
    D3DXREGISTER_SET set;
    UINT index, count;
};

// A name that is not found gives the set D3DXRS_FORCE_DWORD with a count of 0. No test expects
// that value, so a missing constant shows up as a failed comparison and not as a null handle in
// use. The table itself must not be null.
Register RegisterOf(LPD3DXCONSTANTTABLE table, const char* name) {
    D3DXCONSTANT_DESC desc{};
    // On input this is the room in desc, which is one description.
    UINT count = 1;
    D3DXHANDLE h = table->GetConstantByName(nullptr, name);
    if (!h || FAILED(table->GetConstantDesc(h, &desc, &count))) return {D3DXRS_FORCE_DWORD, 0, 0};
    return {desc.RegisterSet, desc.RegisterIndex, desc.RegisterCount};
}

bool operator==(const Register& a, const Register& b) {
    return a.set == b.set && a.index == b.index && a.count == b.count;
}
// Lets a failed EXPECT_EQ print the set, index and count instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Register& r) {
    return o << "set " << r.set << " index " << r.index << " count " << r.count;
}

}  // namespace

// Follows one vertex shader from text to blob, then to its SPIR-V and its constant table, and
// mixes fixed registers with ones the compiler must choose.
TEST(HlslCompiler, VertexShaderBlobAndConstantRegisters) {
    // Constants without register() take the first free registers that fit.
    const std::string text =
        "float4 Tint;\n"
        "float4x4 WorldViewProjection : register(c4);\n"
        "float4x3 Bones[2];\n"
        "float4 FogParams : register(c1);\n"
        "struct VS_OUTPUT { float4 position : POSITION; float2 uv : TEXCOORD0; float fog : FOG; };\n"
        "VS_OUTPUT main(float4 position : POSITION, float2 uv : TEXCOORD0) {\n"
        "    VS_OUTPUT o;\n"
        "    float3 skinned = mul(position, Bones[1]);\n"
        "    o.position = mul(float4(skinned, 1), WorldViewProjection) + Tint;\n"
        "    o.uv = uv;\n"
        "    o.fog = FogParams.x;\n"
        "    return o;\n"
        "}\n";
    Compiled c;
    Compile(c, text, "vs_2_0");
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    // The header words are indexed directly below, so a short result has to stop the test here.
    ASSERT_GT(c.code.size(), 8u);
    EXPECT_EQ(c.code[0], 0x4C534850u);  // 'PHSL'
    EXPECT_EQ(c.code[1], D3DVS_VERSION(2, 0));
    EXPECT_EQ(D3DXGetShaderVersion(c.code.data()), D3DVS_VERSION(2, 0));
    EXPECT_EQ(D3DXGetShaderSize(c.code.data()), c.code.size() * sizeof(DWORD));

    platform::shader::HlslBlob blob;
    ASSERT_TRUE(platform::shader::ReadHlslBlob(c.code.data(), c.code.size() * sizeof(DWORD), blob));
    ASSERT_FALSE(blob.spirv.empty());
    EXPECT_EQ(blob.spirv[0], 0x07230203u);  // SPIR-V magic
    EXPECT_EQ(blob.entryPoint, "main");
    // A truncated blob is refused.
    EXPECT_FALSE(platform::shader::ReadHlslBlob(c.code.data(), (c.code.size() - 1) * sizeof(DWORD), blob));

    ASSERT_NE(c.table, nullptr);
    D3DXCONSTANTTABLE_DESC desc{};
    ASSERT_EQ(c.table->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Constants, 4u);
    EXPECT_EQ(RegisterOf(c.table, "WorldViewProjection"), (Register{D3DXRS_FLOAT4, 4, 4}));
    EXPECT_EQ(RegisterOf(c.table, "FogParams"), (Register{D3DXRS_FLOAT4, 1, 1}));
    EXPECT_EQ(RegisterOf(c.table, "Tint"), (Register{D3DXRS_FLOAT4, 0, 1}));
    // A float4x3 takes three registers, one per column, so two elements need six. FogParams holds
    // c1 and WorldViewProjection c4 to c7, which makes c8 to c13 the first free run that is long
    // enough.
    EXPECT_EQ(RegisterOf(c.table, "Bones"), (Register{D3DXRS_FLOAT4, 8, 6}));  // c2-c3 too small
    EXPECT_EQ(c.table->GetConstantByName(nullptr, "Missing"), nullptr);

    LPD3DXCONSTANTTABLE again = nullptr;
    // Only the blob is passed in, so the register layout must be recoverable from it without the
    // table made by the compile.
    ASSERT_EQ(D3DXGetShaderConstantTable(c.code.data(), &again), D3D_OK);
    EXPECT_EQ(RegisterOf(again, "Bones"), (Register{D3DXRS_FLOAT4, 8, 6}));
    again->Release();
}

// UsedFirst is read in the first statement and Declared only in the return, so they get c0 and c1;
// numbering by declaration would swap them.
TEST(HlslCompiler, FreeRegistersGoInOrderOfFirstUse) {
    // Declared first, used last: the later declaration takes c0.
    const std::string text =
        "float4 Declared;\n"
        "float4 UsedFirst;\n"
        "float4 main(float4 p : POSITION) : POSITION {\n"
        "    float4 a = UsedFirst * p;\n"
        "    return a + Declared;\n"
        "}\n";
    Compiled c;
    Compile(c, text, "vs_2_0");
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    EXPECT_EQ(RegisterOf(c.table, "UsedFirst"), (Register{D3DXRS_FLOAT4, 0, 1}));
    EXPECT_EQ(RegisterOf(c.table, "Declared"), (Register{D3DXRS_FLOAT4, 1, 1}));
}

TEST(HlslCompiler, PixelShaderWithDirect3D9Samplers) {
    // As an effect writes it: sampler lines, an empty line, constants, then the code.
    const std::string text =
        "sampler Diffuse : register(s0);\n"
        "\n"
        "float4 Tint : register(c2);\n"
        "\n"
        "sampler2D Bump;\n"
        "float4 main(float2 uv : TEXCOORD0) : COLOR {\n"
        "    return tex2D(Diffuse, uv) * tex2D(Bump, uv).a * Tint;\n"
        "}\n";
    Compiled c;
    Compile(c, text, "ps_2_0");
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    EXPECT_EQ(D3DXGetShaderVersion(c.code.data()), D3DPS_VERSION(2, 0));
    EXPECT_EQ(RegisterOf(c.table, "Diffuse"), (Register{D3DXRS_SAMPLER, 0, 1}));
    // Samplers are numbered apart from float constants. Bump names no register and s0 is taken by
    // Diffuse, so it gets s1, while Tint at c2 has no influence on it.
    EXPECT_EQ(RegisterOf(c.table, "Bump"), (Register{D3DXRS_SAMPLER, 1, 1}));
    EXPECT_EQ(RegisterOf(c.table, "Tint"), (Register{D3DXRS_FLOAT4, 2, 1}));
    EXPECT_EQ(c.table->GetSamplerIndex(c.table->GetConstantByName(nullptr, "Bump")), 1u);
}

TEST(HlslCompiler, ErrorsNameTheSourceLine) {
    // Generated declaration lines come first; the error is on line 5 of the text as compiled.
    const std::string text =
        "float4x4 WorldViewProjection : register(c0);\n"
        "float4 Tint : register(c4);\n"
        "float4 main(float4 p : POSITION) : POSITION\n"
        "{\n"
        "    return mul(p, WorldViewProjection) +* Tint;\n"
        "}\n";
    Compiled c;
    Compile(c, text, "vs_2_0");
    EXPECT_EQ(c.hr, D3DXERR_INVALIDDATA);
    EXPECT_TRUE(c.code.empty());
    EXPECT_EQ(c.table, nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It fixes the line number and leaves the column open.
    EXPECT_EQ(c.errors.rfind("memory(5,", 0), 0u) << c.errors;
    EXPECT_NE(c.errors.find("): error X3000: "), std::string::npos) << c.errors;

    Compiled undeclared;
    Compile(undeclared, "float4 main() : COLOR\n{\n  return Missing;\n}\n", "ps_2_0");
    EXPECT_EQ(undeclared.hr, D3DXERR_INVALIDDATA);
    EXPECT_EQ(undeclared.errors.rfind("memory(3,", 0), 0u) << undeclared.errors;

    Compiled noEntry;
    Compile(noEntry, "float4 main() : COLOR { return 1; }\n", "ps_2_0", "shade");
    EXPECT_EQ(noEntry.hr, D3DXERR_INVALIDDATA);
    // The whole text is compared here, with its position of 1,1 and the closing newline, so any
    // change of wording fails the test.
    EXPECT_EQ(noEntry.errors, "memory(1,1): error X3501: 'shade': entrypoint not found\n");

    Compiled badProfile;
    Compile(badProfile, "float4 main() : COLOR { return 1; }\n", "ps_9_9");
    EXPECT_EQ(badProfile.hr, D3DXERR_INVALIDDATA);
    EXPECT_NE(badProfile.errors.find("invalid profile 'ps_9_9'"), std::string::npos);
}

namespace {

// Counts the entries in the ShaderCache folder below the data folder. Each test's data folder goes
// away with it, so counts start from zero and can be compared with exact numbers.
class HlslIsolation : public pelagor::test::PelagorTest {
protected:
    static size_t CacheEntries() {
        const std::string folder = platform::DataFolder() + "/ShaderCache";
        // The folder may not exist before something is stored, and the throwing directory_iterator
        // below would end the test with an exception.
        if (!std::filesystem::exists(folder)) return 0;
        return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
    }
};

}  // namespace

// The compiler we link crashes on some broken texts; the helper process takes the fault and the
// program gets a compile error.
TEST_F(HlslIsolation, CompilerFaultBecomesACompileError) {
    Compiled c;
    Compile(c, "float4 main() : COLOR { return m(u++); }", "ps_2_0");
    EXPECT_EQ(c.hr, D3DXERR_INVALIDDATA);
    EXPECT_TRUE(c.code.empty());
    EXPECT_EQ(c.errors.rfind("memory(1,1): error X3000: internal compiler error", 0), 0u) << c.errors;
    // An ordinary compile error does leave an entry, as the next test shows, so the two kinds of
    // failure must stay distinguishable.
    EXPECT_EQ(CacheEntries(), 0u) << "an abnormal end is not remembered";
}

TEST_F(HlslIsolation, ResultsAndErrorsAreCachedInTheDataFolder) {
    const std::string good = "float4 Tint;\nfloat4 main() : COLOR { return Tint; }\n";
    Compiled first, second;
    Compile(first, good, "ps_2_0");
    ASSERT_EQ(first.hr, D3D_OK) << first.errors;
    EXPECT_EQ(CacheEntries(), 1u);
    Compile(second, good, "ps_2_0");
    ASSERT_EQ(second.hr, D3D_OK) << second.errors;
    // The repeat must give the same words as the first compile, and also a usable constant table
    // of its own.
    EXPECT_EQ(second.code, first.code);
    ASSERT_NE(second.table, nullptr);
    EXPECT_EQ(RegisterOf(second.table, "Tint"), (Register{D3DXRS_FLOAT4, 0, 1}));

    Compiled bad, badAgain;
    Compile(bad, "float4 main() : COLOR { return Missing; }\n", "ps_2_0");
    Compile(badAgain, "float4 main() : COLOR { return Missing; }\n", "ps_2_0");
    // One entry is for the good text and one is shared by both failed compiles; repeating a text
    // adds nothing.
    EXPECT_EQ(CacheEntries(), 2u);
    EXPECT_EQ(badAgain.hr, D3DXERR_INVALIDDATA);
    EXPECT_EQ(badAgain.errors, bad.errors);

    // Text from the program's own resources compiles here, without the helper or the cache.
    platform::OwnShaderText own;
    Compiled local;
    Compile(local, "float4 main() : COLOR { return 0.5; }\n", "ps_2_0");
    EXPECT_EQ(local.hr, D3D_OK) << local.errors;
    // This text was not compiled before in the test, so storing it would have raised the count to
    // 3.
    EXPECT_EQ(CacheEntries(), 2u);
}
