/*
 * Walks the XML tree of an effect text and builds the Effect from the top down. Each loader parses
 * into a document of its own, and the Read methods then descend from effect to technique, pass and
 * stage. The technique and pass under construction are members that are reset and reused: a
 * finished pass is added to the technique, and a finished technique to the effect. Document order
 * matters, because register counters, stage numbers and the declarations handed to the shader
 * reader build up as elements are met. Problems with single elements end up in m_messages.
 */
#include "EffectReader.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "EffectNames.h"
#include "EffectXml.h"
#include "Utils/Log.h"
#include "platform/CRT.h"

namespace {

// The children of an element that are elements, in document order.
template <class Visit>
void ForEachChildElement(const TiXmlNode* parent, Visit visit) {
    // The visitor has no way to stop this walk, so the readers that may end early, at a Disabled
    // element for instance, spell out their own loops.
    for (const TiXmlElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement())
        visit(child);
}

// Ignores case, so "pass" and "Pass" name the same element.
bool Is(const TiXmlElement* element, const char* name) { return _stricmp(element->Value(), name) == 0; }

const char* OrEmpty(const char* text) { return text ? text : ""; }

// Register arithmetic on absurd array sizes stays within int.
int Saturate(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// How vertex and pixel shader constants differ.
struct EffectReader::ConstantKind {
    const char* element;        // for messages
    const char* localVariable;  // name of the private variable of a vector literal
    int EffectReader::*counter;
    std::vector<HlslDeclarations::Constant> HlslDeclarations::*declarations;
    void (Pass::*addWithVariable)(UINT, Pass::ConstantType, EffectVariablePtr, int);
    void (Pass::*addLocal)(UINT, Pass::ConstantType, const EffectVariable&);
};

bool EffectReader::Parse(const std::string& text, Effect* effect, TiXmlDocument& document) {
    m_pEffect = effect;
    // Has to run before the parser, which descends one call level per nested element and could
    // exhaust the stack on a very deep text. The old messages are cleared here because
    // ReadDocument, which normally does it, won't run after this refusal.
    if (XmlNestsTooDeeply(text)) {
        m_messages.clear();
        AddMessage("Error: elements nest too deeply; the text is not read.");
        return false;
    }
    ParseXmlText(document, text);
    return true;
}

bool EffectReader::LoadFromText(const char* text, size_t length, Effect* effect) {
    TiXmlDocument document;
    // Whatever the parser could build is read; its error state is not consulted.
    return Parse(text && length ? std::string(text, length) : std::string(), effect, document) &&
           ReadDocument(document);
}

bool EffectReader::LoadFromFile(const char* path, Effect* effect) {
    FILE* file = fopen(path, "rb");
    // Returns before the messages are touched, so a file that can't be opened adds none and leaves
    // those of an earlier load in place.
    if (!file) return false;
    std::string text;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    fclose(file);
    TiXmlDocument document;
    if (!Parse(text, effect, document)) return false;
    // A parse error doesn't prevent the reading: whatever part of the tree exists still goes into
    // the effect. The result is false all the same, so a false here doesn't mean that the effect
    // is unchanged.
    const bool loaded = !document.Error();
    const bool read = ReadDocument(document);
    return loaded && read;
}

bool EffectReader::ReadDocument(const TiXmlDocument& document) {
    m_messages.clear();
    bool found = false;
    // Several top-level Effect elements all go into the same effect: their techniques add up, and
    // a later Name is set over an earlier one.
    ForEachChildElement(&document, [&](const TiXmlElement* element) {
        if (!Is(element, "Effect")) return;
        found = true;
        ReadEffect(element);
    });
    return found;
}

// The returned element belongs to `document`, which is why the caller supplies the document and
// has to keep it alive while using the result.
const TiXmlElement* EffectReader::ParseBlock(const char* text, Effect* effect, TiXmlDocument& document) {
    m_messages.clear();
    if (!effect || !Parse(OrEmpty(text), effect, document)) return nullptr;
    return document.FirstChildElement();
}

bool EffectReader::ReadConditionFromText(const char* text, Effect* effect) {
    TiXmlDocument document;
    // The root's own name isn't checked; only its children decide what is read.
    const TiXmlElement* root = ParseBlock(text, effect, document);
    if (!root) return false;
    ForEachChildElement(root, [&](const TiXmlElement* child) {
        if (Is(child, "Texture")) ReadConditionTexture(child);
    });
    return true;
}

bool EffectReader::ReadNameFromText(const char* text, Effect* effect) {
    TiXmlDocument document;
    const TiXmlElement* root = ParseBlock(text, effect, document);
    if (!root) return false;
    effect->SetName(ReadElementText(root));
    return true;
}

void EffectReader::ReadEffect(const TiXmlElement* element) {
    // Children are handled in document order, and a technique is given the name the effect has at
    // that moment. A Name placed after a Technique therefore doesn't reach that technique.
    ForEachChildElement(element, [&](const TiXmlElement* child) {
        if (Is(child, "Name"))
            m_pEffect->SetName(ReadElementText(child));
        else if (Is(child, "Condition"))
            ReadCondition(child);
        else if (Is(child, "Technique"))
            ReadTechnique(child);
    });
}

void EffectReader::ReadCondition(const TiXmlElement* element) { ReadEffectCondition(element, *m_pEffect); }

void EffectReader::ReadConditionTexture(const TiXmlElement* element) { ReadConditionPair(element, *m_pEffect); }

// Builds in m_technique, which ReadPass and DeclareVariable fill as well, and adds it to the
// effect only at the end. Both early returns drop the whole technique, including the passes
// already read, while its messages stay in the list.
void EffectReader::ReadTechnique(const TiXmlElement* element) {
    m_technique.Reset();
    m_technique.SetEffectName(m_pEffect->GetName());
    m_passNumber = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (Is(child, "Name")) {
            m_technique.SetName(ReadElementText(child));
        } else if (Is(child, "Pass")) {
            // The device refused a shader object; its message is already in the list.
            if (!ReadPass(child)) return;
        } else if (Is(child, "Disabled")) {
            return;
        }
    }
    m_pEffect->AddTechnique(m_technique);
}

// Fills m_pass and adds it to the technique only when the loop reaches the end. The registers and
// declarations start afresh, so nothing carries over from the pass before.
bool EffectReader::ReadPass(const TiXmlElement* element) {
    m_pass.Reset();
    m_declarations.Clear();
    m_vertexRegister = 0;
    m_pixelRegister = 0;
    int stage = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (Is(child, "Stage"))
            ReadStage(child, stage++);
        else if (Is(child, "RenderState"))
            ReadRenderState(child);
        else if (Is(child, "Transform"))
            ReadTransform(child);
        else if (Is(child, "VertexShaderConstant"))
            ReadVertexShaderConstant(child);
        else if (Is(child, "PixelShaderConstant"))
            ReadPixelShaderConstant(child);
        else if (Is(child, "VertexShader") || Is(child, "PixelShader")) {
            const bool vertex = Is(child, "VertexShader");
            if (!(vertex ? ReadVertexShader(child) : ReadPixelShader(child))) return false;
        } else if (Is(child, "Disabled"))
            return true;
    }
    m_technique.AddPass(m_pass);
    ++m_passNumber;
    return true;
}

ShaderTarget EffectReader::CurrentShaderTarget() {
    return {m_pass, m_technique, m_passNumber, *m_pEffect, m_declarations};
}

bool EffectReader::ReadVertexShader(const TiXmlElement* element) {
    return m_shaders.ReadVertexShader(element, CurrentShaderTarget());
}

bool EffectReader::ReadPixelShader(const TiXmlElement* element) {
    return m_shaders.ReadPixelShader(element, CurrentShaderTarget());
}

void EffectReader::ReadStage(const TiXmlElement* element, int stage) {
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (Is(child, "TextureStageState"))
            ReadTextureStageState(child, stage);
        else if (Is(child, "Texture"))
            ReadTexture(child, stage);
        else if (Is(child, "SamplerState"))
            ReadSamplerState(child, stage);
        else if (Is(child, "Disabled"))
            return;
    }
}

void EffectReader::ReadTextureStageState(const TiXmlElement* element, int stage) {
    ReadState(element, StateKind::TextureStage, stage);
}

void EffectReader::ReadSamplerState(const TiXmlElement* element, int stage) {
    ReadState(element, StateKind::Sampler, stage);
}

void EffectReader::ReadRenderState(const TiXmlElement* element) { ReadState(element, StateKind::Render, 0); }

// Finds the state's number, then takes the value either from a variable or from a literal, and
// hands both forms to the pass. With a variable the number stays 0; with a literal the variable
// stays null. A failure at any step leaves the pass unchanged.
void EffectReader::ReadState(const TiXmlElement* element, StateKind kind, int stage) {
    const char* stateText = RequiredAttribute(element, "State");
    // Asked for only when State is present, so an element lacking both attributes gives one
    // message instead of two.
    const char* valueText = stateText ? RequiredAttribute(element, "Value") : nullptr;
    if (!stateText || !valueText) return;

    DWORD state = 0;
    const bool known = kind == StateKind::TextureStage ? LookupTextureStageState(stateText, state)
                       : kind == StateKind::Sampler    ? LookupSamplerState(stateText, state)
                                                       : LookupRenderState(stateText, state);
    if (!known) {
        const std::string& names = kind == StateKind::TextureStage ? TextureStageStateNames()
                                   : kind == StateKind::Sampler    ? SamplerStateNames()
                                                                   : RenderStateNames();
        AddMessage(FormatString("Error: Find: %s; expected: %s.", stateText, names.c_str()));
        return;
    }

    DWORD value = 0;
    EffectVariablePtr variable;
    std::string name;
    // Tested before the literals, so a reference is never measured against the names or numbers
    // the state allows.
    if (ParseVariableReference(valueText, name)) {
        static const std::string kNoParams[4];
        variable = DeclareVariable(name, kNoParams);
    } else {
        std::string expected;
        const bool parsed = kind == StateKind::TextureStage ? ParseTextureStageValue(state, valueText, value, expected)
                            : kind == StateKind::Sampler    ? ParseSamplerValue(state, valueText, value, expected)
                                                            : ParseRenderStateValue(state, valueText, value, expected);
        if (!parsed) {
            AddMessage(FormatString("Error: Find: %s; expected: %s.", valueText, expected.c_str()));
            return;
        }
    }
    switch (kind) {
    case StateKind::TextureStage:
        m_pass.AddTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value, variable);
        break;
    case StateKind::Sampler:
        m_pass.AddSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(state), value, variable);
        break;
    case StateKind::Render:
        m_pass.AddRenderState(static_cast<D3DRENDERSTATETYPE>(state), value, variable);
        break;
    }
}

void EffectReader::ReadTexture(const TiXmlElement* element, int stage) {
    const char* valueText = RequiredAttribute(element, "Value");
    if (!valueText) return;
    std::string name;
    if (!ParseVariableReference(valueText, name)) {
        AddMessage(FormatString("Warning: Texture value is not a variable(\"%s\").", valueText));
        return;
    }
    static const std::string kNoParams[4];
    m_pass.AddTexture(stage, DeclareVariable(name, kNoParams));
    // Recorded beside the pass's own texture entry, so that a shader read later in this pass can
    // be given a sampler for this stage and name.
    m_declarations.samplers.push_back({stage, name});
}

void EffectReader::ReadTransform(const TiXmlElement* element) {
    const char* stateText = RequiredAttribute(element, "State");
    if (!stateText) return;
    DWORD transform = 0;
    if (!LookupTransform(stateText, transform)) {
        AddMessage(FormatString("Error: Find %s; Expected: %s\n", stateText, TransformNames().c_str()));
        return;
    }
    std::string name;
    // A missing Value arrives here as null, which ParseVariableReference refuses, so it gets the
    // same message as a literal.
    if (!ParseVariableReference(element->Attribute("Value"), name)) {
        AddMessage("Transformation value must be variable\n");
        return;
    }
    static const std::string kNoParams[4];
    m_pass.AddTransform(static_cast<D3DTRANSFORMSTATETYPE>(transform), DeclareVariable(name, kNoParams));
}

void EffectReader::ReadVertexShaderConstant(const TiXmlElement* element) {
    static const ConstantKind kVertex = {
        "VertexShaderConstant", "LocalVertexShaderConstant", &EffectReader::m_vertexRegister,
        &HlslDeclarations::vertexConstants, &Pass::AddVertexShaderConstant, &Pass::AddVertexShaderConstant,
    };
    ReadShaderConstant(element, kVertex);
}

void EffectReader::ReadPixelShaderConstant(const TiXmlElement* element) {
    static const ConstantKind kPixel = {
        "PixelShaderConstant", "LocalPixelShaderConstant", &EffectReader::m_pixelRegister,
        &HlslDeclarations::pixelConstants, &Pass::AddPixelShaderConstant, &Pass::AddPixelShaderConstant,
    };
    ReadShaderConstant(element, kPixel);
}

// Works out the registers first, then binds either a variable or a literal vector to them. An
// unknown type returns before the counter moves.
void EffectReader::ReadShaderConstant(const TiXmlElement* element, const ConstantKind& kind) {
    const char* typeText = RequiredAttribute(element, "Type");
    if (!typeText) return;
    const int type = ParseConstantType(typeText);
    if (type < 0) {
        AddMessage(FormatString("Error in %s->Type: Find %s; Expected %s\n", kind.element, typeText,
                                kConstantTypesExpected));
        return;
    }

    int& counter = this->*kind.counter;
    const char* registerText = element->Attribute("Register");
    // An explicit Register also moves the counter, so later elements without the attribute
    // continue from there.
    if (registerText) counter = ParseOptionalInt(registerText);
    const int firstRegister = counter;

    const char* arraySize = element->Attribute("ArraySize");
    // A missing ArraySize counts as one element; a text without a leading number gives 0. The
    // 64-bit type keeps the multiplications below from overflowing.
    const int64_t n = arraySize ? atoi(arraySize) : 1;
    int64_t registersUsed = n;
    if (type == kConstantMatrix || type == kConstantMatrixArray) registersUsed = 4 * n;
    if (type == kConstantMatrixArray4x3) registersUsed = 3 * n;
    // A 4x3 array is counted in registers, the other types in elements. With an ArraySize of 10,
    // MatrixArray4x3 takes 30 registers and has a count of 30, while MatrixArray takes 40
    // registers and has a count of 10.
    const int elementCount = Saturate(type == kConstantMatrixArray4x3 ? registersUsed : n);
    // Advanced before the checks that follow, so an element skipped for its Value still occupies
    // its registers and its successors don't shift. A Matrix at register 4 leaves the counter at
    // 8.
    counter = Saturate(firstRegister + registersUsed);

    // Any negative register is refused, not only the -1 of an unreadable text.
    if (firstRegister < 0) {
        AddMessage(FormatString("Error in %s->Register: Find %s; Expected Integer\n", kind.element,
                                OrEmpty(registerText)));
        return;
    }

    const char* valueText = RequiredAttribute(element, "Value");
    if (!valueText) return;
    // The cast relies on Pass::ConstantType using the same numbers as EffectConstantType; change
    // the two together.
    const auto constantType = static_cast<Pass::ConstantType>(type);
    std::string name;
    if (ParseVariableReference(valueText, name)) {
        std::string params[4];
        // Params fills all four slots, and the single attributes then replace their own: Params
        // "a" with ParamY "b" gives a, b, a, a. The order of the two steps makes the specific
        // attribute win.
        if (const char* all = element->Attribute("Params"))
            for (std::string& param : params) param = all;
        static const char* const kParamNames[4] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
        for (int i = 0; i < 4; ++i)
            if (const char* param = element->Attribute(kParamNames[i])) params[i] = param;

        EffectVariablePtr variable = DeclareVariable(name, params);
        variable->SetDeclaredArraySize(static_cast<unsigned>(elementCount));
        // Array variables have their kind from load time on and no elements until their owner
        // supplies them.
        if (type == kConstantMatrixArray) variable->SetMatrixArray(nullptr, 0);
        if (type == kConstantMatrixArray4x3 || type == kConstantFloat4Array) variable->SetFloat4Array(nullptr, 0);
        (m_pass.*kind.addWithVariable)(static_cast<UINT>(firstRegister), constantType, variable, elementCount);
        (m_declarations.*kind.declarations).push_back({firstRegister, typeText, name, elementCount});
        return;
    }

    float values[4] = {};
    if (!ParseFloat4Values(valueText, values)) {
        AddMessage(FormatString("Error in %s->Value: Find %s; Expected variable or vector\n", kind.element,
                                valueText));
        return;
    }
    // A literal has no name in the effect file, so it gets the fixed one of its kind and, unlike a
    // variable, isn't added to the declarations for the shader reader.
    EffectVariable local(kind.localVariable);
    local.SetVector(D3DXVECTOR4(values[0], values[1], values[2], values[3]));
    (m_pass.*kind.addLocal)(static_cast<UINT>(firstRegister), constantType, local);
}

EffectVariablePtr EffectReader::DeclareVariable(const std::string& name, const std::string params[4]) {
    // Declaring comes first, so that the lookup by name on the next line has an entry to find. The
    // current pass number goes along, which is why m_passNumber must be right before any child of
    // a pass is read.
    m_technique.DeclareVariable(name, m_passNumber, params[0], params[1], params[2], params[3]);
    return m_technique.GetVariable(name);
}

const char* EffectReader::RequiredAttribute(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    // Only a missing attribute counts as an error here; an empty one is returned as an empty
    // string and left to the caller's own parsing.
    if (!value) AddMessage(FormatString("Error: %s without the %s attribute; skipped.", element->Value(), name));
    return value;
}
