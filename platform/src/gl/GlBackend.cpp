/*
 * Carries out Direct3D 9 clears, copies and draws with OpenGL. A draw binds its targets, then the
 * vertex layout, finds or builds a program, fills uniforms and states, submits, and marks the
 * surfaces it drew on as newer in GL than in memory, until Fetch reads them back. The order
 * matters: the targets decide whether rows are flipped for a window, which the viewport and
 * scissor depend on, and the layout decides the program's key. While warming up, a draw whose kind
 * has already been seen is left out.
 */
#include "gl/GlBackend.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "d3d9/Fvf.h"
#include "gl/GlResources.h"
#include "gl/HlslTranslator.h"
#include "platform/d3dx9/Shader.h"

namespace platform::gl {

using namespace d3d9;

namespace {
// Indexes both Program::locations and kUniformNames, so a new entry has to go into the same place
// in both. The texture samplers stay last because uTex0 + stage is used as an index.
enum Uniform : unsigned {
    uWorldView, uProjection, uWorld, uTexMatrix, uNormalMatrix, uViewport, uPixel, uFog, uGlobalAmbient, uMaterial,
    uClipPlane, uPower, uPointSize, uLightDiffuse, uLightSpecular, uLightAmbient, uLightPosition, uLightDirection,
    uLightAttenuation, uLightSpot, uTextureFactor, uStageConstant, uFogColor, uBumpEnv, uAlphaRef, uPointScale,
    uPointLimits, uBlendWorldView, uBlendNormal, uTex0,
    kUniforms = uTex0 + kTextureStages
};
}  // namespace

// A location is -1 when the linked program doesn't use that uniform. GL ignores writes to -1, so
// the setters needn't ask what a program contains.
struct GlBackend::Program {
    GLuint name = 0;
    GLint locations[kUniforms];
};

// An HLSL stage's constants: the device's registers copied into its flattened array.
struct HlslConstants {
    // Stays -1 for stages that aren't HLSL, which makes the upload return at once.
    GLint location = -1;
    std::vector<HlslConstantSlot> slots;
    std::vector<float> values;  // reused every draw
};

// A pair of stages of which at least one comes from a Direct3D shader. A name of 0 marks a pair
// that could not be translated, compiled or linked; it is kept so that it isn't tried again.
struct GlBackend::ShaderProgram {
    GLuint name = 0;
    GLint vc = -1, vi = -1, vb = -1, pc = -1, pi = -1, pb = -1, pixel = -1, fogColor = -1, alphaRef = -1;
    GLint bumpMatrix = -1, bumpLuminance = -1, fog = -1, windowRows = -1;
    bool readsRows = false;  // an HLSL pixel stage reads pixel rows or their slopes, which a window turns over
    GLint samplers[kSamplers];  // by slot: s0..s15, then vs0..vs3 from the vertex samplers' slots
    Program fixedFunction;  // the uniforms of a fixed-function stage beside a shader
    HlslConstants hlslVertex, hlslPixel;
};

namespace {

// Formats whose fourth channel is unused: clears write ones there and draws leave it alone, so
// memory reads back as the device's own clear leaves it.
bool UnusedAlpha(const Surface* s) {
    if (!s) return false;
    switch (s->Desc().Format) {
        case D3DFMT_X8R8G8B8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_X4R4G4B4: return true;
        default: return false;
    }
}

// In the order of Uniform. An array is looked up by its bare name, which yields the place of its
// first element.
const char* const kUniformNames[] = {
    "uWorldView", "uProjection", "uWorld", "uTexMatrix", "uNormalMatrix", "uViewport", "uPixel", "uFog",
    "uGlobalAmbient", "uMaterial", "uClipPlane", "uPower", "uPointSize", "uLightDiffuse", "uLightSpecular",
    "uLightAmbient", "uLightPosition", "uLightDirection", "uLightAttenuation", "uLightSpot", "uTextureFactor",
    "uStageConstant", "uFogColor", "uBumpEnv", "uAlphaRef", "uPointScale", "uPointLimits", "uBlendWorldView", "uBlendNormal", "uTex0", "uTex1", "uTex2", "uTex3", "uTex4", "uTex5",
    "uTex6", "uTex7"};

// Direct3D passes float render states as the bits of a DWORD, so the bits are copied rather than
// the number converted.
float AsFloat(DWORD bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The packed colour has alpha in its top byte, then red, green and blue, while the output is in
// rgba order: 0x80FF0000 becomes 1, 0, 0, 0.502.
void ColorToFloats(D3DCOLOR c, float out[4]) {
    out[0] = float((c >> 16) & 0xff) / 255.f;
    out[1] = float((c >> 8) & 0xff) / 255.f;
    out[2] = float(c & 0xff) / 255.f;
    out[3] = float(c >> 24) / 255.f;
}

// Vectors are rows here, so the product applies a first and b second: Multiply(world, view) takes
// a point from its model into view space.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.f;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

// Inverse transpose of the upper 3x3, for normals (row-major, as the shader reads it).
void NormalMatrix(const D3DMATRIX& m, float out[9]) {
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2], d = m.m[1][0], e = m.m[1][1], f = m.m[1][2],
                g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    // A matrix without an inverse yields all zeros instead of infinities.
    const float s = std::fabs(det) > 1e-30f ? 1.f / det : 0.f;
    // The cofactor matrix divided by the determinant is the inverse transpose.
    const float cof[9] = {A, B, C, -(b * i - c * h), a * i - c * g, -(a * h - b * g),
                          b * f - c * e, -(a * f - c * d), a * e - b * d};
    for (int k = 0; k < 9; ++k) out[k] = cof[k] * s;
}

// The point counts as having w = 1, so the fourth row adds its translation.
void TransformPoint(const D3DVECTOR& p, const D3DMATRIX& m, float out[3]) {
    for (int j = 0; j < 3; ++j) out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
}

// Leaves the translation out, since a direction has no place, and scales the result to length 1. A
// zero direction stays zero instead of being divided by zero.
void TransformDirection(const D3DVECTOR& p, const D3DMATRIX& m, float out[3]) {
    for (int j = 0; j < 3; ++j) out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j];
    const float len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (len > 0.f)
        for (int j = 0; j < 3; ++j) out[j] /= len;
}

// Direct3D's values start at 1, so entry 0 is filler. A value past the table lets everything pass.
GLenum Compare(DWORD f) {
    static const GLenum map[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL,
                                 GL_GEQUAL, GL_ALWAYS};
    return f < 9 ? map[f] : GL_ALWAYS;
}

// The two BOTH values at 12 and 13 have entries of their own, but ApplyRenderStates splits them
// into a source and a destination factor before a source value gets here.
GLenum BlendFactor(DWORD b) {
    static const GLenum map[] = {GL_ONE, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                                 GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE, GL_SRC_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR};
    return b < 16 ? map[b] : GL_ONE;
}

GLenum BlendOp(DWORD op) {
    static const GLenum map[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return op < 6 ? map[op] : GL_FUNC_ADD;
}

// Direct3D's saturating steps, 4 and 5, match GL_INCR and GL_DECR, which stop at the ends of the
// range; its plain steps, 7 and 8, are the wrapping ones.
GLenum StencilOp(DWORD op) {
    static const GLenum map[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                 GL_DECR_WRAP};
    return op < 9 ? map[op] : GL_KEEP;
}

GLenum Address(DWORD a) {
    static const GLenum map[] = {GL_REPEAT, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER,
                                 GL_MIRROR_CLAMP_TO_EDGE};
    return a < 6 ? map[a] : GL_REPEAT;
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE t) {
    switch (t) {
        case D3DPT_POINTLIST: return GL_POINTS;
        case D3DPT_LINELIST: return GL_LINES;
        case D3DPT_LINESTRIP: return GL_LINE_STRIP;
        case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLES;
    }
}

// A size of 0 marks a type with no GL match, and the element is then passed over. The size may
// also be GL_BGRA, which isn't a count.
struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};

// A D3DCOLOR lies in memory as blue, green, red, alpha. Giving GL_BGRA as the size makes GL swap
// the channels while it reads, so code that needs the number of components must turn it into 4.
AttributeFormat FormatOf(BYTE type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
        case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
        case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
        case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
        case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
        case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
        case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
        case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
        case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
        case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
        case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
        case D3DDECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
        case D3DDECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
        case D3DDECLTYPE_UDEC3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
        case D3DDECLTYPE_DEC3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
        case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
        case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
        default: return {0, 0, GL_FALSE};
    }
}

// Location of an element by usage, or kAttributes when the pipeline has no slot for it.
unsigned LocationOf(BYTE usage, BYTE index) {
    // An index beyond what the pipeline has a slot for gives kAttributes, which the caller skips:
    // a third colour, for instance, goes nowhere.
    switch (usage) {
        case D3DDECLUSAGE_POSITION:
        case D3DDECLUSAGE_POSITIONT: return index == 0 ? kPosition : kAttributes;
        case D3DDECLUSAGE_NORMAL: return index == 0 ? kNormal : kAttributes;
        case D3DDECLUSAGE_COLOR: return index < 2 ? kColor0 + index : kAttributes;
        case D3DDECLUSAGE_TEXCOORD: return index < 8 ? kTexCoord0 + index : kAttributes;
        case D3DDECLUSAGE_PSIZE: return kPointSize;
        case D3DDECLUSAGE_BLENDWEIGHT: return kBlendWeight;
        case D3DDECLUSAGE_BLENDINDICES: return kBlendIndices;
        case D3DDECLUSAGE_TANGENT: return kTangent;
        default: return kAttributes;
    }
}

// The elements a flexible vertex format stands for.
std::vector<D3DVERTEXELEMENT9> FvfElements(DWORD fvf) {
    // A format code doesn't store offsets, because its parts follow one another in a fixed order.
    // The add calls must therefore keep that order, as each one starts where the last ended.
    std::vector<D3DVERTEXELEMENT9> e;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
        e.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = WORD(offset + size);
    };
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16); break;
        case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16); break;
        default: {
            add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
            // XYZB1..5: betas after the position; the last may hold matrix indices instead.
            const DWORD position = fvf & D3DFVF_POSITION_MASK;
            // The position codes with betas go up in steps of two from XYZRHW: XYZB1 is 6, so (6 -
            // 4) / 2 = 1, and XYZB5 is 14, which gives 5.
            UINT betas = position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5 ? (position - D3DFVF_XYZRHW) / 2 : 0;
            const bool indices = betas && (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR));
            // The beta that holds the indices is no weight: XYZB4 with the flag leaves three
            // weights and one packed element.
            if (indices) --betas;
            static const BYTE weightTypes[] = {0, D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4};
            const WORD start = offset;
            // An element can read four floats at most, but the size still counts all the betas, so
            // that what follows starts at the right byte. Five plain betas take up 20 bytes while
            // the weight element reads 16 of them.
            if (betas) add(weightTypes[betas < 4 ? betas : 4], D3DDECLUSAGE_BLENDWEIGHT, 0, WORD(4 * betas));
            if (indices)
                add(fvf & D3DFVF_LASTBETA_UBYTE4 ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
            offset = WORD(start + 4 * (betas + indices));
        }
    }
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (UINT i = 0; i < sets && i < 8; ++i) {
        static const BYTE types[] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
        static const WORD sizes[] = {8, 12, 16, 4};
        // Two bits for each set, from bit 16 up, give its size, with 0 standing for the usual two
        // floats: bits 01 mean three, 10 four and 11 one.
        const UINT f = (fvf >> (16 + 2 * i)) & 3;
        add(types[f], D3DDECLUSAGE_TEXCOORD, BYTE(i), sizes[f]);
    }
    return e;
}

// Returns 0 and prints the compiler's log on failure. Otherwise the caller owns the shader and
// deletes it once the program is linked.
GLuint Compile(GLenum type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "pelagor: generated %s shader does not compile: %s\n",
                     type == GL_VERTEX_SHADER ? "vertex" : "pixel", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Makes GL calls without making the context current itself, so whoever creates the backend has to
// have done that. The states set here are not changed by the draw code below and hold for the
// backend's whole life.
GlBackend::GlBackend(std::shared_ptr<GlContext> context) : m_context(std::move(context)) {
    glGenVertexArrays(1, &m_vao);
    glGenBuffers(1, &m_upVertices);
    glGenBuffers(1, &m_upIndices);
    glGenSamplers(GLsizei(kSamplers), m_samplers);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Without this GL ignores the gl_PointSize that the vertex shaders write.
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Direct3D takes a flat-shaded triangle's colour from its first vertex, GL by default from the
    // last.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Sprite coordinates start at the top row, which is GL's lowest.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // glClipControl is part of GL from 4.5 on and an extension before that.
    m_clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
}

// Works in two steps, reading the pending surfaces back and then deleting the GL objects. The
// first loop runs over a copy of the set because Fetch removes entries from m_pending, which would
// upset a loop over the set itself.
GlBackend::~GlBackend() {
    // Memory gets the last pictures before the copies go.
    for (Surface* s : std::set<Surface*>(m_pending)) {
        // Cleared before Fetch, which can return early when the context is not to be had; the
        // surface must not go on pointing at a backend that is being destroyed.
        s->SetNewerIn(nullptr);
        Fetch(*s);
    }
    if (!m_context->MakeCurrent()) return;
    // Deleting needs the context current, which is why the check above comes first.
    for (auto& [front, copy] : m_fronts) {
        glDeleteFramebuffers(1, &copy.framebuffer);
        glDeleteTextures(1, &copy.texture);
    }
    for (auto& [key, program] : m_programs) glDeleteProgram(program->name);
    for (auto& [key, program] : m_shaderPrograms) glDeleteProgram(program->name);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteBuffers(1, &m_upVertices);
    glDeleteBuffers(1, &m_upIndices);
    glDeleteSamplers(GLsizei(kSamplers), m_samplers);
}

// Brings a surface's newest texels from GL into memory. If its picture is in the window, it is
// moved out into a texture first, because ReadBack works from textures. When the context can't be
// made current nothing is read, though the surface has already left the pending set.
void GlBackend::Fetch(Surface& surface) {
    m_pending.erase(&surface);
    if (!m_context->MakeCurrent()) return;
    if (&surface == m_direct.backBuffer) LeaveWindow();
    if (&surface == m_direct.depth) DepthOutOfWindow();
    // Memory holds the newest texels from here on, though moving them out of the window marked
    // them as GL's: a write after this read must reach GL.
    m_pending.erase(&surface);
    surface.SetNewerIn(nullptr);
    UINT index = 0;
    // A surface without a GL texture has nothing to read back.
    if (GlTexture* t = TextureOf(m_context, surface, index)) ReadBack(*t, surface);
}

// For a surface that is going away: its GL contents are dropped without being read back, and the
// window state stops pointing at it.
void GlBackend::Forget(Surface& surface) {
    m_pending.erase(&surface);
    if (&surface == m_direct.depth) m_direct.depth = nullptr;
    if (&surface == m_direct.backBuffer) {
        if (m_direct.depth && m_context->MakeCurrent()) DepthOutOfWindow();  // it outlives the chain
        // With the back buffer gone there is nothing left to draw straight into the window, so the
        // whole record starts over.
        m_direct = Direct{};
    }
}

// Called after GL has written to a surface. Noting the surface's current version marks that part
// of the texture as up to date, and the pending entry makes Fetch bring the texels back later.
void GlBackend::MarkNewer(Surface& surface) {
    UINT index = 0;
    GlTexture* t = TextureOf(m_context, surface, index);
    if (!t) return;
    t->uploaded[index] = surface.Version();
    // Lower levels made from this one no longer match it; textures that don't generate theirs are
    // left alone.
    t->mipsStale = t->generateMips;
    // A surface already marked keeps its mark, so repeated draws to one target cost a single
    // entry.
    if (!surface.NewerElsewhere()) {
        surface.SetNewerIn(this);
        m_pending.insert(&surface);
    }
}

// --- Targets ---

bool GlBackend::BindTargets(const DeviceState& state, bool color, bool depth, bool clearing, bool depthWhollyCleared) {
    // Tries the window first. The depth surface counts as used for a clear, or when the depth or
    // stencil test is on; otherwise an unrelated depth surface bound by the game has no say in
    // whether the window can be used.
    if (m_direct.backBuffer) {
        const DWORD* rs = state.renderStates;
        Surface* const depthUsed = depth && state.depthStencil &&
                                           (clearing || rs[D3DRS_ZENABLE] != D3DZB_FALSE || rs[D3DRS_STENCILENABLE])
                                       ? state.depthStencil
                                       : nullptr;
        // The flag about a wholly cleared depth goes along so that old depth needn't be carried
        // over when it is about to be overwritten.
        if (color && IntoWindow(state, depthUsed, depthWhollyCleared)) return true;
        if (depthUsed && depthUsed == m_direct.depth) {
            if (!color) {  // a clear of the window's depth alone
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
                SetWindowRows(m_direct.height);
                return true;
            }
            DepthOutOfWindow();  // drawn with another target
        }
    }
    // Zero rows stands for drawing off screen, where rows run top-down and rectangles are used as
    // they come.
    SetWindowRows(0);
    GlContext& c = *m_context;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.DrawFramebuffer());
    GLenum buffers[kRenderTargets];
    GLsizei count = 0;
    bool changed = false;
    // c.attached remembers what hangs on each slot, so a draw with the same targets as the last
    // one changes nothing. Slots without a usable surface are emptied, or the draw would still
    // write to an earlier target.
    for (UINT i = 0; i < kRenderTargets; ++i) {
        Surface* s = color ? state.renderTargets[i] : nullptr;
        GLuint name = 0;
        if (s) {
            UINT index = 0;
            GlTexture* t = TextureOf(m_context, *s, index);
            // A surface in a depth format can't serve as a colour attachment and is passed over.
            if (t && !t->format->depth) {
                Refresh(*t, *s, index);
                name = t->name;
                if (c.attached[i] != name) Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, *t, *s);
                buffers[count++] = GL_COLOR_ATTACHMENT0 + i;
            }
        }
        if (!name && c.attached[i]) glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        changed |= c.attached[i] != name;
        c.attached[i] = name;
    }
    Surface* d = depth ? state.depthStencil : nullptr;
    GLuint depthName = 0;
    if (d) {
        UINT index = 0;
        GlTexture* t = TextureOf(m_context, *d, index);
        if (t && t->format->depth) {
            Refresh(*t, *d, index);
            depthName = t->name;
            // Entry 4 of c.attached is the depth slot, after the colour targets.
            if (c.attached[4] != depthName) {
                const bool stencil = t->format->format == GL_DEPTH_STENCIL;
                // A format without stencil replaces the depth attachment alone, so the stencil of
                // an earlier target has to be taken off by hand. Left there, the framebuffer would
                // pair depth and stencil from different surfaces.
                if (!stencil) glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
                Attach(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, *t, *d);
            }
        }
    }
    if (!depthName && c.attached[4])
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    changed |= c.attached[4] != depthName;
    c.attached[4] = depthName;
    // Touching the framebuffer makes the rasteriser finish its scene: only when something changed.
    if (changed || !c.complete) {
        glDrawBuffers(count, buffers);
        c.complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // An incomplete framebuffer can't be drawn into, so false makes the caller drop the clear or
    // draw. complete stays false then, which has the check run again next time.
    return c.complete;
}

// The pieces are rectangles in the surface's own top-down coordinates. False means the context or
// the targets weren't available and nothing was cleared.
bool GlBackend::Clear(const DeviceState& state, const std::vector<RECT>& pieces, DWORD flags, D3DCOLOR color,
                      float z, DWORD stencil) {
    if (!m_context->MakeCurrent()) return false;
    const bool target = flags & D3DCLEAR_TARGET, depth = flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    // Whether what the depth surface held before is gone: its depth, and its stencil where it has one.
    const Surface* ds = state.depthStencil;
    const bool depthWhole = ds && (flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL || !ds->Format().stencil) &&
                            pieces.size() == 1 && pieces[0].left == 0 && pieces[0].top == 0 &&
                            UINT(pieces[0].right) >= ds->Desc().Width && UINT(pieces[0].bottom) >= ds->Desc().Height;
    if (!BindTargets(state, target, depth, true, depthWhole)) return false;
    float rgba[4];
    ColorToFloats(color, rgba);
    if (UnusedAlpha(state.renderTargets[0])) rgba[3] = 1.f;
    // glClear obeys the write masks, which still hold the values of the last draw, so all of them
    // are opened first. ApplyRenderStates sets them anew for the next draw.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClearDepth(z);
    glClearStencil(GLint(stencil & 0xff));
    const GLbitfield bits = (target ? GL_COLOR_BUFFER_BIT : 0) | (flags & D3DCLEAR_ZBUFFER ? GL_DEPTH_BUFFER_BIT : 0) |
                            (flags & D3DCLEAR_STENCIL ? GL_STENCIL_BUFFER_BIT : 0);
    // A clear of whole surfaces goes without a scissor: the rasteriser then starts its tiles clear.
    const Surface* whole = target ? state.renderTargets[0] : state.depthStencil;
    const bool all = pieces.size() == 1 && whole && pieces[0].left == 0 && pieces[0].top == 0 &&
                     UINT(pieces[0].right) >= whole->Desc().Width && UINT(pieces[0].bottom) >= whole->Desc().Height;
    if (all) glDisable(GL_SCISSOR_TEST);
    else glEnable(GL_SCISSOR_TEST);
    for (const RECT& r : pieces) {
        // A window counts rows from the bottom: with 480 rows, a piece from 20 to 100 starts at
        // 480 - 100 = 380 and is still 80 high.
        glScissor(r.left, m_windowRows ? m_windowRows - r.bottom : r.top, r.right - r.left, r.bottom - r.top);
        glClear(bits);
    }
    // Noted after clearing, since GL now holds contents that memory doesn't have.
    if (target && state.renderTargets[0]) MarkNewer(*state.renderTargets[0]);
    if (depth && state.depthStencil) MarkNewer(*state.depthStencil);
    return true;
}

// The draw framebuffer with the surface as its one colour target (or with `depth`, its depth and
// stencil) and nothing else.
void GlBackend::BindSoleTarget(const GlTexture& texture, const Surface& surface, bool depth) {
    // The new attachment goes on first and the others come off after it. The record is then
    // rewritten to hold just this surface, which has to match what is really attached for the next
    // BindTargets to detach the right slots.
    GlContext& c = *m_context;
    const UINT slot = depth ? 4 : 0;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.DrawFramebuffer());
    Attach(GL_DRAW_FRAMEBUFFER, depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0, texture, surface);
    for (UINT i = 0; i < 5; ++i)
        if (i != slot && c.attached[i])
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, i == 4 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0 + i,
                                   GL_TEXTURE_2D, 0, 0);
    for (GLuint& a : c.attached) a = 0;
    c.attached[slot] = texture.name;
    // Forces the next BindTargets to list its draw buffers and check the framebuffer again, even
    // if the attachments happen to match.
    c.complete = false;
    // With a depth surface alone there is no colour attachment to name.
    const GLenum buffer = depth ? GL_NONE : GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
}

// Copies with a framebuffer blit, which also does the scaling. False means nothing was copied,
// which happens for depth formats, for textures kept in a converted form and for formats that
// can't be render targets.
bool GlBackend::StretchRect(Surface& source, const RECT& from, Surface& dest, const RECT& to,
                            D3DTEXTUREFILTERTYPE filter) {
    if (!m_context->MakeCurrent()) return false;
    // The blit works between textures, so a picture that is in the window has to be moved back
    // into its texture first.
    if (&source == m_direct.backBuffer || &dest == m_direct.backBuffer) LeaveWindow();
    UINT si = 0, di = 0;
    GlTexture* s = TextureOf(m_context, source, si);
    GlTexture* d = TextureOf(m_context, dest, di);
    if (!s || !d || s->converted || d->converted || s->format->depth || d->format->depth ||
        !IsRenderTargetFormat(source.Desc().Format) || !IsRenderTargetFormat(dest.Desc().Format))
        return false;
    Refresh(*s, source, si);
    Refresh(*d, dest, di);
    GlContext& c = *m_context;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.ReadFramebuffer());
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, *s, source);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    BindSoleTarget(*d, dest);
    // A blit is cut by the scissor and held back by the colour mask, so both are reset from
    // whatever the last draw left.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                      GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (UnusedAlpha(&dest)) {  // copies through colour leave ones in the unused channel
        glEnable(GL_SCISSOR_TEST);
        glScissor(to.left, to.top, to.right - to.left, to.bottom - to.top);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    MarkNewer(dest);
    return true;
}

// --- Vertex input ---

bool GlBackend::BindVertexInput(const DeviceState& state, const DrawCall& call, VertexInputs& inputs) {
    // Points the GL attributes at the draw's vertex data and notes in inputs what the layout
    // provides, which MakeKey turns into shader text later. False means there is no position, so
    // nothing can be drawn.
    glBindVertexArray(m_vao);
    // A declaration takes precedence over a format code; the list from the code is built only when
    // there is none.
    const std::vector<D3DVERTEXELEMENT9> fvfElements = state.declaration ? std::vector<D3DVERTEXELEMENT9>{}
                                                                         : FvfElements(state.fvf);
    const std::vector<D3DVERTEXELEMENT9>& elements = state.declaration ? state.declaration->Elements() : fvfElements;
    const bool up = call.kind == DrawCall::Kind::PrimitiveUP || call.kind == DrawCall::Kind::IndexedPrimitiveUP;
    if (up) {
        // The indexed form doesn't say how many vertices its array has, so the upload reaches up
        // to the highest one in use: a minimum of 10 with 20 vertices sends 30. Starting at vertex
        // 0 keeps the indices valid as they are.
        const UINT vertices = call.kind == DrawCall::Kind::PrimitiveUP ? call.vertexCount
                                                                      : call.minVertexIndex + call.numVertices;
        glBindBuffer(GL_ARRAY_BUFFER, m_upVertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(vertices) * call.vertexStride), call.vertexData,
                     GL_STREAM_DRAW);
    }
    bool enabled[kAttributes] = {};
    const UINT instances = Instances(state, call);
    for (const D3DVERTEXELEMENT9& e : elements) {
        // Stream 0xff is the mark that ends a declaration.
        if (e.Stream == 0xff) break;
        const unsigned location = LocationOf(e.Usage, e.UsageIndex);
        const AttributeFormat f = FormatOf(e.Type);
        // Skips usages without a slot and types without a GL match. If two elements want the same
        // slot, the first one keeps it.
        if (location >= kAttributes || f.size == 0 || enabled[location]) continue;
        GLsizei stride;
        size_t offset = e.Offset;
        if (up) {
            // Data passed with the call itself is one array, which counts as stream 0.
            if (e.Stream != 0) continue;
            stride = GLsizei(call.vertexStride);
            glBindBuffer(GL_ARRAY_BUFFER, m_upVertices);
        } else {
            const StreamBinding& s = state.streams[e.Stream];
            if (!s.buffer) continue;
            // glVertexAttribPointer takes the buffer that is bound at that moment, so this call
            // has to leave the stream's buffer bound.
            BufferOf(m_context, *s.buffer);
            stride = GLsizei(s.stride);
            offset += s.offset;
        }
        glVertexAttribPointer(location, f.size, f.type, f.normalized, stride, reinterpret_cast<const void*>(offset));
        glEnableVertexAttribArray(location);
        // Instance data steps once per that many instances; everything else per vertex.
        const UINT frequency = up ? 0 : state.streams[e.Stream].frequency;
        // The two flags share the value with the count and are masked off: instance data with a
        // frequency of 1 gives a divisor of 1. Without instancing the divisor is 0, so an old
        // setting can't make a stream stand still.
        const GLuint divisor = instances > 0 && (frequency & D3DSTREAMSOURCE_INSTANCEDATA)
                                   ? GLuint(frequency & ~(D3DSTREAMSOURCE_INSTANCEDATA | D3DSTREAMSOURCE_INDEXEDDATA))
                                   : 0;
        // Divisors stay in the vertex array object between draws, so they are compared and set
        // only when they differ.
        if (m_divisors[location] != divisor) glVertexAttribDivisor(location, divisor);
        m_divisors[location] = divisor;
        enabled[location] = true;
        switch (location) {
            case kPosition: inputs.pretransformed = e.Usage == D3DDECLUSAGE_POSITIONT; break;
            case kNormal: inputs.normal = true; break;
            case kColor0: inputs.diffuse = true; break;
            case kColor0 + 1: inputs.specular = true; break;
            case kPointSize: inputs.pointSize = true; break;
            // GL_BGRA is an enum value and not a count, so four-byte colours are recorded as 4
            // components.
            case kBlendWeight: inputs.blendWeights = uint8_t(f.size == GLint(GL_BGRA) ? 4 : f.size); break;
            default:
                if (location >= kTexCoord0 && location < kTexCoord0 + 8)
                    inputs.texCoordSize[location - kTexCoord0] = uint8_t(f.size == GLint(GL_BGRA) ? 4 : f.size);
        }
    }
    // The one vertex array object serves all draws, and an attribute left on from the last draw
    // would go on reading a buffer that may be gone or too short.
    for (unsigned i = 0; i < kAttributes; ++i)
        if (!enabled[i]) glDisableVertexAttribArray(i);
    return enabled[kPosition];
}

// --- Programs and their inputs ---

GlBackend::Program* GlBackend::ProgramFor(const FixedFunctionKey& key) {
    // A failed key is found here too, with a name of 0, and gives null.
    auto found = m_programs.find(key);
    if (found != m_programs.end()) return found->second->name ? found->second.get() : nullptr;
    auto program = std::make_unique<Program>();

    const GLuint vs = Compile(GL_VERTEX_SHADER, VertexSource(key));
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, FragmentSource(key));
    if (vs && fs) {
        program->name = glCreateProgram();
        glAttachShader(program->name, vs);
        glAttachShader(program->name, fs);
        glLinkProgram(program->name);
        GLint ok = 0;
        glGetProgramiv(program->name, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(program->name, sizeof log, nullptr, log);
            std::fprintf(stderr, "pelagor: generated program does not link: %s\n", log);
            glDeleteProgram(program->name);
            program->name = 0;
        }
    }
    // Once linked, the program keeps what it needs, so the shaders can go. This also frees the one
    // that compiled when the other did not.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (program->name)
        for (unsigned u = 0; u < kUniforms; ++u) program->locations[u] = glGetUniformLocation(program->name, kUniformNames[u]);
    // Taken before the program moves into the map; the object itself stays where it is, so the
    // pointer remains good.
    Program* result = program->name ? program.get() : nullptr;
    m_programs.emplace(key, std::move(program));  // a failed key stays, so it is not retried every draw
    return result;
}

// The program must be in use already, because glUniform writes to the current one. Serves whole
// fixed-function programs and also a generated stage beside a shader, where unused locations are
// -1. The values must fit the key the program was made from, above all in the order of the lights.
void GlBackend::SetUniforms(const Program& p, const DeviceState& s, const FixedFunctionKey& key) {
    const GLint* L = p.locations;
    const DWORD* rs = s.renderStates;
    const D3DMATRIX& world = s.transforms[256];  // D3DTS_WORLD
    const D3DMATRIX& view = s.transforms[D3DTS_VIEW];
    const D3DMATRIX worldView = Multiply(world, view);
    // The rows are passed without transposing, so GL takes them as columns. Its matrix * vector
    // then gives the same result as Direct3D's row vector * matrix.
    glUniformMatrix4fv(L[uWorldView], 1, GL_FALSE, &worldView.m[0][0]);
    glUniformMatrix4fv(L[uProjection], 1, GL_FALSE, &s.transforms[D3DTS_PROJECTION].m[0][0]);
    glUniformMatrix4fv(L[uWorld], 1, GL_FALSE, &world.m[0][0]);
    // The eight texture matrices lie one after another among the transforms, so one call sends
    // them all.
    glUniformMatrix4fv(L[uTexMatrix], 8, GL_FALSE, &s.transforms[D3DTS_TEXTURE0].m[0][0]);
    float normal[9];
    NormalMatrix(worldView, normal);
    glUniformMatrix3fv(L[uNormalMatrix], 1, GL_FALSE, normal);
    // Sends all four matrices whatever the key's count; the shader text names just those it
    // blends.
    if (key.vertexBlend) {
        D3DMATRIX blendWorldView[4];
        float blendNormal[4][9];
        for (UINT i = 0; i < 4; ++i) {
            blendWorldView[i] = Multiply(s.transforms[256 + i], view);
            NormalMatrix(blendWorldView[i], blendNormal[i]);
        }
        glUniformMatrix4fv(L[uBlendWorldView], 4, GL_FALSE, &blendWorldView[0].m[0][0]);
        glUniformMatrix3fv(L[uBlendNormal], 4, GL_FALSE, blendNormal[0]);
    }
    const D3DVIEWPORT9& vp = s.viewport;
    glUniform4f(L[uViewport], float(vp.X), float(vp.Y), float(vp.Width), float(vp.Height));
    // One over the size is half a pixel, because clip space is 2 wide: at 800 pixels a pixel is 2
    // / 800 and the shift 1 / 800.
    glUniform4f(L[uPixel], 1.f / float(vp.Width), 1.f / float(vp.Height), 0.f, 0.f);
    glUniform4f(L[uFog], AsFloat(rs[D3DRS_FOGSTART]), AsFloat(rs[D3DRS_FOGEND]), AsFloat(rs[D3DRS_FOGDENSITY]), 0.f);
    float c[4];
    ColorToFloats(rs[D3DRS_AMBIENT], c);
    glUniform4fv(L[uGlobalAmbient], 1, c);
    ColorToFloats(rs[D3DRS_FOGCOLOR], c);
    glUniform4fv(L[uFogColor], 1, c);
    ColorToFloats(rs[D3DRS_TEXTUREFACTOR], c);
    glUniform4fv(L[uTextureFactor], 1, c);
    const D3DMATERIAL9& m = s.material;
    // The order is fixed by the shader text, which reads uMaterial[0] to [3] as diffuse, ambient,
    // specular and emissive.
    const D3DCOLORVALUE material[4] = {m.Diffuse, m.Ambient, m.Specular, m.Emissive};
    glUniform4fv(L[uMaterial], 4, &material[0].r);
    glUniform1f(L[uPower], m.Power);
    glUniform1f(L[uPointSize], AsFloat(rs[D3DRS_POINTSIZE]));
    glUniform4f(L[uPointScale], AsFloat(rs[D3DRS_POINTSCALE_A]), AsFloat(rs[D3DRS_POINTSCALE_B]),
                AsFloat(rs[D3DRS_POINTSCALE_C]), 0.f);
    glUniform4f(L[uPointLimits], AsFloat(rs[D3DRS_POINTSIZE_MIN]), AsFloat(rs[D3DRS_POINTSIZE_MAX]), 0.f, 0.f);
    // Left in 0 to 255, since the shader scales its alpha up to the same range before comparing.
    glUniform1f(L[uAlphaRef], float(rs[D3DRS_ALPHAREF] & 0xff));
    if (key.clipPlanes) glUniform4fv(L[uClipPlane], kClipPlanes, &s.clipPlanes[0][0]);
    float constants[kTextureStages][4], bump[kTextureStages][4];
    for (UINT i = 0; i < kTextureStages; ++i) {
        ColorToFloats(s.stageStates[i][D3DTSS_CONSTANT], constants[i]);
        // Kept in the order 00, 01, 10, 11, which the shader picks apart as xz for u and yw for v.
        bump[i][0] = AsFloat(s.stageStates[i][D3DTSS_BUMPENVMAT00]);
        bump[i][1] = AsFloat(s.stageStates[i][D3DTSS_BUMPENVMAT01]);
        bump[i][2] = AsFloat(s.stageStates[i][D3DTSS_BUMPENVMAT10]);
        bump[i][3] = AsFloat(s.stageStates[i][D3DTSS_BUMPENVMAT11]);
    }
    glUniform4fv(L[uStageConstant], kTextureStages, &constants[0][0]);
    glUniform4fv(L[uBumpEnv], kTextureStages, &bump[0][0]);
    // The text of an unlit program doesn't read the light arrays, so the rest can be skipped.
    if (!key.lighting) return;
    float diffuse[8][4] = {}, specular[8][4] = {}, ambient[8][4] = {}, position[8][4] = {}, direction[8][4] = {},
          attenuation[8][4] = {}, spot[8][4] = {};
    UINT n = 0;
    // Has to skip and count exactly as MakeKey does: entry n here belongs to lightTypes[n] in the
    // key, from which the shader text for light n was chosen.
    for (const auto& [index, slot] : s.lights) {
        if (!slot.enabled || n >= 8) continue;
        const D3DLIGHT9& l = slot.light;
        std::memcpy(diffuse[n], &l.Diffuse, 16);
        std::memcpy(specular[n], &l.Specular, 16);
        std::memcpy(ambient[n], &l.Ambient, 16);
        // Lights are given in world space but the shader lights in view space, so the view matrix
        // is applied without the world matrix.
        TransformPoint(l.Position, view, position[n]);
        // Single numbers ride in the spare fourth component: the range with the position and,
        // below, the falloff with the direction.
        position[n][3] = l.Range;
        TransformDirection(l.Direction, view, direction[n]);
        direction[n][3] = l.Falloff;
        attenuation[n][0] = l.Attenuation0;
        attenuation[n][1] = l.Attenuation1;
        attenuation[n][2] = l.Attenuation2;
        // The angles span the whole cone and the shader compares cosines from its axis, hence the
        // halves: a Theta of 60 degrees gives cos 30 = 0.866.
        spot[n][0] = std::cos(l.Theta / 2.f);
        spot[n][1] = std::cos(l.Phi / 2.f);
        ++n;
    }
    glUniform4fv(L[uLightDiffuse], 8, &diffuse[0][0]);
    glUniform4fv(L[uLightSpecular], 8, &specular[0][0]);
    glUniform4fv(L[uLightAmbient], 8, &ambient[0][0]);
    glUniform4fv(L[uLightPosition], 8, &position[0][0]);
    glUniform4fv(L[uLightDirection], 8, &direction[0][0]);
    glUniform4fv(L[uLightAttenuation], 8, &attenuation[0][0]);
    glUniform4fv(L[uLightSpot], 8, &spot[0][0]);
}

// Binds the texture and the sampler object of one slot and sets up how it is read. Null means
// there is nothing to sample, and callers then leave the sampler uniform alone. Each way out after
// the unit is switched leaves unit 0 active again.
GlTexture* GlBackend::BindSampler(const DeviceState& s, UINT i) {
    if (!s.textures[i]) return nullptr;
    // An upload binds the texture to the active unit: that must be this stage's, not one bound before.
    glActiveTexture(GL_TEXTURE0 + i);
    GlTexture* t = SampledTexture(m_context, s.textures[i]);
    if (!t) {
        glActiveTexture(GL_TEXTURE0);
        return nullptr;
    }
    glBindTexture(t->target, t->name);
    const DWORD* ss = s.samplerStates[i];
    const GLuint sampler = m_samplers[i];
    // A sampler object overrides the texture's own settings, so one texture can be read
    // differently from two slots.
    glBindSampler(i, sampler);
    // Sampler states rarely change between draws: set them only when they did.
    if (m_samplerLevels[i] == t->levels && std::memcmp(m_samplerStates[i], ss, sizeof m_samplerStates[i]) == 0) {
        glActiveTexture(GL_TEXTURE0);
        return t;
    }
    // The level count belongs to the remembered state because the minifying filter below depends
    // on it.
    m_samplerLevels[i] = t->levels;
    std::memcpy(m_samplerStates[i], ss, sizeof m_samplerStates[i]);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(Address(ss[D3DSAMP_ADDRESSU])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(Address(ss[D3DSAMP_ADDRESSV])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(Address(ss[D3DSAMP_ADDRESSW])));
    float border[4];
    ColorToFloats(ss[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    // Filters above linear, such as anisotropic, count as linear too; the anisotropy itself is set
    // separately further down.
    const bool magLinear = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    const bool minLinear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    // A texture with one level is read without mipmaps whatever the state asks for.
    const DWORD mip = t->levels > 1 ? ss[D3DSAMP_MIPFILTER] : DWORD(D3DTEXF_NONE);
    static const GLenum minFilters[2][3] = {{GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
                                            {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    // The first index is linear or not within a level, the second none, nearest or linear between
    // levels: [1][2] is GL_LINEAR_MIPMAP_LINEAR.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilters[minLinear][mip > 2 ? 2 : mip]));
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
    // Despite its name the Direct3D state gives the most detailed level allowed, which is GL's
    // lower limit.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
    const bool anisotropic = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // A value of 1 turns anisotropy off. A state of 0 is raised to 1, because GL refuses anything
    // smaller.
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        anisotropic ? float(ss[D3DSAMP_MAXANISOTROPY] ? ss[D3DSAMP_MAXANISOTROPY] : 1) : 1.f);
    glActiveTexture(GL_TEXTURE0);
    return t;
}

// Stops where the cascade ends, as the generated shader declares no samplers past that point. The
// sampler uniform holds the number of the texture unit, which is the stage itself.
void GlBackend::BindTextures(const Program& p, const DeviceState& s, const FixedFunctionKey& key) {
    for (UINT i = 0; i < kTextureStages && key.stages[i].colorOp; ++i)
        if (key.stages[i].textureType && BindSampler(s, i)) glUniform1i(p.locations[uTex0 + i], GLint(i));
}

// Must come after BindTargets, which settles m_windowRows and so the flipping of the viewport and
// scissor. It writes each state it covers whether or not it changed, so no draw inherits leftovers
// from a clear or a copy.
void GlBackend::ApplyRenderStates(const DeviceState& s) {
    const DWORD* rs = s.renderStates;
    const D3DVIEWPORT9& vp = s.viewport;
    // A window's rows run bottom-up: rectangles are measured from its last row.
    const GLint rows = m_windowRows;
    // With 480 window rows, a viewport at Y 0 and 240 high covers the upper half and so starts at
    // row 240 for GL.
    glViewport(GLint(vp.X), rows ? rows - GLint(vp.Y + vp.Height) : GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    glDepthRange(vp.MinZ, vp.MaxZ);
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(s.scissor.left, rows ? rows - s.scissor.bottom : s.scissor.top, s.scissor.right - s.scissor.left,
                  s.scissor.bottom - s.scissor.top);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    // Direct3D's front faces are clockwise on screen; with rows running top-down that is GL's CCW.
    glFrontFace(GL_CCW);
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        // Clockwise faces are the front here, so culling the counterclockwise ones drops GL's back
        // faces.
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    static const GLenum fill[] = {GL_FILL, GL_POINT, GL_LINE, GL_FILL};
    glPolygonMode(GL_FRONT_AND_BACK, fill[rs[D3DRS_FILLMODE] < 4 ? rs[D3DRS_FILLMODE] : 3]);
    // Without a depth surface the test is off even if the state asks for it. GL then writes no
    // depth either, whatever the mask says.
    const bool depth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && s.depthStencil;
    if (depth) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(Compare(rs[D3DRS_ZFUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    const float bias = AsFloat(rs[D3DRS_DEPTHBIAS]), slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.f || slope != 0.f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // GL counts the constant part in the smallest steps of the depth buffer, while Direct3D
        // gives it as a share of the depth range, so it is scaled up by 2^24 - 1. The slope factor
        // means the same in both.
        glPolygonOffset(slope, bias * 16777215.f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (rs[D3DRS_STENCILENABLE] && s.depthStencil) {
        glEnable(GL_STENCIL_TEST);
        const GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xff);
        glStencilFuncSeparate(GL_FRONT, Compare(rs[D3DRS_STENCILFUNC]), ref, rs[D3DRS_STENCILMASK]);
        glStencilOpSeparate(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                            StencilOp(rs[D3DRS_STENCILPASS]));
        // The CCW states are for counterclockwise faces, which are GL's back faces here. Without
        // two-sided mode both faces get the same settings, so that values from an earlier draw
        // don't linger on the back.
        if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
            glStencilFuncSeparate(GL_BACK, Compare(rs[D3DRS_CCW_STENCILFUNC]), ref, rs[D3DRS_STENCILMASK]);
            glStencilOpSeparate(GL_BACK, StencilOp(rs[D3DRS_CCW_STENCILFAIL]), StencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                                StencilOp(rs[D3DRS_CCW_STENCILPASS]));
        } else {
            glStencilFuncSeparate(GL_BACK, Compare(rs[D3DRS_STENCILFUNC]), ref, rs[D3DRS_STENCILMASK]);
            glStencilOpSeparate(GL_BACK, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                                StencilOp(rs[D3DRS_STENCILPASS]));
        }
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        // The two BOTH values name a pair of factors at once and overrule the destination state.
        if (src == D3DBLEND_BOTHSRCALPHA) { src = D3DBLEND_SRCALPHA; dst = D3DBLEND_INVSRCALPHA; }
        if (src == D3DBLEND_BOTHINVSRCALPHA) { src = D3DBLEND_INVSRCALPHA; dst = D3DBLEND_SRCALPHA; }
        // Alpha follows the colour factors, after the pair above has been split, unless the game
        // asks for its own.
        DWORD srcAlpha = src, dstAlpha = dst, opAlpha = rs[D3DRS_BLENDOP];
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            srcAlpha = rs[D3DRS_SRCBLENDALPHA];
            dstAlpha = rs[D3DRS_DESTBLENDALPHA];
            opAlpha = rs[D3DRS_BLENDOPALPHA];
        }
        glBlendFuncSeparate(BlendFactor(src), BlendFactor(dst), BlendFactor(srcAlpha), BlendFactor(dstAlpha));
        glBlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(opAlpha));
        float factor[4];
        ColorToFloats(rs[D3DRS_BLENDFACTOR], factor);
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    } else {
        glDisable(GL_BLEND);
    }
    const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    // Bits 0 to 3 stand for red, green, blue and alpha. Alpha stays closed for formats that don't
    // use it, so the ones written there by a clear survive the draw.
    glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, ((mask >> 3) & 1) && !UnusedAlpha(s.renderTargets[0]));
    for (UINT i = 0; i < kClipPlanes; ++i) {
        if (rs[D3DRS_CLIPPLANEENABLE] & (1u << i)) glEnable(GL_CLIP_DISTANCE0 + i);
        else glDisable(GL_CLIP_DISTANCE0 + i);
    }
}

// --- Shader pairs ---

namespace {

// Returns 0 with the linker's log in error when the stages don't fit together, having deleted the
// program. The shaders remain the caller's in either case.
GLuint Link(GLuint vs, GLuint fs, std::string& error) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    error = log;
    glDeleteProgram(program);
    return 0;
}

// Hands the log back instead of printing it, so ShaderProgramFor can print one message for
// whichever step failed.
GLuint CompileQuietly(GLenum type, const std::string& source, std::string& error) {
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = log;
    glDeleteShader(shader);
    return 0;
}

// An assembled or compiled HLSL stage as GLSL; an HLSL stage keeps where its constants go.
TranslatedShader TranslateStage(const std::vector<DWORD>& tokens, bool vertex, const PixelTail& tail, HlslConstants& constants) {
    // For assembled shaders the constants record stays empty, and their registers are uploaded
    // directly by DrawWithShaders.
    if (!IsHlslBlob(tokens)) return vertex ? TranslateVertexShader(tokens) : TranslatePixelShader(tokens, tail);
    HlslTranslation h = TranslateHlsl(tokens, vertex, tail);
    constants.slots = std::move(h.slots);
    // Four floats for each vector, zeroed, so a constant without a register behind it reads as 0.
    constants.values.assign(size_t(h.constantVectors) * 4, 0.f);
    return {std::move(h.source), std::move(h.error)};
}

// Integer and boolean constants keep their bits in the float array; the shader reads them back
// as such.
template <class T>
float Bits(T value) {
    static_assert(sizeof(T) == sizeof(float));
    float f;
    std::memcpy(&f, &value, sizeof f);
    return f;
}

// Gathers the device's registers into the one array the shader declares, then sends it in a single
// call. Each slot says which registers go to which place in the array and how the shader wants to
// read them.
void UploadHlslConstants(HlslConstants& c, const float (*floats)[4], UINT floatCount, const BOOL* bools) {
    if (c.location < 0 || c.values.empty()) return;
    for (const HlslConstantSlot& slot : c.slots) {
        for (DWORD k = 0; k < slot.registerCount; ++k) {
            const DWORD reg = slot.registerIndex + k;
            float* out = &c.values[slot.firstFloat + size_t(k) * 4];
            if (slot.registerSet == D3DXRS_BOOL) {
                // Boolean registers have their own file. A number past its end reads as false
                // instead of reaching beyond the array.
                out[0] = Bits(uint32_t(reg < kConstantsB && bools[reg]));
                continue;
            }
            // Registers past the device's last one are left as they are in the array.
            if (reg >= floatCount) break;
            // Only as many components as the constant is wide are written. The type decides the
            // form: 2.6 for an integer is rounded to 3 and stored as the bits of that integer, and
            // for a boolean any value but 0 is true.
            for (DWORD i = 0; i < slot.width; ++i)
                out[i] = slot.parameterType == D3DXPT_INT ? Bits(int32_t(std::lround(floats[reg][i]))) :
                         slot.parameterType == D3DXPT_BOOL ? Bits(uint32_t(floats[reg][i] != 0.f)) : floats[reg][i];
        }
    }
    glUniform4fv(c.location, GLsizei(c.values.size() / 4), c.values.data());
}

}  // namespace

// Finds or builds the program for a pair of stages. ff describes the generated stage and must be
// given when either shader is missing, since its text is made from it. Null means the pair can't
// be used, and the draw is then skipped.
GlBackend::ShaderProgram* GlBackend::ShaderProgramFor(const DeviceState& s, const DrawCall& call,
                                                      const FixedFunctionKey* ff) {
    // What the pixel stage does after the shader's own code. It becomes part of the key byte by
    // byte, so a change in anything set here leads to another program.
    PixelTail tail;
    tail.fog = s.renderStates[D3DRS_FOGENABLE] != 0;
    if (tail.fog && s.renderStates[D3DRS_FOGTABLEMODE] <= D3DFOG_LINEAR) {
        tail.tableFog = uint8_t(s.renderStates[D3DRS_FOGTABLEMODE]);
        // Eye-relative depth unless the projection is affine (its fourth column 0, 0, 0, 1).
        const D3DMATRIX& p = s.transforms[D3DTS_PROJECTION];
        tail.eyeFog = p.m[0][3] != 0.f || p.m[1][3] != 0.f || p.m[2][3] != 0.f || p.m[3][3] != 1.f;
    }
    if (tail.fog && s.renderTargets[0])
        tail.floatTarget = s.renderTargets[0]->Format().kind == d3d9::FormatKind::Float;
    tail.pointSprite = PointSprites(s, call);
    tail.colourUnwritten = s.WritesNoColour();
    if (s.renderStates[D3DRS_ALPHATESTENABLE]) tail.alphaFunc = uint8_t(s.renderStates[D3DRS_ALPHAFUNC]);
    // The GLSL sampler type has to match the bound texture, so the same shader needs another
    // program when a cube map takes the place of a 2-D texture.
    for (UINT i = 0; i < 16; ++i)
        if (IDirect3DBaseTexture9* t = s.textures[i])
            tail.textureTypes[i] = t->GetType() == D3DRTYPE_CUBETEXTURE ? 2 : t->GetType() == D3DRTYPE_VOLUMETEXTURE ? 3 : 1;
    // Consecutive draws mostly keep their program: the last one is checked without building a key.
    // Same tokens make the same program, even from a shader object made anew at the same address.
    static const std::vector<DWORD> kNoTokens;
    // References, so that the check below compares the tokens without copying them; the copy is
    // made only when a key is needed.
    const std::vector<DWORD>& vertexTokens = s.vertexShader ? s.vertexShader->Tokens() : kNoTokens;
    const std::vector<DWORD>& pixelTokens = s.pixelShader ? s.pixelShader->Tokens() : kNoTokens;
    // The remembered key points into m_shaderPrograms, so entries must stay in the map as long as
    // it is set. A remembered failure returns null here just as quickly.
    if (const ShaderKey* last = m_lastShaderKey; last && last->vertex == vertexTokens && last->pixel == pixelTokens &&
        last->tail.size() == sizeof tail && std::memcmp(last->tail.data(), &tail, sizeof tail) == 0 &&
        (ff ? last->fixedFunction.size() == sizeof *ff && std::memcmp(last->fixedFunction.data(), ff, sizeof *ff) == 0
            : last->fixedFunction.empty()))
        return m_lastShaderProgram;
    ShaderKey key{vertexTokens, pixelTokens,
                  std::string(reinterpret_cast<const char*>(&tail), sizeof tail),
                  ff ? std::string(reinterpret_cast<const char*>(ff), sizeof *ff) : std::string()};
    auto found = m_shaderPrograms.find(key);
    if (found != m_shaderPrograms.end()) {
        m_lastShaderKey = &found->first;
        m_lastShaderProgram = found->second->name ? found->second.get() : nullptr;
        return m_lastShaderProgram;
    }
    auto program = std::make_unique<ShaderProgram>();
    // Translates from the key's own copy of the tokens. A missing shader is replaced by the
    // generated text of that stage.
    const TranslatedShader vs = s.vertexShader ? TranslateStage(key.vertex, true, tail, program->hlslVertex)
                                               : TranslatedShader{VertexSource(*ff), ""};
    const TranslatedShader ps = s.pixelShader ? TranslateStage(key.pixel, false, tail, program->hlslPixel)
                                              : TranslatedShader{FragmentSource(*ff), ""};
    // Looks at each use of gl_FragCoord. Its z and w don't depend on the row, so just the other
    // forms count: gl_FragCoord.xy sets the flag and gl_FragCoord.z doesn't. The name has 12
    // characters, and 14 take in the component.
    for (size_t at = ps.source.find("gl_FragCoord"); s.pixelShader && IsHlslBlob(key.pixel) && at != std::string::npos;
         at = ps.source.find("gl_FragCoord", at + 1))
        program->readsRows |= ps.source.compare(at, 14, "gl_FragCoord.z") != 0 && ps.source.compare(at, 14, "gl_FragCoord.w") != 0;
    // A slope along the rows changes its sign when the rows are turned over.
    program->readsRows |= s.pixelShader && IsHlslBlob(key.pixel) && ps.source.find("dFdy") != std::string::npos;
    std::string error = !vs.error.empty() ? "vertex shader: " + vs.error : !ps.error.empty() ? "pixel shader: " + ps.error : "";
    if (error.empty()) {
        const GLuint v = CompileQuietly(GL_VERTEX_SHADER, vs.source, error);
        // Skipped after a failed vertex stage, which keeps the first error for the message.
        const GLuint f = v ? CompileQuietly(GL_FRAGMENT_SHADER, ps.source, error) : 0;
        if (v && f) program->name = Link(v, f, error);
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
    }
    if (program->name) {
        const GLuint n = program->name;
        // These are the names the generated and translated shaders use. What a program lacks comes
        // back as -1, and the setters lean on that.
        program->vc = glGetUniformLocation(n, "vc");
        program->vi = glGetUniformLocation(n, "vi");
        program->vb = glGetUniformLocation(n, "vb");
        program->pc = glGetUniformLocation(n, "pc");
        program->pi = glGetUniformLocation(n, "pi");
        program->pb = glGetUniformLocation(n, "pb");
        program->hlslVertex.location = glGetUniformLocation(n, "hvc");
        program->hlslPixel.location = glGetUniformLocation(n, "hpc");
        program->pixel = glGetUniformLocation(n, "uPixel");
        program->fogColor = glGetUniformLocation(n, "uFogColor");
        program->alphaRef = glGetUniformLocation(n, "uAlphaRef");
        program->fog = glGetUniformLocation(n, "uFog");
        program->windowRows = glGetUniformLocation(n, "uWindowRows");
        program->bumpMatrix = glGetUniformLocation(n, "uBumpMat");
        program->bumpLuminance = glGetUniformLocation(n, "uBumpLum");
        // Pixel samplers are called s0 and up and vertex samplers vs0 and up, counted from their
        // first slot. Slots between the two groups belong to neither and get -1.
        for (UINT i = 0; i < kSamplers; ++i) {
            char name[16];
            if (i < kPixelSamplers) std::snprintf(name, sizeof name, "s%u", i);
            else std::snprintf(name, sizeof name, "vs%u", i - kVertexSamplerSlot);
            program->samplers[i] = i < kPixelSamplers || i >= kVertexSamplerSlot ? glGetUniformLocation(n, name) : -1;
        }
        // Lets SetUniforms and BindTextures treat the generated stage of a mixed pair like a
        // program of its own.
        program->fixedFunction.name = n;
        for (unsigned u = 0; u < kUniforms; ++u)
            program->fixedFunction.locations[u] = glGetUniformLocation(n, kUniformNames[u]);
    } else {
        // Printed once for each failing key, because the failure is kept in the map and found
        // there on later draws.
        std::fprintf(stderr, "pelagor: a shader cannot be translated (%s); its draws are skipped\n", error.c_str());
    }
    ShaderProgram* result = program->name ? program.get() : nullptr;
    m_lastShaderKey = &m_shaderPrograms.emplace(std::move(key), std::move(program)).first->first;
    m_lastShaderProgram = result;
    return result;
}

// ps_1_x bump instructions read their stage's matrix and luminance from the stage states.
void GlBackend::SetBumpUniforms(const ShaderProgram& program, const DeviceState& s) {
    // The matrix keeps the order 00, 01, 10, 11, and the luminance pair is scale, then offset.
    float matrix[kTextureStages][4], luminance[kTextureStages][2];
    for (UINT i = 0; i < kTextureStages; ++i) {
        const DWORD* t = s.stageStates[i];
        matrix[i][0] = AsFloat(t[D3DTSS_BUMPENVMAT00]);
        matrix[i][1] = AsFloat(t[D3DTSS_BUMPENVMAT01]);
        matrix[i][2] = AsFloat(t[D3DTSS_BUMPENVMAT10]);
        matrix[i][3] = AsFloat(t[D3DTSS_BUMPENVMAT11]);
        luminance[i][0] = AsFloat(t[D3DTSS_BUMPENVLSCALE]);
        luminance[i][1] = AsFloat(t[D3DTSS_BUMPENVLOFFSET]);
    }
    glUniform4fv(program.bumpMatrix, kTextureStages, &matrix[0][0]);
    glUniform2fv(program.bumpLuminance, kTextureStages, &luminance[0][0]);
}

// The path for draws with at least one shader. False means that nothing was drawn, so Draw doesn't
// mark the targets as newer.
bool GlBackend::DrawWithShaders(const DeviceState& s, const DrawCall& call) {
    if (!BindTargets(s, true, true)) return false;
    VertexInputs inputs;
    if (!BindVertexInput(s, call, inputs)) return false;
    // A stage without a shader is generated from the fixed-function state.
    const bool mixed = !s.vertexShader || !s.pixelShader;
    FixedFunctionKey key;
    if (mixed) {
        // MakeKey clears the whole key, so the two fields it doesn't know about are set after it.
        // A generated vertex stage here feeds a pixel shader, which expects the coordinate sets by
        // their own numbers.
        MakeKey(s, inputs, key);
        key.passTexCoords = !s.vertexShader;
        key.pointSprite = PointSprites(s, call);
    }
    ShaderProgram* program = ShaderProgramFor(s, call, mixed ? &key : nullptr);
    if (!program) return false;
    // In a window such a shader would see its rows upside down. The targets have to be bound again
    // because leaving the window changes where the picture lives.
    if (program->readsRows && m_windowRows) {  // drawn off screen instead
        LeaveWindow();
        if (!BindTargets(s, true, true)) return false;
    }
    // Collects a bit for each slot the program samples, from the shader's samplers and, beside a
    // missing pixel shader, from the generated stages. LeftOut looks at just these textures.
    if (m_warmingUp) {
        uint32_t sampled = 0;
        for (UINT i = 0; i < kSamplers; ++i)
            if (program->samplers[i] >= 0 && (s.pixelShader || i >= kVertexSamplerSlot)) sampled |= 1u << i;
        for (UINT i = 0; mixed && !s.pixelShader && i < kTextureStages && key.stages[i].colorOp; ++i)
            if (key.stages[i].textureType) sampled |= 1u << i;
        if (LeftOut(s, call, program, sampled)) return false;
    }
    // Has to come before the uniforms, since they go to the program in use.
    glUseProgram(program->name);
    // Goes first so that the uniforms a shader shares with the generated stage by name, such as
    // uFogColor, end up with the values written below.
    if (mixed) SetUniforms(program->fixedFunction, s, key);
    if (!s.pixelShader) BindTextures(program->fixedFunction, s, key);
    glUniform4fv(program->vc, kVertexConstantsF, &s.vertexConstantsF[0][0]);
    glUniform4iv(program->vi, kConstantsI, &s.vertexConstantsI[0][0]);
    // A BOOL is 32 bits wide like a GLint, so the array can be passed as it is.
    glUniform1iv(program->vb, kConstantsB, reinterpret_cast<const GLint*>(s.vertexConstantsB));
    glUniform4fv(program->pc, kPixelConstantsF, &s.pixelConstantsF[0][0]);
    glUniform4iv(program->pi, kConstantsI, &s.pixelConstantsI[0][0]);
    glUniform1iv(program->pb, kConstantsB, reinterpret_cast<const GLint*>(s.pixelConstantsB));
    UploadHlslConstants(program->hlslVertex, s.vertexConstantsF, kVertexConstantsF, s.vertexConstantsB);
    UploadHlslConstants(program->hlslPixel, s.pixelConstantsF, kPixelConstantsF, s.pixelConstantsB);
    glUniform4f(program->pixel, 1.f / float(s.viewport.Width), 1.f / float(s.viewport.Height), 0.f, 0.f);
    float fog[4];
    ColorToFloats(s.renderStates[D3DRS_FOGCOLOR], fog);
    glUniform4fv(program->fogColor, 1, fog);
    glUniform1f(program->alphaRef, float(s.renderStates[D3DRS_ALPHAREF] & 0xff));
    // With a generated stage in the pair SetUniforms has already filled uFog.
    if (program->fog >= 0 && !mixed) {
        const DWORD* rs = s.renderStates;
        glUniform4f(program->fog, AsFloat(rs[D3DRS_FOGSTART]), AsFloat(rs[D3DRS_FOGEND]), AsFloat(rs[D3DRS_FOGDENSITY]), 0.f);
    }
    // Without a pixel shader the lower slots were bound by BindTextures, so just the vertex
    // samplers remain.
    for (UINT i = s.pixelShader ? 0 : kVertexSamplerSlot; i < kSamplers; ++i)
        if (program->samplers[i] >= 0 && BindSampler(s, i)) glUniform1i(program->samplers[i], GLint(i));
    if (program->bumpMatrix >= 0) SetBumpUniforms(*program, s);
    if (program->windowRows >= 0) glUniform1f(program->windowRows, float(m_windowRows));
    ApplyRenderStates(s);
    Submit(s, call);
    return true;
}

// --- Drawing ---

// Instanced drawing: stream 0 marked as indexed data names the count; only indexed draws instance.
UINT GlBackend::Instances(const DeviceState& s, const DrawCall& call) {
    // The low bits of stream 0's frequency are the number of instances: the indexed-data flag with
    // 100 draws 100 of them. Zero means an ordinary draw, and both BindVertexInput and Submit go
    // by that.
    const UINT frequency = s.streams[0].frequency;
    if (call.kind != DrawCall::Kind::IndexedPrimitive || !(frequency & D3DSTREAMSOURCE_INDEXEDDATA)) return 0;
    return frequency & ~(D3DSTREAMSOURCE_INSTANCEDATA | D3DSTREAMSOURCE_INDEXEDDATA);
}

// The state matters for point lists alone; lines and triangles keep their own coordinates while it
// is on.
bool GlBackend::PointSprites(const DeviceState& s, const DrawCall& call) {
    return s.renderStates[D3DRS_POINTSPRITEENABLE] && call.primitiveType == D3DPT_POINTLIST;
}

// Issues the draw itself, so targets, vertex input, program and states must be in place. In the
// indexed kinds vertexCount is the number of indices.
void GlBackend::Submit(const DeviceState& s, const DrawCall& call) {
    const GLenum mode = PrimitiveMode(call.primitiveType);
    switch (call.kind) {
        case DrawCall::Kind::Primitive:
            glDrawArrays(mode, GLint(call.startVertex), GLsizei(call.vertexCount));
            break;
        case DrawCall::Kind::PrimitiveUP:
            glDrawArrays(mode, 0, GLsizei(call.vertexCount));
            break;
        case DrawCall::Kind::IndexedPrimitive: {
            const bool wide = s.indices->Description().Format == D3DFMT_INDEX32;
            // The draw reads from the bound index buffer, which this call has to leave in place.
            // first is then no address but a byte offset into it: start index 6 with 16-bit
            // indices gives 12.
            BufferOf(m_context, *s.indices);
            const void* first = reinterpret_cast<const void*>(size_t(call.startIndex) * (wide ? 4 : 2));
            if (const UINT instances = Instances(s, call))
                glDrawElementsInstancedBaseVertex(mode, GLsizei(call.vertexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                                  first, GLsizei(instances), call.baseVertexIndex);
            else
                glDrawElementsBaseVertex(mode, GLsizei(call.vertexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, first,
                                         call.baseVertexIndex);
            break;
        }
        case DrawCall::Kind::IndexedPrimitiveUP: {
            const bool wide = call.indexFormat == D3DFMT_INDEX32;
            // No base vertex is needed, since BindVertexInput uploaded the array from its first
            // vertex.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_upIndices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(call.vertexCount) * (wide ? 4 : 2)), call.indexData,
                         GL_STREAM_DRAW);
            glDrawElements(mode, GLsizei(call.vertexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
            break;
        }
    }
}

// Splits draws into those with a shader and those without, which have their own program cache.
// When a step fails it returns before the targets are marked, so memory still counts as the newest
// copy of surfaces that weren't touched.
void GlBackend::Draw(const DeviceState& s, const DrawCall& call) {
    if (!m_context->MakeCurrent()) {
        // Said once, as a thread without the context would otherwise repeat it for every draw.
        if (!m_loggedNoContext) std::fprintf(stderr, "pelagor: the OpenGL context is busy in another thread; draws from this one are skipped\n");
        m_loggedNoContext = true;
        return;
    }
    if (s.vertexShader || s.pixelShader) {
        if (!DrawWithShaders(s, call)) return;
        for (Surface* rt : s.renderTargets)
            if (rt) MarkNewer(*rt);
        // With both tests off GL can't have changed the depth surface, and marking it would cause
        // a needless read back.
        if (s.depthStencil && (s.renderStates[D3DRS_ZENABLE] || s.renderStates[D3DRS_STENCILENABLE]))
            MarkNewer(*s.depthStencil);
        return;
    }
    if (!BindTargets(s, true, true)) return;
    VertexInputs inputs;
    if (!BindVertexInput(s, call, inputs)) return;
    FixedFunctionKey key;
    MakeKey(s, inputs, key);
    key.pointSprite = PointSprites(s, call);
    Program* program = ProgramFor(key);
    if (!program) return;
    // Collects the stages that sample a texture, then asks whether a draw of this kind was already
    // made. This comes after the program is built, so even a draw that is left out has had its
    // shaders compiled.
    if (m_warmingUp) {
        uint32_t sampled = 0;
        for (UINT i = 0; i < kTextureStages && key.stages[i].colorOp; ++i)
            if (key.stages[i].textureType) sampled |= 1u << i;
        if (LeftOut(s, call, program, sampled)) return;
    }
    glUseProgram(program->name);
    SetUniforms(*program, s, key);
    BindTextures(*program, s, key);
    ApplyRenderStates(s);
    Submit(s, call);
    for (Surface* rt : s.renderTargets)
        if (rt) MarkNewer(*rt);
    if (s.depthStencil && (s.renderStates[D3DRS_ZENABLE] || s.renderStates[D3DRS_STENCILENABLE]))
        MarkNewer(*s.depthStencil);
}

// --- Warming up ---

namespace {

// Appends the raw bytes of a value. A kind is one long byte string, and two draws are of the same
// kind when their strings match.
template <class T>
void PutKind(std::string& kind, const T& value) {
    kind.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// What a driver builds its code for besides the program: the rasteriser, depth, stencil and blend
// states and the colour mask. States the program reads as values (fog colour, alpha reference) are not.
constexpr D3DRENDERSTATETYPE kKindStates[] = {D3DRS_CULLMODE, D3DRS_FILLMODE, D3DRS_ZENABLE, D3DRS_ZFUNC,
                                              D3DRS_ZWRITEENABLE, D3DRS_SCISSORTESTENABLE, D3DRS_COLORWRITEENABLE,
                                              D3DRS_CLIPPLANEENABLE, D3DRS_STENCILENABLE, D3DRS_ALPHABLENDENABLE};
// Part of the kind only while the stencil test is on; otherwise they have no effect and would
// split kinds for nothing.
constexpr D3DRENDERSTATETYPE kKindStencilStates[] = {
    D3DRS_STENCILFUNC,     D3DRS_STENCILFAIL,      D3DRS_STENCILZFAIL,        D3DRS_STENCILPASS,
    D3DRS_STENCILMASK,     D3DRS_STENCILWRITEMASK, D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFUNC,
    D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS};
// Likewise counted only while blending is on.
constexpr D3DRENDERSTATETYPE kKindBlendStates[] = {D3DRS_SRCBLEND,      D3DRS_DESTBLEND,      D3DRS_BLENDOP,
                                                   D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLENDALPHA,
                                                   D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA};
// How a texture is read: addressing and filters.
constexpr D3DSAMPLERSTATETYPE kKindSamplerStates[] = {D3DSAMP_ADDRESSU,      D3DSAMP_ADDRESSV,   D3DSAMP_ADDRESSW,
                                                      D3DSAMP_MAGFILTER,     D3DSAMP_MINFILTER,  D3DSAMP_MIPFILTER,
                                                      D3DSAMP_MAXANISOTROPY, D3DSAMP_SRGBTEXTURE};

// A power of two has a single bit set, so taking away 1 clears it: 8 & 7 is 0 but 6 & 5 is 4. Zero
// is ruled out first.
bool PowerOfTwo(UINT n) { return n && !(n & (n - 1)); }

// A sampled texture's part of the kind: its type, format, whether it has a chain of levels and
// whether its sides are powers of two.
void PutTexture(std::string& kind, IDirect3DBaseTexture9* t) {
    // The size and format come from level 0. Each type has its own interface for asking; a type
    // that is none of the three keeps size 0 and an unknown format.
    const D3DRESOURCETYPE type = t->GetType();
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0, height = 0;
    if (type == D3DRTYPE_TEXTURE || type == D3DRTYPE_CUBETEXTURE) {
        D3DSURFACE_DESC d{};
        if (type == D3DRTYPE_TEXTURE) static_cast<IDirect3DTexture9*>(t)->GetLevelDesc(0, &d);
        else static_cast<IDirect3DCubeTexture9*>(t)->GetLevelDesc(0, &d);
        format = d.Format;
        width = d.Width;
        height = d.Height;
    } else if (type == D3DRTYPE_VOLUMETEXTURE) {
        D3DVOLUME_DESC d{};
        static_cast<IDirect3DVolumeTexture9*>(t)->GetLevelDesc(0, &d);
        format = d.Format;
        width = d.Width;
        height = d.Height;
    }
    PutKind(kind, type);
    PutKind(kind, format);
    PutKind(kind, uint8_t(t->GetLevelCount() > 1));
    // Two bits, width in the low one and height in the next: 256 by 100 gives 1.
    PutKind(kind, uint8_t(PowerOfTwo(width) | PowerOfTwo(height) << 1));
}

}  // namespace

// Forgets the kinds seen so far both when switching on and when switching off, so every warm-up
// starts from nothing.
void GlBackend::WarmUp(bool on) {
    m_warmingUp = on;
    m_warmKinds.clear();
}

// Decides during a warm-up whether a draw can be skipped. It writes all that makes up the draw's
// kind into a byte string; the first draw of a kind is let through and returns false, later ones
// return true. Values that only feed uniforms stay out, or nearly every draw would be a kind of
// its own.
bool GlBackend::LeftOut(const DeviceState& s, const DrawCall& call, const void* program, uint32_t sampled) {
    // A member, so its memory is reused from one draw to the next.
    std::string& kind = m_kind;
    kind.clear();
    // The address stands for the program, which keeps its place in the cache.
    PutKind(kind, program);
    PutKind(kind, call.kind);
    PutKind(kind, PrimitiveMode(call.primitiveType));
    if (call.kind == DrawCall::Kind::IndexedPrimitive) PutKind(kind, s.indices->Description().Format);
    if (call.kind == DrawCall::Kind::IndexedPrimitiveUP) PutKind(kind, call.indexFormat);
    const DWORD* rs = s.renderStates;
    for (D3DRENDERSTATETYPE state : kKindStates) PutKind(kind, rs[state]);
    if (rs[D3DRS_STENCILENABLE])
        for (D3DRENDERSTATETYPE state : kKindStencilStates) PutKind(kind, rs[state]);
    if (rs[D3DRS_ALPHABLENDENABLE])
        for (D3DRENDERSTATETYPE state : kKindBlendStates) PutKind(kind, rs[state]);
    // Whether there is a bias matters, not how large it is, because ApplyRenderStates switches
    // polygon offset on or off by it.
    PutKind(kind, uint8_t(rs[D3DRS_DEPTHBIAS] != 0 || rs[D3DRS_SLOPESCALEDEPTHBIAS] != 0));
    // The vertex layout: where each element sits in its vertex and how far vertices are apart.
    const bool up = call.kind == DrawCall::Kind::PrimitiveUP || call.kind == DrawCall::Kind::IndexedPrimitiveUP;
    if (s.declaration) {
        for (const D3DVERTEXELEMENT9& e : s.declaration->Elements()) {
            if (e.Stream == 0xff) break;
            // Data passed with the call has no stream behind it, so its stride comes from the call
            // and its frequency counts as 0.
            const bool bound = !up && e.Stream < kStreams;
            PutKind(kind, e);
            PutKind(kind, up ? call.vertexStride : bound ? s.streams[e.Stream].stride : 0u);
            PutKind(kind, bound ? s.streams[e.Stream].frequency & D3DSTREAMSOURCE_INSTANCEDATA : 0u);
        }
    } else {
        // A format code fixes the offsets by itself, so the code and the stride describe the whole
        // layout.
        PutKind(kind, s.fvf);
        PutKind(kind, up ? call.vertexStride : s.streams[0].stride);
    }
    PutKind(kind, uint8_t(Instances(s, call) > 0));
    // The targets drawn into.
    for (const Surface* rt : s.renderTargets) PutKind(kind, rt ? rt->Desc().Format : D3DFMT_UNKNOWN);
    PutKind(kind, s.depthStencil ? s.depthStencil->Desc().Format : D3DFMT_UNKNOWN);
    // Drawing into the window flips the rows and goes to another framebuffer, so it counts apart
    // from the same draw off screen.
    PutKind(kind, uint8_t(m_windowRows != 0));
    for (UINT i = 0; i < kSamplers; ++i) {
        // Textures bound to slots the program doesn't sample make no difference to the draw.
        if (!(sampled >> i & 1) || !s.textures[i]) continue;
        PutKind(kind, uint8_t(i));
        PutTexture(kind, s.textures[i]);
        const DWORD* ss = s.samplerStates[i];
        for (D3DSAMPLERSTATETYPE state : kKindSamplerStates) PutKind(kind, ss[state]);
        // As with the depth bias, just whether the two are set goes in, not their values.
        PutKind(kind, uint8_t((ss[D3DSAMP_MIPMAPLODBIAS] != 0) | (ss[D3DSAMP_MAXMIPLEVEL] != 0) << 1));
    }
    // insert reports whether the string was new, so the search and the note are one step.
    if (m_warmKinds.insert(kind).second) return false;

    // Left out: what the draw would have uploaded still goes.
    if (call.kind == DrawCall::Kind::IndexedPrimitive) BufferOf(m_context, *s.indices);
    // Vertex buffers were already seen to by BindVertexInput, so the index buffer above and the
    // textures here are what remains. Skipping them would leave their uploads for the first draw
    // after the warm-up.
    for (UINT i = 0; i < kSamplers; ++i) {
        if (!(sampled >> i & 1) || !s.textures[i]) continue;
        glActiveTexture(GL_TEXTURE0 + i);  // an upload binds to the active unit
        SampledTexture(m_context, s.textures[i]);
    }
    glActiveTexture(GL_TEXTURE0);
    // Counts the draws left out. The caller then returns without submitting anything or marking
    // its targets as newer.
    ++m_leftOut;
    return true;
}

}  // namespace platform::gl
