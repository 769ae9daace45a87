#include "EffectShaders.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Engine/Effect.h"
#include "Engine/StateManager.h"
#include "Engine/Technique.h"
#include "EffectNames.h"
#include "EffectReader.h"
#include "EffectXml.h"
#include "Utils/Log.h"
#include "platform/Win32.h"

namespace {

// Releases a COM reference when it goes out of scope.
template <class T>
struct Held {
    T* p = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p) p->Release();
    }
};

std::vector<std::string> SplitAt(const std::string& text, const char* separators) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || (text[i] != '\0' && std::strchr(separators, text[i]))) {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

// Digits at `at` as a number (saturating); `at` moves past them. False when there are none.
bool ReadDigits(const std::string& text, size_t& at, size_t& value) {
    const size_t start = at;
    value = 0;
    constexpr size_t kLimit = 1000000000;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(kLimit, value * 10 + (text[at] - '0'));
    return at > start;
}

// The whole line matches ".*\((\d+),(\d+)\):.*"; the greedy lead takes the last such position.
bool FindPosition(const std::string& line, size_t& number, size_t& column) {
    for (size_t open = line.rfind('('); open != std::string::npos;
         open = open ? line.rfind('(', open - 1) : std::string::npos) {
        size_t at = open + 1;
        if (!ReadDigits(line, at, number) || at >= line.size() || line[at] != ',') continue;
        ++at;
        if (!ReadDigits(line, at, column) || line.compare(at, 2, "):") != 0) continue;
        return true;
    }
    return false;
}

// A message holding compiler text: FormatString refuses texts beyond its limit, so the report
// is shortened to fit rather than lost.
std::string ShortenedReport(const std::string& report) {
    constexpr size_t kRoom = 3900;
    return report.size() <= kRoom ? report : report.substr(0, kRoom) + "...\n";
}

std::string ErrorName(HRESULT hr) {
    const char* name = DXGetErrorStringA(hr);
    return name ? name : FormatString("0x%08x", unsigned(hr));
}

std::string ReaderEffectName(const EffectReader& reader) {
    return reader.GetEffect() ? reader.GetEffect()->GetName() : std::string();
}

const char* Attribute(const TiXmlElement* element, const char* name) { return element->Attribute(name); }
const char* OrEmpty(const char* text) { return text ? text : ""; }

IDirect3DDevice9* Device() { return GetStateManager()->GetDevice(); }

}  // namespace

std::string FormatShaderErrors(const std::string& source, const std::string& errors) {
    const std::vector<std::string> sourceLines = SplitAt(source, "\n");
    std::string result;
    for (const std::string& line : SplitAt(errors, "\n\r")) {
        size_t number = 0, column = 0;
        if (!FindPosition(line, number, column)) continue;
        result += line + "\n";
        // Compilers can name a line the text does not have (0, or past the end): then there is
        // no source line to show.
        if (number == 0 || number > sourceLines.size()) continue;
        std::string text = sourceLines[number - 1];
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        result += text + "\n";
        result += std::string(std::min(column, text.size()), ' ') + "^\n";
    }
    return result;
}

namespace {

typedef EffectReader::ConstantDeclaration ConstantDeclaration;

// One line per constant: "type name : register(cN);" or "type name[count] : register(cN);".
std::string ConstantLines(const std::vector<ConstantDeclaration>& constants) {
    std::string lines;
    for (const ConstantDeclaration& constant : constants) {
        const char* type = "";
        int count = 1;
        const char* kind = constant.type.c_str();
        if (EqualsNoCase(kind, "Float4")) {
            type = "float4";
        } else if (EqualsNoCase(kind, "Matrix")) {
            type = "float4x4";
        } else if (EqualsNoCase(kind, "MatrixArray")) {
            type = "float4x4";
            count = constant.elementCount;
        } else if (EqualsNoCase(kind, "MatrixArray4x3")) {
            type = "float4x3";
            count = constant.elementCount / 3;
        } else if (EqualsNoCase(kind, "Float4Array")) {
            type = "float4";
            count = constant.elementCount;
        }
        lines += std::string(type) + " " + constant.variable;
        if (count > 1) lines += "[" + std::to_string(unsigned(count)) + "]";
        lines += " : register(c" + std::to_string(unsigned(constant.firstRegister)) + ");\n";
    }
    return lines;
}

void BeginShaderElement(EffectReader::ShaderState& state, const TiXmlElement* element) {
    state.matchVariable.clear();
    state.matchValue = 0;
    state.matchDefault = -1;
    state.shaderName = OrEmpty(Attribute(element, "Name"));
}

// The variable a Match named, declared for the pass, with its default applied; none without a
// Match.
EffectVariablePtr MatchVariable(EffectReader& reader) {
    const EffectReader::ShaderState& state = reader.GetShaderState();
    if (state.matchVariable.empty()) return nullptr;
    Technique& technique = reader.GetTechnique();
    technique.DeclareVariable(state.matchVariable, reader.GetPassNumber());
    EffectVariablePtr variable = technique.GetVariable(state.matchVariable);
    // An undefined variable becomes an integer holding the default; other kinds keep their value.
    if (variable && state.matchDefault >= 0) variable->SetDWORD(DWORD(state.matchDefault));
    return variable;
}

DWORD MatchValue(EffectReader& reader, const EffectVariablePtr& variable) {
    return variable ? reader.GetShaderState().matchValue : 0;
}

// Assembles or compiles a Code element into *shader; false (after a message) when that fails,
// and false without one when the element holds no text.
bool CompileCode(EffectReader& reader, const TiXmlElement* code, bool vertex, ID3DXBuffer** shader) {
    const TiXmlNode* first = code->FirstChild();
    if (!first || !first->ToText()) return false;
    const std::string source = first->Value();
    const char* type = Attribute(code, "Type");
    Held<ID3DXBuffer> errors;
    std::string text;
    HRESULT hr;
    if (type && EqualsNoCase(type, "hlsl")) {
        text = vertex ? MakeVertexHlslHeader(reader, source) : MakePixelHlslHeader(reader, source);
        const char* entry = Attribute(code, "Entry");
        const char* profile = Attribute(code, "Profile");
        hr = D3DXCompileShader(text.c_str(), UINT(text.size()), nullptr, nullptr, entry ? entry : "main",
                               profile ? profile : (vertex ? "vs_2_0" : "ps_2_0"), 0, shader, &errors.p, nullptr);
    } else {
        text = source;
        hr = D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, shader, &errors.p);
    }
    if (SUCCEEDED(hr) && *shader) return true;
    if (*shader) {
        (*shader)->Release();
        *shader = nullptr;
    }
    std::string compilerText;
    if (errors.p && errors.p->GetBufferPointer()) {
        const char* data = static_cast<const char*>(errors.p->GetBufferPointer());
        compilerText.assign(data, strnlen(data, errors.p->GetBufferSize()));
    }
    std::string report = FormatShaderErrors(text, compilerText);
    // A report without positions would say nothing: show what the compiler said, or the result.
    if (report.empty()) report = compilerText.empty() ? ErrorName(FAILED(hr) ? hr : E_FAIL) + "\n" : compilerText;
    report = ShortenedReport(report);
    reader.AddMessage(vertex ? FormatString("Error in vertex shader: %s\n", report.c_str())
                             : FormatString("Error in pixel shader: \n%s\n", report.c_str()));
    return false;
}

}  // namespace

std::string MakeVertexHlslHeader(const EffectReader& reader, const std::string& code) {
    return ConstantLines(reader.GetVertexConstantDeclarations()) + code;
}

std::string MakePixelHlslHeader(const EffectReader& reader, const std::string& code) {
    std::string text;
    for (const EffectReader::SamplerDeclaration& sampler : reader.GetSamplerDeclarations())
        text += "sampler " + sampler.variable + " : register(s" + std::to_string(unsigned(sampler.stage)) + ");\n";
    return text + "\n" + ConstantLines(reader.GetPixelConstantDeclarations()) + "\n" + code;
}

void ReadVertexShader(EffectReader& reader, const TiXmlElement* element, Pass& pass) {
    EffectReader::ShaderState& state = reader.GetShaderState();
    BeginShaderElement(state, element);
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* name = child->Value();
        if (EqualsNoCase(name, "Declaration"))
            ReadDeclaration(reader, child, pass);
        else if (EqualsNoCase(name, "Code"))
            CompileVertexShader(reader, child, pass);
        else if (EqualsNoCase(name, "Match"))
            ReadMatch(reader, child);
    }
    const char* link = Attribute(element, "Link");
    if (!link) return;
    const auto found = state.vertexLinks.find(link);
    if (found == state.vertexLinks.end()) {
        reader.AddMessage(FormatString("Can't find link to vertex shader %s\n", link));
        return;
    }
    const EffectReader::VertexShaderLink& entry = found->second;
    const EffectVariablePtr variable = MatchVariable(reader);
    pass.AddVertexShader(entry.shader.Get(), entry.declaration.Get(), MatchValue(reader, variable), variable);
    pass.SetVertexSemantics(entry.semantics);
}

void ReadPixelShader(EffectReader& reader, const TiXmlElement* element, Pass& pass) {
    EffectReader::ShaderState& state = reader.GetShaderState();
    BeginShaderElement(state, element);
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* name = child->Value();
        if (EqualsNoCase(name, "Code"))
            CompilePixelShader(reader, child, pass);
        else if (EqualsNoCase(name, "Match"))
            ReadMatch(reader, child);
    }
    const char* link = Attribute(element, "Link");
    if (!link) return;
    const auto found = state.pixelLinks.find(link);
    if (found == state.pixelLinks.end()) {
        reader.AddMessage(FormatString("Can't find link to pixel shader %s\n", link));
        return;
    }
    const EffectVariablePtr variable = MatchVariable(reader);
    pass.AddPixelShader(found->second.Get(), MatchValue(reader, variable), variable);
}

void ReadMatch(EffectReader& reader, const TiXmlElement* element) {
    EffectReader::ShaderState& state = reader.GetShaderState();
    std::string name;
    const char* value = Attribute(element, "Value");
    if (!value || !ParseVariableReference(value, name)) {
        reader.AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    state.matchVariable = name;
    const char* equal = Attribute(element, "Equal");
    unsigned matchValue = 0;
    if (!equal || std::sscanf(equal, "%u", &matchValue) != 1) {
        reader.AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    state.matchValue = matchValue;
    int fallback = -1;
    const char* defaultText = Attribute(element, "Default");
    state.matchDefault = defaultText && std::sscanf(defaultText, "%i", &fallback) == 1 ? fallback : -1;
}

void ReadDeclaration(EffectReader& reader, const TiXmlElement* element, Pass&) {
    EffectReader::ShaderState& state = reader.GetShaderState();
    state.streamNumber = 0;
    state.vertexElements.clear();
    state.semantics.clear();
    state.usageCounters.clear();
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (!EqualsNoCase(child->Value(), "Stream")) continue;
        ReadStream(reader, child);
        ++state.streamNumber;
    }
    state.vertexElements.push_back({0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
}

void ReadStream(EffectReader& reader, const TiXmlElement* element) {
    reader.GetShaderState().streamOffset = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (EqualsNoCase(child->Value(), "Register")) ReadStreamRegister(reader, child);
}

void ReadStreamRegister(EffectReader& reader, const TiXmlElement* element) {
    EffectReader::ShaderState& state = reader.GetShaderState();
    const char* semantics = Attribute(element, "Semantics");
    if (!semantics) {
        reader.AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    const char* numberText = Attribute(element, "Number");
    int number = -1;
    if (!numberText || std::sscanf(numberText, "%i", &number) != 1 || number == -1) {
        reader.AddMessage(FormatString("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                       OrEmpty(numberText)));
        return;
    }
    const char* typeText = OrEmpty(Attribute(element, "Type"));
    BYTE type = 0, usage = 0;
    std::string expectedTypes, expectedUsages;
    const bool typeKnown = ParseDeclType(typeText, type, expectedTypes);
    const bool usageKnown = ParseDeclUsage(semantics, usage, expectedUsages);
    const int usageIndex = state.usageCounters[usage]++;  // counted also when the element is rejected
    if (!typeKnown)
        reader.AddMessage(FormatString("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                                       typeText, expectedTypes.c_str()));
    if (!usageKnown)
        reader.AddMessage(
            FormatString("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n", semantics,
                         expectedUsages.c_str()));
    if (typeKnown && usageKnown) {
        state.vertexElements.push_back(
            {state.streamNumber, state.streamOffset, type, D3DDECLMETHOD_DEFAULT, usage, BYTE(usageIndex)});
        state.streamOffset = WORD(state.streamOffset + DeclTypeSize(type));
    }
    state.semantics.push_back(semantics);
}

void CompileVertexShader(EffectReader& reader, const TiXmlElement* code, Pass& pass) {
    Held<ID3DXBuffer> compiled;
    if (!CompileCode(reader, code, true, &compiled.p)) return;
    EffectReader::ShaderState& state = reader.GetShaderState();
    IDirect3DDevice9* device = Device();
    Held<IDirect3DVertexDeclaration9> declaration;
    // Before any Declaration the element list is empty, which the device refuses.
    HRESULT hr = !device ? D3DERR_INVALIDCALL
                         : device->CreateVertexDeclaration(
                               state.vertexElements.empty() ? nullptr : state.vertexElements.data(), &declaration.p);
    if (FAILED(hr)) {
        reader.AddMessage(FormatString("Effect %s: Failed to create vertex declaration: %s\n",
                                       ReaderEffectName(reader).c_str(), ErrorName(hr).c_str()));
        throw ErrorVertexShaderLoading();
    }
    Held<IDirect3DVertexShader9> shader;
    hr = device->CreateVertexShader(static_cast<const DWORD*>(compiled.p->GetBufferPointer()), &shader.p);
    if (FAILED(hr)) {
        reader.AddMessage(FormatString("Effect %s: Failed to create vertex shader: %s\n",
                                       ReaderEffectName(reader).c_str(), ErrorName(hr).c_str()));
        throw ErrorVertexShaderLoading();
    }
    const EffectVariablePtr variable = MatchVariable(reader);
    pass.AddVertexShader(shader.p, declaration.p, MatchValue(reader, variable), variable);
    pass.SetVertexSemantics(state.semantics);
    if (!state.shaderName.empty())
        state.vertexLinks[state.shaderName] =
            EffectReader::VertexShaderLink{Pass::ComRef<IDirect3DVertexShader9>(shader.p), state.semantics,
                                           Pass::ComRef<IDirect3DVertexDeclaration9>(declaration.p)};
}

void CompilePixelShader(EffectReader& reader, const TiXmlElement* code, Pass& pass) {
    Held<ID3DXBuffer> compiled;
    if (!CompileCode(reader, code, false, &compiled.p)) return;
    EffectReader::ShaderState& state = reader.GetShaderState();
    IDirect3DDevice9* device = Device();
    Held<IDirect3DPixelShader9> shader;
    const HRESULT hr =
        !device ? D3DERR_INVALIDCALL
                : device->CreatePixelShader(static_cast<const DWORD*>(compiled.p->GetBufferPointer()), &shader.p);
    if (FAILED(hr)) {
        reader.AddMessage(FormatString("Effect %s: Failed to create pixel shader: %s\n",
                                       ReaderEffectName(reader).c_str(), ErrorName(hr).c_str()));
        throw ErrorPixelShaderLoading();
    }
    const EffectVariablePtr variable = MatchVariable(reader);
    pass.AddPixelShader(shader.p, MatchValue(reader, variable), variable);
    if (!state.shaderName.empty()) state.pixelLinks[state.shaderName] = Pass::ComRef<IDirect3DPixelShader9>(shader.p);
}
