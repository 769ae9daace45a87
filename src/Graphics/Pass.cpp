/*
 * Holds the device state of one effect pass as lists of entries and sends them to Direct3D in
 * ApplyPassStates. The Add methods fill the lists, and each state, texture, transform or constant
 * reads its value through a shared EffectVariable, so a changed variable takes effect at the next
 * apply without touching the pass. Literals are wrapped in local variables to fit the same path.
 * RebindVariables swaps the variables for a technique's own of the same name. Shaders are chosen
 * at apply time by comparing a variable with each entry's match value.
 */
#include "Engine/Pass.h"

#include <algorithm>
#include <memory>

#include "Engine/StateManager.h"
#include "Engine/Technique.h"

namespace {

// Gives a literal a variable of its own, so ApplyPassStates can dereference entry.variable without
// a null check or a second case for constants.
EffectVariablePtr LocalDWORD(const char* name, DWORD value) {
    auto variable = std::make_shared<EffectVariable>(name);
    variable->SetDWORD(value);
    return variable;
}

// Matches by name alone and replaces the shared pointer. A null variable, an unknown name or a
// record without a variable leaves the entry as it was.
void Rebind(EffectVariablePtr& variable, const Technique& technique) {
    if (!variable) return;
    const TechniqueVariable* record = technique.FindVariable(variable->GetName());
    if (record && record->variable) variable = record->variable;
}

// Where a constant's registers come from: the variable's value, or its array.
const float* ConstantData(Pass::ConstantType type, const EffectVariable& variable) {
    switch (type) {
    case Pass::ConstantFloat4:
        return variable.GetVector();
    case Pass::ConstantMatrix:
        return &variable.GetMatrix().m[0][0];
    case Pass::ConstantMatrixArray:
        return variable.GetMatrixArray() ? &variable.GetMatrixArray()->m[0][0] : nullptr;
    // Both kinds read the float4 array, so 4x3 matrices must already be stored there as rows of
    // four floats.
    case Pass::ConstantMatrixArray4x3:
    case Pass::ConstantFloat4Array:
        return variable.GetFloat4Array() ? static_cast<const float*>(*variable.GetFloat4Array()) : nullptr;
    }
    return nullptr;
}

// The device method is a template argument, so the vertex and pixel constants share one loop.
template <HRESULT (IDirect3DDevice9::*Set)(UINT, const float*, UINT)>
void SendConstants(IDirect3DDevice9* device, const std::vector<Pass::ShaderConstantEntry>& constants) {
    for (const Pass::ShaderConstantEntry& constant : constants) {
        const UINT count = Pass::ConstantRegisterCount(constant.type, *constant.variable);
        const float* data = ConstantData(constant.type, *constant.variable);
        // An array that was never filled gives a null pointer or a zero count and is skipped; its
        // registers keep what they held before.
        if (count && data) (device->*Set)(constant.firstRegister, data, count);
    }
}

// The first hit in the order of adding wins. An entry without a variable matches at once, so it
// serves as a default when added last and hides the entries behind it when added earlier. Null
// means that nothing matched.
template <class Entry>
const Entry* SelectShader(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries)
        if (!entry.variable || entry.variable->GetDWORD() == entry.matchValue) return &entry;
    return nullptr;
}

}  // namespace

// Assigning a new Pass covers each member, so a field added later is reset without a change here.
void Pass::Reset() { *this = Pass(); }

// The value counts only when no variable is given; otherwise it is ignored and the variable
// decides. AddSamplerState and AddRenderState follow the same rule.
void Pass::AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value,
                                EffectVariablePtr variable) {
    if (!variable) variable = LocalDWORD("LocalTextureStageState", value);
    m_textureStageStates.push_back({stage, type, std::move(variable)});
}

void Pass::AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, EffectVariablePtr variable) {
    if (!variable) variable = LocalDWORD("LocalSamplerState", value);
    m_samplerStates.push_back({sampler, type, std::move(variable)});
}

void Pass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value, EffectVariablePtr variable) {
    if (!variable) variable = LocalDWORD("LocalRenderState", value);
    m_renderStates.push_back({state, std::move(variable)});
}

void Pass::AddTexture(DWORD stage, EffectVariablePtr variable) {
    // Without a variable the entry holds a null texture, so applying the pass unbinds that stage
    // instead of leaving the previous texture on it.
    if (!variable) {
        variable = std::make_shared<EffectVariable>("LocalTexture");
        variable->SetTexture(nullptr);
    }
    m_textures.push_back({stage, std::move(variable)});
}

void Pass::AddTransform(D3DTRANSFORMSTATETYPE state, EffectVariablePtr variable) {
    if (!variable) variable = std::make_shared<EffectVariable>("LocalTransformationVariable");
    m_transforms.push_back({state, std::move(variable)});
}

// The declared size is just stored with the entry; how many registers are sent comes from
// ConstantRegisterCount at apply time.
void Pass::AddVertexShaderConstant(UINT firstRegister, ConstantType type, EffectVariablePtr variable,
                                   int declaredArraySize) {
    if (!variable) variable = std::make_shared<EffectVariable>("LocalVertexShaderConstant");
    m_vertexShaderConstants.push_back({firstRegister, type, std::move(variable), declaredArraySize});
}

void Pass::AddPixelShaderConstant(UINT firstRegister, ConstantType type, EffectVariablePtr variable,
                                  int declaredArraySize) {
    if (!variable) variable = std::make_shared<EffectVariable>("LocalPixelShaderConstant");
    m_pixelShaderConstants.push_back({firstRegister, type, std::move(variable), declaredArraySize});
}

// The list needs a shared pointer and the caller has only a reference, so the value is assigned to
// a new variable that the pass keeps alive.
void Pass::AddVertexShaderConstant(UINT firstRegister, ConstantType type, const EffectVariable& value) {
    auto variable = std::make_shared<EffectVariable>("LocalVertexShaderConstant");
    *variable = value;
    AddVertexShaderConstant(firstRegister, type, std::move(variable), 0);
}

void Pass::AddPixelShaderConstant(UINT firstRegister, ConstantType type, const EffectVariable& value) {
    auto variable = std::make_shared<EffectVariable>("LocalPixelShaderConstant");
    *variable = value;
    AddPixelShaderConstant(firstRegister, type, std::move(variable), 0);
}

// A null variable is stored as it is, unlike in the state lists: SelectShader reads it as "matches
// always".
void Pass::AddPixelShader(IDirect3DPixelShader9* shader, DWORD matchValue, EffectVariablePtr variable) {
    m_pixelShaders.push_back({matchValue, std::move(variable), ComRef<IDirect3DPixelShader9>(shader)});
}

void Pass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                           DWORD matchValue, EffectVariablePtr variable) {
    m_vertexShaders.push_back({matchValue, std::move(variable), ComRef<IDirect3DVertexShader9>(shader),
                               ComRef<IDirect3DVertexDeclaration9>(declaration)});
}

// Each name sets the bit of its position in kNames: Position and TexCoord give 1 | 4 = 5. Bits add
// up over several calls, and the comparison is case-sensitive.
void Pass::SetVertexSemantics(const std::vector<std::string>& semantics) {
    static const char* const kNames[] = {"Position", "Normal", "TexCoord", "Tangent", "Binormal"};
    for (const std::string& name : semantics) {
        unsigned bit = 0;
        for (unsigned i = 0; i < 5; ++i)
            if (name == kNames[i]) bit = i;
        m_vertexUsage |= 1u << bit;
    }
}

// Covers the nine lists whose entries carry a variable; a new list of that kind needs its own line
// here, or its entries would go on reading the old variables.
void Pass::RebindVariables(const Technique& technique) {
    for (auto& entry : m_textureStageStates) Rebind(entry.variable, technique);
    for (auto& entry : m_samplerStates) Rebind(entry.variable, technique);
    for (auto& entry : m_renderStates) Rebind(entry.variable, technique);
    for (auto& entry : m_textures) Rebind(entry.variable, technique);
    for (auto& entry : m_transforms) Rebind(entry.variable, technique);
    for (auto& entry : m_pixelShaders) Rebind(entry.variable, technique);
    for (auto& entry : m_vertexShaders) Rebind(entry.variable, technique);
    for (auto& entry : m_pixelShaderConstants) Rebind(entry.variable, technique);
    for (auto& entry : m_vertexShaderConstants) Rebind(entry.variable, technique);
}

// Counts registers of four floats: a matrix takes 4, and an array of 10 full matrices takes 40.
// The float4 and 4x3 arrays already count in float4 units, so no factor is applied. An unknown
// type gives 0, which SendConstants skips.
UINT Pass::ConstantRegisterCount(ConstantType type, const EffectVariable& variable) {
    switch (type) {
    case ConstantFloat4:
        return 1;
    case ConstantMatrix:
        return 4;
    case ConstantMatrixArray:
        return 4 * variable.GetMatrixCount();
    case ConstantMatrixArray4x3:
    case ConstantFloat4Array:
        return variable.GetFloat4Count();
    }
    return 0;
}

// Fixed order: states, textures and the next stage switched off, transforms, then the pixel
// and vertex shaders chosen by their match values with their constants.
void Pass::ApplyPassStates() const {
    CStateManager* cache = GetStateManager();
    IDirect3DDevice9* device = cache->GetDevice();
    for (const RenderStateEntry& entry : m_renderStates) cache->SetRenderState(entry.state, entry.variable->GetDWORD());

    // Stays -1 when the pass names no stage, so the next stage is 0 and texturing is switched off
    // completely.
    int highestStage = -1;
    for (const TextureStageStateEntry& entry : m_textureStageStates) {
        cache->SetTextureStageState(entry.stage, entry.type, entry.variable->GetDWORD());
        highestStage = std::max(highestStage, int(entry.stage));
    }
    for (const SamplerStateEntry& entry : m_samplerStates) {
        cache->SetSamplerState(entry.sampler, entry.type, entry.variable->GetDWORD());
        highestStage = std::max(highestStage, int(entry.sampler));
    }
    for (const TextureEntry& entry : m_textures) {
        // Textures go straight to the device, not through the state cache, so they need the null
        // check that the cached states don't.
        if (device) device->SetTexture(entry.stage, entry.variable->GetTexture());
        highestStage = std::max(highestStage, int(entry.stage));
    }
    // The fixed-function cascade ends right after the pass's last stage.
    if (highestStage < 7) {
        // With textures on stages 0 and 1, stage 2 is disabled and its texture cleared. Samplers
        // count towards the highest stage too. Stage 7 is the last of eight, so nothing follows
        // it.
        const DWORD next = DWORD(highestStage + 1);
        cache->SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        if (device) device->SetTexture(next, nullptr);
    }

    for (const TransformEntry& entry : m_transforms) cache->SetTransform(entry.state, &entry.variable->GetMatrix());

    // What comes next talks to the device directly; without one, only the cached states and
    // transforms are applied.
    if (!device) return;
    if (const PixelShaderEntry* pixel = SelectShader(m_pixelShaders)) {
        // Constants are sent only when a shader was chosen, since the fixed-function path doesn't
        // read them.
        SendConstants<&IDirect3DDevice9::SetPixelShaderConstantF>(device, m_pixelShaderConstants);
        device->SetPixelShader(pixel->shader.Get());
    } else {
        // No match means no pixel shader, so one left by an earlier pass can't stay active.
        device->SetPixelShader(nullptr);
    }

    const VertexShaderEntry* vertex = SelectShader(m_vertexShaders);
    if (!vertex) return;  // the vertex shader bound before stays
    SendConstants<&IDirect3DDevice9::SetVertexShaderConstantF>(device, m_vertexShaderConstants);
    // A vertex shader writes the texture coordinates itself: untransformed, one set per stage.
    for (DWORD stage = 0; stage < 8; ++stage) {
        // This runs after the pass's own stage states and therefore overrides any coordinate index
        // or transform flags they set, on all eight stages.
        cache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        cache->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    device->SetVertexShader(vertex->shader.Get());
    device->SetVertexDeclaration(vertex->declaration.Get());
}
