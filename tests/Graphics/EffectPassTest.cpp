/*
 * Drives a Pass against the recording test device and compares the calls it makes, written out as
 * text with numeric arguments. Render, stage and sampler states pass through m_cache, which drops
 * values it already holds, while textures, transforms, constants and shaders go to the device on
 * each application. A test therefore first puts differing values into the cache when it wants a
 * state call to show up. Other tests cover the choice among shader entries, the register counts of
 * constants, the variables made from plain values, and the shader references held by copies.
 */
#include <gtest/gtest.h>

#include "EffectTestSupport.h"
#include "Engine/Pass.h"
#include "Engine/Technique.h"

namespace pelagor::test {
namespace {

using CallList = std::vector<std::string>;
namespace t = platform::testing;

class EffectPassTest : public EffectDeviceTest {
protected:
    // Device calls of one application of the pass.
    CallList Apply(const Pass& pass) {
        // Clearing first keeps the calls made while a test sets up its cache and bindings out of
        // the returned list.
        ClearCalls();
        pass.ApplyPassStates();
        return Calls();
    }
};

TEST_F(EffectPassTest, AppliesInItsFixedOrderAndSwitchesOffTheNextStage) {
    // States the pass must change, so the cache lets them reach the device.
    m_cache->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // Direct3D starts stages above 0 with both operations disabled. Without these two lines the
    // cache would already hold DISABLE for stage 2 and the switch-off would send nothing.
    m_cache->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // A pass that applies a vertex shader gives the stages their own number as coordinate index
    // and clears their transform flags. Stages 5 and 6 are set to deviate here, so just these two
    // corrections appear below: index 0 becomes 5, and COUNT2 becomes 0.
    m_cache->SetTextureStageState(5, D3DTSS_TEXCOORDINDEX, 0);
    m_cache->SetTextureStageState(6, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);

    auto texture = std::make_shared<EffectVariable>("Diffuse");
    texture->SetTexture(NewTexture());
    auto view = std::make_shared<EffectVariable>("ViewMatrix");
    Pass pass;
    // Added out of the application order on purpose.
    pass.AddVertexShader(NewVertexShader(), NewDeclaration(), 0);
    // A matrix fills four registers, so starting at register 4 it is sent as (4,4). The same
    // variable also feeds the view transform.
    pass.AddVertexShaderConstant(4, Pass::ConstantMatrix, view, 1);
    pass.AddPixelShader(NewPixelShader(), 0);
    pass.AddPixelShaderConstant(0, Pass::ConstantFloat4, EffectVariable("LocalPixelShaderConstant"));
    pass.AddTransform(D3DTS_VIEW, view);
    // Stage 1 is the highest one used, through this texture and its sampler state, so stage 2 is
    // the one to be switched off.
    pass.AddTexture(1, texture);
    pass.AddSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pass.AddRenderState(D3DRS_ALPHABLENDENABLE, TRUE);

    // The arguments are Direct3D enum values: render state 27 is ALPHABLENDENABLE, and stage state
    // types 1, 4, 11 and 24 are COLOROP, ALPHAOP, TEXCOORDINDEX and TEXTURETRANSFORMFLAGS.
    // Constants go out before the shader of their kind, and the coordinate resets sit between the
    // vertex constants and the vertex shader.
    EXPECT_EQ(Apply(pass), (CallList{"SetRenderState(27,1)", "SetTextureStageState(0,1,2)", "SetSamplerState(1,6,2)",
                                     "SetTexture(1,texture)", "SetTextureStageState(2,1,1)",
                                     "SetTextureStageState(2,4,1)", "SetTexture(2,null)", "SetTransform(2)",
                                     "SetPixelShaderConstantF(0,1)", "SetPixelShader(shader)",
                                     "SetVertexShaderConstantF(4,4)", "SetTextureStageState(5,11,5)",
                                     "SetTextureStageState(6,24,0)", "SetVertexShader(shader)",
                                     "SetVertexDeclaration(declaration)"}));
    // Again: the cache holds the states back, textures, constants and shaders go straight on.
    EXPECT_EQ(Apply(pass), (CallList{"SetTexture(1,texture)", "SetTexture(2,null)", "SetTransform(2)",
                                     "SetPixelShaderConstantF(0,1)", "SetPixelShader(shader)",
                                     "SetVertexShaderConstantF(4,4)", "SetVertexShader(shader)",
                                     "SetVertexDeclaration(declaration)"}));
}

// One pass described by the stages it touches. The three lists are independent, and the highest
// number found in them decides which stage is switched off.
struct NextStageCase {
    const char* name;
    std::vector<DWORD> stageStates, samplers, textures;
    int switchedOff;  // -1: none
};

TEST_F(EffectPassTest, TheStageAfterTheHighestOneIsSwitchedOff) {
    // The stage to switch off is the highest one used plus one: stage state 0 with sampler 3 gives
    // 4. With no stage used it is 0, and after stage 7, the last one, nothing is left to switch
    // off.
    const NextStageCase cases[] = {
        {"render states only", {}, {}, {}, 0},
        {"stages 0 and 1", {0, 1}, {}, {}, 2},
        {"a sampler counts", {0}, {3}, {}, 4},
        {"a texture counts", {}, {}, {5}, 6},
        {"stage 7", {7}, {}, {}, -1},
    };
    for (const NextStageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pass pass;
        pass.AddRenderState(D3DRS_ZENABLE, TRUE);
        // These values, like the render state above and the sampler state below, match what the
        // cache already holds. They send no calls, which is why the expected list leaves them out
        // although the stages still count.
        for (DWORD stage : c.stageStates) pass.AddTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        for (DWORD sampler : c.samplers) pass.AddSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        // A null texture still marks its stage as used and is still sent to the device.
        for (DWORD stage : c.textures) pass.AddTexture(stage, nullptr);
        for (int round = 0; round < 2; ++round) {  // every time it is applied
            // The previous round left DISABLE in the cache for the switched-off stage. Refilling
            // both operations makes the second application send them again.
            for (DWORD s = 0; s < 8; ++s) m_cache->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
            for (DWORD s = 0; s < 8; ++s) m_cache->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            CallList expected;
            for (DWORD stage : c.textures) expected.push_back("SetTexture(" + std::to_string(stage) + ",null)");
            // The switch-off is three calls in this order, after the pass's own textures: colour
            // operation, alpha operation, then a null texture.
            if (c.switchedOff >= 0) {
                const std::string s = std::to_string(c.switchedOff);
                expected.push_back("SetTextureStageState(" + s + ",1,1)");
                expected.push_back("SetTextureStageState(" + s + ",4,1)");
                expected.push_back("SetTexture(" + s + ",null)");
            }
            expected.push_back("SetPixelShader(null)");  // no pixel shader entry
            EXPECT_EQ(Apply(pass), expected);
        }
    }
}

TEST_F(EffectPassTest, ShaderEntriesAreChosenByTheirMatchValue) {
    IDirect3DPixelShader9* first = NewPixelShader();
    IDirect3DPixelShader9* second = NewPixelShader();
    IDirect3DVertexShader9* vertex = NewVertexShader();
    auto selector = DwordVariable("LightCount", 1);
    Pass pass;
    // An entry qualifies when its number equals the selector's current value. With the selector at
    // 1 the second shader wins, although the first was added earlier.
    pass.AddPixelShader(first, 0, selector);
    pass.AddPixelShader(second, 1, selector);
    // Constants belong to the pass and not to one shader entry, so this one depends on whether a
    // pixel shader gets chosen at all.
    pass.AddPixelShaderConstant(2, Pass::ConstantFloat4, EffectVariable());
    pass.AddVertexShader(vertex, NewDeclaration(), 5);  // no variable: always chosen

    pass.ApplyPassStates();
    EXPECT_EQ(BoundPixelShader(), second);
    EXPECT_EQ(BoundVertexShader(), vertex);
    // The selector is read at each application, so changing the variable is enough and the pass
    // needs no rebuilding.
    selector->SetDWORD(0);
    pass.ApplyPassStates();
    EXPECT_EQ(BoundPixelShader(), first);

    // No entry qualifies: the fixed-function pixel pipeline, and no constant goes out.
    selector->SetDWORD(2);
    // Apply is used here because it clears the record first. The two applications above did choose
    // a shader, and their constant calls would spoil the count of zero below.
    const CallList calls = Apply(pass);
    EXPECT_EQ(BoundPixelShader(), nullptr);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetPixelShader(null)"), 1);
    EXPECT_EQ(t::DeviceCallCount("SetPixelShaderConstantF"), 0u);
}

TEST_F(EffectPassTest, WithoutAVertexShaderTheBoundOneAndTheStageCoordinatesStay) {
    IDirect3DVertexShader9* bound = NewVertexShader();
    m_device->SetVertexShader(bound);
    // A pass with a chosen vertex shader would set this index to 3, so a remaining 0 shows that
    // the step was skipped.
    m_cache->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
    auto selector = DwordVariable("Skinned", 0);
    Pass pass;
    // The selector holds 0 and the entry asks for 1, so the pass has a vertex shader entry but
    // none that qualifies.
    pass.AddVertexShader(NewVertexShader(), NewDeclaration(), 1, selector);
    pass.AddVertexShaderConstant(0, Pass::ConstantFloat4, EffectVariable());

    const CallList calls = Apply(pass);
    EXPECT_EQ(BoundVertexShader(), bound);
    EXPECT_EQ(m_cache->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX), 0u);
    // Searching for "Vertex" covers the shader, the declaration and the vertex constants in one
    // check.
    for (const std::string& call : calls) EXPECT_EQ(call.find("Vertex"), std::string::npos) << call;
}

// One constant of the given type and the device call it must lead to. The element count is in
// matrices for MatrixArray, but in single rows for the two types filled from vectors.
struct ConstantCase {
    const char* name;
    Pass::ConstantType type;
    unsigned elements;
    const char* call;  // empty: nothing sent
};

TEST_F(EffectPassTest, ConstantsSendTheirRegisterCount) {
    static D3DXMATRIX matrices[3];
    static D3DXVECTOR4 vectors[6];
    // The first float of each matrix is its index plus one, which lets the check at the end tell
    // the matrices apart.
    for (int i = 0; i < 3; ++i) D3DXMatrixScaling(&matrices[i], float(i + 1), 1.f, 1.f);
    for (int i = 0; i < 6; ++i) vectors[i] = D3DXVECTOR4(float(i), 0.f, 0.f, 1.f);
    // A register holds four floats. Two matrices therefore take 8 registers, while 6 rows of a 4x3
    // array take 6. An empty array or a type outside the known ones sends nothing.
    const ConstantCase cases[] = {
        {"Float4", Pass::ConstantFloat4, 0, "SetVertexShaderConstantF(10,1)"},
        {"Matrix", Pass::ConstantMatrix, 0, "SetVertexShaderConstantF(10,4)"},
        {"MatrixArray of 2", Pass::ConstantMatrixArray, 2, "SetVertexShaderConstantF(10,8)"},
        {"empty MatrixArray", Pass::ConstantMatrixArray, 0, ""},
        {"MatrixArray4x3 of 6 rows", Pass::ConstantMatrixArray4x3, 6, "SetVertexShaderConstantF(10,6)"},
        {"Float4Array of 3", Pass::ConstantFloat4Array, 3, "SetVertexShaderConstantF(10,3)"},
        {"empty Float4Array", Pass::ConstantFloat4Array, 0, ""},
        {"unknown type", Pass::ConstantType(5), 0, ""},
    };
    for (const ConstantCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto variable = std::make_shared<EffectVariable>("Constant");
        variable->SetDeclaredArraySize(8);
        if (c.type == Pass::ConstantMatrixArray) variable->SetMatrixArray(matrices, c.elements);
        if (c.type == Pass::ConstantMatrixArray4x3 || c.type == Pass::ConstantFloat4Array)
            variable->SetFloat4Array(vectors, c.elements);
        Pass pass;
        // Vertex constants go out just when a vertex shader entry is chosen, so the pass needs one
        // here.
        pass.AddVertexShader(NewVertexShader(), NewDeclaration(), 0);
        pass.AddVertexShaderConstant(10, c.type, variable, int(c.elements));
        CallList constants;
        for (const std::string& call : Apply(pass))
            if (call.rfind("SetVertexShaderConstantF", 0) == 0) constants.push_back(call);
        // An empty text stands for no call, so its first character decides between a list of one
        // and an empty list.
        EXPECT_EQ(constants, *c.call ? CallList{c.call} : CallList{});
    }
    // The data goes out in row order.
    auto palette = std::make_shared<EffectVariable>("Palette");
    palette->SetDeclaredArraySize(2);
    palette->SetMatrixArray(matrices, 2);
    Pass pass;
    pass.AddVertexShader(NewVertexShader(), NewDeclaration(), 0);
    pass.AddVertexShaderConstant(20, Pass::ConstantMatrixArray, palette, 2);
    pass.ApplyPassStates();
    // Two matrices of 16 floats fill 32 floats, or 8 registers. Index 16 is thus the first float
    // of the second matrix, scaled by 2.
    float sent[32];
    m_device->GetVertexShaderConstantF(20, sent, 8);
    EXPECT_EQ(sent[0], 1.f);
    EXPECT_EQ(sent[16], 2.f);
}

TEST_F(EffectPassTest, ConstantsAreLocalVariablesAndSemanticsSetUsageBits) {
    Pass pass;
    // A plain value is wrapped in a variable of its own with a fixed name for its kind, so a pass
    // reads constants and shared variables the same way.
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    pass.AddSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    pass.AddTexture(0, nullptr);
    // A null transform leaves its variable without a kind, unlike the null texture above, whose
    // variable is still of the texture kind.
    pass.AddTransform(D3DTS_PROJECTION, nullptr);
    EXPECT_EQ(pass.GetRenderStates()[0].variable->GetName(), "LocalRenderState");
    EXPECT_EQ(pass.GetRenderStates()[0].variable->GetDWORD(), DWORD(D3DCULL_CCW));
    EXPECT_EQ(pass.GetTextureStageStates()[0].variable->GetName(), "LocalTextureStageState");
    EXPECT_EQ(pass.GetSamplerStates()[0].variable->GetName(), "LocalSamplerState");
    EXPECT_EQ(pass.GetTextures()[0].variable->GetName(), "LocalTexture");
    EXPECT_EQ(pass.GetTextures()[0].variable->GetKind(), TVTexture);
    EXPECT_EQ(pass.GetTransforms()[0].variable->GetName(), "LocalTransformationVariable");
    EXPECT_EQ(pass.GetTransforms()[0].variable->GetKind(), TVUndefined);

    EXPECT_FALSE(pass.UsesTangents());
    pass.SetVertexSemantics({"Normal", "Tangent", "TEXCOORD"});  // not exact: counts as Position
    pass.SetVertexSemantics({"TexCoord"});                        // adds, never clears
    EXPECT_EQ(pass.GetVertexUsage(), unsigned(Pass::UsagePosition | Pass::UsageNormal | Pass::UsageTexCoord |
                                              Pass::UsageTangent));
    EXPECT_TRUE(pass.UsesTangents());
    pass.Reset();
    EXPECT_EQ(pass.GetVertexUsage(), 0u);
    EXPECT_TRUE(pass.GetRenderStates().empty());
}

TEST_F(EffectPassTest, CopiesHoldTheirOwnShaderReferences) {
    IDirect3DPixelShader9* shader = NewPixelShader();
    IDirect3DVertexDeclaration9* declaration = NewDeclaration();
    {
        Pass pass;
        pass.AddPixelShader(shader, 0);
        pass.AddVertexShader(NewVertexShader(), declaration, 0);
        Pass copy(pass);
        // The copy refers to the same shader object. It adds a reference and creates no second
        // shader.
        EXPECT_EQ(t::LiveObjectCount(m_device, "pixelshader"), 1u);
        // Release returns the remaining count, so an AddRef and Release pair reads it without
        // changing it.
        shader->AddRef();
        EXPECT_EQ(shader->Release(), 3u);  // the fixture's, the pass's and the copy's
        // Reset gives up the pass's reference at once, leaving the fixture's and the copy's. The
        // copy must still be able to bind the shader.
        pass.Reset();
        shader->AddRef();
        EXPECT_EQ(shader->Release(), 2u);
        copy.ApplyPassStates();
        EXPECT_EQ(BoundPixelShader(), shader);
        // Unbinding keeps a reference held through the device's bindings out of the count taken
        // after the block.
        m_device->SetPixelShader(nullptr);
        m_device->SetVertexShader(nullptr);
        m_device->SetVertexDeclaration(nullptr);
    }
    // Both passes are destroyed by now, so the fixture's reference is the one left.
    shader->AddRef();
    EXPECT_EQ(shader->Release(), 1u);
}

}  // namespace
}  // namespace pelagor::test
