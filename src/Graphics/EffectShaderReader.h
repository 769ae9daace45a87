#pragma once
// The shader elements of a pass (VertexShader, PixelShader and the Declaration inside a vertex
// shader), read for the effect reader into the pass it is filling: vertex declarations, Match
// settings, assembly or HLSL compiled through D3DX (HLSL gets the pass's constants and samplers
// declared in front of it), compiler reports with the offending source line, and named shaders
// kept for Link references later in the same file.
#include <string>

class EffectReader;
class Pass;
class TiXmlElement;

// Thrown when the device refuses a shader object; the reader then drops the technique.
struct ErrorShaderLoading {};
struct ErrorVertexShaderLoading : ErrorShaderLoading {};
struct ErrorPixelShaderLoading : ErrorShaderLoading {};

void ReadVertexShader(EffectReader& reader, const TiXmlElement* element, Pass& pass);
void ReadPixelShader(EffectReader& reader, const TiXmlElement* element, Pass& pass);
void ReadDeclaration(EffectReader& reader, const TiXmlElement* element, Pass& pass);

// Children of the shader elements.
void ReadMatch(EffectReader& reader, const TiXmlElement* element);
void ReadStream(EffectReader& reader, const TiXmlElement* element);
void ReadStreamRegister(EffectReader& reader, const TiXmlElement* element);
// Each Code element adds one entry to the pass; a device refusal throws.
void CompileVertexShader(EffectReader& reader, const TiXmlElement* code, Pass& pass);
void CompilePixelShader(EffectReader& reader, const TiXmlElement* code, Pass& pass);

// The HLSL text compiled for code read now: the pass's constants (and, for pixel code, its
// samplers) declared so far, then the code.
std::string MakeVertexHlslHeader(const EffectReader& reader, const std::string& code);
std::string MakePixelHlslHeader(const EffectReader& reader, const std::string& code);

// Each compiler line "...(line,column):..." followed by that source line and a caret under the
// column; other lines are left out. A line number the source does not have shows no source line.
std::string FormatShaderErrors(const std::string& source, const std::string& errors);
