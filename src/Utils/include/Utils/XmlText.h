#pragma once
// Handing outside text to TinyXML safely.
#include <cstddef>
#include <string>

#include <tinyxml.h>

// Zero bytes after every text handed to TinyXML: the longest UTF-8 step it takes past the end.
constexpr size_t kXmlTextPadding = 8;
// Parses the text into the document. TinyXML steps over the whole of a UTF-8 sequence even when
// the text ends inside one, so it gets a copy followed by zeros it cannot run off.
void ParseXmlText(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
