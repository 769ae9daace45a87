#include "Utils/XmlNesting.h"

#include <pugixml.hpp>

#include <algorithm>

namespace XmlNesting {

namespace {

// The deepest element of what pugixml read. pugixml parses without recursion and reads quoted
// values, comments, CDATA, declarations and processing instructions as TinyXML does; the tree is
// walked without recursion too.
int DeepestElement(const pugi::xml_document& document) {
    int deepest = 0, depth = 1;
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_element) deepest = std::max(deepest, depth);
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == document) return deepest;
        }
        if (node) node = node.next_sibling();
    }
    return deepest;
}

// Where pugixml gave up, TinyXML may read on (it takes unquoted values, for one): a count of the
// tags that open, skipping what cannot open one (quoted values, comments, CDATA, declarations,
// closing and self-closing tags).
int ScannedDepth(const std::string& text, int maxDepth) {
    int depth = 0, deepest = 0;
    for (size_t at = text.find('<'); at != std::string::npos && at < text.size(); at = text.find('<', at + 1)) {
        const char* skipTo = text.compare(at, 4, "<!--") == 0        ? "-->"
                             : text.compare(at, 9, "<![CDATA[") == 0 ? "]]>"
                             : text.compare(at, 2, "<?") == 0         ? "?>"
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
        if (next == '!') continue;
        // The tag ends at the first '>' outside quotes.
        size_t end = at + 1;
        char quote = '\0';
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (quote) {
                if (c == quote) quote = '\0';
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= text.size() || text[end - 1] != '/') ++depth;
        deepest = std::max(deepest, depth);
        if (deepest > maxDepth) return deepest;
        if (end >= text.size()) break;
        at = end;
    }
    return deepest;
}

}  // namespace

bool NestsDeeperThan(const std::string& text, int maxDepth) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size(), pugi::parse_minimal);
    const int parsed = DeepestElement(document);
    if (parsed > maxDepth) return true;
    return !result && ScannedDepth(text, maxDepth) > maxDepth;
}

}  // namespace XmlNesting
