#pragma once
// The Direct3D 9 shader token format (documented values) and the two kinds of shader code the
// toolchain produces: assembled token streams and compiled HLSL blobs. The device checks code it
// is given with these helpers.
#include <string>
#include <vector>

#include "platform/win32/Types.h"

#ifndef D3DVS_VERSION
#define D3DVS_VERSION(major, minor) (0xFFFE0000u | ((DWORD)(major) << 8) | (DWORD)(minor))
#endif
#ifndef D3DPS_VERSION
#define D3DPS_VERSION(major, minor) (0xFFFF0000u | ((DWORD)(major) << 8) | (DWORD)(minor))
#endif
#ifndef D3DSHADER_VERSION_MAJOR
#define D3DSHADER_VERSION_MAJOR(version) (((version) >> 8) & 0xFF)
#endif
#ifndef D3DSHADER_VERSION_MINOR
#define D3DSHADER_VERSION_MINOR(version) (((version) >> 0) & 0xFF)
#endif

typedef enum _D3DSHADER_INSTRUCTION_OPCODE_TYPE {
    D3DSIO_NOP = 0,
    D3DSIO_MOV = 1,
    D3DSIO_ADD = 2,
    D3DSIO_SUB = 3,
    D3DSIO_MAD = 4,
    D3DSIO_MUL = 5,
    D3DSIO_RCP = 6,
    D3DSIO_RSQ = 7,
    D3DSIO_DP3 = 8,
    D3DSIO_DP4 = 9,
    D3DSIO_MIN = 10,
    D3DSIO_MAX = 11,
    D3DSIO_SLT = 12,
    D3DSIO_SGE = 13,
    D3DSIO_EXP = 14,
    D3DSIO_LOG = 15,
    D3DSIO_LIT = 16,
    D3DSIO_DST = 17,
    D3DSIO_LRP = 18,
    D3DSIO_FRC = 19,
    D3DSIO_M4x4 = 20,
    D3DSIO_M4x3 = 21,
    D3DSIO_M3x4 = 22,
    D3DSIO_M3x3 = 23,
    D3DSIO_M3x2 = 24,
    D3DSIO_CALL = 25,
    D3DSIO_CALLNZ = 26,
    D3DSIO_LOOP = 27,
    D3DSIO_RET = 28,
    D3DSIO_ENDLOOP = 29,
    D3DSIO_LABEL = 30,
    D3DSIO_DCL = 31,
    D3DSIO_POW = 32,
    D3DSIO_CRS = 33,
    D3DSIO_SGN = 34,
    D3DSIO_ABS = 35,
    D3DSIO_NRM = 36,
    D3DSIO_SINCOS = 37,
    D3DSIO_REP = 38,
    D3DSIO_ENDREP = 39,
    D3DSIO_IF = 40,
    D3DSIO_IFC = 41,
    D3DSIO_ELSE = 42,
    D3DSIO_ENDIF = 43,
    D3DSIO_BREAK = 44,
    D3DSIO_BREAKC = 45,
    D3DSIO_MOVA = 46,
    D3DSIO_DEFB = 47,
    D3DSIO_DEFI = 48,
    D3DSIO_TEXCOORD = 64,
    D3DSIO_TEXKILL = 65,
    D3DSIO_TEX = 66,
    D3DSIO_TEXBEM = 67,
    D3DSIO_TEXBEML = 68,
    D3DSIO_TEXREG2AR = 69,
    D3DSIO_TEXREG2GB = 70,
    D3DSIO_TEXM3x2PAD = 71,
    D3DSIO_TEXM3x2TEX = 72,
    D3DSIO_TEXM3x3PAD = 73,
    D3DSIO_TEXM3x3TEX = 74,
    D3DSIO_RESERVED0 = 75,
    D3DSIO_TEXM3x3SPEC = 76,
    D3DSIO_TEXM3x3VSPEC = 77,
    D3DSIO_EXPP = 78,
    D3DSIO_LOGP = 79,
    D3DSIO_CND = 80,
    D3DSIO_DEF = 81,
    D3DSIO_TEXREG2RGB = 82,
    D3DSIO_TEXDP3TEX = 83,
    D3DSIO_TEXM3x2DEPTH = 84,
    D3DSIO_TEXDP3 = 85,
    D3DSIO_TEXM3x3 = 86,
    D3DSIO_TEXDEPTH = 87,
    D3DSIO_CMP = 88,
    D3DSIO_BEM = 89,
    D3DSIO_DP2ADD = 90,
    D3DSIO_DSX = 91,
    D3DSIO_DSY = 92,
    D3DSIO_TEXLDD = 93,
    D3DSIO_SETP = 94,
    D3DSIO_TEXLDL = 95,
    D3DSIO_BREAKP = 96,
    D3DSIO_PHASE = 0xFFFD,
    D3DSIO_COMMENT = 0xFFFE,
    D3DSIO_END = 0xFFFF,
    D3DSIO_FORCE_DWORD = 0x7fffffff
} D3DSHADER_INSTRUCTION_OPCODE_TYPE;

typedef enum _D3DSHADER_PARAM_REGISTER_TYPE {
    D3DSPR_TEMP = 0,
    D3DSPR_INPUT = 1,
    D3DSPR_CONST = 2,
    D3DSPR_ADDR = 3,
    D3DSPR_TEXTURE = 3,
    D3DSPR_RASTOUT = 4,
    D3DSPR_ATTROUT = 5,
    D3DSPR_TEXCRDOUT = 6,
    D3DSPR_OUTPUT = 6,
    D3DSPR_CONSTINT = 7,
    D3DSPR_COLOROUT = 8,
    D3DSPR_DEPTHOUT = 9,
    D3DSPR_SAMPLER = 10,
    D3DSPR_CONST2 = 11,
    D3DSPR_CONST3 = 12,
    D3DSPR_CONST4 = 13,
    D3DSPR_CONSTBOOL = 14,
    D3DSPR_LOOP = 15,
    D3DSPR_TEMPFLOAT16 = 16,
    D3DSPR_MISCTYPE = 17,
    D3DSPR_LABEL = 18,
    D3DSPR_PREDICATE = 19,
    D3DSPR_FORCE_DWORD = 0x7fffffff
} D3DSHADER_PARAM_REGISTER_TYPE;

typedef enum _D3DSHADER_PARAM_SRCMOD_TYPE {
    D3DSPSM_NONE = 0 << 24,
    D3DSPSM_NEG = 1 << 24,
    D3DSPSM_BIAS = 2 << 24,
    D3DSPSM_BIASNEG = 3 << 24,
    D3DSPSM_SIGN = 4 << 24,
    D3DSPSM_SIGNNEG = 5 << 24,
    D3DSPSM_COMP = 6 << 24,
    D3DSPSM_X2 = 7 << 24,
    D3DSPSM_X2NEG = 8 << 24,
    D3DSPSM_DZ = 9 << 24,
    D3DSPSM_DW = 10 << 24,
    D3DSPSM_ABS = 11 << 24,
    D3DSPSM_ABSNEG = 12 << 24,
    D3DSPSM_NOT = 13 << 24,
    D3DSPSM_FORCE_DWORD = 0x7fffffff
} D3DSHADER_PARAM_SRCMOD_TYPE;

typedef enum _D3DSAMPLER_TEXTURE_TYPE {
    D3DSTT_UNKNOWN = 0 << 27,
    D3DSTT_2D = 2 << 27,
    D3DSTT_CUBE = 3 << 27,
    D3DSTT_VOLUME = 4 << 27,
    D3DSTT_FORCE_DWORD = 0x7fffffff
} D3DSAMPLER_TEXTURE_TYPE;

typedef enum _D3DVS_RASTOUT_OFFSETS { D3DSRO_POSITION = 0, D3DSRO_FOG = 1, D3DSRO_POINT_SIZE = 2 } D3DVS_RASTOUT_OFFSETS;

#define D3DSI_OPCODE_MASK 0x0000FFFFu
#define D3DSI_INSTLENGTH_MASK 0x0F000000u
#define D3DSI_INSTLENGTH_SHIFT 24
#define D3DSI_COISSUE 0x40000000u
#define D3DSHADER_INSTRUCTION_PREDICATED 0x10000000u
#define D3DSI_COMMENTSIZE_SHIFT 16
#define D3DSI_COMMENTSIZE_MASK 0x7FFF0000u
#define D3DSHADER_COMMENT(size) ((((DWORD)(size) << D3DSI_COMMENTSIZE_SHIFT) & D3DSI_COMMENTSIZE_MASK) | D3DSIO_COMMENT)
#define D3DPS_END() 0x0000FFFFu
#define D3DVS_END() 0x0000FFFFu
#define D3DSI_TEXLD_PROJECT 0x00010000u
#define D3DSI_TEXLD_BIAS 0x00020000u
#define D3DSHADER_COMPARISON_SHIFT 16

#define D3DSP_REGNUM_MASK 0x000007FFu
#define D3DSP_REGTYPE_SHIFT 28
#define D3DSP_REGTYPE_SHIFT2 8
#define D3DSP_REGTYPE_MASK 0x70000000u
#define D3DSP_REGTYPE_MASK2 0x00001800u
#define D3DSHADER_ADDRMODE_RELATIVE 0x00002000u
#define D3DSP_WRITEMASK_0 0x00010000u
#define D3DSP_WRITEMASK_1 0x00020000u
#define D3DSP_WRITEMASK_2 0x00040000u
#define D3DSP_WRITEMASK_3 0x00080000u
#define D3DSP_WRITEMASK_ALL 0x000F0000u
#define D3DSP_DSTMOD_SHIFT 20
#define D3DSPDM_SATURATE (1u << 20)
#define D3DSPDM_PARTIALPRECISION (2u << 20)
#define D3DSPDM_MSAMPCENTROID (4u << 20)
#define D3DSP_DSTSHIFT_SHIFT 24
#define D3DSP_DSTSHIFT_MASK 0x0F000000u
#define D3DVS_SWIZZLE_SHIFT 16
#define D3DVS_SWIZZLE_MASK 0x00FF0000u
#define D3DSP_NOSWIZZLE (0xE4u << 16)
#define D3DSP_SRCMOD_SHIFT 24
#define D3DSP_SRCMOD_MASK 0x0F000000u
#define D3DSP_DCL_USAGE_SHIFT 0
#define D3DSP_DCL_USAGE_MASK 0x0000001Fu
#define D3DSP_DCL_USAGEINDEX_SHIFT 16
#define D3DSP_DCL_USAGEINDEX_MASK 0x000F0000u
#define D3DSP_TEXTURETYPE_SHIFT 27
#define D3DSP_TEXTURETYPE_MASK 0x78000000u

namespace platform::shader {

// Register type of a parameter token (five bits split over two fields).
inline DWORD RegisterType(DWORD token) {
    return ((token & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT) |
           ((token & D3DSP_REGTYPE_MASK2) >> D3DSP_REGTYPE_SHIFT2);
}
inline DWORD RegisterTypeBits(DWORD type) {
    return ((type << D3DSP_REGTYPE_SHIFT) & D3DSP_REGTYPE_MASK) |
           ((type << D3DSP_REGTYPE_SHIFT2) & D3DSP_REGTYPE_MASK2);
}
inline bool IsVertexVersion(DWORD v) { return (v & 0xFFFF0000u) == 0xFFFE0000u; }
inline bool IsPixelVersion(DWORD v) { return (v & 0xFFFF0000u) == 0xFFFF0000u; }

// Header token of a compiled HLSL blob ('PHSL').
constexpr DWORD kHlslBlobMagic = 0x4C534850u;

// One decoded instruction of a token stream (comments skipped).
struct Instruction {
    DWORD token = 0;       // the instruction token
    DWORD opcode = 0;
    size_t offset = 0;     // index of the instruction token in the stream
    std::vector<DWORD> params;  // every token after the instruction token, as stored
};

// Walks an assembled token stream: version token, instructions, comments, end token. Returns the
// stream's length in DWORDs (end token included) or 0 when it is malformed or runs past maxDwords.
size_t MeasureTokens(const DWORD* tokens, size_t maxDwords);
// The instructions of a well-formed stream (MeasureTokens > 0); false otherwise.
bool DecodeTokens(const DWORD* tokens, size_t maxDwords, std::vector<Instruction>& out);

struct HlslConstant {
    std::string name;
    DWORD registerSet = 0;    // D3DXREGISTER_SET
    DWORD registerIndex = 0;
    DWORD registerCount = 0;
    DWORD bufferOffset = 0;   // byte offset in the SPIR-V global uniform block; ~0 for samplers
    DWORD parameterClass = 0; // D3DXPARAMETER_CLASS
    DWORD parameterType = 0;  // D3DXPARAMETER_TYPE
    DWORD rows = 0, columns = 0, elements = 0;
};

struct HlslBlob {
    DWORD version = 0;
    std::string entryPoint;
    std::vector<DWORD> spirv;
    std::vector<HlslConstant> constants;
};

// Blob layout, DWORDs: magic, version token, total DWORDs, SPIR-V words, constant count, string
// bytes; the SPIR-V; per constant set, index, count, name offset, buffer offset, class, type,
// rows | columns << 16, elements; then the strings (entry point first), NUL-ended, padded to DWORDs.
std::vector<DWORD> WriteHlslBlob(const HlslBlob& blob);
// Reads a blob of at most maxBytes; false when it is not a well-formed blob.
bool ReadHlslBlob(const void* data, size_t maxBytes, HlslBlob& out);
// Total DWORDs of a blob as its header says, 0 when the header is not a blob's.
size_t HlslBlobDwords(const DWORD* data);

}  // namespace platform::shader
