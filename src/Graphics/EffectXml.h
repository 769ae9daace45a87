#pragma once
// Small readers of effect XML shared by the meta-effect code and the effect reader.
#include <string>
#include <vector>

class Effect;
class TiXmlElement;

// True when elements in the text nest deeper than any effect does: TinyXML parses nesting
// recursively, so such a text would run it out of stack and must not be parsed.
bool XmlNestsTooDeeply(const std::string& text);
// ASCII comparison without regard to case (effect element names).
bool EqualsNoCase(const char* a, const char* b);
// The text of the element's first child when that is a text or CDATA node, else empty.
std::string ReadElementText(const TiXmlElement* element);
// For each child "Texture" (any case) with a text: a condition pair (text, "Type" attribute).
void ReadEffectCondition(const TiXmlElement* element, Effect& effect);
// Reads an effect document into the effect with the effect reader; `messages` become the
// reader's messages. False when the text holds no Effect element.
bool LoadEffectText(const std::string& text, Effect& effect, std::vector<std::string>& messages);
