#include "Graphics/EffectXml.h"

#include <tinyxml.h>

#include "Engine/Effect.h"
#include "Graphics/EffectReader.h"

bool EqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b) {
        const auto ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        const auto la = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca, lb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
        if (la != lb) return false;
    }
    return *a == *b;
}

std::string ReadElementText(const TiXmlElement* element) {
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    const TiXmlText* text = child ? child->ToText() : nullptr;  // CDATA is a text node too
    return text && text->Value() ? std::string(text->Value()) : std::string();
}

void ReadEffectCondition(const TiXmlElement* element, Effect& effect) {
    if (!element) return;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (!EqualsNoCase(child->Value(), "Texture")) continue;
        const TiXmlNode* first = child->FirstChild();
        if (!first || !first->ToText()) continue;
        const char* type = child->Attribute("Type");
        effect.AddConditionTexture(ReadElementText(child), type ? type : "");
    }
}

bool LoadEffectText(const std::string& text, Effect& effect, std::vector<std::string>& messages) {
    EffectReader reader;
    const bool found = reader.LoadFromText(text.data(), text.size(), &effect);
    messages = reader.GetMessages();
    return found;
}
