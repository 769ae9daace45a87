/*
 * Parses XML from a temporary copy extended by kXmlTextPadding null bytes beyond the text.
 */
#include "Utils/XmlText.h"

void ParseXmlText(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding) {
    std::string padded;
    padded.reserve(text.size() + kXmlTextPadding);
    padded.assign(text).append(kXmlTextPadding, '\0');
    document.Parse(padded.c_str(), nullptr, encoding);
}
