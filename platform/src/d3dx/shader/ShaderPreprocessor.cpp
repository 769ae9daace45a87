// The preprocessor in front of the shader assembler: enough of the C one for shader files.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "d3dx/shader/ShaderInternal.h"

namespace platform::shader {

// Turns assembly text into the lines the assembler reads, each tagged with its file and number so
// that errors can point back to it. PreprocessAssembly seeds one Preprocessor with the caller's
// macros and starts Run, which blanks comments, carries out directives, expands macros in the
// other lines and comes back through Include for nested files. Those nested runs share the macro
// table, the output lines and the error list, while open conditions belong to a single file. An
// error is recorded and work goes on, so one pass can report several. FormatError gives an error
// its printed form, such as "a.vsh(3,1): error X1501: message".
std::string FormatError(const SourceError& e) {
    char code[16];
    std::snprintf(code, sizeof code, "X%04d", e.code);
    return e.file + "(" + std::to_string(e.line) + "," + std::to_string(e.column) + "): error " + code +
           ": " + e.message + "\n";
}

namespace {

constexpr int kPreprocessorError = 1501;
// The top file has depth 0, so files down to depth 16 are read and an #include inside the last of
// them is refused.
constexpr int kMaxIncludeDepth = 16;
constexpr size_t kMaxExpandedLine = 16384;
constexpr size_t kMaxMacroNesting = 64;

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Holds references to the caller's reader and lists, so it must not outlive them. One instance
// serves one top-level text, because macros stay defined between runs.
class Preprocessor {
public:
    Preprocessor(const IncludeReader& includes, std::vector<SourceLine>& lines, std::vector<SourceError>& errors)
        : m_includes(includes), m_lines(lines), m_errors(errors) {}

    void Define(const std::string& name, const std::string& value) { m_macros[name] = value; }

    // Appends the output of one file to m_lines. Included files are run at the point of their
    // directive, so their lines land between those of the including file.
    void Run(std::string_view text, const std::string& file, int depth) {
        std::vector<std::string> raw = BlankComments(text);
        // One entry per open #ifdef or #ifndef, innermost last. The line is kept for the message
        // about a missing #endif.
        struct Condition { bool active; bool seenElse; int line; };
        std::vector<Condition> conditions;
        // A line counts only if every enclosing condition holds, so an #else inside a skipped
        // block cannot switch output back on.
        auto active = [&] {
            for (const Condition& c : conditions)
                if (!c.active) return false;
            return true;
        };
        for (size_t i = 0; i < raw.size(); ++i) {
            const int number = static_cast<int>(i) + 1;
            const std::string& line = raw[i];
            const size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] != '#') {
                if (active()) m_lines.push_back({Expand(line, file, number), file, number});
                continue;
            }
            // Directive: '#', optional blanks, a word, the rest.
            size_t p = line.find_first_not_of(" \t", first + 1);
            // For a lone '#' both p and e are npos; the size tests then fail, and word and rest
            // stay empty.
            size_t e = p;
            while (e < line.size() && IsIdentChar(line[e])) ++e;
            const std::string word = p == std::string::npos ? "" : line.substr(p, e - p);
            const int column = static_cast<int>(first) + 1;
            std::string rest = e < line.size() ? Trim(line.substr(e)) : "";
            // Conditional directives are handled before the activity test below, so that nested
            // pairs inside a skipped block still match up and the right #endif closes it.
            if (word == "ifdef" || word == "ifndef") {
                const bool defined = m_macros.count(FirstWord(rest)) != 0;
                conditions.push_back({word == "ifdef" ? defined : !defined, false, number});
            } else if (word == "else") {
                if (conditions.empty() || conditions.back().seenElse)
                    Error(file, number, column, "#else without #if");
                else
                    conditions.back() = {!conditions.back().active, true, number};
            } else if (word == "endif") {
                if (conditions.empty()) Error(file, number, column, "#endif without #if");
                else conditions.pop_back();
            } else if (!active()) {
                // From here on directives have effects, so those in skipped blocks are dropped,
                // #error and unknown ones included.
                continue;
            } else if (word == "define") {
                // For "#define SIZE 1 + 2" the name is SIZE and the value "1 + 2". A later
                // definition replaces an earlier one without an error.
                const std::string name = FirstWord(rest);
                if (name.empty()) Error(file, number, column, "#define needs a name");
                else m_macros[name] = Trim(rest.substr(name.size()));
            } else if (word == "undef") {
                m_macros.erase(FirstWord(rest));
            } else if (word == "include") {
                Include(rest, file, number, column, depth);
            } else if (word == "error") {
                Error(file, number, column, "#error " + rest);
            } else if (word == "line" || word == "pragma") {
                // Nothing to do for the assembler.
            } else {
                Error(file, number, column, "unknown preprocessor directive '#" + word + "'");
            }
            m_lines.push_back({"", file, number});  // keeps the line count of the file
        }
        // Conditions must close in the file that opened them. Only the innermost open one is
        // reported, at its #else if it had one.
        if (!conditions.empty())
            Error(file, conditions.back().line, 1, "#if without #endif");
    }

private:
    static std::string Trim(const std::string& s) {
        const size_t b = s.find_first_not_of(" \t");
        if (b == std::string::npos) return "";
        return s.substr(b, s.find_last_not_of(" \t") - b + 1);
    }
    static std::string FirstWord(const std::string& s) {
        size_t e = 0;
        while (e < s.size() && IsIdentChar(s[e])) ++e;
        return s.substr(0, e);
    }

    // Splits into lines; "//", ";" and "/* */" comments become blanks so columns keep their place.
    static std::vector<std::string> BlankComments(std::string_view text) {
        // Starts with one line, so empty text still yields a single empty line.
        std::vector<std::string> lines(1);
        bool block = false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\n') {
                lines.emplace_back();
                continue;
            }
            // Dropped so that CRLF and LF files give the same lines.
            if (c == '\r') continue;
            std::string& line = lines.back();
            if (block) {
                if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
                    block = false;
                    // Two blanks for the two characters of the comment's end; the extra step skips
                    // the '/'.
                    line += "  ";
                    ++i;
                } else {
                    line += ' ';
                }
                continue;
            }
            if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
                block = true;
                line += "  ";
                ++i;
                continue;
            }
            // The rest of the line is dropped, not blanked, as nothing after it needs a column.
            // The scan stops just before the newline, which the next pass turns into a new line.
            if (c == ';' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
                while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
                continue;
            }
            // A tab becomes one blank, so it counts as one column.
            line += c == '\t' ? ' ' : c;
        }
        return lines;
    }

    // Object-like macros, expanded the C way: a macro is never expanded again inside its own
    // expansion, and a line that grows past the cap is an error instead of a runaway.
    std::string Expand(const std::string& line, const std::string& file, int number) {
        if (m_macros.empty()) return line;
        std::string out;
        std::vector<std::string> active;
        if (!ExpandInto(line, active, out)) {
            Error(file, number, 1, "macro expansion exceeds " + std::to_string(kMaxExpandedLine) + " characters");
            return "";
        }
        return out;
    }

    // Appends text to out, replacing macro names recursively; active lists the macros being
    // expanded now. With A defined as "B B" and B as "x", the word A yields "x x". False means out
    // passed the cap, and every caller up the recursion stops at once.
    bool ExpandInto(const std::string& text, std::vector<std::string>& active, std::string& out) const {
        for (size_t i = 0; i < text.size();) {
            // A name starts only where no identifier character precedes it: in "2A" the A is left
            // alone.
            if (!IsIdentStart(text[i]) || (i > 0 && IsIdentChar(text[i - 1]))) {
                out += text[i++];
                continue;
            }
            size_t e = i;
            while (e < text.size() && IsIdentChar(text[e])) ++e;
            const std::string word = text.substr(i, e - i);
            i = e;
            const auto it = m_macros.find(word);
            // With A defined as B and B as A, expanding A reaches A again while it is still active
            // and writes it out as it stands.
            const bool expanding = std::find(active.begin(), active.end(), word) != active.end();
            if (it == m_macros.end() || expanding || active.size() >= kMaxMacroNesting) {
                out += word;
            } else {
                active.push_back(word);
                const bool ok = ExpandInto(it->second, active, out);
                active.pop_back();
                if (!ok) return false;
            }
            if (out.size() > kMaxExpandedLine) return false;
        }
        // Plain characters are not checked in the loop, so the cap is tested once more here.
        return out.size() <= kMaxExpandedLine;
    }

    void Include(const std::string& rest, const std::string& file, int number, int column, int depth) {
        // The size test comes first because a lone quote would otherwise match as both front and
        // back.
        if (rest.size() < 2 || !((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>'))) {
            Error(file, number, column, "#include expects \"file\" or <file>");
            return;
        }
        const std::string name = rest.substr(1, rest.size() - 2);
        std::string text;
        if (depth >= kMaxIncludeDepth) {
            Error(file, number, column, "#include nested too deeply");
        } else if (!m_includes.Read(name, rest.front() == '<', text)) {
            Error(file, number, column, "cannot open include file '" + name + "'");
        } else {
            // The name as written in the directive becomes the file name in lines and errors from
            // the nested text.
            Run(text, name, depth + 1);
        }
    }

    void Error(const std::string& file, int line, int column, const std::string& message) {
        m_errors.push_back({file, line, column, kPreprocessorError, message});
    }

    const IncludeReader& m_includes;
    std::vector<SourceLine>& m_lines;
    std::vector<SourceError>& m_errors;
    std::map<std::string, std::string> m_macros;
};

}  // namespace

bool PreprocessAssembly(std::string_view text, const std::string& name, const D3DXMACRO* defines,
                        const IncludeReader& includes, std::vector<SourceLine>& lines,
                        std::vector<SourceError>& errors) {
    Preprocessor pp(includes, lines, errors);
    // The array ends at the entry with a null Name. A null Definition defines the macro with empty
    // text, which is enough for #ifdef.
    for (const D3DXMACRO* d = defines; d && d->Name; ++d) pp.Define(d->Name, d->Definition ? d->Definition : "");
    // The list may already hold errors from earlier work, so success means that this run added
    // none.
    const size_t before = errors.size();
    pp.Run(text, name, 0);
    return errors.size() == before;
}

}  // namespace platform::shader
