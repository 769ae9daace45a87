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

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[1024];
    va_list list;
    va_start(list, format);
    std::vsnprintf(buffer, sizeof buffer, format, list);
    va_end(list);
    return buffer;
}

// Varying names by usage: the link between the two stages.
std::string VaryingOf(DWORD usage, DWORD index) {
    switch (usage) {
        case D3DDECLUSAGE_COLOR: return index < 2 ? Format("vD%u", index) : "";
        case D3DDECLUSAGE_TEXCOORD: return index < 8 ? Format("vT%u", index) : "";
        case D3DDECLUSAGE_FOG: return "vFogS";
        default: return "";
    }
}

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

class Translator {
public:
    Translator(const std::vector<DWORD>& tokens, bool vertex, const PixelTail* tail)
        : m_tokens(tokens), m_vertex(vertex), m_tail(tail) {}

    TranslatedShader Run();

private:
    std::string Register(DWORD token, const DWORD* relative, bool source);
    std::string Source(const Instruction& in, size_t& p);
    void Destination(const Instruction& in, size_t& p, std::string& name, std::string& mask, DWORD& token);
    void Emit(const Instruction& in);
    void Declare(const Instruction& in);
    void Fail(const std::string& why) {
        if (m_error.empty()) m_error = why;
    }
    int Major() const { return int((m_version >> 8) & 0xff); }
    // Constant names carry the stage: a program's two stages share one uniform namespace.
    const char* Stage() const { return m_vertex ? "v" : "p"; }

    const std::vector<DWORD>& m_tokens;
    bool m_vertex;
    const PixelTail* m_tail;
    DWORD m_version = 0;
    std::string m_body, m_error;
    std::map<DWORD, std::string> m_defs;  // c# defined in the program
    std::set<std::string> m_inputs, m_temps;
    std::map<DWORD, std::string> m_inputNames, m_outputNames;  // v#/o# -> GLSL name (3_0)
    std::map<DWORD, DWORD> m_samplerTypes;                     // s# -> D3DSTT_*
    std::string m_indent = "    ";
};

const char kComponents[] = "xyzw";

std::string Swizzle(DWORD token) {
    const DWORD s = (token & D3DVS_SWIZZLE_MASK) >> D3DVS_SWIZZLE_SHIFT;
    std::string out = ".";
    for (int i = 0; i < 4; ++i) out += kComponents[(s >> (2 * i)) & 3];
    return out == ".xyzw" ? "" : out;
}

std::string Translator::Register(DWORD token, const DWORD* relative, bool source) {
    const DWORD type = shader::RegisterType(token), n = token & D3DSP_REGNUM_MASK;
    switch (type) {
        case D3DSPR_TEMP: m_temps.insert(Format("r%u", n)); return Format("r%u", n);
        case D3DSPR_INPUT:
            if (!m_vertex && Major() < 3) return Format("vD%u", n);
            if (m_inputNames.count(n)) return m_inputNames[n];
            Fail(Format("input v%u is not declared", n));
            return "vec4(0.0)";
        case D3DSPR_CONST: {
            if (token & D3DSHADER_ADDRMODE_RELATIVE) {
                std::string index = "a0.x";
                if (relative) {
                    const DWORD rt = shader::RegisterType(*relative);
                    const DWORD comp = ((*relative & D3DVS_SWIZZLE_MASK) >> D3DVS_SWIZZLE_SHIFT) & 3;
                    index = (rt == D3DSPR_LOOP ? std::string("aL") : Format("a%u", *relative & D3DSP_REGNUM_MASK)) +
                            "." + kComponents[comp];
                }
                return Format("%sc[clamp(%u + %s, 0, %u)]", Stage(), n, index.c_str(), m_vertex ? 255u : 223u);
            }
            if (source && m_defs.count(n)) return m_defs[n];
            return Format("%sc[%u]", Stage(), n);
        }
        case D3DSPR_ADDR:  // a0 in vertex programs, t# in pixel programs
            if (m_vertex) return "a0f";
            if (Major() >= 2 || !source) return Format("t%u", n);
            return Format("t%u", n);
        case D3DSPR_RASTOUT: return n == 0 ? "oPos" : n == 1 ? "oFog" : "oPts";
        case D3DSPR_ATTROUT: return Format("vD%u", n);
        case D3DSPR_TEXCRDOUT:
            if (Major() >= 3) {
                if (m_outputNames.count(n)) return m_outputNames[n];
                Fail(Format("output o%u is not declared", n));
                return "oUnused";
            }
            return Format("vT%u", n);
        case D3DSPR_CONSTINT: return Format("vec4(%si[%u])", Stage(), n);
        case D3DSPR_COLOROUT: return n == 0 ? "oColor" : Format("oColor%u", n);
        case D3DSPR_DEPTHOUT: return "oDepth";
        case D3DSPR_CONSTBOOL: return Format("%sb[%u]", Stage(), n);
        case D3DSPR_LOOP: return "vec4(aL)";
        case D3DSPR_MISCTYPE: return n == 0 ? "vPos" : "vFace";
        case D3DSPR_SAMPLER: return "vec4(0.0)";  // texld names its sampler by number
        default: Fail(Format("register type %u is not translated", type)); return "vec4(0.0)";
    }
}

std::string Translator::Source(const Instruction& in, size_t& p) {
    if (p >= in.params.size()) {
        Fail(Format("instruction %u lacks operands", in.opcode));
        return "vec4(0.0)";
    }
    const DWORD token = in.params[p++];
    const DWORD* relative = nullptr;
    if ((token & D3DSHADER_ADDRMODE_RELATIVE) && (Major() >= 2 || !m_vertex) && p < in.params.size())
        relative = &in.params[p++];
    std::string r = Register(token, relative, true);
    const DWORD type = shader::RegisterType(token);
    if (type == D3DSPR_CONSTBOOL) return r;
    if (type == D3DSPR_MISCTYPE && (token & D3DSP_REGNUM_MASK) == 1) r = "vec4(gl_FrontFacing ? 1.0 : -1.0)";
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

void Translator::Destination(const Instruction& in, size_t& p, std::string& name, std::string& mask, DWORD& token) {
    if (p >= in.params.size()) {
        Fail(Format("instruction %u lacks a destination", in.opcode));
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
    if (mask.empty()) mask = "xyzw";
}

void Translator::Declare(const Instruction& in) {
    if (in.params.size() < 2) return;
    const DWORD usageToken = in.params[0], reg = in.params[1];
    const DWORD type = shader::RegisterType(reg), n = reg & D3DSP_REGNUM_MASK;
    const DWORD usage = usageToken & D3DSP_DCL_USAGE_MASK;
    const DWORD index = (usageToken & D3DSP_DCL_USAGEINDEX_MASK) >> D3DSP_DCL_USAGEINDEX_SHIFT;
    if (type == D3DSPR_SAMPLER) {
        m_samplerTypes[n] = usageToken & D3DSP_TEXTURETYPE_MASK;
    } else if (type == D3DSPR_INPUT && m_vertex) {
        const unsigned location = AttributeLocation(usage, index);
        if (location >= 16) return Fail(Format("input usage %u,%u has no attribute", usage, index));
        m_inputNames[n] = Format("v%u", n);
        m_inputs.insert(Format("layout(location = %u) in vec4 v%u;", location, n));
    } else if (type == D3DSPR_INPUT && Major() >= 3) {
        const std::string v = VaryingOf(usage, index);
        if (v.empty()) return Fail(Format("pixel input usage %u is not translated", usage));
        m_inputNames[n] = v == "vFogS" ? "vec4(vFogS)" : v;
    } else if (type == D3DSPR_TEXCRDOUT && m_vertex) {
        if (usage == D3DDECLUSAGE_POSITION) m_outputNames[n] = "oPos";
        else if (usage == D3DDECLUSAGE_PSIZE) m_outputNames[n] = "oPts";
        else if (usage == D3DDECLUSAGE_FOG) m_outputNames[n] = "oFog";
        else {
            const std::string v = VaryingOf(usage, index);
            if (v.empty()) return Fail(Format("output usage %u is not translated", usage));
            m_outputNames[n] = v;
        }
    }
}

std::string Apply(const std::string& expression, const std::string& mask) {
    return "(" + expression + ")." + mask;
}

void Translator::Emit(const Instruction& in) {
    const DWORD op = in.opcode;
    size_t p = 0;
    switch (op) {
        case D3DSIO_NOP:
        case D3DSIO_PHASE: return;
        case D3DSIO_DCL: return Declare(in);
        case D3DSIO_DEF: {
            if (in.params.size() < 5) return;
            float f[4];
            std::memcpy(f, &in.params[1], 16);
            m_defs[in.params[0] & D3DSP_REGNUM_MASK] = Format("vec4(%.9g, %.9g, %.9g, %.9g)", f[0], f[1], f[2], f[3]);
            return;
        }
        case D3DSIO_DEFI:
        case D3DSIO_DEFB: return;  // integer and boolean constants come from the device
        case D3DSIO_ELSE: m_body += "    } else {\n"; return;
        case D3DSIO_ENDIF:
        case D3DSIO_ENDREP:
        case D3DSIO_ENDLOOP: m_body += "    }\n"; return;
        case D3DSIO_BREAK: m_body += "    break;\n"; return;
        case D3DSIO_IF: m_body += "    if (" + Source(in, p) + ") {\n"; return;
        case D3DSIO_IFC:
        case D3DSIO_BREAKC: {
            static const char* const ops[] = {"", ">", "==", ">=", "<", "!=", "<="};
            const DWORD cmp = (in.token >> D3DSHADER_COMPARISON_SHIFT) & 7;
            const std::string a = Source(in, p), b = Source(in, p);
            const std::string test = Format("%s.x %s %s.x", a.c_str(), cmp < 7 ? ops[cmp] : "==", b.c_str());
            m_body += op == D3DSIO_IFC ? "    if (" + test + ") {\n" : "    if (" + test + ") break;\n";
            return;
        }
        case D3DSIO_REP: {
            const std::string count = Source(in, p);
            m_body += "    for (int rep = 0; rep < int(" + count + ".x) && rep < 255; ++rep) {\n";
            return;
        }
        case D3DSIO_LOOP: {
            p = 1;
            const std::string l = Source(in, p);
            m_body += "    aL = int(" + l + ".y);\n    for (int it = 0; it < int(" + l + ".x) && it < 255; ++it, aL += int(" + l + ".z)) {\n";
            return;
        }
        case D3DSIO_TEXKILL: {
            std::string name, mask;
            DWORD token;
            Destination(in, p, name, mask, token);
            m_body += "    if (any(lessThan(" + name + ".xyz, vec3(0.0)))) discard;\n";
            return;
        }
        default: break;
    }
    std::string dest, mask;
    DWORD dtoken = 0;
    Destination(in, p, dest, mask, dtoken);
    if (!m_error.empty()) return;
    std::vector<std::string> s;
    if (op == D3DSIO_TEXCOORD || (op == D3DSIO_TEX && Major() < 2 && m_version < D3DPS_VERSION(1, 4))) {
        // ps_1_1..1_3: the destination t# names its own stage and coordinates.
        const DWORD n = dtoken & D3DSP_REGNUM_MASK;
        if (n >= 8) return Fail(Format("texture register t%u does not exist", n));
        if (op == D3DSIO_TEXCOORD) {
            m_body += Format("    t%u = clamp(vT%u, 0.0, 1.0);\n", n, n);
        } else {
            static const char* const coords[] = {"", ".xy", ".xyz", ".xyz"};
            const uint8_t type = m_tail && m_tail->textureTypes[n] ? m_tail->textureTypes[n] : 1;
            m_body += Format("    t%u = texture(s%u, vT%u%s);\n", n, n, n, coords[type]);
            m_samplerTypes[n] = type == 2 ? D3DSTT_CUBE : type == 3 ? D3DSTT_VOLUME : D3DSTT_2D;
        }
        return;
    }
    while (p < in.params.size()) s.push_back(Source(in, p));
    auto need = [&](size_t n) {
        if (s.size() < n) Fail(Format("instruction %u lacks operands", op));
        while (s.size() < n) s.push_back("vec4(0.0)");
    };
    std::string e;
    switch (op) {
        case D3DSIO_MOV: need(1); e = "vec4(" + s[0] + ")"; break;
        case D3DSIO_MOVA: need(1); e = "vec4(" + s[0] + ")"; dest = "a0f"; break;
        case D3DSIO_ADD: need(2); e = s[0] + " + " + s[1]; break;
        case D3DSIO_SUB: need(2); e = s[0] + " - " + s[1]; break;
        case D3DSIO_MUL: need(2); e = s[0] + " * " + s[1]; break;
        case D3DSIO_MAD: need(3); e = s[0] + " * " + s[1] + " + " + s[2]; break;
        case D3DSIO_RCP: need(1); e = "vec4(" + s[0] + ".w == 0.0 ? 3.0e38 : 1.0 / " + s[0] + ".w)"; break;
        case D3DSIO_RSQ: need(1); e = "vec4(" + s[0] + ".w == 0.0 ? 3.0e38 : inversesqrt(abs(" + s[0] + ".w)))"; break;
        case D3DSIO_DP3: need(2); e = "vec4(dot(" + s[0] + ".xyz, " + s[1] + ".xyz))"; break;
        case D3DSIO_DP4: need(2); e = "vec4(dot(" + s[0] + ", " + s[1] + "))"; break;
        case D3DSIO_MIN: need(2); e = "min(" + s[0] + ", " + s[1] + ")"; break;
        case D3DSIO_MAX: need(2); e = "max(" + s[0] + ", " + s[1] + ")"; break;
        case D3DSIO_SLT: need(2); e = "vec4(lessThan(" + s[0] + ", " + s[1] + "))"; break;
        case D3DSIO_SGE: need(2); e = "vec4(greaterThanEqual(" + s[0] + ", " + s[1] + "))"; break;
        case D3DSIO_EXP:
        case D3DSIO_EXPP: need(1); e = "vec4(exp2(" + s[0] + ".w))"; break;
        case D3DSIO_LOG:
        case D3DSIO_LOGP: need(1); e = "vec4(" + s[0] + ".w == 0.0 ? -3.0e38 : log2(abs(" + s[0] + ".w)))"; break;
        case D3DSIO_POW: need(2); e = "vec4(pow(abs(" + s[0] + ".w), " + s[1] + ".w))"; break;
        case D3DSIO_LIT:
            need(1);
            e = "vec4(1.0, max(" + s[0] + ".x, 0.0), (" + s[0] + ".x > 0.0 && " + s[0] + ".y > 0.0) ? pow(" + s[0] +
                ".y, clamp(" + s[0] + ".w, -127.9961, 127.9961)) : 0.0, 1.0)";
            break;
        case D3DSIO_DST: need(2); e = "vec4(1.0, " + s[0] + ".y * " + s[1] + ".y, " + s[0] + ".z, " + s[1] + ".w)"; break;
        case D3DSIO_LRP: need(3); e = "mix(" + s[2] + ", " + s[1] + ", " + s[0] + ")"; break;
        case D3DSIO_FRC: need(1); e = "fract(" + s[0] + ")"; break;
        case D3DSIO_ABS: need(1); e = "abs(" + s[0] + ")"; break;
        case D3DSIO_SGN: need(1); e = "sign(" + s[0] + ")"; break;
        case D3DSIO_NRM: need(1); e = "vec4(" + s[0] + ".xyz * inversesqrt(max(dot(" + s[0] + ".xyz, " + s[0] + ".xyz), 1e-30)), 1.0)"; break;
        case D3DSIO_CRS: need(2); e = "vec4(cross(" + s[0] + ".xyz, " + s[1] + ".xyz), 0.0)"; break;
        case D3DSIO_SINCOS: need(1); e = "vec4(cos(" + s[0] + ".w), sin(" + s[0] + ".w), 0.0, 0.0)"; break;
        case D3DSIO_CMP: need(3); e = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThanEqual(" + s[0] + ", vec4(0.0))))"; break;
        case D3DSIO_CND: need(3); e = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThan(" + s[0] + ", vec4(0.5))))"; break;
        case D3DSIO_DP2ADD: need(3); e = "vec4(dot(" + s[0] + ".xy, " + s[1] + ".xy) + " + s[2] + ".x)"; break;
        case D3DSIO_DSX: need(1); e = "dFdx(" + s[0] + ")"; break;
        case D3DSIO_DSY: need(1); e = "-dFdy(" + s[0] + ")"; break;
        case D3DSIO_M4x4:
        case D3DSIO_M4x3:
        case D3DSIO_M3x4:
        case D3DSIO_M3x3:
        case D3DSIO_M3x2: {
            // The matrix rows are consecutive constants from the second operand's register.
            need(2);
            const bool four = op == D3DSIO_M4x4 || op == D3DSIO_M4x3;
            const int rows = op == D3DSIO_M4x4 || op == D3DSIO_M3x4 ? 4 : op == D3DSIO_M3x2 ? 2 : 3;
            // Rows are the consecutive registers from the second operand's, relative address kept.
            const bool extra = Major() >= 2 || !m_vertex;
            size_t q = 1;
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
                const DWORD row = (matrix & ~D3DSP_REGNUM_MASK) | (((matrix & D3DSP_REGNUM_MASK) + DWORD(r)) & D3DSP_REGNUM_MASK);
                const std::string name = Register(row, relative, true);
                e += four ? "dot(" + s[0] + ", " + name + ")" : "dot(" + s[0] + ".xyz, " + name + ".xyz)";
            }
            e += ")";
            break;
        }
        case D3DSIO_TEX: {  // texld: ps_1_4 texld r, t / ps_2+ texld r, coord, s#
            need(1);
            DWORD sampler = dtoken & D3DSP_REGNUM_MASK;
            std::string coord = s[0];
            if (Major() >= 2) {
                need(2);
                if (in.params.size() < 3) return Fail("texld lacks its sampler");
                sampler = in.params.back() & D3DSP_REGNUM_MASK;
            }
            const DWORD type = m_samplerTypes.count(sampler) ? m_samplerTypes[sampler] : DWORD(D3DSTT_2D);
            if (!m_samplerTypes.count(sampler)) m_samplerTypes[sampler] = D3DSTT_2D;
            const char* c = type == D3DSTT_2D ? ".xy" : ".xyz";
            if (in.token & D3DSI_TEXLD_PROJECT)
                e = Format("texture(s%u, (%s / %s.w)%s)", sampler, coord.c_str(), coord.c_str(), c);
            else if (in.token & D3DSI_TEXLD_BIAS)
                e = Format("texture(s%u, %s%s, %s.w)", sampler, coord.c_str(), c, coord.c_str());
            else
                e = Format("texture(s%u, %s%s)", sampler, coord.c_str(), c);
            break;
        }
        case D3DSIO_TEXLDL: {
            need(2);
            if (in.params.size() < 3) return Fail("texldl lacks its sampler");
            const DWORD sampler = in.params.back() & D3DSP_REGNUM_MASK;
            const DWORD type = m_samplerTypes.count(sampler) ? m_samplerTypes[sampler] : DWORD(D3DSTT_2D);
            e = Format("textureLod(s%u, %s%s, %s.w)", sampler, s[0].c_str(), type == D3DSTT_2D ? ".xy" : ".xyz", s[0].c_str());
            break;
        }
        default: Fail(Format("instruction %u is not translated", op)); return;
    }
    const DWORD shift = (dtoken & D3DSP_DSTSHIFT_MASK) >> D3DSP_DSTSHIFT_SHIFT;
    if (shift) {
        static const char* const scales[] = {"1.0", "2.0", "4.0", "8.0", "16.0", "32.0", "64.0", "128.0"};
        e = "(" + e + ") * " + (shift < 8 ? scales[shift] : shift == 15 ? "0.5" : shift == 14 ? "0.25" : "0.125");
    }
    if (dtoken & D3DSPDM_SATURATE) e = "clamp(" + e + ", 0.0, 1.0)";
    if (dest == "oFog" || dest == "oPts") {
        m_body += Format("    %s = (%s).x;\n", dest.c_str(), e.c_str());
        return;
    }
    m_body += Format("    %s.%s = %s;\n", dest.c_str(), mask.c_str(), Apply("vec4(" + e + ")", mask).c_str());
}

TranslatedShader Translator::Run() {
    std::vector<Instruction> instructions;
    if (m_tokens.empty() || !shader::DecodeTokens(m_tokens.data(), m_tokens.size(), instructions))
        return {"", "the tokens are not a shader"};
    m_version = m_tokens[0];
    if (m_vertex != shader::IsVertexVersion(m_version)) return {"", "wrong shader kind"};
    // Declarations first: the body names inputs and outputs through them.
    for (const Instruction& in : instructions)
        if (in.opcode == D3DSIO_DCL) Declare(in);
    for (const Instruction& in : instructions) {
        if (in.opcode == D3DSIO_DCL) continue;
        if (in.token & D3DSHADER_INSTRUCTION_PREDICATED) Fail("predicated instructions are not translated");
        if (in.opcode == D3DSIO_CALL || in.opcode == D3DSIO_CALLNZ || in.opcode == D3DSIO_LABEL ||
            in.opcode == D3DSIO_RET || in.opcode == D3DSIO_SETP || in.opcode == D3DSIO_BREAKP ||
            (in.opcode >= D3DSIO_TEXBEM && in.opcode <= D3DSIO_TEXM3x3VSPEC) ||
            (in.opcode >= D3DSIO_TEXREG2RGB && in.opcode <= D3DSIO_TEXDEPTH) || in.opcode == D3DSIO_BEM)
            Fail(Format("instruction %u is not translated", in.opcode));
        Emit(in);
        if (!m_error.empty()) return {"", m_error};
    }
    std::string s = "#version 330 core\n";
    s += Format("uniform vec4 %sc[%u];\nuniform ivec4 %si[16];\nuniform bool %sb[16];\n", Stage(),
                m_vertex ? 256u : 224u, Stage(), Stage());
    for (const std::string& input : m_inputs) s += input + "\n";
    const char* io = m_vertex ? "out" : "in";
    s += Format("%s vec4 vD0, vD1, vT0, vT1, vT2, vT3, vT4, vT5, vT6, vT7;\n%s float vFogS;\n", io, io);
    if (m_vertex) {
        s += "uniform vec4 uPixel;\n";
    } else {
        s += "uniform vec4 uFogColor;\nuniform float uAlphaRef;\nlayout(location = 0) out vec4 oColorOut;\n";
        for (const auto& [n, type] : m_samplerTypes)
            s += Format("uniform %s s%u;\n", type == D3DSTT_CUBE ? "samplerCube" : type == D3DSTT_VOLUME ? "sampler3D" : "sampler2D", n);
    }
    s += "void main() {\n";
    for (const std::string& t : m_temps) s += "    vec4 " + t + " = vec4(0.0);\n";
    if (m_vertex) {
        s += "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), a0f = vec4(0.0); float oFog = 1.0, oPts = 1.0; int aL = 0;\n"
             "    vD0 = vec4(1.0); vD1 = vec4(0.0); vT0 = vT1 = vT2 = vT3 = vT4 = vT5 = vT6 = vT7 = vec4(0.0);\n"
             "    #define a0 ivec4(floor(a0f + 0.5))\n";
    } else {
        s += "    vec4 oColor = vec4(0.0), oColor1 = vec4(0.0), t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0),"
             " t3 = vec4(0.0), t4 = vec4(0.0), t5 = vec4(0.0), vPos = vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0);"
             " int aL = 0; float oDepth = gl_FragCoord.z;\n";
        if (m_version >= D3DPS_VERSION(1, 4)) s += "    t0 = vT0; t1 = vT1; t2 = vT2; t3 = vT3; t4 = vT4; t5 = vT5;\n";
    }
    s += m_body;
    if (m_vertex) {
        s += "    gl_Position = vec4(oPos.x + oPos.w * uPixel.x, -oPos.y + oPos.w * uPixel.y, 2.0 * oPos.z - oPos.w, oPos.w);\n"
             "    gl_PointSize = oPts;\n    vFogS = oFog;\n";
    } else {
        // ps_1_x leave their colour in r0.
        s += Major() < 2 ? "    vec4 result = r0;\n" : "    vec4 result = oColor;\n";
        if (m_tail && m_tail->fog && Major() < 3) s += "    result.rgb = mix(uFogColor.rgb, result.rgb, clamp(vFogS, 0.0, 1.0));\n";
        if (m_tail && m_tail->alphaFunc) {
            static const char* const tests[] = {"true", "false", "a < uAlphaRef", "a == uAlphaRef", "a <= uAlphaRef",
                                                "a > uAlphaRef", "a != uAlphaRef", "a >= uAlphaRef", "true"};
            s += Format("    float a = floor(clamp(result.a, 0.0, 1.0) * 255.0 + 0.5);\n    if (!(%s)) discard;\n",
                        tests[m_tail->alphaFunc < 9 ? m_tail->alphaFunc : 0]);
        }
        s += "    oColorOut = result;\n";
    }
    s += "}\n";
    if (Major() < 2 && !m_vertex && !m_temps.count("r0")) s = std::string(s).replace(s.find("void main() {\n") + 14, 0, "    vec4 r0 = vec4(0.0);\n");
    return {s, ""};
}

}  // namespace

TranslatedShader TranslateVertexShader(const std::vector<DWORD>& tokens) {
    return Translator(tokens, true, nullptr).Run();
}

TranslatedShader TranslatePixelShader(const std::vector<DWORD>& tokens, const PixelTail& tail) {
    return Translator(tokens, false, &tail).Run();
}

}  // namespace platform::gl
