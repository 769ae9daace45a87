// Direct3D 9 shader assembly to shader tokens.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>

#include "base/Text.h"
#include "d3dx/shader/ShaderInternal.h"

namespace platform::shader {

namespace {

// Versions as bits, so an instruction lists where it exists.
enum : unsigned {
    // One bit per version, so a table row can be tested with a single AND against Version::bit.
    VS11 = 1u << 0, VS20 = 1u << 1, VS2X = 1u << 2, VS30 = 1u << 3,
    PS11 = 1u << 4, PS12 = 1u << 5, PS13 = 1u << 6, PS14 = 1u << 7,
    PS20 = 1u << 8, PS2X = 1u << 9, PS30 = 1u << 10,
};
constexpr unsigned VS2UP = VS20 | VS2X | VS30, VSALL = VS11 | VS2UP;
// ps_1_4 stands apart from PS1 because its texture instructions differ: texcoord and tex exist in
// PS1, texcrd and texld in ps_1_4.
constexpr unsigned PS1 = PS11 | PS12 | PS13, PS1ALL = PS1 | PS14, PS2UP = PS20 | PS2X | PS30;
constexpr unsigned PSALL = PS1ALL | PS2UP, ALL = VSALL | PSALL;
// FLOW leaves out ps_2_0. FLOWX drops vs_2_0 as well and covers break, setp and the comparing
// forms such as if_gt.
constexpr unsigned FLOW = VS2UP | PS2X | PS30, FLOWX = VS2X | VS30 | PS2X | PS30;

// Error numbers of the messages below.
enum ErrorCode {
    // Covers malformed text in general; the later codes name a more specific cause. The number
    // travels through AsmError into SourceError.
    kSyntax = 5000,
    kVersion = 5001,
    kUnknownInstruction = 5002,
    kInstructionVersion = 5003,
    kOperandCount = 5004,
    kBadRegister = 5005,
    kRegisterVersion = 5006,
    kRegisterRange = 5007,
    kBadMask = 5008,
    kBadSwizzle = 5009,
    kBadModifier = 5010,
    kBadValue = 5011,
    kRelative = 5012,
    kFlowControl = 5013,
    kCoissue = 5014,
    kDeclaration = 5015,
};

// Selects the path through Statement. Dcl, Phase and the three Def kinds leave before the general
// operand loop; SinCos and TexLd14 stay in it but may change their source count by version.
enum class Kind { Normal, Def, Defi, Defb, Dcl, Phase, TexLd, SinCos, TexLd14 };

// One row of the instruction table. Statement works on a copy, because a comparison or the shader
// version can change the opcode and the number of sources.
struct OpInfo {
    const char* name;
    DWORD opcode;
    // Operand counts, destinations first. Rows of the Def kinds have 0 sources since Definition
    // counts their values itself.
    int dst;
    int src;
    unsigned versions;
    Kind kind = Kind::Normal;
    // Bits preset in the instruction token. They tell apart texld, texldp and texldb, which share
    // the opcode D3DSIO_TEX.
    DWORD controls = 0;
};

// Looked up by the part of the mnemonic before the first '_', so a name here must contain no
// underscore. The search runs to the end and keeps the last match, so names must also be unique.
const OpInfo kOps[] = {
    {"nop", D3DSIO_NOP, 0, 0, ALL},
    {"mov", D3DSIO_MOV, 1, 1, ALL},
    {"add", D3DSIO_ADD, 1, 2, ALL},
    {"sub", D3DSIO_SUB, 1, 2, ALL},
    {"mad", D3DSIO_MAD, 1, 3, ALL},
    {"mul", D3DSIO_MUL, 1, 2, ALL},
    {"rcp", D3DSIO_RCP, 1, 1, VSALL | PS2UP},
    {"rsq", D3DSIO_RSQ, 1, 1, VSALL | PS2UP},
    {"dp3", D3DSIO_DP3, 1, 2, ALL},
    {"dp4", D3DSIO_DP4, 1, 2, VSALL | PS12 | PS13 | PS14 | PS2UP},
    {"min", D3DSIO_MIN, 1, 2, VSALL | PS2UP},
    {"max", D3DSIO_MAX, 1, 2, VSALL | PS2UP},
    {"slt", D3DSIO_SLT, 1, 2, VSALL},
    {"sge", D3DSIO_SGE, 1, 2, VSALL},
    {"exp", D3DSIO_EXP, 1, 1, VSALL | PS2UP},
    {"log", D3DSIO_LOG, 1, 1, VSALL | PS2UP},
    {"lit", D3DSIO_LIT, 1, 1, VSALL},
    {"dst", D3DSIO_DST, 1, 2, VSALL},
    {"lrp", D3DSIO_LRP, 1, 3, VS2UP | PSALL},
    {"frc", D3DSIO_FRC, 1, 1, VSALL | PS2UP},
    {"m4x4", D3DSIO_M4x4, 1, 2, VSALL | PS2UP},
    {"m4x3", D3DSIO_M4x3, 1, 2, VSALL | PS2UP},
    {"m3x4", D3DSIO_M3x4, 1, 2, VSALL | PS2UP},
    {"m3x3", D3DSIO_M3x3, 1, 2, VSALL | PS2UP},
    {"m3x2", D3DSIO_M3x2, 1, 2, VSALL | PS2UP},
    {"call", D3DSIO_CALL, 0, 1, FLOW},
    {"callnz", D3DSIO_CALLNZ, 0, 2, FLOW},
    {"loop", D3DSIO_LOOP, 0, 2, VS2UP | PS30},
    {"ret", D3DSIO_RET, 0, 0, FLOW},
    {"endloop", D3DSIO_ENDLOOP, 0, 0, VS2UP | PS30},
    {"label", D3DSIO_LABEL, 0, 1, FLOW},
    {"dcl", D3DSIO_DCL, 1, 0, VSALL | PS2UP, Kind::Dcl},
    {"pow", D3DSIO_POW, 1, 2, VS2UP | PS2UP},
    {"crs", D3DSIO_CRS, 1, 2, VS2UP | PS2UP},
    {"sgn", D3DSIO_SGN, 1, 3, VS2UP},
    {"abs", D3DSIO_ABS, 1, 1, VS2UP | PS2UP},
    {"nrm", D3DSIO_NRM, 1, 1, VS2UP | PS2UP},
    {"sincos", D3DSIO_SINCOS, 1, 3, VS2UP | PS2UP, Kind::SinCos},
    {"rep", D3DSIO_REP, 0, 1, FLOW},
    {"endrep", D3DSIO_ENDREP, 0, 0, FLOW},
    {"if", D3DSIO_IF, 0, 1, FLOW},
    {"else", D3DSIO_ELSE, 0, 0, FLOW},
    {"endif", D3DSIO_ENDIF, 0, 0, FLOW},
    {"break", D3DSIO_BREAK, 0, 0, FLOWX},
    {"breakp", D3DSIO_BREAKP, 0, 1, FLOWX},
    {"setp", D3DSIO_SETP, 1, 2, FLOWX},
    {"mova", D3DSIO_MOVA, 1, 1, VS2UP},
    {"defb", D3DSIO_DEFB, 1, 0, VS2UP | PS2X | PS30, Kind::Defb},
    {"defi", D3DSIO_DEFI, 1, 0, VS2UP | PS2X | PS30, Kind::Defi},
    {"texcoord", D3DSIO_TEXCOORD, 1, 0, PS1},
    {"texcrd", D3DSIO_TEXCOORD, 1, 1, PS14},
    {"texkill", D3DSIO_TEXKILL, 1, 0, PSALL},
    {"tex", D3DSIO_TEX, 1, 0, PS1},
    {"texld", D3DSIO_TEX, 1, 2, PS14 | PS2UP, Kind::TexLd14},
    {"texldp", D3DSIO_TEX, 1, 2, PS2UP, Kind::Normal, D3DSI_TEXLD_PROJECT},
    {"texldb", D3DSIO_TEX, 1, 2, PS2UP, Kind::Normal, D3DSI_TEXLD_BIAS},
    {"texbem", D3DSIO_TEXBEM, 1, 1, PS1},
    {"texbeml", D3DSIO_TEXBEML, 1, 1, PS1},
    {"texreg2ar", D3DSIO_TEXREG2AR, 1, 1, PS1},
    {"texreg2gb", D3DSIO_TEXREG2GB, 1, 1, PS1},
    {"texm3x2pad", D3DSIO_TEXM3x2PAD, 1, 1, PS1},
    {"texm3x2tex", D3DSIO_TEXM3x2TEX, 1, 1, PS1},
    {"texm3x3pad", D3DSIO_TEXM3x3PAD, 1, 1, PS1},
    {"texm3x3tex", D3DSIO_TEXM3x3TEX, 1, 1, PS1},
    {"texm3x3spec", D3DSIO_TEXM3x3SPEC, 1, 2, PS1},
    {"texm3x3vspec", D3DSIO_TEXM3x3VSPEC, 1, 1, PS1},
    {"expp", D3DSIO_EXPP, 1, 1, VSALL},
    {"logp", D3DSIO_LOGP, 1, 1, VSALL},
    {"cnd", D3DSIO_CND, 1, 3, PS1ALL},
    {"def", D3DSIO_DEF, 1, 0, ALL, Kind::Def},
    {"texreg2rgb", D3DSIO_TEXREG2RGB, 1, 1, PS12 | PS13},
    {"texdp3tex", D3DSIO_TEXDP3TEX, 1, 1, PS12 | PS13},
    {"texm3x2depth", D3DSIO_TEXM3x2DEPTH, 1, 1, PS13},
    {"texdp3", D3DSIO_TEXDP3, 1, 1, PS12 | PS13},
    {"texm3x3", D3DSIO_TEXM3x3, 1, 1, PS12 | PS13},
    {"texdepth", D3DSIO_TEXDEPTH, 1, 0, PS14},
    {"cmp", D3DSIO_CMP, 1, 3, PS12 | PS13 | PS14 | PS2UP},
    {"bem", D3DSIO_BEM, 1, 2, PS14},
    {"dp2add", D3DSIO_DP2ADD, 1, 3, PS2UP},
    {"dsx", D3DSIO_DSX, 1, 1, PS2X | PS30},
    {"dsy", D3DSIO_DSY, 1, 1, PS2X | PS30},
    {"texldd", D3DSIO_TEXLDD, 1, 4, PS2X | PS30},
    {"texldl", D3DSIO_TEXLDL, 1, 2, VS30 | PS30},
    {"phase", D3DSIO_PHASE, 0, 0, PS14, Kind::Phase},
};

// if_gt, break_lt ...: the comparison goes into the controls.
const char* const kComparisons[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};

// The position in this list is the usage number written into the dcl token, so the order must
// follow D3DDECLUSAGE: "texcoord" is 5, "color" is 10.
const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize",
                               "texcoord", "tangent", "binormal", "tessfactor", "positiont",
                               "color", "fog", "depth", "sample"};

// The shader version in the forms the assembler needs: numbers for range checks, a bit for the
// instruction table, a token for the output and a name for messages. The 2_x versions are stored
// as minor 1.
struct Version {
    bool pixel = false;
    int major = 0, minor = 0;
    unsigned bit = 0;
    DWORD token = 0;
    std::string name;
};

// Accepts either case and either separator: "VS.1.1" becomes "vs_1_1". An unknown word gives
// nullopt, which lets Statement use the same function to spot a second version line.
std::optional<Version> ParseVersion(const std::string& word) {
    static const struct { const char* name; bool pixel; int major, minor; unsigned bit; } kVersions[] = {
        {"vs_1_1", false, 1, 1, VS11}, {"vs_2_0", false, 2, 0, VS20}, {"vs_2_x", false, 2, 1, VS2X},
        {"vs_3_0", false, 3, 0, VS30}, {"ps_1_1", true, 1, 1, PS11},  {"ps_1_2", true, 1, 2, PS12},
        {"ps_1_3", true, 1, 3, PS13},  {"ps_1_4", true, 1, 4, PS14},  {"ps_2_0", true, 2, 0, PS20},
        {"ps_2_x", true, 2, 1, PS2X},  {"ps_3_0", true, 3, 0, PS30},
    };
    std::string w = Lower(word);
    std::replace(w.begin(), w.end(), '.', '_');
    for (const auto& v : kVersions)
        if (w == v.name)
            return Version{v.pixel, v.major, v.minor, v.bit,
                           v.pixel ? D3DPS_VERSION(v.major, v.minor) : D3DVS_VERSION(v.major, v.minor), v.name};
    return std::nullopt;
}

// Highest register number + 1 per register type, by version.
DWORD RegisterLimit(const Version& v, DWORD type) {
    const bool vs = !v.pixel;
    // A result of 0 means the version has no such register at all, which CheckRegister reports
    // differently from a number that is too high.
    switch (type) {
    case D3DSPR_TEMP:
        // The 2_x versions have 32 temporaries like 3.0, though their major number is 2, so the
        // bit decides: vs_2_0 gets 12, vs_2_x gets 32.
        if (vs) return v.major >= 3 || v.bit == VS2X ? 32 : 12;
        if (v.major == 1) return v.minor == 4 ? 6 : 2;
        return v.major >= 3 || v.bit == PS2X ? 32 : 12;
    case D3DSPR_INPUT: return vs ? 16 : (v.major >= 3 ? 10 : 2);
    case D3DSPR_CONST:
        if (vs) return 256;
        return v.major == 1 ? 8 : (v.major >= 3 ? 224 : 32);
    // D3DSPR_ADDR and D3DSPR_TEXTURE have the same value, so this case answers for a0 in vertex
    // shaders and for t# in pixel shaders: 4 in ps_1_1 to ps_1_3, 6 in ps_1_4, 8 in 2.x and none
    // in 3.0.
    case D3DSPR_ADDR: return vs ? 1 : (v.major == 1 ? (v.minor == 4 ? 6 : 4) : (v.major == 2 ? 8 : 0));
    case D3DSPR_RASTOUT: return vs && v.major < 3 ? 3 : 0;
    case D3DSPR_ATTROUT: return vs && v.major < 3 ? 2 : 0;
    // Shares its value with D3DSPR_OUTPUT, so it stands for the eight oT# before 3.0 and for the
    // twelve o# of vs_3_0.
    case D3DSPR_TEXCRDOUT: return vs ? (v.major >= 3 ? 12 : 8) : 0;
    case D3DSPR_CONSTINT:
    case D3DSPR_CONSTBOOL: return v.major >= 2 ? 16 : 0;
    case D3DSPR_SAMPLER: return v.pixel ? (v.major >= 2 ? 16 : 0) : (v.major >= 3 ? 4 : 0);
    // aL exists in vertex shaders from 2.0, but in pixel shaders from 3.0.
    case D3DSPR_LOOP: return v.major >= 3 || (vs && v.major >= 2) ? 1 : 0;
    case D3DSPR_LABEL: return v.major >= 2 ? 2048 : 0;
    case D3DSPR_PREDICATE: return v.major >= 3 || v.bit == VS2X || v.bit == PS2X ? 1 : 0;
    case D3DSPR_COLOROUT: return v.pixel && v.major >= 2 ? 4 : 0;
    case D3DSPR_DEPTHOUT: return v.pixel && v.major >= 2 ? 1 : 0;
    case D3DSPR_MISCTYPE: return v.pixel && v.major >= 3 ? 2 : 0;
    default: return 0;
    }
}

// Thrown by Fail and caught per line in Run, which adds the file and line number. One bad line
// therefore does not hide the errors of the lines after it.
struct AsmError {
    int column;
    int code;
    std::string message;
};

// One operand of a statement, with its 1-based column.
struct Operand {
    std::string text;
    int column;
};

// What a register is named for. Declare lets def and dcl name registers that an ordinary
// instruction must not write, such as c0, v0 or s0.
enum class Access { Read, Write, Declare };

// Collected from the prefix and suffixes of one statement. Destination uses the result modifier
// and the shift; Emit uses the controls, the co-issue mark and the predicate.
struct Modifiers {
    DWORD resultModifier = 0;  // saturate, partial precision, centroid
    int shift = 0;             // ps_1_x result shift: 1 = x2 ... -1 = d2 ...
    // ORed into the instruction token: the preset of texldp or texldb, or the comparison of a form
    // such as if_gt.
    DWORD controls = 0;
    bool coissue = false;
    std::vector<DWORD> predicate;  // the source token of a "(p0) instruction"
};

// Translates preprocessed lines into tokens, one statement per line. Run takes the version line,
// then Statement resolves each mnemonic, parses the operands into a separate list and lets Emit
// append the finished instruction. The version steers nearly every check and the token layout. Run
// moves the tokens out and does not reset the block list or version, so use one object per shader.
class Assembler {
public:
    // Skipping validation lifts the checks tied to a version. Syntax, operand counts, block
    // nesting and unknown names still fail.
    Assembler(DWORD flags) : m_validate(!(flags & D3DXSHADER_SKIPVALIDATION)) {}

    // Reports errors in line order, then the blocks left open. Tokens are handed over even when
    // there were errors, so the caller must discard them if this returns false.
    bool Run(const std::vector<SourceLine>& lines, std::vector<SourceError>& errors, std::vector<DWORD>& tokens) {
        bool haveVersion = false;
        for (const SourceLine& line : lines) {
            // FlowControl reads this to remember where a block was opened.
            m_line = &line;
            // Spaces alone separate words, here and in the parsing below; a tab would count as
            // part of a word.
            const size_t start = line.text.find_first_not_of(' ');
            if (start == std::string::npos) continue;
            try {
                // The first line with text must be the version. Until one parses, each following
                // line is tried as the version too, since no statement can be checked without it.
                if (!haveVersion) {
                    size_t end = line.text.find(' ', start);
                    const std::string word = line.text.substr(start, end == std::string::npos ? end : end - start);
                    auto version = ParseVersion(word);
                    if (!version) throw AsmError{static_cast<int>(start) + 1, kVersion, "shader version expected (vs_1_1 .. ps_3_0), found '" + word + "'"};
                    // Trailing spaces are fine, any further word is not.
                    if (end != std::string::npos && line.text.find_first_not_of(' ', end) != std::string::npos)
                        throw AsmError{static_cast<int>(line.text.find_first_not_of(' ', end)) + 1, kSyntax, "unexpected text after the shader version"};
                    m_version = *version;
                    m_tokens.push_back(m_version.token);
                    haveVersion = true;
                    continue;
                }
                Statement(line.text, start);
            } catch (const AsmError& e) {
                errors.push_back({line.file, line.number, e.column, e.code, e.message});
            }
        }
        if (!haveVersion) {
            const SourceLine* last = lines.empty() ? nullptr : &lines.back();
            errors.push_back({last ? last->file : std::string("memory"), last ? last->number : 1, 1, kVersion,
                              "shader version expected (vs_1_1 .. ps_3_0)"});
        }
        // An open block is reported at the line that opened it, which is why Block keeps its own
        // file, line and column.
        for (const Block& b : m_blocks)
            errors.push_back({b.file, b.line, b.column, kFlowControl, "'" + b.name + "' is never closed"});
        m_tokens.push_back(D3DSIO_END);
        tokens = std::move(m_tokens);
        return errors.empty();
    }

private:
    // An open if, rep or loop. The name is the mnemonic as written, for messages; the opcode is
    // what the closing instruction is matched against.
    struct Block {
        std::string name;
        DWORD opcode;
        std::string file;
        int line, column;
    };

    // The noreturn mark matters: callers go on to use a pointer right after its null check, and
    // SourceModifier ends in a call to this without returning a value.
    [[noreturn]] static void Fail(int column, int code, std::string message) {
        throw AsmError{column, code, std::move(message)};
    }

    // Version 1.x tokens carry no instruction length and no extra token for the address register;
    // Emit, Destination and Source depend on this.
    bool Legacy() const { return m_version.major < 2; }

    // Handles one line in the order prefix, mnemonic, suffixes, operands. Columns are kept 1-based
    // for messages, while pos and end are 0-based offsets into the text.
    void Statement(const std::string& text, size_t start) {
        Modifiers mods;
        size_t pos = start;
        const int statementColumn = static_cast<int>(start) + 1;
        if (text[pos] == '+') {
            if (!m_version.pixel || m_version.major != 1) Fail(statementColumn, kCoissue, "co-issue '+' is only valid in ps_1_x");
            // The mark pairs an instruction with the one before it, so the first one cannot carry
            // it.
            if (m_lastInstruction == std::string::npos) Fail(statementColumn, kCoissue, "co-issue '+' needs an instruction before it");
            mods.coissue = true;
            pos = text.find_first_not_of(' ', pos + 1);
            if (pos == std::string::npos) Fail(statementColumn, kSyntax, "instruction expected after '+'");
        }
        // The predicate is written in front but belongs behind the destination in the tokens, so
        // it is parsed into mods now and inserted later.
        if (text[pos] == '(') pos = Predicate(text, pos, mods);
        size_t end = pos;
        while (end < text.size() && text[end] != ' ') ++end;
        const std::string mnemonic = Lower(std::string_view(text).substr(pos, end - pos));
        const int mnemonicColumn = static_cast<int>(pos) + 1;
        std::vector<Operand> operands = SplitOperands(text, end);

        // Base name and '_' suffixes.
        std::vector<std::string> parts;
        // "mul_x2_sat" becomes "mul", "x2", "sat". The first part is looked up in the table, the
        // others are read as suffixes.
        for (size_t b = 0;;) {
            const size_t u = mnemonic.find('_', b);
            parts.push_back(mnemonic.substr(b, u == std::string::npos ? u : u - b));
            if (u == std::string::npos) break;
            b = u + 1;
        }
        // Tested on the whole mnemonic before the lookup; otherwise a second "ps_1_1" would be
        // reported as the unknown instruction "ps".
        if (ParseVersion(mnemonic)) Fail(mnemonicColumn, kVersion, "the shader version may appear only once, first");
        const OpInfo* op = nullptr;
        for (const OpInfo& o : kOps)
            if (parts[0] == o.name) op = &o;
        if (!op) Fail(mnemonicColumn, kUnknownInstruction, "unknown instruction '" + mnemonic + "'");
        if (m_validate && !(op->versions & m_version.bit))
            Fail(mnemonicColumn, kInstructionVersion, "instruction '" + parts[0] + "' is not supported in " + m_version.name);

        OpInfo info = *op;
        mods.controls = info.controls;
        // Has to come before the suffix handling: the suffixes of dcl are usages and texture
        // types, which InstructionModifier would reject.
        if (info.kind == Kind::Dcl) {
            Declaration(info, parts, operands, mnemonicColumn, mods);
            return;
        }
        size_t firstSuffix = 1;
        if (info.opcode == D3DSIO_SETP && parts.size() < 2)
            Fail(mnemonicColumn, kBadModifier, "'setp' needs a comparison (setp_gt ...)");
        // The comparison's position in kComparisons is its code. "if_lt" finds 4, turns IF into
        // IFC, expects two sources and puts 4 into the controls. setp keeps its opcode, since it
        // has no form without a comparison.
        if ((info.opcode == D3DSIO_IF || info.opcode == D3DSIO_BREAK || info.opcode == D3DSIO_SETP) && parts.size() > 1) {
            int cmp = 0;
            for (int i = 1; i < 7; ++i)
                if (parts[1] == kComparisons[i]) cmp = i;
            if (!cmp) Fail(mnemonicColumn, kBadModifier, "unknown comparison '_" + parts[1] + "'");
            // Plain "if" is allowed in vs_2_0, but its comparing form is not, so the table's
            // version test is not enough here.
            if (m_validate && !(FLOWX & m_version.bit))
                Fail(mnemonicColumn, kInstructionVersion, "instruction '" + mnemonic + "' is not supported in " + m_version.name);
            if (info.opcode != D3DSIO_SETP) info.opcode = info.opcode == D3DSIO_IF ? D3DSIO_IFC : D3DSIO_BREAKC;
            info.src = 2;
            mods.controls = static_cast<DWORD>(cmp) << D3DSHADER_COMPARISON_SHIFT;
            // The comparison has been used up; reading it again as a modifier would fail.
            firstSuffix = 2;
        }
        for (size_t i = firstSuffix; i < parts.size(); ++i) InstructionModifier(parts[i], mnemonicColumn, mods);
        // In ps_1_4 texld takes just the coordinates; from 2.0 on it takes coordinates and a
        // sampler.
        if (info.kind == Kind::TexLd14 && Legacy()) info.src = 1;
        // The 2.x forms take two extra constant operands that 3.0 drops.
        if (info.kind == Kind::SinCos && m_version.major >= 3) info.src = 1;

        // Written as a bare opcode, but it still counts as the last instruction.
        if (info.kind == Kind::Phase) {
            if (!operands.empty()) Fail(operands[0].column, kOperandCount, "'phase' takes no operands");
            m_lastInstruction = m_tokens.size();
            m_tokens.push_back(D3DSIO_PHASE);
            return;
        }
        if (info.kind == Kind::Def || info.kind == Kind::Defi || info.kind == Kind::Defb) {
            Definition(info, operands, mnemonicColumn);
            return;
        }
        // "mov" has one destination and one source, so 2 are expected; "mov r0, c0, c1" has 3 and
        // the error points at c1. With too few operands there is nothing to point at, so the
        // mnemonic is used.
        const size_t expected = static_cast<size_t>(info.dst + info.src);
        if (operands.size() != expected)
            Fail(operands.size() > expected ? operands[expected].column : mnemonicColumn,
                 kOperandCount, "'" + mnemonic + "' expects " + std::to_string(expected) + " operand(s), found " +
                 std::to_string(operands.size()));
        // Runs after the count check but before the operands are parsed, so an 'if' with a bad
        // operand still opens its block and its 'endif' does not cause a second error.
        FlowControl(info.opcode, mnemonic, mnemonicColumn);

        // The predicate token goes behind a destination, so an instruction without one has no
        // place for it.
        if (!mods.predicate.empty() && (info.dst == 0 || info.opcode == D3DSIO_SETP))
            Fail(mnemonicColumn, kSyntax, "'" + mnemonic + "' cannot be predicated");
        // Operands are gathered apart from m_tokens, so a failure halfway leaves no partial
        // instruction behind.
        std::vector<DWORD> params;
        for (size_t i = 0; i < operands.size(); ++i) {
            if (static_cast<int>(i) < info.dst) Destination(operands[i], mods, params);
            else Source(operands[i], params);
            // The predicate token follows the destination.
            if (static_cast<int>(i) + 1 == info.dst) params.insert(params.end(), mods.predicate.begin(), mods.predicate.end());
        }
        Emit(info.opcode, mods, params);
    }

    // Builds the instruction token and appends its parameters. "add r0, r1, c0" in vs_2_0 has
    // three parameters, so 3 goes into the length field beside the opcode. In 1.x that field stays
    // empty.
    void Emit(DWORD opcode, const Modifiers& mods, const std::vector<DWORD>& params) {
        DWORD token = opcode | mods.controls;
        if (mods.coissue) token |= D3DSI_COISSUE;
        if (!mods.predicate.empty()) token |= D3DSHADER_INSTRUCTION_PREDICATED;
        if (!Legacy()) {
            // The length field is four bits wide; a larger count would spill into the bits above
            // it.
            if (params.size() > 15) Fail(1, kSyntax, "instruction too long");
            token |= static_cast<DWORD>(params.size()) << D3DSI_INSTLENGTH_SHIFT;
        }
        // Taken before the push, so it is the index of the instruction token itself.
        m_lastInstruction = m_tokens.size();
        m_tokens.push_back(token);
        m_tokens.insert(m_tokens.end(), params.begin(), params.end());
    }

    // "([!]p0[.swizzle]) instruction ...": returns where the instruction starts.
    size_t Predicate(const std::string& text, size_t pos, Modifiers& mods) {
        const size_t close = text.find(')', pos);
        if (close == std::string::npos) Fail(static_cast<int>(pos) + 1, kSyntax, "')' expected after the predicate");
        std::string inside = text.substr(pos + 1, close - pos - 1);
        while (!inside.empty() && inside.back() == ' ') inside.pop_back();
        const size_t lead = inside.find_first_not_of(' ');
        // Two past pos: one for the '(' and one because columns start at 1.
        const Operand op{lead == std::string::npos ? "" : inside.substr(lead), static_cast<int>(pos) + 2};
        // Going through Source allows '!' and a swizzle in the predicate, and rejects empty
        // parentheses as a missing register.
        Source(op, mods.predicate);
        if (mods.predicate.size() != 1 || RegisterType(mods.predicate[0]) != D3DSPR_PREDICATE)
            Fail(op.column, kSyntax, "an instruction is predicated only by p0");
        const size_t next = text.find_first_not_of(' ', close + 1);
        if (next == std::string::npos) Fail(static_cast<int>(close) + 1, kSyntax, "instruction expected after the predicate");
        return next;
    }

    // Applies one suffix to mods. Flags such as _sat and _pp add up; the shift is a single value.
    void InstructionModifier(const std::string& m, int column, Modifiers& mods) {
        // Positive shifts multiply and negative ones divide by a power of two. A nonzero minor14
        // marks those that exist just in ps_1_4: x8, d4 and d8.
        static const struct { const char* name; int shift; int minor14; } kShifts[] = {
            {"x2", 1, 0}, {"x4", 2, 0}, {"x8", 3, 1}, {"d2", -1, 0}, {"d4", -2, 1}, {"d8", -3, 1}};
        for (const auto& s : kShifts) {
            if (m != s.name) continue;
            if (m_validate && (!m_version.pixel || m_version.major != 1 || (s.minor14 && m_version.minor != 4)))
                Fail(column, kBadModifier, "instruction modifier '_" + m + "' is not supported in " + m_version.name);
            mods.shift = s.shift;
            return;
        }
        if (m == "sat") {
            // Pixel shaders of each version accept _sat; vertex shaders do from 3.0.
            if (m_validate && !m_version.pixel && m_version.major < 3)
                Fail(column, kBadModifier, "instruction modifier '_sat' is not supported in " + m_version.name);
            mods.resultModifier |= D3DSPDM_SATURATE;
        } else if (m == "pp") {
            if (m_validate && (!m_version.pixel || m_version.major < 2))
                Fail(column, kBadModifier, "instruction modifier '_pp' is not supported in " + m_version.name);
            mods.resultModifier |= D3DSPDM_PARTIALPRECISION;
        } else if (m == "centroid") {
            if (m_validate && (!m_version.pixel || m_version.major < 2))
                Fail(column, kBadModifier, "instruction modifier '_centroid' is not supported in " + m_version.name);
            mods.resultModifier |= D3DSPDM_MSAMPCENTROID;
        } else {
            Fail(column, kBadModifier, "unknown instruction modifier '_" + m + "'");
        }
    }

    // Splits at commas outside brackets and trims each piece, noting the column of its first
    // character. Empty pieces are kept, so "mov r0," yields two operands and the second fails as a
    // missing register.
    static std::vector<Operand> SplitOperands(const std::string& text, size_t from) {
        std::vector<Operand> out;
        size_t p = text.find_first_not_of(' ', from);
        if (p == std::string::npos) return out;
        int depth = 0;
        size_t begin = p;
        for (size_t i = p; i <= text.size(); ++i) {
            // A comma is imagined after the last character, so the final operand is stored by the
            // same code as the others.
            const char c = i < text.size() ? text[i] : ',';
            if (c == '[') ++depth;
            if (c == ']') --depth;
            // At the end of the text the piece is stored even inside an open bracket;
            // ParseRegister then reports the missing ']'.
            if (c == ',' && (depth == 0 || i == text.size())) {
                std::string piece = text.substr(begin, i - begin);
                const size_t b = piece.find_first_not_of(' ');
                const size_t e = piece.find_last_not_of(' ');
                const int column = static_cast<int>(begin + (b == std::string::npos ? 0 : b)) + 1;
                out.push_back({b == std::string::npos ? "" : piece.substr(b, e - b + 1), column});
                begin = i + 1;
            }
        }
        return out;
    }

    // ---- registers -------------------------------------------------------------------------

    struct Register {
        // The same value can mean different registers in vertex and pixel shaders, as with a0 and
        // t#, so read it together with the version.
        DWORD type = 0;
        DWORD number = 0;
        bool relative = false;
        DWORD relativeToken = 0;  // 2.0+: the extra token after the parameter
        // Spelled as in the source, without the bracket part, for messages.
        std::string name;
    };

    enum class Where { Any, VertexBefore3, Vertex3, Vertex, Pixel };
    // Maps a register's letters to its type. Rows without a number, such as vPos and vFace, bring
    // a fixed one.
    struct NamedRegister {
        const char* letters;
        Where where;
        bool numbered;
        DWORD type;
        DWORD number;
    };
    // Matched against the full run of letters in lower case, so "o", "oc" and "opos" cannot be
    // confused. The Where column keeps the old output names out of vs_3_0 and o# out of earlier
    // versions.
    static constexpr NamedRegister kNamedRegisters[] = {
        {"r", Where::Any, true, D3DSPR_TEMP, 0},
        {"v", Where::Any, true, D3DSPR_INPUT, 0},
        {"c", Where::Any, true, D3DSPR_CONST, 0},
        {"a", Where::Vertex, true, D3DSPR_ADDR, 0},
        {"t", Where::Pixel, true, D3DSPR_TEXTURE, 0},
        {"s", Where::Any, true, D3DSPR_SAMPLER, 0},
        {"i", Where::Any, true, D3DSPR_CONSTINT, 0},
        {"b", Where::Any, true, D3DSPR_CONSTBOOL, 0},
        {"p", Where::Any, true, D3DSPR_PREDICATE, 0},
        {"l", Where::Any, true, D3DSPR_LABEL, 0},
        {"od", Where::VertexBefore3, true, D3DSPR_ATTROUT, 0},
        {"ot", Where::VertexBefore3, true, D3DSPR_TEXCRDOUT, 0},
        {"o", Where::Vertex3, true, D3DSPR_OUTPUT, 0},
        {"oc", Where::Pixel, true, D3DSPR_COLOROUT, 0},
        {"opos", Where::VertexBefore3, false, D3DSPR_RASTOUT, D3DSRO_POSITION},
        {"ofog", Where::VertexBefore3, false, D3DSPR_RASTOUT, D3DSRO_FOG},
        {"opts", Where::VertexBefore3, false, D3DSPR_RASTOUT, D3DSRO_POINT_SIZE},
        {"odepth", Where::Pixel, false, D3DSPR_DEPTHOUT, 0},
        {"al", Where::Any, false, D3DSPR_LOOP, 0},
        {"vpos", Where::Pixel, false, D3DSPR_MISCTYPE, 0},
        {"vface", Where::Pixel, false, D3DSPR_MISCTYPE, 1},
    };
    // Does not look at m_validate: which names exist depends on the version even when validation
    // is skipped.
    bool Applies(Where w) const {
        switch (w) {
        case Where::VertexBefore3: return !m_version.pixel && m_version.major < 3;
        case Where::Vertex3: return !m_version.pixel && m_version.major >= 3;
        case Where::Vertex: return !m_version.pixel;
        case Where::Pixel: return m_version.pixel;
        default: return true;
        }
    }

    // Parses "r0", "oPos", "c[a0.x + 4]", "c4[aL]" at text[pos], leaving pos after it.
    Register ParseRegister(const std::string& text, size_t& pos, int column, Access access) {
        size_t p = pos;
        while (p < text.size() && std::isalpha(static_cast<unsigned char>(text[p]))) ++p;
        const std::string letters = Lower(text.substr(pos, p - pos));
        size_t digitsEnd = p;
        while (digitsEnd < text.size() && std::isdigit(static_cast<unsigned char>(text[digitsEnd]))) ++digitsEnd;
        const std::string digits = text.substr(p, digitsEnd - p);
        Register r;
        // Covers letters and digits for now; names without a number are cut back to the letters
        // below.
        r.name = text.substr(pos, digitsEnd - pos);
        const NamedRegister* named = nullptr;
        for (const NamedRegister& n : kNamedRegisters)
            if (letters == n.letters && Applies(n.where)) named = &n;
        if (!named) Fail(column, kBadRegister, "invalid register '" + text.substr(pos) + "'");
        r.type = named->type;
        r.number = named->number;
        const bool numbered = named->numbered;
        if (!numbered) {
            r.name = text.substr(pos, p - pos);
            if (!digits.empty()) Fail(column, kBadRegister, "invalid register '" + r.name + digits + "'");
        }
        pos = numbered ? digitsEnd : p;
        if (numbered) {
            // "c[a0.x]" is complete without digits and starts from number 0; a bare "c" is not.
            if (digits.empty() && !(pos < text.size() && text[pos] == '['))
                Fail(column, kBadRegister, "register number expected after '" + r.name + "'");
            // Six digits keep the conversion well within range; the real limit is tested in
            // CheckRegister.
            if (digits.size() > 6) Fail(column, kRegisterRange, "register number too large in '" + r.name + "'");
            r.number = digits.empty() ? 0 : static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 10));
        }
        if (pos < text.size() && text[pos] == '[') {
            const size_t close = text.find(']', pos);
            if (close == std::string::npos) Fail(column, kSyntax, "missing ']' in '" + text + "'");
            Relative(text.substr(pos + 1, close - pos - 1), column, access == Access::Write, r);
            pos = close + 1;
        }
        // Comes after the bracket part, because the offset in it changes the number to be checked.
        CheckRegister(r, column, access);
        return r;
    }

    // Reads the text between the brackets as a sum of offsets and one address register, in either
    // order. "c4[a0.x + 2]" becomes number 6, relative, with a token for a0.x. A bracket without
    // a0 or aL is an error, so "c[4]" is not accepted.
    void Relative(const std::string& inside, int column, bool write, Register& r) {
        if (!RelativeAllowed(r.type)) Fail(column, kRelative, "relative addressing is not allowed on '" + r.name + "'");
        long offset = 0;
        bool haveRegister = false;
        size_t i = 0;
        int sign = 1;
        while (i < inside.size()) {
            const char c = inside[i];
            if (c == ' ') { ++i; continue; }
            // The sign applies to the next number and is reset to plus once that has been added.
            if (c == '+' || c == '-') { sign = c == '-' ? -1 : 1; ++i; continue; }
            if (std::isdigit(static_cast<unsigned char>(c))) {
                size_t e = i;
                while (e < inside.size() && std::isdigit(static_cast<unsigned char>(inside[e]))) ++e;
                if (e - i > 6) Fail(column, kRegisterRange, "register offset too large in '" + inside + "'");
                offset += sign * std::strtol(inside.substr(i, e - i).c_str(), nullptr, 10);
                sign = 1;
                i = e;
                continue;
            }
            size_t e = i;
            while (e < inside.size() && (std::isalnum(static_cast<unsigned char>(inside[e])) || inside[e] == '.')) ++e;
            const std::string word = Lower(inside.substr(i, e - i));
            // One address register is allowed, and it cannot be subtracted.
            if (haveRegister || sign < 0) Fail(column, kRelative, "invalid relative address '" + inside + "'");
            DWORD type = 0, component = 0;
            if (word == "al") {
                type = D3DSPR_LOOP;
            } else if (word.rfind("a0", 0) == 0) {
                type = D3DSPR_ADDR;
                // Either "a0" plus one component, or in 1.x the bare "a0", which means a0.x.
                if (word.size() == 4 && word[2] == '.' && std::strchr("xyzw", word[3]))
                    component = static_cast<DWORD>(std::strchr("xyzw", word[3]) - "xyzw");
                else if (word.size() != 2)
                    Fail(column, kRelative, "invalid address register component in '" + inside + "'");
                else if (!Legacy())
                    Fail(column, kRelative, "the address register needs a component, as in a0.x");
            } else {
                Fail(column, kRelative, "invalid relative address '" + inside + "'");
            }
            // Which addressing a version allows: 1.x vertex shaders have a0.x, later ones add the
            // other components and aL, and ps_3_0 has aL but no a0. Before 3.0 it works on
            // constants being read.
            if (m_validate) {
                if (m_version.pixel && m_version.major < 3) Fail(column, kRelative, "relative addressing is not supported in " + m_version.name);
                if (type == D3DSPR_ADDR && m_version.pixel) Fail(column, kRelative, "a0 does not exist in " + m_version.name);
                if (type == D3DSPR_LOOP && RegisterLimit(m_version, D3DSPR_LOOP) == 0) Fail(column, kRelative, "aL does not exist in " + m_version.name);
                if (Legacy() && component != 0) Fail(column, kRelative, "only a0.x can address registers in " + m_version.name);
                if (write && m_version.major < 3) Fail(column, kRelative, "relative addressing of a destination needs version 3.0");
                if (r.type != D3DSPR_CONST && m_version.major < 3) Fail(column, kRelative, "only constants can be addressed relatively in " + m_version.name);
            }
            haveRegister = true;
            // Multiplying by 0x55 repeats the two-bit component in all four swizzle places: y is 1
            // and gives 0x55, w is 3 and gives 0xFF.
            r.relativeToken = 0x80000000u | RegisterTypeBits(type) | ((component * 0x55u) << D3DVS_SWIZZLE_SHIFT);
            i = e;
        }
        if (!haveRegister) Fail(column, kRelative, "relative address without a0 or aL in '" + inside + "'");
        // Summed as a signed value so that "c[a0.x - 5]" is caught as negative before it is stored
        // in the unsigned number.
        const long number = static_cast<long>(r.number) + offset;
        if (number < 0) Fail(column, kRegisterRange, "negative register number in '" + r.name + "[" + inside + "]'");
        r.number = static_cast<DWORD>(number);
        r.relative = true;
    }

    static bool RelativeAllowed(DWORD type) {
        // Constants are addressed in many versions, inputs and outputs from 3.0; Relative makes
        // that finer distinction.
        return type == D3DSPR_CONST || type == D3DSPR_INPUT || type == D3DSPR_OUTPUT;
    }

    void CheckRegister(const Register& r, int column, Access access) {
        if (!m_validate) {
            // Without validation the number must still fit its field, because it is ORed into the
            // token and would otherwise change other bits.
            if (r.number > D3DSP_REGNUM_MASK) Fail(column, kRegisterRange, "register number out of range in '" + r.name + "'");
            return;
        }
        const DWORD limit = RegisterLimit(m_version, r.type);
        if (limit == 0) Fail(column, kRegisterVersion, "register '" + r.name + "' is not supported in " + m_version.name);
        // D3DSPR_TEXCRDOUT also covers the o# registers of vs_3_0, which share its value.
        const bool output = r.type == D3DSPR_RASTOUT || r.type == D3DSPR_ATTROUT || r.type == D3DSPR_TEXCRDOUT ||
                            r.type == D3DSPR_COLOROUT || r.type == D3DSPR_DEPTHOUT;
        const bool write = access == Access::Write;
        if (access == Access::Read && output)
            Fail(column, kRegisterVersion, "output register '" + r.name + "' cannot be read");
        // Declare passes this test, which is how def can name c0 and dcl can name s0.
        if (write && (r.type == D3DSPR_CONST || r.type == D3DSPR_CONSTINT || r.type == D3DSPR_CONSTBOOL ||
                      r.type == D3DSPR_SAMPLER || r.type == D3DSPR_LOOP || r.type == D3DSPR_LABEL ||
                      r.type == D3DSPR_MISCTYPE))
            Fail(column, kRegisterVersion, "register '" + r.name + "' cannot be written");
        // Limited to vertex shaders because t# has the same type value and is an ordinary source
        // in pixel shaders.
        if (access == Access::Read && r.type == D3DSPR_ADDR && !m_version.pixel)
            Fail(column, kRegisterVersion, "the address register can only be used for relative addressing");
        if (write && r.type == D3DSPR_INPUT)
            Fail(column, kRegisterVersion, "input register '" + r.name + "' cannot be written");
        if (r.number >= limit && !(r.relative && r.type == D3DSPR_CONST))
            Fail(column, kRegisterRange, "register '" + r.name + "' is out of range for " + m_version.name);
    }

    // Appends the token for a written or declared register, followed from 2.0 on by the address
    // token if the register is relative.
    void Destination(const Operand& op, const Modifiers& mods, std::vector<DWORD>& params,
                     Access access = Access::Write) {
        size_t pos = 0;
        if (op.text.empty()) Fail(op.column, kSyntax, "destination register expected");
        Register r = ParseRegister(op.text, pos, op.column, access);
        // No mask means all four components.
        DWORD mask = 0xF;
        if (pos < op.text.size() && op.text[pos] == '.') {
            const std::string m = Lower(op.text.substr(pos + 1));
            mask = 0;
            int last = -1;
            for (char c : m) {
                const char* xyzw = std::strchr("xyzw", c);
                const char* rgba = std::strchr("rgba", c);
                const int index = c && xyzw ? static_cast<int>(xyzw - "xyzw") : c && rgba ? static_cast<int>(rgba - "rgba") : -1;
                // Each component must come after the one before it, so ".xz" gives 5 while ".zx"
                // and ".xx" fail. An unknown letter has index -1 and fails the same way.
                if (index <= last) Fail(op.column, kBadMask, "invalid write mask '." + m + "'");
                mask |= 1u << index;
                last = index;
            }
            if (m.empty() || m.size() > 4) Fail(op.column, kBadMask, "invalid write mask '." + m + "'");
            pos = op.text.size();
        }
        if (pos != op.text.size()) Fail(op.column, kSyntax, "unexpected text in destination '" + op.text + "'");
        if (m_validate && !m_version.pixel && r.type == D3DSPR_ADDR && Legacy() && mask != 1)
            Fail(op.column, kBadMask, "a0 must be written as a0.x in " + m_version.name);
        // Bit 31 marks a parameter token. "r0.xy" without modifiers gives mask 3, so the token is
        // 0x80030000.
        DWORD token = 0x80000000u | RegisterTypeBits(r.type) | r.number | (mask << 16) | mods.resultModifier;
        // The shift is stored in four bits as two's complement: _x2 is 1, _d2 is -1 and becomes
        // 0xF.
        if (mods.shift) token |= (static_cast<DWORD>(mods.shift) & 0xF) << D3DSP_DSTSHIFT_SHIFT;
        if (r.relative) token |= D3DSHADER_ADDRMODE_RELATIVE;
        params.push_back(token);
        // In 1.x the relative flag alone is enough, as a0.x is the address register there.
        if (r.relative && !Legacy()) params.push_back(r.relativeToken);
    }

    // Appends the token for a register being read. It takes one prefix ('-', '!' or "1-"), the
    // register, then a swizzle and a named modifier.
    void Source(const Operand& op, std::vector<DWORD>& params) {
        const std::string& t = op.text;
        if (t.empty()) Fail(op.column, kSyntax, "source register expected");
        size_t pos = 0;
        bool negate = false, complement = false, logicalNot = false;
        if (t[pos] == '-') { negate = true; ++pos; }
        else if (t[pos] == '!') { logicalNot = true; ++pos; }
        else if (t.compare(0, 2, "1-") == 0) { complement = true; pos = 2; }
        while (pos < t.size() && t[pos] == ' ') ++pos;
        if (pos >= t.size()) Fail(op.column, kSyntax, "source register expected");
        Register r = ParseRegister(t, pos, op.column, Access::Read);

        // The swizzle .xyzw: two bits per component with x lowest, so 0, 1, 2, 3 pack to 0xE4.
        DWORD swizzle = 0xE4;
        std::string suffix;
        // Swizzle and modifier may come in either order: "r0.a_bx2" and "r0_bx2.a" give the same
        // token.
        while (pos < t.size()) {
            if (t[pos] == '.') {
                size_t e = pos + 1;
                while (e < t.size() && std::isalpha(static_cast<unsigned char>(t[e]))) ++e;
                swizzle = ParseSwizzle(Lower(t.substr(pos + 1, e - pos - 1)), op.column);
                pos = e;
            } else if (t[pos] == '_') {
                size_t e = pos + 1;
                while (e < t.size() && std::isalnum(static_cast<unsigned char>(t[e]))) ++e;
                if (!suffix.empty()) Fail(op.column, kBadModifier, "only one source modifier is allowed in '" + t + "'");
                suffix = Lower(t.substr(pos + 1, e - pos - 1));
                pos = e;
            } else {
                Fail(op.column + static_cast<int>(pos), kSyntax, "unexpected text in source '" + t + "'");
            }
        }
        DWORD modifier = SourceModifier(suffix, negate, complement, logicalNot, op);
        DWORD token = 0x80000000u | RegisterTypeBits(r.type) | r.number | (swizzle << D3DVS_SWIZZLE_SHIFT) | modifier;
        if (r.relative) token |= D3DSHADER_ADDRMODE_RELATIVE;
        params.push_back(token);
        if (r.relative && !Legacy()) params.push_back(r.relativeToken);
    }

    // Packs up to four letters, repeating the last one to fill the rest: ".xy" reads as x, y, y, y
    // and gives 0x54, ".a" gives 0xFF.
    DWORD ParseSwizzle(const std::string& s, int column) {
        if (s.empty() || s.size() > 4) Fail(column, kBadSwizzle, "invalid swizzle '." + s + "'");
        DWORD out = 0;
        int component = 0;
        for (size_t i = 0; i < 4; ++i) {
            if (i < s.size()) {
                const char* xyzw = std::strchr("xyzw", s[i]);
                const char* rgba = std::strchr("rgba", s[i]);
                if (xyzw) component = static_cast<int>(xyzw - "xyzw");
                else if (rgba) component = static_cast<int>(rgba - "rgba");
                else Fail(column, kBadSwizzle, "invalid swizzle '." + s + "'");
            }
            out |= static_cast<DWORD>(component) << (2 * i);
        }
        return out;
    }

    // The token has one field for the modifier, so a minus together with a named modifier needs a
    // combined value, such as D3DSPSM_SIGNNEG for "-r0_bx2".
    DWORD SourceModifier(const std::string& suffix, bool negate, bool complement, bool logicalNot, const Operand& op) {
        const bool ps1 = m_version.pixel && m_version.major == 1;
        // Tests tied to the version go through here and are dropped when validation is off; the
        // direct calls to Fail remain.
        auto require = [&](bool ok) {
            if (m_validate && !ok) Fail(op.column, kBadModifier, "source modifier in '" + op.text + "' is not supported in " + m_version.name);
        };
        if (logicalNot) {
            if (!suffix.empty()) Fail(op.column, kBadModifier, "'!' cannot be combined with '_" + suffix + "'");
            require(m_version.major >= 2);
            return D3DSPSM_NOT;
        }
        if (complement) {
            require(ps1);
            if (!suffix.empty()) Fail(op.column, kBadModifier, "'1-' cannot be combined with '_" + suffix + "'");
            return D3DSPSM_COMP;
        }
        if (suffix.empty()) return negate ? D3DSPSM_NEG : D3DSPSM_NONE;
        if (suffix == "bias") { require(ps1); return negate ? D3DSPSM_BIASNEG : D3DSPSM_BIAS; }
        if (suffix == "bx2") { require(ps1); return negate ? D3DSPSM_SIGNNEG : D3DSPSM_SIGN; }
        if (suffix == "x2") { require(ps1 && m_version.minor == 4); return negate ? D3DSPSM_X2NEG : D3DSPSM_X2; }
        // The xyzw and rgba spellings mean the same: _dz is _db and _dw is _da.
        if (suffix == "dz" || suffix == "db") { require(ps1 && m_version.minor == 4 && !negate); return D3DSPSM_DZ; }
        if (suffix == "dw" || suffix == "da") { require(ps1 && m_version.minor == 4 && !negate); return D3DSPSM_DW; }
        if (suffix == "abs") { require(m_version.major >= 3); return negate ? D3DSPSM_ABSNEG : D3DSPSM_ABS; }
        Fail(op.column, kBadModifier, "unknown source modifier '_" + suffix + "'");
    }

    // ---- def / dcl ---------------------------------------------------------------------------

    void Definition(const OpInfo& info, const std::vector<Operand>& operands, int column) {
        // defb sets a single boolean; def and defi fill all four components.
        const size_t values = info.kind == Kind::Defb ? 1 : 4;
        if (operands.size() != values + 1)
            Fail(operands.size() > values + 1 ? operands[values + 1].column : column, kOperandCount,
                 std::string("'") + info.name + "' expects a register and " + std::to_string(values) + " value(s)");
        size_t pos = 0;
        Register r = ParseRegister(operands[0].text, pos, operands[0].column, Access::Declare);
        const DWORD wanted = info.kind == Kind::Def    ? DWORD{D3DSPR_CONST}
                             : info.kind == Kind::Defi ? DWORD{D3DSPR_CONSTINT}
                                                       : DWORD{D3DSPR_CONSTBOOL};
        // The text must end right after the register, so "def c0.x" is refused: a definition
        // covers the whole register.
        if (r.type != wanted || r.relative || pos != operands[0].text.size())
            Fail(operands[0].column, kBadRegister, std::string("'") + info.name + "' cannot define '" + operands[0].text + "'");
        std::vector<DWORD> params{0x80000000u | RegisterTypeBits(r.type) | r.number | D3DSP_WRITEMASK_ALL};
        for (size_t i = 1; i <= values; ++i) {
            const std::string& v = operands[i].text;
            const std::string lower = Lower(v);
            char* end = nullptr;
            if (info.kind == Kind::Defb) {
                if (lower != "true" && lower != "false") Fail(operands[i].column, kBadValue, "true or false expected, found '" + v + "'");
                params.push_back(lower == "true" ? 1u : 0u);
                continue;
            }
            if (info.kind == Kind::Defi) {
                const long n = std::strtol(v.c_str(), &end, 10);
                // Text left after the number is an error. The range test is needed where long is
                // wider than 32 bits.
                if (v.empty() || *end || n < INT32_MIN || n > INT32_MAX) Fail(operands[i].column, kBadValue, "integer expected, found '" + v + "'");
                params.push_back(static_cast<DWORD>(static_cast<int32_t>(n)));
                continue;
            }
            std::string number = v;
            // A trailing 'f' as in "0.5f" is accepted; strtof would stop at it and leave it as
            // unexpected text.
            if (!number.empty() && (number.back() == 'f' || number.back() == 'F')) number.pop_back();
            const float f = std::strtof(number.c_str(), &end);
            if (number.empty() || *end) Fail(operands[i].column, kBadValue, "number expected, found '" + v + "'");
            DWORD bits;
            // The bit pattern is stored, not a converted integer: 1.0 becomes 0x3F800000.
            std::memcpy(&bits, &f, 4);
            params.push_back(bits);
        }
        Modifiers none;
        Emit(info.opcode, none, params);
    }

    // Builds a dcl from its suffixes and one register. "dcl_texcoord1 v2" gives usage 5 and index
    // 1 in the first parameter, then the token for v2.
    void Declaration(const OpInfo& info, const std::vector<std::string>& parts, const std::vector<Operand>& operands,
                     int column, Modifiers& mods) {
        DWORD usage = 0, index = 0, textureType = 0;
        bool haveUsage = false, haveTexture = false;
        for (size_t i = 1; i < parts.size(); ++i) {
            const std::string& p = parts[i];
            if (p == "2d") { textureType = D3DSTT_2D; haveTexture = true; continue; }
            if (p == "cube") { textureType = D3DSTT_CUBE; haveTexture = true; continue; }
            if (p == "volume") { textureType = D3DSTT_VOLUME; haveTexture = true; continue; }
            bool matched = false;
            for (DWORD u = 0; u < std::size(kUsages) && !matched; ++u) {
                const size_t n = std::strlen(kUsages[u]);
                if (p.compare(0, n, kUsages[u]) != 0) continue;
                const std::string rest = p.substr(n);
                // A usage name may be followed by digits alone. For "positiont" the entry
                // "position" leaves "t", is passed over, and the later entry matches.
                if (!rest.empty() && rest.find_first_not_of("0123456789") != std::string::npos) continue;
                // Two digits at most are converted; the test below then holds the index to the
                // four bits of its field.
                if (rest.size() > 2) Fail(column, kDeclaration, "usage index out of range in 'dcl_" + p + "'");
                usage = u;
                index = rest.empty() ? 0 : static_cast<DWORD>(std::stoul(rest));
                if (index > 15) Fail(column, kDeclaration, "usage index out of range in 'dcl_" + p + "'");
                haveUsage = matched = true;
            }
            // What is neither a texture type nor a usage must be a modifier such as _pp or
            // _centroid.
            if (!matched) InstructionModifier(p, column, mods);
        }
        if (operands.size() != 1)
            Fail(operands.empty() ? column : operands[1].column, kOperandCount, "'dcl' expects one register");
        std::vector<DWORD> params;
        params.push_back(0);  // the declaration token, filled below
        // The modifiers go into the register token here.
        Destination(operands[0], mods, params, Access::Declare);
        // Index 1 is the register token, because the declaration token holds index 0.
        const DWORD type = RegisterType(params[1]);
        if (m_validate) {
            if (type == D3DSPR_SAMPLER && !haveTexture) Fail(column, kDeclaration, "a sampler needs a texture type: dcl_2d, dcl_cube or dcl_volume");
            if (type != D3DSPR_SAMPLER && haveTexture) Fail(column, kDeclaration, "only samplers take a texture type");
            // Registers that need a usage: vertex inputs, vs_3_0 outputs and ps_3_0 inputs. In 2.x
            // pixel shaders v# and t# are declared without one, as are vPos and vFace in 3.0.
            const bool usageRegister = (!m_version.pixel && (type == D3DSPR_INPUT || (m_version.major >= 3 && type == D3DSPR_OUTPUT))) ||
                                       (m_version.pixel && m_version.major >= 3 && type == D3DSPR_INPUT);
            const bool plainRegister = m_version.pixel && m_version.major == 2 && (type == D3DSPR_INPUT || type == D3DSPR_TEXTURE);
            const bool miscRegister = m_version.pixel && m_version.major >= 3 && type == D3DSPR_MISCTYPE;
            if (usageRegister && !haveUsage) Fail(column, kDeclaration, "'dcl' of '" + operands[0].text + "' needs a usage, as in dcl_position");
            if (haveUsage && !usageRegister) Fail(column, kDeclaration, "'" + operands[0].text + "' takes no usage in " + m_version.name);
            if (!usageRegister && !plainRegister && !miscRegister && type != D3DSPR_SAMPLER)
                Fail(operands[0].column, kDeclaration, "'" + operands[0].text + "' cannot be declared in " + m_version.name);
        }
        params[0] = 0x80000000u | (usage << D3DSP_DCL_USAGE_SHIFT) | (index << D3DSP_DCL_USAGEINDEX_SHIFT) | textureType;
        // Emit gets an empty set, since the register token already carries the modifiers.
        Modifiers plain;
        Emit(info.opcode, plain, params);
    }

    // ---- flow control nesting ------------------------------------------------------------------

    void FlowControl(DWORD opcode, const std::string& name, int column) {
        // Compares with the innermost block alone, so "rep, if, endrep" fails at the endrep. The
        // list stays unchanged when this fails.
        auto close = [&](DWORD open, const char* what) {
            if (m_blocks.empty() || m_blocks.back().opcode != open)
                Fail(column, kFlowControl, "'" + name + "' without " + what);
        };
        switch (opcode) {
        case D3DSIO_IF:
        case D3DSIO_IFC:
        case D3DSIO_REP:
        case D3DSIO_LOOP:
            // if_gt and its kin are stored as a plain IF, so else and endif need to know a single
            // opcode.
            m_blocks.push_back({name, opcode == D3DSIO_IFC ? DWORD{D3DSIO_IF} : opcode, m_line->file, m_line->number, column});
            break;
        case D3DSIO_ELSE:
            // The block stays open after an else and waits for its endif.
            close(D3DSIO_IF, "'if'");
            break;
        case D3DSIO_ENDIF:
            close(D3DSIO_IF, "'if'");
            m_blocks.pop_back();
            break;
        case D3DSIO_ENDREP:
            close(D3DSIO_REP, "'rep'");
            m_blocks.pop_back();
            break;
        case D3DSIO_ENDLOOP:
            close(D3DSIO_LOOP, "'loop'");
            m_blocks.pop_back();
            break;
        case D3DSIO_BREAK:
        case D3DSIO_BREAKC:
        case D3DSIO_BREAKP:
            // Searches all open blocks and not just the innermost, because a break usually sits in
            // an 'if' inside the loop.
            if (std::none_of(m_blocks.begin(), m_blocks.end(), [](const Block& b) {
                    return b.opcode == D3DSIO_REP || b.opcode == D3DSIO_LOOP; }))
                Fail(column, kFlowControl, "'" + name + "' outside a loop");
            break;
        default:
            break;
        }
    }

    bool m_validate;
    // Set by the version line in Run; until then no statement is processed.
    Version m_version;
    std::vector<DWORD> m_tokens;
    // Used as a stack: the last entry is the innermost open block.
    std::vector<Block> m_blocks;
    // Index into m_tokens of the latest instruction, npos before the first.
    size_t m_lastInstruction = std::string::npos;
    // Borrowed from the list given to Run, so it is valid just while Run is working.
    const SourceLine* m_line = nullptr;
};

}  // namespace

// Preprocesses the text, then assembles the resulting lines. On failure the tokens are empty and
// errors holds the messages, joined in the order they were found.
bool AssembleText(std::string_view text, const std::string& name, const D3DXMACRO* defines,
                  const IncludeReader& includes, DWORD flags, AssemblyResult& result) {
    std::vector<SourceLine> lines;
    std::vector<SourceError> errors;
    PreprocessAssembly(text, name, defines, includes, lines, errors);
    // Errors from preprocessing stop the work here, as incomplete lines would lead to misleading
    // errors in the assembler.
    if (errors.empty()) {
        Assembler assembler(flags);
        assembler.Run(lines, errors, result.tokens);
    }
    result.errors.clear();
    for (const SourceError& e : errors) result.errors += FormatError(e);
    // Run hands over what it had built even after an error, so a partial shader is removed here.
    if (!errors.empty()) result.tokens.clear();
    return errors.empty();
}

}  // namespace platform::shader
