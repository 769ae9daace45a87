#include "EffectShaders.h"

#include <tinyxml.h>

#include "Graphics/EffectReader.h"
#include "Utils/Log.h"

// Until shader objects are built from effect files, a shader element is reported and skipped;
// the rest of the pass is read as usual.
namespace {

void SkipShaderElement(EffectReader& reader, const TiXmlElement* element) {
    reader.AddMessage(FormatString("Warning: %s element skipped: shaders in effect files are not built.",
                                   element->Value()));
}

}  // namespace

void ReadVertexShader(EffectReader& reader, const TiXmlElement* element, Pass&) { SkipShaderElement(reader, element); }

void ReadPixelShader(EffectReader& reader, const TiXmlElement* element, Pass&) { SkipShaderElement(reader, element); }

void ReadDeclaration(EffectReader& reader, const TiXmlElement* element, Pass&) { SkipShaderElement(reader, element); }
