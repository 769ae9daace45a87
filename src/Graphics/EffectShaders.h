#pragma once
// The shader elements of a pass (VertexShader, PixelShader and the Declaration inside a vertex
// shader), read for the effect reader into the pass it is filling.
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
