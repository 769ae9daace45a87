#pragma once
// Small readers of effect XML shared by the meta-effect code and the effect reader.
#include <string>

#include "Utils/XmlText.h"

class Effect;
class TiXmlDocument;
class TiXmlElement;


// True when elements in the text nest deeper than any effect does: TinyXML parses nesting
// recursively, so such a text would run it out of stack and must not be parsed.
bool XmlNestsTooDeeply(const std::string& text);
// The text of the element's first child when that is a text or CDATA node, else empty.
std::string ReadElementText(const TiXmlElement* element);
// A Texture element whose first child is text: its condition pair (text, "Type" attribute).
void ReadConditionPair(const TiXmlElement* texture, Effect& effect);
// For each child "Texture" (any case) with a text: its condition pair.
void ReadEffectCondition(const TiXmlElement* element, Effect& effect);
