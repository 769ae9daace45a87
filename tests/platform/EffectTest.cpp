// D3DX effects: reading .fx texts, compiling their shaders and running their passes on the device.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ReferenceDeviceTest.h"
#include "common/SuiteFolders.h"
#include "d3dx/effect/EffectText.h"
#include "platform/D3DX9.h"
#include "platform/ShaderIsolation.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

// The checked-in ocean effect.
std::string UnderwaterText() { return ContentFileText("shaders/Underwater.fx"); }

// Parameters, samplers and two techniques: one with a shader pair and one fixed-function.
const char kSmallEffect[] =
    "float4x4 Transform : WORLDVIEWPROJECTION;\n"
    "float4 Tint : MaterialTint = {1, 0.5, 0.25, 1};\n"
    "float Level : LEVEL < string UIName = \"level\"; > = 0.75;\n"
    "texture Diffuse : TEXTUREDIFFUSE;\n"
    "sampler DiffuseSampler = sampler_state { Texture = <Diffuse>; MinFilter = Point; AddressU = Clamp; };\n"
    "struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };\n"
    "VsOut Vs(float4 p : POSITION, float2 uv : TEXCOORD0) {\n"
    "    VsOut o;\n"
    "    o.position = mul(p, Transform) * Level;\n"
    "    o.uv = uv;\n"
    "    return o;\n"
    "}\n"
    "float4 Ps(float2 uv : TEXCOORD0) : COLOR { return tex2D(DiffuseSampler, uv) * Tint; }\n"
    "technique Shaded {\n"
    "    pass P0 {\n"
    "        ZWriteEnable = False;\n"
    "        CullMode = CW;\n"
    "        VertexShader = compile vs_1_1 Vs();\n"
    "        PixelShader = compile ps_2_0 Ps();\n"
    "    }\n"
    "}\n"
    "technique Fixed {\n"
    "    pass P0 {\n"
    "        Texture[1] = <Diffuse>;\n"
    "        ColorOp[1] = Add;\n"
    "        MinFilter[1] = Linear;\n"
    "        VertexShader = NULL;\n"
    "        PixelShader = NULL;\n"
    "    }\n"
    "}\n";

// Owns the effect that Create hands back: the destructor releases it once, so a Created is passed
// by reference and not copied, as a copy would release the same pointer again. hr starts as
// E_FAIL, so an object that Create has not filled fails a D3D_OK check. A local Created goes out
// of scope at the end of the test body, before the fixture's TearDown runs.
struct Created {
    HRESULT hr = E_FAIL;
    ID3DXEffect* effect = nullptr;
    std::string errors;
    ~Created() {
        if (effect) effect->Release();
    }
};

// Expects a fresh Created, since out.effect is overwritten without releasing an earlier one. The
// length passed is text.size(), so the terminating zero is not part of the effect text. On failure
// the caller sees hr and the copied messages; on success without messages errors stays empty.
void Create(Created& out, IDirect3DDevice9* device, const std::string& text) {
    ID3DXBuffer* errors = nullptr;
    out.hr = D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, &out.effect, &errors);
    if (errors) {
        // Reads the buffer as a zero-terminated string and copies it, because the pointer is no
        // longer valid after the Release below.
        out.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
}

using EffectTest = ReferenceDeviceTest;

// Compiles in process, as the program's own text does (Underwater.fx covers the helper path).
class OwnEffectTest : public ReferenceDeviceTest {
protected:
    // A member rather than a local, so it exists from the construction of the fixture and already
    // covers effects created in a derived SetUp, such as the one in EffectRunTest. GoogleTest
    // builds a new fixture for each test, so each test gets its own.
    platform::OwnShaderText m_own;
};

// Checks the ocean effect twice: first through the ID3DXEffect that Create returns, for techniques
// and semantics, then by reading the same text into an EffectText, where the states of each pass
// can be compared one by one in order.
TEST_F(EffectTest, UnderwaterEffectCompilesWithThePassStatesItPromises) {
    const std::string text = UnderwaterText();
    // An empty text ends the test here instead of showing up below as an effect that fails to
    // compile.
    ASSERT_FALSE(text.empty());
    Created c;
    Create(c, m_device, text);  // through the helper process
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    EXPECT_EQ(c.errors, "");
    for (const char* name : {"main", "simple", "specular"}) EXPECT_EQ(c.effect->ValidateTechnique(name), D3D_OK) << name;
    // The handle is compared as a string, so this relies on a technique handle pointing at the
    // technique's name. The null at index 3 fixes the number of techniques at three.
    EXPECT_STREQ(c.effect->GetTechnique(0), "main");
    EXPECT_STREQ(c.effect->GetTechnique(1), "simple");
    EXPECT_STREQ(c.effect->GetTechnique(2), "specular");
    EXPECT_EQ(c.effect->GetTechnique(3), nullptr);
    // With a null parent the search covers the top-level parameters. Only presence is checked, and
    // the streamed semantic names the one that is missing.
    for (const char* semantic :
         {"TextureDiffuse", "TextureEnvironment", "TextureSpecular", "TextureBump1", "TextureBump2", "TextureBump3",
          "EyePosition", "MatrixWorldViewProjection", "MatrixWorld", "FogColor", "FogDensity2", "BumpTexCoordTile",
          "BumpTexCoordDispl1", "BumpTexCoordDispl2", "BumpTexCoordDispl3", "BumpLevel", "SpecularLevel",
          "RefractionFactor"})
        EXPECT_NE(c.effect->GetParameterBySemantic(nullptr, semantic), nullptr) << semantic;

    using platform::effect::StateKind;
    platform::effect::EffectText fx;
    platform::shader::SourceError error;
    ASSERT_TRUE(platform::effect::ReadEffectText(text, "memory", fx, error));
    // One shape for every kind of state. Fields a kind does not use are 0 and are not compared: a
    // Texture entry checks only kind and index plus the parameter's semantic, and a shader entry
    // uses value merely as a flag.
    struct Expected {
        StateKind kind;
        DWORD index, state, value;  // shaders: value 1 compiled, 0 NULL
    };
    // Shared by the first and third technique, main and specular, which must therefore set the
    // same states in the same order.
    const std::vector<Expected> shaded = {
        {StateKind::Render, 0, D3DRS_ALPHABLENDENABLE, FALSE}, {StateKind::Render, 0, D3DRS_ALPHATESTENABLE, FALSE},
        {StateKind::Render, 0, D3DRS_FOGENABLE, FALSE},        {StateKind::Render, 0, D3DRS_CULLMODE, D3DCULL_NONE},
        {StateKind::VertexShader, 0, 0, 1},                    {StateKind::PixelShader, 0, 0, 1}};
    // The second technique pairs a compiled vertex shader with a NULL pixel shader, so its picture
    // comes from the texture stages appended below.
    std::vector<Expected> simple = {
        {StateKind::Render, 0, D3DRS_ALPHABLENDENABLE, FALSE}, {StateKind::Render, 0, D3DRS_ALPHATESTENABLE, FALSE},
        {StateKind::Render, 0, D3DRS_CULLMODE, D3DCULL_NONE},  {StateKind::Render, 0, D3DRS_TEXTUREFACTOR, 0x55555555},
        {StateKind::VertexShader, 0, 0, 1},                    {StateKind::PixelShader, 0, 0, 0}};
    // Entries are appended in the order the text must give them, because the comparison goes by
    // position. Stage 0 adds 6 entries and stages 1 and 2 add 7 each, so with the 6 above the pass
    // must hold 26 states.
    for (DWORD stage = 0; stage < 3; ++stage) {
        simple.push_back({StateKind::Texture, stage, 0, 0});
        simple.push_back({StateKind::TextureStage, stage, D3DTSS_TEXCOORDINDEX, stage});
        // Stage 0 selects its texture alone; stages 1 and 2 add their texture to the result so
        // far.
        simple.push_back({StateKind::TextureStage, stage, D3DTSS_COLOROP, DWORD(stage ? D3DTOP_ADD : D3DTOP_SELECTARG1)});
        simple.push_back({StateKind::TextureStage, stage, D3DTSS_COLORARG1, D3DTA_TEXTURE});
        // Stage 0 has no second argument, as SELECTARG1 reads only the first one.
        if (stage) simple.push_back({StateKind::TextureStage, stage, D3DTSS_COLORARG2, D3DTA_CURRENT});
        simple.push_back({StateKind::TextureStage, stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1});
        simple.push_back({StateKind::TextureStage, stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE});
    }
    // Indexed by technique number, so the order has to match main, simple, specular in the text.
    const std::vector<Expected>* expected[] = {&shaded, &simple, &shaded};
    ASSERT_EQ(fx.techniques.size(), 3u);
    for (size_t t = 0; t < 3; ++t) {
        ASSERT_EQ(fx.techniques[t].passes.size(), 1u);
        const auto& states = fx.techniques[t].passes[0].states;
        // Must be an ASSERT: the loop below uses one index for both lists and would run past the
        // shorter one if the sizes differed.
        ASSERT_EQ(states.size(), expected[t]->size()) << fx.techniques[t].name;
        for (size_t i = 0; i < states.size(); ++i) {
            const Expected& e = (*expected[t])[i];
            SCOPED_TRACE(fx.techniques[t].name + " state " + std::to_string(i));
            EXPECT_EQ(states[i].kind, e.kind);
            EXPECT_EQ(states[i].index, e.index);
            // parameter and shader are indexes into fx.parameters and fx.shaders. The NULL case is
            // tested before the compiled one because its shader index is -1 and must not be used
            // to look anything up. Other kinds compare the state number and its value as a pair.
            if (e.kind == StateKind::Texture) EXPECT_EQ(fx.parameters[states[i].parameter].semantic, "TextureDiffuse");
            else if ((e.kind == StateKind::VertexShader || e.kind == StateKind::PixelShader) && !e.value)
                EXPECT_EQ(states[i].shader, -1);  // NULL: fixed function
            else if (e.kind == StateKind::VertexShader || e.kind == StateKind::PixelShader)
                EXPECT_EQ(fx.shaders[states[i].shader].profile, e.kind == StateKind::VertexShader ? "vs_1_1" : "ps_2_0");
            else EXPECT_EQ(std::make_pair(states[i].state, states[i].value), std::make_pair(e.state, e.value));
        }
    }
}

// Each text must fail with exactly the expected first line, position included. Lines and columns
// count from 1.
TEST_F(OwnEffectTest, BadTextsGiveOnePositionedMessage) {
    const std::string body = "float4 Vs(float4 p : POSITION) : POSITION { return p; }\n";
    const struct {
        std::string text, message;
    } kCases[] = {
        {body + "technique T { pass P { Fogenable = Maybe; } }\n",
         "memory(2,36): error X3020: 'Maybe' is not a value of FOGENABLE"},
        {body + "technique T { pass P { FogColour = 1; } }\n", "memory(2,24): error X3004: unknown state 'FogColour'"},
        {body + "technique T { pass P { CullMode = Sideways; } }\n",
         "memory(2,35): error X3020: 'Sideways' is not a value of CULLMODE (expected one of: CCW, CW, NONE)"},
        {body + "technique T { pass P { VertexShader = compile vs_1_1 Vs(1); } }\n",
         "memory(2,57): error X3087: compile arguments are not supported"},
        {body + "technique T { pass P { VertexShader = asm { vs_1_1 }; } }\n",
         "memory(2,39): error X3087: asm shaders are not supported"},
        {body + "technique T { pass P { VertexShader = compile ps_2_0 Vs(); } }\n",
         "memory(2,47): error X3020: 'ps_2_0' is not a vertex shader profile"},
        {body + "float Ref;\ntechnique T { pass P { AlphaRef = Ref; } }\n",
         "memory(3,35): error X3087: state values from parameters are not supported"},
        {body + "technique T { pass P { AlphaRef = 1e30; } }\n",
         "memory(2,35): error X3020: '1e30' is out of range for ALPHAREF"},
        {body + "technique T { pass P { AlphaRef = 2 * 4; } }\n",
         "memory(2,37): error X3087: expressions in state values (preshaders) are not supported"},
        {"struct Light { float4 colour; };\nLight Sun;\n", "memory(2,1): error X3087: struct parameters are not supported ('Sun')"},
        {"float4 Tint = Other * 2;\n", "memory(1,15): error X3087: initial values must be constants (expressions are not supported)"},
        {body + "technique T { pass P { Texture[0] = <Missing>; } }\n",
         "memory(2,38): error X3004: 'Missing' is not a texture parameter"},
        {body + "technique T { pass P { ColorOp[8] = Add; } }\n",
         "memory(2,24): error X3020: state 'ColorOp' takes an index below 8"},
        {body + "technique T { pass P { ZEnable = True; }\n", "memory(3,1): error X3000: syntax error: unexpected end of file"},
        // The compiler's own messages point into the effect text.
        {"float4 Vs(float4 p : POSITION) : POSITION { return q; }\ntechnique T { pass P { VertexShader = compile vs_1_1 Vs(); } }\n",
         "memory(1,53): error X3000: 'q' : unknown variable"},
        {body + "technique T { pass P { VertexShader = compile vs_1_1 Missing(); } }\n",
         "memory(1,1): error X3501: 'Missing': entrypoint not found"},
        // The limits of the profiles, which the front end does not know.
        {"float4 Many[100];\nfloat4 Vs(float4 p : POSITION) : POSITION { return p * Many[99]; }\n"
         "technique T { pass P { VertexShader = compile vs_1_1 Vs(); } }\n",
         "memory(1,8): error X4500: 'Many' needs c99, beyond the 96 constant registers of vs_1_1"},
        {"struct O { float4 p : POSITION; float4 t[8] : TEXCOORD0; float4 u : TEXCOORD8; };\n"
         "O Vs(float4 p : POSITION) { O o = (O)0; o.p = p; o.t[7] = p; o.u = p; return o; }\n"
         "technique T { pass P { VertexShader = compile vs_1_1 Vs(); } }\n",
         "memory(2,3): error X4500: 'Vs' uses 9 interpolators, more than the 8 of vs_1_1"},
    };
    for (const auto& c : kCases) {
        // Declared inside the loop so that effect starts as null for each case; the null check
        // below then shows that the failing call left no effect behind.
        Created made;
        Create(made, m_device, c.text);
        EXPECT_EQ(made.hr, D3DXERR_INVALIDDATA) << c.text;
        EXPECT_EQ(made.effect, nullptr);
        // One message: the first failing part only.
        EXPECT_EQ(made.errors.substr(0, made.errors.find('\n')), c.message) << c.text;
    }
    // The counterpart to the failures: a valid text, compiled the same way, must succeed without
    // leaving any message.
    Created good;
    Create(good, m_device, kSmallEffect);
    ASSERT_EQ(good.hr, D3D_OK) << good.errors;
    EXPECT_EQ(good.errors, "");
}

// Every slot a snapshot covers: the states, textures, shaders and constants a technique may set.
struct Snapshot {
    // Nine entries in the order Take reads them: three render states, then the colour operation,
    // minification filter and U addressing of stage 0 and of stage 1.
    std::vector<DWORD> values;
    // The textures of both stages, then the vertex and pixel shader. Take has already released its
    // references, so these pointers serve only for comparing identity and must not be
    // dereferenced.
    std::vector<void*> objects;
    // 64 floats: c0 to c7 of the vertex shader in the first 32, c0 to c7 of the pixel shader in
    // the last 32.
    std::vector<float> constants;
    // Compares member by member. Floats compare by value, so a NaN in a register would make two
    // otherwise equal snapshots differ.
    bool operator==(const Snapshot&) const = default;
};

// Reads the device without changing it. The slots are picked to match kSmallEffect, so a new kind
// of state, stage or register used there has to be added here too, or a failure to restore it
// would go unnoticed.
Snapshot Take(IDirect3DDevice9* d) {
    Snapshot s;
    for (DWORD rs : {D3DRS_ZWRITEENABLE, D3DRS_CULLMODE, D3DRS_FOGENABLE}) {
        DWORD v = 0;
        d->GetRenderState(D3DRENDERSTATETYPE(rs), &v);
        s.values.push_back(v);
    }
    for (DWORD stage = 0; stage < 2; ++stage) {
        DWORD v = 0;
        d->GetTextureStageState(stage, D3DTSS_COLOROP, &v);
        s.values.push_back(v);
        for (DWORD state : {D3DSAMP_MINFILTER, D3DSAMP_ADDRESSU}) {
            d->GetSamplerState(stage, D3DSAMPLERSTATETYPE(state), &v);
            s.values.push_back(v);
        }
        IDirect3DBaseTexture9* t = nullptr;
        d->GetTexture(stage, &t);
        s.objects.push_back(t);
        // GetTexture adds a reference. Without this Release every snapshot would keep the texture
        // alive; the shaders below are handled the same way.
        if (t) t->Release();
    }
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    d->GetVertexShader(&vs);
    d->GetPixelShader(&ps);
    s.objects.push_back(vs);
    s.objects.push_back(ps);
    if (vs) vs->Release();
    if (ps) ps->Release();
    // Two shader kinds, 8 registers each, 4 floats per register. The pixel shader half starts at 8
    // * 4 = 32.
    s.constants.resize(2 * 8 * 4);
    d->GetVertexShaderConstantF(0, s.constants.data(), 8);
    d->GetPixelShaderConstantF(0, s.constants.data() + 32, 8);
    return s;
}

class EffectRunTest : public OwnEffectTest {
protected:
    // The base SetUp comes first because the calls after it need m_device. A failed ASSERT here
    // makes GoogleTest skip the test body but still run TearDown, which is why TearDown checks its
    // pointers.
    void SetUp() override {
        OwnEffectTest::SetUp();
        Create(m_made, m_device, kSmallEffect);
        ASSERT_EQ(m_made.hr, D3D_OK) << m_made.errors;
        m_effect = m_made.effect;
        ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_texture, nullptr), D3D_OK);
    }
    // Releases the effect by hand, since m_made is a member and its destructor runs only after the
    // base TearDown. Effect and texture are thus given up while the base fixture is still set up.
    void TearDown() override {
        if (m_made.effect) m_made.effect->Release();
        // Keeps the destructor of Created from releasing the same effect a second time.
        m_made.effect = nullptr;
        if (m_texture) m_texture->Release();
        OwnEffectTest::TearDown();
    }
    Created m_made;
    // Borrowed from m_made, which holds the reference; it must not be released separately.
    ID3DXEffect* m_effect = nullptr;
    IDirect3DTexture9* m_texture = nullptr;
};

// Follows values from the setters to the device registers. No technique is set first, so the
// checks on the vertex shader registers and on CullMode also show that Shaded, the first
// technique, is current by default.
TEST_F(EffectRunTest, ParametersReachTheirRegistersAtBeginPass) {
    D3DXMATRIX m;
    // Fills the matrix row by row with 1 to 16: m[0][1] is 2 and m[1][0] is 5. All elements
    // differ, so a transposed upload cannot be mistaken for a plain one.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i + 1);
    ASSERT_EQ(m_effect->SetMatrix("Transform", &m), D3D_OK);
    // The text spells the semantic LEVEL, so finding it as "level" also depends on a lookup that
    // ignores case.
    ASSERT_EQ(m_effect->SetFloat(m_effect->GetParameterBySemantic(nullptr, "level"), 2.5f), D3D_OK);
    ASSERT_EQ(m_effect->SetTexture("Diffuse", m_texture), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(m_effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(passes, 1u);
    ASSERT_EQ(m_effect->BeginPass(0), D3D_OK);
    // The vertex shader's registers hold the matrix by columns and the scalar as (v, 0, 0, 0).
    std::array<float, 4 * 8> vs{};
    m_device->GetVertexShaderConstantF(0, vs.data(), 8);
    // Transform is expected in c0 to c3. The register of Level is not assumed: the loop looks for
    // the one whose first component is 2.5, which cannot be an element of the matrix as those are
    // whole numbers. If none matches, level stays empty and the comparison fails.
    std::vector<float> transform(vs.begin(), vs.begin() + 16), level;
    for (int r = 0; r < 8; ++r)
        if (vs[r * 4] == 2.5f) level.assign(vs.begin() + r * 4, vs.begin() + r * 4 + 4);
    // The first register holds the first column, elements 1, 5, 9 and 13 of the row-by-row
    // numbering.
    const std::vector<float> columns = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    EXPECT_EQ(transform, columns);
    EXPECT_EQ(level, (std::vector<float>{2.5f, 0, 0, 0}));
    std::array<float, 4> tint{};
    m_device->GetPixelShaderConstantF(0, tint.data(), 1);
    EXPECT_EQ(tint, (std::array<float, 4>{1, 0.5f, 0.25f, 1}));
    IDirect3DBaseTexture9* bound = nullptr;
    m_device->GetTexture(0, &bound);
    EXPECT_EQ(bound, m_texture);
    if (bound) bound->Release();
    DWORD filter = 0, cull = 0;
    m_device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    // The filter comes from the sampler_state block, the cull mode from the pass itself, so the
    // two checks cover both ways a state can reach the device.
    EXPECT_EQ(filter, DWORD(D3DTEXF_POINT));
    EXPECT_EQ(cull, DWORD(D3DCULL_CW));
    // Values set inside a pass reach the device at CommitChanges.
    const D3DXVECTOR4 red(1, 0, 0, 1);
    // Set while the pass is open. Green goes from 0.5 to 0, so reading 0.5 next proves that the
    // register has not been touched yet.
    ASSERT_EQ(m_effect->SetVector("Tint", &red), D3D_OK);
    m_device->GetPixelShaderConstantF(0, tint.data(), 1);
    EXPECT_EQ(tint[1], 0.5f);
    ASSERT_EQ(m_effect->CommitChanges(), D3D_OK);
    m_device->GetPixelShaderConstantF(0, tint.data(), 1);
    EXPECT_EQ(tint, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(m_effect->EndPass(), D3D_OK);
    EXPECT_EQ(m_effect->End(), D3D_OK);
}

// Compares the device before Begin, inside the pass and after End, for the shader technique and
// the fixed-function one, and then repeats a run with saving switched off.
TEST_F(EffectRunTest, EndPutsBackEverySlotTheTechniqueSet) {
    // Gives the constant registers known values that differ from those of the effect, such as the
    // Tint of {1, 0.5, 0.25, 1}, so that overwriting and restoring them are both visible.
    const float before[4] = {9, 8, 7, 6};
    for (UINT r = 0; r < 8; ++r) {
        m_device->SetVertexShaderConstantF(r, before, 1);
        m_device->SetPixelShaderConstantF(r, before, 1);
    }
    // Stage 1 already holds the texture that Fixed binds there through Diffuse. For that technique
    // the change must therefore show in another slot, such as the colour operation or filter of
    // stage 1.
    m_device->SetTexture(1, m_texture);
    m_effect->SetTexture("Diffuse", m_texture);
    for (const char* technique : {"Shaded", "Fixed"}) {
        SCOPED_TRACE(technique);
        ASSERT_EQ(m_effect->SetTechnique(technique), D3D_OK);
        // Taken after SetTechnique and before Begin, so it is the state that End has to bring
        // back.
        const Snapshot start = Take(m_device);
        UINT passes = 0;
        ASSERT_EQ(m_effect->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(m_effect->BeginPass(0), D3D_OK);
        // Guards the check after End: if the pass changed nothing in the snapshot, equal snapshots
        // would say nothing about restoring.
        EXPECT_FALSE(Take(m_device) == start);
        ASSERT_EQ(m_effect->EndPass(), D3D_OK);
        ASSERT_EQ(m_effect->End(), D3D_OK);
        EXPECT_TRUE(Take(m_device) == start);
    }
    // Told not to save, End leaves the pass's states behind.
    ASSERT_EQ(m_effect->SetTechnique("Shaded"), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(m_effect->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    ASSERT_EQ(m_effect->BeginPass(0), D3D_OK);
    // The device is read only after End, so whatever is found there was left behind by the pass.
    m_effect->EndPass();
    m_effect->End();
    DWORD cull = 0;
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CW));
    IDirect3DVertexShader9* vs = nullptr;
    m_device->GetVertexShader(&vs);
    EXPECT_NE(vs, nullptr);
    // Nothing was saved, so the test itself unbinds the shaders and textures before the fixture
    // releases the effect and the texture. The Release at the end matches the reference from
    // GetVertexShader.
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetTexture(0, nullptr);
    m_device->SetTexture(1, nullptr);
    if (vs) vs->Release();
}

// A parameter can be addressed by handle, name or semantic, and all three must lead to the same
// one.
TEST_F(EffectRunTest, HandlesByPointerNameAndSemantic) {
    // The text spells it MaterialTint; the odd capitals show that case does not matter.
    const D3DXHANDLE bySemantic = m_effect->GetParameterBySemantic(nullptr, "materialTINT");
    ASSERT_NE(bySemantic, nullptr);
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, "Tint"), bySemantic);
    EXPECT_EQ(m_effect->GetParameterBySemantic(nullptr, "Nothing"), nullptr);
    EXPECT_EQ(m_effect->GetParameterBySemantic(bySemantic, "MaterialTint"), nullptr);  // no members
    const D3DXVECTOR4 v(1, 2, 3, 4);
    // Written through the handle and read back by name, so the value must land in one shared
    // place.
    ASSERT_EQ(m_effect->SetVector(bySemantic, &v), D3D_OK);
    D3DXVECTOR4 back;
    ASSERT_EQ(m_effect->GetVector("Tint", &back), D3D_OK);  // a name is a handle too
    EXPECT_EQ(back.z, 3.f);
    EXPECT_EQ(m_effect->SetTechnique(m_effect->GetTechnique(1)), D3D_OK);
    EXPECT_STREQ(m_effect->GetCurrentTechnique(), "Fixed");
    // Compares the pointers themselves: looking a technique up by name or by index has to give the
    // same handle.
    EXPECT_EQ(m_effect->GetTechniqueByName("Shaded"), m_effect->GetTechnique(0));
    float level = 0;
    ASSERT_EQ(m_effect->GetFloat("Level", &level), D3D_OK);
    EXPECT_EQ(level, 0.75f);  // the initial value of the text
}

// The order of the calls matters. Those from BeginPass to CommitChanges are refused because no
// Begin has been made; the next group is refused because one is active. The valid calls in between
// must still succeed, so a refused call may not disturb the effect's state.
TEST_F(EffectRunTest, MisuseIsAnInvalidCall) {
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const D3DXVECTOR4 v(0, 0, 0, 0);
    EXPECT_EQ(m_effect->SetFloat(nullptr, 1.f), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetFloat("Nothing", 1.f), D3DERR_INVALIDCALL);
    // A setter must match the parameter's type: a matrix for the float4 Tint, a vector for the
    // float4x4 Transform, and a texture or number for a parameter of another kind are all refused.
    EXPECT_EQ(m_effect->SetMatrix("Tint", &identity), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetVector("Transform", &v), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetTexture("Tint", m_texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetFloat("Diffuse", 1.f), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetTechnique("Nothing"), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->EndPass(), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->End(), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->CommitChanges(), D3DERR_INVALIDCALL);
    UINT passes = 0;
    ASSERT_EQ(m_effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(m_effect->Begin(&passes, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->SetTechnique("Fixed"), D3DERR_INVALIDCALL);
    // The technique has one pass, so 0 is the only valid index.
    EXPECT_EQ(m_effect->BeginPass(1), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_effect->BeginPass(0), D3D_OK);
    EXPECT_EQ(m_effect->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->EndPass(), D3D_OK);
    EXPECT_EQ(m_effect->End(), D3D_OK);
    ID3DXEffect* effect = nullptr;
    // Without a device the call is refused as such, and the caller may pass null for the error
    // buffer.
    EXPECT_EQ(D3DXCreateEffect(nullptr, kSmallEffect, 10, nullptr, nullptr, 0, nullptr, &effect, nullptr), D3DERR_INVALIDCALL);
    ID3DXBuffer* errors = nullptr;
    // The device pointer is cast merely to have a non-null pool argument; the call must refuse it
    // before using it as a pool. Unlike the null device, this yields D3DXERR_INVALIDDATA and a
    // message.
    EXPECT_EQ(D3DXCreateEffect(m_device, kSmallEffect, UINT(std::strlen(kSmallEffect)), nullptr, nullptr, 0,
                               reinterpret_cast<ID3DXEffectPool*>(m_device), &effect, &errors),
              D3DXERR_INVALIDDATA);
    // Ends the test before the buffer is read if no message was given.
    ASSERT_NE(errors, nullptr);
    EXPECT_STREQ(static_cast<const char*>(errors->GetBufferPointer()),
                 "memory(1,1): error X3087: effect pools are not supported\n");
    errors->Release();
}

// With pixel shaders limited to 1.4, the ps_2_0 shaders of main and specular cannot run, while
// simple needs only vs_1_1 and no pixel shader. Creation must still succeed, with the refusal
// confined to the techniques concerned.
TEST_F(OwnEffectTest, ShaderTheCapsRefuseOnlyInvalidatesItsTechnique) {
    // Has to come before Create, as the technique that is current after creation is expected to
    // reflect these versions.
    platform::testing::SetShaderVersions(D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4));
    Created c;
    Create(c, m_device, UnderwaterText());
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    EXPECT_NE(c.effect->ValidateTechnique("main"), D3D_OK);
    EXPECT_NE(c.effect->ValidateTechnique("specular"), D3D_OK);
    EXPECT_EQ(c.effect->ValidateTechnique("simple"), D3D_OK);
    EXPECT_STREQ(c.effect->GetCurrentTechnique(), "simple");  // the first that runs here
    UINT passes = 0;
    // Selecting a technique that cannot run is allowed; the refusal comes at Begin. That failed
    // Begin must leave nothing active, or the SetTechnique after it would be refused as well.
    ASSERT_EQ(c.effect->SetTechnique("main"), D3D_OK);
    EXPECT_EQ(c.effect->Begin(&passes, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(c.effect->SetTechnique("simple"), D3D_OK);
    ASSERT_EQ(c.effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(c.effect->BeginPass(0), D3D_OK);
    DWORD factor = 0;
    m_device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    // The factor is set by the pass of simple, so finding it on the device shows that the
    // remaining technique really ran.
    EXPECT_EQ(factor, 0x55555555u);
    c.effect->EndPass();
    c.effect->End();
}

}  // namespace
}  // namespace pelagor::test
