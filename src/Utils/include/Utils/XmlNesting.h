#pragma once
// TinyXML parses nested elements recursively, so a text nesting deep enough runs it out of
// stack. Readers of outside XML check the depth before they parse.
#include <string>

namespace XmlNesting {

// True when elements open deeper than maxDepth, read as an XML parser reads them (quoted values,
// comments, CDATA, declarations and processing instructions open nothing).
bool NestsDeeperThan(const std::string& text, int maxDepth);

}  // namespace XmlNesting
