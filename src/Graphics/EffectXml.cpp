#include "EffectXml.h"

#include <tinyxml.h>

#include "Engine/Effect.h"
#include "EffectReader.h"

bool XmlNestsTooDeeply(const std::string& text) {
    constexpr int kMaxDepth = 256;
    int depth = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        // Comments and CDATA may hold any '<'; declarations and closing tags open nothing.
        const char* skipTo = text.compare(at, 4, "<!--") == 0        ? "-->"
                             : text.compare(at, 9, "<![CDATA[") == 0 ? "]]>"
                                                                      : nullptr;
        if (skipTo) {
            at = text.find(skipTo, at);
            if (at == std::string::npos) break;
            continue;
        }
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if (next == '/') {
            --depth;
            continue;
        }
        if (next == '!' || next == '?') continue;
        const size_t end = text.find('>', at);
        if (end == std::string::npos || text[end - 1] != '/') ++depth;
        if (depth > kMaxDepth) return true;
    }
    return false;
}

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
