#include "Graphics/EffectXml.h"

#include <tinyxml.h>

#include "Engine/Effect.h"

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
    messages.clear();
    TiXmlDocument document;
    document.Parse(text.c_str());
    bool found = false;
    for (const TiXmlElement* root = document.FirstChildElement(); root; root = root->NextSiblingElement()) {
        if (!EqualsNoCase(root->Value(), "Effect")) continue;
        found = true;
        for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
            if (EqualsNoCase(child->Value(), "Name"))
                effect.SetName(ReadElementText(child));
            else if (EqualsNoCase(child->Value(), "Condition"))
                ReadEffectCondition(child, effect);
        }
    }
    return found;
}
