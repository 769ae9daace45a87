#pragma once
// One pass of a technique: the render, stage and sampler states, textures, transforms, shader
// constants and candidate shaders it sets, each read from an effect variable when the pass is
// applied. Constants written in an effect file get private variables ("Local...").
#include <string>
#include <utility>
#include <vector>

#include "Engine/ComRef.h"
#include "Engine/EffectVariable.h"

class Technique;

class Pass {
public:
    // Shader constant types; the value is what effect files and the reader use.
    enum ConstantType : int32_t {
        ConstantFloat4 = 0,          // vector value, 1 register
        ConstantMatrix = 1,          // matrix value, 4 registers
        ConstantMatrixArray = 2,     // matrix array, 4 registers per matrix
        ConstantMatrixArray4x3 = 3,  // vector array (matrix rows), 1 register per row
        ConstantFloat4Array = 4,     // vector array, 1 register per vector
    };
    // Bits of the vertex data the pass needs.
    enum VertexUsage : unsigned {
        UsagePosition = 1u << 0,
        UsageNormal = 1u << 1,
        UsageTexCoord = 1u << 2,
        UsageTangent = 1u << 3,
        UsageBinormal = 1u << 4,
    };

    struct TextureStageStateEntry {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        EffectVariablePtr variable;
    };
    struct SamplerStateEntry {
        DWORD sampler;
        D3DSAMPLERSTATETYPE type;
        EffectVariablePtr variable;
    };
    struct RenderStateEntry {
        D3DRENDERSTATETYPE state;
        EffectVariablePtr variable;
    };
    struct TextureEntry {
        DWORD stage;
        EffectVariablePtr variable;
    };
    struct TransformEntry {
        D3DTRANSFORMSTATETYPE state;
        EffectVariablePtr variable;
    };
    // Chosen when the variable is null or its DWORD equals the match value.
    struct PixelShaderEntry {
        DWORD matchValue;
        EffectVariablePtr variable;
        ComRef<IDirect3DPixelShader9> shader;
    };
    struct VertexShaderEntry {
        DWORD matchValue;
        EffectVariablePtr variable;
        ComRef<IDirect3DVertexShader9> shader;
        ComRef<IDirect3DVertexDeclaration9> declaration;
    };
    struct ShaderConstantEntry {
        UINT firstRegister;
        ConstantType type;
        EffectVariablePtr variable;
        int declaredArraySize;  // as read; applying uses the variable's own count
    };

    Pass() = default;

    // Empties every list and clears the usage bits.
    void Reset();

    // Without a variable the entry gets a private DWORD variable holding the value.
    void AddTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value,
                              EffectVariablePtr variable = nullptr);
    void AddSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, EffectVariablePtr variable = nullptr);
    void AddRenderState(D3DRENDERSTATETYPE state, DWORD value, EffectVariablePtr variable = nullptr);
    // Without a variable the stage is unbound when the pass is applied.
    void AddTexture(DWORD stage, EffectVariablePtr variable);
    // Without a variable the transform is the identity.
    void AddTransform(D3DTRANSFORMSTATETYPE state, EffectVariablePtr variable);

    void AddVertexShaderConstant(UINT firstRegister, ConstantType type, EffectVariablePtr variable,
                                 int declaredArraySize);
    void AddPixelShaderConstant(UINT firstRegister, ConstantType type, EffectVariablePtr variable,
                                int declaredArraySize);
    // A constant written in the file: a private copy of `value` (every field, name included).
    void AddVertexShaderConstant(UINT firstRegister, ConstantType type, const EffectVariable& value);
    void AddPixelShaderConstant(UINT firstRegister, ConstantType type, const EffectVariable& value);

    // The pass takes its own references to the objects.
    void AddPixelShader(IDirect3DPixelShader9* shader, DWORD matchValue, EffectVariablePtr variable = nullptr);
    void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration, DWORD matchValue,
                         EffectVariablePtr variable = nullptr);

    // Sets the usage bit of each of "Position", "Normal", "TexCoord", "Tangent", "Binormal"
    // (exact case; any other name counts as "Position"). Bits are never cleared here.
    void SetVertexSemantics(const std::vector<std::string>& semantics);
    unsigned GetVertexUsage() const { return m_vertexUsage; }
    bool UsesTangents() const { return (m_vertexUsage & UsageTangent) != 0; }

    // Entries whose variable's name is in the technique's table share that table's variable.
    void RebindVariables(const Technique& technique);

    // Sends the pass to the device through the state cache.
    void ApplyPassStates() const;

    const std::vector<TextureStageStateEntry>& GetTextureStageStates() const { return m_textureStageStates; }
    const std::vector<SamplerStateEntry>& GetSamplerStates() const { return m_samplerStates; }
    const std::vector<RenderStateEntry>& GetRenderStates() const { return m_renderStates; }
    const std::vector<TextureEntry>& GetTextures() const { return m_textures; }
    const std::vector<TransformEntry>& GetTransforms() const { return m_transforms; }
    const std::vector<PixelShaderEntry>& GetPixelShaders() const { return m_pixelShaders; }
    const std::vector<VertexShaderEntry>& GetVertexShaders() const { return m_vertexShaders; }
    const std::vector<ShaderConstantEntry>& GetPixelShaderConstants() const { return m_pixelShaderConstants; }
    const std::vector<ShaderConstantEntry>& GetVertexShaderConstants() const { return m_vertexShaderConstants; }

    // Registers a constant of the type takes for the variable's current value (0 sends nothing).
    static UINT ConstantRegisterCount(ConstantType type, const EffectVariable& variable);

private:
    std::vector<TextureStageStateEntry> m_textureStageStates;
    std::vector<SamplerStateEntry> m_samplerStates;
    std::vector<RenderStateEntry> m_renderStates;
    std::vector<TextureEntry> m_textures;
    std::vector<TransformEntry> m_transforms;
    std::vector<PixelShaderEntry> m_pixelShaders;
    std::vector<VertexShaderEntry> m_vertexShaders;
    std::vector<ShaderConstantEntry> m_pixelShaderConstants;
    std::vector<ShaderConstantEntry> m_vertexShaderConstants;
    unsigned m_vertexUsage = 0;
};
