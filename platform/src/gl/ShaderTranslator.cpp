/*
 * Turns Direct3D 9 shader tokens into GLSL 3.30 source for one stage. Run decodes the tokens,
 * takes in the declarations, then feeds the other instructions in order to Emit, which appends one
 * or more GLSL statements each to the main body or to a subroutine. On the way the translator
 * records which registers, samplers and special outputs were touched, and only at the end does
 * Assemble write the declarations, prologue, body and epilogue from those records. Errors are
 * collected rather than thrown: the first one is kept, and Run returns it with an empty source.
 * The two stages meet through fixed varying names, and the pixel epilogue adds fog, alpha test and
 * depth from the PixelTail.
 */
#include "gl/ShaderTranslator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/Direct3D9.h"
#include "platform/d3dx9/ShaderTokens.h"

namespace platform::gl {
namespace {

using shader::Instruction;

// The format attribute lets the compiler check the arguments against the format, so a DWORD needs
// %u and a std::string needs c_str(). One call yields at most 1023 characters.
std::string FormatGlsl(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatGlsl(const char* format, ...) {
    char buffer[1024];
    va_list list;
    va_start(list, format);
    std::vsnprintf(buffer, sizeof buffer, format, list);
    va_end(list);
    return buffer;
}

// Varying names by usage: the link between the two stages.
std::string VaryingOf(DWORD usage, DWORD index) {
    // An empty result means the usage has no varying, and Declare turns it into an error.
    // TEXCOORD3 gives vT3, while COLOR2 gives nothing because only vD0 and vD1 exist.
    switch (usage) {
        case D3DDECLUSAGE_COLOR: return index < 2 ? FormatGlsl("vD%u", index) : "";
        case D3DDECLUSAGE_TEXCOORD: return index < 8 ? FormatGlsl("vT%u", index) : "";
        case D3DDECLUSAGE_FOG: return "vFogS";
        default: return "";
    }
}

// Fixed attribute locations by usage, written into the shader's layout qualifiers, so the code
// that binds vertex arrays has to use the same numbers. Usable results are 0 to 15 and 16 means
// none. TEXCOORD3 lands at 4 + 3 = 7, and TEXCOORD8 would run into the next usage's slot, so it
// gets 16.
unsigned AttributeLocation(DWORD usage, DWORD index) {
    switch (usage) {
        case D3DDECLUSAGE_POSITION:
        case D3DDECLUSAGE_POSITIONT: return index == 0 ? 0 : 16;
        case D3DDECLUSAGE_NORMAL: return index == 0 ? 1 : 16;
        case D3DDECLUSAGE_COLOR: return index < 2 ? 2 + index : 16;
        case D3DDECLUSAGE_TEXCOORD: return index < 8 ? 4 + index : 16;
        case D3DDECLUSAGE_PSIZE: return 12;
        case D3DDECLUSAGE_BLENDWEIGHT: return 13;
        case D3DDECLUSAGE_BLENDINDICES: return 14;
        case D3DDECLUSAGE_TANGENT: return 15;
        default: return 16;
    }
}

// State for translating a single shader; Run is meant to be called once, since nothing resets the
// members. Emit and its helpers walk an instruction's operands with a shared cursor p, each helper
// advancing it past what it consumed, so the order of the calls has to follow the operand order in
// the token stream.
class Translator {
public:
    // Tokens and tail are borrowed, not copied, and must outlive the translator. The tail is null
    // for vertex shaders, so every use of it tests the pointer or is reached for pixel shaders
    // only.
    Translator(const std::vector<DWORD>& tokens, bool vertex, const PixelTail* tail)
        : m_tokens(tokens), m_vertex(vertex), m_tail(tail) {}

    TranslatedShader Run();

private:
    std::string Register(DWORD token, const DWORD* relative, bool source);
    std::string Source(const Instruction& in, size_t& p);
    std::string Condition(const Instruction& in, size_t& p);
    std::string PredicateMask(const Instruction& in, size_t& p);
    void Destination(const Instruction& in, size_t& p, std::string& name, std::string& mask, DWORD& token);
    void Emit(const Instruction& in);
    bool Flow(const Instruction& in);
    void LegacyTexture(const Instruction& in, size_t& p, DWORD dtoken);
    std::string Sample(DWORD stage, const std::string& coord);
    std::string SamplerName(DWORD n) const { return FormatGlsl(m_vertex ? "vs%u" : "s%u", n); }
    DWORD SamplerOf(const Instruction& in);
    void Declare(const Instruction& in);
    std::string Assemble();
    // Keeps the first message, because later ones are often consequences of it. Translation goes
    // on with placeholder text until Run looks at m_error after the instruction.
    void Fail(const std::string& why) {
        if (m_error.empty()) m_error = why;
    }
    // Statements go through here and not straight to m_body, since LABEL and RET redirect the
    // target.
    std::string& Out() { return *m_out; }
    // The version token holds the major number in bits 8 to 15 and the minor in bits 0 to 7:
    // 0xFFFF0104 gives 1. It is valid only after Run has stored m_version.
    int Major() const { return int((m_version >> 8) & 0xff); }
    // Constant names carry the stage: a program's two stages share one uniform namespace.
    const char* Stage() const { return m_vertex ? "v" : "p"; }

    const std::vector<DWORD>& m_tokens;
    bool m_vertex;
    const PixelTail* m_tail;
    DWORD m_version = 0;
    std::string m_body, m_error, m_unreachable;
    std::string* m_out = &m_body;  // the main program, a subroutine, or code after a return
    // m_out may point at a value in this map. References into a std::map survive later insertions,
    // so adding another label does not invalidate it.
    std::map<DWORD, std::string> m_functions;  // label number -> body
    // Labels that were called. Subroutine bodies come after their calls in the tokens, so Run can
    // check these against m_functions only once everything has been read.
    std::set<DWORD> m_calls;
    bool m_inFunction = false;
    std::vector<char> m_blocks;  // open flow blocks: 'i'f, 'r'ep, 'l'oop
    // Numbers the rep and loop counters so that nested and successive blocks have distinct GLSL
    // variable names.
    int m_blockSerial = 0;
    // Serials of the open loops, innermost last. ENDLOOP needs the serial to restore the aL saved
    // by its own loop.
    std::vector<int> m_loopSerials;
    int m_padRow = 0;  // texm3x2pad/texm3x3pad rows seen before the matrix's last row
    bool m_writesDepth = false, m_usesBump = false;
    std::map<DWORD, std::string> m_defs, m_intDefs, m_boolDefs;  // c#, i#, b# defined in the program
    // Input declaration lines and temporary register names gathered during translation. As sets
    // they drop repeats, so each is declared once however often it is used.
    std::set<std::string> m_inputs, m_temps;
    std::map<DWORD, std::string> m_inputNames, m_outputNames;  // v#/o# -> GLSL name (3_0)
    std::map<DWORD, DWORD> m_samplerTypes;                     // s# -> D3DSTT_*
};

const char kComponents[] = "xyzw";

// Decodes a source swizzle of two bits per channel, x in the lowest bits. 0xE4 reads as 0, 1, 2, 3
// and is the identity, returned as an empty string; 0x00 becomes .xxxx and 0xFF becomes .wwww.
std::string Swizzle(DWORD token) {
    const DWORD s = (token & D3DVS_SWIZZLE_MASK) >> D3DVS_SWIZZLE_SHIFT;
    std::string out = ".";
    for (int i = 0; i < 4; ++i) out += kComponents[(s >> (2 * i)) & 3];
    return out == ".xyzw" ? "" : out;
}

// Gives the GLSL name or expression of a register, without swizzle or modifier, which Source adds.
// The source flag matters where reading and writing differ: a constant defined in the program is
// replaced by its value only when read. After a failure it still returns something usable so that
// callers need no check.
std::string Translator::Register(DWORD token, const DWORD* relative, bool source) {
    const DWORD type = shader::RegisterType(token), n = token & D3DSP_REGNUM_MASK;
    switch (type) {
        // Mentioning a temporary records it, and Assemble declares and zeroes whatever was
        // recorded.
        case D3DSPR_TEMP: m_temps.insert(FormatGlsl("r%u", n)); return FormatGlsl("r%u", n);
        case D3DSPR_INPUT:
            // Before ps_3_0 the pixel inputs v0 and v1 are the two interpolated colours and need
            // no declaration; from 3_0 on the name comes from the dcl.
            if (!m_vertex && Major() < 3) return FormatGlsl("vD%u", n);
            if (m_inputNames.count(n)) return m_inputNames[n];
            Fail(FormatGlsl("input v%u is not declared", n));
            return "vec4(0.0)";
        case D3DSPR_CONST: {
            if (token & D3DSHADER_ADDRMODE_RELATIVE) {
                // The default serves vs_1_x, where the address register is implied and no extra
                // token names it.
                std::string index = "a0.x";
                if (relative) {
                    const DWORD rt = shader::RegisterType(*relative);
                    const DWORD comp = ((*relative & D3DVS_SWIZZLE_MASK) >> D3DVS_SWIZZLE_SHIFT) & 3;
                    index = rt == D3DSPR_LOOP ? std::string("aL")
                                              : FormatGlsl("a%u", *relative & D3DSP_REGNUM_MASK) + "." + kComponents[comp];
                }
                // The index is clamped to the array declared in Assemble, 256 vectors for a vertex
                // and 224 for a pixel shader, because GLSL leaves an index outside it undefined.
                // Those sizes and these bounds have to change together.
                return FormatGlsl("%sc[clamp(%u + %s, 0, %u)]", Stage(), n, index.c_str(), m_vertex ? 255u : 223u);
            }
            if (source && m_defs.count(n)) return m_defs[n];
            return FormatGlsl("%sc[%u]", Stage(), n);
        }
        case D3DSPR_ADDR:  // a0 in vertex programs, t# in pixel programs
            if (m_vertex) return "a0f";
            if (Major() >= 2 || !source) return FormatGlsl("t%u", n);
            return FormatGlsl("t%u", n);
        case D3DSPR_RASTOUT: return n == 0 ? "oPos" : n == 1 ? "oFog" : "oPts";
        case D3DSPR_ATTROUT: return FormatGlsl("vD%u", n);
        case D3DSPR_TEXCRDOUT:
            // In 3_0 this register type is the general output o#, whose meaning comes from its
            // dcl; in earlier vertex versions it is the texture coordinate output itself.
            if (Major() >= 3) {
                if (m_outputNames.count(n)) return m_outputNames[n];
                Fail(FormatGlsl("output o%u is not declared", n));
                return "oUnused";
            }
            return FormatGlsl("vT%u", n);
        case D3DSPR_CONSTINT:
            if (m_intDefs.count(n)) return m_intDefs[n];
            // Integer constants are widened to vec4 so that they go through the same swizzle and
            // modifier text as other sources; rep and loop convert the channels back with int().
            return FormatGlsl("vec4(%si[%u])", Stage(), n);
        case D3DSPR_COLOROUT: return n == 0 ? "oColor" : FormatGlsl("oColor%u", n);
        case D3DSPR_DEPTHOUT: return "oDepth";
        case D3DSPR_CONSTBOOL: return m_boolDefs.count(n) ? m_boolDefs[n] : FormatGlsl("%sb[%u]", Stage(), n);
        case D3DSPR_LOOP: return "vec4(aL)";
        case D3DSPR_MISCTYPE: return n == 0 ? "vPos" : "vFace";
        case D3DSPR_SAMPLER: return "vec4(0.0)";  // texld names its sampler by number
        case D3DSPR_PREDICATE: return source ? "vec4(p0)" : "p0";
        default: Fail(FormatGlsl("register type %u is not translated", type)); return "vec4(0.0)";
    }
}

// Reads one operand and returns it as a self-contained expression: modifiers are wrapped in
// parentheses, so callers may append a channel such as .w or join it with an operator. Register c5
// with swizzle yyyy and negation in a vertex shader becomes (-vc[5].yyyy).
std::string Translator::Source(const Instruction& in, size_t& p) {
    if (p >= in.params.size()) {
        Fail(FormatGlsl("instruction %u lacks operands", in.opcode));
        return "vec4(0.0)";
    }
    const DWORD token = in.params[p++];
    const DWORD* relative = nullptr;
    // From shader model 2 on, and in pixel shaders, a relative operand is followed by a token
    // naming the index register. It must be consumed here, or it would be taken for the next
    // operand. In vs_1_x no such token exists.
    if ((token & D3DSHADER_ADDRMODE_RELATIVE) && (Major() >= 2 || !m_vertex) && p < in.params.size())
        relative = &in.params[p++];
    std::string r = Register(token, relative, true);
    const DWORD type = shader::RegisterType(token);
    // A boolean is a GLSL bool, which has no channels to swizzle or negate arithmetically.
    if (type == D3DSPR_CONSTBOOL) return r;
    // The face register is a sign rather than a vector, so it is built from gl_FrontFacing and
    // widened to accept a swizzle.
    if (type == D3DSPR_MISCTYPE && (token & D3DSP_REGNUM_MASK) == 1) r = "vec4(gl_FrontFacing ? 1.0 : -1.0)";
    // Reads see the rounded integers of the a0 macro, while writes go to the float vector a0f
    // behind it.
    if (type == D3DSPR_ADDR && m_vertex) r = "vec4(a0)";
    r += Swizzle(token);
    switch (token & D3DSP_SRCMOD_MASK) {
        case D3DSPSM_NEG: return "(-" + r + ")";
        case D3DSPSM_BIAS: return "(" + r + " - 0.5)";
        case D3DSPSM_BIASNEG: return "(0.5 - " + r + ")";
        case D3DSPSM_SIGN: return "(2.0 * " + r + " - 1.0)";
        case D3DSPSM_SIGNNEG: return "(1.0 - 2.0 * " + r + ")";
        case D3DSPSM_COMP: return "(1.0 - " + r + ")";
        case D3DSPSM_X2: return "(2.0 * " + r + ")";
        case D3DSPSM_X2NEG: return "(-2.0 * " + r + ")";
        case D3DSPSM_DZ: return "(" + r + " / " + r + ".z)";
        case D3DSPSM_DW: return "(" + r + " / " + r + ".w)";
        case D3DSPSM_ABS: return "abs(" + r + ")";
        case D3DSPSM_ABSNEG: return "(-abs(" + r + "))";
        default: return r;
    }
}

// Reads the destination operand and hands back its GLSL name, the channels it writes and the raw
// token, which Emit needs later for the shift and saturate bits. It has to run before any Source
// call for the same instruction, because the destination is the first operand.
void Translator::Destination(const Instruction& in, size_t& p, std::string& name, std::string& mask, DWORD& token) {
    if (p >= in.params.size()) {
        Fail(FormatGlsl("instruction %u lacks a destination", in.opcode));
        token = 0;
        name = "r0";
        mask = "xyzw";
        return;
    }
    token = in.params[p++];
    if ((token & D3DSHADER_ADDRMODE_RELATIVE) && p < in.params.size()) ++p;
    name = Register(token, nullptr, false);
    if (shader::RegisterType(token) == D3DSPR_ADDR && m_vertex) name = "a0f";
    mask.clear();
    for (int i = 0; i < 4; ++i)
        if (token & (D3DSP_WRITEMASK_0 << i)) mask += kComponents[i];
    // A token without mask bits counts as writing all four channels, since an empty mask would
    // give an invalid GLSL selector.
    if (mask.empty()) mask = "xyzw";
}

// Records what a dcl binds: a sampler's texture kind, a vertex input's attribute location, or the
// varying behind a 3_0 input or output. Register looks these names up, so they must be in place
// before the body is translated.
void Translator::Declare(const Instruction& in) {
    if (in.params.size() < 2) return;
    const DWORD usageToken = in.params[0], reg = in.params[1];
    const DWORD type = shader::RegisterType(reg), n = reg & D3DSP_REGNUM_MASK;
    const DWORD usage = usageToken & D3DSP_DCL_USAGE_MASK;
    const DWORD index = (usageToken & D3DSP_DCL_USAGEINDEX_MASK) >> D3DSP_DCL_USAGEINDEX_SHIFT;
    if (type == D3DSPR_SAMPLER) {
        // Vertex shaders have only the four samplers s0 to s3.
        if (m_vertex && n >= 4) return Fail(FormatGlsl("vertex sampler s%u does not exist", n));
        m_samplerTypes[n] = usageToken & D3DSP_TEXTURETYPE_MASK;
    } else if (type == D3DSPR_INPUT && m_vertex) {
        const unsigned location = AttributeLocation(usage, index);
        if (location >= 16) return Fail(FormatGlsl("input usage %u,%u has no attribute", usage, index));
        m_inputNames[n] = FormatGlsl("v%u", n);
        m_inputs.insert(FormatGlsl("layout(location = %u) in vec4 v%u;", location, n));
    } else if (type == D3DSPR_INPUT && Major() >= 3) {
        const std::string v = VaryingOf(usage, index);
        if (v.empty()) return Fail(FormatGlsl("pixel input usage %u is not translated", usage));
        // The fog varying is a float, and widening it lets it take a swizzle like the other
        // inputs.
        m_inputNames[n] = v == "vFogS" ? "vec4(vFogS)" : v;
    } else if (type == D3DSPR_TEXCRDOUT && m_vertex) {
        // Position, point size and fog go to globals instead of varyings, because the epilogue
        // converts them or copies them to their final outputs.
        if (usage == D3DDECLUSAGE_POSITION) m_outputNames[n] = "oPos";
        else if (usage == D3DDECLUSAGE_PSIZE) m_outputNames[n] = "oPts";
        else if (usage == D3DDECLUSAGE_FOG) m_outputNames[n] = "oFog";
        else {
            const std::string v = VaryingOf(usage, index);
            if (v.empty()) return Fail(FormatGlsl("output usage %u is not translated", usage));
            m_outputNames[n] = v;
        }
    }
}


// Picks the masked channels from a full vec4 result, so each written channel takes the channel of
// the same name: a write to r0.yw receives the result's y and w, not its x and y.
std::string Apply(const std::string& expression, const std::string& mask) {
    return "(" + expression + ")." + mask;
}

// A boolean constant or one channel of the predicate, for if, callnz and breakp.
std::string Translator::Condition(const Instruction& in, size_t& p) {
    if (p >= in.params.size()) {
        Fail(FormatGlsl("instruction %u lacks its condition", in.opcode));
        return "false";
    }
    const DWORD token = in.params[p++], n = token & D3DSP_REGNUM_MASK;
    const DWORD type = shader::RegisterType(token);
    const bool negate = (token & D3DSP_SRCMOD_MASK) == D3DSPSM_NOT;
    // The limit of 16 matches the bool array declared in Assemble.
    if (type == D3DSPR_CONSTBOOL && n < 16) return (negate ? "!" : "") + Register(token, nullptr, true);
    if (type == D3DSPR_PREDICATE && n == 0) {
        const DWORD swizzle = (token & D3DVS_SWIZZLE_MASK) >> D3DVS_SWIZZLE_SHIFT;
        // A condition needs a single bool, so the channel comes from the lowest two swizzle bits:
        // a replicated .zzzz gives p0.z.
        return FormatGlsl("%sp0.%c", negate ? "!" : "", kComponents[swizzle & 3]);
    }
    Fail(FormatGlsl("register type %u is not a condition", type));
    return "false";
}

// The per-channel mask of a predicated instruction: the predicate token follows the destination.
std::string Translator::PredicateMask(const Instruction& in, size_t& p) {
    if (p >= in.params.size() || shader::RegisterType(in.params[p]) != D3DSPR_PREDICATE) {
        Fail(FormatGlsl("predicated instruction %u lacks its predicate", in.opcode));
        return "bvec4(true)";
    }
    // The result is a bvec4 for mix() or, by its x channel, for a plain if. Negation needs not(),
    // because the ! operator in GLSL accepts only a scalar bool.
    const DWORD token = in.params[p++];
    const std::string swizzled = "p0" + Swizzle(token);
    return (token & D3DSP_SRCMOD_MASK) == D3DSPSM_NOT ? "not(" + swizzled + ")" : swizzled;
}

// Finds the sampler by register type instead of position; operand 0 is the destination and is
// skipped.
DWORD Translator::SamplerOf(const Instruction& in) {
    for (size_t i = 1; i < in.params.size(); ++i)
        if (shader::RegisterType(in.params[i]) == D3DSPR_SAMPLER) return in.params[i] & D3DSP_REGNUM_MASK;
    Fail(FormatGlsl("instruction %u lacks its sampler", in.opcode));
    return 0;
}

// A ps_1_x texture read of a stage: the coordinates' width follows the bound texture's kind.
std::string Translator::Sample(DWORD stage, const std::string& coord) {
    // Coordinate widths indexed by texture kind: 1 for 2D, 2 for cube, 3 for volume. Stages
    // without a kind, and kinds above 3, are read as 2D.
    static const char* const widths[] = {"", ".xy", ".xyz", ".xyz"};
    const uint8_t type = m_tail && m_tail->textureTypes[stage] ? m_tail->textureTypes[stage] : 1;
    // Recording the kind here makes Assemble declare the matching sampler type, since ps_1_x
    // programs have no dcl for it.
    m_samplerTypes[stage] = type == 2 ? D3DSTT_CUBE : type == 3 ? D3DSTT_VOLUME : D3DSTT_2D;
    // A bare name can take the width suffix directly, as in vT0.xy; anything with operators or
    // dots is put in parentheses first, so the suffix applies to the whole expression.
    const bool plain = coord.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") == std::string::npos;
    return FormatGlsl(plain ? "texture(s%u, %s%s)" : "texture(s%u, (%s)%s)", stage, coord.c_str(), widths[type < 4 ? type : 1]);
}

// Flow control, subroutines and predicates; false when the instruction is not one of them.
bool Translator::Flow(const Instruction& in) {
    const DWORD op = in.opcode;
    size_t p = 0;
    auto open = [&](char kind, const std::string& line) {
        m_blocks.push_back(kind);
        Out() += line;
    };
    auto close = [&](char kind, const std::string& line) {
        // A mismatch leaves the stack and the text alone. For example an endrep met while an if is
        // innermost is an error, as GLSL braces could not express the overlap.
        if (m_blocks.empty() || m_blocks.back() != kind) return Fail(FormatGlsl("instruction %u closes no open block", op));
        m_blocks.pop_back();
        Out() += line;
    };
    switch (op) {
        case D3DSIO_IF: open('i', "    if (" + Condition(in, p) + ") {\n"); return true;
        case D3DSIO_IFC: {
            // Indexed by the comparison code in the instruction token: 1 is greater, 2 equal, 3
            // greater or equal, 4 less, 5 not equal, 6 less or equal. breakc and setp use the same
            // coding.
            static const char* const ops[] = {"", ">", "==", ">=", "<", "!=", "<="};
            const DWORD cmp = (in.token >> D3DSHADER_COMPARISON_SHIFT) & 7;
            const std::string a = Source(in, p), b = Source(in, p);
            open('i', FormatGlsl("    if (%s.x %s %s.x) {\n", a.c_str(), cmp < 7 ? ops[cmp] : "==", b.c_str()));
            return true;
        }
        case D3DSIO_ELSE:
            if (m_blocks.empty() || m_blocks.back() != 'i') Fail("else outside an if");
            Out() += "    } else {\n";
            return true;
        case D3DSIO_ENDIF: close('i', "    }\n"); return true;
        case D3DSIO_REP: {
            const std::string count = Source(in, p);
            const int k = m_blockSerial++;
            // The iteration count comes from the integer constant's x and is limited to 255.
            open('r', FormatGlsl("    for (int rep%d = 0; rep%d < int(%s.x) && rep%d < 255; ++rep%d) {\n", k, k,
                             count.c_str(), k, k));
            return true;
        }
        case D3DSIO_ENDREP: close('r', "    }\n"); return true;
        case D3DSIO_LOOP: {
            // aL belongs to the innermost loop; an enclosing loop gets its own back afterwards.
            p = 1;
            const std::string l = Source(in, p);
            const int k = m_blockSerial++;
            m_loopSerials.push_back(k);
            // The constant holds count, start and step in x, y and z: (3, 10, 2) runs the body
            // with aL at 10, 12 and 14. Two braces are opened, an outer one that scopes the saved
            // aL and the loop's own, and ENDLOOP closes both.
            open('l', FormatGlsl("    { int aLSaved%d = aL; aL = int(%s.y);\n    for (int it%d = 0; it%d < int(%s.x) && it%d < 255; "
                             "++it%d, aL += int(%s.z)) {\n",
                             k, l.c_str(), k, k, l.c_str(), k, k, l.c_str()));
            return true;
        }
        case D3DSIO_ENDLOOP:
            if (m_loopSerials.empty()) return Fail("endloop outside a loop"), true;
            // The restore sits after the inner brace, so it also runs when the loop was left by a
            // break.
            close('l', FormatGlsl("    }\n    aL = aLSaved%d; }\n", m_loopSerials.back()));
            m_loopSerials.pop_back();
            return true;
        case D3DSIO_BREAK:
            if (m_blocks.empty()) Fail("break outside a loop");
            Out() += "    break;\n";
            return true;
        case D3DSIO_BREAKC: {
            static const char* const ops[] = {"", ">", "==", ">=", "<", "!=", "<="};
            const DWORD cmp = (in.token >> D3DSHADER_COMPARISON_SHIFT) & 7;
            const std::string a = Source(in, p), b = Source(in, p);
            Out() += FormatGlsl("    if (%s.x %s %s.x) break;\n", a.c_str(), cmp < 7 ? ops[cmp] : "==", b.c_str());
            return true;
        }
        case D3DSIO_BREAKP: Out() += "    if (" + Condition(in, p) + ") break;\n"; return true;
        case D3DSIO_LABEL: {
            // Subroutines follow the main program's ret; each becomes a function over the globals.
            if (!m_blocks.empty()) return Fail("label inside a block"), true;
            const DWORD n = in.params.empty() ? 0 : in.params[0] & D3DSP_REGNUM_MASK;
            if (in.params.empty() || shader::RegisterType(in.params[0]) != D3DSPR_LABEL || m_functions.count(n))
                return Fail("a label is missing or defined twice"), true;
            m_inFunction = true;
            // From here on statements go to this label's body until its closing ret.
            m_out = &m_functions[n];
            return true;
        }
        case D3DSIO_RET:
            // Inside a block of a subroutine ret is an early return, and the body goes on after
            // it. In the main program it is refused there, because a GLSL return would skip the
            // epilogue that Assemble puts at the end of main.
            if (m_inFunction && !m_blocks.empty()) {
                Out() += "    return;\n";
            } else if (!m_blocks.empty()) {
                Fail("ret inside a block of the main program");
            } else {
                m_inFunction = false;
                // Outside any block ret ends the current body. What follows up to the next label
                // can't be reached; it goes to a buffer that is never output.
                m_out = &m_unreachable;
            }
            return true;
        case D3DSIO_CALL:
        case D3DSIO_CALLNZ: {
            if (in.params.empty() || shader::RegisterType(in.params[0]) != D3DSPR_LABEL)
                return Fail("call lacks its label"), true;
            const DWORD n = in.params[0] & D3DSP_REGNUM_MASK;
            // Only recorded here, as the label is normally defined further on. Subroutines take no
            // arguments, since registers are GLSL globals.
            m_calls.insert(n);
            p = 1;
            Out() += op == D3DSIO_CALL ? FormatGlsl("    L%u();\n", n) : FormatGlsl("    if (%s) L%u();\n", Condition(in, p).c_str(), n);
            return true;
        }
        case D3DSIO_SETP: {
            std::string dest, mask;
            DWORD token = 0;
            Destination(in, p, dest, mask, token);
            // Register returns the bare name p0 only for a predicate destination, which makes this
            // comparison enough.
            if (dest != "p0") return Fail("setp writes only p0"), true;
            static const char* const tests[] = {"equal", "greaterThan", "equal", "greaterThanEqual", "lessThan",
                                                "notEqual", "lessThanEqual"};
            const DWORD cmp = (in.token >> D3DSHADER_COMPARISON_SHIFT) & 7;
            const std::string a = Source(in, p), b = Source(in, p);
            // GLSL comparison functions work on whole vectors, so the operands are compared as
            // vec4 and the mask is then applied to both sides.
            Out() += FormatGlsl("    p0.%s = %s(vec4(%s), vec4(%s)).%s;\n", mask.c_str(), tests[cmp < 7 ? cmp : 0], a.c_str(),
                            b.c_str(), mask.c_str());
            return true;
        }
        default: return false;
    }
}

// The ps_1_x texture-addressing instructions: t(m) from the coordinates of stage m and t(n).
void Translator::LegacyTexture(const Instruction& in, size_t& p, DWORD dtoken) {
    const DWORD op = in.opcode, m = dtoken & D3DSP_REGNUM_MASK;
    // Stages 0 to 7 are the ones with a vT varying, a bump matrix and a texture kind.
    if (m >= 8) return Fail(FormatGlsl("texture register t%u does not exist", m));
    const std::string n = Source(in, p);
    const std::string row = FormatGlsl("dot(vT%u.xyz, tn.xyz)", m);
    std::string code = "    { vec4 tn = " + n + ";\n";
    // Writes the destination t#, which later instructions then read as their source.
    auto set = [&](const std::string& value) { code += FormatGlsl("      t%u = %s;\n", m, value.c_str()); };
    switch (op) {
        case D3DSIO_TEXBEM:
        case D3DSIO_TEXBEML:
            // u' = u + M00 r + M10 g, v' = v + M01 r + M11 g, with stage m's bump matrix.
            m_usesBump = true;
            set(Sample(m, FormatGlsl("vT%u.xy + uBumpMat[%u].xy * tn.x + uBumpMat[%u].zw * tn.y", m, m, m)));
            if (op == D3DSIO_TEXBEML) code += FormatGlsl("      t%u.rgb *= tn.z * uBumpLum[%u].x + uBumpLum[%u].y;\n", m, m, m);
            break;
        case D3DSIO_TEXM3x2PAD:
        case D3DSIO_TEXM3x3PAD:
            // A matrix has at most two pad rows, filling texM.x and texM.y; the third row belongs
            // to the instruction that ends it.
            if (m_padRow > 1) return Fail("too many texm pad rows");
            code += FormatGlsl("      texM.%c = %s;\n", kComponents[m_padRow++], row.c_str());
            break;
        case D3DSIO_TEXM3x2TEX:
        case D3DSIO_TEXM3x2DEPTH:
            // Exactly one pad must have come before, otherwise texM.x would hold an older value.
            if (m_padRow != 1) return Fail("texm3x2 lacks its pad row");
            code += "      texM.y = " + row + ";\n";
            if (op == D3DSIO_TEXM3x2TEX) {
                set(Sample(m, "texM.xy"));
            } else {
                m_writesDepth = true;
                // Depth is the quotient of the two rows, with 1.0 in place of a division by zero.
                // Rows of 0.3 and 0.6 give a depth of 0.5.
                code += "      oDepth = texM.y == 0.0 ? 1.0 : clamp(texM.x / texM.y, 0.0, 1.0);\n";
            }
            break;
        case D3DSIO_TEXM3x3TEX:
        case D3DSIO_TEXM3x3:
        case D3DSIO_TEXM3x3SPEC:
        case D3DSIO_TEXM3x3VSPEC: {
            // Besides the two pads this requires m to be at least 2, so that m - 2 below can't
            // wrap around as an unsigned number.
            if (m_padRow != 2 || m < 2) return Fail("texm3x3 lacks its pad rows");
            code += "      texM.z = " + row + ";\n";
            if (op == D3DSIO_TEXM3x3TEX) set(Sample(m, "texM"));
            if (op == D3DSIO_TEXM3x3) set("vec4(texM, 1.0)");
            if (op == D3DSIO_TEXM3x3SPEC || op == D3DSIO_TEXM3x3VSPEC) {
                // The eye vector reflected about the interpolated normal.
                const std::string eye = op == D3DSIO_TEXM3x3SPEC ? Source(in, p) + ".xyz"
                                                                 : FormatGlsl("vec3(vT%u.w, vT%u.w, vT%u.w)", m - 2, m - 1, m);
                // Dividing by the normal's squared length makes the reflection independent of that
                // length: normal (0, 0, 2) and eye (0, 0, 1) give 2 * 2 * 2 / 4 - 1 = 1 in z. The
                // lower bound on the divisor avoids dividing by zero for a null normal.
                code += "      vec3 e = " + eye + ";\n";
                set(Sample(m, "2.0 * texM * dot(texM, e) / max(dot(texM, texM), 1e-30) - e"));
            }
            break;
        }
        case D3DSIO_TEXREG2AR: set(Sample(m, "vec3(tn.a, tn.r, 0.0)")); break;
        case D3DSIO_TEXREG2GB: set(Sample(m, "vec3(tn.g, tn.b, 0.0)")); break;
        case D3DSIO_TEXREG2RGB: set(Sample(m, "tn.rgb")); break;
        case D3DSIO_TEXDP3TEX: set(Sample(m, "vec3(" + row + ", 0.0, 0.0)")); break;
        case D3DSIO_TEXDP3: set("vec4(" + row + ")"); break;
        default: return Fail(FormatGlsl("instruction %u is not translated", op));
    }
    // Finishing a matrix, or any other addressing instruction, starts the row count afresh.
    if (op != D3DSIO_TEXM3x2PAD && op != D3DSIO_TEXM3x3PAD) m_padRow = 0;
    Out() += code + "    }\n";
}

// Translates one instruction in stages: definitions and other special cases first, then flow
// control, then the ps_1_1 to ps_1_3 texture forms, and last the general case. That one reads
// destination, predicate and sources in token order, builds a GLSL expression e, applies the
// result modifiers and writes the masked channels.
void Translator::Emit(const Instruction& in) {
    const DWORD op = in.opcode;
    const bool predicated = in.token & D3DSHADER_INSTRUCTION_PREDICATED;
    size_t p = 0;
    switch (op) {
        case D3DSIO_NOP:
        case D3DSIO_PHASE: return;
        case D3DSIO_DCL: return Declare(in);
        case D3DSIO_DEF: {
            if (in.params.size() < 5) return;
            float f[4];
            std::memcpy(f, &in.params[1], 16);
            // Nine significant digits are enough to bring a 32-bit float back exactly. The text is
            // kept and put in place of later reads of this constant.
            m_defs[in.params[0] & D3DSP_REGNUM_MASK] = FormatGlsl("vec4(%.9g, %.9g, %.9g, %.9g)", f[0], f[1], f[2], f[3]);
            return;
        }
        case D3DSIO_DEFI: {  // the program's own values hide the device's
            if (in.params.size() < 5) return;
            int v[4];
            std::memcpy(v, &in.params[1], sizeof v);
            m_intDefs[in.params[0] & D3DSP_REGNUM_MASK] = FormatGlsl("vec4(%d, %d, %d, %d)", v[0], v[1], v[2], v[3]);
            return;
        }
        case D3DSIO_DEFB:
            if (in.params.size() < 2) return;
            m_boolDefs[in.params[0] & D3DSP_REGNUM_MASK] = in.params[1] ? "true" : "false";
            return;
        case D3DSIO_TEXKILL: {
            if (predicated) return Fail("a predicated texkill is not translated");
            std::string name, mask;
            DWORD token;
            Destination(in, p, name, mask, token);
            Out() += "    if (any(lessThan(" + name + ".xyz, vec3(0.0)))) discard;\n";
            return;
        }
        case D3DSIO_TEXDEPTH: {  // ps_1_4: depth is r5.r / r5.g
            m_writesDepth = true;
            // r5 may not have been named by an operand yet, and the text below needs it declared.
            m_temps.insert("r5");
            Out() += "    oDepth = r5.y == 0.0 ? 1.0 : clamp(r5.x / r5.y, 0.0, 1.0);\n";
            return;
        }
        default: break;
    }
    // Must come before Destination: flow instructions mostly begin with a condition or label,
    // which would be misread as a register to write.
    if (Flow(in)) {
        if (predicated) Fail(FormatGlsl("predicated flow instruction %u is not translated", op));
        return;
    }
    std::string dest, mask;
    DWORD dtoken = 0;
    Destination(in, p, dest, mask, dtoken);
    // The predicate token lies between the destination and the sources, so it is taken exactly
    // here.
    const std::string predicate = predicated ? PredicateMask(in, p) : "";
    if (!m_error.empty()) return;
    if (dest == "oDepth") m_writesDepth = true;
    const bool legacy = !m_vertex && m_version < D3DPS_VERSION(1, 4);
    // These opcodes use coordinates implied by the destination's number and write t# themselves,
    // so they leave before the general operand handling.
    if (legacy && ((op >= D3DSIO_TEXBEM && op <= D3DSIO_TEXM3x3VSPEC) || (op >= D3DSIO_TEXREG2RGB && op <= D3DSIO_TEXM3x3)))
        return LegacyTexture(in, p, dtoken);
    if (legacy && (op == D3DSIO_TEXCOORD || op == D3DSIO_TEX)) {
        // ps_1_1..1_3: the destination t# names its own stage and coordinates.
        const DWORD n = dtoken & D3DSP_REGNUM_MASK;
        if (n >= 8) return Fail(FormatGlsl("texture register t%u does not exist", n));
        if (op == D3DSIO_TEXCOORD) Out() += FormatGlsl("    t%u = clamp(vT%u, 0.0, 1.0);\n", n, n);
        else Out() += FormatGlsl("    t%u = %s;\n", n, Sample(n, FormatGlsl("vT%u", n)).c_str());
        return;
    }
    // All remaining operands are turned into text, samplers included. A sampler yields a dummy
    // vec4, which keeps the positions: in texldd the gradients are s[2] and s[3].
    std::vector<std::string> s;
    while (p < in.params.size()) s.push_back(Source(in, p));
    // Fills the list up after reporting the error, so that the indexing in the cases below stays
    // within the vector.
    auto need = [&](size_t n) {
        if (s.size() < n) Fail(FormatGlsl("instruction %u lacks operands", op));
        while (s.size() < n) s.push_back("vec4(0.0)");
    };
    std::string e;
    switch (op) {
        case D3DSIO_MOV: need(1); e = "vec4(" + s[0] + ")"; break;
        // The address is stored as a float in a0f; rounding to the nearest integer happens when
        // the a0 macro reads it.
        case D3DSIO_MOVA: need(1); e = "vec4(" + s[0] + ")"; dest = "a0f"; break;
        case D3DSIO_TEXCOORD: need(1); e = "vec4(" + s[0] + ".xyz, 1.0)"; break;  // ps_1_4 texcrd
        case D3DSIO_ADD: need(2); e = s[0] + " + " + s[1]; break;
        case D3DSIO_SUB: need(2); e = s[0] + " - " + s[1]; break;
        case D3DSIO_MUL: need(2); e = s[0] + " * " + s[1]; break;
        case D3DSIO_MAD: need(3); e = s[0] + " * " + s[1] + " + " + s[2]; break;
        // Scalar instructions read the .w of their operand. Assembled tokens replicate the chosen
        // channel, so r0.y arrives as r0.yyyy and its .w is y. Zero yields a large finite number
        // here, not a division.
        case D3DSIO_RCP: need(1); e = "vec4(" + s[0] + ".w == 0.0 ? 3.0e38 : 1.0 / " + s[0] + ".w)"; break;
        case D3DSIO_RSQ: need(1); e = "vec4(" + s[0] + ".w == 0.0 ? 3.0e38 : inversesqrt(abs(" + s[0] + ".w)))"; break;
        case D3DSIO_DP3: need(2); e = "vec4(dot(" + s[0] + ".xyz, " + s[1] + ".xyz))"; break;
        case D3DSIO_DP4: need(2); e = "vec4(dot(" + s[0] + ", " + s[1] + "))"; break;
        case D3DSIO_MIN: need(2); e = "min(" + s[0] + ", " + s[1] + ")"; break;
        case D3DSIO_MAX: need(2); e = "max(" + s[0] + ", " + s[1] + ")"; break;
        // Converting the bvec4 to vec4 gives 1.0 for true and 0.0 for false, channel by channel.
        case D3DSIO_SLT: need(2); e = "vec4(lessThan(" + s[0] + ", " + s[1] + "))"; break;
        case D3DSIO_SGE: need(2); e = "vec4(greaterThanEqual(" + s[0] + ", " + s[1] + "))"; break;
        case D3DSIO_EXP:
        case D3DSIO_EXPP: need(1); e = "vec4(exp2(" + s[0] + ".w))"; break;
        case D3DSIO_LOG:
        // The logarithm is taken of the absolute value, and zero gives a large negative finite
        // number.
        case D3DSIO_LOGP: need(1); e = "vec4(" + s[0] + ".w == 0.0 ? -3.0e38 : log2(abs(" + s[0] + ".w)))"; break;
        case D3DSIO_POW: need(2); e = "vec4(pow(abs(" + s[0] + ".w), " + s[1] + ".w))"; break;
        case D3DSIO_LIT:
            // Lighting coefficients: y is the clamped diffuse term, z the specular power, which is
            // 0 unless both x and y of the source are positive. That test also keeps pow() from a
            // base of zero or less.
            need(1);
            e = "vec4(1.0, max(" + s[0] + ".x, 0.0), (" + s[0] + ".x > 0.0 && " + s[0] + ".y > 0.0) ? pow(" + s[0] +
                ".y, clamp(" + s[0] + ".w, -127.9961, 127.9961)) : 0.0, 1.0)";
            break;
        case D3DSIO_DST: need(2); e = "vec4(1.0, " + s[0] + ".y * " + s[1] + ".y, " + s[0] + ".z, " + s[1] + ".w)"; break;
        // The operands are reversed for mix(): the first is the weight of the second. With weight
        // 0.25 and values 8 and 4 the result is 4 * 0.75 + 8 * 0.25 = 5.
        case D3DSIO_LRP: need(3); e = "mix(" + s[2] + ", " + s[1] + ", " + s[0] + ")"; break;
        case D3DSIO_FRC: need(1); e = "fract(" + s[0] + ")"; break;
        case D3DSIO_ABS: need(1); e = "abs(" + s[0] + ")"; break;
        case D3DSIO_SGN: need(1); e = "sign(" + s[0] + ")"; break;
        case D3DSIO_NRM: need(1); e = "vec4(" + s[0] + ".xyz * inversesqrt(max(dot(" + s[0] + ".xyz, " + s[0] + ".xyz), 1e-30)), 1.0)"; break;
        case D3DSIO_CRS: need(2); e = "vec4(cross(" + s[0] + ".xyz, " + s[1] + ".xyz), 0.0)"; break;
        case D3DSIO_SINCOS: need(1); e = "vec4(cos(" + s[0] + ".w), sin(" + s[0] + ".w), 0.0, 0.0)"; break;
        // Selects per channel: the second operand where the first is at least zero, otherwise the
        // third.
        case D3DSIO_CMP: need(3); e = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThanEqual(" + s[0] + ", vec4(0.0))))"; break;
        case D3DSIO_CND: need(3); e = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThan(" + s[0] + ", vec4(0.5))))"; break;
        case D3DSIO_DP2ADD: need(3); e = "vec4(dot(" + s[0] + ".xy, " + s[1] + ".xy) + " + s[2] + ".x)"; break;
        case D3DSIO_DSX: need(1); e = "dFdx(" + s[0] + ")"; break;
        case D3DSIO_DSY: need(1); e = "(uWindowRows == 0.0 ? -dFdy(" + s[0] + ") : dFdy(" + s[0] + "))"; break;
        case D3DSIO_BEM: {  // ps_1_4: the bump matrix of the destination's stage
            need(2);
            const DWORD stage = dtoken & D3DSP_REGNUM_MASK;
            if (stage >= 8) return Fail("bem names no stage");
            m_usesBump = true;
            // The matrix is packed as M00, M01, M10, M11, so xy is scaled by the first and zw by
            // the second channel of the perturbation.
            e = FormatGlsl("vec4(%s.xy + uBumpMat[%u].xy * %s.x + uBumpMat[%u].zw * %s.y, 0.0, 0.0)", s[0].c_str(), stage,
                       s[1].c_str(), stage, s[1].c_str());
            break;
        }
        case D3DSIO_M4x4:
        case D3DSIO_M4x3:
        case D3DSIO_M3x4:
        case D3DSIO_M3x3:
        case D3DSIO_M3x2: {
            // Expands the macro into one dot product per row. A 4x3 matrix starting at c4 uses c4,
            // c5 and c6, and the fourth channel becomes 0.0.
            need(2);
            const bool four = op == D3DSIO_M4x4 || op == D3DSIO_M4x3;
            const int rows = op == D3DSIO_M4x4 || op == D3DSIO_M3x4 ? 4 : op == D3DSIO_M3x2 ? 2 : 3;
            // Rows are the consecutive registers from the second operand's, relative address kept.
            const bool extra = Major() >= 2 || !m_vertex;
            // The sources in s are already text, so the matrix's raw token has to be found again.
            // q starts at the vector operand, steps over its index token if it has one, and then
            // over the operand itself.
            size_t q = predicated ? 2 : 1;
            if (q < in.params.size() && (in.params[q] & D3DSHADER_ADDRMODE_RELATIVE) && extra) ++q;
            ++q;
            if (q >= in.params.size()) return Fail("matrix instruction lacks its matrix");
            const DWORD matrix = in.params[q];
            const DWORD* relative =
                (matrix & D3DSHADER_ADDRMODE_RELATIVE) && extra && q + 1 < in.params.size() ? &in.params[q + 1] : nullptr;
            e = "vec4(";
            for (int r = 0; r < 4; ++r) {
                if (r) e += ", ";
                if (r >= rows) {
                    e += "0.0";
                    continue;
                }
                // Adds the row to the register number alone; the type and addressing bits stay, so
                // a relative matrix indexes every row with the same address register.
                const DWORD row = (matrix & ~D3DSP_REGNUM_MASK) | (((matrix & D3DSP_REGNUM_MASK) + DWORD(r)) & D3DSP_REGNUM_MASK);
                const std::string name = Register(row, relative, true);
                e += four ? "dot(" + s[0] + ", " + name + ")" : "dot(" + s[0] + ".xyz, " + name + ".xyz)";
            }
            e += ")";
            break;
        }
        case D3DSIO_TEX: {  // texld: ps_1_4 texld r, t / ps_2+ texld r, coord, s#
            need(1);
            // Before ps_2_0 the instruction has no sampler operand, and the destination's number
            // names the stage.
            DWORD sampler = dtoken & D3DSP_REGNUM_MASK;
            const std::string coord = s[0];
            if (Major() >= 2) {
                need(2);
                sampler = SamplerOf(in);
            }
            // An undeclared sampler counts as 2D. It is stored and not just assumed, because
            // Assemble declares only the samplers found in this map.
            if (!m_samplerTypes.count(sampler)) m_samplerTypes[sampler] = D3DSTT_2D;
            // Cube and volume textures take three coordinates, 2D ones two; GLSL rejects the wrong
            // width.
            const char* c = m_samplerTypes[sampler] == D3DSTT_2D ? ".xy" : ".xyz";
            if (in.token & D3DSI_TEXLD_PROJECT)
                e = FormatGlsl("texture(s%u, (%s / %s.w)%s)", sampler, coord.c_str(), coord.c_str(), c);
            else if (in.token & D3DSI_TEXLD_BIAS)
                e = FormatGlsl("texture(s%u, %s%s, %s.w)", sampler, coord.c_str(), c, coord.c_str());
            else
                e = FormatGlsl("texture(s%u, %s%s)", sampler, coord.c_str(), c);
            break;
        }
        case D3DSIO_TEXLDL:
        case D3DSIO_TEXLDD: {  // texldl r, coord, s# (lod in w) / texldd r, coord, s#, ddx, ddy
            need(op == D3DSIO_TEXLDL ? 2 : 4);
            const DWORD sampler = SamplerOf(in);
            if (!m_samplerTypes.count(sampler)) m_samplerTypes[sampler] = D3DSTT_2D;
            const char* c = m_samplerTypes[sampler] == D3DSTT_2D ? ".xy" : ".xyz";
            const std::string name = SamplerName(sampler);
            if (op == D3DSIO_TEXLDL)
                e = FormatGlsl("textureLod(%s, %s%s, %s.w)", name.c_str(), s[0].c_str(), c, s[0].c_str());
            else  // our rows run the other way, as in dsy
                e = FormatGlsl("textureGrad(%s, %s%s, %s%s, -%s%s)", name.c_str(), s[0].c_str(), c, s[2].c_str(), c,
                           s[3].c_str(), c);
            break;
        }
        default: Fail(FormatGlsl("instruction %u is not translated", op)); return;
    }
    // The shift is a four-bit signed exponent: 1 to 3 multiply by 2, 4 and 8, while 15, 14 and 13
    // stand for -1, -2 and -3 and divide by the same amounts.
    const DWORD shift = (dtoken & D3DSP_DSTSHIFT_MASK) >> D3DSP_DSTSHIFT_SHIFT;
    if (shift) {
        static const char* const scales[] = {"1.0", "2.0", "4.0", "8.0", "16.0", "32.0", "64.0", "128.0"};
        e = "(" + e + ") * " + (shift < 8 ? scales[shift] : shift == 15 ? "0.5" : shift == 14 ? "0.25" : "0.125");
    }
    // Saturation follows the shift: a result of 0.75 doubled is 1.5 and is then limited to 1.0. In
    // the other order it would remain 1.5.
    if (dtoken & D3DSPDM_SATURATE) e = "clamp(" + e + ", 0.0, 1.0)";
    if (dest == "p0") return Fail("only setp writes the predicate");
    // These globals are floats, which accept no write mask and no vector mix, so the x channel is
    // assigned and a predicate becomes an if.
    if (dest == "oFog" || dest == "oPts" || dest == "oDepth") {
        const std::string value = "(" + e + ").x";
        Out() += predicate.empty() ? FormatGlsl("    %s = %s;\n", dest.c_str(), value.c_str())
                                   : FormatGlsl("    if (%s.x) %s = %s;\n", predicate.c_str(), dest.c_str(), value.c_str());
        return;
    }
    // A predicated write keeps the channels whose predicate is false.
    const std::string value = predicate.empty() ? "vec4(" + e + ")" : "mix(" + dest + ", vec4(" + e + "), " + predicate + ")";
    Out() += FormatGlsl("    %s.%s = %s;\n", dest.c_str(), mask.c_str(), Apply(value, mask).c_str());
}

// Puts the finished source together, and has to run after all instructions because it depends on
// what they recorded. Order matters in the text as well: GLSL wants globals and prototypes before
// main, while the subroutine bodies may follow it.
std::string Translator::Assemble() {
    std::string s = "#version 330 core\n";
    s += FormatGlsl("uniform vec4 %sc[%u];\nuniform ivec4 %si[16];\nuniform bool %sb[16];\n", Stage(),
                m_vertex ? 256u : 224u, Stage(), Stage());
    for (const std::string& input : m_inputs) s += input + "\n";
    const char* io = m_vertex ? "out" : "in";
    // Both stages list the full set of varyings whether used or not, so any vertex shader here
    // links with any pixel shader.
    s += FormatGlsl("%s vec4 vD0, vD1, vT0, vT1, vT2, vT3, vT4, vT5, vT6, vT7;\n%s float vFogS;\n", io, io);
    for (const auto& [n, type] : m_samplerTypes)
        s += FormatGlsl("uniform %s %s;\n", type == D3DSTT_CUBE ? "samplerCube" : type == D3DSTT_VOLUME ? "sampler3D" : "sampler2D",
                    SamplerName(n).c_str());
    // Registers are globals: subroutines share them with the main program.
    for (const std::string& t : m_temps) s += "vec4 " + t + ";\n";
    s += "bvec4 p0;\nint aL;\n";
    if (m_vertex) {
        s += "uniform vec4 uPixel;\nvec4 oPos, a0f;\nfloat oFog, oPts;\n#define a0 ivec4(floor(a0f + 0.5))\n";
    } else {
        // Placed after the varying declarations, since the point sprite text defines macros named
        // vT0 to vT7 that would otherwise rewrite those declarations. From ps_3_0 on the tail adds
        // neither these nor fog.
        if (m_tail && Major() < 3) s += PixelTailDeclarations(*m_tail);
        // uWindowRows: the window's height when it is the target (its rows run bottom-up), else 0.
        s += "uniform vec4 uFogColor;\nuniform float uAlphaRef, uWindowRows;\nlayout(location = 0) out vec4 oColorOut;\n"
             "vec4 oColor, oColor1, t0, t1, t2, t3, t4, t5, t6, t7, vPos;\nvec3 texM;\nfloat oDepth;\n";
        // Declared only when a bump instruction was translated.
        if (m_usesBump) s += "uniform vec4 uBumpMat[8];\nuniform vec2 uBumpLum[8];\n";
    }
    // Prototypes for all subroutines, as main and other subroutines call them before their bodies
    // appear.
    for (const auto& [n, body] : m_functions) s += FormatGlsl("void L%u();\n", n);
    s += "void main() {\n";
    // GLSL globals start undefined, so every register gets a value before the body runs. This also
    // covers registers a program reads without having written them.
    for (const std::string& t : m_temps) s += "    " + t + " = vec4(0.0);\n";
    s += "    p0 = bvec4(false); aL = 0;\n";
    if (m_vertex) {
        s += "    oPos = vec4(0.0, 0.0, 0.0, 1.0); a0f = vec4(0.0); oFog = 1.0; oPts = 1.0;\n"
             "    vD0 = vec4(1.0); vD1 = vec4(0.0); vT0 = vT1 = vT2 = vT3 = vT4 = vT5 = vT6 = vT7 = vec4(0.0);\n";
    } else {
        // oDepth starts as the pixel's own depth, so a path that does not write it leaves the
        // depth as it was. vPos counts whole pixels from the top: with 480 window rows,
        // gl_FragCoord.y of 479.5 gives row 0.
        s += "    oColor = oColor1 = t0 = t1 = t2 = t3 = t4 = t5 = t6 = t7 = vec4(0.0); texM = vec3(0.0);\n"
             "    vPos = vec4(gl_FragCoord.x - 0.5, uWindowRows == 0.0 ? gl_FragCoord.y - 0.5 : uWindowRows - gl_FragCoord.y - 0.5,"
             " 0.0, 0.0);\n    oDepth = gl_FragCoord.z;\n";
        // From ps_1_4 on t# is the interpolated coordinate itself; in earlier versions the texture
        // instructions fill it.
        if (m_version >= D3DPS_VERSION(1, 4)) s += "    t0 = vT0; t1 = vT1; t2 = vT2; t3 = vT3; t4 = vT4; t5 = vT5; t6 = vT6; t7 = vT7;\n";
    }
    s += m_body;
    if (m_vertex) {
        // Converts Direct3D clip space to OpenGL's: y is flipped, and depth from 0 to w is
        // stretched to -w to w, so z = 0 gives -w and z = w gives w. The uPixel offset is
        // multiplied by w so that it stays constant after the perspective divide.
        s += "    gl_Position = vec4(oPos.x + oPos.w * uPixel.x, -oPos.y + oPos.w * uPixel.y, 2.0 * oPos.z - oPos.w, oPos.w);\n"
             "    gl_PointSize = oPts;\n    vFogS = oFog;\n";
    } else {
        // ps_1_x leave their colour in r0.
        s += Major() < 2 ? "    vec4 result = r0;\n" : "    vec4 result = oColor;\n";
        if (m_tail && Major() < 3) s += PixelTailFog(*m_tail);
        // The comparison works on alpha rounded to whole steps of 0 to 255, so uAlphaRef must be
        // on that scale: an alpha of 0.5 becomes 128. The tests are indexed by the Direct3D
        // comparison function, 1 for never up to 8 for always.
        if (m_tail && m_tail->alphaFunc) {
            static const char* const tests[] = {"true", "false", "a < uAlphaRef", "a == uAlphaRef", "a <= uAlphaRef",
                                                "a > uAlphaRef", "a != uAlphaRef", "a >= uAlphaRef", "true"};
            s += FormatGlsl("    float a = floor(clamp(result.a, 0.0, 1.0) * 255.0 + 0.5);\n    if (!(%s)) discard;\n",
                        tests[m_tail->alphaFunc < 9 ? m_tail->alphaFunc : 0]);
        }
        s += m_tail && m_tail->colourUnwritten ? "    oColorOut = vec4(0.0);\n" : "    oColorOut = result;\n";
        // Written only when the program sets depth, because a shader that assigns gl_FragDepth
        // generally loses the early depth test.
        if (m_writesDepth) s += "    gl_FragDepth = oDepth;\n";
    }
    s += "}\n";
    for (const auto& [n, body] : m_functions) s += FormatGlsl("void L%u() {\n", n) + body + "}\n";
    return s;
}

// Checks come in order of dependence: the tokens must decode before the version can be trusted to
// be there, and the version decides how operands are read. A result has either a source or an
// error, never both.
TranslatedShader Translator::Run() {
    std::vector<Instruction> instructions;
    if (m_tokens.empty() || !shader::DecodeTokens(m_tokens.data(), m_tokens.size(), instructions))
        return {"", "the tokens are not a shader"};
    m_version = m_tokens[0];
    if (m_vertex != shader::IsVertexVersion(m_version)) return {"", "wrong shader kind"};
    // The epilogue takes the colour from r0 in ps_1_x, so r0 has to exist even if no instruction
    // names it.
    if (!m_vertex && Major() < 2) m_temps.insert("r0");
    // Declarations first: the body names inputs and outputs through them.
    for (const Instruction& in : instructions)
        if (in.opcode == D3DSIO_DCL) Declare(in);
    for (const Instruction& in : instructions) {
        if (in.opcode == D3DSIO_DCL) continue;
        Emit(in);
        if (!m_error.empty()) return {"", m_error};
    }
    // An unclosed block would leave a brace open and swallow the epilogue.
    if (!m_blocks.empty()) return {"", "a block is left open"};
    for (DWORD n : m_calls)
        if (!m_functions.count(n)) return {"", FormatGlsl("label l%u is called but not defined", n)};
    return {Assemble(), ""};
}

}  // namespace

// Declarations that PixelTailFog and point sprites rely on. For a sprite every vT name becomes a
// macro for the point's own coordinate, so the body needs no change. The text must come after the
// declarations of vT0 to vT7.
std::string PixelTailDeclarations(const PixelTail& tail) {
    std::string s;
    if (tail.fog && tail.tableFog) s += "uniform vec4 uFog;\n";
    if (tail.pointSprite)
        for (int i = 0; i < 8; ++i) s += FormatGlsl("#define vT%d vec4(gl_PointCoord, 0.0, 1.0)\n", i);
    return s;
}

// Returns statements that change result.rgb in place and leave alpha alone, so they can stand
// before the alpha test. They expect a vec4 named result and the uFogColor uniform to exist; table
// fog also needs uFog. The factor is the share of the colour that remains: 1 means no fog, 0 the
// pure fog colour.
std::string PixelTailFog(const PixelTail& tail) {
    if (!tail.fog) return "";
    // The fog blends the colour as the target keeps it: an overbright colour written to a fixed-point
    // target is white first, and shows through the fog no more than white does.
    const char* colour = tail.floatTarget ? "result.rgb" : "clamp(result.rgb, 0.0, 1.0)";
    if (!tail.tableFog)
        return FormatGlsl("    result.rgb = mix(uFogColor.rgb, %s, clamp(vFogS, 0.0, 1.0));\n", colour);
    // Table fog from the pixel's own depth: uFog is (start, end, density).
    static const char* const factors[] = {"1.0", "exp(-fogD * uFog.z)", "exp(-(fogD * uFog.z) * (fogD * uFog.z))",
                                          "(uFog.y - fogD) / (uFog.y - uFog.x)"};
    // Factors are indexed by the table mode: 1 exponential, 2 squared exponential, 3 linear. With
    // a start of 10, an end of 50 and a distance of 20, linear fog keeps (50 - 20) / (50 - 10) =
    // 0.75 of the colour. Eye fog uses 1 / gl_FragCoord.w, which is the clip-space w, instead of
    // the depth value.
    return FormatGlsl("    float fogD = %s;\n    result.rgb = mix(uFogColor.rgb, %s, clamp(%s, 0.0, 1.0));\n",
                      tail.eyeFog ? "1.0 / gl_FragCoord.w" : "gl_FragCoord.z", colour, factors[tail.tableFog & 3]);
}

TranslatedShader TranslateVertexShader(const std::vector<DWORD>& tokens) {
    return Translator(tokens, true, nullptr).Run();
}

// The tail's settings are written into the source, so a different tail generally needs a separate
// translation of the same tokens.
TranslatedShader TranslatePixelShader(const std::vector<DWORD>& tokens, const PixelTail& tail) {
    return Translator(tokens, false, &tail).Run();
}

}  // namespace platform::gl
