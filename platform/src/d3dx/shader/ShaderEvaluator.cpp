/*
 * Runs Direct3D 9 vertex shader token streams on the CPU, for shader versions below 3. Load
 * decodes the tokens into a flat list of ops with branch targets and labels already resolved,
 * while the setters fill constants and inputs that stay in the evaluator from one run to the next.
 * Run builds a fresh Machine over that list, which applies the program's own constant definitions,
 * walks the ops with a program counter and copies the output registers out at the end. Inside the
 * Machine, Step does the arithmetic and hands the remaining opcodes to Flow, which moves the
 * counter. Load must succeed before Run, but it leaves constants and inputs alone, so they may be
 * set before or after it.
 */
#include "platform/ShaderEvaluator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/d3dx9/ShaderTokens.h"

namespace platform {

namespace {

constexpr size_t kConstants = 256;
constexpr size_t kTemps = 32;
// Upper bound on executed ops, 1,048,576 per run, so that a program whose loops or calls multiply
// out still returns to the caller with an error.
constexpr size_t kMaxSteps = 1 << 20;

using Vector = VertexShaderEvaluator::Vector;

}  // namespace

// Named, not file-local: the evaluator's program, a member type of a public class, holds them.
namespace shader_evaluation {

// One decoded operand. A destination uses mask and saturate, a source uses swizzle and modifier,
// and the defaults leave the value unchanged.
struct Param {
    DWORD type = 0;
    DWORD number = 0;
    bool relative = false;
    // The address register is the default because version 1 programs carry no token that names the
    // index register.
    DWORD relativeType = D3DSPR_ADDR;
    DWORD relativeComponent = 0;
    // Two bits per component, lowest pair first: 0xE4 is 11 10 01 00 in binary, which selects x,
    // y, z, w in order.
    DWORD swizzle = 0xE4;
    DWORD modifier = 0;
    DWORD mask = 0xF;
    bool saturate = false;
};

struct Op {
    DWORD opcode = 0;
    DWORD controls = 0;
    bool hasDst = false;
    Param dst;
    std::vector<Param> src;
    // Payload of def, defi and defb as untyped words; Define interprets them according to the
    // opcode.
    DWORD raw[4] = {};
    size_t jump = 0;  // if/else: where to go when skipping; rep/loop: past the end; ends: the start
};

}  // namespace shader_evaluation

namespace {

using shader_evaluation::Op;
using shader_evaluation::Param;

// Tells Load whether the first parameter is a destination. Unknown opcodes answer true, which does
// no harm because RequiredSources rejects them before they are stored.
bool HasDestination(DWORD opcode) {
    switch (opcode) {
    case D3DSIO_NOP: case D3DSIO_CALL: case D3DSIO_CALLNZ: case D3DSIO_LOOP: case D3DSIO_RET:
    case D3DSIO_ENDLOOP: case D3DSIO_LABEL: case D3DSIO_REP: case D3DSIO_ENDREP: case D3DSIO_IF:
    case D3DSIO_IFC: case D3DSIO_ELSE: case D3DSIO_ENDIF: case D3DSIO_BREAK: case D3DSIO_BREAKC:
        return false;
    default:
        return true;
    }
}

// Sources an instruction needs before it can run; -1 for instructions a vertex program of
// these versions cannot hold.
int RequiredSources(DWORD opcode) {
    switch (opcode) {
    case D3DSIO_NOP: case D3DSIO_RET: case D3DSIO_ENDLOOP: case D3DSIO_ENDREP: case D3DSIO_ELSE:
    case D3DSIO_ENDIF: case D3DSIO_BREAK: case D3DSIO_DCL: case D3DSIO_DEF: case D3DSIO_DEFI: case D3DSIO_DEFB:
        return 0;
    case D3DSIO_MOV: case D3DSIO_MOVA: case D3DSIO_RCP: case D3DSIO_RSQ: case D3DSIO_EXP: case D3DSIO_LOG:
    case D3DSIO_EXPP: case D3DSIO_LOGP: case D3DSIO_LIT: case D3DSIO_FRC: case D3DSIO_ABS: case D3DSIO_NRM:
    case D3DSIO_SGN: case D3DSIO_SINCOS: case D3DSIO_CALL: case D3DSIO_LABEL: case D3DSIO_REP: case D3DSIO_IF:
        return 1;
    case D3DSIO_ADD: case D3DSIO_SUB: case D3DSIO_MUL: case D3DSIO_MIN: case D3DSIO_MAX: case D3DSIO_SLT:
    case D3DSIO_SGE: case D3DSIO_DP3: case D3DSIO_DP4: case D3DSIO_DST: case D3DSIO_POW: case D3DSIO_CRS:
    case D3DSIO_M4x4: case D3DSIO_M4x3: case D3DSIO_M3x4: case D3DSIO_M3x3: case D3DSIO_M3x2:
    case D3DSIO_CALLNZ: case D3DSIO_LOOP: case D3DSIO_IFC: case D3DSIO_BREAKC:
        return 2;
    case D3DSIO_MAD: case D3DSIO_LRP:
        return 3;
    default:
        return -1;
    }
}

float Dot3(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Dot4(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
Vector Splat(float f) { return {f, f, f, f}; }

// The codes combine three bits, 1 for greater, 2 for equal and 4 for less, so 3 is greater or
// equal and 5 is not equal. Codes 0 and 7 give false. With a NaN operand only code 5 is true.
bool Compare(DWORD comparison, float a, float b) {
    switch (comparison) {
    case 1: return a > b;
    case 2: return a == b;
    case 3: return a >= b;
    case 4: return a < b;
    case 5: return a != b;
    case 6: return a <= b;
    default: return false;
    }
}

}  // namespace

struct VertexShaderEvaluator::Program {
    DWORD version = 0;
    std::vector<Op> ops;
    // Maps a label number to the index of its label op; SIZE_MAX marks a number that no label
    // defines.
    std::vector<size_t> labels = std::vector<size_t>(2048, SIZE_MAX);
};

VertexShaderEvaluator::VertexShaderEvaluator()
    : m_constants(kConstants), m_integers(16), m_booleans(16) {}
// Defaulted here rather than in the header because destroying the owned program needs the complete
// Program type.
VertexShaderEvaluator::~VertexShaderEvaluator() = default;

// Translates into a local program and installs it only once everything has been checked. A failure
// also drops a previously loaded program, so Run then reports that none is loaded.
bool VertexShaderEvaluator::Load(const DWORD* function, size_t maxDwords, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        m_program.reset();
        return false;
    };
    std::vector<shader::Instruction> instructions;
    if (!function || !shader::DecodeTokens(function, maxDwords, instructions)) return fail("malformed shader tokens");
    const DWORD version = function[0];
    if (!shader::IsVertexVersion(version) || D3DSHADER_VERSION_MAJOR(version) > 2)
        return fail("only vs_1_1, vs_2_0 and vs_2_x programs run here");
    // Version 1 and version 2 encode relative addressing differently, which changes how many
    // tokens one operand takes.
    const bool legacy = D3DSHADER_VERSION_MAJOR(version) < 2;
    auto program = std::make_unique<Program>();
    program->version = version;
    // Holds op indices, innermost last, so each end or else can patch the op that opened its
    // block.
    std::vector<size_t> open;  // if / rep / loop waiting for their end
    for (const shader::Instruction& ins : instructions) {
        Op op;
        op.opcode = ins.opcode;
        // Keeps bits 16 to 23 in place; Flow shifts them down by 16 to get the code for Compare.
        op.controls = ins.token & 0x00FF0000u;
        size_t p = 0;
        // Consumes one operand from position p and appends it to the op. It returns false when the
        // tokens run out, including when the extra index token of a relative operand is absent.
        auto param = [&](bool destination) {
            if (p >= ins.params.size()) return false;
            const DWORD t = ins.params[p++];
            Param r;
            r.type = shader::RegisterType(t);
            r.number = t & D3DSP_REGNUM_MASK;
            r.relative = (t & D3DSHADER_ADDRMODE_RELATIVE) != 0;
            if (destination) {
                r.mask = (t & D3DSP_WRITEMASK_ALL) >> 16;
                r.saturate = (t & D3DSPDM_SATURATE) != 0;
            } else {
                r.swizzle = (t & D3DVS_SWIZZLE_MASK) >> D3DVS_SWIZZLE_SHIFT;
                r.modifier = t & D3DSP_SRCMOD_MASK;
            }
            // From version 2 on, a relative operand is followed by a second token naming the index
            // register. Skipping it would make the next operand start at the wrong token.
            if (r.relative && !legacy) {
                if (p >= ins.params.size()) return false;
                const DWORD rel = ins.params[p++];
                r.relativeType = shader::RegisterType(rel);
                // Only the first swizzle slot matters, as an index is a scalar: a swizzle of 0x55
                // gives 1, the y component.
                r.relativeComponent = (rel >> D3DVS_SWIZZLE_SHIFT) & 3;
            }
            if (destination) op.dst = r;
            else op.src.push_back(r);
            return true;
        };
        if (op.opcode == D3DSIO_DCL) {
            // Parameter 0 of a dcl describes usage and is not a register, so parsing starts at
            // parameter 1.
            p = 1;
            if (!param(true)) return fail("malformed dcl");
        } else if (op.opcode == D3DSIO_DEF || op.opcode == D3DSIO_DEFI || op.opcode == D3DSIO_DEFB) {
            const size_t values = op.opcode == D3DSIO_DEFB ? 1 : 4;
            // The check covers the destination plus the payload, so the copy below stays inside
            // params: five words for def and defi, two for defb.
            if (!param(true) || ins.params.size() < 1 + values) return fail("malformed constant definition");
            std::copy(ins.params.begin() + 1, ins.params.begin() + 1 + values, op.raw);
        } else {
            op.hasDst = HasDestination(op.opcode);
            if (op.hasDst && !param(true)) return fail("missing destination");
            // Surplus sources are kept rather than rejected, so a sincos with additional operands
            // loads and Step reads only its first.
            while (p < ins.params.size())
                if (!param(false)) return fail("malformed source");
        }
        const int required = RequiredSources(op.opcode);
        if (required < 0) return fail("instruction " + std::to_string(op.opcode) + " cannot run in a vertex program");
        // Step and Flow index the sources without checking, so this test is what keeps those
        // accesses in range.
        if (op.src.size() < static_cast<size_t>(required)) return fail("instruction " + std::to_string(op.opcode) + " lacks sources");
        const size_t index = program->ops.size();
        switch (op.opcode) {
        case D3DSIO_IF: case D3DSIO_IFC: case D3DSIO_REP: case D3DSIO_LOOP:
            open.push_back(index);
            break;
        case D3DSIO_ELSE:
            if (open.empty() || (program->ops[open.back()].opcode != D3DSIO_IF && program->ops[open.back()].opcode != D3DSIO_IFC))
                return fail("else without if");
            // A false if continues just after the else. With if at 3, else at 6 and endif at 9,
            // the if jumps to 7 and the else to 10. Replacing the open entry with the else also
            // makes a second else in the same block fail.
            program->ops[open.back()].jump = index + 1;
            open.back() = index;
            break;
        case D3DSIO_ENDIF: case D3DSIO_ENDREP: case D3DSIO_ENDLOOP:
            if (open.empty()) return fail("unbalanced flow control");
            // The target is one past the end op, so a skipped rep or loop does not execute an end
            // for which it pushed no frame.
            program->ops[open.back()].jump = index + 1;
            op.jump = open.back();
            open.pop_back();
            break;
        case D3DSIO_LABEL:
            if (op.src.empty() || op.src[0].number >= program->labels.size()) return fail("bad label");
            program->labels[op.src[0].number] = index;
            break;
        default:
            break;
        }
        program->ops.push_back(std::move(op));
    }
    // A block still open here would have kept a jump of 0 and sent the counter back to the start
    // of the program.
    if (!open.empty()) return fail("unbalanced flow control");
    m_program = std::move(program);
    if (error) error->clear();
    return true;
}

// The count is in registers of four floats. Registers past the end of the file are ignored: start
// 254 with count 4 stores only c254 and c255.
void VertexShaderEvaluator::SetConstantF(UINT start, const float* values, UINT count) {
    for (UINT i = 0; i < count && start + i < m_constants.size(); ++i)
        std::copy(values + 4 * i, values + 4 * i + 4, m_constants[start + i].begin());
}

void VertexShaderEvaluator::SetConstantI(UINT start, const int* values, UINT count) {
    for (UINT i = 0; i < count && start + i < m_integers.size(); ++i)
        std::copy(values + 4 * i, values + 4 * i + 4, m_integers[start + i].begin());
}

void VertexShaderEvaluator::SetConstantB(UINT start, const BOOL* values, UINT count) {
    for (UINT i = 0; i < count && start + i < m_booleans.size(); ++i) m_booleans[start + i] = values[i];
}

void VertexShaderEvaluator::SetInput(UINT reg, const Vector& value) {
    if (reg < m_inputs.size()) m_inputs[reg] = value;
}

namespace {

// Register file and interpreter state of one run.
class Machine {
public:
    Machine(const std::vector<Op>& ops, const std::vector<size_t>& labels, bool legacy,
            std::vector<Vector> constants, std::vector<std::array<int, 4>> integers, std::vector<BOOL> booleans,
            const std::array<Vector, 16>& inputs)
        : m_ops(ops), m_labels(labels), m_legacy(legacy), m_c(std::move(constants)), m_i(std::move(integers)),
          m_b(std::move(booleans)), m_v(inputs) {}

    bool Run(VertexShaderEvaluator::Outputs& out, std::string& error) {
        // Definitions are applied before the first op, so they override the caller's constants and
        // hold for the whole program wherever they appear in it.
        for (const Op& op : m_ops) Define(op);
        size_t pc = 0, steps = 0;
        while (pc < m_ops.size()) {
            if (++steps > kMaxSteps) {
                error = "the program does not finish";
                return false;
            }
            const Op& op = m_ops[pc];
            if (op.opcode == D3DSIO_LABEL || op.opcode == D3DSIO_RET) {
                // An empty call stack means the main program is running, and the first label or
                // ret ends it; otherwise execution would fall into the subroutines that follow.
                if (m_calls.empty()) break;  // end of the main program
                if (op.opcode == D3DSIO_RET) {
                    pc = m_calls.back();
                    m_calls.pop_back();
                    continue;
                }
                // Inside a subroutine, a label met on the way is stepped over and execution goes
                // on into the code after it.
                ++pc;
                continue;
            }
            if (!Step(op, pc, error)) return false;
        }
        out.position = m_oPos;
        // Fog and point size are scalars taken from the x component of their registers, so a write
        // masked to other components does not reach them.
        out.fog = m_oFog[0];
        out.pointSize = m_oPts[0];
        out.diffuse = m_oD[0];
        out.specular = m_oD[1];
        out.texcoord = m_oT;
        return true;
    }

private:
    // State of one running rep or loop. A frame is pushed on entry and popped by the last end or
    // by a break.
    struct Frame {
        size_t start;
        int remaining;
        int step;
        // Value of aL outside this loop, put back on exit so that an enclosing loop finds its own
        // counter again.
        int savedLoop;
        bool isLoop;
    };

    void Define(const Op& op) {
        const DWORD n = op.dst.number;
        // The raw words already hold float bit patterns, so they are copied as 16 bytes; a numeric
        // conversion would change the values.
        if (op.opcode == D3DSIO_DEF && n < m_c.size()) std::memcpy(m_c[n].data(), op.raw, 16);
        if (op.opcode == D3DSIO_DEFI && n < m_i.size())
            for (int k = 0; k < 4; ++k) m_i[n][k] = static_cast<int>(op.raw[k]);
        if (op.opcode == D3DSIO_DEFB && n < m_b.size()) m_b[n] = op.raw[0] != 0;
    }

    // Fetches a source in a fixed order: register index, value, swizzle, then modifier. An index
    // outside its register file yields zeros instead of an error. The offset selects later matrix
    // rows.
    Vector Read(const Param& p, DWORD offset = 0) const {
        // Signed and wide, because an index register can be negative: c10 with a0.x at -12 gives
        // -2, which the range checks below catch.
        long long index = static_cast<long long>(p.number) + offset;
        if (p.relative) index += p.relativeType == D3DSPR_LOOP ? m_aL : m_a0[m_legacy ? 0 : p.relativeComponent];
        Vector v{};
        switch (p.type) {
        case D3DSPR_TEMP: if (index >= 0 && static_cast<size_t>(index) < kTemps) v = m_r[index]; break;
        case D3DSPR_INPUT: if (index >= 0 && index < 16) v = m_v[index]; break;
        // Constants outside the file read as zero.
        case D3DSPR_CONST: if (index >= 0 && static_cast<size_t>(index) < m_c.size()) v = m_c[index]; break;
        case D3DSPR_CONSTINT:
            if (index >= 0 && static_cast<size_t>(index) < m_i.size())
                for (int k = 0; k < 4; ++k) v[k] = static_cast<float>(m_i[index][k]);
            break;
        case D3DSPR_CONSTBOOL:
            if (index >= 0 && static_cast<size_t>(index) < m_b.size()) v = Splat(m_b[index] ? 1.0f : 0.0f);
            break;
        case D3DSPR_LOOP: v = Splat(static_cast<float>(m_aL)); break;
        default: break;
        }
        Vector s;
        // Each pair of bits picks a source component: 0x1B yields 3, 2, 1, 0 and so reverses the
        // vector, while 0x00 repeats x.
        for (int k = 0; k < 4; ++k) s[k] = v[(p.swizzle >> (2 * k)) & 3];
        for (float& f : s) {
            switch (p.modifier) {
            case D3DSPSM_NEG: f = -f; break;
            case D3DSPSM_ABS: f = std::fabs(f); break;
            case D3DSPSM_ABSNEG: f = -std::fabs(f); break;
            default: break;
            }
        }
        return s;
    }

    // Stores a result through the write mask. Unlike Read, an unknown register type or an index
    // out of range is an error and stops the run.
    bool Write(const Param& p, const Vector& value, std::string& error) {
        Vector* target = nullptr;
        switch (p.type) {
        case D3DSPR_TEMP: if (p.number < kTemps) target = &m_r[p.number]; break;
        case D3DSPR_RASTOUT:
            target = p.number == D3DSRO_POSITION ? &m_oPos : p.number == D3DSRO_FOG ? &m_oFog : &m_oPts;
            break;
        case D3DSPR_ATTROUT: if (p.number < 2) target = &m_oD[p.number]; break;
        case D3DSPR_TEXCRDOUT: if (p.number < 8) target = &m_oT[p.number]; break;
        // Adding 0.5 before floor sends halves upward: 2.5 becomes 3 and -2.5 becomes -2. The
        // clamp precedes the cast because converting a float beyond the range of int is undefined.
        case D3DSPR_ADDR:
            // Address register writes round to the nearest integer.
            for (int k = 0; k < 4; ++k)
                if (p.mask & (1u << k)) m_a0[k] = static_cast<int>(std::clamp(std::floor(value[k] + 0.5f), -65536.0f, 65536.0f));
            return true;
        default: break;
        }
        if (!target) {
            error = "cannot write register type " + std::to_string(p.type);
            return false;
        }
        for (int k = 0; k < 4; ++k) {
            // Components outside the mask keep their earlier value, so a register can be filled by
            // several partial writes.
            if (!(p.mask & (1u << k))) continue;
            (*target)[k] = p.saturate ? std::clamp(value[k], 0.0f, 1.0f) : value[k];
        }
        return true;
    }

    // Computes into r and writes once at the bottom, so an op may use the same register as source
    // and destination. The counter advances only after a successful write.
    bool Step(const Op& op, size_t& pc, std::string& error) {
        const std::vector<Param>& s = op.src;
        auto src = [&](size_t k) { return Read(s[k]); };
        // Scalar ops take the first component after the swizzle, so a replicated swizzle chooses
        // which one they see.
        auto scalar = [&](size_t k) { return Read(s[k])[0]; };
        Vector r{};
        switch (op.opcode) {
        case D3DSIO_NOP: case D3DSIO_DCL: case D3DSIO_DEF: case D3DSIO_DEFI: case D3DSIO_DEFB:
            ++pc;
            return true;
        case D3DSIO_MOV: case D3DSIO_MOVA: r = src(0); break;
        case D3DSIO_ADD: { const Vector a = src(0), b = src(1); for (int k = 0; k < 4; ++k) r[k] = a[k] + b[k]; break; }
        case D3DSIO_SUB: { const Vector a = src(0), b = src(1); for (int k = 0; k < 4; ++k) r[k] = a[k] - b[k]; break; }
        case D3DSIO_MUL: { const Vector a = src(0), b = src(1); for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k]; break; }
        case D3DSIO_MAD: {
            const Vector a = src(0), b = src(1), c = src(2);
            for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k] + c[k];
            break;
        }
        case D3DSIO_LRP: {
            const Vector a = src(0), b = src(1), c = src(2);
            // Equals a*b + (1-a)*c with one multiplication: a = 0.25, b = 8 and c = 4 give 5.
            for (int k = 0; k < 4; ++k) r[k] = a[k] * (b[k] - c[k]) + c[k];
            break;
        }
        // If either operand is NaN the comparison fails and the second operand is returned; max
        // behaves the same way.
        case D3DSIO_MIN: { const Vector a = src(0), b = src(1); for (int k = 0; k < 4; ++k) r[k] = a[k] < b[k] ? a[k] : b[k]; break; }
        case D3DSIO_MAX: { const Vector a = src(0), b = src(1); for (int k = 0; k < 4; ++k) r[k] = a[k] >= b[k] ? a[k] : b[k]; break; }
        case D3DSIO_SLT: { const Vector a = src(0), b = src(1); for (int k = 0; k < 4; ++k) r[k] = a[k] < b[k] ? 1.0f : 0.0f; break; }
        case D3DSIO_SGE: { const Vector a = src(0), b = src(1); for (int k = 0; k < 4; ++k) r[k] = a[k] >= b[k] ? 1.0f : 0.0f; break; }
        case D3DSIO_DP3: r = Splat(Dot3(src(0), src(1))); break;
        case D3DSIO_DP4: r = Splat(Dot4(src(0), src(1))); break;
        case D3DSIO_RCP: {
            const float f = scalar(0);
            // Zero gives the largest finite float rather than infinity, so a later multiplication
            // by zero yields 0 and not NaN.
            r = Splat(f == 0.0f ? FLT_MAX : f == 1.0f ? 1.0f : 1.0f / f);
            break;
        }
        case D3DSIO_RSQ: {
            // The absolute value keeps the root real: an input of -4 gives 0.5.
            const float f = std::fabs(scalar(0));
            r = Splat(f == 0.0f ? FLT_MAX : f == 1.0f ? 1.0f : 1.0f / std::sqrt(f));
            break;
        }
        case D3DSIO_EXP: r = Splat(std::exp2(scalar(0))); break;
        case D3DSIO_LOG: {
            const float f = std::fabs(scalar(0));
            r = Splat(f == 0.0f ? -FLT_MAX : std::log2(f));
            break;
        }
        case D3DSIO_EXPP: {
            const float f = scalar(0);
            // Version 1 returns the parts of the result separately: for 2.5 that is x = 4, y =
            // 0.5, z about 5.66 and w = 1.
            if (m_legacy) {
                const float whole = std::floor(f);
                r = {std::exp2(whole), f - whole, std::exp2(f), 1.0f};
            } else {
                r = Splat(std::exp2(f));
            }
            break;
        }
        case D3DSIO_LOGP: {
            const float f = std::fabs(scalar(0));
            const float l = f == 0.0f ? -FLT_MAX : std::log2(f);
            if (m_legacy) {
                // For an input of 10 the exponent is 3 and the mantissa 10 / 8 = 1.25. Zero is
                // handled apart, since exp2 of -FLT_MAX is 0 and the division would be 0 / 0.
                const float exponent = f == 0.0f ? -FLT_MAX : std::floor(l);
                r = {exponent, f == 0.0f ? 1.0f : f / std::exp2(exponent), l, 1.0f};
            } else {
                r = Splat(l);
            }
            break;
        }
        case D3DSIO_LIT: {
            const Vector a = src(0);
            // Limits the specular exponent. An input with x = 0.5, y = 0.5 and w = 2 gives (1,
            // 0.5, 0.25, 1); when x is not positive, both the diffuse and specular terms stay 0.
            const float power = std::clamp(a[3], -127.9961f, 127.9961f);
            r = {1.0f, 0.0f, 0.0f, 1.0f};
            if (a[0] > 0.0f) {
                r[1] = a[0];
                if (a[1] > 0.0f) r[2] = std::pow(a[1], power);
            }
            break;
        }
        // Builds a distance attenuation vector: for a distance of 2, a = (_, 4, 4, _) and b = (_,
        // 0.5, _, 0.5) give (1, 2, 4, 0.5).
        case D3DSIO_DST: { const Vector a = src(0), b = src(1); r = {1.0f, a[1] * b[1], a[2], b[3]}; break; }
        // Subtracting the floor keeps the result non-negative for negative input too: -1.25 gives
        // 0.75.
        case D3DSIO_FRC: { const Vector a = src(0); for (int k = 0; k < 4; ++k) r[k] = a[k] - std::floor(a[k]); break; }
        case D3DSIO_M4x4: case D3DSIO_M4x3: case D3DSIO_M3x4: case D3DSIO_M3x3: case D3DSIO_M3x2: {
            const bool four = op.opcode == D3DSIO_M4x4 || op.opcode == D3DSIO_M4x3;
            // The first digit of the opcode name is the width of the dot product and the second
            // the number of rows. M4x3 with a matrix at c4 therefore takes four-component products
            // with c4, c5 and c6.
            const int rows = op.opcode == D3DSIO_M4x4 || op.opcode == D3DSIO_M3x4 ? 4 : op.opcode == D3DSIO_M3x2 ? 2 : 3;
            const Vector a = src(0);
            for (int k = 0; k < rows; ++k) {
                const Vector row = Read(s[1], static_cast<DWORD>(k));
                r[k] = four ? Dot4(a, row) : Dot3(a, row);
            }
            break;
        }
        case D3DSIO_POW: r = Splat(std::pow(std::fabs(scalar(0)), scalar(1))); break;
        case D3DSIO_CRS: {
            const Vector a = src(0), b = src(1);
            r = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
            break;
        }
        case D3DSIO_SGN: { const Vector a = src(0); for (int k = 0; k < 4; ++k) r[k] = a[k] > 0 ? 1.0f : a[k] < 0 ? -1.0f : 0.0f; break; }
        case D3DSIO_ABS: { const Vector a = src(0); for (int k = 0; k < 4; ++k) r[k] = std::fabs(a[k]); break; }
        case D3DSIO_NRM: {
            const Vector a = src(0);
            const float d = Dot3(a, a);
            // A zero vector stays zero, since 0 times FLT_MAX is 0. The length comes from x, y and
            // z, but w is scaled by it as well.
            const float f = d == 0.0f ? FLT_MAX : 1.0f / std::sqrt(d);
            for (int k = 0; k < 4; ++k) r[k] = a[k] * f;
            break;
        }
        case D3DSIO_SINCOS: { const float f = scalar(0); r = {std::cos(f), std::sin(f), 0.0f, 0.0f}; break; }
        default:
            // Flow sets the counter itself and has no destination, so the shared write and
            // increment below must not run for it.
            return Flow(op, pc, error);
        }
        if (!Write(op.dst, r, error)) return false;
        ++pc;
        return true;
    }

    // Each handled case moves the counter and returns true. A break out of the switch leads to the
    // error at the bottom.
    bool Flow(const Op& op, size_t& pc, std::string& error) {
        const std::vector<Param>& s = op.src;
        switch (op.opcode) {
        case D3DSIO_IF:
            pc = Read(s[0])[0] != 0.0f ? pc + 1 : op.jump;
            return true;
        case D3DSIO_IFC:
            pc = Compare(op.controls >> 16, Read(s[0])[0], Read(s[1])[0]) ? pc + 1 : op.jump;
            return true;
        case D3DSIO_ELSE:
            pc = op.jump;  // the true branch ran: skip the false one
            return true;
        case D3DSIO_ENDIF:
            ++pc;
            return true;
        case D3DSIO_REP:
        case D3DSIO_LOOP: {
            // The integer register is the last source in both forms, as loop names aL first and
            // rep has no other operand. Its number is used directly to obtain integers, and a
            // number out of range counts as zero iterations.
            const DWORD n = s.back().number;
            std::array<int, 4> i = n < m_i.size() ? m_i[n] : std::array<int, 4>{};
            // Iteration count, start and step within their documented ranges.
            i[0] = std::clamp(i[0], 0, 255);
            i[1] = std::clamp(i[1], 0, 255);
            i[2] = std::clamp(i[2], -128, 127);
            if (i[0] <= 0) {
                pc = op.jump;
                return true;
            }
            const bool loop = op.opcode == D3DSIO_LOOP;
            // The frame must be pushed before aL takes its start value, or the outer counter would
            // be lost. A register of (3, 10, 2) runs the body with aL at 10, 12 and 14. A rep uses
            // step 0 and leaves aL as it was.
            m_frames.push_back({pc + 1, i[0], loop ? i[2] : 0, m_aL, loop});
            if (loop) m_aL = i[1];
            ++pc;
            return true;
        }
        case D3DSIO_ENDREP:
        case D3DSIO_ENDLOOP: {
            if (m_frames.empty()) break;
            Frame& f = m_frames.back();
            // The body has already run once when its end is reached, so the count drops first and
            // the loop repeats only while iterations remain.
            if (--f.remaining > 0) {
                m_aL += f.step;
                pc = f.start;
            } else {
                m_aL = f.savedLoop;
                m_frames.pop_back();
                ++pc;
            }
            return true;
        }
        case D3DSIO_BREAK:
        case D3DSIO_BREAKC: {
            if (op.opcode == D3DSIO_BREAKC && !Compare(op.controls >> 16, Read(s[0])[0], Read(s[1])[0])) {
                ++pc;
                return true;
            }
            if (m_frames.empty()) break;
            // Leave the innermost loop: find its end instruction.
            size_t depth = 0, k = pc + 1;
            // Loops nested later in the same body raise the depth, so their ends are passed over
            // and the scan stops at the end belonging to the current frame.
            for (; k < m_ops.size(); ++k) {
                const DWORD o = m_ops[k].opcode;
                if (o == D3DSIO_REP || o == D3DSIO_LOOP) ++depth;
                if (o == D3DSIO_ENDREP || o == D3DSIO_ENDLOOP) {
                    if (depth == 0) break;
                    --depth;
                }
            }
            // The jump bypasses the end op, so the work it does on exit, restoring aL and popping
            // the frame, is done here.
            m_aL = m_frames.back().savedLoop;
            m_frames.pop_back();
            pc = k + 1;
            return true;
        }
        case D3DSIO_CALL:
        case D3DSIO_CALLNZ: {
            if (op.opcode == D3DSIO_CALLNZ) {
                bool take = Read(s[1])[0] != 0.0f;
                // Read leaves the value alone for the NOT modifier, so the condition is inverted
                // here.
                if (s[1].modifier == D3DSPSM_NOT) take = !take;
                if (!take) {
                    ++pc;
                    return true;
                }
            }
            const DWORD label = s[0].number;
            // Fails on an undefined label, or once 65 calls are pending, so endless recursion ends
            // in an error instead of growing the stack.
            if (label >= m_labels.size() || m_labels[label] == SIZE_MAX || m_calls.size() > 64) break;
            // The return address is the op after the call; the matching ret resumes there.
            m_calls.push_back(pc + 1);
            pc = m_labels[label] + 1;
            return true;
        }
        default:
            break;
        }
        error = "cannot run instruction " + std::to_string(op.opcode);
        return false;
    }

    const std::vector<Op>& m_ops;
    const std::vector<size_t>& m_labels;
    bool m_legacy;
    std::vector<Vector> m_c;
    std::vector<std::array<int, 4>> m_i;
    std::vector<BOOL> m_b;
    std::array<Vector, 16> m_v;
    // Registers start at zero in each run because a new Machine is built every time; outputs the
    // program does not write are therefore reported as zero.
    std::array<Vector, kTemps> m_r{};
    std::array<int, 4> m_a0{};
    // The single loop counter, shared by nested loops through the value saved in each frame.
    int m_aL = 0;
    Vector m_oPos{}, m_oFog{}, m_oPts{};
    std::array<Vector, 2> m_oD{};
    std::array<Vector, 8> m_oT{};
    std::vector<Frame> m_frames;
    std::vector<size_t> m_calls;
};

}  // namespace

// Needs a loaded program, and can be repeated with new inputs since the run changes only the
// machine's own copies.
bool VertexShaderEvaluator::Run(Outputs& out, std::string* error) {
    std::string reason;
    if (!m_program) {
        if (error) *error = "no program loaded";
        return false;
    }
    Machine machine(m_program->ops, m_program->labels, D3DSHADER_VERSION_MAJOR(m_program->version) < 2, m_constants,
                    m_integers, m_booleans, m_inputs);
    // Machine::Run fills the outputs only when the program finishes, so after a failed run the
    // caller sees default values, not those of an earlier vertex.
    out = Outputs();
    const bool ok = machine.Run(out, reason);
    // On success the reason is empty, which clears an old message in the caller's string.
    if (error) *error = reason;
    return ok;
}

}  // namespace platform
