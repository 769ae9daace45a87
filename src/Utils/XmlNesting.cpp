#include "Utils/XmlNesting.h"

namespace XmlNesting {

bool NestsDeeperThan(const std::string& text, int maxDepth) {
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
        if (depth > maxDepth) return true;
    }
    return false;
}

}  // namespace XmlNesting
