// The effect-text reader: a small tokenizer and a recursive reader of the declarations the effect
// framework cares about. Function bodies and everything else are left to the HLSL compiler.
#include "d3dx/effect/EffectText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/d3dx9/EffectStates.h"

namespace platform::effect {

namespace {

// Reads a whole effect text in one pass. Tokenize cuts it into tokens that remember their offsets,
// and Reader walks them with one cursor, m_at, picking a method by the token that opens each
// top-level statement. What only effects understand is stored in the output and overwritten with
// spaces in the HLSL copy, while functions, structs and typedefs are stepped over and stay.
// Textures and shaders are referred to by index into the output, so a texture must be declared
// before a sampler or pass names it. The first error fills the SourceError, and false travels up
// to end the read.
constexpr int kSyntaxError = 3000;
constexpr int kUnknownName = 3004;
// Used for more than asm: template types, struct parameters, several names in one statement,
// non-constant initial values and compile arguments are refused with this code too.
constexpr int kAsmNotSupported = 3087;
// Also given for a state index that is out of range and for a shader profile of the wrong stage.
constexpr int kBadValue = 3020;

struct Token {
    enum Kind { Ident, Number, String, Punct, End } kind = End;
    std::string text;
    // Half-open offsets into the effect text; Blank and Fail both depend on them. The End token
    // has both at the text's size, so an error there points just past the last character.
    size_t begin = 0, end = 0;
};

// The cast matters: the <cctype> functions are undefined for negative values, which a plain char
// can hold for bytes above 127.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Dropping underscores lets two spellings meet one table entry: "PointSize_Min" and "PointSizeMin"
// both become "POINTSIZEMIN". Names compared with the result must therefore be upper case and free
// of underscores.
std::string Upper(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '_') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Ignores case, so "Technique" and "PASS" work. The length test comes on top because Upper drops
// underscores: without it "p_ass" would pass for "pass".
bool Is(const Token& t, const char* keyword) {
    return t.kind == Token::Ident && t.text.size() == std::strlen(keyword) && Upper(t.text) == Upper(keyword);
}
bool IsPunct(const Token& t, char c) { return t.kind == Token::Punct && t.text[0] == c; }

// Comments and preprocessor lines are skipped: the compiler sees them in the kept text.
std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    // True until the first token of a line, so that only a '#' with nothing but white space or
    // comments before it starts a preprocessor line.
    bool lineStart = true;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? s.size() : close + 2;
            continue;
        }
        // A backslash steps over the character after it, so an escaped newline does not end the
        // loop and a macro continued on the next line is skipped as a whole.
        if (c == '#' && lineStart) {
            while (i < s.size() && s[i] != '\n') i += (s[i] == '\\' && i + 1 < s.size()) ? 2 : 1;
            continue;
        }
        lineStart = false;
        Token t;
        t.begin = i;
        if (IsIdentStart(c)) {
            t.kind = Token::Ident;
            while (i < s.size() && IsIdentChar(s[i])) ++i;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            t.kind = Token::Number;
            // In a hex number 'e' is a digit and not an exponent, so a sign after it must end the
            // token: "1e-3" is one token, but "0x1E-2" is three. Looking back at s[i - 1] is fine
            // because the first character always passes an earlier test.
            const bool hex = c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X');
            while (i < s.size() && (IsIdentChar(s[i]) || s[i] == '.' ||
                                    (!hex && (s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                ++i;
        } else if (c == '"') {
            t.kind = Token::String;
            // An escaped quote does not end the string, and an unterminated string stops at the
            // newline. The token's text keeps its quotes.
            for (++i; i < s.size() && s[i] != '"' && s[i] != '\n'; ++i)
                if (s[i] == '\\') ++i;
            if (i < s.size() && s[i] == '"') ++i;
            // A backslash as the very last character moves i past the end, so it is pulled back
            // before it becomes an offset.
            i = std::min(i, s.size());
        } else {
            t.kind = Token::Punct;
            ++i;
        }
        t.end = i;
        t.text = std::string(s.substr(t.begin, t.end - t.begin));
        out.push_back(std::move(t));
    }
    // The closing End token means the list is never empty, which Peek and Next need to stay in
    // range.
    Token end;
    end.begin = end.end = s.size();
    out.push_back(end);
    return out;
}

// Scalar, vector and matrix types of parameters: "float", "float3", "float4x4", "half2", ...
bool NumericType(const std::string& type, ParameterKind& kind, UINT& rows, UINT& columns) {
    // Matched as case-sensitive prefixes. No base is a prefix of another, so the first hit decides
    // and a bad remainder can fail at once. "float2x3" leaves "2x3", giving 2 rows and 3 columns;
    // "int3" gives 1 row and 3 columns; "float5" is refused.
    static const struct { const char* base; ParameterKind kind; } kBases[] = {
        {"float", ParameterKind::Float}, {"half", ParameterKind::Float}, {"double", ParameterKind::Float},
        {"int", ParameterKind::Int},     {"uint", ParameterKind::Int},  {"dword", ParameterKind::Int},
        {"bool", ParameterKind::Bool},
    };
    if (type == "matrix") {
        kind = ParameterKind::Float;
        rows = columns = 4;
        return true;
    }
    if (type == "vector") {
        kind = ParameterKind::Float;
        rows = 1;
        columns = 4;
        return true;
    }
    for (const auto& b : kBases) {
        const size_t n = std::strlen(b.base);
        if (type.compare(0, n, b.base) != 0) continue;
        const std::string rest = type.substr(n);
        kind = b.kind;
        rows = columns = 1;
        if (rest.empty()) return true;
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            columns = UINT(rest[0] - '0');
            return true;
        }
        if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' && rest[2] <= '4') {
            rows = UINT(rest[0] - '0');
            columns = UINT(rest[2] - '0');
            return true;
        }
        return false;
    }
    return false;
}

bool TextureType(const std::string& type, DWORD& parameterType) {
    static const struct { const char* name; DWORD type; } kTypes[] = {
        {"TEXTURE", D3DXPT_TEXTURE},     {"TEXTURE1D", D3DXPT_TEXTURE1D}, {"TEXTURE2D", D3DXPT_TEXTURE2D},
        {"TEXTURE3D", D3DXPT_TEXTURE3D}, {"TEXTURECUBE", D3DXPT_TEXTURECUBE},
    };
    // Unlike the numeric and sampler types, texture types ignore case, so "texture" and
    // "Texture2D" are both found.
    const std::string upper = Upper(type);
    for (const auto& t : kTypes)
        if (upper == t.name) {
            parameterType = t.type;
            return true;
        }
    return false;
}

bool SamplerType(const std::string& type) {
    static const char* const kTypes[] = {"sampler", "sampler1D", "sampler2D", "sampler3D", "samplerCUBE"};
    for (const char* t : kTypes)
        if (type == t) return true;
    return false;
}

// Qualifiers must match exactly, case included. "inline" and "precise" are listed because
// functions also pass through ReadDeclaration, where the qualifiers have to be gone before the
// type is read.
bool IsQualifier(const Token& t) {
    static const char* const kQualifiers[] = {"uniform", "extern", "shared", "volatile", "row_major", "column_major",
                                              "static", "const", "inline", "precise"};
    if (t.kind != Token::Ident) return false;
    for (const char* q : kQualifiers)
        if (t.text == q) return true;
    return false;
}

// Holds references to the caller's name, output and error, so it must not outlive the call that
// creates it. m_tokens does not change after construction, which is why the methods can keep Token
// references while the cursor moves on.
class Reader {
public:
    Reader(std::string_view text, const std::string& name, EffectText& out, shader::SourceError& error)
        : m_text(text), m_name(name), m_out(out), m_error(error), m_tokens(Tokenize(text)) {
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') m_lineStarts.push_back(i + 1);
    }

    // Resets the output first, so nothing from an earlier read survives. After a failure the
    // output still holds what was read up to the error, so the result counts only when this
    // returns true.
    bool Read() {
        m_out = EffectText();
        m_out.hlsl.assign(m_text);
        while (Peek().kind != Token::End) {
            const Token& t = Peek();
            if (IsPunct(t, ';')) {
                ++m_at;
            } else if (Is(t, "technique")) {
                if (!ReadTechnique()) return false;
            } else if (t.kind == Token::Ident && t.text == "struct") {
                if (!SkipStruct()) return false;
            } else if (t.kind == Token::Ident && t.text == "typedef") {
                if (!SkipStatement()) return false;
            } else if (Is(t, "asm")) {
                return Fail(t, kAsmNotSupported, "asm blocks are not supported");
            } else if (t.kind == Token::Ident) {
                if (!ReadDeclaration()) return false;
            } else {
                return Fail(t, kSyntaxError, "syntax error: unexpected '" + t.text + "'");
            }
        }
        return true;
    }

private:
    // Clamped to the last token, so looking beyond the end keeps giving End.
    const Token& Peek(size_t ahead = 0) const { return m_tokens[std::min(m_at + ahead, m_tokens.size() - 1)]; }
    // Does not move past End, so repeated calls are harmless. Code that raises m_at directly must
    // first know that the current token is not End.
    const Token& Next() {
        const Token& t = Peek();
        if (m_at + 1 < m_tokens.size()) ++m_at;
        return t;
    }

    bool Fail(const Token& at, int code, const std::string& message) {
        const auto line = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), at.begin);
        m_error.file = m_name;
        m_error.line = int(line - m_lineStarts.begin());
        m_error.column = int(at.begin - *(line - 1)) + 1;
        m_error.code = code;
        m_error.message = message;
        return false;
    }
    bool FailEnd(const Token& t, const std::string& expected) {
        if (t.kind == Token::End) return Fail(t, kSyntaxError, "syntax error: unexpected end of file");
        return Fail(t, kSyntaxError, "syntax error: unexpected '" + t.text + "', expected " + expected);
    }
    bool Expect(char c) {
        const Token& t = Next();
        if (IsPunct(t, c)) return true;
        return FailEnd(t, std::string("'") + c + "'");
    }
    bool ExpectIdent(std::string& text, const char* what) {
        const Token& t = Next();
        if (t.kind != Token::Ident) return FailEnd(t, what);
        text = t.text;
        return true;
    }

    // Overwrites in place and never changes the length, so token offsets stay valid for the HLSL
    // copy however many ranges are blanked. Line breaks are kept to preserve line numbers.
    void Blank(size_t begin, size_t end) {
        for (size_t i = begin; i < end && i < m_out.hlsl.size(); ++i)
            if (m_out.hlsl[i] != '\n' && m_out.hlsl[i] != '\r') m_out.hlsl[i] = ' ';
    }

    // Skips a bracketed group starting at the current open token; asm inside is refused.
    bool SkipGroup(char open, char close) {
        int depth = 0;
        // The first round consumes the open token and raises depth to 1, so the caller must stand
        // on that token; on any other the loop would end after one step. Only the given bracket
        // pair is counted.
        do {
            const Token& t = Next();
            if (t.kind == Token::End) return FailEnd(t, std::string("'") + close + "'");
            // Refused only when a brace follows, so "asm" used as an ordinary name inside a body
            // passes.
            if (Is(t, "asm") && IsPunct(Peek(), '{')) return Fail(t, kAsmNotSupported, "asm blocks are not supported");
            if (IsPunct(t, open)) ++depth;
            if (IsPunct(t, close)) --depth;
        } while (depth > 0);
        return true;
    }
    // Moves past the next ';' outside brackets. Groups are skipped whole, so a ';' inside braces
    // or parentheses does not end the statement. Nothing is blanked, so the compiler sees it all.
    bool SkipStatement() {
        while (!IsPunct(Peek(), ';')) {
            const Token& t = Peek();
            if (t.kind == Token::End) return FailEnd(t, "';'");
            if (IsPunct(t, '{')) {
                if (!SkipGroup('{', '}')) return false;
            } else if (IsPunct(t, '(')) {
                if (!SkipGroup('(', ')')) return false;
            } else {
                ++m_at;
            }
        }
        ++m_at;
        return true;
    }
    bool SkipStruct() {
        ++m_at;
        // Remembered so that ReadDeclaration can tell a parameter of a struct type from one of an
        // unknown type. A struct without a name adds nothing.
        if (Peek().kind == Token::Ident) m_structs.push_back(Next().text);
        if (IsPunct(Peek(), '{') && !SkipGroup('{', '}')) return false;
        return SkipStatement();
    }
    // "< ... >" after a name: blanked.
    bool SkipAnnotations() {
        if (!IsPunct(Peek(), '<')) return true;
        const size_t begin = Peek().begin;
        // Stops at the first '>' token. A '>' inside a quoted value is part of a String token and
        // does not end the list.
        while (!IsPunct(Peek(), '>')) {
            if (Peek().kind == Token::End) return FailEnd(Peek(), "'>'");
            ++m_at;
        }
        Blank(begin, Next().end);
        return true;
    }

    // Tells functions, static data, textures, samplers and numeric parameters apart only after
    // type and name are read, since they all begin alike. Numeric parameters are finished here and
    // the others are handed on.
    bool ReadDeclaration() {
        const size_t begin = Peek().begin;
        bool isStatic = false;
        while (IsQualifier(Peek())) {
            const std::string& qualifier = Next().text;
            // Both words mean the value cannot be set from outside, so the declaration becomes no
            // parameter and stays whole for the compiler.
            isStatic |= qualifier == "static" || qualifier == "const";
        }
        std::string type, name;
        const Token& typeToken = Peek();
        if (!ExpectIdent(type, "a type")) return false;
        if (IsPunct(Peek(), '<')) return Fail(Peek(), kAsmNotSupported, "template types are not supported in effects");
        const Token& nameToken = Peek();
        if (!ExpectIdent(name, "a name")) return false;
        // Must precede the static test: a function body has no ';' after it, so SkipStatement on
        // "static float f() {...}" would run on into the next declaration. It also precedes the
        // struct check, so functions may return structs.
        if (IsPunct(Peek(), '(')) return SkipFunction();
        if (isStatic) return SkipStatement();
        DWORD textureType = 0;
        if (TextureType(type, textureType)) return ReadTexture(begin, name, textureType);
        if (SamplerType(type)) return ReadSampler(name);
        Parameter p;
        p.name = name;
        if (std::find(m_structs.begin(), m_structs.end(), type) != m_structs.end())
            return Fail(typeToken, kAsmNotSupported, "struct parameters are not supported ('" + name + "')");
        if (!NumericType(type, p.kind, p.rows, p.columns))
            return Fail(typeToken, kUnknownName, "unknown type '" + type + "'");
        p.type = p.kind == ParameterKind::Float ? D3DXPT_FLOAT : p.kind == ParameterKind::Int ? D3DXPT_INT : D3DXPT_BOOL;
        if (IsPunct(Peek(), '[')) {
            ++m_at;
            const Token& count = Next();
            // Base 0 accepts hex as well as decimal. A token that is not a number becomes 0 and
            // fails the range test together with a real zero.
            const unsigned long elements = count.kind == Token::Number ? std::strtoul(count.text.c_str(), nullptr, 0) : 0;
            if (elements == 0 || elements > 1024) return Fail(count, kSyntaxError, "array size must be a number from 1 to 1024");
            p.elements = UINT(elements);
            if (!Expect(']')) return false;
        }
        if (!ReadSemantics(&p.semantic) || !SkipAnnotations()) return false;
        // Needs the final element count: float4x4 with [2] gives 4 * 4 * 2 = 32 zeros. The
        // initializer then overwrites them from the front and uses this size as its limit.
        p.defaults.assign(p.Floats(), 0.f);
        if (IsPunct(Peek(), '=') && !ReadInitializer(p)) return false;
        if (IsPunct(Peek(), ','))
            return Fail(Peek(), kAsmNotSupported, "declare one parameter per statement in effects");
        if (!Expect(';')) return false;
        for (const Parameter& other : m_out.parameters)
            if (other.name == p.name) return Fail(nameToken, kSyntaxError, "redefinition of '" + p.name + "'");
        m_out.parameters.push_back(std::move(p));
        return true;
    }

    // Steps over the parameter list, then over whatever stands before the body, such as a return
    // semantic. A ';' reached first means a prototype. The text is left untouched.
    bool SkipFunction() {
        if (!SkipGroup('(', ')')) return false;
        while (!IsPunct(Peek(), '{') && !IsPunct(Peek(), ';')) {
            if (Peek().kind == Token::End) return FailEnd(Peek(), "'{'");
            ++m_at;
        }
        if (IsPunct(Peek(), ';')) {
            ++m_at;
            return true;
        }
        return SkipGroup('{', '}');
    }

    // ": SEMANTIC" (blanked, kept in `semantic`) and ": register(...)" (kept for the compiler).
    bool ReadSemantics(std::string* semantic) {
        while (IsPunct(Peek(), ':')) {
            const size_t begin = Next().begin;
            std::string word;
            if (!ExpectIdent(word, "a semantic")) return false;
            if (word == "register") {
                if (!IsPunct(Peek(), '(')) return FailEnd(Peek(), "'('");
                if (!SkipGroup('(', ')')) return false;
                continue;
            }
            // With several semantics the last one wins. A null pointer, as ReadSampler passes,
            // still checks and blanks the word but does not keep it.
            if (semantic) *semantic = word;
            Blank(begin, m_tokens[m_at - 1].end);
        }
        return true;
    }

    // "= 1.5", "= {1, 2, 3, 4}", "= float4(1, 2, 3, 4)": constants only.
    bool ReadInitializer(Parameter& p) {
        // Walks the tokens up to ';' and collects the numbers in order, ignoring how braces and
        // constructors group them: "{float2(1, 2), 3}" gives 1, 2, 3. Values beyond the size of
        // defaults are dropped.
        const size_t begin = Next().begin;
        size_t count = 0;
        int depth = 0;
        float sign = 1.f;
        while (depth > 0 || !IsPunct(Peek(), ';')) {
            const Token& t = Next();
            ParameterKind kind;
            UINT rows, columns;
            if (t.kind == Token::End) return FailEnd(t, "';'");
            if (IsPunct(t, '(') || IsPunct(t, '{')) {
                ++depth;
            } else if (IsPunct(t, ')') || IsPunct(t, '}')) {
                if (--depth < 0) return FailEnd(t, "';'");
            } else if (IsPunct(t, '-')) {
                sign = -sign;
                // Skips the reset at the end of the loop, so the sign lasts until the next token:
                // "-1, 2" gives -1 and then 2.
                continue;
            } else if (t.kind == Token::Number || Is(t, "true") || Is(t, "false")) {
                const float v = t.kind == Token::Number ? std::strtof(t.text.c_str(), nullptr) : Is(t, "true") ? 1.f : 0.f;
                if (count < p.defaults.size()) p.defaults[count] = sign * v;
                ++count;
            } else if (!IsPunct(t, ',') && !IsPunct(t, '+') && !(t.kind == Token::Ident && NumericType(t.text, kind, rows, columns))) {
                return Fail(t, kAsmNotSupported, "initial values must be constants (expressions are not supported)");
            }
            sign = 1.f;
        }
        // Ends before the ';', which ReadDeclaration still expects and the compiler still needs.
        Blank(begin, Peek().begin);
        return true;
    }

    bool ReadTexture(size_t begin, const std::string& name, DWORD type) {
        Parameter p;
        p.name = name;
        p.kind = ParameterKind::Texture;
        p.type = type;
        // Makes Floats() return 0, in line with the defaults staying empty for textures.
        p.rows = p.columns = 0;
        if (!ReadSemantics(&p.semantic) || !SkipAnnotations()) return false;
        if (IsPunct(Peek(), '=')) return Fail(Peek(), kAsmNotSupported, "texture parameters take no initial value");
        if (!Expect(';')) return false;
        // begin lies before the qualifiers and the last consumed token is the ';', so the whole
        // declaration disappears from the HLSL.
        Blank(begin, m_tokens[m_at - 1].end);
        m_out.parameters.push_back(std::move(p));
        return true;
    }

    // "<Name>", "(Name)" or NULL: a texture parameter, -1 for NULL.
    bool ReadTextureReference(int& parameter) {
        const Token& first = Next();
        if (Is(first, "NULL")) {
            parameter = -1;
            return true;
        }
        if (!IsPunct(first, '<') && !IsPunct(first, '(')) return FailEnd(first, "'<'");
        const Token& name = Next();
        if (name.kind != Token::Ident) return FailEnd(name, "a texture name");
        // Only parameters read so far are searched, and by exact case. The list only grows, so the
        // index stays valid.
        parameter = FindParameter(name.text);
        if (parameter < 0 || m_out.parameters[parameter].kind != ParameterKind::Texture)
            return Fail(name, kUnknownName, "'" + name.text + "' is not a texture parameter");
        // The closing token has to match the opening one: "<Name)" is an error.
        return Expect(IsPunct(first, '<') ? '>' : ')');
    }

    int FindParameter(const std::string& name) const {
        for (size_t i = 0; i < m_out.parameters.size(); ++i)
            if (m_out.parameters[i].name == name) return int(i);
        return -1;
    }

    bool ReadSampler(const std::string& name) {
        Sampler sampler;
        sampler.name = name;
        // A register binding is kept for the compiler, while the sampler_state block below is
        // blanked. "sampler s : register(s0) = sampler_state {...};" thus leaves a plain sampler
        // declaration.
        if (!ReadSemantics(nullptr) || !SkipAnnotations()) return false;
        if (IsPunct(Peek(), '=')) {
            const size_t begin = Next().begin;
            if (!Is(Peek(), "sampler_state")) return FailEnd(Peek(), "sampler_state");
            ++m_at;
            if (!Expect('{')) return false;
            while (!IsPunct(Peek(), '}')) {
                const Token& state = Peek();
                std::string stateName;
                if (!ExpectIdent(stateName, "a sampler state") || !Expect('=')) return false;
                // Handled apart from the table because its value is a parameter index and not a
                // DWORD.
                if (Upper(stateName) == "TEXTURE") {
                    if (!ReadTextureReference(sampler.texture)) return false;
                } else {
                    const EffectStateInfo* info = SamplerStates().Find(Upper(stateName));
                    if (!info) return Fail(state, kUnknownName, "unknown sampler state '" + stateName + "'");
                    DWORD value = 0;
                    if (!ReadValue(*info, value)) return false;
                    sampler.states.push_back({info->number, value});
                }
                if (!Expect(';')) return false;
            }
            Blank(begin, Next().end);
        }
        if (!Expect(';')) return false;
        m_out.samplers.push_back(std::move(sampler));
        return true;
    }

    // One literal state value, then ';' must follow.
    bool ReadValue(const EffectStateInfo& info, DWORD& value) {
        const Token& t = Next();
        bool negative = false;
        const Token* v = &t;
        if (IsPunct(t, '-')) {
            negative = true;
            v = &Next();
        }
        if (v->kind == Token::Number) {
            std::string digits = v->text;
            // Removes suffixes such as the 'f' of "1.0f". In hex numbers 'f' is a digit, so "0x1F"
            // is left alone.
            while (!digits.empty() && (digits.back() == 'f' || digits.back() == 'F' || digits.back() == 'h')) {
                if (digits.size() > 2 && (digits[1] == 'x' || digits[1] == 'X')) break;
                digits.pop_back();
            }
            const bool isFloat = digits.find_first_of(".eE") != std::string::npos && digits.find_first_of("xX") == std::string::npos;
            char* end = nullptr;
            if (info.kind == EffectValueKind::Float) {
                float f = std::strtof(digits.c_str(), &end);
                if (negative) f = -f;
                // Float states keep the bit pattern and not the converted number: 1.0 is stored as
                // 0x3F800000.
                std::memcpy(&value, &f, sizeof value);
            } else if (isFloat) {
                const double number = std::strtod(digits.c_str(), &end) * (negative ? -1 : 1);
                // Truncated into the state; a number no 32-bit state holds is refused.
                if (!(number > -2147483649.0 && number < 4294967296.0))
                    return Fail(*v, kBadValue, "'" + v->text + "' is out of range for " + info.name);
                // The step through a signed 64-bit integer keeps negative numbers defined: -2.7
                // becomes -2 and then 0xFFFFFFFE.
                value = DWORD(static_cast<long long>(number));
            } else {
                // Base 0 reads "0x10" as 16 and a leading zero as octal, so "010" is 8. A minus
                // wraps in 32 bits: -1 becomes 0xFFFFFFFF.
                const unsigned long long n = std::strtoull(digits.c_str(), &end, 0);
                value = negative ? DWORD(0u - DWORD(n)) : DWORD(n);
            }
            // The tokenizer lets letters run on in a number, so "12abc" arrives as one token and
            // is caught here by the unread rest.
            if (!end || *end) return Fail(*v, kBadValue, "bad number '" + v->text + "'");
        } else if (v->kind == Token::Ident && !negative) {
            const std::string upper = Upper(v->text);
            if ((info.kind == EffectValueKind::Boolean || info.kind == EffectValueKind::Integer) &&
                (upper == "TRUE" || upper == "FALSE")) {
                value = upper == "TRUE" ? 1 : 0;
            } else if (!info.values || !info.values->Find(upper, value)) {
                // Tried only after the name lookup has failed, to give a clearer message when the
                // word is a declared parameter.
                if (FindParameter(v->text) >= 0)
                    return Fail(*v, kAsmNotSupported, "state values from parameters are not supported");
                return Fail(*v, kBadValue,
                            "'" + v->text + "' is not a value of " + info.name +
                                (info.values ? " (expected one of: " + info.values->List() + ")" : ""));
            }
        } else {
            return FailEnd(*v, "a state value");
        }
        if (!IsPunct(Peek(), ';'))
            return Fail(Peek(), kAsmNotSupported, "expressions in state values (preshaders) are not supported");
        return true;
    }

    // The name is optional and stays empty if missing. Everything from the keyword to the closing
    // brace is blanked at the end, in one range that also covers the passes.
    bool ReadTechnique() {
        const size_t begin = Next().begin;
        Technique technique;
        if (Peek().kind == Token::Ident) technique.name = Next().text;
        if (!SkipAnnotations() || !Expect('{')) return false;
        while (!IsPunct(Peek(), '}')) {
            if (!Is(Peek(), "pass")) return FailEnd(Peek(), "pass");
            ++m_at;
            Pass pass;
            if (Peek().kind == Token::Ident) pass.name = Next().text;
            if (!SkipAnnotations() || !Expect('{')) return false;
            while (!IsPunct(Peek(), '}'))
                if (!ReadAssignment(pass)) return false;
            ++m_at;
            technique.passes.push_back(std::move(pass));
        }
        Blank(begin, Next().end);
        m_out.techniques.push_back(std::move(technique));
        return true;
    }

    bool ReadAssignment(Pass& pass) {
        const Token& nameToken = Peek();
        std::string name;
        if (!ExpectIdent(name, "a state name")) return false;
        bool indexed = false;
        DWORD index = 0;
        if (IsPunct(Peek(), '[')) {
            ++m_at;
            const Token& n = Next();
            if (n.kind != Token::Number) return FailEnd(n, "an index");
            index = DWORD(std::strtoul(n.text.c_str(), nullptr, 0));
            indexed = true;
            if (!Expect(']')) return false;
        }
        if (!Expect('=')) return false;
        StateAssignment a;
        a.index = index;
        const std::string upper = Upper(name);
        const EffectStateInfo* info = nullptr;
        // Number of valid indexes: 8 texture stages, 16 samplers, and 1 for states that take none.
        // Without brackets the index is 0, so "ColorOp = Modulate" sets stage 0.
        DWORD limit = 1;
        if (upper == "VERTEXSHADER" || upper == "PIXELSHADER") {
            a.kind = upper == "VERTEXSHADER" ? StateKind::VertexShader : StateKind::PixelShader;
            if (!ReadShader(a.kind == StateKind::VertexShader, a.shader)) return false;
        } else if (upper == "TEXTURE") {
            a.kind = StateKind::Texture;
            limit = 8;
            if (!ReadTextureReference(a.parameter)) return false;
        } else if ((info = TextureStageStates().Find(upper))) {
            a.kind = StateKind::TextureStage;
            limit = 8;
        } else if ((info = SamplerStates().Find(upper))) {
            a.kind = StateKind::Sampler;
            limit = 16;
        } else if ((info = RenderStates().Find(upper))) {
            a.kind = StateKind::Render;
        } else {
            return Fail(nameToken, kUnknownName, "unknown state '" + name + "'");
        }
        // The second half refuses "ZEnable[0]", whose index is below the limit though the state
        // takes none. "ColorOp[7]" passes and "ColorOp[8]" fails.
        if (index >= limit || (indexed && limit == 1))
            return Fail(nameToken, kBadValue, "state '" + name + "' takes " + (limit == 1 ? "no index" : "an index below " + std::to_string(limit)));
        if (info) {
            a.state = info->number;
            if (!ReadValue(*info, a.value)) return false;
        }
        if (!Expect(';')) return false;
        pass.states.push_back(a);
        return true;
    }

    // "compile vs_1_1 Entry()" or NULL.
    bool ReadShader(bool vertex, int& shader) {
        const Token& first = Next();
        if (Is(first, "NULL")) {
            shader = -1;
            return true;
        }
        if (Is(first, "asm")) return Fail(first, kAsmNotSupported, "asm shaders are not supported");
        if (!Is(first, "compile")) return FailEnd(first, "compile or NULL");
        ShaderRef ref;
        const Token& profile = Peek();
        if (!ExpectIdent(ref.profile, "a profile")) return false;
        if (ref.profile.compare(0, 3, vertex ? "vs_" : "ps_") != 0)
            return Fail(profile, kBadValue, "'" + ref.profile + "' is not a " + (vertex ? "vertex" : "pixel") + " shader profile");
        if (!ExpectIdent(ref.entry, "a function name") || !Expect('(')) return false;
        if (!IsPunct(Peek(), ')')) return Fail(Peek(), kAsmNotSupported, "compile arguments are not supported");
        ++m_at;
        ref.vertex = vertex;
        // Passes that name the same profile and entry share one ShaderRef. The vertex flag needs
        // no comparison, since the profile prefix already fixes it.
        for (size_t i = 0; i < m_out.shaders.size(); ++i)
            if (m_out.shaders[i].profile == ref.profile && m_out.shaders[i].entry == ref.entry) {
                shader = int(i);
                return true;
            }
        shader = int(m_out.shaders.size());
        m_out.shaders.push_back(ref);
        return true;
    }

    std::string_view m_text;
    const std::string& m_name;
    EffectText& m_out;
    shader::SourceError& m_error;
    std::vector<Token> m_tokens;
    std::vector<size_t> m_lineStarts{0};
    std::vector<std::string> m_structs;
    size_t m_at = 0;
};

}  // namespace

bool ReadEffectText(std::string_view text, const std::string& name, EffectText& out, shader::SourceError& error) {
    return Reader(text, name, out, error).Read();
}

}  // namespace platform::effect
