/*
 * Turns the VertexShader and PixelShader elements of an effect file into Direct3D shader objects
 * and adds them to the pass being filled. Each element starts with BeginElement, then its children
 * are handled in document order, so a Declaration or Match affects the Code elements after it, and
 * a Link attribute comes last. A Code element goes through CompileCode, then the device, then into
 * the pass, and is kept under the element's name if it has one. The vertex declaration and the
 * named shaders stay in m_state from one element to the next. Only a failed creation of a device
 * object makes a read return false.
 */
#include "EffectShaderReader.h"

#include <tinyxml.h>

#include <algorithm>
#include <boost/regex.hpp>
#include <cstdio>
#include <cstring>

#include "EffectNames.h"
#include "Engine/Effect.h"
#include "Engine/Pass.h"
#include "Engine/StateManager.h"
#include "Engine/Technique.h"
#include "Utils/Log.h"
#include "platform/CRT.h"
#include "platform/D3DX9.h"
#include "platform/Win32.h"

namespace {

// Empty pieces are kept, so entry n - 1 of a split source is its line n; "a\n\nb" gives "a", ""
// and "b".
std::vector<std::string> SplitAt(const std::string& text, const char* separators) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Runs one step past the last character so that the final piece is closed as well. The '\0'
    // test is needed because strchr also finds the terminator of separators, which would make a
    // zero character split the text.
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || (text[i] != '\0' && std::strchr(separators, text[i]))) {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

// Digits as a number, saturating: a compiler may name any line.
size_t Number(const boost::ssub_match& digits) {
    constexpr size_t kLimit = 1000000000;
    size_t value = 0;
    for (const char c : std::string(digits)) value = std::min(kLimit, value * 10 + size_t(c - '0'));
    return value;
}

// The whole line matches ".*\((\d+),(\d+)\):.*"; the greedy lead takes the last such position.
bool FindPosition(const std::string& line, size_t& number, size_t& column) {
    static const boost::regex kPosition(R"(.*\((\d+),(\d+)\):.*)", boost::regex::ECMAScript);
    boost::smatch match;
    // Boost throws when matching a long line gets too complex. Such a line is logged and treated
    // as one without a position, so the rest of the compiler's output is still reported.
    try {
        if (!boost::regex_match(line, match, kPosition)) return false;
    } catch (const std::exception& e) {
        LogMessage(GetMainLog(), "Error: compiler message of %u characters not read: %s\n", unsigned(line.size()),
                   e.what());
        return false;
    }
    number = Number(match[1]);
    column = Number(match[2]);
    return true;
}

// The caret goes where the compiler's column says, also past the end of the line (a missing
// token there); a column no source line reaches is cut to one place past the line's end.
size_t CaretColumn(size_t column, const std::string& line) {
    // The result becomes a run of spaces, so without this limit a reported column of 1000000000
    // would ask for a gigabyte of them. On a line of 20 characters, column 30 stays 30 and column
    // 5000 becomes 20.
    constexpr size_t kSaneColumn = 4096;
    return column <= kSaneColumn ? column : line.size();
}

// A message holding compiler text: FormatString refuses texts beyond its limit, so the report
// is shortened to fit rather than lost.
std::string ShortenedReport(const std::string& report) {
    constexpr size_t kRoom = 3900;
    return report.size() <= kRoom ? report : report.substr(0, kRoom) + "...\n";
}

// Falls back to the hex code, such as 0x80004005 for E_FAIL, when the lookup has no text, because
// a std::string must not be built from null.
std::string ErrorName(HRESULT hr) {
    const char* name = DXGetErrorStringA(hr);
    return name ? name : FormatString("0x%08x", unsigned(hr));
}

// Ignores case, so element names and Type texts in effect files may be written in any case.
bool Is(const char* name, const char* wanted) { return _stricmp(name, wanted) == 0; }
const char* TextOrEmpty(const char* text) { return text ? text : ""; }

IDirect3DDevice9* CurrentDevice() { return GetStateManager()->GetDevice(); }

// HLSL type and element count of a constant's Type text.
struct HlslType {
    const char* kind;
    const char* type;
    int divisor;  // 0: one element; else the element count divided by this
};
constexpr HlslType kHlslTypes[] = {
    {"Float4", "float4", 0},          {"Matrix", "float4x4", 0},       {"MatrixArray", "float4x4", 1},
    {"MatrixArray4x3", "float4x3", 3}, {"Float4Array", "float4", 1},
};

// One line per constant: "type name : register(cN);" or "type name[count] : register(cN);".
std::string ConstantLines(const std::vector<HlslDeclarations::Constant>& constants) {
    std::string lines;
    for (const HlslDeclarations::Constant& constant : constants) {
        const char* type = "";
        int count = 1;
        for (const HlslType& known : kHlslTypes)
            if (Is(constant.type.c_str(), known.kind)) {
                type = known.type;
                // A MatrixArray4x3 with an elementCount of 12 gives 12 / 3 = 4 and is declared as
                // "float4x3 name[4]". A count of 1 or less is written without brackets.
                count = known.divisor ? constant.elementCount / known.divisor : 1;
            }
        lines += std::string(type) + " " + constant.variable;
        if (count > 1) lines += "[" + std::to_string(unsigned(count)) + "]";
        lines += " : register(c" + std::to_string(unsigned(constant.firstRegister)) + ");\n";
    }
    return lines;
}

}  // namespace

// The source has to be the exact text the compiler was given, generated declarations included,
// because line numbers count from its start. For the source "a\nbcdef" and the error "x(2,4):
// bad", the result is the error line, then "bcdef", then four spaces and the caret.
std::string FormatShaderErrors(const std::string& source, const std::string& errors) {
    // Splits at '\n' alone: splitting at '\r' too would add an empty entry for every "\r\n" and
    // shift the numbering. The error text can be split at both, since empty pieces hold no
    // position and are dropped.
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
        result += std::string(CaretColumn(column, text), ' ') + "^\n";
    }
    return result;
}

std::string MakeVertexHlslHeader(const HlslDeclarations& declarations, const std::string& code) {
    return ConstantLines(declarations.vertexConstants) + code;
}

std::string MakePixelHlslHeader(const HlslDeclarations& declarations, const std::string& code) {
    std::string text;
    for (const HlslDeclarations::Sampler& sampler : declarations.samplers)
        text += "sampler " + sampler.variable + " : register(s" + std::to_string(unsigned(sampler.stage)) + ");\n";
    return text + "\n" + ConstantLines(declarations.pixelConstants) + "\n" + code;
}

// Clears only what belongs to a single element, so a Match of the previous element can't leak into
// this one. The declaration and the links are left alone because later elements build on them. A
// missing Name gives an empty shaderName, which keeps the shader out of the link maps.
void EffectShaderReader::BeginElement(const TiXmlElement* element) {
    m_state.matchVariable.clear();
    m_state.matchValue = 0;
    m_state.matchDefault = -1;
    m_state.shaderName = TextOrEmpty(element->Attribute("Name"));
}

// Returns null without a Match, and MatchValue then gives 0. The variable is declared for this
// pass before it is looked up. A matchDefault of 0 is a real default and gets written, while a
// negative one leaves the variable as it is.
EffectVariablePtr EffectShaderReader::MatchVariable(const ShaderTarget& target) const {
    if (m_state.matchVariable.empty()) return nullptr;
    target.technique.DeclareVariable(m_state.matchVariable, target.passNumber);
    EffectVariablePtr variable = target.technique.GetVariable(m_state.matchVariable);
    // An undefined variable becomes an integer holding the default; other kinds keep their value.
    if (variable && m_state.matchDefault >= 0) variable->SetDWORD(DWORD(m_state.matchDefault));
    return variable;
}

// An element without a Declaration of its own uses the one read before it, since only
// ReadDeclaration clears those lists. A false from CompileVertexShader ends the read at once, so
// later children and the Link are not handled.
bool EffectShaderReader::ReadVertexShader(const TiXmlElement* element, const ShaderTarget& target) {
    BeginElement(element);
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* name = child->Value();
        if (Is(name, "Declaration"))
            ReadDeclaration(child);
        else if (Is(name, "Code")) {
            if (!CompileVertexShader(child, target)) return false;
        } else if (Is(name, "Match"))
            ReadMatch(child);
    }
    // Comes after the children so that a Match inside the element applies to the linked shader
    // too.
    if (const char* link = element->Attribute("Link")) LinkVertexShader(link, target);
    return true;
}

bool EffectShaderReader::ReadPixelShader(const TiXmlElement* element, const ShaderTarget& target) {
    BeginElement(element);
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* name = child->Value();
        if (Is(name, "Code")) {
            if (!CompilePixelShader(child, target)) return false;
        } else if (Is(name, "Match"))
            ReadMatch(child);
    }
    if (const char* link = element->Attribute("Link")) LinkPixelShader(link, target);
    return true;
}

// Finds only shaders compiled earlier by this reader under that name. The stored entry brings its
// own declaration and semantics, so the Declaration read last plays no part here. An unknown name
// is a message and the pass goes on. Linking adds no entry under the linking element's own name.
void EffectShaderReader::LinkVertexShader(const char* link, const ShaderTarget& target) {
    const auto found = m_state.vertexLinks.find(link);
    if (found == m_state.vertexLinks.end()) {
        AddMessage(FormatString("Can't find link to vertex shader %s\n", link));
        return;
    }
    const VertexShaderLink& entry = found->second;
    const EffectVariablePtr variable = MatchVariable(target);
    target.pass.AddVertexShader(entry.shader.Get(), entry.declaration.Get(), MatchValue(variable), variable);
    target.pass.SetVertexSemantics(entry.semantics);
}

// Pixel shaders have their own map, so a vertex and a pixel shader may share a name without
// replacing each other.
void EffectShaderReader::LinkPixelShader(const char* link, const ShaderTarget& target) {
    const auto found = m_state.pixelLinks.find(link);
    if (found == m_state.pixelLinks.end()) {
        AddMessage(FormatString("Can't find link to pixel shader %s\n", link));
        return;
    }
    const EffectVariablePtr variable = MatchVariable(target);
    target.pass.AddPixelShader(found->second.Get(), MatchValue(variable), variable);
}

void EffectShaderReader::ReadMatch(const TiXmlElement* element) {
    std::string name;
    const char* value = element->Attribute("Value");
    if (!value || !ParseVariableReference(value, name)) {
        AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    // Stored before Equal is checked: a Match with an unreadable Equal still names its variable,
    // while the value and default stay as they were, which is 0 and -1 right after BeginElement.
    m_state.matchVariable = name;
    const char* equal = element->Attribute("Equal");
    unsigned matchValue = 0;
    if (!equal || std::sscanf(equal, "%u", &matchValue) != 1) {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_state.matchValue = matchValue;
    int fallback = -1;
    const char* defaultText = element->Attribute("Default");
    // "%i" also reads hex and octal, so "0x10" gives 16, whereas the "%u" used for Equal reads
    // decimal only. Text that is no number leaves -1, meaning no default.
    m_state.matchDefault = defaultText && std::sscanf(defaultText, "%i", &fallback) == 1 ? fallback : -1;
}

// Each Declaration replaces the one before. The usage counters are cleared here and not per
// stream, so usage indices run on across streams: the same usage in streams 0 and 1 gets the
// indices 0 and 1.
void EffectShaderReader::ReadDeclaration(const TiXmlElement* element) {
    m_state.streamNumber = 0;
    m_state.vertexElements.clear();
    m_state.semantics.clear();
    m_state.usageCounters.clear();
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (!Is(child->Value(), "Stream")) continue;
        ReadStream(child);
        ++m_state.streamNumber;
    }
    // This is the end marker (D3DDECL_END) that CreateVertexDeclaration looks for; the API takes
    // no element count, so without the marker it would read past the vector.
    m_state.vertexElements.push_back({0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
}

// Offsets are counted within one stream, so every stream starts again at 0.
void EffectShaderReader::ReadStream(const TiXmlElement* element) {
    m_state.streamOffset = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (Is(child->Value(), "Register")) ReadStreamRegister(child);
}

void EffectShaderReader::ReadStreamRegister(const TiXmlElement* element) {
    const char* semantics = element->Attribute("Semantics");
    if (!semantics) {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    const char* numberText = element->Attribute("Number");
    int number = -1;
    if (!numberText || std::sscanf(numberText, "%i", &number) != 1 || number == -1) {
        AddMessage(FormatString("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                                TextOrEmpty(numberText)));
        return;
    }
    const char* typeText = TextOrEmpty(element->Attribute("Type"));
    BYTE type = 0, usage = 0;
    std::string expectedTypes, expectedUsages;
    // Both attributes are parsed before either is reported, so a register with two wrong
    // attributes gets both messages in one load.
    const bool typeKnown = ParseDeclType(typeText, type, expectedTypes);
    const bool usageKnown = ParseDeclUsage(semantics, usage, expectedUsages);
    // The map starts a new usage at 0, so three registers of the same usage get the indices 0, 1
    // and 2. If the first is rejected for its type, the other two still get 1 and 2.
    const int usageIndex = m_state.usageCounters[usage]++;  // counted also when the element is rejected
    if (!typeKnown)
        AddMessage(FormatString("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                                typeText, expectedTypes.c_str()));
    if (!usageKnown)
        AddMessage(FormatString("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                                semantics, expectedUsages.c_str()));
    // Only an accepted element moves the offset: after a first type of 12 bytes the next element
    // starts at 12, and a rejected register leaves no gap.
    if (typeKnown && usageKnown) {
        m_state.vertexElements.push_back(
            {m_state.streamNumber, m_state.streamOffset, type, D3DDECLMETHOD_DEFAULT, usage, BYTE(usageIndex)});
        m_state.streamOffset = WORD(m_state.streamOffset + DeclTypeSize(type));
    }
    // Added for rejected elements too, so this list can be longer than the vertex elements, and it
    // has no end marker.
    m_state.semantics.push_back(semantics);
}

// Assembles or compiles a Code element; false (after a message) when that fails, and false
// without one when the element holds no text.
bool EffectShaderReader::CompileCode(const TiXmlElement* code, bool vertex, const HlslDeclarations& declarations,
                                     ComRef<ID3DXBuffer>& compiled) {
    const TiXmlNode* first = code->FirstChild();
    // Only the first child node is looked at, so a Code element that opens with an XML comment
    // counts as having no text.
    if (!first || !first->ToText()) return false;
    const std::string source = first->Value();
    const char* type = code->Attribute("Type");
    ComRef<ID3DXBuffer> errors;
    std::string text;
    HRESULT hr;
    if (type && Is(type, "hlsl")) {
        text = vertex ? MakeVertexHlslHeader(declarations, source) : MakePixelHlslHeader(declarations, source);
        const char* entry = code->Attribute("Entry");
        const char* profile = code->Attribute("Profile");
        hr = D3DXCompileShader(text.c_str(), UINT(text.size()), nullptr, nullptr, entry ? entry : "main",
                               profile ? profile : (vertex ? "vs_2_0" : "ps_2_0"), 0, compiled.Receive(),
                               errors.Receive(), nullptr);
    } else {
        // Assembly gets no generated declarations, so the compiler's line numbers match the Code
        // text directly.
        text = source;
        hr = D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, compiled.Receive(),
                                errors.Receive());
    }
    if (SUCCEEDED(hr) && compiled.Get()) return true;
    // A failed call may still have left a buffer here; the caller must not receive it.
    compiled.Reset();
    std::string compilerText;
    if (errors.Get() && errors.Get()->GetBufferPointer()) {
        const char* data = static_cast<const char*>(errors.Get()->GetBufferPointer());
        // The buffer normally holds a terminated string. Stopping at the first zero keeps the
        // terminator out, and the buffer size bounds the read if there is none.
        compilerText.assign(data, strnlen(data, errors.Get()->GetBufferSize()));
    }
    // Passes text and not source, because for HLSL the reported lines include the generated
    // declarations.
    std::string report = FormatShaderErrors(text, compilerText);
    // A report without positions would say nothing: show what the compiler said, or the result.
    if (report.empty()) report = compilerText.empty() ? ErrorName(FAILED(hr) ? hr : E_FAIL) + "\n" : compilerText;
    report = ShortenedReport(report);
    AddMessage(vertex ? FormatString("Error in vertex shader: %s\n", report.c_str())
                      : FormatString("Error in pixel shader: \n%s\n", report.c_str()));
    return false;
}

bool EffectShaderReader::CompileVertexShader(const TiXmlElement* code, const ShaderTarget& target) {
    ComRef<ID3DXBuffer> compiled;
    // Code that is empty or doesn't compile adds nothing to the pass but returns true, so the
    // technique is kept. False is left for the device failures below.
    if (!CompileCode(code, true, target.declarations, compiled)) return true;
    IDirect3DDevice9* device = CurrentDevice();
    ComRef<IDirect3DVertexDeclaration9> declaration;
    // Before any Declaration the element list is empty, which the device refuses.
    HRESULT hr = !device ? D3DERR_INVALIDCALL
                         : device->CreateVertexDeclaration(
                               m_state.vertexElements.empty() ? nullptr : m_state.vertexElements.data(),
                               declaration.Receive());
    if (FAILED(hr)) {
        AddMessage(FormatString("Effect %s: Failed to create vertex declaration: %s\n", target.effect.GetName().c_str(),
                                ErrorName(hr).c_str()));
        return false;
    }
    ComRef<IDirect3DVertexShader9> shader;
    // The device can't be null here: a null one gave D3DERR_INVALIDCALL above and has already
    // returned.
    hr = device->CreateVertexShader(static_cast<const DWORD*>(compiled.Get()->GetBufferPointer()), shader.Receive());
    if (FAILED(hr)) {
        AddMessage(FormatString("Effect %s: Failed to create vertex shader: %s\n", target.effect.GetName().c_str(),
                                ErrorName(hr).c_str()));
        return false;
    }
    // Done only once both objects exist, so a refused shader neither declares the Match variable
    // nor changes its value.
    const EffectVariablePtr variable = MatchVariable(target);
    target.pass.AddVertexShader(shader.Get(), declaration.Get(), MatchValue(variable), variable);
    target.pass.SetVertexSemantics(m_state.semantics);
    // With several Code elements in one named element, each replaces the entry before it, and a
    // later Link gets the last one that succeeded. The entry holds its own copy of the semantics,
    // because the next Declaration clears the list in m_state.
    if (!m_state.shaderName.empty())
        m_state.vertexLinks[m_state.shaderName] = VertexShaderLink{shader, m_state.semantics, declaration};
    return true;
}

// Works like CompileVertexShader without the vertex declaration: code that fails to compile
// returns true, and a missing device or a refused shader returns false before the pass or the
// links are touched.
bool EffectShaderReader::CompilePixelShader(const TiXmlElement* code, const ShaderTarget& target) {
    ComRef<ID3DXBuffer> compiled;
    if (!CompileCode(code, false, target.declarations, compiled)) return true;
    IDirect3DDevice9* device = CurrentDevice();
    ComRef<IDirect3DPixelShader9> shader;
    const HRESULT hr = !device ? D3DERR_INVALIDCALL
                               : device->CreatePixelShader(
                                     static_cast<const DWORD*>(compiled.Get()->GetBufferPointer()), shader.Receive());
    if (FAILED(hr)) {
        AddMessage(FormatString("Effect %s: Failed to create pixel shader: %s\n", target.effect.GetName().c_str(),
                                ErrorName(hr).c_str()));
        return false;
    }
    const EffectVariablePtr variable = MatchVariable(target);
    target.pass.AddPixelShader(shader.Get(), MatchValue(variable), variable);
    if (!m_state.shaderName.empty()) m_state.pixelLinks[m_state.shaderName] = shader;
    return true;
}
