#pragma once
// Reads the text of one effect file into an Effect: its name, condition, techniques and passes.
// A bad element never stops the reading: it becomes a message and is skipped. One reader per
// load; the caller reads the messages afterwards. Shader elements go to the shader reader it owns,
// which is handed the pass being read and the declarations read so far.
#include <cstddef>
#include <string>
#include <vector>

#include "EffectShaderReader.h"
#include "Engine/Effect.h"

class TiXmlDocument;
class TiXmlElement;

class EffectReader {
public:
    EffectReader() : m_shaders(m_messages) {}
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

    const std::vector<std::string>& GetMessages() const { return m_messages; }

private:
    friend struct EffectReaderTesting;

    enum class StateKind { TextureStage, Sampler, Render };
    struct ConstantKind;

    // The one way in for a text: remembers the effect and parses the text into `document`;
    // false (with only that message) when its elements nest too deeply to be parsed.
    bool Parse(const std::string& text, Effect* effect, TiXmlDocument& document);
    // The first element of a one-block text, or null when there is none to read into the effect.
    const TiXmlElement* ParseBlock(const char* text, Effect* effect, TiXmlDocument& document);

    void ReadEffect(const TiXmlElement* element);
    void ReadCondition(const TiXmlElement* element);
    void ReadConditionTexture(const TiXmlElement* element);
    void ReadTechnique(const TiXmlElement* element);
    // False when the device refused a shader object: the technique is dropped.
    bool ReadPass(const TiXmlElement* element);
    void ReadStage(const TiXmlElement* element, int stage);
    void ReadTextureStageState(const TiXmlElement* element, int stage);
    void ReadSamplerState(const TiXmlElement* element, int stage);
    void ReadTexture(const TiXmlElement* element, int stage);
    void ReadRenderState(const TiXmlElement* element);
    void ReadTransform(const TiXmlElement* element);
    void ReadVertexShaderConstant(const TiXmlElement* element);
    void ReadPixelShaderConstant(const TiXmlElement* element);
    bool ReadVertexShader(const TiXmlElement* element);
    bool ReadPixelShader(const TiXmlElement* element);
    // The pass being read, as the shader reader fills it.
    ShaderTarget CurrentShaderTarget();

    void ReadState(const TiXmlElement* element, StateKind kind, int stage);
    void ReadShaderConstant(const TiXmlElement* element, const ConstantKind& kind);
    // The variable of a reference, declared for the pass being read.
    EffectVariablePtr DeclareVariable(const std::string& name, const std::string params[4]);
    // A required attribute, or null with a message naming the element.
    const char* RequiredAttribute(const TiXmlElement* element, const char* name);
    void AddMessage(const std::string& message) { m_messages.push_back(message); }

    std::vector<std::string> m_messages;
    Effect* m_pEffect = nullptr;
    Technique m_technique;
    Pass m_pass;
    int m_passNumber = 0;
    int m_vertexRegister = 0;
    int m_pixelRegister = 0;
    HlslDeclarations m_declarations;
    EffectShaderReader m_shaders;
};
