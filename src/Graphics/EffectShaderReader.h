#pragma once
// The shader elements of a pass (VertexShader, PixelShader and the Declaration inside a vertex
// shader): vertex declarations, Match settings, assembly or HLSL compiled through D3DX (HLSL gets
// the pass's constants and samplers declared in front of it), compiler reports with the offending
// source line, and named shaders kept for Link references later in the same file.
// The effect reader owns one per load and hands it what a pass has read so far; the shader reader
// only writes entries into that pass and lines into the message list.
#include <map>
#include <string>
#include <vector>

#include "Engine/ComRef.h"
#include "Engine/EffectVariable.h"
#include "platform/Direct3D9.h"

class Effect;
class Pass;
class Technique;
class TiXmlElement;
struct ID3DXBuffer;

// What the generated HLSL declares in front of a pass's code: the pass's constants with a
// variable and its Texture elements, as read so far.
struct HlslDeclarations {
    struct Constant {
        int firstRegister;
        std::string type;  // the Type text as written
        std::string variable;
        int elementCount;
    };
    struct Sampler {
        int stage;
        std::string variable;
    };
    std::vector<Constant> vertexConstants;
    std::vector<Constant> pixelConstants;
    std::vector<Sampler> samplers;

    void Clear() {
        vertexConstants.clear();
        pixelConstants.clear();
        samplers.clear();
    }
};

// The pass a shader element is read into.
struct ShaderTarget {
    Pass& pass;
    Technique& technique;  // declares the Match variable
    int passNumber;
    const Effect& effect;  // its name goes into messages
    const HlslDeclarations& declarations;
};

class EffectShaderReader {
public:
    struct VertexShaderLink {
        ComRef<IDirect3DVertexShader9> shader;
        std::vector<std::string> semantics;
        ComRef<IDirect3DVertexDeclaration9> declaration;
    };
    // What lives from one shader element to the next within a file: the declaration being built,
    // named shaders, the Match settings of the element being read.
    struct State {
        std::vector<D3DVERTEXELEMENT9> vertexElements;
        std::vector<std::string> semantics;
        WORD streamNumber = 0;
        WORD streamOffset = 0;
        std::map<BYTE, int> usageCounters;
        std::string shaderName;
        std::map<std::string, VertexShaderLink> vertexLinks;
        std::map<std::string, ComRef<IDirect3DPixelShader9>> pixelLinks;
        std::string matchVariable;
        DWORD matchValue = 0;
        int matchDefault = -1;  // -1: none
    };

    // Problems become lines appended to `messages`.
    explicit EffectShaderReader(std::vector<std::string>& messages) : m_messages(messages) {}
    EffectShaderReader(const EffectShaderReader&) = delete;
    EffectShaderReader& operator=(const EffectShaderReader&) = delete;

    // False when the device refused a shader object (after a message): the technique being read
    // is then dropped. Every other problem is a message and the pass goes on.
    bool ReadVertexShader(const TiXmlElement* element, const ShaderTarget& target);
    bool ReadPixelShader(const TiXmlElement* element, const ShaderTarget& target);

private:
    friend struct EffectReaderTesting;

    void BeginElement(const TiXmlElement* element);
    void ReadMatch(const TiXmlElement* element);
    void ReadDeclaration(const TiXmlElement* element);
    void ReadStream(const TiXmlElement* element);
    void ReadStreamRegister(const TiXmlElement* element);
    // Each Code element adds one entry to the pass; false when the device refuses an object.
    bool CompileVertexShader(const TiXmlElement* code, const ShaderTarget& target);
    bool CompilePixelShader(const TiXmlElement* code, const ShaderTarget& target);
    bool CompileCode(const TiXmlElement* code, bool vertex, const HlslDeclarations& declarations,
                     ComRef<ID3DXBuffer>& compiled);
    void LinkVertexShader(const char* link, const ShaderTarget& target);
    void LinkPixelShader(const char* link, const ShaderTarget& target);
    // The variable a Match named, declared for the pass, with its default applied; none without a
    // Match.
    EffectVariablePtr MatchVariable(const ShaderTarget& target) const;
    DWORD MatchValue(const EffectVariablePtr& variable) const { return variable ? m_state.matchValue : 0; }
    void AddMessage(std::string message) { m_messages.push_back(std::move(message)); }

    std::vector<std::string>& m_messages;
    State m_state;
};

// The HLSL text compiled for code read now: the pass's constants (and, for pixel code, its
// samplers) declared so far, then the code.
std::string MakeVertexHlslHeader(const HlslDeclarations& declarations, const std::string& code);
std::string MakePixelHlslHeader(const HlslDeclarations& declarations, const std::string& code);

// Each compiler line "...(line,column):..." followed by that source line and a caret under the
// column; other lines are left out. A line number the source does not have shows no source line.
std::string FormatShaderErrors(const std::string& source, const std::string& errors);
