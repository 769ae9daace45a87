// HLSL through glslang's HLSL front end (Direct3D 9 compatible mode) into our shader blob.
// Debian's glslang is built with its HLSL front end; the header hides the HLSL target switches
// unless told so (inline setters only, the layout does not change).
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "d3dx/shader/ShaderInternal.h"

namespace platform::shader {

namespace {

// Compiles one HLSL entry point to SPIR-V and lists its constants with the Direct3D 9 registers
// they occupy, or gives back error text with a line and column. CompileHlsl drives it all: the
// profile picks the stage, glslang parses and links, reflection feeds Describe, AssignRegisters
// combines that with the register() clauses found by searching the source text, and
// CheckProfileLimits judges the finished layout before SPIR-V is generated. The glslang work runs
// under one process-wide mutex, so compiles within a process take turns.
constexpr int kCompileError = 3000;
constexpr int kEntryPointError = 3501;
constexpr int kProfileError = 3502;
constexpr int kLimitError = 4500;

std::mutex g_glslangMutex;

// Runs once per process and is not undone. call_once copes with several threads arriving together,
// so this may be called before the mutex is taken.
void InitializeGlslang() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Matches the exact, case-sensitive name; nullopt becomes error X3502 in CompileHlsl. Some names
// share a version (ps_2_a and ps_2_b are both 2.1), so messages quote the profile string, which
// cannot be recovered from the version.
std::optional<DWORD> ProfileVersion(const std::string& profile) {
    static const struct { const char* name; DWORD version; } kProfiles[] = {
        {"vs_1_1", D3DVS_VERSION(1, 1)}, {"vs_2_0", D3DVS_VERSION(2, 0)}, {"vs_2_a", D3DVS_VERSION(2, 1)},
        {"vs_2_sw", D3DVS_VERSION(2, 0)}, {"vs_3_0", D3DVS_VERSION(3, 0)}, {"ps_1_1", D3DPS_VERSION(1, 1)},
        {"ps_1_2", D3DPS_VERSION(1, 2)}, {"ps_1_3", D3DPS_VERSION(1, 3)}, {"ps_1_4", D3DPS_VERSION(1, 4)},
        {"ps_2_0", D3DPS_VERSION(2, 0)}, {"ps_2_a", D3DPS_VERSION(2, 1)}, {"ps_2_b", D3DPS_VERSION(2, 1)},
        {"ps_2_sw", D3DPS_VERSION(2, 0)}, {"ps_3_0", D3DPS_VERSION(3, 0)},
    };
    for (const auto& p : kProfiles)
        if (profile == p.name) return p.version;
    return std::nullopt;
}

// #include through the caller's handler or refused.
class Includer : public glslang::TShader::Includer {
public:
    explicit Includer(const IncludeReader& reader) : m_reader(reader) {}
    IncludeResult* includeLocal(const char* name, const char*, size_t) override { return Open(name, false); }
    IncludeResult* includeSystem(const char* name, const char*, size_t) override { return Open(name, true); }
    // Undoes Open. IncludeResult only points at the characters, so the string that owns them
    // travels in userData and is freed together with the result.
    void releaseInclude(IncludeResult* result) override {
        if (!result) return;
        delete static_cast<std::string*>(result->userData);
        delete result;
    }

private:
    IncludeResult* Open(const char* name, bool system) {
        auto* text = new std::string;
        // A null result tells glslang that the include could not be opened, which ends up as an
        // ordinary compile error.
        if (!m_reader.Read(name, system, *text)) {
            delete text;
            return nullptr;
        }
        return new IncludeResult(name, text->data(), text->size(), text);
    }
    // Borrowed: the reader has to outlive the parse that calls back into this object.
    const IncludeReader& m_reader;
};

bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "ERROR: name:line: message" -> name, line, message.
bool SplitError(const std::string& line, std::string& file, std::string& number, std::string& message) {
    if (line.rfind("ERROR: ", 0) != 0) return false;
    // The name may hold colons itself, so each colon is tried until digits and ": " follow it. In
    // "ERROR: C:\a.fx:12: bad" the colon after C is passed over because "\a.fx:12" is not all
    // digits; the next one gives file "C:\a.fx", number 12 and message "bad".
    for (size_t colon = line.find(':', 7); colon != std::string::npos; colon = line.find(':', colon + 1)) {
        const size_t next = line.find(": ", colon + 1);
        if (next == std::string::npos) return false;
        if (!AllDigits(line.substr(colon + 1, next - colon - 1))) continue;
        file = line.substr(7, colon - 7);
        number = line.substr(colon + 1, next - colon - 1);
        message = line.substr(next + 2);
        return true;
    }
    return false;
}

// "name(line): error at column N, ..." -> "name:line", N.
bool SplitColumn(const std::string& line, std::string& key, std::string& column) {
    static const std::string kMarker = "): error at column ";
    const size_t marker = line.find(kMarker);
    // The last parenthesis before the marker opens the line number, so a name with its own
    // parentheses stays whole: "a(1).fx(12): error at column 5, ..." gives key "a(1).fx:12" and
    // column 5.
    const size_t open = marker == std::string::npos ? marker : line.rfind('(', marker);
    if (open == std::string::npos) return false;
    const size_t comma = line.find(',', marker);
    column = line.substr(marker + kMarker.size(), comma == std::string::npos ? comma : comma - marker - kMarker.size());
    const std::string number = line.substr(open + 1, marker - open - 1);
    if (!AllDigits(column) || !AllDigits(number)) return false;
    // Must keep the same shape as the lookup key in TranslateLog, or the column is not found for
    // its error.
    key = line.substr(0, open) + ":" + number;
    return true;
}

// glslang reports "ERROR: name:line: message" and, for parse failures, "name(line): error at
// column N, ..."; this turns them into "name(line,column): error X3000: message".
std::string TranslateLog(const std::string& log, const std::string& name) {
    // Columns are gathered from the whole log before any error is written, so it does not matter
    // which of the two lines comes first. For a line reported twice, emplace keeps the first
    // column.
    std::map<std::string, std::string> columns;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string key, column;
        if (SplitColumn(line, key, column)) columns.emplace(key, column);
        else lines.push_back(line);
        start = end + 1;
    }
    std::string out;
    std::set<std::string> seen;
    char code[16];
    std::snprintf(code, sizeof code, "X%04d", kCompileError);
    for (const std::string& line : lines) {
        std::string file, number, message, entry;
        if (SplitError(line, file, number, message)) {
            // An error whose line has no known column is placed at column 1.
            const auto column = columns.find(file + ":" + number);
            entry = file + "(" + number + "," + (column == columns.end() ? "1" : column->second) + "): error " +
                    code + ": " + message;
        } else if (line.rfind("ERROR: ", 0) == 0 && line.find("compilation errors") == std::string::npos) {
            // An error without a readable position is pinned to (1,1) of the main text. The
            // closing count of compilation errors is no error of its own and is dropped.
            entry = name + "(1,1): error " + std::string(code) + ": " + line.substr(7);
        } else {
            continue;
        }
        while (!entry.empty() && entry.back() == ' ') entry.pop_back();
        // The parser follows one fault with follow-on messages at the same place: keep the first.
        if (seen.insert(entry.substr(0, entry.find("): error"))).second) out += entry + "\n";
    }
    return out;
}

// Source with comments blanked, so register() searches do not see commented-out declarations.
std::string WithoutComments(std::string_view text) {
    // Works on a copy of equal length and leaves newlines in place, so an offset, line or column
    // found in the result holds for the original text as well.
    std::string out(text);
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '/' && out[i + 1] == '/') {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (out[i] == '/' && out[i + 1] == '*') {
            const size_t end = out.find("*/", i + 2);
            // An unclosed comment runs to the end of the text.
            const size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; ++i)
                if (out[i] != '\n') out[i] = ' ';
        }
    }
    return out;
}

// What one register() clause asks for: set is the register letter in lower case, index the number
// after it.
struct ExplicitRegister {
    char set;
    DWORD index;
};

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Returns s.size() when only blanks remain, so the caller tests the bound before it indexes.
size_t SkipBlanks(const std::string& s, size_t i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// "Name : register(c4)", "Name[8] : register(vs, c4)", "Name : register(s0)".
std::map<std::string, ExplicitRegister> ExplicitRegisters(std::string_view text) {
    // Maps a constant's name to its clause. A clause that does not fit the pattern is passed over
    // without an error, and a name seen twice keeps the last one.
    std::map<std::string, ExplicitRegister> out;
    const std::string s = WithoutComments(text);
    for (size_t at = s.find("register"); at != std::string::npos; at = s.find("register", at + 1)) {
        // Whole words only: "registers" and "myregister" are skipped. The 8 is the length of
        // "register".
        if ((at > 0 && IsIdentChar(s[at - 1])) || (at + 8 < s.size() && IsIdentChar(s[at + 8]))) continue;
        // Forwards: "( [profile ,] letter digits )".
        size_t i = SkipBlanks(s, at + 8);
        if (i >= s.size() || s[i] != '(') continue;
        const size_t close = s.find(')', i);
        if (close == std::string::npos) continue;
        std::string inside = s.substr(i + 1, close - i - 1);
        // Drops a leading profile: "vs, c4" leaves " c4", and removing the blanks gives "c4".
        if (const size_t comma = inside.rfind(','); comma != std::string::npos) inside = inside.substr(comma + 1);
        inside.erase(std::remove_if(inside.begin(), inside.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                     inside.end());
        // At most seven characters means at most six digits, so the stoul below cannot go out of
        // range.
        if (inside.size() < 2 || !std::strchr("cbsiCBSI", inside[0]) || !AllDigits(inside.substr(1)) || inside.size() > 7) continue;
        // Backwards: ":" then an optional "[...]" then the name.
        size_t j = at;
        while (j > 0 && std::isspace(static_cast<unsigned char>(s[j - 1]))) --j;
        if (j == 0 || s[j - 1] != ':') continue;
        // From here the scan walks left from the colon. For "Name[8] : register(c4)" it steps over
        // the blank, jumps to the "[" and leaves j just past Name; b then moves back to its first
        // letter.
        --j;
        while (j > 0 && std::isspace(static_cast<unsigned char>(s[j - 1]))) --j;
        if (j > 0 && s[j - 1] == ']') {
            const size_t open = s.rfind('[', j - 1);
            if (open == std::string::npos) continue;
            j = open;
            while (j > 0 && std::isspace(static_cast<unsigned char>(s[j - 1]))) --j;
        }
        size_t b = j;
        while (b > 0 && IsIdentChar(s[b - 1])) --b;
        if (b == j) continue;
        const char set = static_cast<char>(std::tolower(static_cast<unsigned char>(inside[0])));
        out[s.substr(b, j - b)] = {set, static_cast<DWORD>(std::stoul(inside.substr(1)))};
    }
    return out;
}

// Turns one reflected uniform into the description the blob keeps. The register count is settled
// here; the index is left to AssignRegisters, which needs the counts of all constants first.
HlslConstant Describe(const glslang::TObjectReflection& u) {
    HlslConstant c;
    c.name = u.name;
    const glslang::TType* type = u.getType();
    // Declared length, not the live part reflection reports, so the whole array has registers.
    if (type && type->isArray())
        c.elements = static_cast<DWORD>(std::max({type->getOuterArraySize(), u.size, 1}));
    // A non-array leaves c.elements as it was, while the register arithmetic below counts it as
    // one.
    const DWORD elements = std::max<DWORD>(c.elements, 1);
    // ~0u marks a uniform without an offset in a buffer, such as a sampler.
    c.bufferOffset = u.offset < 0 ? ~0u : static_cast<DWORD>(u.offset);
    // With no type to go by, one float register per element is assumed.
    if (!type) {
        c.registerSet = D3DXRS_FLOAT4;
        c.registerCount = elements;
        return c;
    }
    if (type->getBasicType() == glslang::EbtSampler) {
        c.registerSet = D3DXRS_SAMPLER;
        c.parameterClass = D3DXPC_OBJECT;
        switch (type->getSampler().dim) {
        case glslang::Esd2D: c.parameterType = D3DXPT_SAMPLER2D; break;
        case glslang::Esd3D: c.parameterType = D3DXPT_SAMPLER3D; break;
        case glslang::EsdCube: c.parameterType = D3DXPT_SAMPLERCUBE; break;
        case glslang::Esd1D: c.parameterType = D3DXPT_SAMPLER1D; break;
        default: c.parameterType = D3DXPT_SAMPLER; break;
        }
        c.rows = c.columns = 1;
        c.registerCount = elements;
        return c;
    }
    switch (type->getBasicType()) {
    case glslang::EbtBool: c.parameterType = D3DXPT_BOOL; break;
    case glslang::EbtInt:
    case glslang::EbtUint: c.parameterType = D3DXPT_INT; break;
    default: c.parameterType = D3DXPT_FLOAT; break;
    }
    // Integers are placed among the float registers, so they also count against the c limit in
    // CheckProfileLimits.
    c.registerSet = c.parameterType == D3DXPT_BOOL ? D3DXRS_BOOL : D3DXRS_FLOAT4;
    if (type->isMatrix()) {
        // The front end stores HLSL rows as its columns; D3D9's default column-major packing
        // gives one register per HLSL column, row_major one per HLSL row.
        c.rows = static_cast<DWORD>(type->getMatrixCols());
        c.columns = static_cast<DWORD>(type->getMatrixRows());
        // The swap of rows and columns turns the layout words round too: column-major here means
        // row_major in the source. A float4x3 has 4 rows and 3 columns, so it takes 3 registers by
        // default and 4 as row_major; an array of two takes 6 or 8.
        const bool rowMajor = type->getQualifier().layoutMatrix == glslang::ElmColumnMajor;
        c.parameterClass = rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS;
        c.registerCount = (rowMajor ? c.rows : c.columns) * elements;
    } else {
        c.rows = 1;
        c.columns = static_cast<DWORD>(std::max(type->getVectorSize(), 1));
        c.parameterClass = type->isVector() ? D3DXPC_VECTOR : D3DXPC_SCALAR;
        c.registerCount = elements;
    }
    return c;
}

// Registers from register(), then the others first-fit in the order reflection lists them, which
// is the order of first use in the compiled code (not the order of declaration).
void AssignRegisters(std::vector<HlslConstant>& constants, const std::map<std::string, ExplicitRegister>& explicitRegisters) {
    // One occupancy list per register set, so c0, s0 and b0 can all be in use at once. A list
    // grows as needed, and whatever lies past its end counts as free.
    std::map<DWORD, std::vector<bool>> used;
    auto occupy = [&](DWORD set, DWORD index, DWORD count) {
        std::vector<bool>& u = used[set];
        if (u.size() < index + count) u.resize(index + count);
        for (DWORD i = 0; i < count; ++i) u[index + i] = true;
    };
    std::vector<bool> placed(constants.size());
    // Indexed by the D3DXRS_ values, which run bool, int4, float4, sampler; the letters must stay
    // in that order.
    static const char kSetLetters[] = {'b', 'i', 'c', 's'};
    // Constants with a fixed register go first in a pass of their own. In a single pass, a free
    // one could take a register that a later constant claims.
    for (size_t i = 0; i < constants.size(); ++i) {
        HlslConstant& c = constants[i];
        const auto it = explicitRegisters.find(c.name);
        // A clause whose letter belongs to another register set is ignored, and the constant is
        // placed by the second pass.
        if (it == explicitRegisters.end() || it->second.set != kSetLetters[c.registerSet]) continue;
        c.registerIndex = it->second.index;
        occupy(c.registerSet, c.registerIndex, c.registerCount);
        placed[i] = true;
    }
    for (size_t i = 0; i < constants.size(); ++i) {
        if (placed[i]) continue;
        HlslConstant& c = constants[i];
        std::vector<bool>& u = used[c.registerSet];
        DWORD index = 0;
        // Tries each start until the whole block fits. With c0 to c3 and c5 taken, a single
        // register goes to c4, while a block of two fails at 4 and 5 and lands on c6. The search
        // ends because everything past the list is free.
        for (;; ++index) {
            bool free = true;
            for (DWORD k = 0; k < c.registerCount && free; ++k) free = index + k >= u.size() || !u[index + k];
            if (free) break;
        }
        c.registerIndex = index;
        occupy(c.registerSet, index, c.registerCount);
    }
}

// (line, column) of the first whole-word use of `word`, comments skipped; (1,1) when absent.
std::pair<int, int> PositionOf(std::string_view text, const std::string& word) {
    // Both numbers count from 1. With "float4 a;" on the first line and "float4 b;" on the second,
    // b is at offset 17 and its line starts at 10, which gives (2,8).
    const std::string s = WithoutComments(text);
    for (size_t at = s.find(word); at != std::string::npos && !word.empty(); at = s.find(word, at + 1)) {
        if ((at > 0 && IsIdentChar(s[at - 1])) || (at + word.size() < s.size() && IsIdentChar(s[at + word.size()]))) continue;
        const size_t lineStart = s.rfind('\n', at);
        const int line = 1 + int(std::count(s.begin(), s.begin() + at, '\n'));
        return {line, int(at - (lineStart == std::string::npos ? 0 : lineStart + 1)) + 1};
    }
    return {1, 1};
}

std::string LimitError(std::string_view text, const std::string& name, const std::string& word, const std::string& message) {
    const auto [line, column] = PositionOf(text, word);
    char code[16];
    std::snprintf(code, sizeof code, "X%04d", kLimitError);
    return name + "(" + std::to_string(line) + "," + std::to_string(column) + "): error " + code + ": " + message + "\n";
}

// What the Direct3D 9 profiles allow and the front end does not check: constant registers,
// samplers and interpolators (texture-coordinate inputs or outputs beside colours and fog).
std::string CheckProfileLimits(const glslang::TProgram& program, const HlslBlob& blob, std::string_view text,
                               const std::string& name, const std::string& entry, const std::string& profile) {
    // Returns empty text when everything fits, otherwise one message for the first breach,
    // constants before interpolators.
    const DWORD major = D3DSHADER_VERSION_MAJOR(blob.version), minor = D3DSHADER_VERSION_MINOR(blob.version);
    const bool vertex = IsVertexVersion(blob.version);
    DWORD floats = 0, samplers = 0;
    if (vertex) {
        floats = major == 1 ? 96 : 256;
        // A limit of 0 refuses the first sampler of a vertex shader below version 3.
        samplers = major >= 3 ? 4 : 0;
    } else {
        floats = major == 1 ? 8 : major == 2 ? 32 : 224;
        samplers = major == 1 ? (minor < 4 ? 4 : 6) : 16;
    }
    for (const HlslConstant& c : blob.constants) {
        const bool sampler = c.registerSet == D3DXRS_SAMPLER;
        if (c.registerSet != D3DXRS_FLOAT4 && !sampler) continue;
        const DWORD limit = sampler ? samplers : floats;
        // The end of the block counts, not its size: four registers from c29 end at 33, so under
        // ps_2_0 with its 32 the message names c32.
        if (c.registerIndex + c.registerCount <= limit) continue;
        return LimitError(text, name, c.name,
                          "'" + c.name + "' needs " + (sampler ? "s" : "c") + std::to_string(c.registerIndex + c.registerCount - 1) +
                              ", beyond the " + std::to_string(limit) + (sampler ? " samplers" : " constant registers") +
                              " of " + profile);
    }
    // Interpolators carry values from the vertex to the pixel stage, so a vertex shader is judged
    // by its outputs and a pixel shader by its inputs.
    const int count = vertex ? program.getNumPipeOutputs() : program.getNumPipeInputs();
    int interpolators = 0;
    for (int i = 0; i < count; ++i) {
        const glslang::TObjectReflection& io = vertex ? program.getPipeOutput(i) : program.getPipeInput(i);
        const glslang::TType* type = io.getType();
        // Values the front end has mapped to built-ins take no interpolator.
        if (!type || type->getQualifier().builtIn != glslang::EbvNone) continue;
        std::string semantic = type->getQualifier().semanticName ? type->getQualifier().semanticName : "";
        // HLSL semantics ignore case. Comparing by prefix then covers the numbered ones: "color1"
        // becomes "COLOR1" and is not counted.
        for (char& ch : semantic) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (semantic.rfind("COLOR", 0) == 0 || semantic.rfind("FOG", 0) == 0 || semantic.rfind("PSIZE", 0) == 0 ||
            semantic.rfind("POSITION", 0) == 0 || semantic.rfind("VPOS", 0) == 0 || semantic.rfind("VFACE", 0) == 0)
            continue;
        // An array takes one interpolator per element, so an input declared with [3] counts 3.
        interpolators += type->isArray() ? std::max(type->getOuterArraySize(), 1) : 1;
    }
    if (interpolators > 8)
        return LimitError(text, name, entry, "'" + entry + "' uses " + std::to_string(interpolators) +
                                                 " interpolators, more than the 8 of " + profile);
    return std::string();
}

}  // namespace

bool CompileHlsl(std::string_view text, const std::string& name, const D3DXMACRO* defines,
                 const IncludeReader& includes, const std::string& entry, const std::string& profile,
                 DWORD /*flags*/, CompileResult& result) {
    // Nothing of an earlier compile survives in result. On true the blob is complete; on false
    // errors holds text and the blob may be partly filled, so it must not be used.
    result = CompileResult();
    char code[16];
    const std::optional<DWORD> version = ProfileVersion(profile);
    if (!version) {
        std::snprintf(code, sizeof code, "X%04d", kProfileError);
        result.errors = name + "(1,1): error " + code + ": invalid profile '" + profile + "'\n";
        return false;
    }
    InitializeGlslang();
    // Taken before the shader and program exist and released after they are destroyed, since
    // locals go in reverse order.
    std::lock_guard<std::mutex> lock(g_glslangMutex);
    const EShLanguage stage = IsVertexVersion(*version) ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    // glslang keeps the pointers it is given and reads them in parse, so source, name and preamble
    // have to stay alive and unchanged until then.
    const std::string source(text);
    const char* strings[] = {source.c_str()};
    const int lengths[] = {static_cast<int>(source.size())};
    const char* names[] = {name.c_str()};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    std::string preamble;
    // The list ends at an entry with a null Name, and a null list means no macros. Name N with
    // definition 4 becomes "#define N 4"; a null definition defines the name as empty.
    for (const D3DXMACRO* d = defines; d && d->Name; ++d)
        preamble += std::string("#define ") + d->Name + " " + (d->Definition ? d->Definition : "") + "\n";
    // As a preamble, apart from the source, the macros do not shift the line numbers in error
    // messages.
    if (!preamble.empty()) shader.setPreamble(preamble.c_str());
    // Both names are the same, so the entry point in the SPIR-V carries the name that
    // blob.entryPoint records.
    shader.setEntryPoint(entry.c_str());
    shader.setSourceEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Semantics ride along as decorations: the drawing back end links stages by them.
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    // EShMsgHlslOffsets lays out uniforms by HLSL packing rules, which shows in the bufferOffset
    // that Describe records.
    const EShMessages messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules |
                                                          EShMsgHlslOffsets | EShMsgHlslDX9Compatible);
    Includer includer(includes);
    if (!shader.parse(GetDefaultResources(), 100, false, messages, includer)) {
        result.errors = TranslateLog(shader.getInfoLog(), name);
        // A failure must come with text, so a general message stands in when nothing in the log
        // could be translated.
        if (result.errors.empty()) {
            std::snprintf(code, sizeof code, "X%04d", kCompileError);
            result.errors = name + "(1,1): error " + code + ": compilation failed\n";
        }
        return false;
    }
    // Declared after shader so that it is destroyed first: it holds a pointer to the shader, not a
    // copy.
    glslang::TProgram program;
    program.addShader(&shader);
    const bool linked = program.link(messages);
    const std::string linkLog = program.getInfoLog();
    // Looked for before the link result, so that a missing entry point gets its own code X3501 and
    // not a general link error.
    if (linkLog.find("Entry point not found") != std::string::npos) {
        std::snprintf(code, sizeof code, "X%04d", kEntryPointError);
        result.errors = name + "(1,1): error " + code + ": '" + entry + "': entrypoint not found\n";
        return false;
    }
    // mapIO hands out the bindings and locations that the auto-map settings asked for, so it has
    // to follow the link and precede the SPIR-V. Its own messages are not in linkLog, which was
    // copied earlier.
    if (!linked || !program.mapIO()) {
        result.errors = TranslateLog(linkLog, name);
        if (result.errors.empty()) {
            std::snprintf(code, sizeof code, "X%04d", kCompileError);
            result.errors = name + "(1,1): error " + code + ": link failed\n";
        }
        return false;
    }
    // EShReflectionIntermediateIO has inputs and outputs listed although the program holds a
    // single stage; CheckProfileLimits counts them.
    program.buildReflection(EShReflectionDefault | EShReflectionSeparateBuffers | EShReflectionIntermediateIO);
    for (int i = 0; i < program.getNumUniformVariables(); ++i) {
        const glslang::TObjectReflection& u = program.getUniform(i);
        // An entry that stands for a whole block gets no register.
        if (u.getType() && u.getType()->getBasicType() == glslang::EbtBlock) continue;
        result.blob.constants.push_back(Describe(u));
    }
    // The order matters: the limit check reads the register numbers and the version, so both are
    // set before it runs.
    AssignRegisters(result.blob.constants, ExplicitRegisters(text));
    result.blob.version = *version;
    result.errors = CheckProfileLimits(program, result.blob, text, name, entry, profile);
    if (!result.errors.empty()) return false;
    glslang::SpvOptions options;
    options.validate = false;
    glslang::GlslangToSpv(*program.getIntermediate(stage), result.blob.spirv, &options);
    result.blob.entryPoint = entry;
    return true;
}

}  // namespace platform::shader
