#pragma once
// TinyXML parses nested elements recursively, so a text nesting deep enough runs it out of
// stack. Readers of outside XML check the depth before they parse.
#include <string>

namespace XmlNesting {

// True when elements open deeper than maxDepth (comments, CDATA and declarations skipped).
bool NestsDeeperThan(const std::string& text, int maxDepth);

}  // namespace XmlNesting
