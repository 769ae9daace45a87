#pragma once
// Reads the text of one effect file into an Effect: its name, condition, techniques and passes.
// A bad element never stops the reading: it becomes a message and is skipped. One reader per
// load; the caller reads the messages afterwards.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Engine/Effect.h"
#include "platform/Direct3D9.h"

class TiXmlDocument;
class TiXmlElement;

class EffectReader {
public:
    // A constant with a variable, for the declarations put in front of HLSL code.
    struct ConstantDeclaration {
        int firstRegister;
        std::string type;  // the Type text as written
        std::string variable;
        int elementCount;
    };
    // A Texture element, for the sampler declarations put in front of HLSL pixel code.
    struct SamplerDeclaration {
        int stage;
        std::string variable;
    };
    struct VertexShaderLink {
        Pass::ComRef<IDirect3DVertexShader9> shader;
        std::vector<std::string> semantics;
        Pass::ComRef<IDirect3DVertexDeclaration9> declaration;
    };
    // What the shader elements keep between elements of one file (the declaration being built,
    // named shaders, Match settings).
    struct ShaderState {
        std::vector<D3DVERTEXELEMENT9> vertexElements;
        std::vector<std::string> semantics;
        WORD streamNumber = 0;
        WORD streamOffset = 0;
        std::map<BYTE, int> usageCounters;
        std::string shaderName;
        std::map<std::string, VertexShaderLink> vertexLinks;
        std::map<std::string, Pass::ComRef<IDirect3DPixelShader9>> pixelLinks;
        std::string matchVariable;
        DWORD matchValue = 0;
        int matchDefault = -1;  // -1: none
    };

    EffectReader() = default;
    EffectReader(const EffectReader&) = delete;
    EffectReader& operator=(const EffectReader&) = delete;

    // Parses `length` bytes and reads them into `effect`; false when there is no Effect element
    // (the effect is then left as it was).
    bool LoadFromText(const char* text, size_t length, Effect* effect);
    // Loads the file itself; true when both loading and reading succeed.
    bool LoadFromFile(const char* path, Effect* effect);
    // Clears the messages and reads every top-level Effect element; false when there is none.
    bool ReadDocument(const TiXmlDocument& document);
    // Only the Texture children of the first top-level element.
    bool ReadConditionFromText(const char* text, Effect* effect);
    // The text of the first top-level element becomes the effect's name.
    bool ReadNameFromText(const char* text, Effect* effect);

    void ReadEffect(const TiXmlElement* element);
    void ReadCondition(const TiXmlElement* element);
    void ReadConditionTexture(const TiXmlElement* element);
    void ReadTechnique(const TiXmlElement* element);
    void ReadPass(const TiXmlElement* element);
    void ReadStage(const TiXmlElement* element, int stage);
    void ReadTextureStageState(const TiXmlElement* element, int stage);
    void ReadSamplerState(const TiXmlElement* element, int stage);
    void ReadTexture(const TiXmlElement* element, int stage);
    void ReadRenderState(const TiXmlElement* element);
    void ReadTransform(const TiXmlElement* element);
    void ReadVertexShaderConstant(const TiXmlElement* element);
    void ReadPixelShaderConstant(const TiXmlElement* element);

    void AddMessage(const std::string& message) { m_messages.push_back(message); }
    const std::vector<std::string>& GetMessages() const { return m_messages; }

    // For the shader elements of a pass.
    Effect* GetEffect() const { return m_pEffect; }
    void SetEffect(Effect* effect) { m_pEffect = effect; }
    Technique& GetTechnique() { return m_technique; }
    Pass& GetPass() { return m_pass; }
    int GetPassNumber() const { return m_passNumber; }
    ShaderState& GetShaderState() { return m_shaders; }
    const std::vector<ConstantDeclaration>& GetVertexConstantDeclarations() const { return m_vertexConstants; }
    const std::vector<ConstantDeclaration>& GetPixelConstantDeclarations() const { return m_pixelConstants; }
    const std::vector<SamplerDeclaration>& GetSamplerDeclarations() const { return m_samplers; }

private:
    const TiXmlElement* ParseBlock(const char* text, Effect* effect, TiXmlDocument& document);
    enum class StateKind { TextureStage, Sampler, Render };
    struct ConstantKind;

    void ReadState(const TiXmlElement* element, StateKind kind, int stage);
    void ReadShaderConstant(const TiXmlElement* element, const ConstantKind& kind);
    // The variable of a reference, declared for the pass being read.
    EffectVariablePtr DeclareVariable(const std::string& name, const std::string params[4]);
    // A required attribute, or null with a message naming the element.
    const char* RequiredAttribute(const TiXmlElement* element, const char* name);

    std::vector<std::string> m_messages;
    Effect* m_pEffect = nullptr;
    Technique m_technique;
    Pass m_pass;
    int m_passNumber = 0;
    int m_vertexRegister = 0;
    int m_pixelRegister = 0;
    ShaderState m_shaders;
    std::vector<ConstantDeclaration> m_vertexConstants;
    std::vector<ConstantDeclaration> m_pixelConstants;
    std::vector<SamplerDeclaration> m_samplers;
};
