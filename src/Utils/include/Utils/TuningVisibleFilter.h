#pragma once
// The name filter of the tuning panel: words separated by ".", each a run of letters, digits
// and "_"; the tree shows what matches them (CBranch::ApplyFilter).
#include <string>
#include <vector>

namespace Tuning {

class CVisibleFilter {
public:
    const std::string& GetText() const { return m_text; }
    const std::vector<std::string>& GetWords() const { return m_words; }
    // Replaces the text, splits it into words and rebuilds it from them.
    void SetText(const std::string& text);

private:
    std::string m_text;
    std::vector<std::string> m_words;
};

}  // namespace Tuning
