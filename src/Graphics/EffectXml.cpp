/*
 * Helpers that read the XML of an effect file: a nesting check on the raw text, the leading text
 * of an element, and the condition textures, which go from ReadEffectCondition through
 * ReadConditionPair into the Effect.
 */
#include "EffectXml.h"

#include <tinyxml.h>

#include "Engine/Effect.h"
#include "Utils/XmlNesting.h"
#include "platform/CRT.h"

bool XmlNestsTooDeeply(const std::string& text) {
    // TinyXML parses nested elements recursively, so each level costs stack.
    constexpr int kMaxDepth = 256;
    return XmlNesting::NestsDeeperThan(text, kMaxDepth);
}

std::string ReadElementText(const TiXmlElement* element) {
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    const TiXmlText* text = child ? child->ToText() : nullptr;  // CDATA is a text node too
    return text && text->Value() ? std::string(text->Value()) : std::string();
}

void ReadConditionPair(const TiXmlElement* texture, Effect& effect) {
    const TiXmlNode* first = texture->FirstChild();
    // A Texture that doesn't start with text is skipped here, since ReadElementText would turn it
    // into an empty name.
    if (!first || !first->ToText()) return;
    const char* type = texture->Attribute("Type");
    effect.AddConditionTexture(ReadElementText(texture), type ? type : "");
}

void ReadEffectCondition(const TiXmlElement* element, Effect& effect) {
    if (!element) return;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (_stricmp(child->Value(), "Texture") == 0) ReadConditionPair(child, effect);
}
