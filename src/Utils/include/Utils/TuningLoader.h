#pragma once
// Reads tuning text one line at a time into a tuning tree (TuningControl::CStructLoader).
#include <memory>
#include <string>
#include <vector>

#include "Utils/TuningTree.h"

namespace Tuning {

class CStructLoader {
public:
    // How "#" lines are read: skipped, read as visible keys, or read as hidden keys.
    enum { MODE_SKIP_HIDDEN = 0, MODE_IGNORE_MARK = 1, MODE_LOAD_HIDDEN = 2 };

    explicit CStructLoader(CBranch* root, int mode = MODE_LOAD_HIDDEN);
    ~CStructLoader();
    CStructLoader(const CStructLoader&) = delete;
    CStructLoader& operator=(const CStructLoader&) = delete;

    // True for an empty line, one starting with a line break, and any line of a known form.
    bool ParseLine(const std::string& line, int mode);

    // Components of the last cursor line read; survives from line to line and across loads.
    const std::vector<std::string>& GetCursorPath() const { return m_cursorPath; }
    int GetMode() const { return m_mode; }

private:
    struct CGrammar;
    friend struct CGrammar;

    void ResetLine();
    void AddValue(double x);
    void SetStep(double x);
    void CommitValue();
    void ApplyTag();

    CBranch* m_pRoot;
    int m_mode;
    CDescription m_description;
    std::vector<float> m_values;
    std::vector<std::string> m_path;
    std::string m_labelName;
    std::vector<std::string> m_cursorPath;
    bool m_hashMark = false;

    // What an optional element has read so far; applied only when the whole element matched.
    float m_labelValue = 0.0f;
    bool m_tmpHasMinimum = false, m_tmpHasMaximum = false;
    float m_tmpMinimum = 0.0f, m_tmpMaximum = 0.0f;
    std::string m_tmpTypeName;
    int m_tmpPrecision = 0;
    bool m_tmpIsPrecision = false;

    std::unique_ptr<CGrammar> m_pGrammar;
};

// Reads a number in the tuning text's syntax at the start of text (blanks skipped); whole tells
// whether nothing but blanks followed it.
bool ParseReal(const std::string& text, float& value, bool* whole = nullptr);

}  // namespace Tuning
