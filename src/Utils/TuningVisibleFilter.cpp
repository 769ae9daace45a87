/*
 * Splits typed filter text into words at the dots and rebuilds a tidied copy.
 */
#include "Utils/TuningVisibleFilter.h"

#include <cctype>

namespace Tuning {

void CVisibleFilter::SetText(const std::string& text) {
    m_words.clear();
    std::string word;
    const auto endWord = [&] {
        if (!word.empty()) m_words.push_back(word);
        word.clear();
    };
    for (const char c : text) {
        if (c == '.') endWord();
        else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') word += c;
    }
    endWord();
    m_text.clear();
    for (size_t i = 0; i < m_words.size(); ++i) m_text += (i ? "." : "") + m_words[i];
    // A closing dot ends no further word but is kept: "a b..c." gives "ab.c.".
    if (!text.empty() && text.back() == '.') m_text += '.';
}

}  // namespace Tuning
