#include "EffectXml.h"

#include <tinyxml.h>

#include "Engine/Effect.h"
#include "platform/CRT.h"

void ParseXmlText(TiXmlDocument& document, const std::string& text) {
    std::string padded;
    padded.reserve(text.size() + kXmlTextPadding);
    padded.assign(text).append(kXmlTextPadding, '\0');
    document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
}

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

std::string ReadElementText(const TiXmlElement* element) {
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    const TiXmlText* text = child ? child->ToText() : nullptr;  // CDATA is a text node too
    return text && text->Value() ? std::string(text->Value()) : std::string();
}

void ReadConditionPair(const TiXmlElement* texture, Effect& effect) {
    const TiXmlNode* first = texture->FirstChild();
    if (!first || !first->ToText()) return;
    const char* type = texture->Attribute("Type");
    effect.AddConditionTexture(ReadElementText(texture), type ? type : "");
}

void ReadEffectCondition(const TiXmlElement* element, Effect& effect) {
    if (!element) return;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (_stricmp(child->Value(), "Texture") == 0) ReadConditionPair(child, effect);
}
